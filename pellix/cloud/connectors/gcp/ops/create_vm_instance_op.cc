/*
 * Builds a VM through a chain of asynchronous steps: the callback of one step starts the next, and
 * the first failure records its error and ends the chain. StartImpl copies the placement and
 * network settings out of the cluster info, and later steps read those members, so it has to run
 * first. The disk steps fill disk_names_ in the order of attachment, and InstanceBody turns that
 * list into the request. The last steps poll for the VM by name and, under a flag, reserve an
 * address that the cloud picked.
 */
#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_ip_addresses_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_disks_state_op.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "util/base/json_util.h"

DEFINE_bool(pellix_cloud_gcp_cluster_manager_use_external_nat, false, "Whether to use external NAT");
// Matters only when no node_ip was given: CheckVMStatus reserves nothing for an address chosen up
// front.
DEFINE_bool(pellix_cloud_gcp_cluster_manager_use_static_internal_ip, true,
            "Whether to use static internal IP");
DEFINE_bool(pellix_cloud_gcp_cluster_manager_add_cluster_metadata, true,
            "Whether to add cluster name and other metadata in the created VMs");

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

// Aborts the process on a null cluster info. The result refers into the caller's message and is
// good only as long as that message lives.
const GoogleCloudClusterInfo& GcpPart(const CloudClusterInfo* info) {
  CHECK(info);
  return info->provider_cluster_info().gcp_cluster_info();
}

}  // namespace

// The base reads its fields before params is moved into params_, and gcp_ then reads
// params_.cluster_info. Members are initialized in the order of declaration, so params_ has to
// stay declared ahead of gcp_.
CreateVMInstanceOp::CreateVMInstanceOp(Params params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)),
      gcp_(GcpPart(params_.cluster_info)) {
  CHECK(params_.instance_num >= 0) << "params_.instance_num >= 0";
}

CreateVMInstanceOp::~CreateVMInstanceOp() {
  // Step callbacks capture this, so they are muted and waited for here, while the members still
  // exist.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Copies code and text, so the op ends with the sub-operation's own error. After true the op is
// finished, and the callback must return without starting another step.
bool CreateVMInstanceOp::FinishOnFailure(const misc::BaseOp& sub) {
  if (sub.error() == ErrorProto::kNoError) return false;
  SetError(static_cast<ErrorProto::Type>(sub.error()), sub.error_detail());
  Finish();
  return true;
}

void CreateVMInstanceOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << "Creating virtual machine: " << params_.instance_name;
  AutoRefresh("disk creation");
  image_name_ = gcp_.src_image_name();
  machine_type_ = gcp_.machine_type();
  region_ = gcp_.region();
  zone_ = gcp_.availability_zone();
  // Without a replica zone both names are equal, and that equality is what RegionalDisks tests:
  // zone "a" with replica "b" gives regional disks, zone "a" alone gives zonal ones.
  replica_zone_ = gcp_.has_replica_zone() ? gcp_.replica_zone() : gcp_.availability_zone();
  deletion_protection_ = gcp_.deletion_protection();
  // A bare name leaves network_project_id_ empty. CreateVM passes the same empty value to
  // GetURLPrefix for the instance, so network and instance then share one prefix.
  if (gcp_.vpc_network_name().find('/') == std::string::npos) {
    network_name_ = gcp_.vpc_network_name();
    subnetwork_name_ = gcp_.vpc_subnetwork_name();
  } else {
    // A shared network: "<host project>/<name>" for both.
    const std::vector<std::string> network = Split(gcp_.vpc_network_name(), "/", true, true);
    const std::vector<std::string> subnetwork = Split(gcp_.vpc_subnetwork_name(), "/", true, true);
    // Both names need exactly two parts. "host/net" with "host/sub" gives project "host", network
    // "net" and subnetwork "sub"; "host/net" with a bare "sub" is refused, as the second list has
    // one entry.
    if (network.size() != 2 || subnetwork.size() != 2) {
      SetError(ErrorProto::kInvalidRequest,
               StringPrintf("Could not proceed as network %s or subnetwork %s is not given as "
                            "<project>/<name>.",
                            gcp_.vpc_network_name().c_str(), gcp_.vpc_subnetwork_name().c_str()));
      Finish();
      return;
    }
    network_project_id_ = network[0];
    network_name_ = network[1];
    subnetwork_name_ = subnetwork[1];
  }
  // Both names end up in resource paths. Finish follows without a SetError, so the reason for a
  // refusal has to come from CheckPathName.
  if (!CheckPathName(params_.instance_name, "instance name") || !CheckPathName(zone_, "zone")) {
    Finish();
    return;
  }
  CheckIpAddress();
}

