// The step every AWS call of an operation goes through: the runner hop of
// its answer, the error mapping, the retry rule with its back-off, the
// operation-id refresh and the progress reporter. An operation owns one
// step and composes it; the step keeps the count of retries in a row and
// the operation's error and its detail, so one place decides every retry.
// The operation reads and sets its error here; its base copies the error
// into the finished operation (BaseOp::error) when it finishes.
//
// Threads: every method runs on the operation's runner, except the handlers
// OnRunner/OnAnswer return, which the client may call from any thread; they
// post to the runner. Cancel: once the operation's muter is muted, posted
// handlers, delayed retries and progress reports do nothing.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CALL_STEP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CALL_STEP_H_

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "aws/core/client/AWSError.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"

namespace Aws {
namespace EC2 { enum class EC2Errors; }
namespace S3 { enum class S3Errors; }
namespace IAM { enum class IAMErrors; }
namespace KMS { enum class KMSErrors; }
namespace EBS { enum class EBSErrors; }
namespace CloudFormation { enum class CloudFormationErrors; }
namespace SSM { enum class SSMErrors; }
namespace RDS { enum class RDSErrors; }
namespace STS { enum class STSErrors; }
}  // namespace Aws

namespace tarvex::pellix::cloud::aws {

// The error enumerations of the services, in the order of AwsService.
using AwsServiceErrors =
    std::tuple<Aws::EC2::EC2Errors, Aws::S3::S3Errors, Aws::IAM::IAMErrors, Aws::KMS::KMSErrors,
               Aws::EBS::EBSErrors, Aws::CloudFormation::CloudFormationErrors,
               Aws::SSM::SSMErrors, Aws::RDS::RDSErrors, Aws::STS::STSErrors>;

// The service whose error table reads the enumeration ErrorT.
template <typename ErrorT, size_t I = 0>
constexpr AwsService AwsServiceOf() {
  if constexpr (I == std::tuple_size_v<AwsServiceErrors>) {
    static_assert(I < std::tuple_size_v<AwsServiceErrors>, "not an AWS service error enumeration");
    return AwsService::kEC2;
  } else if constexpr (std::is_same_v<std::tuple_element_t<I, AwsServiceErrors>, ErrorT>) {
    return static_cast<AwsService>(I);
  } else {
    return AwsServiceOf<ErrorT, I + 1>();
  }
}

class AwsCallStep {
 public:
  using Closure = std::function<void()>;
  using ProgressReporter = std::function<void(const std::string&)>;

  // The operation the step works for; all owned by 'op'.
  struct OpState {
    misc::BaseOp* op = nullptr;
    const thread::CallbackMuter* muter = nullptr;
    // Finishes the operation with the step's error and detail; run on the
    // runner.
    Closure finish;
  };

  // The policy of one call method of an operation: what it logs and
  // traces, its failure text and how its answer ends the call (Begin, Handle).
  struct CallSpec {
    // The call method's name: the text of its opening log line, trace entry
    // and retry report.
    const char* method = "";
    // Traced calls log and trace their name and refresh the operation id
    // before every attempt; plain calls do none of it.
    bool traced = true;
    // Logged and traced on success.
    const char* success_text = "";
    // The failure's lead-in; joined with the type and the AWS message, or,
    // when 'formatted', a format taking them for "%d" and "%s".
    const char* error_text = "";
    bool formatted = false;
    // A failure is never retried.
    bool never_retry = false;
    // The retry counter goes back to 0 after a success of this call.
    bool reset_retries_on_success = false;
    // Finish after the success handler; false when the handler goes on.
    bool finish_on_success = true;
    // A traced call also refreshes the operation id.
    bool refresh_op_id = true;
    // A failure's detail also goes into the trace.
    bool trace_errors = true;
    // With 'with_subject', the format's first "%s" takes 'subject' (also an
    // empty one), before the type.
    bool with_subject = false;
    std::string subject;
    // The retry report; empty: "Retrying " and the method's name.
    const char* retry_report = "";
  };

  // 'reporter' gets the progress texts; null reports nothing.
  AwsCallStep(OpState state, ProgressReporter reporter);
  AwsCallStep(const AwsCallStep&) = delete;
  AwsCallStep& operator=(const AwsCallStep&) = delete;

  // The connector's error type of a failed call, read from the service's
  // table (the enumeration names the service).
  template <typename ErrorT>
  static base::ErrorProto::Type MapError(const Aws::Client::AWSError<ErrorT>& error) {
    return ConvertAwsError(AwsServiceOf<ErrorT>(),
                           {static_cast<int>(error.GetErrorType()), error.GetExceptionName(),
                            error.GetMessage()});
  }

  // The retry rule for a failure of type 'type': counts one more retry in
  // a row and answers whether it may follow.
  bool Grants(int32_t type);
  // The rule on the operation's own error; clears the error when granted.
  bool GrantsOwnError();
  // Delay before the next retry, from the retries counted so far.
  int64_t BackoffMsecs() const;

