// Argument and result records of the IAM, S3, run-command and tagging
// operations of the AWS connector.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IAM_S3_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IAM_S3_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvane/connectors/aws/aws_param.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/iam_call_records.h"
#include "pellix/cloud/connectors/aws/s3_call_records.h"
#include "pellix/cloud/connectors/aws/ssm_call_records.h"

namespace tarvex::pellix::cloud::aws::records {

using DescribeS3BucketsResult = ::tarvex::morvane::aws::DescribeS3BucketsResult;
using S3BucketInfo = ::tarvex::morvane::aws::S3BucketInfo;

struct FetchIAMUserInfoResult {
  std::string user_name;
  std::string arn;
};

struct FetchIAMUserInfoParams {
  AWSBaseParams base;
  std::shared_ptr<FetchIAMUserInfoResult> result;
  // With a configured role, the account id stands in for the user name.
  bool use_account_id_as_display_name = false;
};

struct CreateS3BucketParams {
  AWSBaseParams base;
  std::string region_name;
  std::string bucket_name;
};

struct CreateObjectParams {
  AWSBaseParams base;
  std::string bucket_name;
  std::string region_name;
  std::string object_key;
  std::string object_content;
};

struct SSMSendCommandResult {
  std::string command_id;
};

struct SSMSendCommandParams {
  AWSBaseParams base;
  std::string region_name;
  std::vector<std::string> instance_ids;
  std::string document_name;
  // When set with exactly one instance, an earlier command of the same
  // document carrying this comment is reported instead of sending again.
  std::string comment;
  std::unordered_map<std::string, std::vector<std::string>> parameters;
  std::shared_ptr<SSMSendCommandResult> result;
};

struct SetResourcesTagsParams {
  AWSBaseParams base;
  std::string region_name;
  std::vector<std::string> resource_ids;
  std::vector<Tag> tags;
};

struct SetRoleTagsParams {
  AWSBaseParams base;
  std::string bucket_name;
  std::string region_name;
  // Empty: the VM import role of bucket_name.
  std::string role_name;
  std::vector<Tag> tags;
};

struct SetS3BucketTagsParams {
  AWSBaseParams base;
  std::string bucket_name;
  std::string region_name;
  std::vector<Tag> tags;
};

struct CreateInstanceProfileParams {
  AWSBaseParams base;
  std::string profile_name;
  // Empty: no role is added.
  std::string role_name;
};

struct CreateRoleParams {
  AWSBaseParams base;
  std::string role_name;
  // An AWS-managed policy name.
  std::string policy_name;
  // Empty: no instance profile is made.
  std::string profile_name;
};

struct DescribeS3BucketsParams {
  AWSBaseParams base;
  std::string region_name;
  std::shared_ptr<DescribeS3BucketsResult> result;
};

}  // namespace tarvex::pellix::cloud::aws::records

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_RECORDS_IAM_S3_H_
