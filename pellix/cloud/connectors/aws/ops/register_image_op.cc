#include "pellix/cloud/connectors/aws/ops/register_image_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/RegisterImageRequest.h"
#include "aws/ec2/model/RegisterImageResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int32(aws_ami_id_length, 21, "Length of ami id.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

RegisterImageOp::RegisterImageOp(records::RegisterImageParams params)
    : StorageOp(params.base), params_(std::move(params)) {}

RegisterImageOp::~RegisterImageOp() = default;

std::string RegisterImageOp::ImageIdOf(const std::string& message) {
  const size_t at = message.find(" ami-");
  if (at == std::string::npos) return "";
  return message.substr(at + 1, static_cast<size_t>(std::max(0, FLAGS_aws_ami_id_length)));
}

void RegisterImageOp::StartImpl() {
  CHECK(!params_.region_name.empty());
  auto client = GetEC2Client(params_.region_name);
  CHECK(!params_.ami_name.empty());
  CHECK(!params_.root_device_name.empty());
  CHECK(!params_.block_device_mapping_vec.empty());
  Model::RegisterImageRequest req;
  req.SetName(params_.ami_name);
  req.SetRootDeviceName(params_.root_device_name);
  for (const records::BlockDeviceMapping& m : params_.block_device_mapping_vec) {
    Model::EbsBlockDevice ebs;
    ebs.SetSnapshotId(m.snapshot_id);
    ebs.SetVolumeType(Model::VolumeTypeMapper::GetVolumeTypeForName(m.volume_type));
    if (IsProvisionedIOPSVolumeType(m.volume_type)) ebs.SetIops(m.num_iops);
    if (IsProvisionedThroughputVolumeType(m.volume_type) && m.throughput > 0) {
      ebs.SetThroughput(m.throughput);
    }
    Model::BlockDeviceMapping mapping;
    mapping.SetDeviceName(m.device_name);
    mapping.SetEbs(ebs);
    req.AddBlockDeviceMappings(mapping);
  }
  req.SetArchitecture(Model::ArchitectureValuesMapper::GetArchitectureValuesForName(
      GetNameForArchitectureType(params_.architecture)));
  req.SetVirtualizationType(GetNameForVirtualizationType(params_.virtualization_type));
  req.SetBootMode(
      Model::BootModeValuesMapper::GetBootModeValuesForName(GetNameForBootModeType(params_.boot_mode)));
  if (params_.virtualization_type == records::VirtualizationType::kParavirtual) {
    req.SetKernelId(params_.kernel_id);
    req.SetRamdiskId(params_.ramdisk_id);
  } else {
    req.SetEnaSupport(params_.ena_support);
  }
  using Outcome = Model::RegisterImageOutcome;
  client->RegisterImageAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        std::string id;
        if (outcome.IsSuccess()) {
          id = outcome.GetResult().GetImageId();
        } else {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          call_.SetError(
              type, StringPrintf("Error registering snapshot as image. Error: %d msg: %s", type,
                                 outcome.GetError().GetMessage().c_str()));
          id = type == ErrorProto::kAlreadyExists ? ImageIdOf(call_.error_detail()) : "";
          if (id.empty()) {
            // Also an already-exists answer that names no image stays an error.
            LOG(ERROR) << call_.error_detail();
            call_.RetryOrFinish("Retrying StartImpl", [this] { StartImpl(); });
            return;
          }
          call_.ClearError();
        }
        if (!params_.result) params_.result = std::make_shared<std::string>();
        *params_.result = id;
        LOG(INFO) << "Image : " << id << " registered.";
        Trace("Image : " + id + " registered.");
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
