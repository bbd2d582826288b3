/*
 * Accepts TCP connections on one accept loop and turns each into a TLS socket that passes its
 * requests to the registered handler. The accept loop only takes descriptors; a driver thread then
 * applies the connection limits and builds the socket under lock_, which also guards the
 * connection table, the trust chain and the current listener. Sockets leave the table when they
 * report their end, sit idle too long, make room for a newcomer, or when certificates are
 * reloaded. Callbacks that use the transport go through muter_, so the destructor can stop them
 * before the state goes away.
 */
#include "open_util/net/tls_server_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/connection_budget.h"

DECLARE_string(sunrpc_server_bind_address);

namespace tarvex::net {

using ::tarvex::thread::ScopedSpinLocker;

namespace {

constexpr int kBacklog = 100;
// Bounds one turn of the accept loop, so that a burst of connections does not hold up its other
// work.
constexpr int kMaxAcceptsPerLoop = 5;

// Closes the descriptor unless it was handed on.
struct OwnedFd {
  explicit OwnedFd(int f) : fd(f) {}
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
  // Gives up ownership: the destructor then finds -1 and closes nothing.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
  int fd;
};

// "a.b.c.d:port" (also for IPv4-mapped peers of the dual-stack listener)
// or "[v6]:port".
std::string PeerText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in4->sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(in4->sin_port));
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
  const int port = ntohs(in6->sin6_port);
  if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
    inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof(text));
    return std::string(text) + ":" + std::to_string(port);
  }
  inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
  return "[" + std::string(text) + "]:" + std::to_string(port);
}

// A non-blocking listening descriptor with port reuse on 'bind_address'
// (every address, dual stack where the host has IPv6, when empty); -1 and
// 'why' on failure.
int OpenListeningSocket(const std::string& bind_address, int port, int* bound_port,
                        std::string* why) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* in4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
  int fd = -1;
  if (bind_address.empty()) {
    fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      const int zero = 0;
      // Turned off so that the one IPv6 socket also takes IPv4 clients, which then appear as
      // mapped addresses.
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_any;
      len = sizeof(*in6);
    } else {
      // The host has no IPv6. fd stays -1 here, and the common path below makes an IPv4 socket.
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_ANY);
      len = sizeof(*in4);
    }
  } else if (inet_pton(AF_INET, bind_address.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    len = sizeof(*in4);
  } else if (inet_pton(AF_INET6, bind_address.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    len = sizeof(*in6);
  } else {
    *why = "bad bind address " + bind_address;
    return -1;
  }
  if (fd < 0) fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + strerror(errno);
    return -1;
  }
  const bool v6 = addr.ss_family == AF_INET6;
  if (v6) {
    in6->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    in4->sin_port = htons(static_cast<uint16_t>(port));
  }
  const int one = 1;
  // Lets a reload bind the same port again while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) {
    *why = std::string("SO_REUSEPORT: ") + strerror(errno);
  } else if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    *why = std::string("bind: ") + strerror(errno);
  } else if (listen(fd, kBacklog) != 0) {
    *why = std::string("listen: ") + strerror(errno);
  } else {
    // getsockname reads len as the room available, so it is reset to the full size. The call is
    // what reveals the port chosen when 0 was asked for.
    len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound_port = ntohs(v6 ? in6->sin6_port : in4->sin_port);
    return fd;
  }
  // All three failures above end here with 'why' set.
  close(fd);
  return -1;
}

}  // namespace

FizzServerTransport::Listener::~Listener() {
  if (fd < 0) return;
  // Unregistered before it is closed, since a closed number can be reused at once by another
  // descriptor.
  loop->UnregisterDescriptor(fd);
  close(fd);
}

FizzServerTransport::FizzServerTransport(int listen_port, SunRpcServer::Params server_params,
                                         SunRpcConnection::Params connection_params,
                                         TrustChainPtr trust_chain,
                                         std::shared_ptr<EventDriver> driver)
    : port_(listen_port),
      server_params_(server_params),
      connection_params_(connection_params),
      driver_(std::move(driver)),
      accept_loop_(TlsThreadPoolRegistry::PickRandomEventBase(driver_.get())),
      trust_chain_(std::move(trust_chain)) {}

FizzServerTransport::~FizzServerTransport() {
  // Muting and waiting come before lock_ is taken: a callback still running may need that lock,
  // and waiting while holding it would deadlock.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  ScopedSpinLocker sl(&lock_);
  CloseAllLocked();
}

void FizzServerTransport::RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) {
  ScopedSpinLocker sl(&lock_);
  StartListeningLocked(std::move(handler));
}

