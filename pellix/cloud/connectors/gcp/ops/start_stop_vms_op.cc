#include "pellix/cloud/connectors/gcp/ops/start_stop_vms_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_vms_state_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

StartStopVMsOp::StartStopVMsOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  if (!params_.instance_name_prefix.empty()) {
    vm_name_prefix_ = params_.instance_name_prefix;
  } else if (!params_.cluster_name.empty()) {
    vm_name_prefix_ = GetInstanceNamePrefix(params_.cluster_name);
  }
}

StartStopVMsOp::~StartStopVMsOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void StartStopVMsOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << (params_.start ? "Starting VM instances" : "Stopping VM instances");
  // Without a prefix every VM of the zone would be acted on.
  if (vm_name_prefix_.empty()) {
    SetError(ErrorProto::kInvalidRequest, "Neither a VM name prefix nor a cluster name is given");
    Finish();
    return;
  }
  if (!CheckPathName(params_.zone, "zone")) {
    Finish();
    return;
  }
  instances_url_ = StringPrintf("%s/zones/%s/instances", GetURLPrefix("").c_str(), params_.zone.c_str());
  auto listing = ListVirtualMachinesOp::ForPrefix(params_, params_.zone, vm_name_prefix_);
  ListVirtualMachinesOp* raw = listing.get();
  StartSubOp(listing, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    vm_list_ = raw->vm_info_vec() ? raw->vm_info_vec() : std::make_shared<VMInfoVec>();
    runner_->Add(Wrap([this] { StartStopVMs(); }));
  });
}

void StartStopVMsOp::StartStopVMs() {
  TracePrintf(false, "%s", "StartStopVMs");
  if (vm_list_->empty()) {
    TracePrintf(false, "%s", "No VMs to operate");
    Finish();
    return;
  }
  num_pending_ = static_cast<int32_t>(vm_list_->size());
  for (const auto& vm : *vm_list_) {
    StartStopVM(vm->name(), [this] {
      if (--num_pending_ > 0) return;
      if (error_ != ErrorProto::kNoError) {
        Finish();
      } else {
        WaitForDesiredState();
      }
    });
  }
}

void StartStopVMsOp::StartStopVM(const std::string& vm_name, Callback done) {
  const char* action = params_.start ? "start" : "stop";
  VLOG(1) << action << " VM: " << vm_name;
  // Queued, never run inline: the last completion comes after every request.
  Callback queued = [this, done = std::move(done)] { runner_->Add(Wrap(done)); };
  const ErrorProto::Type earlier = static_cast<ErrorProto::Type>(error_);
  const std::string earlier_detail = error_detail_;
  if (!CheckPathName(vm_name, "instance name")) {
    if (earlier != ErrorProto::kNoError) SetError(earlier, earlier_detail);  // the first stays
    LOG(ERROR) << "Failed tp start/stop VM instance: " << vm_name << ", error: "
               << ErrorProto::Type_Name(ErrorProto::kInvalidRequest);
    queued();
    return;
  }
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  SetCommonHeaders(rpc);
  rpc->request()->SetHeaderField("Content-Length", "0");
  const std::string url = StringPrintf("%s/%s/%s", instances_url_.c_str(), vm_name.c_str(), action);
  VLOG(1) << "URL: " << url;
  rpc->request()->set_url(url);
  SendOnRunner(
      rpc,
      [this, rpc, vm_name, queued = std::move(queued)] {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type != ErrorProto::kNoError) {
          const std::string details = FetchResponseStr(rpc);
          const std::string name = ErrorProto::Type_Name(type);
          if (error_ == ErrorProto::kNoError) {
            SetError(type, StringPrintf("%s VM %s failed with error type %s, details: %s",
                                        params_.start ? "Starting" : "Stopping", vm_name.c_str(),
                                        name.c_str(), details.c_str()));
          }
          LOG(ERROR) << "Failed tp start/stop VM instance: " << vm_name
                     << ", Curl rpc: " << rpc->rpc_id() << ", error: " << name
                     << ", details: " << details;
        }
        queued();
      },
      FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

void StartStopVMsOp::WaitForDesiredState() {
  TracePrintf(false, "%s", "WaitForDesiredState");
  WaitForVMsStateOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.zone = params_.zone;
  p.name_prefix = vm_name_prefix_;
  p.desired_state = params_.start ? "RUNNING" : "TERMINATED";
  auto wait = std::make_shared<WaitForVMsStateOp>(std::move(p));
  WaitForVMsStateOp* raw = wait.get();
  StartSubOp(wait, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    }
    if (raw->vm_list()) vm_list_ = raw->vm_list();
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
