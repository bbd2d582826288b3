// The frame of every operation that serves a peer call on the acceptor:
// takes the acceptor-state lock (exclusive or shared), runs the call's own
// work once it is held, and on finishing releases the lock and then runs the
// RPC's completion closure, which sends the reply.
//
// Threads: constructed by the acceptor's entry points on any thread; every
// step runs on the acceptor's runner (ed_component_), each callback posted
// there, never run inline.
//
// Callbacks on destruction: the destructor mutes the operation's callbacks
// and waits for those running; a call whose operation is destroyed before
// it finishes is never answered (the acceptor is going away): its closure is
// deleted unrun, which frees the call.
#pragma once

#include <functional>
#include <memory>

#include "open_util/misc/base_op.h"
#include "open_util/net/function_closure.h"
#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::acceptor {

class Acceptor::RpcHandlerBaseOp : public misc::BaseOp {
 public:
  ~RpcHandlerBaseOp() override;

 protected:
  RpcHandlerBaseOp(Context::PtrConst context, Acceptor* owner, net::ProtoRpc* protorpc,
                   google::protobuf::Closure* done, bool exclusive);

  void StartImpl() override;
  // Runs on cr_ once the state lock is held.
  virtual void OwnerLockAcquiredCb() = 0;
  // The instance, preemption, view and lease checks, in that order; false at
  // the first refusal, which is then set on the response.
  virtual bool CheckConstraintsForPrepareAndAccept(int64_t sender_node_id, ProposalId proposal,
                                                   int64_t instance,
                                                   InstanceRange proposer_instance_range,
                                                   AcceptorState* acceptor_state);

  // *cb, dropped once this operation is gone, posted to cr_ when called.
  template <typename... Args>
  void WrapForOp(std::function<void(Args...)>* cb) {
    muter_.Wrap(cb);
    cr_->Wrap(cb, thread::WrapOptions{false, false, true});
  }
  // Raises the promise to `proposal` when it is higher, then reads the
  // instance's state; `read_done` runs on cr_ unless this operation is gone.
  void ReadInstanceUnderPromise(const ProposalId& proposal, int64_t instance,
                                std::function<void(bool, InstanceState::PtrConst)> read_done);
  // Finish, as a callback for the acceptor's stores.
  std::function<void()> MakeFinishCb();
  // Refuses the call with a Paxos error and no result message.
  void Refuse(PaxosErrorProto::Type type, std::string detail);

  Acceptor* const owner_;
  net::ProtoRpc* const protorpc_;
  const net::SharedDone done_;
  const bool exclusive_;
  const std::shared_ptr<thread::ClosureRunner> cr_;
};

}  // namespace tarvex::zentor::server_paxos::acceptor
