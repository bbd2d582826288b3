// Adds tags to one S3 bucket: reads its tag set, merges the given tags into
// it under AWS's tag rules and writes the whole set back.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_S3_BUCKET_TAGS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_S3_BUCKET_TAGS_OP_H_

#include <memory>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class SetS3BucketTagsOp : public AwsConnectorBaseOp {
 public:
  explicit SetS3BucketTagsOp(records::SetS3BucketTagsParams params);
  ~SetS3BucketTagsOp() override;

  // The set to write: the bucket's tags in their order (each key once, at
  // most 50), then the given tags that pass the tag rules. A given key the
  // bucket already has keeps the bucket's value.
  static std::vector<records::Tag> MergeTags(const std::vector<records::Tag>& current,
                                             const std::vector<records::Tag>& provided);

 protected:
  void StartImpl() override;

 private:
  void SetS3BucketTags();

  records::SetS3BucketTagsParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
  // The bucket's tags as read; a retried write merges from them again.
  std::vector<records::Tag> current_tags_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_SET_S3_BUCKET_TAGS_OP_H_
