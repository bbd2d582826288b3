#include "util/utils/cli/reachability.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

#include "util/utils/cli/quelby_cli/cli_log.h"

namespace util::utils::cli {

namespace {

using quelby_cli::LogInfo;
using quelby_cli::LogWarning;
using quelby_cli::VLog;

struct ParsedIp {
  bool v4 = false;
  unsigned char bytes[16] = {};
};

bool ParseIp(const std::string& text, ParsedIp* ip) {
  if (inet_pton(AF_INET, text.c_str(), ip->bytes) == 1) {
    ip->v4 = true;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip->bytes) == 1) {
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip->bytes, kMapped, 12) == 0) {
      std::memmove(ip->bytes, ip->bytes + 12, 4);
      ip->v4 = true;
    }
    return true;
  }
  return false;
}

// Canonical text: dotted for IPv4 (also IPv4-mapped), else RFC 5952.
std::string CanonicalIp(const ParsedIp& ip) {
  if (ip.v4) {
    return std::to_string(ip.bytes[0]) + "." + std::to_string(ip.bytes[1]) + "." +
           std::to_string(ip.bytes[2]) + "." + std::to_string(ip.bytes[3]);
  }
  int groups[8];
  for (int i = 0; i < 8; i++) groups[i] = (ip.bytes[2 * i] << 8) | ip.bytes[2 * i + 1];
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) j++;
    if (j - i > best_len && j - i >= 2) best = i, best_len = j - i;
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; i++) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ":";
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = s[0] - 'A' + 'a';
  return s;
}

// Connects to ip:port within the time limit; closes at once.
bool Dial(const ParsedIp& ip, int64_t port, std::chrono::nanoseconds limit, std::string* err) {
  if (port < 0 || port > 65535) {
    *err = "address " + std::to_string(port) + ": invalid port";
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len;
  if (ip.v4) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa->sin_addr, ip.bytes, 4);
    len = sizeof(sockaddr_in);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa->sin6_addr, ip.bytes, 16);
    len = sizeof(sockaddr_in6);
  }
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = "socket: " + ErrnoText(errno);
    return false;
  }
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
  if (rc != 0 && errno != EINPROGRESS) {
    *err = "connect: " + ErrnoText(errno);
    close(fd);
    return false;
  }
  if (rc != 0) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        *err = "i/o timeout";
        close(fd);
        return false;
      }
      pollfd p = {fd, POLLOUT, 0};
      int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 60000)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *err = "poll: " + ErrnoText(errno);
        close(fd);
        return false;
      }
      if (n > 0) break;
    }
    int so_err = 0;
    socklen_t sl = sizeof so_err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_err, &sl);
    if (so_err != 0) {
      *err = "connect: " + ErrnoText(so_err);
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

std::mt19937_64& Random() {
  static std::mt19937_64* rng = new std::mt19937_64;
  return *rng;
}

}  // namespace

bool IsIpAddress(const std::string& text) {
  ParsedIp parsed;
  return ParseIp(text, &parsed);
}

bool SelectIpReachableOnPort(const std::vector<std::string>& ips, int64_t port,
                             const std::string& protocol, std::string* host, std::string* err,
                             const ProbeOptions& options) {
  if (ips.empty()) {
    *err = "No IPs given";
    return false;
  }
  std::vector<size_t> order(ips.size());
  std::iota(order.begin(), order.end(), 0);
  Random().seed(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
  std::shuffle(order.begin(), order.end(), Random());
  for (size_t i : order) {
    ParsedIp parsed;
    if (!ParseIp(ips[i], &parsed)) {
      *err = "Invalid IP string: " + ips[i] + "\n";
      return false;
    }
    std::string h = PrepareIpForUrlFormatting(CanonicalIp(parsed));
    std::string addr = h + ":" + std::to_string(port);
    std::string why;
    bool ok = false;
    if (protocol != "tcp") {
      why = "unknown network " + protocol;
    } else if (Dial(parsed, port, options.connect_timeout, &why)) {
      ok = true;
    }
    if (ok) {
      VLog(10, "Closing net connection. " + h + " " + std::to_string(port));
      *host = h;
      return true;
    }
    LogWarning("IP " + h + " is not reachable: dial " + protocol + " " + addr + ": " + why);
  }
  *err = "No reachable IPs";
  return false;
}

bool WaitForIpReachableOnPort(const std::string& ip, int64_t port, std::chrono::nanoseconds timeout,
                              std::chrono::nanoseconds poll, std::string* err,
                              const WaitOptions& options) {
  auto now = options.now ? options.now : [] { return std::chrono::steady_clock::now(); };
  auto sleep = options.sleep ? options.sleep
                             : [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  const auto deadline = now() + timeout;
  std::chrono::nanoseconds waited(0);
  std::string host, probe_err;
  auto secs = [](std::chrono::nanoseconds d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  };
  while (!SelectIpReachableOnPort({ip}, port, "tcp", &host, &probe_err, options.probe)) {
    if (now() >= deadline) {
      *err = "Timeout waiting for " + ip + " to become reachable.";
      return false;
    }
    LogInfo("Waiting for " + ip + " to become reachable (" + secs(waited) + "/" + secs(timeout) +
            " secs) ...");
    sleep(poll);
    waited += poll;
  }
  return true;
}

}  // namespace util::utils::cli
