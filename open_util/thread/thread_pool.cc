/*
 * Runs closures on a fixed number of threads whose stacks are cut from one page-aligned block. Add
 * and AddUnique end in QueueWork, which waits for room if the queue is bounded, pushes, and wakes
 * a sleeping worker; Worker pops and runs, and sleeps on the queue's size word when there is
 * nothing to pop. An empty Function in the queue tells one worker to stop, so destruction queues
 * one for each worker, behind earlier closures, and joins them all before the stack block can go.
 */
#include "open_util/thread/thread_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/malloc_wrapper.h"

DEFINE_int32(threadpool_per_thread_default_stack_size, 147456,
             "Stack size for each of the worker threads created by the thread pool.");
DEFINE_bool(threadpool_set_stack_attr, true,
            "If true, then sets stack space attribute for each thread, else does not set it.");
DECLARE_int32(concurrent_queue_default_GC_threshold);

namespace tarvex::thread {

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Sanitizer runtimes need far larger thread stacks.
constexpr int32_t kMinStackBytes = 8 << 20;
#else
constexpr int32_t kMinStackBytes = 0;
#endif

// A leak checker reads every live heap block whole: guard pages inside the
// block of the stacks would fault it (LeakSanitizer with AddressSanitizer).
bool LeakCheckerScansHeap() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return MallocWrapper::HeapProfile::IsHeapLeakCheckActive();
#endif
}

thread_local void* outermost_stack_ptr = nullptr;
thread_local int32_t thread_stack_size_threshold = -1;

}  // namespace

ThreadPool::Params::Params() : stack_bytes(FLAGS_threadpool_per_thread_default_stack_size) {}

ThreadPool::ThreadPool(int worker_count, const Params& params)
    : ClosureRunner(params.name),
      worker_count_(worker_count),
      stack_bytes_(params.stack_bytes),
      max_queued_(params.max_queued),
      thread_start_cb_(params.thread_start_cb),
      thread_exit_cb_(params.thread_exit_cb),
      queue_(std::make_shared<ConcurrentQueue<Function<void()>>>(
          FLAGS_concurrent_queue_default_GC_threshold)),
      lock_("") {
  CHECK_GT(worker_count_, 0);
  const int page_size = getpagesize();
  CHECK_LE(16384, stack_bytes_);
  CHECK_EQ(stack_bytes_ % page_size, 0);
  stack_bytes_ = std::max(stack_bytes_, kMinStackBytes);
  // Guard pages and stacks alternate, with a guard at both ends. With 4096-byte pages, 147456-byte
  // stacks and 3 workers this is 442368 + 4 * 4096 = 458752 bytes, with guards at multiples of
  // 151552 and stack i at 4096 + i * 151552.
  const int32_t stack_storage_bytes = stack_bytes_ * worker_count_ + page_size * (worker_count_ + 1);
  void* memptr = nullptr;
  PCHECK(!posix_memalign(&memptr, page_size, stack_storage_bytes));
  stack_storage_.Reset(memptr, stack_storage_bytes);
  CHECK(stack_storage_.data());
  if (!LeakCheckerScansHeap()) {
    for (int xx = 0; xx <= worker_count_; ++xx) {
      PCHECK(mprotect(static_cast<char*>(stack_storage_.data()) + xx * (page_size + stack_bytes_),
                      page_size, PROT_NONE) == 0);
    }
  }
  if (params.create_workers) CreateWorkers(std::function<void()>());
  ThreadPoolRegistry::Singleton()->Add(this);
}

ThreadPool::~ThreadPool() {
  ThreadPoolRegistry::Singleton()->Remove(this);
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  TerminateWorkers();
}