// Runs ahead of the disk steps, so a taken address ends the op before a disk is created. The
// listing is made for an empty node_ip too, and its failure ends the op in that case as well.
void CreateVMInstanceOp::CheckIpAddress() {
  TracePrintf(false, "%s", "CheckIpAddress");
  VLOG(0) << "Checking ip address of VM:" << params_.instance_name;
  GcpConnectorInterface::ListIpAddressesParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.region = region_;
  p.project_id = network_project_id_;
  auto list = std::make_shared<ListIpAddressesOp>(std::move(p));
  ListIpAddressesOp* raw = list.get();
  // The callback holds a plain pointer, so it depends on StartSubOp keeping the operation alive
  // until the callback has run.
  StartSubOp(list, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Listing Ip addresses failed with error: " << raw->error()
                 << " with message: " << raw->error_detail();
      FinishOnFailure(*raw);
      return;
    }
    if (!params_.node_ip.empty() && raw->used_ip_addresses().count(params_.node_ip)) {
      SetError(ErrorProto::kCloudClusterCreateError,
               StringPrintf("Could not proceed as ip address %s has been taken.",
                            params_.node_ip.c_str()));
      Finish();
      return;
    }
    runner_->Add(Wrap([this] { CreateSSD(); }));
  });
}

GcpConnectorInterface::CreateDiskParams CreateVMInstanceOp::DiskParams(const std::string& name,
                                                                       const char* type,
                                                                       int32_t size_gb) const {
  GcpConnectorInterface::CreateDiskParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.disk_name = name;
  p.disk_type = type;
  p.size_gb = size_gb;
  p.zone = zone_;
  if (gcp_.has_kms_key_name()) p.kms_key_name = gcp_.kms_key_name();
  if (RegionalDisks()) {
    p.replica_zones = {zone_, replica_zone_};
    p.region = region_;
  }
  return p;
}

// A disk that exists already (kAlreadyExists) is taken as created.
void CreateVMInstanceOp::CreateSSD() {
  VLOG(0) << "Creating SSD";
  waiting_for_ = "SSD disk creation";
  // The SSD and the first HDD both have number 1; the last argument is what sets their names
  // apart.
  const std::string name = GetDiskName(params_.instance_name, 1, true);
  disk_names_.push_back(name);
  auto disk = std::make_shared<CreateDiskOp>(DiskParams(name, "pd-ssd", gcp_.ssd_capacity_gb()));
  misc::BaseOp* raw = disk.get();
  StartSubOp(disk, [this, raw] {
    // kAlreadyExists has to be tested first, because FinishOnFailure would end the op on it as on
    // other errors.
    if (raw->error() != ErrorProto::kAlreadyExists && FinishOnFailure(*raw)) return;
    runner_->Add(Wrap([this] { CreateHDDs(); }));
  });
}

