// Reserves one internal IP of a subnetwork as a named static address of a
// region.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_STATIC_INTERNAL_IP_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_STATIC_INTERNAL_IP_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class CreateStaticInternalIpOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string ip_address;
    std::string name;
    std::string region;
    std::string subnet_name;
    std::string project_id;         // of the address; empty: the context's
    std::string subnet_project_id;  // of the subnetwork; empty: the context's
  };

  explicit CreateStaticInternalIpOp(Params params);
  ~CreateStaticInternalIpOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateStaticInternalIp();

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_STATIC_INTERNAL_IP_OP_H_
