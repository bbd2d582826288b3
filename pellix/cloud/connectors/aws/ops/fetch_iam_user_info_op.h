// Who the connector's credentials act as: the configured IAM role, the
// secret-region service's identity, or else the IAM user that GetUser names.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_INFO_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchIAMUserInfoOp : public AwsConnectorBaseOp {
 public:
  explicit FetchIAMUserInfoOp(records::FetchIAMUserInfoParams params);
  ~FetchIAMUserInfoOp() override;

  // The IAM user name for later IAM user calls; set on success.
  const std::string& user_name() const { return user_name_; }

  // The account id and the resource name of an ARN
  // (arn:aws:iam::ACCOUNT:user/division/alice gives ACCOUNT/division/alice);
  // empty when the ARN has fewer than six ':' fields.
  static std::string GetUserName(const std::string& arn);
  // The account id (fifth field) of an ARN; empty when it has fewer than five.
  static std::string GetAccountId(const std::string& arn);

 protected:
  void StartImpl() override;

 private:
  std::string GetC2SUserName() const;

  records::FetchIAMUserInfoParams params_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
  std::string user_name_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_IAM_USER_INFO_OP_H_
