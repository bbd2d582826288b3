// The node and network library calls of the virtual platforms' network
// steps, behind one table that tests replace. Any thread may read the table;
// tests swap it before the code under test runs.
#ifndef UTIL_HAL_VM_NETWORK_OPS_H_
#define UTIL_HAL_VM_NETWORK_OPS_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/lan_util.h"
#include "util/utils/node_identity.h"
#include "util/utils/vmtoolsd_utils.h"

namespace util::hal {

using util::errors::Error;
using util::errors::Result;

// NIC inventory, OVF environment, interface set-up.
struct VmNetworkOps {
  std::function<Result<std::shared_ptr<util::utils::ovf::Result>>()> GetOvfEnv;
  std::function<Error(const std::string&)> ConfigureDhcp;
  std::function<Error(const std::string&, const std::string&, const std::string&, const std::string&, int, int, bool,
                      bool)>
      ValidateAndConfigureNetwork;
  std::function<Error(const std::string&, const std::string&, bool)> SetDefaultRoute;
  std::function<Error(const std::string&)> ResetInterface;
  std::function<Error(const std::string&, const std::string&)> CheckForDuplicateIp;
  std::function<std::shared_ptr<util::utils::LanInterfaceInfo>(const std::string&)> GetLanInfoForMacAddress;
  std::function<util::utils::NicInfo()> GetPhysicalNicInfo;
  std::function<std::string(const std::string&)> GetMacAddress;
  // The Hyper-V move of eth0's static settings.
  std::function<Result<std::shared_ptr<util::utils::LanInterfaceInfo>>(const std::string&)> GetLanInfo;
  std::function<Result<std::string>(const std::string&)> GetLocalNodeGateway;
  std::function<Result<int>(const std::string&)> GetLocalNodeMtu;
  std::function<Error(const std::string&, const std::string&, bool)> ConfigureMtu;
  std::function<Error(const std::string&, const std::string&, const std::string&, const std::string&)> AssignIp;
  std::function<Error(const std::string&)> FlushInterfaceAddrs;
  // The Corvath edition's post-boot route check.
  std::function<bool(const std::string&)> IsDhcpConfigured;
  std::function<Result<std::vector<std::shared_ptr<util::utils::DhcpLease>>>(const std::string&)> GetDhcpLeases;
  // The tenant gateway's interface files.
  std::function<Error(const std::string&)> CreatePhysicalIfCfg;
  std::function<Error(const std::string&, const std::string&, const std::string&, const std::string&)>
      CreatePhysicalIfCfgWithIp;
};
VmNetworkOps& VmNetwork();
void ResetVmNetworkForTest();

}  // namespace util::hal

#endif  // UTIL_HAL_VM_NETWORK_OPS_H_
