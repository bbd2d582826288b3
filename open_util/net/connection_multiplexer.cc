/*
 * Listens on one port for both HTTP and SunRPC and sorts connections by their first four bytes. An
 * accepted socket takes a budget slot and waits in two structures, one keyed by descriptor and one
 * ordered by accept time, which must change together. Once its bytes arrive they are peeked at,
 * and the socket moves with its slot to the matching server, which owns it from then on. Sockets
 * that stay silent are closed by a repeating alarm, or earlier when room is needed. Callbacks go
 * through the muter, so the destructor can shut them off first.
 */
#include "open_util/net/connection_multiplexer.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_listen_ports.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/thread/module.h"
#include "open_util/thread/spin_lock.h"

DEFINE_string(connection_multiplexer_bind_address, "127.0.0.1",
              "Address the shared HTTP and SunRPC port listens on; empty for every address.");
DEFINE_int32(connection_multiplexer_max_pending_connections, 1024,
             "Connections the shared port keeps waiting for their first bytes; past it the "
             "oldest is closed.");
DEFINE_int32(connection_multiplexer_first_bytes_timeout_msecs, 10000,
             "Time a connection of the shared port has to send its first four bytes.");
DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {

REGISTER_MODULE_INITIALIZER(connection_multiplexer, { MakeSunRpcListenPortMap(); });

ConnectionMultiplexer::ConnectionMultiplexer(std::shared_ptr<thread::EventDriver> ed,
                                             uint16_t port,
                                             std::shared_ptr<HttpServer> http_server,
                                             std::shared_ptr<SunRpcServer> sunrpc_server,
                                             const std::string& bind_address)
    : ed_(std::move(ed)),
      port_(port),
      http_server_(std::move(http_server)),
      sunrpc_server_(std::move(sunrpc_server)),
      component_(ed_->CreateComponent(1, false, "connection_multiplexer", false)) {
  const std::string& bind =
      bind_address.empty() ? FLAGS_connection_multiplexer_bind_address : bind_address;
  listen_sock_ = NetUtils::StartListening(port_, 500, false, bind);
  // Given port 0 the kernel picks one, so the real number is read back before the TLS check and
  // the log lines use it.
  port_ = NetUtils::GetLocalTcpEndpoint(listen_sock_)->port();
  // A port that moves to TLS is recorded for the server's ProtoRpc
  // transport, which starts its TLS listener on the port mapped to it.
  if (TlsTransportHooks::ShouldOverrideWithTLSTransport(port_)) {
    MakeSunRpcListenPortMap();  // when the program did not run the module initializers
    RecordSunRpcListenPort(sunrpc_server_.get(), port_);
    if (ServerProtoRpcTransportSunRpc* transport =
            ServerProtoRpcTransportSunRpc::GetProtoRpcTransportUsingSunRpcServer(
                sunrpc_server_.get())) {
      transport->MaybeInitializeGrpcOverride(port_);
    }
  }
  std::function<void(uint32_t)> cb = [this](uint32_t ev) { AcceptConnection(ev); };
  muter_.Wrap(&cb);
  component_->RegisterDescriptor(listen_sock_, EPOLLIN, std::move(cb));
  std::function<void()> arm = [this] { ArmTimeoutAlarm(); };
  muter_.Wrap(&arm);
  component_->Add(std::move(arm));
}

void ConnectionMultiplexer::ArmTimeoutAlarm() {
  // At least 1 ms, so a flag of zero or less cannot produce a zero delay. The flag is read again
  // each time the alarm is armed.
  const int timeout = std::max(1, FLAGS_connection_multiplexer_first_bytes_timeout_msecs);
  std::function<void()> fn = [this, timeout] {
    // This alarm has fired, so its id must not be left for the destructor to cancel.
    alarm_id_ = -1;
    const int64_t now = MonotonicTime::NowUsecs();
    // Ordered by accept time, so the loop can stop at the first connection that is young enough.
    // CloseSocket erases the entry, which moves begin() on.
    while (!pending_by_time_.empty() &&
           now - pending_by_time_.begin()->first > timeout * 1000LL) {
      LOG(WARNING) << "Closing a connection that sent no first bytes within " << timeout
                   << " ms";
      CloseSocket(pending_by_time_.begin()->second);
    }
    ArmTimeoutAlarm();
  };
  muter_.Wrap(&fn);
  // Checks twice per timeout: with 10000 ms the alarm runs every 5000 ms, so a silent connection
  // is closed after roughly 10 to 15 s.
  alarm_id_ = component_->Add(std::move(fn), std::max(1, timeout / 2));
}

// The result tells callers whether a descriptor and a slot were freed, and so whether another try
// is worthwhile.
bool ConnectionMultiplexer::CloseOldestPending() {
  if (pending_by_time_.empty()) return false;
  CloseSocket(pending_by_time_.begin()->second);
  return true;
}

void ConnectionMultiplexer::PauseAccepting(int err) {
  accept_backoff_.Pause(component_, listen_sock_, "shared port " + std::to_string(port_), err,
                        muter_, [this] {
                          // Registers the listening socket again once the pause is over, with a
                          // newly wrapped handler.
                          if (listen_sock_ < 0) return;
                          std::function<void(uint32_t)> cb = [this](uint32_t ev) {
                            AcceptConnection(ev);
                          };
                          muter_.Wrap(&cb);
                          component_->RegisterDescriptor(listen_sock_, EPOLLIN, std::move(cb));
                        });
}

ConnectionMultiplexer::~ConnectionMultiplexer() {
  // Has to come first: after the wait no callback can touch the sockets and maps that are torn
  // down below.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (listen_sock_ >= 0) {
    component_->UnregisterDescriptor(listen_sock_);
    TEMP_FAILURE_RETRY(close(listen_sock_));
    listen_sock_ = -1;
  }
  if (alarm_id_ >= 0) component_->Cancel(alarm_id_);
  // The descriptors are copied because CloseSocket erases from clisock_set_, which would
  // invalidate a loop running over it.
  std::vector<int> pending;
  for (const auto& [fd, waiting] : clisock_set_) pending.push_back(fd);
  for (int fd : pending) CloseSocket(fd);
  ed_->DeactivateComponent(component_);
  ForgetSunRpcListenPort(sunrpc_server_.get());
}

