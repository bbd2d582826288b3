/*
 * Admits requests of named principals for execution while keeping the slots in use near a
 * capacity. AddRequest queues a request and calls MaybeExecuteRequests, which picks requests under
 * the lock and runs their closures after releasing it; a finished request reaches
 * RequestCompleted, which returns its slots and starts the next round. The queue's lock_ guards
 * the mutable state of the queue and of its principals alike, and methods ending in Locked expect
 * it to be held. A repeating alarm drives sampling, deadlock detection, progress notifications,
 * the dynamic threshold and the metrics. The queue must be owned by a shared_ptr, because
 * principals reach it through a weak reference.
 */
#include "util/qos/qos_queue.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/metrics_exporter.h"

DEFINE_double(qos_queue_execution_time_smoothing_factor, 0.74,
              "Factor used to exponentially smooth the execution time used in SFQ algorithm for "
              "QoS queue.");
DEFINE_bool(qos_queue_sfq_slot_occupancy_in_resource_usage_enabled, true,
            "Take into account the number of slots the request is occupying while charging the "
            "principal for resource usage.");
// AlarmHandler raises values below 10 to 10. It also CHECKs that the deadlock detection interval,
// and the sampling interval when sampling is on, are not shorter than the result. Those intervals
// are counted in whole alarms: with an alarm of 400 ms and a detection interval of 1000 ms, the
// check runs at every second alarm, that is each 800 ms.
DEFINE_int32(qos_queue_alarm_handler_interval_msecs, 1000,
             "Determines the frequency at which the qos queue's alarm fires.");
DEFINE_int32(qos_queue_internal_sampling_interval_msecs, 1000,
             "Determines the frequency at which the queue size is sampled when internal sampling "
             "is enabled.");
DEFINE_int32(qos_queue_deadlock_detection_interval_msecs, 1000,
             "If the queue does not finish any requests for this time interval, it ensures that "
             "one request from each of the deadlock equivalence groups is executing.");
DEFINE_int32(qos_queue_progress_notification_check_interval_msecs, 1000,
             "Determines the frequency at which the queue will check if progress notifications "
             "need to be delivered to the pending requests.");
DEFINE_double(qos_queue_dynamic_admctl_smoothing_factor, 0.6,
              "This factor determines how drastically the disk's admission control threshold can "
              "change. Having a lower value would mean that the threshold will change more "
              "slowly.");
DEFINE_int32(qos_queue_dynamic_admctl_max_change_percentage, -1,
             "When the admission control threshold has to be increased or decreased, we increase "
             "or decrease it utmost by this percentage when it is set to a value > 0.");
DEFINE_int32(qos_queue_dynamic_admctl_min_num_completed_req_threshold_pct, 50,
             "The minimum number of samples to be collected before the average latency is "
             "measured as a percentage of current_threshold. This limit must be satisfied in "
             "addition to params.qos_queue_dynamic_admctl_latency_calc_frequency_secs before the "
             "admctl threshold is updated. as a percentage of current_threshold. If the number of "
             "samples collected is less than the threshold, it is checked again after "
             "--qos_queue_alarm_handler_interval_msecs.");
DEFINE_int32(qos_queue_dynamic_admctl_stats_valid_secs, 60,
             "Time in seconds for which a qos queue latency or throughput sample is valid. If we "
             "have not updated a latency or throughput sample in this much time, it is purged.");
DEFINE_int32(qos_queue_ghost_request_charging_alarm_interval_msecs, 1,
             "The frequency of the alarm for charging ghost requests.");
DEFINE_int32(qos_queue_ghost_request_lifetime_approx_pct, 10,
             "We allow for qos_queue_ghost_request_lifetime_approx_pct error in the ghost request "
             "lifetime accounting to reduce the overhead of ghost request processing.");

