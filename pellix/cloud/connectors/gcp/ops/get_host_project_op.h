// Finds the Shared VPC host project of a service project; a project that is
// not attached to one gives an empty answer.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_HOST_PROJECT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_HOST_PROJECT_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class GetHostProjectOp : public GcpResourceOp {
 public:
  explicit GetHostProjectOp(GcpConnectorInterface::GetHostProjectParams params);
  ~GetHostProjectOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::GetHostProjectParams params_;
  void GetHostProject();
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_HOST_PROJECT_OP_H_
