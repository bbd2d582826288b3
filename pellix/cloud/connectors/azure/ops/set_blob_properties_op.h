// Resizes a page blob (Set Blob Properties).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SET_BLOB_PROPERTIES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SET_BLOB_PROPERTIES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class SetBlobPropertiesOp : public AzureRestOp {
 public:
  explicit SetBlobPropertiesOp(AzureConnectorInterface::SetBlobPropertiesParams params);

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::SetBlobPropertiesParams params_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_SET_BLOB_PROPERTIES_OP_H_
