#include "util/qos/qos_queue.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <utility>

DEFINE_double(qos_queue_execution_time_smoothing_factor, 0.74,
              "Factor used to exponentially smooth the execution time used in SFQ algorithm for "
              "QoS queue.");
DEFINE_bool(qos_queue_sfq_slot_occupancy_in_resource_usage_enabled, true,
            "Take into account the number of slots the request is occupying while charging the "
            "principal for resource usage.");

namespace tarvex::qos {
namespace {

constexpr double kSlotTolerance = 1e-6;
constexpr int64_t kPrincipalBusyWindowSecs = 300;

bool DefinitelyGreater(double a, double b) { return a - b >= kSlotTolerance; }

// Subtracts 'delta' from '*total', snapping a remainder within the tolerance
// to exactly 0.
void SubtractSlots(double* total, double delta) {
  *total -= delta;
  if (std::fabs(*total) < kSlotTolerance) *total = 0;
}

// A statistic over 'window_secs' in at least 60 intervals.
SlidingWindowStat WindowStat(int window_secs) {
  return SlidingWindowStat(window_secs * int64_t{1000000}, std::max(window_secs, 60));
}

void RunClosures(std::list<std::function<void()>>* closures) {
  for (auto& cb : *closures) cb();
  closures->clear();
}

}  // namespace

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
      p_busy_(busy_window_secs * 1000000, 60) {
  // The queue is reached through a weak reference: once it is gone (or being
  // destroyed) no lock is obtained. The locker keeps the queue alive until
  // it has released the lock.
  std::weak_ptr<QoSQueue> weak_owner = owner->weak_from_this();
  lock_getter_ = [weak_owner](bool exclusive) -> LockPtr {
    std::shared_ptr<QoSQueue> q = weak_owner.lock();
    if (!q) return nullptr;
    thread::SpinLock* lock = &q->lock_;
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
  group_request_lists_.resize(1);
}

QoSQueue::Principal::~Principal() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

QoSQueue::Principal::LockPtr QoSQueue::Principal::LockOwner(bool exclusive) const {
  if (callback_muter_.CallbacksMuted()) return nullptr;
  return lock_getter_(exclusive);
}

void QoSQueue::Principal::AddRequest(Request::Ptr request, int64_t now,
                                     int deadlock_equivalence_group_id) {
  LockPtr lock = LockOwner(true);
  if (!lock || !owner_ ||
      deadlock_equivalence_group_id >=
          static_cast<int>(owner_->deadlock_equivalence_group_map_.size())) {
    LOG(INFO) << "AddRequest"
              << " invoked on an already removed principal or invalid deadlock equivalence group.";
    lock.reset();
    if (request && request->drop_cb) request->drop_cb();
    return;
  }
  CHECK(request);
  if (request->has_rpc_id) ++owner_->rpc_id_map_[request->rpc_id];

  const int size = static_cast<int>(group_request_lists_.size());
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
  entry.arrival_iter = std::prev(arrival_group_list_.end());
  if (request->progress_cb) {
    entry.progress_iter = progress_list_.insert(progress_list_.end(), &entry);
  } else {
    entry.progress_iter = progress_list_.end();
  }

  ++num_queued_;
  ++owner_->num_queued_;
  owner_->num_slots_pending_ += ScaledNumSlots(*request);

  if (owner_->num_queued_ == 1) owner_->QueueBecameBusyLocked(now);
  if (num_queued_ == 1) {
    busy_since_usecs_ = now;
    CHECK(!is_runnable_);
    UpdateStartTagLocked();
    MakeRunnableLocked();
  }
  if (deadlock_equivalence_group_id >= 0 && list.size() == 1) {
    CHECK(owner_->deadlock_equivalence_group_runnable_set_array_[deadlock_equivalence_group_id]
              .insert(this)
              .second);
  }
  lock.reset();
  maybe_execute_cb_(now);
}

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
    is_runnable_ = false;
    MakeRunnableLocked();
  }
}

void QoSQueue::Principal::Remove() { RemoveInternal(nullptr); }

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

void QoSQueue::Principal::RemoveInternalLocked(std::list<std::function<void()>>* closures) {
  auto iter = owner_->principal_name_map_.find(name_);
  CHECK(iter != owner_->principal_name_map_.end());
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
      SubtractSlots(&owner_->num_slots_pending_, ScaledNumSlots(r));
      if (r.drop_cb) closures->push_back(std::move(entry.request->drop_cb));
    }
    list.clear();
    if (had_requests && index != last) {
      CHECK(owner_->deadlock_equivalence_group_runnable_set_array_[index].erase(this));
    }
  }

  double ghost_slots = 0;
  for (const GhostRequest& g : ghost_requests_) ghost_slots += g.slots;
  owner_->num_requests_executing_ -= static_cast<int>(ghost_requests_.size());
  SubtractSlots(&owner_->num_slots_executing_, ghost_slots);
  if (owner_->num_slots_executing_ < 0) owner_->num_slots_executing_ = 0;

  arrival_group_list_.clear();
  progress_list_.clear();

  owner_->num_queued_ -= num_queued_;
  CHECK_GE(owner_->num_queued_, 0);
  if (owner_->num_queued_ == 0 && num_queued_ > 0) {
    owner_->QueueBecameIdleLocked(owner_->params_.approx_now_usecs_getter());
  }
  num_queued_ = 0;
  owner_ = nullptr;
}

