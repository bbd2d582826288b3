// Registers a machine image whose volumes are existing EBS snapshots; a name
// already taken counts as done, with the id that AWS names.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_REGISTER_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_REGISTER_IMAGE_OP_H_

#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(aws_ami_id_length);

namespace tarvex::pellix::cloud::aws {

class RegisterImageOp : public StorageOp {
 public:
  explicit RegisterImageOp(records::RegisterImageParams params);
  ~RegisterImageOp() override;

  // The image id that an already-exists message names after " ami-"; empty
  // when it names none.
  static std::string ImageIdOf(const std::string& message);

 protected:
  void StartImpl() override;

 private:
  records::RegisterImageParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_REGISTER_IMAGE_OP_H_
