#include "pellix/cloud/connectors/aws/ops/delete_snapshot_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DeleteSnapshotRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"

DEFINE_bool(aws_connector_delete_snapshot_retry_all_errors, false,
            "This flag enables retry of the op in case of all error.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

DeleteSnapshotOp::DeleteSnapshotOp(records::DeleteSnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {}

DeleteSnapshotOp::~DeleteSnapshotOp() = default;

void DeleteSnapshotOp::StartImpl() {
  CHECK(!params_.region_name.empty());
  if (params_.snapshot_id.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Snapshot id is empty.");
    Finish();
    return;
  }
  DeleteSnapshot();
}

bool DeleteSnapshotOp::ShouldRetryAllErrors() {
  if (!FLAGS_aws_connector_delete_snapshot_retry_all_errors) return false;
  if (++all_errors_retry_count_ > FLAGS_pellix_cloud_connector_aws_max_retries) return false;
  call_.ClearError();
  return true;
}

void DeleteSnapshotOp::DeleteSnapshot() {
  auto client = GetEC2Client(params_.region_name);
  Model::DeleteSnapshotRequest req;
  req.SetSnapshotId(params_.snapshot_id);
  using Outcome = Model::DeleteSnapshotOutcome;
  client->DeleteSnapshotAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          LOG(INFO) << "Snapshot Id: " << params_.snapshot_id << " deleted.";
          Finish();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type,
                 StringPrintf("Error deleting snapshot. Error: %d msg: %s", type,
                              outcome.GetError().GetMessage().c_str()),
                 false);
        if (ShouldRetry() || ShouldRetryAllErrors()) {
          call_.ScheduleRetry("Retrying...", [this] { DeleteSnapshot(); }, false);
          return;
        }
        Finish();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
