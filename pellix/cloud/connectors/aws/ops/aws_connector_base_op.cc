#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/core/auth/AWSCredentials.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/ebs/EBSClient.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/Snapshot.h"
#include "aws/ec2/model/Tag.h"
#include "aws/iam/IAMClient.h"
#include "aws/kms/KMSClient.h"
#include "aws/rds/RDSClient.h"
#include "aws/s3/S3Client.h"
#include "aws/ssm/SSMClient.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/base/utils.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_http_rpc.h"
#include "pellix/cloud/connectors/aws/ops/curl_rpc_retry_helper.h"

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
DEFINE_bool(pellix_aws_connector_crash_on_reaching_instance_state_failure, true,
            "This flag is for debugging purpose");
DEFINE_bool(pellix_aws_connector_keep_failed_status_instance, false,
            "This flag is for debugging purpose");
DEFINE_int64(pellix_aws_connector_min_curl_delay_ms, 30000, "Min delay during curl retries");
DEFINE_int64(pellix_aws_connector_max_curl_delay_ms, 60000,
             "Max possible delay during curl retries");
DEFINE_int32(pellix_aws_connector_max_aws_requests_limit, 50,
             "Max possible number of requests to Aws");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

std::shared_ptr<AwsConnectorContext> AwsContextOf(const std::shared_ptr<ConnectorContext>& context) {
  auto aws = std::dynamic_pointer_cast<AwsConnectorContext>(context);
  CHECK(aws) << "connector context is not an AWS connector context";
  return aws;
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
      connector_context_(AwsContextOf(base_connector_context_)),
      call_({this, &muter_, [this] { Finish(); }},
            std::move(progress_reporter)),
      clients_(connector_context_,
               [this](const std::string& text) { TracePrintf(false, "%s", text.c_str()); }) {
  CHECK(context_);
  CHECK(!context_->mem_tracer_component.empty());
  progress_reporter_ = call_.reporter();
}

AwsConnectorBaseOp::~AwsConnectorBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void AwsConnectorBaseOp::Finish() {
  misc::BaseOp::error_ = call_.error();
  misc::BaseOp::error_detail_ = call_.error_detail();
  misc::BaseOp::Finish();
}

std::string AwsConnectorBaseOp::GetAwsClientDefaultRegion() const {
  return clients_.DefaultRegion();
}

Aws::Client::ClientConfiguration AwsConnectorBaseOp::CreateAwsClientConfig(
    const std::string& region_name) const {
  return clients_.ClientConfig(region_name);
}

std::shared_ptr<Aws::Auth::AWSCredentials> AwsConnectorBaseOp::GetKeyBasedCredentials() const {
  return clients_.KeyCredentials();
}

std::shared_ptr<Aws::Auth::AWSCredentialsProvider>
AwsConnectorBaseOp::GetAssumeRoleCredentialsProvider(
    const Aws::Client::ClientConfiguration& config) const {
  return clients_.AssumeRoleProvider(config);
}

std::shared_ptr<Aws::EC2::EC2Client> AwsConnectorBaseOp::GetEC2Client(std::string region_name) {
  return clients_.EC2(std::move(region_name));
}

std::shared_ptr<Aws::S3::S3Client> AwsConnectorBaseOp::GetS3Client(std::string region_name) {
  return clients_.S3(std::move(region_name));
}

std::shared_ptr<Aws::RDS::RDSClient> AwsConnectorBaseOp::GetRDSClient(std::string region_name) {
  return clients_.RDS(std::move(region_name));
}

std::shared_ptr<Aws::CloudFormation::CloudFormationClient>
AwsConnectorBaseOp::GetCloudFormationClient(const std::string& region_name) {
  return clients_.CloudFormation(region_name);
}

std::shared_ptr<Aws::SSM::SSMClient> AwsConnectorBaseOp::GetSSMClient(
    const std::string& region_name) {
  return clients_.SSM(region_name);
}

std::shared_ptr<Aws::EBS::EBSClient> AwsConnectorBaseOp::GetEBSClient(
    const std::string& region_name) {
  return clients_.EBS(region_name);
}

std::shared_ptr<Aws::KMS::KMSClient> AwsConnectorBaseOp::GetKMSClient(
    const std::string& region_name) {
  return clients_.KMS(region_name);
}

std::shared_ptr<Aws::IAM::IAMClient> AwsConnectorBaseOp::CreateIAMClient() {
  return clients_.IAM();
}

std::shared_ptr<Aws::EC2::EC2Client> AwsConnectorBaseOp::CreateEC2Client(
    const Aws::Client::ClientConfiguration& config) {
  return clients_.New<Aws::EC2::EC2Client>(config);
}

std::shared_ptr<Aws::S3::S3Client> AwsConnectorBaseOp::CreateS3Client(
    const Aws::Client::ClientConfiguration& config) {
  return clients_.New<Aws::S3::S3Client>(config);
}

std::shared_ptr<Aws::RDS::RDSClient> AwsConnectorBaseOp::CreateRDSClient(
    const Aws::Client::ClientConfiguration& config) {
  return clients_.New<Aws::RDS::RDSClient>(config);
}

std::shared_ptr<Aws::IAM::IAMClient> AwsConnectorBaseOp::CreateIAMClient(
    const Aws::Client::ClientConfiguration& config) {
  return clients_.New<Aws::IAM::IAMClient>(config);
}

std::string AwsConnectorBaseOp::GetEntityNameFromTags(std::vector<Aws::EC2::Model::Tag> tags) {
  for (const auto& tag : tags) {
    if (tag.GetKey() == "Name") return tag.GetValue();
  }
  return std::string();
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
  call_.set_error(base::Error::FromCurlHttpRpc(rpc));
  if (call_.error() == base::ErrorProto::kNoError) return false;
  const auto& response = *rpc->response();
  const int status = static_cast<int>(response.status_code());
  LOG(ERROR) << "Curl response status code: "
             << util::net::CurlHttpRpc::Response::StatusCodeToString(response.status_code())
             << " Error: " << call_.error();
  if (response.body_zcbuf()) {
    call_.set_error_detail(StringPrintf("Unable to complete the task. RPC status: %d, response: %s",
                                        status, FetchResponseStr(rpc).c_str()));
  } else if (call_.error() == base::ErrorProto::kPermissionDenied) {
    call_.set_error_detail("Invalid credentials provided.");
  } else {
    call_.set_error_detail(StringPrintf("Unable to complete the task, rpc status: %d", status));
  }
  LOG(INFO) << call_.error_detail();
  TracePrintf(false, "%s", call_.error_detail().c_str());
  return true;
}

bool AwsConnectorBaseOp::IsCheckAndSetEmptyResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  CHECK(rpc);
  const auto& body = rpc->response()->body_zcbuf();
  if (body && body->size() > 0) return false;
  call_.SetError(base::ErrorProto::kInvalidRequest, "Got no response for a request.");
  LOG(ERROR) << call_.error_detail();
  TracePrintf(false, "%s", call_.error_detail().c_str());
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
  call_.SetError(base::ErrorProto::kCloudInternalError, "Unable to parse the response.");
  LOG(ERROR) << call_.error_detail() << ", response: " << text;
  TracePrintf(false, "%s, response: %s", call_.error_detail().c_str(), text.c_str());
  return true;
}

}  // namespace tarvex::pellix::cloud::aws
