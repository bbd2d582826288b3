#include "open_util/thread/event_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/machine_info.h"
#include "open_util/thread/thread_pool.h"
#include "open_util/thread/trigger.h"

DEFINE_int32(event_driver_stack_threshold_percentage, 50,
             "Stack usage threshold percentage above which event driver would schedule closure "
             "in a different thread.");
DEFINE_bool(event_driver_determine_running_threads_dynamically, false,
            "Compute the number of running threads dynamically in the event driver.");
DEFINE_int32(event_driver_desired_running_workers_load_increment, 4,
             "If there is consistent load, the increment by which the number of desired running "
             "workers is to be increased by. Only used if "
             "--event_driver_determine_running_threads_dynamically is true.");
DEFINE_bool(event_driver_allow_inline_execution_for_blocking_event, true,
            "If set to false, ExecuteOrAdd will never execute the event inline if it's in a "
            "component that may block.");
DEFINE_double(event_driver_ready_pct_lower_threshold, 98.0,
              "This is relevant only if --event_driver_determine_running_threads_dynamically is "
              "true. It ready events exist less than this percentage of time, then we'll "
              "dynamically decrease the desired number of worker threads that are running.");
DEFINE_double(event_driver_ready_pct_higher_threshold, 99.9,
              "This is relevant only if --event_driver_determine_running_threads_dynamically is "
              "true. It ready events exist more than this percentage of time, then we'll "
              "dynamically increase the desired number of worker threads that are running.");
DEFINE_bool(event_driver_crash_if_name_is_empty, false,
            "If set to true, all EventDriver objects must have a non-empty name. Otherwise, it "
            "will lead to a crash.");
DEFINE_int32(event_driver_outlier_epoll_threshold_usecs, 250000,
             "Epoll events incurring queuing latency equal to or greater  than this threshold "
             "are logged as warnings.Value of less than or equal to 0 means logging is disabled.");
DEFINE_int32(event_driver_outlier_epoll_logging_interval_usecs, 5000000,
             "Specifies the logging interval for outlier epoll events. Only relevant if "
             "event_driver_outlier_epoll_threshold_usecs is greater than zero.");
DECLARE_int32(threadpool_per_thread_default_stack_size);
DECLARE_int32(concurrent_hash_map_default_GC_threshold);
DECLARE_bool(closure_runner_enable_stats_tracking);

