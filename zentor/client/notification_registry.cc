/*
 * Keeps the client's open requests by id and routes incoming server notifications to their
 * callbacks. Each id also has a lock, taken when the id is issued and given back through the
 * release callback of its Registration, so that a cancel or a queued delivery waits for the work
 * that holds it. Deliveries look up and check the entry under lock_, take what they need and call
 * the client with lock_ released. An entry leaves the map as soon as it is cancelled, so a
 * notification for an unknown id is normal and only logged.
 */
#include "zentor/client/notification_registry.h"

#include <sstream>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/disjoint_range_set.h"
#include "open_util/base/monotonic_time.h"

DEFINE_uint64(zentor_client_request_threshold, 1500,
              "Maximum number of requests that can be queued by a client. This is intended to "
              "catch clients that overload zentor.");
DEFINE_uint64(zentor_client_key_watch_notification_delay_msecs, 0,
              "If set, zentor client will delay the notification for key watches");

namespace tarvex::zentor::client {

namespace {

// A new buffer with a copy of the bytes, or null without them.
NotificationRegistry::BufferPtr CopyData(bool has_data, const std::string& data) {
  // Absent data and empty data stay distinct: null for the first, an empty buffer for the second.
  if (!has_data) return nullptr;
  auto buf = std::make_shared<ZeroCopyBuffer>(0);
  buf->Append(std::string(data));
  return buf;
}

}  // namespace

// A state holds either exactly one watch callback or the pair of lock callbacks, never a mix.
// Anything else, or an empty entity_name, ends the process.
void NotificationRegistry::RequestState::Validate(const PtrConst& state) {
  CHECK(!state->entity_name.empty());
  bool found = false;
  if (state->liveness_watch_cb) found = true;
  if (state->key_watch_cb) {
    CHECK(!found);
    found = true;
  }
  if (state->lock_watch_cb) {
    CHECK(!found);
    found = true;
  }
  if (found) {
    CHECK(!state->lock_acquired_cb);
    CHECK(!state->lock_release_request_cb);
  } else {
    CHECK(state->lock_acquired_cb);
    CHECK(state->lock_release_request_cb);
  }
}

// Unset callbacks are skipped so that they stay empty, since Validate tells the kind of request by
// which ones are set.
void NotificationRegistry::RequestState::WrapCallbacksInMuter() {
  if (liveness_watch_cb) callback_muter.Wrap(&liveness_watch_cb);
  if (key_watch_cb) callback_muter.Wrap(&key_watch_cb);
  if (lock_watch_cb) callback_muter.Wrap(&lock_watch_cb);
  if (lock_acquired_cb) callback_muter.Wrap(&lock_acquired_cb);
  if (lock_release_request_cb) callback_muter.Wrap(&lock_release_request_cb);
}

// The locker is built from the member because the parameter has been moved from by then;
// closure_runner_ must therefore be declared before request_id_locker_.
NotificationRegistry::NotificationRegistry(std::function<int64_t()> session_id_fn,
                                           std::shared_ptr<thread::ClosureRunner> closure_runner)
    : session_id_fn_(std::move(session_id_fn)),
      closure_runner_(std::move(closure_runner)),
      request_id_locker_(std::make_shared<thread::RangeSetLocker>(
          closure_runner_, false, [] { return MonotonicTime::NowUsecs(); })) {}

// Callbacks are muted and waited for before anything is torn down, as they use the map and the
// locker. The locker is dropped before the runner it was given.
NotificationRegistry::~NotificationRegistry() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  {
    thread::ScopedSpinLocker sl(&lock_);
    registry_map_.clear();
  }
  request_id_locker_.reset();
  closure_runner_.reset();
}

// A range one wide: id 7 covers just 7, so requests with different ids do not block each other.
NotificationRegistry::RangesPtr NotificationRegistry::IdRange(int64_t request_id) {
  auto ranges = std::make_shared<DisjointRangeSet>(false);
  ranges->Add(request_id, 1, DisjointRangeSet::RangeData::Ptr());
  return ranges;
}

// Does not wait: false means the id is already held. DeliverWatchKeyNotification also uses this to
// test that somebody holds it.
bool NotificationRegistry::TryAcquireRequestIdLock(int64_t request_id) {
  return request_id_locker_->TryAcquire(std::make_shared<DisjointRangeSet>(false),
                                        IdRange(request_id), nullptr);
}

// The closure runs once the id is obtained and then owns it, so it must see to the matching
// release.
void NotificationRegistry::AcquireRequestIdLock(int64_t request_id, std::function<void()> closure) {
  request_id_locker_->Acquire(std::make_shared<DisjointRangeSet>(false), IdRange(request_id),
                              std::move(closure));
}

void NotificationRegistry::ReleaseRequestIdLock(int64_t request_id) {
  request_id_locker_->Release(IdRange(request_id), false);
}

