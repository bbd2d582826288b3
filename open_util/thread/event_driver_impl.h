// Internal to the event driver: its state and the pieces its files share.
// Include only from open_util/thread/event_driver*.cc.
#pragma once

#include <sys/epoll.h>
#include <sys/signalfd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_id.h"

DECLARE_bool(event_driver_determine_running_threads_dynamically);

namespace tarvex::thread {

class ThreadPool;
class Trigger;

// What the worker that moves delayed closures into the set, pops them and
// deals them out reads and writes comes first: pool blocks are line-aligned
// and the reference counts take less than half a line, so those fields
// span two lines that the adder wrote, not four.
struct EventDriver::EventState {
  ~EventState() {
    if (on_destroy) on_destroy();
  }
  int64_t deadline_usecs = 0;
  int64_t event_id = -1;
  // While on the stack of queued delayed closures: the next entry. While on
  // that stack or in the set: a reference to itself that keeps it alive.
  EventState* next_queued = nullptr;
  int32_t delay_msecs = 0;
  // Under future_events_lock_: whether the event has an entry in
  // future_event_set_, and whether that entry is a cancelled one, left for
  // the pop or the next compaction to drop.
  bool in_set = false;
  bool cancelled_in_set = false;
  bool track_stats = false;
  std::shared_ptr<EventState> queued_self;
  Component* component = nullptr;
  int64_t enqueue_usecs = 0;
  Function<void()> func;
  int64_t component_generation = 0;
  std::atomic<int32_t> state{0};
  std::function<void()> on_destroy;
};

// The driver's state and its work. The public methods of EventDriver and
// its components forward here; a null component means the default one. All
// of the driver's words sit in this one object, so a method reaches any of
// them from its own `this`.
class EventDriver::Impl {
 public:
  Impl(EventDriver* owner, int num_threads, int desired_running_workers);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int64_t AddUnique(Function<void()> fn, int delay_msecs, Component* component);
  void ExecuteOrAddUnique(Function<void()> fn, Component* component);
  int Cancel(int64_t id);
  bool IsWorkerThread(ThreadId id = ThreadId::Self());
  bool StackExceedsThreshold(int percent);
  std::pair<int, bool> MaxConcurrency() const { return {num_workers_.load(), true}; }
  void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb,
                          Component* component);
  void UnregisterDescriptor(int fd);
  void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb,
                      Component* component);
  void UnregisterSignal(int signo);
  void Listen(const std::function<void()>& start_fn);
  void UnblockListen(int level, uint64_t thread_id);
  int ListenNesting(uint64_t thread_id);
  Component* CreateComponent(int max_concurrency, bool may_block, std::string name,
                             bool concurrency_flag);
  void DeactivateComponent(Component* component);
  int NumComponents() const;
  void Shutdown();
  std::vector<ClosureRunner::Stats> GetComponentStats(int window_secs) const;
  std::unordered_set<int> WorkerKernelThreadIds() const;
  void SetWorkerWatcher(std::function<void(int, bool)> watcher);
  int64_t NumReadyEvents() const { return num_ready_events_.load(); }
  int NumWorkerEventQueues() const { return num_worker_evtqs_; }

  // Used by the components.
  int32_t AddReadyEventToWorkerEvtQ(std::shared_ptr<EventState> event);
  void MaybeUnblockWorker(const uint64_t* thread_id);

 private:
  friend class Component;
  struct DescriptorState;
  struct SignalState;
  struct WorkerState;
  struct WaitableCondition;
  class EventPool;
  class EventIndex;
  template <class T>
  struct EventAllocator;
  struct EventStateComparator {
    bool operator()(const std::shared_ptr<EventState>& a,
                    const std::shared_ptr<EventState>& b) const;
  };
  // An entry of the delayed-closure heap: the ordering key kept beside the
  // event so that comparisons do not follow the pointer. The event's own
  // queued_self keeps it alive while it is in the heap, so that entries move
  // as plain words.
  struct FutureEvent {
    int64_t deadline_usecs;
    int64_t event_id;
    EventState* event;
  };
  // Delayed closures of one delay, by deadline: they come in about the
  // order they are added, so a queue takes them at its end.
  struct DelayQueue {
    int32_t delay_msecs = 0;
    std::deque<FutureEvent> events;
  };
  static constexpr size_t kMaxDelayQueues = 8;
  struct alignas(64) WorkerEventQueue {
    SpinLock lock;
    std::deque<std::shared_ptr<EventState>> events;
  };

  static unsigned __int128 Pack(uint64_t lo, uint64_t hi) {
    return (static_cast<unsigned __int128>(hi) << 64) | lo;
  }
  static uint64_t Lo(unsigned __int128 v) { return static_cast<uint64_t>(v); }
  static uint64_t Hi(unsigned __int128 v) { return static_cast<uint64_t>(v >> 64); }

  // The lock of a hot path, held for a scope: unlike ScopedSpinLocker it
  // carries no release callbacks.
  class SpinGuard {
   public:
    explicit SpinGuard(SpinLock* lock, bool shared = false) : lock_(lock) {
      if (shared) {
        lock_->SharedAcquire();
      } else {
        lock_->ExclusiveAcquire();
      }
    }
    ~SpinGuard() { lock_->Release(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

   private:
    SpinLock* lock_;
  };

  uint32_t NextWorkerEvtqToAdd();
  uint32_t NextWorkerEvtqToProcess();
  void FindNumWorkEvtQueuesToUseLocked();
  int32_t AddReadyEventsToWorkerEvtQs(std::shared_ptr<EventState>* events, size_t n);
  void PrepareReadyEvent(EventState* event);
  bool AddReadyEventToComponent(Component* component, std::shared_ptr<EventState> event);
  void ReleaseComponentSlot(Component* component);
  void WorkerLoop(const std::shared_ptr<WorkerState>& worker);
  void MaybeExecuteEvent(EventState* event);
  void MaybeProcessFutureEvents();
  bool QueueFutureEvent(std::shared_ptr<EventState> event, bool* earliest);
  void SettleFutureEventsLocked();
  void PushFutureEventLocked(std::shared_ptr<EventState> event);
  const FutureEvent* EarliestFutureEventLocked(int* source) const;
  std::shared_ptr<EventState> PopFutureEventLocked(int source);
  void MaybeCompactFutureEventsLocked(std::vector<std::shared_ptr<EventState>>* dropped);
  void SiftFutureEventUpLocked(size_t index);
  void SiftFutureEventDownLocked(size_t index);
  bool ExecuteOrAddPrologue(Component** component);
  void RunInline(Component* component, const std::function<void()>& run);

  void IssueEpollWait(const std::shared_ptr<WorkerState>& worker, bool block);
  void MaybeBlockWorker(const std::shared_ptr<WorkerState>& worker);
  void MaybeIssueFutexWait(const std::shared_ptr<WorkerState>& worker, bool for_processing);
  bool WorkerCanBlock(bool for_epoll, const std::shared_ptr<WorkerState>& worker);
  void WakeParkedWorkers(size_t n);
  void WakeFutexWord(int32_t* word);
  static bool ClaimFutexWord(int32_t* word);
  void WriteWakeupByte();
  void FinishEpollWait(int ret, const struct epoll_event& ev);

  void ExecuteEpollCtl(const std::shared_ptr<DescriptorState>& state, bool clear_in_progress);
  void ProcessEpollEvent(const struct epoll_event& ev);
  void SignalHandler(uint32_t events, int signo);
  static void CloseDescriptor(int fd);

  void ClearAllEventsIfShutdown();

  struct EpollWaiter {
    int64_t pollers;
    uint64_t blocked_tid;
  };
  EpollWaiter ReadEpollWaiter() const;
  bool CasEpollWaiter(EpollWaiter expected, EpollWaiter desired);

  // The driver this is the state of: its name and its muter.
  EventDriver* const owner_;
  // Memory of the event states; declared before the rest so that it goes
  // last.
  std::unique_ptr<EventPool> event_pool_;
  int32_t pid_;
  std::shared_ptr<ThreadPool> thread_pool_;
  mutable SpinLock components_lock_;
  std::list<std::shared_ptr<Component>> components_;
  Component* default_component_ = nullptr;
  alignas(16) unsigned __int128 free_components_ = 0;
  std::atomic<int64_t> next_event_id_{0};
  int epoll_desc_ = -1;
  int self_pipe_[2] = {-1, -1};
  mutable SpinLock workers_lock_;
  std::unordered_map<ThreadId, std::shared_ptr<WorkerState>, ThreadIdHash> workers_;
  std::atomic<int32_t> num_workers_{0};
  std::function<void(int, bool)> worker_watcher_;
  std::atomic<Trigger*> shutdown_trigger_{nullptr};
  std::shared_ptr<WaitableCondition> shutdown_done_;
  std::atomic<int32_t> num_outlier_epoll_events_{0};
  std::atomic<int64_t> last_outlier_log_usecs_{0};
  // Hot words that different threads write sit on lines of their own.
  alignas(64) std::atomic<int32_t> num_running_workers_{0};
  int32_t desired_running_workers_;
  alignas(64) mutable SpinLock future_events_lock_;
  // Delayed closures not yet due: a 4-ary min-heap by deadline, ties by id.
  // A cancel marks its entry; marked entries are dropped when popped, or all
  // at once when they are the majority.
  std::vector<FutureEvent> future_event_set_;
  // The first few delays in use get queues of their own; the heap takes
  // the others. Due closures leave by the earliest front of either.
  std::vector<DelayQueue> delay_queues_;
  size_t num_future_events_ = 0;  // in the heap and the queues, cancelled included
  std::vector<EventState*> settle_scratch_;  // what a settle takes from the ring and the stack
  size_t num_cancelled_in_set_ = 0;
  // Set while a worker moves due closures out, so that the others do not
  // queue up on the lock meanwhile.
  alignas(64) std::atomic<bool> processing_future_events_{false};
  std::atomic<bool> epoll_pwait2_works_{true};
  // Delayed closures added since the set was last settled, moved into the
  // set under the lock: a ring of pointers whose slots the adders claim in
  // turn (tail) and a settle empties in order (head), so that the settle
  // reads them in sequence rather than chasing links; and, for when the
  // ring is full, a lock-free stack.
  static constexpr uint64_t kAddRingSize = 4096;
  std::unique_ptr<std::atomic<EventState*>[]> add_ring_;
  alignas(64) std::atomic<uint64_t> add_ring_tail_{0};
  // Written by settles only.
  alignas(64) std::atomic<uint64_t> add_ring_head_{0};
  std::atomic<EventState*> queued_future_events_{nullptr};
  // Set by an adder when another settle's worth is queued (or the stack is
  // in use): a worker with nothing due then settles.
  std::atomic<bool> settle_requested_{false};
  // The earliest deadline of the set and the stack (INT64_MAX when both are
  // empty): lowered by adders, recomputed under future_events_lock_, read
  // without a lock.
  alignas(64) std::atomic<int64_t> next_deadline_usecs_{INT64_MAX};
  alignas(64) std::shared_ptr<ConcurrentHashMap<int, std::shared_ptr<DescriptorState>>> desc_map_;
  SpinLock signals_lock_;
  std::unordered_map<int, std::shared_ptr<SignalState>> signal_map_;
  // Delayed closures by id, from their add until they have run, been skipped
  // or been cancelled.
  std::unique_ptr<EventIndex> event_map_;
  SpinLock blocked_workers_lock_;
  std::unordered_map<ThreadId, std::shared_ptr<int32_t>, ThreadIdHash> blocked_workers_;
  // Size of blocked_workers_, read without its lock.
  std::atomic<int32_t> num_blocked_workers_{0};
  WorkerEventQueue worker_evtqs_[16];
  std::atomic<int16_t> num_worker_evtqs_{1};
  alignas(64) std::atomic<uint32_t> next_evtq_to_add_{0};
  alignas(64) std::atomic<uint32_t> next_evtq_to_process_{0};
  alignas(64) std::atomic<int32_t> num_ready_events_{0};
  alignas(64) unsigned __int128 epoll_waiter_ = 0;
  // A wake-up byte is in the self-pipe, not yet read.
  alignas(64) std::atomic<bool> wakeup_byte_pending_{false};
};

struct EventDriver::Impl::DescriptorState {
  int32_t fd = -1;
  SpinLock lock;
  std::function<void(uint32_t)> handler;
  bool callback_in_progress = false;
  Component* component = nullptr;
  int64_t component_generation = 0;
  uint32_t events = 0;
  // fd is in the epoll set: added here and not yet removed.
  bool in_epoll = false;
};

struct EventDriver::Impl::SignalState {
  ~SignalState() { CloseDescriptor(signal_desc); }
  int signal_desc = -1;
  std::function<void(const signalfd_siginfo*)> handler;
};

struct EventDriver::Impl::WorkerState {
  ThreadId tid;
  int32_t kernel_tid = 0;
  std::shared_ptr<int32_t> futex_word = std::make_shared<int32_t>(0);
  SpinLock lock;
  int32_t nesting = -1;
  std::unordered_set<int32_t> unblock_levels;
  bool watcher_notified = false;
};

struct EventDriver::Impl::WaitableCondition {
  void Wait() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [this] { return done; });
  }
  bool done = false;
  std::condition_variable cv;
  std::mutex mu;
};

}  // namespace tarvex::thread