namespace tarvex::thread {

namespace {

thread_local void* outermost_listen_stack_ptr = nullptr;
thread_local uint64_t thread_stack_size = 0;

// Frame addresses, not addresses of locals: a sanitizer may keep locals on a
// heap-allocated stack of its own (AddressSanitizer's use-after-return check).
uint64_t StackDistance() {
  const uintptr_t top = reinterpret_cast<uintptr_t>(outermost_listen_stack_ptr);
  const uintptr_t cur = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return top > cur ? top - cur : cur - top;
}

unsigned __int128 Pack(uint64_t lo, uint64_t hi) {
  return (static_cast<unsigned __int128>(hi) << 64) | lo;
}
uint64_t Lo(unsigned __int128 v) { return static_cast<uint64_t>(v); }
uint64_t Hi(unsigned __int128 v) { return static_cast<uint64_t>(v >> 64); }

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

}  // namespace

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

// Blocks for event states, recycled: the thread that adds a closure and the
// worker that drops it differ, which is malloc's slow path. A free pushes
// onto a lock-free stack (push-only, so no ABA); allocators take blocks from
// their own list under a lock and refill it by taking the whole stack at
// once. The pool keeps its peak and gives it back when the driver goes.
// The lock is held for a few instructions and only by adders: a flag
// released with a plain store, not a SpinLock (whose release is a
// compare-and-swap).
class EventDriver::EventPool {
  class Lock {
   public:
    void Acquire() {
      while (held_.exchange(true, std::memory_order_acquire)) {
        for (int i = 0; held_.load(std::memory_order_relaxed); ++i) {
          if (i < 64) {
            __builtin_ia32_pause();
          } else {
            sched_yield();
          }
        }
      }
    }
    void Release() { held_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> held_{false};
  };
  class Guard {
   public:
    explicit Guard(Lock* lock) : lock_(lock) { lock_->Acquire(); }
    ~Guard() { lock_->Release(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Lock* lock_;
  };

 public:
  static constexpr size_t kBlockSize = (sizeof(EventState) + 48 + 63) / 64 * 64;
  static constexpr int kBlocksPerChunk = 64;

  ~EventPool() {
    for (void* chunk : chunks_) ::operator delete(chunk, std::align_val_t(64));
  }

  void* Allocate(size_t size) {
    if (size > kBlockSize) return ::operator new(size);
    {
      Guard sl(&lock_);
      if (!free_) free_ = freed_.exchange(nullptr, std::memory_order_acquire);
      if (free_) {
        FreeBlock* b = free_;
        free_ = b->next;
        // The blocks come back from the workers' caches: start fetching the
        // one after the next now (the next one's link, which names it, was
        // fetched by the previous call), so that an add does not wait for
        // its block.
        FreeBlock* after = free_ ? free_->next : nullptr;
        if (after) {
          for (size_t off = 0; off < kBlockSize; off += 64) {
            __builtin_prefetch(reinterpret_cast<char*>(after) + off, 1);
          }
        }
        return b;
      }
    }
    char* chunk =
        static_cast<char*>(::operator new(kBlockSize * kBlocksPerChunk, std::align_val_t(64)));
    Guard sl(&lock_);
    chunks_.push_back(chunk);
    for (int i = 1; i < kBlocksPerChunk; ++i) {
      FreeBlock* b = reinterpret_cast<FreeBlock*>(chunk + i * kBlockSize);
      b->next = free_;
      free_ = b;
    }
    return chunk;
  }

  void Free(void* p, size_t size) {
    if (size > kBlockSize) {
      ::operator delete(p);
      return;
    }
    FreeBlock* b = static_cast<FreeBlock*>(p);
    FreeBlock* head = freed_.load(std::memory_order_relaxed);
    do {
      b->next = head;
    } while (!freed_.compare_exchange_weak(head, b, std::memory_order_release,
                                           std::memory_order_relaxed));
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  Lock lock_;
  FreeBlock* free_ = nullptr;
  std::vector<void*> chunks_;
  alignas(64) std::atomic<FreeBlock*> freed_{nullptr};
};

// Delayed closures by id. Ids are issued in sequence and mostly finish in
// about that order, so an id's slot is taken straight from its bits: its low
// bits pick the shard, the others the slot, so consecutive ids, which
// workers run side by side, are erased under different locks and on
// different lines, and the settle that registers a batch walks each shard's
// slots in order, with no probing. The table doubles when half full. An
// entry that outlives the table's span (a long delay among many short ones)
// meets a newer id in its slot and moves to the shard's overflow map, once.
class EventDriver::EventIndex {
  struct Shard;

 public:
  // Adds entries one after the other, holding a shard's lock across a run
  // of ids that fall in it (consecutive ids mostly do).
  class Inserter {
   public:
    explicit Inserter(EventIndex* index) : index_(index) {}
    ~Inserter() {
      if (locked_) locked_->lock.Release();
    }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    bool Insert(int64_t id, const std::shared_ptr<EventState>& event) {
      if (id < 0) return false;
      Shard* shard = &index_->ShardOf(id);
      if (shard != locked_) {
        if (locked_) locked_->lock.Release();
        shard->lock.ExclusiveAcquire();
        locked_ = shard;
      }
      return InsertLocked(shard, id, event);
    }

   private:
    EventIndex* index_;
    Shard* locked_ = nullptr;
  };

  // Registers each event under its id (its own reference), a shard at a
  // time: one lock hold per shard rather than per event.
  void InsertAll(EventState* const* events, size_t n) {
    constexpr size_t kShards = size_t{1} << kShardBits;
    Inserter inserter(this);
    auto insert = [&inserter](EventState* e) {
      CHECK(inserter.Insert(e->event_id, e->queued_self))
          << "event_map_->Insert(event_state->event_id, event_state)";
    };
    // The events come from the adders' caches: fetch a few ahead.
    constexpr size_t kAhead = 8;
    auto fetch = [events, n](size_t i) {
      if (i + kAhead < n) __builtin_prefetch(&events[i + kAhead]->queued_self, 1);
    };
    if (n < kShards) {
      for (size_t i = 0; i < n; ++i) {
        fetch(i);
        insert(events[i]);
      }
      return;
    }
    uint32_t next[kShards + 1] = {};
    for (size_t i = 0; i < n; ++i) {
      fetch(i);
      ++next[ShardIndex(events[i]->event_id) + 1];
    }
    for (size_t s = 1; s < kShards; ++s) next[s] += next[s - 1];
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[next[ShardIndex(events[i]->event_id)]++] = events[i];
    for (size_t i = 0; i < n; ++i) insert(order_[i]);
    if (order_.capacity() > 65536) std::vector<EventState*>().swap(order_);
  }

  std::shared_ptr<EventState> Find(int64_t id) {
    if (id < 0) return nullptr;
    Shard& shard = ShardOf(id);
    SpinGuard sl(&shard.lock);
    if (!shard.slots.empty()) {
      const Slot& slot = shard.slots[SlotOf(id, shard.slots.size())];
      if (slot.id == id) return slot.event;
    }
    if (shard.overflow.empty()) return nullptr;
    auto it = shard.overflow.find(id);
    return it == shard.overflow.end() ? nullptr : it->second;
  }

  // The entry's reference is dropped after the shard's lock is released.
  bool Erase(int64_t id) {
    if (id < 0) return false;
    std::shared_ptr<EventState> dropped;
    Shard& shard = ShardOf(id);
    SpinGuard sl(&shard.lock);
    if (!shard.slots.empty()) {
      Slot& slot = shard.slots[SlotOf(id, shard.slots.size())];
      if (slot.id == id) {
        dropped = std::move(slot.event);
        slot.id = -1;
        --shard.size;
        return true;
      }
    }
    if (shard.overflow.empty()) return false;
    auto it = shard.overflow.find(id);
    if (it == shard.overflow.end()) return false;
    dropped = std::move(it->second);
    shard.overflow.erase(it);
    return true;
  }

  void Clear() {
    for (Shard& shard : shards_) {
      std::vector<Slot> slots;
      std::unordered_map<int64_t, std::shared_ptr<EventState>> overflow;
      SpinGuard sl(&shard.lock);
      slots.swap(shard.slots);
      overflow.swap(shard.overflow);
      shard.size = 0;
    }
  }

 private:
  static constexpr int kRunBits = 0;
  static constexpr int kShardBits = 6;
  struct Slot {
    int64_t id = -1;
    std::shared_ptr<EventState> event;
  };
  struct alignas(64) Shard {
    SpinLock lock;
    std::vector<Slot> slots;  // a power of two in size, or empty
    size_t size = 0;          // entries in `slots`
    std::unordered_map<int64_t, std::shared_ptr<EventState>> overflow;
  };

  static size_t ShardIndex(int64_t id) {
    return static_cast<size_t>((static_cast<uint64_t>(id) >> kRunBits) & ((1u << kShardBits) - 1));
  }
  Shard& ShardOf(int64_t id) { return shards_[ShardIndex(id)]; }
  static bool InsertLocked(Shard* shard, int64_t id, const std::shared_ptr<EventState>& event) {
    if ((shard->size + 1) * 2 > shard->slots.size()) Grow(shard);
    Slot& slot = shard->slots[SlotOf(id, shard->slots.size())];
    if (slot.id == id) return false;
    if (slot.id >= 0) {
      // An older entry still waiting: it leaves the ring for good.
      shard->overflow.emplace(slot.id, std::move(slot.event));
      --shard->size;
    } else if (!shard->overflow.empty() && shard->overflow.count(id)) {
      return false;
    }
    slot.id = id;
    slot.event = event;
    ++shard->size;
    return true;
  }
  // The id without its shard bits.
  static size_t SlotOf(int64_t id, size_t num_slots) {
    const uint64_t u = static_cast<uint64_t>(id);
    const uint64_t run = u & ((1u << kRunBits) - 1);
    return static_cast<size_t>(((u >> (kRunBits + kShardBits)) << kRunBits | run) & (num_slots - 1));
  }
  // Entries that do not collide in a table do not collide in one twice its
  // size.
  static void Grow(Shard* shard) {
    std::vector<Slot> old;
    old.swap(shard->slots);
    shard->slots.resize(std::max<size_t>(64, old.size() * 2));
    for (Slot& e : old) {
      if (e.id < 0) continue;
      Slot& slot = shard->slots[SlotOf(e.id, shard->slots.size())];
      slot.id = e.id;
      slot.event = std::move(e.event);
    }
  }

  Shard shards_[1 << kShardBits];
  std::vector<EventState*> order_;  // InsertAll's events by shard
};

template <class T>
struct EventDriver::EventAllocator {
  using value_type = T;
  explicit EventAllocator(EventPool* p) : pool(p) {}
  template <class U>
  EventAllocator(const EventAllocator<U>& other) : pool(other.pool) {}
  T* allocate(size_t n) { return static_cast<T*>(pool->Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { pool->Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const EventAllocator<U>& other) const {
    return pool == other.pool;
  }
  EventPool* pool;
};

struct EventDriver::DescriptorState {
  int32_t fd = -1;
  SpinLock lock;
  std::function<void(uint32_t)> handler;
  bool callback_in_progress = false;
  Component* component = nullptr;
  int64_t component_generation = 0;
  uint32_t events = 0;
};

struct EventDriver::SignalState {
  ~SignalState() { CloseDescriptor(signal_desc); }
  int signal_desc = -1;
  std::function<void(const signalfd_siginfo*)> handler;
};

struct EventDriver::WorkerState {
  ThreadId tid;
  int32_t kernel_tid = 0;
  std::shared_ptr<int32_t> futex_word = std::make_shared<int32_t>(0);
  SpinLock lock;
  int32_t nesting = -1;
  std::unordered_set<int32_t> unblock_levels;
  bool watcher_notified = false;
};

struct EventDriver::WaitableCondition {
  void Wait() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [this] { return done; });
  }
  bool done = false;
  std::condition_variable cv;
  std::mutex mu;
};

bool EventDriver::EventStateComparator::operator()(const std::shared_ptr<EventState>& a,
                                                   const std::shared_ptr<EventState>& b) const {
  if (a->deadline_usecs != b->deadline_usecs) return a->deadline_usecs < b->deadline_usecs;
  return a->event_id < b->event_id;
}

//----------------------------------------------------------------------------
// Construction and the worker loop.

EventDriver::EventDriver(int num_threads, std::string name, int desired_running_workers)
    : EventDriverInterface(name),
      event_pool_(std::make_unique<EventPool>()),
      pid_(getpid()),
      shutdown_done_(std::make_shared<WaitableCondition>()),
      desired_running_workers_(std::max(1, desired_running_workers)) {
  desc_map_ = std::make_shared<ConcurrentHashMap<int, std::shared_ptr<DescriptorState>>>(
      FLAGS_concurrent_hash_map_default_GC_threshold);
  event_map_ = std::make_unique<EventIndex>();
  add_ring_ = std::make_unique<std::atomic<EventState*>[]>(kAddRingSize);
  for (uint64_t i = 0; i < kAddRingSize; ++i) add_ring_[i].store(nullptr, std::memory_order_relaxed);
  epoll_desc_ = epoll_create(100);
  PCHECK(epoll_desc_ >= 0);
  PCHECK(pipe2(self_pipe_, O_NONBLOCK) == 0);
  struct epoll_event ev;
  memset(&ev, 0, sizeof(ev));
  ev.events = EPOLLIN;
  ev.data.fd = self_pipe_[0];
  PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_ADD, self_pipe_[0], &ev) == 0);
  default_component_ = CreateComponent(-1, false, "default", false);
  if (num_threads > 0) {
    auto start_trigger = std::make_shared<Trigger>();
    ThreadPool::Params params;
    params.name = name_;
    params.thread_start_cb = [this, start_trigger]() {
      EventDriver* driver = this;
      std::shared_ptr<Trigger> trigger = start_trigger;
      driver->Listen([trigger]() { trigger->Invoke(1); });
    };
    thread_pool_ = std::make_shared<ThreadPool>(num_threads, params);
    start_trigger->Wait(num_threads);
  }
  EventDriverRegistry::Singleton()->Add(this);
}

EventDriver::~EventDriver() {
  EventDriverRegistry::Singleton()->Remove(this);
  Shutdown();
  {
    ScopedSpinLocker sl(&components_lock_);
    std::list<std::shared_ptr<Component>> components;
    components.swap(components_);
    sl.Unlock();
    components.clear();
  }
  CloseDescriptor(epoll_desc_);
  CloseDescriptor(self_pipe_[0]);
  CloseDescriptor(self_pipe_[1]);
  Trigger* trigger = shutdown_trigger_.load();
  CHECK(trigger);
  delete trigger;
  // The pool's threads left Listen during Shutdown; stop them before the
  // members they may still read go away.
  thread_pool_.reset();
}

uint32_t EventDriver::NextWorkerEvtqToAdd() {
  return next_evtq_to_add_.fetch_add(1) & (num_worker_evtqs_.load() - 1);
}

uint32_t EventDriver::NextWorkerEvtqToProcess() {
  return next_evtq_to_process_.fetch_add(1) & (num_worker_evtqs_.load() - 1);
}

void EventDriver::FindNumWorkEvtQueuesToUseLocked() {
  const int32_t n = num_workers_.load();
  int32_t p = 1;
  while (p * 2 <= n) p *= 2;
  if (num_worker_evtqs_.load() >= p) return;
  const int32_t cores = MachineInfo::NumCPUCores();
  num_worker_evtqs_ = static_cast<int16_t>(std::min({p, 16, std::max(1, cores)}));
}

int32_t EventDriver::AddReadyEventToWorkerEvtQ(std::shared_ptr<EventState> event) {
  WorkerEventQueue& q = worker_evtqs_[NextWorkerEvtqToAdd()];
  {
    SpinGuard sl(&q.lock);
    q.events.push_back(std::move(event));
  }
  return num_ready_events_.fetch_add(1);
}

// Pushes events[0..n) as n calls of AddReadyEventToWorkerEvtQ would (the
// same queues, in the same order), taking each queue's lock once. Returns
// the number of ready closures before the pushes.
int32_t EventDriver::AddReadyEventsToWorkerEvtQs(std::shared_ptr<EventState>* events, size_t n) {
  const uint32_t mask = num_worker_evtqs_.load() - 1;
  const uint32_t first = next_evtq_to_add_.fetch_add(static_cast<uint32_t>(n));
  const size_t num_queues = std::min<size_t>(n, mask + 1);
  for (size_t k = 0; k < num_queues; ++k) {
    WorkerEventQueue& q = worker_evtqs_[(first + k) & mask];
    SpinGuard sl(&q.lock);
    for (size_t i = k; i < n; i += mask + 1) q.events.push_back(std::move(events[i]));
  }
  return num_ready_events_.fetch_add(static_cast<int32_t>(n));
}

void EventDriver::PrepareReadyEvent(EventState* event) {
  event->track_stats = ShouldTrackEventStats();
  if (event->track_stats ||
      (event->event_id == -2 && FLAGS_event_driver_outlier_epoll_threshold_usecs > 0)) {
    event->enqueue_usecs = MonotonicUsecs();
  }
}

bool EventDriver::AddReadyEventToComponent(Component* component,
                                           std::shared_ptr<EventState> event) {
  PrepareReadyEvent(event.get());
  if (component->max_concurrency_.load() > 0) {
    ScopedSpinLocker sl(&component->lock_);
    const int32_t cap = component->max_concurrency_.load();
    if (cap > 0 && (component->num_executing_ >= cap || !component->pending_.empty())) {
      component->pending_.push_back(std::move(event));
      return false;
    }
    ++component->num_executing_;
    return AddReadyEventToWorkerEvtQ(std::move(event)) == 0;
  }
  return AddReadyEventToWorkerEvtQ(std::move(event)) == 0;
}

void EventDriver::ReleaseComponentSlot(Component* component) {
  ScopedSpinLocker sl(&component->lock_);
  if (component->num_executing_ > 0) --component->num_executing_;
  if (component->num_executing_ == 0 && component->thread_counts_->Size() > 99) {
    component->thread_counts_->Clear();
  }
  while (!component->pending_.empty() &&
         component->num_executing_ < component->max_concurrency_.load()) {
    std::shared_ptr<EventState> ev = std::move(component->pending_.front());
    component->pending_.pop_front();
    ++component->num_executing_;
    AddReadyEventToWorkerEvtQ(std::move(ev));
  }
}

void EventDriver::Listen(const std::function<void()>& start_fn) {
  bool outermost = false;
  if (!outermost_listen_stack_ptr) {
    pthread_attr_t attr;
    pthread_t thread_id = pthread_self();
    size_t stack_size = 0;
    CHECK_NE(pthread_getattr_np(thread_id, &attr), -1);
    CHECK_EQ(pthread_attr_getstacksize(&attr, &stack_size), 0);
    CHECK_GT(stack_size, 0);
    CHECK_NE(pthread_attr_destroy(&attr), -1);
    thread_stack_size = std::min<uint64_t>(stack_size, FLAGS_threadpool_per_thread_default_stack_size);
    outermost_listen_stack_ptr = __builtin_frame_address(0);
    outermost = true;
  }
  struct ResetStack {
    bool active;
    ~ResetStack() {
      if (active) outermost_listen_stack_ptr = nullptr;
    }
  } reset_stack{outermost};

  std::shared_ptr<WorkerState> worker;
  workers_lock_.ExclusiveAcquire();
  if (shutdown_trigger_.load()) {
    workers_lock_.Release();
    LOG(WARNING) << "Aborting call to Listen() as the destructor is running";
    return;
  }
  {
    auto& slot = workers_[ThreadId::Self()];
    if (!slot) {
      slot = std::make_shared<WorkerState>();
      slot->tid = ThreadId::Self();
      slot->kernel_tid = static_cast<int32_t>(ThreadId::KernelVal());
      ++num_workers_;
    }
    worker = slot;
  }
  FindNumWorkEvtQueuesToUseLocked();
  worker->lock.ExclusiveAcquire();
  if (++worker->nesting == 0 && worker_watcher_) {
    worker->watcher_notified = true;
    worker_watcher_(worker->kernel_tid, true);
  }
  worker->lock.Release();
  workers_lock_.Release();

  ++num_running_workers_;
  if (start_fn) start_fn();
  WorkerLoop(worker);
  --num_running_workers_;

  int32_t nesting;
  {
    ScopedSpinLocker wl(&workers_lock_, true);
    ScopedSpinLocker sl(&worker->lock);
    worker->unblock_levels.erase(worker->nesting);
    nesting = --worker->nesting;
    if (nesting < 0 && worker_watcher_ && worker->watcher_notified) {
      worker_watcher_(worker->kernel_tid, false);
    }
  }
  if (nesting < 0) {
    Trigger* trigger;
    {
      ScopedSpinLocker sl(&workers_lock_);
      trigger = shutdown_trigger_.load();
      workers_.erase(worker->tid);
      --num_workers_;
    }
    MaybeUnblockWorker(nullptr);
    if (trigger) {
      CHECK(shutdown_trigger_.load());
      shutdown_trigger_.load()->Invoke(1);
    }
  } else {
    MaybeUnblockWorker(nullptr);
  }
}

void EventDriver::WorkerLoop(const std::shared_ptr<WorkerState>& worker) {
  for (;;) {
    WorkerEventQueue& q = worker_evtqs_[NextWorkerEvtqToProcess()];
    q.lock.ExclusiveAcquire();
    for (int i = 0; i < 16 && !q.events.empty(); ++i) {
      std::shared_ptr<EventState> ev = std::move(q.events.front());
      q.events.pop_front();
      q.lock.Release();
      --num_ready_events_;
      MaybeExecuteEvent(ev.get());
      Component* component = ev->component;
      ev.reset();
      if (component->max_concurrency_.load() > 0) ReleaseComponentSlot(component);
      q.lock.ExclusiveAcquire();
    }
    q.lock.Release();
    {
      SpinGuard sl(&worker->lock, true);
      if (worker->unblock_levels.count(worker->nesting)) return;
    }
    // The self-pipe alone needs no poll: it only wakes the blocked waiter.
    if (desc_map_->Size() > 0) IssueEpollWait(worker, false);
    MaybeProcessFutureEvents();
    if (num_ready_events_.load() == 0) MaybeBlockWorker(worker);
  }
}

void EventDriver::MaybeExecuteEvent(EventState* event) {
  // The closure runs in place; on every way out its id leaves the index,
  // then the closure is destroyed. Only this worker touches it now: a cancel
  // takes it only while the event waits in the set.
  struct Finish {
    EventDriver* driver;
    EventState* event;
    ~Finish() {
      if (event->event_id >= 0) driver->event_map_->Erase(event->event_id);
      event->func = nullptr;
    }
  } finish{this, event};
  Function<void()>& func = event->func;
  Component* component = event->component;
  if (event->component_generation != component->generation_.load()) return;
  int32_t expected = 0;
  if (!event->state.compare_exchange_strong(expected, 2)) return;
  const bool may_block = component->may_block_.load();
  if (may_block) --num_running_workers_;
  MaybeUnblockWorker(nullptr);
  // Who runs closures of the default component is never asked (the
  // driver's own IsWorkerThread answers for it), so only other components
  // count their running threads.
  std::shared_ptr<int32_t> count;
  if (component != default_component_) {
    const uint64_t tid = ThreadId::Self().value();
    count = component->thread_counts_->Find(tid);
    if (!count) {
      component->thread_counts_->Insert(tid, 0);
      count = component->thread_counts_->Find(tid);
    }
    Atomic::Increment(count.get(), 1);
  }
  const int64_t start_usecs = event->enqueue_usecs > 0 ? MonotonicUsecs() : 0;
  if (func) func();
  if (event->track_stats && event->enqueue_usecs > 0) {
    component->RecordEventStats(event->enqueue_usecs, start_usecs, MonotonicUsecs());
  }
  const int32_t threshold = FLAGS_event_driver_outlier_epoll_threshold_usecs;
  if (threshold > 0 && event->event_id == -2 && event->enqueue_usecs > 0 &&
      start_usecs - event->enqueue_usecs >= threshold) {
    ++num_outlier_epoll_events_;
  }
  if (start_usecs > 0 && num_outlier_epoll_events_.load() > 0 &&
      start_usecs - last_outlier_log_usecs_.load() >
          FLAGS_event_driver_outlier_epoll_logging_interval_usecs) {
    const int32_t n = num_outlier_epoll_events_.exchange(0);
    const int64_t previous = last_outlier_log_usecs_.exchange(start_usecs);
    LOG(WARNING) << n << " outlier EPOLL events with queueing delay exceeded " << threshold
                 << " usecs in the last " << start_usecs - previous << " usecs";
  }
  if (count) Atomic::Increment(count.get(), -1);
  if (may_block) ++num_running_workers_;
}

void EventDriver::UnblockListen(int level, uint64_t thread_id) {
  workers_lock_.SharedAcquire();
  auto it = workers_.find(ThreadId(static_cast<pthread_t>(thread_id)));
  if (it == workers_.end()) {
    workers_lock_.Release();
    LOG(WARNING) << "Unrecognized worker id: " << thread_id;
    return;
  }
  std::shared_ptr<WorkerState> worker = it->second;
  worker->lock.ExclusiveAcquire();
  workers_lock_.Release();
  int32_t use_level = level >= 0 ? level : worker->nesting;
  if (level >= 0 && worker->nesting < level) {
    const int32_t current = worker->nesting;
    worker->lock.Release();
    LOG(WARNING) << "Unexpected 'nesting' value: " << level << " (the worker's value: "
                 << current << ")";
    return;
  }
  worker->unblock_levels.insert(use_level);
  worker->lock.Release();
  if (ThreadId::Self().value() != thread_id) MaybeUnblockWorker(&thread_id);
}

int EventDriver::ListenNesting(uint64_t thread_id) {
  ScopedSpinLocker sl(&workers_lock_, true);
  auto it = workers_.find(ThreadId(static_cast<pthread_t>(thread_id)));
  if (it == workers_.end()) return -1;
  ScopedSpinLocker wl(&it->second->lock, true);
  return it->second->nesting;
}

bool EventDriver::IsWorkerThread(ThreadId id) {
  ScopedSpinLocker sl(&workers_lock_, true);
  return workers_.count(id) > 0;
}

bool EventDriver::StackExceedsThreshold(int percent) {
  if (!IsWorkerThread(ThreadId::Self())) return false;
  if (percent < 0) percent = FLAGS_event_driver_stack_threshold_percentage;
  return StackDistance() > static_cast<uint64_t>(percent) * thread_stack_size / 100;
}

std::pair<int, bool> EventDriver::MaxConcurrency() const { return {num_workers_.load(), true}; }

//----------------------------------------------------------------------------
// Adding, delaying, running inline and cancelling.

void EventDriver::Add(std::function<void()> fn) { Add(std::move(fn), 0); }

int64_t EventDriver::Add(std::function<void()> fn, int delay_msecs) {
  return AddUnique(Function<void()>(std::move(fn)), delay_msecs, nullptr);
}

int64_t EventDriver::AddUnique(Function<void()> fn, int delay_msecs) {
  return AddUnique(std::move(fn), delay_msecs, nullptr);
}

void EventDriver::AddUnique(Function<void()> fn) { AddUnique(std::move(fn), 0); }

void EventDriver::ExecuteOrAdd(std::function<void()> fn) { ExecuteOrAdd(std::move(fn), nullptr); }

void EventDriver::ExecuteOrAddUnique(Function<void()> fn) {
  ExecuteOrAddUnique(std::move(fn), nullptr);
}

int64_t EventDriver::Add(std::function<void()> fn, int delay_msecs, Component* component) {
  return AddUnique(Function<void()>(std::move(fn)), delay_msecs, component);
}

int64_t EventDriver::AddUnique(Function<void()> fn, int delay_msecs, Component* component) {
  if (!component) component = default_component_;
  if (component->deactivated_.load()) return -1;
  int64_t id = -1;
  int64_t deadline = 0;
  if (delay_msecs > 0) {
    id = next_event_id_.fetch_add(1);
    deadline = static_cast<int64_t>(delay_msecs) * 1000 + MonotonicUsecs();
  }
  auto event_state =
      std::allocate_shared<EventState>(EventAllocator<EventState>(event_pool_.get()));
  event_state->func = std::move(fn);
  event_state->component = component;
  event_state->component_generation = component->generation_.load();
  event_state->event_id = id;
  event_state->deadline_usecs = deadline;
  event_state->delay_msecs = delay_msecs;
  if (delay_msecs <= 0) {
    if (AddReadyEventToComponent(component, event_state)) MaybeUnblockWorker(nullptr);
  } else {
    // The id goes into the index when the stack is settled, on a worker.
    bool earliest;
    if (QueueFutureEvent(std::move(event_state), &earliest) || earliest) {
      EpollWaiter w = ReadEpollWaiter();
      if (w.pollers < 0) MaybeUnblockWorker(&w.blocked_tid);
    }
  }
  event_state.reset();
  if (shutdown_trigger_.load()) ClearAllEventsIfShutdown();
  return id;
}

namespace {
// Closures queued by the adders at which an adder wakes the epoll waiter to
// move them into the set, and at which a worker with nothing due does so
// itself: the first worker at a deadline then finds little to move before it
// can take the due ones.
constexpr uint64_t kFutureEventsToSettle = 512;

void PauseOrYield(int* spins) {
  if (++*spins < 64) {
    __builtin_ia32_pause();
  } else {
    sched_yield();
  }
}
}  // namespace

// Queues a delayed closure for a worker to move into the set and the id
// index: the adder touches neither the set's lock nor the index, which the
// workers write on every pass. It takes the next slot of the ring, or, when
// the ring is full, pushes onto the stack. *earliest: its deadline is now
// the earliest. True when another settle's worth has been queued.
bool EventDriver::QueueFutureEvent(std::shared_ptr<EventState> event, bool* earliest) {
  EventState* raw = event.get();
  const int64_t deadline = raw->deadline_usecs;
  raw->queued_self = std::move(event);
  // The slot is claimed by a compare-and-swap, which orders the claim
  // before the deadline is read below; a settle reads the tail after it
  // has recomputed the deadline (see SettleFutureEventsLocked).
  uint64_t tail = add_ring_tail_.load(std::memory_order_relaxed);
  bool in_ring = false;
  while (tail - add_ring_head_.load(std::memory_order_acquire) < kAddRingSize) {
    if (add_ring_tail_.compare_exchange_weak(tail, tail + 1)) {
      in_ring = true;
      break;
    }
  }
  bool settle = false;
  if (in_ring) {
    add_ring_[tail & (kAddRingSize - 1)].store(raw, std::memory_order_release);
    settle = (tail + 1) % kFutureEventsToSettle == 0;
  } else {
    EventState* head = queued_future_events_.load();
    do {
      raw->next_queued = head;
    } while (!queued_future_events_.compare_exchange_weak(head, raw));
    settle = head == nullptr;
  }
  if (settle) settle_requested_.store(true, std::memory_order_relaxed);
  *earliest = false;
  int64_t next = next_deadline_usecs_.load();
  while (deadline < next) {
    if (next_deadline_usecs_.compare_exchange_weak(next, deadline)) {
      *earliest = true;
      break;
    }
  }
  return settle;
}

// Moves the queued closures into the set, registers their ids in the index
// and recomputes the earliest deadline. An adder lowers the deadline after
// it has claimed its slot (or pushed) and then decides whether to wake the
// epoll waiter; so the new value replaces only the one read here (a plain
// store could undo a lowering whose wake-up was already skipped, leaving
// the waiter asleep without time-out), and the settle repeats when the tail
// or the stack moved meanwhile: an adder that claimed after the last look
// at the tail reads the deadline stored here and lowers it itself.
void EventDriver::SettleFutureEventsLocked() {
  if (settle_requested_.load(std::memory_order_relaxed)) {
    settle_requested_.store(false, std::memory_order_relaxed);
  }
  for (;;) {
    // Oldest first: the ring in order, then the stack (newest on top)
    // reversed. In issue order the ids are registered in sequence and later
    // deadlines mostly stay at the heap's bottom.
    std::vector<EventState*>& taken = settle_scratch_;
    taken.clear();
    const uint64_t tail = add_ring_tail_.load();
    uint64_t head = add_ring_head_.load(std::memory_order_relaxed);
    for (; head != tail; ++head) {
      // A claimed slot is written right after its claim; wait for it.
      std::atomic<EventState*>& slot = add_ring_[head & (kAddRingSize - 1)];
      EventState* p = slot.load(std::memory_order_acquire);
      for (int spins = 0; !p; p = slot.load(std::memory_order_acquire)) PauseOrYield(&spins);
      slot.store(nullptr, std::memory_order_relaxed);
      taken.push_back(p);
    }
    add_ring_head_.store(head, std::memory_order_release);
    const size_t from_ring = taken.size();
    for (EventState* p = queued_future_events_.exchange(nullptr); p; p = p->next_queued) {
      taken.push_back(p);
    }
    std::reverse(taken.begin() + from_ring, taken.end());
    const size_t n = taken.size();
    event_map_->InsertAll(taken.data(), n);
    for (size_t i = 0; i < n; ++i) {
      EventState* p = taken[i];
      p->next_queued = nullptr;
      PushFutureEventLocked(std::move(p->queued_self));
    }
    if (taken.capacity() > 65536) std::vector<EventState*>().swap(taken);
    // Written only when it changes: every worker pass reads it.
    int source;
    const FutureEvent* earliest = EarliestFutureEventLocked(&source);
    const int64_t next = earliest ? earliest->deadline_usecs : INT64_MAX;
    int64_t seen = next_deadline_usecs_.load();
    if (seen != next && !next_deadline_usecs_.compare_exchange_strong(seen, next)) continue;
    if (add_ring_tail_.load() == tail && queued_future_events_.load() == nullptr) return;
  }
}

namespace {

bool Earlier(int64_t deadline_a, int64_t id_a, int64_t deadline_b, int64_t id_b) {
  return deadline_a != deadline_b ? deadline_a < deadline_b : id_a < id_b;
}

// Children per node of the delayed-closure heap: a shallower heap moves
// fewer entries, and each move writes the moved event's index.
constexpr size_t kHeapArity = 4;

}  // namespace

void EventDriver::PushFutureEventLocked(std::shared_ptr<EventState> event) {
  CHECK(!event->in_set);
  EventState* raw = event.get();
  raw->in_set = true;
  raw->queued_self = std::move(event);
  ++num_future_events_;
  const FutureEvent e{raw->deadline_usecs, raw->event_id, raw};
  DelayQueue* queue = nullptr;
  for (DelayQueue& q : delay_queues_) {
    if (q.delay_msecs == raw->delay_msecs) {
      queue = &q;
      break;
    }
  }
  if (!queue) {
    for (DelayQueue& q : delay_queues_) {
      if (q.events.empty()) {
        q.delay_msecs = raw->delay_msecs;
        queue = &q;
        break;
      }
    }
  }
  if (!queue && delay_queues_.size() < kMaxDelayQueues) {
    delay_queues_.emplace_back();
    queue = &delay_queues_.back();
    queue->delay_msecs = raw->delay_msecs;
  }
  if (!queue) {
    future_event_set_.push_back(e);
    SiftFutureEventUpLocked(future_event_set_.size() - 1);
    return;
  }
  // Usually at the end; adders racing between taking an id and reading
  // the clock may arrive a little out of order.
  auto it = queue->events.end();
  while (it != queue->events.begin()) {
    const FutureEvent& prev = *(it - 1);
    if (!Earlier(e.deadline_usecs, e.event_id, prev.deadline_usecs, prev.event_id)) break;
    --it;
  }
  queue->events.insert(it, e);
}

// The earliest entry of the heap and the delay queues, null when all are
// empty; *source is -1 for the heap, else the queue's index.
const EventDriver::FutureEvent* EventDriver::EarliestFutureEventLocked(int* source) const {
  const FutureEvent* best = future_event_set_.empty() ? nullptr : &future_event_set_[0];
  *source = -1;
  for (size_t i = 0; i < delay_queues_.size(); ++i) {
    if (delay_queues_[i].events.empty()) continue;
    const FutureEvent* e = &delay_queues_[i].events.front();
    if (!best || Earlier(e->deadline_usecs, e->event_id, best->deadline_usecs, best->event_id)) {
      best = e;
      *source = static_cast<int>(i);
    }
  }
  return best;
}

std::shared_ptr<EventDriver::EventState> EventDriver::PopFutureEventLocked(int source) {
  EventState* raw;
  if (source >= 0) {
    std::deque<FutureEvent>& q = delay_queues_[source].events;
    raw = q.front().event;
    q.pop_front();
  } else {
    raw = future_event_set_[0].event;
    const size_t last = future_event_set_.size() - 1;
    if (last != 0) future_event_set_[0] = future_event_set_[last];
    future_event_set_.pop_back();
    if (!future_event_set_.empty()) SiftFutureEventDownLocked(0);
  }
  --num_future_events_;
  std::shared_ptr<EventState> event = std::move(raw->queued_self);
  raw->in_set = false;
  if (raw->cancelled_in_set) --num_cancelled_in_set_;
  return event;
}

// Drops the cancelled entries once they are the majority, so that their
// memory is bounded by the waiting closures'; the events go to `dropped`,
// to be released outside the lock.
void EventDriver::MaybeCompactFutureEventsLocked(std::vector<std::shared_ptr<EventState>>* dropped) {
  if (num_cancelled_in_set_ < 64 || num_cancelled_in_set_ * 2 < num_future_events_) return;
  auto drop = [dropped](const FutureEvent& e) {
    if (!e.event->cancelled_in_set) return false;
    e.event->in_set = false;
    dropped->push_back(std::move(e.event->queued_self));
    return true;
  };
  for (DelayQueue& q : delay_queues_) {
    q.events.erase(std::remove_if(q.events.begin(), q.events.end(), drop), q.events.end());
  }
  future_event_set_.erase(
      std::remove_if(future_event_set_.begin(), future_event_set_.end(), drop),
      future_event_set_.end());
  const size_t kept = future_event_set_.size();
  for (size_t i = kept / kHeapArity + 1; i-- > 0;) {
    if (i < kept) SiftFutureEventDownLocked(i);
  }
  num_future_events_ -= num_cancelled_in_set_;
  num_cancelled_in_set_ = 0;
}

void EventDriver::SiftFutureEventUpLocked(size_t i) {
  const FutureEvent e = future_event_set_[i];
  while (i > 0) {
    const size_t parent = (i - 1) / kHeapArity;
    FutureEvent& p = future_event_set_[parent];
    if (!Earlier(e.deadline_usecs, e.event_id, p.deadline_usecs, p.event_id)) break;
    future_event_set_[i] = p;
    i = parent;
  }
  future_event_set_[i] = e;
}

// Moves the hole down to a leaf along the earliest children, then the entry
// up from there: the entry, usually taken from the end, belongs near the
// bottom, so this saves comparing it on the way down.
void EventDriver::SiftFutureEventDownLocked(size_t i) {
  const size_t n = future_event_set_.size();
  const size_t top = i;
  const FutureEvent e = future_event_set_[i];
  for (;;) {
    const size_t first = kHeapArity * i + 1;
    if (first >= n) break;
    size_t child = first;
    const size_t end = std::min(n, first + kHeapArity);
    for (size_t k = first + 1; k < end; ++k) {
      const FutureEvent& a = future_event_set_[k];
      const FutureEvent& b = future_event_set_[child];
      if (Earlier(a.deadline_usecs, a.event_id, b.deadline_usecs, b.event_id)) child = k;
    }
    future_event_set_[i] = future_event_set_[child];
    i = child;
  }
  while (i > top) {
    const size_t parent = (i - 1) / kHeapArity;
    const FutureEvent& p = future_event_set_[parent];
    if (!Earlier(e.deadline_usecs, e.event_id, p.deadline_usecs, p.event_id)) break;
    future_event_set_[i] = p;
    i = parent;
  }
  future_event_set_[i] = e;
}

namespace {
constexpr size_t kMaxDueBatch = 64;
}  // namespace

void EventDriver::MaybeProcessFutureEvents() {
  // Nothing due: no lock taken, unless the adders have queued enough to be
  // worth moving now rather than at the next deadline.
  const int64_t now = MonotonicUsecs();
  if (next_deadline_usecs_.load() > now) {
    if (!settle_requested_.load(std::memory_order_relaxed)) return;
    if (processing_future_events_.exchange(true)) return;
    {
      SpinGuard sl(&future_events_lock_);
      SettleFutureEventsLocked();
    }
    processing_future_events_.store(false);
    return;
  }
  // Another worker is moving the due closures: it takes these too.
  if (processing_future_events_.exchange(true)) return;
  // Kept per thread so that its memory is reused from pass to pass; nothing
  // below runs a closure, so the function is not re-entered meanwhile.
  thread_local std::vector<std::shared_ptr<EventState>> due;
  due.clear();
  {
    // At most kMaxDueBatch at a time: the rest is left to the next pass or
    // to another worker, which moves them while this one deals these out.
    SpinGuard sl(&future_events_lock_);
    do {
      SettleFutureEventsLocked();
      int source;
      for (const FutureEvent* e = EarliestFutureEventLocked(&source);
           e && e->deadline_usecs <= now && due.size() < kMaxDueBatch;) {
        due.push_back(PopFutureEventLocked(source));
        // The next one is likely popped next: fetch its event meanwhile.
        if ((e = EarliestFutureEventLocked(&source))) __builtin_prefetch(e->event, 1);
      }
      SettleFutureEventsLocked();
    } while (next_deadline_usecs_.load() <= now && due.size() < kMaxDueBatch);
  }
  processing_future_events_.store(false);
  // In deadline order; runs of closures of uncapped components are dealt
  // over the worker queues with one lock hold per queue.
  bool wake = false;
  size_t run = 0;  // start of the current run of uncapped closures
  size_t kept = 0;
  for (size_t i = 0; i < due.size(); ++i) {
    std::shared_ptr<EventState>& ev = due[i];
    if (ev->cancelled_in_set) {
      ev.reset();
      continue;
    }
    Component* component = ev->component;
    if (component->max_concurrency_.load() > 0) {
      if (kept > run) wake |= AddReadyEventsToWorkerEvtQs(&due[run], kept - run) == 0;
      wake |= AddReadyEventToComponent(component, std::move(ev));
      run = kept;
      continue;
    }
    PrepareReadyEvent(ev.get());
    if (kept != i) due[kept] = std::move(ev);
    ++kept;
  }
  if (kept > run) wake |= AddReadyEventsToWorkerEvtQs(&due[run], kept - run) == 0;
  // A worker for every pass's worth (16) of the closures dealt beyond the
  // first pass, which this one serves itself.
  const size_t dealt = due.size();
  due.clear();
  if (dealt > 16) {
    WakeParkedWorkers((dealt - 1) / 16);
  } else if (wake) {
    MaybeUnblockWorker(nullptr);
  }
}

// Common checks of ExecuteOrAdd: false when the closure must be queued (or,
// for a deactivated component, dropped; *component is then null).
bool EventDriver::ExecuteOrAddPrologue(Component** component) {
  if (!*component) *component = default_component_;
  Component* c = *component;
  if (c->deactivated_.load()) {
    *component = nullptr;
    return false;
  }
  if (c->may_block_.load()) return false;
  if (StackDistance() >
      static_cast<uint64_t>(FLAGS_event_driver_stack_threshold_percentage) * thread_stack_size /
          100) {
    return false;
  }
  return true;
}

void EventDriver::RunInline(Component* component, const std::function<void()>& run) {
  run();
}

void EventDriver::ExecuteOrAdd(std::function<void()> fn, Component* component) {
  ExecuteOrAddUnique(Function<void()>(std::move(fn)), component);
}

void EventDriver::ExecuteOrAddUnique(Function<void()> fn, Component* component) {
  if (!IsWorkerThread(ThreadId::Self())) {
    AddUnique(std::move(fn), 0, component);
    return;
  }
  Component* c = component;
  if (!ExecuteOrAddPrologue(&c)) {
    if (c) AddUnique(std::move(fn), 0, c);
    return;
  }
  if (c == default_component_ || c->IsWorkerThread(ThreadId::Self())) {
    fn();
    return;
  }
  c->lock_.ExclusiveAcquire();
  const int32_t cap = c->max_concurrency_.load();
  if (cap < 1 || c->num_executing_ < cap) {
    ++c->num_executing_;
    c->lock_.Release();
    const uint64_t tid = ThreadId::Self().value();
    std::shared_ptr<int32_t> count = c->thread_counts_->Find(tid);
    if (!count) {
      c->thread_counts_->Insert(tid, 0);
      count = c->thread_counts_->Find(tid);
    }
    Atomic::Increment(count.get(), 1);
    fn();
    Atomic::Increment(count.get(), -1);
    bool wake = false;
    {
      ScopedSpinLocker sl(&c->lock_);
      --c->num_executing_;
      while (!c->pending_.empty() && c->num_executing_ < c->max_concurrency_.load()) {
        std::shared_ptr<EventState> ev = std::move(c->pending_.front());
        c->pending_.pop_front();
        ++c->num_executing_;
        if (AddReadyEventToWorkerEvtQ(std::move(ev)) == 0) wake = true;
      }
    }
    if (wake) MaybeUnblockWorker(nullptr);
    return;
  }
  c->lock_.Release();
  AddUnique(std::move(fn), 0, c);
}

int EventDriver::Cancel(int64_t id) {
  if (id < 0) return 0;
  std::shared_ptr<EventState> event_state = event_map_->Find(id);
  if (!event_state) {
    // Not yet registered when it is still on the adders' stack.
    future_events_lock_.ExclusiveAcquire();
    SettleFutureEventsLocked();
    event_state = event_map_->Find(id);
    if (!event_state) {
      future_events_lock_.Release();
      return 0;
    }
  } else {
    future_events_lock_.ExclusiveAcquire();
    // The event may still be on the adders' stack.
    SettleFutureEventsLocked();
  }
  if (event_state->in_set) {
    // The entry stays in the heap, marked, until it is popped or compacted
    // away; the closure goes now, outside the lock.
    if (event_state->cancelled_in_set) {
      future_events_lock_.Release();
      return 0;
    }
    event_state->cancelled_in_set = true;
    ++num_cancelled_in_set_;
    Function<void()> func = std::move(event_state->func);
    std::vector<std::shared_ptr<EventState>> dropped;
    MaybeCompactFutureEventsLocked(&dropped);
    future_events_lock_.Release();
    event_map_->Erase(id);
    return 2;
  }
  future_events_lock_.Release();
  int32_t expected = 0;
  if (event_state->state.compare_exchange_strong(expected, 1)) return 2;
  return expected == 2 ? 1 : 0;
}

//----------------------------------------------------------------------------
// Components.

EventDriver::Component* EventDriver::CreateComponent(int max_concurrency, bool may_block,
                                                     std::string name, bool concurrency_flag) {
  Component* component = nullptr;
  for (;;) {
    unsigned __int128 head = Atomic::Read(&free_components_);
    Component* top = reinterpret_cast<Component*>(Lo(head));
    if (!top) {
      ScopedSpinLocker sl(&components_lock_);
      auto c = std::make_shared<Component>(this, name_);
      components_.push_back(c);
      component = c.get();
      break;
    }
    unsigned __int128 next = Pack(reinterpret_cast<uint64_t>(top->next_free_), Hi(head) + 1);
    if (Atomic::CompareAndSwap(&free_components_, head, next) == head) {
      component = top;
      CHECK(component->deactivated_.load());
      component->deactivated_ = false;
      break;
    }
  }
  component->max_concurrency_.store(max_concurrency);
  component->may_block_ = may_block;
  component->name_ = std::move(name);
  component->concurrency_flag_ = concurrency_flag;
  return component;
}

void EventDriver::DeactivateComponent(Component* component) {
  ++component->generation_;
  std::deque<std::shared_ptr<EventState>> dropped;
  {
    ScopedSpinLocker sl(&component->lock_);
    dropped.swap(component->pending_);
  }
  dropped.clear();
  CHECK(!component->deactivated_.load());
  component->deactivated_ = true;
  for (;;) {
    unsigned __int128 head = Atomic::Read(&free_components_);
    component->next_free_ = reinterpret_cast<Component*>(Lo(head));
    unsigned __int128 next = Pack(reinterpret_cast<uint64_t>(component), Hi(head) + 1);
    if (Atomic::CompareAndSwap(&free_components_, head, next) == head) break;
  }
}

std::shared_ptr<EventDriverInterface> EventDriver::EncapsulateComponent(
    std::shared_ptr<const EventDriver> driver, Component* component, bool deactivate_on_destroy) {
  return std::make_shared<EncapsulatedComponent>(std::move(driver), component,
                                                 deactivate_on_destroy);
}

int EventDriver::NumComponents() const {
  ScopedSpinLocker sl(&components_lock_, true);
  return static_cast<int>(components_.size());
}

EventDriver::Component::Component(EventDriver* driver, std::string name)
    : EventDriverInterface(std::move(name)),
      driver_(driver),
      thread_counts_(std::make_shared<ConcurrentHashMap<uint64_t, int32_t>>(
          FLAGS_concurrent_hash_map_default_GC_threshold)) {}

EventDriver::Component::~Component() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void EventDriver::Component::Add(std::function<void()> fn) { Add(std::move(fn), 0); }

void EventDriver::Component::ExecuteOrAdd(std::function<void()> fn) {
  driver_->ExecuteOrAdd(std::move(fn), this);
}

int64_t EventDriver::Component::Add(std::function<void()> fn, int delay_msecs) {
  return driver_->AddUnique(Function<void()>(std::move(fn)), delay_msecs, this);
}

int64_t EventDriver::Component::AddUnique(Function<void()> fn, int delay_msecs) {
  return driver_->AddUnique(std::move(fn), delay_msecs, this);
}

void EventDriver::Component::AddUnique(Function<void()> fn) { AddUnique(std::move(fn), 0); }

void EventDriver::Component::ExecuteOrAddUnique(Function<void()> fn) {
  driver_->ExecuteOrAddUnique(std::move(fn), this);
}

int EventDriver::Component::Cancel(int64_t id) { return driver_->Cancel(id); }

bool EventDriver::Component::IsWorkerThread(ThreadId id) {
  std::shared_ptr<int32_t> count = thread_counts_->Find(id.value());
  return count && Atomic::Read(count.get()) > 0;
}

bool EventDriver::Component::StackExceedsThreshold(int percent) {
  if (!IsWorkerThread(ThreadId::Self())) return false;
  if (percent < 0) percent = FLAGS_event_driver_stack_threshold_percentage;
  return StackDistance() > static_cast<uint64_t>(percent) * thread_stack_size / 100;
}

std::pair<int, bool> EventDriver::Component::MaxConcurrency() const {
  const int32_t cap = max_concurrency_.load();
  if (cap > 0) return {cap, concurrency_flag_.load()};
  return {driver_->num_workers_.load(), true};
}

int64_t EventDriver::Component::NumQueuedEvents() const {
  ScopedSpinLocker sl(&lock_, true);
  return static_cast<int64_t>(pending_.size());
}

int64_t EventDriver::Component::NumExecutingEvents() const { return num_executing_.load(); }

void EventDriver::Component::SetMaxConcurrency(int n) {
  bool wake = false;
  {
    ScopedSpinLocker sl(&lock_);
    if (max_concurrency_.load() > 0 && n < 1) {
      while (!pending_.empty()) {
        std::shared_ptr<EventState> ev = std::move(pending_.front());
        pending_.pop_front();
        if (driver_->AddReadyEventToWorkerEvtQ(std::move(ev)) == 0) wake = true;
      }
      num_executing_ = 0;
    }
    max_concurrency_.store(n);
  }
  if (wake) driver_->MaybeUnblockWorker(nullptr);
}

void EventDriver::Component::RegisterDescriptor(int fd, uint32_t events,
                                                std::function<void(uint32_t)> cb) {
  driver_->RegisterDescriptor(fd, events, std::move(cb), this);
}

void EventDriver::Component::UnregisterDescriptor(int fd) { driver_->UnregisterDescriptor(fd); }

void EventDriver::Component::RegisterSignal(int signo,
                                            std::function<void(const signalfd_siginfo*)> cb) {
  driver_->RegisterSignal(signo, std::move(cb), this);
}

void EventDriver::Component::UnregisterSignal(int signo) { driver_->UnregisterSignal(signo); }

EncapsulatedComponent::EncapsulatedComponent(std::shared_ptr<const EventDriver> driver,
                                             EventDriver::Component* component,
                                             bool deactivate_on_destroy)
    : EventDriverInterface(std::string()),
      driver_(std::move(driver)),
      component_(component),
      deactivate_on_destroy_(deactivate_on_destroy) {}

EncapsulatedComponent::~EncapsulatedComponent() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (deactivate_on_destroy_) component_->driver()->DeactivateComponent(component_);
  driver_.reset();
}

//----------------------------------------------------------------------------
// Descriptors and signals.

void EventDriver::RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) {
  RegisterDescriptor(fd, events, std::move(cb), nullptr);
}

void EventDriver::RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb,
                                     Component* component) {
  if (!component) component = default_component_;
  for (;;) {
    std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
    if (entry) {
      std::shared_ptr<DescriptorState> desc_state = *entry;
      CHECK(desc_state);
      desc_state->lock.ExclusiveAcquire();
      std::shared_ptr<std::shared_ptr<DescriptorState>> again = desc_map_->Find(fd);
      if (!again || *again != desc_state) {
        desc_state->lock.Release();
        continue;
      }
      desc_state->handler = std::move(cb);
      desc_state->component = component;
      desc_state->component_generation = component->generation_.load();
      desc_state->events = events;
      const bool in_progress = desc_state->callback_in_progress;
      desc_state->lock.Release();
      if (!in_progress) ExecuteEpollCtl(desc_state, false);
      return;
    }
    auto desc_state = std::make_shared<DescriptorState>();
    desc_state->fd = fd;
    desc_state->handler = std::move(cb);
    desc_state->component = component;
    desc_state->component_generation = component->generation_.load();
    desc_state->events = events;
    if (desc_map_->Insert(fd, desc_state)) {
      ExecuteEpollCtl(desc_state, false);
      return;
    }
    cb = std::move(desc_state->handler);
  }
}

