/*
 * Carries out the requests on named locks, whose whole state is one LockRecord per name, changed
 * through the batch's DbWrapper. Acquire and watch both enter through LockForNewEntry, which
 * refuses bad or duplicate requests before finding or making the record. An acquire then queues a
 * requester and ProcessLockRequesterQueue decides who holds the lock; the release of a holder runs
 * that same step, so grants and sequencer increases happen in one place. Holders stay at the front
 * of the queue, and a queue that is not empty has a held head when a task ends. Each entry is
 * mirrored in its session's record, so adding or removing one must touch both.
 */
#include "zentor/server/tasks/lock_tasks.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <map>
#include <utility>
#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/net/protorpc.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/notification_utils.h"
#include "zentor/server/tasks/registration_helpers.h"

// Compares priority_type values, the larger number winning. With this off, only the avoid-holder
// rule can put a waiter ahead of the head of the queue.
DEFINE_bool(zentor_server_enable_lock_priortizing, true,
            "Boolean to indicate if lock requests priortization is enabled or not.");
DEFINE_bool(zentor_server_enable_avoid_lock_holders_priortization, true,
            "Boolean to indicate if lock requests priortization based on exclude lock holders list is enabled or "
            "not.");
// The avoid-lock name given with an acquire is held to this limit too.
DEFINE_int32(zentor_server_max_lock_name_bytes, 4096,
             "Longest lock name a client may acquire or watch; longer names are refused with kCriticalError.");
DEFINE_int32(zentor_server_max_lock_data_bytes, 1048576,
             "Largest data a client may attach to a lock request; larger data is refused with kCriticalError.");

