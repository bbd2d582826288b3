// LocalPaxos over the component context: the controller's acceptor,
// proposer and interceptor, each fetched at the moment of the call.
#include <google/protobuf/stubs/callback.h>

#include <chrono>
#include <utility>

#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/local_paxos.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"

namespace tarvex::zentor::server_paxos {

namespace {

// Holds the context, not the components, so the shared pointer a method fetches keeps its
// component alive for that call only. Each method must fetch once into a local and test that same
// pointer: a second fetch could come back null after the first did not.
class ContextLocalPaxos : public LocalPaxos {
 public:
  explicit ContextLocalPaxos(ComponentContext::PtrConst context) : context_(std::move(context)) {}

  void GetAcceptorState(StateCb done) override {
    auto acceptor = Acceptor();
    // Returning here destroys done without running it, so a caller must not block waiting for the
    // answer.
    if (!acceptor) return;
    acceptor->GetAcceptorState([done = std::move(done)](
                                   std::shared_ptr<const InstanceRange> range,
                                   std::shared_ptr<const ViewDescriptor> view,
                                   acceptor::Acceptor::LeaseState::PtrConst lease) {
      // Stays null when the acceptor reports no lease, which lets the receiver tell "none" from a
      // lease that has expired.
      std::shared_ptr<const AcceptorLease> converted;
      if (lease) {
        // Whole microseconds since the epoch of the expiry's own clock. The cast drops the
        // fraction: 2,500,999 nanoseconds become 2500. Nothing is shifted between clocks, so
        // comparing the result with the managers' time requires that both count from the same
        // epoch.
        converted = std::make_shared<const AcceptorLease>(AcceptorLease{
            lease->node_id, std::chrono::duration_cast<std::chrono::microseconds>(
                                lease->expiry.time_since_epoch())
                                .count()});
      }
      done(std::move(range), std::move(view), std::move(converted));
    });
  }
  void NotifyMastershipAcquisition() override {
    if (auto acceptor = Acceptor()) acceptor->NotifyMastershipAcquisition();
  }
  bool SupportsGrpc() override {
    auto acceptor = Acceptor();
    // Without an acceptor the answer is false, which a caller can't tell from a view that lacks
    // gRPC support.
    return acceptor && acceptor->supports_grpc();
  }
  bool PaxosSupportsGrpc() override {
    auto acceptor = Acceptor();
    return acceptor && acceptor->paxos_supports_grpc();
  }
  void ReadChosenRecord(int64_t instance,
                        std::function<void(std::shared_ptr<const PaxosValue>)> done) override {
    // With no acceptor done is dropped, not run with null: null is itself an answer, that no value
    // is held in the instance.
    if (auto acceptor = Acceptor()) acceptor->ReadChosenRecord(instance, std::move(done));
  }
  // A peer call that finds no acceptor (the controller is going) is refused.
  void ServePrepare(net::ProtoRpc* rpc, const PrepareArg* arg, PrepareResult* result,
                    Done done) override {
    // The return matters: done goes either to the acceptor or to Refuse, never to both, which
    // would complete the call twice.
    if (auto acceptor = Acceptor()) return acceptor->ServePrepareRequest(rpc, arg, result, done);
    Refuse(rpc, done);
  }
  void ServeAccept(net::ProtoRpc* rpc, const AcceptArg* arg, AcceptResult* result,
                   Done done) override {
    if (auto acceptor = Acceptor()) return acceptor->ServeAcceptRequest(rpc, arg, result, done);
    Refuse(rpc, done);
  }
  void ServeMarkChosen(net::ProtoRpc* rpc, const MarkChosenArg* arg, MarkChosenResult* result,
                       Done done) override {
    if (auto acceptor = Acceptor()) return acceptor->ServeMarkChosenRequest(rpc, arg, result, done);
    Refuse(rpc, done);
  }
  void ServePullChosenInstance(net::ProtoRpc* rpc, const PullChosenInstanceArg* arg,
                               PullChosenInstanceResult* result, Done done) override {
    if (auto acceptor = Acceptor()) {
      return acceptor->ServePullChosenInstanceRequest(rpc, arg, result, done);
    }
    Refuse(rpc, done);
  }
  void ServeGarbageCollect(net::ProtoRpc* rpc, const GarbageCollectArg* arg,
                           GarbageCollectResult* result, Done done) override {
    if (auto acceptor = Acceptor()) {
      return acceptor->ServeGarbageCollectRequest(rpc, arg, result, done);
    }
    Refuse(rpc, done);
  }

