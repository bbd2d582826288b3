// Lists the availability sets of a resource group or the subscription.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_AVAILABILITY_SETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_AVAILABILITY_SETS_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/paged_list_op.h"

namespace tarvex::pellix::cloud::azure {

class ListAvailabilitySetsOp : public PagedListOp<AvailabilitySetsResponse> {
 public:
  explicit ListAvailabilitySetsOp(AzureConnectorInterface::ListAvailabilitySetsParams params);

 protected:
  std::string FirstUrl() override;
  void AddEntry(const Element& element) override;

};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_AVAILABILITY_SETS_OP_H_
