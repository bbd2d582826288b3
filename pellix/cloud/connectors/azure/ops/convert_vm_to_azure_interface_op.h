// Base of the operations that convert an imported VM's disk for Azure.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_TO_AZURE_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_TO_AZURE_INTERFACE_OP_H_

#include <glog/logging.h>

#include <string>
#include <utility>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class ConvertVMToAzureInterfaceOp : public ClusterOpBase {
 protected:
  ConvertVMToAzureInterfaceOp(const AzureConnectorInterface::BaseParams& base, std::string resource_group)
      : ClusterOpBase(base, std::move(resource_group)) {
    CHECK(context_);
    CHECK(base.connector_context);
  }

  // Repairs the guest's file systems once they are mounted.
  virtual void RunInstallScripts() = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_TO_AZURE_INTERFACE_OP_H_
