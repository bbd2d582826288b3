/*
 * Parses, checks and edits the entries of a hosts file in memory; nothing here writes the file.
 * Text lines pass through ParseLines and ValidateHostEntry into a map keyed by IP. AddHostEntry
 * and the two delete functions build address and name maps with GetHostAndDomainMap, change the
 * address map and turn it back into a list with GetReorderedHosts, leaving the caller's list
 * untouched. They look only for clashes or missing items, so syntax and disallowed names have to
 * be checked beforehand with the Validate functions.
 */
#include "util/utils/hosts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/file_util.h"
#include "util/utils/net_util.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

struct HostsFlags {
  std::string* disallowed_names;
  std::string* disallowed_suffices;
};

constexpr goflag::FlagDef kHostsFlags[] = {
    {"pellix_hosts_disallowed_names", goflag::FlagType::kString,
     "pool.ntp.org,support.tarvex.com,rt.tarvex.com,update.tarvex.com",
     "comma separated domain names that are not allowed to add in the hosts"},
    {"pellix_hosts_disallowed_suffices", goflag::FlagType::kString, "",
     "comma separated domain name suffices that are not allowed to add in the hosts"},
};

// The flags this file reads, made on first use.
HostsFlags& Flags() {
  // Registers the table itself because a static initializer elsewhere may get here before
  // kRegistered is set up. The struct holds pointers to the flag values, not copies, and is never
  // freed.
  static HostsFlags* f = [] {
    goflag::RegisterFlagTable(kHostsFlags);
    auto* x = new HostsFlags;
    x->disallowed_names = &goflag::MustVar<std::string>("pellix_hosts_disallowed_names");
    x->disallowed_suffices = &goflag::MustVar<std::string>("pellix_hosts_disallowed_suffices");
    return x;
  }();
  return *f;
}

const bool kRegistered = (RegisterHostsFlags(), true);

const std::set<std::string>& DefaultIPs() {
  static const std::set<std::string> s = {"127.0.0.1", "::1"};
  return s;
}
const std::set<std::string>& DefaultNames() {
  static const std::set<std::string> s = {"localhost",           "localhost4",
                                          "localhost6",          "localhost.localdomain",
                                          "localhost4.localdomain4", "localhost6.localdomain6"};
  return s;
}

// Splits on blanks and then splits each piece on tabs, so a line may mix both separators.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  for (auto& f : Split(line, " ", false, true)) {
    for (auto& g : Split(f, "\t", true, true)) out.push_back(g);
  }
  return out;
}

// Parses lines; on failure *bad_line is the 1-based number of the line.
Result<HostsList> ParseLines(const std::vector<std::string>& lines, bool skipDefaults, size_t* bad_line) {
  AddressMap m;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = TrimSpace(lines[i]);
    auto hash = line.find('#');
    if (hash == 0) continue;
    if (hash != std::string::npos) line = line.substr(0, hash);
    auto [entry, err] = ValidateHostEntry(line, skipDefaults);
    if (err) {
      *bad_line = i + 1;
      return {{}, err};
    }
    // Blank lines and skipped default addresses come back with an empty IP and no error, so they
    // are left out here.
    if (!entry.IP.empty()) m[entry.IP] = entry;
  }
  return {GetReorderedHosts(m), Error()};
}

}  // namespace

void RegisterHostsFlags() { goflag::RegisterFlagTable(kHostsFlags); }

Result<HostsList> ParseHostsFile(const std::string& path, bool skipDefaults) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Error err = Error::New("stat " + path + ": " + std::strerror(errno));
    glog::Warning(path, " has error: ", err.Message());
    return {{}, err};
  }
  if (!S_ISREG(st.st_mode)) return {{}, Error::New(path + " is not a regular file")};
  auto [data, rerr] = ReadFile(path);
  if (rerr) return {{}, rerr};
  size_t bad = 0;
  auto [hosts, err] = ParseLines(SplitLines(data), skipDefaults, &bad);
  if (err) {
    glog::Error("Error parsing hosts file content");
    // The validation error is replaced by the path and line number; ParseHostsFileContent instead
    // returns the error itself, without the number.
    return {{}, Error::New("Invalid entry in hosts file " + path + " at line " + std::to_string(bad))};
  }
  return {hosts, Error()};
}

Result<HostsList> ParseHostsFileContent(const std::vector<std::string>& lines, bool skipDefaults) {
  size_t bad = 0;
  return ParseLines(lines, skipDefaults, &bad);
}

Result<EtcHostEntry> ValidateHostEntry(const std::string& line, bool skipDefaults) {
  std::vector<std::string> f = Fields(line);
  EtcHostEntry e;
  if (f.empty()) return {e, Error()};
  if (!ParseIP(f[0])) return {EtcHostEntry(), Error::New("Invalid IP " + f[0] + "\n")};
  // Comes before the name checks, so with skipDefaults a loopback line is skipped even when its
  // names are missing or invalid.
  if (skipDefaults && DefaultIPs().count(f[0])) return {e, Error()};
  if (f.size() == 1) return {EtcHostEntry(), Error::New("No domain name specified for IP " + f[0] + "\n")};
  for (size_t i = 1; i < f.size(); ++i) {
    if (!IsHostNameValid(f[i]))
      return {EtcHostEntry(), Error::New("Invalid domian name " + f[i] + " for IP " + f[0] + "\n")};
  }
  // Set only after every name has passed, since ParseLines takes an empty IP as nothing to store.
  e.IP = f[0];
  for (size_t i = 1; i < f.size(); ++i)
    if (!(skipDefaults && DefaultNames().count(f[i]))) e.DomainNames.push_back(f[i]);
  return {e, Error()};
}

