/*
 * Gives concrete REST operations their building blocks: URLs, checked names, sending, XML and JSON
 * answers, paged listings, polling and child operations. An op validates its input, fills a Call,
 * passes it to Send and continues in the callback, where it checks the answer and then sends
 * again, waits, starts a child or finishes. Several helpers finish the op themselves when they
 * return false or null, so the caller must simply return; AnswerOk only records the error.
 * Callbacks capture the op and go through its muter, and helper_ and child_ each hold one running
 * step at a time.
 */
#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

#include <glog/logging.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

AzureRestOp::AzureRestOp(const AzureConnectorInterface::BaseParams& base, std::string resource_group)
    : AzureConnectorBaseOp(base.context, base.connector_context, base.progress_reporter,
                           std::move(resource_group)) {}

// Callbacks of the helper, the child and timers capture 'this', so they are silenced and any
// running one is awaited before helper_ and child_ are destroyed.
AzureRestOp::~AzureRestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Inserts no slash after the endpoint, which therefore has to end in one. 'path' must not carry a
// query of its own, since "?api-version=" is appended to it, and it is used unescaped.
std::string AzureRestOp::ArmUrl(const std::string& path, const std::string& api_version) const {
  return azure_connector_context_->management_endpoint() + "subscriptions/" +
         azure_connector_context_->subscription_id() + "/" + path + "?api-version=" + api_version;
}

std::string AzureRestOp::ApiVersion(const char* stack, const char* other) const {
  return IsAzureStackEntity(azure_connector_context_->subscription_type()) ? stack : other;
}

// Run this before anything that dereferences the context, because it also covers a null one. On
// false the op has already been failed with the first bad name, and the caller only has to return.
bool AzureRestOp::CheckNames(std::initializer_list<std::pair<const std::string*, const char*>> names) {
  if (!azure_connector_context_) {
    FailOp(ErrorProto::kInvalidRequest, "The operation needs an Azure connector context.");
    return false;
  }
  for (const auto& [name, what] : names) {
    base::Error error = CheckPathName(*name, what);
    if (!error.ok()) {
      FailOp(ErrorProto::kInvalidRequest, error.error_detail());
      return false;
    }
  }
  return true;
}

// May finish the op before returning, so nothing should follow it but a return.
void AzureRestOp::FailOp(ErrorProto::Type type, const std::string& detail) {
  SetError(type, detail);
  LOG(ERROR) << detail;
  TracePrintf(false, "%s", detail.c_str());
  CleanupAndFinishOp();
}

// The value -1 stands for no rpc or no response and cannot be confused with an HTTP status.
int AzureRestOp::Status(const Rpc& rpc) {
  return rpc && rpc->response() ? static_cast<int>(rpc->response()->http_status()) : -1;
}

// Empty both for an absent header and for an absent response.
std::string AzureRestOp::Header(const Rpc& rpc, const char* name) {
  std::string value;
  if (rpc && rpc->response()) rpc->response()->GetHeaderField(name, &value);
  return value;
}

std::optional<std::string> AzureRestOp::JsonBody(const google::protobuf::Message& msg,
                                                 bool preserve_proto_field_names) {
  std::string text;
  if (!JsonUtil::ProtoToJsonString(msg, &text, preserve_proto_field_names)) return std::nullopt;
  return text;
}

// Falls back to the redacted text form if the message cannot be turned into JSON, so the caller
// gets a text either way.
std::string AzureRestOp::AnswerText(const google::protobuf::Message& msg) {
  std::optional<std::string> text = JsonBody(msg);
  return text ? *text : cloud::RedactedShortDebugString(msg);
}

