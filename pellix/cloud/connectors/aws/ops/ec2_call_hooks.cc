// The code of the EC2 call rows (ec2_calls.yaml) that a row cannot declare.

#include <string>

#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"
#include "pellix/cloud/connectors/aws/util.h"

namespace tarvex::pellix::cloud::aws {

bool FetchEBSSnapshotsOp::HasCondition() {
  if (!params_.snapshot_ids.empty() || !params_.volume_id.empty() ||
      !params_.snapshot_tag.empty()) {
    return true;
  }
  SetError(base::ErrorProto::kInvalidRequest,
           "Must specify a valid snapshot id or volume id or tag");
  return false;
}

void FetchEBSSnapshotsOp::AddConditions(Aws::EC2::Model::DescribeSnapshotsRequest& req) {
  if (!params_.snapshot_ids.empty()) {
    req.SetSnapshotIds(Aws::Vector<Aws::String>(params_.snapshot_ids.begin(),
                                                params_.snapshot_ids.end()));
  }
  if (!params_.volume_id.empty()) req.AddFilters(MakeFilter("volume-id", params_.volume_id));
  if (!params_.snapshot_tag.empty()) {
    req.AddFilters(MakeFilter("tag:" + GetUniqueTagKey(), params_.snapshot_tag));
  }
}

void FetchEBSSnapshotsOp::KeepSnapshots(const Aws::EC2::Model::DescribeSnapshotsResponse& r) {
  for (const auto& snapshot : r.GetSnapshots()) {
    params_.result->snapshot_vec.push_back(*ExtractEBSSnapshotDetails(snapshot));
  }
}

}  // namespace tarvex::pellix::cloud::aws
