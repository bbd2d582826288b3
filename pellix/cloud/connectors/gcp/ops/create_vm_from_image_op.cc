#include "pellix/cloud/connectors/gcp/ops/create_vm_from_image_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/create_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/base/json_util.h"

DEFINE_bool(pellix_cloud_gcp_vm_use_external_nat, false,
            "Whether the VM to be created should use external NAT.");
DEFINE_bool(pellix_cloud_gcp_check_vmcreation_operation_status, true,
            "Whether to check operation status for VM creation operation.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;

CreateVMFromImageOp::CreateVMFromImageOp(GcpConnectorInterface::CreateVMFromImageParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateVMFromImageOp::~CreateVMFromImageOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateVMFromImageOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("VM instance creation");
  if (!params_.result) {
    SetError(ErrorProto::kInvalidRequest, "No result holder");
    Finish();
    return;
  }
  // The region names the static address's collection.
  if (!CheckPathName(params_.instance_name, "instance name") ||
      !CheckPathName(params_.zone, "zone") || !CheckPathName(params_.region, "region")) {
    Finish();
    return;
  }
  CreateVMFromImage();
}

Json::Value CreateVMFromImageOp::InstanceBody() const {
  const std::string& zone = params_.zone;
  Json::Value body(Json::objectValue);
  body["name"] = params_.instance_name;
  body["machineType"] =
      StringPrintf("zones/%s/machineTypes/%s", zone.c_str(), params_.machine_type.c_str());
  if (FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm) body["deletionProtection"] = true;

  Json::Value boot(Json::objectValue);
  boot["type"] = "PERSISTENT";
  boot["boot"] = true;
  boot["mode"] = "READ_WRITE";
  boot["autoDelete"] = true;
  boot["deviceName"] = params_.instance_name;
  boot["initializeParams"]["sourceImage"] =
      StringPrintf("projects/%s/global/images/%s", params_.image_project_id.c_str(),
                   params_.image_name.c_str());
  boot["initializeParams"]["diskType"] =
      StringPrintf("zones/%s/diskTypes/pd-standard", zone.c_str());
  body["disks"].append(boot);

  // A network given as a path brings its subnetwork as a path too.
  Json::Value nic(Json::objectValue);
  if (params_.network.find('/') == std::string::npos) {
    nic["network"] = StringPrintf("global/networks/%s", params_.network.c_str());
    nic["subnetwork"] = StringPrintf("regions/%s/subnetworks/%s", params_.region.c_str(),
                                     params_.subnetwork.c_str());
  } else {
    nic["network"] = params_.network;
    nic["subnetwork"] = params_.subnetwork;
  }
  if (FLAGS_pellix_cloud_gcp_vm_use_external_nat) {
    Json::Value nat(Json::objectValue);
    nat["name"] = "External NAT";
    nat["type"] = "ONE_TO_ONE_NAT";
    nic["accessConfigs"].append(nat);
  }
  body["networkInterfaces"].append(nic);

  if (!params_.is_fleet_instance) return body;
  Json::Value fleet(Json::objectValue);
  fleet["key"] = FLAGS_pellix_cloud_gcp_proxy_vm_tag;
  fleet["value"] = "True";
  body["metadata"]["items"].append(fleet);
  if (!params_.startup_script.empty()) {
    Json::Value script(Json::objectValue);
    script["key"] = "startup-script";
    script["value"] = params_.startup_script;
    body["metadata"]["items"].append(script);
  }
  // The API takes service accounts as a list of records and the key of a new
  // disk on the disk itself; a text or an instance-level key is refused.
  if (!params_.service_account.empty()) {
    Json::Value account(Json::objectValue);
    account["email"] = params_.service_account;
    body["serviceAccounts"].append(account);
  }
  if (!params_.kms_key_name.empty()) {
    body["disks"][0]["diskEncryptionKey"]["kmsKeyName"] = params_.kms_key_name;
  }
  if (!params_.tags.empty()) {
    Json::Value items(Json::arrayValue);
    for (const std::string& tag : params_.tags) items.append(tag);
    body["tags"]["items"] = items;
  }
  return body;
}

void CreateVMFromImageOp::CreateVMFromImage() {
  TracePrintf(false, "%s", "CreateVMFromImage");
  VLOG(1) << "Creating virtual machine: " << params_.instance_name;
  params_.progress_reporter("Creating virtual machine: " + params_.instance_name +
                            " from image: " + params_.image_name);
  auto call = std::make_shared<Call>();
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str());
  // The body carries the key name and the start-up script: it is not logged.
  call->body = JsonUtil::ToCompactString(InstanceBody());
  VLOG(1) << "URL: " << call->url;
  call->done = {ErrorProto::kAlreadyExists};
  call->retry = Retry::kNone;
  call->failure_format = "Creating instance %s failed with error %s";
  call->resource = params_.instance_name;
  call->failed_words = "Creating VM ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type type) {
    if (type == ErrorProto::kAlreadyExists) {
      VerifySourceImage();
    } else if (FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status) {
      CheckOperationStatus(FetchOperationIdStr(rpc));
    } else {
      CheckVMStatus();
    }
  });
}