// fetch_add returns the old count, so a counter at 4 issues 5 and then stands at 5.
int64_t NotificationRegistry::IssueId() { return next_request_id_.fetch_add(1) + 1; }

// Whoever holds the id calls this once when done. Being muted with the registry, it does nothing
// if called after the destructor.
std::function<void()> NotificationRegistry::MakeReleaseCb(int64_t request_id) {
  std::function<void()> release = [this, request_id] { ReleaseRequestIdLock(request_id); };
  callback_muter_.Wrap(&release);
  return release;
}

// Runs after the new entry is inserted and with lock_ held. With the default of 1500 the map may
// hold 1500 entries; number 1501 ends the process, naming them all.
void NotificationRegistry::CheckThreshold(const RequestState& new_state) const {
  if (registry_map_.size() <= FLAGS_zentor_client_request_threshold) return;
  std::ostringstream all;
  all << "[";
  for (const auto& entry : registry_map_) all << ", " << entry.second->entity_name;
  all << " ]";
  LOG(FATAL) << "Too many requests being queued by zentor client. "
             << "Current request: " << new_state.entity_name << "\n"
             << "All requests: " << all.str();
}

void NotificationRegistry::LogNotFound(int64_t request_id) const {
  LOG(INFO) << "Request id " << request_id << " not found in session " << session_id_fn_()
            << ". A cancel was probably called before the "
            << "notification could be delivered.";
}

// Issues a locked id with no state yet; SetNotification adds the state later. Until then a
// notification for the id counts as not found.
NotificationRegistry::Registration NotificationRegistry::ReserveRequestId() {
  thread::ScopedSpinLocker sl(&lock_);
  const int64_t request_id = IssueId();
  CHECK(registry_map_.find(request_id) == registry_map_.end());
  // The id is new, so nobody can hold its lock and the attempt has to succeed.
  CHECK(TryAcquireRequestIdLock(request_id));
  return {request_id, MakeReleaseCb(request_id)};
}

// Registers the state and locks its id in one go. The caller must let go of its own pointer to the
// state before cancelling, because CancelRegistration insists that the map is the only owner.
NotificationRegistry::Registration NotificationRegistry::AddNotification(RequestState::Ptr state) {
  thread::ScopedSpinLocker sl(&lock_);
  // Validated before it is wrapped or stored, so a malformed state never enters the map.
  RequestState::Validate(state);
  state->WrapCallbacksInMuter();
  const int64_t request_id = IssueId();
  CHECK(registry_map_.find(request_id) == registry_map_.end());
  registry_map_.emplace(request_id, state);
  CheckThreshold(*state);
  CHECK(TryAcquireRequestIdLock(request_id));
  return {request_id, MakeReleaseCb(request_id)};
}

void NotificationRegistry::SetNotification(int64_t request_id, RequestState::Ptr state) {
  thread::ScopedSpinLocker sl(&lock_);
  CHECK_GT(request_id, 0);
  CHECK(registry_map_.find(request_id) == registry_map_.end());
  // The reference is taken before the pointer moves; it stays good because the map entry then owns
  // the same object.
  const RequestState& ref = *state;
  registry_map_.emplace(request_id, std::move(state));
  CheckThreshold(ref);
}

// The entry goes at once, which stops new deliveries, while cancel_fn waits for the id lock. A
// request still being registered thus finishes before it is cancelled. An unknown id is logged and
// cancel_fn is not called.
void NotificationRegistry::CancelRegistration(int64_t request_id, CancelFn cancel_fn) {
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    LOG(WARNING) << "Trying to cancel a non-existent request " << request_id;
    return;
  }
  LOG(INFO) << "Cancelling request " << request_id << " from session " << session_id_fn_();
  // Copied out because erasing the entry destroys the state that holds the name.
  std::string entity_name = entry->second->entity_name;
  // As the sole owner, the map really destroys the state when the entry is erased.
  CHECK(entry->second.use_count() == 1) << "entry->second.unique()";
  registry_map_.erase(entry);
  std::function<void()> done_cb = MakeReleaseCb(request_id);
  // cancel_fn receives done_cb with the id lock held and has to call it when finished, or the id
  // stays locked.
  std::function<void()> cancel = [cancel_fn = std::move(cancel_fn),
                                  entity_name = std::move(entity_name),
                                  done_cb = std::move(done_cb)] { cancel_fn(entity_name, done_cb); };
  callback_muter_.Wrap(&cancel);
  AcquireRequestIdLock(request_id, std::move(cancel));
}

