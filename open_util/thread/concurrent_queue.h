// Non-blocking first-in-first-out queue shared by many producers and
// consumers, in two layers.
//
// ConcurrentQueueGeneric is a type-erased linked queue with a sentinel whose
// links pair a pointer with a modification counter, swapped 16 bytes at a
// time. Each value lives in a ValueContainer, built by the copier and
// destroyed by the deleter given at construction. A popped container is
// claimed (marked for deletion, version bumped); peekers take use marks on a
// container by version, and the last mark dropped on a claimed container
// destroys its value and recycles its element through a free list.
//
// ConcurrentQueue<T> holds each value through a shared reference and takes
// the queue's lock around every operation: push, pop and peek hold it shared
// and run concurrently; clearing, freeing the free list, iteration and
// destruction hold it exclusive, so elements are only freed while no
// lock-free operation is in flight. Pops and peeks hand the caller its own
// reference, valid after the element is recycled.
//
// Any thread may call any operation of the typed layer. The generic layer's
// operations name the hold of `lock_` their caller must have.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include <glog/logging.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

class ConcurrentQueueGeneric {
 public:
  struct ValueContainer;
  struct ElementType;

  typedef unsigned __int128 Word;
  // Pointer in the low 64 bits, modification counter in the high 64 bits.
  struct alignas(16) CountedPtr {
    Word v = 0;
  };

  struct alignas(16) ElementType {
    CountedPtr next;
    ValueContainer* vc = nullptr;
  };

  // should_delete (bit 0), refcount (bits 1-31), version (bits 32-63).
  union ThreadState {
    uint64_t word;
    struct {
      uint64_t should_delete : 1;
      uint64_t refcount : 31;
      uint64_t version : 32;
    } struct_rep;
  };
  static_assert(sizeof(ThreadState) == 8);

  static constexpr size_t kValueSize = sizeof(std::shared_ptr<void>);
  struct ValueContainer {
    alignas(std::shared_ptr<void>) unsigned char value[kValueSize];
    ThreadState thread_state{0};
    ElementType* element = nullptr;
  };

  typedef std::function<void(void*)> Deleter;
  typedef std::function<void(void*, void*)> Copier;

  ConcurrentQueueGeneric(int gc_threshold, Deleter deleter, Copier copier);
  // Exclusive, or no other user. Frees the sentinel only.
  ~ConcurrentQueueGeneric();

  // Shared. Appends a container holding a copy of `value` made by the copier.
  void PushBack(void* value);
  // Shared. Unlinks the first value's container, or null when empty; the
  // value stays alive until the caller claims it with MarkAsUsed(.., true).
  ValueContainer* PopFront();
  // Shared. The first or last value's container and its version, or
  // (null, 0) when empty.
  std::pair<ValueContainer*, unsigned> Front();
  std::pair<ValueContainer*, unsigned> Back();
  // Shared. A peek's mark (pop false) fails once the container was claimed
  // or reused; the popper's claim (pop true) always succeeds.
  bool MarkAsUsed(ValueContainer* vc, unsigned version, bool pop);
  // Shared. The last mark on a claimed container destroys its value and
  // free-lists its element.
  void MarkAsUnused(ValueContainer* vc);
  // Shared.
  ElementType* AllocateElement();
  void AddToFreeList(ElementType* element);
  // Exclusive. Frees every free-listed element and its container.
  void FreeListGC();
  // Exclusive. Destroys every queued value and free-lists its element.
  void Clear();

  static unsigned Version(const ValueContainer* vc) {
    ThreadState s;
    s.word = Atomic::Read(&vc->thread_state.word);
    return s.struct_rep.version;
  }

  int64_t size() const { return Atomic::Read(&size_); }
  const int64_t* size_word() const { return &size_; }
  int32_t freelist_size() const { return Atomic::Read(&freelist_size_); }
  int32_t gc_threshold() const { return gc_threshold_; }
  SpinLock* lock() { return &lock_; }

  // Exclusive for its whole life. Walks the elements in queue order.
  class Iterator {
   public:
    explicit Iterator(ConcurrentQueueGeneric* q) : q_(q) {}
    void Init();
    bool End() const { return element_ == nullptr; }
    ElementType* Next();
    ElementType* element() const { return element_; }

   private:
    ConcurrentQueueGeneric* q_;
    ElementType* element_ = nullptr;
  };

 private:
  static ElementType* Ptr(Word w) {
    return reinterpret_cast<ElementType*>(static_cast<uint64_t>(w));
  }
  static uint64_t Count(Word w) { return static_cast<uint64_t>(w >> 64); }
  static Word Make(ElementType* p, uint64_t count) {
    return (static_cast<Word>(count) << 64) | reinterpret_cast<uint64_t>(p);
  }
  static bool Cas(CountedPtr* link, Word expected, Word desired) {
    return Atomic::CompareAndSwap(&link->v, expected, desired) == expected;
  }
  // Swaps the pointer half of `link`, keeping its count.
  static void ExchangePointer(CountedPtr* link, ElementType* p);
  static void CheckRecyclable(const ValueContainer* vc);

