/*
 * Sends one DELETE request for a global image and finishes when that call ends, or at once when
 * the name fails its check.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_image_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

// The base takes its three values first and params is moved afterwards; bases are initialised
// before members, so the move cannot empty what the base reads.
DeleteImageOp::DeleteImageOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

// The reply callback captures this, so callbacks are muted and waited for while params_ still
// exists.
DeleteImageOp::~DeleteImageOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteImageOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Deleting image: " << params_.image_name;
  AutoRefresh("image deletion");
  if (!CheckPathName(params_.image_name, "image name")) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/global/images/%s", GetURLPrefix("").c_str(),
                           params_.image_name.c_str());
  call->done = {ErrorProto::kNonExistent};
  call->retry = Retry::kNone;
  call->failure_format = "Deleting image %s failed with error %s";
  call->resource = params_.image_name;
  call->failed_words = "Deleting image: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
