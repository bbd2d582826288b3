/*
 * Carries liveness requests from the caller to the server and turns each answer into a callback.
 * The Client methods at the end check their arguments, wrap the caller's callbacks and start one
 * operation, which fills its request in FillArg and handles the answer in OnAnswer, ending with
 * Finish. Watches go through StartRegistered and CancelRegistered instead, which tie the watch id
 * to the stored notification callback. Registrations share the set liveness_registrations_,
 * guarded by liveness_lock_. An error that OnAnswer does not expect ends the process; the
 * statistics look-up can also step in earlier, through OnAnswerFirst, to give up on a failing
 * request.
 */
#include "zentor/client/ops/liveness_ops.h"

#include <glog/logging.h>

#include "open_util/base/walltime.h"
#include "zentor/base/error.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/registered_requests.h"
#include "zentor/server/stub/stub.h"

namespace tarvex::zentor::client {

namespace {

// Used for each caller callback wrapped below. The three flags are positional, so reordering the
// fields of thread::WrapOptions would change their meaning without a compile error.
constexpr thread::WrapOptions kCallerWrap{false, false, true};

// Keeps absent and empty data apart: absent gives a null pointer, present but empty gives a buffer
// of no bytes. The bytes are copied, so the buffer does not depend on the answer it came from.
std::shared_ptr<const ZeroCopyBuffer> CopyData(bool has_data, const std::string& data) {
  if (!has_data) return nullptr;
  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  buf->Append(std::string(data));
  return buf;
}

}  // namespace

// ---- RegisterLivenessOp

Client::RegisterLivenessOp::RegisterLivenessOp(BaseOp::Context::PtrConst context, Client* owner,
                                               std::string ns, int64_t constituent_id,
                                               std::shared_ptr<const ZeroCopyBuffer> data,
                                               std::function<void(bool)> done_cb,
                                               bool is_reregister, bool persist_constituent_stats)
    : RpcOp(std::move(context), owner),
      ns_(std::move(ns)),
      constituent_id_(constituent_id),
      data_(std::move(data)),
      done_cb_(std::move(done_cb)),
      is_reregister_(is_reregister),
      persist_constituent_stats_(persist_constituent_stats) {
  CHECK_GE(constituent_id_, 0);
  // Tests the member, because the parameter ns has been moved from by now. The same holds for the
  // other constructors here.
  CHECK(!ns_.empty());
}

void Client::RegisterLivenessOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  arg->set_constituent_id(constituent_id_);
  arg->set_is_reregister(is_reregister_);
  arg->set_persist_constituent_stats(persist_constituent_stats_);
  // The field is left unset without a buffer, so the server can tell no data from empty data.
  if (data_) arg->set_data(data_->MakeAccessor()->FetchString(-1));
}

void Client::RegisterLivenessOp::OnAnswer(ErrorType error,
                                          const std::shared_ptr<std::string>& detail,
                                          const std::shared_ptr<Result>& result) {
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  bool replaced = false;
  // The field is present when an earlier session held this registration. Session ids grow, so the
  // earlier one must be lower than ours: 5 against 9 reports true, while 9 against 9 ends the
  // process. Without the field the callback gets false.
  if (result->has_prior_registration_session_id()) {
    const int64_t session_id = owner_->SessionId();
    CHECK_GE(result->prior_registration_session_id(), 0);
    CHECK_LT(result->prior_registration_session_id(), session_id);
    replaced = session_id > result->prior_registration_session_id();
  }
  if (done_cb_) done_cb_(replaced);
  Finish();
}

// ---- WatchLivenessOp

Client::WatchLivenessOp::WatchLivenessOp(BaseOp::Context::PtrConst context, Client* owner,
                                         int64_t watch_id, std::string ns)
    : RpcOp(std::move(context), owner), watch_id_(watch_id), ns_(std::move(ns)) {
  // Watch ids start at 1; 0 is refused.
  CHECK_GT(watch_id_, 0);
  CHECK(!ns_.empty());
}

