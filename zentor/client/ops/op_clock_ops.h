// The op-clock operations of the coordination client, one object per RPC
// (rows of ZENTOR_CLIENT_RPC_OPS on RpcOp, rpc_op.h): record and remove a
// constituent's latest contiguous completed op clock, and fetch one page of
// the recorded or cached ones. No notifications: each call's result goes
// straight to its callback, on the client's callback thread. A fetch sends
// one RPC and hands back the next cookie (-1: nothing follows); callers page
// themselves.
//
// Threads: the Client methods may be called from any thread; steps and
// completions run on the client's component. Destruction mutes the
// operation's callbacks and waits for running ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "util/base/op_clock.pb.h"
#include "zentor/client/client.h"
#include "zentor/client/ops/rpc_op.h"

namespace tarvex::zentor::client {

class Client::RecordOpClockOp : public Client::RpcOp<Client::RecordOpClockOp> {
 public:
  RecordOpClockOp(BaseOp::Context::PtrConst context, Client* owner, const OpClock& op_clock);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const OpClock op_clock_;
};

class Client::RemoveOpClockOp : public Client::RpcOp<Client::RemoveOpClockOp> {
 public:
  RemoveOpClockOp(BaseOp::Context::PtrConst context, Client* owner, int64_t constituent_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t constituent_id_arg_;
};

class Client::FetchOpClocksOp : public Client::RpcOp<Client::FetchOpClocksOp> {
 public:
  FetchOpClocksOp(BaseOp::Context::PtrConst context, Client* owner, int64_t cookie,
                  FetchOpClocksCb fetch_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t cookie_;
  FetchOpClocksCb fetch_cb_;
};

// kMethodError (a server without the cache): an empty last page.
class Client::FetchCachedOpClocksOp : public Client::RpcOp<Client::FetchCachedOpClocksOp> {
 public:
  FetchCachedOpClocksOp(BaseOp::Context::PtrConst context, Client* owner, int64_t cookie,
                        int64_t duration_secs, FetchOpClocksCb fetch_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t cookie_;
  const int64_t duration_secs_;
  FetchOpClocksCb fetch_cb_;
};

}  // namespace tarvex::zentor::client
