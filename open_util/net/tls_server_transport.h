#pragma once

// ProtoRpc server transport over our own TLS 1.3 sockets: one listening
// port on an accept loop, one TlsServerSocket per accepted connection
// (mutual TLS against the trust chain's roots), and ReloadCerts closing
// every connection and listening again on the same port.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "open_util/net/protorpc_server.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/tls_socket.h"
#include "open_util/net/tls_transport_interface.h"

namespace tarvex::net {

class FizzServerTransport : public ProtoRpcServer::Transport, public TLSTransportInterface {
 public:
  // Does not listen before RegisterRequestHandler. Listens on the server's
  // bind address (as its SunRPC listener: --sunrpc_server_bind_address when
  // the parameters name none; empty for every address). Port 0 takes a free
  // port, kept across reloads (ListenPort() answers it once bound).
  FizzServerTransport(int listen_port, SunRpcServer::Params server_params,
                      SunRpcConnection::Params connection_params, TrustChainPtr trust_chain,
                      std::shared_ptr<EventDriver> driver);
  ~FizzServerTransport() override;

  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return static_cast<uint16_t>(port_.load()); }
  // Call exactly once; listening starts on the accept loop.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override;
  void ReloadCerts(TrustChainPtr trust_chain) override;

  // Waits until the listen request posted so far has been carried out;
  // false when the port could not be bound or listened on.
  bool WaitUntilListening();
  int64_t num_connections();

 private:
  // A listening descriptor registered on the accept loop; made, used and
  // destroyed there.
  struct Listener {
    EventDriver* loop = nullptr;
    int fd = -1;
    bool listening = false;
    ~Listener();
  };

  void StartListeningLocked(ProtoRpcServer::RequestHandler handler);
  void Listen(const std::shared_ptr<Listener>& listener);
  void OnAcceptable(const std::weak_ptr<Listener>& listener);
  // On the accept loop: hands the descriptor to a driver thread.
  void ConnectionAccepted(int fd, const std::string& address);
  void AcceptError(const std::string& why);
  // Out of descriptors or memory: stops watching the listener for a while.
  void PauseAccepting(const std::shared_ptr<Listener>& listener, int err);
  // Closes connections idle (nothing unanswered) past the server's idle
  // time-out, then runs again after half of it.
  void CheckIdleConnections();
  // The connection idle longest, taken out of connections_; null when all
  // are busy. Holds lock_.
  std::shared_ptr<TlsServerSocket> TakeIdlestLocked();
  int64_t IdleTimeoutUsecs() const;
  void SetUpConnection(int fd, const std::string& address);
  void DestroyConnection(int64_t connection_id);
  // Drops the listener and every connection on the accept loop.
  void CloseAllLocked();

  std::atomic<int> port_;
  SunRpcServer::Params server_params_;
  SunRpcConnection::Params connection_params_;
  std::shared_ptr<EventDriver> driver_;
  EventDriver* accept_loop_;
  SpinLock lock_;
  ProtoRpcServer::RequestHandler request_handler_;
  TrustChainPtr trust_chain_;
  std::shared_ptr<Listener> listener_;
  std::unordered_map<int64_t, std::shared_ptr<TlsServerSocket>> connections_;
  int64_t counter_ = 0;
  AcceptBackoff accept_backoff_;  // on the accept loop
  bool idle_checks_started_ = false;
  CallbackMuter muter_;
};

}  // namespace tarvex::net
