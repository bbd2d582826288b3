/*
 * Lists the VMs whose names match the cluster's prefix, picks the ones to delete and runs one
 * DeleteVMInstanceOp for each through a bounded fan-out. The steps follow one another by callback:
 * StartImpl sets the prefix, GetVMList fills cluster_vm_names_ and then vms_to_delete_, and
 * BatchDeleteVMs works through the latter. A name asked for by the caller is deleted only if the
 * listing also showed it as a numbered VM of this cluster. A failed listing ends the operation
 * before a deletion starts.
 */
#include "pellix/cloud/connectors/gcp/ops/batch_delete_vm_instances_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"

DEFINE_int32(pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel, 3,
             "Maximum number of delete vm requests to be issued in parallel while creating the "
             "cluster.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

BatchDeleteVMInstancesOp::BatchDeleteVMInstancesOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {
  // A null cluster description ends the process here, whereas batch creation reports it as an
  // invalid request.
  CHECK(params_.cloud_cluster_info);
}

// Pending callbacks write to the name vectors through this, so they are muted and waited for
// before those members are destroyed.
BatchDeleteVMInstancesOp::~BatchDeleteVMInstancesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// With the prefix "c1-vm-", "c1-vm-12" passes. "c1-vm-2-vm-1" fails at the dash after the 2, and
// the bare prefix fails because no number follows it.
bool BatchDeleteVMInstancesOp::IsNumberedVMName(const std::string& prefix,
                                                const std::string& name) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  // The parameter is unsigned char because isdigit is undefined for negative values, which a plain
  // char may hold.
  return std::all_of(name.begin() + prefix.size(), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

void BatchDeleteVMInstancesOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Batch deletion of virtual machines.";
  // This has to be set before GetVMList, which uses it for the listing's filter and again to test
  // each name returned.
  vm_name_prefix_ = GetInstanceNamePrefix(params_.cloud_cluster_info->name());
  GetVMList();
}

void BatchDeleteVMInstancesOp::GetVMList() {
  TracePrintf(false, "%s", "GetVMList");
  auto listing = ListVirtualMachinesOp::ForPrefix(
      params_, params_.cloud_cluster_info->provider_cluster_info().gcp_cluster_info().availability_zone(),
      vm_name_prefix_);
  ListVirtualMachinesOp* raw = listing.get();
  StartSubOp(listing, [this, raw] {
    // A listing that reports no error but carries no vector counts as an internal error. Otherwise
    // it would pass for a cluster without VMs and the operation would end as a success.
    if (raw->error() != ErrorProto::kNoError || !raw->vm_info_vec()) {
      SetError(raw->error() != ErrorProto::kNoError ? static_cast<ErrorProto::Type>(raw->error())
                                                    : ErrorProto::kCloudInternalError,
               raw->error_detail());
      LOG(ERROR) << "Failed to delete VM instances.";
      Finish();
      return;
    }
    vm_list_ = raw->vm_info_vec();
    for (const auto& vm : *vm_list_) {
      if (IsNumberedVMName(vm_name_prefix_, vm->name())) {
        cluster_vm_names_.push_back(vm->name());
      } else {
        LOG(WARNING) << "Not deleting " << vm->name() << ": its name is not " << vm_name_prefix_
                     << " followed by a VM number";
      }
    }
    // An empty vm_vec means the whole cluster, in listing order. Otherwise the caller's order is
    // kept and names outside the cluster are skipped with a warning, without failing the
    // operation.
    const auto& wanted = params_.cloud_cluster_info->vm_vec();
    if (wanted.empty()) {
      vms_to_delete_ = cluster_vm_names_;
    } else {
      for (const std::string& name : wanted) {
        if (IsVMPartOfCluster(name)) {
          vms_to_delete_.push_back(name);
        } else {
          LOG(WARNING) << "Not deleting " << name << " as it was not created as part of the"
                       << " cluster " << vm_name_prefix_;
        }
      }
    }
    BatchDeleteVMs();
  });
}

bool BatchDeleteVMInstancesOp::IsVMPartOfCluster(const std::string& name) const {
  return std::find(cluster_vm_names_.begin(), cluster_vm_names_.end(), name) !=
         cluster_vm_names_.end();
}

void BatchDeleteVMInstancesOp::BatchDeleteVMs() {
  TracePrintf(false, "%s", "BatchDeleteVMs");
  // Having nothing to delete is a success: no error is set before finishing.
  if (vms_to_delete_.empty()) {
    TracePrintf(false, "%s", "No VMs to delete.");
    LOG(INFO) << "No VMs to delete.";
    Finish();
    return;
  }
  // A bound below 1 would never let a deletion start.
  const int bound = std::max(1, FLAGS_pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel);
  azure::FanOut::Run(
      static_cast<int>(vms_to_delete_.size()), azure::FanOut::Policy::kEndOnFirstFailure,
      [this](int index, azure::FanOut::ItemDone done) {
        // The vector is complete before the fan-out starts and isn't changed afterwards, so each
        // index stays valid while deletions are under way.
        DeleteVMInstance(vms_to_delete_[index], [this, done = std::move(done)](const base::Error& e) {
          MaybeRefreshOperationId(30, false);
          done(e);
        });
      },
      [this](const base::Error& e) {
        if (!e.ok()) {
          SetError(e.type(), e.error_detail());
          LOG(ERROR) << "One or more VMs could not be deleted. Error: " << static_cast<int>(e.type())
                     << " Error detail: " << e.error_detail();
        }
        Finish();
      },
      bound);
}

void BatchDeleteVMInstancesOp::DeleteVMInstance(const std::string& vm_name,
                                                std::function<void(const base::Error&)> done) {
  TracePrintf(false, "%s", "DeleteVMInstance");
  DeleteVMInstanceOp::Params p;
  static_cast<GcpConnectorBaseOp::BaseParams&>(p) = params_;  // the base part, copied
  p.vm_name = vm_name;
  p.cluster_info = params_.cloud_cluster_info;
  auto deletion = std::make_shared<DeleteVMInstanceOp>(std::move(p));
  misc::BaseOp* raw = deletion.get();
  StartSubOp(deletion, [raw, done = std::move(done)] {
    // Every error the deletion ends with counts as a failure; there is no exception like the one
    // batch creation makes for kAlreadyExists.
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Failed to Delete VM.";
      done(base::Error(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail()));
    } else {
      done(base::Error());
    }
  });
}

}  // namespace tarvex::pellix::cloud::gcp
