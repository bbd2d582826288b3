// Lists the locations where Serverless VPC Access offers connectors for a
// project (the first page), as short names.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SERVERLESS_VPC_LOCATIONS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SERVERLESS_VPC_LOCATIONS_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListServerlessVPCLocationsOp : public GcpResourceOp {
 public:
  explicit ListServerlessVPCLocationsOp(GcpConnectorInterface::ListServerlessVPCLocationsParams params);
  ~ListServerlessVPCLocationsOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListServerlessVPCLocationsParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_SERVERLESS_VPC_LOCATIONS_OP_H_