void CreateVMInstanceOp::CreateHDDs() {
  VLOG(0) << "Creating HDD";
  waiting_for_ = "HDD disk creation";
  // Set to the full count before the first request starts, so an early callback cannot bring it to
  // zero while others are still to be started. With 3 HDDs it goes 3, 2, 1, 0, and the callback
  // that reaches 0 queues the wait.
  num_pending_hdds_ = gcp_.num_hdds_per_vm();
  if (num_pending_hdds_ < 1) {
    // No HDDs: the SSD alone is waited for.
    runner_->Add(Wrap([this] { WaitForDisksCreation(); }));
    return;
  }
  for (int32_t n = 1; n <= gcp_.num_hdds_per_vm(); ++n) {
    const std::string name = GetDiskName(params_.instance_name, n, false);
    disk_names_.push_back(name);
    auto disk =
        std::make_shared<CreateDiskOp>(DiskParams(name, "pd-standard", gcp_.hdd_capacity_gb()));
    misc::BaseOp* raw = disk.get();
    StartSubOp(disk, [this, raw] {
      --num_pending_hdds_;
      // The first failure has finished the op; the others say nothing.
      if (finished()) return;
      if (raw->error() != ErrorProto::kAlreadyExists && FinishOnFailure(*raw)) return;
      if (num_pending_hdds_ < 1) runner_->Add(Wrap([this] { WaitForDisksCreation(); }));
    });
  }
}

// Covers disks that existed already as well as new ones, since both count as created above. The
// instance request names them as sources, so it is held back until they are reported READY.
void CreateVMInstanceOp::WaitForDisksCreation() {
  VLOG(1) << "Waiting for disks to be ready";
  WaitForDisksStateOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = zone_;
  p.name_prefix = params_.instance_name;
  p.target_state = "READY";
  p.region = region_;
  auto wait = std::make_shared<WaitForDisksStateOp>(std::move(p));
  misc::BaseOp* raw = wait.get();
  StartSubOp(wait, [this, raw] {
    if (raw->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Disks creation failed";
      FinishOnFailure(*raw);
      return;
    }
    runner_->Add(Wrap([this] { CreateVM(); }));
  });
}

// The source path follows the same RegionalDisks test as DiskParams, so it points to where the
// disk was made: "regions/r/disks/d" for a regional disk, "zones/z/disks/d" for a zonal one.
void CreateVMInstanceOp::AddDataDisk(const std::string& disk_name, Json::Value* body) const {
  Json::Value disk(Json::objectValue);
  disk["type"] = "PERSISTENT";
  disk["mode"] = "READ_WRITE";
  disk["source"] = RegionalDisks()
                       ? StringPrintf("regions/%s/disks/%s", region_.c_str(), disk_name.c_str())
                       : StringPrintf("zones/%s/disks/%s", zone_.c_str(), disk_name.c_str());
  disk["boot"] = false;
  disk["autoDelete"] = true;
  disk["interface"] = "SCSI";
  disk["deviceName"] = disk_name;
  (*body)["disks"].append(disk);
}

