// QoSQueue: a weighted-fair admission queue. Work arrives as Requests, each
// owned by a Principal (one client of the queue). The queue admits requests
// while their slots fit under the admission capacity (fixed, or following
// measured latency), choosing principals by priority first (larger first),
// then by start-time fair queuing tags, or by a lottery over weights when SFQ
// is off. On top: deadlock-equivalence groups, a per-principal minimum of
// executing slots, requests that hold back their principal's later ones,
// ghost requests, progress notifications and statistics (exported as
// metrics when the queue has a name).
//
// Threads: every method may be called from any thread. One reader-writer
// SpinLock guards all queue and principal state; mutations take it
// exclusively, lookups and statistics shared. Closures handed back to callers
// (drop_cb, progress_cb, dispatch closures) always run after the lock is
// released, so they may call back into the queue: drop_cbs of removed
// principals on the calling thread; dispatch closures, drop_cbs of
// timed-out requests (the last one of a pass through ExecuteOrAdd, which may
// run it inline) and progress_cbs on the event driver. A dispatched
// request's work calls its finished callback exactly once, from any thread.
//
// Clocks: bookkeeping reads params.approx_now_usecs_getter; dispatch,
// completion and the alarms read params.now_usecs_getter (monotonic; empty:
// the same approximate clock). Neither is the wall clock, so the op
// context's or a fake runner's clock drives the whole queue.
//
// Callbacks on removal and destruction: requests queued at a principal's
// removal (Remove, cache eviction, destruction of the queue) are dropped
// through their drop_cb after the lock is released; its executing requests
// still complete into the queue. Destroying a Principal that is still queued
// elsewhere runs none of its drop_cbs. The queue and each principal mute
// their CallbackMuter before destruction and wait for callbacks running on
// other threads: after that, finished and release callbacks and the alarms
// do nothing (a dispatch closure already handed to the event driver still
// runs its request). A principal outliving its queue never touches it: every later
// operation logs and does nothing.
//
// The queue must be created with std::make_shared (principals reach it
// through a weak reference).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "open_util/base/lru_cache.h"
#include "open_util/base/random.h"
#include "open_util/base/stats.h"
#include "open_util/net/protorpc.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::misc {
class MetricsExporter;
}

namespace tarvex::qos {

class QoSQueueTestPeer;

// A sliding-window statistic that knows its window.
class QoSWindowStat : public SlidingWindowStat {
 public:
  QoSWindowStat(int64_t window_usecs, int32_t num_intervals)
      : SlidingWindowStat(window_usecs, num_intervals), window_size_usecs_(window_usecs) {}
  int64_t window_size_usecs() const { return window_size_usecs_; }

 private:
  int64_t window_size_usecs_;
};

class QoSQueue : public std::enable_shared_from_this<QoSQueue> {
 public:
  using Ptr = std::shared_ptr<QoSQueue>;
  using CapacityGetter = std::function<int()>;
  // (minimum threshold, maximum threshold, ideal latency in usecs).
  using DynamicAdmctlThresholdParamsGetter = std::function<std::tuple<int, int, int64_t>()>;

  struct Params {
    bool use_sfq = true;
    bool internal_sampling_enabled = false;
    int stats_window_secs = 300;
    int principal_cache_max_size = 0;
    bool charge_by_request_count = true;
    std::function<bool()> enable_ghost_requests_getter = [] { return false; };
    int ghost_request_lifetime_msecs = 100;
    int64_t max_execution_time_charge_msecs = 1000;
    int64_t min_progress_notification_interval_msecs = 10000;
    std::function<int64_t()> approx_now_usecs_getter;
    int qos_queue_dynamic_admctl_latency_calc_frequency_secs = 60;
    std::string queue_name;
    // Monotonic usecs for dispatch, completion and the alarms (a finer clock
    // than approx_now_usecs_getter may go here); empty: that one.
    std::function<int64_t()> now_usecs_getter;
  };

