// The op-clock operations of the coordination client (72.117), one object
// per RPC: record and remove a constituent's latest contiguous completed op
// clock, and fetch one page of the recorded or cached ones. No
// notifications: each call's result goes straight to its callback, on the
// client's callback thread. A fetch sends one RPC and hands back the next
// cookie (-1: nothing follows); callers page themselves.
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
#include "zentor/client/ops/client_base_op.h"

namespace tarvex::zentor::client {

class Client::RecordOpClockOp : public Client::ClientBaseOp {
 public:
  RecordOpClockOp(BaseOp::Context::PtrConst context, Client* owner, const OpClock& op_clock);
  ~RecordOpClockOp() override;

 private:
  void StartWork() override;
  void RecordOpClockRpcDoneCb(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const OpClock op_clock_;
};

class Client::RemoveOpClockOp : public Client::ClientBaseOp {
 public:
  RemoveOpClockOp(BaseOp::Context::PtrConst context, Client* owner, int64_t constituent_id);
  ~RemoveOpClockOp() override;

 private:
  void StartWork() override;
  void RemoveOpClockRpcDoneCb(ErrorProto::Type error, std::shared_ptr<std::string> detail);

  const int64_t constituent_id_arg_;
};

class Client::FetchOpClocksOp : public Client::ClientBaseOp {
 public:
  FetchOpClocksOp(BaseOp::Context::PtrConst context, Client* owner, int64_t cookie,
                  FetchOpClocksCb fetch_cb);
  ~FetchOpClocksOp() override;

 private:
  void StartWork() override;
  void FetchOpClocksRpcDoneCb(ErrorProto::Type error, std::shared_ptr<std::string> detail,
                              std::shared_ptr<server::stub::FetchOpClocksResult> result);

  const int64_t cookie_;
  FetchOpClocksCb fetch_cb_;
};

class Client::FetchCachedOpClocksOp : public Client::ClientBaseOp {
 public:
  FetchCachedOpClocksOp(BaseOp::Context::PtrConst context, Client* owner, int64_t cookie,
                        int64_t duration_secs, FetchOpClocksCb fetch_cb);
  ~FetchCachedOpClocksOp() override;

 private:
  void StartWork() override;
  void FetchCachedOpClocksRpcDoneCb(ErrorProto::Type error, std::shared_ptr<std::string> detail,
                                    std::shared_ptr<server::stub::FetchCachedOpClocksResult> result);

  const int64_t cookie_;
  const int64_t duration_secs_;
  FetchOpClocksCb fetch_cb_;
};

}  // namespace tarvex::zentor::client
