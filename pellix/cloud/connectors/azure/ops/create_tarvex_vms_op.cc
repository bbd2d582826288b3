#include "pellix/cloud/connectors/azure/ops/create_tarvex_vms_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/base/random.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/azure/ops/check_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/ops/create_additional_vhd_files_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_account_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/ops/upload_vhd_file_op.h"
#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"
#include "pellix/cloud/connectors/azure/util.h"

DEFINE_int32(pellix_cloud_azure_cluster_ssd_capacity_gb, -1,
             "Size of SSD drive if specified, otherwise default size is used.");
DEFINE_int32(pellix_cloud_azure_cluster_hdd_capacity_gb, -1,
             "Size of HDD drive if specified, otherwise default size is used.");
DEFINE_string(pellix_cloud_azure_vm_admin_password, "K7vu&5qd", "Administrator password of the cluster VMs.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kContainer[] = "tarvexcontainer";

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

std::string Last10(const std::string& digits) {
  return digits.size() > 10 ? digits.substr(digits.size() - 10) : digits;
}

}  // namespace

bool CreateTarvexVMsOp::DiskSizes(int type, int32_t* ssd_gb, int32_t* hdd_gb) {
  const bool two_tiers = FLAGS_pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers;
  if (FLAGS_pellix_cloud_azure_cluster_ssd_capacity_gb >= 0) {
    *ssd_gb = FLAGS_pellix_cloud_azure_cluster_ssd_capacity_gb;
  } else if (type == CloudClusterInfo::kXLarge) {
    *ssd_gb = 2047;
  } else if (type == CloudClusterInfo::kNextGen) {
    *ssd_gb = two_tiers ? 1023 : 2047;
  } else {
    *ssd_gb = 1020;
  }
  if (FLAGS_pellix_cloud_azure_cluster_hdd_capacity_gb >= 0) {
    *hdd_gb = FLAGS_pellix_cloud_azure_cluster_hdd_capacity_gb;
  } else {
    *hdd_gb = type == CloudClusterInfo::kNextGen && two_tiers ? 1024 : 2048;
  }
  return *ssd_gb < *hdd_gb;
}

CreateTarvexVMsOp::CreateTarvexVMsOp(Params params)
    : ClusterOpBase(TakeBase(params, params.cloud_cluster_info ? params.cloud_cluster_info->name() : std::string())), cloud_cluster_info_(params.cloud_cluster_info) {
  CHECK(cloud_cluster_info_);
  refusal_ = Refusal();
  if (!refusal_.empty()) return;
  const CloudClusterInfo& info = *cloud_cluster_info_;
  existing_storage_account_name_ = info.existing_storage_account_name();
  storage_account_prefix_ = info.storage_account_prefix();
  num_storage_accounts_ = CeilDiv(info.num_vms(), info.azure_num_vms_per_storage_account());
  LOG(INFO) << "Need to create: " << num_storage_accounts_ << " storage accounts.";
  num_resource_groups_ =
      info.is_ce_in_existing_resource_group() ? 1 : CeilDiv(info.num_vms(), info.azure_num_vms_per_resource_group());
  resource_group_name_ = GetResourceGroupName(0, num_resource_groups_, info.name());
  ACMRandom random(ACMRandom::HostnamePidTimeSeed());
  storage_account_suffix_ = Last10(std::to_string(NowMsecs())) + std::to_string(random.Uniform(100));
  if (!existing_storage_account_name_.empty()) {
    vhd_storage_account_name_ = existing_storage_account_name_;
    storage_account_suffix_ = StorageAccountBase(existing_storage_account_name_);
    storage_account_prefix_.clear();
  } else {
    vhd_storage_account_name_ = GetSSDStorageAccountName(0, 0, storage_account_prefix_, storage_account_suffix_);
  }
  num_storage_accounts_per_resource_group_ =
      info.azure_num_vms_per_resource_group() / info.azure_num_vms_per_storage_account();
}