namespace tarvex::zentor::server {

namespace {

using DbWrapperPtr = std::shared_ptr<Controller::DbWrapper>;
using Requester = LockRecord::LockRequester;

// The refusal text for names or data a lock request may not carry into the
// log, or empty.
std::string BadLockArgument(const std::string& lock_name, const std::string& avoid_lock, const std::string* data) {
  std::string refusal = OversizedArgument("lock", lock_name, FLAGS_zentor_server_max_lock_name_bytes, data,
                                          FLAGS_zentor_server_max_lock_data_bytes);
  // The avoid lock is itself a lock name, so it gets the same limit, but it has no data of its
  // own. It is looked at only when the name and data have passed, so one refusal is reported at a
  // time.
  if (refusal.empty()) {
    refusal = OversizedArgument("lock", avoid_lock, FLAGS_zentor_server_max_lock_name_bytes, nullptr, 0);
  }
  return refusal;
}

// When both rules are off, the queue is not scanned and a free lock goes to whoever is at the
// head.
bool AnyPrioritizingOn() {
  return FLAGS_zentor_server_enable_lock_priortizing || FLAGS_zentor_server_enable_avoid_lock_holders_priortization;
}

// The first requester of 'value''s lock record when it is a held exclusive
// one, else null.
const Requester* ExclusiveHolder(const std::shared_ptr<const DbValue>& value) {
  // The returned pointer points into 'value', so the caller must keep 'value' alive while using
  // it. Null covers a missing record, an empty queue and a lock held in shared mode alike.
  if (!value || !value->has_lock_record() || value->lock_record().requesters_size() == 0) return nullptr;
  const Requester& first = value->lock_record().requesters(0);
  return first.is_held() && first.is_exclusive() ? &first : nullptr;
}

// Index of the requester that the priorities and the avoid-holder rule
// prefer; 0 when both rules are off or nobody is better matched than the
// head. Each avoid-lock record is read at most once per call.
int64_t GetMostMatchedLockRequestIdx(const DbWrapperPtr& db_wrapper, const LockRecord& lock_record) {
  // Both flags are copied once, so a whole scan goes by one setting.
  const bool prioritize = FLAGS_zentor_server_enable_lock_priortizing;
  const bool avoid = FLAGS_zentor_server_enable_avoid_lock_holders_priortization;
  if ((!prioritize && !avoid) || lock_record.requesters_size() < 2) return 0;

  // The head sets the bar: a later requester needs a larger priority, or an equal one and a better
  // avoid-lock match, to replace it.
  int best = lock_record.requesters(0).priority_type();
  int64_t result = 0;
  // True once 'result' names a requester that passed the avoid-holder rule at the current best
  // priority. Later requesters of that priority cannot displace it, so the earliest match wins a
  // tie.
  bool matched = false;
  std::map<std::string, std::shared_ptr<const DbValue>> avoid_lock_cache;

  // Matches r (at 'index') unless its avoid lock is held exclusively on its
  // own node (or by a holder without node id).
  const auto avoid_test = [&](const Requester& r, int64_t index) {
    const std::string& avoid_lock = r.avoid_holder_of_lock();
    auto it = avoid_lock_cache.find(avoid_lock);
    if (it == avoid_lock_cache.end()) {
      // A missing record is cached as null, so it is not looked up again either.
      it = avoid_lock_cache.emplace(avoid_lock, db_wrapper->LookupDbValue(DbUtils::GetDbKeyForLockRecord(avoid_lock)))
               .first;
    }
    const Requester* holder = ExclusiveHolder(it->second);
    // With no exclusive holder there is nobody to keep away from, so the requester counts as a
    // match even if the avoid lock is held in shared mode.
    if (!holder) {
      if (!matched) result = index;
      matched = true;
      return;
    }
    if (holder->node_id() != 0 && holder->node_id() != r.node_id() && !matched) {
      result = index;
      matched = true;
    }
  };

  // Example with both rules on: the head has priority 1, requester 1 has priority 3 on node 5 and
  // avoids X, held exclusively on node 5, and requester 2 has priority 3 on node 6 with no avoid
  // lock. Requester 1 takes over on priority but stays unmatched; requester 2 then ties on
  // priority and matches, so the answer is 2. The scan starts at 0 because the head itself may
  // match and so keep its place.
  for (int64_t i = 0; i < lock_record.requesters_size(); ++i) {
    const Requester& r = lock_record.requesters(static_cast<int>(i));
    const bool has_avoid_lock = !r.avoid_holder_of_lock().empty();
    if (prioritize) {
      const int priority = r.priority_type();
      if (priority < best) continue;
      if (priority > best) {
        best = priority;
        result = i;
        // A match found at a lower priority no longer counts. 'result' stays on this requester
        // even if it fails the avoid test below, because priority outranks the avoid-holder rule.
        matched = false;
        if (avoid && r.node_id() != 0) {
          if (!has_avoid_lock) {
            matched = true;
          } else {
            avoid_test(r, i);
          }
        }
      } else if (avoid && r.node_id() != 0) {
        if (!has_avoid_lock) {
          if (!matched) {
            result = i;
            matched = true;
          }
        } else {
          avoid_test(r, i);
        }
      }
    } else {
      if (matched) break;
      // Without a node id there is no way to tell whether the requester shares a node with a
      // holder, so it is never a match here. If nobody matches, the head is still the answer.
      if (r.node_id() == 0) continue;
      if (!has_avoid_lock) {
        result = i;
        matched = true;
      } else {
        avoid_test(r, i);
      }
    }
  }
  return result;
}

// Tells the lock's watchers that 'requester' acquired or released it.
void QueueLockChangeNotificationsToWatchers(const DbWrapperPtr& db_wrapper, const LockRecord& lock_record,
                                            const Requester& requester, bool is_acquired) {
  if (lock_record.watchers_size() == 0) return;
  stub::ClientNotification notification;
  auto* watch = notification.mutable_lock_watch_notifications();
  watch->set_lock_name(lock_record.lock_name());
  watch->set_constituent_id(requester.constituent_id());
  watch->set_session_id(requester.session_id());
  watch->set_is_exclusive(requester.is_exclusive());
  // Set only when present, so that a watcher can tell a request without data from one with empty
  // data.
  if (requester.has_data()) watch->set_data(requester.data());
  watch->set_sequencer(lock_record.sequencer());
  watch->set_is_acquired(is_acquired);
  NotificationUtils::QueueNotifications(notification, lock_record.watchers(), db_wrapper);
}

// Grants 'requester' (a waiter of 'lock_record') and tells it and the
// watchers.
void GrantLock(const DbWrapperPtr& db_wrapper, const LockRecord& lock_record, Requester* requester) {
  // The caller must have raised the sequencer already if this starts a new grant, since both
  // notifications below copy it from the record.
  CHECK(!requester->is_held());
  requester->set_is_held(true);
  stub::ClientNotification notification;
  auto* acquired = notification.mutable_lock_acquired_notifications();
  acquired->set_lock_name(lock_record.lock_name());
  acquired->set_sequencer(lock_record.sequencer());
  // Copied after is_held is set, so the recipient entry already shows the grant.
  const std::vector<Requester> recipient{*requester};
  NotificationUtils::QueueNotifications(notification, recipient, db_wrapper);
  QueueLockChangeNotificationsToWatchers(db_wrapper, lock_record, *requester, true);
}

// Asks every current holder to give the lock up. The record is unchanged.
void QueueYieldRequests(const LockRecord& lock_record, const DbWrapperPtr& db_wrapper) {
  std::vector<Requester> holders;
  for (const Requester& r : lock_record.requesters()) {
    // Holders come first in the queue, so the first waiter ends the search.
    if (!r.is_held()) break;
    LOG(INFO) << "Asking requester with session_id " << r.session_id() << " to release the lock because "
              << "there is a force acquire request.";
    holders.push_back(r);
  }
  // This only sends a message. A holder that is asked to yield stays in the queue as held until a
  // ReleaseLockTask removes it, so callers must not grant anything on the strength of this call.
  if (holders.empty()) return;
  stub::ClientNotification notification;
  notification.mutable_lock_yield_notifications()->set_lock_name(lock_record.lock_name());
  NotificationUtils::QueueNotifications(notification, holders, db_wrapper);
}

// A new holder that prefers not to share a node with the exclusive holder
// of its avoid lock X: when X's holder may crash and X has a better-matched
// waiter, X's holder is asked to yield.
void MaybeYieldAvoidLockHolder(const DbWrapperPtr& db_wrapper, const LockRecord& lock_record) {
  if (!FLAGS_zentor_server_enable_avoid_lock_holders_priortization) return;
  // Reads requester 0 as the holder, so this must run after that requester has been granted.
  const Requester& holder = lock_record.requesters(0);
  const std::string& avoid_lock = holder.avoid_holder_of_lock();
  if (holder.can_crash() || avoid_lock.empty()) return;
  const std::shared_ptr<const DbValue> avoid_value =
      db_wrapper->LookupDbValue(DbUtils::GetDbKeyForLockRecord(avoid_lock));
  const Requester* avoid_holder = ExclusiveHolder(avoid_value);
  if (!avoid_holder || !avoid_holder->can_crash()) return;
  // A node id of 0 means the node is unknown, so two zeros do not count as the same node.
  if (avoid_holder->node_id() == 0 || holder.node_id() == 0 || avoid_holder->node_id() != holder.node_id()) return;
  const LockRecord avoid_record = avoid_value->lock_record();
  // Index 0 means nobody in the avoid lock's queue beats its present holder, and a yield would
  // gain nothing. Example with priorities on: the new holder is on node 4 and avoids X, whose
  // crashable exclusive holder is also on node 4 with priority 1. A waiter for X with priority 2
  // gives index 1, so X's holder is asked to yield; without a better waiter it is left alone.
  if (GetMostMatchedLockRequestIdx(db_wrapper, avoid_record) == 0) return;
  LOG(INFO) << " Lock: " << lock_record.lock_name() << " has avoid lock set for " << avoid_lock
            << ". Yielding current lock holder for the avoid lock.";
  QueueYieldRequests(avoid_record, db_wrapper);
}

// Grants what can be granted and asks holders to yield where the rules say
// so. Runs after every enqueue and after the release of a holder.
void ProcessLockRequesterQueue(const DbWrapperPtr& db_wrapper, const std::string& lock_name) {
  // The record must exist: an acquire has just found or made it, and a release has just found its
  // requester in it.
  const std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForLockRecord(lock_name));
  CHECK(value);
  CHECK(value->has_lock_record());
  LockRecord* lock_record = value->mutable_lock_record();
  // Reached when the last holder has been released; the caller then decides whether the record can
  // go.
  if (lock_record->requesters_size() == 0) {
    VLOG(1) << "No requesters for the lock: " << lock_name;
    return;
  }

