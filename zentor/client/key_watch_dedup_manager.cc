/*
 * Shares one server watch among the local watchers of a key. WatchKey and CancelWatchKey change
 * the maps at once under lock_ and leave the talk with the owner to steps queued on component_.
 * Since the maps can change before a step runs, each step looks up its key again and acts on what
 * it finds. Server notifications pass a version check, update the cache and are then handed to the
 * watchers. A watcher's entry in establishing_watches_ marks that its first notification is still
 * to be settled, either from the cache or by the next notification.
 */
#include "zentor/client/key_watch_dedup_manager.h"

#include <glog/logging.h>

namespace tarvex::zentor::client {

namespace {

// Null passes through, so a key without a value can be cached as present with a null value.
std::shared_ptr<const ZeroCopyBuffer> Clone(const std::shared_ptr<const ZeroCopyBuffer>& value) {
  return value ? value->MakeClone(int64_t{0}, int64_t{-1}) : nullptr;
}

}  // namespace

KeyWatchDedupManager::KeyWatchDedupManager(const std::shared_ptr<thread::EventDriver>& ed,
                                           KeyWatchDedupManagerOwner* owner)
    : KeyWatchDedupManager(
          thread::EventDriver::EncapsulateComponent(ed, ed->CreateComponent(1, false, std::string(), false),
                                            true),
          owner) {}

KeyWatchDedupManager::KeyWatchDedupManager(std::shared_ptr<thread::ClosureRunner> component,
                                           KeyWatchDedupManagerOwner* owner)
    : lock_(std::string()), component_(std::move(component)), owner_(owner) {}

// Muting comes first so that queued steps do nothing, then the wait lets running ones finish,
// since they use the maps and owner_. Only after that may the members go.
KeyWatchDedupManager::~KeyWatchDedupManager() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  component_.reset();
}

void KeyWatchDedupManager::WatchKey(const std::string& key, int64_t known_version,
                                    KeyWatchCallback callback, bool deliver_current_value,
                                    int64_t watch_id,
                                    std::function<void()> watch_id_lock_release_cb) {
  // The state is recorded before the step is queued, so a CancelWatchKey that follows at once
  // already finds the watch id.
  SetKeyWatchState(key, watch_id, std::move(callback), deliver_current_value, known_version);
  std::function<void()> step = [this, key, known_version, deliver_current_value, watch_id,
                                release = std::move(watch_id_lock_release_cb)] {
    PerformWatchKey(key, known_version, deliver_current_value, watch_id, release);
  };
  callback_muter_.Wrap(&step);
  component_->Add(std::move(step));
}

void KeyWatchDedupManager::SetKeyWatchState(const std::string& key, int64_t watch_id,
                                            KeyWatchCallback callback, bool deliver_current_value,
                                            int64_t known_version) {
  callback_muter_.Wrap(&callback);
  thread::ScopedSpinLocker sl(&lock_);
  // Keeps what the watcher knows until its first notification, where it decides whether that one
  // is delivered or swallowed.
  establishing_watches_[watch_id] = {deliver_current_value, known_version};
  auto it = key_state_.find(key);
  if (it != key_state_.end()) {
    // An existing entry may have no watchers left while its cancel step is still queued. Joining
    // it here is what makes PerformCancelWatch keep the server watch. Id 0 stands for no server
    // watch, so watch ids must not be 0.
    CHECK_NE(it->second.server_watch_id, 0) << "key_state_.at(key).server_watch_id != 0";
    it->second.watchers[watch_id] = std::move(callback);
  } else {
    VLOG(1) << "Adding callback for request with watch id: " << watch_id;
    KeyWatchDedupState state;
    // The first watcher lends its id to the server watch, which keeps that id even after this
    // watcher has been cancelled.
    state.server_watch_id = watch_id;
    state.watchers.emplace(watch_id, std::move(callback));
    key_state_.emplace(key, std::move(state));
  }
  watch_id_to_key_[watch_id] = key;
}

