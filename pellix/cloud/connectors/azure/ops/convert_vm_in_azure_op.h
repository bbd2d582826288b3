// Converts an imported Linux disk for Azure with a temporary converter VM:
// the VM is created with the disk attached, runs the four conversion
// scripts, gives the disk back and is deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_IN_AZURE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_IN_AZURE_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/convert_vm_to_azure_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"

DECLARE_string(morvane_cloud_converter_vm_custom_mount_points);
DECLARE_bool(morvane_azure_skip_converter_vm_deletion);

namespace tarvex::pellix::cloud::azure {

class ConvertVMInAzureOp : public ConvertVMToAzureInterfaceOp {
 public:
  explicit ConvertVMInAzureOp(AzureConnectorInterface::ImportVMParams params);

 protected:
  void StartImpl() override;
  void RunInstallScripts() override;

 private:
  void CreateConverterVM();
  void RunInitialSetupScript();
  void MountFilesystems();
  void UnmountFilesystems();
  void DetachDisk();
  void DeleteConverterVM();
  std::shared_ptr<RunCommandOp> CreateRunCommandOp(std::vector<std::string> commands, bool without_exit_on_error);
  // Keeps the first failure of the conversion.
  void Record(const base::Error& error);

  AzureConnectorInterface::ImportVMParams params_;
  std::string converter_vm_name_;
  std::vector<std::string> mount_commands_;
  std::vector<std::string> install_commands_;
  std::vector<std::string> setup_commands_;
  std::vector<std::string> unmount_commands_;
  std::string first_error_detail_;
  base::ErrorProto::Type first_error_type_ = base::ErrorProto::kNoError;
  std::string refusal_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CONVERT_VM_IN_AZURE_OP_H_
