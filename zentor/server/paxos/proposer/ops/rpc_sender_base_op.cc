/*
 * Tallies the members' answers for one phase and decides when it is won or lost. RecordResponse
 * takes in one answer per member and, once the counts settle the matter, calls the derived op's
 * FinishAndInvokeDoneCb; HandOver queues outgoing calls on a member's lane. The counts have no
 * lock and rely on the proposer's runner.
 */
#include "zentor/server/paxos/proposer/ops/rpc_sender_base_op.h"

#include <glog/logging.h>

#include <utility>

#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_error.h"

namespace tarvex::zentor::server_paxos::proposer {

std::string ErrorName(PaxosErrorProto::Type error) {
  if (!PaxosErrorProto::Type_IsValid(error)) {
    return "undefined error " + std::to_string(static_cast<int>(error));
  }
  return PaxosError::ToString(error);
}

// The pending count reads the member round_, as the parameter has been moved from by then; round_
// must therefore stay declared before it.
Proposer::RpcSenderBaseOp::RpcSenderBaseOp(misc::BaseOp::Context::PtrConst context,
                                           Proposer* owner,
                                           std::shared_ptr<const PaxosRoundState> round)
    : misc::BaseOp(std::move(context), true),
      owner_(owner),
      round_(std::move(round)),
      num_pending_responses_(static_cast<int64_t>(round_->node_stubs.size())) {
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  // With no members no answer would arrive, and the phase would wait forever.
  CHECK_GE(num_pending_responses_, 1);
  pre_start_impl_cbs_.push_back([this] {
    if (mem_tracer_) mem_tracer_->SetAttr("OperationId", std::to_string(opid()));
  });
}

Proposer::RpcSenderBaseOp::~RpcSenderBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Built at first use and then kept, which the mutable field allows in a const method; there is no
// lock, so call it on the runner.
const std::string& Proposer::RpcSenderBaseOp::RoundText() const {
  if (round_text_.empty()) round_text_ = RoundToStr(round_);
  return round_text_;
}

void Proposer::RpcSenderBaseOp::HandOver(int64_t node_id, std::function<void()> call) const {
  std::shared_ptr<thread::ClosureRunner> lane = owner_->env_.send_runner(node_id);
  CHECK(lane);
  // The owner's muter is used, not the op's: a phase can be decided while calls still wait in
  // slower lanes, and those should go out after the op is gone.
  owner_->muter_.Wrap(&call);
  lane->Add(std::move(call));
}

std::string Proposer::RpcSenderBaseOp::StatusMapToStr() const {
  std::string out;
  for (const auto& [node_id, error] : status_map_) {
    out += std::to_string(node_id) + "->" + ErrorName(error) + ", ";
  }
  return out;
}

// With five members, half is 2, so the third success decides if this node's own is among them, and
// so does the third failure unless the flag asks to wait for all replies.
void Proposer::RpcSenderBaseOp::RecordResponse(int64_t node_id, PaxosErrorProto::Type error,
                                               const AcceptorState* acceptor_state) {
  if (status_map_.count(node_id) != 0 || round_->node_stubs.count(node_id) == 0) {
    // One answer per member: a duplicate or a stranger's answer is ignored.
    LOG(WARNING) << "Ignoring an unexpected answer from node " << node_id << " in round "
                 << RoundText();
    return;
  }
  CHECK_GT(num_pending_responses_, 0);
  --num_pending_responses_;
  if (!PaxosErrorProto::Type_IsValid(error) ||
      (error == PaxosErrorProto::kNoError && acceptor_state == nullptr)) {
    LOG(ERROR) << "Node " << node_id << " broke the protocol (" << ErrorName(error)
               << (acceptor_state ? "" : ", no result") << ") in round " << RoundText()
               << "; counted as its failure";
    // Rewritten before it is stored, so the status map and the failure count agree.
    error = PaxosErrorProto::kRetry;
  }
  status_map_[node_id] = error;
  if (error == PaxosErrorProto::kNoError) {
    ++num_success_responses_;
  } else {
    if (error == PaxosErrorProto::kInstanceAlreadyChosen) {
      if (owner_->last_majority_acceptance_time_ms_ >= 0) {
        LOG(ERROR) << "Node " << node_id << " reports instance " << round_->instance
                   << " already chosen after this proposer's acceptances: another proposer is "
                      "choosing values";
      }
      // A maximum below the minimum means an empty range, which gives no instance to catch up to.
      if (acceptor_state && acceptor_state->instance_range().max_chosen_instance() >=
                                acceptor_state->instance_range().min_chosen_instance()) {
        auto range = std::make_shared<const InstanceRange>(acceptor_state->instance_range());
        owner_->env_.schedule_catchup(node_id, range, range->max_chosen_instance());
      } else {
        LOG(ERROR) << "Node " << node_id
                   << " reported kInstanceAlreadyChosen without a usable state; no catch-up";
      }
    }
    ++num_failed_responses_;
  }
  const int64_t half = static_cast<int64_t>(round_->node_stubs.size()) / 2;
  auto own = status_map_.find(owner_->node_id_);
  // Successes elsewhere cannot replace this node's own. With three members, two successes and an
  // own failure, the phase fails once all have answered.
  if (num_success_responses_ > half && own != status_map_.end() &&
      own->second == PaxosErrorProto::kNoError) {
    FinishAndInvokeDoneCb(true);
    return;
  }
  // The pending test also ends a tie: with four members split two and two, neither count exceeds
  // 2. It comes after the success test, so a last answer that completes the majority still wins.
  if ((!FLAGS_zentor_paxos_proposer_wait_for_all_replies_during_failure &&
       num_failed_responses_ > half) ||
      num_pending_responses_ == 0) {
    FinishAndInvokeDoneCb(false);
  }
}

}  // namespace tarvex::zentor::server_paxos::proposer
