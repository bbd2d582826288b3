/*
 * Sends one delete request and then, if the caller asked for it, reads the function again and
 * again until the read reports kNonExistent. StartImpl checks the names and hands over to
 * DeleteCloudFunction, whose callback either finishes or enters CheckDeletionStatus. That method
 * queues itself on the runner until the function is gone, a read fails or status_retry_count_
 * reaches its limit.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_cloud_function_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteCloudFunctionOp::DeleteCloudFunctionOp(GcpConnectorInterface::DeleteCloudFunctionParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeleteCloudFunctionOp::~DeleteCloudFunctionOp() {
  // Queued polls and call callbacks use this, so they have to be stopped before the members go
  // away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteCloudFunctionOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  // All three names become parts of the request path, so they are checked before the URL is built.
  // The checks stop at the first refusal.
  if (!CheckPathName(params_.project_id, "project id") ||
      !CheckPathName(params_.region, "region") ||
      !CheckPathName(params_.function_name, "function name")) {
    Finish();
    return;
  }
  AutoRefresh("Cloud function deletion");
  DeleteCloudFunction();
}

void DeleteCloudFunctionOp::DeleteCloudFunction() {
  auto call = std::make_shared<Call>();
  call->step = "DeleteCloudFunction";
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/projects/%s/locations/%s/functions/%s",
                           CloudFunctionsURLPrefix().c_str(), params_.project_id.c_str(),
                           params_.region.c_str(), params_.function_name.c_str());
  // Gone already: nothing to delete.
  call->done = {ErrorProto::kNonExistent};
  // The URL is captured as a copy, which is why it has to be set above. Capturing call itself
  // would store a shared pointer to the call inside the call, and it would never be freed.
  call->before_send = [this, url = call->url] {
    VLOG(1) << "Deleting cloud function: " << params_.function_name;
    progress_reporter_("Deleting cloud function " + params_.function_name);
    VLOG(1) << "URL: " << url;
  };
  call->failure_format = "Deleting function %s failed with error %s";
  call->resource = params_.function_name;
  call->failed_words = "Deleting function: ";
  call->retry_log = "Retry attempt: ";
  call->retry_traced = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    num_retries_ = 0;
    // Without the wait, the op ends once the delete request is accepted, and the function may
    // still be found for a while.
    if (params_.wait_for_deletion) {
      CheckDeletionStatus();
    } else {
      Finish();
    }
  });
}

void DeleteCloudFunctionOp::CheckDeletionStatus() {
  TracePrintf(false, "%s", "CheckDeletionStatus");
  VLOG(1) << "Checking deletion status of cloud function: " << params_.function_name;
  progress_reporter_("Deleting cloud function " + params_.function_name);
  GcpConnectorInterface::GetCloudFunctionInfoParams p = GetCloudFunctionInfoOp::ReadOf(
      params_, params_.function_name, params_.project_id, params_.region);
  // p is copied, not moved, because the capture below still reads p.result.
  auto read = std::make_shared<GetCloudFunctionInfoOp>(p);
  GetCloudFunctionInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, info = p.result] {
    if (raw->error() == ErrorProto::kNonExistent) {
      Finish();
      return;
    }
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Fetching information about cloud function: " << params_.function_name
                 << " failed. error: " << raw->error() << ", error detail: " << error_detail_;
      Finish();
      return;
    }
    // Still there, whatever its status.
    if (++status_retry_count_ < FLAGS_gcp_ops_max_retries) {
      runner_->Add(Wrap([this] { CheckDeletionStatus(); }),
                   FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs);
      return;
    }
    SetError(ErrorProto::kCloudInternalError, "Could not delete cloud function");
    LOG(ERROR) << "Could not delete cloud function: " << params_.function_name
               << " failed. error: " << error_ << ", error detail: " << error_detail_;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
