// The key operations of the coordination client, one object per call:
// look-up, compare-and-set update, delete, server-side increment and
// transformation, and the establishment and cancellation of one server
// watch. Each is a row of ZENTOR_CLIENT_RPC_OPS on RpcOp (rpc_op.h): it
// waits for the session, sends one RPC through the client's current master
// stub, leaves the common errors to ClientBaseOp (retried without limit,
// lost session, fatal) and answers the rest to its caller's callback
// exactly once, on the client's callback thread.
//
// Threads: created and started by the Client methods from any thread; every
// step runs on the client's component. A writer that keeps losing the
// compare-and-set race on one key gets its answer later and later
// (stale_update_counts, at most --zentor_client_key_update_max_callback_delay_ms).
//
// Destruction (the client's, or Finish) mutes the operation's callbacks and
// waits for running ones: a pending retry or delayed answer does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include <gflags/gflags_declare.h>

#include "zentor/client/client.h"
#include "zentor/client/ops/rpc_op.h"

DECLARE_bool(zentor_client_disable_key_blacklist);
DECLARE_bool(zentor_client_disable_stale_update_callback_delay);
DECLARE_int64(zentor_client_key_update_max_callback_delay_ms);
DECLARE_bool(zentor_client_inject_cas_errors);

namespace tarvex::zentor::client {

// Keys no client of the process may write.
const std::unordered_set<std::string>& BlacklistedKeys();

class Client::UpdateKeyOp : public Client::RpcOp<Client::UpdateKeyOp> {
 public:
  UpdateKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key, Buffer value,
              int64_t expected_version, std::function<void(ErrorProto::Type)> done_cb,
              bool writer_writes_unique_data);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;
  // The delay of a kStale answer, counting it for the key.
  int32_t StaleUpdateDelayMsecs();

  const std::string key_;
  const Buffer value_;
  const int64_t expected_version;
  std::function<void(ErrorProto::Type)> done_cb_;
  const bool writer_writes_unique_data;
};

class Client::LookupKeyOp : public Client::RpcOp<Client::LookupKeyOp> {
 public:
  using DoneCb = std::function<void(ErrorProto::Type, Buffer, int64_t)>;
  LookupKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key, DoneCb done_cb,
              bool wait_for_session = true);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string key_;
  DoneCb done_cb_;
};

class Client::DeleteKeyOp : public Client::RpcOp<Client::DeleteKeyOp> {
 public:
  DeleteKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
              int64_t expected_version, std::function<void(ErrorProto::Type)> done_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string key_;
  const int64_t expected_version;
  std::function<void(ErrorProto::Type)> done_cb_;
};

// kMethodError: the server cannot increment; the look-up-and-compare-and-set
// fallback of ClientInterface takes over.
class Client::AtomicIncrementOp : public Client::RpcOp<Client::AtomicIncrementOp> {
 public:
  AtomicIncrementOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                    int64_t incr, std::function<void(int64_t)> done_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string key_;
  const int64_t incr;
  std::function<void(int64_t)> done_cb_;
};

// kMethodError: as AtomicIncrementOp, ClientInterface's fallback.
class Client::TransformKeyOp : public Client::RpcOp<Client::TransformKeyOp> {
 public:
  TransformKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                 TransformKeyOperation::Type operation, Buffer params,
                 std::function<void(Buffer)> done_cb);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string key_;
  const TransformKeyOperation::Type operation_;
  const Buffer params_;
  std::function<void(Buffer)> done_cb_;
};

// Registers one server watch under the watch id; the id's lock in the
// notification registry is released by the done callback of Start.
class Client::WatchKeyOp : public Client::RpcOp<Client::WatchKeyOp> {
 public:
  WatchKeyOp(BaseOp::Context::PtrConst context, Client* owner, int64_t watch_id, std::string key,
             int64_t known_version, bool deliver_current_value);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const int64_t watch_id;
  const std::string key_;
  const int64_t known_version_;
  const bool deliver_current_value;
};

class Client::CancelWatchKeyOp : public Client::RpcOp<Client::CancelWatchKeyOp> {
 public:
  CancelWatchKeyOp(BaseOp::Context::PtrConst context, Client* owner, std::string key,
                   int64_t watch_id);

 private:
  void FillArg(Arg* arg) override;
  void OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                const std::shared_ptr<Result>& result) override;

  const std::string key_;
  const int64_t watch_id_;
};

}  // namespace tarvex::zentor::client