namespace tarvex::qos {
namespace {

// Slot counts are doubles that are added and subtracted many times, so exact comparison would trip
// over rounding residue. Smaller differences than this count as equal, and AddRequest refuses
// requests below it.
constexpr double kSlotTolerance = 1e-6;
constexpr int64_t kPrincipalBusyWindowSecs = 300;

// DefinitelyGreater and FitsUnder are complements for ordinary numbers. With a larger than b by
// 1e-7, a is not definitely greater and still fits.
bool DefinitelyGreater(double a, double b) { return a - b >= kSlotTolerance; }
bool FitsUnder(double a, double b) { return a - b < kSlotTolerance; }

// Subtracts 'delta' from '*total', snapping a remainder within the tolerance
// to exactly 0.
void SubtractSlots(double* total, double delta) {
  *total -= delta;
  // The completion paths compare the executing total with exactly 0 before they CHECK that no
  // request is executing, so a residue such as 1e-17 must not survive. The absolute value catches
  // small negative remainders too.
  if (std::fabs(*total) < kSlotTolerance) *total = 0;
}

// A statistic over 'window_secs' in at least 60 intervals.
QoSWindowStat WindowStat(int window_secs) {
  // A 30-second window gets 60 intervals of half a second; a 300-second window gets 300 of one
  // second.
  return QoSWindowStat(window_secs * WallTime::kNumUsecsInSec, std::max(window_secs, 60));
}

// Called after the lock has been released, since these are the callers' drop callbacks and may
// call back into the queue.
void RunClosures(std::list<std::function<void()>>* closures) {
  for (auto& cb : *closures) cb();
  closures->clear();
}

// Runs 'closures' on 'runner': each but the last queued, the last through
// ExecuteOrAdd (it may run inline).
template <typename Run>
void RunOnRunner(std::vector<std::function<void()>>* closures, const Run& run) {
  // The index comparison tells the runner which closure is last. The elements are moved out, so
  // the vector holds empty functions until it is cleared.
  for (size_t i = 0; i < closures->size(); ++i) {
    run(std::move((*closures)[i]), i + 1 == closures->size());
  }
  closures->clear();
}

}  // namespace

// A larger priority number goes first, then the smaller start tag. The address breaks ties so that
// two principals never compare equal, which would make a set refuse the second one. Priority and
// start tag are part of the sort key: take a principal out of runnable_set_ and standby_set_
// before changing either, as ChangeAttributes and UpdateStartTagLocked do.
bool QoSQueue::PrincipalComparator::operator()(const Principal* a, const Principal* b) const {
  if (a->priority_ != b->priority_) return a->priority_ > b->priority_;
  if (a->start_tag_ != b->start_tag_) return a->start_tag_ < b->start_tag_;
  return std::less<const Principal*>()(a, b);
}

// ---------------------------------------------------------------------------
// Principal

QoSQueue::Principal::Principal(QoSQueue* owner, std::string name, int64_t id, int priority,
                               int weight, std::shared_ptr<PriorityState> pstate,
                               double min_num_executing, int scale, int64_t busy_window_secs)
    : owner_(owner),
      name_(std::move(name)),
      id_(id),
      priority_(priority),
      weight_(weight),
      pstate_(std::move(pstate)),
      min_num_executing_(min_num_executing),
      scale_(std::max(scale, 1)),
      avg_slots_per_request_(FLAGS_qos_queue_execution_time_smoothing_factor),
      avg_execution_time_usecs_(FLAGS_qos_queue_execution_time_smoothing_factor),
      num_requests_completed_stat_(WindowStat(owner->params_.stats_window_secs)),
      execution_time_usecs_stat_(WindowStat(owner->params_.stats_window_secs)),
      slots_used_stat_(WindowStat(owner->params_.stats_window_secs)),
      p_busy_(busy_window_secs * WallTime::kNumUsecsInSec, 60) {
  // The queue is reached through a weak reference: once it is gone (or being
  // destroyed) no lock is obtained. The locker keeps the queue alive until
  // it has released the lock.
  std::weak_ptr<QoSQueue> weak_owner = owner->weak_from_this();
  lock_getter_ = [weak_owner](bool exclusive) -> LockPtr {
    std::shared_ptr<QoSQueue> q = weak_owner.lock();
    if (!q) return nullptr;
    thread::SpinLock* lock = &q->lock_;
    // The locker's second argument asks for shared mode, hence the negation.
    return LockPtr(new thread::ScopedSpinLocker(lock, !exclusive),
                   [q](thread::ScopedSpinLocker* l) { delete l; });
  };
  maybe_execute_cb_ = [weak_owner](int64_t now) {
    if (std::shared_ptr<QoSQueue> q = weak_owner.lock()) q->MaybeExecuteRequests(now);
  };
  callback_muter_.Wrap(&maybe_execute_cb_);
  run_cb_ = [weak_owner](std::function<void()> cb, bool execute_or_add) {
    std::shared_ptr<QoSQueue> q = weak_owner.lock();
    if (!q) return;
    if (execute_or_add) {
      q->ed_->ExecuteOrAdd(std::move(cb));
    } else {
      q->ed_->Add(std::move(cb));
    }
  };
  callback_muter_.Wrap(&run_cb_);
  // The last list holds the requests without a deadlock group. AddRequest inserts the lists of the
  // groups in front of it, so it stays at the back.
  group_request_lists_.resize(1);
}

QoSQueue::Principal::~Principal() {
  // Muting comes first so that no further callback starts; the wait then covers those already
  // running, which use this object's members.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Returns null once the principal's callbacks are muted or the queue is gone. A principal that was
// removed from a live queue still gets the lock, so callers that need the queue must test owner_
// as well.
QoSQueue::Principal::LockPtr QoSQueue::Principal::LockOwner(bool exclusive) const {
  if (callback_muter_.CallbacksMuted()) return nullptr;
  return lock_getter_(exclusive);
}

// Files the request in two places, the list of its deadlock group and the arrival list, and stores
// the iterators in the entry so that FetchRequestLocked can unlink it without a search. A request
// that is refused gets its drop_cb instead.
void QoSQueue::Principal::AddRequest(Request::Ptr request, int64_t now,
                                     int deadlock_equivalence_group_id) {
  LockPtr lock = LockOwner(true);
  if (!lock || !owner_ ||
      deadlock_equivalence_group_id >=
          static_cast<int>(owner_->deadlock_equivalence_group_map_.size())) {
    LOG(INFO) << "AddRequest"
              << " invoked on an already removed principal or invalid deadlock equivalence group.";
    // Released before drop_cb runs, because that callback may enter the queue again and would then
    // wait for a lock this thread holds.
    lock.reset();
    if (request && request->drop_cb) request->drop_cb();
    return;
  }
  CHECK(request);
  // Written as a negated comparison so that NaN is refused too; isfinite turns away infinity.
  if (!(request->num_slots >= kSlotTolerance) || !std::isfinite(request->num_slots)) {
    LOG(WARNING) << "AddRequest"
                 << " invoked with " << request->num_slots << " slots; dropping the request.";
    lock.reset();
    if (request->drop_cb) request->drop_cb();
    return;
  }
  if (request->has_rpc_id) ++owner_->rpc_id_map_[request->rpc_id];

  const int size = static_cast<int>(group_request_lists_.size());
  // Grows the vector so that the group id is a valid index in front of the no-group list. With one
  // list and group 2, 2 - 1 + 2 = 3 lists go in, giving groups 0 to 2 and the no-group list at
  // index 3. A negative id never gets here.
  if (deadlock_equivalence_group_id >= size - 1) {
    group_request_lists_.insert(group_request_lists_.end() - 1,
                                deadlock_equivalence_group_id - size + 2, RequestList());
  }
  RequestList& list = deadlock_equivalence_group_id < 0
                          ? group_request_lists_.back()
                          : group_request_lists_[deadlock_equivalence_group_id];
  arrival_group_list_.push_back(deadlock_equivalence_group_id);
  RequestListEntry& entry = list.emplace_back();
  entry.request = request;
  entry.enqueue_usecs = now;
  entry.last_progress_notification_usecs = now;
  // Remembers the amount added to the pending total. ChangeAttributes may alter the scale while
  // the request waits, and the total balances only if this same amount is used when the request
  // leaves.
  entry.pending_slots = ScaledNumSlots(*request);
  entry.arrival_iter = std::prev(arrival_group_list_.end());
  if (request->progress_cb) {
    entry.progress_iter = progress_list_.insert(progress_list_.end(), &entry);
  } else {
    // The end iterator marks a request that wants no progress callbacks.
    entry.progress_iter = progress_list_.end();
  }

  ++num_queued_;
  ++owner_->num_queued_;
  owner_->num_slots_pending_ += entry.pending_slots;

  if (owner_->num_queued_ == 1) owner_->ChangeBusyStatusLocked(true);
  // The first queued request makes the principal runnable. The start tag is brought up to date
  // first because runnable_set_ is ordered by it.
  if (num_queued_ == 1) {
    ChangePrincipalBusyStatusLocked(true);
    CHECK(!is_runnable_);
    UpdateStartTagLocked();
    MakeRunnableLocked();
  }
  // A group's runnable set holds the principals with at least one request queued in that group, so
  // the principal joins when its list goes from empty to one.
  if (deadlock_equivalence_group_id >= 0 && list.size() == 1) {
    CHECK(owner_->deadlock_equivalence_group_runnable_set_array_[deadlock_equivalence_group_id]
              .insert(this)
              .second);
  }
  // MaybeExecuteRequests takes the lock itself, so it has to be free by now.
  lock.reset();
  maybe_execute_cb_(now);
}

// Moves the principal from the bookkeeping of its old priority to that of the new one. A negative
// min_num_executing or a scale of 0 or less leaves the current value as it is.
void QoSQueue::Principal::ChangeAttributes(int priority, int weight, double min_num_executing,
                                           int scale) {
  CHECK_GT(weight, 0);
  CHECK_GE(priority, 0);
  LockPtr lock = LockOwner(true);
  if (!lock || !owner_) {
    LOG(INFO) << "ChangeAttributes"
              << " invoked on an already removed principal";
    return;
  }
  auto piter = owner_->priority_map_.find(priority_);
  CHECK(piter != owner_->priority_map_.end());
  --piter->second->refcount;
  CHECK_GE(piter->second->refcount, 0);
  if (is_runnable_) --piter->second->num_runnable;
  if (has_ghost_requests()) --piter->second->num_standby;
  if (piter->second->refcount == 0) owner_->priority_map_.erase(piter);

  std::shared_ptr<PriorityState>& slot = owner_->priority_map_[priority];
  if (!slot) slot = std::make_shared<PriorityState>();
  ++slot->refcount;

  // The sets find the principal by its sort key, so it is erased while priority_ still has the old
  // value.
  if (is_runnable_) {
    CHECK(owner_->runnable_set_.erase(this));
    owner_->runnable_set_unsatisfied_num_executing_constraint_.erase(this);
  }
  if (has_ghost_requests()) owner_->standby_set_.erase(this);

  priority_ = priority;
  weight_ = weight;
  if (min_num_executing >= 0) min_num_executing_ = min_num_executing;
  if (scale > 0) scale_ = scale;
  pstate_ = slot;
  if (has_ghost_requests()) {
    ++pstate_->num_standby;
    owner_->standby_set_.insert(this);
  }
  if (is_runnable_) {
    // Cleared because MakeRunnableLocked sets it again. That call also counts the principal in the
    // new priority state and decides afresh, with the new scale and minimum, whether the minimum
    // is unmet.
    is_runnable_ = false;
    MakeRunnableLocked();
  }
}

void QoSQueue::Principal::Remove() { RemoveInternal(nullptr); }

// The queue's destructor passes itself in, because the weak reference behind LockOwner yields
// nothing once destruction has begun. Other callers pass null and lock through that reference.
void QoSQueue::Principal::RemoveInternal(QoSQueue* queue) {
  std::unique_ptr<thread::ScopedSpinLocker> direct;
  LockPtr lock;
  if (queue) {
    direct = std::make_unique<thread::ScopedSpinLocker>(&queue->lock_);
  } else {
    lock = LockOwner(true);
  }
  if ((!direct && !lock) || !owner_) {
    LOG(INFO) << "RemoveInternal"
              << " invoked on an already removed principal.";
    return;
  }
  std::list<std::function<void()>> closures;
  RemoveInternalLocked(&closures);
  direct.reset();
  lock.reset();
  RunClosures(&closures);
}

// Takes the principal out of the maps, sets and counters that refer to it and moves the drop
// callbacks of its queued requests into closures, which the caller runs after unlocking. Regular
// requests that are executing stay in the queue's totals until RequestCompleted subtracts them.
void QoSQueue::Principal::RemoveInternalLocked(std::list<std::function<void()>>* closures) {
  auto iter = owner_->principal_name_map_.find(name_);
  CHECK(iter != owner_->principal_name_map_.end());
  // The map may hold the last reference, and this copy keeps the object alive until the method
  // returns.
  PrincipalPtr keep = iter->second;
  owner_->principal_name_map_.erase(iter);
  if (id_ >= 0) CHECK(owner_->principal_id_map_.erase(id_));

  if (is_runnable_) {
    CHECK(owner_->runnable_set_.erase(this));
    owner_->runnable_set_unsatisfied_num_executing_constraint_.erase(this);
    --pstate_->num_runnable;
    CHECK_GE(pstate_->num_runnable, 0);
    is_runnable_ = false;
  }
  if (has_ghost_requests()) {
    CHECK(owner_->standby_set_.erase(this));
    --pstate_->num_standby;
    CHECK_GE(pstate_->num_standby, 0);
  }
  --pstate_->refcount;
  CHECK_GE(pstate_->refcount, 0);
  if (pstate_->refcount == 0) owner_->priority_map_.erase(priority_);

  const size_t last = group_request_lists_.size() - 1;
  // Index last is the no-group list, which has no runnable set to leave.
  for (size_t index = 0; index < group_request_lists_.size(); ++index) {
    RequestList& list = group_request_lists_[index];
    const bool had_requests = !list.empty();
    for (RequestListEntry& entry : list) {
      const Request& r = *entry.request;
      if (r.has_rpc_id) {
        auto riter = owner_->rpc_id_map_.find(r.rpc_id);
        CHECK(riter != owner_->rpc_id_map_.end());
        --riter->second;
        CHECK_GE(riter->second, 0);
        if (riter->second == 0) owner_->rpc_id_map_.erase(riter);
      }
      // Dropped requests no longer count as pending.
      SubtractSlots(&owner_->num_slots_pending_, entry.pending_slots);
      if (r.drop_cb) closures->push_back(std::move(entry.request->drop_cb));
    }
    list.clear();
    if (had_requests && index != last) {
      CHECK(owner_->deadlock_equivalence_group_runnable_set_array_[index].erase(this));
    }
  }

  // No completion will ever arrive for a ghost, so its share of the queue's totals is returned
  // here.
  double ghost_slots = 0;
  for (const GhostRequest& g : ghost_requests_) ghost_slots += g.slots;
  owner_->num_requests_executing_ -= static_cast<int>(ghost_requests_.size());
  SubtractSlots(&owner_->num_slots_executing_, ghost_slots);
  if (owner_->num_slots_executing_ < 0) owner_->num_slots_executing_ = 0;

  arrival_group_list_.clear();
  progress_list_.clear();

  owner_->num_queued_ -= num_queued_;
  CHECK_GE(owner_->num_queued_, 0);
  // The second condition skips the busy-to-idle step when this principal had nothing queued, since
  // the queue was then idle already.
  if (owner_->num_queued_ == 0 && num_queued_ > 0) owner_->ChangeBusyStatusLocked(false);
  num_queued_ = 0;
  // A null owner_ is the mark of a removed principal that the other methods test.
  owner_ = nullptr;
}

// Sets the tag that decides the principal's turn within its priority. The start is the later of
// its own last finish tag and the virtual time: with a virtual time of 100, a principal that
// finished at 40 starts at 100 and gains nothing from having been idle, while one that finished at
// 130 starts at 130.
void QoSQueue::Principal::UpdateStartTagLocked() {
  const bool was_runnable = is_runnable_;
  const bool was_standby = has_ghost_requests();
  if (was_runnable) CHECK(owner_->runnable_set_.erase(this));
  if (was_standby) CHECK(owner_->standby_set_.erase(this));
  // With no runnable or standby principal at this priority, virtual time jumps to the highest
  // finish tag handed out, so whoever comes next does not start behind earlier work.
  if (pstate_->num_runnable == 0 && pstate_->num_standby == 0) {
    pstate_->virtual_time = pstate_->max_finish_tag;
  }
  start_tag_ = std::max(finish_tag_, pstate_->virtual_time);
  if (was_runnable) CHECK(owner_->runnable_set_.insert(this).second);
  if (was_standby) CHECK(owner_->standby_set_.insert(this).second);
}

// Charges at dispatch, before the real duration is known, so the cost rests on the running average
// of earlier executions. An average of 2000 usecs, 2 slots per request and a scaled weight of 4
// move the finish tag to start + 2000 * 2 / 4, that is start + 1000. The floor of 1 usec makes the
// tag advance even before a first sample.
void QoSQueue::Principal::ChargeLocked() {
  const QoSQueue::Params& params = owner_->params_;
  double cost = std::max(avg_execution_time_usecs_.value(), 1.0);
  if (params.max_execution_time_charge_msecs > 0) {
    cost = std::min(cost, params.max_execution_time_charge_msecs * 1000.0);
  }
  // Replaces the time-based cost and its cap, but the slot factor below still applies.
  if (params.charge_by_request_count) cost = 1.0;
  if (FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled) {
    cost *= avg_slots_per_request_.value();
  }
  finish_tag_ = start_tag_ + cost / ScaledWeight();
  pstate_->max_finish_tag = std::max(pstate_->max_finish_tag, finish_tag_);
}

// Expects start_tag_ and pstate_ to be current and the principal to be in neither set; a second
// insertion would fail the CHECK. The second set holds principals that execute less than their
// guaranteed minimum.
void QoSQueue::Principal::MakeRunnableLocked() {
  is_runnable_ = true;
  ++pstate_->num_runnable;
  CHECK(owner_->runnable_set_.insert(this).second);
  if (DefinitelyGreater(ScaledMinNumExecuting(), num_slots_executing_)) {
    CHECK(owner_->runnable_set_unsatisfied_num_executing_constraint_.insert(this).second);
  }
}

// Both lists are appended in arrival order, so the first arrival entry and the front of the list
// it names belong to the same request.
double QoSQueue::Principal::GetNextRequestSlotsLocked() const {
  CHECK(!arrival_group_list_.empty());
  const int group = arrival_group_list_.front();
  const RequestList& list = group < 0 ? group_request_lists_.back() : group_request_lists_[group];
  CHECK(!list.empty());
  return ScaledNumSlots(*list.front().request);
}

// The expressions read the principal's own members, so they still give an answer when the queue is
// gone and LockOwner returns null.
#define QOS_SNAPSHOT(expr)         \
  LockPtr lock = LockOwner(false); \
  (void)lock;                      \
  return expr

int QoSQueue::Principal::priority() const { QOS_SNAPSHOT(priority_); }
int QoSQueue::Principal::weight() const { QOS_SNAPSHOT(weight_); }
int QoSQueue::Principal::scale() const { QOS_SNAPSHOT(scale_); }
double QoSQueue::Principal::min_num_executing() const { QOS_SNAPSHOT(min_num_executing_); }
double QoSQueue::Principal::start_tag() const { QOS_SNAPSHOT(start_tag_); }
double QoSQueue::Principal::finish_tag() const { QOS_SNAPSHOT(finish_tag_); }
int QoSQueue::Principal::num_queued() const { QOS_SNAPSHOT(num_queued_); }
bool QoSQueue::Principal::is_runnable() const { QOS_SNAPSHOT(is_runnable_); }
bool QoSQueue::Principal::removed() const { QOS_SNAPSHOT(owner_ == nullptr); }
double QoSQueue::Principal::num_slots_executing() const { QOS_SNAPSHOT(num_slots_executing_); }
int QoSQueue::Principal::num_requests_executing() const {
  QOS_SNAPSHOT(num_requests_executing_);
}
int QoSQueue::Principal::num_ghost_requests() const {
  QOS_SNAPSHOT(static_cast<int>(ghost_requests_.size()));
}

#undef QOS_SNAPSHOT

// Takes the oldest request overall when group is -1, or the oldest one of the given group. If
// capacity is checked and the request does not fit, it returns null before anything has changed.
// Otherwise it unlinks the request and updates the counters and sets. request_group reports the
// group the request came from, also when the caller did not ask for one.
QoSQueue::Request::Ptr QoSQueue::Principal::FetchRequestLocked(int64_t now, bool for_min,
                                                              int group, double capacity,
                                                              bool check_capacity,
                                                              int* request_group,
                                                              double* pending_slots) {
  int list_group = group;
  if (list_group < 0) {
    CHECK(!arrival_group_list_.empty());
    list_group = arrival_group_list_.front();
  }
  const bool no_group = list_group < 0;
  RequestList& list = no_group ? group_request_lists_.back() : group_request_lists_[list_group];
  CHECK(!list.empty());
  RequestListEntry& front = list.front();
  if (check_capacity) {
    double s = ScaledNumSlots(*front.request);
    // A request larger than the whole capacity is admitted as if it filled it.
    if (capacity >= kSlotTolerance && DefinitelyGreater(s, capacity)) s = capacity;
    // With a capacity of 8, a request of 10 slots is tested as 8 and so can start only when
    // nothing else is executing.
    if (DefinitelyGreater(s, capacity - owner_->num_slots_executing_)) return nullptr;
  }
  Request::Ptr request = std::move(front.request);
  *pending_slots = front.pending_slots;
  // The caller's clock reading may predate the enqueue time, since it was taken before the lock
  // was obtained; such a delay counts as 0.
  const int64_t queuing_delay = std::max<int64_t>(0, now - front.enqueue_usecs);
  // front refers into the list, so both of its iterators must be used before pop_front destroys
  // the entry.
  arrival_group_list_.erase(front.arrival_iter);
  if (front.progress_iter != progress_list_.end()) progress_list_.erase(front.progress_iter);
  list.pop_front();
  *request_group = no_group ? -1 : list_group;

  avg_queuing_delay_.Add(queuing_delay);
  owner_->avg_queuing_delay_.Add(queuing_delay);

  --num_queued_;
  CHECK_GE(num_queued_, 0);
  --owner_->num_queued_;
  CHECK_GE(owner_->num_queued_, 0);
  if (owner_->num_queued_ == 0) owner_->ChangeBusyStatusLocked(false);
  if (num_queued_ == 0) {
    ChangePrincipalBusyStatusLocked(false);
    CHECK(owner_->runnable_set_.erase(this));
    // Erased without a CHECK, since the principal is in this set only while its minimum is unmet.
    owner_->runnable_set_unsatisfied_num_executing_constraint_.erase(this);
    is_runnable_ = false;
    --pstate_->num_runnable;
    CHECK_GE(pstate_->num_runnable, 0);
  }
  const int request_group_id = *request_group;
  if (request_group_id >= 0 && list.empty()) {
    CHECK(owner_->deadlock_equivalence_group_runnable_set_array_[request_group_id].erase(this));
  }
  // Virtual time follows the start tags of ordinary picks. Requests taken for the minimum or for a
  // deadlock group jump the order and must not move it. start_tag_ is still that of this request,
  // as the caller updates it later.
  if (!for_min && group == -1) pstate_->virtual_time = start_tag_;
  return request;
}

// Runs under the queue's lock as the completion_check of RequestCompleted. The result tells
// whether the principal has waiting requests and has fallen below its minimum, in which case the
// caller puts it back into the unsatisfied set.
bool QoSQueue::Principal::CompleteRequestLocked(double slots, bool regular, int64_t start,
                                                int64_t end) {
  Principal* principal = this;
  SubtractSlots(&num_slots_executing_, slots);
  --num_requests_executing_;
  // Ghost requests are counted in both numbers, so they too must be gone when the slots reach 0.
  if (num_slots_executing_ == 0) CHECK_EQ(principal->num_requests_executing_, 0);

  const int64_t exec_usecs = end - start;
  num_requests_completed_stat_.AddValue(1, end);
  avg_execution_time_usecs_.Add(exec_usecs);
  execution_time_usecs_stat_.AddValue(exec_usecs, end);
  // Recorded in thousandths of a slot because the value is an integer: 1.5 slots become 1500, and
  // TotalSlotsUsed divides by 1000 again.
  slots_used_stat_.AddTimeValue(static_cast<int64_t>(slots * 1000), end);

  // A principal that has just run dry leaves a ghost that keeps its slots reserved for a while.
  // owner_ is null when the principal was removed during the execution.
  if (owner_ && owner_->params_.enable_ghost_requests_getter() && regular && !is_runnable_) {
    CHECK(principal->owner_->params_.use_sfq)
        << "Ghost requests are only supported with SFQ scheduling.";
    AddGhostRequestLocked(end);
  }
  return num_queued_ > 0 && DefinitelyGreater(ScaledMinNumExecuting(), num_slots_executing_);
}

// Starts the waiting dispatches up to and including the next one that holds the rest back. With A,
// B and C waiting and B marked to hold, A and B start, execution_held_ stays true, and C waits
// until B calls its own release.
void QoSQueue::Principal::ReleaseHeldExecution() {
  LockPtr lock = LockOwner(true);
  if (!lock || !owner_) return;
  std::vector<std::function<void()>> released;
  bool hold = false;
  while (!held_executions_.empty()) {
    auto [closure, hold_until_released] = std::move(held_executions_.front());
    held_executions_.pop_front();
    released.push_back(std::move(closure));
    hold = hold_until_released;
    if (hold) break;
  }
  // False only when the list was drained without meeting another holding request; later dispatches
  // then start directly.
  execution_held_ = hold;
  lock.reset();
  RunOnRunner(&released, run_cb_);
}

// Reserves the principal's average number of slots, not the size of the request that just
// finished. The slots are added to the executing totals, so they use up capacity until they expire
// or are cancelled.
void QoSQueue::Principal::AddGhostRequestLocked(int64_t now) {
  const int64_t lifetime_usecs = owner_->params_.ghost_request_lifetime_msecs * int64_t{1000};
  // A ghost without a lifetime would never be charged.
  if (lifetime_usecs <= 0) return;
  const double slots = avg_slots_per_request_.value();
  const int approx_pct = FLAGS_qos_queue_ghost_request_lifetime_approx_pct;
  // Ghosts that start close together are merged to keep the list short. With a lifetime of 100 ms
  // and 10 percent, one that comes 9 ms after the latest adds its slots to that one, while at 10
  // ms a new ghost is made. A merged ghost keeps the older start time.
  if (approx_pct > 0 && !ghost_requests_.empty() &&
      (now - ghost_requests_.back().start_usecs) * 100 / lifetime_usecs < approx_pct) {
    ghost_requests_.back().slots += slots;
  } else {
    ghost_requests_.push_back({slots, now});
    ++num_requests_executing_;
    ++owner_->num_requests_executing_;
    // The first ghost puts the principal on standby and makes sure the charging alarm is running.
    if (ghost_requests_.size() == 1) {
      CHECK(owner_->standby_set_.insert(this).second);
      ++pstate_->num_standby;
      owner_->MaybeScheduleGhostRequestAlarmLocked();
    }
  }
  num_slots_executing_ += slots;
  owner_->num_slots_executing_ += slots;
}

// Gives back up to the given number of slots, oldest ghost first, shrinking the last one if it is
// only partly needed. Cancelling 4 slots from ghosts of 2 and 3 removes the first and leaves 1
// slot in the second, so one request and 4 slots leave the totals. Zero or a negative amount does
// nothing.
void QoSQueue::Principal::CancelGhostRequestsLocked(double slots) {
  if (slots <= 0 || ghost_requests_.empty()) return;
  double remaining = slots;
  double cancelled = 0;
  int removed = 0;
  while (!ghost_requests_.empty() && remaining >= kSlotTolerance) {
    GhostRequest& ghost = ghost_requests_.front();
    if (ghost.slots < remaining || std::fabs(ghost.slots - remaining) < kSlotTolerance) {
      remaining -= ghost.slots;
      cancelled += ghost.slots;
      ghost_requests_.pop_front();
      ++removed;
    } else {
      ghost.slots -= remaining;
      cancelled += remaining;
      remaining = 0;
    }
  }
  // A principal is in standby_set_ exactly while it has ghosts.
  if (ghost_requests_.empty()) {
    CHECK(owner_->standby_set_.erase(this));
    --pstate_->num_standby;
    CHECK_GE(pstate_->num_standby, 0);
  }
  num_requests_executing_ -= removed;
  owner_->num_requests_executing_ -= removed;
  SubtractSlots(&num_slots_executing_, cancelled);
  SubtractSlots(&owner_->num_slots_executing_, cancelled);
}

// New entries join at the back and notified ones move there, so the front entry has gone longest
// without news and the scan can stop at the first one that is not due. An entry is due when the
// queue has progressed since its last notification and the minimum interval has passed.
void QoSQueue::Principal::GetProgressCbListLocked(std::vector<std::function<void()>>* cbs) {
  const int64_t min_progress_notification_interval_usecs =
      owner_->params_.min_progress_notification_interval_msecs * 1000;
  // A positive interval also ends the loop: an entry just stamped with the current time is not due
  // again.
  CHECK_GT(min_progress_notification_interval_usecs, 0L);
  while (!progress_list_.empty()) {
    RequestListEntry* entry = progress_list_.front();
    const int64_t last = entry->last_progress_notification_usecs;
    const int64_t now = owner_->params_.approx_now_usecs_getter();
    if (!(last < owner_->last_progress_usecs_ &&
          now - last >= min_progress_notification_interval_usecs)) {
      break;
    }
    // Copied, not moved, because the same request may be notified again.
    cbs->push_back(entry->request->progress_cb);
    entry->last_progress_notification_usecs = now;
    // splice keeps entry->progress_iter valid.
    progress_list_.splice(progress_list_.end(), progress_list_, progress_list_.begin());
  }
}

void QoSQueue::Principal::ChangePrincipalBusyStatusLocked(bool busy) {
  if (busy) {
    busy_since_usecs_ = owner_->params_.approx_now_usecs_getter();
  } else {
    // Going idle closes the span that opened when the first request was queued and adds it to the
    // principal's busy time.
    owner_->FlushAccumulatedBusyTimeLocked(&busy_since_usecs_, &p_busy_);
  }
}

void QoSQueue::Principal::UpdateAveragesLocked() {
  avg_queue_size_.Add(num_queued_);
  avg_slots_executing_.Add(num_slots_executing_);
}

// Unlike the plain getters above, these report 0 for a removed principal, and the window totals
// among them need the queue's clock through owner_.
#define QOS_REMOVED_IS_ZERO(expr)                      \
  LockPtr lock = LockOwner(false);                     \
  if (!lock || !owner_) return 0;                      \
  return expr

double QoSQueue::Principal::AvgQueueSize() const {
  QOS_REMOVED_IS_ZERO(avg_queue_size_.value());
}
double QoSQueue::Principal::AvgNumExecuting() const {
  QOS_REMOVED_IS_ZERO(avg_slots_executing_.value());
}
double QoSQueue::Principal::AvgNumSlotsPerRequest() const {
  QOS_REMOVED_IS_ZERO(avg_slots_per_request_.value());
}
int64_t QoSQueue::Principal::AvgExecutionTimeUsecs() const {
  QOS_REMOVED_IS_ZERO(static_cast<int64_t>(avg_execution_time_usecs_.value()));
}
int64_t QoSQueue::Principal::QueuingDelayUsecs() const {
  QOS_REMOVED_IS_ZERO(static_cast<int64_t>(avg_queuing_delay_.value()));
}

int QoSQueue::Principal::NumRequestsCompleted(int64_t duration_secs) const {
  // The statistic holds no more than its window, so a longer duration cannot be answered.
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec,
           num_requests_completed_stat_.window_size_usecs());
  QOS_REMOVED_IS_ZERO(
      static_cast<int>(owner_->WindowTotalLocked(num_requests_completed_stat_, duration_secs)));
}

int64_t QoSQueue::Principal::TotalExecutionTimeUsecs(int64_t duration_secs) const {
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec,
           execution_time_usecs_stat_.window_size_usecs());
  QOS_REMOVED_IS_ZERO(owner_->WindowTotalLocked(execution_time_usecs_stat_, duration_secs));
}

