// The MarkChosen phase of a round: every member (and the spare) is told that
// the round's instance is chosen, the value named by the SHA-1 digest of its
// encoding. Success: more than half of the members, this node among them,
// stored it as chosen. The spare's reply reaches only the interceptor.
//
// Threads: the proposer's runner only. done_cb(success) runs once, when the
// op finishes. Destroyed unfinished, it calls nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zentor/server/paxos/proposer/ops/rpc_sender_base_op.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::SendMarkChosenOp : public Proposer::RpcSenderBaseOp {
 public:
  SendMarkChosenOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                   std::shared_ptr<const PaxosRoundState> round,
                   std::shared_ptr<const std::string> value_checksum,
                   std::function<void(bool)> done_cb);
  ~SendMarkChosenOp() override;

  std::shared_ptr<MarkChosenArg> CreateMarkChosenArg(int64_t receiver_node_id) const;

 protected:
  void StartImpl() override;
  void FinishAndInvokeDoneCb(bool success) override;

 private:
  void MarkChosenRpcResultCb(int64_t node_id, PaxosErrorProto::Type error,
                             std::shared_ptr<const std::string> detail,
                             std::shared_ptr<const MarkChosenResult> result);

  const std::shared_ptr<const std::string> value_checksum_;
  std::function<void(bool)> done_cb_;
};

}  // namespace tarvex::zentor::server_paxos::proposer
