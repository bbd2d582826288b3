/*
 * Carries the parts of an Azure operation that do not depend on its request: throttling and
 * retrying curl exchanges, judging answers and ending the operation. A derived op sends through
 * CurlRPCRetryHelper, hands the answered rpc to the IsCheckAndSet methods, then goes on, asks
 * ShouldRetryOp or calls CleanupAndFinishOp. These steps communicate through error_ and
 * error_detail_, so a check must run before the decision that reads its outcome. That state has no
 * lock here and relies on the single-worker runner the constructor demands.
 */
#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"

#include <glog/logging.h>
#include <gflags/gflags.h>
#include <json/json.h>

#include <cctype>
#include <sstream>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"
#include "open_util/thread/async_semaphore.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/base/json_util.h"

DEFINE_int32(pellix_azure_connector_op_refresh_interval_secs, 30, "Refresh op id interval in secs.");
DEFINE_int32(pellix_azure_connector_operation_status_retry_interval_secs, 30,
             "Refresh op id interval in secs.");
// Counts retries after the first run, so 7 allows eight runs of an op in total.
DEFINE_int32(pellix_azure_ops_max_retries, 7, "Max number of retries to execute an Azure Op.");
DEFINE_int32(pellix_azure_connector_max_azure_requests_limit, 50,
             "Max possible number of requests to Azure");
DEFINE_int64(pellix_azure_connector_min_curl_delay_ms, 60000, "Min delay during curl retries");
DEFINE_int64(pellix_azure_connector_max_curl_delay_ms, 240000,
             "Max possible delay during curl retries");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

// Hands over the addresses of the delay flags, not their values, and the throttle as a function,
// so the semaphore is not built until somebody calls it. The unqualified CurlRPCRetryHelper is
// this namespace's subclass, not the one in connectors.
connectors::CurlRPCRetryHelper::Config AzureConfig() {
  connectors::CurlRPCRetryHelper::Config config;
  config.throttle = &CurlRPCRetryHelper::Throttle;
  config.min_delay_msecs = &FLAGS_pellix_azure_connector_min_curl_delay_ms;
  config.max_delay_msecs = &FLAGS_pellix_azure_connector_max_curl_delay_ms;
  config.detailed_log = true;
  return config;
}

// Works on the two-character sequences backslash-n and backslash-r, which it deletes; real line
// breaks stay. The search resumes behind each replacement, so replaced text is not scanned again.
std::string Unescape(std::string text) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace_all("\\\"", "\"");
  replace_all("\\n", "");
  replace_all("\\r", "");
  return text;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

// The first complete JSON value of 'text'; text after it is ignored.
bool ParseFirst(const std::string& text, Json::Value* out) {
  JsonReadOptions options;
  options.stack_limit = 200;
  return tarvex::ParseJson(text, out, nullptr, options);
}

// Null for a missing key or a non-object, because jsoncpp's operator[] treats a lookup by key in a
// scalar or array as a usage error. The pointer refers into 'v' and is valid only as long as 'v'
// is.
const Json::Value* Child(const Json::Value& v, const char* key) {
  if (!v.isObject() || !v.isMember(key)) return nullptr;
  return &v[key];
}

const Json::Value* FirstDetail(const Json::Value& error) {
  const Json::Value* details = Child(error, "details");
  if (!details || !details->isArray() || details->empty()) return nullptr;
  return &(*details)[0];
}

}  // namespace

// Built on the first call and deliberately not deleted, so ops that end during process exit can
// still use it. The limit flag is read at that moment only; changing it later does not resize the
// semaphore.
thread::AsyncSemaphore* CurlRPCRetryHelper::Throttle() {
  static thread::AsyncSemaphore* const throttle = new thread::AsyncSemaphore(
      FLAGS_pellix_azure_connector_max_azure_requests_limit, 10,
      [] { return ApproxMonotonicTime::NowUsecs(); }, 0);
  return throttle;
}

CurlRPCRetryHelper::CurlRPCRetryHelper(std::shared_ptr<misc::MemTracer> tracer,
                                       std::function<void(const std::string&)> progress_reporter,
                                       std::shared_ptr<thread::ClosureRunner> runner,
                                       int32_t max_retries)
    : connectors::CurlRPCRetryHelper(AzureConfig(), std::move(tracer), std::move(progress_reporter),
                                     std::move(runner), max_retries) {}

