#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/DescribeStacksRequest.h"
#include "aws/cloudformation/model/DescribeStacksResult.h"
#include "aws/cloudformation/model/StackStatus.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"

DEFINE_int32(tarvex_aws_stack_status_retry_interval_msecs, 10000,
             "Interval with which to check status of the cloud formation stack.");
DEFINE_int64(tarvex_aws_stack_wait_timeout_secs, 3 * 3600,
             "Longest wait for a cloud formation stack operation to settle; -1 waits without "
             "limit.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using Aws::CloudFormation::Model::StackStatus;

namespace {

std::string Printf(const char* format, const std::string& name, int number) {
  char buf[512];
  snprintf(buf, sizeof(buf), format, name.c_str(), number);
  return buf;
}

}  // namespace

WaitForStackStateNanoOp::WaitForStackStateNanoOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cf_client);
  CHECK(!params_.stack_name.empty());
}

WaitForStackStateNanoOp::~WaitForStackStateNanoOp() = default;

void WaitForStackStateNanoOp::StartImpl() {
  TracePrintf(false, "stack_name: %s", params_.stack_name.c_str());
  GetStackStatus();
}

void WaitForStackStateNanoOp::Fail(ErrorProto::Type type, std::string detail) {
  call_.SetError(type, std::move(detail));
  LOG(ERROR) << call_.error_detail();
  Finish();
}

void WaitForStackStateNanoOp::FailOnStatus(ErrorProto::Type type, std::string detail,
                                           StackStatus status) {
  // The detail gives the status as a number only: its name, and the reason
  // when there is one, go to the error log.
  LOG(ERROR) << "Stack: " << params_.stack_name << " is "
             << Aws::CloudFormation::Model::StackStatusMapper::GetNameForStackStatus(status)
             << (status_reason_.empty() ? "" : ": " + status_reason_);
  Fail(type, std::move(detail));
}

void WaitForStackStateNanoOp::GetStackStatus() {
  TracePrintf(false, "GetStackStatus");
  Aws::CloudFormation::Model::DescribeStacksRequest request;
  request.SetStackName(params_.stack_name);
  using Outcome = Aws::CloudFormation::Model::DescribeStacksOutcome;
  params_.cf_client->DescribeStacksAsync(
      request, OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const auto& err = outcome.GetError();
          if (params_.stack_operation == kDelete && IsUnknownStackError(err)) {
            Finish();
            return;
          }
          call_.SetError(ConvertAWSErrorToPellixError(err), err.GetMessage());
          LOG(ERROR) << "Failed to get stack status of the stack: " << params_.stack_name
                     << " with error: " << call_.error_detail();
          if (ShouldRetry()) {
            progress_reporter_("Retrying...");
            Repoll(call_.BackoffMsecs());
            return;
          }
          Finish();
          return;
        }
        call_.ResetRetries();
        for (const auto& stack : outcome.GetResult().GetStacks()) {
          if (stack.GetStackName() != params_.stack_name) continue;
          status_reason_ = stack.GetStackStatusReason();
          switch (params_.stack_operation) {
            case kCreate:
              HandleCreateStatus(stack.GetStackStatus());
              return;
            case kDelete:
              HandleDeleteStatus(stack.GetStackStatus());
              return;
            case kUpdate:
              HandleUpdateStatus(stack.GetStackStatus());
              return;
          }
        }
        Fail(ErrorProto::kNonExistent, Printf("Stack: %s is not found", params_.stack_name, 0));
      }));
}

