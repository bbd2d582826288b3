#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"

#include <glog/logging.h>
#include <gflags/gflags.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_int32(pellix_azure_operation_status_max_wait_secs, 6 * 3600,
             "Longest time an asynchronous Azure operation is followed before the poll ends "
             "with a time-out.");
DEFINE_int32(pellix_azure_operation_status_max_retry_after_secs, 600,
             "Longest wait between two status checks that a Retry-After header of Azure may ask for.");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr int kMaxSends = 10;

}  // namespace

GetOperationStatusOp::GetOperationStatusOp(AzureConnectorInterface::GetOperationStatusParams params)
    : AzureConnectorBaseOp(std::move(params.base_params.context),
                           std::move(params.base_params.connector_context),
                           std::move(params.base_params.progress_reporter), std::string()),
      location_(std::move(params.location)),
      try_after_secs_(params.try_after_secs),
      operation_id_(std::move(params.operation_id)),
      result_(params.result) {}

GetOperationStatusOp::~GetOperationStatusOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetOperationStatusOp::StartImpl() {
  start_secs_ = NowSecs();
  const bool id_mode = !operation_id_.empty();
  const bool valid = id_mode ? (location_.empty() && try_after_secs_ == -1)
                             : (!location_.empty() && try_after_secs_ > 0);
  if (!valid || !azure_connector_context_) {
    SetError(ErrorProto::kInvalidRequest,
             "Operation status needs an operation id alone, or a location with a positive wait.");
    LOG(ERROR) << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  if (id_mode) {
    // The id of a Resource Manager operation is its status URL (the
    // Azure-AsyncOperation of the answer that started it).
    if (!SameOrigin(operation_id_, azure_connector_context_->management_endpoint())) {
      SetError(ErrorProto::kInvalidRequest,
               "The operation id is not an operation status URL of the management endpoint.");
      LOG(ERROR) << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    CheckStatusUsingOperationId();
    return;
  }
  if (!SameOrigin(location_, azure_connector_context_->management_endpoint())) {
    SetError(ErrorProto::kInvalidRequest, "Operation status location is not on the management endpoint.");
    LOG(ERROR) << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  ScheduleCheckStatusUsingLocationUrl();
}

bool GetOperationStatusOp::PastLimit() {
  if (NowSecs() - start_secs_ < FLAGS_pellix_azure_operation_status_max_wait_secs) return false;
  SetError(ErrorProto::kTimeout, StringPrintf("Azure operation still running after %d seconds.",
                                              FLAGS_pellix_azure_operation_status_max_wait_secs));
  LOG(ERROR) << error_detail_;
  CleanupAndFinishOp();
  return true;
}

void GetOperationStatusOp::ScheduleCheckStatusUsingLocationUrl() {
  if (PastLimit()) return;
  const int32_t wait_secs = next_wait_secs_ > 0 ? next_wait_secs_ : try_after_secs_;
  next_wait_secs_ = 0;
  progress_reporter_(StringPrintf("Scheduling operation status check after %d seconds using location: %s",
                                  wait_secs, location_.c_str()));
  runner_->Add(Wrap([this] { CheckStatusUsingLocationURL(); }), wait_secs * 1000);
}

void GetOperationStatusOp::CheckStatusUsingLocationURL() {
  retry_helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, kMaxSends);
  CurlRPCRetryHelper* helper = retry_helper_.get();
  retry_helper_->SetCurlRpcSetupCb([this, helper] {
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kGet);
    SetCommonHeaders(rpc);
    rpc->request()->set_url(location_);
    VLOG(2) << "Requesting location url: " << location_;
  });
  CurlRPCRetryHelper::DoneCb done = [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    OnLocationStatus(rpc);
  };
  muter_.Wrap(&done);
  retry_helper_->Send(std::move(done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

int32_t GetOperationStatusOp::RetryAfterSecs(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) const {
  std::string value;
  if (!rpc->response() || !rpc->response()->GetHeaderField("Retry-After", &value)) return 0;
  // Seconds only; an HTTP date or anything else keeps the usual wait.
  if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::min<int32_t>(std::stoi(value), FLAGS_pellix_azure_operation_status_max_retry_after_secs);
}

void GetOperationStatusOp::OnLocationStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  MaybeRefreshOperationId(30, false);
  progress_reporter_("Got back the operation status");
  VLOG(2) << "Response Header: " << (rpc->response() ? rpc->response()->ToString() : std::string());
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (error_ == ErrorProto::kRetry) {
    error_ = ErrorProto::kNoError;
    next_wait_secs_ = RetryAfterSecs(rpc);
    ScheduleCheckStatusUsingLocationUrl();
    return;
  }
  if (IsCheckAndSetPermissionError(rpc, false)) {
    CleanupAndFinishOp();
    return;
  }
  const int status = rpc->response()->http_status();
  if (status == 200 || status == 204) {
    if (result_ && rpc->response()->body_zcbuf()) result_->response = FetchResponseStr(rpc);
    CleanupAndFinishOp();
    return;
  }
  if (status == 202) {
    // A 202 need not name the URL again: the same one is asked next, after
    // the wait its Retry-After asks for.
    std::string location;
    if (rpc->response()->GetHeaderField("Location", &location) && !location.empty()) {
      if (!SameOrigin(location, azure_connector_context_->management_endpoint())) {
        SetError(ErrorProto::kInvalidRequest, "Operation status location is not on the management endpoint.");
        LOG(ERROR) << error_detail_;
        CleanupAndFinishOp();
        return;
      }
      location_ = location;
    }
    VLOG(2) << "URL Location to check status: " << location_;
    next_wait_secs_ = RetryAfterSecs(rpc);
    ScheduleCheckStatusUsingLocationUrl();
    return;
  }
  SetError(ErrorProto::kCloudInternalError, StringPrintf("Request was not accepted, status: %d", status));
  LOG(ERROR) << error_detail_;
  CleanupAndFinishOp();
}

void GetOperationStatusOp::ScheduleCheckStatusUsingOperationId() {
  if (PastLimit()) return;
  progress_reporter_(StringPrintf("Operation id: %s is in progress", operation_id_.c_str()));
  // The record carries no wait in this mode; the status interval keeps the
  // polls apart unless Azure asked for another.
  const int wait_secs = next_wait_secs_ > 0 ? next_wait_secs_
                                            : FLAGS_pellix_azure_connector_operation_status_retry_interval_secs;
  next_wait_secs_ = 0;
  runner_->Add(Wrap([this] { CheckStatusUsingOperationId(); }), wait_secs * 1000);
}

void GetOperationStatusOp::CheckStatusUsingOperationId() {
  retry_helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, kMaxSends);
  CurlRPCRetryHelper* helper = retry_helper_.get();
  retry_helper_->SetCurlRpcSetupCb([this, helper] {
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kGet);
    SetCommonHeaders(rpc);
    rpc->request()->set_url(operation_id_);
    VLOG(2) << "Requesting operation status: " << operation_id_;
  });
  CurlRPCRetryHelper::DoneCb done = [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    OnOperationIdStatus(rpc);
  };
  muter_.Wrap(&done);
  retry_helper_->Send(std::move(done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

void GetOperationStatusOp::FailWithBody(const std::string& body) {
  LOG(ERROR) << error_detail_;
  if (mem_tracer()) mem_tracer()->MaybePrintf(0, error_detail_ + " response: " + body);
  CleanupAndFinishOp();
}

void GetOperationStatusOp::OnOperationIdStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  RefreshOperationId();
  progress_reporter_("Got back the operation status");
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (error_ == ErrorProto::kRetry) {
    error_ = ErrorProto::kNoError;
    next_wait_secs_ = RetryAfterSecs(rpc);
    ScheduleCheckStatusUsingOperationId();
    return;
  }
  if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc)) {
    CleanupAndFinishOp();
    return;
  }
  const std::string body = FetchResponseStr(rpc);
  VLOG(2) << "Response from Azure is: " << body;
  StatusResponse answer;
  if (IsCheckAndSetParseResponseError(rpc, &answer) || !answer.has_status()) {
    SetError(ErrorProto::kRetry, "Get operation status failed: the answer holds no status.");
    FailWithBody(body);
    return;
  }
  const std::string& status = answer.status();
  const std::string why = answer.error().message().empty() ? "." : ": " + answer.error().message();
  if (status == "Succeeded") {
    if (result_) result_->response = body;
    CleanupAndFinishOp();
  } else if (status == "Failed") {
    SetError(ErrorProto::kCloudInternalError, "Async operation failed" + why);
    FailWithBody(body);
  } else if (status == "Canceled") {
    SetError(ErrorProto::kCloudInternalError, "Async operation canceled" + why);
    FailWithBody(body);
  } else {
    // "InProgress" and every other state that is not an end.
    next_wait_secs_ = RetryAfterSecs(rpc);
    ScheduleCheckStatusUsingOperationId();
  }
}

}  // namespace tarvex::pellix::cloud::azure
