/*
 * Deletes a VM through a chain of steps in which each callback starts the next: release the
 * address, clear the protection, send the DELETE and, if wait_for_completion is set, read the
 * instance until it is not found. Failures of the first two steps are kept in step_error_ and do
 * not stop the chain, while error_ holds the outcome of the deletion and the wait. Paths on which
 * the VM deletion succeeds go through End, which joins the two.
 */
#include "pellix/cloud/connectors/gcp/ops/delete_instance_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/delete_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/disable_vm_protection_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

DeleteInstanceOp::DeleteInstanceOp(GcpConnectorInterface::DeleteInstanceParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

DeleteInstanceOp::~DeleteInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void DeleteInstanceOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  params_.progress_reporter("Instance deletion");
  AutoRefresh("Instance deletion");
  // The zone is used later than the region, but both are checked before the first step: a bad zone
  // found later would leave the address already deleted and the VM still there.
  if (!CheckPathName(params_.instance_name, "instance name") ||
      !CheckPathName(params_.zone, "zone") || !CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  DeleteStaticInternalIp();
}

// The deletion's own error wins. If the address step failed with kTimeout and the VM was then
// deleted, error_ is kNoError and the op ends with kTimeout; if the deletion failed as well,
// error_ stays as it is.
void DeleteInstanceOp::End() {
  if (error_ == ErrorProto::kNoError && step_error_ != ErrorProto::kNoError) {
    SetError(step_error_, step_error_detail_);
  }
  Finish();
}

void DeleteInstanceOp::DeleteStaticInternalIp() {
  TracePrintf(false, "%s", "DeleteStaticInternalIp");
  VLOG(1) << "Deleting static internal IP";
  params_.progress_reporter("Deleting static internal IP: " + params_.instance_name);
  auto p = SubOpParams<DeleteStaticInternalIpOp::Params>(params_);
  p.name = params_.instance_name;
  p.region = params_.region;
  p.project_id = params_.project_id;
  auto op = std::make_shared<DeleteStaticInternalIpOp>(p);
  DeleteStaticInternalIpOp* raw = op.get();
  // The callback holds a bare pointer, so it relies on the sub-op still being alive when it runs.
  StartSubOp(op, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      // Noted rather than set as error_, and the chain goes on, so a leftover address does not
      // keep the VM from being deleted.
      step_error_ = static_cast<ErrorProto::Type>(raw->error());
      step_error_detail_ = raw->error_detail();
      LOG(ERROR) << "Deleting static internal IP : " << params_.instance_name << " failed.";
    }
    DisableDeletionProtection();
  });
}

void DeleteInstanceOp::DisableDeletionProtection() {
  TracePrintf(false, "%s", "DisableDeletionProtection");
  VLOG(1) << "Disabling deletion protection on instance: " << params_.instance_name;
  params_.progress_reporter("Disabling deletion protection on VM: " + params_.instance_name);
  auto p = SubOpParams<DisableVMProtectionOp::Params>(params_);
  p.vm_name = params_.instance_name;
  p.zone = params_.zone;
  p.project_id = params_.project_id;
  auto op = std::make_shared<DisableVMProtectionOp>(p);
  DisableVMProtectionOp* raw = op.get();
  StartSubOp(op, [this, raw] {
    // The VM does not exist, so the DELETE and the wait are skipped; End still reports an address
    // failure noted before.
    if (raw->error() == ErrorProto::kNonExistent) {
      End();
      return;
    }
    if (raw->error() != ErrorProto::kNoError) {
      // Overwrites an address failure, so when both steps fail the later one is reported.
      step_error_ = static_cast<ErrorProto::Type>(raw->error());
      step_error_detail_ = raw->error_detail();
      LOG(ERROR) << "Disabling delete protection failed on VM: " << params_.instance_name;
    }
    DeleteInstance();
  });
}

void DeleteInstanceOp::DeleteInstance() {
  auto call = std::make_shared<Call>();
  call->step = "DeleteInstance";
  call->before_send = [this] {
    VLOG(1) << "Deleting instance: " << params_.instance_name
            << " belonging to project: " << params_.project_id;
    params_.progress_reporter("Deleting instance: " + params_.instance_name);
  };
  call->method = util::net::kDelete;
  call->url = StringPrintf("%s/zones/%s/instances/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str(), params_.instance_name.c_str());
  // Already gone counts as deleted, without a wait.
  call->done = {ErrorProto::kNonExistent};
  call->failure_format = "Deleting instance %s failed with error %s";
  call->resource = params_.instance_name;
  call->failed_words = "Deleting instance: ";
  call->on_retry = [this](int32_t count) {
    VLOG(1) << "Retry attempt: " << count;
    params_.progress_reporter("Retry attempt: " + std::to_string(count));
  };
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>&, ErrorProto::Type type) {
    // Clears the not-found error so that End sees kNoError and can bring up a failure noted in
    // step_error_.
    if (type == ErrorProto::kNonExistent) SetError(ErrorProto::kNoError, "");
    if (type == ErrorProto::kNonExistent || !params_.wait_for_completion) {
      End();
      return;
    }
    CheckInstanceDeletionStatus();
  });
}

void DeleteInstanceOp::CheckInstanceDeletionStatus() {
  TracePrintf(false, "%s", "CheckInstanceDeletionStatus");
  VLOG(1) << "Checking deletion status of instance:" << params_.instance_name;
  params_.progress_reporter("Checking instance deletion status");
  GcpConnectorInterface::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  FetchVMInfoOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    const auto type = static_cast<ErrorProto::Type>(raw->error());
    // Not found is the success the wait is after. A readable instance, or a read that ended in
    // kRetry, means asking again; another error ends the op and takes precedence over step_error_.
    if (type == ErrorProto::kNonExistent) {
      End();
    } else if (type == ErrorProto::kNoError || type == ErrorProto::kRetry) {
      PollAgain("instance " + params_.instance_name + " to be deleted",
                [this] { CheckInstanceDeletionStatus(); });
    } else {
      SetError(type, raw->error_detail());
      LOG(ERROR) << "Failed to get deletion status of instance " << params_.instance_name;
      Finish();
    }
  });
}

}  // namespace tarvex::pellix::cloud::gcp
