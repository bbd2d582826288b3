// The event driver's idle workers: the one epoll waiter, parked workers on
// their futex words, and the wake-ups that bring them back.
#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/thread/event_driver_impl.h"

namespace tarvex::thread {

//----------------------------------------------------------------------------
// Idle waits and wake-ups.

EventDriver::Impl::EpollWaiter EventDriver::Impl::ReadEpollWaiter() const {
  unsigned __int128 v = Atomic::Read(&epoll_waiter_);
  return {static_cast<int64_t>(Lo(v)), Hi(v)};
}

bool EventDriver::Impl::CasEpollWaiter(EpollWaiter expected, EpollWaiter desired) {
  unsigned __int128 e = Pack(static_cast<uint64_t>(expected.pollers), expected.blocked_tid);
  unsigned __int128 d = Pack(static_cast<uint64_t>(desired.pollers), desired.blocked_tid);
  return Atomic::CompareAndSwap(&epoll_waiter_, e, d) == e;
}

void EventDriver::Impl::IssueEpollWait(const std::shared_ptr<WorkerState>& worker, bool block) {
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

void EventDriver::Impl::FinishEpollWait(int ret, const struct epoll_event& ev) {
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

void EventDriver::Impl::MaybeBlockWorker(const std::shared_ptr<WorkerState>& worker) {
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

bool EventDriver::Impl::WorkerCanBlock(bool for_epoll, const std::shared_ptr<WorkerState>& worker) {
  if (num_ready_events_.load() != 0) return false;
  if (!for_epoll && ReadEpollWaiter().pollers == 0) return false;
  ScopedSpinLocker sl(&worker->lock, true);
  return worker->unblock_levels.count(worker->nesting) == 0;
}

// for_processing: parks while another worker moves due closures out, with
// or without a worker in epoll.
void EventDriver::Impl::MaybeIssueFutexWait(const std::shared_ptr<WorkerState>& worker,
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
void EventDriver::Impl::WakeParkedWorkers(size_t n) {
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

void EventDriver::Impl::WakeFutexWord(int32_t* word) {
  if (ClaimFutexWord(word)) FutexWake(word, 1);
}

// Claimed under blocked_workers_lock_, a word is woken after the lock is
// released: the wake-up passes only its address, so one whose worker has
// gone meanwhile wakes nobody, or a worker that then looks again.
bool EventDriver::Impl::ClaimFutexWord(int32_t* word) {
  return Atomic::Read(word) == 0 && Atomic::Exchange(word, 1) == 0;
}

// Writes nothing while an earlier byte is still unread: a poller clears
// the mark after it has read the pipe and before it leaves epoll, and then
// looks at the ready closures, the deadline and its unblock levels before
// it blocks again; so a wake-up skipped meanwhile is not lost.
void EventDriver::Impl::WriteWakeupByte() {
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

void EventDriver::Impl::MaybeUnblockWorker(const uint64_t* thread_id) {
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

}  // namespace tarvex::thread
