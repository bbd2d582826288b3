/*
 * Turns a bonding mode into option text, stores it in the bond's interface file, and reads bonds
 * back from files, NIC data and the kernel. Both writers check the name, generate the options,
 * parse the file and update it; only AssignParamsToBond can go on to restart the interface. For
 * mode 4 the generator asks the live readers for settings the caller left empty. GetBondInfo
 * builds a layout with a proposed primary, AutoMigrateBondType then settles the roles against an
 * earlier layout, and IsBondInfoChanged compares layouts without looking at roles. No state is
 * kept between calls.
 */
#include "util/netutils/bonds.h"

#include <algorithm>
#include <map>

#include "glog/glog.h"
#include "util/netutils/addressing.h"
#include "util/netutils/ifcfg.h"
#include "util/record/text.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::netutils {

using glog::Sprintln;
using util::utils::RootPath;
using util::utils::Tools;

namespace {

// Splits on runs of whitespace and never yields an empty field, so blank input gives an empty
// vector. The casts are needed because isspace is undefined for negative char values.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

// The first run of digits as a number; -1 when there is none.
int64_t FirstNumber(std::string_view s) {
  std::string n = util::utils::FindFirstNumber(s);
  if (n.empty()) return -1;
  // Digits that do not parse count as no number. In an ascending sort such names come first, in a
  // descending one last.
  auto [v, err] = util::utils::ParseToInt64(n);
  return err ? -1 : v;
}

// Takes the last word of the attribute file, so "802.3ad 4" gives 4 and a bare "4" works too. An
// unreadable or blank file returns -1 and a last word that is no number returns 0, both with an
// error, so callers must test the error and not the value.
Result<int> ReadBondingAttr(const std::string& ifName, const std::string& attr, const std::string& what) {
  auto [content, err] = util::utils::ReadFile(RootPath("/sys/class/net/" + ifName + "/bonding/" + attr));
  if (err) return {-1, err};
  auto f = Fields(content);
  if (f.empty()) return {-1, Error::New(Sprintln("Could not read " + what + ".", content))};
  glog::V(1).Infoln("Read " + what, f.back());
  auto [v, perr] = util::utils::ParseToInt64(f.back());
  if (perr) return {0, perr};
  return {static_cast<int>(v), Error()};
}

Error LoggedError(const std::string& text) {
  glog::Error(text);
  return Error::New(text);
}

}  // namespace

// An empty result is the failure signal, for an unsupported mode as well as for live state that
// cannot be read. The quotes are part of the value, since the text contains spaces and the
// interface file is read as shell assignments.
std::string GenerateBondingOpts(const std::string& ifName, const std::string& mode, const std::string& policyIn,
                                const std::string& rateIn) {
  std::string value, policy = policyIn, rate = rateIn;
  // These modes ignore policy and rate and read nothing live, so the bond need not exist yet.
  if (mode == "1" || mode == "6") {
    value = "\"mode=" + mode + " miimon=100\"";
  } else if (mode == "4") {
    // Read even when policy and rate are both given, so mode 4 works only for a name the kernel
    // already lists as a bond.
    auto [live, err] = GetLocalNodeBondingMode(ifName);
    if (err) return "";
    if (policy.empty()) {
      // A live policy is kept only if the bond already runs in mode 4. A bond live in mode 1 with
      // policy 0 gets policy 1, not 0.
      if (live == 4) {
        auto [p, perr] = GetLocalNodeBondingXmitHashPolicy(ifName);
        if (perr) return "";
        policy = std::to_string(p);
      } else {
        policy = "1";
      }
    }
    // Decided apart from the policy: policy "3" with an empty rate on a bond not in mode 4 gives
    // xmit_hash_policy=3 lacp_rate=0.
    if (rate.empty()) {
      if (live == 4) {
        auto [r, rerr] = GetLocalNodeLacpRate(ifName);
        if (rerr) return "";
        rate = std::to_string(r);
      } else {
        rate = "0";
      }
    }
    value = "\"mode=" + mode + " xmit_hash_policy=" + policy + " lacp_rate=" + rate + " miimon=100\"";
  }
  glog::Infoln("Generate bonding opts for interface", ifName, "bond mode", mode, "xmit_hash_policy", policy,
               "lacp_rate", rate, "bonding_opts", value);
  return value;
}

