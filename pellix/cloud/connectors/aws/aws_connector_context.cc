#include "pellix/cloud/connectors/aws/aws_connector_context.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/thread/event_driver.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_bool(pellix_cloud_use_proxy_to_fetch_cluster_instance, false,
            "This determines whether we should use proxy server(if provided) to fetch the "
            "cluster instance details.");

namespace tarvex::pellix::cloud::aws {

namespace {
constexpr int kCacheBuckets = 5;
}  // namespace

AwsConnectorContextInterface::~AwsConnectorContextInterface() = default;

AwsConnectorContext::AwsConnectorContext(
    std::string name, int64_t version, int32_t instance_id,
    std::shared_ptr<thread::ClosureRunner> closure_runner,
    std::shared_ptr<const AwsCredentials> aws_credentials, std::string proxy_host,
    int32_t proxy_port, std::string proxy_userid, std::string proxy_password,
    bool is_managed_service, bool use_default_credentials)
    : AwsConnectorContextInterface(std::move(name), version, instance_id,
                                   std::move(closure_runner)) {
  CHECK(aws_credentials);
  const AwsCredentials& c = *aws_credentials;
  access_key_id_ = c.access_key_id();
  secret_access_key_ = c.secret_access_key();
  iam_role_arn_ = c.iam_role_arn();
  cp_iam_role_arn_ = c.cp_iam_role_arn();
  subscription_type_ = static_cast<SubscriptionType>(c.subscription_type());
  proxy_host_ = std::move(proxy_host);
  proxy_port_ = proxy_port;
  proxy_userid_ = std::move(proxy_userid);
  proxy_password_ = std::move(proxy_password);
  is_managed_service_ = is_managed_service;
  use_default_credentials_ = use_default_credentials;
  const C2SCAPServerInfo& cap = c.c2s_server_cap_info();
  c2s_cap_base_url_ = cap.base_url();
  c2s_cap_agency_ = cap.agency();
  c2s_cap_mission_ = cap.mission();
  c2s_cap_role_ = cap.role();
  c2s_cap_password_ = cap.decrypted_password();
  c2s_cap_server_ca_certificate_ = cap.server_ca_certificate();
  c2s_cap_client_certificate_ = cap.client_certificate();
  c2s_cap_client_private_key_ = cap.client_private_key();

  CHECK(!access_key_id_.empty() || !iam_role_arn_.empty() || !c2s_cap_role_.empty());
  if (!access_key_id_.empty()) CHECK(!secret_access_key_.empty());
  if (!c2s_cap_role_.empty()) {
    CHECK(!c2s_cap_base_url_.empty());
    CHECK(!c2s_cap_agency_.empty());
    CHECK(!c2s_cap_mission_.empty());
    CHECK(!c2s_cap_password_.empty());
    CHECK(!c2s_cap_server_ca_certificate_.empty());
    CHECK(!c2s_cap_client_certificate_.empty());
    CHECK(!c2s_cap_client_private_key_.empty());
  }
  LOG(INFO) << "Creating Pellix AWS connector context with version: " << version
            << ", instance_id: " << instance_id
            << ", subscription_type: " << static_cast<int>(subscription_type_);

  event_driver_ = std::make_shared<thread::EventDriver>(1, std::string(), 1);
  util::net::CurlHttpClientInterface::Params params;
  params.num_executors = 1;
  if (FLAGS_pellix_cloud_use_proxy_to_fetch_cluster_instance && !proxy_host_.empty()) {
    params.proxy_host = proxy_host_;
    params.proxy_port = proxy_port_;
    if (!proxy_userid_.empty() && !proxy_password_.empty()) {
      params.proxy_username = proxy_userid_;
      params.proxy_password = proxy_password_;
    }
  }
  curl_http_client_ = std::make_shared<util::net::CurlNewHttpClient>(event_driver_, params);

  ec2_client_map_ = std::make_shared<AwsClientMap<Aws::EC2::EC2Client>>(kCacheBuckets);
  rds_client_map_ = std::make_shared<AwsClientMap<Aws::RDS::RDSClient>>(kCacheBuckets);
  ebs_client_map_ = std::make_shared<AwsClientMap<Aws::EBS::EBSClient>>(kCacheBuckets);
  ssm_client_map_ = std::make_shared<AwsClientMap<Aws::SSM::SSMClient>>(kCacheBuckets);
  cloud_formation_client_map_ =
      std::make_shared<AwsClientMap<Aws::CloudFormation::CloudFormationClient>>(kCacheBuckets);
  s3_client_map_ = std::make_shared<AwsClientMap<Aws::S3::S3Client>>(kCacheBuckets);
}

AwsConnectorContext::~AwsConnectorContext() = default;

void AwsConnectorContext::SetC2SCredentials(std::string access_key_id,
                                            std::string secret_access_key,
                                            std::string session_token, int64_t expiration_secs) {
  c2s_access_key_id_ = std::move(access_key_id);
  c2s_secret_access_key_ = std::move(secret_access_key);
  c2s_session_token_ = std::move(session_token);
  c2s_expiration_secs_ = expiration_secs;
  ec2_client_map_->Clear();
  ebs_client_map_->Clear();
  cloud_formation_client_map_->Clear();
  ssm_client_map_->Clear();
  rds_client_map_->Clear();
  s3_client_map_->Clear();
}

}  // namespace tarvex::pellix::cloud::aws