  // One unit of work, built by the submitter.
  struct Request {
    using Ptr = std::shared_ptr<Request>;
    // Once dispatched, the principal's later requests wait until this
    // request's release callback runs.
    bool hold_until_released = false;
    // (finished, release): called on the event driver to execute the
    // request. The work calls 'finished' exactly once when it is done (a
    // second call is ignored); 'release' is empty unless
    // hold_until_released. Empty: the request finishes at once.
    std::function<void(std::function<void()>, std::function<void()>)> execute_cb;
    // When set and true at dispatch, the request is dropped instead.
    std::function<bool()> timed_out_getter;
    bool has_rpc_id = false;
    net::ProtoRpcId rpc_id;
    // Run instead of execute_cb when the request is dropped.
    std::function<void()> drop_cb;
    // Run for each progress notification while queued.
    std::function<void()> progress_cb;
    // Slots before scaling; at least 1e-6 (smaller requests are dropped).
    double num_slots = 1.0;
  };

  // Shared by the principals of one priority.
  struct PriorityState {
    int refcount = 0;
    double virtual_time = 0;
    double max_finish_tag = 0;
    int num_runnable = 0;
    int num_standby = 0;
  };

  class Principal;
  using PrincipalPtr = std::shared_ptr<Principal>;

  // Larger priority first, then smaller start tag, then lower address.
  struct PrincipalComparator {
    bool operator()(const Principal* a, const Principal* b) const;
  };

  // Capacity a principal keeps charged after its last request finished.
  struct GhostRequest {
    double slots = 0;
    int64_t start_usecs = 0;
  };

  // The admission capacity when no capacity getter is given: moves the
  // threshold towards the ideal latency, from latencies measured at earlier
  // thresholds. AlarmHandler runs on the queue's alarm without the queue's
  // lock; threshold() may be read from any thread.
  class DynamicAdmctlThresholdGetter {
   public:
    DynamicAdmctlThresholdGetter(QoSQueue* queue, DynamicAdmctlThresholdParamsGetter getter);

    int threshold() const { return threshold_.load(std::memory_order_relaxed); }
    void AddStat(int threshold, int64_t latency_usecs);
    void MaybeUpdateThreshold();
    void AlarmHandler();

   private:
    using LatencyCache = LRUCache<int, int64_t>;

    QoSQueue* queue_;
    DynamicAdmctlThresholdParamsGetter dynamic_admctl_threshold_params_getter_;
    LatencyCache latency_cache_;
    std::atomic<int> threshold_{-1};
    int64_t last_update_usecs_ = -1;
  };

  class Principal {
   public:
    ~Principal();

    // Queues 'request' at time 'now' (usecs) in deadlock-equivalence group
    // 'group' (negative: none). On a removed principal, an unknown group or
    // fewer than 1e-6 slots the request's drop_cb runs on the calling thread.
    void AddRequest(Request::Ptr request, int64_t now, int deadlock_equivalence_group_id);
    // min_num_executing < 0 and scale <= 0 keep the current values. Tags are
    // not recomputed.
    void ChangeAttributes(int priority, int weight, double min_num_executing, int scale);
    // Removes the principal from its queue, dropping its queued requests.
    void Remove();
    // Lets the requests parked behind a hold_until_released request run, up
    // to and including the next one that holds again.
    void ReleaseHeldExecution();

    const std::string& name() const { return name_; }
    int64_t id() const { return id_; }

    // Averages (0 once removed).
    double AvgQueueSize() const;
    double AvgNumExecuting() const;
    double AvgNumSlotsPerRequest() const;
    int64_t AvgExecutionTimeUsecs() const;
    int64_t QueuingDelayUsecs() const;
    // Totals of the last 'duration_secs' (fatal beyond the window; 0 once
    // removed). BusyPct: duration_secs < 1 is the whole window.
    int NumRequestsCompleted(int64_t duration_secs) const;
    int64_t TotalExecutionTimeUsecs(int64_t duration_secs) const;
    double TotalSlotsUsed(int64_t duration_secs) const;
    int BusyPct(int64_t duration_secs) const;

