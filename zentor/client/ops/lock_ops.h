// The lock operations of the coordination client (72.116), one object per
// RPC: acquire (the grant and the service's requests to give the lock up
// arrive later as notifications, routed by request id through the
// notification registry), release, watch and cancel a watch, and list a
// lock's holders. The client forwards the lock semantics (exclusive or
// shared, force, persistence, priority, holder avoidance, crash tolerance)
// to the service and reports what it reports.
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
#include "zentor/client/ops/client_base_op.h"

namespace tarvex::zentor::client {

class Client::AcquireLockOp : public Client::ClientBaseOp {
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
  ~AcquireLockOp() override;

 private:
  void StartWork() override;
  void AcquireLockCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const Params params_;
};

class Client::ReleaseLockOp : public Client::ClientBaseOp {
 public:
  ReleaseLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                int64_t acquire_id);
  ~ReleaseLockOp() override;

 private:
  void StartWork() override;
  void ReleaseLockCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const std::string lock_name_;
  const int64_t acquire_id_;
};

class Client::WatchLockOp : public Client::ClientBaseOp {
 public:
  WatchLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
              int64_t watch_id);
  ~WatchLockOp() override;

 private:
  void StartWork() override;
  void WatchLockCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const std::string lock_name_;
  const int64_t watch_id_;
};

class Client::CancelWatchLockOp : public Client::ClientBaseOp {
 public:
  CancelWatchLockOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                    int64_t watch_id);
  ~CancelWatchLockOp() override;

 private:
  void StartWork() override;
  void CancelWatchLockCallDone(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const std::string lock_name_;
  const int64_t watch_id_;
};

class Client::FetchLockHoldersOp : public Client::ClientBaseOp {
 public:
  FetchLockHoldersOp(BaseOp::Context::PtrConst context, Client* owner, std::string lock_name,
                     FetchLockHoldersCb fetch_cb);
  ~FetchLockHoldersOp() override;

 private:
  void StartWork() override;
  virtual void FetchLockHoldersCallDone(ErrorProto::Type error,
                                        std::shared_ptr<std::string> detail,
                                        std::shared_ptr<server::stub::FetchLockHoldersResult> result);

  const std::string lock_name_;
  FetchLockHoldersCb fetch_cb_;
};

}  // namespace tarvex::zentor::client