// Runs as a queued step. Each way out either calls watch_id_lock_release_cb once or hands it to
// the owner, so the id does not stay locked.
void KeyWatchDedupManager::PerformWatchKey(const std::string& key, int64_t known_version,
                                           bool deliver_current_value, int64_t watch_id,
                                           const std::function<void()>& watch_id_lock_release_cb) {
  {
    thread::ScopedSpinLocker sl(&lock_, /*shared=*/true);
    auto it = key_state_.find(key);
    // Reached, for example, when 2 is cancelled, 3 joins and 3 is cancelled before any step runs:
    // the cancel step of 2 finds no watchers and erases the key, and then the watch step of 3
    // arrives here.
    if (it == key_state_.end()) {
      LOG(INFO) << " Watch is already cancelled for the key: " << key;
      watch_id_lock_release_cb();
      return;
    }
    if (watch_id == it->second.server_watch_id) {
      LOG(INFO) << " Registering watch with server for key: " << key << " Request id: " << watch_id;
      KeyWatchCallback server_cb = [this, key](std::shared_ptr<const ZeroCopyBuffer> value,
                                               int64_t version) {
        WatchKeyNotificationCb(key, std::move(value), version);
      };
      callback_muter_.Wrap(&server_cb);
      // The current value is requested whatever the caller chose, because it fills the cache for
      // later watchers. The caller's own choice is applied in WatchKeyNotificationCb from
      // establishing_watches_.
      owner_->WatchKeyInl(key, known_version, std::move(server_cb), true, watch_id,
                          watch_id_lock_release_cb);
      return;
    }
    LOG(INFO) << " Watch already present for key: " << key << " Using cached key value."
              << " watch id: " << watch_id;
    if (!watch_id_to_key_.count(watch_id)) {
      LOG(INFO) << "Request id " << watch_id << " not found in session. "
                << "A cancel was probably called before the notification could be delivered.";
      watch_id_lock_release_cb();
      return;
    }
  }
  // GetCachedKeyValue takes lock_ itself, so the block above has to end first. A notification or
  // cancel may slip in between, which is why the watcher's entry is looked up again below.
  const CachedKeyValue cached = GetCachedKeyValue(key);
  thread::ScopedSpinLocker sl(&lock_);
  auto est = establishing_watches_.find(watch_id);
  // With version 5 cached, a watcher knowing 3 is served now; one knowing 5 is served only if it
  // asked for the current value. Otherwise its entry stays for the next notification. A missing
  // entry means the watcher was already served or cancelled, and sending the cached copy could
  // take it back a version.
  if (cached.present && est != establishing_watches_.end() &&
      (cached.version > known_version || deliver_current_value)) {
    LOG(INFO) << " Delivering cached watch key notification for key: " << key
              << " watch id: " << watch_id;
    auto key_it = watch_id_to_key_.find(watch_id);
    const std::string key_name = key_it == watch_id_to_key_.end() ? key : key_it->second;
    auto state = key_state_.find(key_name);
    // An establishing entry implies a watcher and a key state, since the maps are filled and
    // emptied together under lock_.
    CHECK(state != key_state_.end()) << "key_state_.find(key_name) != key_state_.end()";
    auto& watchers = state->second.watchers;
    auto watcher = watchers.find(watch_id);
    CHECK(watcher != watchers.end()) << "watchers.find(watch_id) != watchers.end()";
    LOG(INFO) << " Sending Watch Key notification to Watch Id: " << watch_id;
    watcher->second(cached.value, cached.version);
    establishing_watches_.erase(est);
  }
  watch_id_lock_release_cb();
}

void KeyWatchDedupManager::WatchKeyNotificationCb(const std::string& key,
                                                  std::shared_ptr<const ZeroCopyBuffer> value,
                                                  int64_t version) {
  thread::ScopedSpinLocker sl(&lock_);
  auto cached = key_cache_.find(key);
  if (cached != key_cache_.end() && cached->second.version >= version) {
    VLOG(1) << key << " current version:" << cached->second.version
            << " is newer than the incoming version: " << version
            << ". Not delivering notifications.";
    return;
  }
  auto state = key_state_.find(key);
  // A late notification can arrive after the last watcher has gone. Returning before the cache is
  // written matters, as no cancel step would be left to erase the entry.
  if (state == key_state_.end()) {
    LOG(WARNING) << " No Watch present for key. key: " << key;
    return;
  }
  SetKeyCacheValueLocked(key, value, version, "Not updating cache.");
  for (auto& [id, callback] : state->second.watchers) {
    auto est = establishing_watches_.find(id);
    if (est != establishing_watches_.end()) {
      // A watcher that knows version 5 and did not ask for the current value has an establishing
      // notification of version 5 swallowed. Its entry goes either way, so version 6 then reaches
      // it without this test.
      const bool deliver = est->second.second < version || est->second.first;
      establishing_watches_.erase(est);
      if (deliver) {
        callback(value, version);
        LOG(INFO) << " Delivering notification while establishing watch for request: " << id;
      }
      continue;
    }
    LOG(INFO) << " Delivering watch key notification to Watch Id: " << id;
    callback(value, version);
  }
}