uint16_t ConnectionMultiplexer::GetListenPortForSunrpcServer(const SunRpcServer* server) {
  return RecordedSunRpcListenPort(server);
}

void ConnectionMultiplexer::AcceptConnection(uint32_t events) {
  if (!(events & EPOLLIN)) {
    LOG(ERROR) << "Unexpected epoll events 0x" << std::hex << events << " seen on listen socket";
    return;
  }
  CHECK_GE(listen_sock_, 0) << "listen_sock_ >= 0";
  int sock = TEMP_FAILURE_RETRY(accept4(listen_sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (sock < 0) {
    // Saved at once, since closing the oldest connection or logging may change errno.
    const int err = errno;
    // Out of descriptors: the connection waiting longest makes room, else
    // accepting pauses (the listener would wake again at once).
    if (AcceptBackoff::IsResourceError(err) && !CloseOldestPending()) PauseAccepting(err);
    return;
  }
  accept_backoff_.Reset();
  // Checked before the new socket is added: with a maximum of 1024 and 1024 waiting, the oldest
  // goes and the new one becomes the 1024th.
  if (static_cast<int>(clisock_set_.size()) >=
      std::max(1, FLAGS_connection_multiplexer_max_pending_connections)) {
    CloseOldestPending();
  }
  // When the budget is spent, closing the oldest waiting connection gives its slot back and the
  // take is tried once more.
  ConnectionBudget::Slot slot = ConnectionBudget::Take([this] { return CloseOldestPending(); });
  if (!slot) {
    LOG_EVERY_N(WARNING, 100) << "Shared port " << port_ << ": all " << ConnectionBudget::Describe()
                              << " are in use; closing a new connection";
    TEMP_FAILURE_RETRY(close(sock));
    return;
  }
  const int64_t now = MonotonicTime::NowUsecs();
  // The descriptor cannot be in the map already, because entries are removed before their socket
  // is closed or handed over.
  CHECK(clisock_set_.emplace(sock, Pending{now, std::move(slot)}).second);
  pending_by_time_.emplace(now, sock);
  std::function<void(uint32_t)> cb = [this, sock](uint32_t ev) { EpollEventsHandler(sock, ev); };
  muter_.Wrap(&cb);
  component_->RegisterDescriptor(sock, EPOLLIN, std::move(cb));
}

void ConnectionMultiplexer::EpollEventsHandler(int fd, uint32_t events) {
  if (!clisock_set_.count(fd)) return;
  if (!(events & EPOLLIN)) {
    LOG(ERROR) << "Unexpected epoll events 0x" << std::hex << events << " seen on socket "
               << std::dec << fd;
    return;
  }
  unsigned char buf[4];
  ssize_t n;
  do {
    // Peeking leaves the bytes in the socket, so the server that takes over reads its request from
    // the start.
    n = recv(fd, buf, sizeof(buf), MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    PLOG(ERROR) << "Error while peeking at socket " << fd;
    CloseSocket(fd);
    return;
  }
  // Zero means the peer closed. One to three bytes also end the connection, so the first four have
  // to be there together.
  if (n < 4) {
    LOG(WARNING) << "Insufficient data peeked on socket " << fd << " - closing";
    CloseSocket(fd);
    return;
  }
  // The connection's budget slot goes with it.
  ConnectionBudget::Slot slot = std::move(clisock_set_.at(fd).slot);
  // Runs after the slot was moved out: erasing the entry would otherwise give the slot back while
  // the connection lives on. It also ends this object's epoll registration before a server takes
  // the descriptor.
  ForgetPending(fd);
  const uint32_t w = (uint32_t{buf[0]} << 24) | (uint32_t{buf[1]} << 16) |
                     (uint32_t{buf[2]} << 8) | buf[3];
  // A SunRPC record starts with a big-endian mark whose top bit flags the last fragment and whose
  // other bits give its length. 0x80000028, a last fragment of 40 bytes, goes to SunRPC. "GET "
  // reads as 0x47455420, or 1195725856, and goes to HTTP as long as the maximum message size is
  // below that.
  if ((w & 0x80000000u) || w <= static_cast<uint32_t>(FLAGS_sunrpc_max_message_size)) {
    sunrpc_server_->AddConnection(fd, std::move(slot));
  } else {
    http_server_->AddConnection(fd, std::move(slot));
  }
}

void ConnectionMultiplexer::ForgetPending(int fd) {
  component_->UnregisterDescriptor(fd);
  auto it = clisock_set_.find(fd);
  if (it == clisock_set_.end()) return;
  // Several connections can share one accept time, so the range is searched for this descriptor.
  auto range = pending_by_time_.equal_range(it->second.accepted_usecs);
  for (auto p = range.first; p != range.second; ++p) {
    if (p->second == fd) {
      pending_by_time_.erase(p);
      break;
    }
  }
  // Destroys the entry and with it the budget slot, unless that was moved out before.
  clisock_set_.erase(it);
}

void ConnectionMultiplexer::CloseSocket(int fd) {
  // Done while the descriptor is still open; once closed, its number may be reused by the next
  // accepted connection.
  ForgetPending(fd);
  LOG(INFO) << "Going to close socket, socket no: " << fd;
  if (TEMP_FAILURE_RETRY(close(fd)) != 0) LOG(FATAL) << "Closing socket " << fd << " failed";
}

}  // namespace tarvex::net
