#include "pellix/cloud/connectors/gcp/ops/get_operation_status_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GetOperationStatusOp::GetOperationStatusOp(Params params)
    : GcpConnectorBaseOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

GetOperationStatusOp::~GetOperationStatusOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void GetOperationStatusOp::StartImpl() {
  CHECK(!params_.project_id.empty());
  CHECK(!params_.operation_id.empty());
  VLOG(1) << "Getting the operation status for: " << params_.operation_id;
  AutoRefresh("Get Operation Status");
  GetOperationStatus();
}

void GetOperationStatusOp::GetOperationStatus() {
  TracePrintf(false, "%s", "GetOperationStatus");
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kGet);
  SetCommonHeaders(rpc);
  GetOperationStatusResult op;
  op.set_name(params_.operation_id);
  op.set_zone(params_.zone);
  op.set_region(params_.region);
  const std::string url = OperationUrl(op, params_.project_id);
  VLOG(1) << "Operation Status URL: " << url;
  rpc->request()->set_url(url);
  SendOnRunner(rpc, [this, rpc] { OnStatus(rpc); },
               FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

void GetOperationStatusOp::Fail(ErrorProto::Type type, std::string detail) {
  SetError(type, std::move(detail));
  LOG(ERROR) << "Error: " << ErrorProto::Type_Name(type) << ", Error detail: " << error_detail_;
  FinishOnRunner();
}

void GetOperationStatusOp::FinishOnRunner() {
  if (runner_->IsWorkerThread()) {
    Finish();
    return;
  }
  runner_->ExecuteOrAdd(Wrap([this] { Finish(); }));
}

void GetOperationStatusOp::OnStatus(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
  const std::string body = FetchResponseStr(rpc);
  VLOG(1) << "Get Operation Status JSON output is " << body.size() << " bytes";
  const std::string failure_text =
      StringPrintf("Get Operation Status failed for operation ID: %s. Response: %s",
                   params_.operation_id.c_str(), body.c_str());
  const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
  if (type != ErrorProto::kNoError) {
    LOG(ERROR) << failure_text << "\nError: " << ErrorProto::Type_Name(type);
    Fail(type, failure_text);
    return;
  }
  GetOperationStatusResult result;
  IsCheckAndSetParseResponseError(rpc, &result);
  VLOG(1) << RedactedShortDebugString(result);
  ++num_status_checks_;
  const std::string& status = result.status();
  const bool bound_reached = num_status_checks_ >= FLAGS_gcp_ops_max_retries;
  if (status == "DONE") {
    for (const auto& entry : result.error().errors()) {
      if (entry.code() == "IP_SPACE_EXHAUSTED") {
        Fail(ErrorProto::kGCPSubnetIPExhausted, failure_text + entry.message());
        return;
      }
    }
    // A done operation with errors has failed: the errors are its outcome.
    ErrorProto::Type failed;
    std::string errors;
    if (OperationFailed(result, &failed, &errors)) {
      Fail(failed, failure_text + errors);
      return;
    }
    num_status_checks_ = 0;
    SetError(ErrorProto::kNoError, "");
    FinishOnRunner();
    return;
  }
  // A pending operation has not started yet: it is read again like a
  // running one.
  if ((status != "RUNNING" && status != "PENDING") || bound_reached) {
    Fail(ErrorProto::kInvalidState, failure_text);
    return;
  }
  const std::string text =
      StringPrintf("Operation: %s is not in Done state.", params_.operation_id.c_str());
  progress_reporter_("Retrying GetOperationStatus. " + text);
  LOG(INFO) << text;
  VLOG(1) << text;
  TracePrintf(false, "%s", text.c_str());
  Callback next = Wrap([this] { GetOperationStatus(); });
  runner_->Add(std::move(next), static_cast<int>(GetRetryDelayMsecs(num_status_checks_)));
}

}  // namespace tarvex::pellix::cloud::gcp
