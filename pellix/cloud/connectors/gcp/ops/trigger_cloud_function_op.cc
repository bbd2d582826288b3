#include "pellix/cloud/connectors/gcp/ops/trigger_cloud_function_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cctype>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/ops/login_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

DEFINE_int32(gcp_cloud_function_http_connection_timeout_msecs, 600000,
             "Time out for cloud function http requests in milliseconds.");
DEFINE_string(pellix_cloud_gcp_cloud_function_trigger_domain, "cloudfunctions.net",
              "Domain of the hosts of cloud function trigger URLs; the access token is sent "
              "to no other host.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

TriggerCloudFunctionOp::TriggerCloudFunctionOp(
    GcpConnectorInterface::TriggerCloudFunctionParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

TriggerCloudFunctionOp::~TriggerCloudFunctionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

bool TriggerCloudFunctionOp::IsTriggerUrl(const std::string& url, const std::string& domain) {
  static const std::string kScheme = "https://";
  if (domain.empty() || url.compare(0, kScheme.size(), kScheme) != 0) return false;
  const std::string rest = url.substr(kScheme.size());
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // No user part: "https://host.example@elsewhere/" goes to elsewhere.
  if (authority.find('@') != std::string::npos) return false;
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    authority.resize(colon);
  }
  std::string host;
  for (char c : authority) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string want;
  for (char c : domain) want += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == want) return true;
  return host.size() > want.size() + 1 &&
         host.compare(host.size() - want.size() - 1, std::string::npos, "." + want) == 0;
}

void TriggerCloudFunctionOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  if (!IsTriggerUrl(params_.url, FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain)) {
    SetError(ErrorProto::kInvalidRequest,
             "Cloud function trigger URL is not an https URL of a host in " +
                 FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain);
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  AutoRefresh("Triggering cloud function");
  FetchIdToken();
}

// An HTTP function takes an ID token whose audience is its URL, not the
// connector's access token.
void TriggerCloudFunctionOp::FetchIdToken() {
  TracePrintf(false, "%s", "FetchIdToken");
  const std::string audience = params_.url.substr(0, params_.url.find_first_of("?#"));
  auto login = std::make_shared<LoginOp>(context_, connector_context_, audience);
  LoginOp* raw = login.get();
  StartSubOp(login, [this, raw] {
    if (EndedByFailureOf(*raw)) {
      LOG(ERROR) << "Could not get an ID token for cloud function " << params_.url << ": "
                 << error_detail_;
      return;
    }
    id_token_ = raw->id_token();
    TriggerCloudFunction();
  });
}

bool TriggerCloudFunctionOp::ShouldRetryTriggerCloudFunction() {
  if (++num_retries_ > FLAGS_gcp_ops_max_retries) return false;
  SetError(ErrorProto::kNoError, "");
  return true;
}

void TriggerCloudFunctionOp::TriggerCloudFunction() {
  TracePrintf(false, "%s", "TriggerCloudFunction");
  VLOG(1) << "Triggering cloud function url " << params_.url;
  progress_reporter_("Triggering cloud function url " + params_.url);
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  // The common headers, with the ID token in place of the access token.
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameAuthorization,
                                 "Bearer " + id_token_);
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameContentType,
                                 util::net::CurlHttpRpc::kHeaderContenTypeJson);
  rpc->request()->set_url(params_.url);
  rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(""));
  VLOG(1) << "URL" << params_.url;
  VLOG(1) << "BODY: ";
  SendOnRunner(
      rpc,
      [this, rpc] {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        const std::string text = FetchResponseStr(rpc);
        VLOG(1) << "Response of cloud function is " << text.size() << " bytes";
        CloudFunctionResponseBody answer;
        IsCheckAndSetParseResponseError(rpc, &answer);
        VLOG(1) << RedactedShortDebugString(answer);
        if (type != ErrorProto::kNoError) {
          SetError(type, answer.status_message().empty() ? "Could not trigger cloud function"
                                                         : answer.status_message());
          if (ShouldRetryTriggerCloudFunction()) {
            VLOG(1) << "Retrying triggering cloud function " << params_.url
                    << " Retry attempt: " << num_retries_;
            progress_reporter_(
                StringPrintf("Retrying trigger cloud function. Retry count: %d", num_retries_));
            TracePrintf(false, "%s", "Retrying trigger cloud function");
            runner_->Add(Wrap([this] { TriggerCloudFunction(); }),
                         static_cast<int>(GetRetryDelayMsecs(num_retries_)));
            return;
          }
          LOG(ERROR) << "Running cloud function: " << params_.url
                     << " failed. Error: " << ErrorProto::Type_Name(type) << " error detail "
                     << answer.status_message() << " response: " << answer.response();
          Finish();
          return;
        }
        num_retries_ = 0;
        LOG(INFO) << "Response of the cloud function is: " << answer.status_message()
                  << " Response body: " << answer.response();
        params_.result->status_message = answer.status_message();
        params_.result->response = answer.response();
        Finish();
      },
      FLAGS_gcp_cloud_function_http_connection_timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::gcp
