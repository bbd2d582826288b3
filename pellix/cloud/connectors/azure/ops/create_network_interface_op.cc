#include "pellix/cloud/connectors/azure/ops/create_network_interface_op.h"

#include <glog/logging.h>

#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

CreateNetworkInterfaceOp::CreateNetworkInterfaceOp(AzureConnectorInterface::CreateNetworkInterfaceParams params)
    : AzureRestOp(params.base_params, std::string()), params_(std::move(params)) {}

std::optional<std::string> CreateNetworkInterfaceOp::Body() const {
  const std::string sub = "/subscriptions/" + azure_connector_context_->subscription_id() + "/resourceGroups/";
  CreateNetworkInterfaceRequest request;
  request.set_location(params_.location);
  auto* props = request.mutable_properties();
  if (params_.ip_configurations) {
    for (const auto& ip : *params_.ip_configurations) {
      auto* config = props->add_ip_configurations();
      config->set_name(ip.name);
      auto* ip_props = config->mutable_properties();
      ip_props->mutable_subnet()->set_id(sub + ip.resource_group_name + "/providers/Microsoft.Network/virtualNetworks/" +
                                         ip.vnet_name + "/subnets/" + ip.subnet_name);
      if (!ip.public_ip_name.empty()) {
        ip_props->mutable_public_ip()->set_id(sub + ip.resource_group_name +
                                              "/providers/Microsoft.Network/publicIPAddresses/" + ip.public_ip_name);
      }
      ip_props->set_primary(ip.primary);
    }
  }
  props->set_enable_accelerated_networking(params_.enable_accelerated_networking);
  if (!params_.network_security_group_name.empty()) {
    props->mutable_network_security_group()->set_id(sub + params_.network_security_group_resource_group_name +
                                                    "/providers/Microsoft.Network/networkSecurityGroups/" +
                                                    params_.network_security_group_name);
  }
  (*request.mutable_tags())["provider"] = kTarvexAzureProviderGuid;
  std::optional<std::string> text = JsonBody(request);
  if (text) {
    VLOG(2) << "Sending create network interface with name: " << params_.network_interface_name << " body: " << *text;
  }
  return text;
}

void CreateNetworkInterfaceOp::StartImpl() {
  if (!CheckNames({{&params_.network_interface_name, "network interface"},
                   {&params_.resource_group_name, "resource group"}})) {
    return;
  }
  if (params_.ip_configurations) {
    for (const auto& ip : *params_.ip_configurations) {
      if (!CheckNames({{&ip.resource_group_name, "resource group"},
                       {&ip.vnet_name, "virtual network"},
                       {&ip.subnet_name, "subnet"}})) {
        return;
      }
      if (!ip.public_ip_name.empty() && !CheckNames({{&ip.public_ip_name, "public IP address"}})) return;
    }
  }
  if (!params_.network_security_group_name.empty() &&
      !CheckNames({{&params_.network_security_group_name, "network security group"},
                   {&params_.network_security_group_resource_group_name, "resource group"}})) {
    return;
  }
  LOG(INFO) << "Creating network interface: " << params_.network_interface_name;
  Call call;
  call.method = util::net::kPut;
  call.url = ArmUrl("resourceGroups/" + params_.resource_group_name + "/providers/Microsoft.Network/networkInterfaces/" +
                        params_.network_interface_name,
                    "2018-08-01");
  call.max_sends = 1;
  call.throttled = false;
  call.body = [this] { return Body(); };
  Send(std::move(call), [this](const Rpc& rpc) {
    if (IsCheckAndSetPermissionError(rpc, false)) {
      CleanupAndFinishOp();
      return;
    }
    const int status = Status(rpc);
    if (status != 200 && status != 201) {
      CleanupAndFinishOp();
      return;
    }
    NetworkInterfaceResponse response;
    if (IsCheckAndSetEmptyResponseError(rpc) || IsCheckAndSetParseResponseError(rpc, &response)) {
      CleanupAndFinishOp();
      return;
    }
    result_ = std::make_shared<AzureConnectorInterface::CreateNetworkInterfaceResult>();
    result_->id = response.id();
    CleanupAndFinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::azure
