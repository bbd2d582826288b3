/*
 * Keeps a sorted map of disjoint integer ranges, adding, removing, clipping and querying them,
 * with bytes optionally cut and joined alongside. Add merges whatever a new range overlaps or
 * touches, Erase trims and splits, and the set-against-set operations are built from these and
 * MakeClone. Data flows through CloneData and JoinData, which read shared_ptr use counts as
 * permission: an object nobody else holds may be edited in place, a shared one is copied. Callers
 * therefore hand data over with std::move when an edit is wanted. The running total of lengths has
 * to change together with the map.
 */
#include "open_util/base/disjoint_range_set.h"

#include <algorithm>
#include <vector>

#include <glog/logging.h>

namespace tarvex {

using RangeData = DisjointRangeSet::RangeData;

namespace {

// The downcast is unchecked, so both objects in one Append or Prepend must be
// ZeroCopyBufferRangeData.
const ZeroCopyBuffer& BufferOf(const RangeData* data) {
  return *static_cast<const DisjointRangeSet::ZeroCopyBufferRangeData*>(data)
              ->zcbuf();
}

}  // namespace

RangeData::Ptr DisjointRangeSet::ZeroCopyBufferRangeData::Append(
    const RangeData* other, bool in_place) {
  // Sharing happens at two levels: in_place speaks for this wrapper object, while the use count
  // covers the buffer inside it, which a caller may still hold through its own pointer. If either
  // is shared, the join is made in a clone and the original buffer keeps its bytes.
  if (in_place && zcbuf_.use_count() == 1) {
    zcbuf_->Append(BufferOf(other), 0, -1);
    return shared_from_this();
  }
  ZeroCopyBuffer::Ptr clone = zcbuf_->MakeClone();
  clone->Append(BufferOf(other), 0, -1);
  return std::make_shared<ZeroCopyBufferRangeData>(std::move(clone));
}

RangeData::Ptr DisjointRangeSet::ZeroCopyBufferRangeData::Prepend(
    const RangeData* other, bool in_place) {
  // The buffer needs its own ownership test here too, as in Append, since a sole reference to the
  // wrapper says nothing about who holds zcbuf_.
  if (in_place && zcbuf_.use_count() == 1) {
    zcbuf_->Prepend(BufferOf(other), 0, -1);
    return shared_from_this();
  }
  ZeroCopyBuffer::Ptr clone = zcbuf_->MakeClone();
  clone->Prepend(BufferOf(other), 0, -1);
  return std::make_shared<ZeroCopyBufferRangeData>(std::move(clone));
}

RangeData::Ptr DisjointRangeSet::ZeroCopyBufferRangeData::MakeClone(
    int64_t offset, int64_t length, bool in_place, RangeData* erased) {
  if (in_place && zcbuf_.use_count() == 1) {
    ZeroCopyBuffer* receiver =
        erased ? static_cast<ZeroCopyBufferRangeData*>(erased)->zcbuf_.get()
               : nullptr;
    // The head is cut first, so the wanted bytes then start at 0 and length alone marks where the
    // tail begins. With 10 bytes, offset 3 and length 4, Erase(0, 3) leaves 7 bytes and Erase(4,
    // 3) leaves the original bytes 3 to 6.
    if (offset > 0) zcbuf_->Erase(0, offset, receiver);
    if (length < zcbuf_->size()) {
      zcbuf_->Erase(length, zcbuf_->size() - length, receiver);
    }
    return shared_from_this();
  }
  return std::make_shared<ZeroCopyBufferRangeData>(
      zcbuf_->MakeClone(offset, length));
}

// Compares the last position of each range. A zero length counts as one position for this test, so
// (5, 0) against (3, 5) overlaps at 5 with length 0, while (8, 0) does not, because the other
// range ends at position 7. The outputs are written only when the result is true.
bool DisjointRangeSet::ComputeOverlap(int64_t offset1, int64_t length1,
                                      int64_t offset2, int64_t length2,
                                      int64_t* overlap_offset,
                                      int64_t* overlap_len) {
  if (length1 < 0 || length2 < 0) return false;
  int64_t last1, last2;
  // A last position that does not fit in int64_t gives false instead of wrapping around, as with
  // (INT64_MAX, 5), whose last position would be INT64_MAX + 4.
  if (__builtin_add_overflow(offset1, std::max<int64_t>(length1, 1) - 1,
                             &last1) ||
      __builtin_add_overflow(offset2, std::max<int64_t>(length2, 1) - 1,
                             &last2)) {
    return false;
  }
  if (last2 < offset1 || last1 < offset2) return false;
  *overlap_offset = std::max(offset1, offset2);
  *overlap_len =
      std::min(offset1 + length1, offset2 + length2) - *overlap_offset;
  return true;
}

bool DisjointRangeSet::Meet(int64_t offset1, int64_t length1, int64_t offset2,
                            int64_t length2) {
  int64_t oo, ol;
  // Touching ranges share no position, so ComputeOverlap rejects [0, 5) against [5, 10). The two
  // end comparisons catch that case in either order.
  return ComputeOverlap(offset1, length1, offset2, length2, &oo, &ol) ||
         offset1 + length1 == offset2 || offset2 + length2 == offset1;
}

RangeData::Ptr DisjointRangeSet::CloneData(RangeData::Ptr data, int64_t offset,
                                           int64_t length, RangeData* erased) {
  // The parameter is taken by value, so the count is 1 only if the caller moved in the last
  // reference. Passing a copy keeps the caller's reference alive and forces the non-editing path.
  const bool in_place = data.use_count() == 1;
  return data->MakeClone(offset, length, in_place, erased);
}

RangeData::Ptr DisjointRangeSet::JoinData(RangeData::Ptr first,
                                          RangeData::Ptr second) {
  if (!first) return second;
  if (!second) return first;
  // Extends whichever side can be edited, and the larger one when both can, so the smaller side is
  // the one added. If both are shared, Prepend runs with in_place false and builds a new object. A
  // null side means there is nothing to join, and the other is returned as it is.
  if (first.use_count() == 1 &&
      (second.use_count() > 1 || first->Size() >= second->Size())) {
    return first->Append(second.get(), true);
  }
  const bool in_place = second.use_count() == 1;
  return second->Prepend(first.get(), in_place);
}

void DisjointRangeSet::Add(int64_t range_start, int64_t range_size,
                           ZeroCopyBuffer::Ptr zcbuf) {
  Add(range_start, range_size,
      RangeData::Ptr(std::make_shared<ZeroCopyBufferRangeData>(std::move(zcbuf))));
}

void DisjointRangeSet::Add(int64_t range_start, int64_t range_size,
                           RangeData::Ptr range_data) {
  // Data must be present exactly when the set carries data. This is checked before the size, so
  // even an Add of zero length dies on a mismatch.
  CHECK(has_data_ || !range_data);
  CHECK(!has_data_ || range_data);
  if (range_size <= 0) return;
  const int64_t s = range_start;
  const int64_t n = range_size;
  if (range_start_map_.empty()) {
    range_start_map_.emplace(s, std::make_pair(n, std::move(range_data)));
    total_range_length_ = n;
    return;
  }
  // Stored ranges are sorted and never touch, so only the last one starting at or before s can
  // meet the new range from the left. Ranges starting after s are left to the loop at the end.
  auto next = range_start_map_.upper_bound(s);
  RangeMap::iterator merged;
  if (next != range_start_map_.begin() &&
      Meet(std::prev(next)->first, std::prev(next)->second.first, s, n)) {
    auto prev = std::prev(next);
    const int64_t prev_start = prev->first;
    const int64_t prev_end = prev_start + prev->second.first;
    int64_t oo = 0, w = 0;
    // w is the number of positions already covered by prev. It stays 0 when the two merely touch,
    // where ComputeOverlap returns false.
    if (!ComputeOverlap(prev_start, prev->second.first, s, n, &oo, &w)) w = 0;
    if (has_data_) {
      RangeData::Ptr prev_data = std::move(prev->second.second);
      // New bytes replace old ones where they overlap, so the old data survives only as a prefix
      // before s and a suffix after s + n. Adding [40, 50) to [0, 100) keeps old bytes 0 to 39 and
      // 50 to 99 around the new ten.
      const bool has_prefix = s > prev_start;
      const bool has_suffix = prev_end > s + n;
      RangeData::Ptr prefix, suffix;
      // While a suffix is still to be taken, prev_data is passed as a copy so that cutting the
      // prefix cannot destroy those bytes. The last user moves it in and may trim it in place.
      if (has_prefix) {
        prefix = has_suffix ? CloneData(prev_data, 0, s - prev_start)
                            : CloneData(std::move(prev_data), 0, s - prev_start);
      }
      if (has_suffix) {
        suffix = CloneData(std::move(prev_data), s + n - prev_start,
                           prev_end - (s + n));
      }
      prev_data.reset();
      prev->second.second = JoinData(
          JoinData(std::move(prefix), std::move(range_data)), std::move(suffix));
    }
    // Growth is the newly covered part only: adding (12, 3) to (10, 10) gives n = 3 and w = 3, so
    // neither the length nor the total changes.
    prev->second.first += n - w;
    total_range_length_ += n - w;
    merged = prev;
  } else {
    auto [it, inserted] =
        range_start_map_.emplace(s, std::make_pair(n, std::move(range_data)));
    CHECK(inserted);
    total_range_length_ += n;
    merged = it;
  }
  // Absorbs the following ranges for as long as the merged one reaches them. The iterator is taken
  // afresh from merged on each round because l has been erased.
  for (auto l = std::next(merged);
       l != range_start_map_.end() &&
       Meet(merged->first, merged->second.first, l->first, l->second.first);
       l = std::next(merged)) {
    const int64_t m_end = merged->first + merged->second.first;
    const int64_t l_end = l->first + l->second.first;
    // Only the part of l beyond the merged end is kept, so the newly added bytes win over the old
    // ones. With the merged range ending at 45 and l covering [40, 50), extra is 5 and the last 5
    // bytes of l are joined on.
    const int64_t extra = l_end > m_end ? l_end - m_end : 0;
    if (extra > 0) {
      merged->second.first += extra;
      total_range_length_ += extra;
      if (has_data_) {
        merged->second.second = JoinData(
            std::move(merged->second.second),
            CloneData(std::move(l->second.second), l->second.first - extra,
                      extra));
      }
    }
    // The extra positions were counted again above, so taking off the full length of l leaves each
    // position counted once.
    total_range_length_ -= l->second.first;
    range_start_map_.erase(l);
  }
}

void DisjointRangeSet::Add(const DisjointRangeSet& rs) {
  CHECK(!has_data_ || rs.has_data_);
  // Adding a set to itself changes nothing, and returning here avoids modifying the map while
  // iterating over it.
  if (&rs == this) return;
  for (const auto& [offset, entry] : rs.range_start_map_) {
    // The data pointer is shared with rs, not copied. The raised use count makes later cuts and
    // joins in either set work on clones.
    Add(offset, entry.first, has_data_ ? entry.second : nullptr);
  }
}

void DisjointRangeSet::Erase(int64_t range_start, int64_t range_size,
                             std::list<RangeData::Ptr>* erased) {
  if (range_start_map_.empty() || range_size <= 0) return;
  const int64_t s = range_start;
  const int64_t e = range_start + range_size;
  // The range starting at or before s may reach past it, so the scan begins one step back. If that
  // range ends by s, the loop skips it.
  auto it = range_start_map_.upper_bound(s);
  if (it != range_start_map_.begin()) --it;
  const bool collect = has_data_ && erased != nullptr;
  // Puts an empty data object on the caller's list and returns a second reference to it, so that
  // CloneData can move the cut bytes into an entry already in its ascending place.
  auto new_receiver = [&]() -> RangeData::Ptr {
    if (!collect) return nullptr;
    RangeData::Ptr receiver = std::make_shared<ZeroCopyBufferRangeData>(
        std::make_shared<ZeroCopyBuffer>());
    erased->push_back(receiver);
    return receiver;
  };
  while (it != range_start_map_.end() && it->first < e) {
    // Taken before the map changes, since it may be erased below. A right-hand remainder inserted
    // at e lies before next and is not visited, which is fine because nothing in it is to be
    // removed.
    auto next = std::next(it);
    const int64_t r_start = it->first;
    const int64_t r_len = it->second.first;
    const int64_t r_end = r_start + r_len;
    if (r_end <= s) {
      it = next;
      continue;
    }
    const int64_t overlap_offset = std::max(r_start, s);
    const int64_t overlap_len = std::min(r_end, e) - overlap_offset;
    total_range_length_ -= overlap_len;
    if (r_start < s && r_end > e) {
      // Cut in the middle: the receiver gets a view of the removed bytes.
      const int64_t right_len = r_end - e;
      RangeData::Ptr right_data;
      if (has_data_) {
        if (collect) {
          erased->push_back(
              it->second.second->MakeClone(s - r_start, range_size, false,
                                           nullptr));
        }
        // The right part is cloned from a copied pointer while the object is still whole. Only
        // then is the left part cut, possibly in place; the opposite order could lose the
        // right-hand bytes.
        right_data = CloneData(it->second.second, e - r_start, right_len);
        it->second.second =
            CloneData(std::move(it->second.second), 0, s - r_start);
      }
      CHECK(range_start_map_.insert(make_pair(
          overlap_offset + overlap_len, make_pair(right_len, move(right_data)))).second);
      it->second.first = s - r_start;
    } else if (r_start < s) {
      // Cut the tail.
      if (has_data_) {
        RangeData::Ptr receiver = new_receiver();
        it->second.second = CloneData(std::move(it->second.second), 0,
                                      s - r_start, receiver.get());
      }
      it->second.first = s - r_start;
    } else if (r_end > e) {
      // Cut the head.
      const int64_t suffix_len = r_end - e;
      RangeData::Ptr suffix_data;
      if (has_data_) {
        RangeData::Ptr receiver = new_receiver();
        suffix_data = CloneData(std::move(it->second.second), e - r_start,
                                suffix_len, receiver.get());
      }
      // The remainder has a new start and map keys cannot be changed, so the entry is erased and
      // inserted again at e.
      range_start_map_.erase(it);
      CHECK(range_start_map_.insert(make_pair(
          overlap_offset + overlap_len, make_pair(suffix_len, move(suffix_data)))).second);
    } else {
      if (collect) erased->push_back(std::move(it->second.second));
      range_start_map_.erase(it);
    }
    it = next;
  }
}

void DisjointRangeSet::Erase(const DisjointRangeSet& rs) {
  if (range_start_map_.empty()) return;
  // The loop below would erase from the map it is iterating over, so removing a set from itself is
  // handled as Clear.
  if (&rs == this) {
    Clear();
    return;
  }
  const DisjointRangeSet* source = &rs;
  DisjointRangeSet narrowed(false);
  // When rs has many ranges and more than this set, first collect just the pieces of rs that fall
  // inside our own ranges. The erase loop then skips pieces of rs that could not remove anything.
  // The helper sets carry no data, as only positions matter here.
  if (rs.NumRanges() > 10 && rs.NumRanges() > NumRanges()) {
    for (const auto& [offset, entry] : range_start_map_) {
      DisjointRangeSet part(false);
      rs.MakeClone(&part, offset, entry.first, false);
      narrowed.Add(part);
    }
    source = &narrowed;
  }
  for (const auto& [offset, entry] : source->range_start_map_) {
    if (range_start_map_.empty()) break;
    Erase(offset, entry.first, nullptr);
  }
}

void DisjointRangeSet::Intersect(int64_t range_start, int64_t range_size) {
  if (range_size <= 0) {
    Clear();
    return;
  }
  // Drops the ranges that end at or before range_start. Any range left that starts before the
  // window's end must then overlap it, which the CHECK on ComputeOverlap below relies on.
  while (!range_start_map_.empty()) {
    auto first = range_start_map_.begin();
    if (first->first + first->second.first > range_start) break;
    total_range_length_ -= first->second.first;
    range_start_map_.erase(first);
  }
  if (range_start_map_.empty()) return;
  auto curr_range_iter = range_start_map_.begin();
  while (curr_range_iter != range_start_map_.end() &&
         curr_range_iter->first < range_start + range_size) {
    int64_t new_range_start = 0, new_range_size = 0;
    CHECK(ComputeOverlap(curr_range_iter->first, curr_range_iter->second.first, range_start, range_size, &new_range_start, &new_range_size));
    CHECK(HasRange(new_range_start, new_range_size));
    total_range_length_ -= curr_range_iter->second.first;
    total_range_length_ += new_range_size;
    // A range wholly inside the window keeps its entry and its data object.
    if (new_range_start == curr_range_iter->first &&
        new_range_size == curr_range_iter->second.first) {
      ++curr_range_iter;
      continue;
    }
    RangeData::Ptr data = std::move(curr_range_iter->second.second);
    if (data) {
      data = CloneData(std::move(data),
                       new_range_start - curr_range_iter->first,
                       new_range_size);
    }
    // Clipping can move the start, which is the map key, so the entry is replaced. The iterator
    // returned by erase serves as the insertion hint.
    curr_range_iter = range_start_map_.erase(curr_range_iter);
    curr_range_iter = range_start_map_.emplace_hint(
        curr_range_iter, new_range_start,
        std::make_pair(new_range_size, std::move(data)));
    ++curr_range_iter;
  }
  while (curr_range_iter != range_start_map_.end()) {
    total_range_length_ -= curr_range_iter->second.first;
    curr_range_iter = range_start_map_.erase(curr_range_iter);
  }
}

// Computes A intersect B as A minus (A minus B). For A = {[0, 10)} and B = {[5, 25)}, outside is
// [0, 5), and erasing that leaves [5, 10). The helper set has no data; the bytes are cut by the
// final Erase.
void DisjointRangeSet::Intersect(const DisjointRangeSet& rs) {
  if (&rs == this) return;
  DisjointRangeSet outside(false);
  outside.Add(*this);
  outside.Erase(rs);
  Erase(outside);
}

bool DisjointRangeSet::HasRange(int64_t range_start, int64_t range_size,
                                bool overlap) const {
  CHECK_GT(range_size, 0);
  auto it = range_start_map_.upper_bound(range_start);
  if (it != range_start_map_.begin()) --it;
  for (; it != range_start_map_.end() && it->first < range_start + range_size;
       ++it) {
    int64_t oo, ol;
    if (!ComputeOverlap(it->first, it->second.first, range_start, range_size,
                        &oo, &ol)) {
      continue;
    }
    if (overlap) return true;
    // The first overlapping range settles the answer: stored ranges never touch, so a query that
    // runs past this one crosses a gap and lies inside no single range.
    return it->first <= range_start && ol == range_size;
  }
  return false;
}

void DisjointRangeSet::MakeClone(DisjointRangeSet* rs, int64_t range_start,
                                 int64_t range_size, bool whole) const {
  CHECK(!rs->has_data_ || has_data_);
  // The target is emptied before the source is read, so rs must be a different set from this one.
  // A negative size leaves it empty.
  rs->Clear();
  if (range_size < 0) return;
  auto it = range_start_map_.upper_bound(range_start);
  if (it != range_start_map_.begin()) --it;
  for (; it != range_start_map_.end() && it->first < range_start + range_size;
       ++it) {
    int64_t oo, ol;
    if (!ComputeOverlap(it->first, it->second.first, range_start, range_size,
                        &oo, &ol)) {
      continue;
    }
    if (whole) {
      rs->Add(it->first, it->second.first,
              rs->has_data_ ? it->second.second : RangeData::Ptr());
    } else {
      // CloneData gets a copy of the pointer, so the source's data object is not edited. The
      // offset is relative to the start of the stored range: clipping [0, 10) to [5, 22) takes 5
      // bytes from offset 5.
      rs->Add(oo, ol,
              rs->has_data_ ? CloneData(it->second.second, oo - it->first, ol)
                            : RangeData::Ptr());
    }
  }
}

DisjointRangeSet::Ptr DisjointRangeSet::MakeClone(int64_t range_start,
                                                  int64_t range_size,
                                                  bool whole, bool data) const {
  // Asking for data from a set that has none yields a set without data instead of failing the
  // CHECK in the other MakeClone.
  auto rs = std::make_shared<DisjointRangeSet>(data && has_data_);
  MakeClone(rs.get(), range_start, range_size, whole);
  return rs;
}

std::pair<int64_t, int64_t> DisjointRangeSet::Span() const {
  if (range_start_map_.empty()) return {0, 0};
  const auto& last = *range_start_map_.rbegin();
  const int64_t first = range_start_map_.begin()->first;
  return {first, last.first + last.second.first - first};
}

void DisjointRangeSet::Clear() {
  range_start_map_.clear();
  total_range_length_ = 0;
}

// Groups offsets by length and walks the lengths downwards, so ranges of equal length come out in
// ascending offset order.
std::deque<std::pair<int64_t, int64_t>> DisjointRangeSet::GetLargestRangeQueue(
    int64_t target) const {
  std::map<int64_t, std::vector<int64_t>> by_length;
  for (const auto& [offset, entry] : range_start_map_) {
    by_length[entry.first].push_back(offset);
  }
  std::deque<std::pair<int64_t, int64_t>> result;
  __int128 sum = 0;
  for (auto it = by_length.rbegin(); it != by_length.rend(); ++it) {
    for (int64_t offset : it->second) {
      result.emplace_back(offset, it->first);
      sum += it->first;
      // Tested after the push, so a non-empty set returns at least one range even for a target of
      // 0. If the target is never reached, all the ranges are returned.
      if (sum >= target) return result;
    }
  }
  return result;
}

void DisjointRangeSet::GetMemoryUsageByCbufs(
    CbufMemoryUsageTracker* tracker) const {
  if (!has_data_) return;
  for (const auto& [offset, entry] : range_start_map_) {
    // Data objects of another RangeData type fail the dynamic_cast and are left out of the count.
    const auto* data =
        dynamic_cast<const ZeroCopyBufferRangeData*>(entry.second.get());
    if (data) data->zcbuf()->GetMemoryUsageByCbufs(tracker);
  }
}

}  // namespace tarvex
