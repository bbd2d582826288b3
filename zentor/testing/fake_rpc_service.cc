/*
 * Plays the coordination server for client tests: it records each call it receives and answers it
 * from what the test has set up. The stub methods all go through Handle, which picks the answer
 * under mu_ and then either sends it through Respond, parks it in delayed_ behind a timer, or
 * passes a keep-alive on to be held in held_. Whoever removes an entry from one of these two maps
 * answers it, so done runs once for each call. Respond is called with mu_ released, because done
 * may lead straight back into this class and mu_ is not recursive. Stop ends the timers before it
 * answers what is still parked.
 */
#include "zentor/testing/fake_rpc_service.h"

#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "open_util/net/protorpc.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::zentor::testing {

using server::stub::ClientNotification;
using server::stub::KeepAliveArg;
using server::stub::KeepAliveResult;

namespace {

// Sets each required field that has no value to its default, since proto2 treats a message lacking
// one as uninitialized. Values already present are kept, optional and repeated fields are left
// alone, and required submessages are entered even when set, because they may lack fields of their
// own.
void FillRequired(google::protobuf::Message* msg) {
  const google::protobuf::Descriptor* d = msg->GetDescriptor();
  const google::protobuf::Reflection* r = msg->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* f = d->field(i);
    if (!f->is_required()) continue;
    if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
      FillRequired(r->MutableMessage(msg, f));
      continue;
    }
    if (r->HasField(*msg, f)) continue;
    switch (f->cpp_type()) {
      case google::protobuf::FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(msg, f, f->default_value_int32());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_INT64:
        // An unset next_cookie becomes -1 instead of the field's default.
        r->SetInt64(msg, f, f->name() == "next_cookie" ? -1 : f->default_value_int64());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT32:
        r->SetUInt32(msg, f, f->default_value_uint32());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT64:
        r->SetUInt64(msg, f, f->default_value_uint64());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE:
        r->SetDouble(msg, f, f->default_value_double());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(msg, f, f->default_value_float());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(msg, f, f->default_value_bool());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_ENUM:
        r->SetEnum(msg, f, f->default_value_enum());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_STRING:
        r->SetString(msg, f, f->default_value_string());
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE:
        break;
    }
  }
}

// Makes an empty message of the prototype's dynamic type; the prototype's values are not copied.
std::shared_ptr<google::protobuf::Message> Result(const google::protobuf::Message& prototype) {
  return std::shared_ptr<google::protobuf::Message>(prototype.New());
}

}  // namespace

void FakeRpcService::FillRequiredFields(google::protobuf::Message* msg) { FillRequired(msg); }

FakeRpcService::FakeRpcService(std::shared_ptr<thread::ClosureRunner> timer_runner)
    : timer_runner_(std::move(timer_runner)) {
  CHECK(timer_runner_);
}

// The timer callbacks capture this, so they must be finished before the members go away.
FakeRpcService::~FakeRpcService() { Stop(); }

// A script stays in force until replaced, but answers queued with PushAnswer go first. It runs
// with mu_ held, so it must not call back into methods here that lock mu_.
void FakeRpcService::SetScript(const std::string& method, Script script) {
  std::lock_guard<std::mutex> l(mu_);
  scripts_[method] = std::move(script);
}

// Each pushed answer serves one call, in the order pushed. After two pushes the third call falls
// back to the script, or to the built-in behaviour without one.
void FakeRpcService::PushAnswer(const std::string& method, Answer answer) {
  std::lock_guard<std::mutex> l(mu_);
  answers_[method].push_back(std::move(answer));
}

void FakeRpcService::SetMaster(const std::string& ip, int32_t port, int64_t incarnation_id) {
  std::lock_guard<std::mutex> l(mu_);
  master_ip_ = ip;
  master_port_ = port;
  master_incarnation_id_ = incarnation_id;
}

void FakeRpcService::QueueNotification(ClientNotification notification) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Overwrites any id the caller set. Ids rise by one along the queue, which lets an
    // acknowledgement be applied by popping from the front.
    notification.set_notification_id(++highest_notification_id_);
    pending_notifications_.push_back(std::move(notification));
  }
  // Answers a held keep-alive at once with the new notification. With none held, the notification
  // waits for the next keep-alive.
  AnswerHeld(-1);
}

