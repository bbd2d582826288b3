// The shape shared by the EC2 network operations: one call method per EC2
// call, its answer handled on the operation's runner, errors converted and
// retried within the connector's budget, then one finish.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/Filter.h"
#include "aws/ec2/model/ResourceType.h"
#include "aws/ec2/model/Tag.h"
#include "aws/ec2/model/TagSpecification.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class Ec2NetworkOp : public AwsConnectorBaseOp {
 public:
  // What one call method of an operation varies.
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

  ~Ec2NetworkOp() override;

  // The request's tag specifications: every record's tags under 'type',
  // whatever the record names.
  static Aws::Vector<Aws::EC2::Model::TagSpecification> ToSdkTagSpecifications(
      const std::vector<records::TagSpecification>& specs, Aws::EC2::Model::ResourceType type);
  // One tag specification of 'resource_type' holding 'tags' in order.
  static records::TagSpecification FromSdkTags(const Aws::Vector<Aws::EC2::Model::Tag>& tags,
                                               const char* resource_type);
  static std::vector<records::Tag> FromSdkTagList(const Aws::Vector<Aws::EC2::Model::Tag>& tags);
  static Aws::EC2::Model::Filter MakeFilter(const std::string& name, const std::string& value);

 protected:
  Ec2NetworkOp(const records::AWSBaseParams& base, const std::string& region_name);
  // The client is left for the operation to take.
  explicit Ec2NetworkOp(const records::AWSBaseParams& base);

  // The steps before a call: for a traced call the log line, the trace entry
  // and the operation-id refresh.
  void BeginCall(const CallSpec& call_spec);

  // A handler for one call: on success logs and traces the success text, runs
  // 'on_success' and, unless the call says otherwise, finishes. On failure,
  // unless 'on_error' takes the converted type (answers true; nothing is
  // stored then), sets the error, logs and traces it, and the call step
  // retries 'retry' or finishes.
  template <typename Outcome>
  auto Handle(const CallSpec& call_spec, std::function<void()> retry,
              std::function<void(const Outcome&)> on_success,
              std::function<bool(int32_t type)> on_error = nullptr) {
    return OnRunner<Outcome>([this, call_spec, retry = std::move(retry),
                              on_success = std::move(on_success),
                              on_error = std::move(on_error)](const Outcome& outcome) {
      if (outcome.IsSuccess()) {
        Succeeded(call_spec);
        if (on_success) on_success(outcome);
        if (call_spec.finish_on_success) FinishOp();
        return;
      }
      const auto& error = outcome.GetError();
      const int32_t type = ConvertAWSErrorToPellixError(error);
      if (on_error && on_error(type)) return;
      SetCallError(call_spec, type, error.GetMessage());
      LOG(ERROR) << error_detail_;
      if (call_spec.trace_errors && mem_tracer()) mem_tracer()->Print(0, error_detail_);
      if (call_spec.never_retry || !retry) {
        FinishOp();
        return;
      }
      call_.RetryOrFinish(RetryReport(call_spec), retry);
    });
  }

  // Logs and traces the success text; resets the retry counter when asked.
  void Succeeded(const CallSpec& call_spec);
  // The error type and the detail text of a failed call.
  void SetCallError(const CallSpec& call_spec, int32_t type, const std::string& message);
  // The progress text of a retry of the call.
  static std::string RetryReport(const CallSpec& call_spec);
  // Finishes at once on the runner, else posts the finish there.
  void FinishOp() { call_.Finish(); }

  // Polls with 'poll' up to *bound_flag more times, *interval_flag
  // milliseconds apart (both read at each poll), while the last answer is
  // not final. Each 'poll' ends by calling Polled with whether the state was
  // the wanted one.
  void Polled(bool done, const int32_t* bound_flag, const int32_t* interval_flag,
              const std::function<void()>& poll, const std::string& what);

  std::shared_ptr<Aws::EC2::EC2Client> ec2_client_;
  int32_t poll_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_EC2_NETWORK_OP_H_
