#include "pellix/cloud/connectors/azure/ops/create_vm_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/rand.h>

#include <cstring>

#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/connectors/azure/ops/create_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/get_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/get_vm_info_op.h"
#include "pellix/cloud/connectors/azure/ops/power_off_vm_op.h"

DEFINE_string(pellix_cloud_azure_convertor_vm_admin_password, "",
              "Admin password for temprary VM created for conevrting disks. If not specified, we will "
              "generate a random password.");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr int kStatusPollMsecs = 60000;

// A uniform index below 'n' (at most 256) from the CSPRNG.
size_t RandomIndex(size_t n) {
  const unsigned limit = 256 - (256 % n);
  for (;;) {
    unsigned char b = 0;
    CHECK_EQ(RAND_bytes(&b, 1), 1) << "no random bytes";
    if (b < limit) return b % n;
  }
}

void FillDisk(const AzureConnectorInterface::CreateVMDiskParams& disk, CreateVMRequest::DiskProfile* out) {
  if (!disk.vhd_uri.empty()) {
    out->mutable_vhd()->set_uri(disk.vhd_uri);
  } else {
    out->mutable_managed_disk()->set_id(disk.managed_disk_id);
    out->mutable_managed_disk()->set_storage_account_type(disk.storage_account_type);
  }
}

}  // namespace

std::string CreateVMOp::GetAdminPassword() {
  if (!FLAGS_pellix_cloud_azure_convertor_vm_admin_password.empty()) {
    return FLAGS_pellix_cloud_azure_convertor_vm_admin_password;
  }
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz";
  static const char s_symbol[] = "!@#$%&";
  static const char numbers[] = "0123456789";
  static const char alphanum[] =
      "0123456789!@#$%&ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const auto pick = [](const char* set) { return set[RandomIndex(std::strlen(set))]; };
  std::string password;
  password += pick(ALPHABET);
  password += pick(alphabet);
  password += pick(s_symbol);
  password += pick(numbers);
  for (int i = 0; i < 8; ++i) password += pick(alphanum);
  return password;
}

CreateVMOp::CreateVMOp(AzureConnectorInterface::CreateVMParams params)
    : AzureRestOp(params.base_params, params.resource_group_name), params_(std::move(params)) {
  CHECK(params_.os_disk);
  CHECK(params_.data_disks);
  CHECK(params_.network_interfaces);
}

std::string CreateVMOp::VMUrl() const {
  return ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines/" + params_.vm_name,
                "2020-12-01");
}

void CreateVMOp::StartImpl() {
  if (!CheckNames({{&params_.vm_name, "VM"}, {&resource_group_, "resource group"}})) return;
  AzureConnectorInterface::GetVMInfoParams info;
  info.base_params = ChildBaseParams();
  info.resource_group_name = resource_group_;
  info.vm_name = params_.vm_name;
  auto child = std::make_shared<GetVMInfoOp>(std::move(info));
  GetVMInfoOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() == ErrorProto::kNoError) {
      LOG(INFO) << "VM already exists. " << cloud::RedactedShortDebugString(*raw->result());
      vm_info_ = raw->result();
      MaybePowerOffVM();
      return;
    }
    if (raw->error() != ErrorProto::kNonExistent) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             StringPrintf("Failed to get info for VM: %s, with error: %s", params_.vm_name.c_str(),
                          base::Error::ToString(raw->error()).c_str()));
      return;
    }
    LOG(INFO) << "VM does not exists. Creating the new VM with name: " << params_.vm_name;
    MaybeCreateNetworkInterfaces();
  });
}

void CreateVMOp::MaybeCreateNetworkInterfaces() {
  if (nic_index_ >= params_.network_interfaces->size()) {
    LOG(INFO) << "All the network interfaces created for the VM.";
    TracePrintf(false, "All the network interfaces created for the VM.");
    CreateAzureVM();
    return;
  }
  const auto& nic = (*params_.network_interfaces)[nic_index_];
  AzureConnectorInterface::GetNetworkInterfaceParams get;
  get.base_params = ChildBaseParams();
  get.resource_group_name = nic.resource_group_name;
  get.network_interface_id = nic.network_interface_name;
  auto child = std::make_shared<GetNetworkInterfaceOp>(std::move(get));
  GetNetworkInterfaceOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    const auto& nic = (*params_.network_interfaces)[nic_index_];
    if (raw->error() == ErrorProto::kNoError) {
      LOG(INFO) << "NIC found: " << nic.network_interface_name;
      if (params_.fail_if_nic_exists) {
        FailOp(ErrorProto::kAlreadyExists, "Network Interface already exists: " + nic.network_interface_name);
        return;
      }
    } else {
      LOG(INFO) << "NIC not found: " << nic.network_interface_name;
    }
    CreateNetworkInterface(nic);
  });
}