  bool grant_shared = false;
  const Requester& head = lock_record->requesters(0);
  // Three cases follow. A shared holder at the head lets more shared requesters in, an exclusive
  // one blocks everybody and can at most be asked to yield, and a head that is not held means the
  // lock is free.
  if (head.is_held() && !head.is_exclusive()) {
    grant_shared = true;
  } else if (head.is_held()) {
    // Only an exclusive holder that declared can_crash is asked to yield for a better-matched
    // waiter. Other holders are asked only when a force request is waiting, or through the
    // avoid-lock rule of another lock.
    if (AnyPrioritizingOn() && head.can_crash() && GetMostMatchedLockRequestIdx(db_wrapper, *lock_record) != 0) {
      LOG(INFO) << " Lock: " << lock_name << " recieved higher order request. Yielding current lock holder";
      QueueYieldRequests(*lock_record, db_wrapper);
    }
  } else {
    // Free: with the queue invariants nobody holds it.
    if (AnyPrioritizingOn()) {
      const int64_t best = GetMostMatchedLockRequestIdx(db_wrapper, *lock_record);
      if (best != 0) {
        LOG(INFO) << "Priortising request id:" << lock_record->requesters(static_cast<int>(best)).request_id()
                  << " over request id:" << head.request_id() << " for lock:" << lock_name;
        // The two entries trade places: A, B, C with best 2 becomes C, B, A. From here on 'head'
        // no longer refers to position 0, so the code below reads requesters(0) afresh.
        lock_record->mutable_requesters()->SwapElements(0, static_cast<int>(best));
      }
    }
    // The number must go up before GrantLock copies it into the notifications. A record made at -1
    // gets 0 for its first grant, hence the check against 0. Shared requesters that join while the
    // lock is held get the same number as the holders already there.
    lock_record->set_sequencer(lock_record->sequencer() + 1);
    CHECK_GE(lock_record->sequencer(), 0);
    GrantLock(db_wrapper, *lock_record, lock_record->mutable_requesters(0));
    MaybeYieldAvoidLockHolder(db_wrapper, *lock_record);
    grant_shared = !lock_record->requesters(0).is_exclusive();
  }