  // After a stored error: when the rule grants a retry, clears the error,
  // refreshes the operation id (when 'refresh'), reports 'progress' and runs
  // 'fn' on the runner after the back-off; true then. False leaves the
  // error as it is.
  bool RetryLater(const std::string& progress, Closure fn, bool refresh = true);
  // Ends a failed call: retries as RetryLater does, or else finishes the
  // operation with the stored error.
  void RetryOrFinish(const std::string& progress, Closure fn, bool refresh = true);
  // The same after a decision already taken ('Grants'): the refresh, the
  // report and the delayed 'fn'.
  void ScheduleRetry(const std::string& progress, Closure fn, bool refresh = true);

  // Finishes the operation with its error: at once on the runner, else
  // posted there.
  void Finish() const;

  // Runs 'fn' on the runner after 'delay_msecs' (negative: at once).
  void After(int64_t delay_msecs, Closure fn) const;

  // The operation is still at work: renews its id when the last renewal is
  // 30 s old.
  void KeepAlive() const;
  // A callback for a sub-operation's id-refresh listener: keeps this
  // operation alive too.
  Closure RefreshListener() const;

  // Reports 'text' and keeps the operation alive.
  void Report(const std::string& text) const;
  const ProgressReporter& reporter() const { return reporter_; }

  // A response handler for an asynchronous client call: once the
  // operation is muted it does nothing, otherwise it runs 'fn' with the
  // outcome on the operation's runner.
  template <typename Outcome>
  auto OnRunner(std::function<void(const Outcome&)> fn) const {
    std::function<void(const Outcome&)> post = [this, fn = std::move(fn)](const Outcome& o) {
      state_.op->runner()->Add(Wrap([fn, o] { fn(o); }));
    };
    state_.muter->Wrap(&post);
    return [post](const auto*, const auto&, const Outcome& o, const auto&) { post(o); };
  }
  // As OnRunner, keeping the operation alive before 'fn' sees the answer.
  template <typename Outcome>
  auto OnAnswer(std::function<void(const Outcome&)> fn) const {
    return OnRunner<Outcome>([this, fn = std::move(fn)](const Outcome& o) {
      KeepAlive();
      fn(o);
    });
  }

  // Retries in a row so far, counted by the rule (Grants) or by an
  // operation's own limit (CountRetry); a call that succeeds may start the
  // count again (ResetRetries).
  // Before a call: for a traced call the log line, the trace entry and the
  // operation-id refresh.
  void Begin(const CallSpec& call_spec);

  // A handler for one call (on the runner, as OnRunner): on success logs and
  // traces the success text, runs 'on_success' and, unless the call says
  // otherwise, finishes. On failure, unless 'on_error' takes the mapped type
  // (answers true; nothing is stored then), stores the error and its detail,
  // logs and traces it, and retries 'retry' or finishes.
  template <typename Outcome>
  auto Handle(const CallSpec& call_spec, Closure retry, std::function<void(const Outcome&)> on_success,
              std::function<bool(int32_t type)> on_error = nullptr) {
    return OnRunner<Outcome>([this, call_spec, retry = std::move(retry),
                              on_success = std::move(on_success),
                              on_error = std::move(on_error)](const Outcome& outcome) {
      if (outcome.IsSuccess()) {
        Succeeded(call_spec);
        if (on_success) on_success(outcome);
        if (call_spec.finish_on_success) Finish();
        return;
      }
      const auto& error = outcome.GetError();
      const int32_t type = MapError(error);
      if (on_error && on_error(type)) return;
      Failed(call_spec, type, error.GetMessage());
      if (call_spec.never_retry || !retry) {
        Finish();
        return;
      }
      RetryOrFinish(RetryReport(call_spec), retry);
    });
  }

  // The progress text of a retry of the call.
  static std::string RetryReport(const CallSpec& call_spec);

  // Stores a failure's type and detail and logs the detail at ERROR; with
  // 'trace', traces it too.
  void Fail(int32_t type, std::string detail, bool trace = true);

  // The operation's error so far (a base::ErrorProto::Type) and its detail.
  int32_t error() const { return error_; }
  const std::string& error_detail() const { return error_detail_; }
  void SetError(int32_t type, std::string detail) {
    error_ = type;
    error_detail_ = std::move(detail);
  }
  void set_error(int32_t type) { error_ = type; }
  void set_error_detail(std::string detail) { error_detail_ = std::move(detail); }
  void ClearError() { SetError(base::ErrorProto::kNoError, std::string()); }

  int32_t retries() const { return retries_; }
  int32_t CountRetry() { return ++retries_; }
  void ResetRetries() { retries_ = 0; }
  // Makes the count 'n', as if that many retries had been counted.
  void SetRetries(int32_t n) { retries_ = n; }

 private:
  Closure Wrap(Closure fn) const;
  // Logs and traces the success text; starts the retry count again when asked.
  void Succeeded(const CallSpec& call_spec);
  // Stores the type and the detail of a failed call, logs and traces it.
  void Failed(const CallSpec& call_spec, int32_t type, const std::string& message);

  const OpState state_;
  int32_t retries_ = 0;
  int32_t error_ = base::ErrorProto::kNoError;
  std::string error_detail_;
  // The caller's reporter, then KeepAlive; muted with the operation.
  ProgressReporter reporter_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CALL_STEP_H_
