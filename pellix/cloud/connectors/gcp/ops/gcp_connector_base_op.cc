/*
 * Shared base for the GCP ops: it builds resource names and URLs, sets request headers, parses
 * answers, classifies errors and decides on retries. SendOnRunner brings a reply back to the op's
 * runner, where a handler can parse it, ask ShouldRetryOp whether to go on and take the wait from
 * GetRetryDelayMsecs. The error, the retry count and the token refresh flag are kept in the op
 * without locks, so the constructor insists on a runner that handles one callback at a time.
 * Callbacks that use the op are wrapped by the muter, which the destructor mutes and waits for.
 */
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/base/json_data.h"
#include "util/base/json_util.h"

// Acts as the lower bound of the delay from GetRetryDelayMsecs, applied after the maximum below.
DEFINE_int64(gcp_connector_retry_interval_msecs, 5000,
             "The time after which retry is performed when waiting for GCP operations.");
DEFINE_int32(gcp_ops_max_retries, 7,
             "Maximum number of times to retry ops in case of retryable errors");
DEFINE_int64(gcp_connector_min_retry_interval_msecs, 2000,
             "Minimum retry interval while polling the GCP API.");
DEFINE_int64(gcp_connector_max_retry_interval_msecs, 30000,
             "Maximum retry interval while polling the GCP API.");

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

// The first element of error.<array>, when the body is a Google error envelope.
const Json::Value* FirstOf(const std::string& body, const char* array, Json::Value* root) {
  // The returned pointer points into *root, so the caller must keep root alive and unchanged while
  // using it. An empty or invalid body, a missing member or an empty array all give null.
  if (body.empty()) return nullptr;
  tarvex::JsonData data(body);
  if (!data.valid()) return nullptr;
  *root = data.value();
  if (!root->isObject() || !root->isMember("error")) return nullptr;
  const Json::Value& error = (*root)["error"];
  if (!error.isObject() || !error.isMember(array)) return nullptr;
  const Json::Value& items = error[array];
  if (!items.isArray() || items.empty()) return nullptr;
  return &items[0];
}

bool StringMember(const Json::Value* v, const char* key, std::string* out) {
  // Accepts a null v, so the result of FirstOf can be passed straight in. On false, *out is left
  // as it was.
  if (!v || !v->isObject() || !v->isMember(key) || !(*v)[key].isString()) return false;
  *out = (*v)[key].asString();
  return true;
}

std::string ComputeBase() { return ApiBase(FLAGS_pellix_cloud_gcp_compute_host); }

}  // namespace

const char* const GcpConnectorBaseOp::kTarvexRestoreMetadataKey = "tarvex-restore-id";
const char* const GcpConnectorBaseOp::kInstanceNumMetadataKey = "instance-num";
const char* const GcpConnectorBaseOp::kClusterNameMetadataKey = "tarvex-cluster-name";
const std::set<std::string> GcpConnectorBaseOp::usage_limit_reason_codes = {
    "userRateLimitExceeded", "rateLimitExceeded", "sharingRateLimitExceeded"};

GcpConnectorBaseOp::GcpConnectorBaseOp(misc::BaseOp::Context::PtrConst context,
                                       std::shared_ptr<ConnectorContext> connector_context,
                                       ProgressReporter progress_reporter)
    : BaseOp(std::move(context), true) {
  CHECK(context_);
  CHECK(!context_->mem_tracer_component.empty());
  // num_retries_ and token_refresh_in_progress_ are changed without a lock, which relies on
  // callbacks not running side by side.
  CHECK(runner_ && runner_->MaxConcurrency().first == 1) << "concurrency.first == 1";
  CHECK(progress_reporter);
  // Each progress report also gives the operation id a chance to be refreshed, so an op that
  // reports regularly needs no separate call for it.
  ProgressReporter reporter = [this, caller = std::move(progress_reporter)](const std::string& text) {
    caller(text);
    MaybeRefreshOperationId(30, false);
  };
  muter_.Wrap(&reporter);
  progress_reporter_ = std::move(reporter);
  // Gives null for a null context or one of another type. Construction still succeeds; the methods
  // that need the context check it themselves.
  connector_context_ = std::dynamic_pointer_cast<GcpConnectorContext>(connector_context);
}

GcpConnectorBaseOp::~GcpConnectorBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

int64_t GcpConnectorBaseOp::NowUsecs() const {
  if (context_->clock) return context_->clock();
  // The fallback has a resolution of whole seconds, scaled to microseconds to match the context's
  // clock.
  return static_cast<int64_t>(time(nullptr)) * 1000000;
}

void GcpConnectorBaseOp::SetError(ErrorProto::Type type, std::string detail) {
  error_ = type;
  error_detail_ = std::move(detail);
}

