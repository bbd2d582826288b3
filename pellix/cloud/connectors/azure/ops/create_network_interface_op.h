// Creates or updates one network interface with its IP configurations.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_NETWORK_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_NETWORK_INTERFACE_OP_H_

#include <memory>
#include <optional>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateNetworkInterfaceOp : public AzureRestOp {
 public:
  explicit CreateNetworkInterfaceOp(AzureConnectorInterface::CreateNetworkInterfaceParams params);

  // Set only when Azure answered the creation with the interface.
  const std::shared_ptr<AzureConnectorInterface::CreateNetworkInterfaceResult>& result() const {
    return result_;
  }

 protected:
  void StartImpl() override;

 private:
  // Nothing when the request cannot be encoded.
  std::optional<std::string> Body() const;

  AzureConnectorInterface::CreateNetworkInterfaceParams params_;
  std::shared_ptr<AzureConnectorInterface::CreateNetworkInterfaceResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_NETWORK_INTERFACE_OP_H_
