#include "pellix/cloud/connectors/azure/ops/get_page_ranges_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cstdlib>

#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/util.h"

DEFINE_string(pellix_cloud_azure_page_range_api_version, "2019-04-04", "API version for page range api in azure.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr const char* kRangeXPaths[] = {
    "/*[local-name()='PageList']/*[local-name()='PageRange']/*[local-name()='Start']",
    "/*[local-name()='PageList']/*[local-name()='PageRange']/*[local-name()='End']",
    "/*[local-name()='PageList']/*[local-name()='ClearRange']/*[local-name()='Start']",
    "/*[local-name()='PageList']/*[local-name()='ClearRange']/*[local-name()='End']",
};

int64_t ToInt64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Pairs of starts and ends; a start without its end is left out.
void AddPairs(const std::vector<std::string>& starts, const std::vector<std::string>& ends,
              std::vector<std::pair<int64_t, int64_t>>* out) {
  for (size_t i = 0; i < starts.size() && i < ends.size(); ++i) out->emplace_back(ToInt64(starts[i]), ToInt64(ends[i]));
}

}  // namespace

GetPageRangesOp::GetPageRangesOp(AzureConnectorInterface::GetPageRangesParams params)
    : AzureRestOp(params.base_params, params.storage_params.resource_group_name),
      params_(std::move(params)),
      result_(std::make_shared<AzureConnectorInterface::GetPageRangesResult>()) {}

void GetPageRangesOp::StartImpl() {
  if (params_.src_url.empty()) {
    if (params_.is_sas_src) {
      FailOp(ErrorProto::kInvalidRequest, "A source with a shared access signature needs its URL.");
      return;
    }
    if (!CheckBlobNames(params_.storage_params.storage_account_name, params_.storage_params.storage_container_name, params_.blob_name)) return;
    params_.src_url = BlobServiceUrl(params_.storage_params.storage_account_name) + "/" + params_.storage_params.storage_container_name + "/" +
                      params_.blob_name;
  } else if (!CheckBlobUrl(params_.src_url, "source blob URL")) {
    return;
  }
  Signer signer;
  if (!params_.is_sas_src) {
    signer = BlobSigner(params_.storage_params.storage_account_name, params_.storage_params.storage_access_key);
    if (!signer) return;
  }
  std::string query = "comp=pagelist";
  if (!params_.snapshot.empty()) query += "&snapshot=" + params_.snapshot;
  if (!params_.prev_snapshot.empty()) query += "&prevsnapshot=" + params_.prev_snapshot;
  std::string range = "bytes=" + std::to_string(params_.start_offset) + "-";
  if (params_.end_offset > 0) range += std::to_string(params_.end_offset);
  Call call = BlobCall(util::net::kGet, params_.src_url + (params_.is_sas_src ? "&" : "?") + query, signer);
  // The signature of a signed source URL stays out of logs and traces.
  call.log_line = "Initiating get page ranges, sending URL: " +
                  (params_.is_sas_src ? WithoutQuery(params_.src_url) + "?" + query : call.url) +
                  ", byte_range: " + range + ", blob: " + params_.blob_name;
  call.headers = {{"x-ms-version", FLAGS_pellix_cloud_azure_page_range_api_version}, {"x-ms-range", range}};
  if (!params_.prev_snapshot_url.empty()) {
    call.headers.emplace_back("x-ms-previous-snapshot-url", params_.prev_snapshot_url);
  }
  Send(std::move(call), [this](const Rpc& rpc) {
    VLOG(2) << "Response: " << rpc->response()->ToString() << " for blob name: " << params_.blob_name;
    const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
    if (type != ErrorProto::kNoError && !IsRetryableCurlError(type)) {
      if (++attempt_ < FLAGS_pellix_azure_ops_max_retries) {
        LOG(INFO) << "Retry Attempt: " << attempt_;
        After(GetRetryDelayMsecs(attempt_), [this] { StartImpl(); });
        return;
      }
    }
    attempt_ = 0;
    if (IsCheckAndSetPermissionError(rpc, false)) {
      std::vector<std::vector<std::string>> code;
      const std::string body = FetchResponseStr(rpc);
      if (!body.empty() && XmlTexts(body, {"/*[local-name()='Error']/*[local-name()='Code']"}, &code) &&
          !code[0].empty() && code[0][0] == "PreviousSnapshotNotFound") {
        error_ = ErrorProto::kNonExistent;
      }
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetEmptyResponseError(rpc)) {
      CleanupAndFinishOp();
      return;
    }
    const std::string body = FetchResponseStr(rpc);
    VLOG(2) << "Response xml: " << body << " for blob name: " << params_.blob_name;
    std::vector<std::vector<std::string>> texts;
    if (!XmlTexts(body, {std::begin(kRangeXPaths), std::end(kRangeXPaths)}, &texts)) {
      SetError(ErrorProto::kCloudInternalError, "GetPageRanges: XML response parsing failed.");
      LOG(ERROR) << error_detail_ << " response: " << body;
      TracePrintf(false, "%s response: %s", error_detail_.c_str(), body.c_str());
      CleanupAndFinishOp();
      return;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].empty()) continue;
      LOG(INFO) << "No nodes found for xpath " << kRangeXPaths[i];
      TracePrintf(false, "No nodes found for xpath %s", kRangeXPaths[i]);
    }
    AddPairs(texts[0], texts[1], &result_->page_ranges);
    AddPairs(texts[2], texts[3], &result_->clear_ranges);
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
