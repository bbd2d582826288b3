// Lists the blobs of a container, page after page through NextMarker.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_BLOBS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_BLOBS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class ListStorageBlobsOp : public AzureRestOp {
 public:
  explicit ListStorageBlobsOp(AzureConnectorInterface::ListStorageBlobsParams params);

 protected:
  void StartImpl() override;

 private:
  std::string account_;
  std::string key_;
  std::string container_;
  AzureConnectorInterface::ListEntityResults result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LIST_STORAGE_BLOBS_OP_H_
