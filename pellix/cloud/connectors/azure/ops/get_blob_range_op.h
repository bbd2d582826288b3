// Reads a byte range of a blob or of one of its snapshots, optionally with
// the range's MD5 (Get Blob with x-ms-range).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_RANGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_RANGE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetBlobRangeOp : public AzureRestOp {
 public:
  explicit GetBlobRangeOp(AzureConnectorInterface::GetBlobRangeParams params);

  const std::shared_ptr<AzureConnectorInterface::GetBlobRangeResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::GetBlobRangeParams params_;
  std::shared_ptr<AzureConnectorInterface::GetBlobRangeResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_BLOB_RANGE_OP_H_
