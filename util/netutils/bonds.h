// Bonds: the BONDING_OPTS text and its writers, the node's bond layout from
// the interface files and the NIC inventory, role migration between
// layouts, and the live bonding state in the kernel.
#ifndef UTIL_NETUTILS_BONDS_H_
#define UTIL_NETUTILS_BONDS_H_

#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/netutils/bond_info.rec.h"

namespace util::netutils {

using util::errors::Error;
using util::errors::Result;

struct BondInfo {
  std::string BondName;
  int BondingMode = 0;
};

std::string GenerateBondingOpts(const std::string& ifName, const std::string& mode, const std::string& policy,
                                const std::string& rate);
Error ConfigureBondingOpts(const std::string& ifName, const std::string& mode, const std::string& policy,
                           const std::string& rate);
Error AssignParamsToBond(const BondInfo& bond, bool ifReset);
Result<std::vector<BondInfoDef>> GetBondInfo();
bool IsBondInfoChanged(const std::vector<BondInfoDef>& current, const std::vector<BondInfoDef>& previous);
std::vector<BondInfoDef> AutoMigrateBondType(std::vector<BondInfoDef> current,
                                             const std::vector<BondInfoDef>& previous);

Result<std::string> GetLocalNodeBondingActiveSlave(const std::string& bond);
Result<int> GetLocalNodeBondingMode(const std::string& ifName);
Result<int> GetLocalNodeBondingXmitHashPolicy(const std::string& ifName);
Result<int> GetLocalNodeLacpRate(const std::string& ifName);
Result<int> GetLocalNodeMtu(const std::string& ifName);
Result<std::string> GetLocalNodeGateway(const std::string& ifName);
// Whether the bond's name is a word of the kernel's bonding_masters list.
bool IsBondInterface(const std::string& ifName);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_BONDS_H_
