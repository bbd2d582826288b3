/*
 * Reads, creates, updates, lists and cleans up the ifcfg-<name> files in the network scripts
 * directory. ParseIfCfgFile turns a file into typed fields plus KvMap, which also carries the
 * file's path. UpdateIfCfgEntry compares wanted values with that map, so its params must come from
 * a parse. New files are rendered from templates, which are ordered lists of keys. Updates and new
 * files both end in WriteIfCfg, which checks the new values before replacing the file. CreateIfCfg
 * chooses between the two paths for each interface.
 */
#include "util/netutils/ifcfg.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/net_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::netutils {

namespace {

using glog::Sprintln;
using util::utils::Paths;

// ParseIfCfgFile stops at the first line longer than this. Keys read before it are kept, and
// everything after it is ignored.
constexpr size_t kMaxLine = 64 * 1024;

// The pointer to member ties a key to its field, so the same table serves both reading a file and
// filling a template.
struct KeyField {
  const char* key;
  std::string IfCfgParams::*field;
};

// The keys read from a file (OVS_EXTRA is written by a template only).
const std::vector<KeyField>& ReadKeys() {
  // Keys are matched exactly against the text before "=", so "#HWADDR" picks up a value from a
  // line that is a comment to other readers of the file.
  static const std::vector<KeyField> keys = {
      {"DEVICE", &IfCfgParams::Device},
      {"#HWADDR", &IfCfgParams::HwAddr},
      {"USERCTL", &IfCfgParams::UserCtl},
      {"BOOTPROTO", &IfCfgParams::BootProto},
      {"ONBOOT", &IfCfgParams::OnBoot},
      {"BONDING_OPTS", &IfCfgParams::BondingOpts},
      {"MASTER", &IfCfgParams::Master},
      {"SLAVE", &IfCfgParams::Slave},
      {"IPADDR", &IfCfgParams::Ip4Addr},
      {"PREFIX", &IfCfgParams::Ip4Prefix},
      {"NETMASK", &IfCfgParams::Ip4Netmask},
      {"GATEWAY", &IfCfgParams::Ip4Gateway},
      {"IPV6ADDR", &IfCfgParams::Ip6Addr},
      {"IPV6_DEFAULTGW", &IfCfgParams::Ip6Gateway},
      {"IPV6_AUTOCONF", &IfCfgParams::Ip6AutoConf},
      {"IPV6ADDR_SECONDARIES", &IfCfgParams::Ip6AddrSecondaries},
      {"MTU", &IfCfgParams::Mtu},
      {"ZONE", &IfCfgParams::Zone},
      {"NM_CONTROLLED", &IfCfgParams::NmControl},
      {"VLAN", &IfCfgParams::Vlan},
      {"ETHTOOL_OPTS", &IfCfgParams::EthtoolOpts},
      {"TYPE", &IfCfgParams::Type},
      {"DEVICETYPE", &IfCfgParams::DeviceType},
      {"OVS_BRIDGE", &IfCfgParams::BridgeName},
      {"PERSISTENT_DHCLIENT", &IfCfgParams::PersistentDhclient},
  };
  return keys;
}

// Returns null for an unknown key, and TemplateEntries uses the result without a test. Every key
// named in a template must therefore be in ReadKeys or be OVS_EXTRA.
std::string IfCfgParams::*WriteField(const std::string& key) {
  if (key == "OVS_EXTRA") return &IfCfgParams::OvsExtraOption;
  for (const auto& k : ReadKeys())
    if (key == k.key) return k.field;
  return nullptr;
}

struct Template {
  const char* name;
  std::vector<const char*> keys;
};

// The order of keys here is the order of lines in the written file. A key is written even when its
// field is empty, as in "GATEWAY=".
const std::vector<Template>& Templates() {
  static const std::vector<Template> t = {
      {"IfCfgPhysicalType", {"DEVICE", "BOOTPROTO", "USERCTL", "IPV6_AUTOCONF", "ONBOOT"}},
      {"IfCfgPhysicalWithIpType",
       {"DEVICE", "BOOTPROTO", "USERCTL", "ONBOOT", "IPADDR", "PREFIX", "GATEWAY", "IPV6_AUTOCONF", "MTU"}},
      {"IfCfgBondType", {"DEVICE", "BOOTPROTO", "TYPE", "USERCTL", "ONBOOT", "IPV6_AUTOCONF", "BONDING_OPTS"}},
      {"IfCfgBondWithIpType",
       {"DEVICE", "BOOTPROTO", "TYPE", "USERCTL", "ONBOOT", "IPADDR", "PREFIX", "GATEWAY", "MTU", "IPV6_AUTOCONF",
        "BONDING_OPTS"}},
      {"IfCfgBondPhysicalType", {"DEVICE", "BOOTPROTO", "USERCTL", "ONBOOT", "IPV6_AUTOCONF", "MASTER", "SLAVE"}},
      {"IfCfgVlanTaggedType",
       {"DEVICE", "BOOTPROTO", "USERCTL", "ONBOOT", "ZONE", "NM_CONTROLLED", "IPV6_AUTOCONF", "VLAN"}},
      {"IfCfgBridgeType",
       {"DEVICE", "TYPE", "DEVICETYPE", "BOOTPROTO", "USERCTL", "ONBOOT", "NM_CONTROLLED", "IPV6_AUTOCONF", "ZONE"}},
      {"IfCfgBrIntType", {"DEVICE", "TYPE", "DEVICETYPE", "BOOTPROTO", "USERCTL", "ONBOOT", "NM_CONTROLLED", "ZONE"}},
      {"IfCfgBridgeWithIpType",
       {"DEVICE", "TYPE", "DEVICETYPE", "BOOTPROTO", "USERCTL", "ONBOOT", "NM_CONTROLLED", "ZONE", "IPADDR", "PREFIX",
        "GATEWAY", "IPV6ADDR", "IPV6_AUTOCONF", "IPV6_DEFAULTGW"}},
      {"IfCfgVifWithIpType",
       {"DEVICE", "TYPE", "DEVICETYPE", "BOOTPROTO", "USERCTL", "ONBOOT", "NM_CONTROLLED", "ZONE", "IPADDR", "PREFIX",
        "MTU", "IPV6_AUTOCONF", "OVS_BRIDGE", "OVS_EXTRA"}},
  };
  return t;
}

// The fixed record a template renders, with the caller's eleven fields.
IfCfgParams RenderedRecord(const IfCfgParams& in, const std::string& path) {
  // Fields set to constants here ignore the caller's value: a caller's BootProto of "dhcp" still
  // gives "none". A new field that callers should control needs a copy line below, and a template
  // must list its key before it reaches a file.
  IfCfgParams r;
  r.BootProto = "none";
  r.UserCtl = "no";
  r.OnBoot = "yes";
  r.Ip6AutoConf = "no";
  // The quotes are part of the value. The blank between the two options would otherwise be refused
  // by CheckIfCfgValue.
  r.BondingOpts = "\"mode=1 miimon=100\"";
  r.Slave = "yes";
  r.Zone = "public";
  r.NmControl = "no";
  r.Vlan = "yes";
  r.DeviceType = "ovs";
  r.Device = in.Device;
  r.Master = in.Master;
  r.Ip4Addr = in.Ip4Addr;
  r.Ip4Prefix = in.Ip4Prefix;
  r.Ip4Gateway = in.Ip4Gateway;
  r.Ip6Addr = in.Ip6Addr;
  r.Ip6Gateway = in.Ip6Gateway;
  r.Mtu = in.Mtu;
  r.Type = in.Type;
  r.BridgeName = in.BridgeName;
  r.OvsExtraOption = in.OvsExtraOption;
  r.IfCfgPath = path;
  return r;
}

std::string Trim3(std::string_view s) {
  std::string t = util::utils::TrimSpace(s);
  size_t b = t.find_first_not_of('.');
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of('.');
  return util::utils::TrimSpace(std::string_view(t).substr(b, e - b + 1));
}

// The text before the first "=" (the whole line when it has none).
std::string_view RawKey(std::string_view line) {
  size_t at = line.find('=');
  return at == std::string_view::npos ? line : line.substr(0, at);
}

// Avoids a double slash. An empty name yields the directory with a trailing slash, which the
// listing helper below uses.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The one writer of interface files: refuses unsafe new entries, then
// replaces the file with root permission.
Error WriteIfCfg(const std::string& path, const std::string& content,
                 const std::vector<std::pair<std::string, std::string>>& newEntries) {
  // All new pairs are checked before the write, so a refusal leaves the file as it was. Lines kept
  // from an existing file are not part of newEntries and pass through unchecked.
  for (const auto& [k, v] : newEntries)
    if (Error e = CheckIfCfgValue(k, v)) {
      glog::Errorf("%s (%s)", util::utils::TrimSpace(e.Message()), path);
      return e;
    }
  if (Error e = util::utils::WriteToFileWithRootPermission(path, content)) {
    glog::Errorln("Failed to write data into ifCfg file", path);
    return e;
  }
  return Error();
}

// The listing globs the directory text followed by "*".
std::string ScriptsDirForListing() { return JoinPath(Paths().network_scripts_dir, ""); }

}  // namespace