void FizzServerTransport::StartListeningLocked(ProtoRpcServer::RequestHandler handler) {
  // A second registration is fatal. ReloadCerts clears the handler first for this reason.
  CHECK(!request_handler_) << "!request_handler_";
  request_handler_ = std::move(handler);
  CHECK(request_handler_) << "request_handler_";
  // The check reschedules itself, so it is started once and not again on a reload.
  if (!idle_checks_started_ && IdleTimeoutUsecs() > 0) {
    idle_checks_started_ = true;
    std::function<void()> fn = [this] { CheckIdleConnections(); };
    muter_.Wrap(&fn);
    // Half the time-out in msecs: 60 seconds is 60,000,000 usecs, and divided by 2000 that is
    // 30,000 msecs. The minimum of 1 covers time-outs below 2 msecs, which would round to 0.
    driver_->Add(std::move(fn), static_cast<int>(std::max<int64_t>(1, IdleTimeoutUsecs() / 2000)));
  }
  auto listener = std::make_shared<Listener>();
  listener->loop = accept_loop_;
  // Published before Listen has run, so that WaitUntilListening has an object to ask; until then
  // its fd is -1.
  listener_ = listener;
  TlsTransportCommon::RunCallbackInEventBase([this, listener] { Listen(listener); }, accept_loop_,
                                             muter_);
}

void FizzServerTransport::Listen(const std::shared_ptr<Listener>& listener) {
  std::string why;
  int bound = 0;
  const int port = port_.load();
  const std::string& bind_address = server_params_.bind_address.empty()
                                        ? FLAGS_sunrpc_server_bind_address
                                        : server_params_.bind_address;
  const int fd = OpenListeningSocket(bind_address, port, &bound, &why);
  if (fd < 0) {
    LOG(ERROR) << "Could not listen on TLS port " << port << ": " << why;
    // The listener keeps listening == false, which is how WaitUntilListening learns of the
    // failure.
    return;
  }
  listener->fd = fd;
  listener->listening = true;
  // With port 0 the number chosen by the system replaces it, so a reload binds that same port.
  port_.store(bound);
  // The handler holds a weak reference. A strong one would keep the listener alive from inside its
  // own registration, which its destructor is meant to remove.
  std::weak_ptr<Listener> weak = listener;
  std::function<void(uint32_t)> handler = [this, weak](uint32_t) { OnAcceptable(weak); };
  muter_.Wrap(&handler);
  accept_loop_->RegisterDescriptor(fd, EPOLLIN, std::move(handler));
}

void FizzServerTransport::OnAcceptable(const std::weak_ptr<Listener>& weak) {
  std::shared_ptr<Listener> listener = weak.lock();
  // The listener may have been dropped by a reload. The locked pointer keeps it alive for the rest
  // of this call.
  if (!listener || listener->fd < 0) return;
  // Connections beyond the limit stay in the backlog and keep the descriptor readable: with 12
  // waiting, successive calls take 5, 5 and 2.
  for (int i = 0; i < kMaxAcceptsPerLoop; ++i) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int fd = accept4(listener->fd, reinterpret_cast<sockaddr*>(&addr), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Saved at once, because later calls may overwrite errno.
      const int err = errno;
      if (AcceptBackoff::IsResourceError(err)) {
        // When descriptors or memory run out the connection stays queued and the listener stays
        // readable, so watching on would spin the loop.
        PauseAccepting(listener, err);
      } else if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
        AcceptError(std::string("accept: ") + strerror(err));
      }
      return;
    }
    // A successful accept shows that resources are back, so the back-off starts afresh next time.
    accept_backoff_.Reset();
    ConnectionAccepted(fd, PeerText(addr));
  }
}

void FizzServerTransport::AcceptError(const std::string& why) { LOG(INFO) << why; }

void FizzServerTransport::PauseAccepting(const std::shared_ptr<Listener>& listener, int err) {
  std::weak_ptr<Listener> weak = listener;
  accept_backoff_.Pause(accept_loop_, listener->fd, "TLS port " + std::to_string(port_.load()),
                        err, muter_, [this, weak] {
                          std::shared_ptr<Listener> l = weak.lock();
                          // A reload or shutdown during the pause may have removed the listener;
                          // then there is nothing to watch again.
                          if (!l || l->fd < 0) return;
                          std::function<void(uint32_t)> handler = [this, weak](uint32_t) {
                            OnAcceptable(weak);
                          };
                          muter_.Wrap(&handler);
                          accept_loop_->RegisterDescriptor(l->fd, EPOLLIN, std::move(handler));
                        });
}

