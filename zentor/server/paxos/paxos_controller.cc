/*
 * Builds a node's Paxos components in a fixed order, wires them through one context of getters,
 * and forwards the log operations to them. Submissions go straight to the proposer, reads and
 * range queries to the acceptor, while a garbage collection first passes through the view health
 * manager. Peer calls enter through the exported service, which is given local_ and the context.
 * One muter covers that service and the garbage-collection closures, so the destructor can silence
 * and drain both before releasing the components. The getters capture the controller itself, so
 * the context is usable only while the controller lives.
 */
#include "zentor/server/paxos/paxos_controller.h"

#include <glog/logging.h>

#include <utility>

#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/thread_pool.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/lease_manager.h"
#include "zentor/server/paxos/paxos_service_impl.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/resolve_manager.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"
#include "zentor/server/paxos/stub/stub.h"
#include "zentor/server/paxos/view_health_manager.h"

namespace tarvex::zentor::server_paxos {

namespace {

void MaybeCreatePaxosDir(const std::string& dir) {
  if (PaxosUtils::DirExists(dir)) return;
  LOG(INFO) << "Creating the directory " << dir << " as it doesn't already exist.";
  PaxosUtils::MaybeCreateDir(dir);
}

}  // namespace

PaxosController::PaxosController(
    std::shared_ptr<thread::EventDriver> ed, const PaxosControllerParams& params,
    net::ProtoRpcClientRepository::TransportCreator stub_transport_creator)
    : ed_(std::move(ed)),
      disk_worker_(std::make_shared<thread::ThreadPool>(1)),
      component_context_(std::make_shared<ComponentContext>()),
      params_(std::make_shared<const PaxosControllerParams>(params)) {
  CHECK(ed_);
  if (ed_->WorkerKernelThreadIds().empty()) LOG(FATAL) << "Check failed: ed_->WorkerCount() ";
  // The getters are installed before the components are built because each manager, the acceptor
  // and the proposer take the context in their constructors. A getter reads its member when
  // called, so a constructor below must not count on a component that is built after it.
  component_context_->params_getter = [this] { return this->params(); };
  component_context_->ed_getter = [this] { return this->ed(); };
  component_context_->disk_worker_getter = [this] { return disk_worker(); };

  if (!stub_transport_creator) {
    stub_transport_creator = &net::ProtoRpcClientRepository::SunRpcTransportCreator;
  }
  auto client_repository = std::make_shared<net::ProtoRpcClientRepository>(
      ed_, -1, std::move(stub_transport_creator), -1);
  // Checked before any directory is made, so a missing port ends the process without touching
  // paxos_dir.
  if (params_->grpc_server_port == 0) LOG(FATAL) << "Check failed: zentor_grpc_server_port ";
  LOG(INFO) << "Communication to server using grpc on port : " << params_->grpc_server_port;
  auto stub_context = std::make_shared<stub::StubContext>();
  stub_context->client_repository = std::move(client_repository);
  stub_context->grpc_client_repository = params_->grpc_client_repository;
  stub_context->grpc_server_port = params_->grpc_server_port;
  stub_context->clock_fn = [] { return thread::MonotonicUsecs(); };
  stub_cache_ = std::make_shared<StubCache>(nullptr, std::move(stub_context),
                                            &stub::Stub::CreatePtr, nullptr, 1);
  component_context_->stub_cache_getter = [this] { return stub_cache_; };
  component_context_->acceptor_getter = [this] { return acceptor(); };
  component_context_->proposer_getter = [this] { return proposer(); };
  component_context_->rpc_result_interceptor_getter = [this] { return rpc_result_interceptor(); };
  component_context_->resolve_manager_getter = [this] { return resolve_manager(); };
  component_context_->view_health_manager_getter = [this] { return view_health_manager(); };
  local_ = MakeContextLocalPaxos(component_context_);

  // The parent comes before its children: with paxos_dir "/data/paxos" the acceptor then gets
  // "/data/paxos/acceptor" and the proposer "/data/paxos/proposer".
  MaybeCreatePaxosDir(params_->paxos_dir);
  resolve_manager_ = std::make_shared<ResolveManager>(component_context_);

  const std::string acceptor_dir = params_->paxos_dir + "/acceptor";
  MaybeCreatePaxosDir(acceptor_dir);
  acceptor_ = std::make_shared<acceptor::Acceptor>(component_context_, acceptor_dir,
                                                   params_->form_cluster);
  rpc_result_interceptor_ = std::make_shared<RpcResultInterceptor>();

  const std::string proposer_dir = params_->paxos_dir + "/proposer";
  MaybeCreatePaxosDir(proposer_dir);
  proposer_ = std::make_shared<proposer::Proposer>(component_context_, proposer_dir);

  // The null runner and clock select the defaults of MakeManagerRunner and ManagerClock.
  view_health_manager_ =
      std::make_shared<ViewHealthManager>(component_context_, ManagerEnv{local_, nullptr, nullptr});
  lease_manager_ =
      std::make_shared<LeaseManager>(component_context_, ManagerEnv{local_, nullptr, nullptr});

  LOG(INFO) << "Read supports_grpc from Acceptor : " << (acceptor_->supports_grpc() ? 1 : 0)
            << " paxos_supports_grpc : " << (acceptor_->paxos_supports_grpc() ? 1 : 0);
  // Exported last, because a peer call may arrive as soon as the service is known to the server,
  // and by then the components it needs exist.
  ExportOn(params_->rpc_server);
}

PaxosController::~PaxosController() {
  LOG(INFO) << "Destroying PaxosController on node " << params_->node_id;
  // Muting first keeps new peer calls and garbage-collection closures out; the wait then lets
  // those already running finish while their components still exist. Releasing anything before the
  // wait could pull a component from under a running callback.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (params_->rpc_server) {
    params_->rpc_server->UnexportService(PaxosRpcService::descriptor()->full_name());
  }
  lease_manager_.reset();
  view_health_manager_.reset();
  proposer_.reset();
  rpc_result_interceptor_.reset();
  acceptor_.reset();
  resolve_manager_.reset();
  // Calls still in flight hold the driver; stopped here, on the owner's
  // thread, its last reference is never dropped on one of its own workers.
  stub_cache_.reset();
  ed_->Shutdown();
}

