/*
 * Asks the members and the spare to accept a round's value and reports whether a majority did.
 * StartImpl gives the base class a builder that turns a node and its stub into a ready call.
 * Member replies come back through AcceptRpcResultCb, which passes them to the base class's tally,
 * and the outcome arrives in FinishAndInvokeDoneCb. Proposer::KickoffAccept starts the op once the
 * Prepare step has settled which value to send.
 */
#include "zentor/server/paxos/proposer/ops/send_accept_op.h"
#include "zentor/base/round_trace.h"

#include <glog/logging.h>

#include <utility>

namespace tarvex::zentor::server_paxos::proposer {

Proposer::SendAcceptOp::SendAcceptOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                                     std::shared_ptr<const PaxosRoundState> round,
                                     std::shared_ptr<const ZeroCopyBuffer> value_for_acceptance,
                                     std::function<void(bool)> done_cb)
    : RpcSenderBaseOp(std::move(context), owner, std::move(round)),
      value_for_acceptance_(std::move(value_for_acceptance)),
      done_cb_(std::move(done_cb)) {
  // The op reads owner_'s fields without a lock, so it must run on the owner's own runner.
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  CHECK(value_for_acceptance_);
}

Proposer::SendAcceptOp::~SendAcceptOp() {
  // The reply callbacks capture this and reach members of this class. They are muted and waited
  // for here because those members are already destroyed when the base destructor runs.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::shared_ptr<AcceptArg> Proposer::SendAcceptOp::CreateAcceptArg(int64_t receiver_node_id) const {
  auto arg = std::make_shared<AcceptArg>();
  arg->set_sender_node_id(owner_->node_id_);
  arg->set_sender_cluster_id(owner_->cluster_id_);
  arg->set_receiver_node_id(receiver_node_id);
  *arg->mutable_proposal_id() = *round_->proposal;
  *arg->mutable_proposer_instance_range() = *round_->instance_range;
  arg->set_instance_num(round_->instance);
  return arg;
}

void Proposer::SendAcceptOp::StartImpl() {
  CHECK(runner_->IsWorkerThread());
  RoundTrace::Mark("accept_start", round_->instance);
  TracePrintf(true, "Sending accept for instance %ld. Value size: %ld", round_->instance,
              value_for_acceptance_->size());
  VLOG(1) << "Starting accept for round " << RoundText();
  using ResultCb = std::function<void(int64_t, PaxosErrorProto::Type,
                                      std::shared_ptr<const std::string>,
                                      std::shared_ptr<const AcceptResult>)>;
  // The value is encoded once; every call shares its buffer.
  auto send = [this](int64_t node_id, std::shared_ptr<stub::StubInterface> stub, auto cb) {
    TracePrintf(true, "Sending accept rpc to node: %ld", node_id);
    // Builds the call without making it. The closure owns its stub, argument and value and does
    // not capture this; the argument is made per node because it names its receiver.
    return std::function<void()>([node_id, stub = std::move(stub), arg = CreateAcceptArg(node_id),
                                  value = value_for_acceptance_, cb = std::move(cb)] {
      stub->Accept(node_id, arg, value, cb);
    });
  };
  SendToMembers(ResultCb([this](int64_t node_id, PaxosErrorProto::Type error,
                                std::shared_ptr<const std::string> detail,
                                std::shared_ptr<const AcceptResult> result) {
                  AcceptRpcResultCb(node_id, error, std::move(detail), std::move(result));
                }),
                send);
  // The callback parameter of send is generic, so the spare's call need not use ResultCb.
  SendToSpare(send);
}

void Proposer::SendAcceptOp::AcceptRpcResultCb(int64_t node_id, PaxosErrorProto::Type error,
                                               std::shared_ptr<const std::string> /*detail*/,
                                               std::shared_ptr<const AcceptResult> result) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "Received accept response from %ld", node_id);
  RoundTrace::Mark("accept_reply", round_->instance);
  // A reply may come without a result; the tally then gets a null acceptor state.
  RecordResponse(node_id, error, result ? &result->acceptor_state() : nullptr);
}

void Proposer::SendAcceptOp::FinishAndInvokeDoneCb(bool success) {
  CHECK(runner_->IsWorkerThread());
  if (!success) {
    LOG(INFO) << "Paxos round " << RoundText()
              << " failed in the accept phase. Status from nodes: " << StatusMapToStr();
  }
  // Queued before Finish, which ends the op. done_cb_ is copied, so the callback does not depend
  // on the op's members.
  finish_cbs_.push_back([done_cb = done_cb_, success] { done_cb(success); });
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::proposer