std::string CreateTarvexVMsOp::Refusal() const {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  if (!info.has_name() || info.name().empty()) return "The cluster description has no name.";
  if (!info.has_num_vms() || info.num_vms() < 1) return "The number of VMs must be at least 1.";
  if (!info.has_azure_num_vms_per_storage_account() || info.azure_num_vms_per_storage_account() < 1) {
    return "The number of VMs per storage account must be at least 1.";
  }
  if (info.azure_num_vms_per_resource_group() <= info.azure_num_vms_per_storage_account()) {
    return "Number of VMs per resource group should be more than number of VMs per storage account";
  }
  if (info.azure_num_vms_per_resource_group() % info.azure_num_vms_per_storage_account() != 0) {
    return "Number of VMs per resource group should be a multiple of number of VMs per storage account";
  }
  if (info.azure_vhd_file_path().find_first_of("/\\") == std::string::npos) {
    return "The VHD file path must name a file in a directory.";
  }
  if (!info.has_azure_vm_type() || !info.has_vm_ip_addresses() || !info.has_azure_vpn_resource_group_name() ||
      !info.has_azure_vpn_virtual_network_name() || !info.has_azure_vpn_subnet_name()) {
    return "The cluster description lacks the VM type, the private IP addresses or the VPN details.";
  }
  const std::string& existing = info.existing_storage_account_name();
  if (!existing.empty() && existing.find_last_of("sd") == 0) {
    return "The existing storage account name " + existing + " does not name an SSD storage account.";
  }
  if (info.has_type()) {
    int32_t ssd = 0;
    int32_t hdd = 0;
    if (!DiskSizes(info.type(), &ssd, &hdd)) return "SSD capacity should be less than HDD compacity.";
  }
  return "";
}

int64_t CreateTarvexVMsOp::NowMsecs() const {
  return (context_->clock ? context_->clock() : WallTime::NowUsecs()) / 1000;
}

void CreateTarvexVMsOp::StartImpl() {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  if (!info.has_physical_location() || !info.has_type()) {
    FinishWith(base::Error(ErrorProto::kInvalidRequest,
                           "One of the required field is missing, (physical location, cluster type)."));
    return;
  }
  if (!refusal_.empty()) {
    Fail(ErrorProto::kInvalidRequest, refusal_);
    return;
  }
  ValidateParams();
}

void CreateTarvexVMsOp::Then(std::shared_ptr<misc::BaseOp> child, std::function<void()> next) {
  StartSub(std::move(child), [this, next = std::move(next)](const base::Error& error) {
    if (!error.ok()) {
      FinishWith(error);
      return;
    }
    next();
  });
}

void CreateTarvexVMsOp::ValidateParams() {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  progress_reporter_("----- Validating parameters specified for clusterdeployment");
  ValidateParamsOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.resource_group_name = resource_group_name_;
  p.progress_reporter = progress_reporter_;
  p.vm_ip_addresses = info.vm_ip_addresses();
  p.vpn_resource_group_name = info.azure_vpn_resource_group_name();
  p.vpn_virtual_network_name = info.azure_vpn_virtual_network_name();
  p.vpn_subnet_name = info.azure_vpn_subnet_name();
  Then(std::make_shared<ValidateParamsOp>(std::move(p)), [this] { CheckCloudService(); });
}

void CreateTarvexVMsOp::CheckCloudService() {
  const bool existing_group = cloud_cluster_info_->is_ce_in_existing_resource_group();
  progress_reporter_("----- Checking validity of cluster name.");
  CheckCloudServiceOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.resource_group_name = resource_group_name_;
  p.use_existing_resource_group = existing_group;
  p.progress_reporter = progress_reporter_;
  Then(std::make_shared<CheckCloudServiceOp>(std::move(p)), [this, existing_group] {
    if (existing_group) {
      GetOsFilePathAndCreateVHDStorageAccount();
    } else {
      CreateCloudService();
    }
  });
}

void CreateTarvexVMsOp::CreateCloudService() {
  progress_reporter_(StringPrintf("----- Creating %d resource groups.", num_resource_groups_));
  FanOut::Run(
      num_resource_groups_, FanOut::Policy::kEndOnFirstFailure,
      [this](int i, FanOut::ItemDone done) {
        AzureConnectorInterface::CreateResourceGroupParams p;
        p.base_params = SubBase();
        p.location = cloud_cluster_info_->physical_location();
        p.resource_group_name = GetResourceGroupName(i, num_resource_groups_, cloud_cluster_info_->name());
        const std::string name = p.resource_group_name;
        StartSub(std::make_shared<CreateCloudServiceOp>(std::move(p)), [this, name, done](const base::Error& error) {
          if (finished_once()) return;
          if (error.ok()) {
            progress_reporter_(StringPrintf("Created resource group: %s", name.c_str()));
          } else {
            progress_reporter_("Failed during creation of resource groups");
          }
          done(error);
        });
      },
      [this](const base::Error& error) {
        if (!error.ok()) {
          FinishWith(error);
          return;
        }
        GetOsFilePathAndCreateVHDStorageAccount();
      });
}

