/*
 * Keeps an established session alive in a loop: take the pauser exclusively, send a keep-alive,
 * release the pauser on the reply, deliver the notifications it brought, and start over. A
 * successful reply pushes back two deadlines, an alarm on the component that reports the session
 * as unhealthy and a kernel timer that kills the process slightly later. Failed calls leave both
 * deadlines running and go through master discovery before the next try. Notifications are
 * delivered in id order, and the highest processed id is sent back with the next keep-alive.
 */
#include "zentor/client/ops/keepalive_op.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <climits>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "zentor/base/error.h"
#include "zentor/client/notification_registry.h"

DEFINE_int64(zentor_client_max_keepalive_hold_time_ms, 0,
             "If set, this value is used as max_keepalive_hold_time_ms for keep-alive sent to "
             "zentor master. Used by testing code to deal with frequent process restarts.");
DEFINE_bool(zentor_client_disable_crash_signal, false,
            "Whether to disable the queueing of a timer signal for killing zentor client during a "
            "session failure. Set only from tests.");

namespace tarvex::zentor::client {

using server::stub::ClientNotification;
using server::stub::KeepAliveArg;
using server::stub::KeepAliveResult;

namespace {

// Values outside 0..INT_MAX are brought to the nearest end, so a negative retry delay means at
// once and a huge one does not wrap around in the cast.
int ClampMs(int64_t ms) {
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(ms, INT_MAX)));
}

}  // namespace

Client::KeepAliveOp::KeepAliveOp(misc::BaseOp::Context::PtrConst context, Client* owner)
    : misc::BaseOp(std::move(context), true), owner_(owner) {
  CHECK(runner_.get() == owner_->encapsulated_component_.get())
      << "cr_.get() == owner_->encapsulated_component_.get()";
  // The counter is raised here and lowered in the destructor, so a second operation created while
  // the first still exists aborts the process.
  const int32_t live = ++owner_->num_keepalive_ops_;
  CHECK(live == 1) << "Atomic::Read(&owner_->num_keepalive_ops_) == 1 "
                   << "Only one keepalive op can be active at any given time.";
}

// The count is lowered after the callbacks have been silenced, so a successor cannot overlap with
// a callback of this operation. The kernel timer is beyond the muter's reach and must be deleted
// here; left armed, it would kill the process later.
Client::KeepAliveOp::~KeepAliveOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  --owner_->num_keepalive_ops_;
  if (crash_signal_timerid_) {
    PCHECK(!timer_delete(*crash_signal_timerid_)) << "!timer_delete(*crash_signal_timerid_)";
  }
}

// Half of the remaining time leaves the other half for the reply and for retries. 30000 gives
// 15000, or 2000 if the flag is 2000. A remainder of 1 ms or less gives 0, which SendKeepAliveRpc
// takes as expired.
int64_t Client::KeepAliveOp::HoldTimeMs(int64_t remaining_ms) {
  int64_t hold = std::max<int64_t>(0, remaining_ms) / 2;
  if (FLAGS_zentor_client_max_keepalive_hold_time_ms > 0 &&
      hold > FLAGS_zentor_client_max_keepalive_hold_time_ms) {
    hold = FLAGS_zentor_client_max_keepalive_hold_time_ms;
  }
  return hold;
}

// Three quarters of the remaining time exceeds the half asked for as hold time, so a call held for
// that long can still be answered. With a session time-out of 30000, 20000 left gives 15000, and
// 2000 left gives the floor of 3000.
int64_t Client::KeepAliveOp::RpcTimeoutMs(int64_t session_timeout_ms, int64_t remaining_ms) {
  return std::max(session_timeout_ms / 10, (3 * std::max<int64_t>(0, remaining_ms)) / 4);
}

int64_t Client::KeepAliveOp::RetryDelayMs(ErrorType error, int64_t session_timeout_ms,
                                          int64_t remaining_ms) {
  // A time-out has already used up its waiting time, so the retry follows at once. Other errors
  // may come back immediately and need a pause: with a session time-out of 30000 and 20000 left it
  // is 5000, and once nothing is left the floor of 3000 applies.
  switch (error) {
    case ErrorProto::kTimeout:
      return 0;
    case ErrorProto::kEncryptionRequired:
    case ErrorProto::kAuthenticationError:
      return 100;
    default:
      return std::max(session_timeout_ms / 10, remaining_ms / 4);
  }
}

void Client::KeepAliveOp::StartImpl() {
  TracePrintf(true, "Starting keepalive op for session %ld",
              static_cast<long>(owner_->SessionId()));
  // With this test flag no keep-alive is sent and no deadline is armed.
  if (FLAGS_zentor_test_server_session_timeout) return;
  // Must come before the first send, which aborts if no deadline has been set.
  ExtendCrashDeadline();
  AcquireLockAndSendKeepAliveRpc();
}