  if (grant_shared) {
    // Stops at the first exclusive requester, so shared requests behind it wait and cannot starve
    // it. With shared held, shared, exclusive, shared, the second entry is granted and the fourth
    // waits. This also keeps the holders together at the front.
    for (int i = 0; i < lock_record->requesters_size() && !lock_record->requesters(i).is_exclusive(); ++i) {
      if (!lock_record->requesters(i).is_held())
        GrantLock(db_wrapper, *lock_record, lock_record->mutable_requesters(i));
    }
  }

  CHECK(lock_record->requesters(0).is_held());
  // One round reaches every holder, however many force requests are waiting. The round is repeated
  // each time the queue is processed with such a request still waiting.
  for (const Requester& r : lock_record->requesters()) {
    if (!r.is_held() && r.is_force()) {
      QueueYieldRequests(*lock_record, db_wrapper);
      break;
    }
  }
}

// The lock record under 'lock_db_key' for change; created, at the
// generator's sequencer, when the name has none. The batch's cache keeps
// the value while the task runs.
LockRecord* MutableOrNewLock(const DbWrapperPtr& db_wrapper, const std::string& lock_db_key,
                             const std::string& lock_name) {
  std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(lock_db_key);
  if (!value) {
    value = db_wrapper->CreateNewDbValue(lock_db_key);
    value->mutable_lock_record()->set_lock_name(lock_name);
    // The new record takes over the generator's value, so its first grant is numbered one above
    // it.
    value->mutable_lock_record()->set_sequencer(SequenceGeneratorHelper::GetSequencerForNewLock(db_wrapper));
  }
  CHECK(value->has_lock_record());
  return value->mutable_lock_record();
}

// A refused request: the application error and its detail.
struct Refusal {
  int32_t error = ErrorProto::kNoError;
  std::string detail;
};

// The lock record for a new entry of (session, request), a requester when
// `requester` is set, else a watcher: taken, or made for a name without one.
// Null with `*refusal` set when the names or data are oversized (nothing is
// made) or the session already has that request id there.
LockRecord* LockForNewEntry(const DbWrapperPtr& db_wrapper, const std::string& lock_db_key,
                            const std::string& lock_name, const std::string& avoid_lock, const std::string* data,
                            int64_t session_id, int64_t request_id, bool requester, Refusal* refusal) {
  // Checked before the record is looked up or made, so an oversized request cannot leave an empty
  // record behind.
  refusal->detail = BadLockArgument(lock_name, avoid_lock, data);
  if (!refusal->detail.empty()) {
    refusal->error = ErrorProto::kCriticalError;
    return nullptr;
  }
  LockRecord* lock_record = MutableOrNewLock(db_wrapper, lock_db_key, lock_name);
  // Requesters and watchers are searched separately, so a session may use one request id for both
  // an acquire and a watch on the same lock. A record made just above has no entries, so a
  // duplicate can only be refused on a record that already existed.
  const bool listed = requester ? FindRegistration(lock_record->requesters(), session_id, request_id) >= 0
                                : FindRegistration(lock_record->watchers(), session_id, request_id) >= 0;
  if (!listed) return lock_record;
  refusal->error = ErrorProto::kNotificationIdAlreadyExists;
  refusal->detail = requester ? StringPrintf("Acquire request %ld already exists.", request_id)
                              : StringPrintf("Watch with app request id %ld already exists. ", request_id);
  return nullptr;
}

}  // namespace