// Default addresses are dropped without an error; an invalid one returns the whole input with the
// error.
Result<std::vector<std::string>> ValidateIPs(const std::vector<std::string>& ips) {
  std::vector<std::string> out;
  for (const auto& ip : ips) {
    if (!ParseIP(ip)) return {ips, Error::New("Invalid IP " + ip + "\n")};
    if (!DefaultIPs().count(ip)) out.push_back(ip);
  }
  return {out, Error()};
}

// Default names are left out of the result but still go through the suffix and exact-name checks.
// One refused name fails the whole call, which then returns the input list.
Result<std::vector<std::string>> ValidateDomainNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  auto suffices = Split(*Flags().disallowed_suffices, ",", false, false);
  auto disallowed = Split(*Flags().disallowed_names, ",", false, false);
  for (const auto& n : names) {
    if (!IsHostNameValid(n)) return {names, Error::New("Invalid domian name " + n + "\n")};
    if (!DefaultNames().count(n)) out.push_back(n);
    bool refused = false;
    // An empty suffix would match every name, so it is passed over.
    for (const auto& s : suffices)
      refused |= !s.empty() && n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
    for (const auto& d : disallowed) refused |= n == d;
    if (refused)
      return {names, Error::New("Internal services used name or user defined name:  " + n + " is not allow to change.\n")};
  }
  return {out, Error()};
}

std::pair<AddressMap, NameMap> GetHostAndDomainMap(const HostsList& hosts) {
  AddressMap am;
  NameMap nm;
  for (const auto& e : hosts) {
    am[e.IP] = e;
    for (const auto& n : e.DomainNames) {
      auto it = nm.find(n);
      // The first IP stays at index 0, where AddHostEntry reads it for its message. A name under
      // two addresses keeps both.
      if (it == nm.end()) nm[n] = {e.IP};
      else it->second = {it->second[0], e.IP};
    }
  }
  return {am, nm};
}

HostsList GetReorderedHosts(const AddressMap& m) {
  HostsList out;
  for (const auto& [ip, e] : m) out.push_back(e);  // std::map keeps byte order
  return out;
}

Result<HostsList> AddHostEntry(const EtcHostEntry& entry, const HostsList& hosts) {
  auto [am, nm] = GetHostAndDomainMap(hosts);
  // A name already in the list is refused even when it belongs to the same IP.
  for (const auto& n : entry.DomainNames) {
    auto it = nm.find(n);
    if (it != nm.end())
      return {{}, Error::New("Domain name " + n + " is already a hostname for IP " + it->second[0] + "\n")};
  }
  auto it = am.find(entry.IP);
  if (it != am.end()) {
    EtcHostEntry merged{entry.IP, it->second.DomainNames, ""};
    merged.DomainNames.insert(merged.DomainNames.end(), entry.DomainNames.begin(), entry.DomainNames.end());
    it->second = merged;
  } else {
    am[entry.IP] = entry;
  }
  return {GetReorderedHosts(am), Error()};
}

Result<HostsList> DeleteHostsByIP(const std::vector<std::string>& ips, const HostsList& hosts) {
  auto [am, nm] = GetHostAndDomainMap(hosts);
  // Every address is checked before the first erase, so one unknown address fails the whole call.
  for (const auto& ip : ips)
    if (!am.count(ip))
      return {{}, Error::New("Cannot delete host with IP " + ip +
                             ". Because it is not an IP stored in hosts info of cluster.\n")};
  for (const auto& ip : ips) am.erase(ip);
  return {GetReorderedHosts(am), Error()};
}

Result<HostsList> DeleteHostsByDomainName(const std::vector<std::string>& names, const HostsList& hosts) {
  auto [am, nm] = GetHostAndDomainMap(hosts);
  for (const auto& n : names)
    if (!nm.count(n))
      return {{}, Error::New("Cannot delete host with name " + n +
                             ". Because it is not a hostname stored in hosts info of the cluster.\n")};
  // Groups the names by address, since a name may sit under two addresses and has to go from both.
  // The set folds repeated names, which the size comparison below needs: deleting a, a from {a, b}
  // counts one name, and b stays.
  std::map<std::string, std::set<std::string>> drop;
  for (const auto& n : names)
    for (const auto& ip : nm[n]) drop[ip].insert(n);
  for (const auto& [ip, set] : drop) {
    auto it = am.find(ip);
    if (it == am.end()) continue;
    // All names of the entry go, so the entry goes too; ValidateHostEntry would reject an address
    // without names.
    if (it->second.DomainNames.size() == set.size()) {
      am.erase(it);
      continue;
    }
    EtcHostEntry kept{ip, {}, ""};
    for (const auto& n : it->second.DomainNames)
      if (!set.count(n)) kept.DomainNames.push_back(n);
    it->second = kept;
  }
  return {GetReorderedHosts(am), Error()};
}

}  // namespace util::utils
