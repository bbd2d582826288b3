#include "pellix/cloud/connectors/azure/ops/delete_vm_compute_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeleteVMComputeOp::DeleteVMComputeOp(AzureConnectorInterface::DeleteClonedVMParams params)
    : ClusterOpBase(params.base_params, params.resource_group_name), vm_name_(std::move(params.vm_name)) {}

void DeleteVMComputeOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}, {&vm_name_, "VM"}})) return;
  progress_reporter_(StringPrintf("Deleting the VM compute for: %s", vm_name_.c_str()));
  Call call;
  call.method = util::net::kDelete;
  call.url = ArmUrl("resourcegroups/" + resource_group_ + "/providers/microsoft.compute/virtualmachines/" + vm_name_,
                    "2016-03-30");
  VLOG(2) << "Deleting VM using url: " << call.url;
  SendOne(std::move(call), [this](const Rpc& rpc) {
    RefreshOperationId();
    if (IsCheckAndSetPermissionError(rpc, false)) {
      EndOp();
      return;
    }
    FinishAcceptedDeletion(rpc);
  });
}

}  // namespace tarvex::pellix::cloud::azure
