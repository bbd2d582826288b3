#include "pellix/cloud/connectors/azure/ops/login_op.h"

#include <glog/logging.h>
#include <gflags/gflags.h>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/misc/oauth2_utils.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_int32(pellix_cloud_azure_access_token_expire_buffer, 2,
             "Access token returned by Azure should not be valid more than this buffer value "
             "multiplied by the duration for the token is valid.");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using googleapis::client::EscapeForUrl;

constexpr int kMaxSends = 10;

// Decimal text as 32 bits; the empty text is 0.
bool ToInt32(const std::string& text, int32_t* out) {
  *out = 0;
  return text.empty() || ToInteger(text.c_str(), out, 10);
}

}  // namespace

LoginOp::Ptr LoginOp::CreatePtr(misc::BaseOp::Context::PtrConst context,
                                std::shared_ptr<ConnectorContext> connector_context) {
  return std::make_shared<LoginOp>(std::move(context), std::move(connector_context));
}

LoginOp::LoginOp(misc::BaseOp::Context::PtrConst context,
                 std::shared_ptr<ConnectorContext> connector_context)
    : AzureConnectorBaseOp(std::move(context), std::move(connector_context),
                           [](const std::string&) {}, std::string()) {
  hide_response_body_ = true;
}

LoginOp::~LoginOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::shared_ptr<CurlRPCRetryHelper> LoginOp::NewHelper() {
  return std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, kMaxSends);
}

void LoginOp::StartImpl() {
  if (!azure_connector_context_) {
    SetError(ErrorProto::kInvalidRequest, "Sign-in needs an Azure connector context");
    CleanupAndFinishOp();
    return;
  }
  resource_ = azure_connector_context_->management_endpoint();
  if (IsAzureStackEntity(azure_connector_context_->subscription_type())) {
    FetchResourcePath();
  } else {
    FetchAccessToken();
  }
}

void LoginOp::FetchResourcePath() {
  helper_ = NewHelper();
  CurlRPCRetryHelper* helper = helper_.get();
  helper_->SetCurlRpcSetupCb([this, helper] {
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kGet);
    rpc->request()->SetHeaderField("Content-Type", "application/x-www-form-urlencoded");
    // The endpoint ends in "/": the path gets no empty segment.
    std::string base = resource_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    rpc->request()->set_url(base + "/metadata/endpoints?api-version=2017-03-30");
  });
  CurlRPCRetryHelper::DoneCb done = [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    OnMetadata(rpc);
  };
  muter_.Wrap(&done);
  helper_->Send(std::move(done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

void LoginOp::OnMetadata(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  EndpointResponse endpoints;
  if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
      IsCheckAndSetParseResponseError(rpc, &endpoints)) {
    CleanupAndFinishOp();
    return;
  }
  if (endpoints.authentication().audiences_size() == 0 ||
      endpoints.authentication().audiences(0).empty()) {
    SetError(ErrorProto::kCloudInternalError, "Azure Stack metadata lists no token audience.");
    LOG(ERROR) << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  resource_ = endpoints.authentication().audiences(0);
  LOG(INFO) << "Fetched resource path for azure stack: " << resource_;
  FetchAccessToken();
}

void LoginOp::FetchAccessToken() {
  helper_ = NewHelper();
  CurlRPCRetryHelper* helper = helper_.get();
  helper_->SetCurlRpcSetupCb([this, helper] {
    const auto& ctx = *azure_connector_context_;
    auto rpc = ctx.http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kPost);
    rpc->request()->SetHeaderField("Content-Type", "application/x-www-form-urlencoded");
    const std::string host =
        LoginHost(ctx.subscription_type(), ctx.azure_stack_region(), ctx.azure_stack_hub_domain_name());
    if (ctx.subscription_type() == kAzureStackADFS) {
      rpc->request()->set_url("https://" + host + "/adfs/oauth2/token");
    } else {
      rpc->request()->set_url("https://" + host + "/" + EscapeForUrl(ctx.tenant_id()) +
                              "/oauth2/token");
    }
    const std::string body = "grant_type=client_credentials&client_id=" +
                             EscapeForUrl(ctx.application_id()) +
                             "&resource=" + EscapeForUrl(resource_) +
                             "&client_secret=" + EscapeForUrl(ctx.application_key());
    rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(body));
  });
  CurlRPCRetryHelper::DoneCb done = [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    OnToken(rpc);
  };
  muter_.Wrap(&done);
  helper_->Send(std::move(done), FLAGS_pellix_cloud_azure_access_token_http_connection_timeout_msecs);
}

void LoginOp::OnToken(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  const int status = rpc->response() ? rpc->response()->http_status() : -1;
  if (IsCheckAndSetPermissionError(rpc, false)) {
    LOG(ERROR) << "Permission error. Http status code: " << status;
    CleanupAndFinishOp();
    return;
  }
  if (IsCheckAndSetEmptyResponseError(rpc)) {
    LOG(ERROR) << "Empty response error. Http status: " << status;
    CleanupAndFinishOp();
    return;
  }
  auto& ctx = *azure_connector_context_;
  if (ctx.subscription_type() == kAzureStackADFS) {
    AzureStackADFSTokenResponse token;
    if (IsCheckAndSetParseResponseError(rpc, &token)) {
      LOG(ERROR) << "Parse response error. Http status: " << status;
      CleanupAndFinishOp();
      return;
    }
    if (token.token_type() != "bearer") {
      SetError(ErrorProto::kCloudInternalError, "Unexpected token type from Azure Stack ADFS.");
      LOG(ERROR) << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    ctx.SetAccessToken(token.access_token(), static_cast<int32_t>(NowSecs() + token.expires_in()));
    CleanupAndFinishOp();
    return;
  }
  TokenResponse token;
  if (IsCheckAndSetParseResponseError(rpc, &token)) {
    LOG(ERROR) << "Parse response error. Http status: " << status;
    CleanupAndFinishOp();
    return;
  }
  if (token.resource() != resource_ || token.token_type() != "Bearer") {
    SetError(ErrorProto::kCloudInternalError,
             "Access token answer does not match the request (resource or token type).");
    LOG(ERROR) << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  LOG(INFO) << "Fetched access token from Azure that expires in: " << token.expires_in()
            << " seconds" << " and expires on: " << token.expires_on();
  int32_t expires_on = 0;
  int32_t expires_in = 0;
  if (!ToInt32(token.expires_on(), &expires_on) || !ToInt32(token.expires_in(), &expires_in)) {
    SetError(ErrorProto::kCloudInternalError, "Access token answer holds an invalid expiry.");
    LOG(ERROR) << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  const int32_t current = ctx.access_token_expiry();
  VLOG(1) << "Current access token expires on: " << current;
  const int64_t now = NowSecs();
  if (expires_on > current &&
      expires_on < now + int64_t{FLAGS_pellix_cloud_azure_access_token_expire_buffer} * expires_in) {
    ctx.SetAccessToken(token.access_token(), expires_on);
  } else {
    LOG(WARNING) << "Not updating stale access token, current token expires on: " << current;
  }
  CleanupAndFinishOp();
}

}  // namespace tarvex::pellix::cloud::azure
