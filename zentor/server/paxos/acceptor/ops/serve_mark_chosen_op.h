// Serves MarkChosen: the proposer sends the SHA-1 digest of the chosen value;
// when it matches the value accepted here, the instance is stored as chosen.
// A proposer whose chosen range is ahead of this acceptor's gets a catch-up
// from its node scheduled first, whatever the outcome of the call.
// Threads and callbacks: as RpcHandlerBaseOp.
#pragma once

#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ServeMarkChosenOp : public Acceptor::RpcHandlerBaseOp {
 public:
  ServeMarkChosenOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                    const MarkChosenArg* arg, MarkChosenResult* result,
                    google::protobuf::Closure* done);
  ~ServeMarkChosenOp() override;

 private:
  void OwnerLockAcquiredCb() override;
  void ReadInstanceStateDoneCb(bool found, InstanceState::PtrConst instance_state);
  void MaybeScheduleCatchup();

  const MarkChosenArg* const arg_;
  MarkChosenResult* const result_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
