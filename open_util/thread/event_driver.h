// The tree's event-driven executor: an epoll-based closure runner with
// delayed closures, components that cap concurrency, descriptors and signals.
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
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "open_util/thread/closure_runner.h"
#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_id.h"

namespace tarvex::thread {

class ThreadPool;
class Trigger;

// Epoll-based closure runner: worker threads, worker event queues, delayed
// closures, components with concurrency caps, descriptors and signals.
//
// Threads: every method may be called from any thread, workers included,
// unless its comment says otherwise. Workers are the pool's threads and any
// thread inside Listen. Closures run on workers; only ExecuteOrAdd and
// ExecuteOrAddUnique run one inline, on the calling thread.
//
// What becomes of a closure:
// - Queued to a deactivated component: dropped at once (destroyed on the
//   calling thread, never run; a delayed add then returns -1).
// - Added after Shutdown has begun: accepted, then dropped by the same call
//   (destroyed on the calling thread, never run). A delayed add still returns
//   a fresh id, which Cancel then answers with 0.
// - Cancelled while it waits for its deadline: destroyed on the cancelling
//   thread. Cancelled after it was moved to a ready queue: destroyed unrun by
//   the worker that takes it.
// - Run: destroyed by the worker right after it returns.
// - Waiting at Shutdown or destruction: destroyed unrun on that thread.
class EventDriver : public EventDriverInterface {
 public:
  typedef std::shared_ptr<EventDriver> Ptr;
  struct EventState;
  class Component;

  // Starts num_threads pool threads (zero: none, the callers bring their own
  // through Listen) and returns once they all listen.
  EventDriver(int num_threads, std::string name, int desired_running_workers = 1);
  // Shutdown, then frees the components. Same thread rule as Shutdown.
  ~EventDriver() override;

  // ClosureRunner slots, in the default component.
  void Add(std::function<void()> fn) override;
  void ExecuteOrAdd(std::function<void()> fn) override;
  int64_t Add(std::function<void()> fn, int delay_msecs) override;
  int64_t AddUnique(Function<void()> fn, int delay_msecs) override;
  void AddUnique(Function<void()> fn) override;
  void ExecuteOrAddUnique(Function<void()> fn) override;
  // Any delayed closure of this driver, whatever its component. A closure
  // already running (1) runs to its end.
  int Cancel(int64_t id) override;
  // True for a thread inside Listen of this driver, whichever component's
  // closure it runs.
  bool IsWorkerThread(ThreadId id = ThreadId::Self()) override;
  bool StackExceedsThreshold(int percent) override;
  std::pair<int, bool> MaxConcurrency() const override;

