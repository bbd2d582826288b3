// Deregisters one machine image; an image that is not there counts as done.
// Its snapshots are left as they are.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DEREGISTER_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DEREGISTER_IMAGE_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class DeregisterImageOp : public StorageOp {
 public:
  explicit DeregisterImageOp(records::DeregisterImageParams params);
  ~DeregisterImageOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeregisterImage();

  records::DeregisterImageParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DEREGISTER_IMAGE_OP_H_
