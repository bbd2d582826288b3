/*
 * Turns an accepted value into a chosen one on the strength of a digest, so the value itself is
 * not sent again. OwnerLockAcquiredCb schedules any catch-up, checks the sender, records the
 * acceptor state in the reply and reads the instance; ReadInstanceStateDoneCb compares digests and
 * writes the chosen record. The exclusive state lock is held from the first check until Finish,
 * which on the writing path comes from the store's callback.
 */
#include "zentor/server/paxos/acceptor/ops/serve_mark_chosen_op.h"

#include <glog/logging.h>

#include <string>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/acceptor/instance_info_cache.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/base/round_trace.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ServeMarkChosenOp::ServeMarkChosenOp(Context::PtrConst context, Acceptor* owner,
                                               net::ProtoRpc* protorpc, const MarkChosenArg* arg,
                                               MarkChosenResult* result,
                                               google::protobuf::Closure* done)
    : RpcHandlerBaseOp(std::move(context), owner, protorpc, done, true),
      arg_(arg),
      result_(result) {
  CHECK(cr_.get() == owner_->ed_component_.get());
  pre_start_impl_cbs_.push_back([this] {
    TracePrintf(true, "Serving mark chosen request for instance %ld. Sender node: %ld",
                arg_->instance_num(), arg_->sender_node_id());
  });
}

Acceptor::ServeMarkChosenOp::~ServeMarkChosenOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::ServeMarkChosenOp::OwnerLockAcquiredCb() {
  TracePrintf(true, "OwnerLockAcquiredCb");
  RoundTrace::Mark("acc_mark_locked", arg_->instance_num());
  MaybeScheduleCatchup();
  AcceptorState* state = result_->mutable_acceptor_state();
  // These are the shared accept checks without the instance constraint, so an instance number is
  // not refused at this point.
  if (!owner_->CheckIfPreemptedAndSetAppError(arg_->proposal_id(), state, protorpc_) ||
      !owner_->CheckViewMembershipAndSetAppError(arg_->sender_node_id(), state, protorpc_) ||
      !owner_->CheckLeaseAndSetAppError(arg_->sender_node_id(), state, protorpc_)) {
    Finish();
    return;
  }
  // Must precede the read: ReadInstanceStateDoneCb takes the instance range back out of this
  // result for its bounds check.
  owner_->FillAcceptorStateProto(state);
  ReadInstanceUnderPromise(arg_->proposal_id(), arg_->instance_num(),
                           [this](bool found, InstanceState::PtrConst instance_state) {
                             ReadInstanceStateDoneCb(found, std::move(instance_state));
                           });
}

void Acceptor::ServeMarkChosenOp::MaybeScheduleCatchup() {
  const int64_t local_max = owner_->MaxChosenInstance();
  // A call without a range counts as -1, so a proposer that reports nothing does not look ahead of
  // an acceptor whose own maximum is -1 or more.
  const int64_t proposer_max = arg_->has_proposer_instance_range()
                                   ? arg_->proposer_instance_range().max_chosen_instance()
                                   : -1;
  if (local_max >= proposer_max) return;
  // A copy is changed, because the request is const. With a local maximum of 7 and a proposer
  // maximum of 9, the copy's maximum becomes 10, while 9 is passed as the last argument.
  auto range = std::make_shared<InstanceRange>(arg_->proposer_instance_range());
  range->set_max_chosen_instance(proposer_max + 1);
  owner_->ScheduleCatchup(arg_->sender_node_id(), std::move(range), proposer_max);
}

void Acceptor::ServeMarkChosenOp::ReadInstanceStateDoneCb(bool /*found*/,
                                                          InstanceState::PtrConst instance_state) {
  TracePrintf(true, "ReadInstanceStateDoneCb");
  net::ProtoRpc::Response* response = protorpc_->mutable_response();
  // The found flag can be ignored, because a null state or a state without a value leads to the
  // same answer.
  if (!instance_state || !instance_state->serialized_paxos_value) {
    response->SetAppError(PaxosErrorProto::kNoAcceptedValue);
    response->set_result_with_app_error(true);
    owner_->FillAcceptorStateProto(result_->mutable_acceptor_state());
    response->SetErrorDetail(
        StringPrintf("No value previously accepted for instance %ld", arg_->instance_num()));
    Finish();
    return;
  }
  // The stored value may be from an older proposal or from this one, but not from a newer one: the
  // preemption check and the promise come before this point.
  CHECK(PaxosUtils::ProposalCmp(instance_state->header.proposal(), arg_->proposal_id()) <= 0);
  // Raw 20-byte digests; a checksum of another length never matches.
  if (Sha1Checksum(*instance_state->serialized_paxos_value) != arg_->value_sha1_checksum()) {
    const std::string detail =
        StringPrintf("Accepted a different value for instance %ld with proposal %s",
                     arg_->instance_num(),
                     PaxosUtils::ProposalToStr(instance_state->header.proposal()).c_str());
    // One proposal never carries two values: a peer that says otherwise
    // breaks the protocol, and is refused like any other mismatch.
    if (PaxosUtils::ProposalCmp(instance_state->header.proposal(), arg_->proposal_id()) == 0) {
      LOG(ERROR) << "Node " << arg_->sender_node_id() << " marks chosen at instance "
                 << arg_->instance_num() << " under proposal "
                 << PaxosUtils::ProposalToStr(arg_->proposal_id())
                 << " a value other than the one accepted here under the same proposal";
    }
    response->SetAppError(PaxosErrorProto::kAcceptedValueMismatch);
    response->set_result_with_app_error(true);
    // Filled a second time because ReadInstanceUnderPromise may have raised the promise since
    // OwnerLockAcquiredCb filled it.
    owner_->FillAcceptorStateProto(result_->mutable_acceptor_state());
    response->SetErrorDetail(detail);
    Finish();
    return;
  }
  const InstanceRange& instance_range = result_->acceptor_state().instance_range();
  CHECK(arg_->instance_num() <= instance_range.max_chosen_instance() + 1);
  // A repeated call for an instance already chosen with the same value succeeds without another
  // write.
  if (instance_state->header.is_chosen()) {
    Finish();
    return;
  }
  std::function<void()> finish = MakeFinishCb();
  TracePrintf(true, "Pushing the chosen value to acceptor's dshm.");
  RoundTrace::Mark("acc_mark_write", arg_->instance_num());
  // Writes the value held here, which the digest has matched, under the call's proposal; that may
  // be newer than the one it was accepted under. The reply waits for the store's callback.
  owner_->UpdateInstanceWithChosenValue(arg_->proposal_id(), arg_->instance_num(),
                                        instance_state->serialized_paxos_value,
                                        [instance = arg_->instance_num(), finish = std::move(finish)] {
                                          RoundTrace::Mark("acc_mark_written", instance);
                                          finish();
                                        });
}

}  // namespace tarvex::zentor::server_paxos::acceptor
