// Non-blocking first-in-first-out queue shared by many producers and
// consumers: a linked queue with a sentinel whose links pair a pointer with
// a modification counter, swapped 16 bytes at a time. Popped elements are
// recycled through a free list that is freed only while the queue's lock is
// held exclusive; PushBack and PopFront hold it shared. Values are held
// through shared references; a pop hands the caller its own reference.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <glog/logging.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

template <typename T>
class ConcurrentQueue {
  struct ElementType;  // ahead of the iterator, which names it

 public:
  explicit ConcurrentQueue(int gc_threshold = 100) : gc_threshold_(gc_threshold), lock_("") {
    ElementType* sentinel = new ElementType();
    head_.v = Make(sentinel, 0);
    tail_.v = Make(sentinel, 0);
  }

  ~ConcurrentQueue() {
    ScopedSpinLocker sl(&lock_);
    ClearLocked();
    FreeListGC();
    delete Ptr(head_.v);
  }

  void PushBack(T value) {
    auto* container = new std::shared_ptr<T>(std::make_shared<T>(std::move(value)));
    ScopedSpinLocker sl(&lock_, true);
    ElementType* node = AllocateElement();
    __atomic_store_n(&node->value, container, __ATOMIC_SEQ_CST);
    const Word old_next = Atomic::Read(&node->next.v);
    Atomic::CompareAndSwap(&node->next.v, old_next, Make(nullptr, Tag(old_next) + 1));
    // Sleepers watch the size, so it rises before the value is linked.
    Atomic::Increment(&size_, 1);
    for (;;) {
      const Word tail = Atomic::Read(&tail_.v);
      const Word next = Atomic::Read(&Ptr(tail)->next.v);
      if (tail != Atomic::Read(&tail_.v)) continue;
      if (Ptr(next) == nullptr) {
        if (Cas(&Ptr(tail)->next, next, Make(node, Tag(next) + 1))) {
          Cas(&tail_, tail, Make(node, Tag(tail) + 1));
          return;
        }
      } else {
        Cas(&tail_, tail, Make(Ptr(next), Tag(tail) + 1));
      }
    }
  }

  // The first value, or an empty pointer when the queue is empty.
  std::shared_ptr<T> PopFront() {
    ScopedSpinLocker sl(&lock_, true);
    std::shared_ptr<T>* container = nullptr;
    for (;;) {
      const Word head = Atomic::Read(&head_.v);
      const Word tail = Atomic::Read(&tail_.v);
      const Word next = Atomic::Read(&Ptr(head)->next.v);
      if (head != Atomic::Read(&head_.v)) continue;
      if (Ptr(head) == Ptr(tail)) {
        if (Ptr(next) == nullptr) return nullptr;
        Cas(&tail_, tail, Make(Ptr(next), Tag(tail) + 1));
        continue;
      }
      container = __atomic_load_n(&Ptr(next)->value, __ATOMIC_SEQ_CST);
      if (Cas(&head_, head, Make(Ptr(next), Tag(head) + 1))) {
        // The winner owns the container; the new sentinel's field is stale
        // from now on and is never read again before the element is reused.
        Atomic::Increment(&size_, -1);
        AddToFreeList(Ptr(head));
        break;
      }
    }
    std::shared_ptr<T> value = std::move(*container);
    delete container;
    if (Atomic::Read(&freelist_size_) > gc_threshold_) {
      Upgrade(&sl);
      FreeListGC();
    }
    return value;
  }

  // The first (front) or last value, left in the queue.
  std::shared_ptr<T> ValueAccessor(bool front) {
    ScopedSpinLocker sl(&lock_);
    ElementType* first = Ptr(Ptr(head_.v)->next.v);
    if (!first) return nullptr;
    ElementType* node = first;
    if (!front) {
      while (Ptr(node->next.v)) node = Ptr(node->next.v);
    }
    return *node->value;
  }

  void Clear() {
    ScopedSpinLocker sl(&lock_);
    ClearLocked();
  }

