// The lock operations of the coordination client, one object per RPC (rows
// of ZENTOR_CLIENT_RPC_OPS on RpcOp, rpc_op.h): acquire (the grant and the
// service's requests to give the lock up arrive later as notifications,
// routed by request id through the notification registry), release, watch
// and cancel a watch, and list a lock's holders. The client forwards the
// lock semantics (exclusive or shared, force, persistence, priority, holder
// avoidance, crash tolerance) to the service and reports what it reports.
//
// Threads: the Client methods may be called from any thread; steps and
// completions run on the client's component, caller callbacks on its
// callback thread. A release or watch cancel is sent only once the
// registering RPC of the same id has completed (the registry's id lock).
//
// Destruction mutes the operation's callbacks and waits for running ones;
// once the client is muted a pending release or cancel sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zentor/client/client.h"
#include "zentor/client/ops/rpc_op.h"

namespace tarvex::zentor::client {

class Client::AcquireLockOp : public Client::RpcOp<Client::AcquireLockOp> {
 public:
  struct Params {
    int64_t request_id = -1;
    std::string lock_name;
    bool is_exclusive = false;
    bool force = false;
    int64_t constituent_id = -1;
    std::shared_ptr<const ZeroCopyBuffer> data;
    bool persistent = false;
    std::string avoid_holder_of_lock;
    LockPriority::PriorityType priority_type = LockPriority::kNoPriority;
    bool can_crash = false;
  };
  AcquireLockOp(BaseOp::Context::PtrConst context, Client* owner, Params params);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const Params params_;
};

class Client::ReleaseLockOp : public Client::RpcOp<Client::ReleaseLockOp> {
 public:
  ReleaseLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                int64_t acquire_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string lock_name_;
  const int64_t acquire_id_;
};

class Client::WatchLockOp : public Client::RpcOp<Client::WatchLockOp> {
 public:
  WatchLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
              int64_t watch_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string lock_name_;
  const int64_t watch_id_;
};

class Client::CancelWatchLockOp : public Client::RpcOp<Client::CancelWatchLockOp> {
 public:
  CancelWatchLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                    int64_t watch_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string lock_name_;
  const int64_t watch_id_;
};

class Client::FetchLockHoldersOp : public Client::RpcOp<Client::FetchLockHoldersOp> {
 public:
  FetchLockHoldersOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                     FetchLockHoldersCb fetch_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string lock_name_;
  FetchLockHoldersCb fetch_cb_;
};

}  // namespace tarvex::zentor::client
