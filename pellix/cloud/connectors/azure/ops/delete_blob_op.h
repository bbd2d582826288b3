// Deletes a blob or one of its snapshots, named by URL or by account,
// container and name; the account's key is looked up when not given.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_BLOB_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_BLOB_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeleteBlobOp : public AzureRestOp {
 public:
  explicit DeleteBlobOp(AzureConnectorInterface::DeleteBlobParams params);

 protected:
  void StartImpl() override;

 private:
  void DeleteStorageBlob();

  AzureConnectorInterface::DeleteBlobParams params_;
  std::string account_;
  std::string key_;
  std::string uri_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_BLOB_OP_H_
