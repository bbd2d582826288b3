/*
 * Links a client's stubs to one ScriptedService and supplies the answers that no test handler
 * gives. A stub only adds its endpoint's name and forwards the call, so the stubs share one call
 * record, one set of handlers and one notification queue. Ordinary methods go through Answer.
 * Keep-alives go through KeepAlive, which parks the callback in held_done_ until notifications
 * arrive or the hold event fires. Callbacks run from runner events, not from inside the client's
 * own call.
 */
#include "zentor/client/testing/scripted_stub.h"

#include <glog/logging.h>

namespace tarvex::zentor::client::testing {

using namespace server::stub;  // NOLINT: the protocol's messages

namespace {

class ScriptedStub : public StubInterface {
 public:
  ScriptedStub(std::shared_ptr<ScriptedService> service,
               std::shared_ptr<const net::TcpEndpoint> endpoint)
      : service_(std::move(service)), endpoint_(std::move(endpoint)) {}

  std::shared_ptr<const net::TcpEndpoint> remote_endpoint() const override { return endpoint_; }
  bool HadAuthError() const override { return false; }

// The method's name becomes the string that SetHandler and QueueErrors use as key, so a handler
// for "LookupKey" must be spelled exactly like the stub method.
#define ZENTOR_SCRIPTED_READ(M)                                                         \
  void M(std::shared_ptr<const M##Arg> arg, DoneCb<M##Result> done) override {          \
    service_->Answer<M##Result>(#M, std::move(arg), Name(), std::move(done));           \
  }
#define ZENTOR_SCRIPTED_MUTATING(M) ZENTOR_SCRIPTED_READ(M)
// Expands to nothing because KeepAlive has an extra timeout parameter; its override is written out
// below.
#define ZENTOR_SCRIPTED_KEEPALIVE(M)
#define ZENTOR_SCRIPTED(M, kind) ZENTOR_SCRIPTED_##kind(M)
  ZENTOR_STUB_METHODS(ZENTOR_SCRIPTED)
#undef ZENTOR_SCRIPTED
#undef ZENTOR_SCRIPTED_KEEPALIVE
#undef ZENTOR_SCRIPTED_MUTATING
#undef ZENTOR_SCRIPTED_READ

  void KeepAlive(std::shared_ptr<const KeepAliveArg> arg, int64_t timeout_ms,
                 std::function<void(ErrorProto::Type, std::shared_ptr<std::string>,
                                    std::shared_ptr<KeepAliveResult>)>
                     done) override {
    // The timeout is not used: the hold time inside the argument decides when an unanswered
    // keep-alive ends.
    service_->KeepAlive(std::move(arg), Name(), std::move(done));
  }

 private:
  std::string Name() const { return endpoint_ ? endpoint_->ToString() : std::string(); }