void EventDriver::ExecuteEpollCtl(const std::shared_ptr<DescriptorState>& state,
                                  bool clear_in_progress) {
  CHECK_EQ(getpid(), pid_);
  ScopedSpinLocker sl(&state->lock);
  if (clear_in_progress) state->callback_in_progress = false;
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(state->fd);
  if (!entry || *entry != state) return;
  const int desc = state->fd;
  if (state->component_generation == state->component->generation_.load() && state->events != 0) {
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = state->events | EPOLLONESHOT;
    ev.data.fd = desc;
    if (epoll_ctl(epoll_desc_, EPOLL_CTL_MOD, desc, &ev) != 0) {
      PCHECK(errno == ENOENT);
      PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_ADD, desc, &ev) == 0);
    }
  } else {
    epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, desc, nullptr);
    desc_map_->Erase(desc);
  }
}

void EventDriver::ProcessEpollEvent(const struct epoll_event& ev) {
  const int fd = ev.data.fd;
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
  if (!entry) {
    LOG(WARNING) << "Received epoll event on unregistered descriptor " << fd;
    epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, fd, nullptr);
    entry = desc_map_->Find(fd);
    if (entry && *entry) ExecuteEpollCtl(*entry, false);
    return;
  }
  std::shared_ptr<DescriptorState> desc_state = *entry;
  CHECK(desc_state);
  desc_state->lock.ExclusiveAcquire();
  std::shared_ptr<std::shared_ptr<DescriptorState>> again = desc_map_->Find(fd);
  if (!again || *again != desc_state) {
    desc_state->lock.Release();
    return;
  }
  if (desc_state->callback_in_progress) {
    desc_state->lock.Release();
    LOG(WARNING) << "Epoll events " << ev.events << " seen on desc " << fd
                 << " when a callback is already in progress";
    return;
  }
  Component* component = desc_state->component;
  if (desc_state->component_generation != component->generation_.load()) {
    epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, fd, nullptr);
    desc_map_->Erase(fd);
    desc_state->lock.Release();
    return;
  }
  desc_state->callback_in_progress = true;
  const uint32_t m = ev.events & (desc_state->events | EPOLLERR | EPOLLHUP);
  if (m == 0) {
    const uint32_t interesting = desc_state->events | 0x18;
    desc_state->lock.Release();
    LOG(WARNING) << "Mismatch of interesting and received epoll events on " << "desc " << fd
                 << " interesting=" << interesting << " received=" << ev.events;
    ExecuteEpollCtl(desc_state, true);
    return;
  }
  auto event_state =
      std::allocate_shared<EventState>(EventAllocator<EventState>(event_pool_.get()));
  std::function<void(uint32_t)> handler = desc_state->handler;
  event_state->func = [handler, m]() { handler(m); };
  event_state->component = component;
  event_state->component_generation = component->generation_.load();
  event_state->event_id = -2;
  std::weak_ptr<DescriptorState> weak = desc_state;
  event_state->on_destroy = [this, desc_state]() { ExecuteEpollCtl(desc_state, true); };
  desc_state->lock.Release();
  AddReadyEventToComponent(component, std::move(event_state));
  ClearAllEventsIfShutdown();
}

