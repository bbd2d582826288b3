#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"

#include <glog/logging.h>

#include <algorithm>

#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(',', start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

ValidateParamsOp::ValidateParamsOp(Params params)
    : ClusterOpBase(TakeBase(params, params.resource_group_name)),
      ip_addresses_(std::move(params.vm_ip_addresses)),
      vm_ip_addresses_(SplitAtCommas(ip_addresses_)),
      vpn_resource_group_name_(std::move(params.vpn_resource_group_name)),
      vpn_virtual_network_name_(std::move(params.vpn_virtual_network_name)),
      vpn_subnet_name_(std::move(params.vpn_subnet_name)) {}

void ValidateParamsOp::StartImpl() {
  if (ip_addresses_.empty()) {
    Fail(ErrorProto::kInvalidRequest, "No private IP addresses are given for the cluster VMs.");
    return;
  }
  if (!CheckNames({{&vpn_resource_group_name_, "VPN resource group"},
                   {&vpn_virtual_network_name_, "VPN virtual network"}})) {
    return;
  }
  ValidateIPAdresses();
}

void ValidateParamsOp::ValidateIPAdresses() {
  GetAllPages<GetNicAddressResponse>(ArmUrl("providers/Microsoft.Network/networkInterfaces", "2018-11-01"), "Fetching private ip using url: ", [this](const GetNicAddressResponse& nics) {
    for (const auto& nic : nics.value()) {
      if (!nic.has_properties() || nic.properties().ipconfigurations_size() != 1) continue;
      const auto& config = nic.properties().ipconfigurations(0);
      if (!config.has_properties() || !config.properties().has_privateipaddress()) continue;
      const std::string& ip = config.properties().privateipaddress();
      progress_reporter_(StringPrintf("-------VM Private Ip: %s", ip.c_str()));
      if (std::find(vm_ip_addresses_.begin(), vm_ip_addresses_.end(), ip) != vm_ip_addresses_.end()) {
        Fail(ErrorProto::kAlreadyExists, "The private IP is already in use");
        return;
      }
    }
    progress_reporter_("----- IP address validation was successful.");
    ValidateVPNDetails();
  });
}

void ValidateParamsOp::ValidateVPNDetails() {
  GetOnce<GetVirtualNetworkInfoResponse>(
      ArmUrl("resourceGroups/" + vpn_resource_group_name_ + "/providers/Microsoft.Network/virtualNetworks/" +
                 vpn_virtual_network_name_,
             "2018-11-01"),
      "Fetching validity of VPN details using url: ", [this](const GetVirtualNetworkInfoResponse& vnet) {
    if (vnet.has_name() && vnet.has_properties()) {
      for (const auto& subnet : vnet.properties().subnets()) {
        if (!subnet.has_name() || subnet.name() != vpn_subnet_name_) continue;
        if (subnet.has_properties() && subnet.properties().has_addressprefix()) {
          progress_reporter_("----- VPN validation was successful.");
          FinishWith(base::Error());
          return;
        }
        break;
      }
    }
    Fail(ErrorProto::kCloudInternalError, "Unable to find subnet info in the response.");
  });
}

}  // namespace tarvex::pellix::cloud::azure
