/*
 * Opens listening and connecting TCP sockets, reads their endpoints and errors, does subnet
 * arithmetic, and computes pause and alarm times. Listening and CreateConnection choose the socket
 * family through IsIPv6Enabled, whose probe runs once per process, while StartConnect finds out by
 * opening an IPv6 socket itself. A non-blocking connect is begun by StartConnect and, once the
 * socket reports completion, judged by FinishConnect through the socket's pending error. Functions
 * that return a descriptor leave its closing to the caller. Some failures end the process, others
 * are returned, so check which applies before reusing a helper.
 */
#include "open_util/net/net_utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_bool(disable_ipv6, false,
            "Flag to force use of IPv4 for opening socket. This flag is used only for unit "
            "testing");

DEFINE_int32(tcp_server_accept_backoff_min_msecs, 50,
             "First pause of a listener whose accept fails for want of descriptors or memory.");
DEFINE_int32(tcp_server_accept_backoff_max_msecs, 2000,
             "Longest pause of a listener whose accepts keep failing for want of descriptors or "
             "memory.");

namespace tarvex::net {

// A failing ioctl counts as nothing to read.
bool NetUtils::HasUnreadBytes(int fd) {
  int available = 0;
  return ioctl(fd, FIONREAD, &available) == 0 && available > 0;
}

bool AcceptBackoff::IsResourceError(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

int AcceptBackoff::NextPauseMsecs() {
  // The floor of 1 matters because 0 in pause_msecs_ means "no failure yet" and would stay 0 when
  // doubled. A maximum below the minimum is raised to it.
  const int lo = std::max(1, FLAGS_tcp_server_accept_backoff_min_msecs);
  const int hi = std::max(lo, FLAGS_tcp_server_accept_backoff_max_msecs);
  // With the default flags, failures in a row give 50, 100, 200, 400, 800, 1600 and then 2000 ms
  // until Reset.
  pause_msecs_ = pause_msecs_ == 0 ? lo : std::min(hi, pause_msecs_ * 2);
  return pause_msecs_;
}

void AcceptBackoff::Pause(thread::EventDriverInterface* loop, int fd, const std::string& listener,
                          int err, const thread::CallbackMuter& muter,
                          std::function<void()> rearm) {
  const int pause = NextPauseMsecs();
  LOG(WARNING) << "Accepting on " << listener << " failed: " << strerror(err)
               << "; pausing accepts for " << pause << " ms";
  // The descriptor must leave the loop before the wait, since the pending connection would keep it
  // readable. Nothing here registers it again except 'rearm'.
  loop->UnregisterDescriptor(fd);
  muter.Wrap(&rearm);
  loop->Add(std::move(rearm), pause);
}

bool IsIpBelongsToSubnet(const std::string& addr, const std::string& subnet,
                         const std::string& netmask, int prefix) {
  if (addr.empty()) {
    LOG(ERROR) << "Invalid(empty) IP address.";
    return false;
  }
  bool v4 = Ip4Address::IsValidIp4Address(addr);
  // An IPv4 address is never matched against a subnet that is not IPv4, or the reverse.
  if (v4 != Ip4Address::IsValidIp4Address(subnet)) return false;
  if (v4) {
    // For IPv4 a netmask takes precedence over 'prefix'; for IPv6 the netmask is ignored. A prefix
    // of -1 means none was given.
    if (!netmask.empty()) return Ip4Address(addr).IsEqual(subnet, netmask);
    if (prefix == -1) return false;
    // Shifting a 32-bit value by 32 is undefined, so the ends are handled apart. A prefix of 24
    // gives ~0u << 8, or 0xffffff00, which becomes 255.255.255.0.
    uint32_t mask = prefix <= 0 ? 0 : (prefix >= 32 ? ~0u : ~0u << (32 - prefix));
    return Ip4Address(addr).IsEqual(subnet, Ip4Address(htonl(mask)).ToString());
  }
  if (prefix == -1) return false;
  if (Ip6Address::IsValidIp6Address(addr) != Ip6Address::IsValidIp6Address(subnet)) return false;
  return Ip6Address(addr).IsEqual(subnet, prefix);
}

int GetSubnetBits(const std::string& netmask) {
  uint32_t host = ntohl(Ip4Address(netmask).addr());
  int bits = 0;
  while (bits < 32 && (host & 0x80000000u)) {
    ++bits;
    host <<= 1;
  }
  CHECK_EQ(host, 0u) << "netmask not contiguous: " << netmask;
  return bits;
}

bool NetUtils::IsIPv6Enabled() {
  // Tested on each call, outside the cached probe, so changing the flag takes effect even after
  // the first call.
  if (FLAGS_disable_ipv6) return false;
  static const bool enabled = [] {
    int sock = socket(PF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
      // Only this error means that IPv6 is absent. Others, such as running out of descriptors, end
      // the process, because a false answer would be cached for its whole life.
      if (errno == EAFNOSUPPORT) {
        LOG(INFO) << "Failed to open socket with PF_INET6, unsupported error.";
        return false;
      }
      LOG(FATAL) << "Failed to open INET6 socket. Error: " << strerror(errno);
    }
    LOG(INFO) << "IPv6 is enabled on this system.";
    CHECK(TEMP_FAILURE_RETRY(close(sock)) == 0);
    return true;
  }();
  return enabled;
}

int NetUtils::StartListening(uint16_t port, int backlog, bool blocking,
                             const std::string& bind_address) {
  std::string error;
  const int listen_sock = TryStartListening(port, backlog, blocking, bind_address, &error);
  if (listen_sock < 0) LOG(FATAL) << error;
  return listen_sock;
}

int NetUtils::TryStartListening(uint16_t port, int backlog, bool blocking,
                                const std::string& bind_address, std::string* error) {
  const int blocking_option = blocking ? 0 : SOCK_NONBLOCK;
  const bool v6 = IsIPv6Enabled();
  // IPv6 literals are bracketed so that the port can be told from the address; an empty address
  // shows as *.
  const std::string where =
      (bind_address.empty() ? std::string("*")
                            : bind_address.find(':') == std::string::npos ? bind_address
                                                                          : "[" + bind_address + "]") +
      ":" + std::to_string(port);
  // The message is built before close(), which could overwrite errno. Step failures after socket()
  // pass the descriptor so that it is not leaked.
  auto fail = [&](const char* step, int fd) {
    *error = "cannot listen on " + where + " (" + step + "): " + strerror(errno);
    if (fd >= 0) TEMP_FAILURE_RETRY(close(fd));
    return -1;
  };
  // The address is parsed before a socket exists, so this failure has nothing to close and no
  // errno to report.
  Ip6Address ip;
  if (!bind_address.empty() && !ip.Reset(bind_address)) {
    *error = "cannot listen on " + where + ": " + bind_address + " is not an IP address";
    return -1;
  }
  if (!v6) LOG(INFO) << "Creating IPv4 socket";
  const int listen_sock =
      socket(v6 ? PF_INET6 : PF_INET, SOCK_STREAM | blocking_option | SOCK_CLOEXEC, 0);
  if (listen_sock < 0) return fail("socket", -1);
  // With neither port nor address there is no bind: listen() on an unbound socket makes the system
  // pick a free port on the wildcard address.
  if (port != 0 || !bind_address.empty()) {
    if (port != 0) {
      LOG(INFO) << "Listening on port " << port;
      // Lets a restarted server bind its port while old connections are still in TIME_WAIT. A port
      // chosen by the system does not need it.
      int reuse = 1;
      if (setsockopt(listen_sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0) {
        return fail("SO_REUSEADDR", listen_sock);
      }
    } else {
      LOG(INFO) << "Listening over a random port.";
    }
    // With port 0 and an address, bind() itself picks the port; GetLocalTcpEndpoint can then tell
    // which.
    int bound;
    if (v6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = bind_address.empty() ? in6addr_any : ip.in6();
      addr.sin6_port = htons(port);
      bound = ::bind(listen_sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr =
          bind_address.empty() ? htonl(INADDR_ANY) : Ip4Address(ip.Ip4AddrStr()).addr();
      addr.sin_port = htons(port);
      bound = ::bind(listen_sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (bound != 0) return fail("bind", listen_sock);
  } else {
    LOG(INFO) << "Listening over a random port.";
  }
  if (listen(listen_sock, backlog) != 0) return fail("listen", listen_sock);
  return listen_sock;
}

// Returns a connected socket, or with 'blocking' false possibly one still connecting; -1 when
// connect failed, with the socket already closed. Failure to create a socket ends the process.
int NetUtils::CreateConnection(const TcpEndpoint::PtrConst& endpoint, bool blocking) {
  const int blocking_option = blocking ? 0 : SOCK_NONBLOCK;
  int fd;
  int ret;
  if (IsIPv6Enabled()) {
    PCHECK((fd = socket(PF_INET6, SOCK_STREAM | blocking_option | SOCK_CLOEXEC, 0)) >= 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = endpoint->ip().in6();
    addr.sin6_port = htons(endpoint->port());
    ret = TEMP_FAILURE_RETRY(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  } else {
    PCHECK((fd = socket(PF_INET, SOCK_STREAM | blocking_option | SOCK_CLOEXEC, 0)) >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = Ip4Address(endpoint->ip().Ip4AddrStr()).addr();
    addr.sin_port = htons(endpoint->port());
    ret = TEMP_FAILURE_RETRY(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  }
  // EINPROGRESS is the normal start of a non-blocking connect, so the caller still has to wait for
  // the outcome.
  if (ret == 0 || errno == EINPROGRESS) return fd;
  PLOG(INFO) << "Cannot connect to " << endpoint->ToString();
  PCHECK(TEMP_FAILURE_RETRY(close(fd)) == 0);
  return -1;
}

static TcpEndpoint::PtrConst SocketEndpoint(int sock, bool local) {
  // sockaddr_storage is large enough for either family; ss_family, filled in by the call, then
  // selects the cast.
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  int ret = local ? getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len);
  if (ret != 0) {
    // A peer may have gone or not be connected yet, so this is answered with a default address and
    // port 0. A socket without a local name is taken for a caller's error and is fatal.
    if (!local) return std::make_shared<const TcpEndpoint>(Ip6Address(), 0);
    PLOG(FATAL) << "Error getting the local endpoint for socket " << sock
                << (ss.ss_family == AF_INET ? " using IPv4." : " using IPv6.")
                << " Please check if it's a valid TCP socket.";
  }
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    return std::make_shared<const TcpEndpoint>(Ip6Address(a->sin6_addr), ntohs(a->sin6_port));
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&ss);
  char buf[INET_ADDRSTRLEN];
  // An IPv4 address goes through its text form to become an Ip6Address, the type that endpoints
  // hold.
  inet_ntop(AF_INET, &a->sin_addr, buf, sizeof(buf));
  return std::make_shared<const TcpEndpoint>(Ip6Address(std::string(buf)), ntohs(a->sin_port));
}

TcpEndpoint::PtrConst NetUtils::GetLocalTcpEndpoint(int sock) { return SocketEndpoint(sock, true); }
TcpEndpoint::PtrConst NetUtils::GetRemoteTcpEndpoint(int sock) {
  return SocketEndpoint(sock, false);
}

// Reading SO_ERROR also clears it, so a second call does not report the same error again. Keep the
// returned value.
int NetUtils::GetSocketError(int fd) {
  int socket_errno = 0;
  socklen_t len = sizeof(socket_errno);
  PCHECK(getsockopt(fd, SOL_SOCKET, SO_ERROR, &socket_errno, &len) == 0);
  return socket_errno;
}

NetUtils::ConnectAttempt NetUtils::StartConnect(const Ip6Address& addr, uint16_t port,
                                                const ConnectOptions& options) {
  ConnectAttempt attempt;
  int fd = socket(PF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Lack of IPv6 support is tolerated and leads to the IPv4 branch below; another failure ends the
  // process.
  PCHECK(fd >= 0 || errno == EAFNOSUPPORT) << "socket";
  int ret;
  const char* family;
  if (fd >= 0 && !options.force_ipv4) {
    family = "IPv6";
    if (options.prepare_v6_socket) options.prepare_v6_socket(fd);
    sockaddr_in6 dst{};
    dst.sin6_family = AF_INET6;
    dst.sin6_port = htons(port);
    dst.sin6_flowinfo = options.ipv6_flowinfo;
    dst.sin6_addr = addr.in6();
    dst.sin6_scope_id = options.ipv6_scope_id;
    ret = TEMP_FAILURE_RETRY(connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof(dst)));
  } else {
    LOG(INFO) << "Trying socket with INET family";
    // With force_ipv4 the IPv6 socket was opened all the same and has to be closed before 'fd' is
    // reused.
    if (fd >= 0) TEMP_FAILURE_RETRY(close(fd));
    if (!addr.IsV4MappedAddress() && !addr.IsV4CompatibleAddress()) {
      LOG(ERROR) << "Unable to connect to " << addr.IpAddrStr(false) << ":" << port
                 << " as it is not V4mapped address or V4 compatible address.";
      return attempt;
    }
    family = "IPv4";
    PCHECK((fd = socket(PF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) >= 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    dst.sin_addr.s_addr = Ip4Address(addr.Ip4AddrStr()).addr();
    ret = TEMP_FAILURE_RETRY(connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof(dst)));
  }
  // Set even when connect failed: the caller owns the socket in both cases and must close it.
  attempt.fd = fd;
  if (ret != 0 && errno != EINPROGRESS) {
    PLOG(ERROR) << "Unable to connect to " << addr.IpAddrStr(false) << ":" << port << " with "
                << family;
    attempt.failed_at_once = true;
  }
  return attempt;
}

// Call only after the connect has finished, normally when the socket turns writable: a connect
// still in progress has no pending error and would be reported as connected.
NetUtils::ConnectResult NetUtils::FinishConnect(int fd) {
  const int err = GetSocketError(fd);
  switch (err) {
    case 0: return ConnectResult::kConnected;
    case ECONNREFUSED: return ConnectResult::kRefused;
    case ETIMEDOUT: return ConnectResult::kTimedOut;
  }
  LOG(WARNING) << "Received errno " << err << " on unconnected socket " << fd;
  return ConnectResult::kOtherError;
}

// Takes the earliest of idle close, earliest deadline and next retry, where 0 marks an unset time
// and must not win the comparison.
int64_t NetUtils::NextClientAlarmUsecs(const ClientAlarmInputs& in, int64_t now) {
  int64_t t = in.idle_close_usecs;
  const int64_t e = in.earliest_deadline_usecs;
  if (e > 0 && (t == 0 || e < t)) t = e;
  if (in.retry_pending) {
    int64_t retry = now;
    if (!in.retry_at_once) {
      retry = now + in.min_retry_msecs * 1000LL;
      // Example: now 1000000, deadline 9000000 and a 500 ms minimum give max(1500000, 5000000), so
      // the retry is at 5000000. With the deadline near or past, the half becomes small or
      // negative and the minimum pause holds.
      if (in.adaptive_retry && e > 0) retry = std::max(retry, now + (e - now) / 2);
    }
    // A retry due after the deadline gives way to it, so that waiting calls can expire on time.
    t = t == 0 ? retry : std::min(t, retry);
  }
  return t;
}

}  // namespace tarvex::net
