// Folds all watches of one client on one coordination key into a single
// server watch: the first watcher of a key registers the server watch (under
// its own watch id, always asking for the current value), later watchers
// are served from the key cache (the last value seen of every watched key)
// or by the next notification, and every change of the key is fanned out to
// all local watchers. A notification whose version is not newer than the
// cached one is delivered to nobody: watchers never see a version go back.
//
// The owner (the client) does the server side through
// KeyWatchDedupManagerOwner; the manager's own steps run in order on a
// serialised component of its own.
//
// Threads: WatchKey, CancelWatchKey, GetCachedKeyValue and GetAllWatchedKeys
// may be called from any thread; the server watch's callback may come from
// any thread. One reader-writer spin lock guards the maps; watcher
// callbacks, watch_id_lock_release_cb and the owner's operations are called
// with it held, so none of them may call back into the manager
// synchronously (the client's watcher callbacks post to its callback
// thread, its owner operations start asynchronous work).
//
// Cancellation and destruction: a cancelled watcher gets no further
// callback; the server watch is cancelled once its last watcher has gone.
// The destructor mutes every callback and closure the manager handed out
// and waits for the ones running; a queued watch step then never calls its
// watch_id_lock_release_cb.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>


#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"


namespace tarvex::zentor::client {

using KeyWatchCallback =
    std::function<void(std::shared_ptr<const ZeroCopyBuffer> value, int64_t version)>;

// What the manager needs of its owner: one server watch per call.
class KeyWatchDedupManagerOwner {
 public:
  // Registers one server watch under watch_id; every notification for it,
  // the establishing one included, reaches notify_cb. Takes over
  // watch_id_lock_release_cb.
  virtual void WatchKeyInl(const std::string& key, int64_t known_version,
                           KeyWatchCallback notify_cb, bool deliver_current_value,
                           int64_t watch_id, std::function<void()> watch_id_lock_release_cb) = 0;
  // Ends the server watch registered under watch_id.
  virtual void CancelWatchKeyInl(int64_t watch_id) = 0;
  virtual ~KeyWatchDedupManagerOwner() = default;
};

class KeyWatchDedupManager {
 public:
  struct CachedKeyValue {
    bool present = false;
    // A fresh clone of the cached value; null when absent or valueless.
    std::shared_ptr<const ZeroCopyBuffer> value;
    int64_t version = -1;
  };

  // Runs its steps on a new component of 'ed' (concurrency 1).
  KeyWatchDedupManager(const std::shared_ptr<thread::EventDriver>& ed, KeyWatchDedupManagerOwner* owner);
  // Runs its steps on 'component', which must run one closure at a time.
  KeyWatchDedupManager(std::shared_ptr<thread::ClosureRunner> component,
                       KeyWatchDedupManagerOwner* owner);
  ~KeyWatchDedupManager();
  KeyWatchDedupManager(const KeyWatchDedupManager&) = delete;
  KeyWatchDedupManager& operator=(const KeyWatchDedupManager&) = delete;

  // 'watch_id' and 'watch_id_lock_release_cb' come from the notification
  // registry; 'callback' posts to the caller's thread.
  void WatchKey(const std::string& key, int64_t known_version, KeyWatchCallback callback,
                bool deliver_current_value, int64_t watch_id,
                std::function<void()> watch_id_lock_release_cb);
  void CancelWatchKey(int64_t watch_id);
  CachedKeyValue GetCachedKeyValue(const std::string& key) const;
  std::unordered_set<std::string> GetAllWatchedKeys() const;

 private:
  struct KeyWatchDedupState {
    int64_t server_watch_id = 0;
    std::unordered_map<int64_t, KeyWatchCallback> watchers;
  };
  struct CacheEntry {
    int64_t version = -1;
    std::shared_ptr<const ZeroCopyBuffer> value;
  };

  void SetKeyWatchState(const std::string& key, int64_t watch_id, KeyWatchCallback callback,
                        bool deliver_current_value, int64_t known_version);
  void PerformWatchKey(const std::string& key, int64_t known_version, bool deliver_current_value,
                       int64_t watch_id, const std::function<void()>& watch_id_lock_release_cb);
  void PerformCancelWatch(const std::string& key, int64_t requested_watch_id);
  void WatchKeyNotificationCb(const std::string& key, std::shared_ptr<const ZeroCopyBuffer> value,
                              int64_t version);
  // Under lock_ held exclusively: false when the cache is as new.
  bool SetKeyCacheValueLocked(const std::string& key,
                              const std::shared_ptr<const ZeroCopyBuffer>& value, int64_t version,
                              const char* what);

  mutable thread::SpinLock lock_;
  std::unordered_map<std::string, KeyWatchDedupState> key_state_;
  std::unordered_map<int64_t, std::string> watch_id_to_key_;
  std::unordered_map<std::string, CacheEntry> key_cache_;
  // watch id -> (deliver_current_value, known_version) of watchers not yet
  // given or refused their first notification.
  std::unordered_map<int64_t, std::pair<bool, int64_t>> establishing_watches_;
  thread::CallbackMuter callback_muter_;
  std::shared_ptr<thread::ClosureRunner> component_;
  KeyWatchDedupManagerOwner* owner_;
};

}  // namespace tarvex::zentor::client
