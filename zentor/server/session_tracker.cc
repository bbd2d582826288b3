/*
 * Keeps the controller's in-memory state per session: an expiry alarm, at most one held keep-alive
 * call, and optional health probing. Adding or recovering a session arms its expiry alarm; each
 * keep-alive re-arms it and parks the call until notifications, a newer keep-alive, the hold-time
 * alarm or cleanup answers it. A periodic alarm starts healthz probes, whose results return
 * through the event driver to HealthzDone. Expiry goes through Controller::ExpireSession, while
 * the entry itself is erased only in MaybeCleanupExpiredSession. Alarms and probe results pass
 * through the controller's muter because they use this.
 */
#include "zentor/server/session_tracker.h"

#include <algorithm>
#include <utility>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/net/http_client.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/http_rpc.h"
#include "zentor/base/error.pb.h"

// Also sets the pace of healthz probing, since starting the probes is the alarm's only work
// besides re-arming itself.
DEFINE_int64(zentor_session_tracker_alarm_interval_msecs, 30000,
             "Frequency of the session tracker alarm.");
DEFINE_int64(zentor_server_healthz_http_timeout_msecs, 2000,
             "Timeout to be used for healthz http request.");
DEFINE_int64(zentor_server_max_consecutive_healthz_failures_allowed, 0,
             "Maximum number of consecutive healthz failures allowed after which we will expire "
             "the session. Healthz checking is disabled if this value is 0.");

