/*
 * Two separate reads of the Compute API, one for a zonal or regional disk and one for a snapshot.
 * Each StartImpl finishes early with no call sent if the result holder is null or a name is
 * refused; otherwise it sends one call, whose callback parses the reply, fills the caller's result
 * and finishes. The disk read hands over the whole parsed message, while the snapshot read copies
 * selected fields.
 */
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

FetchDiskInfoOp::FetchDiskInfoOp(GcpConnectorInterface::FetchDiskInfoParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchDiskInfoOp::~FetchDiskInfoOp() {
  // Muting comes before waiting, so no new callback starts while a running one is let out; after
  // that params_ can go.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchDiskInfoOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Fetch Disk Info");
  // A region that is set wins over a zone. This has to come before the checks and the URL, which
  // both depend on it.
  regional_ = !params_.region.empty();
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "Fetching disk info needs a result holder");
    Finish();
    return;
  }
  // These names go into the URL path unescaped, so they are checked first. Only the location in
  // use is checked: with a region set, the zone is ignored.
  if (!CheckPathName(params_.disk_name, "disk name") ||
      !CheckPathName(regional_ ? params_.region : params_.zone, regional_ ? "region" : "zone")) {
    Finish();
    return;
  }
  FetchDiskInfo();
}

void FetchDiskInfoOp::FetchDiskInfo() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] {
    VLOG(1) << "Fetching disk info for: " << params_.disk_name
            << " belonging to project: " << params_.project_id;
    params_.progress_reporter("Fetching info of disk " + params_.disk_name);
  };
  call->step = "FetchDiskInfo";
  // Disk d1 in region us-east1 gives a path ending in /regions/us-east1/disks/d1; in zone
  // us-east1-b it ends in /zones/us-east1-b/disks/d1.
  call->url = regional_ ? StringPrintf("%s/regions/%s/disks/%s",
                                       GetURLPrefix(params_.project_id).c_str(),
                                       params_.region.c_str(), params_.disk_name.c_str())
                        : StringPrintf("%s/zones/%s/disks/%s",
                                       GetURLPrefix(params_.project_id).c_str(),
                                       params_.zone.c_str(), params_.disk_name.c_str());
  call->failure_format = "Fetching disk info of %s failed with error %s";
  call->resource = params_.disk_name;
  call->failed_words = "Fetching disk info of ";
  call->retry_log = "Retrying FetchDiskInfoOp: ";
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
    // A new message for each reply, moved into the holder in place of whatever it pointed at. It
    // is stored whatever the parse returns, so a non-null disk_info alone does not prove success.
    auto disk = std::make_shared<DiskInfo>();
    IsCheckAndSetParseResponseError(rpc, disk.get());
    params_.result->disk_info = std::move(disk);
    Finish();
  });
}

FetchSnapshotInfoOp::FetchSnapshotInfoOp(GcpConnectorInterface::FetchSnapshotInfoParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchSnapshotInfoOp::~FetchSnapshotInfoOp() {
  // The reply callback writes through params_, so it must be over before that member is destroyed.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchSnapshotInfoOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "Fetching snapshot info needs a result holder");
    Finish();
    return;
  }
  if (!CheckPathName(params_.snapshot_name, "snapshot name")) {
    Finish();
    return;
  }
  FetchSnapshotInfo();
  AutoRefresh("Fetch Snapshot Info");
}

// Snapshots are addressed under "global", so the project and the name are enough and no zone or
// region is asked for.
void FetchSnapshotInfoOp::FetchSnapshotInfo() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] { VLOG(1) << "Fetching snapshot info for : " << params_.snapshot_name; };
  call->step = "FetchSnapshotInfo";
  call->url = StringPrintf("%s/global/snapshots/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.snapshot_name.c_str());
  call->failure_format = "Fetching snapshot info of %s failed with error %s";
  call->resource = params_.snapshot_name;
  call->failed_words = "Fetching snapshot info of ";
  call->retry_log = "Retrying FetchSnapshotInfoOp: ";
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    SnapshotInfo info;
    IsCheckAndSetParseResponseError(rpc, &info);
    VLOG(1) << RedactedShortDebugString(info);
    // Fills the caller's own object in place; StartImpl has already refused a null one.
    auto& r = *params_.result;
    r.id = info.id();
    r.name = info.name();
    r.description = info.description();
    r.status = info.status();
    // The API gives the disk as a link, and only its last part is kept: a link ending in
    // /zones/us-east1-b/disks/d1 becomes "d1", without its zone.
    r.source_disk = GetBaseName(info.source_disk(), "/");
    r.disk_size_gb = info.disk_size_gb();
    r.labels = std::map<std::string, std::string>(info.labels_map().begin(), info.labels_map().end());
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
