#include "pellix/cloud/connectors/aws/ops/launch_vm_from_exported_image_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/StopInstancesRequest.h"
#include "aws/ec2/model/StopInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/ops/create_vm_instance_op.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

LaunchVMFromExportedImageOp::LaunchVMFromExportedImageOp(
    records::LaunchVMFromExportedImageParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
}

LaunchVMFromExportedImageOp::~LaunchVMFromExportedImageOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

ErrorProto::Type LaunchVMFromExportedImageOp::ValidateRequest() const {
  if (params_.image_id.empty()) {
    LOG(ERROR) << "Image id must be provided with the launch vm from image request";
    return ErrorProto::kInvalidRequest;
  }
  if (params_.source_instance_id.empty()) {
    LOG(ERROR) << "Source instance id is not provided with the launch vm from image request. "
                  "Image: "
               << params_.image_id;
    return ErrorProto::kInvalidRequest;
  }
  if (params_.vm_name.empty()) {
    LOG(ERROR) << "VM name is not provided with the launch vm from image request. Image: "
               << params_.image_id << ", src instance id: " << params_.source_instance_id;
    return ErrorProto::kInvalidRequest;
  }
  if (!params_.result) {
    LOG(ERROR) << "Result parameter is not set in the launch vm from image request. Image: "
               << params_.image_id;
    return ErrorProto::kInvalidRequest;
  }
  return ErrorProto::kNoError;
}

void LaunchVMFromExportedImageOp::StartImpl() {
  call_.set_error(ValidateRequest());
  if (call_.error() != ErrorProto::kNoError) {
    Finish();
    return;
  }
  FetchSourceInstance();
}

void LaunchVMFromExportedImageOp::FetchSourceInstance() {
  Trace("FetchSourceInstance");
  DescribeOneInstance(
      params_.source_instance_id, [](int32_t type) { return base::Error::ToString(type); },
      [this](const Model::Instance& source) { CreateVM(source); });
}

void LaunchVMFromExportedImageOp::CreateVM(const Model::Instance& source) {
  Trace("CreateVM");
  records::CreateVMInstanceParams launch;
  launch.base = params_.base;
  launch.ami_id = params_.image_id;
  launch.region_name = params_.region_name;
  launch.vpc_id = !params_.vpc_id.empty() ? params_.vpc_id : source.GetVpcId();
  for (const auto& group : source.GetSecurityGroups()) {
    launch.security_group_ids.push_back(group.GetGroupId());
  }
  launch.subnet_id = !params_.subnet_id.empty() ? params_.subnet_id : source.GetSubnetId();
  launch.instance_name = params_.vm_name;
  launch.instance_type = Model::InstanceTypeMapper::GetNameForInstanceType(source.GetInstanceType());
  if (!source.GetKeyName().empty()) launch.key_pair_name = source.GetKeyName();
  launch.tag_specifications = params_.tag_specifications;
  launch.result = std::make_shared<records::Instance>();
  auto op = std::make_shared<CreateVMInstanceOp>(std::move(launch));
  RunSubOp(op, [this, op] {
    call_.KeepAlive();
    if (op->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Failed to create VM: " << params_.vm_name << " from image: "
                 << params_.image_id << " with error: " << op->error();
      call_.SetError(op->error(), op->error_detail());
      Finish();
      return;
    }
    launched_instance_id_ = op->result()->instance_id;
    progress_reporter_(StringPrintf("Instance created from image: %s with id: %s",
                                    params_.image_id.c_str(), launched_instance_id_.c_str()));
    if (params_.stop_after_launch) {
      StopVM();
      return;
    }
    *params_.result = launched_instance_id_;
    Finish();
  });
}

void LaunchVMFromExportedImageOp::StopVM() {
  progress_reporter_(StringPrintf("Stopping instance %s", launched_instance_id_.c_str()));
  Model::StopInstancesRequest req;
  req.AddInstanceIds(launched_instance_id_);
  using Outcome = Model::StopInstancesOutcome;
  ec2_client_->StopInstancesAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type,
                   StringPrintf("Failed to stop EC2 instance: %s. Error: %s msg: %s",
                                launched_instance_id_.c_str(), base::Error::ToString(type).c_str(),
                                outcome.GetError().GetMessage().c_str()),
                   false);
          Finish();
          return;
        }
        progress_reporter_(StringPrintf(
            "Instance %s has stopped. Waiting for it to reach stopped state.",
            launched_instance_id_.c_str()));
        WaitForInstanceState(ec2_client_, launched_instance_id_, Model::InstanceStateName::stopped,
                             [this](const base::Error& e) {
                               if (e.type() != ErrorProto::kNoError) {
                                 SetError(e.type(),
                                          StringPrintf("EC2 instance failed to reach stopped "
                                                       "state. Error: %d",
                                                       static_cast<int>(e.type())),
                                          false);
                                 Finish();
                                 return;
                               }
                               progress_reporter_(StringPrintf("Instance %s reached stopped state",
                                                               launched_instance_id_.c_str()));
                               *params_.result = launched_instance_id_;
                               Finish();
                             });
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
