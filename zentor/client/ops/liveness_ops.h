// The liveness operations of the coordination client (72.118), one object
// per RPC: register a constituent alive in a namespace for the life of the
// session, watch a namespace (changes arrive as notifications through the
// notification registry), cancel the watch, list one page of the live
// constituents, and look up one constituent's health or several
// constituents' up-time statistics.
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
#include "zentor/client/ops/client_base_op.h"

namespace tarvex::zentor::client {

class Client::RegisterLivenessOp : public Client::ClientBaseOp {
 public:
  RegisterLivenessOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                     int64_t constituent_id, std::shared_ptr<const ZeroCopyBuffer> data,
                     std::function<void(bool)> done_cb, bool is_reregister,
                     bool persist_constituent_stats);
  ~RegisterLivenessOp() override;

 private:
  void StartWork() override;
  void RegisterLivenessCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail,
                                std::shared_ptr<server::stub::RegisterLivenessResult> result);

  const std::string ns_;
  const int64_t constituent_id_;
  const std::shared_ptr<const ZeroCopyBuffer> data_;
  std::function<void(bool)> done_cb_;
  const bool is_reregister_;
  const bool persist_constituent_stats_;
};

class Client::WatchLivenessOp : public Client::ClientBaseOp {
 public:
  WatchLivenessOp(BaseOp::Context::PtrConst context, Client* owner, int64_t watch_id,
                  std::string ns);
  ~WatchLivenessOp() override;

 private:
  void StartWork() override;
  void WatchLivenessCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const int64_t watch_id_;
  const std::string ns_;
};

class Client::CancelWatchLivenessOp : public Client::ClientBaseOp {
 public:
  CancelWatchLivenessOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                        int64_t watch_id);
  ~CancelWatchLivenessOp() override;

 private:
  void StartWork() override;
  void CancelWatchLivenessCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const std::string ns_;
  const int64_t watch_id_;
};

class Client::FetchLiveOp : public Client::ClientBaseOp {
 public:
  FetchLiveOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns, int64_t cookie,
              FetchLiveCb fetch_cb);
  ~FetchLiveOp() override;

 private:
  void StartWork() override;
  void FetchLiveCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail,
                         std::shared_ptr<server::stub::FetchLiveResult> result);

  const std::string ns_;
  const int64_t cookie_;
  FetchLiveCb fetch_cb_;
};

class Client::LookupConstituentHealthOp : public Client::ClientBaseOp {
 public:
  LookupConstituentHealthOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                            int64_t constituent_id, HealthCb done_cb);
  ~LookupConstituentHealthOp() override;

 private:
  void StartWork() override;
  void LookupConstituentHealthCallDone(
      ErrorProto::Type error, std::shared_ptr<std::string> detail,
      std::shared_ptr<server::stub::LookupConstituentHealthResult> result);

  const std::string ns_;
  const int64_t constituent_id_;
  HealthCb done_cb_;
};

class Client::LookupConstituentStatsOp : public Client::ClientBaseOp {
 public:
  LookupConstituentStatsOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                           std::vector<int64_t> constituent_ids, StatsCb done_cb);
  ~LookupConstituentStatsOp() override;

 private:
  void StartWork() override;
  void LookupConstituentStatsCallDone(
      ErrorProto::Type error, std::shared_ptr<std::string> detail,
      std::shared_ptr<server::stub::LookupConstituentStatsResult> result);

  const std::string ns_;
  const std::vector<int64_t> constituent_ids_;
  StatsCb done_cb_;
};

}  // namespace tarvex::zentor::client
