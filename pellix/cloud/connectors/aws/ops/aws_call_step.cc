#include "pellix/cloud/connectors/aws/ops/aws_call_step.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace {
// Seconds between two renewals of an operation's id.
constexpr int kOpIdRefreshSecs = 30;
}  // namespace

AwsCallStep::AwsCallStep(OpState state, ProgressReporter reporter) : state_(state) {
  CHECK(state_.op && state_.muter && state_.finish);
  reporter_ = [this, caller = std::move(reporter)](const std::string& text) {
    if (caller) caller(text);
    KeepAlive();
  };
  state_.muter->Wrap(&reporter_);
}

bool AwsCallStep::Grants(int32_t type) { return ShouldRetryAwsError(type, ++retries_); }

bool AwsCallStep::GrantsOwnError() {
  if (!Grants(error_)) return false;
  ClearError();
  return true;
}

int64_t AwsCallStep::BackoffMsecs() const { return AwsRetryDelayMsecs(retries_); }

bool AwsCallStep::RetryLater(const std::string& progress, Closure fn, bool refresh) {
  if (!GrantsOwnError()) return false;
  ScheduleRetry(progress, std::move(fn), refresh);
  return true;
}

void AwsCallStep::RetryOrFinish(const std::string& progress, Closure fn, bool refresh) {
  if (!RetryLater(progress, std::move(fn), refresh)) Finish();
}

void AwsCallStep::Finish() const {
  thread::ClosureRunner* runner = state_.op->runner().get();
  if (!runner || runner->IsWorkerThread()) {
    state_.finish();
    return;
  }
  runner->ExecuteOrAdd(Wrap(state_.finish));
}

void AwsCallStep::ScheduleRetry(const std::string& progress, Closure fn, bool refresh) {
  if (refresh) KeepAlive();
  Report(progress);
  After(BackoffMsecs(), std::move(fn));
}

void AwsCallStep::After(int64_t delay_msecs, Closure fn) const {
  state_.op->runner()->Add(Wrap(std::move(fn)),
                           static_cast<int>(delay_msecs < 0 ? 0 : delay_msecs));
}

void AwsCallStep::KeepAlive() const {
  state_.op->MaybeRefreshOperationId(kOpIdRefreshSecs, false);
}

AwsCallStep::Closure AwsCallStep::RefreshListener() const {
  return Wrap([this] { KeepAlive(); });
}

void AwsCallStep::Report(const std::string& text) const { reporter_(text); }

void AwsCallStep::Begin(const CallSpec& call_spec) {
  if (!call_spec.traced) return;
  LOG(INFO) << call_spec.method;
  if (const auto& tracer = state_.op->mem_tracer()) tracer->PrintfHelper(true, 0, call_spec.method);
  if (call_spec.refresh_op_id) KeepAlive();
}

void AwsCallStep::Succeeded(const CallSpec& call_spec) {
  if (*call_spec.success_text) {
    LOG(INFO) << call_spec.success_text;
    if (const auto& tracer = state_.op->mem_tracer()) tracer->Print(0, call_spec.success_text);
  }
  if (call_spec.reset_retries_on_success) ResetRetries();
}

void AwsCallStep::Failed(const CallSpec& call_spec, int32_t type, const std::string& message) {
  // The message ends at its first NUL, as a C string would.
  const char* msg = message.c_str();
  std::string detail;
  if (call_spec.formatted && call_spec.with_subject) {
    detail = StringPrintf(call_spec.error_text, call_spec.subject.c_str(), type, msg);
  } else if (call_spec.formatted) {
    detail = StringPrintf(call_spec.error_text, type, msg);
  } else {
    detail = std::string(call_spec.error_text) + std::to_string(type) + " msg: " + msg;
  }
  Fail(type, std::move(detail), call_spec.trace_errors);
}

void AwsCallStep::Fail(int32_t type, std::string detail, bool trace) {
  SetError(type, std::move(detail));
  LOG(ERROR) << error_detail_;
  if (!trace) return;
  if (const auto& tracer = state_.op->mem_tracer()) tracer->Print(0, error_detail_);
}

std::string AwsCallStep::RetryReport(const CallSpec& call_spec) {
  return *call_spec.retry_report ? std::string(call_spec.retry_report)
                                 : std::string("Retrying ") + call_spec.method;
}

AwsCallStep::Closure AwsCallStep::Wrap(Closure fn) const {
  state_.muter->Wrap(&fn);
  return fn;
}

}  // namespace tarvex::pellix::cloud::aws
