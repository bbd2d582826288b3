// The client's table of requests that wait for notifications from the
// coordination service (key, liveness and lock watches, lock acquisitions),
// keyed by request id. Notifications arrive in keep-alive results; the
// delivery calls find the registration by its id and run the callback the
// registering caller gave.
//
// Each request id also has a lock (a one-element range of a RangeSetLocker)
// that orders, per id, the operation that registers the request at the
// service, the delivery of key-watch notifications and the cancellation.
// The registering operation holds it from the moment the id is issued until
// it calls the release callback it was handed (exactly once).
//
// Threads: every public call may come from any thread. The table is guarded
// by a spin lock that is never held while a caller's callback runs.
// Liveness and lock callbacks run on the delivering thread; key-watch
// callbacks from keep-alive results, and cancel functions, run on the
// closure runner once the id's lock is theirs.
//
// Cancellation and destruction: CancelRegistration removes the entry at
// once (later notifications of the id are logged and dropped) and runs the
// cancel function once the id's lock is free; a cancel of an unknown id
// never runs it. The destructor mutes the registry's muter and waits for
// its closures running elsewhere: afterwards every closure it handed out or
// queued (release callbacks, done_cb, deliveries, cancels) does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/range_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_uint64(zentor_client_request_threshold);
DECLARE_uint64(zentor_client_key_watch_notification_delay_msecs);

namespace tarvex::zentor::client {

class NotificationRegistry {
 public:
  using Ptr = std::shared_ptr<NotificationRegistry>;
  using BufferPtr = std::shared_ptr<const ZeroCopyBuffer>;
  // (request id, request_id_lock_release_cb).
  using Registration = std::pair<int64_t, std::function<void()>>;
  using CancelFn = std::function<void(std::string entity_name, std::function<void()> done_cb)>;

  // One registration, made with make_shared by the registering caller and
  // filled in before it is handed over. Its kind is given by the callbacks
  // set: exactly one watch callback, or both lock callbacks.
  struct RequestState {
    using Ptr = std::shared_ptr<RequestState>;
    using PtrConst = std::shared_ptr<const RequestState>;

    std::string entity_name;
    std::function<void(int64_t constituent_id, int64_t session_id, BufferPtr data, bool is_alive)>
        liveness_watch_cb;
    std::function<void(BufferPtr value, int64_t version)> key_watch_cb;
    std::function<void(int64_t constituent_id, int64_t session_id, int64_t sequencer,
                       BufferPtr data, bool is_exclusive, bool is_acquired)>
        lock_watch_cb;
    std::function<void(int64_t request_id, int64_t sequencer)> lock_acquired_cb;
    bool lock_acquired_notified = false;
    std::function<void(int64_t request_id)> lock_release_request_cb;
    thread::CallbackMuter callback_muter;

    // Fatal on a malformed state.
    static void Validate(const PtrConst& state);
    // Wraps every set callback with callback_muter.
    void WrapCallbacksInMuter();
  };

  // 'session_id_fn' gives the client's session id for log lines.
  NotificationRegistry(std::function<int64_t()> session_id_fn,
                       std::shared_ptr<thread::ClosureRunner> closure_runner);
  ~NotificationRegistry();
  NotificationRegistry(const NotificationRegistry&) = delete;
  NotificationRegistry& operator=(const NotificationRegistry&) = delete;

  // A new id with its lock held; nothing is stored (key watches).
  Registration ReserveRequestId();
  // Validates and stores the state under a new id whose lock is held
  // (liveness watches, lock acquisitions and lock watches).
  Registration AddNotification(RequestState::Ptr state);
  // Stores the state under an id from ReserveRequestId; the caller still
  // holds the id's lock.
  void SetNotification(int64_t request_id, RequestState::Ptr state);
  // Removes the registration; cancel_fn runs on the closure runner once the
  // id's lock is free, with the entity name and a done_cb that releases the
  // lock again (it must be called exactly once).
  void CancelRegistration(int64_t request_id, CancelFn cancel_fn);

  // With acquire_request_id_lock (keep-alive results) the callback runs on
  // the closure runner once the id's lock is free; without it (the
  // registering watch operation, which holds the lock) it runs inline.
  void DeliverWatchKeyNotification(int64_t request_id, const std::string& key, BufferPtr value,
                                   int64_t version, bool acquire_request_id_lock);
  void DeliverLivenessNotification(
      const server::stub::ClientNotification_NamespaceWatchNotification& notification);
  void DeliverLockAcquiredNotification(
      const server::stub::ClientNotification_LockAcquiredNotification& notification);
  void DeliverLockYieldNotification(
      const server::stub::ClientNotification_LockYieldNotification& notification);
  void DeliverWatchLockNotification(
      const server::stub::ClientNotification_LockWatchNotification& notification);

  // The number of stored registrations (tests).
  size_t NumRegistrations() const;
  // The per-id lock set, for a caller that waits until no id is held
  // (Client::Barrier).
  const std::shared_ptr<thread::RangeSetLocker>& request_id_locker() const {
    return request_id_locker_;
  }

 private:
  using RangesPtr = thread::RangeSetLocker::RangesPtr;

  static RangesPtr IdRange(int64_t request_id);
  bool TryAcquireRequestIdLock(int64_t request_id);
  void AcquireRequestIdLock(int64_t request_id, std::function<void()> closure);
  void ReleaseRequestIdLock(int64_t request_id);
  // Under lock_.
  int64_t IssueId();
  std::function<void()> MakeReleaseCb(int64_t request_id);
  void CheckThreshold(const RequestState& new_state) const;
  void LogNotFound(int64_t request_id) const;

  std::function<int64_t()> session_id_fn_;
  std::atomic<int64_t> next_request_id_{1};
  std::shared_ptr<thread::ClosureRunner> closure_runner_;
  std::shared_ptr<thread::RangeSetLocker> request_id_locker_;
  thread::CallbackMuter callback_muter_;
  mutable thread::SpinLock lock_;
  std::unordered_map<int64_t, RequestState::Ptr> registry_map_;
};

}  // namespace tarvex::zentor::client
