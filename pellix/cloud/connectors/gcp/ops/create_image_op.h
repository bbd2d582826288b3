// Makes an image of the context's project from a raw disk file in a Cloud
// Storage bucket and waits until it is ready.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_IMAGE_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class CreateImageOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string bucket_name;
    std::string object_name;  // may hold slashes
    std::string image_name;
  };

  explicit CreateImageOp(Params params);
  ~CreateImageOp() override;

 protected:
  void StartImpl() override;

 private:
  void CheckImageStatus();

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_IMAGE_OP_H_
