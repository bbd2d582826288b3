#include "pellix/cloud/connectors/gcp/ops/login_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "util/base/json_data.h"
#include "util/record/base64.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

constexpr char kGrantType[] = "urn:ietf:params:oauth:grant-type:jwt-bearer";
constexpr int64_t kLifetimeSecs = 3600;

// jsoncpp's compact form: keys in byte order, no blanks, no final line feed.
std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  std::string text = Json::writeString(w, v);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

void GcpConnectorBaseOp::StartSignIn(std::shared_ptr<thread::ClosureRunner> runner, Callback done) {
  auto login = std::make_shared<LoginOp>(context_, connector_context_);
  // The completion holds the sign-in until it has reported.
  Callback posted = [runner = std::move(runner), done = std::move(done), login] { runner->Add(done); };
  login->Start(std::move(posted), true, nullptr);
}

LoginOp::LoginOp(misc::BaseOp::Context::PtrConst context,
                 std::shared_ptr<ConnectorContext> connector_context, std::string target_audience)
    : GcpConnectorBaseOp(std::move(context), std::move(connector_context),
                         [this](const std::string& text) {
                           LOG(INFO) << text;
                           TracePrintf(false, "%s", text.c_str());
                         }),
      target_audience_(std::move(target_audience)) {}

LoginOp::~LoginOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string LoginOp::TokenEndpoint() {
  return ApiBase(FLAGS_pellix_cloud_gcp_token_host) + "/o/oauth2/token";
}

std::string LoginOp::Scopes() {
  const std::string base = ApiBase(FLAGS_pellix_cloud_gcp_scope_host);
  return base + "/auth/devstorage.full_control " + base + "/auth/devstorage.read_write " + base +
         "/auth/cloud-platform " + base + "/auth/compute";
}

std::string LoginOp::EncodeBase64(const std::string& text) {
  return record::Base64Encode(text, {.alphabet = record::Base64Alphabet::kUrlSafe, .padding = false});
}

std::string LoginOp::GetEncodedJwtHeader() const {
  Json::Value header;
  header["alg"] = "RS256";
  header["typ"] = "JWT";
  const std::string text = Compact(header);
  VLOG(2) << "JWT header JSON: " << text;
  return EncodeBase64(text);
}

std::string LoginOp::GetEncodedJwtClaims(int64_t iat) const {
  Json::Value claims;
  claims["aud"] = TokenEndpoint();
  claims["exp"] = Json::Int64(iat + kLifetimeSecs);
  claims["iat"] = Json::Int64(iat);
  claims["iss"] = connector_context_->credentials()->client_email_address();
  if (target_audience_.empty()) {
    claims["scope"] = Scopes();
  } else {
    claims["target_audience"] = target_audience_;
  }
  const std::string text = Compact(claims);
  VLOG(2) << "JWT claims JSON: " << text;
  return EncodeBase64(text);
}

std::string LoginOp::GetEncodedSignature(const std::string& signing_input) const {
  const std::string sig = googleapis::client::JwtUtils::ComputeSignature(
      signing_input, connector_context_->credentials()->encrypted_client_private_key());
  return sig.empty() ? "" : EncodeBase64(sig);
}

std::string LoginOp::CreateJwt() const {
  const std::string claims = GetEncodedJwtClaims(NowUsecs() / 1000000);
  const std::string input = GetEncodedJwtHeader() + "." + claims;
  const std::string signature = GetEncodedSignature(input);
  if (signature.empty()) return "";
  return input + "." + signature;
}

void LoginOp::Trace(const char* text) {
  LOG(INFO) << text;
  TracePrintf(false, "%s", text);
}

void LoginOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  if (!connector_context_) {
    SetError(ErrorProto::kInvalidRequest, "Sign-in needs a GCP connector context");
    Finish();
    return;
  }
  AutoRefresh("GCP_login_op");
  const std::string jwt = CreateJwt();
  if (jwt.empty()) {
    // No request is sent without an assertion.
    SetError(ErrorProto::kPermissionDenied,
             "Invalid credentials. The service account's private key cannot sign the assertion.");
    Finish();
    return;
  }
  const std::string body = StringPrintf("grant_type=%s&assertion=%s",
                                        googleapis::client::EscapeForUrl(kGrantType).c_str(),
                                        jwt.c_str());
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  rpc->request()->set_url(TokenEndpoint());
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameContentType,
                                 "application/x-www-form-urlencoded");
  auto buffer = ZeroCopyBuffer::FromString(body);
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameContentLength,
                                 std::to_string(buffer->size()));
  rpc->request()->set_body_zcbuf(std::move(buffer));
  Trace("Sending curl request.");
  SendOnRunner(rpc, [this, rpc] { OnResponse(rpc); },
               FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

void LoginOp::OnResponse(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  Trace("Received curl response.");
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (rpc->status() != util::net::kResponseParsed) {
    Finish();
    return;
  }
  std::string description, token;
  tarvex::JsonData answer(FetchResponseStr(rpc));
  // A member that is absent or not a string reads as empty.
  const auto member = [&answer](const char* key) -> std::string {
    const Json::Value& v = answer.value();
    if (!answer.valid() || !v.isObject() || !v.isMember(key) || !v[key].isString()) return "";
    return v[key].asString();
  };
  description = member("error_description");
  if (!target_audience_.empty()) {
    id_token_ = member("id_token");
    if (!id_token_.empty()) {
      Finish();
      return;
    }
    if (error_ == ErrorProto::kNoError) error_ = ErrorProto::kPermissionDenied;
    error_detail_ = StringPrintf("Invalid credentials. %s", description.c_str());
    Finish();
    return;
  }
  token = member("access_token");
  if (!token.empty()) {
    connector_context_->set_access_token(std::move(token));
    Finish();
    return;
  }
  // A success status without a token is no sign-in.
  if (error_ == ErrorProto::kNoError) error_ = ErrorProto::kPermissionDenied;
  error_detail_ = StringPrintf("Invalid credentials. %s", description.c_str());
  Finish();
}

}  // namespace tarvex::pellix::cloud::gcp
