// The liveness operations of the coordination client, one object per RPC
// (rows of ZENTOR_CLIENT_RPC_OPS on RpcOp, rpc_op.h): register a
// constituent alive in a namespace for the life of the session, watch a
// namespace (changes arrive as notifications through the notification
// registry), cancel the watch, list one page of the live constituents,
// and look up one constituent's health or several constituents' up-time
// statistics.
//
// A (namespace, constituent) pair is registered at most once per client
// unless the caller says it re-registers. A listing sends one RPC per call
// and hands back the next cookie unchanged (-1: nothing follows).
//
// Threads: the Client methods may be called from any thread; steps and
// completions run on the client's component, caller callbacks on its
// callback thread. A watch cancel is sent only after the watch RPC of the
// same id has completed. Destruction mutes the operation's callbacks and
// waits for running ones; once the client is muted no cancel is started.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zentor/client/client.h"
#include "zentor/client/ops/rpc_op.h"

namespace tarvex::zentor::client {

class Client::RegisterLivenessOp : public Client::RpcOp<Client::RegisterLivenessOp> {
 public:
  RegisterLivenessOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                     int64_t constituent_id, std::shared_ptr<const ZeroCopyBuffer> data,
                     std::function<void(bool)> done_cb, bool is_reregister,
                     bool persist_constituent_stats);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string ns_;
  const int64_t constituent_id_;
  const std::shared_ptr<const ZeroCopyBuffer> data_;
  std::function<void(bool)> done_cb_;
  const bool is_reregister_;
  const bool persist_constituent_stats_;
};

class Client::WatchLivenessOp : public Client::RpcOp<Client::WatchLivenessOp> {
 public:
  WatchLivenessOp(BaseOp::Context::PtrConst context, Client* owner, int64_t watch_id,
                  std::string ns);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t watch_id_;
  const std::string ns_;
};

class Client::CancelWatchLivenessOp : public Client::RpcOp<Client::CancelWatchLivenessOp> {
 public:
  CancelWatchLivenessOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                        int64_t watch_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string ns_;
  const int64_t watch_id_;
};

class Client::FetchLiveOp : public Client::RpcOp<Client::FetchLiveOp> {
 public:
  FetchLiveOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns, int64_t cookie,
              FetchLiveCb fetch_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string ns_;
  const int64_t cookie_;
  FetchLiveCb fetch_cb_;
};

class Client::LookupConstituentHealthOp : public Client::RpcOp<Client::LookupConstituentHealthOp> {
 public:
  LookupConstituentHealthOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                            int64_t constituent_id, HealthCb done_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string ns_;
  const int64_t constituent_id_;
  HealthCb done_cb_;
};

class Client::LookupConstituentStatsOp : public Client::RpcOp<Client::LookupConstituentStatsOp> {
 public:
  LookupConstituentStatsOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                           std::vector<int64_t> constituent_ids, StatsCb done_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;
  // Past 1.1 session time-outs a failed look-up answers an empty list.
  bool OnAnswerFirst(ErrorType error, const std::shared_ptr<std::string>& detail) override;

  const std::string ns_;
  const std::vector<int64_t> constituent_ids_;
  StatsCb done_cb_;
};

}  // namespace tarvex::zentor::client
