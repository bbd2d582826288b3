#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/basictypes.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

// Concurrent dictionary. Values are stored as shared pointers to heap copies;
// Find hands out the stored value itself. Lookups, inserts and erases of
// different buckets run in parallel under the map's lock held shared; resizing,
// clearing and iteration hold it exclusive.
template <typename K, typename V>
class ConcurrentHashMap {
 public:
  static constexpr uint32_t kBucketPrime[] = {
      5u,         11u,        19u,        37u,        53u,         97u,         193u,
      389u,       769u,       1543u,      3079u,      6151u,       12289u,      24593u,
      49157u,     98317u,     196613u,    393241u,    786433u,     1572869u,    3145739u,
      6291469u,   12582917u,  25165843u,  50331653u,  100663319u,  201326611u,  402653189u,
      805306457u, 1610612741u, 3221225473u, 4294967291u};

  explicit ConcurrentHashMap(int gc_threshold = 200, bool allow_shrink = false)
      : gc_threshold_(gc_threshold), allow_shrink_(allow_shrink) {
    buckets_ = std::make_unique<std::vector<Bucket>>(5);
  }
  ~ConcurrentHashMap() = default;

  bool Insert(K key, V value) {
    ScopedSpinLocker sl(&lock_, true);
    bool inserted;
    {
      Bucket& b = BucketOf(key);
      ScopedSpinLocker bl(&b.lock);
      auto it = b.entries.find(key);
      inserted = it == b.entries.end();
      if (inserted) {
        b.entries.emplace(std::move(key), std::make_shared<V>(std::move(value)));
        Atomic::Increment(&size_, 1);
      }
    }
    if (ShouldResize()) {
      Upgrade(&sl);
      Resize();
    }
    return inserted;
  }

  std::shared_ptr<V> Find(const K& key) {
    ScopedSpinLocker sl(&lock_, true);
    Bucket& b = BucketOf(key);
    ScopedSpinLocker bl(&b.lock, true);
    auto it = b.entries.find(key);
    return it == b.entries.end() ? nullptr : it->second;
  }

  bool Erase(const K& key) {
    std::shared_ptr<V> removed;  // released after the locks
    ScopedSpinLocker sl(&lock_, true);
    bool erased = false;
    {
      Bucket& b = BucketOf(key);
      ScopedSpinLocker bl(&b.lock);
      auto it = b.entries.find(key);
      if (it != b.entries.end()) {
        removed = std::move(it->second);
        b.entries.erase(it);
        erased = true;
        CHECK_GE(Atomic::Increment(&size_, -1), 0) << "--size_ >= 0";
      }
    }
    if (ShouldResize()) {
      Upgrade(&sl);
      Resize();
    }
    return erased;
  }

  void Clear() {
    std::vector<Bucket> old;
    ScopedSpinLocker sl(&lock_);
    for (Bucket& b : *buckets_) b.entries.clear();
    Atomic::Exchange(&size_, int64_t{0});
    if (ShouldResize()) Resize();
  }

  int64_t Size() const { return Atomic::Read(&size_); }
  size_t BucketCount() const {
    ScopedSpinLocker sl(&lock_, true);
    return buckets_->size();
  }

  // Visits buckets in index order and the keys of each bucket in ascending
  // order; holds the map exclusively while it lives.
  class Iterator {
   public:
    explicit Iterator(ConcurrentHashMap* map) : map_(map), sl_(&map->lock_) {
      bucket_index_ = 0;
      Settle();
    }
    bool End() const { return bucket_index_ >= map_->buckets_->size(); }
    void Next() {
      ++it_;
      if (it_ == (*map_->buckets_)[bucket_index_].entries.end()) {
        ++bucket_index_;
        Settle();
      }
    }
    const K& Key() const { return it_->first; }
    const std::shared_ptr<V>& Value() const { return it_->second; }

   private:
    void Settle() {
      auto& buckets = *map_->buckets_;
      while (bucket_index_ < buckets.size() && buckets[bucket_index_].entries.empty()) {
        ++bucket_index_;
      }
      if (bucket_index_ < buckets.size()) it_ = buckets[bucket_index_].entries.begin();
    }
    ConcurrentHashMap* map_;
    ScopedSpinLocker sl_;
    size_t bucket_index_;
    typename std::map<K, std::shared_ptr<V>>::iterator it_;
  };

  std::shared_ptr<Iterator> NewIterator() { return std::make_shared<Iterator>(this); }

 private:
  struct Bucket {
    SpinLock lock;
    std::map<K, std::shared_ptr<V>> entries;
  };

  static uint64_t Hash(const K& key) {
    if constexpr (std::is_pointer_v<K>) {
      return reinterpret_cast<uint64_t>(key);
    } else if constexpr (std::is_integral_v<K>) {
      return static_cast<uint64_t>(static_cast<int64_t>(key));
    } else {
      return std::hash<K>()(key);
    }
  }

  Bucket& BucketOf(const K& key) { return (*buckets_)[Hash(key) % buckets_->size()]; }

  bool ShouldResize() const {
    const uint64_t n = buckets_->size();
    const int64_t c = Atomic::Read(&size_);
    if (allow_shrink_ && static_cast<uint64_t>(2 * c) <= n && n > 5) return true;
    return static_cast<uint64_t>(c) >= 2 * n && n < 4294967291ull;
  }

  void Upgrade(ScopedSpinLocker* sl) {
    if (Atomic::CompareAndSwap(lock_.value_word(), 1, -1) == 1) return;
    sl->Unlock();
    sl->Lock(false);
  }

  void Resize() {
    const int64_t size = Atomic::Read(&size_);
    const uint32_t* begin = std::begin(kBucketPrime);
    const uint32_t* end = std::end(kBucketPrime);
    const uint32_t* pos = std::lower_bound(begin, end, static_cast<uint64_t>(size),
                                           [](uint32_t a, uint64_t b) { return a < b; });
    uint64_t target;
    if (pos == end) {
      target = *(end - 1);
    } else if (pos != begin && (size - *(pos - 1)) < (static_cast<int64_t>(*pos) - size)) {
      target = *(pos - 1);
    } else {
      target = *pos;
    }
    if (target == buckets_->size()) {
      CHECK(!ShouldResize());
      return;
    }
    auto fresh = std::make_unique<std::vector<Bucket>>(target);
    for (Bucket& b : *buckets_) {
      for (auto& [k, v] : b.entries) {
        (*fresh)[Hash(k) % target].entries.emplace(k, std::move(v));
      }
    }
    buckets_ = std::move(fresh);
  }

  const int gc_threshold_;
  const bool allow_shrink_;
  int64_t size_ = 0;
  mutable SpinLock lock_;
  std::unique_ptr<std::vector<Bucket>> buckets_;

  DISALLOW_COPY_AND_ASSIGN(ConcurrentHashMap);
};

}  // namespace tarvex::thread
