/*
 * Deallocates the VM with one POST whose answer decides the path: a permission error, 200 or 204
 * ends the op at once, while another answer must carry a Location header, which is followed until
 * the op can finish.
 */
#include "pellix/cloud/connectors/azure/ops/power_off_vm_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

PowerOffVMOp::PowerOffVMOp(AzureConnectorInterface::PowerOffVMParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), vm_name_(std::move(params.vm_name)) {}

void PowerOffVMOp::StartImpl() {
  // Both names go straight into the URL below, so a refused one returns before anything is sent.
  if (!CheckNames({{&vm_name_, "VM"}, {&resource_group_, "resource group"}})) return;
  progress_reporter_("Powering off the VM: " + vm_name_);
  Call call;
  call.method = util::net::kPost;
  call.url = azure_connector_context_->management_endpoint() + "subscriptions/" +
             azure_connector_context_->subscription_id() + "/resourcegroups/" + resource_group_ +
             "/providers/Microsoft.Compute/virtualMachines/" + vm_name_ + "/deallocate?api-version=2017-03-30";
  VLOG(2) << "Acting on VM using url: " << call.url;
  call.body = [] { return std::string(); };
  Send(std::move(call), [this](const Rpc& rpc) {
    RefreshOperationId();
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status == 200 || status == 204) {
      CleanupAndFinishOp();
      return;
    }
    // Any status left here is judged by the header alone: a 202 with a Location is followed, one
    // without it fails.
    const std::string location = Header(rpc, "Location");
    if (location.empty()) {
      FailOp(ErrorProto::kCloudInternalError, "Unable to find location header in the response.");
      return;
    }
    FollowLocation(location, 60, [this] { CleanupAndFinishOp(); });
  });
}

}  // namespace tarvex::pellix::cloud::azure