void Client::WatchLivenessOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  // The watch id travels as the request id. Notifications and the later cancel name the watch by
  // the same number.
  arg->set_request_id(watch_id_);
}

void Client::WatchLivenessOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                       const std::shared_ptr<Result>& /*result*/) {
  // Counts as success: an earlier attempt set up the watch and the retry found it there.
  if (error == ErrorProto::kNotificationIdAlreadyExists) {
    LOG(INFO) << "Watch " << watch_id_ << " we are trying to establish is "
              << "already present at the server. This is rare, and can happen when "
              << "there are retries.";
  } else if (error != ErrorProto::kNoError) {
    LOG(FATAL) << "Unexpected error " << Error::ToString(error, detail);
  }
  // There is no callback to run here: the caller's done_cb was handed to StartRegistered, not to
  // this operation.
  Finish();
}

// ---- CancelWatchLivenessOp

Client::CancelWatchLivenessOp::CancelWatchLivenessOp(BaseOp::Context::PtrConst context,
                                                     Client* owner, std::string ns,
                                                     int64_t watch_id)
    : RpcOp(std::move(context), owner), ns_(std::move(ns)), watch_id_(watch_id) {
  CHECK(!ns_.empty());
  CHECK_GT(watch_id_, 0);
}

void Client::CancelWatchLivenessOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  arg->set_request_id(watch_id_);
}

void Client::CancelWatchLivenessOp::OnAnswer(ErrorType error,
                                             const std::shared_ptr<std::string>& detail,
                                             const std::shared_ptr<Result>& /*result*/) {
  // Also success: the watch is gone, which is what the cancel was for.
  if (error == ErrorProto::kRequestIdNotFound) {
    LOG(INFO) << "Watch that we are trying to cancel not found in the server."
              << " This is rare, and can only happen when there are retries. "
              << "Watch Id: " << watch_id_;
  } else if (error != ErrorProto::kNoError) {
    LOG(FATAL) << "Unexpected error " << Error::ToString(error, detail);
  }
  Finish();
}

// ---- FetchLiveOp

Client::FetchLiveOp::FetchLiveOp(BaseOp::Context::PtrConst context, Client* owner, std::string ns,
                                 int64_t cookie, FetchLiveCb fetch_cb)
    : RpcOp(std::move(context), owner),
      ns_(std::move(ns)),
      cookie_(cookie),
      fetch_cb_(std::move(fetch_cb)) {
  CHECK(!ns_.empty());
  CHECK(fetch_cb_);
}

void Client::FetchLiveOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  // The cookie is passed on as the caller gave it, with no range check here or in
  // Client::FetchLive.
  arg->set_cookie(cookie_);
}

void Client::FetchLiveOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                   const std::shared_ptr<Result>& result) {
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error. " << Error::ToString(error, detail);
  // LiveList is a pointer type, hence element_type. An answer without constituents gives an empty
  // list, not a null one, so the caller can loop over it without a test.
  auto live = std::make_shared<LiveList::element_type>();
  for (const auto& c : result->constituents()) {
    live->emplace_back(c.constituent_id(), c.session_id(), CopyData(c.has_data(), c.data()));
  }
  fetch_cb_(result->next_cookie(), live);
  Finish();
}

// ---- LookupConstituentHealthOp

Client::LookupConstituentHealthOp::LookupConstituentHealthOp(BaseOp::Context::PtrConst context,
                                                             Client* owner, std::string ns,
                                                             int64_t constituent_id,
                                                             HealthCb done_cb)
    : RpcOp(std::move(context), owner),
      ns_(std::move(ns)),
      constituent_id_(constituent_id),
      done_cb_(std::move(done_cb)) {
  CHECK(!ns_.empty());
  CHECK_GE(constituent_id_, 0);
  CHECK(done_cb_);
}

void Client::LookupConstituentHealthOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  arg->set_constituent_id(constituent_id_);
}

