// Deletes one object of a Cloud Storage bucket; a missing one counts as
// deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_OBJECT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_OBJECT_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class DeleteObjectOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string bucket_name;
    std::string object_name;  // may hold slashes
  };

  explicit DeleteObjectOp(Params params);
  ~DeleteObjectOp() override;

 protected:
  void StartImpl() override;

 private:
  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DELETE_OBJECT_OP_H_
