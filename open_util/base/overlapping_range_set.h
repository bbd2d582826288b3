// Ranges [offset, offset + length) that may overlap, each with optional
// read-only data. Every range keeps links to the ranges that overlap it, so
// queries never scan the ranges wholly before them.

#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include <glog/logging.h>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

// Entries are ordered by start, and each overlap is recorded on both sides: Add writes both links
// and Erase removes both. Links and Iterator objects can hold multimap iterators because these
// stay valid until their own entry is erased. Links do not own their targets, so they form no
// reference cycles. SumType is 128 bits wide because the sum of many 64-bit lengths may not fit in
// T.
template <typename T>
class OverlappingRangeSet {
 public:
  using SumType =
      std::conditional_t<std::is_signed_v<T>, __int128, unsigned __int128>;

  class RangeData {
   public:
    using PtrConst = std::shared_ptr<const RangeData>;
    virtual ~RangeData() = default;
  };

  class ZeroCopyBufferRangeData : public RangeData {
   public:
    explicit ZeroCopyBufferRangeData(ZeroCopyBuffer::PtrConst zcbuf)
        : zcbuf_(std::move(zcbuf)) {}
    ZeroCopyBuffer::PtrConst zcbuf() const { return zcbuf_; }

   private:
    ZeroCopyBuffer::PtrConst zcbuf_;
  };

  struct RangeState;
  using RangeStartMap = std::multimap<T, std::shared_ptr<RangeState>>;
  using MapIter = typename RangeStartMap::iterator;

  // Standard iterators have no hash, so the address of the entry's own RangeState serves, which
  // differs even between equal ranges. Hashing dereferences the iterator: it must not be end(),
  // and its entry must still exist.
  struct RangeStartMapIteratorHash {
    size_t operator()(const MapIter& it) const {
      return std::hash<const void*>()(it->second.get());
    }
  };

  struct RangeState {
    T length;
    typename RangeData::PtrConst data;
    std::unordered_set<MapIter, RangeStartMapIteratorHash>
        overlapping_iterator_set;
  };

  // A cursor that never moves: Next and Prev return new ones. It is usable only while the set
  // lives and its entry has not been erased.
  class Iterator {
   public:
    using Ptr = std::shared_ptr<Iterator>;

    Iterator(const OverlappingRangeSet* set, MapIter iter)
        : set_(set), iter_(iter) {}

    bool AtBeginning() const { return iter_ == set_->map_begin(); }
    bool AtEnd() const { return iter_ == set_->map_end(); }
    Ptr Next() const {
      CHECK(!AtEnd());
      return std::make_shared<Iterator>(set_, std::next(iter_));
    }
    Ptr Prev() const {
      CHECK(!AtBeginning());
      return std::make_shared<Iterator>(set_, std::prev(iter_));
    }
    // (offset, length, data)
    std::tuple<T, T, typename RangeData::PtrConst> Value() const {
      CHECK(!AtEnd());
      // Copies the shared pointer, so the data outlives a later Erase of the range.
      return {iter_->first, iter_->second->length, iter_->second->data};
    }
    bool IsEqual(const Iterator& other) const {
      return set_ == other.set_ && iter_ == other.iter_;
    }

   private:
    friend class OverlappingRangeSet;
    const OverlappingRangeSet* set_;
    MapIter iter_;
  };
  using IteratorPtr = typename Iterator::Ptr;

  OverlappingRangeSet() = default;
  OverlappingRangeSet(const OverlappingRangeSet&) = delete;
  OverlappingRangeSet& operator=(const OverlappingRangeSet&) = delete;

  IteratorPtr Add(T offset, T length,
                  typename RangeData::PtrConst data = nullptr) {
    auto range_state = std::make_shared<RangeState>();
    range_state->length = length;
    range_state->data = std::move(data);
    // Searched before the insertion, so that the new range does not find and link itself.
    const std::list<IteratorPtr> overlapping =
        FindOverlapping(offset, length, true);
    // upper_bound keeps equal offsets in insertion order.
    MapIter my_iter = range_start_map_.insert(
        range_start_map_.upper_bound(offset), {offset, range_state});
    sum_range_length_ += length;
    for (const IteratorPtr& iter : overlapping) {
      // Each overlapping entry is returned once, so a refused insertion means the links are
      // corrupt.
      CHECK(range_state->overlapping_iterator_set.insert(iter->iter_).second);
      CHECK(iter->iter_->second->overlapping_iterator_set.insert( my_iter).second);
    }
    return std::make_shared<Iterator>(this, my_iter);
  }

