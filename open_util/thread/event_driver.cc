/*
 * Runs closures on a set of worker threads and turns delays, ready descriptors and signals into
 * closures of the same kind. An added closure becomes an EventState that goes to a ready queue, to
 * its component's pending list when the component is at its cap, or among the future events when
 * delayed. Threads inside Listen work through the ready queues, poll descriptors and block when
 * nothing is ready. Components share these workers and carry a generation number, so deactivating
 * one makes its queued closures stale. Shutdown must precede destruction of the state and must
 * come from outside the workers.
 */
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
#include "open_util/thread/event_driver_impl.h"
#include "open_util/thread/event_driver_index.h"
#include "open_util/thread/event_driver_pool.h"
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

namespace tarvex::thread {

namespace {

// Set by a thread's outermost Listen and left alone by nested ones, so stack use is measured from
// the first frame however deep Listen is nested. Null means that the thread is not inside Listen.
thread_local void* outermost_listen_stack_ptr = nullptr;
thread_local uint64_t thread_stack_size = 0;

// Frame addresses, not addresses of locals: a sanitizer may keep locals on a
// heap-allocated stack of its own (AddressSanitizer's use-after-return check).
uint64_t StackDistance() {
  const uintptr_t top = reinterpret_cast<uintptr_t>(outermost_listen_stack_ptr);
  const uintptr_t cur = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The order is tested because the values are unsigned: subtracting the larger from the smaller
  // would wrap to a huge distance.
  return top > cur ? top - cur : cur - top;
}

}  // namespace

//----------------------------------------------------------------------------
// The public face: everything forwards to the state.

EventDriver::EventDriver(int num_threads, std::string name, int desired_running_workers)
    : EventDriverInterface(std::move(name)),
      impl_(std::make_unique<Impl>(this, num_threads, desired_running_workers)) {
  // The driver enters the registry after its state is built, so a visitor does not meet one
  // without an impl_.
  EventDriverRegistry::Singleton()->Add(this);
}

// Leaves the registry first: Remove waits for a running Visit, and later visits no longer find the
// driver while it is being torn down. Shutdown has to run before the state goes, because ~Impl
// checks for the trigger that Shutdown creates.
EventDriver::~EventDriver() {
  EventDriverRegistry::Singleton()->Remove(this);
  impl_->Shutdown();
  impl_.reset();
}

void EventDriver::Add(std::function<void()> fn) {
  impl_->AddUnique(Function<void()>(std::move(fn)), 0, nullptr);
}

// The returned id can be passed to Cancel. It is -1 when the delay is not positive or the
// component is deactivated, so such a closure cannot be cancelled by id.
int64_t EventDriver::Add(std::function<void()> fn, int delay_msecs) {
  return impl_->AddUnique(Function<void()>(std::move(fn)), delay_msecs, nullptr);
}

int64_t EventDriver::AddUnique(Function<void()> fn, int delay_msecs) {
  return impl_->AddUnique(std::move(fn), delay_msecs, nullptr);
}

void EventDriver::AddUnique(Function<void()> fn) { impl_->AddUnique(std::move(fn), 0, nullptr); }

void EventDriver::ExecuteOrAdd(std::function<void()> fn) {
  impl_->ExecuteOrAddUnique(Function<void()>(std::move(fn)), nullptr);
}

void EventDriver::ExecuteOrAddUnique(Function<void()> fn) {
  impl_->ExecuteOrAddUnique(std::move(fn), nullptr);
}

int EventDriver::Cancel(int64_t id) { return impl_->Cancel(id); }

bool EventDriver::IsWorkerThread(ThreadId id) { return impl_->IsWorkerThread(id); }

bool EventDriver::StackExceedsThreshold(int percent) {
  return impl_->StackExceedsThreshold(percent);
}

std::pair<int, bool> EventDriver::MaxConcurrency() const { return impl_->MaxConcurrency(); }

void EventDriver::RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) {
  impl_->RegisterDescriptor(fd, events, std::move(cb), nullptr);
}

void EventDriver::UnregisterDescriptor(int fd) { impl_->UnregisterDescriptor(fd); }

void EventDriver::RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) {
  impl_->RegisterSignal(signo, std::move(cb), nullptr);
}

void EventDriver::UnregisterSignal(int signo) { impl_->UnregisterSignal(signo); }

int64_t EventDriver::AddUnique(Function<void()> fn, int delay_msecs, Component* component) {
  return impl_->AddUnique(std::move(fn), delay_msecs, component);
}

int64_t EventDriver::Add(std::function<void()> fn, int delay_msecs, Component* component) {
  return impl_->AddUnique(Function<void()>(std::move(fn)), delay_msecs, component);
}

void EventDriver::ExecuteOrAdd(std::function<void()> fn, Component* component) {
  impl_->ExecuteOrAddUnique(Function<void()>(std::move(fn)), component);
}

void EventDriver::ExecuteOrAddUnique(Function<void()> fn, Component* component) {
  impl_->ExecuteOrAddUnique(std::move(fn), component);
}

void EventDriver::RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb,
                                     Component* component) {
  impl_->RegisterDescriptor(fd, events, std::move(cb), component);
}

void EventDriver::RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb,
                                 Component* component) {
  impl_->RegisterSignal(signo, std::move(cb), component);
}

void EventDriver::Listen(const std::function<void()>& start_fn) { impl_->Listen(start_fn); }

void EventDriver::UnblockListen(int level, uint64_t thread_id) {
  impl_->UnblockListen(level, thread_id);
}

int EventDriver::ListenNesting(uint64_t thread_id) { return impl_->ListenNesting(thread_id); }

EventDriver::Component* EventDriver::CreateComponent(int max_concurrency, bool may_block,
                                                     std::string name, bool concurrency_flag) {
  return impl_->CreateComponent(max_concurrency, may_block, std::move(name), concurrency_flag);
}

void EventDriver::DeactivateComponent(Component* component) {
  impl_->DeactivateComponent(component);
}

int EventDriver::NumComponents() const { return impl_->NumComponents(); }

void EventDriver::Shutdown() { impl_->Shutdown(); }

std::vector<ClosureRunner::Stats> EventDriver::GetComponentStats(int window_secs) const {
  return impl_->GetComponentStats(window_secs);
}

std::unordered_set<int> EventDriver::WorkerKernelThreadIds() const {
  return impl_->WorkerKernelThreadIds();
}

