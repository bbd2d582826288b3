/*
 * Starts one CreateVMInstanceOp per VM through a fan-out that keeps a bounded number running.
 * StartImpl checks the request first, and each refusal sets an error and finishes before a VM is
 * started. A VM's position in the batch gives both its number and its index into the address list,
 * which the constructor splits out of the cluster description. Each outcome goes back to the
 * fan-out through a done callback, and the fan-out's closing callback sets the operation's error,
 * if there is one, and finishes it.
 */
#include "pellix/cloud/connectors/gcp/ops/batch_create_vm_instances_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"

DEFINE_int32(pellix_cloud_gcp_max_vm_creation_reqs_in_parallel, 3,
             "Maximum number of create vm requests to be issued in parallel while creating the "
             "cluster.");

namespace tarvex::pellix::cloud::gcp {

using base::Error;
using base::ErrorProto;

// The base takes its copies before params is moved into params_, so the body has to read params_
// and not params.
BatchCreateVMInstancesOp::BatchCreateVMInstancesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  if (params_.cloud_cluster_info) {
    node_ip_vec_ = Split(params_.cloud_cluster_info->vm_ip_addresses(), ",", true, true);
  }
}

// The callbacks use params_ and node_ip_vec_ through this. They have to be muted and waited for
// here, since those members are already gone when the base destructor runs.
BatchCreateVMInstancesOp::~BatchCreateVMInstancesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void BatchCreateVMInstancesOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Batch creation of virtual machines.";
  if (!params_.cloud_cluster_info) {
    SetError(ErrorProto::kInvalidRequest, "No cluster description given");
    Finish();
    return;
  }
  const int32_t num_vms = params_.cloud_cluster_info->num_vms();
  if (num_vms < 1) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Invalid number of VMs to create: %d", num_vms));
    Finish();
    return;
  }
  // An empty list is accepted and leaves the addresses unset, but a partial one is refused: two
  // addresses for three VMs end the operation here.
  if (!node_ip_vec_.empty() && node_ip_vec_.size() != static_cast<size_t>(num_vms)) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("%zu VM IP addresses given for %d VMs", node_ip_vec_.size(), num_vms));
    Finish();
    return;
  }
  // A bound below 1 would never start a VM.
  const int bound = std::max(1, FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel);
  azure::FanOut::Run(
      num_vms, azure::FanOut::Policy::kEndOnFirstFailure,
      [this](int position, azure::FanOut::ItemDone done) {
        CreateVMInstance(position, [this, done = std::move(done)](const Error& error) {
          MaybeRefreshOperationId(30, false);
          done(error);
        });
      },
      [this](const Error& error) {
        if (!error.ok()) {
          SetError(error.type(), error.error_detail());
          LOG(ERROR) << "One or more VMs could not be created. Error: "
                     << static_cast<int>(error.type()) << " Error detail: " << error.error_detail();
        }
        Finish();
      },
      bound);
}

void BatchCreateVMInstancesOp::CreateVMInstance(int position,
                                                std::function<void(const Error&)> done) {
  // With a start number of 4, positions 0, 1 and 2 become VMs 4, 5 and 6, while the address index
  // still counts from 0.
  const int32_t number = params_.start_instance_num + position;
  auto p = SubOpParams<CreateVMInstanceOp::Params>(params_);
  p.instance_name = GetInstanceName(params_.cloud_cluster_info->name(), number);
  p.cluster_info = params_.cloud_cluster_info;
  if (static_cast<size_t>(position) < node_ip_vec_.size()) p.node_ip = node_ip_vec_[position];
  p.instance_num = number;
  auto vm = std::make_shared<CreateVMInstanceOp>(std::move(p));
  CreateVMInstanceOp* raw = vm.get();
  StartSubOp(vm, [raw, done = std::move(done)] {
    const auto type = static_cast<ErrorProto::Type>(raw->error());
    // Accepting a VM that already exists lets a repeated batch get past the ones made earlier
    // instead of ending at the first of them.
    if (type == ErrorProto::kNoError || type == ErrorProto::kAlreadyExists) {
      done(Error());
      return;
    }
    LOG(ERROR) << "Failed to create VM.";
    done(Error(type, raw->error_detail()));
  });
}

}  // namespace tarvex::pellix::cloud::gcp
