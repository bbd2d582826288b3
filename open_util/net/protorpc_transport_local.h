// In-process ProtoRpc transport: a server transport publishes a request
// function under a name; client transports find it there. The frame buffer
// is handed over as it is, in both directions.
//
// SendRequest may be called on any thread; the server's handling, the answer,
// the time-out and a "not found" report all run later on the client's event
// driver, never inside SendRequest. Each request's done callback runs once,
// whichever of answer and timer comes first. Destroying either side mutes its
// callbacks and waits for running ones: pending requests of a destroyed
// client are dropped without their done callback; a request whose server is
// destroyed before answering ends only by its timer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

class ServerFuncRegistry {
 public:
  using RespondFn = std::function<void(ZeroCopyBuffer::Ptr response)>;
  using RequestFn = std::function<void(ZeroCopyBuffer::Ptr request, RespondFn respond)>;

  static ServerFuncRegistry* Singleton();

  void Register(const std::string& name, RequestFn fn);
  void Remove(const std::string& name);
  // The function under `name` (empty when none) and the version read.
  std::pair<RequestFn, int64_t> Lookup(const std::string& name) const;
  int64_t version() const;

 private:
  mutable thread::SpinLock lock_;
  std::unordered_map<std::string, RequestFn> functions_;
  int64_t version_ = 0;
};

class ServerProtoRpcTransportLocal : public ProtoRpcServer::Transport {
 public:
  explicit ServerProtoRpcTransportLocal(std::string name);
  ~ServerProtoRpcTransportLocal() override;

  bool IsLocalClient() override { return true; }
  uint16_t ListenPort() const override { return 0; }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override;
  void Start();

 private:
  void HandleRequest(ZeroCopyBuffer::Ptr request, ServerFuncRegistry::RespondFn respond);
  // Hands the response to the client; 'respond' must be set.
  void SendResponse(ZeroCopyBuffer::Ptr response, ServerFuncRegistry::RespondFn respond);

  thread::CallbackMuter muter_;
  const std::string name_;
  ProtoRpcServer::RequestHandler request_handler_;
};

class ClientProtoRpcTransportLocal : public ProtoRpcClient::Transport {
 public:
  ClientProtoRpcTransportLocal(std::string server_name, std::shared_ptr<thread::EventDriver> ed);
  ~ClientProtoRpcTransportLocal() override;

  bool IsLocalServer() override { return true; }
  std::string ServerDescription() const override { return "local"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry,
                   ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb trace,
                   const std::string& service_name, const std::string& method_name) override;

 private:
  void HandleResponse(int64_t request_id, ZeroCopyBuffer::Ptr response,
                      const ProtoRpcClient::DoneCb& done, int64_t timer_id);

  thread::CallbackMuter muter_;
  const std::string server_name_;
  std::shared_ptr<thread::EventDriver> ed_;
  thread::SpinLock lock_;
  int64_t next_request_id_ = 0;
  std::unordered_set<int64_t> request_id_set_;
  ServerFuncRegistry::RequestFn cached_fn_;
  int64_t cached_version_ = 0;
};

}  // namespace tarvex::net