bool KeyWatchDedupManager::SetKeyCacheValueLocked(
    const std::string& key, const std::shared_ptr<const ZeroCopyBuffer>& value, int64_t version,
    const char* what) {
  auto cached = key_cache_.find(key);
  if (cached != key_cache_.end() && cached->second.version >= version) {
    VLOG(1) << key << " current version:" << cached->second.version
            << " is newer than the incoming version: " << version << ". " << what;
    return false;
  }
  // The cache keeps its own clone, separate from the buffer passed to the watchers.
  key_cache_[key] = CacheEntry{version, Clone(value)};
  return true;
}

KeyWatchDedupManager::CachedKeyValue KeyWatchDedupManager::GetCachedKeyValue(
    const std::string& key) const {
  thread::ScopedSpinLocker sl(&lock_, /*shared=*/true);
  auto cached = key_cache_.find(key);
  if (cached == key_cache_.end()) {
    LOG(INFO) << key << " is not present in the cache.";
    return CachedKeyValue();
  }
  return CachedKeyValue{true, Clone(cached->second.value), cached->second.version};
}

// A key whose last watcher is cancelled is still listed until its cancel step has run.
std::unordered_set<std::string> KeyWatchDedupManager::GetAllWatchedKeys() const {
  thread::ScopedSpinLocker sl(&lock_, /*shared=*/true);
  std::unordered_set<std::string> keys;
  for (const auto& entry : key_state_) keys.insert(entry.first);
  return keys;
}

void KeyWatchDedupManager::CancelWatchKey(int64_t watch_id) {
  thread::ScopedSpinLocker sl(&lock_);
  auto key_it = watch_id_to_key_.find(watch_id);
  if (key_it == watch_id_to_key_.end()) {
    LOG(WARNING) << " Request Id: " << watch_id << " is already cancelled.";
    return;
  }
  LOG(INFO) << " Cancelling key watch request for Request Id: " << watch_id;
  // Copied because erasing key_it below destroys the string it refers to.
  const std::string key_name = key_it->second;
  auto state = key_state_.find(key_name);
  CHECK(state != key_state_.end()) << "key_state_.find(key_name) != key_state_.end()";
  auto& watch_state = state->second;
  LOG(INFO) << " Removing watch id: " << watch_id << " for key: " << key_name
            << " from key watch dedup state.";
  CHECK_EQ(watch_state.watchers.count(watch_id), 1u);
  watch_state.watchers.erase(watch_id);
  watch_id_to_key_.erase(key_it);
  establishing_watches_.erase(watch_id);
  // The server cancel is queued, not called here, so it runs behind the watch step that may still
  // have to register the server watch.
  if (watch_state.watchers.empty()) {
    CHECK_NE(watch_state.server_watch_id, 0);
    std::function<void()> step = [this, key_name, watch_id] {
      PerformCancelWatch(key_name, watch_id);
    };
    callback_muter_.Wrap(&step);
    component_->Add(std::move(step));
    return;
  }
  LOG(INFO) << " Deleted cached watch for key: " << key_name << " watch_id:" << watch_id;
}

void KeyWatchDedupManager::PerformCancelWatch(const std::string& key, int64_t requested_watch_id) {
  thread::ScopedSpinLocker sl(&lock_);
  auto state = key_state_.find(key);
  if (state == key_state_.end()) {
    LOG(WARNING) << " Watch is already cancelled with server for key: " << key;
    return;
  }
  // A watcher may have joined after this step was queued, and it now depends on the server watch.
  if (!state->second.watchers.empty()) {
    LOG(WARNING) << " There are watchers present for key" << key
                 << " Not cancelling watch with server.";
    return;
  }
  // This can differ from the requested id: if 2 created the watch and 3 was the last to leave, 2
  // is the id to cancel.
  const int64_t server_watch_id = state->second.server_watch_id;
  CHECK_NE(server_watch_id, 0);
  LOG(INFO) << " Cancelling watch with server for key: " << key
            << " Server watch id: " << server_watch_id
            << " Requested cancel watch id: " << requested_watch_id;
  owner_->CancelWatchKeyInl(server_watch_id);
  LOG(INFO) << " There are no watchers for key: " << key
            << " Deleting watch state for the key and key cache.";
  // The cache goes with the state, because without a server watch it would age and a later watcher
  // would be served an old value.
  key_state_.erase(state);
  key_cache_.erase(key);
}

}  // namespace tarvex::zentor::client
