// Lists every resource group of the subscription, page after page.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_RESOURCE_GROUPS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_RESOURCE_GROUPS_OP_H_

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class ListResourceGroupsOp : public ClusterOpBase {
 public:
  explicit ListResourceGroupsOp(AzureConnectorInterface::ListResourceGroupsParams params);

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::ListEntityResults result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_RESOURCE_GROUPS_OP_H_
