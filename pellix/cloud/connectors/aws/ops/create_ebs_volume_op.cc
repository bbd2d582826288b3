#include "pellix/cloud/connectors/aws/ops/create_ebs_volume_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateVolumeRequest.h"
#include "aws/ec2/model/CreateVolumeResponse.h"
#include "aws/ec2/model/DescribeVolumesRequest.h"
#include "aws/ec2/model/DescribeVolumesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/delete_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"
#include "pellix/cloud/connectors/aws/flags.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int64(aws_connector_create_ebs_volume_wait_limit_secs, 6 * 3600,
             "Time in seconds after which the wait for a new EBS volume to become available "
             "gives up; the volume is kept.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

CreateEBSVolumeOp::CreateEBSVolumeOp(records::CreateEBSVolumeParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

CreateEBSVolumeOp::~CreateEBSVolumeOp() = default;

void CreateEBSVolumeOp::StartImpl() {
  if (params_.skip_existing_volume_check) {
    CreateEBSVolume();
  } else {
    MaybeCreateEBSVolume();
  }
}

void CreateEBSVolumeOp::SetResult(int32_t size_gib) {
  if (!params_.result) params_.result = std::make_shared<records::CreateEBSVolumeResult>();
  params_.result->volume_id = volume_id_;
  params_.result->volume_size_gib = size_gib;
}

void CreateEBSVolumeOp::MaybeCreateEBSVolume() {
  CHECK(!params_.tag_uuid.empty());
  records::DescribeEBSVolumesParams lookup;
  lookup.base = SubBase(params_.base);
  lookup.region_name = params_.region_name;
  lookup.volume_tag = params_.tag_uuid;
  auto found = std::make_shared<records::DescribeEBSVolumesResult>();
  lookup.result = found;
  auto op = std::make_shared<DescribeVolumesOp>(std::move(lookup));
  RunSubOp(op, [this, op, found] {
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(),
               StringPrintf("Failed to get description of volumes with tag key %s, value: %s",
                            GetUniqueTagKey().c_str(), params_.tag_uuid.c_str()));
      Finish();
      return;
    }
    if (found->volume_map.empty()) {
      CreateEBSVolume();
      return;
    }
    if (found->volume_map.size() > 1) {
      LOG(WARNING) << "Found multiple volumes with the same tag: " << params_.tag_uuid;
      Trace("Found multiple volumes with the same tag: " + params_.tag_uuid);
    }
    const records::BlockDeviceMapping& volume = found->volume_map.begin()->second;
    volume_id_ = volume.volume_id;
    const std::string text = "Found existing volume with id: " + volume_id_;
    LOG(INFO) << text;
    Trace(text);
    if (!volume_id_.empty() && volume.state == "available") {
      const int32_t size = static_cast<int32_t>(volume.volume_size_bytes >> 30);
      SetResult(size);
      const std::string done = "Volume: " + volume_id_ + " of size " + std::to_string(size) +
                               " GiBs is in available state.";
      LOG(INFO) << done;
      Trace(done);
      Finish();
      return;
    }
    call_.ResetRetries();
    WaitForVolumeCreationCompletion();
  });
}

