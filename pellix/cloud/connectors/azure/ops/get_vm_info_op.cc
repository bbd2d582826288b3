/*
 * Builds one VMInfo from a VM, its disks and its network interfaces. OnVM parses the VM and queues
 * the ids, FetchDisksInfo works through the disks, and FetchNetworkInterfaces then does the same
 * for the interfaces. Managed disks and interfaces are read by child ops, one at a time: the
 * callback of a child stores its answer, moves the cursor and calls the fetching method again.
 * Blob disks need no request, as their details are cut out of the URI. The first child that fails
 * ends the whole op.
 */
#include "pellix/cloud/connectors/azure/ops/get_vm_info_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/connectors/azure/ops/get_disk_info_op.h"
#include "pellix/cloud/connectors/azure/ops/get_network_interface_op.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

// Items of 'text' between 'sep', white space trimmed, empty ones dropped.
std::vector<std::string> SplitTrimmed(const std::string& text, char sep) {
  // Dropping empty items makes a leading, trailing or doubled separator harmless: "/a//b/" split
  // at '/' gives "a" and "b". After the last item start becomes size + 1, which ends the loop.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    // std::isspace is undefined for negative values, so the character is taken as unsigned.
    const auto space = [](unsigned char c) { return std::isspace(c); };
    item.erase(item.begin(), std::find_if_not(item.begin(), item.end(), space));
    // base() of the reverse iterator points just past the last character that is not white space,
    // so this erases the trailing blanks only.
    item.erase(std::find_if_not(item.rbegin(), item.rend(), space).base(), item.end());
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

GetVMInfoOp::GetVMInfoOp(AzureConnectorInterface::GetVMInfoParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), vm_name_(std::move(params.vm_name)) {}

void GetVMInfoOp::StartImpl() {
  if (!CheckNames({{&vm_name_, "VM"}, {&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Get info for VM: " << vm_name_;
  TracePrintf(false, "Get info for VM: %s", vm_name_.c_str());
  Call call;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines/" + vm_name_,
                    "2017-12-01");
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) { OnVM(rpc); });
}

void GetVMInfoOp::OnVM(const Rpc& rpc) {
  progress_reporter_("Fetched info for VM: " + vm_name_);
  if (IsCheckAndSetPermissionError(rpc, false)) {
    CleanupAndFinishOp();
    return;
  }
  if (IsCheckAndSetParseResponseError(rpc, result_.get())) {
    LOG(ERROR) << "VMInfo parse error: " << error_detail_;
    CleanupAndFinishOp();
    return;
  }
  // storage and os refer into properties, which stays in place while entries are added to
  // disk_info_vec, a different field.
  const auto& storage = result_->properties().storage_profile();
  const auto& os = storage.os_disk();
  // The OS disk goes first into both disk_info_vec and disk_ids_, and the data disks follow in
  // step. disk_cursor_ indexes both lists, so their order must stay the same.
  auto* os_entry = result_->add_disk_info_vec();
  os_entry->set_is_bootable(true);
  os_entry->set_os_type(os.os_type());
  os_entry->set_caching(os.caching());
  os_entry->set_name(os.name());
  // The OS disk alone sets managed_disks_, and FetchDisksInfo applies that choice to the data
  // disks as well.
  if (os.has_vhd()) {
    disk_ids_.push_back(os.vhd().uri());
  } else {
    managed_disks_ = true;
    disk_ids_.push_back(os.managed_disk().id());
  }
  for (const auto& disk : storage.data_disks()) {
    disk_ids_.push_back(disk.has_vhd() ? disk.vhd().uri() : disk.managed_disk().id());
    auto* entry = result_->add_disk_info_vec();
    entry->set_lun(disk.lun());
    entry->set_caching(disk.caching());
    entry->set_name(disk.name());
  }
  for (const auto& nic : result_->properties().network_profile().network_interfaces()) {
    nic_ids_.push_back(nic.id());
  }
  FetchDisksInfo();
}

void GetVMInfoOp::FetchDisksInfo() {
  while (disk_cursor_ < disk_ids_.size()) {
    // GetDiskInfo is asynchronous: its callback advances disk_cursor_ and enters this method
    // again, so the loop must be left here. Blob disks are done within the loop.
    if (managed_disks_) {
      GetDiskInfo(disk_ids_[disk_cursor_]);
      return;
    }
    SetBlobInfo(disk_ids_[disk_cursor_]);
    ++disk_cursor_;
  }
  LOG(INFO) << "Disk info fetched for all the disks of VM.";
  TracePrintf(false, "Disk info fetched for all the disks of VM.");
  FetchNetworkInterfaces();
}

void GetVMInfoOp::SetBlobInfo(const std::string& uri) {
  const std::vector<std::string> parts = SplitTrimmed(uri, '/');
  auto* blob = result_->mutable_disk_info_vec(static_cast<int>(disk_cursor_))->mutable_blob_info();
  if (parts.size() >= 2) {
    const std::vector<std::string> host = SplitTrimmed(parts[1], '.');
    if (!host.empty()) blob->set_storage_account(host[0]);
  }
  if (parts.size() >= 3) blob->set_storage_container(parts[2]);
  if (parts.size() >= 4) blob->set_blob_name(parts[3]);
  if (IsAzureStackEntity(azure_connector_context_->subscription_type())) {
    blob->set_azure_stack_region(azure_connector_context_->azure_stack_region());
    blob->set_azure_stack_hub_domain_name(azure_connector_context_->azure_stack_hub_domain_name());
  }
}

void GetVMInfoOp::GetDiskInfo(const std::string& id) {
  LOG(INFO) << "Fetching disk info for disk-id: " << id;
  const std::vector<std::string> parts = SplitTrimmed(id, '/');
  // An id such as /subscriptions/s/resourceGroups/rg/providers/Microsoft.Compute/disks/d has eight
  // items, with the group at 3 and the disk at 7. The case of "resourceGroups" may vary, but
  // "disks" must match exactly.
  if (parts.size() != 8 || Lower(parts[2]) != "resourcegroups" || parts[6] != "disks") {
    FailOp(ErrorProto::kInvalidRequest,
           StringPrintf("Received invalid disk id: %s  while fetching VM info.", id.c_str()));
    return;
  }
  LOG(INFO) << "Disk params: resource-group: " << parts[3] << "  disk-id: " << parts[7];
  AzureConnectorInterface::ManagedDiskParams params;
  params.base_params = ChildBaseParams();
  params.resource_group_name = parts[3];
  params.disk_id = parts[7];
  auto child = std::make_shared<GetDiskInfoOp>(std::move(params));
  // Taken before child is moved away; the callback reads the answer through it.
  GetDiskInfoOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             "Failed to get disk info with error: " + base::Error::ToString(raw->error()));
      return;
    }
    VLOG(1) << "Disk info fetched: " << raw->result()->ShortDebugString();
    *result_->mutable_disk_info_vec(static_cast<int>(disk_cursor_))->mutable_managed_disk_info() =
        *raw->result();
    // Moved only after the answer is stored, since the cursor names the entry being filled.
    ++disk_cursor_;
    FetchDisksInfo();
  });
}