void GcpConnectorBaseOp::AutoRefresh(std::string waiting_for) {
  // Without both functions the op only reports the problem and goes on with no periodic refresh.
  if (!context_->op_id_func || !context_->clock) {
    progress_reporter_(
        "Auto refresh won't work as operation_id_fun or approx_walltime_usecs_func or both are "
        "missing.");
    return;
  }
  waiting_for_ = std::move(waiting_for);
  Callback tick = [this] {
    progress_reporter_(StringPrintf("Waiting for %s. Elapsed time: %ld secs, Newopid: %ld",
                                    waiting_for_.c_str(),
                                    static_cast<long>((NowUsecs() - creation_usecs_) / 1000000),
                                    static_cast<long>(opid())));
  };
  muter_.Wrap(&tick);
  AutoRefreshOperationId(30, std::move(tick), nullptr, 0);
}

std::string GcpConnectorBaseOp::CloudFunctionsURLPrefix() {
  return ApiBase(FLAGS_pellix_cloud_gcp_cloud_functions_host) + "/v1";
}

std::string GcpConnectorBaseOp::ServerlessVpcUrlPrefix() {
  return ApiBase(FLAGS_pellix_cloud_gcp_serverless_vpc_host) + "/v1beta1";
}

std::string GcpConnectorBaseOp::GetInstanceNamePrefix(const std::string& cluster_name) const {
  return cluster_name + "-vm-";
}

std::string GcpConnectorBaseOp::GetInstanceName(const std::string& cluster_name,
                                                int32_t number) const {
  // Cluster "demo" and number 3 give "demo-vm-3"; GetDiskName with that name, number 0 and ssd set
  // gives "demo-vm-3-ssd-0".
  return GetInstanceNamePrefix(cluster_name) + std::to_string(number);
}

std::string GcpConnectorBaseOp::GetDiskName(const std::string& vm_name, int32_t number, bool ssd) {
  return vm_name + "-" + (ssd ? "ssd" : "hdd") + "-" + std::to_string(number);
}

std::string GcpConnectorBaseOp::GetBaseName(const std::string& text, const std::string& separators) {
  if (text.empty()) return "";
  // Keeps the last piece, so a zone given as ".../zones/us-central1-a" and split at "/" becomes
  // "us-central1-a". A bare name comes back unchanged.
  const std::vector<std::string> items = Split(text, separators, true, true);
  return items.empty() ? "" : items.back();
}

std::string GcpConnectorBaseOp::GetURLPrefix(const std::string& project_id) const {
  // The context is required even when project_id is given; an empty project_id falls back to the
  // project of the credentials.
  CHECK(connector_context_);
  return ComputeBase() + "/compute/v1/projects/" +
         (project_id.empty() ? connector_context_->credentials()->project_id() : project_id);
}

void GcpConnectorBaseOp::SetCommonHeaders(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const {
  CHECK(connector_context_);
  // The token is read at the time of this call, so a request prepared before a refresh keeps the
  // old one until its headers are set again.
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameAuthorization,
                                 "Bearer " + connector_context_->access_token());
  rpc->request()->SetHeaderField(util::net::CurlHttpRpc::kHeaderNameContentType,
                                 util::net::CurlHttpRpc::kHeaderContenTypeJson);
}

// Returns true on failure, with the error already set. Parsing goes into a fresh message first, so
// a body that fails to parse leaves *response untouched.
bool GcpConnectorBaseOp::IsCheckAndSetParseResponseError(
    const std::shared_ptr<util::net::CurlHttpRpc>& rpc, google::protobuf::Message* response) {
  const std::string body = FetchResponseStr(rpc);
  std::unique_ptr<google::protobuf::Message> decoded(response->New());
  // Answers carry metadata (start-up scripts, keys) and function results:
  // only their kind and size reach the log.
  if (tarvex::JsonUtil::JsonStringToProto(body, decoded.get(), true)) {
    response->CopyFrom(*decoded);
    VLOG(2) << "Response: " << response->GetTypeName() << ", " << body.size() << " bytes";
    return false;
  }
  SetError(ErrorProto::kCloudInternalError, "Unable to parse authentication response.");
  LOG(ERROR) << error_detail_ << ", response: " << body.size() << " bytes";
  return true;
}

bool GcpConnectorBaseOp::OperationFailed(const GetOperationStatusResult& op, ErrorProto::Type* type,
                                         std::string* text) {
  // Without errors, *type and *text are not written, so they are meaningful only when this returns
  // true.
  if (op.error().errors_size() == 0) return false;
  *type = ErrorProto::kCloudInternalError;
  text->clear();
  for (const HttpsError& entry : op.error().errors()) {
    // One such entry anywhere in the list decides the type, since later entries do not set it
    // back. Entries A: x and B: y give the text "A: x; B: y".
    if (entry.code() == "IP_SPACE_EXHAUSTED") *type = ErrorProto::kGCPSubnetIPExhausted;
    if (!text->empty()) *text += "; ";
    *text += entry.code() + ": " + entry.message();
  }
  return true;
}

