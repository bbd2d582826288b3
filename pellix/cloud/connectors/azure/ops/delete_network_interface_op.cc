#include "pellix/cloud/connectors/azure/ops/delete_network_interface_op.h"

#include <glog/logging.h>

#include "pellix/cloud/base/utils.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

DeleteNetworkInterfaceOp::DeleteNetworkInterfaceOp(AzureConnectorInterface::DeleteNetworkInterfaceParams params)
    : AzureRestOp(params.base_params, params.resource_group_name),
      name_(std::move(params.network_interface_name)) {}

void DeleteNetworkInterfaceOp::StartImpl() {
  if (!CheckNames({{&name_, "network interface"}, {&resource_group_, "resource group"}})) return;
  progress_reporter_("Deleting the network interface: " + name_);
  Call call;
  call.method = util::net::kDelete;
  call.url = azure_connector_context_->management_endpoint() + "subscriptions/" +
             azure_connector_context_->subscription_id() + "/resourcegroups/" + resource_group_ +
             "/providers/microsoft.Network/networkInterfaces/" + name_ + "?api-version=2018-11-01";
  VLOG(2) << "Deleting network interface using url: " << call.url;
  Send(std::move(call), [this](const Rpc& rpc) {
    MaybeRefreshOperationId(30, false);
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status == 200 || status == 204) {
      CleanupAndFinishOp();
      return;
    }
    if (status == 202) {
      const std::string location = Header(rpc, "Location");
      if (location.empty()) {
        FailOp(ErrorProto::kCloudInternalError, "Unable to find location header in the response.");
        return;
      }
      FollowLocation(location, 30, [this] { CleanupAndFinishOp(); });
      return;
    }
    FailOp(ErrorProto::kCloudInternalError, "Unable to complete the task. RPC status: " +
                                                std::to_string(status) + ",  Azure response: " +
                                                FetchResponseStr(rpc));
  });
}

}  // namespace tarvex::pellix::cloud::azure
