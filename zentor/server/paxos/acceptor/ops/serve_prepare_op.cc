/*
 * Answers a Prepare in two stages once the owner's lock is held. The constraint checks come first
 * and end the call on refusal; otherwise the instance is read under the caller's proposal, and the
 * reply is put together in the callback of that read. Both ways end in a single Finish, after
 * which the op must not touch the result again.
 */
#include "zentor/server/paxos/acceptor/ops/serve_prepare_op.h"

#include <glog/logging.h>

#include "open_util/net/protorpc.h"

namespace tarvex::zentor::server_paxos::acceptor {

Acceptor::ServePrepareOp::ServePrepareOp(Context::PtrConst context, Acceptor* owner,
                                         net::ProtoRpc* protorpc, const PrepareArg* arg,
                                         PrepareResult* result, google::protobuf::Closure* done)
    : RpcHandlerBaseOp(std::move(context), owner, protorpc, done, true),
      arg_(arg),
      result_(result) {
  // The callbacks share result_ without a lock of their own, which works because this runner
  // executes one at a time.
  CHECK(cr_.get() == owner_->ed_component_.get());
  CHECK(cr_->MaxConcurrency().first == 1) << "Can only run in a single threaded closure runner.";
  CHECK(!cr_->MaxConcurrency().second) << "Can only run in a single threaded closure runner";
  pre_start_impl_cbs_.push_back([this] {
    TracePrintf(true, "Serving prepare op for instance %ld. Sender node: %ld.",
                arg_->instance_num(), arg_->sender_node_id());
  });
}

Acceptor::ServePrepareOp::~ServePrepareOp() {
  // Callbacks capture a raw this, so they are silenced and waited for here, while the members of
  // this class still exist.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Acceptor::ServePrepareOp::OwnerLockAcquiredCb() {
  TracePrintf(true, "OwnerLockAcquiredCb");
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

void Acceptor::ServePrepareOp::ReadInstanceStateDoneCb(bool found,
                                                       InstanceState::PtrConst instance_state) {
  TracePrintf(true, "ReadInstanceStateDoneCb");
  // Finding nothing is a normal answer: the proposal and payload stay unset.
  if (found && instance_state) {
    CHECK(instance_state->serialized_paxos_value);
    *result_->mutable_accepted_value_proposal() = instance_state->header.proposal();
    // Shared, not copied: nothing writes to a stored value.
    protorpc_->mutable_response()->set_result_payload(
        std::const_pointer_cast<ZeroCopyBuffer>(instance_state->serialized_paxos_value));
  }
  // Filled after the read, so that the reply shows the promise this call may just have raised.
  owner_->FillAcceptorStateProto(result_->mutable_acceptor_state());
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::acceptor
