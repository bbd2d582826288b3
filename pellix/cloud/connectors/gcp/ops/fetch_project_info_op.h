// Reads a project's Compute Engine resource: id, name, default service
// account and common instance metadata.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_PROJECT_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_PROJECT_INFO_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class FetchProjectInfoOp : public GcpResourceOp {
 public:
  explicit FetchProjectInfoOp(GcpConnectorInterface::FetchProjectInfoParams params);
  ~FetchProjectInfoOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::FetchProjectInfoParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_PROJECT_INFO_OP_H_