const std::string& NetworkScriptsPath() { return Paths().network_scripts_dir; }

std::string IfCfgFilePath(const std::string& ifName) { return JoinPath(NetworkScriptsPath(), "ifcfg-" + ifName); }

// The name becomes part of a file path, so a slash, "." or ".." could point away from the intended
// ifcfg file. Blanks and control characters are refused too, while a dot inside a name is fine:
// bond0.10 passes.
Error CheckInterfaceName(const std::string& ifName) {
  bool bad = ifName == "." || ifName == ".." || ifName.find('/') != std::string::npos;
  // The unsigned type matters: as negative chars, bytes from 0x80 up would count as below the
  // blank and be refused.
  for (unsigned char c : ifName)
    if (c <= ' ' || c == 0x7f) bad = true;
  if (bad) return Error::New(Sprintln("Invalid interface name", glog::Sprintf("%q", ifName), "refused."));
  return Error();
}

// Network scripts read ifcfg files as shell text, so characters with a meaning there are refused,
// even inside quotes. A blank is allowed only within one matching outer pair: "mode=1 miimon=100"
// passes with its quotes and fails without them. An empty value passes, which deletions in
// UpdateIfCfgEntry depend on.
Error CheckIfCfgValue(const std::string& key, const std::string& value) {
  // Keys must look like shell variable names, so "#HWADDR" can be read from a file but not
  // written.
  bool keyOk = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0]));
  for (unsigned char c : key)
    if (!std::isalnum(c) && c != '_') keyOk = false;
  if (!keyOk) return Error::New(Sprintln("Invalid ifcfg key", glog::Sprintf("%q", key), "refused."));
  std::string_view inner = value;
  bool quoted = false;
  // The length test keeps a lone quote from counting as its own pair; it stays in the checked text
  // and is refused.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    inner = std::string_view(value).substr(1, value.size() - 2);
    quoted = true;
  }
  for (unsigned char c : inner) {
    bool bad = c < ' ' || c == 0x7f || (c == ' ' && !quoted);
    if (std::string_view("$`\\;&|<>()\"'").find(static_cast<char>(c)) != std::string_view::npos) bad = true;
    if (bad) return Error::New(Sprintln("Unsafe value for ifcfg key", key, "refused."));
  }
  return Error();
}

