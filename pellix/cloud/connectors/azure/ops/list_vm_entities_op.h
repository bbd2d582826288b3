// Reads one VM and reports what must go after it: its network interfaces
// and the VHD blobs behind its disks.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_ENTITIES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_ENTITIES_OP_H_

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class ListVMEntitiesOp : public ClusterOpBase {
 public:
  struct Result {
    std::vector<std::string> nic_ids;
    // The OS disk's first, then the data disks' in the VM's order.
    std::vector<std::string> vhd_uris;
  };
  struct Params {
    // Its resource group holds the VM.
    AzureConnectorBaseOp::BaseParams base;
    std::string vm_name;
    std::shared_ptr<Result> result;
  };

  explicit ListVMEntitiesOp(Params params);

 protected:
  void StartImpl() override;

 private:
  std::string vm_name_;
  std::shared_ptr<Result> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VM_ENTITIES_OP_H_
