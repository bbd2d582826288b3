// ProtoRpc client transport over our own TLS 1.3 socket: request ids, a
// waiting list while connecting, one alarm for every deadline, reconnects
// with exponential back-off, and ReloadCerts.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/tls_socket.h"
#include "open_util/net/tls_transport_interface.h"

DECLARE_int64(fizz_client_starting_backoff_interval_msecs);
DECLARE_int64(fizz_client_transport_exponential_backoff_max_value_secs);

namespace tarvex::net {

// Methods may be called from several threads; lock_ guards the changing state. Private methods
// that take a ScopedSpinLocker expect it to hold lock_ and use it to delay callbacks until
// release.
class FizzClientTransport : public ProtoRpcClient::Transport, public TLSTransportInterface {
 public:
  // One call, shared by in_flight_, heap_ and waiting_. Emptying done marks it as answered in all
  // three at once.
  struct RpcContext {
    int64_t rpc_id = -1;
    ZeroCopyBuffer::Ptr request;
    ProtoRpcClient::DoneCb done;  // empty once answered
    int64_t deadline = -1;        // msecs of the coarse monotonic clock
    // Reversed on purpose: the standard heap puts the largest element first, so with deadlines
    // 300, 100 and 200 the front is 100.
    static bool DeadlineIsGreater(const std::shared_ptr<RpcContext>& a,
                                  const std::shared_ptr<RpcContext>& b) {
      return a->deadline > b->deadline;
    }
  };

  FizzClientTransport(const std::string& server_address, SunRpcConnection::Params params,
                      TrustChainPtr trust_chain, std::shared_ptr<EventDriver> driver);
  ~FizzClientTransport() override;

  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override;
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb trace, const std::string& service_name,
                   const std::string& method_name) override;
  void ReloadCerts(TrustChainPtr trust_chain) override;

  // For tests.
  int64_t backoff_msecs();
  int64_t current_connection_id();

 private:
  using Ctx = std::shared_ptr<RpcContext>;
  struct ConnectionState {
    std::unique_ptr<TlsClientSocket> socket;
    // While true, frames go to waiting_ instead of the socket.
    bool connect_in_progress = true;
  };

  // Acts only if connection_id is still current. With backoff it drops the connection and
  // schedules itself again; without, it fails the pending calls and connects anew.
  void ResetConnection(int64_t connection_id, bool backoff, const thread::ScopedSpinLocker& sl);
  // Needs lock_ held and a connected conn_.
  void WriteContext(const Ctx& ctx);
  void WriteWaitingList();
  void ProcessRpcResponse(int64_t connection_id, int64_t rpc_id, ZeroCopyBuffer::Ptr response);
  void InvokeResponseCallbackIfActive(const Ctx& ctx, ProtoRpcStatus::Type status,
                                      const std::string& error, ZeroCopyBuffer::Ptr response,
                                      const thread::ScopedSpinLocker& sl);
  // now must come from the same millisecond clock as the deadlines.
  void ProcessDeadlineQueue(int64_t now, const thread::ScopedSpinLocker& sl);
  void DeadlineAlarmHandler();
  std::function<void()> Repost(std::function<void()> fn);

  TcpEndpoint::PtrConst server_;
  std::string server_text_;
  SunRpcConnection::Params params_;
  TrustChainPtr trust_chain_;
  std::shared_ptr<EventDriver> driver_;
  SpinLock lock_;
  CallbackMuter muter_;
  bool initialized_ = false;
  // Source of both call ids and connection ids; it only grows.
  int64_t counter_ = 0;
  // Null before first use and during back-off.
  std::unique_ptr<ConnectionState> conn_;
  // 0 until the first connection; replaced when a new one starts, not when the old one fails.
  int64_t connection_id_ = 0;
  std::unordered_map<int64_t, Ctx> in_flight_;
  // A heap with the earliest deadline first; it may still hold answered calls.
  std::vector<Ctx> heap_;
  std::deque<Ctx> waiting_;
  // Below 1 when no alarm is set.
  int64_t alarm_deadline_ = -1;
  int64_t alarm_id_ = -1;
  // The last back-off step in milliseconds, without the random part; 0 after a response.
  int64_t backoff_ = 0;
  // Why the current connection failed; the error text of the calls it fails.
  std::string last_error_;
};

}  // namespace tarvex::net
