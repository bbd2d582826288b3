#include "pellix/cloud/connectors/gcp/ops/delete_cloud_function_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteCloudFunctionOp::DeleteCloudFunctionOp(GcpConnectorInterface::DeleteCloudFunctionParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeleteCloudFunctionOp::~DeleteCloudFunctionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteCloudFunctionOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!CheckPathName(params_.project_id, "project id") ||
      !CheckPathName(params_.region, "region") ||
      !CheckPathName(params_.function_name, "function name")) {
    Finish();
    return;
  }
  AutoRefresh("Deleting Cloud Function " + params_.function_name);
  auto call = std::make_shared<Call>();
  call->step = "DeleteCloudFunction";
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/projects/%s/locations/%s/functions/%s",
                           CloudFunctionsURLPrefix().c_str(), params_.project_id.c_str(),
                           params_.region.c_str(), params_.function_name.c_str());
  call->done = {ErrorProto::kNonExistent};
  call->before_send = [this] {
    VLOG(1) << "Deleting function " << params_.function_name << " in project "
            << params_.project_id;
    progress_reporter_("Deleting function " + params_.function_name);
  };
  call->failure_format = "Deleting function %s failed with error %s";
  call->resource = params_.function_name;
  call->failed_words = "Deleting function ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying deleting cloud function. Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying deleting cloud function. Retry count: %d", count));
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type type) {
    num_retries_ = 0;
    if (type == ErrorProto::kNonExistent || !params_.wait_for_deletion) {
      Finish();
      return;
    }
    WaitUntilGone();
  });
}

void DeleteCloudFunctionOp::WaitUntilGone() {
  GcpConnectorInterface::GetCloudFunctionInfoParams p;
  p.op_context = context_;
  p.connector_context = connector_context_;
  p.progress_reporter = progress_reporter_;
  p.function_name = params_.function_name;
  p.project_id = params_.project_id;
  p.region = params_.region;
  p.result = std::make_shared<GcpConnectorInterface::GetCloudFunctionInfoResult>();
  auto read = std::make_shared<GetCloudFunctionInfoOp>(std::move(p));
  GetCloudFunctionInfoOp* raw = read.get();
  StartSubOp(read, [this, raw] {
    OnReadOfDeleted(*raw, "cloud function", params_.function_name, [this] { WaitUntilGone(); });
  });
}

}  // namespace tarvex::pellix::cloud::gcp
