#include "pellix/cloud/connectors/gcp/ops/disable_vm_protection_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DisableVMProtectionOp::DisableVMProtectionOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DisableVMProtectionOp::~DisableVMProtectionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DisableVMProtectionOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Disabling deletion protection on virtual machine: " << params_.vm_name;
  AutoRefresh("Disabling deletion protection on VMs.");
  if (!params_.zone.empty()) {
    zone_ = params_.zone;
  } else if (params_.cluster_info) {
    zone_ = params_.cluster_info->provider_cluster_info().gcp_cluster_info().availability_zone();
  }
  project_id_ = params_.project_id;
  if (!CheckPathName(params_.vm_name, "instance name") || !CheckPathName(zone_, "zone")) {
    Finish();
    return;
  }
  DisableVMProtection();
}

void DisableVMProtectionOp::DisableVMProtection() {
  auto call = std::make_shared<Call>();
  call->step = "DisableVMProtection";
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances/%s/setDeletionProtection?deletionProtection=false",
                           GetURLPrefix(project_id_).c_str(), zone_.c_str(),
                           params_.vm_name.c_str());
  VLOG(3) << "URL: " << call->url;
  // An empty body, said so.
  call->headers = {{util::net::CurlHttpRpc::kHeaderNameContentLength, "0"}};
  call->retry = Retry::kNone;
  call->failure_format = "Disabling VM protection on instance %s failed with error: %s";
  call->resource = params_.vm_name;
  call->failed_words = "Disabling deletion protection on VM:";
  call->error_number_in_log = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
