// Internal to the event driver: the recycled memory of its event states.
// Include only from open_util/thread/event_driver*.cc.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include "open_util/thread/event_driver_impl.h"

namespace tarvex::thread {

// Blocks for event states, recycled: the thread that adds a closure and the
// worker that drops it differ, which is malloc's slow path. A free pushes
// onto a lock-free stack (push-only, so no ABA); allocators take blocks from
// their own list under a lock and refill it by taking the whole stack at
// once. The pool keeps its peak and gives it back when the driver goes.
// The lock is held for a few instructions and only by adders: a flag
// released with a plain store, not a SpinLock (whose release is a
// compare-and-swap).
class EventDriver::Impl::EventPool {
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

template <class T>
struct EventDriver::Impl::EventAllocator {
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

}  // namespace tarvex::thread