// ---- SequenceGeneratorHelper ----

int64_t SequenceGeneratorHelper::GetSequencerForNewLock(const DbWrapperPtr& db_wrapper) {
  const std::shared_ptr<const DbValue> value =
      db_wrapper->LookupDbValue(DbUtils::GetDbKeyForNewLockSequencerGenerator());
  // With -1 as the start, the very first grant of a lock is numbered 0.
  if (!value) return -1;
  CHECK(value->has_newlock_sequencer_generator());
  return value->newlock_sequencer_generator();
}

void SequenceGeneratorHelper::MaybeDeleteLockRecord(const std::string& lock_db_key, const DbWrapperPtr& db_wrapper) {
  const std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(lock_db_key);
  CHECK(value);
  CHECK(value->has_lock_record());
  const LockRecord& lock_record = value->lock_record();
  // A persistent record keeps its own sequencer, so it needs no help from the generator. Callers
  // must remove their entry before calling, or the record still counts as in use.
  if (lock_record.persistent() || lock_record.watchers_size() > 0 || lock_record.requesters_size() > 0) return;

  const int64_t sequencer = lock_record.sequencer();
  // A lock that was watched but never granted may still be at -1.
  CHECK_GE(sequencer, -1);
  const std::string generator_key = DbUtils::GetDbKeyForNewLockSequencerGenerator();
  std::shared_ptr<DbValue> generator = db_wrapper->MutableDbValue(generator_key);
  if (generator) {
    CHECK(generator->has_newlock_sequencer_generator());
    // The generator only goes up. If it is 5, deleting a lock at 9 raises it to 9, while deleting
    // a lock at 3 leaves it at 5. Lowering it would let a name used again repeat a number it had
    // already given out.
    if (generator->newlock_sequencer_generator() < sequencer) {
      generator->set_newlock_sequencer_generator(sequencer);
      LOG(INFO) << "Updating the lock sequencer generator to " << sequencer;
    }
  } else {
    generator = db_wrapper->CreateNewDbValue(generator_key);
    generator->set_newlock_sequencer_generator(sequencer);
  }
  db_wrapper->DeleteDbValue(lock_db_key);
  LOG(INFO) << "Deleting the lock record at " << lock_db_key << " because "
            << "there are no requesters/watchers left.";
}

