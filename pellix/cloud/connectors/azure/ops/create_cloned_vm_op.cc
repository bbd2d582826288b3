#include "pellix/cloud/connectors/azure/ops/create_cloned_vm_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <map>
#include <utility>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/azure/ops/template_splice.h"
#include "util/base/json_util.h"

#define TARVEX_CLONE_DIR "/home/tarvex/software/sprall/conf/platform/cloud/azure/conf/"

DEFINE_int32(pellix_cloud_azure_max_status_check_requests, 100,
             "Max times to check status of a created VM. After the max times we assume that the create VM has failed.");
DEFINE_string(pellix_cloud_azure_clone_vm_full_template_path, TARVEX_CLONE_DIR "azuredeploy_vm_clone2.json",
              "Full path to the new template file to deploy cloned VM");
DEFINE_string(pellix_cloud_azure_clone_vm_full_template_path_old, TARVEX_CLONE_DIR "azuredeploy_vm_clone2_old.json",
              "Full path to the old template to deploy cloned VM");
DEFINE_string(pellix_cloud_azure_clone_vm_full_template_path2, TARVEX_CLONE_DIR "azuredeploy_vm_clone3.json",
              "Full path to the new template file to deploy cloned VM with network's resource group");
DEFINE_string(pellix_cloud_azure_clone_vm_full_template_path2_old, TARVEX_CLONE_DIR "azuredeploy_vm_clone3_old.json",
              "Full path to the old template file to deploy cloned VM with network's resource group.");
DEFINE_string(pellix_cloud_azure_clone_vm_managed_disk_template_path,
              TARVEX_CLONE_DIR "azuredeploy_vm_clone_managed_disk.json",
              "Full path to the template file to deploy cloned VM with managed disks.");
DEFINE_string(pellix_cloud_azure_clone_vm_managed_disk_template_path_old,
              TARVEX_CLONE_DIR "azuredeploy_vm_clone_managed_disk_old.json",
              "Full path to the template file to deploy cloned VM with managed disks.");

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

const std::map<std::string, size_t>& DataDiskLimits() {
  static const auto* limits = new std::map<std::string, size_t>{
      {"Standard_A1", 2},   {"Standard_A3", 8},   {"Standard_A4", 16},  {"Standard_A7", 16}, {"Standard_A9", 64},
      {"Standard_A11", 64}, {"Standard_D1", 4},   {"Standard_D2", 8},   {"Standard_D3", 16}, {"Standard_D13", 32},
      {"Standard_DS1", 4},  {"Standard_DS2", 8},  {"Standard_DS3", 16}, {"Standard_DS13", 32}};
  return *limits;
}

std::string JoinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

}  // namespace

std::string CreateClonedVMOp::ChooseCloneTemplatePath(bool managed, bool own_network_group, bool has_max) {
  if (managed) {
    return has_max ? FLAGS_pellix_cloud_azure_clone_vm_managed_disk_template_path
                   : FLAGS_pellix_cloud_azure_clone_vm_managed_disk_template_path_old;
  }
  if (own_network_group) {
    return has_max ? FLAGS_pellix_cloud_azure_clone_vm_full_template_path2
                   : FLAGS_pellix_cloud_azure_clone_vm_full_template_path2_old;
  }
  return has_max ? FLAGS_pellix_cloud_azure_clone_vm_full_template_path
                 : FLAGS_pellix_cloud_azure_clone_vm_full_template_path_old;
}

CreateClonedVMOp::CreateClonedVMOp(AzureConnectorInterface::CreateClonedVMParams params)
    : ClusterOpBase(params.base_params, params.resource_group_name), p_(std::move(params)) {}

bool CreateClonedVMOp::ValidateRequest() {
  const auto it = DataDiskLimits().find(p_.vm_size);
  if (it != DataDiskLimits().end() && p_.list_data_disk_url.size() > it->second) {
    SetError(ErrorProto::kInvalidRequest, StringPrintf("VM type: %s does not support %ld data disks.",
                                                       p_.vm_size.c_str(),
                                                       static_cast<long>(p_.list_data_disk_url.size())));
    return false;
  }
  SetError(ErrorProto::kNoError, "");
  return true;
}

