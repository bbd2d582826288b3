// Deletes one network interface of a VM, repeating a failed deletion four
// times 15 seconds apart.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_IP_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_IP_OP_H_

#include <cstdint>
#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class DeletePrivateIPOp : public ClusterOpBase {
 public:
  struct Params {
    // Its resource group holds the interface.
    AzureConnectorBaseOp::BaseParams base;
    std::string nic_name;
  };

  explicit DeletePrivateIPOp(Params params);

 protected:
  void StartImpl() override;

 private:
  std::string nic_name_;
  int32_t retry_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_IP_OP_H_