void CreateTarvexVMsOp::GetOsFilePathAndCreateVHDStorageAccount() {
  const std::string& path = cloud_cluster_info_->azure_vhd_file_path();
  os_file_name_ = path.substr(path.find_last_of("/\\") + 1);
  CreateVHDStorageAccount();
}

void CreateTarvexVMsOp::CreateVHDStorageAccount() {
  if (!existing_storage_account_name_.empty()) {
    progress_reporter_(StringPrintf("----- Using existing storage account: %s", vhd_storage_account_name_.c_str()));
    FindVHDStorageAccountKey();
    return;
  }
  progress_reporter_("----- Creating first SSD storage account.");
  AzureConnectorInterface::CreateStorageAccountParams p;
  p.base_params = SubBase();
  p.storage_account_name = vhd_storage_account_name_;
  p.location = cloud_cluster_info_->physical_location();
  p.sku_name = "Premium_LRS";
  p.resource_group_name = resource_group_name_;
  p.kind = "Storage";
  Then(std::make_shared<CreateStorageAccountOp>(std::move(p)), [this] { FindVHDStorageAccountKey(); });
}

void CreateTarvexVMsOp::FindVHDStorageAccountKey() {
  progress_reporter_("----- Finding VHD storage account access key.");
  AzureConnectorInterface::ListStorageKeyParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_name_;
  p.storage_account_name = vhd_storage_account_name_;
  p.result = std::make_shared<AzureConnectorInterface::ListEntityResult>();
  auto result = p.result;
  Then(std::make_shared<FindStorageKeyOp>(std::move(p)), [this, result] {
    vhd_storage_account_key_ = result->name;
    if (existing_storage_account_name_.empty()) {
      CreateVHDStorageContainer();
    } else if (num_storage_accounts_ == 1) {
      CreateDeployment();
    } else {
      CreateSSDStorageAccountAndCopyVHDFile();
    }
  });
}

void CreateTarvexVMsOp::CreateVHDStorageContainer() {
  progress_reporter_("----- Creating storage container.");
  AzureConnectorInterface::CreateStorageContainerParams p;
  p.base_params = SubBase();
  p.storage_account_name = vhd_storage_account_name_;
  p.storage_container_name = kContainer;
  p.resource_group_name = resource_group_name_;
  Then(std::make_shared<CreateStorageContainerOp>(std::move(p)), [this] { UploadVHDFile(); });
}

void CreateTarvexVMsOp::UploadVHDFile() {
  progress_reporter_("----- Uploading VHD file.");
  UploadVHDFileOp::Params p;
  p.base = SubOpBase(resource_group_name_);
  p.storage_account_name = vhd_storage_account_name_;
  p.storage_account_key = vhd_storage_account_key_;
  p.container_name = kContainer;
  p.local_vhd_path = cloud_cluster_info_->azure_vhd_file_path();
  p.blob_name = os_file_name_;
  Then(std::make_shared<UploadVHDFileOp>(std::move(p)), [this] {
    if (num_storage_accounts_ == 1) {
      CreateDeployment();
    } else {
      CreateSSDStorageAccountAndCopyVHDFile();
    }
  });
}