Error ConfigureBondingOpts(const std::string& ifName, const std::string& mode, const std::string& policy,
                           const std::string& rate) {
  glog::Infoln("Setting interface", ifName, "bond mode to", mode, "with xmit_hash_policy", policy, "lacp_rate", rate);
  // Must come before the generator, which puts the name into a sysfs path and a grep call.
  if (Error e = CheckInterfaceName(ifName)) return LoggedError(e.Message());
  // Both go into the option list as numbers; anything else would add
  // options of its own.
  for (const auto& [what, v] : {std::pair<const char*, const std::string&>{"xmit_hash_policy", policy}, {"lacp_rate", rate}})
    if (v.find_first_not_of("0123456789") != std::string::npos)
      return LoggedError(Sprintln("Invalid BONDING_OPTS", what, glog::Sprintf("%q", v), "for", ifName, "refused."));
  std::string opts = GenerateBondingOpts(ifName, mode, policy, rate);
  // opts is empty here, so the message has two adjacent spaces. Unreadable live state ends up here
  // too, not just an unsupported mode.
  if (opts.empty()) return LoggedError(glog::Sprintf("Bonding opts %s is not supported.", opts));
  auto [params, exists] = ParseIfCfgFile(ifName);
  if (!exists) return LoggedError(glog::Sprintf("IfCfg file for %s is missing", ifName));
  // Only the error is taken; whether the file changed does not matter, as this function never
  // restarts the interface.
  if (Error e = UpdateIfCfgEntry(params, {"BONDING_OPTS"}, {opts}).second)
    return LoggedError(glog::Sprintf("Update BONDING_OPTS for %s failed with error=%s", ifName, e.Message()));
  return Error();
}

Error AssignParamsToBond(const BondInfo& bond, bool ifReset) {
  glog::Infoln("Setting IP and bond mode config for:", bond.BondName);
  if (Error e = CheckInterfaceName(bond.BondName)) return LoggedError(e.Message());
  std::string opts = GenerateBondingOpts(bond.BondName, std::to_string(bond.BondingMode), "", "");
  if (opts.empty()) return LoggedError(glog::Sprintf("Bonding opts %s is not supported.", opts));
  auto [params, exists] = ParseIfCfgFile(bond.BondName);
  if (!exists) {
    glog::Error(bond.BondName, " is not configured in system.");
    return Error::New(Sprintln(bond.BondName, "ifCfg missing."));
  }
  // A checkpoint left by a restart that did not finish means the running interface may lag behind
  // its file. It therefore forces a restart below even when the update changes nothing, provided
  // ifReset is set.
  bool checkpoint = util::utils::FileExists(RestartCheckpointPath(bond.BondName));
  if (checkpoint) glog::Infoln("Restart chekpoint exists, restarting interface:", bond.BondName);
  auto [changed, err] = UpdateIfCfgEntry(params, {"DEVICE", "BOOTPROTO", "BONDING_OPTS"}, {bond.BondName, "none", opts});
  if (err) return LoggedError(Sprintln("Update", bond.BondName, "failed:", err.Message()));
  if (ifReset && (changed || checkpoint)) {
    if (Error e = ResetInterface(bond.BondName))
      return LoggedError(Sprintln("Reset Interface failed with error:", e.Message()));
  }
  return Error();
}

