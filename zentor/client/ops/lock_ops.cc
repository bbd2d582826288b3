/*
 * Turns the client's lock calls into RPC operations and judges the server's answers. Callbacks
 * from the caller are wrapped through cb_runner_ before anything is sent. Acquire and watch then
 * hand a registry state to StartRegistered, whose lambda builds the operation from the request id
 * it is given; release and cancel pass that same id to CancelRegistered. Each FillArg copies the
 * constructor's values into the request, and each OnAnswer checks the error before calling Finish.
 * A successful acquire answer does not mean the lock is held: the grant reaches the callback
 * stored in the registry state.
 */
#include "zentor/client/ops/lock_ops.h"

#include <glog/logging.h>

#include "zentor/base/error.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/registered_requests.h"

namespace tarvex::zentor::client {

namespace {

// Shared by all callbacks wrapped here, so grant, yield, watch and holder callbacks are treated
// alike. The flags are positional: reordering the members of WrapOptions would change their
// meaning without a compile error.
constexpr thread::WrapOptions kCallerWrap{false, false, true};

// The outcome rule of the lock completions: the common errors are the
// base's; kNoError and the one duplicate a retry can cause pass (the
// duplicate logged); anything else is fatal.
bool LockOutcome(ErrorProto::Type error, const std::shared_ptr<std::string>& detail,
                 ErrorProto::Type duplicate, const std::string& duplicate_text,
                 const char* fatal_text) {
  if (error == ErrorProto::kNoError) return true;
  // The duplicate is the error that shows an earlier attempt already took effect. For example, a
  // release is carried out but its answer is lost; the resend gets kRequestIdNotFound, and the
  // lock request is gone as wanted.
  if (error == duplicate) {
    LOG(INFO) << duplicate_text;
    return true;
  }
  // LOG(FATAL) ends the process, so the return below only satisfies the signature. This is why the
  // callers ignore the result and go straight on to Finish().
  LOG(FATAL) << fatal_text << Error::ToString(error, detail);
  return false;
}

}  // namespace

// ---- AcquireLockOp

Client::AcquireLockOp::AcquireLockOp(BaseOp::Context::PtrConst context, Client* owner,
                                     Params params)
    : RpcOp(std::move(context), owner), params_(std::move(params)) {
  // The checks read the member because params has already been moved from. The -1 defaults of both
  // ids and the empty default name fail here, so a field left unset stops the process before a
  // request is built. Constituent id 0 is valid, request id 0 is not.
  CHECK_GT(params_.request_id, 0);
  CHECK(!params_.lock_name.empty());
  CHECK_GE(params_.constituent_id, 0);
}

void Client::AcquireLockOp::FillArg(Arg* arg) {
  CHECK(runner()->IsWorkerThread());
  TracePrintf(false, "Lock %s, constituent id %ld, is_exclusive %d", params_.lock_name.c_str(),
              params_.constituent_id, params_.is_exclusive ? 1 : 0);
  arg->set_lock_name(params_.lock_name);
  arg->set_constituent_id(params_.constituent_id);
  arg->set_request_id(params_.request_id);
  arg->set_is_exclusive(params_.is_exclusive);
  arg->set_force(params_.force);
  arg->set_persistent(params_.persistent);
  arg->set_can_crash(params_.can_crash);
  arg->set_priority_type(params_.priority_type);
  // The node id is the one value that comes from the client and not from the caller's parameters.
  arg->set_node_id(owner_->node_id_);
  // Set even when empty, so the field is present in each acquire request; the tests rely on that.
  arg->set_avoid_holder_of_lock(params_.avoid_holder_of_lock);
  // Left unset without a buffer, which lets the receiver tell "no data" from data of zero length.
  if (params_.data) arg->set_data(params_.data->MakeAccessor()->FetchString(-1));
}

// The result is ignored since it carries no grant. A duplicate id counts as success because the
// server then already holds this very request.
void Client::AcquireLockOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                     const std::shared_ptr<Result>& /*result*/) {
  CHECK(runner()->IsWorkerThread());
  LockOutcome(error, detail, ErrorProto::kNotificationIdAlreadyExists,
              "Request with the same id " + std::to_string(params_.request_id) +
                  " found at the server. This is rare and can happen when there are retries.",
              "Unexpected error received for acquire lock rpc. ");
  Finish();
}

// ---- ReleaseLockOp