void EventDriver::UnregisterDescriptor(int fd) {
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
  if (!entry) return;
  std::shared_ptr<DescriptorState> desc_state = *entry;
  CHECK(desc_state);
  ScopedSpinLocker sl(&desc_state->lock);
  std::shared_ptr<std::shared_ptr<DescriptorState>> again = desc_map_->Find(fd);
  if (!again || *again != desc_state) return;
  desc_state->events = 0;
  if (!desc_state->callback_in_progress) {
    const int desc = fd;
    if (getpid() == pid_) {
      PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, desc, NULL) == 0);
    }
    desc_map_->Erase(fd);
  }
}

void EventDriver::RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) {
  RegisterSignal(signo, std::move(cb), nullptr);
}

void EventDriver::RegisterSignal(int signal_number,
                                 std::function<void(const signalfd_siginfo*)> cb,
                                 Component* component) {
  int signal_desc;
  {
    ScopedSpinLocker sl(&signals_lock_);
    std::shared_ptr<SignalState>& state = signal_map_[signal_number];
    if (state) {
      state->handler = std::move(cb);
    } else {
      sigset_t mask;
      PCHECK(sigemptyset(&mask) == 0);
      PCHECK(sigaddset(&mask, signal_number) == 0);
      CHECK_EQ(pthread_sigmask(SIG_BLOCK, &mask, NULL), 0);
      signal_desc = signalfd(-1, &mask, SFD_NONBLOCK);
      PCHECK(signal_desc >= 0);
      state = std::make_shared<SignalState>();
      state->signal_desc = signal_desc;
      state->handler = std::move(cb);
    }
    signal_desc = state->signal_desc;
  }
  RegisterDescriptor(
      signal_desc, EPOLLIN,
      [this, signal_number](uint32_t events) { SignalHandler(events, signal_number); }, component);
}