std::string GcpConnectorBaseOp::OperationUrl(const GetOperationStatusResult& op,
                                             const std::string& project_id) const {
  static const std::string kPath = "/compute/v1/projects/";
  // Only the path of the self link is kept and put behind the configured compute host, so polling
  // goes to the same host as the other compute calls. project_id plays no part in this case.
  const size_t at = op.self_link().find(kPath);
  if (at != std::string::npos) return ComputeBase() + op.self_link().substr(at);
  std::string scope = "/global";
  // Without a usable link the URL is built from the operation's scope: the zone if set, else the
  // region, else global. Either may be a full URL, of which only the last piece is used.
  if (!op.zone().empty()) {
    scope = "/zones/" + GetBaseName(op.zone(), "/");
  } else if (!op.region().empty()) {
    scope = "/regions/" + GetBaseName(op.region(), "/");
  }
  return GetURLPrefix(project_id) + scope + "/operations/" + op.name();
}

bool GcpConnectorBaseOp::IsTokenExpiryError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  Json::Value root;
  std::string reason;
  // Looks only at the first entry of error.details. A body that is not an error envelope gives
  // false.
  return StringMember(FirstOf(FetchResponseStr(rpc), "details", &root), "reason", &reason) &&
         reason == "ACCESS_TOKEN_EXPIRED";
}

bool GcpConnectorBaseOp::IsUsageLimitError(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  Json::Value root;
  const Json::Value* first = FirstOf(FetchResponseStr(rpc), "errors", &root);
  std::string domain, reason;
  // Both the domain and the reason of the first error must match, so a listed reason under another
  // domain does not count as a usage limit.
  if (!StringMember(first, "domain", &domain) || domain != "usageLimits") return false;
  return StringMember(first, "reason", &reason) && usage_limit_reason_codes.count(reason) > 0;
}

bool GcpConnectorBaseOp::ShouldRetryOp(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                       bool retry_all) {
  // Worked out before the condition below, which may stop early, because the result is needed
  // again to decide on a token refresh.
  const bool expired = IsTokenExpiryError(rpc);
  bool retry;
  if (error_ == ErrorProto::kRetry || error_ == ErrorProto::kTimeout || IsUsageLimitError(rpc) ||
      expired || retry_all) {
    // The count belongs to the op, not to a single request, and grows only for retryable errors.
    // With the limit at 7, the first seven such calls return true and the eighth returns false.
    retry = ++num_retries_ <= FLAGS_gcp_ops_max_retries;
  } else {
    retry = false;
  }
  // error_ and its detail are kept on this path, so the caller can still finish with them.
  if (!retry) return false;
  if (expired) {
    // Several requests can fail on the same expired token; the flag makes them share one sign-in.
    // It is set before StartSignIn and cleared by the done callback.
    if (token_refresh_in_progress_) {
      LOG(INFO) << "Ongoing refresh for current connector context, skipping.";
    } else {
      token_refresh_in_progress_ = true;
      Callback done = [this] {
        token_refresh_in_progress_ = false;
        LOG(INFO) << "GCP session refreshed";
      };
      muter_.Wrap(&done);
      std::shared_ptr<thread::ClosureRunner> runner = runner_;
      LOG(INFO) << "GCP authentication token expired, initiating refresh.";
      StartSignIn(std::move(runner), std::move(done));
    }
  }
  // Clears the error that led here; otherwise a kRetry or kTimeout left over would make a later
  // call see the next answer as retryable too.
  SetError(ErrorProto::kNoError, "");
  return true;
}

int64_t GcpConnectorBaseOp::GetRetryDelayMsecs(int32_t retries) {
  const int64_t cap = FLAGS_gcp_connector_max_retry_interval_msecs;
  int64_t delay = FLAGS_gcp_connector_min_retry_interval_msecs;
  for (int32_t i = 0; i < retries && delay < cap; ++i) {
    // Comparing with half the cap avoids both overshooting and overflow. With the defaults, 3
    // retries give 2000 doubled to 16000, and a fourth goes straight to 30000 because 16000 is
    // above 15000.
    delay = delay > cap / 2 ? cap : delay * 2;
  }
  delay = std::min(delay, cap);
  // The lower bound is applied last and so wins even over the cap. With the defaults, 0 and 1
  // retries give 2000 and 4000, both raised to 5000, while 2 retries give 8000.
  return std::max(delay, FLAGS_gcp_connector_retry_interval_msecs);
}

void GcpConnectorBaseOp::SendOnRunner(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                      std::function<void()> handler, int32_t timeout_msecs) {
  // Wrapped before it is handed over, so a reply that arrives after the op has muted its callbacks
  // does not reach the handler's code.
  muter_.Wrap(&handler);
  std::shared_ptr<thread::ClosureRunner> runner = runner_;
  // The lambda holds the runner itself and not the op, so posting the handler does not touch the
  // op's members even if the op is gone by then.
  rpc->request()->Send([runner, handler = std::move(handler)] { runner->Add(handler); },
                       timeout_msecs);
}

}  // namespace tarvex::pellix::cloud::gcp
