// Serves PullChosenInstance: returns a batch of consecutive chosen
// instances from min_instance on, each as its serialized InstanceState, the
// numbers and sizes in the result message and the bytes, concatenated, in
// the response payload. The batch holds at most
// zentor_paxos_acceptor_catchup_batch_size instances and
// zentor_paxos_acceptor_catchup_payload_limit bytes, none above the highest
// chosen instance when the lock was obtained; it stops early at the first
// instance that is absent or not chosen. An empty batch is refused with
// kNoValueForInstance.
//
// Threads and callbacks: as RpcHandlerBaseOp; the state lock is held
// shared while the instances are read, one lookup at a time.
#pragma once

#include <cstdint>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/server/paxos/acceptor/ops/rpc_handler_base_op.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::ServePullChosenInstanceOp : public Acceptor::RpcHandlerBaseOp {
 public:
  ServePullChosenInstanceOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                            const PullChosenInstanceArg* arg, PullChosenInstanceResult* result,
                            google::protobuf::Closure* done);
  ~ServePullChosenInstanceOp() override;

 private:
  void OwnerLockAcquiredCb() override;
  void LookupInstance();
  void LookupResultCb(bool found, InstanceState::PtrConst value_state);
  // Appends one chosen instance; false when it would pass the payload limit.
  bool MaybeAppendValueToResult(const InstanceState::PtrConst& value_state);
  void ConstructResponseAndFinish();

  const PullChosenInstanceArg* const arg_;
  PullChosenInstanceResult* const result_;
  int64_t max_instance_to_read_ = -1;
  int64_t instance_to_read_ = -1;
  ZeroCopyBuffer::Ptr result_zcbuf_;
  // When the lock was obtained, on the operation context's clock.
  int64_t lock_acquired_usecs_ = -1;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