double QoSQueue::Principal::TotalSlotsUsed(int64_t duration_secs) const {
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec, slots_used_stat_.window_size_usecs());
  QOS_REMOVED_IS_ZERO(owner_->WindowTotalLocked(slots_used_stat_, duration_secs) / 1000.0);
}

#undef QOS_REMOVED_IS_ZERO

int QoSQueue::Principal::BusyPct(int64_t duration_secs) const {
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec, p_busy_.window_size_usecs());
  LockPtr lock = LockOwner(false);
  if (!lock || !owner_) return 0;
  // Reading the percentage may first record the busy span still open, which changes members, hence
  // the cast.
  auto* self = const_cast<Principal*>(this);
  // The lock is handed over because BusyPctLocked may release it and take it again. Passing the
  // principal lets it notice a removal in between.
  return owner_->BusyPctLocked(lock.get(), &num_queued_, &self->busy_since_usecs_, &self->p_busy_,
                               duration_secs, this);
}

// ---------------------------------------------------------------------------
// QoSQueue

QoSQueue::QoSQueue(std::shared_ptr<thread::ClosureRunner> ed, CapacityGetter capacity_getter,
                   Params params,
                   DynamicAdmctlThresholdParamsGetter dynamic_admctl_threshold_params_getter)
    : ed_(std::move(ed)),
      capacity_getter(std::move(capacity_getter)),
      params_(std::move(params)),
      random_(ACMRandom::HostnamePidTimeSeed()),
      avg_slots_per_request_(FLAGS_qos_queue_execution_time_smoothing_factor),
      avg_execution_time_usecs_(FLAGS_qos_queue_execution_time_smoothing_factor),
      num_requests_completed_stat_(WindowStat(params_.stats_window_secs)),
      execution_time_usecs_stat_(WindowStat(params_.stats_window_secs)),
      slots_used_stat_(WindowStat(params_.stats_window_secs)),
      q_busy_(WindowStat(params_.stats_window_secs)) {
  CHECK(ed_);
  CHECK(params_.approx_now_usecs_getter);
  // Without a precise clock the approximate one serves both purposes.
  if (!params_.now_usecs_getter) params_.now_usecs_getter = params_.approx_now_usecs_getter;
  CHECK(params_.enable_ghost_requests_getter);
  CHECK_GE(params_.principal_cache_max_size, 0);
  if (params_.principal_cache_max_size > 0) {
    principal_cache_ = std::make_shared<PrincipalCache>(params_.principal_cache_max_size, 0);
  }
  // The parameter of the same name has been moved from in the initializer list, so the member must
  // be named through this. Without a capacity getter, the threshold adapts to measured latency.
  if (!this->capacity_getter) {
    CHECK(dynamic_admctl_threshold_params_getter);
    dynamic_admctl_threshold_getter_ = std::make_shared<DynamicAdmctlThresholdGetter>(
        this, std::move(dynamic_admctl_threshold_params_getter));
  }
  if (!params_.queue_name.empty()) {
    metrics_exporter_ = std::make_shared<misc::MetricsExporter>(params_.queue_name);
    metric_labels_["queue_name"] = params_.queue_name;
  }
  // Deadlock detection counts quiet time from construction.
  last_progress_usecs_ = NowUsecs();
  // Called directly once; it then schedules its own next run. It comes last because it uses the
  // threshold getter, the exporter and last_progress_usecs_ set up above.
  AlarmHandler();
}

