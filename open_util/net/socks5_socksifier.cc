#include "open_util/net/socks5_socksifier.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <glog/logging.h>

#include "open_util/net/net_utils.h"

namespace tarvex::net {

namespace {
// Time allowed for the proxy's answers.
constexpr int kHandshakeMsecs = 10000;

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = TEMP_FAILURE_RETRY(send(fd, p, n, MSG_NOSIGNAL));
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

bool ReadExactly(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (TEMP_FAILURE_RETRY(poll(&pfd, 1, kHandshakeMsecs)) != 1) return false;
    ssize_t r = TEMP_FAILURE_RETRY(read(fd, p, n));
    if (r <= 0) return false;
    p += r;
    n -= r;
  }
  return true;
}
}  // namespace

Socks5Socksifier::Socks5Socksifier(TcpEndpoint::PtrConst proxy, TcpEndpoint::PtrConst destination)
    : proxy_(std::move(proxy)), destination_(std::move(destination)) {
  PCHECK(pipe2(stop_pipe_, O_CLOEXEC) == 0);
  listen_fd_ = NetUtils::StartListening(0, 64, false, "127.0.0.1");
  local_ = NetUtils::GetLocalTcpEndpoint(listen_fd_);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

Socks5Socksifier::~Socks5Socksifier() {
  char c = 0;
  (void)!write(stop_pipe_[1], &c, 1);
  accept_thread_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> l(mu_);
    relays.swap(relays_);
  }
  for (auto& t : relays) t.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void Socks5Socksifier::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (TEMP_FAILURE_RETRY(poll(p, 2, -1)) < 0) return;
    if (p[1].revents) return;
    int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> l(mu_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

int Socks5Socksifier::ConnectThroughProxy() {
  const Ip6Address& proxy_ip = proxy_->ip();
  int fd;
  if (proxy_ip.IsV4MappedAddress()) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(proxy_->port());
    inet_pton(AF_INET, proxy_ip.Ip4AddrStr().c_str(), &a.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd);
      fd = -1;
    }
  } else {
    fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(proxy_->port());
    a.sin6_addr = proxy_ip.in6();
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    PLOG(ERROR) << "Unable to connect to the socks proxy " << proxy_->ToString();
    return -1;
  }
  // Greeting: version 5, one method, no authentication.
  const unsigned char hello[] = {5, 1, 0};
  unsigned char choice[2];
  if (!WriteAll(fd, hello, sizeof(hello)) || !ReadExactly(fd, choice, 2) || choice[0] != 5 ||
      choice[1] != 0) {
    LOG(ERROR) << "Socks proxy " << proxy_->ToString() << " refused the greeting";
    close(fd);
    return -1;
  }
  std::string req = {5, 1, 0};
  const Ip6Address& dst = destination_->ip();
  if (dst.IsV4MappedAddress()) {
    in_addr a{};
    inet_pton(AF_INET, dst.Ip4AddrStr().c_str(), &a);
    req += '\x01';
    req.append(reinterpret_cast<const char*>(&a), 4);
  } else {
    in6_addr a = dst.in6();
    req += '\x04';
    req.append(reinterpret_cast<const char*>(&a), 16);
  }
  const uint16_t port = htons(destination_->port());
  req.append(reinterpret_cast<const char*>(&port), 2);
  unsigned char head[4];
  if (!WriteAll(fd, req.data(), req.size()) || !ReadExactly(fd, head, 4) || head[0] != 5 ||
      head[1] != 0) {
    LOG(ERROR) << "Socks proxy " << proxy_->ToString() << " did not connect to "
               << destination_->ToString() << " (reply " << (head[1] + 0) << ")";
    close(fd);
    return -1;
  }
  // The bound address that ends the reply.
  size_t rest;
  if (head[3] == 1) {
    rest = 4 + 2;
  } else if (head[3] == 4) {
    rest = 16 + 2;
  } else if (head[3] == 3) {
    unsigned char len;
    if (!ReadExactly(fd, &len, 1)) {
      close(fd);
      return -1;
    }
    rest = len + 2;
  } else {
    close(fd);
    return -1;
  }
  char skip[258];
  if (!ReadExactly(fd, skip, rest)) {
    close(fd);
    return -1;
  }
  return fd;
}

void Socks5Socksifier::Relay(int client) {
  int server = ConnectThroughProxy();
  if (server < 0) {
    close(client);
    return;
  }
  // Bytes flow both ways until either side closes or the relay stops.
  bool open[2] = {true, true};
  int fds[2] = {client, server};
  char buf[16384];
  while (open[0] && open[1]) {
    pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (TEMP_FAILURE_RETRY(poll(p, 3, -1)) < 0 || p[2].revents) break;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = TEMP_FAILURE_RETRY(read(fds[i], buf, sizeof(buf)));
      if (r <= 0 || !WriteAll(fds[1 - i], buf, r)) open[i] = false;
    }
  }
  close(client);
  close(server);
}

std::shared_ptr<Socksifier> Socks5SocksifyFactory::CreateSocksifier(
    std::shared_ptr<thread::EventDriver> /*ed*/, TcpEndpoint::PtrConst proxy,
    TcpEndpoint::PtrConst destination) {
  return std::make_shared<Socks5Socksifier>(std::move(proxy), std::move(destination));
}

void Socks5SocksifyFactory::Install() {
  static Socks5SocksifyFactory* factory = new Socks5SocksifyFactory();
  thread::ScopedSpinLocker l(socksify_factory_sl());
  socksify_factory_singleton = factory;
}

}  // namespace tarvex::net
