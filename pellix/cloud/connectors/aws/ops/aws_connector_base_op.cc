#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

#include <algorithm>
#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/UpdateStackResult.h"
#include "aws/cloudformation/model/ValidateTemplateResult.h"
#include "aws/core/auth/AWSCredentials.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/core/utils/threading/Executor.h"
#include "aws/ebs/EBSClient.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/Snapshot.h"
#include "aws/ec2/model/Tag.h"
#include "aws/iam/IAMClient.h"
#include "aws/identity-management/auth/STSAssumeRoleCredentialsProvider.h"
#include "aws/kms/KMSClient.h"
#include "aws/rds/RDSClient.h"
#include "aws/s3/S3Client.h"
#include "aws/ssm/SSMClient.h"
#include "aws/sts/STSClient.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/base/utils.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_http_rpc.h"
#include "pellix/cloud/connectors/aws/ops/aws_retry_strategy.h"
#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"
#include "pellix/cloud/connectors/aws/ops/stack_update_request.h"

DEFINE_int64(aws_connector_instance_wait_timeout_secs, 1800,
             "The time given for WaitInstance operation to wait for an instance to reach a "
             "certain instance state. If this is set to -1, then the timeout is disabled.");
DEFINE_int64(aws_connector_instance_pending_wait_timeout_secs, 300,
             "Maximum time we should wait at pending state after which we should timeout. If "
             "this is set to -1, then the timeout is disabled.");
DEFINE_int32(aws_connector_retry_interval_msecs, 5000,
             "The time after which retry is performed when waiting for AWS operations.");
DEFINE_int32(aws_connector_max_retries, 1,
             "Maximum number of times to retry in case of retryable errors");
DEFINE_int32(aws_ops_max_long_retries, 4000,
             "Maximum number of times to retry ops in case of long retryable errors.");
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
DEFINE_bool(pellix_aws_connector_crash_on_reaching_instance_state_failure, true,
            "This flag is for debugging purpose");
DEFINE_bool(pellix_aws_connector_keep_failed_status_instance, false,
            "This flag is for debugging purpose");
DEFINE_string(pellix_aws_default_aws_gov_cloud_region, "us-gov-west-1",
              "Default AWS Gov Cloud region.");
DEFINE_int64(pellix_aws_connector_min_curl_delay_ms, 30000, "Min delay during curl retries");
DEFINE_int64(pellix_aws_connector_max_curl_delay_ms, 60000,
             "Max possible delay during curl retries");
DEFINE_int32(pellix_aws_connector_max_aws_requests_limit, 50,
             "Max possible number of requests to Aws");
DEFINE_string(pellix_aws_default_c2s_region, "us-iso-east-1", "Default AWS C2S region.");
DEFINE_int32(pellix_aws_connector_pooled_executor_num_threads, 75,
             "Number of threads in the thread pool used by AWS SDK clients");
DEFINE_bool(pellix_aws_connector_verify_ssl, true, "Whether to verify SSL certificate validation.");
DEFINE_bool(pellix_aws_use_default_region_for_sts_assume_role, true,
            "Whether to use default region while creating STS client to do role chaining.");
DEFINE_int32(pellix_aws_connector_client_max_num_connections, 75,
             "Maximum number of HTTP connections to a single server used by the client.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

constexpr char kGovCloudIamEndpoint[] = "iam.us-gov.amazonaws.com";

template <typename ErrorT>
AwsErrorInfo Info(const Aws::Client::AWSError<ErrorT>& e) {
  return {static_cast<int>(e.GetErrorType()), e.GetExceptionName(), e.GetMessage()};
}

}  // namespace

AwsConnectorBaseOp::BaseParams AwsConnectorBaseOp::FromAWSBaseParams(
    const AWSConnectorBase::AWSBaseParams& base) {
  ProgressReporter reporter = base.progress_reporter;
  if (!reporter) reporter = [](const std::string&) {};
  return {base.base_op_context, base.connector_context, std::move(reporter)};
}

AwsConnectorBaseOp::AwsConnectorBaseOp(const AWSConnectorBase::AWSBaseParams& base)
    : AwsConnectorBaseOp(base.base_op_context, base.connector_context,
                         FromAWSBaseParams(base).progress_reporter) {}