// Callbacks are silenced and the alarms cancelled before the principals are taken apart. Requests
// still queued get their drop callbacks through RemoveInternal.
QoSQueue::~QoSQueue() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  if (alarm_id_ >= 0) ed_->Cancel(alarm_id_);
  if (ghost_request_alarm_id_ >= 0) ed_->Cancel(ghost_request_alarm_id_);
  lock_.ExclusiveAcquire();
  while (!principal_name_map_.empty()) {
    // The copy keeps the principal alive while the lock is released, which is needed because
    // RemoveInternal locks by itself and runs drop callbacks. Removal changes the map, so the loop
    // starts from begin() again.
    PrincipalPtr principal = principal_name_map_.begin()->second;
    lock_.Release();
    principal->RemoveInternal(this);
    lock_.ExclusiveAcquire();
  }
  lock_.Release();
}

// Registers a principal under a unique name. A known name is a fatal error unless
// ignore_if_already_exists is set; then the existing principal is returned and the attributes
// passed in are not applied. A negative id leaves it out of the id lookup.
QoSQueue::PrincipalPtr QoSQueue::AddPrincipal(const std::string& name, int priority, int weight,
                                              int64_t id, double min_num_executing,
                                              bool ignore_if_already_exists, int scale) {
  CHECK_GT(weight, 0);
  CHECK_GE(priority, 0);
  std::list<std::function<void()>> closures;
  PrincipalPtr principal;
  // The principal's constructor takes a weak reference to the queue, which exists only under
  // shared ownership.
  CHECK(!weak_from_this().expired()) << "QoSQueue must be created with std::make_shared";
  {
    thread::ScopedSpinLocker lock(&lock_);
    auto existing = principal_name_map_.find(name);
    if (existing != principal_name_map_.end()) {
      CHECK(ignore_if_already_exists);
      return existing->second;
    }
    std::shared_ptr<PriorityState>& pstate = priority_map_[priority];
    if (!pstate) pstate = std::make_shared<PriorityState>();
    ++pstate->refcount;
    principal.reset(new Principal(this, name, id, priority, weight, pstate, min_num_executing,
                                  scale, kPrincipalBusyWindowSecs));
    CHECK(principal_name_map_.insert(make_pair(principal->name(), principal)).second);
    if (id >= 0) {
      CHECK(principal_id_map_.insert(make_pair(id, principal)).second)
          << "principal_id: " << id << ", principal_name: " << name;
    }
    // Inserting into a bounded cache can push out other principals. They are removed under the
    // same lock, and their drop callbacks wait in closures until it is released.
    if (params_.principal_cache_max_size > 0) {
      PrincipalCache::KeyValueList pruned = principal_cache_->Insert(name, principal);
      RemovePrunedPrincipalsLocked(&pruned, &closures);
    }
  }
  RunClosures(&closures);
  return principal;
}

