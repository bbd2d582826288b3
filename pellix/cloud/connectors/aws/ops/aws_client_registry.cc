#include "pellix/cloud/connectors/aws/ops/aws_client_registry.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/core/auth/AWSCredentials.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/core/utils/threading/Executor.h"
#include "aws/ebs/EBSClient.h"
#include "aws/ec2/EC2Client.h"
#include "aws/iam/IAMClient.h"
#include "aws/identity-management/auth/STSAssumeRoleCredentialsProvider.h"
#include "aws/kms/KMSClient.h"
#include "aws/rds/RDSClient.h"
#include "aws/s3/S3Client.h"
#include "aws/ssm/SSMClient.h"
#include "aws/sts/STSClient.h"
#include "pellix/cloud/connectors/aws/ops/aws_retry_strategy.h"

DECLARE_int32(aws_connector_retry_interval_msecs);
DECLARE_int32(aws_connector_max_retries);

DEFINE_int64(pellix_aws_connector_connection_timeout_ms, 25000, "Connection timeout in milliseconds");
DEFINE_int64(pellix_aws_connector_request_timeout_ms, 25000, "Request timeout in milliseconds");
DEFINE_int64(pellix_aws_connector_whole_request_timeout_ms, 300000,
             "Longest time one AWS request may take in all, however slowly its answer "
             "trickles in; never less than --pellix_aws_connector_request_timeout_ms.");
DEFINE_int64(pellix_aws_connector_max_response_bytes, int64_t{64} << 20,
             "Largest AWS response body accepted; a larger one fails the call.");
DEFINE_int64(pellix_aws_assumerole_credential_load_freq_secs, 3600,
             "Assume role credential load frequency in seconds, the assumed credential will "
             "expire after this duration.");
DEFINE_string(pellix_aws_connector_default_region, "us-east-1",
              "Default region to use while getting available regions");
DEFINE_string(pellix_aws_default_aws_gov_cloud_region, "us-gov-west-1",
              "Default AWS Gov Cloud region.");
DEFINE_string(pellix_aws_default_c2s_region, "us-iso-east-1", "Default AWS C2S region.");
DEFINE_int32(pellix_aws_connector_pooled_executor_num_threads, 75,
             "Number of threads in the thread pool used by AWS SDK clients");
DEFINE_bool(pellix_aws_connector_verify_ssl, true, "Whether to verify SSL certificate validation.");
DEFINE_bool(pellix_aws_use_default_region_for_sts_assume_role, true,
            "Whether to use default region while creating STS client to do role chaining.");
DEFINE_int32(pellix_aws_connector_client_max_num_connections, 75,
             "Maximum number of HTTP connections to a single server used by the client.");