void ThreadPool::CreateWorkers(const std::function<void()>& start_cb) {
  if (start_cb) thread_start_cb_ = start_cb;
  const int page_size = getpagesize();
  for (int i = 0; i < worker_count_; ++i) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (FLAGS_threadpool_set_stack_attr) {
      void* stack_addr =
          static_cast<char*>(stack_storage_.data()) + page_size + i * (stack_bytes_ + page_size);
      CHECK_EQ(pthread_attr_setstack(&attr, stack_addr, stack_bytes_), 0);
    }
    pthread_t thread_id;
    {
      // Held over both calls because the id is known only once pthread_create has returned. The
      // new thread passes through the same lock before any callback or closure, so IsWorkerThread
      // already knows it by then.
      ScopedSpinLocker sl(&lock_);
      CHECK_EQ(pthread_create(&thread_id, &attr, Worker, this), 0);
      CHECK(worker_id_set_.insert(ThreadId(thread_id)).second);
      pthread_attr_destroy(&attr);
    }
    LOG(INFO) << "Started a worker thread: id=" << thread_id << ", worker_name: " << name_;
  }
}

void* ThreadPool::Worker(void* arg) {
  ThreadPool* pool = static_cast<ThreadPool*>(arg);
  bool set_stack = false;
  if (!outermost_stack_ptr) {
    // A frame address, not that of a local: a sanitizer may keep locals on a
    // heap-allocated stack of its own.
    outermost_stack_ptr = __builtin_frame_address(0);
    set_stack = true;
    pthread_attr_t attr;
    pthread_t thread_id = pthread_self();
    size_t stack_size = 0;
    CHECK_NE(pthread_getattr_np(thread_id, &attr), -1);
    CHECK_EQ(pthread_attr_getstacksize(&attr, &stack_size), 0);
    CHECK_NE(pthread_attr_destroy(&attr), -1);
    // Three quarters of the stack, 110592 of 147456 bytes, which leaves the rest for the closure
    // run inline. Above 8 MiB the limit stays at 6 MiB, so it also fits int32_t.
    thread_stack_size_threshold =
        stack_size > 8388608 ? 6291456 : static_cast<int32_t>(stack_size * 3 / 4);
    CHECK_GT(thread_stack_size_threshold, 0);
  }
  pool->lock_.SharedAcquire();
  pool->lock_.Release();
  const int n = Atomic::Increment(&pool->num_started_workers_, 1);
  if (pool->thread_start_cb_) {
    pool->thread_start_cb_();
    if (n == pool->worker_count_) pool->thread_start_cb_ = nullptr;
  }
  for (;;) {
    std::shared_ptr<Function<void()>> v = pool->queue_->PopFront();
    if (v) {
      if (pool->max_queued_ > 0) {
        Atomic::Increment(&pool->num_queued_, -1);
        if (Atomic::Read(&pool->num_blocked_adders_) > 0) FutexWake(&pool->num_queued_, 1);
      }
      if (!*v) break;
      (*v)();
      continue;
    }
    Atomic::Increment(&pool->num_idle_workers_, 1);
    // Sleeps only if the size is still 0. The idle count went up first, and adders push before
    // they read it, so a push in between either changes the word or finds an idle worker to wake.
    FutexWait(pool->queue_->size_futex_word(), 0);
    Atomic::Increment(&pool->num_idle_workers_, -1);
  }
  if (pool->thread_exit_cb_) pool->thread_exit_cb_();
  if (set_stack) outermost_stack_ptr = nullptr;
  return nullptr;
}

void ThreadPool::Add(std::function<void()> fn) { QueueWork(Function<void()>(std::move(fn)), true); }

void ThreadPool::AddUnique(Function<void()> fn) { QueueWork(std::move(fn), true); }

// Measures the distance from Worker's frame to this one, so nested inline runs go back to the
// queue once the stack is used beyond the threshold. Another pool's worker is not in this pool's
// set and gets false.
bool ThreadPool::CanRunInline() {
  if (!IsWorkerThread(ThreadId::Self())) return false;
  const intptr_t diff = reinterpret_cast<intptr_t>(outermost_stack_ptr) -
                        reinterpret_cast<intptr_t>(__builtin_frame_address(0));
  return std::abs(diff) < thread_stack_size_threshold;
}

void ThreadPool::ExecuteOrAdd(std::function<void()> fn) {
  if (CanRunInline()) {
    fn();
  } else {
    Add(std::move(fn));
  }
}

