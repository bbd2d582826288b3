#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "open_util/base/zero_copy_buffer.h"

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

GcpResourceOp::~GcpResourceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

bool GcpResourceOp::CheckPathName(const std::string& name, const char* what, bool slashes) {
  bool ok = !name.empty() && name.find_first_of("?#%") == std::string::npos &&
            (slashes || name.find('/') == std::string::npos);
  for (const std::string& segment : Split(name, "/")) ok = ok && segment != "..";
  if (!ok) SetError(ErrorProto::kInvalidRequest, StringPrintf("Invalid %s: '%s'", what, name.c_str()));
  return ok;
}

void GcpResourceOp::SendCall(std::shared_ptr<const Call> call, OnSuccess on_success) {
  TracePrintf(false, "%s", call->step);
  if (call->before_send) call->before_send();
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(call->method);
  SetCommonHeaders(rpc);
  rpc->request()->set_url(call->url);
  if (call->method == util::net::kPost || call->method == util::net::kPut ||
      call->method == util::net::kPatch) {
    rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(call->body));
  }
  SendOnRunner(
      rpc,
      [this, rpc, call, on_success = std::move(on_success)]() mutable {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type == ErrorProto::kNoError || call->done.count(type)) {
          on_success(rpc, type);
          return;
        }
        SetError(type, StringPrintf(call->failure_format.c_str(), call->resource.c_str(),
                                    ErrorProto::Type_Name(type).c_str()));
        bool retry;
        if (call->retry == Retry::kGeneral) {
          retry = ShouldRetryOp(rpc, false);
        } else {
          retry = call->retried.count(type) && ++num_retries_ <= FLAGS_gcp_ops_max_retries;
          if (retry) SetError(ErrorProto::kNoError, "");
        }
        if (retry) {
          LOG(INFO) << call->retry_log << num_retries_;
          Callback again = Wrap([this, call, on_success] { SendCall(call, on_success); });
          runner_->Add(std::move(again), static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        LOG(ERROR) << call->failed_words << call->resource << " failed. Curl rpc: " << rpc->rpc_id()
                   << ", error: " << ErrorProto::Type_Name(type)
                   << ", error detail: " << FetchResponseStr(rpc);
        Finish();
      },
      call->timeout_msecs);
}

void GcpResourceOp::PollAgain(const std::string& what, Callback poll) {
  const int64_t now = NowUsecs();
  if (wait_started_usecs_ < 0) wait_started_usecs_ = now;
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

void GcpResourceOp::StartSubOp(const std::shared_ptr<misc::BaseOp>& sub, Callback done) {
  Callback wrapped = Wrap(std::move(done));
  std::shared_ptr<thread::ClosureRunner> runner = runner_;
  // The closure holds the sub-operation until it has reported, and lets go
  // of it on the runner, not inside its finishing step.
  sub->Start([runner, sub, wrapped = std::move(wrapped)] {
    runner->Add([wrapped, sub] { wrapped(); });
  }, true, nullptr);
}

}  // namespace tarvex::pellix::cloud::gcp
