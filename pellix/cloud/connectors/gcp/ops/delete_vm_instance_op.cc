/*
 * Deletes a VM in the region and zone of its cluster: first the address named after the VM, then,
 * if the flag is on, its deletion protection, then the instance. A failed early step sets the op's
 * error at once but the chain goes on, and a failure of the protection step replaces that of the
 * address step. The op ends when the DELETE call ends, without waiting for the VM to disappear.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/delete_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/disable_vm_protection_op.h"

// Also decides here whether deletion clears the protection first. Compute Engine refuses to delete
// a protected instance, so turning this off while protected VMs remain makes their deletion fail.
DEFINE_bool(pellix_cloud_enable_deletion_protection_proxy_vm, true,
            "Whether proxy VMs should have deletion protection enabled.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteVMInstanceOp::DeleteVMInstanceOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  // Stops the process on null here, before StartImpl dereferences the pointer.
  CHECK(params_.cluster_info);
}

DeleteVMInstanceOp::~DeleteVMInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteVMInstanceOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Deleting virtual machine: " << params_.vm_name;
  AutoRefresh("Deleting VMs.");
  const GoogleCloudClusterInfo& gcp = params_.cluster_info->provider_cluster_info().gcp_cluster_info();
  // Copied into members because the later steps run from callbacks and need them: the region for
  // the address, the zone for the instance.
  region_ = gcp.region();
  zone_ = gcp.availability_zone();
  DeleteStaticInternalIp();
}

void DeleteVMInstanceOp::DeleteStaticInternalIp() {
  TracePrintf(false, "%s", "DeleteStaticInternalIp");
  DeleteStaticInternalIpOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  // project_id is left empty, which selects the context's project, the same one DeleteVM uses
  // through its empty prefix argument.
  p.name = params_.vm_name;
  p.region = region_;
  auto sub = std::make_shared<DeleteStaticInternalIpOp>(std::move(p));
  misc::BaseOp* raw = sub.get();
  StartSubOp(sub, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Deleting static internal IP : " << params_.vm_name << " failed.";
    }
    if (FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm) {
      DisableDeletionProtection();
    } else {
      DeleteVM();
    }
  });
}

void DeleteVMInstanceOp::DisableDeletionProtection() {
  TracePrintf(false, "%s", "DisableDeletionProtection");
  DisableVMProtectionOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.vm_name = params_.vm_name;
  p.cluster_info = params_.cluster_info;
  auto sub = std::make_shared<DisableVMProtectionOp>(std::move(p));
  misc::BaseOp* raw = sub.get();
  StartSubOp(sub, [this, raw] {
    // An error set by the address step is left in place, so the op can end with a failure although
    // the VM is gone.
    if (raw->error() == ErrorProto::kNonExistent) {
      Finish();  // the VM is gone already
      return;
    }
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Disabling delete protection failed on VM: " << params_.vm_name;
    }
    DeleteVM();
  });
}

void DeleteVMInstanceOp::DeleteVM() {
  if (!CheckPathName(params_.vm_name, "instance name") || !CheckPathName(zone_, "zone")) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->step = "DeleteVM";
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/zones/%s/instances/%s", GetURLPrefix("").c_str(), zone_.c_str(),
                           params_.vm_name.c_str());
  call->done = {ErrorProto::kNonExistent};
  call->retry = Retry::kNone;
  call->failure_format = "Deleting instance %s failed with error %s";
  call->resource = params_.vm_name;
  call->failed_words = "Deleting VM: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  // A deletion that passes leaves an earlier step's failure as the outcome.
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