void FizzServerTransport::ConnectionAccepted(int fd, const std::string& address) {
  // Shared because std::function needs a copyable capture. If the task is muted or dropped before
  // it runs, the last copy closes the descriptor.
  auto owned = std::make_shared<OwnedFd>(fd);
  std::function<void()> fn = [this, owned, address] { SetUpConnection(owned->Release(), address); };
  muter_.Wrap(&fn);
  driver_->Add(std::move(fn));
}

// Runs on a driver thread and takes over 'fd': it is closed on both refusals and otherwise goes to
// the new socket. lock_ is held throughout, so the limit check and the insertion are one step and
// a reload cannot change the chain in between.
void FizzServerTransport::SetUpConnection(int fd, const std::string& address) {
  ScopedSpinLocker sl(&lock_);
  const int32_t limit = server_params_.max_connections;
  // A limit of 0 or less means no limit.
  if (limit >= 1 && static_cast<int64_t>(connections_.size()) >= limit) {
    // The connection idle longest makes room; with every one busy the new
    // one is closed.
    std::shared_ptr<TlsServerSocket> idlest = TakeIdlestLocked();
    if (!idlest) {
      LOG_EVERY_N(WARNING, 100) << "TLS port " << port_.load() << " at its limit of " << limit
                                << " busy connections; closing one from " << address;
      close(fd);
      return;
    }
    // The lambda keeps the last reference taken here, so the evicted socket is destroyed when
    // lock_ is released and not under it.
    sl.RegisterReleaseOrDestructionCallback([idlest]() mutable { idlest.reset(); });
  }
  // The socket owns `destroy_cb`, and with it the budget slot.
  auto slot = std::make_shared<ConnectionBudget::Slot>(ConnectionBudget::Take());
  if (!*slot) {
    LOG_EVERY_N(WARNING, 100) << "TLS port " << port_.load() << ": all "
                              << ConnectionBudget::Describe() << " are in use; closing one from "
                              << address;
    close(fd);
    return;
  }
  CHECK(trust_chain_ && !trust_chain_->pem_key_cert_pairs.empty()) << "!certs.empty()";
  // Built for each connection from the current chain, so a descriptor accepted before a reload but
  // set up after it uses the new certificates.
  std::shared_ptr<SSL_CTX> ctx(TlsTransportCommon::MakeServerContext(trust_chain_).release(),
                               SSL_CTX_free);
  // Numbers start at 1 and are not reused, not even across reloads, so a late destroy task cannot
  // hit a newer connection.
  const int64_t connection_id = ++counter_;
  std::function<void()> destroy = [this, connection_id] { DestroyConnection(connection_id); };
  muter_.Wrap(&destroy);
  std::shared_ptr<EventDriver> driver = driver_;
  // The removal is posted, not run in place, because it may destroy the very socket that is
  // calling. The lambda holds the driver itself and does not need 'this'; the wrapped task inside
  // it does, and is muted at shutdown.
  std::function<void()> destroy_cb = [driver, destroy, slot] { driver->Add(destroy); };

  CHECK(request_handler_) << "request_handler_";
  // Connections of this transport never carry an RPC filter.
  TlsServerSocket::RequestHandler handler =
      [h = request_handler_](ZeroCopyBuffer::Ptr frame,
                             std::shared_ptr<const TcpConnectionHandle> handle,
                             TlsServerSocket::RespondFn respond) {
        h(std::move(frame), std::move(handle), std::move(respond), nullptr);
      };
  auto handle = std::make_shared<const TcpConnectionHandle>(
      connection_id, TcpEndpoint::Create("127.0.0.1:" + std::to_string(port_.load())),
      TcpEndpoint::Create(address));
  TlsServerSocket::Params params;
  params.max_unresponded_requests = server_params_.max_unresponded_requests_per_connection;
  params.connection_params = connection_params_;
  EventDriver* loop = TlsThreadPoolRegistry::PickRandomEventBase(driver_.get());
  // Should the socket end at once, its removal task has to wait for lock_ and so finds the entry
  // added just below.
  auto socket = std::make_shared<TlsServerSocket>(driver_, loop, fd, handle, params, ctx,
                                                  std::move(handler), std::move(destroy_cb));
  connections_.emplace(connection_id, std::move(socket));
}

