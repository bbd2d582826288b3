/*
 * Sends the REST calls of GCP resource operations and carries them through retries, result pages
 * and long-running operations. SendCall is the core: it sends one Call, resends it after a delay
 * where its retry mode allows, and otherwise records the error and finishes. SendListing repeats
 * it page by page, while WaitForOperation, JudgeOperation and PollAgain form a loop that reads an
 * operation until it is DONE or the wait runs out. Failure paths end in Finish, so the success
 * handlers and done callbacks run only when there is something to go on with.
 */
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/base/redact.h"
#include "util/base/json_util.h"
#include "util/misc/oauth2_utils.h"

DEFINE_int32(pellix_cloud_gcp_resource_wait_max_secs, 3600,
             "Longest wait in seconds for a GCP resource to reach a state before the operation "
             "fails with a time-out.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GcpResourceOp::GcpResourceOp(misc::BaseOp::Context::PtrConst context,
                             std::shared_ptr<ConnectorContext> connector_context,
                             ProgressReporter progress_reporter)
    : GcpConnectorBaseOp(std::move(context), std::move(connector_context),
                         std::move(progress_reporter)) {}

// Closures of this class hold a bare this pointer. Muting comes first so that no further callback
// starts, and the wait then lets one that is already running end before the members go away.
GcpResourceOp::~GcpResourceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Keeps a name from changing the URL it is put into: '?' and '#' would end the path and '%' would
// start an escape. A '/' passes only when slashes is set. On failure this records the error but
// does not finish the operation, which is left to the caller.
bool GcpResourceOp::CheckPathName(const std::string& name, const char* what, bool slashes) {
  bool ok = !name.empty() && name.find_first_of("?#%") == std::string::npos &&
            (slashes || name.find('/') == std::string::npos);
  // Only a whole ".." segment is refused: "a/../b" fails even with slashes allowed, while "a..b"
  // passes.
  for (const std::string& segment : Split(name, "/")) ok = ok && segment != "..";
  if (!ok) SetError(ErrorProto::kInvalidRequest, StringPrintf("Invalid %s: '%s'", what, name.c_str()));
  return ok;
}

// Checks what the caller was given before any request goes out. A false return means the operation
// has already finished, so the caller must simply return. Names are checked in order, and the
// first bad one ends the check.
bool GcpResourceOp::AcceptsRecord(bool has_result, std::initializer_list<PathName> names,
                                  const char* no_result) {
  if (!has_result) {
    SetError(ErrorProto::kInvalidRequest, no_result);
    Finish();
    return false;
  }
  for (const PathName& name : names) {
    if (name.optional && name.value.empty()) continue;
    if (!CheckPathName(name.value, name.what)) {
      Finish();
      return false;
    }
  }
  return true;
}

// Passes a sub-operation's error on as this operation's own. A true return means Finish has run
// and the caller must stop.
bool GcpResourceOp::EndedByFailureOf(const misc::BaseOp& sub) {
  if (sub.error() == ErrorProto::kNoError) return false;
  SetError(static_cast<ErrorProto::Type>(sub.error()), sub.error_detail());
  Finish();
  return true;
}

std::shared_ptr<GcpResourceOp::Call> GcpResourceOp::ListingCall(std::string url,
                                                                const std::string& noun) {
  auto call = std::make_shared<Call>();
  call->url = std::move(url);
  // Setting on_retry replaces the default retry log and trace in SendCall. SendListing copies the
  // Call for each further page, so the handler goes along.
  call->on_retry = [this, noun](int32_t count) {
    VLOG(1) << "Retrying fetching " << noun << ". Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying fetching %s. Retry count: %d", noun.c_str(), count));
  };
  return call;
}

void GcpResourceOp::ReadAnswer(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                               google::protobuf::Message* answer) {
  // An answer has arrived, so the count starts again and the next request of this operation gets
  // its full number of retries. A decode failure is not returned; callers have to look at error_
  // afterwards.
  num_retries_ = 0;
  VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
  IsCheckAndSetParseResponseError(rpc, answer);
  // Secret fields (metadata values, function answers) are left out.
  VLOG(1) << RedactedShortDebugString(*answer);
}