void EventDriver::SetWorkerWatcher(std::function<void(int, bool)> watcher) {
  impl_->SetWorkerWatcher(std::move(watcher));
}

int64_t EventDriver::NumReadyEvents() const { return impl_->NumReadyEvents(); }

int EventDriver::NumWorkerEventQueues() const { return impl_->NumWorkerEventQueues(); }

// Earliest deadline first. Equal deadlines fall back to the id, which grows with each delayed add,
// so no two distinct events compare as equal and ties keep the order in which ids were given out.
bool EventDriver::Impl::EventStateComparator::operator()(const std::shared_ptr<EventState>& a,
                                                   const std::shared_ptr<EventState>& b) const {
  if (a->deadline_usecs != b->deadline_usecs) return a->deadline_usecs < b->deadline_usecs;
  return a->event_id < b->event_id;
}

//----------------------------------------------------------------------------
// Construction and the worker loop.

EventDriver::Impl::Impl(EventDriver* owner, int num_threads, int desired_running_workers)
    : owner_(owner),
      event_pool_(std::make_unique<EventPool>()),
      pid_(getpid()),
      shutdown_done_(std::make_shared<WaitableCondition>()),
      desired_running_workers_(std::max(1, desired_running_workers)) {
  // Held by shared pointer and keyed by descriptor number. Numbers are reused by the system, which
  // is why users of the map check again under the entry's lock that the state they found is still
  // the current one.
  desc_map_ = std::make_shared<ConcurrentHashMap<int, std::shared_ptr<DescriptorState>>>(
      FLAGS_concurrent_hash_map_default_GC_threshold);
  event_map_ = std::make_unique<EventIndex>();
  add_ring_ = std::make_unique<std::atomic<EventState*>[]>(kAddRingSize);
  for (uint64_t i = 0; i < kAddRingSize; ++i) add_ring_[i].store(nullptr, std::memory_order_relaxed);
  epoll_desc_ = epoll_create(100);
  PCHECK(epoll_desc_ >= 0);
  // Non-blocking at both ends: a wake-up write must not stall on a full pipe, nor a drain on an
  // empty one.
  PCHECK(pipe2(self_pipe_, O_NONBLOCK) == 0);
  struct epoll_event ev;
  memset(&ev, 0, sizeof(ev));
  ev.events = EPOLLIN;
  ev.data.fd = self_pipe_[0];
  PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_ADD, self_pipe_[0], &ev) == 0);
  // Uncapped and marked as not blocking. It has to exist before the pool starts, because a closure
  // added without a component goes here and the workers compare against it.
  default_component_ = CreateComponent(-1, false, "default", false);
  if (num_threads > 0) {
    auto start_trigger = std::make_shared<Trigger>();
    ThreadPool::Params params;
    params.name = owner_->name();
    params.thread_start_cb = [this, start_trigger]() {
      Impl* driver = this;
      // The closure holds its own reference to the trigger, so the last worker can still be inside
      // Invoke after the constructor has returned and dropped its copy.
      std::shared_ptr<Trigger> trigger = start_trigger;
      driver->Listen([trigger]() { trigger->Invoke(1); });
    };
    thread_pool_ = std::make_shared<ThreadPool>(num_threads, params);
    // Waits until every pool thread has entered Listen and run its start function, so
    // IsWorkerThread and the worker count are right as soon as the constructor returns. With
    // num_threads of 0 nobody serves the queues until some thread calls Listen.
    start_trigger->Wait(num_threads);
  }
}

// Runs after Shutdown (see ~EventDriver).
EventDriver::Impl::~Impl() {
  {
    ScopedSpinLocker sl(&components_lock_);
    std::list<std::shared_ptr<Component>> components;
    // The list is emptied under the lock but destroyed outside it: ~Component waits for running
    // callbacks, which must not happen while a spin lock is held.
    components.swap(components_);
    sl.Unlock();
    components.clear();
  }
  CloseDescriptor(epoll_desc_);
  CloseDescriptor(self_pipe_[0]);
  CloseDescriptor(self_pipe_[1]);
  Trigger* trigger = shutdown_trigger_.load();
  // Fails if Shutdown was never called on this state.
  CHECK(trigger);
  delete trigger;
  // The pool's threads left Listen during Shutdown; stop them before the
  // members they may still read go away.
  thread_pool_.reset();
}

// Takes turns by masking a counter with the queue count minus one: with 4 queues, counter value 6
// gives 6 & 3 = 2. Adding and processing use separate counters, so workers visit the queues in
// turn regardless of where the last closure went.
uint32_t EventDriver::Impl::NextWorkerEvtqToAdd() {
  return next_evtq_to_add_.fetch_add(1) & (num_worker_evtqs_.load() - 1);
}

uint32_t EventDriver::Impl::NextWorkerEvtqToProcess() {
  return next_evtq_to_process_.fetch_add(1) & (num_worker_evtqs_.load() - 1);
}

// Called with workers_lock_ held, since it follows num_workers_. It starts from the largest power
// of two not above the number of workers, e.g. 4 for 5 workers.
void EventDriver::Impl::FindNumWorkEvtQueuesToUseLocked() {
  const int32_t n = num_workers_.load();
  int32_t p = 1;
  while (p * 2 <= n) p *= 2;
  // The number of queues in use does not shrink when workers leave; closures still sitting in a
  // higher queue would otherwise no longer be visited.
  if (num_worker_evtqs_.load() >= p) return;
  const int32_t cores = MachineInfo::NumCPUCores();
  num_worker_evtqs_ = static_cast<int16_t>(std::min({p, 16, std::max(1, cores)}));
}

