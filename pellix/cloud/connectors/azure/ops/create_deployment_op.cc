#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/get_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "util/base/json_util.h"
#include "pellix/cloud/connectors/azure/ops/template_splice.h"

#define TARVEX_AZURE_TEMPLATE_DIR "/home/tarvex/software/sprall/conf/platform/cloud/azure/"
#define TARVEX_NEXTGEN_HELP                                                                              \
  "Full path to the Azure template file to deploy nextGen Tarvex cluster with VPN and locally stored " \
  "VHD image using managed disk. "

DEFINE_bool(pellix_cloud_azure_nextgen_cluster_use_managed_identity, false,
            "Whether to link a user assigned managed identity to the tarvex VMs");
DEFINE_bool(pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers, false,
            "Whether to deploy Next Gen CE with having two disks per tier.");
DEFINE_string(pellix_cloud_azure_nextgen_cluster_template_one_disk_tiers,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_nextgen_one_disk_tiers.json",
              TARVEX_NEXTGEN_HELP "This configuration creates one disk per tier: SSD, HDD");
DEFINE_string(pellix_cloud_azure_nextgen_cluster_template_two_disk_tiers,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_nextgen_two_disk_tiers.json",
              TARVEX_NEXTGEN_HELP "This configuration creates two disks per tier: SSD, HDD");
DEFINE_string(pellix_cloud_azure_nextgen_cluster_template_one_disk_msid,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_nextgen_one_disk_tiers_msid.json",
              TARVEX_NEXTGEN_HELP "This configuration creates one disks per tier and a user assigned managed identity");
DEFINE_string(pellix_cloud_azure_nextgen_cluster_template_two_disk_msid,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_nextgen_two_disk_tiers_msid.json",
              TARVEX_NEXTGEN_HELP "This configuration creates two disks per tier and a user assigned managed identity");
DEFINE_string(pellix_cloud_azure_small_cluster_template_managed,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_small_managed.json",
              "Full path to the Azure template file to deploy small Tarvex cluster with VPN and locally stored VHD "
              "image");
DEFINE_string(pellix_cloud_azure_medium_cluster_template_managed,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_medium_managed.json",
              "Full path to the Azure template file to deploy medium Tarvex cluster with VPN and locally stored VHD "
              "image");
DEFINE_string(pellix_cloud_azure_large_cluster_template_managed,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_large_managed.json",
              "Full path to the Azure template file to deploy large Tarvex cluster with VPN and locally stored VHD "
              "image");
DEFINE_string(pellix_cloud_azure_xlarge_cluster_template_managed,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_large_managed.json",
              "Full path to the Azure template file to deploy xlarge Tarvex cluster with VPN and locally stored VHD "
              "image");
DEFINE_string(pellix_cloud_azure_small_cluster_template_unmanaged,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_small_unmanaged.json",
              "Full path to the Azure template file to deploy small Tarvex cluster with VPN and locally stored VHD "
              "image using unmanaged disks.");
DEFINE_string(pellix_cloud_azure_medium_cluster_template_unmanaged,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_medium_unmanaged.json",
              "Full path to the Azure template file to deploy medium Tarvex cluster with VPN and locally stored VHD "
              "image using unmanaged disks.");
DEFINE_string(pellix_cloud_azure_large_cluster_template_unmanaged,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_large_unmanaged.json",
              "Full path to the Azure template file to deploy large Tarvex cluster with VPN and locally stored VHD "
              "image using unmanaged disks.");
DEFINE_string(pellix_cloud_azure_xlarge_cluster_template_unmanaged,
              TARVEX_AZURE_TEMPLATE_DIR "azuredeploy3_vhd_image_vpn_large_unmanaged.json",
              "Full path to the Azure template file to deploy xlarge Tarvex cluster with VPN and locally stored VHD "
              "image using unmanaged disks.");

