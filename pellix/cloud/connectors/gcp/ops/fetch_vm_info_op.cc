#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

DEFINE_int32(morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel, 3,
             "Maximum number of fetch disk info requests to be issued in parallel.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;
using Rec = GcpConnectorInterface;

namespace {

// Path components of a resource link, empty ones dropped.
std::vector<std::string> Components(const std::string& link) {
  return Split(link, "/", true, true);
}

}  // namespace

FetchVMInfoOp::FetchVMInfoOp(GcpConnectorInterface::FetchVMInfoParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchVMInfoOp::~FetchVMInfoOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchVMInfoOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  AutoRefresh("Fetch VM Info");
  if (!AcceptsRecord(params_.result != nullptr,
                     {{params_.instance_name, "instance name"}, {params_.zone, "zone"}},
                     "Fetching VM info needs a result holder")) {
    return;
  }
  FetchVMInfo();
}

Rec::FetchVMInfoParams FetchVMInfoOp::ReadOf(const Rec::BaseParams& of, const std::string& zone,
                                             const std::string& project_id,
                                             const std::string& instance_name) {
  auto p = SubOpParams<Rec::FetchVMInfoParams>(of);
  p.zone = zone;
  p.project_id = project_id;
  p.instance_name = instance_name;
  p.result = std::make_shared<Rec::FetchVMInfoResult>();
  return p;
}

std::shared_ptr<Rec::VMInfo> FetchVMInfoOp::ToRecord(const VMInfo& vm) {
  auto r = std::make_shared<Rec::VMInfo>();
  r->id = vm.id();
  r->name = vm.name();
  r->description = vm.description();
  r->status = vm.status();
  r->status_message = vm.status_message();
  r->zone = vm.zone();
  r->machine_type = GetBaseName(vm.machine_type(), "/");
  r->deletion_protection = vm.deletion_protection();
  r->can_ip_forward = vm.can_ip_forward();
  for (const auto& ni : vm.network_interfaces()) {
    auto n = std::make_shared<Rec::VMNetworkInterface>();
    n->network_ip = ni.network_ip();
    n->name = ni.name();
    n->network = ni.network();
    n->subnetwork = ni.subnetwork();
    for (const auto& ac : ni.access_configs()) {
      auto a = std::make_shared<Rec::VMNetworkInterfaceAccessConfigs>();
      a->type = ac.type();
      a->name = ac.name();
      a->nat_ip = ac.nat_ip();
      a->network_tier = ac.network_tier();
      n->access_configs.push_back(std::move(a));
    }
    // The first interface with a subnetwork link names the VM's region.
    if (r->region.empty()) {
      const auto parts = Components(ni.subnetwork());
      if (parts.size() >= 3) r->region = parts[parts.size() - 3];
    }
    r->network_interfaces.push_back(std::move(n));
  }
  if (vm.has_metadata()) {
    r->metadata = std::make_shared<Rec::VMMetadata>();
    r->metadata->fingerprint = vm.metadata().fingerprint();
    for (const auto& item : vm.metadata().items()) {
      auto kv = std::make_shared<Rec::KeyValue>();
      kv->key = item.key();
      kv->value = item.value();
      r->metadata->items.push_back(std::move(kv));
    }
  }
  for (const auto& d : vm.disks()) {
    if (d.type() == "SCRATCH") {
      VLOG(1) << "Skipping local ssd device: " << d.device_name();
      continue;
    }
    auto disk = std::make_shared<Rec::VMDisk>();
    const auto parts = Components(d.source());
    if (!parts.empty()) disk->name = parts.back();
    if (parts.size() >= 4 && parts[parts.size() - 4] == "regions") {
      disk->region = parts[parts.size() - 3];
    }
    disk->is_bootable = d.is_bootable();
    disk->device_name = d.device_name();
    disk->mode = d.mode();
    disk->description = d.description();
    disk->status = d.status();
    disk->source = d.source();
    disk->auto_delete = d.auto_delete();
    disk->interface = d.interface();
    disk->licenses.assign(d.licenses().begin(), d.licenses().end());
    for (const auto& f : d.guest_os_features()) {
      auto g = std::make_shared<Rec::VMDisk::GuestOsFeatures>();
      g->type = f.type();
      disk->guest_os_features.push_back(std::move(g));
    }
    disk->disk_encryption_key = std::make_shared<Rec::VMDisk::DiskEncryptionKey>();
    disk->disk_encryption_key->kms_key_name = d.disk_encryption_key().kms_key_name();
    disk->labels = std::map<std::string, std::string>(d.labels_map().begin(), d.labels_map().end());
    r->disks.push_back(std::move(disk));
  }
  if (vm.has_tags()) {
    r->tags = std::make_shared<Rec::VMTags>();
    r->tags->items.assign(vm.tags().items().begin(), vm.tags().items().end());
  }
  if (vm.has_scheduling()) {
    r->scheduling = std::make_shared<Rec::Scheduling>();
    r->scheduling->automatic_restart = vm.scheduling().automatic_restart();
    r->scheduling->on_host_maintenance = vm.scheduling().on_host_maintenance();
    r->scheduling->preemptible = vm.scheduling().preemptible();
  }
  for (const auto& sa : vm.service_accounts()) {
    auto s = std::make_shared<Rec::ServiceAccount>();
    s->email = sa.email();
    s->scopes.assign(sa.scopes().begin(), sa.scopes().end());
    r->service_accounts.push_back(std::move(s));
  }
  r->labels = std::map<std::string, std::string>(vm.labels_map().begin(), vm.labels_map().end());
  return r;
}

void FetchVMInfoOp::FetchVMInfo() {
  auto call = std::make_shared<Call>();
  call->before_send = [this] { LOG(INFO) << "Fetching VM info for : " << params_.instance_name; };
  call->url = StringPrintf("%s/zones/%s/instances/%s", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str(), params_.instance_name.c_str());
  call->failure_format = "Fetching VM info of %s failed with error %s";
  call->resource = params_.instance_name;
  call->failed_words = "Fetching VM info of ";
  call->on_retry = [this](int32_t count) {
    LOG(INFO) << "Retry attempt: " << count;
    TracePrintf(false, "Retry attempt: %d", count);
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
    VMInfo vm;
    IsCheckAndSetParseResponseError(rpc, &vm);
    // Not the message itself: it holds the disks' key names.
    VLOG(1) << "Read instance " << vm.name() << " in state " << vm.status();
    params_.result->vm_info = ToRecord(vm);
    FetchDisksInfo();
  });
}

