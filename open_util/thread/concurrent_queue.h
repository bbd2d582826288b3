#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

// First-in-first-out queue shared by many producers and consumers. Values are
// held through shared references; pops hand the caller its own reference.
template <typename T>
class ConcurrentQueue {
 public:
  explicit ConcurrentQueue(int gc_threshold = 100) : gc_threshold_(gc_threshold) {}
  ~ConcurrentQueue() = default;

  void PushBack(T value) {
    auto v = std::make_shared<T>(std::move(value));
    ScopedSpinLocker sl(&lock_);
    Atomic::Increment(&size_, 1);
    queue_.push_back(std::move(v));
  }

  std::shared_ptr<T> PopFront() {
    ScopedSpinLocker sl(&lock_);
    if (queue_.empty()) return nullptr;
    std::shared_ptr<T> v = std::move(queue_.front());
    queue_.pop_front();
    Atomic::Increment(&size_, -1);
    return v;
  }

  // The first (front) or last value, left in the queue.
  std::shared_ptr<T> ValueAccessor(bool front) {
    ScopedSpinLocker sl(&lock_, true);
    if (queue_.empty()) return nullptr;
    return front ? queue_.front() : queue_.back();
  }

  void Clear() {
    ScopedSpinLocker sl(&lock_);
    queue_.clear();
    Atomic::Exchange(&size_, int64_t{0});
  }

  int64_t size() const { return Atomic::Read(&size_); }
  // Lower 32 bits of the size, for sleeping on an empty queue.
  const int32_t* size_futex_word() const { return reinterpret_cast<const int32_t*>(&size_); }

  // Walks the values in queue order while holding the queue exclusively.
  class Iterator {
   public:
    explicit Iterator(ConcurrentQueue* q) : q_(q), sl_(&q->lock_), pos_(0) {}
    bool End() const { return pos_ >= q_->queue_.size(); }
    void Next() { ++pos_; }
    T& Value() const { return *q_->queue_[pos_]; }

   private:
    ConcurrentQueue* q_;
    ScopedSpinLocker sl_;
    size_t pos_;
  };

 private:
  const int gc_threshold_;
  int64_t size_ = 0;
  SpinLock lock_;
  std::deque<std::shared_ptr<T>> queue_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentQueue);
};

}  // namespace tarvex::thread
