// Controller::HttpHandler: the coordination server's own pages on its
// embedded HTTP server: the status page "/", the master lookup
// "/lookup_master", the lock-holder query "/master/locks" and
// "/close_session", which closes the session of a program on this node.
// Every node answers every page; none forwards to the master. The pages
// that need the master locate it first, through the server's own
// coordination client.
//
// Threads: requests arrive on the HTTP server's threads; every handler and
// every master-lookup answer is re-posted to the controller's serial
// runner, so the pages read the controller and its database between two
// request tasks, without a lock.
//
// Callbacks after destruction: every registered handler and lookup answer
// is wrapped by the controller's muter: once the controller has muted it,
// nothing of the handler runs, and a lookup still in flight completes
// without answering its request. The handler does not unregister its
// pages; the controller, which owns it, outlives its HTTP server's use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/http_rpc.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/controller.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::net {
class HttpServer;
}

namespace tarvex::zentor::server {

class Controller::HttpHandler {
 public:
  // What the pages ask of the server's own coordination client.
  class MasterClient {
   public:
    using GetMasterDone = std::function<void(std::shared_ptr<const stub::GetMasterResult> result,
                                             ErrorProto::Type error, std::shared_ptr<const std::string> detail)>;
    virtual ~MasterClient() = default;
    // The master's HTTP endpoint when the client knows it, else null.
    virtual std::shared_ptr<const stub::GetMasterResult> GetMasterHttpEndpoint() = 0;
    // The last master incarnation id the client knows.
    virtual int64_t last_master_incarnation_id() const = 0;
    // Sends GetMaster to the client's coordination server; `done` runs
    // once, on any thread (result null on failure).
    virtual void GetMaster(const stub::GetMasterArg& arg, GetMasterDone done) = 0;
    // Closes the session; returns before the close completes.
    virtual void CloseSession(int64_t session_id) = 0;
  };

  // The located master (null when the lookup failed), the lookup's error
  // and its detail (possibly null).
  using AfterMasterHandler =
      std::function<void(net::HttpRpc::Ptr rpc, std::shared_ptr<const stub::GetMasterResult> master,
                         ErrorProto::Type error, std::shared_ptr<const std::string> detail)>;

  // Registers "/", "/lookup_master", "/master/locks" and "/close_session"
  // on `http_server`. `controller` owns the handler and outlives it.
  HttpHandler(Controller* controller, net::HttpServer* http_server, std::shared_ptr<MasterClient> client);

  HttpHandler(const HttpHandler&) = delete;
  HttpHandler& operator=(const HttpHandler&) = delete;

  // Locates the master, then calls `handler` on the serial runner.
  void InvokeHttpHandlerAfterLocatingMaster(net::HttpRpc::Ptr rpc, AfterMasterHandler handler);

  // The pages, after the master lookup.
  void DefaultHandlerAfterMasterLocated(net::HttpRpc::Ptr rpc, std::shared_ptr<const stub::GetMasterResult> master,
                                        ErrorProto::Type error, std::shared_ptr<const std::string> detail);
  void GetZentorMasterDetailsHandler(net::HttpRpc::Ptr rpc, std::shared_ptr<const stub::GetMasterResult> master,
                                     ErrorProto::Type error, std::shared_ptr<const std::string> detail);
  void GetLockDetailsHttpHandler(net::HttpRpc::Ptr rpc, std::shared_ptr<const stub::GetMasterResult> master,
                                 ErrorProto::Type error, std::shared_ptr<const std::string> detail);
  // One entry per requested name, in request order.
  std::shared_ptr<stub::ZentorLockInfoResp> GetLockInfoFromDb(const stub::ZentorLockInfoReq& request) const;
  // Refused unless state-changing pages are on, the request is a POST and
  // the peer is on loopback.
  void CloseSessionHttpHandler(net::HttpRpc::Ptr rpc);

  // This node's "ip:port" in the status page's links.
  std::string LocalEndpointText() const;

 private:
  // Registers `handler` wrapped by the controller's muter and posted to its
  // serial runner.
  void Register(net::HttpServer* http_server, const std::string& uri, std::function<void(net::HttpRpc::Ptr)> handler);
  void RegisterAfterMaster(net::HttpServer* http_server, const std::string& uri,
                           void (HttpHandler::*page)(net::HttpRpc::Ptr, std::shared_ptr<const stub::GetMasterResult>,
                                                     ErrorProto::Type, std::shared_ptr<const std::string>));

  Controller* const controller_;
  const std::shared_ptr<MasterClient> client_;
};

}  // namespace tarvex::zentor::server
