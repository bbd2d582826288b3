// Lists the virtual networks of a resource group.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_NETWORKS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_NETWORKS_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/paged_list_op.h"

namespace tarvex::pellix::cloud::azure {

class ListVirtualNetworksOp : public PagedListOp<VirtualNetworkResponse> {
 public:
  explicit ListVirtualNetworksOp(AzureConnectorInterface::ListVirtualNetworksParams params);

 protected:
  std::string FirstUrl() override;
  void AddEntry(const Element& element) override;

};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_VIRTUAL_NETWORKS_OP_H_