  CountedPtr free_list_;
  const int32_t gc_threshold_;
  int32_t freelist_size_ = 0;
  Deleter value_deleter_;
  Copier value_copier_;
  int64_t size_ = 0;
  CountedPtr head_;
  CountedPtr tail_;
  SpinLock lock_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentQueueGeneric);
};

template <typename T>
class ConcurrentQueue {
  typedef ConcurrentQueueGeneric::ValueContainer ValueContainer;
  static_assert(sizeof(std::shared_ptr<T>) <= ConcurrentQueueGeneric::kValueSize);

 public:
  explicit ConcurrentQueue(int gc_threshold = 100)
      : queue_(gc_threshold, &ValueTypeDeleter, &ValueTypeCopier) {}

  // Queued values are destroyed without being handed to anyone.
  ~ConcurrentQueue() {
    ScopedSpinLocker sl(queue_.lock());
    queue_.Clear();
    queue_.FreeListGC();
  }

  void PushBack(T value) {
    ScopedSpinLocker sl(queue_.lock(), true);
    queue_.PushBack(&value);
  }

  // The first value, or an empty pointer when the queue is empty. Frees the
  // whole free list once it holds more than the threshold.
  std::shared_ptr<T> PopFront() {
    ScopedSpinLocker sl(queue_.lock(), true);
    ValueContainer* vc = queue_.PopFront();
    if (!vc) return nullptr;
    std::shared_ptr<T> value_shptr =
        MaybeFetchValue(vc, ConcurrentQueueGeneric::Version(vc), true);
    CHECK(value_shptr);
    if (queue_.freelist_size() > queue_.gc_threshold()) {
      // Upgrade: in place when this thread is the only shared holder.
      if (Atomic::CompareAndSwap(queue_.lock()->value_word(), 1, -1) != 1) {
        sl.Unlock();
        sl.Lock(false);
      }
      queue_.FreeListGC();
    }
    return value_shptr;
  }

  // The first (front) or last value, left in the queue.
  std::shared_ptr<T> ValueAccessor(bool front) {
    ScopedSpinLocker sl(queue_.lock(), true);
    for (;;) {
      const std::pair<ValueContainer*, unsigned> p = front ? queue_.Front() : queue_.Back();
      if (!p.first) return nullptr;
      std::shared_ptr<T> value_shptr = MaybeFetchValue(p.first, p.second, false);
      if (value_shptr) return value_shptr;
    }
  }
  std::shared_ptr<T> Front() { return ValueAccessor(true); }
  std::shared_ptr<T> Back() { return ValueAccessor(false); }

  void Clear() {
    ScopedSpinLocker sl(queue_.lock());
    queue_.Clear();
  }

  int64_t size() const { return queue_.size(); }
  // Lower 32 bits of the size, for sleeping on an empty queue.
  const int32_t* size_futex_word() const {
    return reinterpret_cast<const int32_t*>(queue_.size_word());
  }
  int32_t FreeListSize() const { return queue_.freelist_size(); }

  // Takes a use mark, copies the reference out and drops the mark; empty
  // when the mark is refused.
  std::shared_ptr<T> MaybeFetchValue(ValueContainer* vc, unsigned version, bool pop) {
    if (!queue_.MarkAsUsed(vc, version, pop)) return nullptr;
    auto* ptr = std::launder(reinterpret_cast<std::shared_ptr<T>*>(vc->value));
    CHECK_GE(ptr->use_count(), 1) << "ptr->use_count() >= 1";
    std::shared_ptr<T> copy = *ptr;
    queue_.MarkAsUnused(vc);
    return copy;
  }

  static void ValueTypeCopier(void* src, void* dst) {
    if (dst) new (dst) std::shared_ptr<T>(std::make_shared<T>(std::move(*static_cast<T*>(src))));
  }
  static void ValueTypeDeleter(void* p) {
    std::launder(static_cast<std::shared_ptr<T>*>(p))->~shared_ptr<T>();
  }

  // Walks the values in queue order while holding the queue exclusively.
  class Iterator {
   public:
    explicit Iterator(ConcurrentQueue* q) : it_(&q->queue_), sl_(q->queue_.lock()) { it_.Init(); }
    bool End() const { return it_.End(); }
    void Next() { it_.Next(); }
    T& Value() const {
      return **std::launder(reinterpret_cast<std::shared_ptr<T>*>(it_.element()->vc->value));
    }

   private:
    ConcurrentQueueGeneric::Iterator it_;
    ScopedSpinLocker sl_;
  };

 private:
  ConcurrentQueueGeneric queue_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentQueue);
};

}  // namespace tarvex::thread
