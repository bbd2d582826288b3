// IPv6 on or off for one interface: the kernel setting now, and the rule in
// the kernel settings file so that it holds after a reboot.
#ifndef UTIL_NETUTILS_IPV6_SWITCH_H_
#define UTIL_NETUTILS_IPV6_SWITCH_H_

#include <string>

#include "util/errors/error.h"

namespace util::netutils {

// net.ipv6.conf.<name>.disable_ipv6, a VLAN's "." written as "/".
std::string Ipv6DisableSetting(const std::string& ifName);
util::errors::Error toggleIPv6OnInterface(const std::string& ifName, bool disable);
// Writes newRule into the kernel settings file in place of any line that
// sets the same setting; failures are logged.
void makeIpv6RulePermanent(const std::string& newRule, const std::string& oldRule);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_IPV6_SWITCH_H_