const std::vector<std::string>& IfCfgTemplateNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& t : Templates()) n.push_back(t.name);
    return n;
  }();
  return names;
}

namespace {
// The pointer refers to an element of the static template list, so it stays valid and the caller
// must not free it.
const Template* FindTemplate(const std::string& name) {
  for (const auto& t : Templates())
    if (name == t.name) return &t;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> TemplateEntries(const Template& t, const IfCfgParams& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* k : t.keys) out.emplace_back(k, r.*WriteField(k));
  return out;
}
}  // namespace

// Renders params exactly as given and writes no file. Fixed values such as BOOTPROTO=none are
// filled in by AddNewIfCfgFile, not here.
Result<std::string> RenderIfCfgTemplate(const std::string& templateName, const IfCfgParams& params) {
  const Template* t = FindTemplate(templateName);
  if (!t) return {"", Error::New(Sprintln("Inavlid template", templateName))};
  std::string text;
  for (const auto& [k, v] : TemplateEntries(*t, params)) text += k + "=" + v + "\n";
  return {text, Error()};
}

// The flag tells whether the file exists, not whether it could be read: an unreadable file gives
// true with an empty KvMap. Parsing is not always free of writes either, since a NETMASK entry is
// converted to PREFIX in the file itself.
std::pair<IfCfgParams, bool> ParseIfCfgFile(const std::string& ifName) {
  IfCfgParams params;
  if (Error e = CheckInterfaceName(ifName)) {
    glog::Errorln(e.Message());
    return {params, false};
  }
  std::string path = JoinPath(NetworkScriptsPath(), "ifcfg-" + ifName);
  glog::Infoln("Parse IfCfg file", path);
  if (!util::utils::FileExists(path)) {
    glog::Infoln("IfCfg file", path, "does not exist.");
    return {params, false};
  }
  glog::Infoln("IfCfg file", path, "already exists.");
  auto [content, err] = util::utils::ReadFile(path);
  if (err) {
    glog::Errorln("Failed to read file", path);
    return {params, true};
  }
  for (const std::string& raw : util::utils::Split(content, "\n", false, false)) {
    if (raw.size() > kMaxLine) break;
    std::string line = util::utils::TrimSpace(raw);
    size_t at = line.find('=');
    std::string key = at == std::string::npos ? "" : Trim3(std::string_view(line).substr(0, at));
    std::string IfCfgParams::*field = nullptr;
    // Lines without "=" or with an unlisted key are skipped. They stay in the file but never enter
    // KvMap, so UpdateIfCfgEntry treats such keys as absent.
    for (const auto& k : ReadKeys())
      if (at != std::string::npos && key == k.key) field = k.field;
    if (!field) {
      glog::V(2).Infoln("Invalid Key in ifcfg ", path, " key ", key);
      continue;
    }
    // When a key occurs more than once, the last line wins in both the field and the map.
    std::string value = Trim3(std::string_view(line).substr(at + 1));
    params.*field = value;
    params.KvMap[key] = value;
  }
  params.IfCfgPath = path;
  // Must be set before the netmask step, because UpdateIfCfgEntry takes the path from KvMap and
  // not from the IfCfgPath field.
  params.KvMap["IfCfgPath"] = path;

  if (!params.Ip4Netmask.empty()) {
    auto [prefix, merr] = util::utils::ValidateIpv4MaskAndComputeCidr(params.Ip4Netmask, "NETMASK CONVERT TO PREFIX");
    if (!merr) {
      std::string p = std::to_string(prefix);
      if (Error e = UpdateIfCfgEntry(params, {"PREFIX", "NETMASK"}, {p, ""}).second)
        glog::Errorln("Convert NETMASK", params.Ip4Netmask, "to PREFIX", p, "on ifCfg", params.Device,
                      "failed with error=", e.Message());
      params.Ip4Prefix = p;
      params.KvMap["PREFIX"] = p;
    }
  }
  return {params, true};
}

