#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"

#include <algorithm>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeVolumeAttributeRequest.h"
#include "aws/ec2/model/DescribeVolumeAttributeResponse.h"
#include "aws/ec2/model/DescribeVolumesRequest.h"
#include "aws/ec2/model/DescribeVolumesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/fetch_kms_key_aliases_op.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int32(pellix_aws_describe_volumes_batch_size, 100,
             "Number of volumes that need to be fetched per request");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

DescribeVolumesOp::DescribeVolumesOp(records::DescribeEBSVolumesParams params)
    : StorageOp(params.base),
      params_(std::move(params)) {
  if (!params_.result) params_.result = std::make_shared<records::DescribeEBSVolumesResult>();
}

DescribeVolumesOp::~DescribeVolumesOp() = default;

records::BlockDeviceMapping DescribeVolumesOp::ToRecord(const Model::Volume& volume) {
  records::BlockDeviceMapping r;
  r.snapshot_id = volume.GetSnapshotId();
  r.volume_id = volume.GetVolumeId();
  for (const auto& tag : volume.GetTags()) {
    if (r.volume_name.empty() && tag.GetKey() == "Name") r.volume_name = tag.GetValue();
    r.volume_tags.push_back({tag.GetKey(), tag.GetValue()});
  }
  for (const auto& attachment : volume.GetAttachments()) {
    r.device_name = attachment.GetDevice();
    r.instance_id = attachment.GetInstanceId();
    r.delete_on_termination = attachment.GetDeleteOnTermination();
    r.attach_time = attachment.GetAttachTime().ToGmtString(Aws::Utils::DateFormat::RFC822);
  }
  r.is_encrypted = volume.GetEncrypted();
  r.volume_size_bytes = static_cast<int64_t>(volume.GetSize()) * 1073741824LL;
  r.volume_type = Model::VolumeTypeMapper::GetNameForVolumeType(volume.GetVolumeType());
  if (r.is_encrypted) r.kms_key_id = volume.GetKmsKeyId();
  if (IsProvisionedIOPSVolumeType(r.volume_type)) r.num_iops = volume.GetIops();
  static const char* const kStates[] = {"not-set",  "creating", "available", "in-use",
                                        "deleting", "deleted",  "error"};
  const size_t state = static_cast<size_t>(volume.GetState());
  r.state = state < sizeof(kStates) / sizeof(kStates[0]) ? kStates[state] : "unknown";
  if (volume.CreateTimeHasBeenSet()) {
    r.creation_time = volume.GetCreateTime().ToGmtString(Aws::Utils::DateFormat::RFC822);
    r.creation_time_msecs = volume.GetCreateTime().Millis();
  }
  r.throughput = volume.GetThroughput();
  return r;
}

void DescribeVolumesOp::StartImpl() {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  MaybeDescribeVolumes();
}

void DescribeVolumesOp::MaybeDescribeVolumes() {
  const std::vector<std::string>& ids = params_.volume_ids;
  TracePrintf(false, "[ %p ] %s: index: %zu, size: %zu", static_cast<void*>(this),
              "MaybeDescribeVolumes", next_volume_index_, ids.size());
  call_.KeepAlive();
  if (!ids.empty() && next_volume_index_ >= ids.size()) {
    BeginAttributePhase();
    return;
  }
  // One batch of ids (none when the list is empty); the tag filter goes
  // with every request. One response answers one request.
  const size_t batch_start = next_volume_index_;
  const size_t size =
      std::min(ids.size() - next_volume_index_,
               static_cast<size_t>(std::max(1, FLAGS_pellix_aws_describe_volumes_batch_size)));
  Model::DescribeVolumesRequest request;
  if (!params_.volume_tag.empty())
    request.AddFilters(MakeFilter("tag:UniqueTag", params_.volume_tag));
  for (size_t i = 0; i < size; ++i) request.AddVolumeIds(ids[next_volume_index_++]);
  VLOG(2) << "[" << static_cast<void*>(this) << "] Fetching volumes. "
          << "Region: " << params_.region_name << ", index: " << batch_start << ", size: " << size;
  using Outcome = Model::DescribeVolumesOutcome;
  ec2_client_->DescribeVolumesAsync(
      request, OnRunner<Outcome>([this, batch_start](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
          call_.set_error_detail(StringPrintf("Error fetching volumes. Error: %d msg: %s",
                                              call_.error(),
                                              outcome.GetError().GetMessage().c_str()));
          LOG(ERROR) << call_.error_detail();
          // A retry sends the same batch again.
          next_volume_index_ = batch_start;
          call_.RetryOrFinish(
              "Retrying...", [this] { MaybeDescribeVolumes(); }, false);
          return;
        }
        call_.ResetRetries();
        // The first record of an id stays when a later batch lists it again.
        for (const auto& volume : outcome.GetResult().GetVolumes()) {
          params_.result->volume_map.emplace(volume.GetVolumeId(), ToRecord(volume));
        }
        if (params_.volume_ids.empty()) {
          BeginAttributePhase();
          return;
        }
        MaybeDescribeVolumes();
      }));
}

