// What the proposer reaches outside itself: its runner and clock, its
// durable proposal number, the local acceptor, endpoint resolution, the peer
// stubs and the RPC result interceptor. MakeProposerEnv builds it from the
// controller's component context; tests and harnesses fill it with doubles.
//
// Threads: every function may be called from the proposer's runner; the
// callbacks they are given may run on any thread (the proposer re-posts
// them to its runner). None of them may run its callback after the
// callee's destruction began; dropping a callback uncalled is allowed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/paxos/base/paxos.pb.h"

namespace tarvex::zentor::server_paxos {
struct ComponentContext;
class RpcResultInterceptor;
namespace stub {
class StubInterface;
}
}  // namespace tarvex::zentor::server_paxos

namespace tarvex::zentor::server_paxos::proposer {

// The proposer's durable proposal number: one int64 under key 0.
class DurableProposal {
 public:
  virtual ~DurableProposal() = default;
  // done(found, number); number is 0 when absent.
  virtual void Lookup(std::function<void(bool, int64_t)> done) = 0;
  // done runs once the number is durable; a later Lookup sees it at once.
  virtual void Update(int64_t number, std::function<void()> done) = 0;
};

// The durable proposal under "<proposer dir>/durable_proposal": a durable
// sharded map over a write-ahead log over a WAL file system, recovered in
// the constructor (which blocks until then).
std::shared_ptr<DurableProposal> OpenDurableProposal(
    const std::shared_ptr<const ComponentContext>& context, const std::string& proposer_dir);

struct ProposerEnv {
  using ResolveMap = std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>>;
  using ResolveDoneCb = std::function<void(std::shared_ptr<const ResolveMap>)>;
  using AcceptorStateCb = std::function<void(std::shared_ptr<const InstanceRange>,
                                             std::shared_ptr<const ViewDescriptor>)>;

  // Single-threaded (MaxConcurrency (1, false)); every proposer step runs on it.
  std::shared_ptr<thread::ClosureRunner> runner;
  // The lane of a member (or the spare): a serial runner on which the
  // proposer's calls to that node run, in the order they were handed over,
  // while other nodes' lanes run at the same time. Called on the runner
  // only. Empty: every call runs in place on the runner, one after another.
  std::function<std::shared_ptr<thread::ClosureRunner>(int64_t)> send_runner;
  // Monotonic microseconds: retry windows, the last acceptance time.
  std::function<int64_t()> clock_usecs;
  std::shared_ptr<DurableProposal> durable_proposal;
  // The local acceptor's instance range and latest chosen view (or null).
  std::function<void(AcceptorStateCb)> get_acceptor_state;
  // Asks the local acceptor to catch up from a node (source, its range, its
  // max chosen instance).
  std::function<void(int64_t, std::shared_ptr<const InstanceRange>, int64_t)> schedule_catchup;
  // Every requested id has an entry; null endpoint where unresolved.
  std::function<void(std::shared_ptr<const std::vector<int64_t>>, ResolveDoneCb)> resolve;
  // The view's node ids (not the spare).
  std::function<void(std::shared_ptr<const ViewDescriptor>, ResolveDoneCb)> resolve_view;
  // A stub for the endpoint (one of its connections at random).
  std::function<std::shared_ptr<stub::StubInterface>(std::shared_ptr<const net::TcpEndpoint>)>
      fetch_stub;
  std::function<std::shared_ptr<RpcResultInterceptor>()> interceptor;
};

// The controller's environment: a component of concurrency 1 of the
// context's event driver, one more per node it sends to (the lanes), the
// monotonic clock, OpenDurableProposal, and the
// acceptor, resolve manager, stub cache and interceptor of the context (each
// read at the moment of use; a component already released drops the call,
// so the operation waiting on it stays until the proposer goes).
ProposerEnv MakeProposerEnv(const std::shared_ptr<const ComponentContext>& context,
                            const std::string& proposer_dir);

}  // namespace tarvex::zentor::server_paxos::proposer
