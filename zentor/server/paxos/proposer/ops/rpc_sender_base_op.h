// The common base of the three phase senders: one status per member, the
// success and failure counts, and the decision. A phase succeeds once more
// than half of the round's members answered kNoError and this node is one
// of them; it fails once more than half failed (unless
// --zentor_paxos_proposer_wait_for_all_replies_during_failure) or all
// answered without success. The spare is never a member.
//
// A reply that breaks the protocol (an undefined error number, a missing
// result where one is needed) is that member's failure, logged; it never
// ends the process.
//
// Threads: the proposer's runner only. The decision is taken once
// (FinishAndInvokeDoneCb); replies after it are dropped by the op's muter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "open_util/misc/base_op.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/paxos/proposer/paxos_round_state.h"
#include "zentor/server/paxos/proposer/muted_post.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"

namespace tarvex::zentor::server_paxos::proposer {

class Proposer::RpcSenderBaseOp : public misc::BaseOp {
 public:
  ~RpcSenderBaseOp() override;

  // "%ld->%s, " per member that answered, in map order.
  virtual std::string StatusMapToStr() const;

 protected:
  RpcSenderBaseOp(misc::BaseOp::Context::PtrConst context, Proposer* owner,
                  std::shared_ptr<const PaxosRoundState> round);

  virtual void FinishAndInvokeDoneCb(bool success) = 0;

  // Records one member's reply and decides. result may be null.
  void RecordResponse(int64_t node_id, PaxosErrorProto::Type error,
                      const AcceptorState* acceptor_state);


  // Routes an RPC callback through the RPC result interceptor, which sees
  // node id, error and result on the completing thread, before cb (itself
  // posted to the runner). Converts to the stub's callback types.
  template <typename Cb>
  auto Intercepted(Cb cb) const {
    return [interceptor = owner_->env_.interceptor(), cb = std::move(cb)](
               int64_t node_id, PaxosErrorProto::Type error, auto detail, auto result,
               auto... rest) {
      using CbType = std::function<void(int64_t, PaxosErrorProto::Type, decltype(detail),
                                        decltype(result), decltype(rest)...)>;
      if (!interceptor) {
        cb(node_id, error, detail, result, rest...);
        return;
      }
      interceptor->RunWrappedCallback(node_id, error, result, CbType(cb), node_id, error, detail,
                                      result, rest...);
    };
  }

  // Sends to every member with send(node_id, stub, callback); a member
  // without a stub answers kUnresolvable at once (the interceptor records it
  // now, the op sees it later on the runner, like any answer). This node's
  // own acceptor goes first: every quorum needs it, and the sends run one
  // after another on this runner, so a last place would delay every phase
  // by the other members' sends.
  template <typename ResultT, typename... Extra, typename SendFn>
  void SendToMembers(std::function<void(int64_t, PaxosErrorProto::Type,
                                        std::shared_ptr<const std::string>,
                                        std::shared_ptr<const ResultT>, Extra...)>
                         on_result,
                     SendFn send) {
    auto send_one = [&](int64_t node_id, const std::shared_ptr<stub::StubInterface>& stub) {
      auto cb = Intercepted(MutedPost(muter_, runner_.get(), on_result));
      if (!stub) {
        cb(node_id, PaxosErrorProto::kUnresolvable, std::shared_ptr<const std::string>(),
           std::shared_ptr<ResultT>(), Extra()...);
        return;
      }
      send(node_id, stub, std::move(cb));
    };
    const auto own = round_->node_stubs.find(owner_->node_id_);
    if (own != round_->node_stubs.end()) send_one(own->first, own->second);
    for (const auto& [node_id, stub] : round_->node_stubs) {
      if (node_id != owner_->node_id_) send_one(node_id, stub);
    }
  }

  // Sends to the round's spare, if resolved; its answer reaches only the
  // interceptor.
  template <typename SendFn>
  void SendToSpare(SendFn send) const {
    if (!round_->spare_stub) return;
    send(round_->spare_node_id, round_->spare_stub,
         Intercepted([](int64_t, PaxosErrorProto::Type, auto, auto) {}));
  }

  const std::string& RoundText() const;

  Proposer* const owner_;
  const std::shared_ptr<const PaxosRoundState> round_;
  std::unordered_map<int64_t, PaxosErrorProto::Type> status_map_;
  int64_t num_pending_responses_ = 0;
  int64_t num_success_responses_ = 0;
  int64_t num_failed_responses_ = 0;

 private:
  mutable std::string round_text_;
};

// The error's name, or "undefined error <n>" for a number the schema lacks.
std::string ErrorName(PaxosErrorProto::Type error);

}  // namespace tarvex::zentor::server_paxos::proposer