// Returns the number of ready closures before this one. Callers read 0 as "the workers may all be
// asleep" and wake one; with any other value earlier work is already keeping a worker up.
int32_t EventDriver::Impl::AddReadyEventToWorkerEvtQ(std::shared_ptr<EventState> event) {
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
int32_t EventDriver::Impl::AddReadyEventsToWorkerEvtQs(std::shared_ptr<EventState>* events, size_t n) {
  // Reserves n consecutive turns with one addition, then visits each queue once and gives it every
  // (mask + 1)th event. For 6 events, 4 queues and first = 2: queue 2 gets events 0 and 4, queue 3
  // gets 1 and 5, queue 0 gets 2 and queue 1 gets 3.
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

// The clock is read only when someone will use the time: for sampled statistics, or for descriptor
// events (id -2) while outlier logging is on. Otherwise enqueue_usecs stays unset and
// MaybeExecuteEvent skips its own clock reads too.
void EventDriver::Impl::PrepareReadyEvent(EventState* event) {
  event->track_stats = ClosureRunner::ShouldTrackEventStats();
  if (event->track_stats ||
      (event->event_id == -2 && FLAGS_event_driver_outlier_epoll_threshold_usecs > 0)) {
    event->enqueue_usecs = MonotonicUsecs();
  }
}

// Either hands the event to a worker queue or parks it in the component. Returns true when the
// queues were empty before, in which case the caller should wake a worker; a parked event needs no
// wake-up, as a slot being released moves it on.
bool EventDriver::Impl::AddReadyEventToComponent(Component* component,
                                           std::shared_ptr<EventState> event) {
  PrepareReadyEvent(event.get());
  if (component->max_concurrency_.load() > 0) {
    ScopedSpinLocker sl(&component->lock_);
    // Read again under the lock: SetMaxConcurrency changes the cap while holding it, so the first,
    // unlocked read only decides whether the lock is worth taking.
    const int32_t cap = component->max_concurrency_.load();
    // A waiting closure also forces parking, so a newcomer cannot overtake it. With a cap of 2,
    // the third closure waits while two hold slots, and a fourth queues behind it.
    if (cap > 0 && (component->num_executing_ >= cap || !component->pending_.empty())) {
      component->pending_.push_back(std::move(event));
      return false;
    }
    // The slot is taken when the closure is queued, not when it starts to run, so the cap covers
    // closures still waiting in a worker queue.
    ++component->num_executing_;
    return AddReadyEventToWorkerEvtQ(std::move(event)) == 0;
  }
  return AddReadyEventToWorkerEvtQ(std::move(event)) == 0;
}

// Gives back the slot of a finished closure and moves parked ones into the freed room, oldest
// first. No wake-up is needed: the caller is a worker in its loop, which looks at the ready count
// before it blocks.
void EventDriver::Impl::ReleaseComponentSlot(Component* component) {
  ScopedSpinLocker sl(&component->lock_);
  // A closure queued while the component had no cap holds no slot, yet arrives here if a cap has
  // been set since, so the count must not drop below 0.
  if (component->num_executing_ > 0) --component->num_executing_;
  // Entries for threads pile up as workers come and go. They are thrown away once there are 100 or
  // more, and only when no slot is taken, so the counters of running closures are not lost.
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

void EventDriver::Impl::Listen(const std::function<void()>& start_fn) {
  bool outermost = false;
  if (!outermost_listen_stack_ptr) {
    pthread_attr_t attr;
    pthread_t thread_id = pthread_self();
    size_t stack_size = 0;
    CHECK_NE(pthread_getattr_np(thread_id, &attr), -1);
    CHECK_EQ(pthread_attr_getstacksize(&attr, &stack_size), 0);
    CHECK_GT(stack_size, 0);
    CHECK_NE(pthread_attr_destroy(&attr), -1);
    // The smaller of the real stack and the configured size is the base for the percentage checks,
    // so a thread with a very large stack still queues work at the configured depth.
    thread_stack_size = std::min<uint64_t>(stack_size, FLAGS_threadpool_per_thread_default_stack_size);
    outermost_listen_stack_ptr = __builtin_frame_address(0);
    outermost = true;
  }
  // Clears the pointer on each way out, including the early return during shutdown. Only the
  // outermost call does so; otherwise leaving a nested Listen would make the thread look as if it
  // were outside.
  struct ResetStack {
    bool active;
    ~ResetStack() {
      if (active) outermost_listen_stack_ptr = nullptr;
    }
  } reset_stack{outermost};

  std::shared_ptr<WorkerState> worker;
  workers_lock_.ExclusiveAcquire();
  // Tested with workers_lock_ held exclusively. Shutdown sets the trigger first and reads the
  // worker table afterwards, so either this thread sees the trigger and stays out, or Shutdown
  // sees its entry and waits for it.
  if (shutdown_trigger_.load()) {
    workers_lock_.Release();
    LOG(WARNING) << "Aborting call to Listen() as the destructor is running";
    return;
  }
  {
    auto& slot = workers_[ThreadId::Self()];
    // A nested Listen finds the thread's existing entry, so a thread counts as one worker whatever
    // its depth.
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
  // The first Listen of a thread brings nesting to 0 and further ones count up from there. The
  // watcher is told about the first alone, and runs with both locks held, so it must not call back
  // into anything that takes them.
  if (++worker->nesting == 0 && worker_watcher_) {
    worker->watcher_notified = true;
    worker_watcher_(worker->kernel_tid, true);
  }
  worker->lock.Release();
  workers_lock_.Release();

  // Counted before start_fn runs, so whoever is released by that function already finds this
  // thread among the running workers.
  ++num_running_workers_;
  if (start_fn) start_fn();
  WorkerLoop(worker);
  --num_running_workers_;

  int32_t nesting;
  {
    ScopedSpinLocker wl(&workers_lock_, true);
    ScopedSpinLocker sl(&worker->lock);
    // The request for this level has been met. Left behind, it would end the next Listen at the
    // same depth as soon as that looked at it.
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
      // The entry disappears only when the outermost Listen ends; from then on IsWorkerThread is
      // false for the thread. The trigger is read under the same lock, so leaving is ordered
      // against a Shutdown that collects the workers.
      workers_.erase(worker->tid);
      --num_workers_;
    }
    MaybeUnblockWorker(nullptr);
    if (trigger) {
      CHECK(shutdown_trigger_.load());
      // One count per departing worker. Shutdown waits for as many as it found in the table, so
      // this has to come after the entry is gone.
      shutdown_trigger_.load()->Invoke(1);
    }
  } else {
    MaybeUnblockWorker(nullptr);
  }
}

// Each round takes up to 16 closures from one queue, then looks for an unblock request, polls
// descriptors, handles future events and blocks if nothing is ready. The limit keeps a busy queue
// from starving the others, the polling and the delayed closures.
void EventDriver::Impl::WorkerLoop(const std::shared_ptr<WorkerState>& worker) {
  for (;;) {
    WorkerEventQueue& q = worker_evtqs_[NextWorkerEvtqToProcess()];
    q.lock.ExclusiveAcquire();
    for (int i = 0; i < 16 && !q.events.empty(); ++i) {
      std::shared_ptr<EventState> ev = std::move(q.events.front());
      q.events.pop_front();
      // The queue lock is dropped while the closure runs, since it may add to this very queue and
      // may take long. The loop condition is tested again after the lock is retaken.
      q.lock.Release();
      --num_ready_events_;
      MaybeExecuteEvent(ev.get());
      // Saved before the event is released. The event must go first because its on_destroy step
      // may re-arm a descriptor, and the component is still needed for the slot afterwards.
      Component* component = ev->component;
      ev.reset();
      if (component->max_concurrency_.load() > 0) ReleaseComponentSlot(component);
      q.lock.ExclusiveAcquire();
    }
    q.lock.Release();
    {
      SpinGuard sl(&worker->lock, true);
      // Only the current level is looked at, so a request for an outer level waits until the inner
      // Listen calls have returned.
      if (worker->unblock_levels.count(worker->nesting)) return;
    }
    // The self-pipe alone needs no poll: it only wakes the blocked waiter.
    if (desc_map_->Size() > 0) IssueEpollWait(worker, false);
    MaybeProcessFutureEvents();
    if (num_ready_events_.load() == 0) MaybeBlockWorker(worker);
  }
}

void EventDriver::Impl::MaybeExecuteEvent(EventState* event) {
  // The closure runs in place; on every way out its id leaves the index,
  // then the closure is destroyed. Only this worker touches it now: a cancel
  // takes it only while the event waits in the set.
  struct Finish {
    Impl* driver;
    EventState* event;
    ~Finish() {
      if (event->event_id >= 0) driver->event_map_->Erase(event->event_id);
      event->func = nullptr;
    }
  } finish{this, event};
  Function<void()>& func = event->func;
  Component* component = event->component;
  // The component was deactivated, and perhaps handed out again, after this closure was added. It
  // is dropped without running, though Finish still removes its id and destroys it.
  if (event->component_generation != component->generation_.load()) return;
  int32_t expected = 0;
  // State 0 means waiting, 1 cancelled and 2 started. The exchange lets exactly one of this worker
  // and Cancel win, so a closure whose cancellation was reported does not run.
  if (!event->state.compare_exchange_strong(expected, 2)) return;
  const bool may_block = component->may_block_.load();
  // A closure that may block is taken out of the running count before another worker is considered
  // for waking, so its place can be filled while it waits. The count is restored after it returns.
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
    // A counter rather than a flag, because a closure may run a nested Listen that executes
    // another closure of the same component on this thread. The shared pointer keeps the counter
    // valid even if the map is cleared meanwhile.
    Atomic::Increment(count.get(), 1);
  }
  // 0 when the event carries no enqueue time, which switches off both the statistics and the
  // outlier checks below.
  const int64_t start_usecs = event->enqueue_usecs > 0 ? MonotonicUsecs() : 0;
  if (func) func();
  if (event->track_stats && event->enqueue_usecs > 0) {
    component->RecordEventStats(event->enqueue_usecs, start_usecs, MonotonicUsecs());
  }
  const int32_t threshold = FLAGS_event_driver_outlier_epoll_threshold_usecs;
  // Only descriptor events count, and only their time in the queue, not the time the callback
  // took. With the default of 250000 a wait of 300000 usecs is an outlier and one of 200000 is
  // not.
  if (threshold > 0 && event->event_id == -2 && event->enqueue_usecs > 0 &&
      start_usecs - event->enqueue_usecs >= threshold) {
    ++num_outlier_epoll_events_;
  }
  // Outliers are gathered and reported together, at most about once per interval (5 seconds by
  // default). Any closure with a start time can trigger the report, not just a slow one. The
  // exchange with 0 hands the gathered count to a single thread.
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

// Asks the Listen call at the given depth of one thread to return. A negative level means the
// innermost at this moment, and a level deeper than the thread's nesting is refused. With nesting
// 2 and level 1, the loop at level 2 carries on, and the one at level 1 stops once control is back
// in it.
void EventDriver::Impl::UnblockListen(int level, uint64_t thread_id) {
  workers_lock_.SharedAcquire();
  auto it = workers_.find(ThreadId(static_cast<pthread_t>(thread_id)));
  if (it == workers_.end()) {
    workers_lock_.Release();
    LOG(WARNING) << "Unrecognized worker id: " << thread_id;
    return;
  }
  std::shared_ptr<WorkerState> worker = it->second;
  // The worker's lock is taken before the table lock is released, so the worker cannot change its
  // nesting between the lookup and the check.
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
  // A thread that asks for itself is clearly awake and will see the mark when control returns to
  // its loop; another thread may be blocked and has to be woken.
  if (ThreadId::Self().value() != thread_id) MaybeUnblockWorker(&thread_id);
}

// Returns 0 for a thread in a single Listen, 1 for one nested call, and -1 for a thread that is
// not a worker of this driver.
int EventDriver::Impl::ListenNesting(uint64_t thread_id) {
  ScopedSpinLocker sl(&workers_lock_, true);
  auto it = workers_.find(ThreadId(static_cast<pthread_t>(thread_id)));
  if (it == workers_.end()) return -1;
  ScopedSpinLocker wl(&it->second->lock, true);
  return it->second->nesting;
}

bool EventDriver::Impl::IsWorkerThread(ThreadId id) {
  ScopedSpinLocker sl(&workers_lock_, true);
  return workers_.count(id) > 0;
}

// Answers false outside this driver's workers, where the thread-local reference point says nothing
// about it. A negative percentage selects the flag: at 50 percent of a 1000000 byte stack,
// anything above 500000 bytes in use is over.
bool EventDriver::Impl::StackExceedsThreshold(int percent) {
  if (!IsWorkerThread(ThreadId::Self())) return false;
  if (percent < 0) percent = FLAGS_event_driver_stack_threshold_percentage;
  return StackDistance() > static_cast<uint64_t>(percent) * thread_stack_size / 100;
}

//----------------------------------------------------------------------------
// Adding, delaying, running inline and cancelling.

int64_t EventDriver::Impl::AddUnique(Function<void()> fn, int delay_msecs, Component* component) {
  if (!component) component = default_component_;
  // A deactivated component takes no work: the closure is destroyed without running and the caller
  // gets -1, the same value as for an undelayed add.
  if (component->deactivated_.load()) return -1;
  int64_t id = -1;
  int64_t deadline = 0;
  // Only delayed closures get an id. The deadline is in microseconds on the monotonic clock, so 20
  // ms becomes now + 20000 and changes of the wall clock do not move it. The product is computed
  // in 64 bits because a long delay would overflow an int.
  if (delay_msecs > 0) {
    id = next_event_id_.fetch_add(1);
    deadline = static_cast<int64_t>(delay_msecs) * 1000 + MonotonicUsecs();
  }
  auto event_state =
      std::allocate_shared<EventState>(EventAllocator<EventState>(event_pool_.get()));
  event_state->func = std::move(fn);
  event_state->component = component;
  // Remembers which life of the component the closure belongs to; MaybeExecuteEvent drops it if
  // the generation has moved on by the time it is reached.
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
  // Shutdown may have emptied the queues just before this event went in, with no worker left to
  // take it. Looking at the trigger after queueing lets the adder clean up its own leftover.
  if (shutdown_trigger_.load()) ClearAllEventsIfShutdown();
  return id;
}

// Common checks of ExecuteOrAdd: false when the closure must be queued (or,
// for a deactivated component, dropped; *component is then null).
bool EventDriver::Impl::ExecuteOrAddPrologue(Component** component) {
  if (!*component) *component = default_component_;
  Component* c = *component;
  if (c->deactivated_.load()) {
    *component = nullptr;
    return false;
  }
  if (c->may_block_.load()) return false;
  // Running in place deepens the stack, and closures that call ExecuteOrAdd in turn could go on
  // doing so without end. Past the threshold the closure is queued and starts on a fresh frame.
  if (StackDistance() >
      static_cast<uint64_t>(FLAGS_event_driver_stack_threshold_percentage) * thread_stack_size /
          100) {
    return false;
  }
  return true;
}

void EventDriver::Impl::RunInline(Component* component, const std::function<void()>& run) {
  run();
}

void EventDriver::Impl::ExecuteOrAddUnique(Function<void()> fn, Component* component) {
  // Only workers run closures in place; any other thread queues them, so foreign threads never
  // execute the driver's work.
  if (!IsWorkerThread(ThreadId::Self())) {
    AddUnique(std::move(fn), 0, component);
    return;
  }
  Component* c = component;
  if (!ExecuteOrAddPrologue(&c)) {
    if (c) AddUnique(std::move(fn), 0, c);
    return;
  }
  // No slot is taken here. The default component has no cap, and a thread already inside this
  // component is covered by the closure it is running: with a cap of 1, asking for a second slot
  // would queue what can run right now.
  if (c == default_component_ || c->IsWorkerThread(ThreadId::Self())) {
    fn();
    return;
  }
  c->lock_.ExclusiveAcquire();
  const int32_t cap = c->max_concurrency_.load();
  // Takes a slot just as a queued closure would, so work done in place and work done from the
  // queues share one cap.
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
      // A slot has been freed, so parked closures move up. Unlike ReleaseComponentSlot this notes
      // whether a wake-up is due, because the thread is still inside its caller's closure and may
      // not return to its loop for some time.
      while (!c->pending_.empty() && c->num_executing_ < c->max_concurrency_.load()) {
        std::shared_ptr<EventState> ev = std::move(c->pending_.front());
        c->pending_.pop_front();
        ++c->num_executing_;
        if (AddReadyEventToWorkerEvtQ(std::move(ev)) == 0) wake = true;
      }
    }
    // Done after the component's lock is released, so that a woken worker does not run straight
    // into it.
    if (wake) MaybeUnblockWorker(nullptr);
    return;
  }
  // The component is full. AddUnique decides afresh under the lock, so a slot freed in between is
  // still used.
  c->lock_.Release();
  AddUnique(std::move(fn), 0, c);
}

// Returns 2 when the closure was stopped before it ran, 1 when it has already been started, and 0
// when the id is unknown, finished or cancelled earlier.
int EventDriver::Impl::Cancel(int64_t id) {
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
    // The closure is moved out while locked but destroyed at the end of the scope, after the
    // unlock. Its captures may have destructors that call back into the driver.
    Function<void()> func = std::move(event_state->func);
    std::vector<std::shared_ptr<EventState>> dropped;
    MaybeCompactFutureEventsLocked(&dropped);
    future_events_lock_.Release();
    event_map_->Erase(id);
    return 2;
  }
  future_events_lock_.Release();
  int32_t expected = 0;
  // No longer among the future events, so a worker may take it at any moment. Winning the exchange
  // from 0 to 1 makes MaybeExecuteEvent skip it; on failure `expected` holds the state found, 2
  // for started and 1 for a cancel that came first.
  if (event_state->state.compare_exchange_strong(expected, 1)) return 2;
  return expected == 2 ? 1 : 0;
}