AzureConnectorBaseOp::AzureConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                                           std::shared_ptr<ConnectorContext> connector_context,
                                           ProgressReporter progress_reporter,
                                           std::string resource_group)
    : BaseOp(std::move(context), true), resource_group_(std::move(resource_group)) {
  CHECK(context_);
  CHECK(!context_->mem_tracer_component.empty());
  // One worker means callbacks of this op do not run in parallel, which is what lets them change
  // error_, attempt_ and similar fields without locking.
  CHECK(runner_ && runner_->MaxConcurrency().first == 1) << "concurrency.first == 1";
  CHECK(progress_reporter);
  // Each progress report also gives the operation id a chance to be refreshed. The lambda captures
  // 'this', hence the muter wrap before it is stored or handed out.
  ProgressReporter reporter = [this, caller = std::move(progress_reporter)](const std::string& text) {
    caller(text);
    MaybeRefreshOperationId(30, false);
  };
  muter_.Wrap(&reporter);
  progress_reporter_ = std::move(reporter);
  Callback refresh = [this] { progress_reporter_("Periodic refresh of op id"); };
  muter_.Wrap(&refresh);
  AutoRefreshOperationId(FLAGS_pellix_azure_connector_op_refresh_interval_secs, std::move(refresh),
                         nullptr, 0);
  // Becomes null when the context belongs to another cloud or is null itself. SetCommonHeaders
  // aborts on that, so a derived op has to reject it earlier.
  azure_connector_context_ = std::dynamic_pointer_cast<AzureConnectorContext>(connector_context);
}

AzureConnectorBaseOp::~AzureConnectorBaseOp() = default;

// The context's clock counts microseconds, so 5000000 gives 5.
int64_t AzureConnectorBaseOp::NowSecs() const {
  if (context_->clock) return context_->clock() / 1000000;
  return static_cast<int64_t>(time(nullptr));
}

void AzureConnectorBaseOp::SetError(ErrorProto::Type type, std::string detail) {
  error_ = type;
  error_detail_ = std::move(detail);
}

void AzureConnectorBaseOp::SetCommonHeaders(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const {
  CHECK(azure_connector_context_);
  rpc->request()->SetHeaderField("Authorization",
                                 "Bearer " + azure_connector_context_->access_token());
  rpc->request()->SetHeaderField("Content-Type", "application/json");
}

// Stops at the first check that fails, so the recorded error is the earliest cause: an HTTP
// failure is not overwritten by the complaint about its empty body.
bool AzureConnectorBaseOp::IsCheckAndSetErrors(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                               google::protobuf::Message* response) {
  return IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
         IsCheckAndSetParseResponseError(rpc, response);
}

bool AzureConnectorBaseOp::IsCheckAndSetPermissionError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc, bool clean_error) {
  CHECK(rpc);
  // Assigned on success too, which wipes an error left by an earlier exchange. The detail text is
  // not reset in that case.
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (error_ == ErrorProto::kNoError) return false;
  const int status = rpc->response() ? rpc->response()->http_status() : -1;
  LOG(ERROR) << "Curl response status code: " << status << " Error: " << error_;
  if (error_ == ErrorProto::kPermissionDenied) {
    error_detail_ = "Invalid credentials provided.";
  } else {
    error_detail_ = StringPrintf("Unable to complete the task, rpc status: %d", status);
  }
  // The generic texts above survive only when there is no body or it must stay hidden. A 403 with
  // the body "denied" yields "RPC status: 403,  Azure response: denied", while a 403 without one
  // keeps "Invalid credentials provided."
  if (rpc->response() && rpc->response()->body_zcbuf() && !hide_response_body_) {
    std::string body = FetchResponseStr(rpc);
    if (clean_error) body = CleanAzureErrorMessage(body);
    error_detail_ = "Unable to complete the task. RPC status: " + std::to_string(status) +
                    ",  Azure response: " + body;
  }
  LOG(ERROR) << error_detail_;
  TracePrintf(false, "%s", error_detail_.c_str());
  return true;
}

bool AzureConnectorBaseOp::IsCheckAndSetEmptyResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  CHECK(rpc);
  // A missing response, a missing buffer and a buffer of size 0 count alike. A bare 202 therefore
  // fails here although the permission check accepts it, so call this only where a body is
  // required.
  const auto& body = rpc->response() ? rpc->response()->body_zcbuf() : nullptr;
  if (body && body->size() > 0) return false;
  SetError(ErrorProto::kInvalidRequest, "Got no response for a request sent to Azure.");
  LOG(ERROR) << error_detail_;
  TracePrintf(false, "%s", error_detail_.c_str());
  return true;
}

bool AzureConnectorBaseOp::IsCheckAndSetParseResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc, google::protobuf::Message* response) {
  const std::string body = FetchResponseStr(rpc);
  if (JsonUtil::JsonStringToProto(body, response, true)) return false;
  SetError(ErrorProto::kCloudInternalError, "Unable to parse authentication response.");
  // Only the size of the body is logged, not its text.
  const std::string line = error_detail_ + " Response size: " + std::to_string(body.size());
  LOG(ERROR) << line;
  TracePrintf(false, "%s", line.c_str());
  return true;
}

