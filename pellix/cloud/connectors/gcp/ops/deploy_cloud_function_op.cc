#include "pellix/cloud/connectors/gcp/ops/deploy_cloud_function_op.h"

#include <glog/logging.h>
#include <json/json.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

const std::string kGCPCloudFunctionDeployingStatus = "DEPLOY_IN_PROGRESS";
const std::string kGCPCloudFunctionActiveStatus = "ACTIVE";

DeployCloudFunctionOp::DeployCloudFunctionOp(GcpConnectorInterface::DeployCloudFunctionParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeployCloudFunctionOp::~DeployCloudFunctionOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeployCloudFunctionOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  if (!CheckPathName(params_.project_id, "project id") ||
      !CheckPathName(params_.region, "region") ||
      !CheckPathName(params_.function_name, "function name")) {
    Finish();
    return;
  }
  if (params_.wait_for_deployment && !params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  AutoRefresh("Deploying Cloud Function " + params_.function_name);
  const std::string location =
      StringPrintf("projects/%s/locations/%s", params_.project_id.c_str(), params_.region.c_str());
  Json::Value body(Json::objectValue);
  body["name"] = location + "/functions/" + params_.function_name;
  body["httpsTrigger"] = Json::Value(Json::objectValue);
  if (!params_.entry_point.empty()) body["entryPoint"] = params_.entry_point;
  if (!params_.runtime.empty()) body["runtime"] = params_.runtime;
  if (params_.available_memory_mb > 0) body["availableMemoryMb"] = params_.available_memory_mb;
  if (!params_.timeout.empty()) body["timeout"] = params_.timeout;
  if (!params_.vpc_connector.empty()) body["vpcConnector"] = params_.vpc_connector;
  if (params_.max_instances > 0) body["maxInstances"] = params_.max_instances;
  if (!params_.source_archive_url.empty()) body["source_archive_url"] = params_.source_archive_url;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";

  auto call = std::make_shared<Call>();
  call->step = "DeployCloudFunction";
  call->method = util::net::kPost;
  call->url = CloudFunctionsURLPrefix() + "/" + location + "/functions";
  call->body = Json::writeString(writer, body);
  call->done = {ErrorProto::kAlreadyExists};
  call->before_send = [this] {
    VLOG(1) << "Deploying function " << params_.function_name << " in project "
            << params_.project_id << ", region " << params_.region;
    progress_reporter_("Deploying function " + params_.function_name);
  };
  call->failure_format = "Deploying function %s failed with error %s";
  call->resource = params_.function_name;
  call->failed_words = "Deploying function ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retrying deploying cloud function. Retry count: " << count;
    progress_reporter_(StringPrintf("Retrying deploying cloud function. Retry count: %d", count));
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type type) {
    num_retries_ = 0;
    if (type == ErrorProto::kAlreadyExists) {
      LOG(INFO) << "Cloud function " << params_.function_name << " exists already";
    }
    if (!params_.wait_for_deployment) {
      Finish();
      return;
    }
    WaitUntilActive();
  });
}

void DeployCloudFunctionOp::WaitUntilActive() {
  GcpConnectorInterface::GetCloudFunctionInfoParams p;
  p.op_context = context_;
  p.connector_context = connector_context_;
  p.progress_reporter = progress_reporter_;
  p.function_name = params_.function_name;
  p.project_id = params_.project_id;
  p.region = params_.region;
  auto info = std::make_shared<GcpConnectorInterface::GetCloudFunctionInfoResult>();
  p.result = info;
  auto read = std::make_shared<GetCloudFunctionInfoOp>(std::move(p));
  GetCloudFunctionInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, info] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Reading cloud function " << params_.function_name
                 << " failed. error: " << raw->error() << ", error detail: " << error_detail_;
      Finish();
      return;
    }
    if (info->status == kGCPCloudFunctionActiveStatus) {
      *params_.result = info->https_trigger_url;
      LOG(INFO) << "Cloud function " << params_.function_name << " is active";
      Finish();
      return;
    }
    if (info->status == kGCPCloudFunctionDeployingStatus) {
      PollAgain("the deployment of cloud function " + params_.function_name,
                [this] { WaitUntilActive(); });
      return;
    }
    SetError(ErrorProto::kCloudInternalError,
             StringPrintf("Cloud function %s is in status '%s', not %s",
                          params_.function_name.c_str(), info->status.c_str(),
                          kGCPCloudFunctionActiveStatus.c_str()));
    LOG(ERROR) << error_detail_;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
