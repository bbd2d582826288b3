/*
 * Wires a proposer to the rest of its controller by turning the getters of a ComponentContext into
 * the function objects of a ProposerEnv, which the Proposer constructor at the end passes on to
 * the constructor that does the work. The lambdas for the acceptor, resolve manager, stub cache
 * and interceptor hold the context and ask it again on each call, so a component that has gone
 * away is noticed at that moment. The event driver is fetched once and kept by the lane function.
 */
#include "zentor/server/paxos/proposer/proposer_env.h"

#include <glog/logging.h>

#include <unordered_map>
#include <utility>

#include "open_util/net/stub_cache.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/paxos_controller_interface.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/resolve_manager.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::proposer {

ProposerEnv MakeProposerEnv(const std::shared_ptr<const ComponentContext>& context,
                            const std::string& proposer_dir) {
  std::shared_ptr<thread::EventDriver> ed = context->ed_getter();
  CHECK(ed);
  // The constructor waits for the durable proposal, answered on this driver.
  CHECK(!ed->IsWorkerThread() || ed->MaxConcurrency().first > 1)
      << "Num worker threads in ed is " << ed->MaxConcurrency().first;
  ProposerEnv env;
  // Concurrency 1 makes this runner serial, which is what lets the lane map below do without a
  // lock.
  env.runner = thread::EventDriver::EncapsulateComponent(
      ed, ed->CreateComponent(1, false, "", false), true);
  // Touched on the proposer's runner only.
  auto lanes = std::make_shared<std::unordered_map<int64_t, std::shared_ptr<thread::ClosureRunner>>>();
  // The map sits behind a shared pointer because copying a std::function copies its captures: the
  // copies must find the same lanes, or one node could get two of them and lose the order of its
  // calls.
  env.send_runner = [ed, lanes](int64_t node_id) {
    // operator[] inserts an empty pointer for a node seen for the first time, and the reference
    // lets the code below fill that slot in place.
    std::shared_ptr<thread::ClosureRunner>& lane = (*lanes)[node_id];
    if (!lane) {
      lane = thread::EventDriver::EncapsulateComponent(ed, ed->CreateComponent(1, false, "", false),
                                                       true);
    }
    return lane;
  };
  env.clock_usecs = &thread::MonotonicUsecs;
  env.durable_proposal = OpenDurableProposal(context, proposer_dir);
  env.get_acceptor_state = [context](ProposerEnv::AcceptorStateCb cb) {
    std::shared_ptr<acceptor::Acceptor> acceptor = context->acceptor_getter();
    // Released first while the controller goes away: the round just stops.
    if (!acceptor) return;
    // The acceptor reports its lease state as a third argument; AcceptorStateCb has no place for
    // it, so it is dropped here.
    acceptor->GetAcceptorState(
        [cb = std::move(cb)](std::shared_ptr<const InstanceRange> range,
                             std::shared_ptr<const ViewDescriptor> view,
                             acceptor::Acceptor::LeaseState::PtrConst) {
          cb(std::move(range), std::move(view));
        });
  };
  env.schedule_catchup = [context](int64_t source, std::shared_ptr<const InstanceRange> range,
                                   int64_t max_in_source) {
    std::shared_ptr<acceptor::Acceptor> acceptor = context->acceptor_getter();
    // There is no callback to report to, so without an acceptor the request simply disappears.
    if (acceptor) acceptor->ScheduleCatchup(source, std::move(range), max_in_source);
  };
  env.resolve = [context](std::shared_ptr<const std::vector<int64_t>> ids,
                          ProposerEnv::ResolveDoneCb cb) {
    std::shared_ptr<ResolveManager> resolver = context->resolve_manager_getter();
    // Returning here destroys cb uncalled, which the contract of ProposerEnv permits.
    if (!resolver) return;
    resolver->Resolve(std::move(ids), std::move(cb));
  };
  env.resolve_view = [context](std::shared_ptr<const ViewDescriptor> view,
                               ProposerEnv::ResolveDoneCb cb) {
    std::shared_ptr<ResolveManager> resolver = context->resolve_manager_getter();
    if (!resolver) return;
    resolver->ResolveView(std::move(view), std::move(cb));
  };
  env.fetch_stub = [context](std::shared_ptr<const net::TcpEndpoint> endpoint)
      -> std::shared_ptr<stub::StubInterface> {
    std::shared_ptr<ComponentContext::StubCache> cache = context->stub_cache_getter();
    // This function has to return something, so a released cache shows up as a null stub.
    return cache ? cache->FetchStub(std::move(endpoint), -1) : nullptr;
  };
  env.interceptor = [context] { return context->rpc_result_interceptor_getter(); };
  return env;
}

// The context is copied, not moved, into the first argument: the order in which arguments are
// initialised is unspecified, and a move could leave MakeProposerEnv with an empty pointer.
Proposer::Proposer(std::shared_ptr<const ComponentContext> context,
                   const std::string& proposer_dir)
    : Proposer(context, MakeProposerEnv(context, proposer_dir)) {}

}  // namespace tarvex::zentor::server_paxos::proposer