// Sending waits for its turn on the pauser, and the crash deadline keeps running meanwhile. That
// is why the remaining time is worked out in SendKeepAliveRpc, after the wait.
void Client::KeepAliveOp::AcquireLockAndSendKeepAliveRpc() {
  if (mem_tracer_) mem_tracer_->Print(0, "AcquireLockAndSendKeepAliveRpc");
  owner_->keepalive_pauser_->ExclusiveAcquire(
      OnComponent(std::function<void()>([this] { SendKeepAliveRpc(); })));
}

void Client::KeepAliveOp::SendKeepAliveRpc() {
  // Trying to acquire must fail here, which shows that the pauser is held. A success would mean
  // the request is about to go out without it, and aborts.
  CHECK(!owner_->keepalive_pauser_->TryAcquire({owner_->keepalive_pauser_->id()}, {}))
      << "!owner_->keepalive_pauser_->TrySharedAcquire()";
  if (mem_tracer_) mem_tracer_->Print(0, "SendKeepAliveRpc");
  auto arg = std::make_shared<KeepAliveArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  // Tells the server how far notifications have been processed. DeliverNotifications moves this
  // value on before the next request is built.
  arg->set_highest_processed_notification_id(owner_->highest_processed_notification_id_);
  CHECK(crash_deadline_ms_ > 0) << "crash_deadline_ms_ > 0";
  const int64_t remaining = std::max<int64_t>(0, crash_deadline_ms_ - NowMs());
  const int64_t hold = HoldTimeMs(remaining);
  arg->set_max_keepalive_hold_time_ms(hold);
  // Too little time is left for a useful call. The pauser is released by hand because no reply
  // will arrive to do it.
  if (hold == 0) {
    const char* text =
        "Session expiry elapsed. Not sending a keepalive and notifying the owner about "
        "unhealthy session.";
    LOG(INFO) << text;
    if (mem_tracer_) mem_tracer_->Print(0, text);
    owner_->keepalive_pauser_->ExclusiveRelease();
    owner_->NotifyUnhealthySession();
    Finish();
    return;
  }
  TracePrintf(true, "Setting keepalive hold time to %ld ms based on session expiry deadline.",
              static_cast<long>(hold));
  // Uses the same remaining time as the hold, so the two stay in proportion.
  const int64_t timeout = RpcTimeoutMs(owner_->session_timeout_ms_, remaining);
  const std::string endpoint = owner_->GetEndptStr();
  LOG(INFO) << "Sending KeepAliveRpc to : " << endpoint;
  TracePrintf(true, "Sending KeepAliveRpc to : %s", endpoint.c_str());
  CHECK(owner_->master_stub_);
  // The pauser stays held until the reply or the call's time-out reaches KeepAliveRpcDoneCb.
  owner_->master_stub_->KeepAlive(
      arg, timeout,
      OnComponent(std::function<void(ErrorType, std::shared_ptr<std::string>,
                                     std::shared_ptr<KeepAliveResult>)>(
          [this](ErrorType error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<KeepAliveResult> result) {
            KeepAliveRpcDoneCb(error, detail, result);
          })));
}

void Client::KeepAliveOp::KeepAliveRpcDoneCb(ErrorType error,
                                             const std::shared_ptr<std::string>& detail,
                                             const std::shared_ptr<KeepAliveResult>& result) {
  if (mem_tracer_) mem_tracer_->Print(0, "KeepAliveRpcDoneCb");
  // Released before any branch because both success and retry acquire the pauser again; a hold
  // kept past this point would block the next keep-alive.
  owner_->keepalive_pauser_->ExclusiveRelease();
  auto log = [this](const std::string& text) {
    LOG(INFO) << text;
    if (mem_tracer_) mem_tracer_->Print(0, text);
  };
  switch (error) {
    case ErrorProto::kNoError:
      HandleSuccessfulResponse(result);
      return;
    case ErrorProto::kTimeout:
      log("Keepalive encountered timeout. Retrying.");
      break;
    // The server no longer knows the session, so another keep-alive cannot help. The owner is told
    // and the loop ends.
    case ErrorProto::kClientSessionNotFound:
      log("Client session not found.");
      owner_->NotifyUnhealthySession();
      Finish();
      return;
    case ErrorProto::kEncryptionRequired:
    case ErrorProto::kAuthenticationError:
      log("Keepalive encountered error: " + Error::ToString(error, detail) + " Retrying.");
      break;
    default:
      log("Keepalive encountered error: " + Error::ToString(error, detail));
      break;
  }
  // The time left may be negative by now; RetryDelayMs then falls back to its floor.
  RetryKeepAlive(RetryDelayMs(error, owner_->session_timeout_ms_, crash_deadline_ms_ - NowMs()));
}

