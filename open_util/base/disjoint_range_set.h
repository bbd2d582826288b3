// An ordered set of half-open ranges [offset, offset + length) that never
// overlap nor touch; adjoining ranges merge. A set made with data carries a
// data object per range that is cut and joined with it.

#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

class DisjointRangeSet {
 public:
  using Ptr = std::shared_ptr<DisjointRangeSet>;
  using PtrConst = std::shared_ptr<const DisjointRangeSet>;

  class RangeData : public std::enable_shared_from_this<RangeData> {
   public:
    using Ptr = std::shared_ptr<RangeData>;
    virtual ~RangeData() = default;
    // This object's bytes followed by other's. 'in_place' allows editing
    // this object.
    virtual Ptr Append(const RangeData* other, bool in_place) = 0;
    // Other's bytes followed by this object's.
    virtual Ptr Prepend(const RangeData* other, bool in_place) = 0;
    // Bytes [offset, offset + length); when edited in place the bytes cut
    // off go to 'erased' if given.
    virtual Ptr MakeClone(int64_t offset, int64_t length, bool in_place,
                          RangeData* erased) = 0;
    virtual int64_t Size() const = 0;
  };

  class ZeroCopyBufferRangeData : public RangeData {
   public:
    explicit ZeroCopyBufferRangeData(ZeroCopyBuffer::Ptr zcbuf)
        : zcbuf_(std::move(zcbuf)) {}
    Ptr Append(const RangeData* other, bool in_place) override;
    Ptr Prepend(const RangeData* other, bool in_place) override;
    Ptr MakeClone(int64_t offset, int64_t length, bool in_place,
                  RangeData* erased) override;
    int64_t Size() const override { return zcbuf_->size(); }
    const ZeroCopyBuffer::Ptr& zcbuf() const { return zcbuf_; }

   private:
    ZeroCopyBuffer::Ptr zcbuf_;
  };

  // offset -> (length, data)
  using RangeMap = std::map<int64_t, std::pair<int64_t, RangeData::Ptr>>;

  explicit DisjointRangeSet(bool has_data = false) : has_data_(has_data) {}

  void Add(int64_t range_start, int64_t range_size,
           RangeData::Ptr range_data = nullptr);
  void Add(int64_t range_start, int64_t range_size, ZeroCopyBuffer::Ptr zcbuf);
  void Add(const DisjointRangeSet& rs);

  // Removes a range; with data, the removed data objects are appended to
  // '*erased' in ascending order.
  void Erase(int64_t range_start, int64_t range_size,
             std::list<RangeData::Ptr>* erased = nullptr);
  void Erase(const DisjointRangeSet& rs);

  void Intersect(int64_t range_start, int64_t range_size);
  void Intersect(const DisjointRangeSet& rs);

  // Whether [range_start, range_start + range_size) lies inside one range,
  // or with 'overlap' whether any range overlaps it.
  bool HasRange(int64_t range_start, int64_t range_size,
                bool overlap = false) const;

  void MakeClone(DisjointRangeSet* rs, int64_t range_start, int64_t range_size,
                 bool whole = false) const;
  Ptr MakeClone(int64_t range_start, int64_t range_size, bool whole = false,
                bool data = true) const;

  // (first offset, end of last range - first offset); (0, 0) when empty.
  std::pair<int64_t, int64_t> Span() const;
  void Clear();
  __int128 total_range_length() const { return total_range_length_; }
  bool has_data() const { return has_data_; }
  bool Empty() const { return range_start_map_.empty(); }
  int64_t NumRanges() const { return range_start_map_.size(); }
  const RangeMap& range_start_map() const { return range_start_map_; }

  // The largest ranges, largest first, until their lengths reach 'target'.
  std::deque<std::pair<int64_t, int64_t>> GetLargestRangeQueue(
      int64_t target) const;

  void GetMemoryUsageByCbufs(CbufMemoryUsageTracker* tracker) const;

  static bool ComputeOverlap(int64_t offset1, int64_t length1, int64_t offset2,
                             int64_t length2, int64_t* overlap_offset,
                             int64_t* overlap_len);

 private:
  static RangeData::Ptr CloneData(RangeData::Ptr data, int64_t offset,
                                  int64_t length, RangeData* erased = nullptr);
  static RangeData::Ptr JoinData(RangeData::Ptr first, RangeData::Ptr second);
  // Whether two ranges overlap or one ends where the other begins.
  static bool Meet(int64_t offset1, int64_t length1, int64_t offset2,
                   int64_t length2);

  bool has_data_;
  RangeMap range_start_map_;
  __int128 total_range_length_ = 0;
};

}  // namespace tarvex