// Sends the batch exactly as given, ids included, in a single keep-alive answer, and does not send
// it again. An empty batch also counts as a delivery and produces an answer without notifications.
void FakeRpcService::DeliverNotifications(std::vector<ClientNotification> notifications) {
  {
    std::lock_guard<std::mutex> l(mu_);
    exact_deliveries_.push_back(std::move(notifications));
  }
  AnswerHeld(-1);
}

// Affects keep-alives that arrive later; one already held with a timer is still answered when that
// timer fires.
void FakeRpcService::set_hold_keepalives_forever(bool forever) {
  std::lock_guard<std::mutex> l(mu_);
  hold_forever_ = forever;
}

void FakeRpcService::ReleaseKeepAlives() {
  for (;;) {
    {
      // The lock covers just the check, since AnswerHeld takes mu_ itself. A keep-alive that a
      // client sends in reaction to its answer is released too if it is held by the next round.
      std::lock_guard<std::mutex> l(mu_);
      if (held_.empty()) return;
    }
    AnswerHeld(-1);
  }
}

int FakeRpcService::held_keepalives() const {
  std::lock_guard<std::mutex> l(mu_);
  return static_cast<int>(held_.size());
}

// Returns a snapshot, though the copied entries share their arg messages with the recorded ones.
std::vector<FakeRpcService::Call> FakeRpcService::calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

std::vector<FakeRpcService::Call> FakeRpcService::calls(const std::string& method) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

int FakeRpcService::CallCount(const std::string& method) const {
  return static_cast<int>(calls(method).size());
}

// Counts from the first recorded call, not from the start of the wait: after two earlier calls,
// waiting for one more needs a count of 3. Returns false when the limit passes first.
bool FakeRpcService::WaitForCalls(const std::string& method, int count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, limit, [&] {
    return std::count_if(calls_.begin(), calls_.end(),
                         [&](const Call& c) { return c.method == method; }) >= count;
  });
}

void FakeRpcService::Stop() {
  std::map<int64_t, HeldKeepAlive> held;
  std::map<int64_t, Pending> delayed;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (stopped_) return;
    stopped_ = true;
    // Taking the entries out under the lock makes Stop their owner: a timer that fires now finds
    // its id gone and returns without answering.
    held.swap(held_);
    delayed.swap(delayed_);
  }
  muter_.MuteCallbacks();
  // Waits without holding mu_, because a callback already running may need it to finish.
  muter_.WaitForCompletion(__FILE__, __LINE__);
  // Held keep-alives end as ordinary empty answers, whereas delayed calls get kRetry in place of
  // the answer planned for them.
  for (auto& [id, h] : held) Respond(h.controller, h.response, Answer(), h.done);
  Answer stopped;
  stopped.error = ErrorProto::kRetry;
  stopped.detail = "The fake coordination server stopped.";
  for (auto& [id, p] : delayed) Respond(p.controller, p.response, stopped, p.done);
}

void FakeRpcService::Respond(google::protobuf::RpcController* controller,
                             google::protobuf::Message* response, const Answer& answer,
                             google::protobuf::Closure* done) {
  // Without a result the response keeps what it already holds; keep-alive answers rely on this, as
  // their notifications are filled in beforehand.
  if (answer.result) response->CopyFrom(*answer.result);
  FillRequired(response);
  auto* rpc = dynamic_cast<net::ProtoRpc*>(controller);
  if (rpc) {
    if (!answer.detail.empty()) rpc->mutable_response()->SetErrorDetail(answer.detail);
    if (answer.error != ErrorProto::kNoError) {
      rpc->mutable_response()->SetAppError(answer.error);
      rpc->mutable_response()->set_result_with_app_error(answer.result_with_error);
    }
  } else if (answer.error != ErrorProto::kNoError) {
    // A controller that is not a ProtoRpc can carry just the failure text, so the error code is
    // dropped.
    controller->SetFailed(answer.detail);
  }
  // Must come last: once done has run, the controller and response may no longer exist.
  done->Run();
}