void DescribeVolumesOp::BeginAttributePhase() {
  attribute_ids_.clear();
  for (const auto& entry : params_.result->volume_map) attribute_ids_.push_back(entry.first);
  next_attribute_ = 0;
  MaybeDescribeVolumeAttribute();
}

void DescribeVolumesOp::MaybeDescribeVolumeAttribute() {
  LOG(INFO) << "MaybeDescribeVolumeAttribute";
  TracePrintf(false, "MaybeDescribeVolumeAttribute");
  if (!params_.should_populate_marketplace_info) {
    MaybePopulateKMSAliases();
    return;
  }
  if (params_.result->volume_map.empty()) {
    Finish();
    return;
  }
  if (next_attribute_ >= attribute_ids_.size()) {
    LOG(INFO) << "Fetched attributes for all the volumes.";
    progress_reporter_("Fetched attributes for all the volumes.");
    MaybePopulateKMSAliases();
    return;
  }
  const std::string id = attribute_ids_[next_attribute_];
  call_.KeepAlive();
  TracePrintf(false, "%s: volume id: %s", "MaybeDescribeVolumeAttribute", id.c_str());
  VLOG(1) << "Fetching attributes for volume: " << id;
  progress_reporter_("Fetching attributes for volume: " + id);
  Model::DescribeVolumeAttributeRequest request;
  request.SetVolumeId(id);
  request.SetAttribute(Model::VolumeAttributeName::productCodes);
  using Outcome = Model::DescribeVolumeAttributeOutcome;
  ec2_client_->DescribeVolumeAttributeAsync(
      request, OnRunner<Outcome>([this, id](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
          call_.set_error_detail(
              StringPrintf("Failed to get the attributes of the volume: %s. Error: %s  msg: %s",
                           id.c_str(), base::Error::ToString(call_.error()).c_str(),
                           outcome.GetError().GetMessage().c_str()));
          LOG(ERROR) << call_.error_detail();
          call_.RetryOrFinish(
              "Retrying...", [this] { MaybeDescribeVolumeAttribute(); }, false);
          return;
        }
        call_.ResetRetries();
        for (const auto& code : outcome.GetResult().GetProductCodes()) {
          if (code.GetProductCodeType() == Model::ProductCodeValues::marketplace &&
              !code.GetProductCodeId().empty()) {
            params_.result->volume_map[id].is_marketplace = true;
          }
        }
        ++next_attribute_;
        MaybeDescribeVolumeAttribute();
      }));
}

void DescribeVolumesOp::MaybePopulateKMSAliases() {
  if (!params_.should_populate_kms_aliases) {
    LOG(INFO) << "Not populating KMS key aliases";
    Finish();
    return;
  }
  bool any_encrypted = false;
  for (const auto& entry : params_.result->volume_map) any_encrypted |= entry.second.is_encrypted;
  if (!any_encrypted) {
    LOG(INFO) << "No encrypted volumes found";
    Finish();
    return;
  }
  records::FetchKMSKeyAliasesParams alias_params;
  alias_params.base = SubBase(params_.base);
  alias_params.region_name = params_.region_name;
  auto aliases = std::make_shared<records::FetchKMSKeyAliasesResult>();
  alias_params.result = aliases;
  auto op = std::make_shared<FetchKMSKeyAliasesOp>(std::move(alias_params));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  RunSubOp(op, [this, op, aliases] {
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(), op->error_detail());
      Finish();
      return;
    }
    for (auto& entry : params_.result->volume_map) {
      records::BlockDeviceMapping& volume = entry.second;
      if (!volume.is_encrypted) continue;
      const std::vector<std::string> pieces = Split(volume.kms_key_id, "/", true, true);
      if (pieces.empty()) continue;
      auto found = aliases->alias_map.find(pieces.back());
      if (found == aliases->alias_map.end()) {
        LOG(WARNING) << "Alias for " << pieces.back() << " not found";
        continue;
      }
      volume.kms_key_id = found->second;
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::aws
