// Makes sure the IAM role that the VM import service assumes exists with an
// inline policy that grants what an import needs: reading the import bucket
// (when there is one), the EC2 snapshot and image actions and the KMS
// actions. Never deletes or narrows anything.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VMIMPORT_ROLE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VMIMPORT_ROLE_OP_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_bool(aws_connector_skip_creating_policy_if_role_exists);
DECLARE_int32(aws_connector_max_wait_search_role_retries);

namespace Aws::IAM {
class IAMClient;
}

namespace tarvex::pellix::cloud::aws {

class CreateVMImportRoleOp : public StorageOp {
 public:
  explicit CreateVMImportRoleOp(records::CreateVMImportRoleParams params);
  ~CreateVMImportRoleOp() override;

  // True when the inline policy 'existing' must be written; the document to
  // write is then in *out. Without a bucket no S3 statement is needed.
  static bool GetUpdatedVMImportPolicy(const std::string& existing, const std::string& bucket_arn,
                                       std::string* out);

 protected:
  void StartImpl() override;

 private:
  void SearchVMImportRole();
  void CreateVMImportRole();
  void GetVMImportRolePolicy();
  void MaybeCreateVMImportRolePolicy();
  void WaitAndSearchRole();
  // A failed step: its detail, then a retry of 'step' or the end.
  template <typename ErrorT>
  void StepFailed(const Aws::Client::AWSError<ErrorT>& error, const char* prefix,
                  const char* retry_text, std::function<void()> step);

  records::CreateVMImportRoleParams params_;
  std::string bucket_arn_;
  std::string policy_name_;
  std::shared_ptr<Aws::IAM::IAMClient> iam_client_;
  std::string existing_policy_;
  int32_t num_search_role_attempts_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_VMIMPORT_ROLE_OP_H_
