// Deploys the VMs of one resource group of a new cluster: one template
// deployment with the chosen template file inlined, polled until it has
// succeeded or failed, then read back.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DEPLOYMENT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DEPLOYMENT_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/deployment_result.h"
#include "pellix/cloud/connectors/azure/ops/template_splice.h"

DECLARE_int32(pellix_cloud_azure_deployment_status_poll_interval_msecs);
DECLARE_bool(pellix_cloud_azure_nextgen_cluster_use_managed_identity);
DECLARE_bool(pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers);
DECLARE_string(pellix_cloud_azure_nextgen_cluster_template_one_disk_tiers);
DECLARE_string(pellix_cloud_azure_nextgen_cluster_template_two_disk_tiers);
DECLARE_string(pellix_cloud_azure_nextgen_cluster_template_one_disk_msid);
DECLARE_string(pellix_cloud_azure_nextgen_cluster_template_two_disk_msid);
DECLARE_string(pellix_cloud_azure_small_cluster_template_managed);
DECLARE_string(pellix_cloud_azure_medium_cluster_template_managed);
DECLARE_string(pellix_cloud_azure_large_cluster_template_managed);
DECLARE_string(pellix_cloud_azure_xlarge_cluster_template_managed);
DECLARE_string(pellix_cloud_azure_small_cluster_template_unmanaged);
DECLARE_string(pellix_cloud_azure_medium_cluster_template_unmanaged);
DECLARE_string(pellix_cloud_azure_large_cluster_template_unmanaged);
DECLARE_string(pellix_cloud_azure_xlarge_cluster_template_unmanaged);

namespace tarvex::pellix::cloud::azure {

// The template file for a cluster size and disk option: the value of the
// flag that the choice table names. Empty, with 'why' set, when the pair is
// refused.
std::string ChooseTemplatePath(int cluster_type, bool use_managed_disks, std::string* why);

// 'name' up to two characters before its last "s" or "d" (the whole name
// when it has none there): the base of an SSD storage account series.
std::string StorageAccountBase(const std::string& name);

class CreateDeploymentOp : public ClusterOpBase {
 public:
  using Result = DeploymentResult;

  struct Params {
    // Its resource group is the group that receives the deployment.
    AzureConnectorBaseOp::BaseParams base;
    std::string ssd_storage_account_name;
    CloudClusterInfo::Type cluster_type = CloudClusterInfo::kSmall;
    int32_t ssd_capacity_gb = 0;
    int32_t hdd_capacity_gb = 0;
    std::string vm_size;
    std::string admin_username;
    std::string admin_password;
    std::string os_file_name;
    std::string vpn_resource_group_name;
    std::string vpn_virtual_network_name;
    std::string vpn_subnet_name;
    int32_t num_vms = 0;
    std::string vm_ip_addresses;
    int32_t num_vms_per_storage_account = 0;
    int32_t num_storage_accounts = 0;
    int32_t num_vms_per_resource_group = 0;
    int32_t resource_group_index = 0;
    std::string deployment_name;
    std::string custom_vm_name;
    bool deletion_protection = false;
    bool use_managed_disks = false;
    std::shared_ptr<Result> result;
  };

  explicit CreateDeploymentOp(Params params);

  // The request body with the template spliced in; empty, with 'why' set,
  // when it cannot be built.
  std::string BuildRequest(std::string* template_path, std::string* why) const;

 protected:
  void StartImpl() override;

 private:
  void ProcessRequest();
  void OnAnswer(const Rpc& rpc);
  void RetrieveIPAddresses();
  std::string Masked(const std::string& text) const;

  Params params_;
  bool deployment_created_ = false;
  // Set when the record was refused at construction.
  std::string refusal_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DEPLOYMENT_OP_H_
