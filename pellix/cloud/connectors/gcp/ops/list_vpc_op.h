// Lists the names of a project's VPC networks (the first page).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListVpcOp : public GcpResourceOp {
 public:
  explicit ListVpcOp(GcpConnectorInterface::ListVpcParams params);
  ~ListVpcOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListVpcParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_OP_H_
