#include "pellix/cloud/connectors/gcp/ops/wait_for_vms_state_op.h"

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

WaitForVMsStateOp::WaitForVMsStateOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

WaitForVMsStateOp::~WaitForVMsStateOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void WaitForVMsStateOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("VM creation");
  QueryVMs();
}

void WaitForVMsStateOp::QueryVMs() {
  TracePrintf(false, "%s", "QueryVMs");
  auto list = ListVirtualMachinesOp::ForPrefix(params_, params_.zone, params_.name_prefix);
  ListVirtualMachinesOp* raw = list.get();
  StartSubOp(list, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    vm_list_ = raw->vm_info_vec();
    CheckVMsState();
  });
}

void WaitForVMsStateOp::CheckVMsState() {
  TracePrintf(false, "%s", "CheckVMsState");
  VLOG(1) << "Checking VMs state";
  bool all = true;
  if (vm_list_) {
    for (const auto& vm : *vm_list_) {
      if (vm->status() != params_.desired_state) {
        all = false;
        break;
      }
    }
  }
  if (all) {
    Finish();
    return;
  }
  const std::string shown =
      params_.desired_state == "TERMINATED" ? std::string("STOPPED") : params_.desired_state;
  PollAgain("the instances " + params_.name_prefix + "* to be " + shown, [this, shown] {
    params_.progress_reporter(StringPrintf("Waiting for the instances to be %s. Elapsed time: %ld secs",
                                           shown.c_str(), static_cast<long>(ElapsedSecs())));
    QueryVMs();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