  // Calls cb(events) on a worker when fd is ready for any of events
  // (EPOLLERR and EPOLLHUP always count). One shot at a time: the descriptor
  // is re-armed after the callback's closure is destroyed, so callbacks of
  // one descriptor never overlap. Registering a registered fd replaces its
  // callback and events.
  void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) override;
  // Stops watching fd. The driver makes no system call on fd once this
  // returns, so the caller may close it at once. A callback already queued
  // or running still runs once after this returns (noted: callers must
  // tolerate it); the entry is dropped when that callback's closure is
  // destroyed. The descriptor is not closed.
  void UnregisterDescriptor(int fd) override;
  // Blocks signo in the calling thread only (noted: other existing threads
  // keep it unblocked, so they may take it instead of the signalfd) and calls
  // cb on a worker for each signal read. Registering again replaces cb.
  void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) override;
  // Unblocks signo in the calling thread and stops; a callback already queued
  // may still run once (see UnregisterDescriptor) and then finds no handler.
  void UnregisterSignal(int signo) override;

  // Core operations; a null component means the default one.
  // Queues fn in the component, after delay_msecs when positive. Never inline.
  int64_t AddUnique(Function<void()> fn, int delay_msecs, Component* component);
  int64_t Add(std::function<void()> fn, int delay_msecs, Component* component);
  // Runs fn inline when the caller is a worker of this driver, the component
  // is not deactivated and may not block, the stack is below the threshold
  // (--event_driver_stack_threshold_percentage), and the component has a
  // free slot or the thread already runs one of its closures; else queues it
  // as Add. Note: --event_driver_allow_inline_execution_for_blocking_event
  // is read by nothing: a may-block component never runs inline.
  void ExecuteOrAdd(std::function<void()> fn, Component* component);
  void ExecuteOrAddUnique(Function<void()> fn, Component* component);
  void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb,
                          Component* component);
  void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb,
                      Component* component);

  // Makes the calling thread a worker until its level is unblocked (or the
  // driver shuts down); may be nested from a closure, each call one level
  // deeper. start_fn runs on the calling thread before the first closure.
  // Returns at once, with a warning, once Shutdown has begun.
  void Listen(const std::function<void()>& start_fn = std::function<void()>());
  // Makes the worker thread_id leave its Listen of that level once its
  // current pass (up to 16 closures) is done, waking it if it is parked. A
  // negative level means the worker's current one.
  void UnblockListen(int level, uint64_t thread_id);
  // The worker's current level, or -1 when the thread does not listen.
  int ListenNesting(uint64_t thread_id);

  // A component with a cap of max_concurrency closures at once (<= 0: none).
  // may_block: its closures may block, so they do not count as running
  // workers and never run inline. Components are recycled: the pointer of a
  // deactivated component may be handed out again by a later CreateComponent
  // (noted), so do not keep one past DeactivateComponent.
  Component* CreateComponent(int max_concurrency, bool may_block, std::string name,
                             bool concurrency_flag = false);
  // Drops the component's capped backlog (destroyed on the calling thread),
  // and makes every closure and descriptor callback of it still queued be
  // skipped (destroyed unrun on a worker; its delayed closures only when
  // due). A closure running now runs on. Later adds to it are refused.
  // Once only per CreateComponent.
  void DeactivateComponent(Component* component);
  // The component as a runner that keeps the driver alive; with
  // deactivate_on_destroy, destroying it deactivates the component.
  static std::shared_ptr<EventDriverInterface> EncapsulateComponent(
      std::shared_ptr<const EventDriver> driver, Component* component,
      bool deactivate_on_destroy);
  int NumComponents() const;

  // Mutes the driver's and every component's muter (waiting for wrapped
  // callbacks running on other threads), makes every worker leave Listen and
  // waits for them, then drops every closure still waiting (destroyed unrun
  // on this thread). A second call waits for the first to finish. Must not
  // be called from a worker of this driver (checked).
  void Shutdown();
  std::vector<ClosureRunner::Stats> GetComponentStats(int window_secs) const;
  std::unordered_set<int> WorkerKernelThreadIds() const;
  // watcher(kernel_tid, true) as a thread starts listening (at once for the
  // present ones), (kernel_tid, false) as it leaves; called under the
  // workers' lock, so it must not call back into the driver.
  void SetWorkerWatcher(std::function<void(int, bool)> watcher);

  int64_t NumReadyEvents() const;
  int NumWorkerEventQueues() const;

 private:
  friend class Component;
  // The state and the work, in event_driver_impl.h.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A named view of a driver with its own concurrency cap. Its methods are
// the driver's, in this component; Cancel takes any id of the driver. The
// driver owns it (CreateComponent / DeactivateComponent).
class EventDriver::Component : public EventDriverInterface {
 public:
  Component(EventDriver* driver, std::string name);
  // Mutes the callbacks wrapped with this component's muter and waits for
  // those running on other threads; runs when the driver goes.
  ~Component() override;

