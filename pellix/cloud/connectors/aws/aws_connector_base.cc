#include "pellix/cloud/connectors/aws/aws_connector_base.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "pellix/cloud/connectors/aws/aws_connector_context.h"
#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"

DEFINE_bool(pellix_aws_connector_enable_aws_sdk_logging, false,
            "Whether to enable logging in AWS SDK.");
DEFINE_bool(pellix_aws_connector_enable_aws_sdk_shutdown, true,
            "Whether to enable AWS SDK Shutdown");

namespace tarvex::pellix::cloud::aws {

AWSConnectorBase::AWSConnectorBase() {
  options_.loggingOptions.logLevel = FLAGS_pellix_aws_connector_enable_aws_sdk_logging
                                         ? Aws::Utils::Logging::LogLevel::Trace
                                         : Aws::Utils::Logging::LogLevel::Off;
  Aws::InitAPI(options_);
}

AWSConnectorBase::~AWSConnectorBase() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (FLAGS_pellix_aws_connector_enable_aws_sdk_shutdown) Aws::ShutdownAPI(options_);
}

void AWSConnectorBase::NewConnectorContext(NewConnectorContextParams params,
                                           NewConnectorContextDoneCb done_cb) {
  CHECK(params.aws_credentials);
  const AwsCredentials& c = *params.aws_credentials;
  if (!(c.has_access_key_id() || c.has_iam_role_arn() || c.has_c2s_server_cap_info())) {
    AwsCredentials shown = c;
    shown.clear_secret_access_key();
    shown.clear_encrypted_secret_access_key();
    if (shown.has_c2s_server_cap_info()) {
      shown.mutable_c2s_server_cap_info()->clear_decrypted_password();
      shown.mutable_c2s_server_cap_info()->clear_password();
      shown.mutable_c2s_server_cap_info()->clear_client_private_key();
    }
    LOG(FATAL) << "Check failed: params.aws_credentials->has_access_key_id() || "
                  "params.aws_credentials->has_iam_role_arn() || "
                  "params.aws_credentials->has_c2s_server_cap_info() "
               << "Check failed for aws credentials: " << shown.ShortDebugString();
  }
  if (c.has_access_key_id()) CHECK(params.aws_credentials->has_secret_access_key());
  if (c.subscription_type() == kAWSC2S && c.has_c2s_server_cap_info()) {
    const C2SCAPServerInfo& c2s_cap_server_info = c.c2s_server_cap_info();
    CHECK(c2s_cap_server_info.has_agency() && !c2s_cap_server_info.agency().empty());
    CHECK(c2s_cap_server_info.has_mission() && !c2s_cap_server_info.mission().empty());
    CHECK(c2s_cap_server_info.has_role() && !c2s_cap_server_info.role().empty());
    CHECK(c2s_cap_server_info.has_base_url() && !c2s_cap_server_info.base_url().empty());
    CHECK(c2s_cap_server_info.has_decrypted_password() &&
          !c2s_cap_server_info.decrypted_password().empty());
    CHECK(c2s_cap_server_info.has_server_ca_certificate() &&
          !c2s_cap_server_info.server_ca_certificate().empty());
    CHECK(c2s_cap_server_info.has_client_certificate() &&
          !c2s_cap_server_info.client_certificate().empty());
    CHECK(c2s_cap_server_info.has_client_private_key() &&
          !c2s_cap_server_info.client_private_key().empty());
  }
  auto context = std::make_shared<AwsConnectorContext>(
      std::string(), -1, params.instance_id, std::move(params.closure_runner),
      params.aws_credentials, params.proxy_host, params.proxy_port, params.proxy_userid,
      params.proxy_password, params.is_managed_service, params.use_default_credentials);
  if (params.base_op_context && !params.base_op_context->closure_runner) {
    params.base_op_context->closure_runner = context->closure_runner;
  }
  if (context->subscription_type() != kAWSC2S) {
    done_cb(context, base::Error(base::ErrorProto::kNoError, ""));
    return;
  }
  CHECK(params.base_op_context);
  auto op = std::make_shared<RefreshC2SCredentialsOp>(
      AwsConnectorBaseOp::BaseParams{std::move(params.base_op_context), context, nullptr});
  if (params.op_id_refresh_listener) {
    op->AddOpIdRefreshListener(std::move(params.op_id_refresh_listener));
  }
  std::function<void()> completion = [op, done_cb = std::move(done_cb), context] {
    done_cb(context, base::Error(static_cast<base::ErrorProto::Type>(op->error()),
                                 op->error_detail()));
  };
  muter_.Wrap(&completion);
  op->Start(std::move(completion), true, op);
}

}  // namespace tarvex::pellix::cloud::aws
