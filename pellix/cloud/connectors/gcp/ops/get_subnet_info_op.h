// Reads one Compute Engine subnetwork ("<name>" in the credentials' project,
// or "<project>/<name>" in another one, a shared VPC's host project for
// instance), with the connector's retry rules.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_SUBNET_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_SUBNET_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

class GetSubnetInfoOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string subnet;
    std::string region;
  };

  explicit GetSubnetInfoOp(Params params);
  ~GetSubnetInfoOp() override;

  // Null until an answer came without error.
  const std::shared_ptr<GetSubnetInfoResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  const Params params_;
  std::shared_ptr<GetSubnetInfoResult> result_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GET_SUBNET_INFO_OP_H_
