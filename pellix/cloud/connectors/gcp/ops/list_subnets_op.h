// Maps the subnetworks of a region to their VPC networks (the first page).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SUBNETS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SUBNETS_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListSubnetsOp : public GcpResourceOp {
 public:
  explicit ListSubnetsOp(GcpConnectorInterface::ListSubnetsParams params);
  ~ListSubnetsOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListSubnetsParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SUBNETS_OP_H_