  // Walks back from the last range starting before the query's end and stops at the first one
  // starting at or before offset. An earlier range that reaches the query must also cover that
  // one's start, so it is among its links. With (0, 100) and (5, 3) stored, query (50, 10) stops
  // at (5, 3), which misses the query but links to (0, 100). With all false, one overlapping range
  // is enough. The results come in hash order, not by offset.
  std::list<IteratorPtr> FindOverlapping(T offset, T length, bool all) const {
    std::list<IteratorPtr> result;
    // The cast yields the mutable iterator type that the links use; the map itself is not modified
    // here.
    auto& map = const_cast<RangeStartMap&>(range_start_map_);
    if (map.empty()) return result;
    std::unordered_set<MapIter, RangeStartMapIteratorHash> candidates;
    MapIter it = map.lower_bound(static_cast<T>(offset + length));
    while (it != map.begin()) {
      --it;
      if (all) {
        if (Overlaps(it->first, it->second->length, offset, length)) {
          candidates.insert(it);
        }
        if (it->first <= offset) {
          candidates.insert(it->second->overlapping_iterator_set.begin(),
                            it->second->overlapping_iterator_set.end());
          break;
        }
      } else {
        if (Overlaps(it->first, it->second->length, offset, length)) {
          candidates.insert(it);
          break;
        }
        if (it->first <= offset) {
          candidates = it->second->overlapping_iterator_set;
          break;
        }
      }
    }
    for (const MapIter& c : candidates) {
      // A link proves overlap with the stopping range, not with the query. For (0, 10) linked to
      // (5, 10), query (12, 2) stops at the latter and must drop the former, which ends at 9.
      if (!Overlaps(c->first, c->second->length, offset, length)) continue;
      result.push_back(std::make_shared<Iterator>(this, c));
      if (!all) break;
    }
    return result;
  }

  // An offset that no range starts at gives an iterator for which AtEnd is true.
  IteratorPtr Find(T offset) const {
    auto& map = const_cast<RangeStartMap&>(range_start_map_);
    auto it = map.find(offset);
    return std::make_shared<Iterator>(this, it);
  }

  // Among equal ranges the one added first is returned, since equal offsets are kept in insertion
  // order. No match gives the end.
  IteratorPtr Find(T offset, T length) const {
    auto& map = const_cast<RangeStartMap&>(range_start_map_);
    auto [lo, hi] = map.equal_range(offset);
    for (auto it = lo; it != hi; ++it) {
      if (it->second->length == length) {
        return std::make_shared<Iterator>(this, it);
      }
    }
    return std::make_shared<Iterator>(this, map.end());
  }

  IteratorPtr Begin() const { return std::make_shared<Iterator>(this, map_begin()); }
  IteratorPtr End() const { return std::make_shared<Iterator>(this, map_end()); }

  // The iterator must refer to a live entry, not the end. It and its copies are invalid
  // afterwards.
  void Erase(const IteratorPtr& iter) {
    const std::shared_ptr<RangeState> state = iter->iter_->second;
    // Neighbours must drop their links before the entry goes: looking up a link hashes through the
    // entry, and one left behind would dangle.
    for (const MapIter& overlap_iter : state->overlapping_iterator_set) {
      CHECK(overlap_iter->second->overlapping_iterator_set.erase(iter->iter_));
    }
    sum_range_length_ -= state->length;
    range_start_map_.erase(iter->iter_);
  }

  void Clear() {
    // The links live inside the entries, so all of them vanish together and need no unlinking.
    range_start_map_.clear();
    sum_range_length_ = 0;
  }

  int64_t Size() const { return range_start_map_.size(); }
  bool Empty() const { return range_start_map_.empty(); }
  // Counts overlapped parts once per range: (0, 10) and (5, 10) give 20.
  SumType sum_range_length() const { return sum_range_length_; }

 private:
  MapIter map_begin() const {
    return const_cast<RangeStartMap&>(range_start_map_).begin();
  }
  MapIter map_end() const {
    return const_cast<RangeStartMap&>(range_start_map_).end();
  }

  // The overlap rule of DisjointRangeSet::ComputeOverlap, in T.
  static bool Overlaps(T offset1, T length1, T offset2, T length2) {
    if constexpr (std::is_signed_v<T>) {
      if (length1 < 0 || length2 < 0) return false;
    }
    // Compares last elements instead of ends, so a range may reach the largest T: for uint64_t,
    // offset UINT64_MAX with length 1 has a valid last element, while its end would wrap to 0.
    // Neighbours (0, 10) and (10, 10) do not overlap, as 9 < 10. Length 0 counts as one element,
    // so (5, 0) overlaps (5, 3).
    const T span1 = length1 > 0 ? length1 - 1 : 0;
    const T span2 = length2 > 0 ? length2 - 1 : 0;
    T last1, last2;
    // A range whose last element does not fit in T overlaps nothing.
    if (__builtin_add_overflow(offset1, span1, &last1) ||
        __builtin_add_overflow(offset2, span2, &last2)) {
      return false;
    }
    return !(last2 < offset1 || last1 < offset2);
  }

  RangeStartMap range_start_map_;
  SumType sum_range_length_ = 0;
};

}  // namespace tarvex