// The old values come from KvMap, that is from the time of the parse, not from the file as it is
// now. The returned flag means that a change was needed: it is true even when reading or writing
// then fails, and false when nothing differs or the input is refused.
Result<bool> UpdateIfCfgEntry(const IfCfgParams& params, const std::vector<std::string>& keys,
                              const std::vector<std::string>& values) {
  auto it = params.KvMap.find("IfCfgPath");
  std::string path = it == params.KvMap.end() ? "" : it->second;
  if (keys.size() != values.size()) return {false, Error::New(Sprintln("Number of key and data mismatch."))};
  std::vector<std::pair<std::string, const char*>> changes;
  std::vector<std::pair<std::string, std::string>> newEntries;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto found = params.KvMap.find(keys[i]);
    std::string old = found == params.KvMap.end() ? "" : found->second;
    // A missing key counts as an empty old value, so deleting a key that is not there is no
    // change.
    if (old == values[i]) continue;
    // A key missing from the map is added, a known key with an empty new value is deleted, and the
    // others are updated. Changing MTU from 1500 to 9000 is an update, and so is filling a key
    // that stood in the file without a value.
    const char* kind = found == params.KvMap.end() ? kAddEntry : values[i].empty() ? kDelEntry : kUpdEntry;
    changes.emplace_back(keys[i], kind);
    newEntries.emplace_back(keys[i], values[i]);
  }
  if (changes.empty()) {
    glog::Infoln("No need to change ifCfg file", path);
    return {false, Error()};
  }
  // Refused before the file is read, so nothing is touched.
  for (const auto& [k, v] : newEntries)
    if (Error e = CheckIfCfgValue(k, v)) {
      glog::Errorf("%s (%s)", util::utils::TrimSpace(e.Message()), path);
      return {false, e};
    }
  // The file is read again so that comments and unlisted keys, which KvMap does not hold, survive
  // the rewrite.
  auto [content, rerr] = util::utils::ReadFile(path);
  if (rerr) return {true, rerr};
  std::vector<std::string> lines = util::utils::Split(content, "\n", false, false);
  for (size_t i = 0; i < changes.size(); ++i) {
    const std::string& key = changes[i].first;
    const std::string& value = newEntries[i].second;
    std::string_view kind = changes[i].second;
    if (kind == kAddEntry) {
      glog::Infoln("Add Entry operation:", key);
      // An empty last piece, as left by a final newline, is filled instead of being followed by
      // the new line, which avoids a blank line before the entry.
      if (!lines.empty() && lines.back().empty())
        lines.back() = key + "=" + value;
      else
        lines.push_back(key + "=" + value);
    } else if (kind == kUpdEntry) {
      glog::Infoln("Update Entry operation:", key);
      for (auto& l : lines)
        if (RawKey(l) == key) l = key + "=" + value;
    } else {
      glog::Infoln("Delete Entry operation:", key);
      lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& l) { return RawKey(l) == key; }),
                  lines.end());
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  out += "\n";
  if (Error e = WriteIfCfg(path, out, newEntries)) return {true, e};
  auto dev = params.KvMap.find("DEVICE");
  glog::Infoln("Update file ", path, "for", dev == params.KvMap.end() ? "" : dev->second, " complete.");
  return {true, Error()};
}