//----------------------------------------------------------------------------
// Components.

EventDriver::Component* EventDriver::Impl::CreateComponent(int max_concurrency, bool may_block,
                                                     std::string name, bool concurrency_flag) {
  Component* component = nullptr;
  for (;;) {
    // The free list is a lock-free stack whose 128-bit head holds the top pointer in its low half
    // and a change counter in the high half.
    unsigned __int128 head = Atomic::Read(&free_components_);
    Component* top = reinterpret_cast<Component*>(Lo(head));
    // Nothing to reuse. New components are owned by components_ and stay there until the driver is
    // destroyed, so a raw pointer to one remains valid even after it is deactivated.
    if (!top) {
      ScopedSpinLocker sl(&components_lock_);
      auto c = std::make_shared<Component>(owner_, owner_->name());
      components_.push_back(c);
      component = c.get();
      break;
    }
    // The counter grows with each change of the head. Without it, a top that was popped and pushed
    // back between the read and the exchange would look unchanged, and a stale next_free_ would be
    // installed.
    unsigned __int128 next = Pack(reinterpret_cast<uint64_t>(top->next_free_), Hi(head) + 1);
    if (Atomic::CompareAndSwap(&free_components_, head, next) == head) {
      component = top;
      CHECK(component->deactivated_.load());
      component->deactivated_ = false;
      break;
    }
  }
  // Set on both paths: a reused component still carries the settings of its previous user.
  component->max_concurrency_.store(max_concurrency);
  component->may_block_ = may_block;
  component->name_ = std::move(name);
  component->concurrency_flag_ = concurrency_flag;
  return component;
}