void GcpResourceOp::SendListing(std::shared_ptr<const Call> call,
                                std::shared_ptr<const google::protobuf::Message> prototype,
                                PageHandler on_page, Callback done) {
  SendCall(call, [this, call, prototype, on_page, done](
                     const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    // The prototype only supplies the message type; each page is decoded into a fresh message, so
    // nothing carries over from the page before.
    std::unique_ptr<google::protobuf::Message> page(prototype->New());
    ReadAnswer(rpc, page.get());
    if (error_ != ErrorProto::kNoError) {
      Finish();
      return;
    }
    on_page(*page);
    // The page handler may have finished the operation, and then neither the next page nor done
    // may follow.
    if (finished()) return;
    // The token is looked up by name because the page type is known only at run time. A type
    // without this field counts as a single page; where it exists, it must be a single string
    // field.
    const auto* field = page->GetDescriptor()->FindFieldByName("next_page_token");
    const std::string token = field ? page->GetReflection()->GetString(*page, field) : "";
    if (token.empty()) {
      done();
      return;
    }
    // The next page: the first page's query and the token.
    auto next = std::make_shared<Call>(*call);
    // From the second page on, the URL already ends in a token. Erasing from at - 1 also removes
    // the '?' or '&' before it: "disks?filter=a&pageToken=T1" becomes "disks?filter=a", and
    // "&pageToken=T2" is then added. This cuts to the end of the URL, so the token has to stay the
    // last parameter.
    const size_t at = next->url.find("pageToken=");
    if (at != std::string::npos) next->url.erase(at - 1);
    next->url += (next->url.find('?') == std::string::npos ? "?pageToken=" : "&pageToken=") +
                 googleapis::client::EscapeForUrl(token);
    SendListing(next, prototype, on_page, done);
  });
}

// A retry comes back through this method from the top, so before_send runs again for each attempt
// and the new rpc gets its headers, and with them the current token, afresh.
void GcpResourceOp::SendCall(std::shared_ptr<const Call> call, OnSuccess on_success) {
  if (*call->step) TracePrintf(false, "%s", call->step);
  if (call->before_send) call->before_send();
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(call->method);
  SetCommonHeaders(rpc);
  for (const auto& [name, value] : call->headers) rpc->request()->SetHeaderField(name, value);
  rpc->request()->set_url(call->url);
  if (call->method == util::net::kPost || call->method == util::net::kPut ||
      call->method == util::net::kPatch) {
    rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(call->body));
  }
  SendOnRunner(
      rpc,
      [this, rpc, call, on_success = std::move(on_success)]() mutable {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        // Error types listed in done count as success. They are not recorded, and the handler
        // receives the type so that it can tell them from a plain success.
        if (type == ErrorProto::kNoError || call->done.count(type)) {
          on_success(rpc, type);
          return;
        }
        const std::string name = ErrorProto::Type_Name(type);
        // failure_format must match resource_in_detail: two %s, resource then error name, when it
        // is set, and one %s otherwise. The error is recorded before the retry decision because a
        // retry clears it.
        SetError(type, call->resource_in_detail
                           ? StringPrintf(call->failure_format.c_str(), call->resource.c_str(),
                                          name.c_str())
                           : StringPrintf(call->failure_format.c_str(), name.c_str()));
        bool retry = false;
        if (call->retry == Retry::kGeneral) {
          retry = ShouldRetryOp(rpc, call->retry_all && call->retry_all());
        } else if (call->retry == Retry::kErrorSet) {
          // The count goes up only for a listed error type. With a limit of 2, the first and
          // second failures are retried, and the third makes the count 3 and ends the call.
          retry = call->retried.count(type) && ++num_retries_ <= FLAGS_gcp_ops_max_retries;
          if (retry) SetError(ErrorProto::kNoError, "");
        }
        if (retry) {
          if (call->on_retry) {
            call->on_retry(num_retries_);
          } else {
            LOG(INFO) << call->retry_log << num_retries_;
            if (call->retry_traced) TracePrintf(false, "Retry attempt: %d", num_retries_);
          }
          // The closure takes its own copies of call and on_success, since this handler and its
          // captures may be gone when the delay ends.
          Callback again = Wrap([this, call, on_success] { SendCall(call, on_success); });
          runner_->Add(std::move(again), static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        const std::string line =
            call->failed_words + call->resource + " failed. Curl rpc: " +
            std::to_string(rpc->rpc_id()) + ", error: " +
            (call->error_number_in_log ? std::to_string(type) : ErrorProto::Type_Name(type)) +
            ", error detail: " + FetchResponseStr(rpc);
        LOG(ERROR) << line;
        if (call->error_number_in_log) TracePrintf(false, "%s", line.c_str());
        Finish();
      },
      call->timeout_msecs);
}

// Follows a write whose answer may describe a long-running operation. An error type accepted
// through done, a body that does not decode, or one without a name leaves nothing to wait for, so
// done runs at once.
void GcpResourceOp::WaitForOperation(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                     ErrorProto::Type type, const std::string& what,
                                     const std::string& project_id, Callback done) {
  GetOperationStatusResult op;
  if (type != ErrorProto::kNoError ||
      !tarvex::JsonUtil::JsonStringToProto(FetchResponseStr(rpc), &op, true) || op.name().empty()) {
    done();
    return;
  }
  JudgeOperation(op, what, project_id, std::move(done));
}

// Any status other than DONE counts as still running and leads to another read, whose answer comes
// back here. The op reference is not captured, because the caller's message may be gone by then;
// its name and URL are copied into the call.
void GcpResourceOp::JudgeOperation(const GetOperationStatusResult& op, const std::string& what,
                                   const std::string& project_id, Callback done) {
  if (op.status() == "DONE") {
    ErrorProto::Type type;
    std::string text;
    if (OperationFailed(op, &type, &text)) {
      SetError(type, what + " failed: " + text);
      LOG(ERROR) << error_detail_ << " (operation " << op.name() << ")";
      Finish();
      return;
    }
    done();
    return;
  }
  auto call = std::make_shared<Call>();
  call->step = "GetOperationStatus";
  call->url = OperationUrl(op, project_id);
  call->failure_format = "Reading operation %s failed with error %s";
  call->resource = op.name();
  call->failed_words = "Reading operation ";
  call->retry_log = "Retry attempt: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  PollAgain(what, [this, call, what, project_id, done] {
    SendCall(call, [this, what, project_id, done](const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                                                  ErrorProto::Type) {
      GetOperationStatusResult next;
      // This also resets the retry count, so each status read has its own retries, while PollAgain
      // limits the wait as a whole.
      ReadAnswer(rpc, &next);
      if (error_ != ErrorProto::kNoError) {
        Finish();
        return;
      }
      JudgeOperation(next, what, project_id, done);
    });
  });
}

