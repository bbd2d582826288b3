#include "pellix/cloud/connectors/gcp/ops/list_images_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

ListImagesOp::ListImagesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

ListImagesOp::~ListImagesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void ListImagesOp::StartImpl() {
  VLOG(1) << "Listing images";
  auto call = std::make_shared<Call>();
  call->url = StringPrintf("%s/global/images", GetURLPrefix("").c_str());
  if (!params_.image_name.empty()) {
    call->url += "?filter=" + googleapis::client::EscapeForUrl(
                                  StringPrintf("name eq %s.*", params_.image_name.c_str()));
  }
  VLOG(1) << "URL: " << call->url;
  call->retry = Retry::kNone;
  call->failure_format = "Listing images failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Listing images";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc);
    result_ = std::make_shared<ListImagesResult>();
    IsCheckAndSetParseResponseError(rpc, result_.get());
    VLOG(1) << result_->ShortDebugString();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