void PaxosController::ExportOn(net::ProtoRpcServer* server) {
  // Each export makes a new service object, but they all share the context, local_ and muter_, so
  // muting once silences every exported service.
  if (!server) return;
  server->ExportService(std::make_shared<PaxosServiceImpl>(component_context_, local_), &muter_,
                        nullptr);
}

void PaxosController::ExportPaxosServiceInterface(
    const std::shared_ptr<net::ProtoRpcServer>& server) {
  CHECK(server);
  ExportOn(server.get());
}

// Needed for each server passed to ExportPaxosServiceInterface, before the controller is
// destroyed: the destructor unexports from params_->rpc_server only, and the export holds a
// pointer to muter_.
void PaxosController::UnExportPaxosServiceInterface(
    const std::shared_ptr<net::ProtoRpcServer>& server) {
  CHECK(server);
  server->UnexportService(PaxosRpcService::descriptor()->full_name());
}

void PaxosController::Submit(std::shared_ptr<const PaxosValue> value,
                             std::function<void(int64_t)> done_cb) {
  CHECK(value);
  CHECK(done_cb);
  proposer_->SubmitClientRecord(value->header, value->client_value,
                                [done_cb = std::move(done_cb)](bool success, int64_t instance) {
                                  // done_cb takes only an instance and can't carry a failure, so
                                  // chosen false stops the process here; (true, 42) becomes
                                  // done_cb(42).
                                  CHECK(success);
                                  done_cb(instance);
                                });
}

void PaxosController::GarbageCollect(int64_t instance) {
  std::function<void()> collect = [this, instance] {
    proposer_->SubmitGarbageCollectionRequest(instance);
  };
  // Must come before the move below, so that the view health manager holds the wrapped closure.
  // Once the destructor has muted, running that closure does nothing; unwrapped, a late one would
  // reach proposer_ through a controller already gone.
  muter_.Wrap(&collect);
  view_health_manager_->ReassertView(std::move(collect));
}

void PaxosController::GetChosenInstanceRange(
    std::function<void(std::shared_ptr<const InstanceRange>)> done_cb) {
  // The acceptor answers with its whole state; the view and the lease are discarded here.
  acceptor_->GetAcceptorState(
      [done_cb = std::move(done_cb)](std::shared_ptr<const InstanceRange> range,
                                     std::shared_ptr<const ViewDescriptor>,
                                     acceptor::Acceptor::LeaseState::PtrConst) { done_cb(range); });
}

void PaxosController::ReadChosenRecord(
    int64_t instance, std::function<void(std::shared_ptr<const PaxosValue>)> done_cb) {
  acceptor_->ReadChosenRecord(instance, std::move(done_cb));
}

// Like the operations above, this uses its component without a null test: the pointer is set from
// the constructor until the destructor, so callers must have stopped before destruction begins.
bool PaxosController::SupportsGrpc() { return acceptor_->supports_grpc(); }

}  // namespace tarvex::zentor::server_paxos
