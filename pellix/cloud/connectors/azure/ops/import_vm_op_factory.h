// Turns one VM import request into the operation that performs it.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_IMPORT_VM_OP_FACTORY_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_IMPORT_VM_OP_FACTORY_H_

#include <memory>

#include "pellix/cloud/connectors/azure/ops/convert_vm_to_azure_interface_op.h"

namespace tarvex::pellix::cloud::azure {

class ImportVMOpFactory {
 public:
  // The unstarted op for the record's import type; null for a type that no
  // op serves (only "tarvexcloudedition", exactly, is served).
  static std::shared_ptr<ConvertVMToAzureInterfaceOp> CreatePtr(AzureConnectorInterface::ImportVMParams params);
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_IMPORT_VM_OP_FACTORY_H_