void QoSQueue::RemovePrunedPrincipalsLocked(PrincipalCache::KeyValueList* pruned,
                                            std::list<std::function<void()>>* closures) {
  CHECK_GT(params_.principal_cache_max_size, 0);
  for (auto& [name, principal] : *pruned) {
    // A principal removed by its owner may still sit in the cache.
    if (principal->owner_) principal->RemoveInternalLocked(closures);
  }
}

QoSQueue::PrincipalPtr QoSQueue::LookupPrincipal(int64_t id) const {
  thread::ScopedSpinLocker lock(&lock_, true);
  auto it = principal_id_map_.find(id);
  return it == principal_id_map_.end() ? nullptr : it->second;
}

QoSQueue::PrincipalPtr QoSQueue::LookupPrincipal(const std::string& name) const {
  thread::ScopedSpinLocker lock(&lock_, true);
  auto it = principal_name_map_.find(name);
  return it == principal_name_map_.end() ? nullptr : it->second;
}

std::vector<std::string> QoSQueue::ListAllPrincipals() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  std::vector<std::string> names;
  names.reserve(principal_name_map_.size());
  for (const auto& [name, principal] : principal_name_map_) names.push_back(name);
  return names;
}

// Ids are handed out densely from 0 in the order of first registration and serve as indices into
// the two arrays, so the three containers must grow together. Registering a known name returns its
// earlier id.
int QoSQueue::AddDeadlockEquivalenceGroup(const std::string& name) {
  thread::ScopedSpinLocker lock(&lock_);
  auto it = deadlock_equivalence_group_map_.find(name);
  if (it != deadlock_equivalence_group_map_.end()) return it->second;
  const int id = static_cast<int>(deadlock_equivalence_group_map_.size());
  deadlock_equivalence_group_map_.emplace(name, id);
  deadlock_equivalence_group_num_executing_.push_back(0);
  deadlock_equivalence_group_runnable_set_array_.emplace_back();
  return id;
}

int64_t QoSQueue::NowUsecs() const {
  return params_.now_usecs_getter();
}

int QoSQueue::AdmctlThresholdSlots() const {
  if (capacity_getter) return capacity_getter();
  return dynamic_admctl_threshold_getter_->threshold();
}

// Makes four passes under one lock: preemption of ghosts, fair share, deadlock resolution and
// guaranteed minimum. The first two respect the capacity, the last two do not. The order matters,
// because the slots taken by one pass count in those after it.
void QoSQueue::MaybeExecuteRequests(int64_t now_usecs) {
  // Read before the lock is taken, so a capacity getter supplied by the caller does not run under
  // the spin lock.
  const double capacity = AdmctlThresholdSlots();
  const int64_t now = now_usecs;
  Closures closures;
  // Declared outside the locked block, so the references it holds are dropped after the lock has
  // been released.
  std::vector<Request::Ptr> requests;
  auto collect = [&](std::pair<std::function<void()>, Request::Ptr> step) {
    if (step.first) closures.push_back(std::move(step.first));
    if (step.second) requests.push_back(std::move(step.second));
  };
  const PrincipalComparator before;
  {
    thread::ScopedSpinLocker lock(&lock_);

    // Ghost preemption: principals ordered after the best runnable one give
    // their ghost slots back until its next request fits.
    while (!standby_set_.empty() && !runnable_set_.empty()) {
      Principal* best = *runnable_set_.begin();
      // If even the last standby principal is ordered before the best runnable one, no ghost may
      // be taken for it.
      if (before(*standby_set_.rbegin(), best)) break;
      const double need = best->GetNextRequestSlotsLocked();
      // The principal's own ghosts go first: its real request takes the place they were keeping.
      if (best->has_ghost_requests()) best->CancelGhostRequestsLocked(need);
      double avail = capacity - num_slots_executing_;
      bool end_pass = false;
      while (DefinitelyGreater(need, avail)) {
        if (standby_set_.empty()) {
          end_pass = true;
          break;
        }
        Principal* worst = *standby_set_.rbegin();
        if (before(worst, best)) break;
        // Asks for just the missing slots. With a capacity of 10, 9 executing and a need of 3,
        // that is 2. A victim with fewer ghosts leaves standby_set_, and the loop moves on to the
        // next one.
        worst->CancelGhostRequestsLocked(num_slots_executing_ + need - capacity);
        avail = capacity - num_slots_executing_;
      }
      // A request larger than the whole capacity does not pass this test and is left to the
      // fair-share pass, where its size is capped.
      if (end_pass || !FitsUnder(need, avail)) break;
      auto step = MaybeExecuteRequestsHelperLocked(now, best, false, -1, capacity, true);
      if (!step.second) break;
      collect(std::move(step));
      last_progress_usecs_ = now;
    }

    // Fair share.
    while (capacity - num_slots_executing_ >= kSlotTolerance && !runnable_set_.empty()) {
      Principal* chosen = *runnable_set_.begin();
      if (!params_.use_sfq) {
        // Without SFQ the choice is a random draw among the principals of the top priority, in
        // proportion to weight. Weights 1 and 3 give the keys 1 and 4; a draw of 0 picks the first
        // and 1 to 3 pick the second. Weights are positive, so the keys are distinct.
        std::map<int64_t, Principal*> weight_map;
        int64_t total = 0;
        for (Principal* p : runnable_set_) {
          // The set is sorted by priority first, so the first different priority ends the group.
          if (p->priority_ != chosen->priority_) break;
          total += p->weight_;
          weight_map.emplace(total, p);
        }
        const int64_t r = random_.Next() % total;
        auto iter = weight_map.upper_bound(r);
        CHECK(iter != weight_map.end());
        chosen = iter->second;
      }
      auto step = MaybeExecuteRequestsHelperLocked(now, chosen, false, -1, capacity, true);
      // Ends the pass at the first request that does not fit rather than trying a smaller one
      // elsewhere, so under SFQ a large request keeps its turn.
      if (!step.second) break;
      collect(std::move(step));
      last_progress_usecs_ = now;
    }

    // Deadlock resolution: after a quiet spell, one request of each group
    // with queued and no executing requests runs whatever the capacity.
    const int num_groups = static_cast<int>(deadlock_equivalence_group_map_.size());
    // Quiet means no dispatch by the two passes above and no completion of a regular request
    // during the interval.
    if (num_groups > 0 &&
        last_progress_usecs_ + FLAGS_qos_queue_deadlock_detection_interval_msecs * int64_t{1000} <
            now) {
      for (int g = 0; g < num_groups; ++g) {
        const auto& members = deadlock_equivalence_group_runnable_set_array_[g];
        // A group with something counted as executing needs no help, and one with an empty set has
        // nothing waiting.
        if (deadlock_equivalence_group_num_executing_[g] != 0 || members.empty()) continue;
        auto iter = members.begin();
        std::advance(iter, random_.Next() % members.size());
        // Passing the group makes the request count as not regular, so its completion does not
        // reset the quiet time.
        collect(MaybeExecuteRequestsHelperLocked(now, *iter, false, g, capacity, false));
      }
    }

    // Minimum executing slots, whatever the capacity.
    while (!runnable_set_unsatisfied_num_executing_constraint_.empty()) {
      // Each round takes one request off a queue. The principal leaves the set when its minimum is
      // reached, in the helper, or when its queue runs empty, in FetchRequestLocked, so the loop
      // ends.
      Principal* p = *runnable_set_unsatisfied_num_executing_constraint_.begin();
      auto step = MaybeExecuteRequestsHelperLocked(now, p, true, -1, capacity, false);
      if (!step.second) runnable_set_unsatisfied_num_executing_constraint_.erase(p);
      collect(std::move(step));
    }
  }
  // Runs after the locked block because the last closure may execute inline, finish at once and
  // come back through RequestCompleted, which takes the lock.
  RunOnRunner(&closures, [this](std::function<void()> closure, bool last) {
    if (last) {
      ed_->ExecuteOrAdd(std::move(closure));
    } else {
      ed_->Add(std::move(closure));
    }
  });
}

