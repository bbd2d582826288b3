/*
 * Reads and writes the node's network configuration file and answers questions about its bonds,
 * primary interface and IP preference. Each operation loads the file afresh, and the updating ones
 * write the whole record back, so settings they do not touch survive when the load succeeded. A
 * missing file counts as a default configuration, while a broken one is an error that callers
 * treat as fatal, return or replace by a default. Bridge names go into two process-wide maps kept
 * in the utils library.
 */
#include "util/hal/network_config.h"

#include <map>
#include <mutex>

#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "configs/node_config.pb.h"
#include "util/hal/node_model_seam.h"
#include "util/netutils/bonds.h"
#include "util/netutils/ifcfg.h"
#include "util/record/text.h"
#include "util/utils/file_util.h"
#include "util/utils/json_file_util.h"
#include "util/utils/lan_util.h"
#include "util/utils/setup.h"

namespace util::hal {

namespace {

// The mutex guards path, since the override can be set while other threads ask for the file path.
struct PathOverride {
  std::mutex mu;
  std::string path;
};
PathOverride& NetworkConfigPathOverride() {
  // Allocated once and not freed, so it remains usable during static destruction.
  static PathOverride* o = new PathOverride();
  return *o;
}

}  // namespace

// Picks the first source that applies: the override, then the flag if it is registered, then the
// path from the node configuration. The inner block releases the lock before the flags are
// consulted.
std::string GetNetworkConfigJsonFilePath() {
  {
    PathOverride& o = NetworkConfigPathOverride();
    std::lock_guard<std::mutex> l(o.mu);
    if (!o.path.empty()) return o.path;
  }
  if (const goflag::Flag* f = goflag::CommandLine().Lookup("network_config_file")) return f->value->String();
  return tarvex::configs::NodeConfigProto().network_config_filepath();
}

// An empty path removes the override and brings back the flag or the default.
void SetNetworkConfigJsonFilePathForTest(const std::string& path) {
  PathOverride& o = NetworkConfigPathOverride();
  std::lock_guard<std::mutex> l(o.mu);
  o.path = path;
}

using util::errors::Error;
using util::errors::Result;
using util::netutils::BondInfoDef;

namespace {

std::vector<BondInfoDef> ToVector(const record::Slice<BondInfoDef>& s) { return {s.begin(), s.end()}; }

// Formats a map for the log in key order, for example map[bond0:br0 bond1:br1]; an empty map gives
// map[].
std::string MapText(const std::map<std::string, std::string>& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    out += (first ? "" : " ") + k + ":" + v;
    first = false;
  }
  return out + "]";
}

}  // namespace

NetworkInfo NewUnknownNetworkConfig() {
  NetworkInfo info;
  info.BondConfig.BondInfo = record::Slice<BondInfoDef>::Empty();  // written [], not null
  info.BondConfig.AutoBondingEnable = true;
  info.IpPreference = 1;
  return info;
}

Result<NetworkInfo> GetNetworkConfig() {
  std::string path = GetNetworkConfigJsonFilePath();
  if (util::utils::RegularFileExists(path)) {
    NetworkInfo info;
    if (Error e = util::utils::ReadDataFromJsonFile(path, &info)) return {NetworkInfo(), e};
    return {info, Error()};
  }
  // The message waits until flags are parsed and is left out on cloud variants; the default
  // configuration is returned either way.
  if (goflag::Parsed() && !IsCloudVariant()) glog::Info("Could not find network_config JSON file.");
  return {NewUnknownNetworkConfig(), Error()};
}

NetworkInfo GetNetworkConfigOrPanic() {
  auto [info, err] = GetNetworkConfig();
  if (err) util::utils::RaiseFatal(err.Message());
  return info;
}

// Fatal when the write fails, so code after a call can rely on the file being up to date.
void WriteNetworkConfigIntoJsonFile(const NetworkInfo& info) {
  if (Error e = util::utils::WriteDataToJsonFile(GetNetworkConfigJsonFilePath(), info))
    util::utils::RaiseFatal(e.Message());
  glog::Info("Network config json file content:", record::FormatV(info, true));
}

// Compares the bonds found on the node with the stored ones and rewrites the file if they differ.
Error MaybeSetBondInfoIntoNetworkConfig() {
  auto [info, err] = GetNetworkConfig();
  if (err) {
    glog::Errorln("Get network config failed with error:", err.Message(),
                  "Set network config to default to let new bond info write into it.");
    // With a broken file the stored bond list becomes empty, and if the file is then written, its
    // other settings are defaults as well.
    info = NewUnknownNetworkConfig();
  }
  auto [current, berr] = util::netutils::GetBondInfo();
  if (berr) return Error::New(glog::Sprintln("Error getting bond info:", berr.Message()));
  std::vector<BondInfoDef> previous = ToVector(info.BondConfig.BondInfo);
  if (!util::netutils::IsBondInfoChanged(current, previous)) {
    glog::Info("Bond info matches with network_config, no need to update.");
    return Error();
  }
  auto migrated = util::netutils::AutoMigrateBondType(current, previous);
  info.BondConfig.BondInfo = record::Slice<BondInfoDef>(migrated.begin(), migrated.end());
  // Without bonds the list would otherwise be null; this keeps it written as [], as in the default
  // configuration.
  info.BondConfig.BondInfo.MakeNonNil();
  WriteNetworkConfigIntoJsonFile(info);
  return Error();
}

