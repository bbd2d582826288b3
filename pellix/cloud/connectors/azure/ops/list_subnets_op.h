// Lists the subnets of a virtual network.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SUBNETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SUBNETS_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/paged_list_op.h"

namespace tarvex::pellix::cloud::azure {

class ListSubnetsOp : public PagedListOp<SubnetResponse> {
 public:
  explicit ListSubnetsOp(AzureConnectorInterface::ListSubnetsParams params);

 protected:
  std::string FirstUrl() override;
  void AddEntry(const Element& element) override;

 private:
  std::string vnet_name_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_SUBNETS_OP_H_