// Fetches one request and does the accounting for its start. An empty pair means that nothing was
// fetched. A request without a closure is possible too, when its dispatch is being held or it
// timed out without a drop_cb, so callers must test the request and not the closure.
std::pair<std::function<void()>, QoSQueue::Request::Ptr>
QoSQueue::MaybeExecuteRequestsHelperLocked(int64_t now, Principal* principal, bool for_min,
                                           int group, double capacity, bool check_capacity) {
  int request_group = -1;
  double pending_slots = 0;
  Request::Ptr request = principal->FetchRequestLocked(now, for_min, group, capacity,
                                                       check_capacity, &request_group,
                                                       &pending_slots);
  if (!request) return {};
  if (request->has_rpc_id) {
    auto iter = rpc_id_map_.find(request->rpc_id);
    CHECK(iter != rpc_id_map_.end());
    if (--iter->second == 0) rpc_id_map_.erase(iter);
  }
  std::function<void()> closure;
  // A timeout is noticed here, when the request's turn comes, and not while it waits. Such a
  // request takes no slots and the principal is not charged.
  if (request->timed_out_getter && request->timed_out_getter()) {
    VLOG(1) << "Request " << request.get() << " has timed out.";
    closure = std::move(request->drop_cb);
    // It never executes: its slots leave the pending total.
    SubtractSlots(&num_slots_pending_, pending_slots);
  } else {
    // The pending total covers queued and executing requests: the slots stay in it at dispatch and
    // leave in RequestCompleted.
    double slots = principal->ScaledNumSlots(*request);
    // The pending total counted it at the scale of its submission.
    num_slots_pending_ += slots - pending_slots;
    // A capacity of 0 leaves the request its own size: executing totals of
    // 0 mean nothing executes.
    if (capacity >= kSlotTolerance && DefinitelyGreater(slots, capacity)) {
      // The part above the capacity leaves the total now, because completion subtracts the capped
      // number. For 10 slots at a capacity of 8, 2 go here and 8 later.
      SubtractSlots(&num_slots_pending_, slots - capacity);
      slots = capacity;
    }
    num_slots_executing_ += slots;
    ++num_requests_executing_;
    avg_slots_per_request_.Add(slots);
    ++principal->num_requests_executing_;
    principal->num_slots_executing_ += slots;
    principal->avg_slots_per_request_.Add(slots);
    // Charged after the slot average has taken in this request and before UpdateStartTagLocked
    // below turns the new finish tag into the next start tag.
    principal->ChargeLocked();
    if (!DefinitelyGreater(principal->ScaledMinNumExecuting(), principal->num_slots_executing_)) {
      runnable_set_unsatisfied_num_executing_constraint_.erase(principal);
    }
    // Requests run for the minimum are not counted for their group. The closure below gets -1 for
    // them, so completion does not decrement what was not incremented.
    if (!for_min && request_group >= 0) ++deadlock_equivalence_group_num_executing_[request_group];
    const bool regular = group == -1 && !for_min;
    std::function<void()> dispatch = MakeDispatchClosure(principal, request.get(), slots, regular,
                                                         for_min ? -1 : request_group);
    // A held dispatch has already taken its slots and been charged; just its start is put off
    // until ReleaseHeldExecution.
    if (principal->execution_held_) {
      principal->held_executions_.emplace_back(std::move(dispatch), request->hold_until_released);
    } else {
      closure = std::move(dispatch);
    }
    // Set after the test above, so a request that asks for the hold starts itself and stops those
    // that follow.
    principal->execution_held_ = principal->execution_held_ || request->hold_until_released;
  }
  principal->UpdateStartTagLocked();
  return {std::move(closure), std::move(request)};
}

// Builds the closure that runs the request and reports its end. slots is the capped number added
// at dispatch, kept here so that completion subtracts the same amount.
std::function<void()> QoSQueue::MakeDispatchClosure(Principal* principal, Request* request,
                                                    double slots, bool regular,
                                                    int executing_group) {
  // Runs with the lock held; the principal's muter makes it a no-op (false)
  // once the principal is destroyed.
  std::function<void(int64_t, int64_t, bool*)> completion_check =
      [principal, slots, regular](int64_t start, int64_t end, bool* unsatisfied) {
        *unsatisfied = principal->CompleteRequestLocked(slots, regular, start, end);
      };
  principal->callback_muter_.Wrap(&completion_check);
  std::function<void(int64_t)> done = [this, principal, regular, executing_group, slots,
                                       completion_check](int64_t start) {
    RequestCompleted(slots, regular, executing_group, principal, completion_check, start);
  };
  // done captures the bare queue pointer, so the queue's muter has to disarm it before the queue
  // goes away.
  callback_muter_.Wrap(&done);
  std::function<void()> release;
  if (request->hold_until_released) {
    release = [principal] { principal->ReleaseHeldExecution(); };
    // The release uses the principal and belongs to a running queue, so it is wrapped by the
    // muters of both.
    principal->callback_muter_.Wrap(&release);
    callback_muter_.Wrap(&release);
  }
  // The closure may run after the queue is gone: it holds the clock, not
  // the queue.
  return [clock = params_.now_usecs_getter, execute_cb = std::move(request->execute_cb),
          done = std::move(done), release = std::move(release)]() {
    // Taken when the closure runs, so time spent waiting in the runner does not count as execution
    // time.
    const int64_t start = clock();
    // The flag is shared by the copies of finished, and the atomic exchange lets exactly one call
    // through even if two threads report at once.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> finished = [done, start, fired] {
      if (fired->exchange(true)) {
        LOG(ERROR) << "A QoS request reported its completion twice; ignoring the second.";
        return;
      }
      done(start);
    };
    // A request without execute_cb completes immediately.
    if (execute_cb) {
      execute_cb(std::move(finished), release);
    } else {
      finished();
    }
  };
}

// Returns the slots to the queue's totals and, through completion_check, to the principal's under
// the same lock, so the two stay in step. It then looks for more work, since capacity has become
// free.
void QoSQueue::RequestCompleted(
    double slots, bool regular, int group, Principal* principal,
    const std::function<void(int64_t, int64_t, bool*)>& completion_check, int64_t start_usecs) {
  int64_t end = 0;
  {
    thread::ScopedSpinLocker lock(&lock_);
    --num_requests_executing_;
    SubtractSlots(&num_slots_pending_, slots);
    SubtractSlots(&num_slots_executing_, slots);
    if (num_slots_executing_ == 0) CHECK_EQ(num_requests_executing_, 0);
    if (group >= 0) {
      --deadlock_equivalence_group_num_executing_[group];
      CHECK_GE(deadlock_equivalence_group_num_executing_[group], 0);
    }
    end = NowUsecs();
    // Just ordinary completions count as progress; otherwise the requests forced through by
    // deadlock resolution would postpone its next round.
    if (regular) last_progress_usecs_ = end;
    const int64_t exec_usecs = end - start_usecs;
    num_requests_completed_stat_.AddValue(1, end);
    avg_execution_time_usecs_.Add(exec_usecs);
    execution_time_usecs_stat_.AddValue(exec_usecs, end);
    slots_used_stat_.AddTimeValue(static_cast<int64_t>(slots * 1000), end);
    // Stays false when the muter has disarmed completion_check, so the principal pointer is not
    // used after the principal was destroyed.
    bool unsatisfied = false;
    completion_check(start_usecs, end, &unsatisfied);
    if (unsatisfied) runnable_set_unsatisfied_num_executing_constraint_.insert(principal);
  }
  MaybeExecuteRequests(end);
}

