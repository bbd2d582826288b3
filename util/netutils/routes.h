// The node's default route: set on the running system, route cache flushed,
// and recorded in the global network file.
#ifndef UTIL_NETUTILS_ROUTES_H_
#define UTIL_NETUTILS_ROUTES_H_

#include <map>
#include <string>

#include "util/errors/error.h"
#include "util/netutils/gateway_info.rec.h"

namespace util::netutils {

using util::errors::Error;

inline constexpr const char* KSysconfigNetworkFile = "/etc/sysconfig/network";

// Reserved kernel route tables by number.
const std::map<std::string, std::string>& defaultRouteTableDict();
Error ErrRoutingRuleExist();
Error ErrRoutingRuleNotExist();

Error SetDefaultRoute(const std::string& dev, const std::string& gateway, bool persist);
Error FlushRouteCache(bool isIp6);
Error UpdateGatewayInfo(bool isIp6, const GatewayInfo& info);

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_ROUTES_H_