std::string CreateClonedVMOp::RequestJson() const {
  CreateClonedVMRequest request;
  auto* props = request.mutable_properties();
  props->set_mode("Incremental");
  props->set_template_(kInlinedTemplate);
  auto* params = props->mutable_parameters();
  const bool managed = p_.use_managed_disks;
  const int max = p_.max_no_of_data_disks_supported;
  params->mutable_vmname()->set_value(p_.vm_name);
  params->mutable_osdiskvhduri()->set_value(p_.os_disk_vhd_uri);
  params->mutable_ostype()->set_value(p_.os_type);
  params->mutable_vmsize()->set_value(p_.vm_size);
  if (managed) {
    params->mutable_hypervgeneration()->set_value(p_.hyper_v_generation);
    params->mutable_storageaccountid()->set_value(p_.storage_account_id);
  }
  if (!p_.availability_set_id.empty()) params->mutable_availabilitysetid()->set_value(p_.availability_set_id);
  if (!p_.network_resource_group.empty()) params->mutable_networkresourcegroup()->set_value(p_.network_resource_group);
  params->mutable_vnetname()->set_value(p_.vnet_name);
  params->mutable_subnetname()->set_value(p_.subnet_name);
  params->mutable_numdatadiskurl()->set_value(
      std::to_string(managed ? p_.list_managed_data_disk_name.size() : p_.list_data_disk_url.size()));
  std::vector<std::string> urls = p_.list_data_disk_url;
  while (static_cast<int>(urls.size()) < max) urls.push_back("xxx");
  params->mutable_listdatadiskurl()->set_value(JoinComma(urls));
  if (p_.has_max_no_of_data_disks_supported) {
    params->mutable_max_no_of_data_disks_supported()->set_value(std::to_string(max));
  }
  if (managed) {
    params->mutable_create_managed_disk()->set_value(p_.create_managed_disk ? "yes" : "no");
    if (p_.create_managed_disk) params->mutable_os_disk_sku()->set_value(p_.os_disk_sku);
    params->mutable_managed_os_disk_name()->set_value(p_.managed_os_disk_name);
    std::vector<std::string> names = p_.list_managed_data_disk_name;
    std::string filler = p_.vm_name;
    while (static_cast<int>(names.size()) < max) {
      filler += "x";
      names.push_back(filler);
    }
    params->mutable_list_managed_data_disk_name()->set_value(JoinComma(names));
    std::vector<std::string> skus = p_.list_managed_data_disk_sku;
    skus.resize(max < 0 ? 0 : max, "xxx");
    params->mutable_list_managed_data_disk_sku()->set_value(JoinComma(skus));
  }
  std::string text;
  if (!JsonUtil::ProtoToJsonString(request, &text, false)) return "";
  return text;
}

void CreateClonedVMOp::StartImpl() {
  LOG(INFO) << "Creating the VM for: " << resource_group_;
  if (checking_status_) {
    ProcessRequest();
    return;
  }
  if (!p_.result) {
    Fail(ErrorProto::kInvalidRequest, "The cloned VM request has no record for its result.");
    return;
  }
  if (!CheckNames({{&resource_group_, "resource group"}, {&p_.vm_name, "VM"}})) return;
  if (static_cast<int>(p_.list_data_disk_url.size()) > p_.max_no_of_data_disks_supported &&
      p_.has_max_no_of_data_disks_supported) {
    Fail(ErrorProto::kInvalidRequest, "More data disks are given than the VM supports.");
    return;
  }
  if (!ValidateRequest()) {
    EndOp();
    return;
  }
  ProcessRequest();
}