    // Snapshot accessors (take the queue's lock shared while it lives).
    int priority() const;
    int weight() const;
    int scale() const;
    double min_num_executing() const;
    double start_tag() const;
    double finish_tag() const;
    int num_queued() const;
    bool is_runnable() const;
    bool removed() const;
    double num_slots_executing() const;
    int num_requests_executing() const;
    int num_ghost_requests() const;

   private:
    friend class QoSQueue;
    friend class QoSQueueTestPeer;
    friend struct PrincipalComparator;

    struct RequestListEntry {
      Request::Ptr request;
      int64_t enqueue_usecs = 0;
      int64_t last_progress_notification_usecs = 0;
      // Scaled slots added to the queue's pending total at submission.
      double pending_slots = 0;
      std::list<int>::iterator arrival_iter;
      std::list<RequestListEntry*>::iterator progress_iter;
    };
    using RequestList = std::list<RequestListEntry>;
    using LockPtr = std::shared_ptr<thread::ScopedSpinLocker>;

    Principal(QoSQueue* owner, std::string name, int64_t id, int priority, int weight,
              std::shared_ptr<PriorityState> pstate, double min_num_executing, int scale,
              int64_t busy_window_secs);

    void RemoveInternal(QoSQueue* queue);
    void RemoveInternalLocked(std::list<std::function<void()>>* closures);
    void UpdateStartTagLocked();
    void ChargeLocked();
    void MakeRunnableLocked();
    double GetNextRequestSlotsLocked() const;
    // Takes the next request (of 'group', or in arrival order when
    // negative); empty when check_capacity and it does not fit.
    // '*pending_slots': what the request added to the pending total.
    Request::Ptr FetchRequestLocked(int64_t now, bool for_min, int group, double capacity,
                                    bool check_capacity, int* request_group,
                                    double* pending_slots);
    // The completion of one dispatch, principal side; true when the
    // principal is left below its minimum of executing slots.
    bool CompleteRequestLocked(double slots, bool regular, int64_t start, int64_t end);
    void AddGhostRequestLocked(int64_t now);
    void CancelGhostRequestsLocked(double slots);
    void GetProgressCbListLocked(std::vector<std::function<void()>>* cbs);
    void ChangePrincipalBusyStatusLocked(bool busy);
    void UpdateAveragesLocked();
    LockPtr LockOwner(bool exclusive) const;
    // The window total of 'stat' over the last 'duration_secs', or 0.
    int64_t WindowTotal(const QoSWindowStat& stat, int64_t duration_secs) const;

    int ScaledWeight() const { return weight_ * scale_; }
    double ScaledNumSlots(const Request& r) const { return scale_ * r.num_slots; }
    double ScaledMinNumExecuting() const { return scale_ * min_num_executing_; }
    bool has_ghost_requests() const { return !ghost_requests_.empty(); }

    thread::CallbackMuter callback_muter_;
    QoSQueue* owner_;
    std::string name_;
    int64_t id_;
    std::function<LockPtr(bool)> lock_getter_;
    std::function<void(int64_t)> maybe_execute_cb_;
    std::function<void(std::function<void()>, bool)> run_cb_;
    bool is_runnable_ = false;
    std::deque<RequestList> group_request_lists_;
    std::list<int> arrival_group_list_;
    std::list<RequestListEntry*> progress_list_;
    std::list<GhostRequest> ghost_requests_;
    int num_queued_ = 0;
    ExponentialSmoother avg_queue_size_{0.74};
    ExponentialSmoother avg_slots_executing_{0.74};
    ExponentialSmoother avg_queuing_delay_{0.74};
    int priority_;
    int weight_;
    std::shared_ptr<PriorityState> pstate_;
    double start_tag_ = 0;
    double finish_tag_ = 0;
    bool execution_held_ = false;
    std::list<std::pair<std::function<void()>, bool>> held_executions_;
    double min_num_executing_;
    double num_slots_executing_ = 0;
    int num_requests_executing_ = 0;
    int scale_;
    ExponentialSmoother avg_slots_per_request_;
    ExponentialSmoother avg_execution_time_usecs_;
    QoSWindowStat num_requests_completed_stat_;
    QoSWindowStat execution_time_usecs_stat_;
    QoSWindowStat slots_used_stat_;
    QoSWindowStat p_busy_;
    int64_t busy_since_usecs_ = 0;
  };

