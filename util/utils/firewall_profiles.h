// The built-in firewall profiles: names, ids and port rules.
#ifndef UTIL_UTILS_FIREWALL_PROFILES_H_
#define UTIL_UTILS_FIREWALL_PROFILES_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace util::utils {

// The service-identity settings of the node firewall.
struct ServiceIdentity {
  bool GlobalEnabled = false;
  std::vector<uint32_t> DisabledPortsVec;
};

// Profile name to id.
const std::map<std::string, int>& KBuiltInProfileMap();
// Rules "ports/protocols/chains" of a profile; empty for an unknown name.
std::vector<std::string> GetProfileFromName(const std::string& name);
// (port entries such as "111/udp", chain of each entry).
std::pair<std::vector<std::string>, std::vector<std::string>> GetBuiltInProfilePorts(const std::string& name);
// Ports of the "Internal Data Insecured ports" profile, ranges expanded.
const std::set<std::string>& KInternalInsecuredDataProfileMap();

// Registers add_https_port_to_replication_profile.
void RegisterFirewallFlags();

}  // namespace util::utils

#endif  // UTIL_UTILS_FIREWALL_PROFILES_H_
