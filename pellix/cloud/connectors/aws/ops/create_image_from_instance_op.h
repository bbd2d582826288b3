// Makes a machine image of one instance without rebooting it (or adopts an
// image of the account with the requested name), waits until it is
// available and hands back its id and the snapshot behind /dev/sda1.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_IMAGE_FROM_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_IMAGE_FROM_INSTANCE_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int64(aws_connector_create_image_wait_limit_secs);

namespace Aws::EC2::Model {
class Image;
class Instance;
}

namespace tarvex::pellix::cloud::aws {

class CreateImageFromInstanceOp : public StorageOp {
 public:
  explicit CreateImageFromInstanceOp(records::CreateImageFromInstanceParams params);
  ~CreateImageFromInstanceOp() override;

 protected:
  void StartImpl() override;

 private:
  using ImageCb = std::function<void(std::shared_ptr<const Aws::EC2::Model::Image>)>;
  base::ErrorProto::Type ValidateRequest() const;
  // One image of the account by id, else by name; null when there is none.
  void FetchImageDescription(const std::string& image_id, const std::string& image_name,
                             ImageCb done);
  void FetchSourceInstance();
  void CreateImage(const Aws::EC2::Model::Instance& instance);
  void WaitForCompletion();

  records::CreateImageFromInstanceParams params_;
  std::string image_id_;
  int32_t retry_count_ = 0;
  int64_t wait_start_usecs_ = -1;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_IMAGE_FROM_INSTANCE_OP_H_
