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
// Threads: the proposer's runner only; the stub calls handed to the send
// runner's lanes run there and touch nothing of the op. The decision is
// taken once (FinishAndInvokeDoneCb); replies after it are dropped by the
// op's muter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

  // Sends to every member. make_call(node_id, stub, callback), run here,
  // builds the closure that calls the stub; the closure holds no pointer to
  // this op, which may be gone when it runs. A member without a stub answers
  // kUnresolvable at once (the interceptor records it now, the op sees it
  // later on the runner, like any answer). With a send runner the calls to
  // the other members are handed to it first (one serial lane per member,
  // so a member's calls keep their order and no member waits for another's
  // encoding and write), then this node's own acceptor, which every quorum
  // needs, is called in place. Without one every call runs in place, the
  // own acceptor first.
  template <typename ResultT, typename... Extra, typename MakeCall>
  void SendToMembers(std::function<void(int64_t, PaxosErrorProto::Type,
                                        std::shared_ptr<const std::string>,
                                        std::shared_ptr<const ResultT>, Extra...)>
                         on_result,
                     MakeCall make_call) {
    std::function<void()> own_call;
    std::vector<std::pair<int64_t, std::function<void()>>> calls;
    for (const auto& [node_id, stub] : round_->node_stubs) {
      auto cb = Intercepted(MutedPost(muter_, runner_.get(), on_result));
      if (!stub) {
        cb(node_id, PaxosErrorProto::kUnresolvable, std::shared_ptr<const std::string>(),
           std::shared_ptr<ResultT>(), Extra()...);
        continue;
      }
      std::function<void()> call = make_call(node_id, stub, std::move(cb));
      if (node_id == owner_->node_id_) {
        own_call = std::move(call);
      } else {
        calls.emplace_back(node_id, std::move(call));
      }
    }
    if (!owner_->env_.send_runner) {
      if (own_call) own_call();
      for (auto& [node_id, call] : calls) call();
      return;
    }
    for (auto& [node_id, call] : calls) HandOver(node_id, std::move(call));
    if (own_call) own_call();
  }

  // Sends to the round's spare, if resolved; its answer reaches only the
  // interceptor. Handed to the spare's lane when there is a send runner.
  template <typename MakeCall>
  void SendToSpare(MakeCall make_call) const {
    if (!round_->spare_stub) return;
    std::function<void()> call =
        make_call(round_->spare_node_id, round_->spare_stub,
                  Intercepted([](int64_t, PaxosErrorProto::Type, auto, auto) {}));
    if (owner_->env_.send_runner) {
      HandOver(round_->spare_node_id, std::move(call));
    } else {
      call();
    }
  }

  const std::string& RoundText() const;

  // Queues a call on the member's lane of the send runner, muted with the
  // proposer: nothing is sent once the proposer's destruction has begun.
  void HandOver(int64_t node_id, std::function<void()> call) const;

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