AwsConnectorBaseOp::AwsConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                                       std::shared_ptr<ConnectorContext> connector_context,
                                       ProgressReporter progress_reporter)
    : BaseOp(std::move(context), true),
      base_connector_context_(std::move(connector_context)),
      progress_reporter_(std::move(progress_reporter)) {
  CHECK(context_);
  CHECK(!context_->mem_tracer_component.empty());
  CHECK(progress_reporter_);
  ProgressReporter reporter = [this, caller = std::move(progress_reporter_)](
                                  const std::string& text) {
    caller(text);
    MaybeRefreshOperationId(30, false);
  };
  muter_.Wrap(&reporter);
  progress_reporter_ = std::move(reporter);
  connector_context_ = std::dynamic_pointer_cast<AwsConnectorContext>(base_connector_context_);
  CHECK(connector_context_) << "connector context is not an AWS connector context";
  cloud_formation_client_map_ = connector_context_->cloud_formation_client_map();
  ssm_client_map_ = connector_context_->ssm_client_map();
  rds_client_map_ = connector_context_->rds_client_map();
  s3_client_map_ = connector_context_->s3_client_map();
  ec2_client_map_ = connector_context_->ec2_client_map();
  ebs_client_map_ = connector_context_->ebs_client_map();
}

AwsConnectorBaseOp::~AwsConnectorBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string AwsConnectorBaseOp::GetAwsClientDefaultRegion() const {
  switch (connector_context_->subscription_type()) {
    case kAWSCommercial:
      return FLAGS_pellix_aws_connector_default_region;
    case kAWSGovCloud:
      return FLAGS_pellix_aws_default_aws_gov_cloud_region;
    case kAWSC2S:
      return FLAGS_pellix_aws_default_c2s_region;
    default:
      LOG(FATAL) << "Unknown subscription type: "
                 << static_cast<int>(connector_context_->subscription_type());
  }
  return std::string();
}