namespace tarvex::pellix::cloud::aws {

namespace {
constexpr char kGovCloudIamEndpoint[] = "iam.us-gov.amazonaws.com";
}  // namespace

AwsClientRegistry::AwsClientRegistry(std::shared_ptr<AwsConnectorContext> context, Trace trace)
    : context_(std::move(context)), trace_(std::move(trace)) {
  CHECK(context_);
}

void AwsClientRegistry::Traced(const std::string& text) const {
  if (trace_) trace_(text);
}

std::string AwsClientRegistry::DefaultRegion() const {
  switch (context_->subscription_type()) {
    case kAWSCommercial:
      return FLAGS_pellix_aws_connector_default_region;
    case kAWSGovCloud:
      return FLAGS_pellix_aws_default_aws_gov_cloud_region;
    case kAWSC2S:
      return FLAGS_pellix_aws_default_c2s_region;
    default:
      LOG(FATAL) << "Unknown subscription type: "
                 << static_cast<int>(context_->subscription_type());
  }
  return std::string();
}

Aws::Client::ClientConfiguration AwsClientRegistry::ClientConfig(
    const std::string& region_name) const {
  Aws::Client::ClientConfiguration config;
  config.region = region_name.empty() ? DefaultRegion() : region_name;
  const AwsConnectorContext& ctx = *context_;
  if (!ctx.proxy_host().empty()) {
    config.proxyHost = ctx.proxy_host();
    config.proxyPort = static_cast<unsigned>(ctx.proxy_port());
    if (!ctx.proxy_userid().empty() && !ctx.proxy_password().empty()) {
      config.proxyUserName = ctx.proxy_userid();
      config.proxyPassword = ctx.proxy_password();
    }
  }
  config.userAgent = ctx.is_managed_service() ? "APN/1.0 Tarvex/1.0 ZELVAAS/1.0"
                                              : "APN/1.0 Tarvex/1.0 Standard/1.0";
  config.verifySSL = FLAGS_pellix_aws_connector_verify_ssl;
  config.connectTimeoutMs = FLAGS_pellix_aws_connector_connection_timeout_ms;
  config.requestTimeoutMs = FLAGS_pellix_aws_connector_request_timeout_ms;
  config.httpRequestTimeoutMs = std::max(FLAGS_pellix_aws_connector_whole_request_timeout_ms,
                                         FLAGS_pellix_aws_connector_request_timeout_ms);
  config.maxResponseBytes = FLAGS_pellix_aws_connector_max_response_bytes;
  config.retryStrategy = std::make_shared<AwsRetryStrategy>(FLAGS_aws_connector_max_retries,
                                                            FLAGS_aws_connector_retry_interval_msecs);
  if (ctx.use_default_credentials()) {
    config.executor = std::make_shared<Aws::Utils::Threading::PooledThreadExecutor>(
        FLAGS_pellix_aws_connector_pooled_executor_num_threads,
        Aws::Utils::Threading::OverflowPolicy::QUEUE_TASKS_EVENLY_ACROSS_THREADS);
  }
  config.maxConnections = FLAGS_pellix_aws_connector_client_max_num_connections;
  return config;
}

std::shared_ptr<Aws::Auth::AWSCredentials> AwsClientRegistry::KeyCredentials() const {
  const AwsConnectorContext& ctx = *context_;
  if (!ctx.access_key_id().empty()) {
    CHECK(!context_->secret_access_key().empty());
    return std::make_shared<Aws::Auth::AWSCredentials>(ctx.access_key_id(),
                                                       ctx.secret_access_key());
  }
  if (ctx.subscription_type() == kAWSC2S) {
    return std::make_shared<Aws::Auth::AWSCredentials>(
        ctx.c2s_access_key_id(), ctx.c2s_secret_access_key(), ctx.c2s_session_token());
  }
  return nullptr;
}

std::shared_ptr<Aws::Auth::AWSCredentialsProvider>
AwsClientRegistry::AssumeRoleProvider(
    const Aws::Client::ClientConfiguration& config) const {
  auto sts = std::make_shared<Aws::STS::STSClient>(config);
  const AwsConnectorContext& ctx = *context_;
  if (!ctx.cp_iam_role_arn().empty()) {
    auto cp = std::make_shared<Aws::Auth::STSAssumeRoleCredentialsProvider>(
        ctx.cp_iam_role_arn(), std::string(), std::string(),
        FLAGS_pellix_aws_assumerole_credential_load_freq_secs, sts);
    sts = std::make_shared<Aws::STS::STSClient>(cp, config);
  }
  return std::make_shared<Aws::Auth::STSAssumeRoleCredentialsProvider>(
      ctx.iam_role_arn(), std::string(), std::string(),
      FLAGS_pellix_aws_assumerole_credential_load_freq_secs, sts);
}

template <typename Client>
std::shared_ptr<Client> AwsClientRegistry::New(
    const Aws::Client::ClientConfiguration& config) const {
  if (auto keys = KeyCredentials()) return std::make_shared<Client>(*keys, config);
  if (context_->use_default_credentials()) return std::make_shared<Client>(config);
  CHECK(!context_->iam_role_arn().empty())
      << "no access keys, secret-region credentials, default credentials or role";
  const Aws::Client::ClientConfiguration sts_config =
      FLAGS_pellix_aws_use_default_region_for_sts_assume_role ? ClientConfig(std::string())
                                                              : config;
  return std::make_shared<Client>(AssumeRoleProvider(sts_config), config);
}

// S3 clients never sign the payload and address buckets by virtual host.
template <>
std::shared_ptr<Aws::S3::S3Client> AwsClientRegistry::New<Aws::S3::S3Client>(
    const Aws::Client::ClientConfiguration& config) const {
  using Policy = Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy;
  const auto regional = Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION::NOT_SET;
  if (auto keys = KeyCredentials()) {
    return std::make_shared<Aws::S3::S3Client>(*keys, config, Policy::Never, true, regional);
  }
  if (context_->use_default_credentials()) {
    return std::make_shared<Aws::S3::S3Client>(
        std::make_shared<Aws::Auth::DefaultAWSCredentialsProviderChain>(), config, Policy::Never,
        true, regional);
  }
  CHECK(!context_->iam_role_arn().empty())
      << "no access keys, secret-region credentials, default credentials or role";
  const Aws::Client::ClientConfiguration sts_config =
      FLAGS_pellix_aws_use_default_region_for_sts_assume_role ? ClientConfig(std::string())
                                                              : config;
  return std::make_shared<Aws::S3::S3Client>(AssumeRoleProvider(sts_config), config,
                                             Policy::Never, true, regional);
}

template <typename Client>
std::shared_ptr<Client> AwsClientRegistry::Cached(AwsClientMap<Client>* map,
                                                         const std::string& region,
                                                         const char* missing_text,
                                                         bool missing_as_warning,
                                                         const char* creating_text) {
  std::shared_ptr<Client> client;
  {
    auto found = map->LookupLocked(region, &client, false);
    if (found.first) return client;
  }
  auto found = map->LookupLocked(region, &client, true);
  if (found.first) return client;
  if (missing_as_warning) {
    LOG(WARNING) << missing_text << region << ". Creating it now..";
  } else {
    LOG(INFO) << missing_text << region << ". Creating it now..";
  }
  LOG(INFO) << creating_text << region;
  Traced(std::string(creating_text) + region);
  client = New<Client>(ClientConfig(region));
  map->Insert(region, client, true);
  return client;
}

std::shared_ptr<Aws::EC2::EC2Client> AwsClientRegistry::EC2(std::string region_name) {
  CHECK(context_->ec2_client_map()) << "EC2 client map should have been initialized with connector context";
  if (region_name.empty()) region_name = DefaultRegion();
  return Cached(context_->ec2_client_map().get(), region_name, "EC2 client was not created for region: ",
                      false, "Creating New EC2 Client for region ");
}

std::shared_ptr<Aws::S3::S3Client> AwsClientRegistry::S3(std::string region_name) {
  CHECK(context_->s3_client_map()) << "S3 client map should have been initialized with connector context";
  if (region_name.empty()) region_name = DefaultRegion();
  return Cached(context_->s3_client_map().get(), region_name, "S3 client was not created for region: ",
                      false, "Creating New S3 Client for region ");
}

std::shared_ptr<Aws::RDS::RDSClient> AwsClientRegistry::RDS(std::string region_name) {
  CHECK(context_->rds_client_map()) << "RDS client map should have been initialized with connector context";
  if (region_name.empty()) region_name = DefaultRegion();
  return Cached(context_->rds_client_map().get(), region_name, "RDS client was not created for region: ",
                      true, "Creating New RDS Client for region ");
}

std::shared_ptr<Aws::CloudFormation::CloudFormationClient>
AwsClientRegistry::CloudFormation(const std::string& region_name) {
  CHECK(context_->cloud_formation_client_map())
      << "Cloud formation client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return Cached(context_->cloud_formation_client_map().get(), region_name,
                      "Cloud formation client not created for region: ", false,
                      "Creating New Cloud formation Client for region ");
}