// Puts the boot disk first and then disk_names_ in order: with two HDDs the list is boot, SSD, HDD
// 1, HDD 2. Called before the disks are named, it describes a VM with a boot disk only.
Json::Value CreateVMInstanceOp::InstanceBody() const {
  Json::Value body(Json::objectValue);
  body["name"] = params_.instance_name;
  body["machineType"] = StringPrintf("zones/%s/machineTypes/%s", zone_.c_str(), machine_type_.c_str());
  if (deletion_protection_) body["deletionProtection"] = true;

  Json::Value boot(Json::objectValue);
  boot["type"] = "PERSISTENT";
  boot["boot"] = true;
  boot["mode"] = "READ_WRITE";
  boot["autoDelete"] = true;
  boot["deviceName"] = params_.instance_name;
  boot["initializeParams"]["sourceImage"] =
      gcp_.src_image_project_id().empty()
          ? StringPrintf("global/images/%s", image_name_.c_str())
          : StringPrintf("projects/%s/global/images/%s", gcp_.src_image_project_id().c_str(),
                         image_name_.c_str());
  boot["initializeParams"]["diskType"] = StringPrintf("zones/%s/diskTypes/pd-standard", zone_.c_str());
  // Compute refuses an empty key name: an empty setting sends no key.
  if (!gcp_.kms_key_name().empty()) boot["diskEncryptionKey"]["kmsKeyName"] = gcp_.kms_key_name();
  body["disks"].append(boot);
  for (const std::string& name : disk_names_) AddDataDisk(name, &body);

  if (gcp_.has_service_account_name()) {
    Json::Value account(Json::objectValue);
    account["email"] = gcp_.service_account_name();
    body["serviceAccounts"].append(account);
  }

  // Network and subnetwork share one prefix built from the network's project, since a shared
  // network can live in another project than the VM.
  const std::string network_prefix = GetURLPrefix(network_project_id_);
  Json::Value nic(Json::objectValue);
  nic["network"] =
      StringPrintf("%s/global/networks/%s", network_prefix.c_str(), network_name_.c_str());
  nic["subnetwork"] = StringPrintf("%s/regions/%s/subnetworks/%s", network_prefix.c_str(),
                                   region_.c_str(), subnetwork_name_.c_str());
  if (FLAGS_pellix_cloud_gcp_cluster_manager_use_external_nat) {
    Json::Value nat(Json::objectValue);
    nat["name"] = "External NAT";
    nat["type"] = "ONE_TO_ONE_NAT";
    nic["accessConfigs"].append(nat);
  }
  // Left out when empty, so that Compute picks an address from the subnetwork; CheckVMStatus may
  // have that one reserved later.
  if (!params_.node_ip.empty()) nic["networkIP"] = params_.node_ip;
  body["networkInterfaces"].append(nic);

  if (FLAGS_pellix_cloud_gcp_cluster_manager_add_cluster_metadata) {
    Json::Value name(Json::objectValue);
    name["key"] = kClusterNameMetadataKey;
    name["value"] = params_.cluster_info->name();
    Json::Value num(Json::objectValue);
    num["key"] = kInstanceNumMetadataKey;
    // Metadata values are strings.
    num["value"] = std::to_string(params_.instance_num);
    body["metadata"]["items"].append(name);
    body["metadata"]["items"].append(num);
  }

  Json::Value tags(Json::arrayValue);
  tags.append("tarvex");
  if (params_.cluster_info->type() == CloudClusterInfo::kNextGen) tags.append("nextgen");
  for (const std::string& tag : gcp_.network_tags()) {
    // "tarvex" is the first tag already, so a configured copy is dropped instead of being sent
    // twice.
    if (tag != "tarvex") tags.append(tag);
  }
  body["tags"]["items"] = tags;

  Json::Value labels;  // null without labels
  for (const auto& label : gcp_.labels()) labels[label.key()] = label.value();
  body["labels"] = labels;
  return body;
}

void CreateVMInstanceOp::CreateVM() {
  VLOG(1) << "Creating virtual machine: " << params_.instance_name;
  waiting_for_ = "VM instance creation";
  auto call = std::make_shared<Call>();
  call->step = "CreateVM";
  call->method = util::net::kPost;
  call->url = StringPrintf("%s/zones/%s/instances", GetURLPrefix("").c_str(), zone_.c_str());
  const Json::Value body = InstanceBody();
  VLOG(1) << call->url;
  call->body = JsonUtil::ToCompactString(body);
  // The body carries metadata values, so it is logged only after masking.
  VLOG(1) << MaskedMetadataForLog(call->body);
  // An instance that exists already is an accepted outcome; the callback hands its type on to
  // WaitForOperation together with the reply.
  call->done = {ErrorProto::kAlreadyExists};
  call->retry = Retry::kNone;
  call->failure_format = "Creating instance %s failed with error %s";
  call->resource = params_.instance_name;
  call->failed_words = "Creating instance: ";
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type type) {
    // A failed insert ends its operation with the cloud's errors.
    WaitForOperation(rpc, type, "Creating instance " + params_.instance_name, "",
                     [this] { runner_->Add(Wrap([this] { CheckVMStatus(); })); });
  });
}

