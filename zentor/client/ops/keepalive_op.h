// Client::KeepAliveOp: keeps the client's session alive for as long as the
// session lives. It sends held KeepAlive calls to the master back to back
// (each one under the pause lock, keepalive_pauser_), hands every answer's
// notifications to Client::DeliverNotifications, and guards the process:
// a crash deadline one session time-out after the last success (then
// Client::NotifyUnhealthySession), and a kernel timer that kills the
// process with SIGKILL 500 ms after that deadline, even when the event
// loop is stuck. Failed calls are retried with master rediscovery in
// between; only kClientSessionNotFound or a deadline already passed end
// the operation.
//
// Threads: started by session establishment; everything runs on the
// client's component. One per client (checked).
//
// Cancel and destruction: every callback it hands out (pause lock, stub,
// delayed closures, discovery) is muted with the operation; the destructor
// deletes the kill timer.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "zentor/client/client.h"

DECLARE_int64(zentor_client_max_keepalive_hold_time_ms);

namespace tarvex::zentor::client {

class Client::KeepAliveOp : public misc::BaseOp {
 public:
  KeepAliveOp(misc::BaseOp::Context::PtrConst context, Client* owner);
  ~KeepAliveOp() override;

  // The hold time for the time left before the crash deadline.
  static int64_t HoldTimeMs(int64_t remaining_ms);
  // The call's time-out: the larger of T / 10 and 3/4 of the time left.
  static int64_t RpcTimeoutMs(int64_t session_timeout_ms, int64_t remaining_ms);
  // The delay before the next attempt after a failed call.
  static int64_t RetryDelayMs(ErrorType error, int64_t session_timeout_ms, int64_t remaining_ms);

 protected:
  void StartImpl() override;

 private:
  void AcquireLockAndSendKeepAliveRpc();
  void SendKeepAliveRpc();
  void KeepAliveRpcDoneCb(ErrorType error, const std::shared_ptr<std::string>& detail,
                          const std::shared_ptr<server::stub::KeepAliveResult>& result);
  void HandleSuccessfulResponse(const std::shared_ptr<server::stub::KeepAliveResult>& result);
  void RetryKeepAlive(int64_t delay_ms);
  void ExtendCrashDeadline();
  void ExtendCrashSignalDeadline();
  int64_t NowMs() const { return owner_->NowUsecs() / 1000; }
  template <typename Fn>
  Fn OnComponent(Fn fn) {
    muter_.Wrap(&fn);
    runner_->Wrap(&fn, thread::WrapOptions{.mute_with_runner = true});
    return fn;
  }

  Client* const owner_;
  int64_t crash_deadline_event_id_ = -1;
  int64_t crash_deadline_ms_ = -1;
  std::shared_ptr<timer_t> crash_signal_timerid_;
  int32_t num_retries_ = -1;
};

}  // namespace tarvex::zentor::client