void GcpResourceOp::PollAgain(const std::string& what, Callback poll) {
  const int64_t now = NowUsecs();
  // A negative value means that no wait has begun. Later polls keep the first start time, so the
  // limit covers the whole wait and not one interval.
  if (wait_started_usecs_ < 0) wait_started_usecs_ = now;
  // The product is taken in 64 bits, since 3600 secs is already 3600000000 microseconds, more than
  // a 32-bit int holds. At exactly the limit the wait fails.
  if (now - wait_started_usecs_ >= int64_t{FLAGS_pellix_cloud_gcp_resource_wait_max_secs} * 1000000) {
    SetError(ErrorProto::kTimeout,
             StringPrintf("Waiting for %s did not end within %d secs", what.c_str(),
                          FLAGS_pellix_cloud_gcp_resource_wait_max_secs));
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  runner_->Add(Wrap(std::move(poll)), FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs);
}

// Judges a read made after a delete. Not found is the wanted result and finishes without an error,
// any other error is passed on, and a successful read means the resource still exists, so poll is
// scheduled again.
void GcpResourceOp::OnReadOfDeleted(const misc::BaseOp& read, const std::string& kind,
                                    const std::string& name, Callback poll) {
  if (read.error() == ErrorProto::kNonExistent) {
    Finish();
  } else if (read.error() != ErrorProto::kNoError) {
    SetError(static_cast<ErrorProto::Type>(read.error()), read.error_detail());
    LOG(ERROR) << "Fetching information about " << kind << ": " << name
               << " failed. error: " << read.error() << ", error detail: " << read.error_detail();
    Finish();
  } else {
    PollAgain("the deletion of " + kind + " " + name, std::move(poll));
  }
}

void GcpResourceOp::StartSubOp(const std::shared_ptr<misc::BaseOp>& sub, Callback done) {
  Callback wrapped = Wrap(std::move(done));
  // The runner is copied into a local so that the closure below does not touch this operation,
  // which may be gone when the sub-operation reports.
  std::shared_ptr<thread::ClosureRunner> runner = runner_;
  // The closure holds the sub-operation until it has reported, and lets go
  // of it on the runner, not inside its finishing step.
  sub->Start([runner, sub, wrapped = std::move(wrapped)] {
    runner->Add([wrapped, sub] { wrapped(); });
  }, true, nullptr);
}

}  // namespace tarvex::pellix::cloud::gcp