void Client::KeepAliveOp::HandleSuccessfulResponse(const std::shared_ptr<KeepAliveResult>& result) {
  // The reply itself proves the session is alive, so the deadlines move before the notifications
  // are handled and delivery does not eat into the old one.
  ExtendCrashDeadline();
  if (!owner_->DeliverNotifications(result)) {
    // Watches and locks can no longer be trusted: the session is as good
    // as lost, and the keep-alives stop.
    owner_->NotifyUnhealthySession();
    Finish();
    return;
  }
  // There is no pause between a successful reply and the next request.
  AcquireLockAndSendKeepAliveRpc();
}

void Client::KeepAliveOp::RetryKeepAlive(int64_t delay_ms) {
  // The count picks the discovery candidate, so raising it makes the next discovery ask another
  // node.
  ++num_retries_;
  std::function<void()> retry = [this] {
    owner_->DiscoverAndUpdateMasterInfo(
        OnComponent(ErrorCb([this](ErrorType error) {
          // A failed discovery is logged and the keep-alive is sent all the same, through the stub
          // the owner already has. The crash deadline is what ends a run of failures.
          if (error != ErrorProto::kNoError) {
            LOG(INFO) << "GetMasterOp returned error : " << static_cast<int>(error) << " ";
            TracePrintf(true, "GetMasterOp returned error : %d ", static_cast<int>(error));
          }
          const std::string endpoint = owner_->GetEndptStr();
          if (!endpoint.empty()) {
            const int valid = owner_->master_stub_ && owner_->master_stub_->remote_endpoint();
            LOG(INFO) << "Master was discovered at :  " << endpoint << " stub valid  : " << valid;
            TracePrintf(true, "Master was discovered at :  %s stub valid  : %d", endpoint.c_str(),
                        valid);
          }
          AcquireLockAndSendKeepAliveRpc();
        })),
        num_retries_);
  };
  muter_.Wrap(&retry);
  owner_->encapsulated_component_->Add(std::move(retry), ClampMs(delay_ms));
}

void Client::KeepAliveOp::ExtendCrashDeadline() {
  TracePrintf(true, "Extending crash deadline and refreshing this op's id. Current OpId: %ld",
              static_cast<long>(opid()));
  // A negative id means no alarm is pending. The old alarm has to go first, or it would fire at
  // its original time although the session was renewed.
  if (crash_deadline_event_id_ >= 0) {
    owner_->encapsulated_component_->Cancel(crash_deadline_event_id_);
  }
  const int64_t t = owner_->session_timeout_ms_;
  VLOG(1) << "Extending crash deadline of session " << owner_->SessionId() << " by (ms) " << t;
  std::function<void()> expired = [this] {
    // Marks the alarm as gone, so that a later extension does not cancel an event that has already
    // run.
    crash_deadline_event_id_ = -1;
    owner_->NotifyUnhealthySession();
  };
  muter_.Wrap(&expired);
  crash_deadline_event_id_ = owner_->encapsulated_component_->Add(std::move(expired), ClampMs(t));
  // The absolute time that goes with the alarm, from which SendKeepAliveRpc works out the hold and
  // the call time-out.
  crash_deadline_ms_ = NowMs() + t;
  RefreshOperationId();
  // The kill timer is left out for in-memory clients and when the test flag is set; the alarm
  // above still applies to them.
  if (!owner_->in_memory_ && !FLAGS_zentor_client_disable_crash_signal) {
    ExtendCrashSignalDeadline();
  }
}

// Backs up the component's alarm. SIGKILL cannot be caught or blocked, so it takes effect even if
// the component is stuck and its alarm cannot run.
void Client::KeepAliveOp::ExtendCrashSignalDeadline() {
  // The old timer is deleted first: two armed timers would let the earlier one kill a healthy
  // process.
  if (crash_signal_timerid_) {
    PCHECK(!timer_delete(*crash_signal_timerid_)) << "!timer_delete(*crash_signal_timerid_)";
    crash_signal_timerid_.reset();
  }
  auto timerid = std::make_shared<timer_t>();
  struct sigevent sev = {};
  sev.sigev_notify = SIGEV_SIGNAL;
  sev.sigev_signo = SIGKILL;
  int ret;
  // EAGAIN is a temporary shortage in the kernel, so creation is tried again. Any other failure
  // aborts below.
  do {
    ret = timer_create(CLOCK_MONOTONIC, &sev, timerid.get());
  } while (ret == -1 && errno == EAGAIN);
  PCHECK(!ret) << "!ret";
  crash_signal_timerid_ = timerid;
  // The extra 500 ms let the alarm report the session first. A time-out of 30000 gives 30500,
  // split into 30 s and 500000000 ns; the modulo keeps the nanoseconds below one second, as
  // timer_settime requires. The interval stays zero, so the timer fires once.
  const int64_t t = owner_->session_timeout_ms_ + 500;
  struct itimerspec when = {};
  when.it_value.tv_sec = t / 1000;
  when.it_value.tv_nsec = (t % 1000) * 1000000;
  PCHECK(!timer_settime(*crash_signal_timerid_, 0, &when, nullptr))
      << "!timer_settime(*crash_signal_timerid_, 0 , &when, nullptr) ";
}