  std::shared_ptr<ScriptedService> service_;
  std::shared_ptr<const net::TcpEndpoint> endpoint_;
};

}  // namespace

// The service must already be owned by a shared_ptr, or shared_from_this throws. The stub then
// shares that ownership.
std::shared_ptr<StubInterface> ScriptedService::MakeStub(
    std::shared_ptr<const net::TcpEndpoint> endpoint) {
  return std::make_shared<ScriptedStub>(shared_from_this(), std::move(endpoint));
}

Client::Environment ScriptedService::Environment() {
  Client::Environment env;
  env.component = runner_;
  env.callback_runner = runner_;
  // A plain pointer: the clock must not be read after the runner is gone.
  env.clock = [r = runner_.get()] { return r->now_usecs(); };
  env.stub_creator = [self = shared_from_this()](std::shared_ptr<const net::TcpEndpoint> endpoint,
                                                 std::shared_ptr<Client::StubContext>) {
    return self->MakeStub(std::move(endpoint));
  };
  return env;
}

// The result's type picks the answer, not the method's name. A type without a branch gets success
// and an empty result.
ScriptedService::ErrorType ScriptedService::DefaultAnswer(const std::string& method,
                                                          const google::protobuf::Message& arg,
                                                          google::protobuf::Message* result) {
  // The master fields are read at each call, so a test can change them midway to play a new
  // master.
  if (auto* r = dynamic_cast<GetMasterResult*>(result)) {
    r->set_incarnation_id(master_incarnation_id);
    r->set_ip_address(master_ip);
    r->set_port(master_port);
  } else if (auto* r = dynamic_cast<ReserveSessionIdResult*>(result)) {
    r->set_session_id(next_session_id);
  } else if (auto* r = dynamic_cast<EstablishSessionResult*>(result)) {
    const auto& a = dynamic_cast<const EstablishSessionArg&>(arg);
    // A client that names a session keeps it: 57 stays 57, while 0 gets next_session_id, 101
    // unless the test changed it.
    r->set_session_id(a.session_id() > 0 ? a.session_id() : next_session_id);
  } else if (auto* r = dynamic_cast<FindHealthySessionsResult*>(result)) {
    for (int64_t id : dynamic_cast<const FindHealthySessionsArg&>(arg).sessions()) {
      r->add_healthy_sessions(id);
    }
  } else if (dynamic_cast<LookupKeyResult*>(result)) {
    return ErrorProto::kNonExistent;
  }
  return ErrorProto::kNoError;
}

// Drops acknowledged notifications, records the call, then picks the answer. A queued error goes
// first and leaves the remaining notifications for a later keep-alive.
void ScriptedService::KeepAlive(
    std::shared_ptr<const KeepAliveArg> arg, const std::string& endpoint,
    std::function<void(ErrorType, std::shared_ptr<std::string>, std::shared_ptr<KeepAliveResult>)>
        done) {
  const int64_t hold_ms = arg->max_keepalive_hold_time_ms();
  // The acknowledged id drops what the client has processed.
  const int64_t acked = arg->highest_processed_notification_id();
  // With 4 acknowledged, ids 3 and 4 go and 5 stays. Ids of 0 or less survive every
  // acknowledgement.
  std::vector<ClientNotification> rest;
  for (auto& n : notifications_) {
    if (n.notification_id() > acked || n.notification_id() <= 0) rest.push_back(n);
  }
  notifications_ = std::move(rest);
  calls_.push_back(Call{"KeepAlive", endpoint, arg, runner_->now_usecs()});
  auto queued = queued_errors_.find("KeepAlive");
  if (queued != queued_errors_.end() && !queued->second.empty()) {
    const ErrorType error = queued->second.front();
    queued->second.erase(queued->second.begin());
    runner_->Add([done, error] { done(error, nullptr, std::make_shared<KeepAliveResult>()); }, 0);
    return;
  }
  held_done_ = std::move(done);
  // Weak: the runner holding the service through its own queue would keep
  // both for ever.
  held_event_ = runner_->Add(
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // The event has fired, so its id is cleared before anything could try to cancel it.
        self->held_event_ = -1;
        // The callback is moved out and the field emptied before the call, because the callback
        // may send the next keep-alive at once; emptying it afterwards would lose that one.
        auto d = std::move(self->held_done_);
        self->held_done_ = nullptr;
        if (d) d(ErrorProto::kNoError, nullptr, std::make_shared<KeepAliveResult>());
      },
      static_cast<int>(hold_ms));
  // Notifications still unacknowledged end the hold right away. This comes last because it needs
  // both the callback and the event id in place.
  MaybeAnswerHeldKeepAlive();
}

void ScriptedService::MaybeAnswerHeldKeepAlive() {
  if (!held_done_ || notifications_.empty()) return;
  // Left running, the old hold event would answer the next keep-alive too early.
  if (held_event_ >= 0) runner_->Cancel(held_event_);
  held_event_ = -1;
  auto result = std::make_shared<KeepAliveResult>();
  // Copied, not removed: a notification is sent again with each answer until a keep-alive
  // acknowledges its id.
  for (const auto& n : notifications_) *result->add_client_notifications() = n;
  auto done = std::move(held_done_);
  held_done_ = nullptr;
  runner_->Add([done, result] { done(ErrorProto::kNoError, nullptr, result); }, 0);
}

}  // namespace tarvex::zentor::client::testing