void EventDriver::Impl::DeactivateComponent(Component* component) {
  // Raised first, so closures already in the worker queues and descriptors registered for this
  // component are recognised as stale while the rest is taken down.
  ++component->generation_;
  std::deque<std::shared_ptr<EventState>> dropped;
  {
    ScopedSpinLocker sl(&component->lock_);
    dropped.swap(component->pending_);
  }
  // Destroyed outside the component's lock, since the destructors of captured objects may call
  // back into it.
  dropped.clear();
  // Deactivating twice is fatal; pushing the same component onto the free list twice would hand it
  // to two users.
  CHECK(!component->deactivated_.load());
  // Must be set before the push: as soon as the component is on the list another thread can pop
  // it, and CreateComponent checks this mark.
  component->deactivated_ = true;
  for (;;) {
    unsigned __int128 head = Atomic::Read(&free_components_);
    component->next_free_ = reinterpret_cast<Component*>(Lo(head));
    unsigned __int128 next = Pack(reinterpret_cast<uint64_t>(component), Hi(head) + 1);
    if (Atomic::CompareAndSwap(&free_components_, head, next) == head) break;
  }
}

// Includes deactivated components waiting for reuse, so the number does not go down during the
// driver's life.
int EventDriver::Impl::NumComponents() const {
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
  driver_->impl_->ExecuteOrAddUnique(Function<void()>(std::move(fn)), this);
}

