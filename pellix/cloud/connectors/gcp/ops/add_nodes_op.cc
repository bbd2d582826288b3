/*
 * Adds nodes through a chain of sub-operations, each started from the completion callback of the
 * one before: list the VMs under the cluster's name prefix, create a batch, then wait on the same
 * prefix. A step that fails copies its error and detail onto this operation and finishes it, so
 * the later steps do not start. The zone and prefix are set once in the constructor and used by
 * both the listing and the wait, while the highest number found travels as an argument.
 */
#include "pellix/cloud/connectors/gcp/ops/add_nodes_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/ops/batch_create_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_vms_state_op.h"

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

AddNodesOp::AddNodesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  // Stops the process on a null pointer, since the next lines dereference it. They read params_
  // because params has been moved from by now.
  CHECK(params_.cloud_cluster_info);
  zone_ = params_.cloud_cluster_info->provider_cluster_info().gcp_cluster_info().availability_zone();
  vm_name_prefix_ = GetInstanceNamePrefix(params_.cloud_cluster_info->name());
}

AddNodesOp::~AddNodesOp() {
  // The step callbacks capture this, so they are muted and waited for while the members they use
  // still exist.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

int32_t AddNodesOp::HighestVMNumber(const ListVirtualMachinesOp::VMInfoVec& vms) {
  int32_t highest = 0;
  for (const auto& vm : vms) {
    const std::vector<std::string> pieces = Split(vm->name(), "-", true, true);
    int32_t number = 0;
    // A failed parse sets number back to 0, so nothing ToInteger may have left in it counts. An
    // empty list also gives 0, which makes 1 the first number handed out.
    if (!pieces.empty() && !ToInteger(pieces.back().c_str(), &number, 10)) number = 0;
    highest = std::max(highest, number);
  }
  return highest;
}

void AddNodesOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Adding node";
  AutoRefresh("Getting current instances");
  GetCurrentInstances();
}

void AddNodesOp::GetCurrentInstances() {
  LOG(INFO) << "Getting current instances to get the highest instance number";
  waiting_for_ = "Getting current instances";
  auto listing = ListVirtualMachinesOp::ForPrefix(params_, zone_, vm_name_prefix_);
  ListVirtualMachinesOp* raw = listing.get();
  StartSubOp(listing, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    // A null list and an empty one are treated alike: the cluster counts as existing only if at
    // least one VM carries its prefix.
    if (!raw->vm_info_vec() || raw->vm_info_vec()->empty()) {
      SetError(ErrorProto::kNonExistent,
               StringPrintf("Cluser %s does not exist. Could not add node.",
                            params_.cloud_cluster_info->name().c_str()));
      Finish();
      return;
    }
    const int32_t highest = HighestVMNumber(*raw->vm_info_vec());
    // CreateInstances computes highest + 1, which would overflow a signed int at 2147483647.
    if (highest == std::numeric_limits<int32_t>::max()) {
      SetError(ErrorProto::kInvalidState,
               StringPrintf("No VM number is left after %s%d", vm_name_prefix_.c_str(), highest));
      Finish();
      return;
    }
    CreateInstances(highest);
  });
}

void AddNodesOp::CreateInstances(int32_t highest) {
  LOG(INFO) << "Creating instance";
  waiting_for_ = "instance creation";
  BatchCreateVMInstancesOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  // Only the pointer is passed on, so the caller's object must also outlive the batch.
  p.cloud_cluster_info = params_.cloud_cluster_info;
  // Gaps are not refilled: with VMs 1, 2 and 7 in use, numbering starts at 8.
  p.start_instance_num = highest + 1;
  auto batch = std::make_shared<BatchCreateVMInstancesOp>(std::move(p));
  misc::BaseOp* raw = batch.get();
  StartSubOp(batch, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    VLOG(1) << "VMs created.";
    runner_->Add(Wrap([this] { WaitForDesiredVMState(); }));
  });
}

void AddNodesOp::WaitForDesiredVMState() {
  LOG(INFO) << "Waiting for VMs to enter 'RUNNING' state...";
  waiting_for_ = "waiting for vm state";
  WaitForVMsStateOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.zone = zone_;
  // The wait goes by prefix, not by the names just created, so an older VM that is stopped holds
  // it up as well.
  p.name_prefix = vm_name_prefix_;
  p.desired_state = "RUNNING";
  auto wait = std::make_shared<WaitForVMsStateOp>(std::move(p));
  misc::BaseOp* raw = wait.get();
  StartSubOp(wait, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    runner_->Add(Wrap([this] { Finish(); }));
  });
}

}  // namespace tarvex::pellix::cloud::gcp
