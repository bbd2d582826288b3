#include "pellix/cloud/connectors/azure/ops/create_cluster_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/azure/ops/create_tarvex_vms_op.h"

DEFINE_bool(pellix_cloud_azure_should_create_tarvex_cluster, true,
            "Should we create the Tarvex cluster out of the VMs. If false we will print the command that the user "
            "will have to issue manually.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

CreateClusterOp::CreateClusterOp(Params params)
    : ClusterOpBase(TakeBase(params, params.cloud_cluster_info ? params.cloud_cluster_info->name() : std::string())), cloud_cluster_info_(params.cloud_cluster_info) {
  CHECK(cloud_cluster_info_);
  const CloudClusterInfo& info = *cloud_cluster_info_;
  if (!info.has_num_vms() || info.num_vms() <= 0) {
    refusal_ = "The cluster description needs a number of VMs above 0.";
  } else if (!info.has_azure_num_vms_per_storage_account() || info.azure_num_vms_per_storage_account() <= 0) {
    refusal_ = "The cluster description needs a number of VMs per storage account above 0.";
  }
}

void CreateClusterOp::StartImpl() {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  if (!info.has_name() || info.name().empty()) refusal_ = "The cluster description has no name.";
  if (!refusal_.empty()) {
    Fail(ErrorProto::kInvalidRequest, refusal_);
    return;
  }
  if (!info.has_physical_location() || !info.has_type()) {
    FinishWith(base::Error(ErrorProto::kInvalidRequest,
                           "One of the required field is missing, (physical location, cluster type)."));
    return;
  }
  progress_reporter_("----- Creating Tarvex VMs.");
  CreateTarvexVMsOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.cloud_cluster_info = cloud_cluster_info_;
  p.progress_reporter = progress_reporter_;
  auto vms = std::make_shared<CreateTarvexVMsOp>(std::move(p));
  CreateTarvexVMsOp* raw = vms.get();
  StartSub(std::move(vms), [this, raw](const base::Error& error) {
    if (!error.ok()) {
      FinishWith(error);
      return;
    }
    deployment_results_ = raw->deployment_results();
    TryCreateTarvexCluster();
  });
}

CreateTarvexClusterOp::Params CreateClusterOp::ClusterParams() const {
  const CloudClusterInfo& info = *cloud_cluster_info_;
  const CreateDeploymentOp::Result& first = *deployment_results_.front();
  CreateTarvexClusterOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.name = resource_group_;
  p.progress_reporter = progress_reporter_;
  for (const auto& result : deployment_results_) {
    p.node_ips.insert(p.node_ips.end(), result->private_ips.begin(), result->private_ips.end());
  }
  p.ntp_servers = info.ntp_servers();
  p.dns_server = info.dns_server();
  p.domain_name = info.domain_name();
  p.subnet_gateway = first.subnet_gateway;
  p.subnet_mask = first.subnet_mask;
  p.replication_factor = info.replication_factor();
  p.is_encryption_enabled = info.is_encryption_enabled();
  p.should_create_cluster = FLAGS_pellix_cloud_azure_should_create_tarvex_cluster;
  p.cluster_name = info.tarvex_cluster_name();
  p.host_name = info.host_name();
  p.apps_subnet = info.apps_subnet();
  p.apps_subnet_mask = info.apps_subnet_mask();
  p.cluster_type = info.type();
  if (info.type() == CloudClusterInfo::kXLarge || info.type() == CloudClusterInfo::kNextGen) {
    const auto& t = info.external_target();
    auto target = std::make_shared<CreateTarvexClusterOp::ExternalTargetParams>();
    target->storage_account_name = t.storage_account_name();
    target->storage_container_name = t.storage_container_name();
    if (!t.storage_access_key().empty()) {
      target->storage_access_key = t.storage_access_key();
    } else {
      target->managed_identity_client_id = t.managed_identity_client_id();
    }
    target->target_name = t.target_name();
    target->is_gov_target = t.is_gov_target();
    p.external_target = std::move(target);
    if (info.has_external_kms()) {
      auto kms = std::make_shared<CreateTarvexClusterOp::AzureKMSCreateParams>();
      kms->kms_key_name = info.external_kms().kms_key_name();
      kms->key_vault_url = info.external_kms().key_vault_url();
      kms->keyvault_key_name = info.external_kms().keyvault_key_name();
      p.azure_kms = std::move(kms);
    }
    p.vm_name = first.vm_name_prefix;
    p.resource_group_name = first.resource_group_name;
  }
  return p;
}

void CreateClusterOp::TryCreateTarvexCluster() {
  progress_reporter_("----- Creating Tarvex cluster.");
  if (deployment_results_.empty() || !deployment_results_.front()) {
    Fail(ErrorProto::kCloudInternalError, "The VM creation left no deployment result.");
    return;
  }
  const CreateDeploymentOp::Result& first = *deployment_results_.front();
  if (cloud_cluster_info_->has_azure_vpn_resource_group_name() &&
      (first.subnet_gateway.empty() || first.subnet_mask.empty())) {
    Fail(ErrorProto::kCloudInternalError, "The deployment of " + first.resource_group_name +
                                              " did not yield the subnet gateway and mask.");
    return;
  }
  if (first.subnet_gateway.empty() != first.subnet_mask.empty()) {
    Fail(ErrorProto::kCloudInternalError, "The deployment yielded only one of the subnet gateway and mask.");
    return;
  }
  StartSub(std::make_shared<CreateTarvexClusterOp>(ClusterParams()),
           [this](const base::Error& error) { FinishWith(error); });
}

}  // namespace tarvex::pellix::cloud::azure