// Builds the whole file and replaces whatever stands at the path, without merging. CreateIfCfg
// calls this only when no file exists, while CreatePhysicalIfCfgWithIp calls it either way.
Error AddNewIfCfgFile(const std::string& templateName, const IfCfgParams& params) {
  if (Error e = CheckInterfaceName(params.Device)) {
    glog::Errorln(e.Message());
    return e;
  }
  std::string path = IfCfgFilePath(params.Device);
  // From here on the rendered record is used, so the values checked in WriteIfCfg are the same
  // ones that make up the text.
  IfCfgParams r = RenderedRecord(params, path);
  const Template* t = FindTemplate(templateName);
  if (!t) {
    Error e = Error::New(Sprintln("Inavlid template", templateName));
    glog::Error(e.Message());
    return e;
  }
  std::string text;
  auto entries = TemplateEntries(*t, r);
  for (const auto& [k, v] : entries) text += k + "=" + v + "\n";
  if (Error e = WriteIfCfg(path, text, entries)) return e;
  glog::Infoln("Add new file for", params.Device, " Complete.");
  return Error();
}

// Only the keys listed for the type are brought into line, and other lines such as BOOTPROTO or
// MTU stay as they are. An existing VLAN file is reported as an error, unlike one for a physical
// interface, a bond or a bond member.
Error UpdateNewIfCfgFile(const std::string& ifName, uint16_t ifType, const std::string& master,
                         const IfCfgParams& params) {
  std::vector<std::string> keys, values;
  switch (ifType) {
    case kIfTypePhysical:
    case kIfTypeBond:
      keys = {"DEVICE", "USERCTL", "ONBOOT"};
      values = {ifName, "no", "yes"};
      break;
    case kIfTypeBondSlave:
      keys = {"DEVICE", "USERCTL", "ONBOOT", "MASTER", "SLAVE"};
      values = {ifName, "no", "yes", master, "yes"};
      break;
    case kIfTypeVlanTagged:
      return Error::New(Sprintln("VLAN ifcfg file", ifName, "already exists."));
    default:
      return Error::New(Sprintln("No update on interface type", ifType));
  }
  if (Error e = UpdateIfCfgEntry(params, keys, values).second)
    return Error::New(Sprintln("Update", ifName, "failed:", e.Message()));
  return Error();
}

