// Client::ClientBaseOp: the base of every session-bound request of the
// client. It holds the first send back until the session exists (the
// client's session lock, held shared from the grant until the operation
// finishes, across all its retries), names the operation id in the trace,
// and handles the errors any coordination RPC can return: retry later
// (every 1000 ms, 100 ms in test mode, without limit), lost session, fatal.
//
// Client::RpcOp (rpc_op.h) implements StartWork for every request of the
// table (one attempt: fill session_info with SetSessionInfo, send through
// the master stub of that moment with SendRpc, start the completion with
// HandleCommonErrorCodes); the requests write only their own hooks.
//
// Threads: everything runs on the client's component. Started from any
// thread through BaseOp::Start.
//
// Cancel and destruction: the session grant, every RPC completion and every
// retry closure are wrapped with the operation's muter; once the operation
// is destroyed (or has finished) none of them does anything.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <glog/logging.h>

#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/client/client.h"

namespace tarvex::zentor::client {

// Sends one call through stub: its completion runs handler on runner
// unless muter is muted by then (then it is dropped). Every call an
// operation of the client sends goes through here, on the operation's
// runner, with the operation's muter.
template <typename Arg, typename Result, typename Handler>
void SendCall(thread::CallbackMuter* muter, thread::ClosureRunner* runner,
              server::stub::StubInterface* stub,
              void (server::stub::StubInterface::*method)(
                  std::shared_ptr<const Arg>,
                  std::function<void(ErrorProto::Type, std::shared_ptr<std::string>,
                                     std::shared_ptr<Result>)>),
              std::shared_ptr<const Arg> arg, Handler handler) {
  std::function<void(ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<Result>)>
      done = std::move(handler);
  muter->Wrap(&done);
  runner->Wrap(&done, thread::WrapOptions{.mute_with_runner = true});
  CHECK(stub);
  (stub->*method)(std::move(arg), std::move(done));
}

class Client::ClientBaseOp : public misc::BaseOp {
 public:
  ~ClientBaseOp() override;

  // The delay before a retried attempt of this error type, in ms.
  static int64_t RetryDelayMs(ErrorType error, int64_t retry_delay_ms);

 protected:
  ClientBaseOp(misc::BaseOp::Context::PtrConst context, Client* owner, bool wait_for_session);

  void StartImpl() override;
  // One attempt of the operation's RPC, on the client's component.
  virtual void StartWork() = 0;

  // True when the base has taken the error over: the handler returns at
  // once. False for kNoError and the errors the operation handles itself.
  bool HandleCommonErrorCodes(ErrorType error, const std::shared_ptr<std::string>& detail,
                              bool retry_method_error);

  // Sends one RPC through the client's master stub of this moment; the
  // completion runs handler on the client's component unless the operation
  // is gone by then.
  template <typename Arg, typename Result, typename Handler>
  void SendRpc(void (StubInterface::*method)(
                   std::shared_ptr<const Arg>,
                   std::function<void(ErrorType, std::shared_ptr<std::string>,
                                      std::shared_ptr<Result>)>),
               std::shared_ptr<const Arg> arg, Handler handler) {
    SendCall(&muter_, runner_.get(), owner_->master_stub_.get(), method, std::move(arg),
             std::move(handler));
  }

  Client* const owner_;
  const bool wait_for_session_;

 private:
  void Retry(ErrorType error, const std::shared_ptr<std::string>& detail);
};

}  // namespace tarvex::zentor::client
