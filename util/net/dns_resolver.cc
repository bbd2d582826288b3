#include "util/net/dns_resolver.h"

#include <arpa/inet.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <netdb.h>
#include <resolv.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

DEFINE_bool(ipv6_enabled, true,
            "When false, host names resolve to IPv4 addresses only.");

extern char** environ;

namespace tarvex::net {

namespace {

addrinfo Hints() {
  addrinfo h{};
  h.ai_family = FLAGS_ipv6_enabled ? AF_UNSPEC : AF_INET;
  h.ai_socktype = SOCK_STREAM;
  h.ai_protocol = IPPROTO_TCP;
  return h;
}

std::shared_ptr<Ip6Address> FromAddrInfo(const addrinfo* ai) {
  if (ai->ai_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    return std::make_shared<Ip6Address>(static_cast<uint32_t>(sin->sin_addr.s_addr));
  }
  const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
  return std::make_shared<Ip6Address>(sin6->sin6_addr);
}

// Wraps text in single quotes for the shell; an embedded quote becomes '\''.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Runs a shell line; captures standard output and error; returns the exit status.
int RunShell(const std::string& line, std::string* out, std::string* err) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return -1;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return -1;
  }
  // Both pipes are drained together so neither can fill up and stall the child.
  char buf[4096];
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    fd_set fds;
    FD_ZERO(&fds);
    if (out_open) FD_SET(out_pipe[0], &fds);
    if (err_open) FD_SET(err_pipe[0], &fds);
    if (select(std::max(out_pipe[0], err_pipe[0]) + 1, &fds, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (auto [fd, open, dst] : {std::make_tuple(out_pipe[0], &out_open, out),
                                 std::make_tuple(err_pipe[0], &err_open, err)}) {
      if (!*open || !FD_ISSET(fd, &fds)) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        *open = false;
      } else {
        dst->append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::shared_ptr<Ip6Address> DnsResolver::MaybeResolve(const std::string& host,
                                                      bool retry_after_reinit) {
  const addrinfo hints = Hints();
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    if (!retry_after_reinit) {
      LOG(WARNING) << "getaddrinfo for " << host << " failed with error: " << gai_strerror(rc)
                   << " " << std::strerror(errno);
      return nullptr;
    }
    if (_res.options & RES_INIT) {
      res_nclose(&_res);
      _res.options &= ~RES_INIT;
    }
    if (res_ninit(&_res) != 0) {
      LOG(WARNING) << "res_ninit failed while resolving " << host << " "
                   << std::strerror(errno);
      return nullptr;
    }
    rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0) {
      LOG(WARNING) << "getaddrinfo for " << host << " failed with error: " << gai_strerror(rc)
                   << " " << std::strerror(errno);
      return nullptr;
    }
  }
  CHECK(result->ai_family == AF_INET || (result->ai_family == AF_INET6))
      << "Unsupported address family";
  std::shared_ptr<Ip6Address> ip = FromAddrInfo(result);
  freeaddrinfo(result);
  VLOG(1) << "Got ip address of " << host << " " << ip->ToString();
  return ip;
}

std::vector<std::shared_ptr<Ip6Address>> DnsResolver::MayBeResolveAllIp(const std::string& host) {
  std::vector<std::shared_ptr<Ip6Address>> out;
  const addrinfo hints = Hints();
  addrinfo* servinfo = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &servinfo);
  if (rc != 0) {
    LOG(WARNING) << "getaddrinfo for " << host << " failed with error: " << gai_strerror(rc);
    return out;
  }
  CHECK(servinfo->ai_family == AF_INET || (servinfo->ai_family == AF_INET6))
      << "Unsupported address family";
  for (const addrinfo* ai = servinfo; ai; ai = ai->ai_next) {
    out.push_back(FromAddrInfo(ai));
    VLOG(1) << "Got ip address of " << host << " " << out.back()->ToString();
  }
  freeaddrinfo(servinfo);
  return out;
}

std::vector<std::shared_ptr<Ip6Address>> DnsResolver::MaybeResolveUsingGetent(
    const std::string& host) {
  std::vector<std::shared_ptr<Ip6Address>> out;
  auto direct = std::make_shared<Ip6Address>();
  if (direct->Reset(host)) {
    out.push_back(direct);
    return out;
  }
  const std::string line = "getent hosts " + ShellQuote(host) + " | awk '{print $1}'";
  LOG(INFO) << "Executing command: " << line;
  std::string stdout_text, stderr_text;
  const int status = RunShell(line, &stdout_text, &stderr_text);
  if (status != 0) {
    LOG(ERROR) << "Failed to resolve hostname: " << host << "with error: " << status
               << " & Error message: " << stderr_text << " " << stdout_text;
    return out;
  }
  std::istringstream lines(stdout_text);
  std::string l;
  while (std::getline(lines, l)) {
    l = Trim(l);
    if (l.empty()) continue;
    auto ip = std::make_shared<Ip6Address>();
    // The database prints addresses in that field; anything else is skipped.
    if (!ip->Reset(l)) {
      LOG(WARNING) << host << " gave an output line that is no address: " << l;
      continue;
    }
    LOG(INFO) << host << " resolves to IP: " << l;
    out.push_back(ip);
  }
  return out;
}

}  // namespace tarvex::net
