// Deletes one network interface, following a long-running deletion.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_NETWORK_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_NETWORK_INTERFACE_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteNetworkInterfaceOp : public AzureRestOp {
 public:
  explicit DeleteNetworkInterfaceOp(AzureConnectorInterface::DeleteNetworkInterfaceParams params);

 protected:
  void StartImpl() override;

 private:
  std::string name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_NETWORK_INTERFACE_OP_H_
