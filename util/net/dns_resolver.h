#pragma once

#include <memory>
#include <string>
#include <vector>

#include "open_util/net/ip6_address.h"

namespace tarvex::net {

// Host names to addresses (IPv4 addresses as IPv4-mapped IPv6 addresses).
class DnsResolver {
 public:
  // The first address the system resolver gives; with retry_after_reinit the calling
  // thread's resolver state is re-initialised and the lookup tried once more.
  static std::shared_ptr<Ip6Address> MaybeResolve(const std::string& host,
                                                  bool retry_after_reinit = false);
  // Every address, in the resolver's order.
  static std::vector<std::shared_ptr<Ip6Address>> MayBeResolveAllIp(const std::string& host);
  // An address text as is; otherwise the host database through getent.
  static std::vector<std::shared_ptr<Ip6Address>> MaybeResolveUsingGetent(
      const std::string& host);
};

}  // namespace tarvex::net
