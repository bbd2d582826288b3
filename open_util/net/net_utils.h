// Socket and address helpers of the network layer: listening, connecting,
// endpoints of a socket, subnets, and the accept back-off of listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"

namespace tarvex::net {

bool IsIpBelongsToSubnet(const std::string& addr, const std::string& subnet,
                         const std::string& netmask, int prefix);
int GetSubnetBits(const std::string& netmask);

class NetUtils {
 public:
  // True when bytes wait unread on the socket 'fd'.
  static bool HasUnreadBytes(int fd);
  static bool IsIPv6Enabled();
  // Listens on 'port' (0: a port of the system's choice) on the wildcard
  // address when 'bind_address' is empty, else on that address.
  static int StartListening(uint16_t port, int backlog, bool blocking,
                            const std::string& bind_address = std::string());
  // The same, -1 on failure with 'error' naming the address, the port and
  // why ("cannot listen on [::1]:22222 (bind): Address already in use")
  // instead of the end of the process.
  static int TryStartListening(uint16_t port, int backlog, bool blocking,
                               const std::string& bind_address, std::string* error);
  static int CreateConnection(const TcpEndpoint::PtrConst& endpoint, bool blocking);
  static TcpEndpoint::PtrConst GetLocalTcpEndpoint(int sock);
  static TcpEndpoint::PtrConst GetRemoteTcpEndpoint(int sock);
  static std::shared_ptr<const TransportEndpoint> GetLocalEndpoint(int sock) {
    return GetLocalTcpEndpoint(sock);
  }
  static int GetSocketError(int sock);

  // How a client's non-blocking connection attempt to addr:port began.
  struct ConnectAttempt {
    // The attempt's socket, -1 when none could be made for the address.
    int fd = -1;
    // connect() failed at once (logged); the socket's pending error tells why.
    bool failed_at_once = false;
  };
  struct ConnectOptions {
    uint32_t ipv6_flowinfo = 0;
    uint32_t ipv6_scope_id = 0;
    bool force_ipv4 = false;
    // Called on an IPv6 socket before connecting (binding a source address).
    std::function<void(int fd)> prepare_v6_socket;
  };
  // Opens a non-blocking, close-on-exec IPv6 socket (an IPv4 one when IPv6
  // sockets are missing or forced, for IPv4-mapped or IPv4-compatible
  // addresses only) and starts connecting it.
  static ConnectAttempt StartConnect(const Ip6Address& addr, uint16_t port,
                                     const ConnectOptions& options);
  // Kinds of a finished attempt's pending error (SO_ERROR).
  enum class ConnectResult { kConnected, kRefused, kTimedOut, kOtherError };
  static ConnectResult FinishConnect(int fd);

  // What decides the one alarm of a reconnecting client.
  struct ClientAlarmInputs {
    // When an idle connection is to be closed; 0 when none is idle.
    int64_t idle_close_usecs = 0;
    // The earliest deadline of the waiting calls; 0 when none has one.
    int64_t earliest_deadline_usecs = 0;
    // Calls wait while there is neither a connection nor an attempt.
    bool retry_pending = false;
    // The last connection ended by the peer or by the idle close.
    bool retry_at_once = false;
    int32_t min_retry_msecs = 0;
    // The pause grows to half the time left before the earliest deadline.
    bool adaptive_retry = false;
  };
  // The alarm's time in microseconds (of the clock of 'now_usecs'); 0 or
  // less for none.
  static int64_t NextClientAlarmUsecs(const ClientAlarmInputs& in, int64_t now_usecs);
};

// The pauses of a listener whose accepts fail because the process or the
// system is out of descriptors or memory: a level-triggered listener would
// otherwise wake again at once, spinning and logging. Owned by one
// listener, used from its one thread.
class AcceptBackoff {
 public:
  // EMFILE, ENFILE, ENOBUFS, ENOMEM.
  static bool IsResourceError(int err);
  // The pause after one more such failure: from
  // --tcp_server_accept_backoff_min_msecs, doubling up to ..._max_msecs.
  int NextPauseMsecs();
  // After an accept succeeded.
  void Reset() { pause_msecs_ = 0; }
  // After a resource error 'err': stops watching the listening 'fd' on
  // 'loop', logs once, and after the next pause runs 'rearm' (which
  // registers the listener again) on 'loop', wrapped by 'muter'.
  void Pause(thread::EventDriverInterface* loop, int fd, const std::string& listener, int err,
             const thread::CallbackMuter& muter, std::function<void()> rearm);

 private:
  int pause_msecs_ = 0;
};

}  // namespace tarvex::net
