#include "pellix/cloud/connectors/azure/ops/list_virtual_machines_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/flags.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

int32_t OsKind(const std::string& os_type) {
  if (os_type == "Windows") return 1;
  if (os_type == "Linux") return 0;
  return 2;
}

}  // namespace

ListVirtualMachinesOp::ListVirtualMachinesOp(AzureConnectorInterface::ListVirtualMachinesParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      vm_name_(std::move(params.vm_name)),
      result_(std::move(params.result)) {
  CHECK(result_);
}

void ListVirtualMachinesOp::StartImpl() {
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  if (!vm_name_.empty() && !CheckNames({{&vm_name_, "VM"}})) return;
  std::string path = "resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/virtualMachines";
  if (!vm_name_.empty()) path += "/" + vm_name_;
  const std::string url = ArmUrl(path, "2017-12-01");
  if (vm_name_.empty()) {
    ListPages<ListVMInfo>(
        url, [](const ListVMInfo& page) { return page.nextlink(); },
        [this](const ListVMInfo& page, std::function<void()> more) { OnPage(page, std::move(more)); },
        [this] { CleanupAndFinishOp(); });
    return;
  }
  // One named VM: its answer is the VM itself, and a missing one is an
  // empty result.
  Call call;
  call.url = url;
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      if (error_ == ErrorProto::kNonExistent) SetError(ErrorProto::kNoError, std::string());
      CleanupAndFinishOp();
      return;
    }
    ListVMInfo page;
    if (IsCheckAndSetEmptyResponseError(rpc) || IsCheckAndSetParseResponseError(rpc, page.add_value())) {
      CleanupAndFinishOp();
      return;
    }
    OnPage(page, [this] { CleanupAndFinishOp(); });
  });
}

void ListVirtualMachinesOp::OnPage(const ListVMInfo& page, std::function<void()> more) {
  VLOG(2) << "Number of virtual machines received: " << page.value_size();
  if (page.value_size() == 0) {
    CleanupAndFinishOp();
    return;
  }
  more_ = std::move(more);
  for (const VMInfo& vm : page.value()) {
    AzureConnectorInterface::ListEntityResult entry;
    entry.name = vm.name();
    entry.id = vm.id() + vm.properties().vm_id();
    entry.location = vm.location();
    const auto& storage = vm.properties().storage_profile();
    entry.os_type = OsKind(storage.os_disk().os_type());
    entry.os_disk_is_managed = storage.os_disk().has_managed_disk();
    entry.os_disk_size_gb = storage.os_disk().disk_size_gb();
    for (const auto& disk : storage.data_disks()) entry.data_disks_size_gb += disk.disk_size_gb();
    entry.tags.insert(vm.tags().begin(), vm.tags().end());
    const auto& nics = vm.properties().network_profile().network_interfaces();
    std::string nic_id = nics.empty() ? std::string() : nics[0].id();
    if (!nic_id.empty() && nic_id[0] == '/') nic_id.erase(0, 1);
    const std::string nic_url =
        azure_connector_context_->management_endpoint() + nic_id + "?api-version=2018-11-01";
    ++num_ip_requests_;
    const size_t index = result_->size();
    runner_->Add(Wrap([this, index, nic_url] { FetchIpAddress(index, nic_url); }));
    result_->push_back(std::move(entry));
  }
}

void ListVirtualMachinesOp::FetchIpAddress(size_t index, const std::string& nic_url) {
  // Every address request of a page is out at once, each on its own helper.
  auto helper = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, 10);
  nic_helpers_.push_back(helper);
  CurlRPCRetryHelper* raw = helper.get();
  std::function<void()> setup = [this, raw, nic_url] {
    auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
    raw->SetCurlHttpRpc(rpc);
    rpc->set_type(util::net::kGet);
    SetCommonHeaders(rpc);
    VLOG(2) << "Fetching nic info using url: " << nic_url;
    progress_reporter_("Fetching nic info");
    rpc->request()->set_url(nic_url);
  };
  muter_.Wrap(&setup);
  helper->SetCurlRpcSetupCb(std::move(setup));
  CurlRPCRetryHelper::DoneCb done = [this, index](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
    CHECK_GT(num_ip_requests_, 0);
    --num_ip_requests_;
    auto& ips = (*result_)[index].private_ips;
    GetSpecificNicAddressResponse nic;
    if (IsCheckAndSetPermissionError(rpc, false) || IsCheckAndSetEmptyResponseError(rpc) ||
        IsCheckAndSetParseResponseError(rpc, &nic)) {
      // An address that cannot be read never fails the listing.
      SetError(ErrorProto::kNoError, std::string());
      ips.clear();
      MaybeContinue();
      return;
    }
    const auto& configs = nic.properties().ipconfigurations();
    if (!configs.empty() && configs[0].properties().has_privateipaddress()) {
      for (const auto& config : configs) {
        const std::string& ip = config.properties().privateipaddress();
        progress_reporter_("VM Private IP: " + ip);
        ips.push_back(ip);
      }
    } else {
      LOG(ERROR) << "Unable to find private ip address in the response.";
      TracePrintf(false, "Unable to find private ip address in the response.");
      ips.clear();
    }
    MaybeContinue();
  };
  muter_.Wrap(&done);
  helper->Send(std::move(done), FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs);
}

void ListVirtualMachinesOp::MaybeContinue() {
  if (num_ip_requests_ != 0) return;
  // The helpers of this page are finished; drop them on a later turn.
  runner_->Add([old = std::move(nic_helpers_)] {});
  nic_helpers_.clear();
  auto more = std::move(more_);
  more_ = nullptr;
  if (more) more();
}

}  // namespace tarvex::pellix::cloud::azure