void CreateVMOp::CreateNetworkInterface(const AzureConnectorInterface::CreateNetworkInterfaceParams& nic) {
  AzureConnectorInterface::CreateNetworkInterfaceParams create;
  create.base_params = ChildBaseParams();
  create.resource_group_name = nic.resource_group_name;
  create.location = nic.location;
  create.network_interface_name = nic.network_interface_name;
  create.network_security_group_name = nic.network_security_group_name;
  create.network_security_group_resource_group_name = nic.network_security_group_resource_group_name;
  create.enable_accelerated_networking = nic.enable_accelerated_networking;
  create.ip_configurations = std::make_shared<std::vector<AzureConnectorInterface::IpConfiguration>>();
  if (nic.ip_configurations) {
    for (const auto& ip : *nic.ip_configurations) {
      AzureConnectorInterface::IpConfiguration copy;
      copy.name = ip.name;
      copy.vnet_name = ip.vnet_name;
      copy.subnet_name = ip.subnet_name;
      copy.resource_group_name = ip.resource_group_name;
      copy.primary = ip.primary;
      create.ip_configurations->push_back(std::move(copy));
    }
  }
  const bool primary = nic.primary;
  auto child = std::make_shared<CreateNetworkInterfaceOp>(std::move(create));
  CreateNetworkInterfaceOp* raw = child.get();
  StartChild(std::move(child), [this, raw, primary] {
    if (raw->error() != ErrorProto::kNoError || !raw->result()) {
      const int type = raw->error() != ErrorProto::kNoError ? raw->error() : ErrorProto::kCloudInternalError;
      FailOp(static_cast<ErrorProto::Type>(type),
             StringPrintf("Failed to create network interface: %s error_msg: %s", base::Error::ToString(type).c_str(),
                          raw->error_detail().c_str()));
      return;
    }
    auto* entry = network_profile_.add_network_interfaces();
    entry->set_id(raw->result()->id);
    entry->mutable_properties()->set_primary(primary);
    VLOG(1) << "Created network interface id: " << entry->id();
    ++nic_index_;
    MaybeCreateNetworkInterfaces();
  });
}

std::optional<std::string> CreateVMOp::Body() const {
  CreateVMRequest request;
  request.set_location(params_.location);
  if (params_.plan && !params_.create_from_image) {
    auto* plan = request.mutable_plan();
    plan->set_name(params_.plan->name());
    plan->set_publisher(params_.plan->publisher());
    if (!params_.plan->product().empty()) plan->set_product(params_.plan->product());
    if (!params_.plan->promotion_code().empty()) plan->set_promotion_code(params_.plan->promotion_code());
  }
  auto* props = request.mutable_properties();
  if (!params_.license_type.empty()) props->set_license_type(params_.license_type);
  if (!params_.availability_set_id.empty()) props->mutable_availability_set()->set_id(params_.availability_set_id);
  props->mutable_hardware_profile()->set_vm_size(params_.vm_size);
  auto* storage = props->mutable_storage_profile();
  auto* os = storage->mutable_os_disk();
  os->set_name(params_.os_disk->name);
  // Type and caching are values of Azure's enumerations: an empty text is
  // none of them, and without one Azure's default applies.
  if (!params_.os_type.empty()) os->set_os_type(params_.os_type);
  os->set_create_option(params_.create_from_image ? "FromImage" : "Attach");
  if (!params_.os_disk->caching.empty()) os->set_caching(params_.os_disk->caching);
  FillDisk(*params_.os_disk, os);
  if (params_.create_from_image && params_.plan) {
    auto* image = storage->mutable_image_reference();
    image->set_sku(params_.plan->name());
    image->set_publisher(params_.plan->publisher());
    image->set_version("latest");
    image->set_offer(params_.plan->product());
  }
  for (const auto& disk : *params_.data_disks) {
    auto* d = storage->add_data_disks();
    if (!disk.name.empty()) d->set_name(disk.name);
    d->set_create_option("Attach");
    d->set_lun(static_cast<double>(disk.lun));
    if (!disk.caching.empty()) d->set_caching(disk.caching);
    d->set_disk_size_gb(static_cast<double>(disk.disk_size_gb));
    FillDisk(disk, d);
  }
  if (params_.create_from_image) {
    auto* profile = props->mutable_os_profile();
    profile->set_admin_username("azureuser");
    profile->set_admin_password(GetAdminPassword());
    profile->set_computer_name(params_.vm_name);
  }
  *props->mutable_network_profile() = network_profile_;
  SetTags(request.mutable_tags(), params_.tags);
  for (const auto& zone : params_.zones) request.add_zones(zone);
  std::optional<std::string> text = JsonBody(request);
  if (text) {
    VLOG(2) << "Sending create VM request for VM: " << params_.vm_name
            << " json: " << cloud::RedactedShortDebugString(request);
  }
  return text;
}