// Each pass lists afresh and keeps nothing from the pass before. A VM that is not listed, or has a
// status such as "STAGING", is polled for again; a stopped one fails the op; a running one leads
// on to its address.
void CreateVMInstanceOp::CheckVMStatus() {
  TracePrintf(false, "%s", "CheckVMStatus");
  VLOG(0) << "Checking creation status of VM:" << params_.instance_name;
  ListVirtualMachinesOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = zone_;
  p.name_prefix = params_.instance_name;
  auto list = std::make_shared<ListVirtualMachinesOp>(std::move(p));
  ListVirtualMachinesOp* raw = list.get();
  StartSubOp(list, [this, raw] {
    if (FinishOnFailure(*raw)) return;
    // The listing holds every VM whose name begins with this one's ("c1-vm-1"
    // lists "c1-vm-10" too): only the VM of this very name decides.
    const VMInfo* found = nullptr;
    // A null list is handled like an empty one: the VM counts as not there yet.
    if (raw->vm_info_vec()) {
      for (const auto& listed : *raw->vm_info_vec()) {
        if (listed->name() == params_.instance_name) found = listed.get();
      }
    }
    if (!found) {
      PollAgain("instance " + params_.instance_name + " to be created", [this] {
        params_.progress_reporter(
            StringPrintf("Waiting for the instances to be created. Elapsed time: %ld secs",
                         static_cast<long>(ElapsedSecs())));
        CheckVMStatus();
      });
      return;
    }
    VLOG(1) << "VM instance: " << params_.instance_name << " created.";
    const VMInfo& vm = *found;
    // Tested ahead of the RUNNING check, since a stopping VM would otherwise be polled for like
    // one that is still starting.
    if (vm.status() == "TERMINATED" || vm.status() == "STOPPING") {
      SetError(ErrorProto::kCloudClusterCreateError,
               StringPrintf("Could not proceed as instance %s has been terminated. Please verify "
                            "the networking information provided. Please delete the disks created "
                            "for this VM.",
                            params_.instance_name.c_str()));
      Finish();
      return;
    }
    if (vm.status() != "RUNNING") {
      PollAgain("instance " + params_.instance_name + " to be running", [this] {
        params_.progress_reporter(StringPrintf("Waiting for VM to be running. Elapsed time: %ld secs",
                                               static_cast<long>(ElapsedSecs())));
        CheckVMStatus();
      });
      return;
    }
    // Nothing is left to reserve when the flag is off or when the caller's own address went into
    // the request.
    if (!FLAGS_pellix_cloud_gcp_cluster_manager_use_static_internal_ip || !params_.node_ip.empty()) {
      Finish();
      return;
    }
    if (vm.network_interfaces_size() == 0 || vm.network_interfaces(0).network_ip().empty()) {
      SetError(ErrorProto::kCloudClusterCreateError,
               StringPrintf("Could not reserve the ip address of instance %s: it shows no network "
                            "interface.",
                            params_.instance_name.c_str()));
      Finish();
      return;
    }
    PromoteEphemeralIpToStaticIp(vm.network_interfaces(0).network_ip());
  });
}

// Reserves the address the running VM already holds, under the instance's own name and in the
// subnetwork's project. A failure here fails the op although the VM stays up.
void CreateVMInstanceOp::PromoteEphemeralIpToStaticIp(const std::string& ip) {
  CreateStaticInternalIpOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.ip_address = ip;
  p.name = params_.instance_name;
  p.region = region_;
  p.subnet_name = subnetwork_name_;
  p.subnet_project_id = network_project_id_;
  auto reserve = std::make_shared<CreateStaticInternalIpOp>(std::move(p));
  misc::BaseOp* raw = reserve.get();
  StartSubOp(reserve, [this, raw] {
    if (!FinishOnFailure(*raw)) Finish();
  });
}

}  // namespace tarvex::pellix::cloud::gcp
