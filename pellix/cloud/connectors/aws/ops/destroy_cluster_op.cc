#include "pellix/cloud/connectors/aws/ops/destroy_cluster_op.h"

#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/DeleteStackRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"
#include "pellix/cloud/connectors/aws/ops/wait_for_stack_state_nano_op.h"

namespace tarvex::pellix::cloud::aws {

DestroyClusterOp::DestroyClusterOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  CHECK(params_.cloud_cluster_info);
}

DestroyClusterOp::~DestroyClusterOp() = default;

void DestroyClusterOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  cf_client_ = GetCloudFormationClient(info.physical_location());
  CHECK(cf_client_);
  // Deleting a stack that does not exist succeeds, and so would the wait:
  // look first, so that a name that never was a cluster is told apart.
  DescribeAWSCFStackOp::Params p;
  p.base = params_.base;
  p.stack_name = info.name();
  p.region = info.physical_location();
  auto child = std::make_shared<DescribeAWSCFStackOp>(std::move(p));
  child->AddOpIdRefreshListener(call_.RefreshListener());
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() == base::ErrorProto::kNonExistent) {
                     const CloudClusterInfo& info = *params_.cloud_cluster_info;
                     const std::string text = StringPrintf(
                         "No cluster named %s exists in the region %s: CloudFormation has no "
                         "stack of that name, so there is nothing to delete",
                         info.name().c_str(), info.physical_location().c_str());
                     // At error severity, so that standard error shows it also when
                     // the log goes to files: a wrong name or region must not pass unseen.
                     LOG(ERROR) << text;
                     progress_reporter_(text);
                     Finish();
                     return;
                   }
                   DeleteStack();
                 }));
               }),
               true);
}

void DestroyClusterOp::DeleteStack() {
  TracePrintf(false, "DeleteStack");
  const CloudClusterInfo& info = *params_.cloud_cluster_info;
  VLOG(2) << "Deleting the cloud formation stack: " << info.name()
          << " from the region: " << info.physical_location();
  Aws::CloudFormation::Model::DeleteStackRequest request;
  request.SetStackName(info.name());
  using Outcome = Aws::CloudFormation::Model::DeleteStackOutcome;
  cf_client_->DeleteStackAsync(request, OnAnswer<Outcome>([this](const Outcome& outcome) {
                                 if (outcome.IsSuccess()) {
                                   WaitForStackDeletionToComplete();
                                   return;
                                 }
                                 call_.SetError(
                                     ConvertAWSErrorToPellixError(outcome.GetError()),
                                     StringPrintf("Failed to delete stack: %s with error: %s",
                                                  params_.cloud_cluster_info->name().c_str(),
                                                  outcome.GetError().GetMessage().c_str()));
                                 LOG(ERROR) << call_.error_detail();
                                 Finish();
                               }));
}

void DestroyClusterOp::WaitForStackDeletionToComplete() {
  TracePrintf(false, "WaitForStackDeletionToComplete");
  WaitForStackStateNanoOp::Params wait;
  wait.base = params_.base;
  wait.cf_client = cf_client_;
  wait.stack_name = params_.cloud_cluster_info->name();
  wait.stack_operation = WaitForStackStateNanoOp::kDelete;
  auto child = std::make_shared<WaitForStackStateNanoOp>(std::move(wait));
  child->AddOpIdRefreshListener(call_.RefreshListener());
  child->Start(Wrap([this, child] {
                 runner_->Add(Wrap([this, child] {
                   if (child->error() != base::ErrorProto::kNoError) {
                     call_.SetError(child->error(), child->error_detail());
                   } else {
                     progress_reporter_(
                         StringPrintf("Cloud formation stack: %s is deleted",
                                      params_.cloud_cluster_info->name().c_str()));
                   }
                   Finish();
                 }));
               }),
               true);
}

}  // namespace tarvex::pellix::cloud::aws
