// Fetches temporary AWS credentials of a secret-region account from its
// credential service over mutually authenticated HTTPS and stores them in
// the connector context.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_REFRESH_C2S_CREDENTIALS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_REFRESH_C2S_CREDENTIALS_OP_H_

#include <functional>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_int32(pellix_cloud_aws_fetch_c2s_credentials_timeout_msecs);
DECLARE_int32(pellix_c2s_token_duration);
DECLARE_int32(pellix_c2s_num_max_retries);
DECLARE_string(pellix_data_dir_path);
DECLARE_string(pellix_c2s_certs_parent_folder);
DECLARE_string(pellix_c2s_url_prefix);

namespace tarvex::pellix::cloud::aws {

class RefreshC2SCredentialsOp : public AwsConnectorBaseOp {
 public:
  explicit RefreshC2SCredentialsOp(BaseParams params);
  // From the head of a connector record.
  explicit RefreshC2SCredentialsOp(const AWSConnectorBase::AWSBaseParams& params);
  ~RefreshC2SCredentialsOp() override;

  // The directory of the certificate files and the request URL.
  std::string CertificateDir() const;
  std::string RequestUrl() const;

  // Whether the error-injection site of the credential fetch fires now.
  static bool MaybeInjectError();

 protected:
  void StartImpl() override;

 private:
  using StepDone = std::function<void(int32_t type, std::string detail)>;
  void CreateCertificateFiles(StepDone done);
  void FetchTokens(StepDone done);
  void RemoveCertificateFiles();

  BaseParams params_;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_REFRESH_C2S_CREDENTIALS_OP_H_