// Works from the slaves up: each file with a MASTER entry adds a slave to that bond, bonds whose
// DEVICE cannot be read are dropped, and the rest are listed by number, each followed by its
// VLANs. One bond name is then picked as primary from the slave speeds.
Result<std::vector<BondInfoDef>> GetBondInfo() {
  auto [ifaces, lerr] = GetIfCfgFileList(true);
  if (lerr) {
    glog::Error(lerr.Message());
    return {{}, lerr};
  }
  std::map<std::string, std::shared_ptr<util::utils::Nic>> nics;
  for (const auto& n : util::utils::GetPhysicalNicInfo().NicList)
    if (n) nics[n->Name] = n;
  std::vector<std::string> candidates;
  std::map<std::string, record::Map<BondSlaveInfo>> slaves;
  std::vector<std::string> speeds;
  for (const auto& iface : ifaces) {
    auto [master, merr] = GetIfCfgFileEntry(iface, "MASTER");
    if (merr) return {{}, merr};
    if (master.empty()) continue;
    if (std::find(candidates.begin(), candidates.end(), master) == candidates.end()) candidates.push_back(master);
    BondSlaveInfo s;
    auto it = nics.find(iface);
    if (it != nics.end()) {
      s.BondSlavePci = it->second->BusInfo;
      s.BondSlaveSpeed = it->second->Type;
      s.BondSlaveNicLoc = it->second->SlotBusInfo + "/" + std::to_string(it->second->PortNumber);
    } else {
      s.BondSlaveNicLoc = "/0";
    }
    s.BondSlaveMac = util::utils::GetMacAddress(iface);
    // Ties speed and bond together for the sort below, for example "25GbE@bond1".
    speeds.push_back(s.BondSlaveSpeed + "@" + master);
    slaves[master][iface] = s;
  }
  std::vector<std::string> bonds;
  for (const auto& b : candidates) {
    if (GetIfCfgFileEntry(b, "DEVICE").second) {
      glog::Infoln("Bond", b, "does not exist.");
      continue;
    }
    bonds.push_back(b);
  }
  // Numeric order puts bond2 before bond10, which plain text order would not.
  std::stable_sort(bonds.begin(), bonds.end(),
                   [](const std::string& a, const std::string& b) { return FirstNumber(a) < FirstNumber(b); });
  std::vector<BondInfoDef> out;
  for (const auto& b : bonds) {
    BondInfoDef d;
    d.BondName = b;
    d.BondType = "undefine";
    d.BondSlave = slaves[b];
    out.push_back(d);
    for (const auto& vf : GetVlanConfigFiles(b)) {
      BondInfoDef v = d;
      // Cuts the six characters of "ifcfg-", so "ifcfg-bond0.200" becomes "bond0.200". A shorter
      // name would make substr throw.
      v.BondName = vf.substr(6);
      out.push_back(v);
    }
  }
  if (out.empty()) return {out, Error()};
  // Tests the prefix only. When each entry starts with "Unknown NIC", the sort is skipped and the
  // bond of the first listed slave wins.
  bool known = std::any_of(speeds.begin(), speeds.end(),
                           [](const std::string& s) { return s.rfind("Unknown NIC", 0) != 0; });
  if (known)
    std::stable_sort(speeds.begin(), speeds.end(), [](const std::string& a, const std::string& b) {
      // Fastest first: 25 from "25GbE@bond1" beats 10 from "10GbE@bond0". Equal numbers fall back
      // to text order, which makes the choice repeatable.
      int64_t na = FirstNumber(a), nb = FirstNumber(b);
      if (na != nb) return na > nb;
      return a < b;
    });
  std::string primary = "bond0";
  auto parts = util::utils::Split(speeds.empty() ? "" : speeds.front(), "@", false, false);
  if (parts.size() == 2) {
    primary = parts[1];
  } else {
    std::string shown = "[";
    for (size_t i = 0; i < parts.size(); ++i) shown += (i ? " " : "") + parts[i];
    glog::Infoln("Error parsing primaryBondStr:", shown + "]", ". Use default bond0 as primary interface.");
  }
  for (auto& d : out)
    if (d.BondName == primary) {
      d.BondType = "primary";
      glog::Infoln(d.BondName, "is choosen as primary interface.");
    }
  return {out, Error()};
}

namespace {
bool SameSlaves(const record::Map<BondSlaveInfo>& a, const record::Map<BondSlaveInfo>& b) {
  if (a.size() != b.size()) return false;
  // With equal sizes, finding each key of a in b proves that the key sets match, so no second pass
  // over b is needed.
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end()) return false;
    const auto& w = it->second;
    if (v.BondSlavePci != w.BondSlavePci || v.BondSlaveMac != w.BondSlaveMac || v.BondSlaveNicLoc != w.BondSlaveNicLoc ||
        v.BondSlaveSpeed != w.BondSlaveSpeed || v.IsActive != w.IsActive)
      return false;
  }
  return true;
}
}  // namespace

// Compares entry by entry at the same index, so the same bonds in another order count as a change.
bool IsBondInfoChanged(const std::vector<BondInfoDef>& current, const std::vector<BondInfoDef>& previous) {
  if (current.size() != previous.size()) {
    glog::Infoln("Bond Info size changed. prev:", previous.size(), "now:", current.size());
    return true;
  }
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i].BondName != previous[i].BondName) {
      glog::Infoln("Bond name changed. Current entry:", record::FormatV(current[i]),
                   "Previous entry:", record::FormatV(previous[i]));
      return true;
    }
    if (!SameSlaves(current[i].BondSlave, previous[i].BondSlave)) {
      glog::Infoln("Bond slave info changed. Current entry:", record::FormatV(current[i]),
                   "Previous entry:", record::FormatV(previous[i]));
      return true;
    }
  }
  return false;
}

