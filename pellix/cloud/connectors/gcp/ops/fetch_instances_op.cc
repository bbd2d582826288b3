/*
 * Lists the VMs of a zone with their disks, labels, tags and metadata, leaving out those that
 * carry the system's own metadata keys. A ListDisksOp runs first and its sizes are kept in
 * disk_size_map_, because each VM's total is looked up there while the VM pages are read.
 * FetchVMList then calls itself for each further page, with next_page_token_ carrying the position
 * from one reply to the next request. The operation finishes after the last page.
 */
#include "pellix/cloud/connectors/gcp/ops/fetch_instances_op.h"

#include <algorithm>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/ops/list_disks_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/misc/oauth2_utils.h"

DEFINE_string(pellix_cloud_gcp_proxy_vm_tag, "tarvex-fleet-instance",
              "Metadata key that marks the fleet VMs of the system.");

namespace tarvex::pellix::cloud::gcp {

using base::ErrorProto;
using Rec = GcpConnectorInterface;

namespace {

// The presence of this key is enough to mark a VM as the system's own; its value is not read.
const char kClusterNameKey[] = "tarvex-cluster-name";

}  // namespace

FetchInstancesOp::FetchInstancesOp(GcpConnectorInterface::FetchInstancesParams params)
    : GcpResourceOp(params.op_context, params.connector_context, params.progress_reporter),
      params_(std::move(params)) {}

FetchInstancesOp::~FetchInstancesOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void FetchInstancesOp::StartImpl() {
  TracePrintf(false, "%s", "StartImpl");
  VLOG(1) << " Fetching instances in zone: " << params_.zone;
  AutoRefresh("fetch instances");
  if (!params_.instances) {
    SetError(ErrorProto::kInvalidRequest, "Fetching instances needs a result holder");
    Finish();
    return;
  }
  // The zone is needed even when a region is given, because the VMs are listed by zone; the region
  // only goes to the disk listing.
  if (!CheckPathName(params_.zone, "zone") ||
      (!params_.region.empty() && !CheckPathName(params_.region, "region"))) {
    Finish();
    return;
  }
  FetchDiskInfo();
}

void FetchInstancesOp::FetchDiskInfo() {
  TracePrintf(false, "%s", "FetchDiskInfo");
  VLOG(1) << "Fetching disk sizes in zone: " << params_.zone;
  ListDisksOp::Params p;
  p.op_context = params_.op_context;
  p.connector_context = params_.connector_context;
  p.progress_reporter = params_.progress_reporter;
  p.zone = params_.zone;
  p.region = params_.region;
  p.project_id = params_.project_id;
  p.collect_disk_sizes = true;
  params_.progress_reporter("Fetching disks in zone: " + params_.zone);
  auto op = std::make_shared<ListDisksOp>(p);
  // The callback takes a plain pointer, so it has no share in owning the sub-operation and cannot
  // form a cycle with it.
  ListDisksOp* raw = op.get();
  StartSubOp(op, [this, raw] {
    // The sub-operation's error and text become this operation's own, and no VMs are listed, since
    // their sizes could not be worked out.
    if (raw->error() != ErrorProto::kNoError) {
      SetError(static_cast<ErrorProto::Type>(raw->error()), raw->error_detail());
      LOG(ERROR) << "Failed to collect disk sizes.";
      Finish();
      return;
    }
    // With no sizes handed over the map stays empty, and a VM with any disk other than SCRATCH
    // then gets the size -1.
    if (raw->disk_sizes()) disk_size_map_ = *raw->disk_sizes();
    FetchVMList();
  });
}

void FetchInstancesOp::FetchVMList() {
  TracePrintf(false, "%s", "FetchVMList");
  auto call = std::make_shared<Call>();
  call->before_send = [this] {
    VLOG(1) << " Fetching instances in zone: " << params_.zone;
    params_.progress_reporter("Fetching instances in zone: " + params_.zone);
  };
  call->url = StringPrintf("%s/zones/%s/instances", GetURLPrefix(params_.project_id).c_str(),
                           params_.zone.c_str());
  // A retry asks for the same page again.
  if (!next_page_token_.empty()) {
    VLOG(1) << "Fetching next set of instances.";
    call->url += "?pageToken=" + googleapis::client::EscapeForUrl(next_page_token_);
    // The token now lives in this call's URL. Clearing the member leaves it empty until a reply
    // brings another.
    next_page_token_.clear();
  }
  VLOG(1) << "URL: " << call->url;
  call->timeout_msecs = FLAGS_pellix_cloud_gcp_cluster_manager_http_connection_timeout_msecs;
  call->failure_format = "Fetching instances in zone %s failed with error %s";
  call->resource = params_.zone;
  call->failed_words = "Fetching instances in zone ";
  call->on_retry = [this](int32_t count) {
    LOG(INFO) << "Retry attempt " << count;
    TracePrintf(false, "Retry attempt: %d", count);
  };
  SendCall(call, [this](const std::shared_ptr<util::net::CurlHttpRpc>& rpc, ErrorProto::Type) {
    // Starts the count again after a good reply, so retries spent on one page are not charged to
    // the next.
    num_retries_ = 0;
    VLOG(1) << "JSON output is " << FetchResponseStr(rpc).size() << " bytes";
    ListVirtualMachinesResult page;
    IsCheckAndSetParseResponseError(rpc, &page);
    const auto& ids = params_.instance_ids;
    for (const VMInfo& vm : page.items()) {
      // Comes before the id filter, so a VM of the system is left out even if the caller asked for
      // its id.
      if (IsTarvexVMInstance(vm)) continue;
      // An empty id list means no filter, not that nothing matches.
      if (!ids.empty() && std::find(ids.begin(), ids.end(), vm.id()) == ids.end()) continue;
      Rec::Instance inst;
      inst.id = vm.id();
      inst.name = vm.name();
      // Only the first interface is reported; with none, the three network fields keep their
      // defaults.
      if (vm.network_interfaces_size() > 0) {
        const auto& ni = vm.network_interfaces(0);
        inst.network = ni.network();
        inst.subnetwork = ni.subnetwork();
        inst.network_ip = ni.network_ip();
      }
      inst.size_gb = CalculateVMSize(vm);
      inst.is_running = vm.status() == "RUNNING";
      // The metadata pointer stays null for a VM without metadata, as tags does below, so readers
      // must check both.
      if (vm.has_metadata()) {
        inst.metadata = std::make_shared<Rec::VMMetadata>();
        inst.metadata->fingerprint = vm.metadata().fingerprint();
        for (const auto& item : vm.metadata().items()) {
          auto kv = std::make_shared<Rec::KeyValue>();
          kv->key = item.key();
          kv->value = item.value();
          inst.metadata->items.push_back(std::move(kv));
        }
      }
      // Every attached disk first as attached, then by its index.
      for (const auto& d : vm.disks()) {
        auto disk = std::make_shared<Rec::VMDisk>();
        disk->device_name = d.device_name();
        disk->type = d.type();
        disk->disk_size_gb = static_cast<int32_t>(d.disk_size_gb());
        disk->is_bootable = d.is_bootable();
        inst.disks.push_back(std::move(disk));
      }
      if (vm.has_tags()) {
        inst.tags = std::make_shared<Rec::VMTags>();
        inst.tags->items.assign(vm.tags().items().begin(), vm.tags().items().end());
      }
      for (const auto& d : vm.disks()) {
        // Disks with id -1 are left out of this second pass. A VM with two disks, one of them with
        // id -1, thus ends with three entries: two from the first pass and one from here.
        if (d.id() == -1) continue;
        auto disk = std::make_shared<Rec::VMDisk>();
        disk->id = d.id();
        disk->name = d.device_name();
        disk->device_name = d.device_name();
        disk->type = d.type();
        disk->disk_size_gb = static_cast<int32_t>(d.disk_size_gb());
        disk->is_bootable = d.is_bootable();
        disk->auto_delete = d.auto_delete();
        inst.disks.push_back(std::move(disk));
      }
      inst.labels = std::map<std::string, std::string>(vm.labels_map().begin(),
                                                       vm.labels_map().end());
      // Appended page by page to the caller's list, so if a later page fails, the VMs of earlier
      // pages are already in it.
      params_.instances->push_back(std::move(inst));
    }
    if (!page.next_page_token().empty()) {
      next_page_token_ = page.next_page_token();
      FetchVMList();
      // The next page's callback will finish the operation; falling through would finish it with
      // that call still under way.
      return;
    }
    Finish();
  });
}

bool FetchInstancesOp::IsTarvexVMInstance(const VMInfo& vm) const {
  if (!vm.has_metadata()) return false;
  for (const auto& item : vm.metadata().items()) {
    if (!item.has_key()) continue;
    if (item.key() == kClusterNameKey || item.key() == FLAGS_pellix_cloud_gcp_proxy_vm_tag) {
      return true;
    }
  }
  return false;
}

// Adds up the sizes of the attached disks by name: disks of 10 and 500 GB beside a SCRATCH disk
// give 510. One disk missing from the map makes the whole result -1, not a partial sum.
int64_t FetchInstancesOp::CalculateVMSize(const VMInfo& vm) const {
  int64_t total = 0;
  for (const auto& d : vm.disks()) {
    // SCRATCH disks are local to the VM and not persistent disk resources, so looking one up would
    // turn the total into -1.
    if (d.type() == "SCRATCH") continue;
    // The source is a link, and its last part is the disk name that serves as the key of the map.
    const std::string name = GetBaseName(d.source(), "/");
    auto it = disk_size_map_.find(name);
    if (it == disk_size_map_.end()) {
      LOG(ERROR) << "Failed to get size of disk: " << name;
      return -1;
    }
    total += it->second;
  }
  return total;
}

}  // namespace tarvex::pellix::cloud::gcp
