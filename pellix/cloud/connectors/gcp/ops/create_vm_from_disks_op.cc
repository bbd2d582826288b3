#include "pellix/cloud/connectors/gcp/ops/create_vm_from_disks_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "util/base/json_util.h"
#include "util/net/curl/curl_http_rpc.h"

DEFINE_bool(gcp_retry_all_errors_in_create_vm_from_disks, false,
            "Flag to retry all errors while creating VM from disks, not just retriable errors");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;
using Record = GcpConnectorInterface;

const char* const CreateVMFromDisksOp::kBootDiskError =
    "Boot Disk Error. Either the boot disk is not there or there are multiple boot disks.";

namespace {

// The first part of the record that is missing, or null.
const char* MissingPart(const Record::CreateVMFromDisksParams& p) {
  for (const auto& disk : p.disks) {
    if (!disk) return "disk";
  }
  for (const auto& nic : p.network_interfaces) {
    if (!nic) return "network interface";
    for (const auto& config : nic->access_configs) {
      if (!config) return "access config";
    }
  }
  if (p.metadata) {
    for (const auto& item : p.metadata->items) {
      if (!item) return "metadata item";
    }
  }
  for (const auto& account : p.service_accounts) {
    if (!account) return "service account";
  }
  return nullptr;
}

Json::Value DiskObject(const Record::VMDisk& d) {
  Json::Value disk(Json::objectValue);
  disk["type"] = "PERSISTENT";
  disk["mode"] = d.mode;
  disk["boot"] = d.is_bootable;
  disk["source"] = d.source;
  disk["deviceName"] = d.device_name;
  disk["autoDelete"] = d.auto_delete;
  disk["interface"] = d.interface;
  return disk;
}

Json::Value NicObject(const Record::VMNetworkInterface& n) {
  Json::Value nic(Json::objectValue);
  nic["network"] = n.network;
  if (!n.network_ip.empty()) nic["networkIP"] = n.network_ip;
  nic["subnetwork"] = n.subnetwork;
  nic["accessConfigs"] = Json::Value(Json::arrayValue);
  for (const auto& c : n.access_configs) {
    Json::Value config(Json::objectValue);
    config["type"] = c->type;
    config["name"] = c->name;
    if (!c->nat_ip.empty()) config["natIP"] = c->nat_ip;
    config["networkTier"] = c->network_tier;
    nic["accessConfigs"].append(config);
  }
  return nic;
}

}  // namespace

CreateVMFromDisksOp::CreateVMFromDisksOp(Record::CreateVMFromDisksParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

CreateVMFromDisksOp::~CreateVMFromDisksOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void CreateVMFromDisksOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("VM creation from disks.");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.instance_name, "instance name"}, {params_.zone, "zone"}})) {
    return;
  }
  if (const char* missing = MissingPart(params_)) {
    SetError(ErrorProto::kInvalidRequest,
             StringPrintf("Creating VM %s: the record holds an empty %s", params_.instance_name.c_str(),
                          missing));
    Finish();
    return;
  }
  if (InstanceBody().isNull()) {
    LOG(ERROR) << kBootDiskError;
    SetError(ErrorProto::kInvalidRequest, kBootDiskError);
    Finish();
    return;
  }
  CreateVMFromDisks();
}

Json::Value CreateVMFromDisksOp::InstanceBody() const {
  Json::Value boot_disks(Json::arrayValue);
  Json::Value other_disks(Json::arrayValue);
  for (const auto& d : params_.disks) {
    if (!d) continue;
    (d->is_bootable ? boot_disks : other_disks).append(DiskObject(*d));
  }
  if (boot_disks.size() != 1) return Json::Value();

  const char* zone = params_.zone.c_str();
  Json::Value body(Json::objectValue);
  body["name"] = params_.instance_name;
  body["description"] = params_.description;
  body["machineType"] = StringPrintf("zones/%s/machineTypes/%s", zone, params_.machine_type.c_str());
  body["deletionProtection"] = params_.deletion_protection;
  body["canIpForward"] = params_.can_ip_forward;
  body["disks"] = boot_disks;
  for (const auto& disk : other_disks) body["disks"].append(disk);
  body["networkInterfaces"] = Json::Value(Json::arrayValue);
  for (const auto& n : params_.network_interfaces) {
    if (n) body["networkInterfaces"].append(NicObject(*n));
  }
  if (params_.tags) {
    body["tags"]["items"] = Json::Value(Json::arrayValue);
    for (const std::string& tag : params_.tags->items) body["tags"]["items"].append(tag);
  }
  if (params_.metadata) {
    // The fingerprint is not sent: a new instance has none.
    body["metadata"]["items"] = Json::Value(Json::arrayValue);
    for (const auto& item : params_.metadata->items) {
      if (!item) continue;
      Json::Value entry(Json::objectValue);
      entry["key"] = item->key;
      entry["value"] = item->value;
      body["metadata"]["items"].append(entry);
    }
  }
  if (params_.scheduling) {
    body["scheduling"]["automaticRestart"] = params_.scheduling->automatic_restart;
    body["scheduling"]["onHostMaintenance"] = params_.scheduling->on_host_maintenance;
    body["scheduling"]["preemptible"] = params_.scheduling->preemptible;
  }
  for (const auto& a : params_.service_accounts) {
    if (!a) continue;
    Json::Value account(Json::objectValue);
    account["email"] = a->email;
    account["scopes"] = Json::Value(Json::arrayValue);
    for (const std::string& scope : a->scopes) account["scopes"].append(scope);
    body["serviceAccounts"].append(account);
  }
  for (const auto& [key, value] : params_.labels) body["labels"][key] = value;
  return body;
}

