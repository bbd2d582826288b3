// Deletes one named static address of a region; a missing one counts as
// deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_STATIC_INTERNAL_IP_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_STATIC_INTERNAL_IP_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DeleteStaticInternalIpOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string name;
    std::string region;
    std::string project_id;  // empty: the context's
  };

  explicit DeleteStaticInternalIpOp(Params params);
  ~DeleteStaticInternalIpOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteStaticInternalIp();

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_STATIC_INTERNAL_IP_OP_H_
