// Creates every VM of a new cluster: checks, resource groups, the VHD image
// in its storage accounts, then one template deployment per resource group.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_VMS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_VMS_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"

DECLARE_int32(pellix_cloud_azure_cluster_ssd_capacity_gb);
DECLARE_int32(pellix_cloud_azure_cluster_hdd_capacity_gb);
DECLARE_string(pellix_cloud_azure_vm_admin_password);

namespace tarvex::pellix::cloud::azure {

class CreateTarvexVMsOp : public ClusterOpBase {
 public:
  using Params = ClusterInfoOpParams;

  explicit CreateTarvexVMsOp(Params params);

  const std::vector<std::shared_ptr<CreateDeploymentOp::Result>>& deployment_results() const {
    return deployment_results_;
  }
  // Default disk sizes of a deployment; false when the SSD is not smaller.
  static bool DiskSizes(int cluster_type, int32_t* ssd_gb, int32_t* hdd_gb);

 protected:
  void StartImpl() override;

 private:
  // The words of a description that the op cannot work with; empty when
  // it can.
  std::string Refusal() const;
  void ValidateParams();
  void CheckCloudService();
  void CreateCloudService();
  void GetOsFilePathAndCreateVHDStorageAccount();
  void CreateVHDStorageAccount();
  void FindVHDStorageAccountKey();
  void CreateVHDStorageContainer();
  void UploadVHDFile();
  void CreateSSDStorageAccountAndCopyVHDFile();
  void CreateDeployment();
  // Starts 'child'; goes on with 'next' on success, else ends with its error.
  void Then(std::shared_ptr<misc::BaseOp> child, std::function<void()> next);
  int64_t NowMsecs() const;

  const CloudClusterInfo* cloud_cluster_info_;
  int32_t num_storage_accounts_ = 0;
  std::string vhd_storage_account_name_;
  std::string vhd_storage_account_key_;
  int32_t num_resource_groups_ = 0;
  std::string resource_group_name_;
  int32_t num_storage_accounts_per_resource_group_ = 0;
  std::string os_file_name_;
  std::string storage_account_suffix_;
  std::string existing_storage_account_name_;
  std::string storage_account_prefix_;
  std::vector<std::shared_ptr<CreateDeploymentOp::Result>> deployment_results_;
  std::string refusal_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_TARVEX_VMS_OP_H_
