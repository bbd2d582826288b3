// Creates an empty page blob of a given size (Put Blob).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_BLOB_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_BLOB_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateBlobOp : public AzureRestOp {
 public:
  explicit CreateBlobOp(AzureConnectorInterface::CreateBlobParams params);

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::CreateBlobParams params_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_BLOB_OP_H_
