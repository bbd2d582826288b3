// Deletes one VM resource and waits until Azure reports it gone; its
// network interfaces and disks stay.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_VM_COMPUTE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_VM_COMPUTE_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class DeleteVMComputeOp : public ClusterOpBase {
 public:
  explicit DeleteVMComputeOp(AzureConnectorInterface::DeleteClonedVMParams params);

 protected:
  void StartImpl() override;

 private:
  std::string vm_name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_VM_COMPUTE_OP_H_