void EventDriver::SignalHandler(uint32_t epoll_events, int signal_number) {
  CHECK(epoll_events & EPOLLIN);
  std::shared_ptr<SignalState> state;
  std::function<void(const signalfd_siginfo*)> handler;
  {
    ScopedSpinLocker sl(&signals_lock_, true);
    auto it = signal_map_.find(signal_number);
    if (it == signal_map_.end()) {
      sl.Unlock();
      LOG(WARNING) << "Unexpected signal " << signal_number << " received - possibly due to races";
      return;
    }
    state = it->second;
    handler = state->handler;
  }
  for (;;) {
    signalfd_siginfo fdsi;
    const ssize_t ret = read(state->signal_desc, &fdsi, sizeof(fdsi));
    if (ret < 0) {
      if (errno == EAGAIN) break;
      if (errno == EINTR) continue;
      PLOG(FATAL) << "Read failed";
    }
    CHECK_EQ(ret * 1U, sizeof(fdsi));
    CHECK_EQ(fdsi.ssi_signo, signal_number * 1U);
    handler(&fdsi);
  }
}

void EventDriver::UnregisterSignal(int signal_number) {
  int signal_desc;
  std::shared_ptr<SignalState> state;  // closes the descriptor after unregistering
  {
    ScopedSpinLocker sl(&signals_lock_);
    auto it = signal_map_.find(signal_number);
    if (it == signal_map_.end()) return;
    sigset_t mask;
    PCHECK(sigemptyset(&mask) == 0);
    PCHECK(sigaddset(&mask, signal_number) == 0);
    CHECK_EQ(pthread_sigmask(SIG_UNBLOCK, &mask, NULL), 0);
    state = it->second;
    signal_desc = state->signal_desc;
    signal_map_.erase(it);
  }
  UnregisterDescriptor(signal_desc);
}

