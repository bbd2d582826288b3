// Reads the first access key of a storage account into the caller's record.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_STORAGE_KEY_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_STORAGE_KEY_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class FindStorageKeyOp : public AzureRestOp {
 public:
  explicit FindStorageKeyOp(AzureConnectorInterface::ListStorageKeyParams params);

 protected:
  void StartImpl() override;

 private:
  std::string account_;
  std::shared_ptr<AzureConnectorInterface::ListEntityResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_STORAGE_KEY_OP_H_