void CreateTarvexVMsOp::CreateSSDStorageAccountAndCopyVHDFile() {
  progress_reporter_("----- Copying VHD file into additional SSD storage accounts.");
  CreateAdditionalVHDFilesOp::Params p;
  p.base = SubOpBase(cloud_cluster_info_->name());
  p.storage_account_name = vhd_storage_account_name_;
  p.storage_account_key = vhd_storage_account_key_;
  p.container_name = kContainer;
  p.blob_name = os_file_name_;
  p.num_additional_storage_accounts = num_storage_accounts_ - 1;
  p.location = cloud_cluster_info_->physical_location();
  p.num_storage_accounts_per_resource_group = num_storage_accounts_per_resource_group_;
  p.num_resource_groups = num_resource_groups_;
  p.storage_account_prefix = storage_account_prefix_;
  p.storage_account_suffix = storage_account_suffix_;
  Then(std::make_shared<CreateAdditionalVHDFilesOp>(std::move(p)), [this] { CreateDeployment(); });
}

void CreateTarvexVMsOp::CreateDeployment() {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  progress_reporter_("----- Creating various VMs, storage accounts via the deployment.");
  deployment_results_.assign(num_resource_groups_, nullptr);
  ACMRandom random(ACMRandom::HostnamePidTimeSeed());
  const std::string base_name = "deployment" + std::to_string(NowMsecs()) + std::to_string(random.Uniform(100));
  int32_t ssd_gb = 0;
  int32_t hdd_gb = 0;
  DiskSizes(info.type(), &ssd_gb, &hdd_gb);
  auto vms_left = std::make_shared<int32_t>(info.num_vms());
  auto accounts_left = std::make_shared<int32_t>(num_storage_accounts_);
  FanOut::Run(
      num_resource_groups_, FanOut::Policy::kEndOnFirstFailure,
      [this, &info, base_name, ssd_gb, hdd_gb, vms_left, accounts_left](int i, FanOut::ItemDone done) {
        deployment_results_[i] = std::make_shared<CreateDeploymentOp::Result>();
        const std::string group = GetResourceGroupName(i, num_resource_groups_, info.name());
        ACMRandom stem_random(ACMRandom::HostnamePidTimeSeed());
        const std::string stem = info.storage_account_prefix() + Last10(std::to_string(NowMsecs())) +
                                 std::to_string(stem_random.Uniform(100));
        const bool last = i == num_resource_groups_ - 1;
        const int32_t vms = last ? *vms_left : info.azure_num_vms_per_resource_group();
        const int32_t accounts = last ? *accounts_left : num_storage_accounts_per_resource_group_;
        *vms_left -= vms;
        *accounts_left -= accounts;
        CreateDeploymentOp::Params p;
        p.base = SubOpBase(group);
        p.ssd_storage_account_name = GetSSDStorageAccountName(i, i, storage_account_prefix_, storage_account_suffix_);
        p.cluster_type = info.type();
        p.ssd_capacity_gb = ssd_gb;
        p.hdd_capacity_gb = hdd_gb;
        p.vm_size = info.azure_vm_type();
        p.admin_username = "azureuser";
        p.admin_password = FLAGS_pellix_cloud_azure_vm_admin_password;
        p.os_file_name = os_file_name_;
        p.vpn_resource_group_name = info.azure_vpn_resource_group_name();
        p.vpn_virtual_network_name = info.azure_vpn_virtual_network_name();
        p.vpn_subnet_name = info.azure_vpn_subnet_name();
        p.num_vms = vms;
        p.vm_ip_addresses = info.vm_ip_addresses();
        p.num_vms_per_storage_account = info.azure_num_vms_per_storage_account();
        p.num_storage_accounts = accounts;
        p.num_vms_per_resource_group = info.azure_num_vms_per_resource_group();
        p.resource_group_index = i;
        p.deployment_name = base_name + std::to_string(i);
        p.custom_vm_name = stem;
        p.deletion_protection = info.deletion_protection();
        p.use_managed_disks = info.use_managed_disks();
        p.result = deployment_results_[i];
        StartSub(std::make_shared<CreateDeploymentOp>(std::move(p)),
                 [this, i, group, stem, done](const base::Error& error) {
                   if (finished_once()) return;
                   if (error.ok()) {
                     progress_reporter_(StringPrintf("Deployed resource group: %s", group.c_str()));
                     deployment_results_[i]->vm_name_prefix = stem + std::to_string(i);
                     deployment_results_[i]->resource_group_name = group;
                   } else {
                     progress_reporter_("Failed during deployment resource groups");
                   }
                   done(error);
                 });
      },
      [this](const base::Error& error) { FinishWith(error); });
}

}  // namespace tarvex::pellix::cloud::azure
