// Serves Accept: checks the call and its value, raises the promise durably
// when the proposal is higher, leases the acceptor to the sender and stores
// the value, not chosen, under the proposal; the reply leaves once the
// record is durable. A value that is missing or does not parse is refused
// (kRetry) before anything changes.
// Threads and callbacks: as RpcHandlerBaseOp.
#pragma once

#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ServeAcceptOp : public Acceptor::RpcHandlerBaseOp {
 public:
  ServeAcceptOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                const AcceptArg* arg, AcceptResult* result, google::protobuf::Closure* done);
  ~ServeAcceptOp() override;

 private:
  void OwnerLockAcquiredCb() override;
  void ReadInstanceStateDoneCb(bool found, InstanceState::PtrConst instance_state);
  // Replacing a different accepted value: only a newer become-master value
  // may do so. False when the call is refused.
  bool CheckOverride(const InstanceState& stored);

  const AcceptArg* const arg_;
  AcceptResult* const result_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