void EventDriver::CloseDescriptor(int fd) {
  while (close(fd) != 0) {
    if (errno == EINTR) continue;
    PLOG(FATAL) << "Closing socket " << fd << " failed";
  }
}

//----------------------------------------------------------------------------
// Idle waits and wake-ups.

EventDriver::EpollWaiter EventDriver::ReadEpollWaiter() const {
  unsigned __int128 v = Atomic::Read(&epoll_waiter_);
  return {static_cast<int64_t>(Lo(v)), Hi(v)};
}

bool EventDriver::CasEpollWaiter(EpollWaiter expected, EpollWaiter desired) {
  unsigned __int128 e = Pack(static_cast<uint64_t>(expected.pollers), expected.blocked_tid);
  unsigned __int128 d = Pack(static_cast<uint64_t>(desired.pollers), desired.blocked_tid);
  return Atomic::CompareAndSwap(&epoll_waiter_, e, d) == e;
}

void EventDriver::IssueEpollWait(const std::shared_ptr<WorkerState>& worker, bool block) {
  struct epoll_event ev;
  memset(&ev, 0, sizeof(ev));
  int ret;
  if (!block) {
    for (;;) {
      EpollWaiter w = ReadEpollWaiter();
      if (w.pollers < 0) return;
      if (CasEpollWaiter(w, {w.pollers + 1, 0})) break;
    }
    ret = epoll_wait(epoll_desc_, &ev, 1, 0);
  } else {
    for (;;) {
      EpollWaiter w = ReadEpollWaiter();
      if (w.pollers != 0) return;
      if (CasEpollWaiter(w, {-1, worker->tid.value()})) break;
    }
    if (WorkerCanBlock(true, worker)) {
      --num_running_workers_;
      if (num_ready_events_.load() == 0) {
        // Sleep until the next deadline to the microsecond; where the kernel
        // lacks epoll_pwait2, to the deadline rounded up to the millisecond,
        // so the worker neither wakes early nor spins on a zero timeout.
        const int64_t deadline = next_deadline_usecs_.load();
        if (deadline == INT64_MAX) {
          ret = epoll_wait(epoll_desc_, &ev, 1, -1);
        } else {
          const int64_t delta = std::max<int64_t>(0, deadline - MonotonicUsecs());
          ret = -1;
          if (epoll_pwait2_works_.load(std::memory_order_relaxed)) {
            struct timespec ts;
            ts.tv_sec = delta / 1000000;
            ts.tv_nsec = (delta % 1000000) * 1000;
            ret = epoll_pwait2(epoll_desc_, &ev, 1, &ts, nullptr);
            if (ret < 0 && errno == ENOSYS) epoll_pwait2_works_.store(false);
          }
          if (!epoll_pwait2_works_.load(std::memory_order_relaxed)) {
            const int timeout = static_cast<int>(std::min<int64_t>((delta + 999) / 1000, INT32_MAX));
            ret = epoll_wait(epoll_desc_, &ev, 1, timeout);
          }
        }
        ++num_running_workers_;
      } else {
        ++num_running_workers_;
        ret = epoll_wait(epoll_desc_, &ev, 1, 0);
      }
    } else {
      ret = epoll_wait(epoll_desc_, &ev, 1, 0);
    }
  }
  FinishEpollWait(ret, ev);
}