  // 'ed' runs alarms and dispatched requests. With an empty
  // 'capacity_getter' the capacity follows measured latency within the
  // bounds 'dynamic_admctl_threshold_params_getter' gives. Runs the periodic
  // alarm once before it returns; the alarm re-arms itself on 'ed'.
  QoSQueue(std::shared_ptr<thread::ClosureRunner> ed, CapacityGetter capacity_getter, Params params,
           DynamicAdmctlThresholdParamsGetter dynamic_admctl_threshold_params_getter = nullptr);
  ~QoSQueue();

  QoSQueue(const QoSQueue&) = delete;
  QoSQueue& operator=(const QoSQueue&) = delete;

  // Fatal on weight <= 0, priority < 0, or a known name unless
  // 'ignore_if_already_exists' (then the existing principal comes back
  // unchanged). id < 0: no id. scale is at least 1.
  PrincipalPtr AddPrincipal(const std::string& name, int priority, int weight, int64_t id,
                            double min_num_executing, bool ignore_if_already_exists = false,
                            int scale = 1);
  PrincipalPtr LookupPrincipal(int64_t id) const;
  PrincipalPtr LookupPrincipal(const std::string& name) const;
  std::vector<std::string> ListAllPrincipals() const;
  // Ids are 0, 1, 2 ... in registration order; a known name keeps its id.
  int AddDeadlockEquivalenceGroup(const std::string& name);

  // Dispatches whatever may run at 'now_usecs' (ghost preemption, fair
  // share, deadlock resolution, minimum executing).
  void MaybeExecuteRequests(int64_t now_usecs);
  // The periodic alarm: sampling, deadlock checks, progress notifications,
  // the dynamic threshold and the exported metrics.
  void AlarmHandler();
  void MaybeDeliverProgressNotfication();

  // The capacity in slots; read without the lock.
  int AdmctlThresholdSlots() const;

  // Averages.
  double AvgQueueSize() const;
  double AvgNumExecuting() const;
  double AvgNumPending() const;
  double AvgNumSlotsPerRequest() const;
  int64_t AvgExecutionTimeUsecs() const;
  int64_t QueuingDelayUsecs() const;
  // Totals of the last 'duration_secs' (fatal beyond the window).
  // QueueBusyPct: duration_secs < 1 is the whole window.
  int NumRequestsCompleted(int64_t duration_secs) const;
  int64_t TotalExecutionTimeUsecs(int64_t duration_secs) const;
  double TotalSlotsUsed(int64_t duration_secs) const;
  int QueueBusyPct(int64_t duration_secs) const;
  void UpdateQueueStats();
  void UpdateExportedMetrics();

  int num_queued() const;
  double num_slots_pending() const;
  double num_slots_executing() const;
  int num_requests_executing() const;

 private:
  friend class Principal;
  friend class QoSQueueTestPeer;

  using PrincipalSet = std::set<Principal*, PrincipalComparator>;
  using PrincipalCache = LRUCache<std::string, PrincipalPtr>;
  using Closures = std::vector<std::function<void()>>;