// The first element is the master of the others: with bond0, eth0, eth1 as the list and the last
// two typed as bond slaves, both get MASTER=bond0. Work stops at the first failure, and files
// already written stay in place. An empty list succeeds without doing anything.
Error CreateIfCfg(const std::vector<IfInfo>& list) {
  for (const auto& info : list) {
    glog::Infoln("Creating IfCfg for:", info.IfName);
    if (Error e = CheckInterfaceName(info.IfName)) {
      glog::Errorln(e.Message());
      return e;
    }
    auto [params, exists] = ParseIfCfgFile(info.IfName);
    if (exists) {
      if (Error e = UpdateNewIfCfgFile(info.IfName, info.IfType, list.front().IfName, params)) {
        glog::Error(e.Message());
        return e;
      }
      continue;
    }
    glog::Infoln("IfCfg does not exists for", info.IfName);
    params.Device = info.IfName;
    // The VLAN template has no MASTER key, so this value reaches a file only for a bond slave.
    if (info.IfType == kIfTypeBondSlave || info.IfType == kIfTypeVlanTagged) params.Master = list.front().IfName;
    const char* tmpl = nullptr;
    switch (info.IfType) {
      case kIfTypePhysical: tmpl = "IfCfgPhysicalType"; break;
      case kIfTypeBond: tmpl = "IfCfgBondType"; break;
      case kIfTypeBondSlave: tmpl = "IfCfgBondPhysicalType"; break;
      case kIfTypeVlanTagged: tmpl = "IfCfgVlanTaggedType"; break;
      // Returning here ensures that tmpl is set whenever AddNewIfCfgFile is reached.
      default: return Error::New(Sprintln("Unknown interface type", info.IfType));
    }
    if (Error e = AddNewIfCfgFile(tmpl, params)) {
      glog::Error(e.Message());
      return e;
    }
  }
  return Error();
}

// The map holds all physical NICs found, whatever the list asks for, and the flag depends on the
// type of the first element. For a bond, positions 1 and 2 must both exist: with bond0, eth0, eth1
// the result rests on eth0 and eth1, not on bond0 itself. A bond list with fewer than three
// elements gives false.
std::pair<std::map<std::string, std::shared_ptr<util::utils::Nic>>, bool> VerifyInterfacesExist(
    const std::vector<IfInfo>& list) {
  std::map<std::string, std::shared_ptr<util::utils::Nic>> nics;
  for (const auto& n : util::utils::GetPhysicalNicInfo().NicList)
    if (n) nics[n->Name] = n;
  std::vector<bool> found(list.size(), false);
  for (size_t i = 0; i < list.size(); ++i)
    if (nics.count(list[i].IfName)) {
      found[i] = true;
      glog::Infoln("IfName:", list[i].IfName, " exist:", true);
    }
  // Must come before the switch, because front() on an empty vector is undefined.
  if (list.empty()) return {nics, false};
  switch (list.front().IfType) {
    case kIfTypePhysical:
      return {nics, found[0]};
    case kIfTypeBond:
      return {nics, list.size() >= 3 && found[1] && found[2]};
    default:
      glog::Errorln("Invalid interface type", list.front().IfType);
      return {nics, false};
  }
}