// Unwraps two layers: properties.error.details[0].message of the outer JSON is a string that
// itself holds JSON with error.details[0].code and message. Whichever step fails, control falls
// through to the plain unescaped body.
std::string AzureConnectorBaseOp::CleanAzureErrorMessage(const std::string& body) {
  Json::Value outer;
  if (ParseFirst(body, &outer)) {
    const Json::Value* props = Child(outer, "properties");
    const Json::Value* error = props ? Child(*props, "error") : nullptr;
    const Json::Value* detail = error ? FirstDetail(*error) : nullptr;
    const Json::Value* message = detail ? Child(*detail, "message") : nullptr;
    if (message) {
      // Compact puts the message back in quotes and escapes its inner ones. With the added
      // newline, a message {"a":1} becomes "{"a":1}" plus a line break once unescaped.
      std::string inner = Unescape(Compact(*message) + "\n");
      if (inner.size() >= 2) {
        // Drops the opening quote and the trailing newline. The closing quote stays behind, which
        // is harmless because ParseFirst ignores text after the first value.
        inner = inner.substr(1, inner.size() - 2);
        Json::Value parsed;
        if (ParseFirst(inner, &parsed)) {
          const Json::Value* e = Child(parsed, "error");
          const Json::Value* d = e ? FirstDetail(*e) : nullptr;
          const Json::Value* code = d ? Child(*d, "code") : nullptr;
          const Json::Value* msg = d ? Child(*d, "message") : nullptr;
          if (code && msg) {
            return "Error Code: " + Compact(*code) + "\n" + "Error Message: " + Compact(*msg) + "\n";
          }
        }
      }
    }
  }
  VLOG(2) << "Couldn't parse azure response: " << body;
  return Unescape(body);
}

// The nodes in the result still belong to 'doc', so the document must outlive the result. An
// expression that yields a number, string or boolean has no node set and counts as no match.
xmlXPathObjectPtr AzureConnectorBaseOp::GetMatchingXPathObject(xmlDocPtr doc, const xmlChar* xpath) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (!context) {
    LOG(ERROR) << "Error in xmlXPathNewContext.";
    return nullptr;
  }
  xmlXPathObjectPtr result = xmlXPathEvalExpression(xpath, context);
  xmlXPathFreeContext(context);
  if (!result) {
    LOG(ERROR) << "Error in xmlXPathEvalExpression.";
    return nullptr;
  }
  if (!result->nodesetval || result->nodesetval->nodeNr == 0 || !result->nodesetval->nodeTab) {
    LOG(ERROR) << "No matching elements found.";
    xmlXPathFreeObject(result);
    return nullptr;
  }
  return result;
}

std::string AzureConnectorBaseOp::GenerateAcceptableAccountName(const std::string& prefix,
                                                                const std::string& suffix) {
  std::string out;
  for (const char c : prefix + suffix) {
    const auto u = static_cast<unsigned char>(c);
    // The cast avoids undefined behaviour of isalnum on negative chars, and the 0x80 bound drops
    // every byte of a multi-byte UTF-8 letter. "My-Prefix" with "_01" gives "myprefix01".
    if (u < 0x80 && std::isalnum(u)) out.push_back(static_cast<char>(std::tolower(u)));
  }
  return out;
}

void AzureConnectorBaseOp::CopyBaseParams(AzureConnectorInterface::BaseParams* dst,
                                          const AzureConnectorInterface::BaseParams& src) {
  *dst = src;
}

// An error that is not retryable leaves attempt_ alone. With the default of 7, the calls for the
// first seven retryable errors return true; the eighth returns false and keeps the error for the
// caller to report.
bool AzureConnectorBaseOp::ShouldRetryOp() {
  if (!IsRetryableCurlError(error_)) return false;
  ++attempt_;
  if (attempt_ > FLAGS_pellix_azure_ops_max_retries) return false;
  SetError(ErrorProto::kNoError, std::string());
  return true;
}

void AzureConnectorBaseOp::CleanupAndFinishOp() {
  if (error_ != ErrorProto::kNoError && !cleanup_started_) {
    // Set before the helper runs, so that a clean-up which itself ends in CleanupAndFinishOp goes
    // straight to finishing instead of starting over.
    cleanup_started_ = true;
    CleanupAndFinishOpHelper();
    return;
  }
  FinishOnRunner();
}

void AzureConnectorBaseOp::CleanupAndFinishOpHelper() { FinishOnRunner(); }

// Finish runs at once on the runner's own thread and is posted otherwise. Callers must therefore
// assume the op may already be finished when this returns.
void AzureConnectorBaseOp::FinishOnRunner() {
  if (!runner_ || runner_->IsWorkerThread()) {
    Finish();
    return;
  }
  runner_->Add(Wrap([this] { Finish(); }));
}

}  // namespace tarvex::pellix::cloud::azure