// ---- AcquireLockTask ----

Controller::AcquireLockTask::AcquireLockTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                             const stub::AcquireLockArg* arg, std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      lock_db_key_(DbUtils::GetDbKeyForLockRecord(arg->lock_name())),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(arg->session_info().session_id())) {}

Controller::AcquireLockTask::~AcquireLockTask() = default;

void Controller::AcquireLockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                          std::shared_ptr<misc::MemTracer> tracer) {
  const int64_t session_id = client_session_info_->session_id();
  tracer->PrintfHelper(false, 0, "Lock key %s, session_id %ld, request_id %ld", arg_->lock_name().c_str(), session_id,
                       arg_->request_id());
  Refusal refusal;
  LockRecord* lock_record =
      LockForNewEntry(db_wrapper, lock_db_key_, arg_->lock_name(), arg_->avoid_holder_of_lock(),
                      arg_->has_data() ? &arg_->data() : nullptr, session_id, arg_->request_id(), true, &refusal);
  if (!lock_record) {
    SetAppError(refusal.error, refusal.detail);
    return;
  }
  // Done only after the refusals, so a refused acquire leaves nothing in the session record to be
  // released later.
  AddSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLockRequest, arg_->lock_name(),
                     arg_->request_id());

  Requester* requester = lock_record->add_requesters();
  requester->set_session_id(session_id);
  requester->set_request_id(arg_->request_id());
  requester->set_constituent_id(arg_->constituent_id());
  requester->set_is_exclusive(arg_->is_exclusive());
  requester->set_is_force(arg_->force());
  requester->set_can_crash(arg_->can_crash());
  requester->set_priority_type(arg_->priority_type());
  requester->set_node_id(arg_->node_id());
  requester->set_avoid_holder_of_lock(arg_->avoid_holder_of_lock());
  if (arg_->has_data()) requester->set_data(arg_->data());
  // Every requester enters as a waiter at the end of the queue, even on a free lock; only
  // GrantLock marks it held.
  requester->set_is_held(false);

  // Each accepted acquire overwrites this, so the latest one decides whether the record outlives
  // its users.
  lock_record->set_persistent(arg_->persistent());
  // Finds the same record again by name, so the new requester must be complete by now. It may be
  // granted within this call.
  ProcessLockRequesterQueue(db_wrapper, arg_->lock_name());
}

// ---- ReleaseLockTask ----

Controller::ReleaseLockTask::ReleaseLockTask(TaskExecutor* executor, std::string lock_name, int64_t request_id,
                                             int64_t session_id, net::ProtoRpc* protorpc,
                                             const stub::SessionInfo* session_info, std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb), false),
      lock_name_(std::move(lock_name)),
      request_id_(request_id),
      session_id_(session_id),
      lock_db_key_(DbUtils::GetDbKeyForLockRecord(lock_name_)),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(session_id_)) {}

Controller::ReleaseLockTask::~ReleaseLockTask() = default;

bool Controller::ReleaseLockTask::FindRequesterIndexInLockRecord(const LockRecord& lock_record, int64_t* index) const {
  *index = FindRegistration(lock_record.requesters(), session_id_, request_id_);
  return *index >= 0;
}

void Controller::ReleaseLockTask::RemoveRequesterFromSession(const std::shared_ptr<DbWrapper>& db_wrapper) {
  // The last argument tells whether an RPC asked for this release; it is false when session expiry
  // runs the task.
  RemoveSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLockRequest, lock_name_,
                        request_id_, protorpc_ != nullptr);
}

