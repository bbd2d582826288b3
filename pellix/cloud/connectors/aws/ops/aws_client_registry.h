// The service clients of one account: one client per service and region,
// made on first use and kept in the connector context's caches (KMS and IAM
// clients are made anew for each ask), all made with the settings of
// ClientConfig and the account's credentials.
//
// Threads: any; the caches lock. The trace callback, when set, runs on the
// caller's thread each time a client is made.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CLIENT_REGISTRY_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CLIENT_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "aws/core/client/ClientConfiguration.h"
#include "pellix/cloud/connectors/aws/aws_connector_context.h"

DECLARE_int64(pellix_aws_connector_connection_timeout_ms);
DECLARE_int64(pellix_aws_connector_request_timeout_ms);
DECLARE_int64(pellix_aws_assumerole_credential_load_freq_secs);
DECLARE_string(pellix_aws_connector_default_region);
DECLARE_string(pellix_aws_default_aws_gov_cloud_region);
DECLARE_string(pellix_aws_default_c2s_region);
DECLARE_int32(pellix_aws_connector_pooled_executor_num_threads);
DECLARE_bool(pellix_aws_connector_verify_ssl);
DECLARE_bool(pellix_aws_use_default_region_for_sts_assume_role);
DECLARE_int32(pellix_aws_connector_client_max_num_connections);
DECLARE_int64(pellix_aws_connector_whole_request_timeout_ms);
DECLARE_int64(pellix_aws_connector_max_response_bytes);

namespace Aws {
namespace Auth {
class AWSCredentials;
class AWSCredentialsProvider;
}  // namespace Auth
namespace IAM {
class IAMClient;
}
namespace KMS {
class KMSClient;
}
}  // namespace Aws

namespace tarvex::pellix::cloud::aws {

class AwsClientRegistry {
 public:
  using Trace = std::function<void(const std::string&)>;

  AwsClientRegistry(std::shared_ptr<AwsConnectorContext> context, Trace trace);

  // The region of an empty region name: by the account's subscription.
  std::string DefaultRegion() const;
  // Client settings for a region (empty: the default region).
  Aws::Client::ClientConfiguration ClientConfig(const std::string& region_name) const;
  // Access keys, or the current secret-region temporary keys; null if none.
  std::shared_ptr<Aws::Auth::AWSCredentials> KeyCredentials() const;
  std::shared_ptr<Aws::Auth::AWSCredentialsProvider> AssumeRoleProvider(
      const Aws::Client::ClientConfiguration& config) const;

  // A new client with 'config' and the account's credentials.
  template <typename Client>
  std::shared_ptr<Client> New(const Aws::Client::ClientConfiguration& config) const;

  // Cached per region; an empty region means the default region.
  std::shared_ptr<Aws::EC2::EC2Client> EC2(std::string region_name);
  std::shared_ptr<Aws::S3::S3Client> S3(std::string region_name);
  std::shared_ptr<Aws::RDS::RDSClient> RDS(std::string region_name);
  // Cached per region; the region must be given.
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> CloudFormation(
      const std::string& region_name);
  std::shared_ptr<Aws::SSM::SSMClient> SSM(const std::string& region_name);
  std::shared_ptr<Aws::EBS::EBSClient> EBS(const std::string& region_name);
  // A new client on every call.
  std::shared_ptr<Aws::KMS::KMSClient> KMS(const std::string& region_name);
  std::shared_ptr<Aws::IAM::IAMClient> IAM();

 private:
  template <typename Client>
  std::shared_ptr<Client> Cached(AwsClientMap<Client>* map, const std::string& region,
                                 const char* missing_text, bool missing_as_warning,
                                 const char* creating_text);
  void Traced(const std::string& text) const;

  const std::shared_ptr<AwsConnectorContext> context_;
  const Trace trace_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_CLIENT_REGISTRY_H_
