/*
 * Settles which value a round has to propose. For a full round it asks the members, but not the
 * spare, to promise the round's proposal, and PrepareRpcResultCb keeps the value accepted under
 * the highest proposal among the good replies. FinishAndInvokeDoneCb then hands over that value,
 * or the round's own one if no reply brought any. For other rounds StartImpl goes straight to that
 * last step without an RPC.
 */
#include "zentor/server/paxos/proposer/ops/send_prepare_op.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::proposer {

Proposer::SendPrepareOp::SendPrepareOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                                       std::shared_ptr<const PaxosRoundState> round,
                                       DoneCb done_cb)
    : RpcSenderBaseOp(std::move(context), owner, std::move(round)), done_cb_(std::move(done_cb)) {
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  // highest_accepted_ is read and replaced by reply callbacks without a lock, so two of them must
  // not run at the same time.
  CHECK_EQ(runner_->MaxConcurrency().first, 1) << "Can only run in a single threaded closure runner.";
  CHECK(!runner_->MaxConcurrency().second) << "Can only run in a single threaded closure runner";
}

Proposer::SendPrepareOp::~SendPrepareOp() {
  // Replies write to highest_accepted_, so they have to be stopped before it is destroyed.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Proposer::SendPrepareOp::StartImpl() {
  TracePrintf(true, "Sending prepare for instance %ld", round_->instance);
  if (!round_->full_round) {
    // highest_accepted_ is still empty here, so this success carries the round's own value in
    // serialized form.
    FinishAndInvokeDoneCb(true);
    return;
  }
  VLOG(1) << "Running a full round of paxos for round: " << RoundText();
  using ResultCb =
      std::function<void(int64_t, PaxosErrorProto::Type, std::shared_ptr<const std::string>,
                         std::shared_ptr<const PrepareResult>, std::shared_ptr<const ZeroCopyBuffer>)>;
  SendToMembers(
      ResultCb([this](int64_t id, PaxosErrorProto::Type error,
                      std::shared_ptr<const std::string> detail,
                      std::shared_ptr<const PrepareResult> result,
                      std::shared_ptr<const ZeroCopyBuffer> value) {
        PrepareRpcResultCb(id, error, std::move(detail), std::move(result), std::move(value));
      }),
      [this](int64_t node_id, std::shared_ptr<stub::StubInterface> stub, auto cb) {
        auto arg = std::make_shared<PrepareArg>();
        arg->set_sender_node_id(owner_->node_id_);
        arg->set_sender_cluster_id(owner_->cluster_id_);
        arg->set_receiver_node_id(node_id);
        *arg->mutable_proposal_id() = *round_->proposal;
        arg->set_instance_num(round_->instance);
        *arg->mutable_proposer_instance_range() = *round_->instance_range;
        TracePrintf(true, "Sending prepare rpc to node % ld endpt : %s", node_id,
                    stub->remote_endpoint().c_str());
        // As in the other phases, this returns a closure for the base class to run; the argument
        // is complete before it is handed over.
        return std::function<void()>(
            [node_id, stub = std::move(stub), arg = std::move(arg), cb = std::move(cb)] {
              stub->Prepare(node_id, arg, cb);
            });
      });
}

void Proposer::SendPrepareOp::PrepareRpcResultCb(int64_t node_id, PaxosErrorProto::Type error,
                                                 std::shared_ptr<const std::string> /*detail*/,
                                                 std::shared_ptr<const PrepareResult> result,
                                                 std::shared_ptr<const ZeroCopyBuffer> value) {
  TracePrintf(true, "Received prepare response from node %ld with error %s", node_id,
              ErrorName(error).c_str());
  // A value that comes with an error is ignored. A good reply without a value is a plain promise
  // and goes directly to the tally.
  if (error == PaxosErrorProto::kNoError && value) {
    LOG(INFO) << "Acceptor " << node_id << " provided a value during prepare.";
    // A peer's accepted value is proposed as it is: it must be one, accepted
    // under a proposal no higher than the one it promised.
    std::string reason;
    // The order matters: the later branches dereference result, which this test has shown to be
    // non-null. An accepted proposal equal to the round's own passes.
    if (!result || !result->has_accepted_value_proposal()) {
      reason = "no accepted_value_proposal";
    } else if (PaxosUtils::ProposalCmp(*round_->proposal, result->accepted_value_proposal()) < 0) {
      reason = "accepted proposal " + PaxosUtils::ProposalToStr(result->accepted_value_proposal()) +
               " above the round's";
    } else if (!PaxosUtils::TryParsePaxosValue(value, &reason)) {
      // The prefix keeps reason non-empty even if the parser gives no text, and a non-empty reason
      // is what marks the reply as bad below.
      reason = "not a Paxos value: " + reason;
    }
    if (!reason.empty()) {
      LOG(ERROR) << "Node " << node_id << " broke the protocol in prepare of round "
                 << RoundText() << " (" << reason << "); counted as its failure";
      // Turning the reply into an error withholds the node's promise as well as its value, so it
      // does not count towards the majority.
      error = PaxosErrorProto::kRetry;
    } else if (!highest_accepted_.first ||
               PaxosUtils::ProposalCmp(result->accepted_value_proposal(),
                                       *highest_accepted_.first) > 0) {
      // Proposal and value are replaced together. If replies bring values accepted under proposals
      // 3, 5 and 4 in that order, the first two are stored in turn and the third is dropped; an
      // equal proposal also leaves the stored pair alone.
      highest_accepted_.first = std::make_shared<const ProposalId>(result->accepted_value_proposal());
      highest_accepted_.second = value;
    }
  }
  // Comes last because this reply may complete the majority, and FinishAndInvokeDoneCb must then
  // already see its value.
  RecordResponse(node_id, error, result ? &result->acceptor_state() : nullptr);
}

void Proposer::SendPrepareOp::FinishAndInvokeDoneCb(bool success) {
  CHECK(runner_->IsWorkerThread());
  std::shared_ptr<const ZeroCopyBuffer> value;
  if (!success) {
    LOG(INFO) << "Paxos round " << RoundText() << " failed in "
              << "the prepare phase. Status from nodes: " << StatusMapToStr();
  } else if (highest_accepted_.first) {
    // Paxos safety rests on this choice: the earlier value may already be chosen, so the round
    // must give up its own.
    value = highest_accepted_.second;
  } else {
    value = PaxosUtils::SerializePaxosValue(round_->paxos_value);
  }
  // On failure value is still null, which is the pair (false, null) that the callback expects.
  finish_cbs_.push_back([done_cb = done_cb_, success, value] { done_cb(success, value); });
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::proposer