// ------------------------------------------------------------- delivery

bool Client::WellFormedNotification(const ClientNotification& notification) {
  if (notification.notification_id() < 0) return false;
  // Adds up the presence flags, so 0 means no content and 2 or more means ambiguous content.
  // Deliver relies on exactly one being set.
  const int kinds = notification.has_lock_acquired_notifications() +
                    notification.has_lock_watch_notifications() +
                    notification.has_lock_yield_notifications() +
                    notification.has_ns_watch_notifications() +
                    notification.has_key_watch_notification();
  return kinds == 1;
}

bool Client::DeliverNotifications(const std::shared_ptr<KeepAliveResult>& result) {
  // A reply without notifications is normal and counts as success.
  if (!result || result->client_notifications_size() == 0) return true;
  // In id order whatever order the server sent; each id once.
  std::vector<const ClientNotification*> sorted;
  sorted.reserve(result->client_notifications_size());
  for (const ClientNotification& n : result->client_notifications()) sorted.push_back(&n);
  // Equal ids keep their order, so the first copy is delivered and the rest are skipped. With 4
  // processed, a reply of 6, 5, 5 is handled as 5, skip, 6. A reply of 5, 7 delivers 5 and then
  // returns false, because 6 is missing.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return a->notification_id() < b->notification_id();
  });
  for (const ClientNotification* notification : sorted) {
    const int64_t id = notification->notification_id();
    LOG(INFO) << "Processing zentor client notification " << id;
    if (id <= highest_processed_notification_id_) {
      LOG(INFO) << "Skipping duplicate notification " << id;
      continue;
    }
    if (id != highest_processed_notification_id_ + 1) {
      // The server sends every notification above the acknowledged id in
      // one answer: a missing one is lost for good.
      LOG(ERROR) << "Notification " << highest_processed_notification_id_ + 1
                 << " is missing from the session's notifications (next: " << id << ")";
      return false;
    }
    // Moved on before the content is checked, so a malformed notification counts as processed and
    // does not look like a gap when the next id is handled.
    highest_processed_notification_id_ = id;
    if (!WellFormedNotification(*notification)) {
      LOG(ERROR) << "Dropping malformed notification " << notification->ShortDebugString();
      continue;
    }
    Deliver(*notification);
  }
  return true;
}

// Passes the one kind that is present to the matching registry method. Callers must check
// WellFormedNotification first, because the last branch takes whatever is left as a key watch.
void Client::Deliver(const ClientNotification& notification) {
  const int64_t session = SessionId();
  auto log_delivery = [&] {
    LOG(INFO) << "Delivering notification to session " << session << " "
              << notification.ShortDebugString();
  };
  if (notification.has_lock_acquired_notifications()) {
    log_delivery();
    notification_registry_->DeliverLockAcquiredNotification(
        notification.lock_acquired_notifications());
  } else if (notification.has_lock_watch_notifications()) {
    log_delivery();
    notification_registry_->DeliverWatchLockNotification(notification.lock_watch_notifications());
  } else if (notification.has_lock_yield_notifications()) {
    log_delivery();
    notification_registry_->DeliverLockYieldNotification(notification.lock_yield_notifications());
  } else if (notification.has_ns_watch_notifications()) {
    log_delivery();
    notification_registry_->DeliverLivenessNotification(notification.ns_watch_notifications());
  } else {
    const auto& key = notification.key_watch_notification();
    const int64_t size = key.has_value() ? static_cast<int64_t>(key.value().size()) : 0;
    // Logs the size of the value and not its bytes, unlike the other kinds, which are logged in
    // full. A size of 0 can mean empty or absent, so presence is logged separately.
    LOG(INFO) << "Delivering notification for session " << session
              << " : notification_id: " << notification.notification_id() << ", Key: " << key.key()
              << ", Version: " << key.version() << " [" << size << " bytes]"
              << "has_data_value : " << (key.has_value() ? 1 : 0);
    // A null buffer tells the registry that there is no value, which differs from a value that is
    // present but empty.
    Buffer value = key.has_value() ? ZeroCopyBuffer::FromString(key.value()) : nullptr;
    notification_registry_->DeliverWatchKeyNotification(key.request_id(), key.key(), value,
                                                        key.version(), true);
  }
}

}  // namespace tarvex::zentor::client