Aws::Client::ClientConfiguration AwsConnectorBaseOp::CreateAwsClientConfig(
    const std::string& region_name) const {
  Aws::Client::ClientConfiguration config;
  config.region = region_name.empty() ? GetAwsClientDefaultRegion() : region_name;
  const AwsConnectorContext& ctx = *connector_context_;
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

std::shared_ptr<Aws::Auth::AWSCredentials> AwsConnectorBaseOp::GetKeyBasedCredentials() const {
  const AwsConnectorContext& ctx = *connector_context_;
  if (!ctx.access_key_id().empty()) {
    CHECK(!connector_context_->secret_access_key().empty());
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
AwsConnectorBaseOp::GetAssumeRoleCredentialsProvider(
    const Aws::Client::ClientConfiguration& config) const {
  auto sts = std::make_shared<Aws::STS::STSClient>(config);
  const AwsConnectorContext& ctx = *connector_context_;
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
std::shared_ptr<Client> AwsConnectorBaseOp::NewClient(
    const Aws::Client::ClientConfiguration& config) {
  if (auto keys = GetKeyBasedCredentials()) return std::make_shared<Client>(*keys, config);
  if (connector_context_->use_default_credentials()) return std::make_shared<Client>(config);
  CHECK(!connector_context_->iam_role_arn().empty())
      << "no access keys, secret-region credentials, default credentials or role";
  const Aws::Client::ClientConfiguration sts_config =
      FLAGS_pellix_aws_use_default_region_for_sts_assume_role ? CreateAwsClientConfig(std::string())
                                                              : config;
  return std::make_shared<Client>(GetAssumeRoleCredentialsProvider(sts_config), config);
}

// S3 clients never sign the payload and address buckets by virtual host.
template <>
std::shared_ptr<Aws::S3::S3Client> AwsConnectorBaseOp::NewClient<Aws::S3::S3Client>(
    const Aws::Client::ClientConfiguration& config) {
  using Policy = Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy;
  const auto regional = Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION::NOT_SET;
  if (auto keys = GetKeyBasedCredentials()) {
    return std::make_shared<Aws::S3::S3Client>(*keys, config, Policy::Never, true, regional);
  }
  if (connector_context_->use_default_credentials()) {
    return std::make_shared<Aws::S3::S3Client>(
        std::make_shared<Aws::Auth::DefaultAWSCredentialsProviderChain>(), config, Policy::Never,
        true, regional);
  }
  CHECK(!connector_context_->iam_role_arn().empty())
      << "no access keys, secret-region credentials, default credentials or role";
  const Aws::Client::ClientConfiguration sts_config =
      FLAGS_pellix_aws_use_default_region_for_sts_assume_role ? CreateAwsClientConfig(std::string())
                                                              : config;
  return std::make_shared<Aws::S3::S3Client>(GetAssumeRoleCredentialsProvider(sts_config), config,
                                             Policy::Never, true, regional);
}

template <typename Client>
std::shared_ptr<Client> AwsConnectorBaseOp::CachedClient(AwsClientMap<Client>* map,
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
  TracePrintf(false, "%s%s", creating_text, region.c_str());
  client = NewClient<Client>(CreateAwsClientConfig(region));
  map->Insert(region, client, true);
  return client;
}

std::shared_ptr<Aws::EC2::EC2Client> AwsConnectorBaseOp::GetEC2Client(std::string region_name) {
  CHECK(ec2_client_map_) << "EC2 client map should have been initialized with connector context";
  if (region_name.empty()) region_name = GetAwsClientDefaultRegion();
  return CachedClient(ec2_client_map_.get(), region_name, "EC2 client was not created for region: ",
                      false, "Creating New EC2 Client for region ");
}

std::shared_ptr<Aws::S3::S3Client> AwsConnectorBaseOp::GetS3Client(std::string region_name) {
  CHECK(s3_client_map_) << "S3 client map should have been initialized with connector context";
  if (region_name.empty()) region_name = GetAwsClientDefaultRegion();
  return CachedClient(s3_client_map_.get(), region_name, "S3 client was not created for region: ",
                      false, "Creating New S3 Client for region ");
}

std::shared_ptr<Aws::RDS::RDSClient> AwsConnectorBaseOp::GetRDSClient(std::string region_name) {
  CHECK(rds_client_map_) << "RDS client map should have been initialized with connector context";
  if (region_name.empty()) region_name = GetAwsClientDefaultRegion();
  return CachedClient(rds_client_map_.get(), region_name, "RDS client was not created for region: ",
                      true, "Creating New RDS Client for region ");
}

std::shared_ptr<Aws::CloudFormation::CloudFormationClient>
AwsConnectorBaseOp::GetCloudFormationClient(const std::string& region_name) {
  CHECK(cloud_formation_client_map_)
      << "Cloud formation client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return CachedClient(cloud_formation_client_map_.get(), region_name,
                      "Cloud formation client not created for region: ", false,
                      "Creating New Cloud formation Client for region ");
}

std::shared_ptr<Aws::SSM::SSMClient> AwsConnectorBaseOp::GetSSMClient(
    const std::string& region_name) {
  CHECK(ssm_client_map_) << "SSM client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return CachedClient(ssm_client_map_.get(), region_name, "SSM client not created for region: ",
                      false, "Creating New SSM client for region ");
}

std::shared_ptr<Aws::EBS::EBSClient> AwsConnectorBaseOp::GetEBSClient(
    const std::string& region_name) {
  CHECK(ebs_client_map_) << "EBS client map should have been initialized with connector context";
  CHECK(!region_name.empty());
  return CachedClient(ebs_client_map_.get(), region_name, "EBS client not created for region: ",
                      false, "Creating New EBS client for region ");
}

std::shared_ptr<Aws::KMS::KMSClient> AwsConnectorBaseOp::GetKMSClient(
    const std::string& region_name) {
  CHECK(!region_name.empty());
  LOG(INFO) << "Creating New KMS Client for region " << region_name;
  TracePrintf(false, "Creating New KMS Client for region %s", region_name.c_str());
  return NewClient<Aws::KMS::KMSClient>(CreateAwsClientConfig(region_name));
}

std::shared_ptr<Aws::IAM::IAMClient> AwsConnectorBaseOp::CreateIAMClient() {
  Aws::Client::ClientConfiguration config = CreateAwsClientConfig(std::string());
  if (connector_context_->subscription_type() == kAWSGovCloud && config.endpointOverride.empty()) {
    config.endpointOverride = kGovCloudIamEndpoint;
  }
  LOG(INFO) << "AWS client region: " << config.region << ", endpoint: " << config.endpointOverride;
  TracePrintf(false, "AWS client region: %s, endpoint: %s", config.region.c_str(),
              config.endpointOverride.c_str());
  return CreateIAMClient(config);
}

std::shared_ptr<Aws::EC2::EC2Client> AwsConnectorBaseOp::CreateEC2Client(
    const Aws::Client::ClientConfiguration& config) {
  return NewClient<Aws::EC2::EC2Client>(config);
}

std::shared_ptr<Aws::S3::S3Client> AwsConnectorBaseOp::CreateS3Client(
    const Aws::Client::ClientConfiguration& config) {
  return NewClient<Aws::S3::S3Client>(config);
}

std::shared_ptr<Aws::RDS::RDSClient> AwsConnectorBaseOp::CreateRDSClient(
    const Aws::Client::ClientConfiguration& config) {
  return NewClient<Aws::RDS::RDSClient>(config);
}

std::shared_ptr<Aws::IAM::IAMClient> AwsConnectorBaseOp::CreateIAMClient(
    const Aws::Client::ClientConfiguration& config) {
  return NewClient<Aws::IAM::IAMClient>(config);
}

std::string AwsConnectorBaseOp::GetEntityNameFromTags(std::vector<Aws::EC2::Model::Tag> tags) {
  for (const auto& tag : tags) {
    if (tag.GetKey() == "Name") return tag.GetValue();
  }
  return std::string();
}

ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::EC2::EC2Errors>& error) const {
  return ConvertAwsError(AwsService::kEC2, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::S3::S3Errors>& error) const {
  return ConvertAwsError(AwsService::kS3, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::IAM::IAMErrors>& error) const {
  return ConvertAwsError(AwsService::kIAM, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::KMS::KMSErrors>& error) const {
  return ConvertAwsError(AwsService::kKMS, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::EBS::EBSErrors>& error) const {
  return ConvertAwsError(AwsService::kEBS, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error) const {
  return ConvertAwsError(AwsService::kCloudFormation, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::SSM::SSMErrors>& error) const {
  return ConvertAwsError(AwsService::kSSM, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertAWSErrorToPellixError(
    const Aws::Client::AWSError<Aws::STS::STSErrors>& error) const {
  return ConvertAwsError(AwsService::kSTS, Info(error));
}
ErrorProto::Type AwsConnectorBaseOp::ConvertRDSErrorToPellixError(
    const Aws::Client::AWSError<Aws::RDS::RDSErrors>& error) const {
  return ConvertAwsError(AwsService::kRDS, Info(error));
}

bool AwsConnectorBaseOp::ShouldRetry(int32_t type) { return ShouldRetry(type, ++num_retries_); }

void AwsConnectorBaseOp::FailIamCall(const Aws::Client::AWSError<Aws::IAM::IAMErrors>& error,
                                     const char* format) {
  error_ = ConvertAWSErrorToPellixError(error);
  error_detail_ = StringPrintf(format, error_, error.GetMessage().c_str());
  LOG(ERROR) << error_detail_;
  Finish();
}

void AwsConnectorBaseOp::FailIamPageLimit(const char* format) {
  error_ = base::ErrorProto::kCloudInternalError;
  error_detail_ = StringPrintf(format, error_,
                               StringPrintf("the listing has more than %d pages",
                                            kMaxIamListPages).c_str());
  LOG(ERROR) << error_detail_;
  Finish();
}

void AwsConnectorBaseOp::FailStackCall(
    const Aws::Client::AWSError<Aws::CloudFormation::CloudFormationErrors>& error,
    const std::string& detail) {
  // CloudFormation answers a request about a stack that does not exist
  // as an invalid one.
  if (static_cast<int>(error.GetErrorType()) ==
      static_cast<int>(Aws::Client::CoreErrors::VALIDATION)) {
    error_ = base::ErrorProto::kNonExistent;
    Finish();
    return;
  }
  error_ = ConvertAWSErrorToPellixError(error);
  error_detail_ = detail;
  LOG(ERROR) << error_detail_;
  if (ShouldRetry()) {
    progress_reporter_("Retrying...");
    runner_->Add(Wrap([this] { StartImpl(); }), static_cast<int>(GetRetryDelayMsecs(num_retries_)));
    return;
  }
  Finish();
}

void AwsConnectorBaseOp::ValidateTemplateAndUpdateStack(
    const std::shared_ptr<Aws::CloudFormation::CloudFormationClient>& cf_client,
    const std::string& stack_name, const std::string& template_text, bool is_url,
    const std::string& template_file_path, std::function<void()> failed,
    std::function<void()> updated) {
  auto validated = cf_client->ValidateTemplate(MakeValidateTemplateRequest(template_text, is_url));
  if (!validated.IsSuccess()) {
    LOG(ERROR) << "Failed to validate cloud formation template with error: "
               << validated.GetError().GetMessage() << ", file path: " << template_file_path;
    error_ = base::ErrorProto::kInvalidRequest;
    error_detail_ = validated.GetError().GetMessage();
    failed();
    return;
  }
  progress_reporter_("Updating the stack using the template.");
  using Outcome = Aws::CloudFormation::Model::UpdateStackOutcome;
  cf_client->UpdateStackAsync(
      MakeUpdateStackRequest(stack_name, template_text, is_url),
      OnRunner<Outcome>([this, failed = std::move(failed),
                         updated = std::move(updated)](const Outcome& outcome) {
        MaybeRefreshOperationId(30, false);
        if (!outcome.IsSuccess()) {
          LOG(ERROR) << "Failed to update AWS stack with error: "
                     << outcome.GetError().GetMessage();
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = outcome.GetError().GetMessage();
          failed();
          return;
        }
        updated();
      }));
}

bool AwsConnectorBaseOp::ShouldRetry() {
  if (!ShouldRetry(error_)) return false;
  error_ = ErrorProto::kNoError;
  error_detail_.clear();
  return true;
}

int64_t AwsConnectorBaseOp::ElapsedSecs() const {
  return (WallTime::NowUsecs() - creation_usecs_) / 1000000;
}

int64_t AwsConnectorBaseOp::GetRetryDelayMsecs(int32_t percent, int64_t start_usecs) {
  return AwsProgressRetryDelayMsecs(percent, start_usecs, WallTime::NowUsecs());
}

std::shared_ptr<records::EBSSnapshot> AwsConnectorBaseOp::ExtractEBSSnapshotDetails(
    const Aws::EC2::Model::Snapshot& snapshot) {
  using records::EBSSnapshotState;
  using SnapshotState = Aws::EC2::Model::SnapshotState;
  auto out = std::make_shared<records::EBSSnapshot>();
  out->snapshot_id = snapshot.GetSnapshotId();
  out->volume_id = snapshot.GetVolumeId();
  out->volume_size_gib = snapshot.GetVolumeSize();
  // A percentage such as "45%".
  std::string progress = snapshot.GetProgress();
  if (!progress.empty() && progress.back() == '%') progress.pop_back();
  int64_t pct = -1;
  if (!progress.empty() && ToInteger(progress.c_str(), &pct) && pct >= 0 && pct <= 100) {
    out->progress_pct = static_cast<int32_t>(pct);
  }
  if (snapshot.StartTimeHasBeenSet()) {
    out->start_time_msecs = snapshot.GetStartTime().Millis();
    out->start_time = snapshot.GetStartTime().ToGmtString(Aws::Utils::DateFormat::RFC822);
  }
  switch (snapshot.GetState()) {
    case SnapshotState::pending: out->state = EBSSnapshotState::kPending; break;
    case SnapshotState::completed: out->state = EBSSnapshotState::kComplete; break;
    case SnapshotState::error: out->state = EBSSnapshotState::kError; break;
    case SnapshotState::NOT_SET: out->state = EBSSnapshotState::kNotSet; break;
    default: out->state = EBSSnapshotState::kUnknown; break;
  }
  out->state_message = snapshot.GetStateMessage();
  for (const auto& tag : snapshot.GetTags()) out->tags.push_back({tag.GetKey(), tag.GetValue()});
  return out;
}

bool AwsConnectorBaseOp::IsCheckAndSetPermissionError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  CHECK(rpc);
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (error_ == base::ErrorProto::kNoError) return false;
  const auto& response = *rpc->response();
  const int status = static_cast<int>(response.status_code());
  LOG(ERROR) << "Curl response status code: "
             << util::net::CurlHttpRpc::Response::StatusCodeToString(response.status_code())
             << " Error: " << error_;
  if (response.body_zcbuf()) {
    error_detail_ = StringPrintf("Unable to complete the task. RPC status: %d, response: %s",
                                 status, FetchResponseStr(rpc).c_str());
  } else if (error_ == base::ErrorProto::kPermissionDenied) {
    error_detail_ = "Invalid credentials provided.";
  } else {
    error_detail_ = StringPrintf("Unable to complete the task, rpc status: %d", status);
  }
  LOG(INFO) << error_detail_;
  TracePrintf(false, "%s", error_detail_.c_str());
  return true;
}

bool AwsConnectorBaseOp::IsCheckAndSetEmptyResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  CHECK(rpc);
  const auto& body = rpc->response()->body_zcbuf();
  if (body && body->size() > 0) return false;
  error_ = base::ErrorProto::kInvalidRequest;
  error_detail_ = "Got no response for a request.";
  LOG(ERROR) << error_detail_;
  TracePrintf(false, "%s", error_detail_.c_str());
  return true;
}

bool AwsConnectorBaseOp::IsCheckAndSetParseResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc, google::protobuf::Message* message) {
  CHECK(rpc);
  CHECK(message);
  const std::string text = FetchResponseStr(rpc);
  if (JsonUtil::JsonStringToProto(text, message, true)) {
    VLOG(1) << "Response: " << text;
    return false;
  }
  error_ = base::ErrorProto::kCloudInternalError;
  error_detail_ = "Unable to parse the response.";
  LOG(ERROR) << error_detail_ << ", response: " << text;
  TracePrintf(false, "%s, response: %s", error_detail_.c_str(), text.c_str());
  return true;
}

}  // namespace tarvex::pellix::cloud::aws