void EventDriver::FinishEpollWait(int ret, const struct epoll_event& ev) {
  const bool wakeup = ret == 1 && ev.data.fd == self_pipe_[0];
  if (wakeup) {
    char buf[100];
    if (read(self_pipe_[0], buf, sizeof(buf)) < 0) {
      PCHECK(errno == EINTR || errno == EAGAIN);
    }
    // Before the waiter's place is given up: no other worker can block in
    // epoll on the emptied pipe while the mark still says a byte is there.
    wakeup_byte_pending_.store(false);
  }
  for (;;) {
    EpollWaiter w = ReadEpollWaiter();
    EpollWaiter next = w.pollers < 0 ? EpollWaiter{0, 0} : EpollWaiter{w.pollers - 1, 0};
    if (CasEpollWaiter(w, next)) break;
  }
  CHECK_LE(ret, 1) << "error: epoll_wait fetched more than one event.";
  if (ret <= 0 || wakeup) return;
  ProcessEpollEvent(ev);
}

void EventDriver::MaybeBlockWorker(const std::shared_ptr<WorkerState>& worker) {
  if (ReadEpollWaiter().pollers < 0) {
    MaybeIssueFutexWait(worker, false);
  } else if (processing_future_events_.load() &&
             next_deadline_usecs_.load() <= MonotonicUsecs()) {
    // Another worker is moving the due closures out and takes these too:
    // park until it deals them instead of polling with a zero time-out
    // meanwhile. It comes back to its loop before it blocks, so the
    // deadlines stay watched.
    MaybeIssueFutexWait(worker, true);
  } else {
    IssueEpollWait(worker, true);
  }
}