void CreateVMFromDisksOp::PopulateVMInfo() { vm_info_ = InstanceBody(); }

void CreateVMFromDisksOp::CreateVMFromDisks() {
  TracePrintf(false, "%s", "CreateVMFromDisks");
  LOG(INFO) << "Creating VM from disks. VM name: " << params_.instance_name;
  auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
  rpc->set_type(util::net::kPost);
  SetCommonHeaders(rpc);
  rpc->request()->set_url(StringPrintf("%s/zones/%s/instances",
                                       GetURLPrefix(params_.project_id).c_str(),
                                       params_.zone.c_str()));
  PopulateVMInfo();
  const std::string body = JsonUtil::ToCompactString(vm_info_);
  rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(body));
  LOG(INFO) << "BODY: " << MaskedMetadataForLog(body);
  SendOnRunner(
      rpc,
      [this, rpc] {
        const ErrorProto::Type type = base::Error::FromCurlHttpRpc(rpc);
        if (type == ErrorProto::kNoError) {
          CheckVMStatus();
          return;
        }
        if (type == ErrorProto::kAlreadyExists) {
          VerifyRestoreId();
          return;
        }
        const std::string name = ErrorProto::Type_Name(type);
        SetError(type, StringPrintf("Creating VM %s failed with error %s",
                                    params_.instance_name.c_str(), name.c_str()));
        if (ShouldRetryOp(rpc, FLAGS_gcp_retry_all_errors_in_create_vm_from_disks)) {
          LOG(INFO) << "Retry attempt: " << num_retries_
                    << " creating restored VM: " << params_.instance_name;
          TracePrintf(false, "Retrying creating VM: %s", params_.instance_name.c_str());
          // The next attempt builds its body afresh from the record.
          vm_info_ = Json::Value();
          runner_->Add(Wrap([this] { CreateVMFromDisks(); }),
                       static_cast<int>(GetRetryDelayMsecs(num_retries_)));
          return;
        }
        LOG(ERROR) << "Creating VM: " << params_.instance_name << " failed. Curl rpc: "
                   << rpc->rpc_id() << ", error: " << name
                   << ", error detail: " << FetchResponseStr(rpc);
        Finish();
      },
      FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs);
}

void CreateVMFromDisksOp::FetchVMInfo(
    std::function<void(const misc::BaseOp&, const Record::VMInfo*)> done) {
  Record::FetchVMInfoParams p =
      FetchVMInfoOp::ReadOf(params_, params_.zone, params_.project_id, params_.instance_name);
  auto read = std::make_shared<FetchVMInfoOp>(p);
  misc::BaseOp* raw = read.get();
  StartSubOp(read, [raw, result = p.result, done = std::move(done)] {
    done(*raw, result->vm_info.get());
  });
}

void CreateVMFromDisksOp::VerifyRestoreId() {
  LOG(INFO) << "Getting Tarvex Restore Id from VM metadata";
  FetchVMInfo([this](const misc::BaseOp& read, const Record::VMInfo* vm) {
    if (read.error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Unable to fetch information about VM. " << read.error();
      SetError(static_cast<ErrorProto::Type>(read.error()), "");
      Finish();
      return;
    }
    if (vm && vm->metadata) {
      for (const auto& item : vm->metadata->items) {
        // Only an instance made by an earlier attempt of this restore is ours.
        if (item && item->key == kTarvexRestoreMetadataKey && item->value == params_.restore_id) {
          CheckVMStatus();
          return;
        }
      }
    }
    LOG(ERROR) << "VM Already Exists but unique id did not match.";
    SetError(ErrorProto::kAlreadyExists,
             StringPrintf("Creating VM %s failed with error %s", params_.instance_name.c_str(),
                          "kAlreadyExists"));
    Finish();
  });
}

void CreateVMFromDisksOp::CheckVMStatus() {
  TracePrintf(false, "%s", "CheckVMStatus");
  LOG(INFO) << "Checking creation status of VM: " << params_.instance_name;
  FetchVMInfo([this](const misc::BaseOp& read, const Record::VMInfo* vm) {
    if (read.error() == ErrorProto::kNonExistent &&
        ++vm_not_found_count_ < FLAGS_gcp_ops_max_retries) {
      runner_->Add(Wrap([this] { CheckVMStatus(); }),
                   static_cast<int>(GetRetryDelayMsecs(vm_not_found_count_)));
      return;
    }
    if (read.error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(read.error()), read.error_detail());
      Finish();
      return;
    }
    if (!vm) {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Reading VM %s gave no instance", params_.instance_name.c_str()));
      Finish();
      return;
    }
    const std::string& status = vm->status;
    if (status == "TERMINATED" || status == "SUSPENDED") {
      SetError(ErrorProto::kCloudInternalError,
               StringPrintf("Could not proceed as VM %s is in %s state.",
                            params_.instance_name.c_str(), status.c_str()));
      Finish();
      return;
    }
    LOG(INFO) << "Status of the VM: " << status;
    if (status == "PROVISIONING" || status == "STAGING" || status == "STOPPING" ||
        status == "SUSPENDING" || status == "REPAIRING") {
      PollAgain("instance " + params_.instance_name + " to be created",
                [this] { CheckVMStatus(); });
      return;
    }
    params_.result->id = vm->id;
    params_.result->name = vm->name;
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
