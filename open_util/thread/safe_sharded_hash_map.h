// Thread-safe dictionary of N independently locked shards. LookupLocked
// returns with the key's shard still locked so that a following Insert (with
// `lock_held`) can complete a lookup-or-create under one hold. Any thread may
// call any operation; a visiting function runs under its shard's shared hold
// and must not change the map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "open_util/thread/spin_lock.h"

namespace tarvex::thread {

// Splits a hash table into N shards, each an unordered map under its own SpinLock, so threads
// working on different shards do not wait for each other. Keyed operations find their shard from
// the key alone and lock just that one. VisitElements and Clear take the shards in index order,
// one lock at a time, so neither acts on the whole map at a single instant. The element count is a
// separate atomic that can briefly lag behind the shards. A thread that keeps a LookupLocked
// result blocks itself if it then erases from that shard.
template <typename K, typename V, int N>
class SafeShardedHashMap {
  static_assert(N > 0 && (N & (N - 1)) == 0, "shard count must be a power of two");

 public:
  typedef std::pair<bool, std::shared_ptr<ScopedSpinLocker>> LookupResult;

  explicit SafeShardedHashMap(int bucket_count) {
    shards_.reserve(N);
    for (int i = 0; i < N; ++i) shards_.push_back(std::make_unique<ShardMap>(bucket_count));
  }

  // A key already present keeps its old value and the call returns false. With `lock_held` the
  // caller must own this shard's exclusive hold, and still owns it afterwards.
  bool Insert(K key, V value, bool lock_held = false) {
    ShardMap& shard = ShardOf(key);
    bool inserted;
    {
      ScopedSpinLocker sl(&shard.lock, false, lock_held);
      inserted = shard.map.emplace(std::move(key), std::move(value)).second;
      // Keeps the destructor from releasing a hold that belongs to the caller's locker.
      if (lock_held) sl.set_acquired(false);
    }
    if (inserted) Atomic::Increment(&count_, 1);
    return inserted;
  }

  bool Erase(const K& key) {
    ShardMap& shard = ShardOf(key);
    ScopedSpinLocker sl(&shard.lock);
    if (shard.map.erase(key) == 0) return false;
    Atomic::Increment(&count_, -1);
    return true;
  }

  LookupResult LookupLocked(const K& key, V* value, bool exclusive) {
    ShardMap& shard = ShardOf(key);
    ScopedSpinLocker sl(&shard.lock, !exclusive);
    auto it = shard.map.find(key);
    const bool found = it != shard.map.end();
    if (found && value) *value = it->second;
    // The hold passes to the returned locker with no release in between, so no other thread can
    // change the shard before the caller acts on the answer.
    sl.set_acquired(false);
    return {found, std::make_shared<ScopedSpinLocker>(&shard.lock, !exclusive, true)};
  }

  void VisitElements(const std::function<void(const K&, const V&)>& fn) const {
    for (const auto& shard : shards_) {
      ScopedSpinLocker sl(&shard->lock, true);
      for (const auto& [k, v] : shard->map) fn(k, v);
    }
  }

  void Clear() {
    int64_t total = 0;
    for (auto& shard : shards_) {
      ScopedSpinLocker sl(&shard->lock);
      total += static_cast<int64_t>(shard->map.size());
      shard->map.clear();
    }
    // Subtracts what was removed instead of storing zero, so inserts made meanwhile stay counted.
    Atomic::Increment(&count_, -total);
  }

  int64_t Size() const { return Atomic::Read(&count_); }

  // The shard a key lives in.
  static size_t ShardIndex(const K& key) {
    if constexpr (std::is_integral_v<K>) {
      return static_cast<size_t>(key) & (N - 1);
    } else if constexpr (std::is_pointer_v<K>) {
      // Drops address bits that barely vary between objects: a 64-byte type shifts by 6, which
      // puts array neighbours in adjacent shards.
      return (reinterpret_cast<uintptr_t>(key) >> Log2(sizeof(std::remove_pointer_t<K>))) &
             (N - 1);
    } else if constexpr (IsSharedPtr<K>::value) {
      return (reinterpret_cast<uintptr_t>(key.get()) >> Log2(sizeof(typename K::element_type))) &
             (N - 1);
    } else {
      return std::hash<K>()(key) & (N - 1);
    }
  }

 private:
  struct ShardMap {
    explicit ShardMap(int bucket_count) : lock(""), map(bucket_count) {}
    mutable SpinLock lock;
    std::unordered_map<K, V> map;
  };

  template <typename T>
  struct IsSharedPtr : std::false_type {};
  template <typename T>
  struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

  static constexpr int Log2(size_t n) {
    int r = 0;
    while (n > 1) {
      n >>= 1;
      ++r;
    }
    return r;
  }

  ShardMap& ShardOf(const K& key) { return *shards_[ShardIndex(key)]; }

  std::vector<std::unique_ptr<ShardMap>> shards_;
  int64_t count_ = 0;
};

}  // namespace tarvex::thread