Client::ReleaseLockOp::ReleaseLockOp(BaseOp::Context::PtrConst context, Client* owner,
                                     std::string lock_name, int64_t acquire_id)
    : RpcOp(std::move(context), owner),
      lock_name_(std::move(lock_name)),
      acquire_id_(acquire_id) {
  // The id is the one AcquireLock returned, so it obeys the same rule as there: strictly positive.
  CHECK(!lock_name_.empty());
  CHECK_GT(acquire_id_, 0);
}

void Client::ReleaseLockOp::FillArg(Arg* arg) {
  TracePrintf(false, "Lock %s, acquire_id %ld", lock_name_.c_str(), acquire_id_);
  arg->set_lock_name(lock_name_);
  // The release has no id of its own on the wire; request_id names the acquisition to give up.
  arg->set_request_id(acquire_id_);
}

void Client::ReleaseLockOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                     const std::shared_ptr<Result>& /*result*/) {
  // Not finding the id is accepted here, the reverse of acquire, because the aim is that the
  // request no longer exists.
  LockOutcome(error, detail, ErrorProto::kRequestIdNotFound,
              "Request id not found at the server. This is rare and can only happen when there "
              "are retries. Request Id: " +
                  std::to_string(acquire_id_),
              "Unexpected error for release lock. ");
  Finish();
}

// ---- WatchLockOp

Client::WatchLockOp::WatchLockOp(BaseOp::Context::PtrConst context, Client* owner,
                                 std::string lock_name, int64_t watch_id)
    : RpcOp(std::move(context), owner),
      lock_name_(std::move(lock_name)),
      watch_id_(watch_id) {
  CHECK(!lock_name_.empty());
  CHECK_GT(watch_id_, 0);
}

void Client::WatchLockOp::FillArg(Arg* arg) {
  arg->set_lock_name(lock_name_);
  // The server gets the watch id as request_id, the same id that later notifications carry and
  // that CancelWatchLock takes.
  arg->set_request_id(watch_id_);
}

void Client::WatchLockOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                   const std::shared_ptr<Result>& /*result*/) {
  // Success means only that the watch is registered; lock changes arrive later through
  // lock_watch_cb.
  LockOutcome(error, detail, ErrorProto::kNotificationIdAlreadyExists,
              "Watch " + std::to_string(watch_id_) +
                  " we are trying to establish is already registered with the server. This is "
                  "rare, and can happen when there are retries.",
              "Unexpected error received for watch lock rpc. ");
  Finish();
}

// ---- CancelWatchLockOp

Client::CancelWatchLockOp::CancelWatchLockOp(BaseOp::Context::PtrConst context, Client* owner,
                                             std::string lock_name, int64_t watch_id)
    : RpcOp(std::move(context), owner),
      lock_name_(std::move(lock_name)),
      watch_id_(watch_id) {
  CHECK(!lock_name_.empty());
  CHECK_GT(watch_id_, 0);
}

void Client::CancelWatchLockOp::FillArg(Arg* arg) {
  arg->set_lock_name(lock_name_);
  // Must equal the id sent by WatchLockOp, as it is what identifies the watch to remove.
  arg->set_request_id(watch_id_);
}

void Client::CancelWatchLockOp::OnAnswer(ErrorType error,
                                         const std::shared_ptr<std::string>& detail,
                                         const std::shared_ptr<Result>& /*result*/) {
  // An unknown watch counts as cancelled, for the same reason as in ReleaseLockOp.
  LockOutcome(error, detail, ErrorProto::kRequestIdNotFound,
              "Watch that we are trying to cancel not found in the server. This is rare, and can "
              "only happen when there are retries. Watch Id: " +
                  std::to_string(watch_id_),
              "Unexpected error: ");
  Finish();
}

// ---- FetchLockHoldersOp

Client::FetchLockHoldersOp::FetchLockHoldersOp(BaseOp::Context::PtrConst context, Client* owner,
                                               std::string lock_name, FetchLockHoldersCb fetch_cb)
    : RpcOp(std::move(context), owner),
      lock_name_(std::move(lock_name)),
      fetch_cb_(std::move(fetch_cb)) {
  CHECK(!lock_name_.empty());
  CHECK(fetch_cb_);
}

void Client::FetchLockHoldersOp::FillArg(Arg* arg) { arg->set_lock_name(lock_name_); }

