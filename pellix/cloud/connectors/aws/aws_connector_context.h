// Connector context of one AWS account: credentials, subscription type,
// proxy settings, the per-region client caches shared by every operation on
// the account, and an HTTP client of its own.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_CONTEXT_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/thread/safe_sharded_hash_map.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"

DECLARE_bool(pellix_cloud_use_proxy_to_fetch_cluster_instance);

namespace Aws {
namespace EC2 {
class EC2Client;
}
namespace EBS {
class EBSClient;
}
namespace CloudFormation {
class CloudFormationClient;
}
namespace SSM {
class SSMClient;
}
namespace RDS {
class RDSClient;
}
namespace S3 {
class S3Client;
}
}  // namespace Aws

namespace tarvex::thread {
class EventDriver;
}
namespace tarvex::util::net {
class CurlNewHttpClient;
}

namespace tarvex::pellix::cloud::aws {

// Region name to the client of one service, 16 shards.
template <typename Client>
using AwsClientMap = thread::SafeShardedHashMap<std::string, std::shared_ptr<Client>, 16>;

class AwsConnectorContextInterface : public ConnectorContext {
 public:
  using ConnectorContext::ConnectorContext;
  ~AwsConnectorContextInterface() override;

  // Secret-region credentials are temporary and renewed by a refresh.
  bool NeedsRefresh() const override { return subscription_type() == kAWSC2S; }
  virtual SubscriptionType subscription_type() const = 0;
};

class AwsConnectorContext : public AwsConnectorContextInterface {
 public:
  using Ptr = std::shared_ptr<AwsConnectorContext>;

  AwsConnectorContext(std::string name, int64_t version, int32_t instance_id,
                      std::shared_ptr<thread::ClosureRunner> closure_runner,
                      std::shared_ptr<const AwsCredentials> aws_credentials, std::string proxy_host,
                      int32_t proxy_port, std::string proxy_userid, std::string proxy_password,
                      bool is_managed_service, bool use_default_credentials);
  ~AwsConnectorContext() override;

  AwsConnectorContext(const AwsConnectorContext&) = delete;
  AwsConnectorContext& operator=(const AwsConnectorContext&) = delete;

  SubscriptionType subscription_type() const override { return subscription_type_; }

  const std::shared_ptr<AwsClientMap<Aws::EC2::EC2Client>>& ec2_client_map() const {
    return ec2_client_map_;
  }
  const std::shared_ptr<AwsClientMap<Aws::EBS::EBSClient>>& ebs_client_map() const {
    return ebs_client_map_;
  }
  const std::shared_ptr<AwsClientMap<Aws::CloudFormation::CloudFormationClient>>&
  cloud_formation_client_map() const {
    return cloud_formation_client_map_;
  }
  const std::shared_ptr<AwsClientMap<Aws::SSM::SSMClient>>& ssm_client_map() const {
    return ssm_client_map_;
  }
  const std::shared_ptr<AwsClientMap<Aws::RDS::RDSClient>>& rds_client_map() const {
    return rds_client_map_;
  }
  const std::shared_ptr<AwsClientMap<Aws::S3::S3Client>>& s3_client_map() const {
    return s3_client_map_;
  }

  const std::string& access_key_id() const { return access_key_id_; }
  const std::string& secret_access_key() const { return secret_access_key_; }
  const std::string& iam_role_arn() const { return iam_role_arn_; }
  const std::string& cp_iam_role_arn() const { return cp_iam_role_arn_; }
  const std::string& proxy_host() const { return proxy_host_; }
  int32_t proxy_port() const { return proxy_port_; }
  const std::string& proxy_userid() const { return proxy_userid_; }
  const std::string& proxy_password() const { return proxy_password_; }
  bool is_managed_service() const { return is_managed_service_; }
  bool use_default_credentials() const { return use_default_credentials_; }
  const std::string& c2s_cap_base_url() const { return c2s_cap_base_url_; }
  const std::string& c2s_cap_agency() const { return c2s_cap_agency_; }
  const std::string& c2s_cap_mission() const { return c2s_cap_mission_; }
  const std::string& c2s_cap_role() const { return c2s_cap_role_; }
  const std::string& c2s_cap_password() const { return c2s_cap_password_; }
  const std::string& c2s_cap_server_ca_certificate() const {
    return c2s_cap_server_ca_certificate_;
  }
  const std::string& c2s_cap_client_certificate() const { return c2s_cap_client_certificate_; }
  const std::string& c2s_cap_client_private_key() const { return c2s_cap_client_private_key_; }
  const std::string& c2s_access_key_id() const { return c2s_access_key_id_; }
  const std::string& c2s_secret_access_key() const { return c2s_secret_access_key_; }
  const std::string& c2s_session_token() const { return c2s_session_token_; }
  int64_t c2s_expiration_secs() const { return c2s_expiration_secs_; }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return event_driver_; }
  const std::shared_ptr<util::net::CurlNewHttpClient>& curl_http_client() const {
    return curl_http_client_;
  }

  // Installs new temporary credentials and empties the six client caches so
  // that later lookups build clients with them.
  void SetC2SCredentials(std::string access_key_id, std::string secret_access_key,
                         std::string session_token, int64_t expiration_secs);

 private:
  std::shared_ptr<AwsClientMap<Aws::EC2::EC2Client>> ec2_client_map_;
  std::shared_ptr<AwsClientMap<Aws::EBS::EBSClient>> ebs_client_map_;
  std::shared_ptr<AwsClientMap<Aws::CloudFormation::CloudFormationClient>>
      cloud_formation_client_map_;
  std::shared_ptr<AwsClientMap<Aws::SSM::SSMClient>> ssm_client_map_;
  std::shared_ptr<AwsClientMap<Aws::RDS::RDSClient>> rds_client_map_;
  std::shared_ptr<AwsClientMap<Aws::S3::S3Client>> s3_client_map_;
  std::string access_key_id_;
  std::string secret_access_key_;
  std::string iam_role_arn_;
  std::string cp_iam_role_arn_;
  SubscriptionType subscription_type_ = kAWSCommercial;
  std::string proxy_host_;
  int32_t proxy_port_ = -1;
  std::string proxy_userid_;
  std::string proxy_password_;
  bool is_managed_service_ = false;
  bool use_default_credentials_ = false;
  std::string c2s_cap_base_url_;
  std::string c2s_cap_agency_;
  std::string c2s_cap_mission_;
  std::string c2s_cap_role_;
  std::string c2s_cap_password_;
  std::string c2s_cap_server_ca_certificate_;
  std::string c2s_cap_client_certificate_;
  std::string c2s_cap_client_private_key_;
  std::string c2s_access_key_id_;
  std::string c2s_secret_access_key_;
  std::string c2s_session_token_;
  int64_t c2s_expiration_secs_ = 0;
  std::shared_ptr<thread::EventDriver> event_driver_;
  std::shared_ptr<util::net::CurlNewHttpClient> curl_http_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_CONTEXT_H_