void CreateVMFromImageOp::VerifySourceImage() {
  TracePrintf(false, "%s", "VerifySourceImage");
  VLOG(1) << "Verifying the VM was created with the right image";
  params_.progress_reporter("Verifying the VM was created with the right image");
  GcpConnectorInterface::FetchDiskInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.project_id = params_.project_id;
  // The boot disk carries the instance's name.
  p.disk_name = params_.instance_name;
  p.result = std::make_shared<GcpConnectorInterface::FetchDiskInfoResult>();
  auto read = std::make_shared<FetchDiskInfoOp>(p);
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [this, raw, result = p.result] {
    if (raw->error() != ErrorProto::kNoError || !result->disk_info) {
      SetError(raw->error() != ErrorProto::kNoError ? static_cast<ErrorProto::Type>(raw->error())
                                                    : ErrorProto::kCloudInternalError,
               raw->error_detail());
      LOG(ERROR) << "Error fetching details of boot disk " << params_.instance_name
                 << "Could not validate boot image.";
      Finish();
      return;
    }
    const std::string& source = result->disk_info->source_image();
    VLOG(1) << "Source image of VM created: " << source;
    // ".../projects/<project>/global/images/<image>"
    const std::vector<std::string> pieces = Split(source, "/", true, true);
    const std::string image = pieces.empty() ? "" : pieces.back();
    const std::string project = pieces.size() < 4 ? "" : pieces[pieces.size() - 4];
    if (pieces.size() >= 4 && image == params_.image_name &&
        project == params_.image_project_id) {
      CheckVMStatus();
      return;
    }
    SetError(ErrorProto::kCloudInternalError, "VM not created from image specified.");
    LOG(ERROR) << "VM contains incorrect source image Expected " << params_.image_project_id
               << "/" << params_.image_name << "Found: " << image << "/" << project;
    Finish();
  });
}

void CreateVMFromImageOp::CheckOperationStatus(const std::string& operation_id) {
  TracePrintf(false, "%s", "CheckOperationStatus");
  if (operation_id.empty()) {
    VLOG(1) << "No Operation ID received. Checking VM Status.";
    CheckVMStatus();
    return;
  }
  const std::string text =
      StringPrintf("Checking operation status of VM creation for VM: %s with operation ID: %s",
                   params_.instance_name.c_str(), operation_id.c_str());
  VLOG(1) << text;
  params_.progress_reporter(text);
  GetOperationStatusOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  // The operation poller needs the project by name.
  p.project_id = params_.project_id.empty() ? connector_context_->credentials()->project_id()
                                            : params_.project_id;
  p.operation_id = operation_id;
  auto check = std::make_shared<GetOperationStatusOp>(std::move(p));
  misc::BaseOp* raw = check.get();
  StartSubOp(check, [this, raw] {
    if (raw->error() == ErrorProto::kNoError) {
      CheckVMStatus();
      return;
    }
    LOG(ERROR) << StringPrintf("Creating VM %s from image failed.", params_.instance_name.c_str())
               << ". error: " << raw->error() << ", error detail: " << raw->error_detail();
    SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
    Finish();
  });
}

