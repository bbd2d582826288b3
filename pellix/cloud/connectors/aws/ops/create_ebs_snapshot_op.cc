#include "pellix/cloud/connectors/aws/ops/create_ebs_snapshot_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateSnapshotRequest.h"
#include "aws/ec2/model/CreateSnapshotResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"
#include "pellix/cloud/connectors/aws/ops/get_ebs_snapshot_status_op.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_bool(aws_create_snapshot_dry_run, false, "Do a dry run of this op.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

CreateEBSSnapshotOp::CreateEBSSnapshotOp(records::CreateEBSSnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
}

CreateEBSSnapshotOp::~CreateEBSSnapshotOp() = default;

records::CreateEBSSnapshotResult& CreateEBSSnapshotOp::Result() {
  if (!params_.result) params_.result = std::make_shared<records::CreateEBSSnapshotResult>();
  return *params_.result;
}

void CreateEBSSnapshotOp::StartImpl() {
  if (params_.skip_existing_snapshot_check) {
    CreateEBSSnapshot();
    return;
  }
  CHECK(!params_.tag_uuid.empty());
  records::FetchEBSSnapshotsParams lookup;
  lookup.base = SubBase(params_.base);
  lookup.region_name = params_.region_name;
  lookup.snapshot_tag = params_.tag_uuid;
  auto found = std::make_shared<records::FetchEBSSnapshotsResult>();
  lookup.result = found;
  auto op = std::make_shared<FetchEBSSnapshotsOp>(std::move(lookup));
  RunSubOp(op, [this, op, found] {
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(),
               StringPrintf("Failed to get description of snapshots with tag key: %s, value: %s",
                            GetUniqueTagKey().c_str(), params_.tag_uuid.c_str()),
               false);
      Finish();
      return;
    }
    if (found->snapshot_vec.empty()) {
      CreateEBSSnapshot();
      return;
    }
    const records::EBSSnapshot& snapshot = found->snapshot_vec.front();
    Trace("Already existing EBS snapshot with the same tag fetched. Snapshot id : " +
          snapshot.snapshot_id);
    if (params_.wait_for_completion && snapshot.state != records::EBSSnapshotState::kComplete) {
      snapshot_id_ = snapshot.snapshot_id;
      call_.KeepAlive();
      WaitForSnapshotCompletion();
      return;
    }
    Result().snapshot_id = snapshot.snapshot_id;
    Result().volume_size_gib = snapshot.volume_size_gib;
    Finish();
  });
}

void CreateEBSSnapshotOp::CreateEBSSnapshot() {
  TracePrintf(true, "CreateEBSSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
  Model::CreateSnapshotRequest req;
  if (!params_.description.empty()) req.SetDescription(params_.description);
  if (params_.volume_id.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Must specify a valid volume id", false);
    Finish();
    return;
  }
  req.SetVolumeId(params_.volume_id);
  if (FLAGS_aws_create_snapshot_dry_run) {
    LOG(INFO) << "Doing a dry run of the op";
    req.SetDryRun(true);
  }
  Model::TagSpecification tagging;
  tagging.SetResourceType(Model::ResourceType::snapshot);
  tagging.SetTags(FilteredTags(GetUniqueTagKey(), params_.tag_uuid, params_.tags));
  req.AddTagSpecifications(std::move(tagging));
  using Outcome = Model::CreateSnapshotOutcome;
  ec2_client_->CreateSnapshotAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          snapshot_id_ = outcome.GetResult().GetSnapshotId();
          if (params_.wait_for_completion) {
            WaitForSnapshotCompletion();
            return;
          }
          LOG(INFO) << "Snapshot is getting created with id: " << snapshot_id_;
          Result().snapshot_id = snapshot_id_;
          Result().volume_size_gib = outcome.GetResult().GetVolumeSize();
          Finish();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type,
                 StringPrintf("Error while taking snapshot of volume: %s. Error: %d msg: %s",
                              params_.volume_id.c_str(), type,
                              outcome.GetError().GetMessage().c_str()),
                 false);
        call_.RetryOrFinish("Retrying...", [this] { CreateEBSSnapshot(); }, false);
      }),
      nullptr);
}

void CreateEBSSnapshotOp::WaitForSnapshotCompletion() {
  records::GetEBSSnapshotStatusParams status;
  status.base = SubBase(params_.base);
  status.region_name = params_.region_name;
  status.snapshot_id = snapshot_id_;
  status.wait_for_completion = true;
  auto result = std::make_shared<records::GetEBSSnapshotStatusResult>();
  status.result = result;
  auto op = std::make_shared<GetEBSSnapshotStatusOp>(std::move(status));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  RunSubOp(op, [this, op, result] {
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(),
               StringPrintf("Failed to get status of snapshots with unique tag: %s",
                            params_.tag_uuid.c_str()),
               false);
      Finish();
      return;
    }
    LOG(INFO) << "Snapshot is getting created with id: " << snapshot_id_;
    Result().snapshot_id = snapshot_id_;
    Result().volume_size_gib = result->snapshot.volume_size_gib;
    Result().duration_usecs = NowUsecs() - creation_usecs();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::aws
