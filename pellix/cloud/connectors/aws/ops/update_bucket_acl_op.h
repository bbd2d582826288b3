// Lets the VM export service write into an S3 bucket: gives each configured
// export-service account FULL_CONTROL, keeping the grants the bucket has.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_BUCKET_ACL_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_BUCKET_ACL_OP_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_string(aws_connector_export_acl_grantees);

namespace Aws::S3 {
class S3Client;
}

namespace tarvex::pellix::cloud::aws {

class UpdateBucketAclOp : public StorageOp {
 public:
  explicit UpdateBucketAclOp(records::UpdateBucketAclParams params);
  ~UpdateBucketAclOp() override;

 protected:
  void StartImpl() override;

 private:
  // The grant lists by permission ("FULL_CONTROL", "READ", ...), each a list
  // of grant items such as "id=..." or "uri=...".
  void UpdateBucketAcl(const std::map<std::string, std::vector<std::string>>& grants);

  records::UpdateBucketAclParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_UPDATE_BUCKET_ACL_OP_H_
