// Reads the system properties of a blob or of one of its snapshots (Get Blob
// Properties): sizes, sequence number, ETag and lease.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_PROPERTIES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_PROPERTIES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetBlobPropertiesOp : public AzureRestOp {
 public:
  explicit GetBlobPropertiesOp(AzureConnectorInterface::GetBlobPropertiesParams params);

  const std::shared_ptr<BlobProperties>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::GetBlobPropertiesParams params_;
  std::shared_ptr<BlobProperties> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_PROPERTIES_OP_H_
