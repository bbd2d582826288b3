// The port rules of custom firewall and QoS profiles: protocols, directions,
// the customizable service ports and the reserved ranges.
#ifndef UTIL_NETUTILS_FIREWALL_PORTS_H_
#define UTIL_NETUTILS_FIREWALL_PORTS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::netutils {

struct ReservedPort {
  int64_t Start = 0;
  int64_t End = 0;
};

const std::set<std::string>& kProtocolMap();
const std::set<std::string>& KDirectionMap();
const std::vector<ReservedPort>& ReservedPorts();
// Port number to service label: the only ports usable without force.
const std::map<int32_t, std::string>& portMap();

// Checks one "number/protocol" port text of a custom profile.
util::errors::Error ValidatePort(const std::string& port, bool unlockPorts);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_FIREWALL_PORTS_H_
