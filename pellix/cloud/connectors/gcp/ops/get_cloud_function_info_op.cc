#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

GetCloudFunctionInfoOp::GetCloudFunctionInfoOp(GcpConnectorInterface::GetCloudFunctionInfoParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

GetCloudFunctionInfoOp::~GetCloudFunctionInfoOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

GcpConnectorInterface::GetCloudFunctionInfoParams GetCloudFunctionInfoOp::ReadOf(
    const GcpConnectorInterface::BaseParams& of, const std::string& function_name,
    const std::string& project_id, const std::string& region) {
  auto p = SubOpParams<GcpConnectorInterface::GetCloudFunctionInfoParams>(of);
  p.function_name = function_name;
  p.project_id = project_id;
  p.region = region;
  p.result = std::make_shared<GcpConnectorInterface::GetCloudFunctionInfoResult>();
  return p;
}

void GetCloudFunctionInfoOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.project_id, "project id"}, {params_.region, "region"}, {params_.function_name, "function name"}})) {
    return;
  }
  AutoRefresh("Getting Cloud Function Info");
  auto call = std::make_shared<Call>();
  call->step = "GetCloudFunctionInfo";
  call->url = StringPrintf("%s/projects/%s/locations/%s/functions/%s",
                           CloudFunctionsURLPrefix().c_str(), params_.project_id.c_str(),
                           params_.region.c_str(), params_.function_name.c_str());
  call->before_send = [this, url = call->url] {
    VLOG(1) << "Fetching info for function: " << params_.function_name
            << " belonging to project: " << params_.project_id;
    progress_reporter_("Fetching info of function " + params_.function_name);
    VLOG(1) << "URL: " << url;
  };
  call->failure_format = "Fetching info of function of %s failed with error %s";
  call->resource = params_.function_name;
  call->failed_words = "Fetching info of function ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying getting cloud function info: Retry count: " << count;
    TracePrintf(false, "Retrying getting cloud function info. Retry count: %d", count);
    progress_reporter_(StringPrintf("Retrying fetching cloud function info. Retry count: %d", count));
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    CloudFunction answer;
    ReadAnswer(rpc, &answer);
    params_.result->name = answer.name();
    params_.result->status = answer.status();
    params_.result->https_trigger_url = answer.https_trigger().url();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
