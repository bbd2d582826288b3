// Waiting until a node accepts connections on a port.
#ifndef UTIL_UTILS_CLI_REACHABILITY_H_
#define UTIL_UTILS_CLI_REACHABILITY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/utils/hostfmt/host_for_url.h"

namespace util::utils::cli {

using util::utils::PrepareIpForUrlFormatting;

// Whether the probes below can dial text: an IPv4 or IPv6 address (host
// names and other text fail every probe).
bool IsIpAddress(const std::string& text);

struct ProbeOptions {
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(5);
};

// Tries the addresses in a random order and returns, in *host, the first
// that accepts a connection on port (closed at once, nothing sent). Errors:
// "No IPs given", "Invalid IP string: <ip>\n" (stops at that address),
// "No reachable IPs". Only "tcp" is supported as the protocol.
bool SelectIpReachableOnPort(const std::vector<std::string>& ips, int64_t port,
                             const std::string& protocol, std::string* host, std::string* err,
                             const ProbeOptions& options = {});

struct WaitOptions {
  ProbeOptions probe;
  // Clock and sleep; the real ones when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
};

// Probes ip on port until it answers; the deadline is looked at only after
// a failed probe. Error: "Timeout waiting for <ip> to become reachable."
bool WaitForIpReachableOnPort(const std::string& ip, int64_t port, std::chrono::nanoseconds timeout,
                              std::chrono::nanoseconds poll, std::string* err,
                              const WaitOptions& options = {});

}  // namespace util::utils::cli

#endif  // UTIL_UTILS_CLI_REACHABILITY_H_