void QoSQueue::Principal::UpdateStartTagLocked() {
  const bool was_runnable = is_runnable_;
  const bool was_standby = has_ghost_requests();
  if (was_runnable) CHECK(owner_->runnable_set_.erase(this));
  if (was_standby) CHECK(owner_->standby_set_.erase(this));
  if (pstate_->num_runnable == 0 && pstate_->num_standby == 0) {
    pstate_->virtual_time = pstate_->max_finish_tag;
  }
  start_tag_ = std::max(finish_tag_, pstate_->virtual_time);
  if (was_runnable) CHECK(owner_->runnable_set_.insert(this).second);
  if (was_standby) CHECK(owner_->standby_set_.insert(this).second);
}

void QoSQueue::Principal::ChargeLocked() {
  const QoSQueue::Params& params = owner_->params_;
  double cost = std::max(avg_execution_time_usecs_.value(), 1.0);
  if (params.max_execution_time_charge_msecs > 0) {
    cost = std::min(cost, params.max_execution_time_charge_msecs * 1000.0);
  }
  if (params.charge_by_request_count) cost = 1.0;
  if (FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled) {
    cost *= avg_slots_per_request_.value();
  }
  finish_tag_ = start_tag_ + cost / ScaledWeight();
  pstate_->max_finish_tag = std::max(pstate_->max_finish_tag, finish_tag_);
}

void QoSQueue::Principal::MakeRunnableLocked() {
  is_runnable_ = true;
  ++pstate_->num_runnable;
  CHECK(owner_->runnable_set_.insert(this).second);
  if (DefinitelyGreater(ScaledMinNumExecuting(), num_slots_executing_)) {
    CHECK(owner_->runnable_set_unsatisfied_num_executing_constraint_.insert(this).second);
  }
}

double QoSQueue::Principal::GetNextRequestSlotsLocked() const {
  CHECK(!arrival_group_list_.empty());
  const int group = arrival_group_list_.front();
  const RequestList& list = group < 0 ? group_request_lists_.back() : group_request_lists_[group];
  CHECK(!list.empty());
  return ScaledNumSlots(*list.front().request);
}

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

#undef QOS_SNAPSHOT

// ---------------------------------------------------------------------------
// QoSQueue

QoSQueue::QoSQueue(std::shared_ptr<thread::ClosureRunner> ed, CapacityGetter capacity_getter,
                   Params params,
                   DynamicAdmctlThresholdParamsGetter dynamic_admctl_threshold_params_getter)
    : ed_(std::move(ed)),
      capacity_getter(std::move(capacity_getter)),
      params_(std::move(params)),
      dynamic_admctl_threshold_params_getter_(dynamic_admctl_threshold_params_getter),
      random_(ACMRandom::HostnamePidTimeSeed()),
      avg_slots_per_request_(FLAGS_qos_queue_execution_time_smoothing_factor),
      avg_execution_time_usecs_(FLAGS_qos_queue_execution_time_smoothing_factor),
      num_requests_completed_stat_(WindowStat(params_.stats_window_secs)),
      execution_time_usecs_stat_(WindowStat(params_.stats_window_secs)),
      slots_used_stat_(WindowStat(params_.stats_window_secs)),
      q_busy_(WindowStat(params_.stats_window_secs)) {
  CHECK(ed_);
  CHECK(params_.approx_now_usecs_getter);
  CHECK(params_.enable_ghost_requests_getter);
  CHECK_GE(params_.principal_cache_max_size, 0);
  if (params_.principal_cache_max_size > 0) {
    principal_cache_ = std::make_shared<PrincipalCache>(params_.principal_cache_max_size, 0);
  }
  if (!this->capacity_getter) CHECK(dynamic_admctl_threshold_params_getter);
  if (!params_.queue_name.empty()) metric_labels_["queue_name"] = params_.queue_name;
}

QoSQueue::~QoSQueue() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  if (alarm_id_ >= 0) ed_->Cancel(alarm_id_);
  if (ghost_request_alarm_id_ >= 0) ed_->Cancel(ghost_request_alarm_id_);
  lock_.ExclusiveAcquire();
  while (!principal_name_map_.empty()) {
    PrincipalPtr principal = principal_name_map_.begin()->second;
    lock_.Release();
    principal->RemoveInternal(this);
    lock_.ExclusiveAcquire();
  }
  lock_.Release();
}

QoSQueue::PrincipalPtr QoSQueue::AddPrincipal(const std::string& name, int priority, int weight,
                                              int64_t id, double min_num_executing,
                                              bool ignore_if_already_exists, int scale) {
  CHECK_GT(weight, 0);
  CHECK_GE(priority, 0);
  std::list<std::function<void()>> closures;
  PrincipalPtr principal;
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

void QoSQueue::MaybeExecuteRequests(int64_t /*now_usecs*/) {
  // Dispatch comes with the admission loop; until then requests stay queued.
}

void QoSQueue::QueueBecameBusyLocked(int64_t now_usecs) { busy_since_usecs_ = now_usecs; }

void QoSQueue::QueueBecameIdleLocked(int64_t now_usecs) {
  if (now_usecs > busy_since_usecs_) q_busy_.AddTimeValue(now_usecs - busy_since_usecs_, now_usecs);
  busy_since_usecs_ = 0;
}

int QoSQueue::num_queued() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_queued_;
}

double QoSQueue::num_slots_pending() const {
  thread::ScopedSpinLocker lock(&lock_, true);
  return num_slots_pending_;
}

}  // namespace tarvex::qos