void FizzServerTransport::DestroyConnection(int64_t connection_id) {
  std::shared_ptr<TlsServerSocket> gone;
  {
    ScopedSpinLocker sl(&lock_);
    auto it = connections_.find(connection_id);
    // Already taken out as idle, evicted or closed by a reload.
    if (it == connections_.end()) return;
    gone = std::move(it->second);
    connections_.erase(it);
  }
  // Destroyed outside the lock, as the socket's teardown should not run under a spin lock.
  gone.reset();
}

// The caller holds lock_. Both members are emptied first, then the accept loop destroys the
// contents while this thread waits, which is what makes capturing the locals by reference valid.
void FizzServerTransport::CloseAllLocked() {
  std::shared_ptr<Listener> listener = std::move(listener_);
  listener_.reset();
  std::unordered_map<int64_t, std::shared_ptr<TlsServerSocket>> connections;
  connections.swap(connections_);
  RunOnLoopAndWait(accept_loop_, [&listener, &connections] {
    listener.reset();
    connections.clear();
  });
}

// Closes everything, then listens again with the same handler. The chain is replaced first, so
// set-ups that were waiting for lock_ already see the new one.
void FizzServerTransport::ReloadCerts(TrustChainPtr trust_chain) {
  ScopedSpinLocker sl(&lock_);
  trust_chain_ = std::move(trust_chain);
  LOG(INFO) << "Resetting the server for reloading certificates: " << port_.load();
  CloseAllLocked();
  // Not listening yet: the handler's registration uses the new chain.
  if (!request_handler_) return;
  ProtoRpcServer::RequestHandler handler = std::move(request_handler_);
  // A moved-from std::function is not guaranteed to be empty, and StartListeningLocked insists
  // that it is.
  request_handler_ = nullptr;
  StartListeningLocked(std::move(handler));
}

bool FizzServerTransport::WaitUntilListening() {
  std::shared_ptr<Listener> listener;
  {
    ScopedSpinLocker sl(&lock_);
    listener = listener_;
  }
  // No handler has been registered yet, so nothing was posted to wait for.
  if (!listener) return false;
  bool listening = false;
  // Queued behind the Listen task on the same loop, so 'listening' is final when read, and it is
  // read on the thread that writes it.
  RunOnLoopAndWait(accept_loop_, [&listener, &listening] {
    listening = listener->listening;
    listener.reset();  // the last holder lets go on the loop
  });
  return listening;
}

int64_t FizzServerTransport::IdleTimeoutUsecs() const {
  // The msecs setting wins when positive: 1500 msecs with 60 secs gives 1,500,000 usecs. With
  // neither set the result is 0, which turns idle closing off.
  if (server_params_.idle_timeout_msecs > 0) return server_params_.idle_timeout_msecs * 1000LL;
  return std::max<int64_t>(0, server_params_.idle_timeout_secs) * 1000000LL;
}

// Scans the whole table for the oldest last activity, skipping sockets that still owe an answer.
// The caller must hold lock_ and should let the result go after releasing it.
std::shared_ptr<TlsServerSocket> FizzServerTransport::TakeIdlestLocked() {
  auto victim = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->second->unresponded() > 0) continue;
    if (victim == connections_.end() ||
        it->second->last_activity_usecs() < victim->second->last_activity_usecs()) {
      victim = it;
    }
  }
  if (victim == connections_.end()) return nullptr;
  std::shared_ptr<TlsServerSocket> taken = std::move(victim->second);
  connections_.erase(victim);
  return taken;
}

void FizzServerTransport::CheckIdleConnections() {
  const int64_t idle = IdleTimeoutUsecs();
  if (idle <= 0) return;
  std::vector<std::shared_ptr<TlsServerSocket>> gone;
  {
    ScopedSpinLocker sl(&lock_);
    const int64_t now = MonotonicTime::NowUsecs();
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Checked every half time-out, so with 60 seconds a connection is closed roughly 60 to 90
      // seconds after its last activity. One with an unanswered request is kept however old it is.
      if (it->second->unresponded() == 0 && now - it->second->last_activity_usecs() > idle) {
        gone.push_back(std::move(it->second));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!gone.empty()) LOG(INFO) << "Closing " << gone.size() << " idle TLS connections";
  // Destroyed after lock_ is released; the vector exists for this.
  gone.clear();
  std::function<void()> fn = [this] { CheckIdleConnections(); };
  // Wrapped anew for each round, so that muting at shutdown ends the chain.
  muter_.Wrap(&fn);
  driver_->Add(std::move(fn), static_cast<int>(std::max<int64_t>(1, idle / 2000)));
}

int64_t FizzServerTransport::num_connections() {
  ScopedSpinLocker sl(&lock_);
  return static_cast<int64_t>(connections_.size());
}

}  // namespace tarvex::net