void WaitForStackStateNanoOp::Repoll(int64_t delay_msecs) {
  if (FLAGS_tarvex_aws_stack_wait_timeout_secs >= 0 &&
      ElapsedSecs() + delay_msecs / 1000 > FLAGS_tarvex_aws_stack_wait_timeout_secs) {
    const char* what = params_.stack_operation == kCreate   ? "created"
                       : params_.stack_operation == kDelete ? "deleted"
                                                            : "updated";
    // Only the wait ends: CloudFormation carries on with the stack.
    Fail(ErrorProto::kTimeout, "Timed out waiting for the cloud formation stack: " +
                                   params_.stack_name + " to be " + what + "; it goes on being " +
                                   what + " (see its state with aws cloudformation "
                                   "describe-stacks --stack-name " + params_.stack_name + ")");
    return;
  }
  runner_->Add(Wrap([this] {
                 call_.KeepAlive();
                 const char* format =
                     params_.stack_operation == kCreate
                         ? "Waiting for the cloud formation stack to be created. Elapsed time: "
                           "%ld secs"
                     : params_.stack_operation == kDelete
                         ? "Waiting for the cloud formation stack to be deleted. Elapsed time: "
                           "%ld secs"
                         : "Waiting for the cloud formation stack to be updated. Elapsed time: "
                           "%ld secs";
                 char buf[160];
                 snprintf(buf, sizeof(buf), format, static_cast<long>(ElapsedSecs()));
                 progress_reporter_(buf);
                 GetStackStatus();
               }),
               static_cast<int>(delay_msecs));
}

void WaitForStackStateNanoOp::HandleCreateStatus(StackStatus status) {
  TracePrintf(false, "HandleCreateStatus");
  const int n = static_cast<int>(status);
  switch (status) {
    case StackStatus::CREATE_IN_PROGRESS:
      Repoll(FLAGS_tarvex_aws_stack_status_retry_interval_msecs);
      return;
    case StackStatus::CREATE_COMPLETE:
      LOG(INFO) << "Stack: " << params_.stack_name << " created.";
      Finish();
      return;
    case StackStatus::CREATE_FAILED:
    case StackStatus::ROLLBACK_IN_PROGRESS:
    case StackStatus::ROLLBACK_FAILED:
    case StackStatus::ROLLBACK_COMPLETE:
      FailOnStatus(ErrorProto::kCloudClusterCreateError,
                   Printf("Failed to create the stack: %s with error: %d", params_.stack_name, n),
                   status);
      return;
    default:
      FailOnStatus(ErrorProto::kCloudClusterCreateError,
                   StringPrintf("Unexpected stack status: %d", n), status);
  }
}

void WaitForStackStateNanoOp::HandleDeleteStatus(StackStatus status) {
  TracePrintf(false, "HandleDeleteStatus");
  const int n = static_cast<int>(status);
  switch (status) {
    // A deletion asked for during the creation first ends the creation.
    case StackStatus::CREATE_IN_PROGRESS:
    case StackStatus::ROLLBACK_IN_PROGRESS:
    case StackStatus::DELETE_IN_PROGRESS:
      Repoll(FLAGS_tarvex_aws_stack_status_retry_interval_msecs);
      return;
    case StackStatus::DELETE_COMPLETE:
      LOG(INFO) << "Stack: " << params_.stack_name << " is deleted.";
      Finish();
      return;
    case StackStatus::DELETE_FAILED:
      FailOnStatus(ErrorProto::kCloudInternalError,
                   Printf("Failed to delete the stack: %s with error: %d", params_.stack_name, n),
                   status);
      return;
    default:
      FailOnStatus(ErrorProto::kCloudInternalError, StringPrintf("Unexpected stack status: %d", n),
                   status);
  }
}

void WaitForStackStateNanoOp::HandleUpdateStatus(StackStatus status) {
  TracePrintf(false, "HandleUpdateStatus");
  const int n = static_cast<int>(status);
  switch (status) {
    case StackStatus::UPDATE_IN_PROGRESS:
    case StackStatus::UPDATE_COMPLETE_CLEANUP_IN_PROGRESS:
      Repoll(FLAGS_tarvex_aws_stack_status_retry_interval_msecs);
      return;
    case StackStatus::UPDATE_COMPLETE:
      LOG(INFO) << "Stack: " << params_.stack_name << " is updated.";
      Finish();
      return;
    default:
      FailOnStatus(ErrorProto::kCloudInternalError,
                   Printf("Failed to update the stack: %s with error: %d", params_.stack_name, n),
                   status);
  }
}

}  // namespace tarvex::pellix::cloud::aws
