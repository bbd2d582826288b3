// Lists the blob containers of a storage account through its Blob service,
// page after page. A refused or unreachable account lists nothing, without
// an error.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_CONTAINERS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_CONTAINERS_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class ListStorageContainersOp : public AzureRestOp {
 public:
  explicit ListStorageContainersOp(AzureConnectorInterface::ListStorageContainersParams params);

 protected:
  void StartImpl() override;

 private:
  std::string account_;
  std::string key_;
  AzureConnectorInterface::ListEntityResults result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_CONTAINERS_OP_H_
