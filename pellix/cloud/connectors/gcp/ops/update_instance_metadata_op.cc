#include "pellix/cloud/connectors/gcp/ops/update_instance_metadata_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

const char* const UpdateInstanceMetadataOp::kInstanceSSHMetadataKey = "ssh-keys";

std::vector<SshKeyLine> ReadSshKeyLines(const std::string& value) {
  std::vector<SshKeyLine> lines;
  for (const std::string& text : Split(value, "\n", true, true)) {
    SshKeyLine line;
    line.text = text;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      line.user = Strip(text.substr(0, colon));
      line.key = Strip(text.substr(colon + 1));
    }
    // "alice", "alice:" and ":key" name no user with a key.
    if (!line.has_key()) {
      line.user.clear();
      line.key.clear();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

const char* SshKeyLineRefusal(const std::string& user, const std::string& key) {
  if (!user.empty() && !key.empty() && user.find_first_of("\r\n:") == std::string::npos &&
      key.find_first_of("\r\n") == std::string::npos) {
    return nullptr;
  }
  return "Invalid ssh key update: the user name and the key must be non-empty, on one line, and "
         "the user name without a colon";
}

UpdateInstanceMetadataOp::UpdateInstanceMetadataOp(
    GcpConnectorInterface::UpdateInstanceMetadataParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

UpdateInstanceMetadataOp::~UpdateInstanceMetadataOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void UpdateInstanceMetadataOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Updating metadata of instance: " << params_.instance_name
          << " in project: " << params_.project_id
          << " with ssh keys for user: " << params_.username;
  if (!AcceptsRecord(true, {{params_.instance_name, "instance name"}, {params_.zone, "zone"},
                           {params_.project_id, "project id"}})) {
    return;
  }
  if (const char* refusal = SshKeyLineRefusal(params_.username, params_.public_key)) {
    SetError(ErrorProto::kInvalidRequest, refusal);
    Finish();
    return;
  }
  if (!params_.key_value || params_.key_value->key.empty() || params_.key_value->value.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Invalid ssh key update: no marker item");
    Finish();
    return;
  }
  AutoRefresh("Updating instance metdata");
  FetchInstanceMetadata();
}

void UpdateInstanceMetadataOp::FetchInstanceMetadata() {
  TracePrintf(false, "%s", "FetchInstanceMetadata");
  VLOG(1) << "Fetching metadata of instance: " << params_.instance_name
          << " in project: " << params_.project_id;
  GcpConnectorInterface::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  read->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  FetchVMInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    if (EndedByFailureOf(*raw)) return;
    if (result->vm_info && result->vm_info->metadata) {
      const GcpConnectorInterface::VMMetadata& metadata = *result->vm_info->metadata;
      fingerprint_ = metadata.fingerprint;
      for (const auto& item : metadata.items) {
        if (item) metadata_map_[item->key] = item->value;
      }
    }
    CalculateInstanceMetadata();
  });
}

bool UpdateInstanceMetadataOp::CheckCustomMetadata() {
  TracePrintf(false, "%s", "CheckCustomMetadata");
  const auto it = metadata_map_.find(params_.key_value->key);
  return it != metadata_map_.end() && it->second == params_.key_value->value;
}

