#include "pellix/cloud/connectors/azure/ops/delete_blob_op.h"

#include <glog/logging.h>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kHttps[] = "https://";

}  // namespace

DeleteBlobOp::DeleteBlobOp(AzureConnectorInterface::DeleteBlobParams params)
    : AzureRestOp(params.base_params, params.storage_resource_group_name),
      params_(std::move(params)),
      key_(params_.storage_params.storage_access_key) {}

void DeleteBlobOp::StartImpl() {
  if (!params_.storage_uri.empty()) {
    // The account is the first label of the host, or with a local Blob
    // service the first segment of the path.
    uri_ = params_.storage_uri;
    const std::string host_part =
        FLAGS_pellix_azure_blob_endpoint.empty()
            ? ".blob." + GetStorageServiceUrlSuffix(azure_connector_context_) + "/"
            : std::string();
    const std::string prefix = FLAGS_pellix_azure_blob_endpoint.empty()
                                   ? std::string(kHttps)
                                   : kHttps + FLAGS_pellix_azure_blob_endpoint + "/";
    size_t end = std::string::npos;
    if (uri_.compare(0, prefix.size(), prefix) == 0) {
      end = host_part.empty() ? uri_.find('/', prefix.size()) : uri_.find(host_part, prefix.size());
    }
    if (end == std::string::npos || end == prefix.size()) {
      FailOp(ErrorProto::kInvalidRequest, "The storage URI " + WithoutQuery(uri_) +
                                              " is not a blob URL of this cloud's Blob service.");
      return;
    }
    account_ = uri_.substr(prefix.size(), end - prefix.size());
    if (!CheckNames({{&account_, "storage account"}})) return;
  } else {
    if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
    account_ = params_.storage_params.storage_account_name;
    uri_ = BlobServiceUrl(account_) + "/" + params_.storage_params.storage_container_name + "/" + params_.blob_name;
  }
  if (!key_.empty()) {
    DeleteStorageBlob();
    return;
  }
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  progress_reporter_("Finding storage key");
  AzureConnectorInterface::ListStorageKeyParams p;
  p.base_params = ChildBaseParams();
  p.base_params.progress_reporter = progress_reporter_;
  p.resource_group_name = resource_group_;
  p.storage_account_name = account_;
  p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
  auto found = p.result;
  auto child = std::make_shared<FindStorageKeyOp>(std::move(p));
  FindStorageKeyOp* raw = child.get();
  StartChild(std::move(child), [this, raw, found] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    if (error_ != ErrorProto::kNoError) {
      CleanupAndFinishOp();
      return;
    }
    key_ = found->name;
    DeleteStorageBlob();
  });
}

void DeleteBlobOp::DeleteStorageBlob() {
  progress_reporter_("Deleting storage blob");
  Signer signer = BlobSigner(account_, key_);
  if (!signer) return;
  std::string url = uri_;
  if (!params_.snapshot_id.empty()) url += "?snapshot=" + params_.snapshot_id;
  Call call = BlobCall(util::net::kDelete, url, std::move(signer));
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating DeleteBlob request with url: " + url;
  call.headers.emplace_back("Content-Length", "0");
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    LOG(INFO) << "Storage blob deleted successfully.";
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
