// Maps the subnetworks of one region that the credentials may use from a
// project, shared ones included, to their VPC networks (the first page).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_USABLE_SUBNETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_USABLE_SUBNETS_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListUsableSubnetsOp : public GcpResourceOp {
 public:
  explicit ListUsableSubnetsOp(GcpConnectorInterface::ListUsableSubnetsParams params);
  ~ListUsableSubnetsOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListUsableSubnetsParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_USABLE_SUBNETS_OP_H_
