// Client::RpcOp<Op>: the base of the client's table operations (one per row
// of ZENTOR_CLIENT_RPC_OPS, rpc_ops.h). It owns what every such request
// does: each attempt makes the row's argument, fills its session_info,
// lets the operation fill the rest (FillArg), sends it through the master
// stub of that moment and hands the answer on: first to OnAnswerFirst,
// then to the common error rules of ClientBaseOp (with the row's
// kMethodError rule), and what they leave to OnAnswer, which answers the
// caller and finishes the operation.
//
// Client::FinalOp<Op> is the class actually made (Client::NewRpcOp): the
// most-derived class, whose destructor mutes the operation's callbacks
// and waits for running ones before any of Op's members goes.
//
// Threads: the hooks run on the client's component, as everything of a
// ClientBaseOp. Cancel: once the operation is destroyed (or finished) no
// answer, retry or session grant reaches a hook.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "zentor/client/client.h"
#include "zentor/client/ops/client_base_op.h"
#include "zentor/client/ops/rpc_ops.h"

namespace tarvex::zentor::client {

#define ZENTOR_CLIENT_METHOD_ERROR_RETRY true
#define ZENTOR_CLIENT_METHOD_ERROR_ANSWER false
#define ZENTOR_CLIENT_RPC_ROW(Method, method_error)                                           \
  template <>                                                                                 \
  struct Client::RpcRow<Client::Method##Op> {                                                 \
    using Arg = server::stub::Method##Arg;                                                    \
    using Result = server::stub::Method##Result;                                              \
    static constexpr auto kMethod = &server::stub::StubInterface::Method;                     \
    static constexpr bool kRetryMethodError = ZENTOR_CLIENT_METHOD_ERROR_##method_error;      \
  };
ZENTOR_CLIENT_RPC_OPS(ZENTOR_CLIENT_RPC_ROW)
#undef ZENTOR_CLIENT_RPC_ROW
#undef ZENTOR_CLIENT_METHOD_ERROR_RETRY
#undef ZENTOR_CLIENT_METHOD_ERROR_ANSWER

template <class Op>
class Client::RpcOp : public Client::ClientBaseOp {
 protected:
  using Row = RpcRow<Op>;
  using Arg = typename Row::Arg;
  using Result = typename Row::Result;

  RpcOp(misc::BaseOp::Context::PtrConst context, Client* owner, bool wait_for_session = true)
      : ClientBaseOp(std::move(context), owner, wait_for_session) {}

  // The call's own fields, once per attempt; session_info is filled.
  virtual void FillArg(Arg* arg) = 0;
  // An answer the common rules left: kNoError, the call's own errors (and
  // kMethodError on an ANSWER row). Answers the caller and finishes.
  virtual void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                        const std::shared_ptr<Result>& result) = 0;
  // Sees every answer before the common rules; true when it took it over.
  virtual bool OnAnswerFirst(ErrorType /*error*/, const std::shared_ptr<std::string>& /*detail*/) {
    return false;
  }

 private:
  void StartWork() final {
    auto arg = std::make_shared<Arg>();
    owner_->SetSessionInfo(arg->mutable_session_info());
    FillArg(arg.get());
    SendRpc(Row::kMethod, std::shared_ptr<const Arg>(std::move(arg)),
            [this](ErrorType error, std::shared_ptr<std::string> detail,
                   std::shared_ptr<Result> result) {
              if (OnAnswerFirst(error, detail)) return;
              if (HandleCommonErrorCodes(error, detail, Row::kRetryMethodError)) return;
              OnAnswer(error, detail, result);
            });
  }
};

template <class Op>
class Client::FinalOp final : public Op {
 public:
  using Op::Op;
  ~FinalOp() override {
    this->muter_.MuteCallbacks();
    this->muter_.WaitForCompletion(__FILE__, __LINE__);
  }
};

template <class Op, class... Args>
std::shared_ptr<Op> Client::NewRpcOp(Args&&... args) {
  return std::make_shared<FinalOp<Op>>(op_context_, this, std::forward<Args>(args)...);
}

}  // namespace tarvex::zentor::client
