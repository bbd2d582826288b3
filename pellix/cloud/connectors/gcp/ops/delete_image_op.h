// Deletes one image of the context's project; a missing one counts as
// deleted. No wait.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_IMAGE_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DeleteImageOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string image_name;
  };

  explicit DeleteImageOp(Params params);
  ~DeleteImageOp() override;

 protected:
  void StartImpl() override;

 private:
  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_IMAGE_OP_H_