void Controller::ReleaseLockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                          std::shared_ptr<misc::MemTracer> tracer) {
  tracer->PrintfHelper(false, 0, "ReleaseLock key %s, session_id %ld, request_id %ld", lock_name_.c_str(), session_id_,
                       request_id_);
  const std::shared_ptr<DbValue> lock_value = db_wrapper->MutableDbValue(lock_db_key_);
  requester_index_in_lock_ = -1;
  if (lock_value) CHECK(lock_value->has_lock_record());
  if (!lock_value || !FindRequesterIndexInLockRecord(lock_value->lock_record(), &requester_index_in_lock_)) {
    // A client may name a request that does not exist and gets an error. Session expiry works from
    // registered requests, so a miss there means that the session and lock records disagree, and
    // the process stops.
    CHECK(protorpc_) << "Internal release of lock " << lock_name_ << " request " << request_id_ << " of session "
                     << session_id_ << " found no such request.";
    SetAppError(ErrorProto::kRequestIdNotFound, StringPrintf("Lock request with id %ld not found.", request_id_));
    return;
  }

  // Comes before the split below because waiters and holders alike are registered with the
  // session.
  RemoveRequesterFromSession(db_wrapper);
  LockRecord* lock_record = lock_value->mutable_lock_record();
  const int index = static_cast<int>(requester_index_in_lock_);
  // Watchers never heard of a waiter, so its removal is not announced. The head of the queue still
  // holds the lock, so the record remains in use.
  if (!lock_record->requesters(index).is_held()) {
    lock_record->mutable_requesters()->DeleteSubrange(index, 1);
    return;
  }
  // The release is announced before the next grant, so watchers get it first and with the
  // sequencer of the grant that ends: if that was 7, the release says 7 and a following exclusive
  // grant says 8.
  const Requester released = lock_record->requesters(index);
  QueueLockChangeNotificationsToWatchers(db_wrapper, *lock_record, released, false);
  // DeleteSubrange keeps the order of the rest, which the queue depends on: holders stay in front
  // of waiters.
  lock_record->mutable_requesters()->DeleteSubrange(index, 1);
  ProcessLockRequesterQueue(db_wrapper, lock_name_);
  // Must come last. If a waiter has just been granted, the queue is not empty and the record
  // stays.
  SequenceGeneratorHelper::MaybeDeleteLockRecord(lock_db_key_, db_wrapper);
}

// ---- FetchLockHoldersTask ----

Controller::FetchLockHoldersTask::FetchLockHoldersTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                       const stub::FetchLockHoldersArg* arg,
                                                       stub::FetchLockHoldersResult* result,
                                                       std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      result_(result),
      lock_db_key_(DbUtils::GetDbKeyForLockRecord(arg->lock_name())) {}

Controller::FetchLockHoldersTask::~FetchLockHoldersTask() = default;

void Controller::FetchLockHoldersTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                               std::shared_ptr<misc::MemTracer> /*tracer*/) {
  // Set first so that the early return for an unknown lock also carries a definite value.
  result_->set_is_exclusive(false);
  const std::shared_ptr<const DbValue> lock_value = db_wrapper->LookupDbValue(lock_db_key_);
  if (!lock_value) {
    CHECK_EQ(protorpc_->response().AppError(), 0);
    // An unknown lock gets a detail text but no application error: the client sees an empty list
    // of holders.
    protorpc_->mutable_response()->SetErrorDetail(StringPrintf("Lock %s not found.", arg_->lock_name().c_str()));
    return;
  }
  CHECK(lock_value->has_lock_record());
  const LockRecord& lock_record = lock_value->lock_record();
  for (const Requester& r : lock_record.requesters()) {
    if (!r.is_held()) break;
    auto* holder = result_->add_lock_holders();
    holder->set_constituent_id(r.constituent_id());
    holder->set_session_id(r.session_id());
    holder->set_sequencer(lock_record.sequencer());
    if (r.has_data()) holder->set_data(r.data());
  }
  if (lock_record.requesters_size() > 0) {
    // Holds because an acquire or the release of a holder grants the head before it ends, and
    // removing a waiter leaves the head alone. The head's mode speaks for all holders, since an
    // exclusive holder is the sole one.
    CHECK(lock_record.requesters(0).is_held());
    result_->set_is_exclusive(lock_record.requesters(0).is_exclusive());
  }
}

