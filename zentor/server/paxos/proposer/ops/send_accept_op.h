// The Accept phase of a round: the value for acceptance goes, as the RPC
// payload, to every member and to the spare under the round's proposal and
// instance. Success: more than half of the members, this node among them,
// accepted. The spare's reply reaches only the RPC result interceptor.
//
// Threads: the proposer's runner only. done_cb(success) runs once, when the
// op finishes. Destroyed unfinished, it calls nothing.
#pragma once

#include <functional>
#include <memory>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/server/paxos/proposer/ops/rpc_sender_base_op.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::SendAcceptOp : public Proposer::RpcSenderBaseOp {
 public:
  SendAcceptOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
               std::shared_ptr<const PaxosRoundState> round,
               std::shared_ptr<const ZeroCopyBuffer> value_for_acceptance,
               std::function<void(bool)> done_cb);
  ~SendAcceptOp() override;

  std::shared_ptr<AcceptArg> CreateAcceptArg(int64_t receiver_node_id) const;

 protected:
  void StartImpl() override;
  void FinishAndInvokeDoneCb(bool success) override;

 private:
  void AcceptRpcResultCb(int64_t node_id, PaxosErrorProto::Type error,
                         std::shared_ptr<const std::string> detail,
                         std::shared_ptr<const AcceptResult> result);

  const std::shared_ptr<const ZeroCopyBuffer> value_for_acceptance_;
  std::function<void(bool)> done_cb_;
};

}  // namespace tarvex::zentor::server_paxos::proposer