int64_t EventDriver::Component::Add(std::function<void()> fn, int delay_msecs) {
  return driver_->impl_->AddUnique(Function<void()>(std::move(fn)), delay_msecs, this);
}

int64_t EventDriver::Component::AddUnique(Function<void()> fn, int delay_msecs) {
  return driver_->impl_->AddUnique(std::move(fn), delay_msecs, this);
}

void EventDriver::Component::AddUnique(Function<void()> fn) { AddUnique(std::move(fn), 0); }

void EventDriver::Component::ExecuteOrAddUnique(Function<void()> fn) {
  driver_->impl_->ExecuteOrAddUnique(std::move(fn), this);
}

int EventDriver::Component::Cancel(int64_t id) { return driver_->impl_->Cancel(id); }

// True only while the thread is running a closure of this component, not for any worker that could
// run one. ExecuteOrAddUnique uses this to detect re-entry.
bool EventDriver::Component::IsWorkerThread(ThreadId id) {
  std::shared_ptr<int32_t> count = thread_counts_->Find(id.value());
  return count && Atomic::Read(count.get()) > 0;
}

bool EventDriver::Component::StackExceedsThreshold(int percent) {
  if (!IsWorkerThread(ThreadId::Self())) return false;
  if (percent < 0) percent = FLAGS_event_driver_stack_threshold_percentage;
  return StackDistance() > static_cast<uint64_t>(percent) * thread_stack_size / 100;
}

// A component without a cap reports the present number of workers as its limit, since no more of
// its closures can run side by side than there are threads.
std::pair<int, bool> EventDriver::Component::MaxConcurrency() const {
  const int32_t cap = max_concurrency_.load();
  if (cap > 0) return {cap, concurrency_flag_.load()};
  return {driver_->impl_->num_workers_.load(), true};
}

int64_t EventDriver::Component::NumQueuedEvents() const {
  ScopedSpinLocker sl(&lock_, true);
  return static_cast<int64_t>(pending_.size());
}

int64_t EventDriver::Component::NumExecutingEvents() const { return num_executing_.load(); }

// Going from a cap to none releases all parked closures at once and forgets the slots, which are
// no longer counted. Raising a cap, say from 2 to 5, moves nothing here: parked closures follow as
// running ones give back their slots.
void EventDriver::Component::SetMaxConcurrency(int n) {
  bool wake = false;
  {
    ScopedSpinLocker sl(&lock_);
    if (max_concurrency_.load() > 0 && n < 1) {
      while (!pending_.empty()) {
        std::shared_ptr<EventState> ev = std::move(pending_.front());
        pending_.pop_front();
        if (driver_->impl_->AddReadyEventToWorkerEvtQ(std::move(ev)) == 0) wake = true;
      }
      num_executing_ = 0;
    }
    max_concurrency_.store(n);
  }
  if (wake) driver_->impl_->MaybeUnblockWorker(nullptr);
}

void EventDriver::Component::RegisterDescriptor(int fd, uint32_t events,
                                                std::function<void(uint32_t)> cb) {
  driver_->impl_->RegisterDescriptor(fd, events, std::move(cb), this);
}

void EventDriver::Component::UnregisterDescriptor(int fd) { driver_->impl_->UnregisterDescriptor(fd); }

void EventDriver::Component::RegisterSignal(int signo,
                                            std::function<void(const signalfd_siginfo*)> cb) {
  driver_->impl_->RegisterSignal(signo, std::move(cb), this);
}

void EventDriver::Component::UnregisterSignal(int signo) { driver_->impl_->UnregisterSignal(signo); }

EncapsulatedComponent::EncapsulatedComponent(std::shared_ptr<const EventDriver> driver,
                                             EventDriver::Component* component,
                                             bool deactivate_on_destroy)
    : EventDriverInterface(std::string()),
      driver_(std::move(driver)),
      component_(component),
      deactivate_on_destroy_(deactivate_on_destroy) {}

// Waits for callbacks guarded by the muter, then deactivates the component, and lets go of the
// driver last. The shared reference is what keeps component_ valid up to that point.
EncapsulatedComponent::~EncapsulatedComponent() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (deactivate_on_destroy_) component_->driver()->DeactivateComponent(component_);
  driver_.reset();
}

std::shared_ptr<EventDriverInterface> EventDriver::EncapsulateComponent(
    std::shared_ptr<const EventDriver> driver, Component* component, bool deactivate_on_destroy) {
  return std::make_shared<EncapsulatedComponent>(std::move(driver), component,
                                                 deactivate_on_destroy);
}

//----------------------------------------------------------------------------
// Descriptors and signals.