void Client::LookupConstituentHealthOp::OnAnswer(ErrorType error,
                                                 const std::shared_ptr<std::string>& detail,
                                                 const std::shared_ptr<Result>& result) {
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  // What the caller sees for a constituent that is not alive: session -1 and null data, even if
  // the answer carries a session id or data.
  int64_t session_id = -1;
  std::shared_ptr<const ZeroCopyBuffer> data;
  if (result->is_alive()) {
    session_id = result->session_id();
    // A live constituent must have a positive session id, which keeps it apart from the -1 above.
    CHECK_GT(session_id, 0);
    data = CopyData(result->has_data(), result->data());
  }
  done_cb_(session_id, data, result->is_alive());
  Finish();
}

// ---- LookupConstituentStatsOp

Client::LookupConstituentStatsOp::LookupConstituentStatsOp(BaseOp::Context::PtrConst context,
                                                           Client* owner, std::string ns,
                                                           std::vector<int64_t> constituent_ids,
                                                           StatsCb done_cb)
    : RpcOp(std::move(context), owner),
      ns_(std::move(ns)),
      constituent_ids_(std::move(constituent_ids)),
      done_cb_(std::move(done_cb)) {
  CHECK(!ns_.empty());
  // An empty id list ends the process here; Client::LookupConstituentStats does not test for it.
  CHECK(!constituent_ids_.empty());
  CHECK(done_cb_);
}

void Client::LookupConstituentStatsOp::FillArg(Arg* arg) {
  arg->set_name_space(ns_);
  for (int64_t id : constituent_ids_) arg->add_constituent_ids(id);
}

// Sees an answer before the usual handling. False leaves the answer to that handling, be it a
// success or a failure that is still young enough; true means the operation is already finished.
bool Client::LookupConstituentStatsOp::OnAnswerFirst(ErrorType error,
                                                     const std::shared_ptr<std::string>&) {
  if (error == ErrorProto::kNoError) return false;
  // The same clock as the creation time: the context's (monotonic) one.
  const int64_t now_usecs = context()->clock ? context()->clock() : WallTime::NowUsecs();
  // With a session time-out of 30000 ms the limit is 33000 ms, compared below as 33000000
  // microseconds since the operation was created.
  const double limit_msecs = FLAGS_zentor_session_timeout_ms * 1.1;
  // The age is looked at only when an answer arrives, so the operation gives up at the first
  // failure past the limit, not at the limit itself. An age exactly at the limit goes on.
  if (static_cast<double>(now_usecs - creation_usecs()) <= limit_msecs * 1000) return false;
  if (mem_tracer_ && mem_tracer_->DesiredVerbosity() >= 0) {
    TracePrintf(false, "Finishing the op becuase it has been running for long time (%f ms)",
                limit_msecs);
  }
  // The caller cannot tell this empty list from a good answer without statistics.
  done_cb_({});
  Finish();
  // False here would pass the answer on to an operation that has already finished.
  return true;
}

void Client::LookupConstituentStatsOp::OnAnswer(ErrorType error,
                                                const std::shared_ptr<std::string>& detail,
                                                const std::shared_ptr<Result>& result) {
  if (error != ErrorProto::kNoError) {
    LOG(FATAL) << "Check failed: error == Error::kNoError "
               << "Unexpected error " << Error::ToString(error, detail);
  }
  // Each entry is a copy with its own owner, so the caller may keep it after the answer is gone.
  // The list follows the answer's order and length; it is not matched against constituent_ids_.
  std::vector<std::shared_ptr<ConstituentStatsProto>> stats;
  stats.reserve(result->constituent_stats_size());
  for (const auto& s : result->constituent_stats()) {
    stats.push_back(std::make_shared<ConstituentStatsProto>(s));
  }
  done_cb_(std::move(stats));
  Finish();
}

// ---- The Client's liveness methods

