/*
 * Handles an accept in two stages under one exclusive hold of the state lock. OwnerLockAcquiredCb
 * vets the value and the sender, then has the promise raised and the stored instance read;
 * ReadInstanceStateDoneCb compares the stored value with the offered one, gives the lease and
 * writes. CheckOverride decides the case where the two values differ. Refusals finish at once,
 * while a successful accept finishes only from the store's callback, so no other holder of the
 * lock sees the steps in between.
 */
#include "zentor/server/paxos/acceptor/ops/serve_accept_op.h"

#include <glog/logging.h>

#include <string>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/base/round_trace.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ServeAcceptOp::ServeAcceptOp(Context::PtrConst context, Acceptor* owner,
                                       net::ProtoRpc* protorpc, const AcceptArg* arg,
                                       AcceptResult* result, google::protobuf::Closure* done)
    : RpcHandlerBaseOp(std::move(context), owner, protorpc, done, true),
      arg_(arg),
      result_(result) {
  CHECK(cr_.get() == owner_->ed_component_.get());
  pre_start_impl_cbs_.push_back([this] {
    const ZeroCopyBuffer::Ptr& payload = protorpc_->request().arg_payload();
    // A missing payload is traced as -1, which keeps it apart from an empty one of size 0.
    TracePrintf(true, "Serving accept for instance %ld. Payload size: %ld, Sender node_id: %ld",
                arg_->instance_num(), payload ? payload->size() : int64_t{-1},
                arg_->sender_node_id());
  });
}

Acceptor::ServeAcceptOp::~ServeAcceptOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::ServeAcceptOp::OwnerLockAcquiredCb() {
  TracePrintf(true, "OwnerLockAcquiredCb");
  RoundTrace::Mark("acc_accept_locked", arg_->instance_num());
  // The value comes from a peer; this node parses it again once it is
  // chosen, so a bad one is refused here, before anything changes.
  const ZeroCopyBuffer::Ptr& payload = protorpc_->request().arg_payload();
  // This text stands when there is no payload, since CheckPeerValue is then not called.
  std::string reason = "no value";
  // Comes ahead of the preemption, view and lease checks, so a bad value gets kRetry even from a
  // sender those checks would also refuse.
  if (!payload || !owner_->CheckPeerValue(payload, &reason)) {
    LOG(ERROR) << "Refusing accept for instance " << arg_->instance_num() << " from node "
               << arg_->sender_node_id() << ": " << reason;
    Refuse(PaxosErrorProto::kRetry,
           StringPrintf("Accept for instance %ld carries no valid value: %s", arg_->instance_num(),
                        reason.c_str()));
    Finish();
    return;
  }
  // Points into the reply, so what the checks write there travels back with their error.
  AcceptorState* state = result_->mutable_acceptor_state();
  if (!CheckConstraintsForPrepareAndAccept(arg_->sender_node_id(), arg_->proposal_id(),
                                           arg_->instance_num(), arg_->proposer_instance_range(),
                                           state)) {
    Finish();
    return;
  }
  ReadInstanceUnderPromise(arg_->proposal_id(), arg_->instance_num(),
                           [this](bool found, InstanceState::PtrConst instance_state) {
                             ReadInstanceStateDoneCb(found, std::move(instance_state));
                           });
}

bool Acceptor::ServeAcceptOp::CheckOverride(const InstanceState& stored) {
  LOG(WARNING) << "Overriding a previously accepted value at instance: " << arg_->instance_num()
               << " this can only happen when the proposer " << " is trying to become master";
  // Dereferenced below without a null test: OwnerLockAcquiredCb has already put this payload
  // through CheckPeerValue.
  auto value_from_arg = PaxosUtils::ParsePaxosValue(protorpc_->request().arg_payload());
  LOG(WARNING) << "Our node id is " << owner_->node_id_ << " sender node id is "
               << arg_->sender_node_id();
  const bool become_master =
      value_from_arg->header->value_type() == PaxosValueHeader::kBecomeMaster;
  // Strictly newer: under an equal proposal ProposalCmp gives 0 and the override is refused,
  // because one proposal may not stand for two values.
  const bool newer = PaxosUtils::ProposalCmp(stored.header.proposal(), arg_->proposal_id()) < 0;
  if (become_master && newer) return true;
  // A peer breaking the protocol: refused, never fatal.
  LOG(ERROR) << "Refusing accept from node " << arg_->sender_node_id() << " at instance "
             << arg_->instance_num() << ": a different value under proposal "
             << PaxosUtils::ProposalToStr(arg_->proposal_id()) << " may not replace the one of "
             << PaxosUtils::ProposalToStr(stored.header.proposal())
             << (become_master ? "" : " (not a become-master value)");
  // Unlike Refuse, this sends the result message along with the error, so the proposer also
  // receives the acceptor state filled in below.
  protorpc_->mutable_response()->set_result_with_app_error(true);
  owner_->FillAcceptorStateProto(result_->mutable_acceptor_state());
  protorpc_->mutable_response()->SetAppError(PaxosErrorProto::kAcceptedValueMismatch);
  protorpc_->mutable_response()->SetErrorDetail(
      StringPrintf("Accepted a different value for instance %ld with proposal %s",
                   arg_->instance_num(), PaxosUtils::ProposalToStr(stored.header.proposal()).c_str()));
  return false;
}

void Acceptor::ServeAcceptOp::ReadInstanceStateDoneCb(bool found,
                                                      InstanceState::PtrConst instance_state) {
  TracePrintf(true, "ReadInstanceStateDoneCb");
  const ZeroCopyBuffer::Ptr& payload = protorpc_->request().arg_payload();
  CHECK(protorpc_->request().arg_payload());
  // With nothing stored there is no value to protect, and the accept goes straight on to the
  // write.
  if (found && instance_state) {
    CHECK(!instance_state->header.is_chosen());
    CHECK(arg_->instance_num() == instance_state->header.instance());
    // Equal digests mean the same value is offered again, which needs no override: a value stored
    // under an older proposal is simply stored anew under this one. CheckOverride runs only when
    // the digests differ, and has already set the error when it returns false.
    if (Sha1Checksum(*payload) != Sha1Checksum(*instance_state->serialized_paxos_value) &&
        !CheckOverride(*instance_state)) {
      Finish();
      return;
    }
  }
  // Filled before the lease is given and the value is written, so the reply describes the acceptor
  // as it was before those two steps.
  owner_->FillAcceptorStateProto(result_->mutable_acceptor_state());
  // A master whose own lease ran out has lost mastership. A lease to this
  // node from a bid that was never chosen only passes on.
  if (owner_->mastership_acquired_.load() && owner_->lease_state_ &&
      owner_->lease_state_->node_id == owner_->node_id_) {
    CHECK(arg_->sender_node_id() == owner_->node_id_) << "This node lost mastership as lease expired.";
  }
  owner_->GiveLease(arg_->sender_node_id());
  std::function<void()> finish = MakeFinishCb();
  TracePrintf(true, "Submitting the accepted value to dshm.");
  RoundTrace::Mark("acc_accept_write", arg_->instance_num());
  // The callback captures the instance number by value and not this, because it may run after the
  // operation is gone; only the wrapped finish leads back to the operation.
  owner_->AcceptValue(arg_->proposal_id(), arg_->instance_num(), payload,
                      [instance = arg_->instance_num(), finish = std::move(finish)] {
                        RoundTrace::Mark("acc_accept_written", instance);
                        finish();
                      });
}

}  // namespace tarvex::zentor::server_paxos::acceptor