// Called with mu_ held, as it reads the master's settings and advances the session counter.
// Methods not named here get no result, so their response ends up with its required fields alone.
FakeRpcService::Answer FakeRpcService::DefaultAnswer(const std::string& method,
                                                     const google::protobuf::Message& request) {
  Answer answer;
  if (method == "GetMaster") {
    auto result = std::make_shared<server::stub::GetMasterResult>();
    result->set_incarnation_id(master_incarnation_id_);
    result->set_ip_address(master_ip_);
    result->set_port(master_port_);
    answer.result = result;
  } else if (method == "ReserveSessionId") {
    auto result = std::make_shared<server::stub::ReserveSessionIdResult>();
    result->set_session_id(++last_session_id_);
    answer.result = result;
  } else if (method == "EstablishSession") {
    const auto& arg = static_cast<const server::stub::EstablishSessionArg&>(request);
    auto result = std::make_shared<server::stub::EstablishSessionResult>();
    if (arg.session_id() >= 1) {
      // Keeps later reservations above an id the client brought along: with the counter at 3,
      // establishing session 7 moves it to 7 and the next reservation gives 8, while establishing
      // 2 leaves it at 3.
      last_session_id_ = std::max(last_session_id_, arg.session_id());
      result->set_session_id(arg.session_id());
    } else {
      result->set_session_id(++last_session_id_);
    }
    answer.result = result;
  }
  return answer;
}

void FakeRpcService::Handle(const std::string& method, google::protobuf::RpcController* controller,
                            const google::protobuf::Message& request,
                            google::protobuf::Message* response, google::protobuf::Closure* done) {
  Call call;
  call.method = method;
  // Copied because the record in calls_ outlives the request, which may be freed after done runs.
  call.arg = Result(request);
  call.arg->CopyFrom(request);
  if (auto* rpc = dynamic_cast<net::ProtoRpc*>(controller)) {
    call.timeout_msecs = rpc->request().TimeoutMsecs();
    call.call_id = rpc->request().GetProtoRpcIdString();
    if (rpc->connection()) call.connection_id = rpc->connection()->id();
  }
  Answer answer;
  bool keepalive_model = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Recorded before an answer is chosen, so WaitForCalls also sees calls that are delayed or
    // left unanswered.
    calls_.push_back(call);
    cv_.notify_all();
    // The order of these branches is the precedence: stopped, pushed answer, script, keep-alive
    // model, default answer.
    if (stopped_) {
      answer.error = ErrorProto::kRetry;
      answer.detail = "The fake coordination server stopped.";
    } else if (auto it = answers_.find(method); it != answers_.end() && !it->second.empty()) {
      answer = std::move(it->second.front());
      it->second.pop_front();
    } else if (auto sit = scripts_.find(method); sit != scripts_.end()) {
      Script script = sit->second;
      answer = script(request);
    } else if (method == "KeepAlive") {
      keepalive_model = true;
    } else {
      answer = DefaultAnswer(method, request);
    }
    if (!keepalive_model && (answer.never || answer.delay_msecs > 0)) {
      const int64_t id = next_pending_id_++;
      // Registered before the timer is armed, so the callback can find it. An answer marked never
      // gets no timer, whatever its delay, and stays here until Stop.
      delayed_[id] = Pending{controller, response, done};
      if (answer.never) return;
      std::function<void()> fire = [this, id, answer]() {
        Pending p;
        {
          std::lock_guard<std::mutex> l(mu_);
          auto it = delayed_.find(id);
          // Stop has already taken this call and answers it itself.
          if (it == delayed_.end()) return;
          p = it->second;
          delayed_.erase(it);
        }
        Respond(p.controller, p.response, answer, p.done);
      };
      muter_.Wrap(&fire);
      timer_runner_->Add(std::move(fire), answer.delay_msecs);
      return;
    }
  }
  if (keepalive_model) {
    HandleKeepAlive(call, controller, static_cast<const KeepAliveArg&>(request),
                    static_cast<KeepAliveResult*>(response), done);
    return;
  }
  Respond(controller, response, answer, done);
}

