#include "pellix/cloud/connectors/aws/ops/start_instance_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/StartInstancesRequest.h"
#include "aws/ec2/model/StartInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

StartInstanceOp::StartInstanceOp(records::StartInstanceParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  if (!params_.result) params_.result = std::make_shared<records::StartInstanceResult>();
}

StartInstanceOp::~StartInstanceOp() = default;

void StartInstanceOp::StartImpl() {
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
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  StartInstance(params_.instance_id);
}

void StartInstanceOp::StartInstance(const std::string& instance_id) {
  using Outcome = Model::StartInstancesOutcome;
  auto handler = OnRunner<Outcome>([this, instance_id](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      progress_reporter_("Instance " + instance_id +
                         " has started. Waiting for it to reach running state.");
      WaitForRunningState(instance_id);
      return;
    }
    call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
    call_.set_error_detail("Failed to start EC2 instance. Error: " + std::to_string(call_.error()) +
                           " msg: " + outcome.GetError().GetMessage());
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying...", [this] { StartInstance(params_.instance_id); }, false);
  });
  progress_reporter_("Starting instance " + instance_id);
  Model::StartInstancesRequest request;
  request.AddInstanceIds(instance_id);
  ec2_client_->StartInstancesAsync(request, handler);
}

void StartInstanceOp::WaitForRunningState(const std::string& instance_id) {
  wait_for_status_check_ = params_.wait_for_status_checks;
  WaitForInstanceState(ec2_client_, instance_id, Model::InstanceStateName::running,
                       [this, instance_id](const base::Error& error) {
                         if (!error.ok()) {
                           call_.SetError(error.type(),
                                          "EC2 instance failed to reach running state. Error: " +
                                              std::to_string(error.type()));
                           LOG(ERROR) << call_.error_detail();
                           Finish();
                           return;
                         }
                         FetchInstanceInfo(instance_id);
                       });
}

void StartInstanceOp::FetchInstanceInfo(const std::string& instance_id) {
  records::FetchInstancesParams listing;
  listing.base.base_op_context = params_.base.base_op_context;
  listing.base.connector_context = params_.base.connector_context;
  listing.base.progress_reporter = params_.base.progress_reporter;
  listing.region_name = params_.region_name;
  listing.instance_ids = {instance_id};
  listing.result = std::make_shared<records::FetchInstancesResult>();
  auto op = std::make_shared<FetchInstancesOp>(std::move(listing));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  op->Start(Wrap([this, op, instance_id] {
    runner_->ExecuteOrAdd(Wrap([this, op, instance_id] {
      if (op->error() != ErrorProto::kNoError) {
        call_.SetError(op->error(), "Failed to get Info of the instance: " + instance_id);
        LOG(ERROR) << call_.error_detail();
        Finish();
        return;
      }
      const auto& listed = op->result()->instance_vec;
      if (listed.size() != 1) {
        // The listing leaves some instances out (an unsupported boot mode,
        // internal tags); a start must never report success without one.
        call_.SetError(ErrorProto::kNonExistent,
                       "Failed to get Info of the instance: " + instance_id + ". Listed " +
                           std::to_string(listed.size()) + " instances.");
        LOG(ERROR) << call_.error_detail();
        Finish();
        return;
      }
      params_.result->instance = listed.front();
      Finish();
    }));
  }));
}

}  // namespace tarvex::pellix::cloud::aws