void CreateVMFromImageOp::CheckVMStatus() {
  TracePrintf(false, "%s", "CheckVMStatus");
  VLOG(1) << "Checking creation status of VM:" << params_.instance_name;
  params_.progress_reporter("Checking creation status of VM: " + params_.instance_name);
  ListVirtualMachinesOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.project_id = params_.project_id;
  p.name_prefix = params_.instance_name;
  auto list = std::make_shared<ListVirtualMachinesOp>(std::move(p));
  ListVirtualMachinesOp* raw = list.get();
  StartSubOp(list, [this, raw] {
    const char* vm = params_.instance_name.c_str();
    if (raw->error() == ErrorProto::kNonExistent &&
        RetryNotFound(StringPrintf("Instance: %s is in kNonExistent state.", vm))) {
      return;
    }
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << StringPrintf("Creating VM %s from image failed.", vm) << ". error: "
                 << raw->error() << ", error detail: " << raw->error_detail();
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      Finish();
      return;
    }
    const auto& vms = raw->vm_info_vec();
    if (!vms) {
      SetError(ErrorProto::kNonExistent,
               "Could not proceed as no instance is present in ListVirtualMachinesOp result from "
               "GCP.");
      Finish();
      return;
    }
    if (vms->empty()) {
      if (RetryNotFound(StringPrintf("Waiting for instance: %s to be created. Elapsed time: %ld "
                                     "secs.",
                                     vm, static_cast<long>(ElapsedSecs())))) {
        return;
      }
      SetError(ErrorProto::kTimeout,
               StringPrintf("Timeout while creating instance %s. Check GCP quotas.", vm));
      Finish();
      return;
    }
    // The first listed instance decides, though the prefix may list others.
    const VMInfo& first = *vms->front();
    if (first.name() != params_.instance_name) {
      SetError(ErrorProto::kNonExistent,
               StringPrintf("Could not proceed as instance %s is different from the requested "
                            "instance: %s.",
                            first.name().c_str(), vm));
      Finish();
      return;
    }
    const std::string& status = first.status();
    VLOG(1) << "VM instance: " << params_.instance_name << " status: " << status;
    if (status == "TERMINATED" || status == "SUSPENDED") {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Could not proceed as instance %s is in %s state. Please verify the "
                            "networking information provided.",
                            vm, status.c_str()));
      Finish();
      return;
    }
    if (status == "PROVISIONING" || status == "STAGING" || status == "STOPPING" ||
        status == "SUSPENDING" || status == "REPAIRING") {
      NextCheck(StringPrintf("Waiting for VM: %s to be running. Elapsed time: %ld secs", vm,
                             static_cast<long>(ElapsedSecs())),
                -1);
      return;
    }
    if (status != "RUNNING") {
      SetError(ErrorProto::kInvalidState,
               StringPrintf("Could not proceed as instance %s is in state: %s", vm, status.c_str()));
      Finish();
      return;
    }
    if (first.network_interfaces_size() == 0 || first.network_interfaces(0).network_ip().empty()) {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Could not proceed as instance %s runs without an internal address.",
                            vm));
      Finish();
      return;
    }
    internal_ip_ = first.network_interfaces(0).network_ip();
    PromoteEphemeralIpToStaticIp();
  });
}

bool CreateVMFromImageOp::RetryNotFound(const std::string& text) {
  ++vm_not_found_count_;
  if (vm_not_found_count_ >= FLAGS_gcp_ops_max_retries) return false;
  NextCheck(text, GetRetryDelayMsecs(vm_not_found_count_));
  return true;
}

void CreateVMFromImageOp::NextCheck(const std::string& text, int64_t delay_msecs) {
  progress_reporter_("Retrying CheckVMStatus. " + text);
  VLOG(1) << text;
  LOG(INFO) << text;
  TracePrintf(false, "%s", text.c_str());
  if (delay_msecs < 0) {
    // A transitional state: checked again at the interval, up to the wait limit.
    PollAgain("instance " + params_.instance_name + " to be running", [this] { CheckVMStatus(); });
    return;
  }
  runner_->Add(Wrap([this] { CheckVMStatus(); }), static_cast<int>(delay_msecs));
}

void CreateVMFromImageOp::PromoteEphemeralIpToStaticIp() {
  TracePrintf(false, "%s", "PromoteEphemeralIpToStaticIp");
  VLOG(1) << "Promoting ephemeral IP to static internal IP";
  params_.progress_reporter("Promoting ephemeral IP to static internal IP");
  std::string subnet_name = params_.subnetwork;
  std::string subnet_project = params_.project_id;
  if (params_.subnetwork.find('/') != std::string::npos) {
    // ".../projects/<project>/regions/<region>/subnetworks/<name>"
    const std::vector<std::string> pieces = Split(params_.subnetwork, "/", true, true);
    if (pieces.size() < 5) {
      SetError(ErrorProto::kInvalidRequest,
               StringPrintf("Could not reserve the address of instance %s: subnetwork %s is not "
                            "a subnetwork path.",
                            params_.instance_name.c_str(), params_.subnetwork.c_str()));
      LOG(ERROR) << "Error promoting ephemeral IP of VM " << params_.instance_name;
      FinishWithResult();
      return;
    }
    subnet_name = pieces.back();
    subnet_project = pieces[pieces.size() - 5];
  }
  CreateStaticInternalIpOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.ip_address = internal_ip_;
  p.name = params_.instance_name;
  p.region = params_.region;
  p.subnet_name = subnet_name;
  p.project_id = params_.project_id;
  p.subnet_project_id = subnet_project;
  auto reserve = std::make_shared<CreateStaticInternalIpOp>(std::move(p));
  misc::BaseOp* raw = reserve.get();
  StartSubOp(reserve, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Error promoting ephemeral IP of VM " << params_.instance_name;
    }
    FinishWithResult();
  });
}

// The instance exists from here on: its name and address are reported with
// or without the reservation.
void CreateVMFromImageOp::FinishWithResult() {
  params_.result->instance_name = params_.instance_name;
  params_.result->ip_address = internal_ip_;
  Finish();
}

}  // namespace tarvex::pellix::cloud::gcp