  int64_t size() const { return Atomic::Read(&size_); }
  // Lower 32 bits of the size, for sleeping on an empty queue.
  const int32_t* size_futex_word() const { return reinterpret_cast<const int32_t*>(&size_); }
  int32_t FreeListSize() const { return Atomic::Read(&freelist_size_); }

  // Walks the values in queue order while holding the queue exclusively.
  class Iterator {
   public:
    explicit Iterator(ConcurrentQueue* q) : sl_(&q->lock_), node_(Ptr(Ptr(q->head_.v)->next.v)) {}
    bool End() const { return node_ == nullptr; }
    void Next() { node_ = Ptr(node_->next.v); }
    T& Value() const { return **node_->value; }

   private:
    ScopedSpinLocker sl_;
    typename ConcurrentQueue::ElementType* node_;
  };

 private:
  typedef unsigned __int128 Word;
  struct alignas(16) CountedPtr {
    Word v = 0;
  };
  struct ElementType {
    CountedPtr next;
    std::shared_ptr<T>* value = nullptr;
  };

  static ElementType* Ptr(Word w) {
    return reinterpret_cast<ElementType*>(static_cast<uint64_t>(w));
  }
  static uint64_t Tag(Word w) { return static_cast<uint64_t>(w >> 64); }
  static Word Make(ElementType* p, uint64_t tag) {
    return (static_cast<Word>(tag) << 64) | reinterpret_cast<uint64_t>(p);
  }
  static bool Cas(CountedPtr* link, Word expected, Word desired) {
    return Atomic::CompareAndSwap(&link->v, expected, desired) == expected;
  }

  ElementType* AllocateElement() {
    for (;;) {
      const Word head = Atomic::Read(&free_list_.v);
      ElementType* h = Ptr(head);
      if (!h) return new ElementType();
      const Word next = Atomic::Read(&h->next.v);
      if (Cas(&free_list_, head, Make(Ptr(next), Tag(head) + 1))) {
        CHECK_GE(Atomic::Increment(&freelist_size_, -1), 0) << "Atomic::Read(&freelist_size_) >= 0";
        return h;
      }
    }
  }

  void AddToFreeList(ElementType* node) {
    Atomic::Increment(&freelist_size_, 1);
    for (;;) {
      const Word head = Atomic::Read(&free_list_.v);
      const Word old_next = Atomic::Read(&node->next.v);
      Atomic::CompareAndSwap(&node->next.v, old_next, Make(Ptr(head), Tag(old_next) + 1));
      if (Cas(&free_list_, head, Make(node, Tag(head) + 1))) return;
    }
  }

  // Exclusive.
  void FreeListGC() {
    ElementType* n = Ptr(free_list_.v);
    free_list_.v = 0;
    while (n) {
      ElementType* next = Ptr(n->next.v);
      delete n;
      --freelist_size_;
      n = next;
    }
  }

  // Exclusive.
  void ClearLocked() {
    ElementType* sentinel = Ptr(head_.v);
    ElementType* n = Ptr(sentinel->next.v);
    while (n) {
      ElementType* next = Ptr(n->next.v);
      delete n->value;
      n->value = nullptr;
      if (next) {
        AddToFreeList(n);
      } else {
        // The last element becomes the sentinel.
        head_.v = Make(n, Tag(head_.v) + 1);
        tail_.v = Make(n, Tag(tail_.v) + 1);
        AddToFreeList(sentinel);
      }
      n = next;
    }
    size_ = 0;
  }

  void Upgrade(ScopedSpinLocker* sl) {
    if (Atomic::CompareAndSwap(lock_.value_word(), 1, -1) == 1) return;
    sl->Unlock();
    sl->Lock(false);
  }

  CountedPtr free_list_;
  const int32_t gc_threshold_;
  int32_t freelist_size_ = 0;
  int64_t size_ = 0;
  CountedPtr head_;
  CountedPtr tail_;
  SpinLock lock_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentQueue);
};

}  // namespace tarvex::thread
