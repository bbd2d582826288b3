/*
 * Converts an imported disk by attaching it to a temporary Linux VM and running the conversion
 * scripts there. The steps form a chain in which each callback starts the next: create the VM, set
 * up, mount, install, unmount, detach the disk, delete the VM. A failure does not end the chain
 * but jumps to the cleanup still needed: from mounting or installing to unmounting, from creation
 * or setup to detaching. Record keeps the first error across these steps, and it becomes the
 * outcome at the end. The disk must be detached before the VM is deleted, since deletion could
 * take the disk's blob along.
 */
#include "pellix/cloud/connectors/azure/ops/convert_vm_in_azure_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/conversion_scripts.h"
#include "pellix/cloud/connectors/azure/ops/create_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_tarvex_vms_op.h"
#include "pellix/cloud/connectors/azure/ops/detach_disk_from_vm_op.h"
#include "pellix/cloud/connectors/azure/util.h"

// Points are mounted in this order and unmounted in reverse, so parents must precede their
// children, as /var does /var/cache. The directories the description excludes are handled by the
// setup and mount scripts themselves.
DEFINE_string(morvane_cloud_converter_vm_custom_mount_points,
              "/bin, /lib, /lib64, /sbin, /tmp, /usr, /var, /var/cache, /var/tmp, /var/log, /opt",
              "String containing comma separated mount points that needs to be mounted for the conversion to happen "
              "successfully. Don't add /proc, /sys, /dev, /run, /boot, / and /etc.");