bool EventDriver::WorkerCanBlock(bool for_epoll, const std::shared_ptr<WorkerState>& worker) {
  if (num_ready_events_.load() != 0) return false;
  if (!for_epoll && ReadEpollWaiter().pollers == 0) return false;
  ScopedSpinLocker sl(&worker->lock, true);
  return worker->unblock_levels.count(worker->nesting) == 0;
}

// for_processing: parks while another worker moves due closures out, with
// or without a worker in epoll.
void EventDriver::MaybeIssueFutexWait(const std::shared_ptr<WorkerState>& worker,
                                      bool for_processing) {
  Atomic::Exchange(worker->futex_word.get(), 0);
  {
    ScopedSpinLocker sl(&blocked_workers_lock_);
    blocked_workers_[worker->tid] = worker->futex_word;
    num_blocked_workers_.store(static_cast<int32_t>(blocked_workers_.size()));
  }
  if (for_processing ? processing_future_events_.load() && WorkerCanBlock(true, worker)
                     : WorkerCanBlock(false, worker)) {
    --num_running_workers_;
    if (num_ready_events_.load() == 0) FutexWait(worker->futex_word.get(), 0);
    ++num_running_workers_;
  }
  ScopedSpinLocker sl(&blocked_workers_lock_);
  blocked_workers_.erase(worker->tid);
  num_blocked_workers_.store(static_cast<int32_t>(blocked_workers_.size()));
}

// Wakes up to n parked workers whose words no waker has claimed yet: a
// batch of due closures then does not wait for the first woken worker to
// get a processor (the anonymous wake-up always picks the first parked one).
void EventDriver::WakeParkedWorkers(size_t n) {
  if (num_blocked_workers_.load() == 0) return;
  if (FLAGS_event_driver_determine_running_threads_dynamically) {
    const int32_t running = num_running_workers_.load();
    if (running > 0 && running >= desired_running_workers_) return;
  }
  int32_t* words[16];
  size_t found = 0;
  {
    SpinGuard sl(&blocked_workers_lock_, true);
    for (const auto& [tid, w] : blocked_workers_) {
      if (found == n || found == std::size(words)) break;
      if (ClaimFutexWord(w.get())) words[found++] = w.get();
    }
  }
  for (size_t i = 0; i < found; ++i) FutexWake(words[i], 1);
}

void EventDriver::WakeFutexWord(int32_t* word) {
  if (ClaimFutexWord(word)) FutexWake(word, 1);
}

// Claimed under blocked_workers_lock_, a word is woken after the lock is
// released: the wake-up passes only its address, so one whose worker has
// gone meanwhile wakes nobody, or a worker that then looks again.
bool EventDriver::ClaimFutexWord(int32_t* word) {
  return Atomic::Read(word) == 0 && Atomic::Exchange(word, 1) == 0;
}

// Writes nothing while an earlier byte is still unread: a poller clears
// the mark after it has read the pipe and before it leaves epoll, and then
// looks at the ready closures, the deadline and its unblock levels before
// it blocks again; so a wake-up skipped meanwhile is not lost.
void EventDriver::WriteWakeupByte() {
  if (wakeup_byte_pending_.load() || wakeup_byte_pending_.exchange(true)) return;
  const char byte = 0;
  for (;;) {
    const ssize_t ret = write(self_pipe_[1], &byte, 1);
    if (ret == 1) return;
    CHECK_LT(ret, 0);
    if (errno == EAGAIN) return;
    if (errno == EINTR) continue;
    CHECK_EQ(errno, 4);
  }
}

void EventDriver::MaybeUnblockWorker(const uint64_t* thread_id) {
  if (thread_id) {
    std::shared_ptr<int32_t> word;
    {
      ScopedSpinLocker sl(&blocked_workers_lock_, true);
      auto it = blocked_workers_.find(ThreadId(static_cast<pthread_t>(*thread_id)));
      if (it != blocked_workers_.end()) word = it->second;
    }
    if (word) {
      WakeFutexWord(word.get());
      return;
    }
    EpollWaiter w = ReadEpollWaiter();
    if (w.pollers < 0 && w.blocked_tid == *thread_id) WriteWakeupByte();
    return;
  }
  EpollWaiter w = ReadEpollWaiter();
  if (num_ready_events_.load() == 0 && w.pollers != 0) return;
  if (FLAGS_event_driver_determine_running_threads_dynamically) {
    const int32_t running = num_running_workers_.load();
    if (running > 0 && running >= desired_running_workers_) return;
  }
  if (num_blocked_workers_.load() > 0) {
    bool parked = false;
    int32_t* claimed = nullptr;
    {
      SpinGuard sl(&blocked_workers_lock_, true);
      if (!blocked_workers_.empty()) {
        parked = true;
        int32_t* word = blocked_workers_.begin()->second.get();
        if (ClaimFutexWord(word)) claimed = word;
      }
    }
    if (claimed) FutexWake(claimed, 1);
    if (parked) return;
  }
  w = ReadEpollWaiter();
  if (w.pollers < 0 && num_ready_events_.load() != 0) WriteWakeupByte();
}

//----------------------------------------------------------------------------
// Shutdown, registry and statistics.

void EventDriver::Shutdown() {
  CHECK(!IsWorkerThread()) << " - " << name_;
  Trigger* trigger = new Trigger();
  Trigger* expected = nullptr;
  if (!shutdown_trigger_.compare_exchange_strong(expected, trigger)) {
    delete trigger;
    shutdown_done_->Wait();
    return;
  }
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  {
    ScopedSpinLocker sl(&components_lock_, true);
    for (auto& c : components_) {
      c->muter()->MuteCallbacks();
      c->muter()->WaitForCompletion(__FILE__, __LINE__);
    }
  }
  std::vector<std::pair<uint64_t, int32_t>> workers;
  {
    ScopedSpinLocker sl(&workers_lock_, true);
    for (auto& [tid, w] : workers_) {
      ScopedSpinLocker wl(&w->lock, true);
      workers.emplace_back(tid.value(), w->nesting);
    }
  }
  for (auto& [tid, nesting] : workers) {
    for (int level = 0; level <= nesting; ++level) UnblockListen(level, tid);
  }
  CHECK(shutdown_trigger_.load());
  shutdown_trigger_.load()->Wait(static_cast<int>(workers.size()));
  ClearAllEventsIfShutdown();
  {
    std::lock_guard<std::mutex> l(shutdown_done_->mu);
    shutdown_done_->done = true;
  }
  shutdown_done_->cv.notify_all();
}

void EventDriver::ClearAllEventsIfShutdown() {
  if (!shutdown_trigger_.load()) return;
  std::vector<std::shared_ptr<EventState>> dropped;
  {
    ScopedSpinLocker sl(&future_events_lock_);
    SettleFutureEventsLocked();
    auto drop = [&dropped](const FutureEvent& e) {
      e.event->in_set = false;
      dropped.push_back(std::move(e.event->queued_self));
    };
    for (const FutureEvent& e : future_event_set_) drop(e);
    future_event_set_.clear();
    for (DelayQueue& q : delay_queues_) {
      for (const FutureEvent& e : q.events) drop(e);
      q.events.clear();
    }
    num_future_events_ = 0;
    num_cancelled_in_set_ = 0;
    SettleFutureEventsLocked();
  }
  event_map_->Clear();
  dropped.clear();
  for (WorkerEventQueue& q : worker_evtqs_) {
    std::deque<std::shared_ptr<EventState>> events;
    {
      ScopedSpinLocker sl(&q.lock);
      events.swap(q.events);
    }
  }
  num_ready_events_.store(0);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::vector<std::deque<std::shared_ptr<EventState>>> pending;
  {
    ScopedSpinLocker sl(&components_lock_);
    for (auto& c : components_) {
      ScopedSpinLocker cl(&c->lock_);
      pending.emplace_back();
      pending.back().swap(c->pending_);
    }
  }
}

std::vector<ClosureRunner::Stats> EventDriver::GetComponentStats(int window_secs) const {
  std::vector<ClosureRunner::Stats> result;
  if (!FLAGS_closure_runner_enable_stats_tracking) return result;
  ScopedSpinLocker sl(&components_lock_, true);
  result.reserve(components_.size());
  for (auto& c : components_) {
    if (!c->deactivated_.load()) result.push_back(c->GetStats(window_secs));
  }
  return result;
}

std::unordered_set<int> EventDriver::WorkerKernelThreadIds() const {
  std::unordered_set<int> ids;
  ScopedSpinLocker sl(&workers_lock_, true);
  for (auto& [tid, w] : workers_) ids.insert(w->kernel_tid);
  return ids;
}

void EventDriver::SetWorkerWatcher(std::function<void(int, bool)> watcher) {
  ScopedSpinLocker sl(&workers_lock_);
  worker_watcher_ = std::move(watcher);
  for (auto& [tid, w] : workers_) {
    ScopedSpinLocker wl(&w->lock);
    if (w->nesting >= 0 && !w->watcher_notified && worker_watcher_) {
      w->watcher_notified = true;
      worker_watcher_(w->kernel_tid, true);
    }
  }
}

EventDriverRegistry* EventDriverRegistry::Singleton() {
  static EventDriverRegistry* registry = new EventDriverRegistry();
  return registry;
}

void EventDriverRegistry::Add(const EventDriver* ed) {
  ScopedSpinLocker sl(&lock);
  CHECK(ed_set_.emplace(ed).second);
}

void EventDriverRegistry::Remove(const EventDriver* ed) {
  ScopedSpinLocker sl(&lock);
  CHECK(ed_set_.erase(ed));
}

void EventDriverRegistry::Visit(const std::function<void(const EventDriver*)>& visitor) const {
  ScopedSpinLocker sl(&lock, true);
  for (const EventDriver* ed : ed_set_) visitor(ed);
}

}  // namespace tarvex::thread
