// Host name, DHCP leases and NTP keys of a node.
#ifndef UTIL_UTILS_NODE_IDENTITY_H_
#define UTIL_UTILS_NODE_IDENTITY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

struct DhcpLease {
  std::vector<std::string> DnsServers;
  std::vector<std::string> DomainNames;
  std::vector<std::string> Routers;
  std::vector<std::string> SubnetMask;
  std::string Address;
};

Error SetHostname(const std::string& name);
Result<std::vector<std::shared_ptr<DhcpLease>>> GetDhcpLeases(const std::string& path);
std::vector<std::shared_ptr<DhcpLease>> ParseDhcpLeases(const std::string& content);
// Sorts ids in place; hands out identifiers downward from 65534.
Result<int> GetFreeNTPKeyID(std::vector<int>& ids);
// Digest algorithm by name ("sha1", "sha256", ...).
Result<std::string> NewNTPKey(const std::string& algorithm);
// NewNTPKey with SHA-1: 40 lower-case hexadecimal characters.
Result<std::string> NewNTPMasterKey();

}  // namespace util::utils

#endif  // UTIL_UTILS_NODE_IDENTITY_H_