void UpdateInstanceMetadataOp::CalculateInstanceMetadata() {
  TracePrintf(false, "%s", "CalculateInstanceMetadata");
  const std::string own_line = params_.username + ":" + params_.public_key;
  const auto entry = metadata_map_.find(kInstanceSSHMetadataKey);
  if (params_.add_key) {
    std::string value = own_line;
    if (entry != metadata_map_.end()) {
      std::vector<std::string> kept;
      bool dropped = false;
      for (const SshKeyLine& line : ReadSshKeyLines(entry->second)) {
        if (line.user != params_.username) {
          kept.push_back(line.text);
          continue;
        }
        // The marker is tested before the key text: a key of this user put
        // there by someone else is never touched.
        if (!CheckCustomMetadata()) {
          LOG(ERROR) << "SSH keys already present on the instance";
          SetError(ErrorProto::kCloudInternalError,
                   StringPrintf("Instance %s contains ssh keys added by another task",
                                params_.instance_name.c_str()));
          Finish();
          return;
        }
        if (line.key == params_.public_key) {
          VLOG(1) << "Key already added to instance by current task, " << "no update needed";
          Finish();
          return;
        }
        dropped = true;  // an older key of this task's user
      }
      value = (dropped ? Join(kept, "\n") : entry->second) + "\n" + own_line;
    }
    metadata_map_[kInstanceSSHMetadataKey] = value;
    UpdateInstanceMetadata();
    return;
  }
  std::vector<std::string> kept;
  bool dropped = false;
  if (entry != metadata_map_.end()) {
    for (const SshKeyLine& line : ReadSshKeyLines(entry->second)) {
      if (line.user == params_.username) {
        dropped = true;
      } else {
        kept.push_back(line.text);
      }
    }
  }
  if (!dropped) {
    VLOG(1) << "Key not present on VM, no update needed";
    Finish();
    return;
  }
  entry->second = Join(kept, "\n");
  UpdateInstanceMetadata();
}

void UpdateInstanceMetadataOp::UpdateInstanceMetadata() {
  TracePrintf(false, "%s", "UpdateInstanceMetadata");
  if (params_.add_key) {
    VLOG(1) << "Adding ssh key: " << params_.username << " to instance: " << params_.instance_name
            << " in project: " << params_.project_id;
  } else {
    VLOG(1) << "Removing ssh key: " << params_.username
            << " from instance: " << params_.instance_name
            << " in project: " << params_.project_id;
  }
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  SetCommonHeaders(rpc);
  const std::string url =
      StringPrintf("%s/zones/%s/instances/%s/setMetadata", GetURLPrefix(params_.project_id).c_str(),
                   params_.zone.c_str(), params_.instance_name.c_str());
  rpc->request()->set_url(url);
  Json::Value body(Json::objectValue);
  if (!fingerprint_.empty()) body["fingerprint"] = fingerprint_;
  Json::Value& items = body["items"] = Json::Value(Json::arrayValue);
  for (const auto& [key, value] : metadata_map_) {
    if (key == params_.key_value->key) continue;
    Json::Value item(Json::objectValue);
    item["key"] = key;
    item["value"] = value;
    items.append(item);
  }
  if (params_.add_key) {
    Json::Value marker(Json::objectValue);
    marker["key"] = params_.key_value->key;
    marker["value"] = params_.key_value->value;
    items.append(marker);
  }
  const std::string text = JsonUtil::ToCompactString(body);
  rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(text));
  VLOG(1) << "URL: " << url;
  VLOG(1) << "BODY: " << MaskedMetadataForLog(text);
  SendOnRunner(
      rpc,
      [this, rpc] {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type == ErrorProto::kNoError) {
          LOG(INFO) << "Successfully updated ssh keys in instance " << params_.instance_name
                    << " in project: " << params_.project_id;
          Finish();
          return;
        }
        SetError(type, "");
        if (ShouldRetryOp(rpc, false)) {
          LOG(INFO) << "Retrying updating ssh keys on instance: " << params_.instance_name
                    << " attempt number: " << num_retries_;
          runner_->Add(Wrap([this] { UpdateInstanceMetadata(); }),
                       static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        // A stale fingerprint (412) ends here too: the metadata changed
        // after it was read, and the caller decides what to do.
        SetError(type, StringPrintf("Updating ssh keys on instance %s in  project %s failed. Curl "
                                    "rpc %ld error: %s, error detail: %s",
                                    params_.instance_name.c_str(), params_.project_id.c_str(),
                                    static_cast<long>(rpc->rpc_id()),
                                    ErrorProto::Type_Name(type).c_str(),
                                    FetchResponseStr(rpc).c_str()));
        LOG(ERROR) << error_detail_;
        TracePrintf(false, "%s", error_detail_.c_str());
        Finish();
      },
      FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::gcp