namespace {
Error CheckPhysicalPresent(const std::string& ifName) {
  if (!VerifyInterfacesExist({{ifName, kIfTypePhysical}}).second) {
    Error e = Error::New(Sprintln("Interface", ifName, "does not exist."));
    glog::Error(e.Message());
    return e;
  }
  return Error();
}
}  // namespace

// Goes through CreateIfCfg, so an existing file is kept and only its DEVICE, USERCTL and ONBOOT
// entries are adjusted.
Error CreatePhysicalIfCfg(const std::string& ifName) {
  if (Error e = CheckInterfaceName(ifName)) return e;
  if (Error e = CheckPhysicalPresent(ifName)) return e;
  if (Error e = CreateIfCfg({{ifName, kIfTypePhysical}})) {
    glog::Errorln("Creating ifCfg files", ifName, "failed with error=", e.Message());
    return e;
  }
  glog::Infoln("IfCfg files create successfully for", ifName);
  glog::Infoln("Created the physical ifcfg", ifName, "Successfully.");
  return Error();
}

// Writes the template directly, so a file that already exists for the interface is replaced as a
// whole, unlike in CreatePhysicalIfCfg.
Error CreatePhysicalIfCfgWithIp(const std::string& ifName, const std::string& ip, const std::string& prefix,
                                const std::string& gateway) {
  if (Error e = CheckInterfaceName(ifName)) return e;
  if (Error e = CheckPhysicalPresent(ifName)) return e;
  IfCfgParams p;
  p.Device = ifName;
  p.Ip4Addr = ip;
  p.Ip4Prefix = prefix;
  p.Ip4Gateway = gateway;
  if (Error e = AddNewIfCfgFile("IfCfgPhysicalWithIpType", p)) {
    glog::Errorln("Creating ifCfg files", ifName, "failed with error=", e.Message());
    return e;
  }
  glog::Infoln("Created the physical ifcfg", ifName, "Successfully.");
  return Error();
}

// Works only on an existing file. PERSISTENT_DHCLIENT is added when absent, and if both entries
// already have these values nothing is written and the call succeeds. Address lines such as IPADDR
// are left in the file.
Error ConfigureDhcp(const std::string& ifName) {
  glog::Infoln("Setting DHCP config for:", ifName);
  auto [params, exists] = ParseIfCfgFile(ifName);
  if (!exists) {
    Error e = Error::New(glog::Sprintf("ifCfg file for %s missing.", ifName));
    glog::Error(e.Message());
    return e;
  }
  if (Error e = UpdateIfCfgEntry(params, {"BOOTPROTO", "PERSISTENT_DHCLIENT"}, {"dhcp", "yes"}).second) {
    Error out = Error::New(Sprintln("Update BOOTPROTO failed with error=", e.Message()));
    glog::Error(out.Message());
    return out;
  }
  return Error();
}

// A missing file counts as not configured and is only logged, so the caller cannot tell it from a
// file with another BOOTPROTO.
bool IsDhcpConfigured(const std::string& ifName) {
  auto [params, exists] = ParseIfCfgFile(ifName);
  if (!exists) {
    glog::Warningf("ifCfg file for %s missing.", ifName);
    return false;
  }
  return params.BootProto == "dhcp";
}