void Client::RegisterLiveness(const std::string& ns, int64_t constituent_id,
                              std::shared_ptr<const ZeroCopyBuffer> data,
                              std::function<void(bool)> done_cb, bool is_reregister,
                              bool persist_constituent_stats) {
  VLOG(1) << "RegisterLiveness"
          << " ns: " << ns << " constituent_id: " << constituent_id
          << " is_reregister: " << (is_reregister ? 1 : 0);
  CHECK(!ns.empty());
  CHECK_GE(constituent_id, 0);
  // A null done_cb is left unwrapped and stays null, which is what OnAnswer tests for.
  if (done_cb) cb_runner_->Wrap(&done_cb, kCallerWrap);
  // Held until the method returns, so testing for the pair and inserting it are one step: of two
  // threads registering the same pair, one gets through. Creating and starting the operation also
  // happen under the lock.
  thread::ScopedSpinLocker sl(&liveness_lock_);
  const auto pair = std::make_pair(ns, constituent_id);
  // A re-registration skips this test. Otherwise ("ns", 1) twice ends the process, while ("other",
  // 1) is a different pair and passes.
  if (!is_reregister && liveness_registrations_.count(pair)) {
    LOG(FATAL) << "(" << ns << ", " << constituent_id
               << ") already registered for liveness from the same session.";
  }
  // Entered before the server has answered, so a second registration is caught even while the
  // first is still under way.
  liveness_registrations_.insert(pair);
  auto op = NewRpcOp<RegisterLivenessOp>(ns, constituent_id, std::move(data), std::move(done_cb),
                                         is_reregister, persist_constituent_stats);
  op->Start(nullptr, true, op);
}

int64_t Client::WatchLiveness(const std::string& ns, LivenessNotifyCb notify_cb,
                              std::function<void()> done_cb) {
  VLOG(1) << "WatchLiveness"
          << " Namespace: " << ns;
  CHECK(!ns.empty());
  CHECK(notify_cb);
  cb_runner_->Wrap(&notify_cb, kCallerWrap);
  if (done_cb) cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto state = std::make_shared<NotificationRegistry::RequestState>();
  state->entity_name = ns;
  // The notification callback lives in the registered state, not in the operation, because it is
  // needed long after the watch request has finished.
  state->liveness_watch_cb = std::move(notify_cb);
  // The lambda refers to ns by reference, so it may run only while this call lasts.
  return StartRegistered(std::move(state), std::move(done_cb), [&](int64_t watch_id) {
    return NewRpcOp<WatchLivenessOp>(watch_id, ns);
  });
}

// Takes no completion callback, so the caller is not told when the server has dropped the watch.
void Client::CancelWatchLiveness(int64_t watch_id) {
  CancelRegistered<CancelWatchLivenessOp>(watch_id);
}

void Client::FetchLive(const std::string& ns, int64_t cookie, FetchLiveCb fetch_cb) {
  CHECK(!ns.empty());
  // Tested before Wrap, which changes fetch_cb in place; the operation's own check sees the
  // wrapped function.
  CHECK(fetch_cb);
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = NewRpcOp<FetchLiveOp>(ns, cookie, std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

void Client::LookupConstituentHealth(const std::string& ns, int64_t constituent_id,
                                     HealthCb done_cb) {
  CHECK(!ns.empty());
  CHECK(done_cb);
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  // A negative constituent_id is not caught in this method but by the operation's constructor,
  // which ends the process.
  auto op = NewRpcOp<LookupConstituentHealthOp>(ns, constituent_id, std::move(done_cb));
  op->Start(nullptr, true, op);
}

void Client::LookupConstituentStats(const std::string& ns, std::vector<int64_t> constituent_ids,
                                    StatsCb done_cb) {
  CHECK(!ns.empty());
  CHECK(done_cb);
  cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op =
      NewRpcOp<LookupConstituentStatsOp>(ns, std::move(constituent_ids), std::move(done_cb));
  op->Start(nullptr, true, op);
}

}  // namespace tarvex::zentor::client
