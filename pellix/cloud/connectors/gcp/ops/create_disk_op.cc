#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

CreateDiskOp::CreateDiskOp(GcpConnectorInterface::CreateDiskParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateDiskOp::~CreateDiskOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateDiskOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Creating disk";
  AutoRefresh("disk creation");
  regional_ = !params_.region.empty();
  if (!CheckPathName(params_.disk_name, "disk name") ||
      !CheckPathName(regional_ ? params_.region : params_.zone, regional_ ? "region" : "zone")) {
    Finish();
    return;
  }
  if (regional_ && params_.replica_zones.empty()) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Creating regional disk %s needs its replica zones",
                          params_.disk_name.c_str()));
    Finish();
    return;
  }
  if (params_.wait_until_ready && !params_.result) {
    SetError(ErrorProto::kInvalidRequest, "Waiting for a disk needs a result holder");
    Finish();
    return;
  }
  if (params_.size_gb < 0) {
    CreateDiskFromSnapshot();
  } else if (!params_.image_name.empty()) {
    CreateDiskFromImage();
  } else {
    CreateBlankDisk();
  }
}

std::string CreateDiskOp::Body() const {
  Json::Value body(Json::objectValue);
  body["name"] = params_.disk_name;
  if (!params_.region.empty()) {
    const std::string prefix = GetURLPrefix(params_.project_id);
    Json::Value zones(Json::arrayValue);
    for (const std::string& zone : params_.replica_zones) {
      zones.append(StringPrintf("%s/zones/%s", prefix.c_str(), zone.c_str()));
    }
    body["replicaZones"] = zones;
    // A regional disk takes a regional disk type.
    body["type"] = StringPrintf("regions/%s/diskTypes/%s", params_.region.c_str(),
                                params_.disk_type.c_str());
  } else {
    // The zone is the URL's: Compute writes the disk's "zone" itself.
    body["type"] =
        StringPrintf("zones/%s/diskTypes/%s", params_.zone.c_str(), params_.disk_type.c_str());
  }
  body["description"] = params_.description;
  if (params_.size_gb >= 0) {
    body["sizeGb"] = std::to_string(params_.size_gb);
    if (!params_.image_name.empty()) {
      body["sourceImage"] = StringPrintf("projects/%s/global/images/%s",
                                         params_.source_project_id.c_str(),
                                         params_.image_name.c_str());
    }
  } else {
    body["sourceSnapshot"] = StringPrintf("projects/%s/global/snapshots/%s",
                                          params_.source_project_id.c_str(),
                                          params_.snapshot_name.c_str());
  }
  for (const auto& [key, value] : params_.labels) body["labels"][key] = value;
  for (const std::string& license : params_.licenses) body["licenses"].append(license);
  for (const std::string& feature : params_.guest_os_features) {
    Json::Value f(Json::objectValue);
    f["type"] = feature;
    body["guestOsFeatures"].append(f);
  }
  // Compute refuses an empty key name: without a key the member is left out.
  if (!params_.kms_key_name.empty()) body["diskEncryptionKey"]["kmsKeyName"] = params_.kms_key_name;
  return JsonUtil::ToCompactString(body);
}

void CreateDiskOp::CreateBlankDisk() { CreateDisk("CreateBlankDisk"); }
void CreateDiskOp::CreateDiskFromImage() { CreateDisk("CreateDiskFromImage"); }
void CreateDiskOp::CreateDiskFromSnapshot() { CreateDisk("CreateDiskFromSnapshot"); }

// One request step for the three variants; a granted retry sends the same
// variant again.
void CreateDiskOp::CreateDisk(const char* step) {
  auto call = std::make_shared<Call>();
  call->step = step;
  call->method = util::net::kPost;
  const std::string prefix = GetURLPrefix(params_.project_id);
  call->url = regional_
                  ? StringPrintf("%s/regions/%s/disks", prefix.c_str(), params_.region.c_str())
                  : StringPrintf("%s/zones/%s/disks", prefix.c_str(), params_.zone.c_str());
  call->body = Body();
  const int verbosity = params_.size_gb >= 0 && !params_.image_name.empty() ? 2 : 1;
  call->before_send = [this, url = call->url, body = call->body, verbosity] {
    if (params_.size_gb < 0) {
      VLOG(1) << "Creating disk from snapshot: " << params_.snapshot_name;
    } else if (!params_.image_name.empty()) {
      VLOG(1) << "Creating disk from image: " << params_.image_name;
    } else {
      VLOG(1) << "Creating blank disk";
    }
    VLOG(verbosity) << "URL: " << url;
    VLOG(verbosity) << "BODY: " << body;
  };
  call->done = {ErrorProto::kAlreadyExists};
  call->failure_format = "Creating disk %s failed with error %s";
  call->resource = params_.disk_name;
  call->failed_words = "Creating disk: ";
  call->retry_log = "Retry attempt: ";
  if (verbosity == 2) {
    call->on_retry = [this](int32_t n) {
      VLOG(2) << "Retry attempt: " << n;
      TracePrintf(false, "Retrying CreateDiskFromImage %d", n);
    };
  }
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type type) {
    num_retries_ = 0;
    if (!params_.wait_until_ready) {
      Finish();
      return;
    }
    // A failed insert ends its operation with the cloud's errors.
    WaitForOperation(rpc, type, "Creating disk " + params_.disk_name, params_.project_id,
                     [this] { CheckDiskStatus(); });
  });
}

void CreateDiskOp::CheckDiskStatus() {
  TracePrintf(false, "%s", "CheckDiskStatus");
  LOG(INFO) << "Waiting for disk " << params_.disk_name << " to be ready";
  GcpConnectorInterface::FetchDiskInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.disk_name = params_.disk_name;
  p.project_id = params_.project_id;
  p.region = params_.region;
  p.result = std::make_shared<GcpConnectorInterface::FetchDiskInfoResult>();
  auto info = p.result;
  auto read = std::make_shared<FetchDiskInfoOp>(std::move(p));
  read->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [this, raw, info] {
    const auto type = static_cast<ErrorProto::Type>(raw->error());
    if (type == ErrorProto::kNonExistent && ++not_found_count_ < FLAGS_gcp_ops_max_retries) {
      // A new disk may not be visible yet.
      runner_->Add(Wrap([this] { CheckDiskStatus(); }),
                   static_cast<int>(GetRetryDelayMsecs(not_found_count_)));
      return;
    }
    if (type != ErrorProto::kNoError) {
      SetError(type, raw->error_detail());
      Finish();
      return;
    }
    if (info->disk_info && info->disk_info->status() == "FAILED") {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Disk %s is in state FAILED", params_.disk_name.c_str()));
      LOG(ERROR) << error_detail_;
      Finish();
      return;
    }
    if (info->disk_info && info->disk_info->status() == "READY") {
      params_.result->id = info->disk_info->id();
      params_.result->name = info->disk_info->name();
      params_.result->status = info->disk_info->status();
      params_.result->description = info->disk_info->description();
      Finish();
      return;
    }
    PollAgain("disk " + params_.disk_name + " to be ready", [this] { CheckDiskStatus(); });
  });
}

}  // namespace tarvex::pellix::cloud::gcp
