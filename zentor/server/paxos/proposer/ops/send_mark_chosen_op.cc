/*
 * Tells the members and the spare that a round's instance is chosen, and reports whether a
 * majority recorded it. It follows the same path as the Accept op: StartImpl builds the calls,
 * MarkChosenRpcResultCb feeds the base class's tally, and FinishAndInvokeDoneCb hands on the
 * outcome. The value itself is not sent again, just its checksum. The proposer may run this op
 * several times for one round, since a failed MarkChosen is retried by itself.
 */
#include "zentor/server/paxos/proposer/ops/send_mark_chosen_op.h"
#include "zentor/base/round_trace.h"

#include <glog/logging.h>

#include <utility>

namespace tarvex::zentor::server_paxos::proposer {

Proposer::SendMarkChosenOp::SendMarkChosenOp(misc::BaseOp::Context::PtrConst context,
                                             Proposer* owner,
                                             std::shared_ptr<const PaxosRoundState> round,
                                             std::shared_ptr<const std::string> value_checksum,
                                             std::function<void(bool)> done_cb)
    : RpcSenderBaseOp(std::move(context), owner, std::move(round)),
      value_checksum_(std::move(value_checksum)),
      done_cb_(std::move(done_cb)) {
  // round_ and the fields of owner_ are used without a lock, which needs both to share one runner.
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  CHECK(value_checksum_);
}

Proposer::SendMarkChosenOp::~SendMarkChosenOp() {
  // Must happen in this destructor and not in the base one: a reply still running could otherwise
  // touch value_checksum_ or done_cb_ after their destruction.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::shared_ptr<MarkChosenArg> Proposer::SendMarkChosenOp::CreateMarkChosenArg(
    int64_t receiver_node_id) const {
  auto arg = std::make_shared<MarkChosenArg>();
  arg->set_sender_node_id(owner_->node_id_);
  arg->set_sender_cluster_id(owner_->cluster_id_);
  arg->set_receiver_node_id(receiver_node_id);
  *arg->mutable_proposal_id() = *round_->proposal;
  arg->set_instance_num(round_->instance);
  *arg->mutable_proposer_instance_range() = *round_->instance_range;
  // The digest of the value that was sent in Accept, which can differ from the round's own value
  // when Prepare turned up an earlier one.
  arg->set_value_sha1_checksum(*value_checksum_);
  return arg;
}

void Proposer::SendMarkChosenOp::StartImpl() {
  TracePrintf(true, "Sending MarkChosen for instance %ld", round_->instance);
  RoundTrace::Mark("mark_start", round_->instance);
  using ResultCb = std::function<void(int64_t, PaxosErrorProto::Type,
                                      std::shared_ptr<const std::string>,
                                      std::shared_ptr<const MarkChosenResult>)>;
  auto send = [this](int64_t node_id, std::shared_ptr<stub::StubInterface> stub, auto cb) {
    // The argument is created now, on the runner, while the call is made later by whoever runs the
    // closure; the closure therefore holds all it needs and no pointer to the op.
    return std::function<void()>(
        [node_id, stub = std::move(stub), arg = CreateMarkChosenArg(node_id), cb = std::move(cb)] {
          stub->MarkChosen(node_id, arg, cb);
        });
  };
  SendToMembers(ResultCb([this](int64_t node_id, PaxosErrorProto::Type error,
                                std::shared_ptr<const std::string> detail,
                                std::shared_ptr<const MarkChosenResult> result) {
                  MarkChosenRpcResultCb(node_id, error, std::move(detail), std::move(result));
                }),
                send);
  SendToSpare(send);
}

void Proposer::SendMarkChosenOp::MarkChosenRpcResultCb(
    int64_t node_id, PaxosErrorProto::Type error, std::shared_ptr<const std::string> /*detail*/,
    std::shared_ptr<const MarkChosenResult> result) {
  CHECK(runner_->IsWorkerThread());
  TracePrintf(true, "Received mark chosen response from %ld", node_id);
  RoundTrace::Mark("mark_reply", round_->instance);
  // The acceptor state points into result, so the pointer is good only while result is alive.
  RecordResponse(node_id, error, result ? &result->acceptor_state() : nullptr);
}

void Proposer::SendMarkChosenOp::FinishAndInvokeDoneCb(bool success) {
  if (!success) {
    LOG(INFO) << "Paxos round " << RoundText() << " failed in "
              << "the mark chosen phase. Status from nodes: " << StatusMapToStr();
  }
  // The callback must be in the list before Finish is called, or the proposer would not learn the
  // outcome and its round would hang.
  finish_cbs_.push_back([done_cb = done_cb_, success] { done_cb(success); });
  Finish();
}

}  // namespace tarvex::zentor::server_paxos::proposer
