// Deallocates a virtual machine, following a long-running answer.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_POWER_OFF_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_POWER_OFF_VM_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class PowerOffVMOp : public AzureRestOp {
 public:
  // Takes the params by value so that the VM name can be moved into the op; the resource group is
  // handed to the base class.
  explicit PowerOffVMOp(AzureConnectorInterface::PowerOffVMParams params);


 protected:
  void StartImpl() override;

 private:
  // Checked by StartImpl before it becomes part of the URL.
  std::string vm_name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_POWER_OFF_VM_OP_H_
