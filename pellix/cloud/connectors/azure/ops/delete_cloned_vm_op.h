// Deletes a cloned VM and then, when asked, its network interface.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_CLONED_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_CLONED_VM_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class DeleteClonedVMOp : public ClusterOpBase {
 public:
  explicit DeleteClonedVMOp(AzureConnectorInterface::DeleteClonedVMParams params);

  const std::string& nic_name() const { return nic_name_; }

 protected:
  void StartImpl() override;

 private:
  void DeletePrivateIP();

  std::string vm_name_;
  std::string nic_name_;
  bool delete_private_ip_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_CLONED_VM_OP_H_
