/*
 * A first-in first-out queue of linked elements behind a sentinel, run by compare-and-swap on
 * words that pack a pointer with a count. A push fills an element from the free list and links it
 * at the tail; a pop moves the head on, and the old sentinel leaves with the popped container. The
 * popper then claims that container through MarkAsUsed with pop set and lets it go through
 * MarkAsUnused, whose last mark destroys the value and recycles the element. Readers take a
 * container and version from Front or Back and must mark it before using the value. Clear,
 * FreeListGC and the iterator use plain accesses, so they need the queue to themselves.
 */
#include "open_util/thread/concurrent_queue.h"

#include <gflags/gflags.h>

DEFINE_int32(concurrent_queue_default_GC_threshold, 100,
             "Default garbage collection threshold used for reclaiming the elements in free "
             "list in the concurrent queue.");

namespace tarvex::thread {

namespace {

// Container state in one word: bit 0 says claimed, the bits above it count marks, the top 32 bits
// hold the version. Version 7 with two marks is (7 << 32) + 4.
constexpr uint64_t kShouldDelete = 1;
constexpr uint64_t kRefcountOne = 2;
constexpr uint64_t kVersionOne = uint64_t{1} << 32;

}  // namespace

ConcurrentQueueGeneric::ConcurrentQueueGeneric(int gc_threshold, Deleter deleter, Copier copier)
    : gc_threshold_(gc_threshold),
      value_deleter_(std::move(deleter)),
      value_copier_(std::move(copier)),
      lock_("") {
  ElementType* sentinel = new ElementType();
  head_.v = Make(sentinel, 0);
  tail_.v = Make(sentinel, 0);
}

// Frees just the sentinel; queued values and free-list elements have to be released beforehand.
ConcurrentQueueGeneric::~ConcurrentQueueGeneric() {
  // The sentinel's container pointer is stale: that container went with the
  // element popped last and was freed with it.
  delete Ptr(head_.v);
}

// Swaps the pointer but keeps the count, which thus carries over when an element is reused.
void ConcurrentQueueGeneric::ExchangePointer(CountedPtr* link, ElementType* p) {
  for (Word seen = Atomic::Read(&link->v);;) {
    const Word found = Atomic::CompareAndSwap(&link->v, seen, Make(p, Count(seen)));
    if (found == seen) return;
    seen = found;
  }
}

void ConcurrentQueueGeneric::PushBack(void* value) {
  // Sleepers watch the size, so it rises before the value is linked.
  Atomic::Increment(&size_, 1);
  ElementType* element = AllocateElement();
  value_copier_(value, element->vc->value);
  // A recycled element still points into the free list, and the tail's next must be null.
  ExchangePointer(&element->next, nullptr);
  Word t;
  for (;;) {
    t = Atomic::Read(&tail_.v);
    const Word n = Atomic::Read(&Ptr(t)->next.v);
    if (Atomic::Read(&tail_.v) != t) continue;
    if (Ptr(n) != nullptr) {
      Cas(&tail_, t, Make(Ptr(n), Count(t) + 1));
      continue;
    }
    if (Cas(&Ptr(t)->next, Make(nullptr, Count(n)), Make(element, Count(n) + 1))) break;
  }
  // May fail harmlessly: another thread has then already moved the tail past t.
  Cas(&tail_, t, Make(element, Count(t) + 1));
}

ConcurrentQueueGeneric::ValueContainer* ConcurrentQueueGeneric::PopFront() {
  for (;;) {
    const Word h = Atomic::Read(&head_.v);
    const Word t = Atomic::Read(&tail_.v);
    ElementType* n = Ptr(Atomic::Read(&Ptr(h)->next.v));
    if (Atomic::Read(&head_.v) != h) continue;
    if (Ptr(h) != Ptr(t)) {
      // Read before the head moves: afterwards another pop can retire n and overwrite its
      // container pointer.
      ValueContainer* vc = Atomic::Read(&n->vc);
      if (!Cas(&head_, h, Make(n, Count(h) + 1))) continue;
      // The old sentinel leaves carrying the popped container; n keeps a
      // stale pointer until it leaves in turn.
      ElementType* old_sentinel = Ptr(h);
      Atomic::Exchange(&old_sentinel->vc, vc);
      CHECK(vc);
      vc->element = old_sentinel;
      // Cannot go below zero, because PushBack counts a value before linking it.
      CHECK_GE(Atomic::Increment(&size_, -1), 0) << "Atomic::Read(&size_) >= 0";
      return vc;
    }
    if (n == nullptr) return nullptr;
    Cas(&tail_, t, Make(n, Count(t) + 1));
  }
}

std::pair<ConcurrentQueueGeneric::ValueContainer*, unsigned> ConcurrentQueueGeneric::Front() {
  for (;;) {
    const Word h = Atomic::Read(&head_.v);
    ElementType* n = Ptr(Atomic::Read(&Ptr(h)->next.v));
    if (Atomic::Read(&head_.v) != h) continue;
    if (n == nullptr) return {nullptr, 0};
    ValueContainer* vc = Atomic::Read(&n->vc);
    const unsigned v = Version(vc);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    // An unchanged head proves vc was still at the front when its version was read; otherwise the
    // pair could mix two uses.
    if (Atomic::Read(&head_.v) == h) return {vc, v};
  }
}

std::pair<ConcurrentQueueGeneric::ValueContainer*, unsigned> ConcurrentQueueGeneric::Back() {
  for (;;) {
    ElementType* hp = Ptr(Atomic::Read(&head_.v));
    const Word t = Atomic::Read(&tail_.v);
    ElementType* n = Ptr(Atomic::Read(&Ptr(t)->next.v));
    if (Atomic::Read(&tail_.v) != t) continue;
    if (n != nullptr) {
      Cas(&tail_, t, Make(n, Count(t) + 1));
      continue;
    }
    ElementType* element = Ptr(t);
    if (element == hp) return {nullptr, 0};
    CHECK(element);
    ValueContainer* vc = Atomic::Read(&element->vc);
    const unsigned v = Version(vc);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const Word t2 = Atomic::Read(&tail_.v);
    // The queue drained meanwhile, so the element is now the sentinel and its container pointer is
    // stale.
    if (Ptr(t2) == Ptr(Atomic::Read(&head_.v))) continue;
    if (t2 != t) continue;
    return {vc, v};
  }
}

// A reader gets false once the container is claimed or its version has moved on, and must look
// again. A claim raises the version, so a reader who saw 7 fails after a pop makes it 8.
bool ConcurrentQueueGeneric::MarkAsUsed(ValueContainer* vc, unsigned version, bool pop) {
  ThreadState s;
  for (;;) {
    s.word = Atomic::Read(&vc->thread_state.word);
    uint64_t desired;
    if (!pop) {
      if (s.struct_rep.should_delete || s.struct_rep.version != version) return false;
      desired = s.word + kRefcountOne;
    } else {
      const ThreadState& thread_state = s;
      CHECK(!thread_state.struct_rep.should_delete);
      CHECK_EQ(Version(vc), version) << "Atomic::Read(&vc->thread_state.struct_rep.version) == ver";
      // The version wraps modulo 2^32 with the word's top bits.
      desired = (s.word + kRefcountOne + kVersionOne) | kShouldDelete;
    }
    if (Atomic::CompareAndSwap(&vc->thread_state.word, s.word, desired) == s.word) return true;
  }
}

void ConcurrentQueueGeneric::MarkAsUnused(ValueContainer* vc) {
  ThreadState thread_state;
  uint64_t desired;
  for (;;) {
    thread_state.word = Atomic::Read(&vc->thread_state.word);
    CHECK_GT(thread_state.struct_rep.refcount, 0U) << "thread_state.struct_rep.refcount > 0U";
    desired = thread_state.word - kRefcountOne;
    if (Atomic::CompareAndSwap(&vc->thread_state.word, thread_state.word, desired) ==
        thread_state.word) {
      break;
    }
  }
  // Low half 1 means claimed with no marks left. With one reader, a claim makes it 2 + 2 + 1 = 5;
  // the two releases give 3, then 1.
  if (static_cast<uint32_t>(desired) != 1) return;
  // Last mark on a claimed container.
  value_deleter_(vc->value);
  // Read and write need not be one step: while the bit is set, readers cannot add marks. It must
  // be cleared before AddToFreeList, which checks it.
  Atomic::Exchange(&vc->thread_state.word, Atomic::Read(&vc->thread_state.word) & ~kShouldDelete);
  AddToFreeList(vc->element);
}

void ConcurrentQueueGeneric::CheckRecyclable(const ValueContainer* vc) {
  ThreadState state;
  state.word = Atomic::Read(&vc->thread_state.word);
  CHECK_EQ(state.struct_rep.refcount, 0U) << "state.struct_rep.refcount == 0";
  CHECK(!state.struct_rep.should_delete);
}

ConcurrentQueueGeneric::ElementType* ConcurrentQueueGeneric::AllocateElement() {
  for (;;) {
    const Word f = Atomic::Read(&free_list_.v);
    ElementType* element = Ptr(f);
    if (element == nullptr) {
      element = new ElementType();
      element->vc = new ValueContainer();
      element->vc->element = element;
      return element;
    }
    const Word next = Atomic::Read(&element->next.v);
    // The count catches reuse: if others take A and B and put A back, the head goes from (A, 4) to
    // (A, 7), and this swap fails instead of installing the stale next.
    if (!Cas(&free_list_, f, Make(Ptr(next), Count(f) + 1))) continue;
    CHECK_GE(Atomic::Increment(&freelist_size_, -1), 0) << "Atomic::Read(&freelist_size_) >= 0";
    CheckRecyclable(element->vc);
    return element;
  }
}

void ConcurrentQueueGeneric::AddToFreeList(ElementType* element) {
  CheckRecyclable(element->vc);
  Atomic::Increment(&freelist_size_, 1);
  for (;;) {
    const Word f = Atomic::Read(&free_list_.v);
    ExchangePointer(&element->next, Ptr(f));
    if (Cas(&free_list_, f, Make(element, Count(f) + 1))) return;
  }
}

// Deletes elements that a concurrent push or pop might still be reading, so none may be running.
void ConcurrentQueueGeneric::FreeListGC() {
  while (ElementType* element = Ptr(free_list_.v)) {
    free_list_.v = Make(Ptr(element->next.v), Count(free_list_.v));
    delete element->vc;
    delete element;
    --freelist_size_;
  }
  CHECK_EQ(freelist_size_, 0) << "freelist_size_ == 0";
}

// No container may still be marked, or AddToFreeList aborts. Elements are kept for reuse up to the
// threshold: at 100, a list of 100 stays and one of 101 is freed whole.
void ConcurrentQueueGeneric::Clear() {
  ElementType* sentinel = Ptr(head_.v);
  while (ElementType* e = Ptr(sentinel->next.v)) {
    sentinel->next.v = Make(Ptr(e->next.v), Count(sentinel->next.v));
    value_deleter_(e->vc->value);
    AddToFreeList(e);
    --size_;
  }
  CHECK_GE(size_, 0) << "size_ >= 0";
  // The old tail is on the free list by now.
  tail_.v = Make(sentinel, Count(tail_.v));
  if (freelist_size_ > gc_threshold_) FreeListGC();
}

// Starts after the sentinel, which holds no queued value; null if the queue is empty.
void ConcurrentQueueGeneric::Iterator::Init() {
  element_ = Ptr(Ptr(q_->head_.v)->next.v);
}

ConcurrentQueueGeneric::ElementType* ConcurrentQueueGeneric::Iterator::Next() {
  CHECK(!End());
  element_ = Ptr(element_->next.v);
  return element_;
}

}  // namespace tarvex::thread
