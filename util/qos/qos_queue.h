// QoSQueue: a weighted-fair admission queue. Work arrives as Requests, each
// owned by a Principal (one client of the queue). Principals are served by
// priority first (larger first), then by start-time fair queuing tags, or by
// a lottery over weights when SFQ is off.
//
// Threads: every method may be called from any thread. One reader-writer
// SpinLock guards all queue and principal state; mutations take it
// exclusively, lookups shared. Closures handed back to callers (drop_cb,
// dispatch closures) always run after the lock is released, on the calling
// thread, so they may call back into the queue.
//
// Callbacks on removal and destruction: requests queued at a principal's
// removal (Remove, cache eviction, destruction of the queue) are dropped
// through their drop_cb after the lock is released. Destroying a Principal
// that is still queued elsewhere runs none of its drop_cbs. The queue and
// each principal mute their CallbackMuter before destruction and wait for
// callbacks running on other threads. A principal outliving its queue never
// touches it: every later operation logs and does nothing.
//
// The queue must be created with std::make_shared (principals reach it
// through a weak reference).
#pragma once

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
#include <vector>

#include "open_util/base/lru_cache.h"
#include "open_util/base/random.h"
#include "open_util/base/stats.h"
#include "open_util/net/protorpc.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::qos {

class QoSQueueTestPeer;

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
  };

  // One unit of work, built by the submitter.
  struct Request {
    using Ptr = std::shared_ptr<Request>;
    // Once dispatched, the principal's later requests wait until this
    // request's release callback runs.
    bool hold_until_released = false;
    // (done, release): called to execute the request.
    std::function<void(std::function<void()>, std::function<void()>)> execute_cb;
    // When set and true at dispatch, the request is dropped instead.
    std::function<bool()> timed_out_getter;
    bool has_rpc_id = false;
    net::ProtoRpcId rpc_id;
    // Run instead of execute_cb when the request is dropped.
    std::function<void()> drop_cb;
    // Run for each progress notification while queued.
    std::function<void()> progress_cb;
    // Slots before scaling.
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

  struct GhostRequest {
    double slots = 0;
    int64_t start_usecs = 0;
  };

  class Principal {
   public:
    ~Principal();

    // Queues 'request' at time 'now' (usecs) in deadlock-equivalence group
    // 'group' (negative: none). On a removed principal or an unknown group
    // the request's drop_cb runs on the calling thread.
    void AddRequest(Request::Ptr request, int64_t now, int deadlock_equivalence_group_id);
    // min_num_executing < 0 and scale <= 0 keep the current values. Tags are
    // not recomputed.
    void ChangeAttributes(int priority, int weight, double min_num_executing, int scale);
    // Removes the principal from its queue, dropping its queued requests.
    void Remove();

    const std::string& name() const { return name_; }
    int64_t id() const { return id_; }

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

   private:
    friend class QoSQueue;
    friend class QoSQueueTestPeer;
    friend struct PrincipalComparator;

    struct RequestListEntry {
      Request::Ptr request;
      int64_t enqueue_usecs = 0;
      int64_t last_progress_notification_usecs = 0;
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
    LockPtr LockOwner(bool exclusive) const;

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
    SlidingWindowStat num_requests_completed_stat_;
    SlidingWindowStat execution_time_usecs_stat_;
    SlidingWindowStat slots_used_stat_;
    SlidingWindowStat p_busy_;
    int64_t busy_since_usecs_ = 0;
  };

  // 'ed' runs alarms and dispatched requests. With an empty
  // 'capacity_getter' the capacity follows measured latency within the
  // bounds 'dynamic_admctl_threshold_params_getter' gives.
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

  // Chooses and dispatches runnable requests that fit.
  void MaybeExecuteRequests(int64_t now_usecs);

  int num_queued() const;
  double num_slots_pending() const;

 private:
  friend class Principal;
  friend class QoSQueueTestPeer;

  using PrincipalSet = std::set<Principal*, PrincipalComparator>;
  using PrincipalCache = LRUCache<std::string, PrincipalPtr>;

  void RemovePrunedPrincipalsLocked(PrincipalCache::KeyValueList* pruned,
                                    std::list<std::function<void()>>* closures);
  void QueueBecameBusyLocked(int64_t now_usecs);
  void QueueBecameIdleLocked(int64_t now_usecs);

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<thread::ClosureRunner> ed_;
  CapacityGetter capacity_getter;
  Params params_;
  DynamicAdmctlThresholdParamsGetter dynamic_admctl_threshold_params_getter_;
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
  SlidingWindowStat num_requests_completed_stat_;
  SlidingWindowStat execution_time_usecs_stat_;
  SlidingWindowStat slots_used_stat_;
  SlidingWindowStat q_busy_;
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
  std::map<std::string, std::string> metric_labels_;
};

}  // namespace tarvex::qos
