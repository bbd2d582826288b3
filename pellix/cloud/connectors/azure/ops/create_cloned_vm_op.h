// Deploys one cloned VM from existing disk images with a template
// deployment, polls it to its end and reads the VM back.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLONED_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLONED_VM_OP_H_

#include <cstdint>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

DECLARE_int32(pellix_cloud_azure_max_status_check_requests);
DECLARE_string(pellix_cloud_azure_clone_vm_full_template_path);
DECLARE_string(pellix_cloud_azure_clone_vm_full_template_path_old);
DECLARE_string(pellix_cloud_azure_clone_vm_full_template_path2);
DECLARE_string(pellix_cloud_azure_clone_vm_full_template_path2_old);
DECLARE_string(pellix_cloud_azure_clone_vm_managed_disk_template_path);
DECLARE_string(pellix_cloud_azure_clone_vm_managed_disk_template_path_old);

namespace tarvex::pellix::cloud::azure {

class CreateClonedVMOp : public ClusterOpBase {
 public:
  explicit CreateClonedVMOp(AzureConnectorInterface::CreateClonedVMParams params);

  // The template file for the disk kind, network and limit options.
  static std::string ChooseCloneTemplatePath(bool managed, bool own_network_group, bool has_max);
  // False, with the error set, when the VM size takes fewer data disks.
  bool ValidateRequest();
  // The deployment request before the template is spliced in.
  std::string RequestJson() const;

 protected:
  void StartImpl() override;

 private:
  void ProcessRequest();
  void OnAnswer(const Rpc& rpc);
  void SchedulePoll();
  void FetchVMDetails();

  AzureConnectorInterface::CreateClonedVMParams p_;
  bool checking_status_ = false;
  int32_t num_status_checks_ = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLONED_VM_OP_H_
