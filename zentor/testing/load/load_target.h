// What a load client asks of a coordination store: compare-and-set keys,
// reads and exclusive locks, each call blocking until its answer or its time
// limit. The load driver (load_driver.h) runs a seeded mix over it and writes
// the history; a target only speaks to its store.
//
// Versions are the store's own: a never-written key reads as -1, every write
// or delete raises the version by one, a compare-and-set names the version it
// expects.
//
// Threads: a target is called from one driver thread at a time per call
// site; notifications (lock grants, key watches) may arrive on the target's
// own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvex::zentor::testing {

enum class LoadOutcome {
  kOk,
  kRefused,  // the store answered with a refusal (stale, invalid), as it answered
  kUnknown,  // no answer in time, or an answer that leaves it open
};

struct KeyAnswer {
  LoadOutcome outcome = LoadOutcome::kUnknown;
  std::string error;  // the error's short name when refused (e.g. "stale")
  bool has_value = false;
  std::string value;
  int64_t version = -1;  // reads only; -1 when absent or not given
};

struct LockAnswer {
  LoadOutcome outcome = LoadOutcome::kUnknown;  // kOk: granted
  std::string error;
  int64_t sequencer = -1;
  int64_t granted_ns = 0;  // when the grant was delivered
};

class LoadTarget {
 public:
  // A grant that arrived after the driver gave up waiting for it: the lock's
  // name, its sequencer, when its request was sent and when it was
  // delivered (LoadDriver::MonotonicNs).
  using LateGrantCb = std::function<void(const std::string& lock, int64_t sequencer,
                                         int64_t requested_ns, int64_t delivered_ns)>;
  // A key watch notification: key, value (has_value false: none), version.
  using WatchCb = std::function<void(const std::string& key, bool has_value,
                                     const std::string& value, int64_t version,
                                     int64_t delivered_ns)>;

  virtual ~LoadTarget() = default;

  virtual KeyAnswer Lookup(const std::string& key, int64_t timeout_ms) = 0;
  virtual KeyAnswer Update(const std::string& key, const std::string& value,
                           int64_t expected_version, int64_t timeout_ms) = 0;
  virtual KeyAnswer Delete(const std::string& key, int64_t expected_version,
                           int64_t timeout_ms) = 0;
  // Waits up to timeout_ms for an exclusive grant. On a time-out the request
  // is withdrawn; a grant that still arrives goes to the late-grant callback
  // and is released at once.
  virtual LockAnswer Acquire(const std::string& lock, int64_t timeout_ms) = 0;
  virtual void Release(const std::string& lock) = 0;
  // Starts watching a key; returns false when the target has no watches.
  virtual bool Watch(const std::string& key) = 0;

  // The callbacks may be set and cleared at any time (the driver clears them
  // before it goes away); a notification that arrives then is dropped.
  void set_late_grant_cb(LateGrantCb cb) {
    std::lock_guard<std::mutex> l(callbacks_->mu);
    callbacks_->late_grant = std::move(cb);
  }
  void set_watch_cb(WatchCb cb) {
    std::lock_guard<std::mutex> l(callbacks_->mu);
    callbacks_->watch = std::move(cb);
  }

 protected:
  // Shared with the closures a target hands to its store, so a late
  // notification finds them (or their absence) even after the target is
  // gone.
  struct Callbacks {
    std::mutex mu;
    LateGrantCb late_grant;
    WatchCb watch;
  };
  std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
};

}  // namespace tarvex::zentor::testing