// Runs the periodic work and schedules itself again at the end. Slower jobs run at multiples of
// the alarm count.
void QoSQueue::AlarmHandler() {
  ++alarm_count_;
  const int alarm_handler_interval_msecs =
      std::max(FLAGS_qos_queue_alarm_handler_interval_msecs, 10);
  if (params_.internal_sampling_enabled) {
    CHECK_GE(FLAGS_qos_queue_internal_sampling_interval_msecs, alarm_handler_interval_msecs);
    if (alarm_count_ %
            (FLAGS_qos_queue_internal_sampling_interval_msecs / alarm_handler_interval_msecs) ==
        0) {
      UpdateQueueStats();
    }
  }
  // Keeps the quotient below at 1 or more, so the remainder is never taken by 0.
  CHECK_GE(FLAGS_qos_queue_deadlock_detection_interval_msecs, alarm_handler_interval_msecs);
  if (alarm_count_ %
          (FLAGS_qos_queue_deadlock_detection_interval_msecs / alarm_handler_interval_msecs) ==
      0) {
    // Without new or finished requests nothing else would start a round, and a stalled queue would
    // not reach its deadlock pass.
    MaybeExecuteRequests(NowUsecs());
  }
  const int progress_every =
      FLAGS_qos_queue_progress_notification_check_interval_msecs / alarm_handler_interval_msecs;
  // This interval may be shorter than the alarm's, giving a quotient of 0. Testing for less than 2
  // first notifies at each alarm and avoids a division by 0.
  if (progress_every < 2 || alarm_count_ % progress_every == 0) {
    MaybeDeliverProgressNotfication();
  }
  if (dynamic_admctl_threshold_getter_) dynamic_admctl_threshold_getter_->AlarmHandler();
  UpdateExportedMetrics();
  std::function<void()> alarm = [this] { AlarmHandler(); };
  callback_muter_.Wrap(&alarm);
  // The id is kept so that the destructor can cancel the pending alarm.
  alarm_id_ = ed_->Add(std::move(alarm), alarm_handler_interval_msecs);
}

void QoSQueue::MaybeDeliverProgressNotfication() {
  Closures cbs;
  {
    thread::ScopedSpinLocker lock(&lock_);
    // Requests waiting for news belong to principals with something queued, and those are the
    // runnable ones. The callbacks are only collected here and run later as one task, outside the
    // lock.
    for (Principal* p : runnable_set_) p->GetProgressCbListLocked(&cbs);
  }
  if (cbs.empty()) return;
  ed_->Add([cbs = std::move(cbs)] {
    for (const auto& cb : cbs) cb();
  });
}

// ---------------------------------------------------------------------------
// Ghost requests

void QoSQueue::ChargeStandbyPrincipalsLocked(int64_t now) {
  const int64_t lifetime = params_.ghost_request_lifetime_msecs * int64_t{1000};
  std::vector<Principal*> charged;
  for (auto iter = standby_set_.begin(); iter != standby_set_.end();) {
    // Advanced before the body runs, because the principal may be erased from the set below.
    Principal* standby_principal = *iter++;
    double charge = 0;
    for (auto g = standby_principal->ghost_requests_.begin();
         g != standby_principal->ghost_requests_.end();) {
      const int64_t end = g->start_usecs + lifetime;
      // Charges the part of the ghost's life that falls between the last charge and now. A ghost
      // started at 1000 with a lifetime of 5000, last charged at 2000 and seen at 4000, gives
      // min(4000, 6000) - max(2000, 1000) = 2000 usecs.
      double term = static_cast<double>(std::max<int64_t>(
          0, std::min(now, end) - std::max(last_ghost_charge_usecs_, g->start_usecs)));
      // Over its whole life a ghost then costs as much as one request; the 2000 of 5000 usecs
      // above come to 0.4.
      if (params_.charge_by_request_count) term /= lifetime;
      if (FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled) term *= g->slots;
      charge += term;
      // An expired ghost is still charged for its last stretch before its slots and its request
      // count are given back.
      if (end <= now) {
        SubtractSlots(&standby_principal->num_slots_executing_, g->slots);
        SubtractSlots(&num_slots_executing_, g->slots);
        --standby_principal->num_requests_executing_;
        --num_requests_executing_;
        g = standby_principal->ghost_requests_.erase(g);
      } else {
        ++g;
      }
    }
    if (standby_principal->ghost_requests_.empty()) {
      CHECK(standby_set_.erase(standby_principal));
      --standby_principal->pstate_->num_standby;
      CHECK_GE(standby_principal->pstate_->num_standby, 0);
    }
    standby_principal->finish_tag_ =
        standby_principal->start_tag_ + charge / standby_principal->ScaledWeight();
    standby_principal->pstate_->max_finish_tag =
        std::max(standby_principal->pstate_->max_finish_tag, standby_principal->finish_tag_);
    charged.push_back(standby_principal);
  }
  // Left until the walk is over, because a new start tag moves the principal within standby_set_,
  // where the loop could meet it a second time.
  for (Principal* p : charged) p->UpdateStartTagLocked();
  last_ghost_charge_usecs_ = now;
}

void QoSQueue::MaybeScheduleGhostRequestAlarmLocked() {
  // An id of -1 means that no alarm is pending, so at most one is scheduled at a time, and none
  // without standby principals.
  if (ghost_request_alarm_id_ != -1 || standby_set_.empty()) return;
  std::function<void()> alarm = [this] { GhostRequestAlarmHandler(); };
  callback_muter_.Wrap(&alarm);
  ghost_request_alarm_id_ =
      ed_->Add(std::move(alarm), FLAGS_qos_queue_ghost_request_charging_alarm_interval_msecs);
}

void QoSQueue::GhostRequestAlarmHandler() {
  int64_t now = 0;
  {
    thread::ScopedSpinLocker lock(&lock_);
    // Cleared first, or the scheduling call below would take this alarm for one still pending.
    ghost_request_alarm_id_ = -1;
    now = NowUsecs();
    ChargeStandbyPrincipalsLocked(now);
    MaybeScheduleGhostRequestAlarmLocked();
  }
  // Expired ghosts have freed slots that a waiting request may be able to use.
  MaybeExecuteRequests(now);
}

// ---------------------------------------------------------------------------
// Dynamic admission threshold

QoSQueue::DynamicAdmctlThresholdGetter::DynamicAdmctlThresholdGetter(
    QoSQueue* queue, DynamicAdmctlThresholdParamsGetter getter)
    : queue_(queue),
      dynamic_admctl_threshold_params_getter_(std::move(getter)),
      latency_cache_(LLONG_MAX,
                     FLAGS_qos_queue_dynamic_admctl_stats_valid_secs * WallTime::kNumUsecsInSec,
                     queue->params_.approx_now_usecs_getter) {
  // Starts from the second element of the tuple, which MaybeUpdateThreshold treats as the maximum.
  threshold_ = std::get<1>(dynamic_admctl_threshold_params_getter_());
}

void QoSQueue::DynamicAdmctlThresholdGetter::AddStat(int threshold, int64_t latency_usecs) {
  VLOG(1) << "Adding stat threshold: " << threshold << " latency_usecs: " << latency_usecs;
  latency_cache_.Insert(threshold, latency_usecs);
}

// Scales the threshold by ideal over measured latency and blends it with the current value. At 100
// slots, an ideal of 10000 usecs, a measured 20000 and a factor of 0.6, the result is 50 * 0.6 +
// 100 * 0.4 = 70. With a maximum change of 10 percent it would stop at 90.
void QoSQueue::DynamicAdmctlThresholdGetter::MaybeUpdateThreshold() {
  auto [min_threshold, max_threshold, ideal_latency_usecs] =
      dynamic_admctl_threshold_params_getter_();
  min_threshold = std::max(min_threshold, 1);
  max_threshold = std::max(max_threshold, 1);
  const double cur = threshold();
  double next = cur;
  // Null when there is no latency sample for the present threshold; the value then changes only if
  // the bounds require it.
  const int64_t* latency = latency_cache_.Lookup(threshold());
  if (latency_cache_.size() > 0 && cur > 0 && ideal_latency_usecs > 0 && latency) {
    const double s = FLAGS_qos_queue_dynamic_admctl_smoothing_factor;
    next = ideal_latency_usecs * cur / *latency * s + (1 - s) * cur;
    VLOG(1) << "cur_threshold = " << next << " previous threshold: " << cur
            << " current_lat: " << *latency << " ideal_lat: " << ideal_latency_usecs;
    const int pct = FLAGS_qos_queue_dynamic_admctl_max_change_percentage;
    if (pct > 0) {
      const double limit = pct * cur / 100;
      if (std::fabs(next - cur) > limit) next = next > cur ? cur + limit : cur - limit;
    }
  }
  // The fraction is cut off before clamping. The maximum is applied last, so it wins if the bounds
  // cross, and since both are at least 1 the threshold is too.
  threshold_ = std::min(max_threshold, std::max(min_threshold, static_cast<int>(next)));
}

