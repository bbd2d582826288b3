// Launches one instance from a machine image with the network and sizing
// settings of a source instance, and stops it once it is up when asked.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_LAUNCH_VM_FROM_EXPORTED_IMAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_LAUNCH_VM_FROM_EXPORTED_IMAGE_OP_H_

#include <string>

#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::EC2::Model {
class Instance;
}

namespace tarvex::pellix::cloud::aws {

class LaunchVMFromExportedImageOp : public StorageOp {
 public:
  explicit LaunchVMFromExportedImageOp(records::LaunchVMFromExportedImageParams params);
  ~LaunchVMFromExportedImageOp() override;

 protected:
  void StartImpl() override;

 private:
  base::ErrorProto::Type ValidateRequest() const;
  void FetchSourceInstance();
  void CreateVM(const Aws::EC2::Model::Instance& source);
  void StopVM();

  records::LaunchVMFromExportedImageParams params_;
  std::string launched_instance_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_LAUNCH_VM_FROM_EXPORTED_IMAGE_OP_H_
