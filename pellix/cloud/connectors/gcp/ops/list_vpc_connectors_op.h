// Maps the Serverless VPC Access connectors of a project's location to their
// VPC networks (the first page).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_CONNECTORS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_CONNECTORS_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListVPCConnectorsOp : public GcpResourceOp {
 public:
  explicit ListVPCConnectorsOp(GcpConnectorInterface::ListVPCConnectorsParams params);
  ~ListVPCConnectorsOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListVPCConnectorsParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_VPC_CONNECTORS_OP_H_