  void Add(std::function<void()> fn) override;
  void ExecuteOrAdd(std::function<void()> fn) override;
  int64_t Add(std::function<void()> fn, int delay_msecs) override;
  int64_t AddUnique(Function<void()> fn, int delay_msecs) override;
  void AddUnique(Function<void()> fn) override;
  void ExecuteOrAddUnique(Function<void()> fn) override;
  int Cancel(int64_t id) override;
  // True while the thread runs a closure of this component.
  bool IsWorkerThread(ThreadId id = ThreadId::Self()) override;
  bool StackExceedsThreshold(int percent) override;
  std::pair<int, bool> MaxConcurrency() const override;
  int64_t NumQueuedEvents() const override;
  int64_t NumExecutingEvents() const override;
  void SetMaxConcurrency(int max_concurrency) override;
  void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) override;
  void UnregisterDescriptor(int fd) override;
  void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) override;
  void UnregisterSignal(int signo) override;

  EventDriver* driver() const { return driver_; }
  bool deactivated() const { return deactivated_.load(); }

 private:
  friend class EventDriver;
  friend class EventDriver::Impl;
  EventDriver* driver_;
  std::atomic<bool> deactivated_{false};
  std::atomic<int64_t> generation_{0};
  Component* next_free_ = nullptr;
  std::atomic<int32_t> max_concurrency_{-1};
  std::atomic<bool> may_block_{false};
  std::deque<std::shared_ptr<EventState>> pending_;
  mutable SpinLock lock_;
  std::atomic<int32_t> num_executing_{0};
  std::shared_ptr<ConcurrentHashMap<uint64_t, int32_t>> thread_counts_;
  std::atomic<bool> concurrency_flag_{false};
};

// Hands a component out as a runner that keeps its driver alive. Every
// method forwards to the component; its own muter (the one Wrap uses) is
// not the component's.
class EncapsulatedComponent : public EventDriverInterface {
 public:
  EncapsulatedComponent(std::shared_ptr<const EventDriver> driver,
                        EventDriver::Component* component, bool deactivate_on_destroy);
  // Mutes its muter and waits for wrapped callbacks running on other
  // threads, then deactivates the component if asked to. When it holds the
  // last reference to the driver, the driver goes too: it must then not be
  // destroyed on one of the driver's workers.
  ~EncapsulatedComponent() override;

  void Add(std::function<void()> fn) override { component_->Add(std::move(fn)); }
  void ExecuteOrAdd(std::function<void()> fn) override { component_->ExecuteOrAdd(std::move(fn)); }
  int64_t Add(std::function<void()> fn, int delay_msecs) override {
    return component_->Add(std::move(fn), delay_msecs);
  }
  int64_t AddUnique(Function<void()> fn, int delay_msecs) override {
    return component_->AddUnique(std::move(fn), delay_msecs);
  }
  void AddUnique(Function<void()> fn) override { component_->AddUnique(std::move(fn)); }
  void ExecuteOrAddUnique(Function<void()> fn) override {
    component_->ExecuteOrAddUnique(std::move(fn));
  }
  int Cancel(int64_t id) override { return component_->Cancel(id); }
  bool IsWorkerThread(ThreadId id = ThreadId::Self()) override {
    return component_->IsWorkerThread(id);
  }
  bool StackExceedsThreshold(int percent) override {
    return component_->StackExceedsThreshold(percent);
  }
  std::pair<int, bool> MaxConcurrency() const override { return component_->MaxConcurrency(); }
  void SetMaxConcurrency(int n) override { component_->SetMaxConcurrency(n); }
  void RegisterDescriptor(int fd, uint32_t events, std::function<void(uint32_t)> cb) override {
    component_->RegisterDescriptor(fd, events, std::move(cb));
  }
  void UnregisterDescriptor(int fd) override { component_->UnregisterDescriptor(fd); }
  void RegisterSignal(int signo, std::function<void(const signalfd_siginfo*)> cb) override {
    component_->RegisterSignal(signo, std::move(cb));
  }
  void UnregisterSignal(int signo) override { component_->UnregisterSignal(signo); }

  EventDriver::Component* component() const { return component_; }

 private:
  std::shared_ptr<const EventDriver> driver_;
  EventDriver::Component* component_;
  bool deactivate_on_destroy_;
};

// Every live event driver of the process; any thread. Visit holds the
// registry's lock while it calls the visitor.
class EventDriverRegistry {
 public:
  static EventDriverRegistry* Singleton();
  void Add(const EventDriver* ed);
  void Remove(const EventDriver* ed);
  void Visit(const std::function<void(const EventDriver*)>& visitor) const;

 private:
  mutable SpinLock lock;
  std::unordered_set<const EventDriver*> ed_set_;
};

}  // namespace tarvex::thread