DEFINE_int32(pellix_cloud_azure_deployment_status_poll_interval_msecs, 60000,
             "Milliseconds between two status checks of a template deployment.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;


std::string ChooseTemplatePath(int cluster_type, bool managed, std::string* why) {
  switch (cluster_type) {
    case CloudClusterInfo::kSmall:
      return managed ? FLAGS_pellix_cloud_azure_small_cluster_template_managed
                     : FLAGS_pellix_cloud_azure_small_cluster_template_unmanaged;
    case CloudClusterInfo::kMedium:
      return managed ? FLAGS_pellix_cloud_azure_medium_cluster_template_managed
                     : FLAGS_pellix_cloud_azure_medium_cluster_template_unmanaged;
    case CloudClusterInfo::kXLarge:
      return managed ? FLAGS_pellix_cloud_azure_xlarge_cluster_template_managed
                     : FLAGS_pellix_cloud_azure_xlarge_cluster_template_unmanaged;
    case CloudClusterInfo::kNextGen:
      if (!managed) {
        *why = "Only managed disk option is supported for deploying Next Gen CE";
        return "";
      }
      if (FLAGS_pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers) {
        return FLAGS_pellix_cloud_azure_nextgen_cluster_use_managed_identity
                   ? FLAGS_pellix_cloud_azure_nextgen_cluster_template_two_disk_msid
                   : FLAGS_pellix_cloud_azure_nextgen_cluster_template_two_disk_tiers;
      }
      return FLAGS_pellix_cloud_azure_nextgen_cluster_use_managed_identity
                 ? FLAGS_pellix_cloud_azure_nextgen_cluster_template_one_disk_msid
                 : FLAGS_pellix_cloud_azure_nextgen_cluster_template_one_disk_tiers;
    default:
      return managed ? FLAGS_pellix_cloud_azure_large_cluster_template_managed
                     : FLAGS_pellix_cloud_azure_large_cluster_template_unmanaged;
  }
}

std::string StorageAccountBase(const std::string& name) {
  const size_t p = name.find_last_of("sd");
  if (p == std::string::npos || p < 2) return name;
  return name.substr(0, p - 2);
}

CreateDeploymentOp::CreateDeploymentOp(Params params)
    : ClusterOpBase(params.base), params_(std::move(params)) {
  CHECK(params_.result);
  const int given = !params_.vpn_resource_group_name.empty() + !params_.vpn_virtual_network_name.empty() +
                    !params_.vpn_subnet_name.empty();
  if (given != 0 && given != 3) refusal_ = "Partial VPN details are provided with the request";
}

void CreateDeploymentOp::StartImpl() {
  if (!refusal_.empty()) {
    Fail(ErrorProto::kInvalidRequest, refusal_);
    return;
  }
  if (!CheckNames({{&resource_group_, "resource group"}, {&params_.deployment_name, "deployment"}})) return;
  if (deployment_created_ && PastWaitLimit("Deployment " + params_.deployment_name)) return;
  LOG(INFO) << "Creating VM(s) for Tarvex Cluster: " << resource_group_;
  ProcessRequest();
}

std::string CreateDeploymentOp::Masked(const std::string& text) const {
  return MaskJsonMember(text, "adminPassword", {params_.admin_password});
}

void CreateDeploymentOp::ProcessRequest() {
  Call call;
  call.method = deployment_created_ ? util::net::kGet : util::net::kPut;
  call.url = azure_connector_context_->management_endpoint() + "subscriptions/" +
             azure_connector_context_->subscription_id() + "/resourcegroups/" + resource_group_ +
             "/providers/microsoft.resources/deployments/" + params_.deployment_name + "?api-version=2019-05-01";
  call.max_sends = 1;
  call.throttled = false;
  VLOG(2) << "Creating VM using url: " << call.url;
  if (!deployment_created_) {
    std::string path;
    std::string why;
    std::string body = BuildRequest(&path, &why);
    if (body.empty()) {
      Fail(ErrorProto::kInvalidRequest, why);
      return;
    }
    VLOG(1) << "Sending create deployment request for: " << params_.deployment_name << " xml: " << Masked(body);
    call.body_buf = ZeroCopyBuffer::FromString(std::move(body));
  } else {
    VLOG(1) << "Sending get deployment request status for: " << params_.deployment_name;
  }
  SendOne(std::move(call), [this](const Rpc& rpc) { OnAnswer(rpc); });
}

std::string CreateDeploymentOp::BuildRequest(std::string* template_path, std::string* why) const {
  const Params& p = params_;
  if (p.os_file_name.empty() || p.vpn_resource_group_name.empty()) {
    *why = "The deployment of " + resource_group_ + " needs the OS image file name and the VPN details.";
    return "";
  }
  *template_path = ChooseTemplatePath(p.cluster_type, p.use_managed_disks, why);
  if (template_path->empty()) {
    if (why->empty()) *why = "No template file is set for the cluster type.";
    return "";
  }
  CreateDeploymentRequest request;
  auto* props = request.mutable_properties();
  props->set_mode("Incremental");
  props->set_template_(kInlinedTemplate);
  props->mutable_debugsetting()->set_detaillevel("requestContent, responseContent");
  auto* params = props->mutable_parameters();
  params->mutable_customvmname()->set_value(p.custom_vm_name);
  params->mutable_sizeofeachssddiskingb()->set_value(std::to_string(p.ssd_capacity_gb));
  params->mutable_sizeofeachhdddiskingb()->set_value(std::to_string(p.hdd_capacity_gb));
  params->mutable_adminusername()->set_value(p.admin_username);
  params->mutable_adminpassword()->set_value(p.admin_password);
  params->mutable_vmsize()->set_value(p.vm_size);
  params->mutable_osfilename()->set_value(p.os_file_name);
  params->mutable_vpnresourcegroupname()->set_value(p.vpn_resource_group_name);
  params->mutable_vpnvirtualnetworkname()->set_value(p.vpn_virtual_network_name);
  params->mutable_vpnsubnetname()->set_value(p.vpn_subnet_name);
  params->mutable_numvms()->set_value(std::to_string(p.num_vms));
  params->mutable_vmipaddresses()->set_value(p.vm_ip_addresses);
  params->mutable_numvmsperstorageaccount()->set_value(std::to_string(p.num_vms_per_storage_account));
  params->mutable_numstorageaccounts()->set_value(std::to_string(p.num_storage_accounts));
  params->mutable_vmstartindex()->set_value(std::to_string(p.resource_group_index * p.num_vms_per_resource_group));
  params->mutable_resourcegroupindex()->set_value(std::to_string(p.resource_group_index));
  params->mutable_storageserviceurlsuffix()->set_value(GetStorageServiceUrlSuffix(azure_connector_context_));
  params->mutable_storageaccountname()->set_value(StorageAccountBase(p.ssd_storage_account_name));
  params->mutable_deletionprevention()->set_value(p.deletion_protection ? "true" : "false");
  std::string text;
  if (!JsonUtil::ProtoToJsonString(request, &text, false)) {
    *why = "The deployment parameters of " + resource_group_ + " hold text that is not valid UTF-8.";
    return "";
  }
  progress_reporter_(StringPrintf("Using inlined template: %s", template_path->c_str()));
  std::string template_text;
  if (!ReadTemplateFile(*template_path, &template_text, why)) return "";
  text = SpliceTemplate(std::move(text), template_text);
  VLOG(1) << "New clone template: " << Masked(text);
  return text;
}

void CreateDeploymentOp::OnAnswer(const Rpc& rpc) {
  error_ = base::Error::FromCurlHttpRpc(rpc);
  if (ShouldRetryOp()) {
    LOG(INFO) << "Retry Attempt: " << attempt_;
    After(GetRetryDelayMsecs(attempt_), [this] { ProcessRequest(); });
    return;
  }
  if (IsCheckAndSetPermissionError(rpc, false)) {
    EndOp();
    return;
  }
  if (!deployment_created_) {
    std::string async_url;
    if (!rpc->response()->GetHeaderField("Azure-Asyncoperation", &async_url)) {
      Fail(ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.");
      return;
    }
    VLOG(2) << "URL to check async op: " << async_url;
    deployment_created_ = true;
    After(FLAGS_pellix_cloud_azure_deployment_status_poll_interval_msecs, [this] { StartImpl(); });
    return;
  }
  CreateDeploymentResponse response;
  if (IsCheckAndSetParseResponseError(rpc, &response)) {
    LOG(ERROR) << "CreateDeploymentResponse Parse error.";
    EndOp();
    return;
  }
  VLOG(1) << "Deployment answer: " << Masked(FetchResponseStr(rpc));
  const std::string state = response.properties().provisioningstate();
  if (response.properties().has_provisioningstate() && state == "Succeeded") {
    VLOG(3) << "Retrieving the ip addresses.";
    RetrieveIPAddresses();
    return;
  }
  VLOG(2) << "Provisioning state: " << state;
  if (state == "Failed" || state == "Canceled") {
    // Both end the deployment: Azure does not take it up again.
    std::string json;
    JsonUtil::ProtoToJsonString(response, &json, false);
    Fail(ErrorProto::kCloudInternalError,
         Masked(std::string(state == "Failed" ? "Deployment failed: " : "Deployment canceled: ") + json));
    return;
  }
  After(FLAGS_pellix_cloud_azure_deployment_status_poll_interval_msecs, [this] { StartImpl(); });
}

void CreateDeploymentOp::RetrieveIPAddresses() {
  GetDeploymentOp::Params p;
  p.op_context = context_;
  p.connector_context = azure_connector_context_;
  p.resource_group_name = resource_group_;
  p.progress_reporter = progress_reporter_;
  p.vpn_resource_group_name = params_.vpn_resource_group_name;
  p.vpn_virtual_network_name = params_.vpn_virtual_network_name;
  p.vpn_subnet_name = params_.vpn_subnet_name;
  p.vm_ip_addresses = params_.vm_ip_addresses;
  p.result = params_.result;
  StartSub(std::make_shared<GetDeploymentOp>(std::move(p)), [this](const base::Error& error) { FinishWith(error); });
}

}  // namespace tarvex::pellix::cloud::azure
