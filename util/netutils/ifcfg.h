// Interface configuration files ("ifcfg-" and the interface name in the
// network scripts directory): parsing, the ten templates, key edits and the
// composite operations on physical interfaces, bonds, slaves and VLANs.
//
// The network scripts source these files as a shell, so every value this
// library writes is checked first (CheckIfCfgValue) and every interface name
// is checked before it forms a path (CheckInterfaceName).
#ifndef UTIL_NETUTILS_IFCFG_H_
#define UTIL_NETUTILS_IFCFG_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/ethtool_utils.h"

namespace util::netutils {

using util::errors::Error;
using util::errors::Result;

// The record of one interface configuration file.
struct IfCfgParams {
  std::string Device;
  std::string HwAddr;
  std::string UserCtl;
  std::string BootProto;
  std::string OnBoot;
  std::string BondingOpts;
  std::string Master;
  std::string Slave;
  std::string Ip4Addr;
  std::string Ip4Prefix;
  std::string Ip4Netmask;
  std::string Ip4Gateway;
  std::string Ip6Addr;
  std::string Ip6Gateway;
  std::string Ip6AutoConf;
  std::string Ip6AddrSecondaries;
  std::string Mtu;
  std::string Zone;
  std::string NmControl;
  std::string IfCfgPath;
  std::string Vlan;
  std::string EthtoolOpts;
  std::string Type;
  std::string DeviceType;
  std::string BridgeName;
  std::string OvsExtraOption;
  std::string PersistentDhclient;
  // Every recognised key the file holds, plus "IfCfgPath".
  std::map<std::string, std::string> KvMap;
};

// Interface kinds of IfInfo.
inline constexpr uint16_t kIfTypePhysical = 1;
inline constexpr uint16_t kIfTypeBond = 2;
inline constexpr uint16_t kIfTypeBondSlave = 3;
inline constexpr uint16_t kIfTypeVlanTagged = 4;

struct IfInfo {
  std::string IfName;
  uint16_t IfType = 0;
};

// The change kinds of the key editor.
inline constexpr const char* kAddEntry = "AddEntry";
inline constexpr const char* kUpdEntry = "UpdEntry";
inline constexpr const char* kDelEntry = "DelEntry";

// The network scripts directory (the node paths setting).
const std::string& NetworkScriptsPath();
// The directory joined with "ifcfg-" and the name.
std::string IfCfgFilePath(const std::string& ifName);

// Refuses a name that holds "/", is "." or "..", or holds a blank or a
// control character; the error names the interface.
Error CheckInterfaceName(const std::string& ifName);
// Refuses a value the shell would not take literally: a control character,
// "$", a backquote, "\", ";", "&", "|", "<", ">", parentheses, a quote other
// than a pair enclosing the whole value, a blank outside such a pair. Also
// refuses a key that is not a plain shell name. The error names the key.
Error CheckIfCfgValue(const std::string& key, const std::string& value);

// The template names, in table order.
const std::vector<std::string>& IfCfgTemplateNames();
// The text of a template for a record, or an error for an unknown name.
Result<std::string> RenderIfCfgTemplate(const std::string& templateName, const IfCfgParams& params);

// The record of the interface's file and whether the file exists. Reading
// may rewrite the file (NETMASK turned into PREFIX).
std::pair<IfCfgParams, bool> ParseIfCfgFile(const std::string& ifName);
Result<std::string> GetIfCfgFileEntry(const std::string& ifName, const std::string& key);
Result<std::vector<std::string>> GetIfCfgFileList(bool hideBridge);
std::vector<std::string> GetVlanConfigFiles(const std::string& parent);
std::string GetBridgeNameFromInterfaceCfgFile(const std::string& ifName);

Error AddNewIfCfgFile(const std::string& templateName, const IfCfgParams& params);
// Edits the file the record was parsed from; returns whether it changed.
Result<bool> UpdateIfCfgEntry(const IfCfgParams& params, const std::vector<std::string>& keys,
                              const std::vector<std::string>& values);
Error UpdateNewIfCfgFile(const std::string& ifName, uint16_t ifType, const std::string& master,
                         const IfCfgParams& params);
Error CreateIfCfg(const std::vector<IfInfo>& list);
std::pair<std::map<std::string, std::shared_ptr<util::utils::Nic>>, bool> VerifyInterfacesExist(
    const std::vector<IfInfo>& list);
Error CreatePhysicalIfCfg(const std::string& ifName);
Error CreatePhysicalIfCfgWithIp(const std::string& ifName, const std::string& ip, const std::string& prefix,
                                const std::string& gateway);
Error ConfigureDhcp(const std::string& ifName);
bool IsDhcpConfigured(const std::string& ifName);
Error CleanupInterfaceConfigFiles(bool keepBackup, const std::vector<std::string>& excluded);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_IFCFG_H_
