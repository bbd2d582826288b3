// Where a cluster service is reached: the node's address, a per-service DNS
// name, or loopback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/net/ip6_address.h"

DECLARE_bool(is_running_as_system_service_container);
DECLARE_bool(should_use_node_ip);

namespace tarvex::util::misc {

bool IsRunningAsSystemServiceContainer();
bool ShouldUseNodeIp();
// 'service' is a value of the cluster configuration's service-name
// enumeration (15 is the coordination service). Never null.
std::shared_ptr<net::Ip6Address> ServiceIP(int32_t service);

namespace internal {
// Seams for tests: the resolver and the pause between lookups. Empty
// functions restore the defaults.
void SetServiceResolver(std::function<std::shared_ptr<net::Ip6Address>(const std::string&)> fn);
void SetRetrySleeper(std::function<void()> fn);
}  // namespace internal

}  // namespace tarvex::util::misc
