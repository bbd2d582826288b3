#include "pellix/cloud/connectors/gcp/ops/create_snapshot_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

CreateSnapshotOp::CreateSnapshotOp(GcpConnectorInterface::CreateSnapshotParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateSnapshotOp::~CreateSnapshotOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateSnapshotOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  if (params_.region.empty() && params_.zone.empty()) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Create snapshot from disk %s failed as zone and region are empty.",
                          params_.disk_name.c_str()));
    Finish();
    return;
  }
  const bool regional = !params_.region.empty();
  if (!CheckPathName(params_.disk_name, "disk name") ||
      !CheckPathName(regional ? params_.region : GetBaseName(params_.zone, "/"),
                     regional ? "region" : "zone")) {
    Finish();
    return;
  }
  if (params_.wait_until_ready && !params_.result) {
    SetError(ErrorProto::kInvalidRequest, "Waiting for a snapshot needs a result holder");
    Finish();
    return;
  }
  AutoRefresh("Create Snapshot");
  CreateSnapshot();
}

void CreateSnapshotOp::CreateSnapshot() {
  auto call = std::make_shared<Call>();
  call->step = "CreateSnapshot";
  call->method = util::net::kPost;
  const std::string prefix = GetURLPrefix(params_.project_id);
  call->url = params_.region.empty()
                  ? StringPrintf("%s/zones/%s/disks/%s/createSnapshot", prefix.c_str(),
                                 GetBaseName(params_.zone, "/").c_str(), params_.disk_name.c_str())
                  : StringPrintf("%s/regions/%s/disks/%s/createSnapshot", prefix.c_str(),
                                 params_.region.c_str(), params_.disk_name.c_str());
  Json::Value body(Json::objectValue);
  body["name"] = params_.snapshot_name;
  for (const auto& [key, value] : params_.labels) body["labels"][key] = value;
  body["description"] = params_.description;
  call->body = JsonUtil::ToCompactString(body);
  call->before_send = [url = call->url, body = call->body] {
    VLOG(1) << "Creating snapshot";
    VLOG(1) << "URL: " << url;
    VLOG(1) << "BODY: " << body;
  };
  call->done = {ErrorProto::kAlreadyExists};
  call->failure_format = "Creating snapshot %s failed with error %s";
  call->resource = params_.snapshot_name;
  call->failed_words = "Creating snapshot: ";
  call->retry_log = "Retry attempt: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type type) {
    num_retries_ = 0;
    SetError(ErrorProto::kNoError, "");
    if (!params_.wait_until_ready) {
      Finish();
      return;
    }
    WaitForOperation(rpc, type, "Creating snapshot " + params_.snapshot_name, params_.project_id,
                     [this] { CheckSnapshotStatus(); });
  });
}

void CreateSnapshotOp::CheckSnapshotStatus() {
  TracePrintf(false, "%s", "CheckSnapshotStatus");
  VLOG(1) << "Checking snapshot status.";
  GcpConnectorInterface::FetchSnapshotInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.snapshot_name = params_.snapshot_name;
  p.project_id = params_.project_id;
  p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
  auto info = p.result;
  auto read = std::make_shared<FetchSnapshotInfoOp>(std::move(p));
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [this, raw, info] {
    const auto type = static_cast<ErrorProto::Type>(raw->error());
    if (type == ErrorProto::kNonExistent && ++not_found_count_ < FLAGS_gcp_ops_max_retries) {
      // Not visible yet.
      runner_->Add(Wrap([this] { CheckSnapshotStatus(); }),
                   static_cast<int>(GetRetryDelayMsecs(not_found_count_)));
      return;
    }
    if (type != ErrorProto::kNoError) {
      SetError(type, raw->error_detail());
      Finish();
      return;
    }
    if (info->status == "FAILED") {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Snapshot %s is in state FAILED", params_.snapshot_name.c_str()));
      LOG(ERROR) << error_detail_;
      Finish();
      return;
    }
    if (info->status == "READY") {
      params_.result->id = info->id;
      params_.result->name = info->name;
      params_.result->description = info->description;
      params_.result->status = info->status;
      Finish();
      return;
    }
    PollAgain("snapshot " + params_.snapshot_name + " to be ready", [this] { CheckSnapshotStatus(); });
  });
}

}  // namespace tarvex::pellix::cloud::gcp