void Client::FetchLockHoldersOp::OnAnswer(ErrorType error,
                                          const std::shared_ptr<std::string>& detail,
                                          const std::shared_ptr<Result>& result) {
  // Listing holders registers nothing, so a retry cannot cause a duplicate error and no error is
  // let through here.
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  auto holders = std::make_shared<HolderList::element_type>();
  for (const auto& holder : result->lock_holders()) {
    // Stays null for a holder without data, so the callback must check the pointer before reading
    // it.
    std::shared_ptr<const ZeroCopyBuffer> data;
    if (holder.has_data()) {
      auto buf = std::make_shared<ZeroCopyBuffer>(0);
      buf->Append(std::string(holder.data()));
      data = std::move(buf);
    }
    // A negative id from the server ends the process instead of reaching the caller.
    CHECK_GE(holder.constituent_id(), 0);
    CHECK_GE(holder.session_id(), 0);
    holders->emplace_back(holder.constituent_id(), holder.session_id(), holder.sequencer(), data);
  }
  // Called even with no holders, then with an empty, non-null list. is_exclusive describes the
  // lock as a whole, not a single holder.
  fetch_cb_(holders, result->is_exclusive());
  Finish();
}

// ---- The Client's lock methods

int64_t Client::AcquireLock(int64_t constituent_id, bool is_exclusive, const std::string& lock_name,
                            bool force, std::function<void(int64_t, int64_t)> acquired_cb,
                            std::function<void(int64_t)> release_request_cb,
                            std::shared_ptr<const ZeroCopyBuffer> data, bool persistent,
                            const LockPriorityParam& priority) {
  CHECK(!lock_name.empty());
  CHECK_GE(constituent_id, 0);
  CHECK(acquired_cb);
  CHECK(release_request_cb);
  // Wrap changes the function in place, so it has to come before the moves into state; otherwise
  // the registry would keep the unwrapped callbacks.
  cb_runner_->Wrap(&acquired_cb, kCallerWrap);
  cb_runner_->Wrap(&release_request_cb, kCallerWrap);
  auto state = std::make_shared<NotificationRegistry::RequestState>();
  state->entity_name = lock_name;
  state->lock_acquired_cb = std::move(acquired_cb);
  state->lock_release_request_cb = std::move(release_request_cb);
  // The lambda captures by reference and moves data out, so it must run before AcquireLock returns
  // and no more than once. A second run would send a request without the data.
  return StartRegistered(std::move(state), nullptr, [&](int64_t request_id) {
    AcquireLockOp::Params params;
    params.request_id = request_id;
    params.lock_name = lock_name;
    params.is_exclusive = is_exclusive;
    params.force = force;
    params.constituent_id = constituent_id;
    params.data = std::move(data);
    params.persistent = persistent;
    params.avoid_holder_of_lock = priority.avoid_holder_of_lock;
    // kNoPriority is replaced and not sent: low on an app node, high elsewhere. A caller's
    // kMediumPriority passes unchanged on both.
    params.priority_type = priority.priority_type != LockPriority::kNoPriority
                               ? priority.priority_type
                               : (is_app_node_ ? LockPriority::kLowPriority
                                               : LockPriority::kHighPriority);
    params.can_crash = priority.can_crash;
    return NewRpcOp<AcquireLockOp>(std::move(params));
  });
}

// Takes only the id; the lock name that ReleaseLockOp needs is not asked of the caller but was
// stored as entity_name when acquiring.
void Client::ReleaseLock(int64_t request_id) { CancelRegistered<ReleaseLockOp>(request_id); }

void Client::FetchLockHolders(const std::string& lock_name, FetchLockHoldersCb fetch_cb) {
  CHECK(!lock_name.empty());
  CHECK(fetch_cb);
  // Must precede the move into the operation, which calls fetch_cb_ directly from OnAnswer.
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = NewRpcOp<FetchLockHoldersOp>(lock_name, std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

int64_t Client::WatchLock(const std::string& lock_name, LockNotifyCb notify_cb,
                          std::function<void()> done_cb) {
  CHECK(!lock_name.empty());
  CHECK(notify_cb);
  cb_runner_->Wrap(&notify_cb, kCallerWrap);
  // done_cb is optional, and an empty one is left unwrapped so that it stays empty.
  if (done_cb) cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto state = std::make_shared<NotificationRegistry::RequestState>();
  state->entity_name = lock_name;
  state->lock_watch_cb = std::move(notify_cb);
  // done_cb belongs to the registering RPC, not to the watch: it reports that the watch is in
  // place, while notify_cb reports the changes.
  return StartRegistered(std::move(state), std::move(done_cb), [&](int64_t watch_id) {
    return NewRpcOp<WatchLockOp>(lock_name, watch_id);
  });
}

void Client::CancelWatchLock(int64_t watch_id) {
  CancelRegistered<CancelWatchLockOp>(watch_id);
}

}  // namespace tarvex::zentor::client