// Models the long poll: drops acknowledged notifications, then answers at once if there is
// something to deliver or no hold time, and otherwise keeps the call until a notification, a newer
// keep-alive, its timer or Stop ends it.
void FakeRpcService::HandleKeepAlive(const Call&, google::protobuf::RpcController* controller,
                                     const KeepAliveArg& request, KeepAliveResult* response,
                                     google::protobuf::Closure* done) {
  std::vector<HeldKeepAlive> older;
  bool answer_now = false;
  int64_t id = -1;
  int64_t hold_msecs = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    const int64_t ack = request.highest_processed_notification_id();
    // With 1, 2 and 3 queued, an acknowledgement of 2 leaves 3. Unacknowledged notifications stay
    // queued and are sent again.
    while (!pending_notifications_.empty() &&
           pending_notifications_.front().notification_id() <= ack) {
      pending_notifications_.pop_front();
    }
    // A newer keep-alive answers the held ones empty, as the master does.
    for (auto& [held_id, h] : held_) older.push_back(h);
    // Clearing before inserting, under one lock, means at most one keep-alive is held at a time.
    held_.clear();
    // A negative hold time counts as 0, and the upper bound keeps the later cast to int from
    // overflowing.
    hold_msecs = std::clamp<int64_t>(request.max_keepalive_hold_time_ms(), 0,
                                     std::numeric_limits<int32_t>::max());
    const bool have = !pending_notifications_.empty() || !exact_deliveries_.empty();
    if (have || (hold_msecs == 0 && !hold_forever_)) {
      FillKeepAliveLocked(response);
      answer_now = true;
    } else {
      id = next_held_id_++;
      held_[id] = HeldKeepAlive{id, controller, response, done};
    }
  }
  for (HeldKeepAlive& h : older) Respond(h.controller, h.response, Answer(), h.done);
  if (answer_now) {
    Respond(controller, response, Answer(), done);
    return;
  }
  bool forever = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    forever = hold_forever_;
  }
  if (forever) return;
  // Captures the id, not the entry: if the keep-alive has been answered by then, AnswerHeld finds
  // nothing and the timer has no effect.
  std::function<void()> fire = [this, id]() { AnswerHeld(id); };
  muter_.Wrap(&fire);
  timer_runner_->Add(std::move(fire), static_cast<int>(hold_msecs));
}

// Needs mu_ held. An exact batch goes out alone and is used up, one batch per answer; otherwise
// all queued notifications are sent and remain queued until acknowledged.
void FakeRpcService::FillKeepAliveLocked(KeepAliveResult* response) {
  response->clear_client_notifications();
  if (!exact_deliveries_.empty()) {
    for (auto& n : exact_deliveries_.front()) *response->add_client_notifications() = n;
    exact_deliveries_.erase(exact_deliveries_.begin());
    return;
  }
  for (const auto& n : pending_notifications_) *response->add_client_notifications() = n;
}

// A negative id means the held keep-alive with the lowest id; otherwise it names one. Does nothing
// when there is no match, so late timers and calls with nothing held are harmless.
void FakeRpcService::AnswerHeld(int64_t id) {
  HeldKeepAlive h;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = id < 0 ? held_.begin() : held_.find(id);
    if (it == held_.end()) return;
    h = it->second;
    held_.erase(it);
    // Filled under the same lock that removes the entry, so the notifications are taken together
    // with the keep-alive that carries them.
    FillKeepAliveLocked(h.response);
  }
  Respond(h.controller, h.response, Answer(), h.done);
}

// Defines one stub method that forwards to Handle. The stringized name is the key for scripts,
// pushed answers and recorded calls, and it also justifies the casts made there from method name
// to message type.
#define ZENTOR_FAKE_DEFINE(name, kind)                                                     \
  void FakeRpcService::name(google::protobuf::RpcController* controller,                   \
                            const server::stub::name##Arg* request,                        \
                            server::stub::name##Result* response,                          \
                            google::protobuf::Closure* done) {                             \
    Handle(#name, controller, *request, response, done);                                   \
  }
ZENTOR_STUB_METHODS(ZENTOR_FAKE_DEFINE)
#undef ZENTOR_FAKE_DEFINE

}  // namespace tarvex::zentor::testing