  void RemovePrunedPrincipalsLocked(PrincipalCache::KeyValueList* pruned,
                                    std::list<std::function<void()>>* closures);
  std::pair<std::function<void()>, Request::Ptr> MaybeExecuteRequestsHelperLocked(
      int64_t now, Principal* principal, bool for_min, int group, double capacity,
      bool check_capacity);
  std::function<void()> MakeDispatchClosure(Principal* principal, Request* request, double slots,
                                            bool regular, int executing_group);
  void RequestCompleted(double slots, bool regular, int group, Principal* principal,
                        const std::function<void(int64_t, int64_t, bool*)>& completion_check,
                        int64_t start_usecs);
  void ChargeStandbyPrincipalsLocked(int64_t now);
  void MaybeScheduleGhostRequestAlarmLocked();
  void GhostRequestAlarmHandler();
  void ChangeBusyStatusLocked(bool busy);
  void FlushAccumulatedBusyTimeLocked(int64_t* busy_since_usecs, QoSWindowStat* stat);
  int64_t NowUsecs() const;
  // The window total of 'stat' over the 'duration_secs' that end
  // 'end_offset_usecs' after now; lock held.
  int64_t WindowTotalLocked(const QoSWindowStat& stat, int64_t duration_secs,
                            int64_t end_offset_usecs = 0) const;
  // Busy percentage of 'stat' (the queue's or a principal's) over
  // 'duration_secs'; '*lock' is held shared and may be retaken.
  int BusyPctLocked(thread::ScopedSpinLocker* lock, const int* num_queued,
                    int64_t* busy_since_usecs, QoSWindowStat* stat, int64_t duration_secs,
                    const Principal* principal) const;

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<thread::ClosureRunner> ed_;
  CapacityGetter capacity_getter;
  Params params_;
  ACMRandom random_;
  int64_t alarm_id_ = -1;
  int64_t alarm_count_ = 0;
  int64_t ghost_request_alarm_id_ = -1;
  mutable thread::SpinLock lock_{"qos_queue"};
  std::unordered_map<std::string, PrincipalPtr> principal_name_map_;
  std::unordered_map<int64_t, PrincipalPtr> principal_id_map_;
  std::unordered_map<std::string, int> deadlock_equivalence_group_map_;
  double num_slots_executing_ = 0;
  double num_slots_pending_ = 0;
  int num_requests_executing_ = 0;
  int num_queued_ = 0;
  int64_t last_progress_usecs_ = 0;
  std::deque<int> deadlock_equivalence_group_num_executing_;
  ExponentialSmoother avg_queue_size_{0.74};
  ExponentialSmoother avg_slots_executing_{0.74};
  ExponentialSmoother avg_slots_pending_{0.74};
  ExponentialSmoother avg_queuing_delay_{0.74};
  ExponentialSmoother avg_slots_per_request_;
  ExponentialSmoother avg_execution_time_usecs_;
  QoSWindowStat num_requests_completed_stat_;
  QoSWindowStat execution_time_usecs_stat_;
  QoSWindowStat slots_used_stat_;
  QoSWindowStat q_busy_;
  int64_t busy_since_usecs_ = 0;
  std::unordered_map<net::ProtoRpcId, int, net::ProtoRpc::ProtoRpcIdHasher,
                     net::ProtoRpc::ProtoRpcIdComparator>
      rpc_id_map_;
  PrincipalSet runnable_set_;
  PrincipalSet standby_set_;
  int64_t last_ghost_charge_usecs_ = 0;
  std::unordered_set<Principal*> runnable_set_unsatisfied_num_executing_constraint_;
  std::deque<std::unordered_set<Principal*>> deadlock_equivalence_group_runnable_set_array_;
  std::unordered_map<int, std::shared_ptr<PriorityState>> priority_map_;
  std::shared_ptr<PrincipalCache> principal_cache_;
  std::shared_ptr<DynamicAdmctlThresholdGetter> dynamic_admctl_threshold_getter_;
  std::shared_ptr<misc::MetricsExporter> metrics_exporter_;
  std::map<std::string, std::string> metric_labels_;
};

}  // namespace tarvex::qos