void EventDriver::Impl::RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb,
                                     Component* component) {
  if (!component) component = default_component_;
  for (;;) {
    std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
    if (entry) {
      std::shared_ptr<DescriptorState> desc_state = *entry;
      CHECK(desc_state);
      desc_state->lock.ExclusiveAcquire();
      // Between the lookup and the lock another thread may have removed the entry or put a new one
      // under the same number. Changing the stale state would lose the registration, so the loop
      // starts over.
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
      // While a callback is pending or running the descriptor must stay disarmed. The
      // ExecuteEpollCtl call tied to that event picks up the new handler's event mask when it is
      // done.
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
    // Another thread inserted the same descriptor first. The handler was moved into the unused
    // state, so it is taken back before the next round replaces the other registration's handler.
    cb = std::move(desc_state->handler);
  }
}

// Brings the epoll set in line with the state: arms the descriptor if it is still wanted,
// otherwise removes it and its map entry. With clear_in_progress it also ends a callback, under
// the same lock, so no other thread sees the descriptor idle but not yet re-armed.
void EventDriver::Impl::ExecuteEpollCtl(const std::shared_ptr<DescriptorState>& state,
                                  bool clear_in_progress) {
  // A forked child shares the parent's epoll set, so a change made there would alter what the
  // parent is watching.
  CHECK_EQ(getpid(), pid_);
  ScopedSpinLocker sl(&state->lock);
  if (clear_in_progress) state->callback_in_progress = false;
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(state->fd);
  // The number now belongs to a later registration or to nobody; arming it would act on someone
  // else's descriptor.
  if (!entry || *entry != state) return;
  const int desc = state->fd;
  if (state->component_generation == state->component->generation_.load() && state->events != 0) {
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    // One-shot: the kernel disarms the descriptor after reporting it once, so two workers do not
    // run its callback together. It stays silent until this method arms it again.
    ev.events = state->events | EPOLLONESHOT;
    ev.data.fd = desc;
    // Re-arming is the common case, so modifying is tried first; ENOENT means that the descriptor
    // is not in the set yet and has to be added.
    if (epoll_ctl(epoll_desc_, EPOLL_CTL_MOD, desc, &ev) != 0) {
      PCHECK(errno == ENOENT);
      PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_ADD, desc, &ev) == 0);
    }
    state->in_epoll = true;
  } else {
    // Once unregistered, fd belongs to its owner again (it may be closed or
    // reused by now): it left the set then, and only the entry is dropped here.
    if (state->in_epoll) epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, desc, nullptr);
    state->in_epoll = false;
    desc_map_->Erase(desc);
  }
}

void EventDriver::Impl::ProcessEpollEvent(const struct epoll_event& ev) {
  const int fd = ev.data.fd;
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
  if (!entry) {
    // Read before the descriptor was unregistered, which took it out of the
    // set; the number may be closed or reused since, so it is left alone.
    LOG(WARNING) << "Received epoll event on unregistered descriptor " << fd;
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
  // The component was deactivated since the registration. No callback may run for it, so
  // descriptor and entry are removed here.
  if (desc_state->component_generation != component->generation_.load()) {
    epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, fd, nullptr);
    desc_state->in_epoll = false;
    desc_map_->Erase(fd);
    desc_state->lock.Release();
    return;
  }
  // Set before the lock is released, so that RegisterDescriptor and UnregisterDescriptor leave
  // re-arming and removal of the entry to the end of the callback.
  desc_state->callback_in_progress = true;
  // The kernel reports errors and hang-ups whether asked for or not, so they pass the filter even
  // when the registration did not name them.
  const uint32_t m = ev.events & (desc_state->events | EPOLLERR | EPOLLHUP);
  if (m == 0) {
    const uint32_t interesting = desc_state->events | 0x18;
    desc_state->lock.Release();
    LOG(WARNING) << "Mismatch of interesting and received epoll events on " << "desc " << fd
                 << " interesting=" << interesting << " received=" << ev.events;
    // Nothing to deliver, but the one-shot report has disarmed the descriptor; without this call
    // it would stay silent for good.
    ExecuteEpollCtl(desc_state, true);
    return;
  }
  auto event_state =
      std::allocate_shared<EventState>(EventAllocator<EventState>(event_pool_.get()));
  // Copied under the lock, because a new registration may replace the handler while the old
  // callback is still queued or running.
  std::function<void(uint32_t)> handler = desc_state->handler;
  event_state->func = [handler, m]() { handler(m); };
  event_state->component = component;
  event_state->component_generation = component->generation_.load();
  event_state->event_id = -2;
  std::weak_ptr<DescriptorState> weak = desc_state;
  // The re-arm step travels with the event and not with the closure, so it does not depend on the
  // handler being run. The captured state stays alive until then.
  event_state->on_destroy = [this, desc_state]() { ExecuteEpollCtl(desc_state, true); };
  // Released before the event is handed over: its on_destroy step calls ExecuteEpollCtl, which
  // takes this same lock.
  desc_state->lock.Release();
  AddReadyEventToComponent(component, std::move(event_state));
  ClearAllEventsIfShutdown();
}

void EventDriver::Impl::UnregisterDescriptor(int fd) {
  std::shared_ptr<std::shared_ptr<DescriptorState>> entry = desc_map_->Find(fd);
  if (!entry) return;
  std::shared_ptr<DescriptorState> desc_state = *entry;
  CHECK(desc_state);
  ScopedSpinLocker sl(&desc_state->lock);
  std::shared_ptr<std::shared_ptr<DescriptorState>> again = desc_map_->Find(fd);
  if (!again || *again != desc_state) return;
  // A mask of 0 is the mark for "unregistered": a callback still under way ends in
  // ExecuteEpollCtl, which then drops the entry in place of arming the descriptor.
  desc_state->events = 0;
  // Out of the set at once, even while a callback runs: the caller may close
  // fd as soon as this returns, and the driver makes no later call on it. A
  // forked child leaves the set alone (it shares it with the parent).
  if (desc_state->in_epoll && getpid() == pid_) {
    PCHECK(epoll_ctl(epoll_desc_, EPOLL_CTL_DEL, fd, NULL) == 0);
  }
  desc_state->in_epoll = false;
  // With a callback in progress the entry has to stay, so that its end can find it and finish the
  // removal.
  if (!desc_state->callback_in_progress) desc_map_->Erase(fd);
}

