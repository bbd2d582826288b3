#include "pellix/cloud/connectors/azure/ops/get_deployment_op.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;

namespace {

constexpr char kNoPrivateIp[] = "Unable to find private ip address in the response.";
constexpr char kNoSubnet[] = "Unable to find subnet info in the response.";

std::vector<std::string> SplitAll(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// A whole decimal number that fits in 32 bits.
bool ToInt32(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  const long long value = std::stoll(text);
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool GatewayAndMask(const std::string& prefix, std::string* gateway, std::string* mask) {
  const std::vector<std::string> halves = SplitAll(prefix, '/');
  if (halves.size() != 2) return false;
  const std::vector<std::string> octets = SplitAll(halves[0], '.');
  if (octets.size() != 4) return false;
  int32_t last = 0;
  if (!ToInt32(octets[3], &last) || last < 0 || last >= 255) return false;
  int32_t bits = 0;
  if (!ToInt32(halves[1], &bits) || bits < 0 || bits >= 32) return false;
  const uint32_t value = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  *gateway = octets[0] + "." + octets[1] + "." + octets[2] + "." + std::to_string(last + 1);
  *mask = StringPrintf("%lu.%lu.%lu.%lu", static_cast<unsigned long>(value >> 24),
                       static_cast<unsigned long>((value >> 16) & 0xff),
                       static_cast<unsigned long>((value >> 8) & 0xff), static_cast<unsigned long>(value & 0xff));
  return true;
}

GetDeploymentOp::GetDeploymentOp(Params params)
    : ClusterOpBase(TakeBase(params, params.resource_group_name)),
      result_(std::move(params.result)),
      vpn_resource_group_name_(std::move(params.vpn_resource_group_name)),
      vpn_virtual_network_name_(std::move(params.vpn_virtual_network_name)),
      vpn_subnet_name_(std::move(params.vpn_subnet_name)),
      vm_ip_addresses_(std::move(params.vm_ip_addresses)),
      requested_ips_(SplitAtCommas(vm_ip_addresses_)) {
  CHECK(result_);
}

void GetDeploymentOp::StartImpl() {
  const int given =
      !vpn_resource_group_name_.empty() + !vpn_virtual_network_name_.empty() + !vpn_subnet_name_.empty();
  if (given != 0 && given != 3) {
    Fail(ErrorProto::kInvalidRequest, "Partial VPN details are provided with the request");
    return;
  }
  if (vm_ip_addresses_.empty()) {
    Fail(ErrorProto::kInvalidRequest, "No private IP addresses are given for the cluster VMs.");
    return;
  }
  if (!CheckNames({{&resource_group_, "resource group"}})) return;
  GetAllPages<GetNicAddressResponse>(ArmUrl("resourcegroups/" + resource_group_ + "/providers/Microsoft.Network/networkInterfaces",
                    "2018-11-01"), "Fetching private ip using url: ",
                                 [this](const GetNicAddressResponse& nics) {
    if (nics.value_size() == 0) {
      Fail(ErrorProto::kCloudInternalError, kNoPrivateIp);
      return;
    }
    for (const auto& nic : nics.value()) {
      if (!nic.has_properties() || nic.properties().ipconfigurations_size() != 1 ||
          !nic.properties().ipconfigurations(0).has_properties() ||
          !nic.properties().ipconfigurations(0).properties().has_privateipaddress()) {
        Fail(ErrorProto::kCloudInternalError, kNoPrivateIp);
        return;
      }
    }
    bool hit = false;
    for (const auto& nic : nics.value()) {
      const auto& config = nic.properties().ipconfigurations(0).properties();
      const std::string& ip = config.privateipaddress();
      progress_reporter_(StringPrintf("------- VM Private IP: %s", ip.c_str()));
      if (std::find(requested_ips_.begin(), requested_ips_.end(), ip) == requested_ips_.end()) {
        progress_reporter_(StringPrintf("------- Ignoring VM Private IP: %s", ip.c_str()));
        continue;
      }
      result_->private_ips.push_back(ip);
      result_->nic_names.push_back(nic.name());
      VLOG(1) << "------- VM private ip name: " << nic.name();
      if (!hit) result_->subnet_id = config.subnet().id();
      hit = true;
    }
    if (!hit) {
      Fail(ErrorProto::kCloudInternalError, kNoPrivateIp);
      return;
    }
    VLOG(1) << "------- subnet id: " << result_->subnet_id;
    FetchSubnetInfo();
  });
}

void GetDeploymentOp::FetchSubnetInfo() {
  if (vpn_resource_group_name_.empty() || vpn_virtual_network_name_.empty() || vpn_subnet_name_.empty()) {
    Fail(ErrorProto::kInvalidRequest, "The readback of " + resource_group_ + " needs the VPN details.");
    return;
  }
  if (!CheckNames({{&vpn_resource_group_name_, "VPN resource group"},
                   {&vpn_virtual_network_name_, "VPN virtual network"}})) {
    return;
  }
  GetOnce<GetVirtualNetworkInfoResponse>(ArmUrl("resourcegroups/" + vpn_resource_group_name_ + "/providers/Microsoft.Network/virtualNetworks/" +
                        vpn_virtual_network_name_,
                    "2018-11-01"), "Fetching virtual network info using url: ",
                                         [this](const GetVirtualNetworkInfoResponse& vnet) {
    if (!vnet.has_name() || !vnet.has_properties() || vnet.properties().subnets_size() == 0) {
      Fail(ErrorProto::kCloudInternalError, kNoSubnet);
      return;
    }
    const GetVirtualNetworkInfoResponse::Properties::Subnets* selected = nullptr;
    for (const auto& subnet : vnet.properties().subnets()) {
      if (!subnet.has_id() || !subnet.has_name()) {
        LOG(ERROR) << "Subnet entry in the response doesn't have id and name";
        continue;
      }
      if (subnet.name() == vpn_subnet_name_ && subnet.id() == result_->subnet_id) {
        selected = &subnet;
        break;
      }
    }
    if (!selected || !selected->has_properties() || !selected->properties().has_addressprefix()) {
      Fail(ErrorProto::kCloudInternalError, kNoSubnet);
      return;
    }
    const std::string& prefix = selected->properties().addressprefix();
    std::string gateway;
    std::string mask;
    if (!GatewayAndMask(prefix, &gateway, &mask)) {
      LOG(ERROR) << "Invalid subnet address prefix: " << selected->ShortDebugString();
      Fail(ErrorProto::kCloudInternalError, "Invalid subnet address prefix: " + prefix);
      return;
    }
    result_->subnet_gateway = gateway;
    result_->subnet_mask = mask;
    VLOG(1) << "Found VPN subnet address prefix: " << prefix;
    VLOG(1) << "------- subnet g/w: " << gateway;
    VLOG(1) << "------- subnet mask: " << mask;
    FinishWith(base::Error());
  });
}

}  // namespace tarvex::pellix::cloud::azure
