#include "pellix/cloud/connectors/gcp/ops/update_project_metadata_op.h"

#include <glog/logging.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/update_instance_metadata_op.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

const char* const UpdateProjectMetadataOp::kProjectWideSSHMetadataKey = "ssh-keys";

namespace {

constexpr int32_t kPreconditionFailed = 412;

Json::Value Item(const std::string& key, const std::string& value) {
  Json::Value item(Json::objectValue);
  item["key"] = key;
  item["value"] = value;
  return item;
}

}  // namespace

UpdateProjectMetadataOp::UpdateProjectMetadataOp(
    GcpConnectorInterface::UpdateProjectMetadataParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

UpdateProjectMetadataOp::~UpdateProjectMetadataOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void UpdateProjectMetadataOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Updating metadata of project " << params_.project_id
          << " with ssh keys for user " << params_.username;
  if (!AcceptsRecord(true, {{params_.project_id, "project id"}})) return;
  if (const char* refusal = SshKeyLineRefusal(params_.username, params_.public_key)) {
    SetError(ErrorProto::kInvalidRequest, refusal);
    Finish();
    return;
  }
  AutoRefresh("updating project metdata");
  FetchProjectMetadata();
}

void UpdateProjectMetadataOp::FetchProjectMetadata() {
  TracePrintf(false, "%s", "FetchProjectMetadata");
  VLOG(1) << "Fetching metadata of project: " << params_.project_id;
  auto p = SubOpParams<GcpConnectorInterface::FetchProjectInfoParams>(params_);
  p.project_id = params_.project_id;
  p.result = std::make_shared<GcpConnectorInterface::FetchProjectInfoResult>();
  auto read = std::make_shared<FetchProjectInfoOp>(p);
  read->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  FetchProjectInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    if (EndedByFailureOf(*raw)) return;
    metadata_map_.clear();
    fingerprint_.clear();
    if (result->metadata) {
      fingerprint_ = result->metadata->fingerprint;
      for (const auto& item : result->metadata->items) {
        if (item) metadata_map_[item->key] = item->value;
      }
    }
    UpdateProjectMetadata();
  });
}

void UpdateProjectMetadataOp::CalculateProjectMetadata() {
  const std::string own_line = params_.username + ":" + params_.public_key;
  // Compute takes the metadata as an object: nothing to write is "{}", not
  // null.
  metadata_json_ = Json::Value(Json::objectValue);
  if (!fingerprint_.empty()) metadata_json_["fingerprint"] = fingerprint_;
  if (!params_.add_key && metadata_map_.empty()) return;
  Json::Value& items = metadata_json_["items"] = Json::Value(Json::arrayValue);
  bool had_keys = false;
  for (const auto& [key, value] : metadata_map_) {
    if (key != kProjectWideSSHMetadataKey) {
      items.append(Item(key, value));
      continue;
    }
    had_keys = true;
    const std::vector<SshKeyLine> lines = ReadSshKeyLines(value);
    if (params_.add_key) {
      bool present = false;
      for (const SshKeyLine& line : lines) {
        present = present || (line.user == params_.username && line.key == params_.public_key);
      }
      items.append(Item(key, present ? value : value + "\n" + own_line));
      continue;
    }
    std::vector<std::string> kept;
    for (const SshKeyLine& line : lines) {
      if (!line.has_key()) {
        kept.push_back(line.text);
      } else if (line.user != params_.username || line.key != params_.public_key) {
        kept.push_back(line.user + ":" + line.key);
      }
    }
    items.append(Item(key, Join(kept, "\n")));
  }
  if (params_.add_key && !had_keys) items.append(Item(kProjectWideSSHMetadataKey, own_line));
}

void UpdateProjectMetadataOp::UpdateProjectMetadata() {
  TracePrintf(false, "%s", "UpdateProjectMetadata");
  VLOG(1) << "Updating ssh key from project: " << params_.project_id;
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  SetCommonHeaders(rpc);
  const std::string url = GetURLPrefix(params_.project_id) + "/setCommonInstanceMetadata";
  rpc->request()->set_url(url);
  CalculateProjectMetadata();
  rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(JsonUtil::ToCompactString(metadata_json_)));
  VLOG(1) << "URL: " << url;
  SendOnRunner(
      rpc,
      [this, rpc] {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type == ErrorProto::kNoError) {
          LOG(INFO) << "Successfully updated ssh keys from project " << params_.project_id;
          Finish();
          return;
        }
        // The metadata changed after it was read: read it again and make the
        // change on what is there now, so that the other change stays.
        if (rpc->response() && rpc->response()->http_status() == kPreconditionFailed &&
            ++num_retries_ <= FLAGS_gcp_ops_max_retries) {
          LOG(INFO) << "Metadata of project " << params_.project_id
                    << " changed since it was read; reading it again, attempt number: "
                    << num_retries_;
          runner_->Add(Wrap([this] { FetchProjectMetadata(); }),
                       static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        SetError(type, StringPrintf("Updating ssh keys from project %s failed with error %s. "
                                    "error detail: %s",
                                    params_.project_id.c_str(), ErrorProto::Type_Name(type).c_str(),
                                    FetchResponseStr(rpc).c_str()));
        if (ShouldRetryOp(rpc, false)) {
          LOG(INFO) << "Retry updating ssh keys from project: " << params_.project_id
                    << " attempt number: " << num_retries_;
          metadata_json_ = Json::Value();
          runner_->Add(Wrap([this] { UpdateProjectMetadata(); }),
                       static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        LOG(ERROR) << error_detail_;
        TracePrintf(false, "%s", error_detail_.c_str());
        Finish();
      },
      FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::gcp
