#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/base/error.h"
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

AzureRestOp::~AzureRestOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string AzureRestOp::ArmUrl(const std::string& path, const std::string& api_version) const {
  return azure_connector_context_->management_endpoint() + "subscriptions/" +
         azure_connector_context_->subscription_id() + "/" + path + "?api-version=" + api_version;
}

std::string AzureRestOp::ApiVersion(const char* stack, const char* other) const {
  return IsAzureStackEntity(azure_connector_context_->subscription_type()) ? stack : other;
}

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

void AzureRestOp::FailOp(ErrorProto::Type type, const std::string& detail) {
  SetError(type, detail);
  LOG(ERROR) << detail;
  TracePrintf(false, "%s", detail.c_str());
  CleanupAndFinishOp();
}

int AzureRestOp::Status(const Rpc& rpc) {
  return rpc && rpc->response() ? static_cast<int>(rpc->response()->http_status()) : -1;
}

std::string AzureRestOp::Header(const Rpc& rpc, const char* name) {
  std::string value;
  if (rpc && rpc->response()) rpc->response()->GetHeaderField(name, &value);
  return value;
}

void AzureRestOp::Send(Call call, RpcDone done) {
  if (helper_) {
    // The finished helper may still be on the stack that runs this step.
    runner_->Add([old = std::move(helper_)] {});
  }
  helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_,
                                                 call.max_sends);
  helper_->set_throttled(call.throttled);
  CurlRPCRetryHelper* helper = helper_.get();
  auto shared_call = std::make_shared<Call>(std::move(call));
  std::function<void()> setup = [this, helper, shared_call] {
    const Call& c = *shared_call;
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
    if (c.body) rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(c.body()));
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

bool AzureRestOp::AnswerOk(const Rpc& rpc, google::protobuf::Message* msg, bool require_body) {
  if (IsCheckAndSetPermissionError(rpc, false)) return false;
  if (require_body && IsCheckAndSetEmptyResponseError(rpc)) return false;
  if (msg && IsCheckAndSetParseResponseError(rpc, msg)) return false;
  return true;
}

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
  GetOperationStatusOp* raw = child.get();
  StartChild(std::move(child), [this, raw, done = std::move(done)] {
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    done();
  });
}

void AzureRestOp::PollStatus(const std::string& url, int interval_msecs, const std::string& progress,
                             const std::string& in_progress_log,
                             std::function<void(const StatusResponse&)> done) {
  if (!SameOrigin(url, azure_connector_context_->management_endpoint())) {
    FailOp(ErrorProto::kInvalidRequest, "Operation status URL is not on the management endpoint.");
    return;
  }
  if (PastWaitLimit(in_progress_log)) return;
  Call call;
  call.url = url;
  call.max_sends = 1;
  call.throttled = false;
  Send(std::move(call), [this, url, interval_msecs, progress, in_progress_log, done](const Rpc& rpc) {
    progress_reporter_(progress);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    StatusResponse status;
    if (IsCheckAndSetParseResponseError(rpc, &status)) {
      LOG(ERROR) << "Error in parsing status response." << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    if (status.status() == "InProgress") {
      LOG(INFO) << in_progress_log;
      After(interval_msecs, [this, url, interval_msecs, progress, in_progress_log, done] {
        PollStatus(url, interval_msecs, progress, in_progress_log, done);
      });
      return;
    }
    done(status);
  });
}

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
  muter_.Wrap(&finished);
  runner_->Wrap(&finished, true, true, false);
  child_ = child;
  child->Start(std::move(finished), true, child);
}

void AzureRestOp::After(int64_t delay_msecs, std::function<void()> fn) {
  if (first_wait_secs_ < 0) first_wait_secs_ = NowSecs();
  runner_->Add(Wrap(std::move(fn)), static_cast<int>(delay_msecs));
}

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
