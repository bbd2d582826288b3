// Deletes a cloud function; one that is gone already counts as deleted.
// Optionally waits until reads no longer find it.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_CLOUD_FUNCTION_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_CLOUD_FUNCTION_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DeleteCloudFunctionOp : public GcpResourceOp {
 public:
  explicit DeleteCloudFunctionOp(GcpConnectorInterface::DeleteCloudFunctionParams params);
  ~DeleteCloudFunctionOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteCloudFunction();
  void CheckDeletionStatus();

  GcpConnectorInterface::DeleteCloudFunctionParams params_;
  int32_t status_retry_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_CLOUD_FUNCTION_OP_H_