void CreateEBSVolumeOp::CreateEBSVolume() {
  CHECK(!params_.snapshot_id.empty() || params_.volume_size_gib > 0);
  if (params_.availability_zone.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Must specify a non empty availability zone.");
    Finish();
    return;
  }
  Model::CreateVolumeRequest req;
  req.SetAvailabilityZone(params_.availability_zone);
  if (!params_.snapshot_id.empty()) {
    req.SetSnapshotId(params_.snapshot_id);
  } else {
    req.SetSize(params_.volume_size_gib);
  }
  if (params_.encrypted) {
    req.SetEncrypted(true);
    req.SetKmsKeyId(params_.kms_key_id);
  }
  if (!params_.volume_type.empty()) {
    const std::vector<std::string> types =
        Split(FLAGS_aws_ebs_volume_types, kEBSVolumeTypesFlagDelimiter, true, true);
    if (std::find(types.begin(), types.end(), params_.volume_type) == types.end()) {
      SetError(ErrorProto::kCloudResourceUnsupported,
               StringPrintf("EBS volume of type %s is not supported.",
                            params_.volume_type.c_str()));
      Finish();
      return;
    }
    req.SetVolumeType(Model::VolumeTypeMapper::GetVolumeTypeForName(params_.volume_type));
    if (IsProvisionedIOPSVolumeType(params_.volume_type) && params_.iops > 0) {
      req.SetIops(params_.iops);
    }
  }
  Model::TagSpecification tagging;
  tagging.SetResourceType(Model::ResourceType::volume);
  tagging.SetTags(FilteredTags(GetUniqueTagKey(), params_.tag_uuid, params_.tags));
  req.AddTagSpecifications(std::move(tagging));
  using Outcome = Model::CreateVolumeOutcome;
  ec2_client_->CreateVolumeAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        create_time_usecs_ = WallTime::NowUsecs();
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          volume_id_ = outcome.GetResult().GetVolumeId();
          LOG(INFO) << "Volume Id: " << volume_id_;
          Trace("Volume Id: " + volume_id_);
          WaitForVolumeCreationCompletion();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, "Error in creating EBS volume. Error: " + std::to_string(type) +
                           " msg: " + outcome.GetError().GetMessage());
        // A volume that AWS made despite the error is found by the lookup.
        call_.RetryOrFinish("Retrying MaybeCreateEBSVolume", [this] { MaybeCreateEBSVolume(); });
      }),
      nullptr);
}

void CreateEBSVolumeOp::WaitForVolumeCreationCompletion() {
  call_.KeepAlive();
  if (wait_start_usecs_ < 0) wait_start_usecs_ = NowUsecs();
  Model::DescribeVolumesRequest req;
  req.AddVolumeIds(volume_id_);
  using Outcome = Model::DescribeVolumesOutcome;
  ec2_client_->DescribeVolumesAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error in creating EBS volume. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying WaitForVolumeCreationCompletion",
                              [this] { WaitForVolumeCreationCompletion(); });
          return;
        }
        call_.ResetRetries();
        const auto& volumes = outcome.GetResult().GetVolumes();
        if (volumes.size() != 1) {
          SetError(ErrorProto::kInvalidState,
                   StringPrintf("Expected one volume %s, AWS listed %zu", volume_id_.c_str(),
                                volumes.size()));
          Finish();
          return;
        }
        const Model::Volume& volume = volumes[0];
        switch (volume.GetState()) {
          case Model::VolumeState::available: {
            SetResult(volume.GetSize());
            const std::string text =
                "Volume: " + volume_id_ + " of size " + std::to_string(volume.GetSize()) +
                " GiBs created in " + std::to_string(WallTime::NowUsecs() - create_time_usecs_) +
                " usecs.";
            LOG(INFO) << text;
            Trace(text);
            Finish();
            return;
          }
          case Model::VolumeState::creating:
            if (WaitTimedOut(wait_start_usecs_, FLAGS_aws_connector_create_ebs_volume_wait_limit_secs,
                             "EBS volume " + volume_id_ + " to become available")) {
              Finish();
              return;
            }
            After(FLAGS_aws_connector_retry_interval_msecs,
                  [this] { WaitForVolumeCreationCompletion(); });
            return;
          default:
            SetError(ErrorProto::kInvalidState,
                     "Error while creating EBS Volume:" + volume_id_ +
                         " as volume is in state: " +
                         Model::VolumeStateMapper::GetNameForVolumeState(volume.GetState()));
            DeleteEBSVolume();
            return;
        }
      }),
      nullptr);
}

void CreateEBSVolumeOp::DeleteEBSVolume() {
  if (volume_id_.empty()) {
    Finish();
    return;
  }
  records::DeleteEBSVolumeParams del;
  del.base = SubBase(params_.base);
  del.volume_id = volume_id_;
  del.region_name = params_.region_name;
  auto op = std::make_shared<DeleteEBSVolumeOp>(std::move(del));
  RunSubOp(op, [this, op] {
    if (op->error() != ErrorProto::kNoError) LOG(ERROR) << "Failed to delete volume: " << volume_id_;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::aws