void ThreadPool::ExecuteOrAddUnique(Function<void()> fn) {
  if (CanRunInline()) {
    fn();
  } else {
    AddUnique(std::move(fn));
  }
}

bool ThreadPool::IsWorkerThread(ThreadId id) {
  ScopedSpinLocker sl(&lock_, true);
  return worker_id_set_.count(id) > 0;
}

bool ThreadPool::QueueWork(Function<void()> fn, bool wait) {
  if (max_queued_ > 0) {
    if (wait) {
      for (;;) {
        // Claims a slot first and gives it back if there was none. With max_queued_ 2 and 2
        // queued, old is 2, the count returns to 2 and the adder sleeps while it is still 2; if a
        // worker has taken one meanwhile, the wait returns at once and the claim is tried again.
        const int32_t old = Atomic::Increment(&num_queued_, 1) - 1;
        if (old < max_queued_) break;
        Atomic::Increment(&num_queued_, -1);
        Atomic::Increment(&num_blocked_adders_, 1);
        FutexWait(&num_queued_, old);
        Atomic::Increment(&num_blocked_adders_, -1);
      }
    } else {
      const int32_t old = Atomic::Increment(&num_queued_, 1) - 1;
      if (old >= max_queued_) {
        Atomic::Increment(&num_queued_, -1);
        return false;
      }
    }
  }
  if (ShouldTrackEventStats()) {
    fn = [this, inner = std::move(fn), enqueue = MonotonicUsecs()]() mutable {
      const int64_t start = MonotonicUsecs();
      inner();
      RecordEventStats(enqueue, start, MonotonicUsecs());
    };
  }
  queue_->PushBack(std::move(fn));
  if (Atomic::Read(&num_idle_workers_) > 0) FutexWake(queue_->size_futex_word(), 1);
  return true;
}

void ThreadPool::TerminateWorkers() {
  CHECK(!IsWorkerThread());
  // The stop markers skip QueueWork, so they neither wait for room nor get wrapped into a
  // non-empty closure. Workers still subtract one for each, hence the increment up front.
  if (max_queued_ > 0) Atomic::Increment(&num_queued_, worker_count_);
  for (int i = 0; i < worker_count_; ++i) queue_->PushBack(Function<void()>());
  FutexWake(queue_->size_futex_word(), 2147483647);
  for (;;) {
    lock_.SharedAcquire();
    if (worker_id_set_.empty()) {
      lock_.Release();
      break;
    }
    ThreadId tid = *worker_id_set_.begin();
    lock_.Release();
    CHECK_EQ(pthread_join(tid.handle(), nullptr), 0);
    ScopedSpinLocker sl(&lock_);
    // The id leaves the set only after the join, so a closure still running on that thread is
    // recognised as being on a worker.
    worker_id_set_.erase(tid);
  }
  if (stack_storage_.data()) {
    // The workers are joined, so nothing runs on these stacks. The guard pages must be accessible
    // again before the block returns to the heap, where a write to one would fault.
    PCHECK(mprotect(static_cast<char*>(stack_storage_.data()), stack_storage_.size(),
                    PROT_READ | PROT_WRITE) == 0);
  }
}

ThreadPoolRegistry* ThreadPoolRegistry::Singleton() {
  // Never destroyed, so pools that die during static destruction can still call Remove.
  static ThreadPoolRegistry* tp_registory = new ThreadPoolRegistry();
  return tp_registory;
}

void ThreadPoolRegistry::Add(const ThreadPool* tp) {
  ScopedSpinLocker sl(&lock_);
  CHECK(thread_pool_set_.emplace(tp).second);
}

void ThreadPoolRegistry::Remove(const ThreadPool* tp) {
  ScopedSpinLocker sl(&lock_);
  CHECK(thread_pool_set_.erase(tp));
}

// Visitors run with lock_ held, so one that creates or destroys a pool would wait on it forever.
void ThreadPoolRegistry::Visit(const std::function<void(const ThreadPool*)>& visitor) const {
  ScopedSpinLocker sl(&lock_, true);
  for (const ThreadPool* tp : thread_pool_set_) visitor(tp);
}

}  // namespace tarvex::thread
