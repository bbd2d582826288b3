/*
 * Asks the members of the current view to drop old log instances, as a chain of asynchronous
 * steps. The local acceptor supplies the view, the view is resolved to endpoints, and a request
 * goes to each member that has a stub. Every continuation is posted back to the runner through
 * muter_. The proposer starts no round while this op is pending, so each path must end in Finish.
 */
#include "zentor/server/paxos/proposer/ops/send_gc_op.h"

#include <glog/logging.h>

#include <utility>

#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::proposer {

Proposer::SendGCOp::SendGCOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                             int64_t gc_until_instance)
    : misc::BaseOp(std::move(context), true), owner_(owner), gc_until_instance_(gc_until_instance) {
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
}

Proposer::SendGCOp::~SendGCOp() {
  // The continuations capture this, so none may still be running when the members go away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Proposer::SendGCOp::StartImpl() {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "Sending gc request until instance %ld", gc_until_instance_);
  VLOG(1) << "Garbage collecting until instance " << gc_until_instance_;
  owner_->env_.get_acceptor_state(
      MutedPost(muter_, runner_.get(),
                ProposerEnv::AcceptorStateCb([this](std::shared_ptr<const InstanceRange> range,
                                                    std::shared_ptr<const ViewDescriptor> view) {
                  GetViewResultCb(std::move(range), std::move(view));
                })));
}

void Proposer::SendGCOp::GetViewResultCb(std::shared_ptr<const InstanceRange> /*range*/,
                                         std::shared_ptr<const ViewDescriptor> view) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "GetViewResultCb");
  // There is nobody to ask without a view, so a null or empty one aborts the process instead of
  // ending the op.
  CHECK(view);
  CHECK_GE(view->node_ids_size(), 1);
  // The callback holds a reference to view, which keeps the descriptor alive until resolution has
  // ended.
  owner_->env_.resolve_view(
      view, MutedPost(muter_, runner_.get(),
                      ProposerEnv::ResolveDoneCb(
                          [this, view](std::shared_ptr<const ProposerEnv::ResolveMap> endpoints) {
                            ResolveDoneCb(view, std::move(endpoints));
                          })));
}

void Proposer::SendGCOp::ResolveDoneCb(std::shared_ptr<const ViewDescriptor> /*view*/,
                                       std::shared_ptr<const ProposerEnv::ResolveMap> endpoints) {
  TracePrintf(true, "ResolveDoneCb");
  using ResultCb = std::function<void(PaxosErrorProto::Type, std::shared_ptr<const std::string>,
                                      std::shared_ptr<const GarbageCollectResult>)>;
  int num_sent = 0;
  // A null map is treated as an empty one and leads to the early finish below.
  for (const auto& [node_id, endpoint] : endpoints ? *endpoints : ProposerEnv::ResolveMap()) {
    // Members without an endpoint or a stub are passed over. With three members and one null
    // endpoint, two requests go out and num_sent ends at 2.
    if (!endpoint) continue;
    std::shared_ptr<stub::StubInterface> stub = owner_->env_.fetch_stub(endpoint);
    if (!stub) continue;
    auto arg = std::make_shared<GarbageCollectArg>();
    arg->set_sender_node_id(owner_->node_id_);
    arg->set_sender_cluster_id(owner_->cluster_id_);
    arg->set_receiver_node_id(node_id);
    arg->set_gc_until_instance(gc_until_instance_);
    // The reply is posted to runner_ and not handled inside this loop, so the op does not finish
    // while requests are still being sent.
    stub->GarbageCollect(
        std::move(arg),
        MutedPost(muter_, runner_.get(),
                  ResultCb([this](PaxosErrorProto::Type error,
                                  std::shared_ptr<const std::string> detail,
                                  std::shared_ptr<const GarbageCollectResult> result) {
                    GCResultCb(error, std::move(detail), std::move(result));
                  })));
    ++num_sent;
  }
  // With no request out, no reply will call GCResultCb, and without this Finish the proposer's
  // queues would stay blocked.
  if (num_sent == 0) {
    LOG(INFO) << "No garbage collection rpcs sent because resolution failed. "
              << "Exiting early.";
    Finish();
  }
}

void Proposer::SendGCOp::GCResultCb(PaxosErrorProto::Type error,
                                    std::shared_ptr<const std::string> /*detail*/,
                                    std::shared_ptr<const GarbageCollectResult> /*result*/) {
  CHECK(runner_->IsWorkerThread());
  if (error != PaxosErrorProto::kNoError) {
    LOG(INFO) << "Garbage collection request "
              << "to one of the nodes failed. Moving on without doing anything.";
  }
  // A failed reply ends the op just as a good one does, without waiting for the other members. The
  // failure is not passed on, so the proposer simply goes on to its next request.
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::proposer