void CreateClonedVMOp::ProcessRequest() {
  Call call;
  call.method = checking_status_ ? util::net::kGet : util::net::kPut;
  call.url = azure_connector_context_->management_endpoint() + "subscriptions/" +
             azure_connector_context_->subscription_id() + "/resourcegroups/" + resource_group_ +
             "/providers/microsoft.resources/deployments/" + p_.vm_name + "?api-version=2017-05-10";
  VLOG(2) << "Creating VM using url: " << call.url;
  if (checking_status_) {
    VLOG(1) << "Sending get create VM request status for: " << p_.vm_name;
  } else {
    for (const std::string* flag : {&FLAGS_pellix_cloud_azure_clone_vm_full_template_path,
                                    &FLAGS_pellix_cloud_azure_clone_vm_full_template_path2,
                                    &FLAGS_pellix_cloud_azure_clone_vm_full_template_path_old,
                                    &FLAGS_pellix_cloud_azure_clone_vm_full_template_path2_old}) {
      if (flag->empty()) {
        Fail(ErrorProto::kInvalidRequest, "A template file of cloned VMs is not set.");
        return;
      }
    }
    const std::string path = ChooseCloneTemplatePath(p_.use_managed_disks, !p_.network_resource_group.empty(),
                                                     p_.has_max_no_of_data_disks_supported);
    const std::string json = RequestJson();
    if (json.empty()) {
      Fail(ErrorProto::kInvalidRequest, "The cloned VM request holds text that is not valid UTF-8.");
      return;
    }
    progress_reporter_(StringPrintf("Using inlined template: %s", path.c_str()));
    std::string template_text;
    std::string why;
    if (!ReadTemplateFile(path, &template_text, &why)) {
      Fail(ErrorProto::kInvalidRequest, why);
      return;
    }
    std::string body = SpliceTemplate(json, template_text);
    VLOG(1) << "New clone template: " << body;
    VLOG(1) << "Sending create VM request for: " << p_.vm_name << " xml: " << body;
    call.body_buf = ZeroCopyBuffer::FromString(std::move(body));
  }
  Send(std::move(call), [this](const Rpc& rpc) { OnAnswer(rpc); });
}

void CreateClonedVMOp::SchedulePoll() {
  checking_status_ = true;
  After(FLAGS_pellix_cloud_azure_deployment_status_poll_interval_msecs, [this] { StartImpl(); });
}

void CreateClonedVMOp::OnAnswer(const Rpc& rpc) {
  progress_reporter_("Heard back from Azure.");
  if (IsCheckAndSetPermissionError(rpc, true)) {
    CreateClonedVMResponse::Properties answer;
    if (JsonUtil::JsonStringToProto(FetchResponseStr(rpc), &answer, true) && answer.has_error() &&
        answer.error().has_message() && answer.error().code() == "DeploymentQuotaExceeded") {
      error_detail_ = answer.error().message();
      EndOp();
      return;
    }
    if (error_ != ErrorProto::kAlreadyExists) {
      EndOp();
      return;
    }
  }
  if (checking_status_) {
    CreateClonedVMResponse response;
    if (IsCheckAndSetParseResponseError(rpc, &response)) {
      LOG(ERROR) << "CreateClonedVMResponse parse error.";
      EndOp();
      return;
    }
    const std::string state = response.properties().provisioningstate();
    if (state == "Succeeded") {
      VLOG(3) << "Creation of VM succeeded.";
      FetchVMDetails();
      return;
    }
    VLOG(2) << "Provisioning state: " << state;
    if (state == "Failed" || state == "Canceled") {
      std::string json;
      JsonUtil::ProtoToJsonString(response, &json, false);
      Fail(ErrorProto::kCloudInternalError, std::string(state == "Failed" ? "Create VM failed: " : "Create VM canceled: ") +
                                                CleanAzureErrorMessage(json));
      return;
    }
    if (++num_status_checks_ > FLAGS_pellix_cloud_azure_max_status_check_requests) {
      Fail(ErrorProto::kCloudInternalError,
           StringPrintf("VM creation stuck, checked status %d times", num_status_checks_));
      return;
    }
    SchedulePoll();
    return;
  }
  if (error_ == ErrorProto::kAlreadyExists) {
    SetError(ErrorProto::kNoError, "");
    SchedulePoll();
    return;
  }
  std::string async_url;
  if (!rpc->response()->GetHeaderField("Azure-Asyncoperation", &async_url)) {
    Fail(ErrorProto::kCloudInternalError, "Unable to find Azure-Asyncoperation in the response.");
    return;
  }
  VLOG(2) << "URL to check async op: " << async_url;
  SchedulePoll();
}

void CreateClonedVMOp::FetchVMDetails() {
  AzureConnectorInterface::ListVirtualMachinesParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_;
  p.vm_name = p_.vm_name;
  p.result = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  auto vms = p.result;
  StartSub(std::make_shared<ListVirtualMachinesOp>(std::move(p)), [this, vms](const base::Error& error) {
    if (!error.ok()) {
      LOG(ERROR) << error.error_detail();
      FinishWith(error);
      return;
    }
    if (vms->empty()) {
      Fail(ErrorProto::kCloudInternalError, "The cloned VM " + p_.vm_name + " was not found after its deployment.");
      return;
    }
    *p_.result = vms->front();
    FinishWith(base::Error());
  });
}

}  // namespace tarvex::pellix::cloud::azure
