#include "pellix/cloud/connectors/gcp/ops/detach_disk_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "util/misc/oauth2_utils.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DetachDiskOp::DetachDiskOp(GcpConnectorInterface::DetachDiskParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DetachDiskOp::~DetachDiskOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DetachDiskOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("VM Disk Detach");
  DetachDisk();
}

void DetachDiskOp::DetachDisk() {
  if (params_.device_name.empty() || params_.instance_name.empty() || params_.zone.empty() ||
      params_.project_id.empty()) {
    TracePrintf(false, "%s", "DetachDisk");
    VLOG(1) << "Detaching disk from VM";
    SetError(ErrorProto::kInvalidRequest,
             "Invalid detach disk request with some missing required parameter. Device Name: " +
                 params_.device_name + ", VM Name: " + params_.instance_name +
                 ", Zone: " + params_.zone + ", Project ID: " + params_.project_id);
    LOG(ERROR) << error_detail_;
    TracePrintf(false, "%s", error_detail_.c_str());
    Finish();
    return;
  }
  if (!CheckPathName(params_.instance_name, "instance name") ||
      !CheckPathName(params_.zone, "zone") || !CheckPathName(params_.project_id, "project id")) {
    Finish();
    return;
  }
  auto call = std::make_shared<Call>();
  call->step = "DetachDisk";
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances/%s/detachDisk?deviceName=%s",
                           GetURLPrefix(params_.project_id).c_str(), params_.zone.c_str(),
                           params_.instance_name.c_str(),
                           googleapis::client::EscapeForUrl(GetBaseName(params_.device_name, "-"))
                               .c_str());
  call->before_send = [this, url = call->url] {
    VLOG(1) << "Detaching disk from VM";
    // The URL only: the headers carry the access token.
    if (VLOG_IS_ON(2) || FLAGS_mem_tracer_pellix_verbosity > 1) {
      LOG(INFO) << "URL for detach: " << url;
      if (FLAGS_mem_tracer_pellix_verbosity > 1) {
        TracePrintf(false, "URL for detach: %s", url.c_str());
      }
    }
  };
  // An empty body, said so.
  call->headers = {{util::net::CurlHttpRpc::kHeaderNameContentLength, "0"}};
  // A VM that is gone holds no disk.
  call->done = {ErrorProto::kNonExistent};
  call->failure_format = "Detaching disk %s failed with error %s";
  call->resource = params_.device_name;
  call->failed_words = "Detaching disk: ";
  call->error_number_in_log = true;
  call->retry_log = "Retry attempt: ";
  call->retry_traced = true;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type) {
    num_retries_ = 0;
    if (params_.wait_until_detached) {
      CheckDetachDiskStatus();
    } else {
      Finish();
    }
  });
}

void DetachDiskOp::CheckDetachDiskStatus() {
  TracePrintf(false, "%s", "CheckDetachDiskStatus");
  VLOG(1) << "Checking status of detaching disk from VM";
  GcpConnectorInterface::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  FetchVMInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    if (raw->error() == ErrorProto::kNonExistent) {
      LOG(WARNING) << "No need to detach disk as VM doesn't exist.";
      TracePrintf(false, "%s", "No need to detach disk as VM doesn't exist.");
      Finish();
      return;
    }
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    const std::string device = GetBaseName(params_.device_name, "-");
    bool attached = false;
    if (result->vm_info) {
      for (const auto& disk : result->vm_info->disks) attached = attached || (disk && disk->device_name == device);
    }
    if (!attached) {
      LOG(INFO) << "Disk detached successfully.";
      TracePrintf(false, "%s", "Disk detached successfully.");
      Finish();
      return;
    }
    if (++status_check_count_ < FLAGS_gcp_ops_max_retries) {
      LOG(INFO) << "retry attempt: " << status_check_count_;
      TracePrintf(false, "retry attempt: %d", status_check_count_);
      runner_->Add(Wrap([this] { CheckDetachDiskStatus(); }),
                   static_cast<int>(GetRetryDelayMsecs(status_check_count_)));
      return;
    }
    const std::string line = "Detaching disk " + params_.device_name + " failed after " +
                             std::to_string(status_check_count_) + " retries.";
    LOG(ERROR) << line;
    TracePrintf(false, "%s", line.c_str());
    // The caller asked to wait until detached: a wait that ran out is not a
    // success.
    SetError(ErrorProto::kTimeout, line);
    status_check_count_ = 0;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