void GetVMInfoOp::FetchNetworkInterfaces() {
  if (nic_cursor_ >= nic_ids_.size()) {
    LOG(INFO) << "Details fetched for all the network interfaces.";
    TracePrintf(false, "Details fetched for all the network interfaces.");
    CleanupAndFinishOp();
    return;
  }
  const std::vector<std::string> parts = SplitTrimmed(nic_ids_[nic_cursor_], '/');
  AzureConnectorInterface::GetNetworkInterfaceParams params;
  params.base_params = ChildBaseParams();
  // An id with too few parts gives empty names instead of a read past the end; the child op
  // receives them as they are.
  params.resource_group_name = parts.size() > 3 ? parts[3] : std::string();
  params.network_interface_id = parts.size() > 7 ? parts[7] : std::string();
  auto child = std::make_shared<GetNetworkInterfaceOp>(std::move(params));
  GetNetworkInterfaceOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             "Failed to get network interface info with error: " + base::Error::ToString(raw->error()));
      return;
    }
    *result_->mutable_properties()->add_network_interfaces() = *raw->result();
    VLOG(1) << "Network interface info: " << raw->result()->ShortDebugString();
    ++nic_cursor_;
    FetchNetworkInterfaces();
  });
}

}  // namespace tarvex::pellix::cloud::azure
