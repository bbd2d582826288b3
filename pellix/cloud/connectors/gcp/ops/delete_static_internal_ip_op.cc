/*
 * Checks the address name and region, sends a DELETE for the address, with the retry mode left at
 * the call's default, and finishes when the call ends. It also serves as the first step of the ops
 * that delete a VM, which pass the VM's name as the address name.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_static_internal_ip_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteStaticInternalIpOp::DeleteStaticInternalIpOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

// Callbacks capture this and read params_, so they are muted and awaited before the members are
// destroyed.
DeleteStaticInternalIpOp::~DeleteStaticInternalIpOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteStaticInternalIpOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Deleting static internal ip");
  if (!CheckPathName(params_.name, "address name") || !CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  DeleteStaticInternalIp();
}

void DeleteStaticInternalIpOp::DeleteStaticInternalIp() {
  auto call = std::make_shared<Call>();
  call->step = "DeleteStaticInternalIp";
  call->method = util::net::kDelete;
  // For name vm-1 in region us-east1 the path after the prefix is
  // /regions/us-east1/addresses/vm-1.
  call->url = StringPrintf("%s/regions/%s/addresses/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.region.c_str(), params_.name.c_str());
  // Takes a copy of the URL instead of call: a function stored in the call that also owned the
  // call would keep it alive in a cycle.
  call->before_send = [this, url = call->url] {
    VLOG(1) << "Deleting static internal IP resource: " << params_.name;
    VLOG(1) << "URL: " << url;
  };
  call->done = {ErrorProto::kNonExistent};
  call->failure_format = "Deleting static internal ip %s failed with error %s";
  call->resource = params_.name;
  call->failed_words = "Deleting static internal ip: ";
  call->on_retry = [this](int32_t n) {
    LOG(INFO) << "Retrying " << n;
    TracePrintf(false, "Retry attempt: %d", n);
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
