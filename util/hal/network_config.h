// The node network configuration file (network_config.json): its reader and
// writer, the bond roles and active slaves kept in it, the queries derived
// from it and the bridge maps filled from it at start.
#ifndef UTIL_HAL_NETWORK_CONFIG_H_
#define UTIL_HAL_NETWORK_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/hal/network_config.rec.h"

namespace util::hal {

// The node network configuration file ("network_config_filepath" of the
// node configuration schema).
std::string GetNetworkConfigJsonFilePath();
// The setting network_config_file when registered, else the schema's path.
// Tests point the readers at a file of their own; empty restores the default.
void SetNetworkConfigJsonFilePathForTest(const std::string& path);

// The IP preference of the network configuration file (1 IPv4, 2 IPv6):
// its non-zero "ipPreference" value, else 1 (also when the file cannot be
// read).
int32_t GetIpPreference();

// The content used when there is no file: no bonds (written []), automatic
// bonding on, IPv4 preferred.
NetworkInfo NewUnknownNetworkConfig();

// The file's content, the default content when there is no file, or the
// reader's error.
util::errors::Result<NetworkInfo> GetNetworkConfig();
// As GetNetworkConfig; a read or parse error is fatal.
NetworkInfo GetNetworkConfigOrPanic();
// Replaces the file (indented JSON, renamed into place, owned by tarvex); a
// failed write is fatal.
void WriteNetworkConfigIntoJsonFile(const NetworkInfo& info);

// Brings the file's bonds up to date with the node's; rewrites the file
// only when they changed.
util::errors::Error MaybeSetBondInfoIntoNetworkConfig();
// Marks the active slave of every active-backup bond and writes the file.
util::errors::Error MaybeSetActiveBondSlavesInBondInfo();

// The first entry typed "primary"; "bond0" when there is none.
std::string getPrimaryIfaceName();
// The entries typed "secondary", in file order.
std::vector<std::string> GetSecondaryBondName();
// The file's primary interface; an error when it is empty or one blank.
util::errors::Result<std::string> GetPrimaryInterfaceFromNetworkConfig();

// Fills the two bridge maps of the node library from the file's entries
// (quelby_cli does this at every start); a file that cannot be read is fatal.
void CreateBridgetoInterfaceMapping();
void createBridgetoInterfaceMapping(const std::vector<std::string>& ifNames);

// Registers disable_avahi and the file's path setting (network_config_file,
// the schema's path by default).
void RegisterNetworkConfigFlags();

}  // namespace util::hal

#endif  // UTIL_HAL_NETWORK_CONFIG_H_
