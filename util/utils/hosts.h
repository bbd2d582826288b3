// The cluster's list of static host entries: parsing an uploaded hosts
// file, validation, adding and deleting entries, canonical order.
#ifndef UTIL_UTILS_HOSTS_H_
#define UTIL_UTILS_HOSTS_H_

#include <map>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/hosts.rec.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

inline bool operator==(const EtcHostEntry& a, const EtcHostEntry& b) {
  return a.IP == b.IP && a.DomainNames == b.DomainNames && a.Description == b.Description;
}
using HostsList = std::vector<EtcHostEntry>;

// Never changes the file; an error names the line, not its contents.
Result<HostsList> ParseHostsFile(const std::string& path, bool skipDefaults);
Result<HostsList> ParseHostsFileContent(const std::vector<std::string>& lines, bool skipDefaults);
Result<EtcHostEntry> ValidateHostEntry(const std::string& line, bool skipDefaults);
Result<std::vector<std::string>> ValidateIPs(const std::vector<std::string>& ips);
Result<std::vector<std::string>> ValidateDomainNames(const std::vector<std::string>& names);

using AddressMap = std::map<std::string, EtcHostEntry>;
using NameMap = std::map<std::string, std::vector<std::string>>;  // at most two addresses: first and last
std::pair<AddressMap, NameMap> GetHostAndDomainMap(const HostsList& hosts);
HostsList GetReorderedHosts(const AddressMap& m);
Result<HostsList> AddHostEntry(const EtcHostEntry& entry, const HostsList& hosts);
Result<HostsList> DeleteHostsByIP(const std::vector<std::string>& ips, const HostsList& hosts);
Result<HostsList> DeleteHostsByDomainName(const std::vector<std::string>& names, const HostsList& hosts);

void RegisterHostsFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_HOSTS_H_
