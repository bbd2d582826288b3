#include "pellix/cloud/connectors/gcp/ops/stop_instance_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

StopInstanceOp::StopInstanceOp(GcpConnectorInterface::StopInstanceParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

StopInstanceOp::~StopInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void StopInstanceOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Stopping instance");
  if (!CheckPathName(params_.instance_name, "instance name") ||
      !CheckPathName(params_.zone, "zone")) {
    Finish();
    return;
  }
  StopInstance();
}

void StopInstanceOp::StopInstance() {
  auto call = std::make_shared<Call>();
  call->step = "StopInstance";
  call->before_send = [this] {
    VLOG(1) << "Stopping instance: " << params_.instance_name;
    params_.progress_reporter("Stopping instance: " + params_.instance_name);
  };
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances/%s/stop", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str(), params_.instance_name.c_str());
  // An empty body, said so.
  call->headers = {{util::net::CurlHttpRpc::kHeaderNameContentLength, "0"}};
  call->failure_format = "Stopping instance %s failed with error %s";
  call->resource = params_.instance_name;
  call->failed_words = "Stopping instance: ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retry attempt: " << count;
    params_.progress_reporter("Retry attempt: " + std::to_string(count));
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    if (params_.wait_for_completion) {
      CheckInstanceStatus();
    } else {
      Finish();
    }
  });
}

void StopInstanceOp::CheckInstanceStatus() {
  TracePrintf(false, "%s", "CheckInstanceStatus");
  VLOG(1) << "Checking if instance: " << params_.instance_name << " has been stopped.";
  params_.progress_reporter("Checking instance status");
  GcpConnectorInterface::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  FetchVMInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    if (raw->error() != ErrorProto::kNoError && raw->error() != ErrorProto::kRetry) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to get status of instance " << params_.instance_name;
      Finish();
      return;
    }
    if (result->vm_info) {
      const std::string& status = result->vm_info->status;
      VLOG(1) << "Status of the VM: " << status;
      if (status == "TERMINATED" || status == "STOPPED") {
        VLOG(1) << "Stopped instance: " << params_.instance_name;
        Finish();
        return;
      }
    }
    PollAgain("instance " + params_.instance_name + " to stop", [this] { CheckInstanceStatus(); });
  });
}

}  // namespace tarvex::pellix::cloud::gcp
