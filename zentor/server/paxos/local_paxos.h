// The local acceptor, proposer and RPC-result interceptor as the controller's
// managers and the peer service use them, and what a manager runs on.
//
// The controller hands each manager a LocalPaxos over the component
// context's getters (MakeContextLocalPaxos), which reaches the components
// anew at each call; tests hand them doubles. Every time the managers read
// or compare is on one clock, ManagerEnv::clock_usecs (monotonic by
// default); LocalPaxos reports times on that clock too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace google::protobuf {
class Closure;
}
namespace tarvex::net {
class ProtoRpc;
}
namespace tarvex::thread {
class ClosureRunner;
}

namespace tarvex::zentor::server_paxos {

// The lease the local acceptor granted: the holder and the expiry on the
// managers' clock (microseconds).
struct AcceptorLease {
  int64_t holder_node_id = -1;
  int64_t expiry_usecs = 0;
};

// Threads: any method may be called from any thread. Done functions run on
// the answering component's thread, once; a component that is gone (the
// controller is being destroyed) drops the call and never runs its done
// function.
class LocalPaxos {
 public:
  using Ptr = std::shared_ptr<LocalPaxos>;
  using PaxosValue = PaxosControllerInterface::PaxosValue;
  using StateCb = std::function<void(std::shared_ptr<const InstanceRange>,
                                     std::shared_ptr<const ViewDescriptor>,
                                     std::shared_ptr<const AcceptorLease>)>;
  using ChosenCb = std::function<void(bool chosen, int64_t instance)>;
  using Done = google::protobuf::Closure*;

  virtual ~LocalPaxos() = default;

  // The acceptor.
  // Instance range, latest chosen view (null: none) and lease (null: none).
  virtual void GetAcceptorState(StateCb done) = 0;
  virtual void NotifyMastershipAcquisition() = 0;
  // Mirrors of the latest chosen view's flags; read without a lock.
  virtual bool SupportsGrpc() = 0;
  virtual bool PaxosSupportsGrpc() = 0;
  virtual void ReadChosenRecord(int64_t instance,
                                std::function<void(std::shared_ptr<const PaxosValue>)> done) = 0;
  // The peer calls: the acceptor fills the result and runs done once.
  virtual void ServePrepare(net::ProtoRpc* rpc, const PrepareArg* arg, PrepareResult* result,
                            Done done) = 0;
  virtual void ServeAccept(net::ProtoRpc* rpc, const AcceptArg* arg, AcceptResult* result,
                           Done done) = 0;
  virtual void ServeMarkChosen(net::ProtoRpc* rpc, const MarkChosenArg* arg,
                               MarkChosenResult* result, Done done) = 0;
  virtual void ServePullChosenInstance(net::ProtoRpc* rpc, const PullChosenInstanceArg* arg,
                                       PullChosenInstanceResult* result, Done done) = 0;
  virtual void ServeGarbageCollect(net::ProtoRpc* rpc, const GarbageCollectArg* arg,
                                   GarbageCollectResult* result, Done done) = 0;

  // The proposer.
  virtual void SubmitBecomeMasterRecord(ChosenCb done) = 0;
  virtual void SubmitLeaseRenewalRecord(ChosenCb done) = 0;
  virtual void SubmitViewRecord(std::shared_ptr<const ViewDescriptor> view, ChosenCb done) = 0;
  virtual void SubmitClientRecord(std::shared_ptr<const PaxosValueHeader> header,
                                  std::shared_ptr<const ZeroCopyBuffer> payload, ChosenCb done) = 0;
  virtual void SubmitGarbageCollectionRequest(int64_t gc_until_instance) = 0;
  // When an instance was last chosen, in milliseconds of the managers'
  // clock (-1: never).
  virtual void GetLastChosenTimeMs(std::function<void(int64_t)> done) = 0;

  // The RPC-result interceptor.
  virtual bool IsNodeHealthy(int64_t node_id) = 0;
  virtual bool IsNodeOperational(int64_t node_id) = 0;
  virtual bool IsSpareNodeCaughtUp(int64_t spare_node_id, int64_t max_chosen_instance) = 0;
};

// What a manager runs on. `local` must be set. An empty runner: a component
// of concurrency 1 of the context's event driver; an empty clock: the
// monotonic clock.
struct ManagerEnv {
  LocalPaxos::Ptr local;
  std::shared_ptr<thread::ClosureRunner> runner;
  std::function<int64_t()> clock_usecs;
};

// LocalPaxos over the context's getters, each read anew at every call; a
// component that is gone drops the call (and answers false to a question).
LocalPaxos::Ptr MakeContextLocalPaxos(ComponentContext::PtrConst context);

// The runner and clock a manager uses: env's, or the defaults above.
std::shared_ptr<thread::ClosureRunner> MakeManagerRunner(const ComponentContext& context,
                                                         const ManagerEnv& env);
std::function<int64_t()> ManagerClock(const ManagerEnv& env);

}  // namespace tarvex::zentor::server_paxos
