/*
 * Carries a peer call from lock request to reply, leaving the work in between to the derived
 * class. StartImpl queues the release and the reply as one finish callback, then requests the
 * lock, whose grant leads to OwnerLockAcquiredCb. From there the derived class must reach Finish
 * on each path, since the lock stays held and the peer unanswered until it does. The other methods
 * are shared steps for that work.
 */
#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

#include <google/protobuf/service.h>

#include <string>
#include <vector>

#include "open_util/net/protorpc.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::RpcHandlerBaseOp::RpcHandlerBaseOp(Context::PtrConst context, Acceptor* owner,
                                             net::ProtoRpc* protorpc,
                                             google::protobuf::Closure* done, bool exclusive)
    : BaseOp(std::move(context), true),
      owner_(owner),
      protorpc_(protorpc),
      done_(done),
      exclusive_(exclusive),
      cr_(runner_) {
  pre_start_impl_cbs_.push_back([this] {
    if (mem_tracer_) mem_tracer_->SetAttr("OperationId", std::to_string(opid_));
  });
}

Acceptor::RpcHandlerBaseOp::~RpcHandlerBaseOp() {
  // Derived destructors do the same first, because their own members and their OwnerLockAcquiredCb
  // override are already gone when this one runs.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::RpcHandlerBaseOp::StartImpl() {
  finish_cbs_.push_back(Wrap([this] {
    owner_->instance_state_locker_->Release(owner_->state_lock_id_);
    // Runs last: once the reply is sent, the request and response behind protorpc_ may no longer
    // be used.
    done_();
  }));
  TracePrintf(true, "Acquiring %s lock on acceptor state.", exclusive_ ? "exclusive" : "shared");
  std::function<void()> locked = [this] { OwnerLockAcquiredCb(); };
  WrapForOp(&locked);
  // The same single id goes in the second list for an exclusive hold and in the first for a shared
  // one, so an exclusive handler also shuts out ReadChosenRecordOp, which takes it shared.
  std::vector<int> ids{owner_->state_lock_id_};
  if (exclusive_) {
    owner_->instance_state_locker_->Acquire(std::vector<int>{}, std::move(ids), std::move(locked),
                                            false);
  } else {
    owner_->instance_state_locker_->Acquire(std::move(ids), std::vector<int>{}, std::move(locked),
                                            false);
  }
}

bool Acceptor::RpcHandlerBaseOp::CheckConstraintsForPrepareAndAccept(
    int64_t sender_node_id, ProposalId proposal, int64_t instance,
    InstanceRange proposer_instance_range, AcceptorState* acceptor_state) {
  // The && chain stops at the first failure, so a later check cannot replace its error: a sender
  // that is both preempted and outside the view is told of the preemption.
  return owner_->CheckInstanceConstraintForPrepareAndAccept(
             sender_node_id, instance, std::move(proposer_instance_range), acceptor_state,
             protorpc_) &&
         owner_->CheckIfPreemptedAndSetAppError(std::move(proposal), acceptor_state, protorpc_) &&
         owner_->CheckViewMembershipAndSetAppError(sender_node_id, acceptor_state, protorpc_) &&
         owner_->CheckLeaseAndSetAppError(sender_node_id, acceptor_state, protorpc_);
}

void Acceptor::RpcHandlerBaseOp::ReadInstanceUnderPromise(
    const ProposalId& proposal, int64_t instance,
    std::function<void(bool, InstanceState::PtrConst)> read_done) {
  WrapForOp(&read_done);
  owner_->MaybeUpdatePromisedProposalAndReadInstance(proposal, instance, std::move(read_done));
}

// A store may call the result after this operation is destroyed; the wrapping turns that call into
// a no-op.
std::function<void()> Acceptor::RpcHandlerBaseOp::MakeFinishCb() {
  std::function<void()> finish = [this] { Finish(); };
  WrapForOp(&finish);
  return finish;
}

// Only fills in the response. The caller still has to call Finish and return.
void Acceptor::RpcHandlerBaseOp::Refuse(PaxosErrorProto::Type type, std::string detail) {
  protorpc_->mutable_response()->set_result_with_app_error(false);
  protorpc_->mutable_response()->SetAppError(type);
  protorpc_->mutable_response()->SetErrorDetail(std::move(detail));
}

}  // namespace tarvex::zentor::server_paxos::acceptor
