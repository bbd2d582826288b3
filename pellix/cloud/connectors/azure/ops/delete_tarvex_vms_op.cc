#include "pellix/cloud/connectors/azure/ops/delete_tarvex_vms_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/delete_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_ip_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_vm_compute_op.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

std::string DeleteTarvexVMsOp::NicName(const std::string& nic_id) {
  static const std::string kMarker = "networkInterfaces/";
  const size_t at = nic_id.find(kMarker);
  if (at == std::string::npos || at == 0) return "";
  return nic_id.substr(at + kMarker.size());
}

DeleteTarvexVMsOp::DeleteTarvexVMsOp(Params params)
    : ClusterOpBase(TakeBase(params, params.cluster_info ? params.cluster_info->azure_resource_groups() : std::string())), cluster_info_(std::move(params.cluster_info)) {
  CHECK(cluster_info_);
  vm_vec_size_ = cluster_info_->vm_vec_size();
}

void DeleteTarvexVMsOp::StartImpl() {
  if (vm_vec_size_ == 0) {
    Fail(ErrorProto::kInvalidRequest, "The description names no VM to delete.");
    return;
  }
  vm_index_ = -1;
  FetchNextVM();
}

void DeleteTarvexVMsOp::FetchNextVM() {
  if (++vm_index_ == vm_vec_size_) {
    FinishWith(base::Error());
    return;
  }
  vm_name_ = cluster_info_->vm_vec(vm_index_);
  vpn_resource_group_name_ = cluster_info_->azure_vpn_resource_group_name();
  storage_resource_group_name_ = cluster_info_->azure_storage_resource_group_name();
  progress_reporter_(StringPrintf("Fetching entities for VM: %s", vm_name_.c_str()));
  vm_entities_ = std::make_shared<ListVMEntitiesOp::Result>();
  ListVMEntitiesOp::Params p;
  p.base = SubOpBase(resource_group_);
  p.vm_name = vm_name_;
  p.result = vm_entities_;
  StartSub(std::make_shared<ListVMEntitiesOp>(std::move(p)), [this](const base::Error& error) {
    if (!error.ok()) {
      FinishWith(error);
      return;
    }
    DeleteCompute();
  });
}

void DeleteTarvexVMsOp::DeleteCompute() {
  progress_reporter_(StringPrintf("Deleting compute for VM: %s", vm_name_.c_str()));
  AzureConnectorInterface::DeleteClonedVMParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_;
  p.vm_name = vm_name_;
  StartSub(std::make_shared<DeleteVMComputeOp>(std::move(p)), [this](const base::Error& error) {
    if (!error.ok()) {
      LOG(ERROR) << "Delete VM compute failed with error: " << error.error_detail();
      FinishWith(error);
      return;
    }
    DeleteEntities();
  });
}

void DeleteTarvexVMsOp::DeleteEntities() {
  const std::vector<std::string> nic_ids = vm_entities_->nic_ids;
  const std::vector<std::string> uris = vm_entities_->vhd_uris;
  for (const std::string& id : nic_ids) {
    if (NicName(id).empty()) {
      Fail(ErrorProto::kInvalidRequest, "The network interface id " + id + " names no network interface.");
      return;
    }
  }
  const int count = static_cast<int>(nic_ids.size() + uris.size());
  FanOut::Run(
      count, FanOut::Policy::kEndOnFirstFailure,
      [this, nic_ids, uris](int i, FanOut::ItemDone done) {
        if (i < static_cast<int>(nic_ids.size())) {
          const std::string name = NicName(nic_ids[i]);
          progress_reporter_(StringPrintf("Deleting nic: %s", name.c_str()));
          DeletePrivateIPOp::Params p;
          p.base = SubOpBase(vpn_resource_group_name_);
          p.nic_name = name;
          StartSub(std::make_shared<DeletePrivateIPOp>(std::move(p)), [this, done](const base::Error& error) {
            if (finished_once()) return;
            if (!error.ok()) LOG(ERROR) << "Delete VM nic failed with error: " << error.error_detail();
            done(error);
          });
          return;
        }
        const std::string& uri = uris[i - nic_ids.size()];
        progress_reporter_(StringPrintf("Deleting storage uri: %s", uri.c_str()));
        AzureConnectorInterface::DeleteBlobParams p;
        p.base_params = SubBase();
        p.storage_resource_group_name = storage_resource_group_name_;
        p.storage_params.resource_group_name = storage_resource_group_name_;
        p.storage_uri = uri;
        StartSub(std::make_shared<DeleteBlobOp>(std::move(p)), [this, done](const base::Error& error) {
          if (finished_once()) return;
          if (!error.ok()) LOG(ERROR) << "Delete VM blob failed with error: " << error.error_detail();
          done(error);
        });
      },
      [this](const base::Error& error) {
        if (!error.ok()) {
          FinishWith(error);
          return;
        }
        FetchNextVM();
      });
}

}  // namespace tarvex::pellix::cloud::azure