std::shared_ptr<Aws::SSM::SSMClient> AwsClientRegistry::SSM(
    const std::string& region_name) {
  CHECK(context_->ssm_client_map()) << "SSM client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return Cached(context_->ssm_client_map().get(), region_name, "SSM client not created for region: ",
                      false, "Creating New SSM client for region ");
}

std::shared_ptr<Aws::EBS::EBSClient> AwsClientRegistry::EBS(
    const std::string& region_name) {
  CHECK(context_->ebs_client_map()) << "EBS client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return Cached(context_->ebs_client_map().get(), region_name, "EBS client not created for region: ",
                      false, "Creating New EBS client for region ");
}

std::shared_ptr<Aws::KMS::KMSClient> AwsClientRegistry::KMS(
    const std::string& region_name) {
  CHECK(!region_name.empty());
  LOG(INFO) << "Creating New KMS Client for region " << region_name;
  Traced("Creating New KMS Client for region " + region_name);
  return New<Aws::KMS::KMSClient>(ClientConfig(region_name));
}

std::shared_ptr<Aws::IAM::IAMClient> AwsClientRegistry::IAM() {
  Aws::Client::ClientConfiguration config = ClientConfig(std::string());
  if (context_->subscription_type() == kAWSGovCloud && config.endpointOverride.empty()) {
    config.endpointOverride = kGovCloudIamEndpoint;
  }
  LOG(INFO) << "AWS client region: " << config.region << ", endpoint: " << config.endpointOverride;
  Traced("AWS client region: " + config.region + ", endpoint: " + config.endpointOverride);
  return New<Aws::IAM::IAMClient>(config);
}

template std::shared_ptr<Aws::EC2::EC2Client> AwsClientRegistry::New<Aws::EC2::EC2Client>(
    const Aws::Client::ClientConfiguration&) const;
template std::shared_ptr<Aws::RDS::RDSClient> AwsClientRegistry::New<Aws::RDS::RDSClient>(
    const Aws::Client::ClientConfiguration&) const;
template std::shared_ptr<Aws::IAM::IAMClient> AwsClientRegistry::New<Aws::IAM::IAMClient>(
    const Aws::Client::ClientConfiguration&) const;

}  // namespace tarvex::pellix::cloud::aws