// Refreshes the IsActive marks of the stored slaves. Unlike the bond update above, it returns a
// read error instead of starting from defaults.
Error MaybeSetActiveBondSlavesInBondInfo() {
  auto [info, err] = GetNetworkConfig();
  if (err) return Error::New(glog::Sprintln("Get network config failed with error:", err.Message()));
  for (auto& bond : info.BondConfig.BondInfo) {
    auto [mode, merr] = util::netutils::GetLocalNodeBondingMode(bond.BondName);
    // Mode 1 is active-backup in Linux bonding, where one slave carries the traffic. Bonds in
    // another mode, or whose mode cannot be read, keep their stored marks.
    if (merr || mode != 1) continue;
    std::string active = util::netutils::GetLocalNodeBondingActiveSlave(bond.BondName).first;
    // Checked before the marks change, because an unknown name would clear them all. Returning
    // here also leaves the file as it was, since the write comes after the loop.
    if (!bond.BondSlave.count(active))
      return Error::New(glog::Sprintln("bond slave", active, "not found in", bond.BondName));
    // Sets the mark on the active slave and clears it on the others in one pass, so a failover
    // leaves no second active slave behind.
    for (auto& [name, slave] : bond.BondSlave) slave.IsActive = name == active;
  }
  WriteNetworkConfigIntoJsonFile(info);
  return Error();
}

// The first bond of type "primary" wins. Without one the answer is "bond0" and not an error, but a
// broken file is fatal.
std::string getPrimaryIfaceName() {
  NetworkInfo info = GetNetworkConfigOrPanic();
  for (const auto& b : info.BondConfig.BondInfo)
    if (b.BondType == "primary") return b.BondName;
  glog::Error("Could not find primary bond from network_config file.");
  return "bond0";
}

std::vector<std::string> GetSecondaryBondName() {
  NetworkInfo info = GetNetworkConfigOrPanic();
  std::vector<std::string> out;
  for (const auto& b : info.BondConfig.BondInfo)
    if (b.BondType == "secondary") out.push_back(b.BondName);
  return out;
}

Result<std::string> GetPrimaryInterfaceFromNetworkConfig() {
  auto [info, err] = GetNetworkConfig();
  if (err) {
    glog::Error("Get network config failed with error:", err.Message());
    return {"", err};
  }
  // A single space counts as unset, just like an empty text; longer blank texts are returned as
  // they are.
  if (info.PrimaryInterface.empty() || info.PrimaryInterface == " ") {
    Error e = Error::New("Primary interface is empty in json file");
    glog::Error(e.Message());
    return {"", e};
  }
  return {info.PrimaryInterface, Error()};
}

int32_t GetIpPreference() {
  auto [info, err] = GetNetworkConfig();
  if (err) {
    glog::Info("Get network config failed with error:", err.Message());
    return 1;
  }
  // Zero means the setting is absent, so it yields 1, the same value as in the default
  // configuration and after a read error.
  if (info.IpPreference != 0) return info.IpPreference;
  glog::Info("Ip preference param not present in file");
  return 1;
}

// Adds to the two shared maps without clearing them, so entries from an earlier call stay unless
// the same key comes up again.
void createBridgetoInterfaceMapping(const std::vector<std::string>& ifNames) {
  auto& toBridge = util::utils::InterfaceNameToBridgeMap();
  auto& toIface = util::utils::BridgeToInterfaceNameMap();
  for (const auto& name : ifNames) {
    std::string bridge = util::netutils::GetBridgeNameFromInterfaceCfgFile(name);
    glog::Infof("bridge %s corresponds to interface %s", bridge, name);
    // An interface without a bridge is skipped; otherwise it would put an empty key into the
    // reverse map.
    if (bridge.empty()) continue;
    toBridge[name] = bridge;
    // If two interfaces name the same bridge, the later one in ifNames wins here, while both keep
    // their entry in the forward map.
    toIface[bridge] = name;
  }
  glog::Info("Bridge-Interface-Map: ", MapText(toBridge));
  glog::Info("Interface-Bridge-Map: ", MapText(toIface));
}

void CreateBridgetoInterfaceMapping() {
  NetworkInfo info = GetNetworkConfigOrPanic();
  std::vector<std::string> names;
  for (const auto& b : info.BondConfig.BondInfo) names.push_back(b.BondName);
  createBridgetoInterfaceMapping(names);
}

// Runs once per process, and the lookups skip a flag that is already registered elsewhere, which
// keeps that flag's own default.
void RegisterNetworkConfigFlags() {
  static const bool done = [] {
    if (!goflag::CommandLine().Lookup("disable_avahi")) goflag::Bool("disable_avahi", false, "Disable Avahi.");
    if (!goflag::CommandLine().Lookup("network_config_file"))
      goflag::String("network_config_file", tarvex::configs::NodeConfigProto().network_config_filepath(),
                     "Path of the node network configuration file.");
    return true;
  }();
  (void)done;
}

}  // namespace util::hal