void CreateVMOp::CreateAzureVM() {
  LOG(INFO) << "Creating VM with name: " << params_.vm_name;
  TracePrintf(false, "Creating VM with name: %s", params_.vm_name.c_str());
  Call call;
  call.method = util::net::kPut;
  call.url = VMUrl();
  call.log_line = "Creating VM using url: " + call.url;
  // Built anew for every send: a re-send from an image carries a new password.
  call.body = [this] { return Body(); };
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for CreateVM request for VM: " + params_.vm_name);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    GetVMCreationStatus();
  });
}

void CreateVMOp::GetVMCreationStatus() {
  if (PastWaitLimit("Creation of VM " + params_.vm_name)) return;
  Call call;
  call.url = VMUrl();
  call.max_sends = 1;
  call.throttled = false;
  call.log_line = "Initiating status request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got response for GetVMCreationStatus request for VM: " + params_.vm_name);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (IsCheckAndSetParseResponseError(rpc, vm_info_.get())) {
      CleanupAndFinishOp();
      return;
    }
    if (!vm_info_->has_properties() || !vm_info_->properties().has_provisioning_state()) {
      LOG(ERROR) << "VM creation failed for VM name: " << params_.vm_name;
      SetError(ErrorProto::kCloudInternalError, "Creation of VM failed: " + cloud::RedactedShortDebugString(*vm_info_));
      CleanupAndFinishOp();
      return;
    }
    const std::string& state = vm_info_->properties().provisioning_state();
    if (state == "Succeeded") {
      LOG(INFO) << "VM created for with name: " << params_.vm_name;
      MaybePowerOffVM();
    } else if (state == "Failed") {
      FailOp(ErrorProto::kCloudInternalError, "VM creation failed for VM name: " + params_.vm_name +
                                                  " response: " + cloud::RedactedShortDebugString(*vm_info_));
    } else if (state == "Creating" || state == "Updating") {
      LOG(INFO) << "VM creation is in process for VM name: " << params_.vm_name;
      After(kStatusPollMsecs, [this] { GetVMCreationStatus(); });
    } else {
      FailOp(ErrorProto::kCloudInternalError, "Unknown status for VM creation for VM name: " + params_.vm_name);
    }
  });
}

void CreateVMOp::MaybePowerOffVM() {
  if (params_.keep_vm_running) {
    CleanupAndFinishOp();
    return;
  }
  AzureConnectorInterface::PowerOffVMParams off;
  off.base_params = ChildBaseParams();
  off.resource_group_name = resource_group_;
  off.vm_name = params_.vm_name;
  auto child = std::make_shared<PowerOffVMOp>(std::move(off));
  PowerOffVMOp* raw = child.get();
  StartChild(std::move(child), [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      FailOp(static_cast<ErrorProto::Type>(raw->error()),
             StringPrintf("Failed to power off the VM %s,with error: %s", params_.vm_name.c_str(),
                          base::Error::ToString(raw->error()).c_str()));
      return;
    }
    VLOG(1) << "Successfully powered off VM: " << params_.vm_name;
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
