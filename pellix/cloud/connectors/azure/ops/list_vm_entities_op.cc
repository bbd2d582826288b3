#include "pellix/cloud/connectors/azure/ops/list_vm_entities_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

ListVMEntitiesOp::ListVMEntitiesOp(Params params)
    : ClusterOpBase(params.base), vm_name_(std::move(params.vm_name)), result_(std::move(params.result)) {
  CHECK(result_);
}

void ListVMEntitiesOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}, {&vm_name_, "VM"}})) return;
  GetOnce<VMEntitiesResponse>(ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines/" + vm_name_,
                    "2017-12-01"), "Fetching VM entities using url: ",
                              [this](const VMEntitiesResponse& vm) {
    if (vm.has_properties()) {
      const auto& props = vm.properties();
      if (!props.has_vmid()) {
        Fail(ErrorProto::kCloudInternalError, "The answer for VM " + vm_name_ + " has no vmId.");
        return;
      }
      if (props.has_storageprofile()) {
        const auto& storage = props.storageprofile();
        if (storage.has_osdisk() && storage.osdisk().has_vhd() && storage.osdisk().vhd().has_uri()) {
          result_->vhd_uris.push_back(storage.osdisk().vhd().uri());
        }
        for (const auto& disk : storage.datadisks()) {
          if (disk.has_vhd() && disk.vhd().has_uri()) result_->vhd_uris.push_back(disk.vhd().uri());
        }
      }
      if (props.has_networkprofile()) {
        for (const auto& nic : props.networkprofile().networkinterfaces()) {
          if (nic.has_id()) result_->nic_ids.push_back(nic.id());
        }
      }
    }
    FinishWith(base::Error());
  });
}

}  // namespace tarvex::pellix::cloud::azure
