#include "pellix/cloud/connectors/gcp/ops/trigger_cloud_function_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <cctype>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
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
  TracePrintf(false, "StartImpl");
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
  AutoRefresh("Triggering Cloud Function");
  auto call = std::make_shared<Call>();
  call->step = "TriggerCloudFunction";
  call->method = util::net::kPost;
  call->url = params_.url;
  call->body = "{}";
  call->before_send = [this] {
    VLOG(1) << "Triggering cloud function: " << params_.url;
    progress_reporter_("Triggering cloud function");
  };
  call->failure_format = "Triggering cloud function failed with error %s";
  call->resource_in_detail = false;
  call->failed_words = "Triggering cloud function ";
  call->resource = params_.url;
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying triggering cloud function. Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying triggering cloud function. Retry count: %d", count));
  };
  call->timeout_msecs = FLAGS_gcp_cloud_function_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc);
    CloudFunctionResponseBody answer;
    IsCheckAndSetParseResponseError(rpc, &answer);
    params_.result->status_message = answer.status_message();
    params_.result->response = answer.response();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