void QoSQueue::DynamicAdmctlThresholdGetter::AlarmHandler() {
  const int64_t now = queue_->params_.approx_now_usecs_getter();
  const int64_t period =
      queue_->params_.qos_queue_dynamic_admctl_latency_calc_frequency_secs *
      WallTime::kNumUsecsInSec;
  const bool updated_before = last_update_usecs_ > 0;
  if (updated_before && now - last_update_usecs_ < period) {
    latency_cache_.PruneCacheInternal();
    return;
  }
  int64_t elapsed_usecs = updated_before ? now - last_update_usecs_ : period;
  // Capped at the statistics window because NumRequestsCompleted CHECKs that it is not asked for
  // more.
  elapsed_usecs =
      std::min(elapsed_usecs, queue_->params_.stats_window_secs * WallTime::kNumUsecsInSec);
  CHECK_GT(elapsed_usecs, 0);
  const int64_t elapsed_secs = elapsed_usecs / WallTime::kNumUsecsInSec;
  const int completed = queue_->NumRequestsCompleted(elapsed_secs);
  VLOG(1) << " num_requests_completed: " << completed << " elapse_usecs: " << elapsed_usecs;
  // At a threshold of 100 and 50 percent, 50 completions are needed; small thresholds still
  // require one.
  const int needed = std::max(
      1, threshold() * FLAGS_qos_queue_dynamic_admctl_min_num_completed_req_threshold_pct / 100);
  // Too few samples: last_update_usecs_ is left alone, so the next alarm tries again over a longer
  // span. The first update is let through whatever the count.
  if (completed < needed && updated_before) {
    latency_cache_.PruneCacheInternal();
    return;
  }
  last_update_usecs_ = now;
  int64_t latency = -1;
  int64_t throughput = -1;
  if (completed > 0) {
    latency = queue_->TotalExecutionTimeUsecs(elapsed_secs) / completed;
    throughput = completed * WallTime::kNumUsecsInSec / elapsed_usecs;
    // Storing positive latencies alone keeps the division in MaybeUpdateThreshold from meeting a
    // 0.
    if (latency > 0 && threshold() > 0) AddStat(threshold(), latency);
  }
  VLOG(1) << "Admctl threshold: " << threshold() << " latency: " << latency
          << " throughput: " << throughput;
  MaybeUpdateThreshold();
  latency_cache_.PruneCacheInternal();
}

// ---------------------------------------------------------------------------
// Statistics

void QoSQueue::ChangeBusyStatusLocked(bool busy) {
  if (busy) {
    busy_since_usecs_ = params_.approx_now_usecs_getter();
  } else {
    FlushAccumulatedBusyTimeLocked(&busy_since_usecs_, &q_busy_);
  }
}

// Records the span up to now and starts a new one there, so it serves both for going idle and for
// reading the percentage in the middle of a busy period.
void QoSQueue::FlushAccumulatedBusyTimeLocked(int64_t* busy_since_usecs, QoSWindowStat* stat) {
  const int64_t now = params_.approx_now_usecs_getter();
  // The span is [since, now): its last usec is now - 1, so a span ending on
  // an interval boundary stays in the intervals it covers.
  if (now > *busy_since_usecs) stat->AddTimeValue(now - *busy_since_usecs, now - 1);
  *busy_since_usecs = now;
}

// With a window of 300 seconds and a duration of 60, the window asked for ends 240 seconds after
// now and so begins 60 seconds before it.
int64_t QoSQueue::WindowTotalLocked(const QoSWindowStat& stat, int64_t duration_secs,
                                    int64_t end_offset_usecs) const {
  const int64_t now = params_.approx_now_usecs_getter() + end_offset_usecs;
  const int64_t window = stat.window_size_usecs();
  // Nothing is recorded after now: the whole window ending d seconds past
  // now holds just the last d seconds.
  return stat.Get(now + window - duration_secs * WallTime::kNumUsecsInSec, -1);
}

// Expects the lock held in shared mode. If requests are queued it comes back with the lock in
// exclusive mode, having let go of it in between, so callers must not rely on values read before
// the call.
int QoSQueue::BusyPctLocked(thread::ScopedSpinLocker* lock, const int* num_queued,
                            int64_t* busy_since_usecs, QoSWindowStat* stat,
                            int64_t duration_secs, const Principal* principal) const {
  // A duration below 1 stands for the whole window, which is how UpdateExportedMetrics asks for
  // it.
  if (duration_secs < 1) duration_secs = stat->window_size_usecs() / WallTime::kNumUsecsInSec;
  if (*num_queued > 0) {
    // Close the open busy span under the exclusive lock.
    lock->Unlock();
    lock->Lock(false);
    // The principal may have been removed while the lock was free.
    if (principal && !principal->owner_) return 0;
    // Read again through the pointer: the last request may have left in the meantime, and going
    // idle has then already recorded the span.
    if (*num_queued > 0) {
      const_cast<QoSQueue*>(this)->FlushAccumulatedBusyTimeLocked(busy_since_usecs, stat);
    }
  }
  // Busy spans are recorded as [since, now): the last d seconds end at now - 1.
  return static_cast<int>(WindowTotalLocked(*stat, duration_secs, -1) * 100 /
                          (duration_secs * WallTime::kNumUsecsInSec));
}

#define QOS_SHARED(expr)                          \
  thread::ScopedSpinLocker lock(&lock_, true);    \
  return expr

double QoSQueue::AvgQueueSize() const { QOS_SHARED(avg_queue_size_.value()); }
double QoSQueue::AvgNumExecuting() const { QOS_SHARED(avg_slots_executing_.value()); }
double QoSQueue::AvgNumPending() const { QOS_SHARED(avg_slots_pending_.value()); }
double QoSQueue::AvgNumSlotsPerRequest() const { QOS_SHARED(avg_slots_per_request_.value()); }
int64_t QoSQueue::AvgExecutionTimeUsecs() const {
  QOS_SHARED(static_cast<int64_t>(avg_execution_time_usecs_.value()));
}
int64_t QoSQueue::QueuingDelayUsecs() const {
  QOS_SHARED(static_cast<int64_t>(avg_queuing_delay_.value()));
}

int QoSQueue::NumRequestsCompleted(int64_t duration_secs) const {
  const int64_t duration_usecs = duration_secs * WallTime::kNumUsecsInSec;
  CHECK_LE(duration_usecs, num_requests_completed_stat_.window_size_usecs());
  QOS_SHARED(static_cast<int>(WindowTotalLocked(num_requests_completed_stat_, duration_secs)));
}

int64_t QoSQueue::TotalExecutionTimeUsecs(int64_t duration_secs) const {
  const int64_t duration_usecs = duration_secs * WallTime::kNumUsecsInSec;
  CHECK_LE(duration_usecs, execution_time_usecs_stat_.window_size_usecs());
  QOS_SHARED(WindowTotalLocked(execution_time_usecs_stat_, duration_secs));
}

double QoSQueue::TotalSlotsUsed(int64_t duration_secs) const {
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec, slots_used_stat_.window_size_usecs());
  QOS_SHARED(WindowTotalLocked(slots_used_stat_, duration_secs) / 1000.0);
}

#undef QOS_SHARED

int QoSQueue::QueueBusyPct(int64_t duration_secs) const {
  CHECK_LE(duration_secs * WallTime::kNumUsecsInSec, q_busy_.window_size_usecs());
  thread::ScopedSpinLocker lock(&lock_, true);
  auto* self = const_cast<QoSQueue*>(this);
  return BusyPctLocked(&lock, &num_queued_, &self->busy_since_usecs_, &self->q_busy_,
                       duration_secs, nullptr);
}

// Takes one sample of the current sizes for the averages of the queue and its principals. The lock
// is exclusive because the averages are changed.
void QoSQueue::UpdateQueueStats() {
  thread::ScopedSpinLocker lock(&lock_);
  avg_queue_size_.Add(num_queued_);
  avg_slots_executing_.Add(num_slots_executing_);
  avg_slots_pending_.Add(num_slots_pending_);
  for (auto& [name, principal] : principal_name_map_) principal->UpdateAveragesLocked();
}

// Holds no lock itself, since the getters lock one by one; the values may therefore stem from
// slightly different moments. Without a queue name there is no exporter and nothing is done.
void QoSQueue::UpdateExportedMetrics() {
  if (!metrics_exporter_) return;
  const double per_request = AvgNumSlotsPerRequest();
  // Converts slots to requests: an average of 12 executing slots at 3 per request makes 4. Before
  // the first dispatch the divisor is 0 and the result is set to 0.
  const double executing = per_request > 0 ? AvgNumExecuting() / per_request : 0;
  const misc::MetricsExporter::Labels& labels = metric_labels_;
  auto set = [&](const char* name, const std::string& help, double value) {
    metrics_exporter_->CreateOrGetGauge(name, help, labels)->Set(value);
  };
  set("queue_size", "Average number of requests that are executing and waiting in queue.",
      AvgQueueSize() + executing);
  set("queue_avg_num_requests_executing",
      "Average number of requests that are currently executing in queue.", executing);
  set("queueing_delay_usecs", "Queuing delay of the requests waiting in queue.",
      QueuingDelayUsecs());
  set("queue_busy_pct",
      StringPrintf("Percentage of time the queue has been busy in the last %ld usecs",
                   q_busy_.window_size_usecs()),
      QueueBusyPct(0));
  set("queue_avg_req_exec_time_usecs", "Average execution time for a request in the queue.",
      AvgExecutionTimeUsecs());
}

int QoSQueue::num_queued() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_queued_;
}

double QoSQueue::num_slots_pending() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_slots_pending_;
}

double QoSQueue::num_slots_executing() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_slots_executing_;
}

int QoSQueue::num_requests_executing() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_requests_executing_;
}

}  // namespace tarvex::qos
