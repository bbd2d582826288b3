// The Paxos controller of one coordination server: builds, owns and
// connects the node's Paxos components (resolver, acceptor, RPC-result
// interceptor, proposer, view health manager, lease manager, peer stub
// cache, a one-thread disk worker), hands them one component context, and
// exports the peer service. To the server it is the replicated log
// (PaxosControllerInterface).
//
// Threads: the interface operations may be called from any thread; they
// only read members written by the constructor and the destructor and
// forward the call. Done functions run where the component answers (the
// proposer's or the acceptor's runner). The destructor mutes the
// controller's muter (the peer services exported with it and the
// garbage-collection closures), waits for callbacks already let through,
// then releases the components in the reverse order of construction and
// the peer stubs, and shuts the event driver down; pending done functions
// are dropped with them. Destroy it from a thread that is not one of the
// driver's workers (checked).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/stub_cache.h"
#include "open_util/thread/callback_muter.h"
#include "zentor/server/paxos/local_paxos.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::net {
class ProtoRpcServer;
}
namespace tarvex::thread {
class EventDriver;
class ThreadPool;
}  // namespace tarvex::thread

namespace tarvex::zentor::server_paxos {

class LeaseManager;

class PaxosController : public PaxosControllerInterface {
 public:
  using Ptr = std::shared_ptr<PaxosController>;
  using StubCache = ComponentContext::StubCache;

  // Takes over `ed` (at least one worker thread). Creates params.paxos_dir
  // and its "acceptor" and "proposer" subdirectories when missing, and
  // exports the peer service on params.rpc_server when it is set.
  // stub_transport_creator replaces the SunRPC transport of the peer stubs'
  // client repository (a harness puts a fault layer around the real one).
  PaxosController(std::shared_ptr<thread::EventDriver> ed, const PaxosControllerParams& params,
                  net::ProtoRpcClientRepository::TransportCreator stub_transport_creator = nullptr);
  ~PaxosController() override;
  PaxosController(const PaxosController&) = delete;
  PaxosController& operator=(const PaxosController&) = delete;

  void Submit(std::shared_ptr<const PaxosValue> value, std::function<void(int64_t)> done_cb) override;
  // The request reaches the proposer only after the view has been
  // re-asserted, and never once the destructor has begun.
  void GarbageCollect(int64_t instance) override;
  void GetChosenInstanceRange(
      std::function<void(std::shared_ptr<const InstanceRange>)> done_cb) override;
  void ReadChosenRecord(int64_t instance,
                        std::function<void(std::shared_ptr<const PaxosValue>)> done_cb) override;

  // The acceptor's mirror of the latest chosen view's supports_grpc.
  bool SupportsGrpc();
  // Exports a new peer service on `server` (with the controller's muter);
  // the server core does so on the server its gRPC server feeds.
  void ExportPaxosServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server);
  void UnExportPaxosServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server);

  std::shared_ptr<thread::EventDriver> ed() const { return ed_; }
  std::shared_ptr<thread::ThreadPool> disk_worker() const { return disk_worker_; }
  std::shared_ptr<const PaxosControllerParams> params() const { return params_; }
  std::shared_ptr<acceptor::Acceptor> acceptor() const { return acceptor_; }
  std::shared_ptr<proposer::Proposer> proposer() const { return proposer_; }
  std::shared_ptr<RpcResultInterceptor> rpc_result_interceptor() const {
    return rpc_result_interceptor_;
  }
  std::shared_ptr<ResolveManager> resolve_manager() const { return resolve_manager_; }
  std::shared_ptr<ViewHealthManager> view_health_manager() const { return view_health_manager_; }
  ComponentContext::PtrConst component_context() const { return component_context_; }

 private:
  void ExportOn(net::ProtoRpcServer* server);

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<thread::ThreadPool> disk_worker_;
  std::shared_ptr<ComponentContext> component_context_;
  std::shared_ptr<const PaxosControllerParams> params_;
  std::shared_ptr<StubCache> stub_cache_;
  thread::CallbackMuter muter_;
  // The components as the managers and the peer service use them.
  LocalPaxos::Ptr local_;
  std::shared_ptr<ResolveManager> resolve_manager_;
  std::shared_ptr<acceptor::Acceptor> acceptor_;
  std::shared_ptr<RpcResultInterceptor> rpc_result_interceptor_;
  std::shared_ptr<proposer::Proposer> proposer_;
  std::shared_ptr<ViewHealthManager> view_health_manager_;
  std::shared_ptr<LeaseManager> lease_manager_;
};

}  // namespace tarvex::zentor::server_paxos
