// The event driver's delayed closures: the adders' ring and stack, the heap
// and the per-delay queues, and moving the due ones to the ready queues.
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <glog/logging.h>

#include "open_util/thread/event_driver_impl.h"
#include "open_util/thread/event_driver_index.h"

namespace tarvex::thread {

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
bool EventDriver::Impl::QueueFutureEvent(std::shared_ptr<EventState> event, bool* earliest) {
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
void EventDriver::Impl::SettleFutureEventsLocked() {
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

void EventDriver::Impl::PushFutureEventLocked(std::shared_ptr<EventState> event) {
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
const EventDriver::Impl::FutureEvent* EventDriver::Impl::EarliestFutureEventLocked(int* source) const {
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

std::shared_ptr<EventDriver::EventState> EventDriver::Impl::PopFutureEventLocked(int source) {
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
void EventDriver::Impl::MaybeCompactFutureEventsLocked(std::vector<std::shared_ptr<EventState>>* dropped) {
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

void EventDriver::Impl::SiftFutureEventUpLocked(size_t i) {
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
void EventDriver::Impl::SiftFutureEventDownLocked(size_t i) {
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

void EventDriver::Impl::MaybeProcessFutureEvents() {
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

}  // namespace tarvex::thread
