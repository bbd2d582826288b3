#include "pellix/cloud/connectors/azure/ops/get_network_interface_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

GetNetworkInterfaceOp::GetNetworkInterfaceOp(AzureConnectorInterface::GetNetworkInterfaceParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      name_(std::move(params.network_interface_id)) {}

void GetNetworkInterfaceOp::StartImpl() {
  if (!CheckNames({{&name_, "network interface"}, {&resource_group_, "resource group"}})) return;
  LOG(INFO) << "Get network interface details for: " << name_;
  TracePrintf(false, "Get network interface details for: %s", name_.c_str());
  Call call;
  call.url = ArmUrl("resourceGroups/" + resource_group_ + "/providers/Microsoft.Network/networkInterfaces/" + name_,
                    "2018-08-01");
  call.log_line = "Initiating GetNetworkInterface request with url: " + call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    progress_reporter_("Got network interface details for: " + name_);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    if (Status(rpc) == 200) {
      if (IsCheckAndSetEmptyResponseError(rpc) || IsCheckAndSetParseResponseError(rpc, result_.get())) {
        CleanupAndFinishOp();
        return;
      }
    }
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
