/*
 * Posts one action to the VMs of several resource groups and ends when all of them have reported.
 * StartImpl fans out over the group names, ClusterWideAction lists one group and fans out again
 * over its VMs, and VMSpecificAction posts the action and, while no error is held, polls the
 * returned location. Both fan-outs are told that an item succeeded even when it failed, so a
 * failure does not cut off its siblings; the failure itself goes through RecordError into error_.
 * Each branch must call its callback, or a kWaitForAll fan-out would never reach EndOp.
 */
#include "pellix/cloud/connectors/azure/ops/cluster_wide_action_base_op.h"

#include <glog/logging.h>

#include <set>
#include <vector>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

// The groups to act on come from params.resource_groups, so the single group in the base
// parameters is cleared.
ClusterWideActionBaseOp::ClusterWideActionBaseOp(Params params)
    : ClusterOpBase([&params] {
        AzureConnectorBaseOp::BaseParams base = params.base;
        base.resource_group.clear();
        return base;
      }()),
      resource_groups_(std::move(params.resource_groups)) {}

// Later errors are dropped: if one VM has a bad name and another then fails in polling, error_
// keeps the bad name.
void ClusterWideActionBaseOp::RecordError(const base::Error& error) {
  if (error.ok() || error_ != ErrorProto::kNoError) return;
  TakeError(error);
}

void ClusterWideActionBaseOp::StartImpl() {
  const std::vector<std::string> names = SplitAtCommas(resource_groups_);
  // Names must differ because vm_list_map_ is keyed by them and a second listing would replace the
  // first. For "rg1,rg1" the vector holds 2 names and the set 1, so the request is refused before
  // any group is listed.
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) {
    Fail(ErrorProto::kInvalidRequest, "A resource group is named twice in: " + resource_groups_);
    return;
  }
  FanOut::Run(
      static_cast<int>(names.size()), FanOut::Policy::kWaitForAll,
      [this, names](int i, FanOut::ItemDone done) {
        ClusterWideAction(names[i], [done] {
          VLOG(2) << "Got the callback after cluster wide action.";
          done(base::Error());
        });
      },
      [this](const base::Error&) { EndOp(); });
}

void ClusterWideActionBaseOp::ClusterWideAction(const std::string& resource_group_name,
                                                std::function<void()> done_cb) {
  auto vms = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  // The map and the listing op share this vector, which lets VMSpecificAction look up a VM by
  // group and index.
  vm_list_map_[resource_group_name] = vms;
  AzureConnectorInterface::ListVirtualMachinesParams p;
  p.base_params = SubBase();
  p.resource_group_name = resource_group_name;
  p.result = vms;
  StartSub(std::make_shared<ListVirtualMachinesOp>(std::move(p)),
           [this, resource_group_name, vms, done_cb](const base::Error& error) {
             if (!error.ok()) {
               RecordError(error);
               done_cb();
               return;
             }
             // Serves the log line alone; the fan-out does its own waiting. With 3 VMs the log
             // shows 2, 1 and 0.
             auto num_vms = std::make_shared<int>(static_cast<int>(vms->size()));
             FanOut::Run(
                 static_cast<int>(vms->size()), FanOut::Policy::kWaitForAll,
                 [this, resource_group_name, num_vms](int index, FanOut::ItemDone done) {
                   VMSpecificAction(
                       resource_group_name,
                       [num_vms, done] {
                         --*num_vms;
                         VLOG(1) << "Remaining VMs to hear back from: " << *num_vms;
                         done(base::Error());
                       },
                       index);
                 },
                 [done_cb](const base::Error&) { done_cb(); });
           });
}

void ClusterWideActionBaseOp::VMSpecificAction(const std::string& resource_group_name,
                                               std::function<void()> done_cb, int index) {
  const std::string vm = (*vm_list_map_[resource_group_name])[index].name;
  progress_reporter_(StringPrintf("Acting on VM: %s, for: %s", vm.c_str(), resource_group_name.c_str()));
  // The name becomes part of a URL path, so it is checked first. A refused VM is skipped and the
  // others go on.
  const base::Error bad_name = CheckPathName(vm, "VM");
  if (!bad_name.ok()) {
    RecordError(bad_name);
    done_cb();
    return;
  }
  Call call;
  call.method = util::net::kPost;
  call.url = StringPrintf(ActionUrl(), azure_connector_context_->management_endpoint().c_str(),
                          azure_connector_context_->subscription_id().c_str(), resource_group_name.c_str(),
                          vm.c_str());
  call.body = [] { return std::string(); };
  // A repeated restart request could restart the VM a second time, hence the limit of one.
  call.max_sends = 1;
  call.throttled = false;
  VLOG(2) << "Acting on VM using url: " << call.url;
  SendOne(std::move(call), [this, done_cb](const Rpc& rpc) {
    RefreshOperationId();
    // error_ belongs to the whole op, so an error held from another VM or group also ends this
    // VM's handling here, without polling.
    if (error_ != ErrorProto::kNoError) {
      done_cb();
      return;
    }
    if (IsCheckAndSetPermissionError(rpc, false)) {
      done_cb();
      return;
    }
    // Azure names the place to poll for a long-running action in the Location header. Without it
    // the end of the action cannot be observed, which counts as an error.
    const std::string location = Header(rpc, "Location");
    if (location.empty()) {
      const std::string detail = "Unable to find location header in the response.";
      LOG(ERROR) << detail;
      RecordError(base::Error(ErrorProto::kCloudInternalError, detail));
      done_cb();
      return;
    }
    PollLocation(location, 60, [this, done_cb](const base::Error& error) {
      RecordError(error);
      done_cb();
    });
  });
}

}  // namespace tarvex::pellix::cloud::azure