// Leaves one bond entry chosen as primary: the previous primary if its name is still present,
// otherwise the proposed one, otherwise the first entry. The rest become secondary, VLAN entries
// included.
std::vector<BondInfoDef> AutoMigrateBondType(std::vector<BondInfoDef> current,
                                             const std::vector<BondInfoDef>& previous) {
  if (current.empty()) return current;
  std::string prevPrimary;
  for (const auto& p : previous)
    if (p.BondType == "primary") {
      prevPrimary = p.BondName;
      glog::Infoln(prevPrimary, "is previous primary interface.");
      break;
    }
  size_t chosen = 0;
  bool matched = false;
  for (size_t i = 0; i < current.size(); ++i) {
    // Must run before the role is overwritten further down in the same pass, or the proposed
    // choice would be lost.
    if (current[i].BondType == "primary") chosen = i;
    if (current[i].BondName == prevPrimary) {
      current[i].BondType = "primary";
      matched = true;
      glog::Infoln(current[i].BondName, "is still used as primary interface.");
    } else {
      current[i].BondType = "secondary";
    }
  }
  if (!matched) {
    current[chosen].BondType = "primary";
    glog::Infoln(current[chosen].BondName, "is used as primary interface.");
  }
  return current;
}

Result<std::string> GetLocalNodeBondingActiveSlave(const std::string& bond) {
  auto [content, err] = util::utils::ReadFile(RootPath("/proc/net/bonding/" + bond));
  if (err) {
    glog::Error(err.Message());
    return {"", err};
  }
  for (const auto& raw : util::utils::SplitLines(content)) {
    std::string line = util::utils::TrimSpace(raw);
    if (auto v = util::utils::GetKeyLineValue(line, "Currently Active Slave", ":")) return {*v, Error()};
  }
  // A readable file without that line is no error; the caller gets an empty name.
  return {"", Error()};
}

Result<int> GetLocalNodeBondingMode(const std::string& ifName) {
  if (!IsBondInterface(ifName)) return {-1, Error::New(glog::Sprintf("%s is not a bond interface", ifName))};
  return ReadBondingAttr(ifName, "mode", "bonding mode");
}

Result<int> GetLocalNodeBondingXmitHashPolicy(const std::string& ifName) {
  return ReadBondingAttr(ifName, "xmit_hash_policy", "xmit_hash_policy");
}

Result<int> GetLocalNodeLacpRate(const std::string& ifName) {
  return ReadBondingAttr(ifName, "lacp_rate", "lacp_rate");
}

Result<int> GetLocalNodeMtu(const std::string& ifName) {
  auto [content, err] = util::utils::ReadFile(RootPath("/sys/class/net/" + ifName + "/mtu"));
  if (err) return {0, err};
  glog::V(1).Infoln("Read MTU", content);
  auto [v, perr] = util::utils::ParseToInt64(util::utils::TrimSpace(content));
  if (perr) return {0, perr};
  return {static_cast<int>(v), Error()};
}

Result<std::string> GetLocalNodeGateway(const std::string& ifName) {
  auto [out, err] = util::utils::ExUtils().Execute(Tools().sbin_ip, {"route", "show", "dev", ifName});
  if (err) {
    glog::Warning(err.Message());
    return {"", err};
  }
  auto f = Fields(out);
  if (f.size() > 2 && f[1] == "via") return {f[2], Error()};
  glog::Warningln("Could not find current primary bond gateway.", out);
  return {"", Error::New(out)};
}

// With -w bond1 does not match bond10, -F keeps a dot in the name from acting as a wildcard, and
// -e keeps a leading dash from being read as an option. A grep error counts as "not a bond".
bool IsBondInterface(const std::string& ifName) {
  if (ifName.empty()) return false;
  auto [out, err] = util::utils::ExUtils().SudoExecute(
      Tools().grep, {"-w", "-F", "-e", ifName, RootPath("/sys/class/net/bonding_masters")});
  return !err && !out.empty();
}

}  // namespace util::netutils
