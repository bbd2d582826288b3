// Reads one network interface of a resource group.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_NETWORK_INTERFACE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_NETWORK_INTERFACE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetNetworkInterfaceOp : public AzureRestOp {
 public:
  explicit GetNetworkInterfaceOp(AzureConnectorInterface::GetNetworkInterfaceParams params);

  const std::shared_ptr<NetworkInterfaceResponse>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  std::string name_;
  std::shared_ptr<NetworkInterfaceResponse> result_ = std::make_shared<NetworkInterfaceResponse>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_NETWORK_INTERFACE_OP_H_