// With acquire_request_id_lock set, the delivery queues behind the holder of the id and frees it
// afterwards. Without it, the caller must already hold the id, and the callback runs directly in
// this call.
void NotificationRegistry::DeliverWatchKeyNotification(int64_t request_id, const std::string& key,
                                                       BufferPtr value, int64_t version,
                                                       bool acquire_request_id_lock) {
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    sl.Unlock();
    LogNotFound(request_id);
    return;
  }
  RequestState::Validate(entry->second);
  CHECK(entry->second->key_watch_cb);
  CHECK(key == entry->second->entity_name);
  // Takes its own copy of the callback and the value, so the entry may be erased before the
  // delivery runs.
  std::function<void()> deliver = [cb = entry->second->key_watch_cb, value = std::move(value),
                                   version] { cb(value, version); };
  if (acquire_request_id_lock) {
    std::function<void()> deliver_and_release = [this, request_id, deliver = std::move(deliver)] {
      deliver();
      ReleaseRequestIdLock(request_id);
    };
    callback_muter_.Wrap(&deliver_and_release);
    AcquireRequestIdLock(request_id, std::move(deliver_and_release));
    return;
  }
  // The attempt must fail, which shows that the id is held. If it succeeded, the caller would have
  // broken the rule, and the process ends.
  CHECK(!TryAcquireRequestIdLock(request_id));
  // Released before the callback runs, so that the client may call back into the registry.
  sl.Unlock();
  deliver();
}

void NotificationRegistry::DeliverLivenessNotification(
    const server::stub::ClientNotification_NamespaceWatchNotification& notification) {
  const int64_t request_id = notification.request_id();
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    sl.Unlock();
    LogNotFound(request_id);
    return;
  }
  RequestState::Validate(entry->second);
  CHECK(entry->second->liveness_watch_cb);
  // A copy and not a reference, as a cancel can erase the entry once lock_ is released.
  auto cb = entry->second->liveness_watch_cb;
  BufferPtr data = CopyData(notification.has_data(), notification.data());
  sl.Unlock();
  cb(notification.constituent_id(), notification.session_id(), data, notification.is_alive());
}

void NotificationRegistry::DeliverLockAcquiredNotification(
    const server::stub::ClientNotification_LockAcquiredNotification& notification) {
  const int64_t request_id = notification.request_id();
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    sl.Unlock();
    LogNotFound(request_id);
    return;
  }
  RequestState::Validate(entry->second);
  CHECK(entry->second->lock_acquired_cb);
  // The flag is tested and set under lock_, so of two notifications arriving together just one
  // reaches the client; the other is logged and dropped.
  if (entry->second->lock_acquired_notified) {
    sl.Unlock();
    LOG(ERROR) << "We expect lock acquired notifications to be invoked only "
               << "once.";
    return;
  }
  entry->second->lock_acquired_notified = true;
  CHECK(notification.lock_name() == entry->second->entity_name);
  auto cb = entry->second->lock_acquired_cb;
  sl.Unlock();
  cb(request_id, notification.sequencer());
}

void NotificationRegistry::DeliverLockYieldNotification(
    const server::stub::ClientNotification_LockYieldNotification& notification) {
  const int64_t request_id = notification.request_id();
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    sl.Unlock();
    LogNotFound(request_id);
    return;
  }
  RequestState::Validate(entry->second);
  CHECK(entry->second->lock_release_request_cb)
      << "Release request callback "
      << "was not provided when acquiring the lock.";
  CHECK(notification.lock_name() == entry->second->entity_name);
  // Moved out so that the client is asked to yield at most once per request. The slot must not
  // stay empty, because Validate requires this callback and would end the process at the next
  // notification for the id.
  auto cb = std::move(entry->second->lock_release_request_cb);
  // A later yield for the same id passes the checks and does nothing.
  entry->second->lock_release_request_cb = [](int64_t) {};
  sl.Unlock();
  cb(request_id);
}

void NotificationRegistry::DeliverWatchLockNotification(
    const server::stub::ClientNotification_LockWatchNotification& notification) {
  const int64_t request_id = notification.request_id();
  thread::ScopedSpinLocker sl(&lock_);
  auto entry = registry_map_.find(request_id);
  if (entry == registry_map_.end()) {
    sl.Unlock();
    LogNotFound(request_id);
    return;
  }
  RequestState::Validate(entry->second);
  CHECK(entry->second->lock_watch_cb);
  // The id alone finds the entry; a notification naming another lock than the one registered ends
  // the process.
  CHECK(entry->second->entity_name == notification.lock_name());
  // Copied and left in place, so the watch goes on delivering until it is cancelled.
  auto cb = entry->second->lock_watch_cb;
  BufferPtr data = CopyData(notification.has_data(), notification.data());
  sl.Unlock();
  cb(notification.constituent_id(), notification.session_id(), notification.sequencer(), data,
     notification.is_exclusive(), notification.is_acquired());
}

// Ids that are reserved but have no state yet are not counted.
size_t NotificationRegistry::NumRegistrations() const {
  thread::ScopedSpinLocker sl(&lock_);
  return registry_map_.size();
}

}  // namespace tarvex::zentor::client
