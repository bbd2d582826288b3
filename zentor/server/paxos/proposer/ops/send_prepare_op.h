// The Prepare phase of a round. Skipped (success with the round's own
// value) unless the round is full. Otherwise every member is asked to
// promise the round's proposal; among the members that promised, the value
// accepted under the highest proposal is the one the Accept phase must
// propose, else the round's own value.
//
// Threads: the proposer's runner only. done_cb runs once, when the op
// finishes: (true, value for acceptance) or (false, null). Destroyed
// unfinished, it calls nothing.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/server/paxos/proposer/ops/rpc_sender_base_op.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::SendPrepareOp : public Proposer::RpcSenderBaseOp {
 public:
  using DoneCb = std::function<void(bool, std::shared_ptr<const ZeroCopyBuffer>)>;

  SendPrepareOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                std::shared_ptr<const PaxosRoundState> round, DoneCb done_cb);
  ~SendPrepareOp() override;

 protected:
  void StartImpl() override;
  void FinishAndInvokeDoneCb(bool success) override;

 private:
  void PrepareRpcResultCb(int64_t node_id, PaxosErrorProto::Type error,
                          std::shared_ptr<const std::string> detail,
                          std::shared_ptr<const PrepareResult> result,
                          std::shared_ptr<const ZeroCopyBuffer> value);

  DoneCb done_cb_;
  std::pair<std::shared_ptr<const ProposalId>, std::shared_ptr<const ZeroCopyBuffer>>
      highest_accepted_;
};

}  // namespace tarvex::zentor::server_paxos::proposer