void EventDriver::Impl::RegisterSignal(int signal_number,
                                 std::function<void(const signalfd_siginfo*)> cb,
                                 Component* component) {
  int signal_desc;
  {
    ScopedSpinLocker sl(&signals_lock_);
    std::shared_ptr<SignalState>& state = signal_map_[signal_number];
    if (state) {
      // A second registration of the same signal only swaps the handler and keeps using the
      // existing descriptor.
      state->handler = std::move(cb);
    } else {
      sigset_t mask;
      PCHECK(sigemptyset(&mask) == 0);
      PCHECK(sigaddset(&mask, signal_number) == 0);
      // A signalfd receives a signal only while it is blocked; otherwise its normal action would
      // be taken. The mask changes for the calling thread and is inherited by threads it creates
      // later.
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

void EventDriver::Impl::SignalHandler(uint32_t epoll_events, int signal_number) {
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
    // The state is held while reading, so the descriptor cannot be closed underneath. The handler
    // is copied and called without the lock, which lets it register or unregister signals itself.
    state = it->second;
    handler = state->handler;
  }
  // Reads until the descriptor is drained: one report may stand for several queued signals, and
  // each gets its own handler call. EAGAIN is the normal end, as the descriptor is non-blocking.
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

void EventDriver::Impl::UnregisterSignal(int signal_number) {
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
  // Called after signals_lock_ is released, and before `state` goes out of scope, so the
  // descriptor leaves the epoll set while its number is still valid.
  UnregisterDescriptor(signal_desc);
}

void EventDriver::Impl::CloseDescriptor(int fd) {
  while (close(fd) != 0) {
    if (errno == EINTR) continue;
    PLOG(FATAL) << "Closing socket " << fd << " failed";
  }
}

//----------------------------------------------------------------------------
// Shutdown, registry and statistics.

void EventDriver::Impl::Shutdown() {
  // A worker would wait for its own Listen to return and so never finish.
  CHECK(!IsWorkerThread()) << " - " << owner_->name();
  Trigger* trigger = new Trigger();
  Trigger* expected = nullptr;
  // The first caller does the work. Later or concurrent callers wait until it is complete, so for
  // each of them the driver is idle when Shutdown returns.
  if (!shutdown_trigger_.compare_exchange_strong(expected, trigger)) {
    delete trigger;
    shutdown_done_->Wait();
    return;
  }
  // Callbacks guarded by the muters are stopped and waited for while the workers still run,
  // because one in progress may need a worker to complete.
  owner_->muter()->MuteCallbacks();
  owner_->muter()->WaitForCompletion(__FILE__, __LINE__);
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
    // Each nested Listen needs a request of its own: a worker with nesting 2 is marked for levels
    // 0, 1 and 2, and unwinds through all three.
    for (int level = 0; level <= nesting; ++level) UnblockListen(level, tid);
  }
  CHECK(shutdown_trigger_.load());
  // Each collected worker reports once, after its outermost Listen has ended. No new ones can
  // join, since Listen turns threads away once the trigger is set.
  shutdown_trigger_.load()->Wait(static_cast<int>(workers.size()));
  ClearAllEventsIfShutdown();
  {
    std::lock_guard<std::mutex> l(shutdown_done_->mu);
    shutdown_done_->done = true;
  }
  shutdown_done_->cv.notify_all();
}

void EventDriver::Impl::ClearAllEventsIfShutdown() {
  if (!shutdown_trigger_.load()) return;
  // Events are gathered here and destroyed after the lock is released, as destroying a closure can
  // run arbitrary code that adds or cancels events.
  std::vector<std::shared_ptr<EventState>> dropped;
  {
    ScopedSpinLocker sl(&future_events_lock_);
    SettleFutureEventsLocked();
    auto drop = [&dropped](const FutureEvent& e) {
      e.event->in_set = false;
      // A queued event keeps itself alive through queued_self. Moving that reference out breaks
      // the cycle; left in place, the event would never be freed.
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
    // Declared outside the locked block, so the swapped-out closures are destroyed at the end of
    // the iteration with the queue already unlocked.
    std::deque<std::shared_ptr<EventState>> events;
    {
      ScopedSpinLocker sl(&q.lock);
      events.swap(q.events);
    }
  }
  num_ready_events_.store(0);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Collects the parked closures of all components so that they are destroyed on return, after
  // both the component locks and components_lock_ have been let go.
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

std::vector<ClosureRunner::Stats> EventDriver::Impl::GetComponentStats(int window_secs) const {
  std::vector<ClosureRunner::Stats> result;
  // Empty when tracking is off, which a caller cannot tell from a driver that has no active
  // component.
  if (!ClosureRunner::StatsTrackingEnabled()) return result;
  ScopedSpinLocker sl(&components_lock_, true);
  result.reserve(components_.size());
  for (auto& c : components_) {
    if (!c->deactivated_.load()) result.push_back(c->GetStats(window_secs));
  }
  return result;
}

std::unordered_set<int> EventDriver::Impl::WorkerKernelThreadIds() const {
  std::unordered_set<int> ids;
  ScopedSpinLocker sl(&workers_lock_, true);
  for (auto& [tid, w] : workers_) ids.insert(w->kernel_tid);
  return ids;
}

// Workers that are already listening are reported right away, and watcher_notified prevents a
// second report. Holding workers_lock_ throughout means that a thread entering Listen meanwhile is
// reported exactly once. The watcher runs under these locks, so it must not call back into the
// driver's worker queries.
void EventDriver::Impl::SetWorkerWatcher(std::function<void(int, bool)> watcher) {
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
  // Created on first use, which the language makes thread-safe, and never deleted, so drivers
  // destroyed late during process exit can still remove themselves.
  static EventDriverRegistry* registry = new EventDriverRegistry();
  return registry;
}

void EventDriverRegistry::Add(const EventDriver* ed) {
  ScopedSpinLocker sl(&lock);
  // Adding a driver twice is fatal, as is removing an unknown one below; either would mean that
  // construction and destruction do not pair up.
  CHECK(ed_set_.emplace(ed).second);
}

void EventDriverRegistry::Remove(const EventDriver* ed) {
  ScopedSpinLocker sl(&lock);
  CHECK(ed_set_.erase(ed));
}

// The shared lock is held during the visits, so a driver cannot pass Remove in its destructor
// while it is being looked at. For the same reason a visitor must not create or destroy a driver.
void EventDriverRegistry::Visit(const std::function<void(const EventDriver*)>& visitor) const {
  ScopedSpinLocker sl(&lock, true);
  for (const EventDriver* ed : ed_set_) visitor(ed);
}

}  // namespace tarvex::thread
