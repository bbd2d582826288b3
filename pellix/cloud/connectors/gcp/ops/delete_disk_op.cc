/*
 * Two operations with the same shape, one for disks and one for snapshots: check the names, send a
 * delete request, then optionally poll with a fetch operation. During the poll kNonExistent is the
 * success outcome, a successful fetch means the resource is still there, and other errors are
 * passed on as the result. Each status method is both the step after the request and the action of
 * its own repeat, so a poll goes round through PollAgain until one of the ending outcomes comes.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_disk_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"

// Read when the delete call completes and valid for the whole process; a single request cannot
// choose otherwise. When off, the op finishes as soon as the request is accepted.
DEFINE_bool(wait_until_disk_deletion, true,
            "Flag to indicate whether to wait for disk deletion completion after api is called to "
            "delete the disk.");
DEFINE_bool(wait_until_snapshot_deletion, true,
            "Flag to indicate whether to wait for snapshot deletion completion after api is called "
            "to delete the snapshot.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteDiskOp::DeleteDiskOp(GcpConnectorInterface::DeleteDiskParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeleteDiskOp::~DeleteDiskOp() {
  // The callbacks below capture this and read params_, so none may run once destruction goes past
  // this body.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteDiskOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Disk deletion");
  // A region, when given, wins over the zone. Only the one that goes into the URL is checked, so a
  // regional request may leave its zone empty.
  const bool regional = !params_.region.empty();
  if (!CheckPathName(params_.disk_name, "disk name") ||
      !CheckPathName(regional ? params_.region : params_.zone, regional ? "region" : "zone")) {
    Finish();
    return;
  }
  DeleteDisk();
}

void DeleteDiskOp::DeleteDisk() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] {
    VLOG(1) << "Deleting disk: " << params_.disk_name;
    params_.progress_reporter("Deleting disk " + params_.disk_name);
  };
  call->step = "DeleteDisk";
  call->method = util::net::kDelete;
  const std::string prefix = GetURLPrefix(params_.project_id);
  // Has to make the same choice as the check in StartImpl: region "r" gives "regions/r/disks/d",
  // an empty region with zone "z" gives "zones/z/disks/d".
  call->url = params_.region.empty()
                  ? StringPrintf("%s/zones/%s/disks/%s", prefix.c_str(), params_.zone.c_str(),
                                 params_.disk_name.c_str())
                  : StringPrintf("%s/regions/%s/disks/%s", prefix.c_str(), params_.region.c_str(),
                                 params_.disk_name.c_str());
  // A disk that is gone already counts as deleted, so a repeated delete succeeds.
  call->done = {ErrorProto::kNonExistent};
  // Deletion retries its own set of errors and never looks at the body.
  call->retry = Retry::kErrorSet;
  // Used together with Retry::kErrorSet. The set includes kInvalidRequest and kPermissionDenied,
  // so such a refusal is tried again before it becomes the op's failure.
  call->retried = {ErrorProto::kRetry, ErrorProto::kTimeout, ErrorProto::kInvalidRequest,
                   ErrorProto::kPermissionDenied};
  call->failure_format = "Deleting disk %s failed with error %s";
  call->resource = params_.disk_name;
  call->failed_words = "Deleting disk: ";
  call->retry_log = "Retry attempt: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    // Clears what the request may have left behind, such as kNonExistent from an accepted reply or
    // the error of an earlier attempt, so that finishing from here reports success.
    SetError(ErrorProto::kNoError, "");
    if (FLAGS_wait_until_disk_deletion) {
      CheckDiskStatus();
    } else {
      Finish();
    }
  });
}

// Looks the disk up with the same project, zone and region as the delete request, since a lookup
// elsewhere would report kNonExistent and end the wait too early.
void DeleteDiskOp::CheckDiskStatus() {
  TracePrintf(false, "%s", "CheckDiskStatus");
  VLOG(1) << "Checking deletion status of disk:" << params_.disk_name;
  params_.progress_reporter("Deleting disk " + params_.disk_name);
  GcpConnectorInterface::FetchDiskInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.disk_name = params_.disk_name;
  p.project_id = params_.project_id;
  p.region = params_.region;
  p.result = std::make_shared<GcpConnectorInterface::FetchDiskInfoResult>();
  auto read = std::make_shared<FetchDiskInfoOp>(std::move(p));
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [this, raw] {
    // Finishes without a SetError: the fetch's kNonExistent stays with the fetch, and this op
    // keeps its own clean outcome.
    if (raw->error() == ErrorProto::kNonExistent) {
      Finish();
    } else if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Fetching information about disk: " << params_.disk_name
                 << " failed. error: " << raw->error() << ", error detail: " << raw->error_detail();
      Finish();
    } else {
      // A successful fetch means the disk still exists, whatever its state, so its result is not
      // looked at.
      PollAgain("the deletion of disk " + params_.disk_name, [this] { CheckDiskStatus(); });
    }
  });
}

DeleteSnapshotOp::DeleteSnapshotOp(GcpConnectorInterface::DeleteSnapshotParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeleteSnapshotOp::~DeleteSnapshotOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteSnapshotOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Snapshot deletion");
  // Snapshots are global resources, addressed by project and name, so there is no zone or region
  // to check or to choose between.
  if (!CheckPathName(params_.snapshot_name, "snapshot name")) {
    Finish();
    return;
  }
  DeleteSnapshot();
}

void DeleteSnapshotOp::DeleteSnapshot() {
  auto call = std::make_shared<Call>();
  // Unlike the disk's hook, this one only logs and makes no progress report.
  call->before_send = [this] { VLOG(1) << "Deleting snapshot: " << params_.snapshot_name; };
  call->step = "DeleteSnapshot";
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/global/snapshots/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.snapshot_name.c_str());
  call->failure_format = "Deleting snapshot %s failed with error %s";
  call->resource = params_.snapshot_name;
  call->failed_words = "Deleting snapshot: ";
  call->retry_log = "Retry attempt ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    // With the flag off, the op ends when the request is accepted, possibly before the snapshot is
    // gone.
    if (FLAGS_wait_until_snapshot_deletion) {
      CheckSnapshotStatus();
    } else {
      Finish();
    }
  });
}

void DeleteSnapshotOp::CheckSnapshotStatus() {
  TracePrintf(false, "%s", "CheckSnapshotStatus");
  VLOG(1) << "Checking deletion status of snapshot:" << params_.snapshot_name;
  GcpConnectorInterface::FetchSnapshotInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.snapshot_name = params_.snapshot_name;
  p.project_id = params_.project_id;
  // The fetch gets a place for its result, but only its error code decides what happens next.
  p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
  auto read = std::make_shared<FetchSnapshotInfoOp>(std::move(p));
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [this, raw] {
    if (raw->error() == ErrorProto::kNonExistent) {
      Finish();
    } else if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Fetching information about snapshot: " << params_.snapshot_name
                 << " failed. error: " << raw->error() << ", error detail: " << raw->error_detail();
      Finish();
    } else {
      // Comes back to this method, which builds a new fetch with a new result for each round.
      PollAgain("the deletion of snapshot " + params_.snapshot_name,
                [this] { CheckSnapshotStatus(); });
    }
  });
}

}  // namespace tarvex::pellix::cloud::gcp
