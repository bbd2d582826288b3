#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"

#include <glog/logging.h>
#include <gflags/gflags.h>
#include <libxml/parser.h>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/net/curl/curl_new_http_client.h"

DEFINE_int32(pellix_azure_operation_status_max_wait_secs, 6 * 3600,
             "Longest time an asynchronous Azure operation is followed before the poll ends "
             "with a time-out.");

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
  progress_reporter_(StringPrintf("Scheduling operation status check after %d seconds using location: %s",
                                  try_after_secs_, location_.c_str()));
  runner_->Add(Wrap([this] { CheckStatusUsingLocationURL(); }), try_after_secs_ * 1000);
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

void GetOperationStatusOp::OnLocationStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  MaybeRefreshOperationId(30, false);
  progress_reporter_("Got back the operation status");
  VLOG(2) << "Response Header: " << (rpc->response() ? rpc->response()->ToString() : std::string());
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (error_ == ErrorProto::kRetry) {
    error_ = ErrorProto::kNoError;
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
  std::string location;
  if (status == 202 && rpc->response()->GetHeaderField("Location", &location)) {
    if (!SameOrigin(location, azure_connector_context_->management_endpoint())) {
      SetError(ErrorProto::kInvalidRequest, "Operation status location is not on the management endpoint.");
      LOG(ERROR) << error_detail_;
      CleanupAndFinishOp();
      return;
    }
    location_ = location;
    VLOG(2) << "URL Location to check status: " << location_;
    ScheduleCheckStatusUsingLocationUrl();
    return;
  }
  if (status == 202) {
    SetError(ErrorProto::kCloudInternalError, "Unable to find Location in the response.");
  } else {
    SetError(ErrorProto::kCloudInternalError, StringPrintf("Request was not accepted, status: %d", status));
  }
  LOG(ERROR) << error_detail_;
  CleanupAndFinishOp();
}

void GetOperationStatusOp::ScheduleCheckStatusUsingOperationId() {
  if (PastLimit()) return;
  progress_reporter_(StringPrintf("Operation id: %s is in progress", operation_id_.c_str()));
  // The record carries no wait in this mode; the status interval keeps the
  // polls apart.
  const int wait_secs = try_after_secs_ > 0 ? try_after_secs_
                                            : FLAGS_pellix_azure_connector_operation_status_retry_interval_secs;
  runner_->Add(Wrap([this] { CheckStatusUsingOperationId(); }), wait_secs * 1000);
}

void GetOperationStatusOp::CheckStatusUsingOperationId() {
  retry_helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, kMaxSends);
  CurlRPCRetryHelper* helper = retry_helper_.get();
  retry_helper_->SetCurlRpcSetupCb([this, helper] {
    const auto& ctx = *azure_connector_context_;
    auto rpc = ctx.http_client()->CreateCurlHttpRpc();
    helper->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kGet);
    rpc->request()->SetHeaderField("Content-Type", "application/xml");
    rpc->request()->SetHeaderField("x-ms-version", "2014-02-01");
    rpc->request()->set_url(ctx.management_endpoint() + "/" + ctx.subscription_id() + "/operations/" +
                            operation_id_);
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
    ScheduleCheckStatusUsingOperationId();
    return;
  }
  if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc)) {
    CleanupAndFinishOp();
    return;
  }
  const std::string body = FetchResponseStr(rpc);
  VLOG(2) << "Response from Azure is: " << body;
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "noname.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    SetError(ErrorProto::kRetry, "Create cloud service failed, return invalid xml.");
    FailWithBody(body);
    return;
  }
  xmlXPathObjectPtr match = GetMatchingXPathObject(
      doc, reinterpret_cast<const xmlChar*>("/*[local-name()='Operation']/*[local-name()='Status']"));
  if (!match) {
    xmlFreeDoc(doc);
    SetError(ErrorProto::kRetry, "Get operation status failed. Unable to extract xPath.");
    FailWithBody(body);
    return;
  }
  std::string status;
  const int matches = match->nodesetval->nodeNr;
  if (xmlChar* text = xmlNodeGetContent(match->nodesetval->nodeTab[0])) {
    status = reinterpret_cast<const char*>(text);
    xmlFree(text);
  }
  xmlXPathFreeObject(match);
  xmlFreeDoc(doc);
  if (matches != 1) {
    SetError(ErrorProto::kCloudInternalError, "Operation status document holds more than one status.");
    FailWithBody(body);
  } else if (status == "Failed") {
    SetError(ErrorProto::kCloudInternalError, "Async operation failed.");
    FailWithBody(body);
  } else if (status == "InProgress") {
    ScheduleCheckStatusUsingOperationId();
  } else if (status == "Succeeded") {
    CleanupAndFinishOp();
  } else {
    SetError(ErrorProto::kCloudInternalError, "Unknown operation status: " + status);
    FailWithBody(body);
  }
}

}  // namespace tarvex::pellix::cloud::azure
