#pragma once

// Hash map kept as a vector of hash tables whose number follows the number
// of entries. Not synchronised: callers hold their own lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvex {

template <typename K, typename V>
class ShardedHashMap : public std::enable_shared_from_this<ShardedHashMap<K, V>> {
 public:
  using Ptr = std::shared_ptr<ShardedHashMap>;
  using Shard = std::unordered_map<K, V>;

  // Steps through the entries of one shard in the table's own order.
  class ShardIterator {
   public:
    using Ptr = std::shared_ptr<ShardIterator>;
    ShardIterator(ShardedHashMap* map, int64_t shard)
        : map_(map), shard_(shard), it_(map->shard_vec_[shard].begin()) {}
    ShardIterator(ShardedHashMap* map, int64_t shard, typename Shard::iterator it)
        : map_(map), shard_(shard), it_(it) {}

    bool AtBegin() const { return it_ == map_->shard_vec_[shard_].begin(); }
    bool AtEnd() const { return it_ == map_->shard_vec_[shard_].end(); }
    void Next() { ++it_; }
    int64_t shard() const { return shard_; }
    const K& key() const { return it_->first; }
    V& value() const { return it_->second; }

   private:
    ShardedHashMap* map_;
    int64_t shard_;
    typename Shard::iterator it_;
  };

  explicit ShardedHashMap(int64_t target_entries_per_shard)
      : target_entries_per_shard_(target_entries_per_shard), shard_vec_(1) {}

  int64_t ShardOf(const K& key) const {
    return static_cast<int64_t>(static_cast<uint64_t>(std::hash<K>()(key)) % shard_vec_.size());
  }

  // Positioned at the key, or at its shard's end when absent and `create` is
  // false; with `create` an absent key is inserted with a default value.
  typename ShardIterator::Ptr Lookup(const K& key, bool create) {
    const int64_t shard = ShardOf(key);
    auto it = shard_vec_[shard].find(key);
    if (it == shard_vec_[shard].end() && create) {
      it = shard_vec_[shard].emplace(key, V()).first;
      ++num_entries_;
      if (MaybeResize()) return Lookup(key, false);
    }
    return std::make_shared<ShardIterator>(this, shard, it);
  }

  // True when the key was present.
  bool Erase(const K& key) {
    if (shard_vec_[ShardOf(key)].erase(key) == 0) return false;
    --num_entries_;
    MaybeResize();
    return true;
  }

  // Rebuilds the shards when the average leaves (target/2, 2*target).
  bool MaybeResize() {
    const double avg = static_cast<double>(num_entries_) / shard_vec_.size();
    const double target = static_cast<double>(target_entries_per_shard_);
    if (target < 2 * avg && 2 * target > avg) return false;
    int64_t count = num_entries_ / target_entries_per_shard_;
    if (count == 0) count = 1;
    if (count == static_cast<int64_t>(shard_vec_.size())) return false;
    if (count < static_cast<int64_t>(shard_vec_.size()) && !shrinking_permitted_) return false;
    std::vector<Shard> fresh(count);
    for (auto& shard : shard_vec_) {
      for (auto& [k, v] : shard) {
        fresh[static_cast<uint64_t>(std::hash<K>()(k)) % count].emplace(k, std::move(v));
      }
    }
    shard_vec_.swap(fresh);
    return true;
  }

  int64_t num_shards() const { return shard_vec_.size(); }
  int64_t num_entries() const { return num_entries_; }

  const int64_t target_entries_per_shard_;
  bool shrinking_permitted_ = true;
  std::vector<Shard> shard_vec_;
  int64_t num_entries_ = 0;
};

}  // namespace tarvex
