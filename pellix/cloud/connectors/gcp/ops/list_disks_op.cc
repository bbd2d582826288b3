#include "pellix/cloud/connectors/gcp/ops/list_disks_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListDisksOp::ListDisksOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListDisksOp::~ListDisksOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListDisksOp::StartImpl() {
  VLOG(1) << "Listing disks";
  AutoRefresh("Listing disks");
  disk_sizes_ = std::make_shared<std::unordered_map<std::string, int64_t>>();
  if (!CheckPathName(params_.zone, "zone") ||
      (!params_.region.empty() && !CheckPathName(params_.region, "region"))) {
    Finish();
    return;
  }
  ListDisks(false, "");
}

void ListDisksOp::ListDisks(bool regional, const std::string& page_token) {
  const std::string where = regional ? "Listing disks in region: " + params_.region
                                     : "Listing disks in zone: " + params_.zone;
  auto call = std::make_shared<Call>();
  call->step = regional ? "ListRegionalDisks" : "ListDisks";
  call->before_send = [this, where] {
    VLOG(1) << where;
    params_.progress_reporter(where);
  };
  const std::string prefix = GetURLPrefix(params_.project_id);
  std::string url = regional ? StringPrintf("%s/regions/%s/disks", prefix.c_str(), params_.region.c_str())
                             : StringPrintf("%s/zones/%s/disks", prefix.c_str(), params_.zone.c_str());
  bool query = false;
  if (!regional && !params_.name_prefix.empty()) {
    url += "?filter=" + googleapis::client::EscapeForUrl(
                            StringPrintf("name eq %s.*", params_.name_prefix.c_str()));
    query = true;
  }
  if (!page_token.empty()) {
    VLOG(1) << (regional ? "Fetching next set of regional disks." : "Fetching next set of disks");
    url += (query ? "&pageToken=" : "?pageToken=") + googleapis::client::EscapeForUrl(page_token);
  }
  VLOG(1) << "URL: " << url;
  call->url = url;
  call->failure_format = "Listing disks failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Listing disks";
  call->retry_log = "Retry attempt ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this, regional](const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                  ErrorProto::Type) {
    num_retries_ = 0;  // every page has the whole retry budget
    result_ = std::make_shared<ListDisksResult>();
    IsCheckAndSetParseResponseError(rpc, result_.get());
    VLOG(1) << RedactedShortDebugString(*result_);
    all_disks_.insert(all_disks_.end(), result_->items().begin(), result_->items().end());
    if (params_.collect_disk_sizes) {
      for (const auto& disk : result_->items()) disk_sizes_->emplace(disk.name(), disk.size_gb());
    }
    if (!result_->next_page_token().empty()) {
      ListDisks(regional, result_->next_page_token());
    } else if (!regional && !params_.region.empty()) {
      ListDisks(true, "");
    } else {
      Finish();
    }
  });
}

}  // namespace tarvex::pellix::cloud::gcp
