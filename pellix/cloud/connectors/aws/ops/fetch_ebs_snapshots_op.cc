/*
 * Builds one EC2 DescribeSnapshots request from whichever of snapshot ids, volume id and tag the
 * caller filled in, and appends the answer to the shared result. The first attempt and each retry
 * go through FetchEBSSnapshots, which rebuilds the request from params_, so params_ must keep its
 * conditions while the op runs. The callback then finishes, schedules another attempt or ends the
 * op with the recorded error.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

FetchEBSSnapshotsOp::FetchEBSSnapshotsOp(records::FetchEBSSnapshotsParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
}

FetchEBSSnapshotsOp::~FetchEBSSnapshotsOp() = default;

void FetchEBSSnapshotsOp::StartImpl() { FetchEBSSnapshots(); }

void FetchEBSSnapshotsOp::FetchEBSSnapshots() {
  Trace("FetchEBSSnapshots");
  Model::DescribeSnapshotsRequest req;
  if (!params_.snapshot_ids.empty()) {
    req.SetSnapshotIds(Aws::Vector<Aws::String>(params_.snapshot_ids.begin(),
                                                params_.snapshot_ids.end()));
  }
  if (!params_.volume_id.empty()) req.AddFilters(MakeFilter("volume-id", params_.volume_id));
  if (!params_.snapshot_tag.empty()) {
    req.AddFilters(MakeFilter("tag:" + GetUniqueTagKey(), params_.snapshot_tag));
  }
  // Without any condition EC2 would list every snapshot the account can read, public ones
  // included, so the op ends here before sending anything.
  if (params_.snapshot_ids.empty() && params_.volume_id.empty() && params_.snapshot_tag.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Must specify a valid snapshot id or volume id or tag");
    Finish();
    return;
  }
  using Outcome = Model::DescribeSnapshotsOutcome;
  ec2_client_->DescribeSnapshotsAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          num_retries_ = 0;
          // A result supplied by the caller is kept and appended to. Records are added on success
          // alone, so a failed attempt adds none.
          if (!params_.result) params_.result = std::make_shared<records::FetchEBSSnapshotsResult>();
          for (const auto& snapshot : outcome.GetResult().GetSnapshots()) {
            params_.result->snapshot_vec.push_back(*ExtractEBSSnapshotDetails(snapshot));
          }
          Finish();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, StringPrintf("Error while getting details of snapshots. Error: %d msg: %s",
                                    type, outcome.GetError().GetMessage().c_str()));
        // The error is set before the retry is requested, so when RetryLater declines, the op ends
        // with the last failure already recorded.
        if (!RetryLater("Retrying FetchEBSSnapshots", [this] { FetchEBSSnapshots(); })) {
          FinishOp();
        }
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