// Takes effect in DetachDisk and skips the detaching as well as the deletion, so the disk stays on
// the VM for inspection. A run without errors is cleaned up as usual.
DEFINE_bool(morvane_azure_skip_converter_vm_deletion, false,
            "Skip deletion of converter VM in case of errors in conversion. This is for debugging purpose only.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

// A bad mount point list cannot end the op from a constructor, so the reason waits in refusal_
// until StartImpl reports it. The command vectors then stay empty.
ConvertVMInAzureOp::ConvertVMInAzureOp(AzureConnectorInterface::ImportVMParams params)
    : ConvertVMToAzureInterfaceOp(params.base_params, params.resource_group_name), params_(std::move(params)) {
  ConversionScripts scripts;
  if (!BuildConversionScripts(FLAGS_morvane_cloud_converter_vm_custom_mount_points, &scripts, &refusal_)) return;
  setup_commands_ = std::move(scripts.setup);
  mount_commands_ = std::move(scripts.mount);
  install_commands_ = std::move(scripts.install);
  unmount_commands_ = std::move(scripts.unmount);
  // The first entry is the guard, so back() picks the mount text itself; the same holds for the
  // unmount commands.
  VLOG(1) << "Azure converter VM Mount commands " << mount_commands_.back();
  VLOG(1) << "Azure converter VM Un-mount commands " << unmount_commands_.back();
}

// A non-empty detail is the sign that an error is held. If mounting fails and unmounting then
// fails too, the mount error stays.
void ConvertVMInAzureOp::Record(const base::Error& error) {
  if (error.ok() || !first_error_detail_.empty()) return;
  first_error_type_ = error.type();
  first_error_detail_ = error.error_detail();
}

void ConvertVMInAzureOp::StartImpl() {
  if (!refusal_.empty()) {
    Fail(ErrorProto::kInvalidRequest, refusal_);
    return;
  }
  // The names are checked before the first request, as they end up in resource names and in the
  // blob URL of the OS disk.
  if (!CheckNames({{&params_.resource_group_name, "resource group"},
                   {&params_.converter_vm_name, "converter VM"},
                   {&params_.storage_account_name, "storage account"},
                   {&params_.storage_container_name, "storage container"}})) {
    return;
  }
  CreateConverterVM();
}

// Frames the commands much as FramedScript does, without the completion line. The lines are moved
// out of the caller's vector, so each of the four scripts can be run once per op.
std::shared_ptr<RunCommandOp> ConvertVMInAzureOp::CreateRunCommandOp(std::vector<std::string> commands,
                                                                     bool without_exit_on_error) {
  AzureConnectorInterface::RunCommandParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_;
  p.vm_name = converter_vm_name_;
  p.run_command_request = std::make_shared<RunCommandRequest>();
  p.run_command_request->set_commandid("RunShellScript");
  p.run_command_request->add_script("#!/bin/sh");
  // Setup runs without "set -e" because it tries mounts that are expected to fail; the first wrong
  // partition would otherwise end the search. The other scripts stop at the first failing command.
  if (!without_exit_on_error) p.run_command_request->add_script("set -e");
  p.run_command_request->add_script("set -u");
  for (std::string& line : commands) p.run_command_request->add_script(std::move(line));
  return std::make_shared<RunCommandOp>(std::move(p));
}

// Builds a VM with one network interface, an OS disk made from an image, and the imported disk as
// its single data disk. What happens next depends on whether creation succeeds, finds the name
// taken, or fails.
void ConvertVMInAzureOp::CreateConverterVM() {
  converter_vm_name_ = params_.converter_vm_name;
  AzureConnectorInterface::CreateVMParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_;
  p.location = params_.location;
  p.vm_name = converter_vm_name_;
  p.os_type = "Linux";
  p.vm_size = "Standard_DS1_v2";
  p.create_from_image = true;
  p.plan = std::make_shared<Plan>();
  p.plan->set_name("7.5");
  p.plan->set_publisher("OpenLogic");
  p.plan->set_product("CentOS");
  AzureConnectorInterface::CreateNetworkInterfaceParams nic;
  nic.resource_group_name = params_.network_resource_group_name;
  nic.location = params_.location;
  nic.network_interface_name = GetClonedVMNicName(converter_vm_name_);
  nic.primary = true;
  nic.ip_configurations = std::make_shared<std::vector<AzureConnectorInterface::IpConfiguration>>();
  AzureConnectorInterface::IpConfiguration ip;
  ip.name = StringPrintf("%sIPConfig", converter_vm_name_.c_str());
  ip.vnet_name = params_.vnet_name;
  ip.subnet_name = params_.subnet_name;
  ip.resource_group_name = params_.network_resource_group_name;
  ip.primary = true;
  nic.ip_configurations->push_back(ip);
  p.network_interfaces = std::make_shared<std::vector<AzureConnectorInterface::CreateNetworkInterfaceParams>>();
  p.network_interfaces->push_back(std::move(nic));
  p.os_disk = std::make_shared<AzureConnectorInterface::CreateVMDiskParams>();
  // Disk names derive from the VM name: for "conv" the OS disk is convOSDisk, stored as the blob
  // convOSDisk.vhd, and the data disk is convDataDisk.
  p.os_disk->name = converter_vm_name_ + "OSDisk";
  p.os_disk->create_option = "FromImage";
  p.os_disk->vhd_uri = StringPrintf("https://%s.blob.%s/%s/%s.vhd", params_.storage_account_name.c_str(),
                                    GetStorageServiceUrlSuffix(azure_connector_context_).c_str(),
                                    params_.storage_container_name.c_str(), p.os_disk->name.c_str());
  p.data_disks = std::make_shared<std::vector<AzureConnectorInterface::CreateVMDiskParams>>();
  AzureConnectorInterface::CreateVMDiskParams data;
  data.name = converter_vm_name_ + "DataDisk";
  data.disk_size_gb = params_.disk_size_gb;
  data.lun = 0;
  // This is the imported blob itself, so the scripts change it in place. DetachDisk later names
  // the disk by the same URI.
  data.vhd_uri = params_.disk_vhd_uri;
  p.data_disks->push_back(std::move(data));
  progress_reporter_(StringPrintf("Creating Converter VM: %s", converter_vm_name_.c_str()));
  auto create = std::make_shared<CreateVMOp>(std::move(p));
  // Ownership moves into StartSub below, so the callback reads the result through this pointer. It
  // depends on the op living until its callback has run.
  CreateVMOp* raw = create.get();
  StartSub(std::move(create), [this, raw](const base::Error& error) {
    if (error.ok()) {
      RunInitialSetupScript();
      return;
    }
    if (error.type() == ErrorProto::kAlreadyExists) {
      const std::shared_ptr<VMInfo>& vm = raw->result();
      if (!vm) {
        // Deleting a VM of unknown disks could delete a disk that is not ours.
        Fail(ErrorProto::kAlreadyExists,
             "A VM named " + converter_vm_name_ + " exists already; it is left in place.");
        return;
      }
      // An existing VM with a data disk is taken up as the converter and goes on with setup, whose
      // script skips the root search if the mount directory is already there.
      if (vm->properties().storage_profile().data_disks_size() > 0) {
        RunInitialSetupScript();
      } else {
        DeleteConverterVM();
      }
      return;
    }
    const base::Error failed(error.type(), "Creation of converter VM for VM Conversion failed. Azure Response: " +
                                               error.error_detail());
    LOG(ERROR) << failed.error_detail();
    TakeError(failed);
    Record(failed);
    // A failed creation can still leave a VM behind, so cleanup is attempted instead of ending
    // here.
    DetachDisk();
  });
}

// Success of the command is not enough to go on: the script also exits normally for an unsupported
// guest, so its output has to be read as well.
void ConvertVMInAzureOp::RunInitialSetupScript() {
  progress_reporter_("Setting up initial mount point.");
  auto run = CreateRunCommandOp(std::move(setup_commands_), true);
  RunCommandOp* raw = run.get();
  StartSub(std::move(run), [this, raw](const base::Error& error) {
    TakeError(error);
    if (!error.ok()) {
      LOG(ERROR) << error.error_detail();
      Record(error);
      DetachDisk();
      return;
    }
    // This is the marker that the setup script prints last. The chain skips unmounting because the
    // unmount script would exit at its guard for such a guest.
    if (raw->output().find("not_supported") != std::string::npos) {
      first_error_type_ = ErrorProto::kInvalidRequest;
      first_error_detail_ = "Guest VM is not supported for Inline VM Conversion.";
      progress_reporter_(first_error_detail_);
      DetachDisk();
      return;
    }
    MountFilesystems();
  });
}

void ConvertVMInAzureOp::MountFilesystems() {
  progress_reporter_("Mounting filesystems on the mount point");
  StartSub(CreateRunCommandOp(std::move(mount_commands_), false), [this](const base::Error& error) {
    TakeError(error);
    if (error.ok()) {
      RunInstallScripts();
      return;
    }
    LOG(ERROR) << error.error_detail();
    Record(error);
    // The mount script may have stopped halfway with some file systems mounted. The unmount script
    // checks fstab or the mount table before releasing the directories below the root.
    UnmountFilesystems();
  });
}

// Unmounting follows on success and on failure alike, so that the guest's file systems are
// released before the disk is detached.
void ConvertVMInAzureOp::RunInstallScripts() {
  progress_reporter_("Running Dracut commands and network modification scripts");
  StartSub(CreateRunCommandOp(std::move(install_commands_), false), [this](const base::Error& error) {
    TakeError(error);
    if (!error.ok()) {
      LOG(ERROR) << error.error_detail();
      Record(error);
    }
    UnmountFilesystems();
  });
}

void ConvertVMInAzureOp::UnmountFilesystems() {
  progress_reporter_("Unmounting filesystems from the mount point.");
  StartSub(CreateRunCommandOp(std::move(unmount_commands_), false), [this](const base::Error& error) {
    TakeError(error);
    if (!error.ok()) {
      LOG(ERROR) << error.error_detail();
      Record(error);
    }
    // A failed unmount is recorded, but detaching is still tried; otherwise the disk would stay
    // tied to the converter VM.
    DetachDisk();
  });
}

// Cleanup from here on happens with or without an earlier error. Deletion follows only if the
// detach succeeds.
void ConvertVMInAzureOp::DetachDisk() {
  // Both places are checked because an error may be held by the base op without having gone
  // through Record.
  if (FLAGS_morvane_azure_skip_converter_vm_deletion && (!first_error_detail_.empty() || !error_detail_.empty())) {
    progress_reporter_(StringPrintf("Skipping deletion of converter VM: %s", converter_vm_name_.c_str()));
    if (!first_error_detail_.empty()) SetError(first_error_type_, first_error_detail_);
    EndOp();
    return;
  }
  progress_reporter_("Detaching disk from the Temp VM.");
  DetachDiskFromVMOp::Params p;
  p.base = SubOpBase("");
  p.vm_resource_group_name = resource_group_;
  p.vm_name = converter_vm_name_;
  p.blob_uri = params_.disk_vhd_uri;
  StartSub(std::make_shared<DetachDiskFromVMOp>(std::move(p)), [this](const base::Error& error) {
    TakeError(error);
    if (error.ok()) {
      DeleteConverterVM();
      return;
    }
    LOG(ERROR) << error.error_detail();
    Record(error);
    // The imported disk may still be attached: deleting the converter VM
    // would delete its blob too. The VM is left for an operator.
    progress_reporter_(StringPrintf("Leaving converter VM %s in place: the imported disk may still be attached.",
                                    converter_vm_name_.c_str()));
    // Reports the first error of the chain: if installing had failed before, that is the outcome
    // and not the failed detach.
    SetError(first_error_type_, first_error_detail_);
    EndOp();
  });
}

// Reached after a successful detach, or straight from creation when the existing VM has no data
// disk, so the imported disk is not attached at this point.
void ConvertVMInAzureOp::DeleteConverterVM() {
  progress_reporter_(StringPrintf("Deleting the Converter VM: %s", converter_vm_name_.c_str()));
  // DeleteTarvexVMsOp works on a cluster description, so the converter is presented as a cluster
  // of one VM whose cluster name and VM name are the same. The network and storage groups are
  // passed along because they can differ from the VM's own group.
  auto info = std::make_shared<CloudClusterInfo>();
  info->set_name(converter_vm_name_);
  info->add_vm_vec(converter_vm_name_);
  info->set_azure_resource_groups(resource_group_);
  info->set_azure_vpn_resource_group_name(params_.network_resource_group_name);
  info->set_azure_storage_resource_group_name(params_.storage_resource_group_name);
  DeleteTarvexVMsOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.cluster_info = info;
  p.progress_reporter = progress_reporter_;
  StartSub(std::make_shared<DeleteTarvexVMsOp>(std::move(p)), [this](const base::Error& error) {
    TakeError(error);
    if (!error.ok()) {
      LOG(ERROR) << error.error_detail();
      Record(error);
    }
    // A deletion that succeeds does not hide an earlier failure: the first recorded error is set
    // again as the outcome before the op ends.
    if (!first_error_detail_.empty()) SetError(first_error_type_, first_error_detail_);
    EndOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