void FetchVMInfoOp::FetchDisksInfo() {
  TracePrintf(false, "%s", "FetchDisksInfo");
  VLOG(1) << "Fetching information of disks in VM : " << params_.instance_name;
  const auto& disks = params_.result->vm_info->disks;
  if (disks.empty()) {
    LOG(ERROR) << "No disk attached to the VM: " << params_.instance_name;
    Finish();
    return;
  }
  for (const auto& d : disks) {
    // A disk that cannot be named cannot be read.
    if (!CheckPathName(d->name, "disk name") ||
        (!d->region.empty() && !CheckPathName(d->region, "region"))) {
      Finish();
      return;
    }
  }
  // A bound below 1 would let no read start.
  const int bound = std::max(1, FLAGS_morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel);
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& d : disks) items.emplace_back(d->name, d->region);
  // Items start here or from a disk read's muted completion, so the fan-out
  // never calls into a destroyed op. Every disk is read; a failed read
  // leaves its error in the op, the last one standing.
  azure::FanOut::Run(
      static_cast<int>(items.size()), azure::FanOut::Policy::kWaitForAll,
      [this, items](int index, std::function<void(const base::Error&)> done) {
        FetchDiskInfo(items[index].first, items[index].second,
                      [done = std::move(done)](const base::Error& error) {
                        if (!error.ok()) {
                          LOG(ERROR) << "One or more disks could not be queried. Error: "
                                     << ErrorProto::Type_Name(error.type())
                                     << " Error detail: " << error.error_detail();
                        }
                        done(error);
                      });
      },
      [this](const base::Error&) {
        if (error_ == ErrorProto::kNoError) {
          VLOG(1) << "Populating disk type information";
          PopulateDiskInfo();
        }
        Finish();
      },
      bound);
}

void FetchVMInfoOp::FetchDiskInfo(const std::string& disk_name, const std::string& region,
                                  std::function<void(const base::Error&)> done) {
  TracePrintf(false, "%s", "FetchDiskInfo");
  params_.progress_reporter("FetchDiskInfo");
  VLOG(1) << "Fetching information about disk " << disk_name;
  Rec::FetchDiskInfoParams p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.task_id = params_.task_id;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.disk_name = disk_name;
  p.project_id = params_.project_id;
  p.region = region;
  p.result = std::make_shared<Rec::FetchDiskInfoResult>();
  auto op = std::make_shared<FetchDiskInfoOp>(p);
  FetchDiskInfoOp* raw = op.get();
  StartSubOp(op, [this, raw, disk_name, region, result = p.result, done = std::move(done)] {
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to fetch information of disk " << disk_name
                 << " Error: " << raw->error() << " Error Detail: " << raw->error_detail();
      done(base::Error(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail()));
      return;
    }
    VLOG(1) << "Fetched information of disk: " << disk_name;
    if (result->disk_info) {
      const DiskInfo& info = *result->disk_info;
      disk_info_map_.emplace(disk_name, GetBaseName(info.disk_type(), "/"));
      disk_size_map_.emplace(disk_name, static_cast<int32_t>(info.size_gb()));
      if (!region.empty()) {
        disk_replica_zones_map_.emplace(
            disk_name, std::vector<std::string>(info.replica_zones().begin(),
                                                info.replica_zones().end()));
      }
    }
    done(base::Error());
  });
}

void FetchVMInfoOp::PopulateDiskInfo() {
  TracePrintf(false, "%s", "PopulateDiskInfo");
  VLOG(1) << "Populating disk type information.";
  // Two records of one name share the one read's answer.
  for (const auto& d : params_.result->vm_info->disks) {
    if (auto it = disk_info_map_.find(d->name); it != disk_info_map_.end()) d->type = it->second;
    if (auto it = disk_size_map_.find(d->name); it != disk_size_map_.end()) {
      d->disk_size_gb = it->second;
    }
    if (!d->region.empty()) {
      if (auto it = disk_replica_zones_map_.find(d->name); it != disk_replica_zones_map_.end()) {
        d->replica_zones = it->second;
      }
    }
  }
}

}  // namespace tarvex::pellix::cloud::gcp
