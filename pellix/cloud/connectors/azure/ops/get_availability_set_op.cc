#include "pellix/cloud/connectors/azure/ops/get_availability_set_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

GetAvailabilitySetOp::GetAvailabilitySetOp(AzureConnectorInterface::GetAvailabilitySetParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      name_(std::move(params.availability_set_name)) {}

void GetAvailabilitySetOp::StartImpl() {
  if (!CheckNames({{&name_, "availability set"}, {&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Get availability set details for: " << name_;
  TracePrintf(false, "Get availability set details for: %s", name_.c_str());
  Call call;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Compute/availabilitySets/" + name_,
                    "2020-06-01");
  call.max_sends = 1;
  call.throttled = false;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got availability set details for: " + name_);
    if (IsCheckAndSetErrors(rpc, result_.get())) {
      CleanupAndFinishOp();
      return;
    }
    VLOG(1) << "Response: " << result_->ShortDebugString();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