// A missing file is an error, but a key that is absent or empty gives an empty string with no
// error. Only the keys known to the parser can be found.
Result<std::string> GetIfCfgFileEntry(const std::string& ifName, const std::string& key) {
  if (Error e = CheckInterfaceName(ifName)) return {"", e};
  auto [params, exists] = ParseIfCfgFile(ifName);
  if (!exists) {
    Error e = Error::New(Sprintln("IfCfg file :", ifName, "does not exist"));
    glog::Error(e.Message());
    return {"", e};
  }
  auto it = params.KvMap.find(key);
  if (it == params.KvMap.end() || it->second.empty()) {
    glog::Infoln("Value is empty for key", key);
    return {"", Error()};
  }
  return {it->second, Error()};
}

Result<std::vector<std::string>> GetIfCfgFileList(bool hideBridge) {
  std::vector<std::string> exclude = {"lo", "."};
  if (hideBridge) exclude.push_back("br");
  auto [files, err] = util::utils::GetFilesList(ScriptsDirForListing(), {"ifcfg-"}, exclude);
  if (err) {
    glog::Errorln("Get ifcfg file list failed with error=", err.Message());
    return {{}, err};
  }
  std::vector<std::string> out;
  // Six is the length of "ifcfg-", so ifcfg-eth0 is returned as eth0.
  for (const auto& f : files) out.push_back(f.rfind("ifcfg-", 0) == 0 ? f.substr(6) : f);
  return {out, Error()};
}

// Keeps names with exactly one dot and a number after it: ifcfg-bond0.100 stays, while ifcfg-bond0
// and ifcfg-bond0.100.orig are dropped. A name containing "br" anywhere is dropped as well.
// Results keep the ifcfg- prefix, unlike those of GetIfCfgFileList. A failed listing goes to
// glog::Fatal, since the return type has no room for an error.
std::vector<std::string> GetVlanConfigFiles(const std::string& parent) {
  std::string include = parent.empty() ? "ifcfg-" : "ifcfg-" + parent + ".";
  auto [files, err] = util::utils::GetFilesList(ScriptsDirForListing(), {include}, {});
  if (err) {
    glog::Error(err.Message());
    glog::Fatal(err.Message());
  }
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (f.find("br") != std::string::npos) continue;
    auto parts = util::utils::Split(f, ".", false, false);
    if (parts.size() != 2) continue;
    if (util::utils::ParseToInt64(parts[1]).second) continue;
    out.push_back(f);
  }
  return out;
}

// An empty result covers several situations: no readable entry, a TYPE other than OVSPort, or a
// port without a bridge name.
std::string GetBridgeNameFromInterfaceCfgFile(const std::string& ifName) {
  auto [type, err] = GetIfCfgFileEntry(ifName, "TYPE");
  if (err || type != "OVSPort") return "";
  auto [bridge, berr] = GetIfCfgFileEntry(ifName, "OVS_BRIDGE");
  return berr ? "" : bridge;
}

// Clears out ifcfg files whose interface has no entry in /sys/class/net, except for the names in
// excluded. Those are bare interface names such as eth0, without the ifcfg- prefix.
Error CleanupInterfaceConfigFiles(bool keepBackup, const std::vector<std::string>& excluded) {
  auto [ifaces, lerr] = util::utils::NewOsFs()->ReadDir(util::utils::RootPath("/sys/class/net"));
  // Going on with an empty list would make every interface look absent and its file a candidate
  // for removal.
  if (lerr) return lerr;
  std::set<std::string> present(ifaces.begin(), ifaces.end());
  auto [files, ferr] = util::utils::GetFilesList(ScriptsDirForListing(), {"ifcfg-"}, {".orig"});
  if (ferr) return ferr;
  for (const auto& f : files) {
    std::string name = f.rfind("ifcfg-", 0) == 0 ? f.substr(6) : f;
    if (present.count(name) || std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
    std::string path = JoinPath(NetworkScriptsPath(), f);
    if (!keepBackup) {
      util::utils::SudoRemove({path});
    } else {
      glog::Infoln("Moving", path, "to", path + ".orig");
      // The -f option lets a new backup replace an older one of the same name without a prompt.
      util::utils::ExUtils().SudoExecute(util::utils::Tools().mv, {"-f", path, path + ".orig"});
    }
  }
  return Error();
}

}  // namespace util::netutils
