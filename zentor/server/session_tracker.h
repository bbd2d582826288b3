// The master's in-memory bookkeeping of client sessions: the expiry alarm
// of each session (re-armed by every accepted keep-alive), the held
// KeepAlive call of each session (answered once: with notifications, empty
// when its hold time ends or a newer one comes, or kClientSessionNotFound
// when the session is cleaned up), one principal per session in the
// controller's client QoS queue, and, when enabled, probes of the clients'
// health pages. The durable truth is the session record in the database;
// the tracker keeps nothing on disk.
//
// Threads: every operation, alarm and probe completion runs on the
// controller's serial runner (`encapsulated_component_`); the tracker takes
// no lock. Callbacks it schedules are wrapped by the controller's muter: once
// the controller has muted it, a firing alarm or a late probe does nothing.
// The destructor cancels nothing and answers no held call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/net/ip6_address.h"
#include "util/qos/qos_queue.h"
#include "zentor/server/controller.h"
#include "zentor/server/keep_alive_rpc_context.h"

DECLARE_int64(zentor_session_tracker_alarm_interval_msecs);
DECLARE_int64(zentor_server_max_consecutive_healthz_failures_allowed);
DECLARE_int64(zentor_server_healthz_http_timeout_msecs);

namespace tarvex::zentor::server {

class Controller::SessionTracker {
 public:
  // Sends one GET of "/healthz" to address:port with the time-out and calls
  // `done` on any thread with the exchange's status (HttpRpc::RpcStatus) and
  // the response's status code. Returns what keeps the exchange alive until
  // then (the HTTP client). The default sends it over the controller's
  // event driver; tests give their own.
  using HealthzProber = std::function<std::shared_ptr<void>(
      const net::Ip6Address& address, uint16_t port, int32_t timeout_msecs,
      std::function<void(int32_t rpc_status, int32_t http_status)> done)>;

  struct SessionState {
    explicit SessionState(int64_t session_id);

    int64_t session_id;
    int64_t session_expiry_alarm_id_ = -1;
    int64_t keep_alive_response_alarm_id_ = -1;
    KeepAliveRpcContext::Ptr outstanding_keep_alive;
    qos::QoSQueue::PrincipalPtr principal;
    std::shared_ptr<net::Ip6Address> client_ip;
    int32_t healthz_port = 0;
    int32_t num_healthz_failures = 0;
    std::shared_ptr<void> healthz_client;
    bool healthz_rpc_outstanding = false;
    std::string client_name;
  };

  // Arms the periodic alarm. `prober` empty: the HTTP client on the
  // controller's event driver.
  explicit SessionTracker(Controller* controller, HealthzProber prober = nullptr);
  ~SessionTracker();

  SessionTracker(const SessionTracker&) = delete;
  SessionTracker& operator=(const SessionTracker&) = delete;

  // A session the establish task just created: expires after its scaled
  // time-out unless kept alive. Fatal when already tracked.
  void AddNewSession(const SessionRecord& session_record);
  // A session found in the database when mastership is acquired: keeps its
  // recorded expiry (wall clock), but never more than one scaled time-out
  // from now; a past expiry expires it at once.
  void AddRecoveredSession(const SessionRecord& session_record);
  // Every session found when mastership is acquired, each as
  // AddRecoveredSession. Expiries that lie in the past by more than their
  // session's time-out were stamped by a wall clock behind this node's (or
  // the service had no master that long): one error line names the skew,
  // and those sessions expire at once.
  void AddRecoveredSessions(const std::vector<SessionRecord>& session_records);
  // Holds the call (answering an older held one first, empty) and re-arms
  // the session's expiry and hold alarms. Fatal when the session is not
  // tracked.
  void HandleKeepAlive(int64_t session_id, KeepAliveRpcContext::Ptr rpc_context,
                       const SessionRecord& session_record);
  // Answers the session's held call with `notifications` (possibly none).
  // False, and nothing changes, when no call is held.
  bool SendNotificationsIfKeepAlivePending(
      int64_t session_id,
      google::protobuf::RepeatedPtrField<stub::ClientNotification> notifications);
  // After the session's record is gone: answers a held call with
  // kClientSessionNotFound, cancels the expiry alarm, removes the principal
  // and forgets the session. Nothing when not tracked.
  void MaybeCleanupExpiredSession(int64_t session_id);
  // The session's principal; empty when not tracked.
  qos::QoSQueue::PrincipalPtr GetPrincipal(int64_t session_id) const;

  // Replaces the health prober (tests).
  void set_healthz_prober_for_testing(HealthzProber prober) { prober_ = std::move(prober); }

  bool IsTracked(int64_t session_id) const { return session_state_.count(session_id) > 0; }
  const SessionState* FindState(int64_t session_id) const;

 private:
  void AddSessionInternal(const SessionRecord& session_record, int64_t time_left_before_expiry_ms);
  void AlarmHandler();
  void ArmPeriodicAlarm();
  void PerformHealthzChecks();
  void HealthzDone(int64_t session_id, const std::string& client_name, int32_t rpc_status,
                   int32_t http_status);
  // Adds `fn`, wrapped by the controller's muter, to the serial runner after
  // `delay_ms`; returns the alarm's id.
  int64_t AddAlarm(std::function<void()> fn, int64_t delay_ms);

  Controller* const controller_;
  std::shared_ptr<thread::ClosureRunner> event_driver_;
  HealthzProber prober_;
  std::unordered_map<int64_t, SessionState> session_state_;
};

}  // namespace tarvex::zentor::server