namespace tarvex::zentor::server {
namespace {

int32_t DelayMsecs(int64_t delay_ms) {
  return static_cast<int32_t>(std::clamp<int64_t>(delay_ms, 0, INT32_MAX));
}

}  // namespace

Controller::SessionTracker::SessionState::SessionState(int64_t id) : session_id(id) {
  CHECK(session_id >= 0) << "session_id >= 0";
}

Controller::SessionTracker::SessionTracker(Controller* controller, HealthzProber prober)
    : controller_(controller),
      event_driver_(controller->encapsulated_component_),
      prober_(std::move(prober)) {
  // A prober passed in by the caller is kept; otherwise this one sends a real HTTP request.
  if (!prober_) {
    prober_ = [controller](const net::Ip6Address& address, uint16_t port, int32_t timeout_msecs,
                           std::function<void(int32_t, int32_t)> done) -> std::shared_ptr<void> {
      // Without an event dispatcher the probe counts as failed, and done runs before the prober
      // has even returned. PerformHealthzChecks copes with that by posting the result.
      if (!controller->ed_) {
        done(net::HttpRpc::kNotDone, 0);
        return nullptr;
      }
      auto client = std::make_shared<net::HttpClient>(controller->ed_, address, port,
                                                      net::HttpClient::Params());
      net::HttpRpc::Ptr rpc = client->CreateHttpRpc();
      rpc->request()->uri = net::HttpServer::HttpDefaultHandlers::kHealthzURI;
      // The callback holds rpc, which keeps the request alive until it finishes. With no response
      // the status is 0, which HealthzDone treats as a failure.
      rpc->SendRequest(
          [rpc, done = std::move(done)] {
            done(rpc->rpc_status(), rpc->response() ? rpc->response()->status_code : 0);
          },
          timeout_msecs);
      // The caller keeps this pointer for as long as the client must live; the type is void so
      // that any prober can return its own kind of handle.
      return client;
    };
  }
  ArmPeriodicAlarm();
}

Controller::SessionTracker::~SessionTracker() = default;

// Every alarm of the tracker is added here, so none can run its callback once the muter is muted.
// The returned id is what Cancel needs.
int64_t Controller::SessionTracker::AddAlarm(std::function<void()> fn, int64_t delay_ms) {
  controller_->muter_.Wrap(&fn);
  return event_driver_->Add(std::move(fn), DelayMsecs(delay_ms));
}

void Controller::SessionTracker::ArmPeriodicAlarm() {
  AddAlarm([this] { AlarmHandler(); }, FLAGS_zentor_session_tracker_alarm_interval_msecs);
}

// The alarm fires once and is re-armed after the work. It goes on while probing is off, so both
// flags are read again each round.
void Controller::SessionTracker::AlarmHandler() {
  if (FLAGS_zentor_server_max_consecutive_healthz_failures_allowed > 0) PerformHealthzChecks();
  ArmPeriodicAlarm();
}

void Controller::SessionTracker::AddSessionInternal(const SessionRecord& record,
                                                    int64_t time_left_before_expiry_ms) {
  CHECK(time_left_before_expiry_ms >= 0) << "time_left_before_expiry_ms >= 0";
  const int64_t session_id = record.session_id();
  CHECK(session_id >= 0) << "session_id >= 0";
  // Adding an id twice is a caller's error and stops the process; it would otherwise leave two
  // expiry alarms for one session.
  CHECK(session_state_.find(session_id) == session_state_.end());
  SessionState& state = session_state_.emplace(session_id, SessionState(session_id)).first->second;
  state.client_name = record.client_name();
  // Without a healthz port client_ip stays null, and PerformHealthzChecks passes over the session.
  if (record.has_client_healthz_port()) {
    state.client_ip = std::make_shared<net::Ip6Address>(record.client_ip_address());
    state.healthz_port = record.client_healthz_port();
    VLOG(1) << "Added session: " << session_id << " with ip=" << record.client_ip_address()
            << " and port=" << record.client_healthz_port();
  }
  // The principal is registered under the session id and is removed again when the session is
  // cleaned up.
  if (controller_->client_qos_queue_) {
    state.principal = controller_->client_qos_queue_->AddPrincipal(
        std::to_string(session_id), /*priority=*/1, /*weight=*/1, /*id=*/-1,
        /*min_num_executing=*/0, /*ignore_if_already_exists=*/false, /*scale=*/1);
  }
  // Captures the id rather than the state, because the entry may be gone by the time the alarm
  // fires.
  state.session_expiry_alarm_id_ =
      AddAlarm([this, session_id] { controller_->ExpireSession(session_id); },
               time_left_before_expiry_ms);
}

void Controller::SessionTracker::AddNewSession(const SessionRecord& record) {
  AddSessionInternal(record, Controller::GetScaledSessionTimeout(record));
}

// Gives the session what is left of its stored expiry, but at most one scaled time-out. With a
// time-out of 10000 ms, an expiry 4000 ms ahead leaves 4000, one 25000 ms ahead leaves 10000, and
// a past one leaves 0. Even 0 goes through the alarm, so the session is still added first.
void Controller::SessionTracker::AddRecoveredSession(const SessionRecord& record) {
  const int64_t now_ms = controller_->WallNowUsecs() / 1000;
  int64_t time_left = 0;
  if (now_ms < record.expiration_time_msec()) {
    time_left = std::min(Controller::GetScaledSessionTimeout(record),
                         record.expiration_time_msec() - now_ms);
  }
  LOG(INFO) << "Recovery found session " << record.session_id() << " with name "
            << record.client_name() << " that will expire in (ms) " << time_left;
  AddSessionInternal(record, time_left);
}

void Controller::SessionTracker::AddRecoveredSessions(const std::vector<SessionRecord>& records) {
  const int64_t now_ms = controller_->WallNowUsecs() / 1000;
  // A keep-alive stores now plus the scaled time-out: the newest keep-alive
  // among the overdue sessions, by the clock that stored it.
  size_t num_overdue = 0;
  int64_t newest_keep_alive_ms = 0;
  for (const SessionRecord& record : records) {
    const int64_t scaled = Controller::GetScaledSessionTimeout(record);
    // With now 100000 and a time-out of 10000, an expiry of 85000 is 15000 past and counts as
    // overdue: its keep-alive was at 75000, 25000 ms ago. An expiry of 90000 is exactly one
    // time-out past and does not count.
    if (now_ms - record.expiration_time_msec() <= scaled) continue;
    const int64_t keep_alive_ms = record.expiration_time_msec() - scaled;
    // The first overdue session sets the value whatever it is, so the initial 0 never takes part
    // in the comparison.
    if (num_overdue++ == 0 || keep_alive_ms > newest_keep_alive_ms) newest_keep_alive_ms = keep_alive_ms;
  }
  if (num_overdue > 0) {
    const int64_t since_ms = now_ms - newest_keep_alive_ms;
    LOG(ERROR) << "Recovered session expiries lie in the past by more than a session's time-out (" << num_overdue
               << " of " << records.size() << " sessions); their newest keep-alive was " << since_ms
               << " ms ago by this node's wall clock: either this clock is ahead of the previous master's by up "
               << "to " << since_ms << " ms (the expiries are stored in the wall-clock time of the master that "
               << "wrote them), or the service had no master that long. Those sessions expire now. The nodes' "
               << "clocks must agree.";
  }
  // Overdue sessions are added too, with no time left, so they end through ExpireSession like any
  // other.
  for (const SessionRecord& record : records) AddRecoveredSession(record);
}

// The session must be known, or the CHECK stops the process; callers have to check admission
// first.
void Controller::SessionTracker::HandleKeepAlive(int64_t session_id,
                                                 KeepAliveRpcContext::Ptr rpc_context,
                                                 const SessionRecord& record) {
  auto it = session_state_.find(session_id);
  CHECK(it != session_state_.end()) << session_id;
  SessionState& state = it->second;
  if (state.outstanding_keep_alive) {
    LOG(INFO) << "Received keepalive before responding to the old keepalive. "
              << "Session Id: " << session_id << " Name: " << state.client_name;
    // Only one call is held per session, so the older one is answered now, without notifications.
    // Its alarm is cancelled because it would otherwise cut short the hold of the new call.
    KeepAliveRpcContext::Ptr old = std::move(state.outstanding_keep_alive);
    event_driver_->Cancel(state.keep_alive_response_alarm_id_);
    state.keep_alive_response_alarm_id_ = -1;
    old->done_cb();
  }
  state.outstanding_keep_alive = std::move(rpc_context);
  CHECK(state.session_expiry_alarm_id_ >= 0) << "it->second.session_expiry_alarm_id_ >= 0";
  // The old alarm must go before the new one is armed, or the session would still expire at its
  // earlier time.
  event_driver_->Cancel(state.session_expiry_alarm_id_);
  state.session_expiry_alarm_id_ =
      AddAlarm([this, session_id] { controller_->ExpireSession(session_id); },
               Controller::GetScaledSessionTimeout(record));
  // The hold time comes from the call just stored above, so that assignment has to come first.
  state.keep_alive_response_alarm_id_ =
      AddAlarm([this, session_id] { controller_->ForceSendKeepAliveResponse(session_id); },
               state.outstanding_keep_alive->arg->max_keepalive_hold_time_ms());
}

// True means the held call was answered with these notifications. On false they are dropped with
// this by-value copy, so a caller that still wants them delivered must keep its own.
bool Controller::SessionTracker::SendNotificationsIfKeepAlivePending(
    int64_t session_id, google::protobuf::RepeatedPtrField<stub::ClientNotification> notifications) {
  auto it = session_state_.find(session_id);
  if (it == session_state_.end() || !it->second.outstanding_keep_alive) {
    VLOG(1) << "Not sending a notification to session " << session_id
            << " because there is no pending keepalive.";
    return false;
  }
  SessionState& state = it->second;
  if (notifications.empty()) {
    VLOG(1) << "Sending keepalive response for session " << session_id << " to keep it alive.";
  }
  // The slot is emptied and the alarm cancelled before done_cb runs, so code reached from the
  // callback finds no pending call and cannot answer it twice.
  KeepAliveRpcContext::Ptr held = std::move(state.outstanding_keep_alive);
  // Swap moves the result's old contents into the local list, so anything already there would be
  // lost.
  CHECK(!held->result->client_notifications_size());
  held->result->mutable_client_notifications()->Swap(&notifications);
  CHECK(held->protorpc->response().AppError() == ErrorProto::kNoError)
      << "it->second.outstanding_keep_alive->protorpc->response()->AppError() == "
         "Error::kNoError";
  event_driver_->Cancel(state.keep_alive_response_alarm_id_);
  state.keep_alive_response_alarm_id_ = -1;
  held->done_cb();
  return true;
}

// An unknown id is ignored, so a second cleanup of the same session does nothing.
void Controller::SessionTracker::MaybeCleanupExpiredSession(int64_t session_id) {
  auto it = session_state_.find(session_id);
  if (it == session_state_.end()) return;
  SessionState& state = it->second;
  // Taken out before the erase destroys the state; the call is answered last, when the session is
  // already gone from the map.
  KeepAliveRpcContext::Ptr held = std::move(state.outstanding_keep_alive);
  event_driver_->Cancel(state.session_expiry_alarm_id_);
  if (state.keep_alive_response_alarm_id_ >= 0) {
    event_driver_->Cancel(state.keep_alive_response_alarm_id_);
  }
  if (state.principal) state.principal->Remove();
  session_state_.erase(it);
  if (held) {
    held->protorpc->mutable_response()->SetAppError(ErrorProto::kClientSessionNotFound);
    held->done_cb();
  }
}

// Null for an unknown session and also when the controller has no QoS queue.
qos::QoSQueue::PrincipalPtr Controller::SessionTracker::GetPrincipal(int64_t session_id) const {
  auto it = session_state_.find(session_id);
  return it == session_state_.end() ? nullptr : it->second.principal;
}

// Points into the map, so the result must not be kept past the cleanup of that session.
const Controller::SessionTracker::SessionState* Controller::SessionTracker::FindState(
    int64_t session_id) const {
  auto it = session_state_.find(session_id);
  return it == session_state_.end() ? nullptr : &it->second;
}

void Controller::SessionTracker::PerformHealthzChecks() {
  for (auto& [session_id, state] : session_state_) {
    // A session is skipped while its last probe is unanswered, so a slow client has at most one
    // probe out at a time.
    if (state.healthz_port < 1 || state.healthz_rpc_outstanding || !state.client_ip) continue;
    state.healthz_rpc_outstanding = true;
    VLOG(1) << "Sending healthz request for session=" << session_id
            << ", ip=" << state.client_ip->ToString() << ", port=" << state.healthz_port;
    std::function<void(int32_t, int32_t)> done =
        [this, id = session_id, name = state.client_name](int32_t rpc_status, int32_t http_status) {
          HealthzDone(id, name, rpc_status, http_status);
        };
    controller_->muter_.Wrap(&done);
    std::shared_ptr<thread::ClosureRunner> runner = event_driver_;
    // Posting means HealthzDone does not run inside this loop, even if the prober reports at once;
    // an expiry there could change the map being walked. The lambda holds the runner itself and
    // not this, as the answer may come after the tracker has gone.
    auto posted = [runner, done](int32_t rpc_status, int32_t http_status) {
      runner->Add([done, rpc_status, http_status] { done(rpc_status, http_status); });
    };
    // The previous probe's client is kept until here, since HealthzDone does not release it.
    state.healthz_client = nullptr;
    state.healthz_client =
        prober_(*state.client_ip, static_cast<uint16_t>(state.healthz_port),
                static_cast<int32_t>(FLAGS_zentor_server_healthz_http_timeout_msecs), posted);
  }
}

void Controller::SessionTracker::HealthzDone(int64_t session_id, const std::string& client_name,
                                             int32_t rpc_status, int32_t http_status) {
  auto it = session_state_.find(session_id);
  // The session may have been cleaned up while the probe was out, so it is looked up again by id.
  if (it == session_state_.end()) return;
  SessionState& state = it->second;
  state.healthz_rpc_outstanding = false;
  // Both a parsed response and status 200 are needed; one success clears the count, so only
  // failures in a row add up.
  if (rpc_status == net::HttpRpc::kResponseParsed && http_status == 200) {
    state.num_healthz_failures = 0;
    return;
  }
  ++state.num_healthz_failures;
  LOG(INFO) << "healthz check failed for session : " << session_id << " with name "
            << client_name << " rpc_status=" << rpc_status
            << " http_status_code=" << net::HttpRpc::StatusCodeToString(http_status);
  // Strictly greater: with a limit of 2, the first two failures in a row are tolerated and the
  // third expires the session.
  if (state.num_healthz_failures > FLAGS_zentor_server_max_consecutive_healthz_failures_allowed) {
    LOG(INFO) << "Expiring session due to too many healthz failures : " << session_id
              << " name: " << client_name;
    controller_->ExpireSession(session_id);
  }
}

}  // namespace tarvex::zentor::server
