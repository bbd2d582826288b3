#include "pellix/cloud/connectors/aws/ops/stop_instance_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/StopInstancesRequest.h"
#include "aws/ec2/model/StopInstancesResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

StopInstanceOp::StopInstanceOp(records::StopInstanceParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {}

StopInstanceOp::~StopInstanceOp() = default;

void StopInstanceOp::StartImpl() {
  if (params_.region_name.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "AWS region is not provided");
    Finish();
    return;
  }
  if (params_.instance_id.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "Instance id is not provided");
    Finish();
    return;
  }
  StopInstance();
}

void StopInstanceOp::StopInstance() {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  const char* id = params_.instance_id.c_str();
  using Outcome = Model::StopInstancesOutcome;
  auto handler = OnRunner<Outcome>([this](const Outcome& outcome) {
    const char* id = params_.instance_id.c_str();
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      progress_reporter_(
          StringPrintf("Instance %s has stopped. Waiting for it to reach stopped state.", id));
      WaitForInstanceState(ec2_client_, params_.instance_id, Model::InstanceStateName::stopped,
                           [this](const base::Error& error) {
                             if (!error.ok()) {
                               call_.SetError(
                                   error.type(),
                                   StringPrintf(
                                       "EC2 instance %s failed to reach stopped state. Error: %d",
                                       params_.instance_id.c_str(), error.type()));
                               LOG(ERROR) << call_.error_detail();
                             }
                             Finish();
                           });
      return;
    }
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail(StringPrintf("Failed to stop EC2 instance: %s. Error: %s msg: %s", id,
                                        base::Error::ToString(call_.error()).c_str(),
                                        outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying...", [this] { StopInstance(); }, false);
  });
  progress_reporter_(StringPrintf("Stopping instance %s", id));
  Model::StopInstancesRequest request;
  request.AddInstanceIds(params_.instance_id);
  ec2_client_->StopInstancesAsync(request, handler);
}

}  // namespace tarvex::pellix::cloud::aws
