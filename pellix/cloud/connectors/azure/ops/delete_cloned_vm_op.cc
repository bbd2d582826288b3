#include "pellix/cloud/connectors/azure/ops/delete_cloned_vm_op.h"

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_ip_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_vm_compute_op.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

DeleteClonedVMOp::DeleteClonedVMOp(AzureConnectorInterface::DeleteClonedVMParams params)
    : ClusterOpBase(params.base_params, params.resource_group_name),
      vm_name_(std::move(params.vm_name)),
      nic_name_(params.nic_name.empty() ? GetClonedVMNicName(vm_name_) : std::move(params.nic_name)),
      delete_private_ip_(params.delete_private_ip) {}

void DeleteClonedVMOp::StartImpl() {
  progress_reporter_(StringPrintf("Deleting the VM: %s", vm_name_.c_str()));
  AzureConnectorInterface::DeleteClonedVMParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_;
  p.vm_name = vm_name_;
  p.delete_private_ip = true;
  StartSub(std::make_shared<DeleteVMComputeOp>(std::move(p)), [this](const base::Error& error) {
    if (!error.ok() || !delete_private_ip_) {
      FinishWith(error);
      return;
    }
    DeletePrivateIP();
  });
}

void DeleteClonedVMOp::DeletePrivateIP() {
  DeletePrivateIPOp::Params p;
  p.base = SubOpBase(resource_group_);
  p.nic_name = nic_name_;
  StartSub(std::make_shared<DeletePrivateIPOp>(std::move(p)), [this](const base::Error& error) { FinishWith(error); });
}

}  // namespace tarvex::pellix::cloud::azure
