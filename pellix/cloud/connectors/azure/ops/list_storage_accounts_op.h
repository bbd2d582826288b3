// Lists the storage accounts of a supported kind in a resource group or the subscription.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_ACCOUNTS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_ACCOUNTS_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/paged_list_op.h"

namespace tarvex::pellix::cloud::azure {

class ListStorageAccountsOp : public PagedListOp<StorageAccountResponse> {
 public:
  explicit ListStorageAccountsOp(AzureConnectorInterface::ListStorageAccountsParams params);

 protected:
  std::string FirstUrl() override;
  void AddEntry(const Element& element) override;

};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_ACCOUNTS_OP_H_