// ---- WatchLockTask ----

Controller::WatchLockTask::WatchLockTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::WatchLockArg* arg,
                                         std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, SessionInfoOf(arg), std::move(done_cb), false),
      arg_(arg),
      lock_db_key_(DbUtils::GetDbKeyForLockRecord(arg->lock_name())),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(arg->session_info().session_id())) {}

Controller::WatchLockTask::~WatchLockTask() = default;

void Controller::WatchLockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                        std::shared_ptr<misc::MemTracer> /*tracer*/) {
  const int64_t session_id = client_session_info_->session_id();
  Refusal refusal;
  // A watch carries no avoid lock and no data, so only its lock name can be oversized.
  LockRecord* lock_record = LockForNewEntry(db_wrapper, lock_db_key_, arg_->lock_name(), std::string(), nullptr,
                                            session_id, arg_->request_id(), false, &refusal);
  if (!lock_record) {
    SetAppError(refusal.error, refusal.detail);
    return;
  }
  // The present holders are not reported to a new watcher; it hears only of later changes. A
  // record made just for this watch has no requesters and its sequencer stays put until somebody
  // acquires the lock.
  LockRecord::Watcher* watcher = lock_record->add_watchers();
  watcher->set_session_id(session_id);
  watcher->set_request_id(arg_->request_id());
  AddSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLockWatch, arg_->lock_name(),
                     arg_->request_id());
}

// ---- CancelWatchLockTask ----

Controller::CancelWatchLockTask::CancelWatchLockTask(TaskExecutor* executor, std::string lock_name, int64_t request_id,
                                                     int64_t session_id, net::ProtoRpc* protorpc,
                                                     const stub::SessionInfo* session_info,
                                                     std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb), false),
      lock_name_(std::move(lock_name)),
      request_id_(request_id),
      session_id_(session_id),
      lock_db_key_(DbUtils::GetDbKeyForLockRecord(lock_name_)),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(session_id_)) {}

Controller::CancelWatchLockTask::~CancelWatchLockTask() = default;

bool Controller::CancelWatchLockTask::FindWatcherIndex(const DbValue& lock_db_value, int64_t* index) const {
  CHECK(lock_db_value.has_lock_record());
  *index = FindRegistration(lock_db_value.lock_record().watchers(), session_id_, request_id_);
  return *index >= 0;
}

void Controller::CancelWatchLockTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                              std::shared_ptr<misc::MemTracer> /*tracer*/) {
  const std::shared_ptr<DbValue> lock_value = db_wrapper->MutableDbValue(lock_db_key_);
  int64_t index = -1;
  if (!lock_value || !FindWatcherIndex(*lock_value, &index)) {
    // As with a release, a client gets an error for an unknown id, while the internal form must
    // name a watch that exists.
    CHECK(protorpc_) << "Internal cancel of the watch " << request_id_ << " of session " << session_id_ << " on lock "
                     << lock_name_ << " found no such watch.";
    SetAppError(ErrorProto::kRequestIdNotFound, StringPrintf("Watch with app request id %ld not found.", request_id_));
    return;
  }
  // Watchers have no rank among themselves, so their order need not be kept, unlike that of the
  // requesters.
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(lock_value->mutable_lock_record()->mutable_watchers(), index);

  RemoveSessionResource(db_wrapper, session_db_key_, SessionRecord::RegisteredRequest::kLockWatch, lock_name_,
                        request_id_, protorpc_ != nullptr);
  // Run after the watcher is gone, since a remaining watcher keeps the record. This was perhaps
  // the last use of a lock that nobody holds or waits for.
  SequenceGeneratorHelper::MaybeDeleteLockRecord(lock_db_key_, db_wrapper);
}

}  // namespace tarvex::zentor::server
