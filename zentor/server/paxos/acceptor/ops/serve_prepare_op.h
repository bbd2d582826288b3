// Serves Prepare: checks the call, raises the promise durably when the
// proposal is higher, and answers with the acceptor state and, when a value
// was accepted for the instance, its proposal and bytes (response payload).
// Threads and callbacks: as RpcHandlerBaseOp.
#pragma once

#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ServePrepareOp : public Acceptor::RpcHandlerBaseOp {
 public:
  ServePrepareOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                 const PrepareArg* arg, PrepareResult* result, google::protobuf::Closure* done);
  ~ServePrepareOp() override;

 private:
  void OwnerLockAcquiredCb() override;
  void ReadInstanceStateDoneCb(bool found, InstanceState::PtrConst instance_state);

  const PrepareArg* const arg_;
  PrepareResult* const result_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