// Starts one exchange, with re-sends up to call.max_sends, and passes the final rpc to 'done',
// failed answers included. If the body cannot be built, the op fails and 'done' is not called.
void AzureRestOp::Send(Call call, RpcDone done) {
  // The first body is built here, so that one that cannot be built ends the
  // op before anything is sent; re-sends build theirs anew.
  std::shared_ptr<std::string> body;
  if (call.body) {
    std::optional<std::string> first = call.body();
    if (!first) {
      FailOp(ErrorProto::kInvalidRequest, "Unable to encode the request body for: " + WithoutQuery(call.url));
      return;
    }
    body = std::make_shared<std::string>(std::move(*first));
  }
  if (helper_) {
    // The finished helper may still be on the stack that runs this step.
    runner_->Add([old = std::move(helper_)] {});
  }
  helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_,
                                                 call.max_sends);
  // Calls that opt out do not take a slot of the process-wide Azure throttle.
  helper_->set_throttled(call.throttled);
  // Captured raw by the setup callback, which the helper itself stores; a shared pointer there
  // would be a cycle.
  CurlRPCRetryHelper* helper = helper_.get();
  // Moved only now, after body, max_sends and throttled have been read from it. The shared copy
  // lives as long as the setup callback, which runs again for every re-send.
  auto shared_call = std::make_shared<Call>(std::move(call));
  auto first_send = std::make_shared<bool>(true);
  std::function<void()> setup = [this, helper, shared_call, body, first_send] {
    const Call& c = *shared_call;
    // Every send gets a new rpc, so headers, body and signature are all set afresh below.
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(c.method);
    if (c.common_headers) SetCommonHeaders(rpc);
    for (const auto& [name, value] : c.headers) rpc->request()->SetHeaderField(name, value);
    rpc->request()->set_url(c.url);
    if (!c.log_line.empty()) {
      LOG(INFO) << c.log_line;
      TracePrintf(false, "%s", c.log_line.c_str());
    }
    if (!c.vlog_line.empty()) VLOG(c.vlog_level) << c.vlog_line;
    if (body) {
      // The first send uses the text already built above. A re-send calls the builder again and,
      // if that fails, repeats the previous text.
      if (!*first_send) {
        std::optional<std::string> text = c.body();
        if (text) *body = std::move(*text);
      }
      rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(*body));
    }
    *first_send = false;
    // Comes after the text body, so a ready buffer takes its place when a call has both.
    if (c.body_buf) rpc->request()->set_body_zcbuf(c.body_buf);
    // Signing comes last because an Azure storage signature covers the method, headers, content
    // length and resource; a change made after it would invalidate the request.
    if (c.signer) c.signer->SignRequest(rpc.get(), c.signing);
  };
  muter_.Wrap(&setup);
  helper_->SetCurlRpcSetupCb(std::move(setup));
  CurlRPCRetryHelper::DoneCb on_done = [done = std::move(done)](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    VLOG(2) << "Response Header: " << (rpc->response() ? rpc->response()->ToString() : std::string());
    done(rpc);
  };
  muter_.Wrap(&on_done);
  helper_->Send(std::move(on_done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

// On null the op has already been failed, so the caller must return without building a call.
AzureRestOp::Signer AzureRestOp::BlobSigner(const std::string& account, const std::string& key) {
  std::string why;
  auto signer = ostrel::vault::util::AzureRequestSigner::Create({account, key, "", ""}, &why);
  if (!signer) {
    FailOp(ErrorProto::kInvalidRequest, "The storage access key of account " + account + " is not usable: " + why);
    return nullptr;
  }
  return signer;
}

// The common headers are turned off because the signature supplies the Authorization header; the
// bearer token must not compete with it.
AzureRestOp::Call AzureRestOp::BlobCall(util::net::TypeProto method, std::string url, Signer signer,
                                        bool set_version) {
  Call call;
  call.method = method;
  call.url = std::move(url);
  call.common_headers = false;
  call.signer = std::move(signer);
  call.signing.set_version_header = set_version;
  call.signing.set_authorization_header = true;
  return call;
}

std::string AzureRestOp::BlobServiceUrl(const std::string& account) const {
  if (!FLAGS_pellix_azure_blob_endpoint.empty()) {
    return "https://" + FLAGS_pellix_azure_blob_endpoint + "/" + account;
  }
  return "https://" + account + ".blob." + GetStorageServiceUrlSuffix(azure_connector_context_);
}

bool AzureRestOp::CheckBlobUrl(const std::string& url, const char* what) {
  if (url.compare(0, 8, "https://") == 0 && url.size() > 8) return true;
  FailOp(ErrorProto::kInvalidRequest, std::string("The ") + what + " is not an https URL.");
  return false;
}

// Slashes are allowed in a blob name, but it goes into a URL path, where '?' and '#' would end the
// path, '%' would start an escape and a ".." segment could lead to another container. So "a/../b"
// and "a/.." are refused, while "dir/a..b" passes.
bool AzureRestOp::CheckBlobNames(const std::string& account, const std::string& container,
                                 const std::string& blob) {
  if (!CheckNames({{&account, "storage account"}, {&container, "storage container"}})) return false;
  const bool dots = blob == ".." || blob.rfind("../", 0) == 0 || blob.find("/../") != std::string::npos ||
                    (blob.size() >= 3 && blob.compare(blob.size() - 3, 3, "/..") == 0);
  if (blob.empty() || blob.find_first_of("?#%") != std::string::npos || dots) {
    FailOp(ErrorProto::kInvalidRequest, "The blob name '" + blob + "' is not a plain blob name.");
    return false;
  }
  return true;
}

bool AzureRestOp::BlobAnswerOk(const Rpc& rpc, const std::string& label) {
  if (IsCheckAndSetPermissionError(rpc, false)) {
    CleanupAndFinishOp();
    return false;
  }
  const int status = Status(rpc);
  // Catches an error status that the classification above let through. The number follows the
  // label directly, so the label needs its own separator at the end.
  if (util::net::CurlHttpRpc::Response::IsHttpStatusCodeError(status)) {
    FailOp(ErrorProto::kCloudInternalError, label + std::to_string(status));
    return false;
  }
  return true;
}

std::string AzureRestOp::WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// Leaves the unreserved characters of RFC 3986 and writes every other byte as two hex digits: '/'
// is 0x2F and becomes "%2F", a space "%20". The unsigned loop variable keeps the table index
// within 0 to 15 for bytes above 0x7F.
std::string AzureRestOp::QueryEscape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Fills one list per expression, in the order of 'xpaths'; an expression without a match leaves
// its list empty. False means only that the body is not well-formed XML.
bool AzureRestOp::XmlTexts(const std::string& body, const std::vector<const char*>& xpaths,
                           std::vector<std::vector<std::string>>* out) {
  out->assign(xpaths.size(), {});
  // No network access and no entity substitution for what a peer sends.
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "noname.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return false;
  for (size_t i = 0; i < xpaths.size(); ++i) {
    xmlXPathObjectPtr found = GetMatchingXPathObject(doc, reinterpret_cast<const xmlChar*>(xpaths[i]));
    if (!found) continue;
    for (int n = 0; found->nodesetval && n < found->nodesetval->nodeNr; ++n) {
      xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[n]);
      (*out)[i].emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
    // Has to be released before the document, because the node set points into it.
    xmlXPathFreeObject(found);
  }
  xmlFreeDoc(doc);
  return true;
}

// Fetches one page and calls itself from the answer while a NextMarker is given. The listing is
// shared by the callbacks of all pages. Its URL must already contain a query, as the marker is
// appended with '&'.
void AzureRestOp::ListMarkerPages(std::shared_ptr<const MarkerListing> listing, std::string marker) {
  VLOG(2) << listing->url_log << listing->url;
  Call call = BlobCall(util::net::kGet, listing->url + (marker.empty() ? "" : "&marker=" + QueryEscape(marker)),
                       listing->signer);
  VLOG(2) << listing->account_log;
  if (!listing->trace_line.empty()) TracePrintf(false, "%s", listing->trace_line.c_str());
  Send(std::move(call), [this, listing](const Rpc& rpc) {
    RefreshOperationId();
    if (IsCheckAndSetPermissionError(rpc, false)) {
      // An error the listing tolerates is cleared, and the op then finishes as a success without
      // reading the answer.
      if (listing->tolerated && listing->tolerated(static_cast<ErrorProto::Type>(error_))) {
        SetError(ErrorProto::kNoError, "");
        LOG(INFO) << listing->tolerated_log;
        TracePrintf(false, "%s", listing->tolerated_log.c_str());
      }
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetEmptyResponseError(rpc)) {
      CleanupAndFinishOp();
      return;
    }
    const std::string body = FetchResponseStr(rpc);
    VLOG(2) << "Response from Azure is: " << body;
    std::vector<std::vector<std::string>> texts;
    if (!XmlTexts(body,
                  {listing->names_xpath, "/*[local-name()='EnumerationResults']/*[local-name()='NextMarker']"},
                  &texts)) {
      // Recorded as kRetry, which ShouldRetryOp accepts, so a body that does not parse can be
      // treated as a passing failure.
      SetError(ErrorProto::kRetry, listing->parse_error);
      LOG(ERROR) << listing->parse_error;
      TracePrintf(false, "%s response: %s", listing->parse_error.c_str(), body.c_str());
      CleanupAndFinishOp();
      return;
    }
    if (texts[0].empty()) {
      LOG(INFO) << listing->none_found;
      TracePrintf(false, "%s, response: %s", listing->none_found.c_str(), body.c_str());
      CleanupAndFinishOp();
      return;
    }
    // Names are delivered page by page, so those from earlier pages have already been reported if
    // a later page fails.
    for (const std::string& name : texts[0]) listing->on_name(name);
    // The last page can carry an empty NextMarker element or none; both end the listing.
    if (texts[1].empty() || texts[1][0].empty()) {
      CleanupAndFinishOp();
      return;
    }
    ListMarkerPages(listing, texts[1][0]);
  });
}

// Only records the error; unlike BlobAnswerOk it leaves finishing to the caller. A null 'msg'
// skips parsing, and with require_body false an empty answer is accepted unless there is a message
// to parse.
bool AzureRestOp::AnswerOk(const Rpc& rpc, google::protobuf::Message* msg, bool require_body) {
  if (IsCheckAndSetPermissionError(rpc, false)) return false;
  if (require_body && IsCheckAndSetEmptyResponseError(rpc)) return false;
  if (msg && IsCheckAndSetParseResponseError(rpc, msg)) return false;
  return true;
}

// Leaves the waiting to a child op and copies its error into this one. 'done' runs after success
// and failure alike, so it has to look at error_ first. The child reports through this op's
// reporter, which keeps the operation id fresh.
void AzureRestOp::FollowLocation(const std::string& location, int try_after_secs,
                                 std::function<void()> done,
                                 std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> body) {
  VLOG(2) << "URL Location to check status: " << location;
  AzureConnectorInterface::GetOperationStatusParams params;
  params.base_params.context = context_;
  params.base_params.connector_context = azure_connector_context_;
  params.base_params.progress_reporter = progress_reporter_;
  params.location = location;
  params.try_after_secs = try_after_secs;
  params.result = std::move(body);
  auto child = std::make_shared<GetOperationStatusOp>(std::move(params));
  // Stays valid inside the callback: StartChild releases the child on a later turn of the runner,
  // after the callback has returned.
  GetOperationStatusOp* raw = child.get();
  StartChild(std::move(child), [this, raw, done = std::move(done)] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    done();
  });
}

void AzureRestOp::PollStatus(const std::string& url, int interval_msecs, const std::string& progress,
                             const std::string& in_progress_log,
                             std::function<void(const StatusResponse&)> done,
                             const std::string& parse_error_log, bool trace_parse_error) {
  // The URL is an input, and the request may carry the access token, so another origin is refused
  // before anything is sent.
  if (!SameOrigin(url, azure_connector_context_->management_endpoint())) {
    FailOp(ErrorProto::kInvalidRequest, "Operation status URL is not on the management endpoint.");
    return;
  }
  // PastWaitLimit has already failed the op when it returns true.
  if (PastWaitLimit(in_progress_log)) return;
  Call call;
  call.url = url;
  // One send without the throttle: a failed poll ends the op instead of going through the helper's
  // long back-offs.
  call.max_sends = 1;
  call.throttled = false;
  Send(std::move(call), [this, url, interval_msecs, progress, in_progress_log, done, parse_error_log,
                         trace_parse_error](const Rpc& rpc) {
    progress_reporter_(progress);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    StatusResponse status;
    if (IsCheckAndSetParseResponseError(rpc, &status)) {
      const std::string text = parse_error_log + error_detail_;
      LOG(ERROR) << text;
      if (trace_parse_error) TracePrintf(false, "%s", text.c_str());
      CleanupAndFinishOp();
      return;
    }
    // Only this exact status leads to another poll. Any other value, failures and an empty status
    // included, goes to 'done', which has to judge it.
    if (status.status() == "InProgress") {
      LOG(INFO) << in_progress_log;
      After(interval_msecs, [this, url, interval_msecs, progress, in_progress_log, done, parse_error_log,
                             trace_parse_error] {
        PollStatus(url, interval_msecs, progress, in_progress_log, done, parse_error_log, trace_parse_error);
      });
      return;
    }
    done(status);
  });
}

// Children started with these parameters only log their progress; they do not reach this op's
// reporter and so do not refresh its operation id.
AzureConnectorInterface::BaseParams AzureRestOp::ChildBaseParams() const {
  AzureConnectorInterface::BaseParams base;
  base.context = context_;
  base.connector_context = azure_connector_context_;
  base.progress_reporter = [](const std::string& text) { LOG(INFO) << "Progress " << text; };
  return base;
}

void AzureRestOp::StartChild(std::shared_ptr<misc::BaseOp> child, std::function<void()> done) {
  std::function<void()> finished = [this, done = std::move(done)] {
    // Released on a later turn: the child is still finishing on this stack.
    runner_->Add([old = std::move(child_)] {});
    done();
  };
  // The muter goes inside the runner wrap, so muting is checked when the closure runs and not when
  // it is queued.
  muter_.Wrap(&finished);
  runner_->Wrap(&finished, {.execute_or_add = true, .single_use = true});
  // Stored before Start, because the child may finish within that call; the callback then finds it
  // in child_ and can release it.
  child_ = child;
  child->Start(std::move(finished), true, child);
}

void AzureRestOp::After(int64_t delay_msecs, std::function<void()> fn) {
  // Set by the first wait only, so the limit covers the whole op from there on and is not
  // restarted by each poll.
  if (first_wait_secs_ < 0) first_wait_secs_ = NowSecs();
  runner_->Add(Wrap(std::move(fn)), static_cast<int>(delay_msecs));
}

// False as long as the op has never waited. With a limit of 3600 and a first wait at second 1000,
// second 4599 still passes and second 4600 fails the op with kTimeout. 'what' becomes the start of
// the error sentence.
bool AzureRestOp::PastWaitLimit(const std::string& what) {
  if (first_wait_secs_ < 0 ||
      NowSecs() - first_wait_secs_ < FLAGS_pellix_azure_operation_status_max_wait_secs) {
    return false;
  }
  FailOp(ErrorProto::kTimeout, StringPrintf("%s still not done after %d seconds.", what.c_str(),
                                            FLAGS_pellix_azure_operation_status_max_wait_secs));
  return true;
}

}  // namespace tarvex::pellix::cloud::azure
