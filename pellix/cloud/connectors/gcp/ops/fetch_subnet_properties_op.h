// Finds the region of a named subnetwork of a VPC network and the first zone
// of that region in byte order.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_SUBNET_PROPERTIES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_SUBNET_PROPERTIES_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class FetchSubnetPropertiesOp : public GcpResourceOp {
 public:
  explicit FetchSubnetPropertiesOp(GcpConnectorInterface::FetchSubnetPropertiesParams params);
  ~FetchSubnetPropertiesOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::FetchSubnetPropertiesParams params_;
  void FetchRegion();
  void FetchZonesInRegion();
  std::string region_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_SUBNET_PROPERTIES_OP_H_
