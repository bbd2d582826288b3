#include "pellix/cloud/connectors/azure/ops/detach_disk_from_vm_op.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/get_vm_info_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr int kPollMsecs = 60000;

ClusterOpBase::BaseParams Base(DetachDiskFromVMOp::Params& p) {
  ClusterOpBase::BaseParams base = p.base;
  base.resource_group = p.vm_resource_group_name;
  return base;
}

}  // namespace

DetachDiskFromVMOp::DetachDiskFromVMOp(Params params)
    : ClusterOpBase(Base(params)), vm_name_(std::move(params.vm_name)), blob_uri_(std::move(params.blob_uri)) {}

std::string DetachDiskFromVMOp::VmUrl() const {
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines/" + vm_name_,
                "2018-06-01");
}

bool DetachDiskFromVMOp::ListsBlob(const VMInfo& vm, const std::string& blob_uri) {
  for (const auto& disk : vm.properties().storage_profile().data_disks()) {
    if (disk.vhd().uri() == blob_uri) return true;
  }
  return false;
}

std::optional<std::string> DetachDiskFromVMOp::UpdateBody(const VMInfo& vm, const std::string& blob_uri) {
  VMInfo request = vm;
  auto* profile = request.mutable_properties()->mutable_storage_profile();
  profile->clear_data_disks();
  for (const auto& disk : vm.properties().storage_profile().data_disks()) {
    if (disk.vhd().uri() == blob_uri) continue;
    // A kept disk is attached as it is: its lun, its disk (blob or managed)
    // and the required create option.
    auto* kept = profile->add_data_disks();
    kept->set_lun(disk.lun());
    kept->set_name(disk.name());
    kept->set_create_option(disk.create_option().empty() ? "Attach" : disk.create_option());
    if (disk.has_caching()) kept->set_caching(disk.caching());
    if (disk.has_disk_size_gb()) kept->set_disk_size_gb(disk.disk_size_gb());
    if (disk.has_vhd()) kept->mutable_vhd()->set_uri(disk.vhd().uri());
    if (disk.has_managed_disk()) *kept->mutable_managed_disk() = disk.managed_disk();
  }
  if (profile->data_disks_size() == 0) profile->add_data_disks();
  request.clear_disk_info_vec();
  request.mutable_properties()->clear_network_interfaces();
  // What Azure sets itself does not go back.
  request.clear_id();
  request.clear_name();
  request.mutable_properties()->clear_provisioning_state();
  request.mutable_properties()->clear_vm_id();
  std::optional<std::string> text = JsonBody(request);
  if (!text) return text;
  const std::string empty = "\"dataDisks\":[{}]";
  const size_t at = text->find(empty);
  if (at != std::string::npos) text->replace(at, empty.size(), "\"dataDisks\":[]");
  return text;
}

void DetachDiskFromVMOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}, {&vm_name_, "VM"}})) return;
  AzureConnectorInterface::GetVMInfoParams p;
  p.base_params = SubBase();
  p.base_params.progress_reporter = [](const std::string& text) { LOG(INFO) << "Progress " << text; };
  p.resource_group_name = resource_group_;
  p.vm_name = vm_name_;
  auto read = std::make_shared<GetVMInfoOp>(std::move(p));
  GetVMInfoOp* raw = read.get();
  StartSub(std::move(read), [this, raw](const base::Error& error) {
    if (!error.ok()) {
      Fail(error.type(), error.type() == ErrorProto::kNonExistent
                             ? std::string("VM does not exist.")
                             : StringPrintf("Failed getting VM Info for VM: %s, with error: %s", vm_name_.c_str(),
                                            base::Error::ToString(error.type()).c_str()));
      return;
    }
    vm_info_ = raw->result();
    UpdateVM();
  });
}

void DetachDiskFromVMOp::UpdateVM() {
  if (!vm_info_ || !ListsBlob(*vm_info_, blob_uri_)) {
    const std::string line = "Specified blob is not found in the VM configuration.";
    LOG(INFO) << line;
    TracePrintf(false, "%s", line.c_str());
    FinishWith(base::Error());
    return;
  }
  Call call;
  call.method = util::net::kPut;
  call.url = VmUrl();
  call.body = [this] {
    std::optional<std::string> body = UpdateBody(*vm_info_, blob_uri_);
    if (body) VLOG(2) << "Sending update VM request for VM: " << vm_name_ << " json: " << *body;
    return body;
  };
  call.log_line = "Updating VM using url: " + call.url;
  SendOne(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for UpdateVM request for VM: " + vm_name_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      EndOp();
      return;
    }
    GetVMUpdationStatus();
  });
}

void DetachDiskFromVMOp::GetVMUpdationStatus() {
  if (PastWaitLimit("The update of VM " + vm_name_)) return;
  Call call;
  call.url = VmUrl();
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating status request with url: " + call.url;
  SendOne(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for GetVMUpdationStatus request for VM: " + vm_name_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      EndOp();
      return;
    }
    VMInfo vm;
    if (IsCheckAndSetParseResponseError(rpc, &vm)) {
      LOG(INFO) << "Error: " << error_detail_;
      EndOp();
      return;
    }
    if (!vm.has_properties() || !vm.properties().has_provisioning_state()) {
      LOG(ERROR) << "VM updation failed for VM name: " << vm_name_;
      FinishWith(base::Error(ErrorProto::kCloudInternalError, "Updation of VM failed: " + vm.ShortDebugString()));
      return;
    }
    const std::string& state = vm.properties().provisioning_state();
    if (state == "Succeeded") {
      LOG(INFO) << "VM updated, name: " << vm_name_;
      FinishWith(base::Error());
    } else if (state == "Failed") {
      Fail(ErrorProto::kCloudInternalError,
           "VM updation failed for VM name: " + vm_name_ + " response: " + vm.ShortDebugString());
    } else if (state == "Creating" || state == "Updating") {
      LOG(INFO) << "VM updation is in process for VM name: " << vm_name_;
      After(kPollMsecs, [this] { GetVMUpdationStatus(); });
    } else {
      Fail(ErrorProto::kCloudInternalError,
           StringPrintf("Unknown status for VM updation for VM name: %s", vm_name_.c_str()));
    }
  });
}

}  // namespace tarvex::pellix::cloud::azure
