// Serves GarbageCollect: under the acceptor-state lock held exclusively,
// refuses a sender the acceptor is leased away from (kLeasedToAnotherNode),
// and a limit that would reach the latest checkpoint's start record or the
// record holding the current view, or an acceptor without instances or
// without a checkpoint (kCannotGarbageCollect). An accepted limit is queued
// with the garbage collector; the reply leaves before anything is erased.
//
// Threads and callbacks: as RpcHandlerBaseOp.
#pragma once

#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ServeGarbageCollectOp : public Acceptor::RpcHandlerBaseOp {
 public:
  ServeGarbageCollectOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                        const GarbageCollectArg* arg, GarbageCollectResult* result,
                        google::protobuf::Closure* done);
  ~ServeGarbageCollectOp() override;

 private:
  void OwnerLockAcquiredCb() override;

  const GarbageCollectArg* const arg_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