  void SubmitBecomeMasterRecord(ChosenCb done) override {
    // With no proposer done is dropped rather than run with chosen false, so silence must not be
    // read as a rejected record. The other submissions below behave alike.
    if (auto proposer = Proposer()) proposer->SubmitBecomeMasterRecord(std::move(done));
  }
  void SubmitLeaseRenewalRecord(ChosenCb done) override {
    if (auto proposer = Proposer()) proposer->SubmitLeaseRenewalRecord(std::move(done));
  }
  void SubmitViewRecord(std::shared_ptr<const ViewDescriptor> view, ChosenCb done) override {
    if (auto proposer = Proposer()) proposer->SubmitViewRecord(std::move(view), std::move(done));
  }
  void SubmitClientRecord(std::shared_ptr<const PaxosValueHeader> header,
                          std::shared_ptr<const ZeroCopyBuffer> payload, ChosenCb done) override {
    if (auto proposer = Proposer()) {
      proposer->SubmitClientRecord(std::move(header), std::move(payload), std::move(done));
    }
  }
  void SubmitGarbageCollectionRequest(int64_t gc_until_instance) override {
    if (auto proposer = Proposer()) proposer->SubmitGarbageCollectionRequest(gc_until_instance);
  }
  void GetLastChosenTimeMs(std::function<void(int64_t)> done) override {
    // Without a proposer nothing is reported, not even the -1 that means never.
    if (auto proposer = Proposer()) proposer->GetLastChosenTimeMs(std::move(done));
  }

  bool IsNodeHealthy(int64_t node_id) override {
    auto interceptor = Interceptor();
    return !interceptor || interceptor->IsNodeHealthy(node_id);
  }
  bool IsNodeOperational(int64_t node_id) override {
    auto interceptor = Interceptor();
    return interceptor && interceptor->IsNodeOperational(node_id);
  }
  bool IsSpareNodeCaughtUp(int64_t spare_node_id, int64_t max_chosen_instance) override {
    auto interceptor = Interceptor();
    // A missing interceptor counts as not caught up, so its absence can't qualify a spare node.
    return interceptor && interceptor->IsSpareNodeCaughtUp(spare_node_id, max_chosen_instance);
  }

 private:
  // Unlike a local call, a peer call can't just be dropped: done has to run, or the RPC would stay
  // unanswered. The error is filled in first because done completes the call, and rpc must not be
  // touched after that.
  static void Refuse(net::ProtoRpc* rpc, Done done) {
    rpc->mutable_response()->SetAppError(PaxosErrorProto::kRetry);
    rpc->mutable_response()->SetErrorDetail("The acceptor is shutting down.");
    rpc->mutable_response()->set_result_with_app_error(false);
    done->Run();
  }

  // The getters must be set in the context before the first call, since calling an empty
  // std::function throws.
  std::shared_ptr<acceptor::Acceptor> Acceptor() const { return context_->acceptor_getter(); }
  std::shared_ptr<proposer::Proposer> Proposer() const { return context_->proposer_getter(); }
  std::shared_ptr<RpcResultInterceptor> Interceptor() const {
    return context_->rpc_result_interceptor_getter();
  }

  // Shares ownership of the getters, but not of whatever they capture; the controller's getters
  // hold a plain pointer to it.
  const ComponentContext::PtrConst context_;
};

}  // namespace

LocalPaxos::Ptr MakeContextLocalPaxos(ComponentContext::PtrConst context) {
  return std::make_shared<ContextLocalPaxos>(std::move(context));
}

}  // namespace tarvex::zentor::server_paxos
