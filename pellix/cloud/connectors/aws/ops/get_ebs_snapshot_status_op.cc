#include "pellix/cloud/connectors/aws/ops/get_ebs_snapshot_status_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"

DEFINE_int32(aws_connector_max_error_retry_count, 3,
             "Maximum number of times to retry in case of errors while polling the AWS API.");
DEFINE_int64(aws_connector_snapshot_wait_limit_secs, 12 * 3600,
             "Time in seconds after which the wait for an EBS snapshot to complete gives up; "
             "the snapshot is kept.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using records::EBSSnapshotState;
namespace Model = Aws::EC2::Model;

GetEBSSnapshotStatusOp::GetEBSSnapshotStatusOp(records::GetEBSSnapshotStatusParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  if (!params_.result) params_.result = std::make_shared<records::GetEBSSnapshotStatusResult>();
}

GetEBSSnapshotStatusOp::~GetEBSSnapshotStatusOp() = default;

void GetEBSSnapshotStatusOp::Store(const records::EBSSnapshot& snapshot) {
  params_.result->snapshot = snapshot;
}

void GetEBSSnapshotStatusOp::StartImpl() {
  snapshot_id_ = params_.snapshot_id;
  FetchSnapshotDetails([this](std::shared_ptr<const records::EBSSnapshot> r) {
    if (call_.error() != ErrorProto::kNoError || !r) {
      Finish();
      return;
    }
    if (params_.wait_for_completion && r->state != EBSSnapshotState::kComplete) {
      WaitForSnapshotCompletion();
      return;
    }
    LOG(INFO) << "Snapshot details fetched.";
    Store(*r);
    Finish();
  });
}

void GetEBSSnapshotStatusOp::FetchSnapshotDetails(SnapshotCb cb) {
  Trace("FetchSnapshotDetails");
  Model::DescribeSnapshotsRequest req;
  req.AddSnapshotIds(snapshot_id_);
  using Outcome = Model::DescribeSnapshotsOutcome;
  ec2_client_->DescribeSnapshotsAsync(
      req,
      OnRunner<Outcome>([this, cb](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          const auto& snapshots = outcome.GetResult().GetSnapshots();
          if (!snapshots.empty()) {
            call_.ResetRetries();
            cb(ExtractEBSSnapshotDetails(snapshots[0]));
            return;
          }
          SetError(ErrorProto::kNonExistent, "Couldn't find snapshot", false);
          if (call_.CountRetry() > FLAGS_aws_connector_max_error_retry_count) {
            SetError(ErrorProto::kCloudInternalError,
                     StringPrintf("Snapshot task failed. Snapshot Id: %s", snapshot_id_.c_str()),
                     false);
            Finish();
            return;
          }
          call_.ClearError();
          After(FLAGS_aws_connector_min_retry_interval_msecs,
                [this, cb] { FetchSnapshotDetails(cb); });
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type,
                 StringPrintf("Error while getting details of snapshots. Error: %d msg: %s", type,
                              outcome.GetError().GetMessage().c_str()),
                 false);
        if (!call_.RetryLater("Retrying...", [this, cb] { FetchSnapshotDetails(cb); }, false)) {
          cb(nullptr);
        }
      }),
      nullptr);
}

void GetEBSSnapshotStatusOp::WaitForSnapshotCompletion() {
  Trace("WaitForSnapshotCompletion");
  call_.KeepAlive();
  FetchSnapshotDetails([this](std::shared_ptr<const records::EBSSnapshot> r) {
    if (call_.error() != ErrorProto::kNoError || !r) {
      Finish();
      return;
    }
    VLOG(1) << "Snapshot: " << r->snapshot_id << ", Volume id: " << r->volume_id
            << ", Volume size_gb: " << r->volume_size_gib
            << ", percentage completion: " << r->progress_pct << ", Status: "
            << (r->state == EBSSnapshotState::kComplete ? "Complete" : "Pending/Error");
    switch (r->state) {
      case EBSSnapshotState::kComplete:
        LOG(INFO) << "Snapshot done.";
        Store(*r);
        FinishOp();
        return;
      case EBSSnapshotState::kPending:
      case EBSSnapshotState::kNotSet: {
        if (WaitTimedOut(creation_usecs(), FLAGS_aws_connector_snapshot_wait_limit_secs,
                         "snapshot " + snapshot_id_ + " to complete")) {
          FinishOp();
          return;
        }
        const int64_t delay = GetRetryDelayMsecs(r->progress_pct, creation_usecs());
        LOG(INFO) << "Retrying in " << delay / 1000 << " seconds";
        After(delay, [this] { WaitForSnapshotCompletion(); });
        return;
      }
      default:
        SetError(ErrorProto::kCloudInternalError,
                 StringPrintf("Failed to get status of %s Error: %s", snapshot_id_.c_str(),
                              r->state_message.c_str()),
                 false);
        FinishOp();
        return;
    }
  });
}

}  // namespace tarvex::pellix::cloud::aws
