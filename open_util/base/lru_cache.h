// Keyed cache with costs, optional expiry and pinning; evicts from the least
// recently inserted or refreshed end. Values that leave the cache or are
// refused by it are handed back to the caller of Insert. Not thread-safe.

#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex {

// entries_ runs from the eviction end to the newest end and entry_map_ points into it; both hold
// the same keys, and total_cost_ is the sum of the entries' costs. List iterators stay valid while
// other entries are inserted, erased or spliced, which is what lets the map store them.
template <typename K, typename V, typename Hash = std::hash<K>,
          typename Equal = std::equal_to<K>>
class LRUCache {
 public:
  using Clock = std::function<int64_t()>;
  // (existing value, new value) -> keep the existing one.
  using KeepExistingTest = std::function<bool(const V&, const V&)>;
  // (key, value) -> must not be evicted now.
  using PinTest = std::function<bool(const K&, const V&)>;
  using KeyValueList = std::vector<std::pair<K, V>>;

  LRUCache(int64_t max_capacity, int64_t max_age, Clock clock = nullptr,
           KeepExistingTest keep_existing = nullptr, PinTest pin = nullptr)
      : max_capacity_(max_capacity),
        max_age_(max_age),
        clock_(std::move(clock)),
        keep_existing_(std::move(keep_existing)),
        pin_(std::move(pin)) {
    CHECK_GT(max_capacity_, 0);
  }

  // Adds or refreshes 'key' and then prunes. The result holds the replaced or refused value first,
  // then the evicted entries, which can include the one just inserted. 'old_value' is written only
  // when the existing value is kept.
  KeyValueList Insert(K key, V value, bool front = false,
                      V* old_value = nullptr, int64_t cost = 1) {
    KeyValueList result;
    const int64_t t = clock_ ? clock_() : 0;
    // Charged in advance; the branches below take back whichever cost, new or old, does not stay.
    total_cost_ += cost;
    auto found = entry_map_.find(key);
    if (found != entry_map_.end()) {
      Entry& existing = *found->second;
      if (keep_existing_ && keep_existing_(existing.value, value)) {
        if (old_value) *old_value = existing.value;
        result.emplace_back(key, std::move(value));
        total_cost_ -= cost;
        // The kept value continues with its own cost but is re-inserted below, so it gets a new
        // place and stamp.
        value = std::move(existing.value);
        cost = existing.cost;
      } else {
        result.emplace_back(key, std::move(existing.value));
        total_cost_ -= existing.cost;
      }
      // From here until found->second is reassigned the map holds a dangling iterator, so nothing
      // may follow it in between.
      entries_.erase(found->second);
    }
    typename std::list<Entry>::iterator it;
    if (front) {
      // Taking over the stamp of the current front keeps the stamps in list order, which the early
      // stop of the age pass relies on.
      const int64_t stamp = entries_.empty() ? t : entries_.front().stamp;
      it = entries_.insert(entries_.begin(),
                           Entry{key, std::move(value), stamp, cost});
    } else {
      it = entries_.insert(entries_.end(), Entry{key, std::move(value), t, cost});
    }
    if (found != entry_map_.end()) {
      found->second = it;
    } else {
      CHECK(entry_map_.emplace(std::move(key), it).second);
    }
    KeyValueList evicted = PruneCacheInternal();
    for (auto& kv : evicted) result.push_back(std::move(kv));
    return result;
  }

  // Makes two passes from the front: the first drops entries by age, the second drops more until
  // the cost fits. Pinned entries that come up are restamped and moved to the back instead, so the
  // total can stay above capacity.
  KeyValueList PruneCacheInternal() {
    KeyValueList evicted;
    int64_t pinned_in_age_pass = 0;
    int64_t pinned_cost_in_age_pass = 0;
    int64_t now = 0;
    if (clock_) {
      now = clock_();
      if (now > 0 && !entries_.empty()) {
        // Fixed beforehand because pinned entries go to the back and would otherwise come round
        // again.
        const size_t n = entries_.size();
        for (size_t i = 0; i < n && !entries_.empty(); ++i) {
          Entry& e = entries_.front();
          // With a maximum age of 10 and now at 12, stamp 0 has age 12 and goes, while stamp 5 has
          // age 7 and ends the pass.
          if (now - e.stamp < max_age_) break;
          if (pin_ && pin_(e.key, e.value)) {
            e.stamp = now;
            ++pinned_in_age_pass;
            pinned_cost_in_age_pass += e.cost;
            entries_.splice(entries_.end(), entries_, entries_.begin());
          } else {
            Evict(entries_.begin(), &evicted);
          }
        }
      }
    }
    // Everything left was just found to be pinned, so the capacity pass could free nothing.
    if (pinned_in_age_pass > 0 &&
        pinned_in_age_pass == static_cast<int64_t>(entries_.size()) &&
        pinned_cost_in_age_pass > max_capacity_) {
      LOG_EVERY_N(WARNING, 1000) << StringPrintf(
          "Total cost of pinned entries exceeded capacity. max_capacity=%ld, "
          "pinned_entries_cost=%ld",
          max_capacity_, pinned_cost_in_age_pass);
      return evicted;
    }
    int64_t pinned_cost = 0;
    const size_t n = entries_.size();
    // With capacity 2, unit costs and the order p (pinned), x, y: p moves to the back, x is
    // evicted, the total is 2 and the loop ends with y, p.
    for (size_t i = 0; i < n && total_cost_ > max_capacity_ && !entries_.empty();
         ++i) {
      auto first = entries_.begin();
      if (pin_ && pin_(first->key, first->value)) {
        first->stamp = now;
        pinned_cost += first->cost;
        if (std::next(first) != entries_.end()) {
          entries_.splice(entries_.end(), entries_, first);
        }
      } else {
        Evict(first, &evicted);
      }
    }
    if (pinned_cost > max_capacity_) {
      LOG_EVERY_N(WARNING, 100) << "Num pinned entries exceeded capacity. max_capacity_="
                                << max_capacity_
                                << ", pinned_entries_cost=" << pinned_cost;
    }
    return evicted;
  }

  // The value of 'key' if present; its place and stamp are unchanged.
  const V* Lookup(const K& key) const {
    auto it = entry_map_.find(key);
    return it == entry_map_.end() ? nullptr : &it->second->value;
  }

  int64_t total_cost() const { return total_cost_; }
  int64_t size() const { return entries_.size(); }

  // Keys from the eviction end to the newest end.
  std::vector<K> KeysInOrder() const {
    std::vector<K> keys;
    for (const Entry& e : entries_) keys.push_back(e.key);
    return keys;
  }

 private:
  struct Entry {
    K key;
    V value;
    int64_t stamp;
    int64_t cost;
  };

  void Evict(typename std::list<Entry>::iterator it, KeyValueList* evicted) {
    total_cost_ -= it->cost;
    // The map entry must go while it->key is intact, since the next line moves the key away.
    entry_map_.erase(it->key);
    evicted->emplace_back(std::move(it->key), std::move(it->value));
    entries_.erase(it);
  }

  const int64_t max_capacity_;
  int64_t total_cost_ = 0;
  const int64_t max_age_;
  std::list<Entry> entries_;
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash, Equal>
      entry_map_;
  Clock clock_;
  KeepExistingTest keep_existing_;
  PinTest pin_;
};

}  // namespace tarvex
