/*
 * Checks the range set at three levels: tables of single operations with hand-worked results,
 * random operations compared with a plain array of positions, and sets with data whose bytes are
 * read back as strings. The plain tests build sets through Make and compare them through RangesOf,
 * while the data tests use a fixture that also checks each stored length against its data. Death
 * tests match the text of the failed CHECK, so rewording those conditions breaks them.
 */
#include "open_util/base/disjoint_range_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/base/random.h"

namespace tarvex {
namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Lists (offset, length) pairs in map order, which is ascending by offset, so expected values must
// be written in that order.
Ranges RangesOf(const DisjointRangeSet& s) {
  Ranges out;
  for (const auto& [off, entry] : s.range_start_map()) {
    out.emplace_back(off, entry.first);
  }
  return out;
}

// Builds through Add, so ranges given as touching or overlapping would arrive already merged.
DisjointRangeSet Make(const Ranges& ranges) {
  DisjointRangeSet s;
  for (const auto& [off, len] : ranges) s.Add(off, len);
  return s;
}

// The cases cover touching on either side, a one-position gap that must stay open (20 between [10,
// 20) and [21, 30)), and one range swallowing several. For the last, adding (5, 40) to three
// ranges of 10 gives [0, 50), and the total must be 50 rather than 30 + 40.
TEST(DisjointRangeSetTest, AddTable) {
  struct Case {
    Ranges start;
    int64_t off, len;
    Ranges want;
    int64_t total;
  } cases[] = {
      {{{10, 10}}, 20, 10, {{10, 20}}, 20},
      {{{10, 10}}, 21, 9, {{10, 10}, {21, 9}}, 19},
      {{{0, 10}, {20, 10}, {40, 10}}, 5, 40, {{0, 50}}, 50},
      {{{10, 10}}, 0, 10, {{0, 20}}, 20},
      {{{10, 10}}, 12, 3, {{10, 10}}, 10},
      {{{10, 10}}, 5, 0, {{10, 10}}, 10},
      {{{10, 10}}, 5, -3, {{10, 10}}, 10},
      {{{-10, 5}, {10, 5}}, -5, 15, {{-10, 25}}, 25},
      {{{0, 5}, {10, 5}, {20, 5}}, 6, 3, {{0, 5}, {6, 3}, {10, 5}, {20, 5}}, 18},
  };
  for (const auto& c : cases) {
    DisjointRangeSet s = Make(c.start);
    s.Add(c.off, c.len);
    EXPECT_EQ(RangesOf(s), c.want) << c.off << "+" << c.len;
    EXPECT_EQ(static_cast<int64_t>(s.total_range_length()), c.total);
  }
}

// Covers a middle cut, full removal, and cuts reaching past either end. Erasing (-5, 7) stops at 2
// and leaves (2, 8), while erasing (10, 5) starts just where [0, 10) ends and removes nothing.
TEST(DisjointRangeSetTest, EraseTable) {
  struct Case {
    Ranges start;
    int64_t off, len;
    Ranges want;
  } cases[] = {
      {{{0, 10}}, 3, 2, {{0, 3}, {5, 5}}},
      {{{0, 10}}, 0, 10, {}},
      {{{0, 10}}, -5, 7, {{2, 8}}},
      {{{0, 10}}, 8, 100, {{0, 8}}},
      {{{0, 10}, {20, 10}, {40, 10}}, 5, 40, {{0, 5}, {45, 5}}},
      {{{0, 10}}, 10, 5, {{0, 10}}},
      {{{0, 10}}, 4, 0, {{0, 10}}},
  };
  for (const auto& c : cases) {
    DisjointRangeSet s = Make(c.start);
    s.Erase(c.off, c.len);
    EXPECT_EQ(RangesOf(s), c.want) << c.off << "+" << c.len;
    // The expected total is summed from the wanted ranges, which shows that the running counter
    // kept by Erase agrees with the map.
    int64_t total = 0;
    for (const auto& r : c.want) total += r.second;
    EXPECT_EQ(static_cast<int64_t>(s.total_range_length()), total);
  }
}

TEST(DisjointRangeSetTest, QueriesTable) {
  // The ranges leave just position 10 uncovered. A query for (5, 10) therefore overlaps a range
  // but lies in none, and (10, 1) overlaps nothing.
  DisjointRangeSet s = Make({{0, 10}, {11, 9}});
  EXPECT_FALSE(s.HasRange(5, 10));
  EXPECT_TRUE(s.HasRange(5, 10, true));
  EXPECT_TRUE(s.HasRange(11, 9));
  EXPECT_FALSE(s.HasRange(10, 1, true));
  EXPECT_DEATH(s.HasRange(0, 0), "range_size > 0");
  EXPECT_EQ(s.Span(), std::make_pair(int64_t{0}, int64_t{20}));
  EXPECT_EQ(DisjointRangeSet().Span(), std::make_pair(int64_t{0}, int64_t{0}));

  DisjointRangeSet q = Make({{0, 5}, {10, 20}, {40, 20}, {70, 1}});
  using Queue = std::deque<std::pair<int64_t, int64_t>>;
  // The two ranges of length 20 come in offset order, and both are needed because 20 is below 25.
  // With a target of 0 the first one is enough.
  EXPECT_EQ(q.GetLargestRangeQueue(25), (Queue{{10, 20}, {40, 20}}));
  EXPECT_EQ(q.GetLargestRangeQueue(0), (Queue{{10, 20}}));
  EXPECT_EQ(q.GetLargestRangeQueue(1000).size(), 4u);
  EXPECT_TRUE(DisjointRangeSet().GetLargestRangeQueue(5).empty());

  int64_t oo = -1, ol = -1;
  // Zero length counts as a point: 5 lies within [3, 8), while 8 is just past its end. The last
  // case is rejected because its end positions do not fit in int64_t.
  EXPECT_TRUE(DisjointRangeSet::ComputeOverlap(5, 0, 3, 5, &oo, &ol));
  EXPECT_EQ(oo, 5);
  EXPECT_EQ(ol, 0);
  EXPECT_FALSE(DisjointRangeSet::ComputeOverlap(8, 0, 3, 5, &oo, &ol));
  EXPECT_FALSE(DisjointRangeSet::ComputeOverlap(0, 5, 5, 5, &oo, &ol));
  EXPECT_FALSE(DisjointRangeSet::ComputeOverlap(0, -1, 0, 5, &oo, &ol));
  EXPECT_FALSE(
      DisjointRangeSet::ComputeOverlap(INT64_MAX, 5, INT64_MAX - 1, 5, &oo, &ol));
}

TEST(DisjointRangeSetTest, IntersectTable) {
  DisjointRangeSet s = Make({{0, 8}, {12, 8}, {30, 10}});
  // The window is [5, 15): the first range is clipped at its head, the second at its tail, and the
  // third lies outside and is dropped.
  s.Intersect(5, 10);
  EXPECT_EQ(RangesOf(s), (Ranges{{5, 3}, {12, 3}}));
  EXPECT_EQ(static_cast<int64_t>(s.total_range_length()), 6);

  DisjointRangeSet a = Make({{0, 10}, {20, 10}, {40, 10}});
  // Here one operand range, [5, 25), spans a gap and clips two ranges of a, and [45, 145) reaches
  // far beyond the last one.
  a.Intersect(Make({{5, 20}, {45, 100}}));
  EXPECT_EQ(RangesOf(a), (Ranges{{5, 5}, {20, 5}, {45, 5}}));

  DisjointRangeSet b = Make({{0, 10}});
  b.Erase(Make({{2, 2}, {6, 1}}));
  EXPECT_EQ(RangesOf(b), (Ranges{{0, 2}, {4, 2}, {7, 3}}));
}

TEST(DisjointRangeSetTest, EraseOfManyRangesNarrowsFirst) {
  DisjointRangeSet big;
  // Fifty ranges against two meets both conditions for narrowing in Erase, more than 10 and more
  // than the target has. Pieces such as [12, 15) and [30, 32) are clipped to the edges of small,
  // and the result must equal a direct erase.
  for (int i = 0; i < 50; ++i) big.Add(i * 10, 5);
  DisjointRangeSet small = Make({{12, 20}, {400, 30}});
  small.Erase(big);
  EXPECT_EQ(RangesOf(small), (Ranges{{15, 5}, {25, 5}, {405, 5}, {415, 5}, {425, 5}}));
}

// Random sets against a model of single positions.
TEST(DisjointRangeSetTest, RandomOperationsMatchPositionModel) {
  ACMRandom rnd(11);
  DisjointRangeSet s;
  // One flag per position. Offsets up to 250 and lengths up to 40 keep every touched index below
  // 300.
  std::vector<bool> model(300, false);
  for (int i = 0; i < 3000; ++i) {
    const int64_t off = rnd.Uniform(250);
    const int64_t len = rnd.Uniform(40);
    switch (rnd.Uniform(2)) {
      case 0:
        s.Add(off, len);
        for (int64_t p = off; p < off + len; ++p) model[p] = true;
        break;
      case 1:
        s.Erase(off, len);
        for (int64_t p = off; p < off + len; ++p) model[p] = false;
        break;
      case 2:
        if (len > 0) {
          s.Intersect(off, len);
          for (int64_t p = 0; p < 300; ++p) {
            if (p < off || p >= off + len) model[p] = false;
          }
        }
        break;
    }
    Ranges want;
    // Folds neighbouring covered positions into maximal runs. The set must hold exactly these
    // runs, so a failure to merge touching ranges shows up as well as wrong coverage.
    for (int64_t p = 0; p < 300; ++p) {
      if (!model[p]) continue;
      if (!want.empty() && want.back().first + want.back().second == p) {
        ++want.back().second;
      } else {
        want.emplace_back(p, 1);
      }
    }
    // Stops at the first mismatch, since later steps would build on a wrong state, and prints the
    // step number.
    ASSERT_EQ(RangesOf(s), want) << i;
  }
}

// With data, each range's bytes follow the adds and erases.
class DataSetTest : public ::testing::Test {
 protected:
  static ZeroCopyBuffer::Ptr Bytes(const std::string& s) {
    return ZeroCopyBuffer::FromString(s);
  }
  static std::string DataOf(const DisjointRangeSet::RangeData::Ptr& d) {
    return static_cast<DisjointRangeSet::ZeroCopyBufferRangeData*>(d.get())
        ->zcbuf()
        ->ToString();
  }
  // Besides collecting the strings, this checks for every range that the data size equals the
  // range length. Cuts and joins compute byte offsets from range lengths, so they depend on this.
  static std::vector<std::string> Contents(const DisjointRangeSet& s) {
    std::vector<std::string> out;
    for (const auto& [off, entry] : s.range_start_map()) {
      EXPECT_EQ(entry.second->Size(), entry.first);
      out.push_back(DataOf(entry.second));
    }
    return out;
  }
};

TEST_F(DataSetTest, AddOverwritesAndJoins) {
  DisjointRangeSet s(true);
  s.Add(0, 100, Bytes(std::string(100, 'o')));
  // The new range lies strictly inside the old one, so both a prefix of 40 and a suffix of 50 old
  // bytes have to survive.
  s.Add(40, 10, Bytes(std::string(10, 'n')));
  EXPECT_EQ(Contents(s), (std::vector<std::string>{
                             std::string(40, 'o') + std::string(10, 'n') +
                             std::string(50, 'o')}));
  s.Add(100, 5, Bytes("ttttt"));
  // Covers positions 98 to 101 across the earlier join at 100: three 'o' from 95 to 97 stay in
  // front and three 't' from 102 to 104 behind.
  s.Add(98, 4, Bytes("XXXX"));
  EXPECT_EQ(RangesOf(s), (Ranges{{0, 105}}));
  EXPECT_EQ(Contents(s).front().substr(95), "oooXXXXttt");
  // Starts before the existing range, so it is inserted first and then absorbs its successor. The
  // 'd' at position 0 replaces the old 'o'.
  s.Add(-3, 4, Bytes("abcd"));
  EXPECT_EQ(Contents(s).front().substr(0, 5), "abcdo");
  // EXPECT_DEATH runs its statement in a child process, so s is unchanged in the test itself.
  EXPECT_DEATH(s.Add(200, 1), "!has_data_ \\|\\| range_data");
  DisjointRangeSet plain;
  EXPECT_DEATH(plain.Add(0, 1, Bytes("a")), "has_data_ \\|\\| !range_data");
}

TEST_F(DataSetTest, EraseHandsBackRemovedBytes) {
  DisjointRangeSet s(true);
  s.Add(0, 10, Bytes("0123456789"));
  s.Add(20, 10, Bytes("abcdefghij"));
  s.Add(40, 5, Bytes("vwxyz"));
  std::list<DisjointRangeSet::RangeData::Ptr> erased;
  // Removes [7, 43), which cuts the tail of the first range, takes the second whole and cuts the
  // head of the third. The erased pieces must come back in that order.
  s.Erase(7, 36, &erased);
  EXPECT_EQ(RangesOf(s), (Ranges{{0, 7}, {43, 2}}));
  EXPECT_EQ(Contents(s), (std::vector<std::string>{"0123456", "yz"}));
  std::vector<std::string> got;
  for (const auto& d : erased) got.push_back(DataOf(d));
  EXPECT_EQ(got, (std::vector<std::string>{"789", "abcdefghij", "vwx"}));

  erased.clear();
  // A cut in the middle takes a different path through Erase: the removed bytes are handed back as
  // one piece and the range becomes two.
  s.Erase(2, 3, &erased);
  EXPECT_EQ(Contents(s), (std::vector<std::string>{"01", "56", "yz"}));
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_EQ(DataOf(erased.front()), "234");
}

TEST_F(DataSetTest, SharedDataIsNotEditedInPlace) {
  // Two outside references exist, mine to the buffer and data to the wrapper. Both must still read
  // the full ten bytes after the erase and the join.
  ZeroCopyBuffer::Ptr mine = Bytes("0123456789");
  auto data = std::make_shared<DisjointRangeSet::ZeroCopyBufferRangeData>(mine);
  DisjointRangeSet s(true);
  s.Add(0, 10, data);  // the caller keeps a reference
  s.Erase(0, 3);
  s.Add(10, 2, Bytes("ab"));
  EXPECT_EQ(Contents(s), (std::vector<std::string>{"3456789ab"}));
  EXPECT_EQ(mine->ToString(), "0123456789");
  EXPECT_EQ(data->zcbuf()->ToString(), "0123456789");
}

TEST_F(DataSetTest, CloneAndSetOperations) {
  DisjointRangeSet s(true);
  s.Add(0, 10, Bytes("0123456789"));
  s.Add(20, 4, Bytes("abcd"));
  // The window [5, 22) clips both ranges. With whole set, the same window returns them uncut.
  DisjointRangeSet::Ptr part = s.MakeClone(5, 17);
  EXPECT_EQ(RangesOf(*part), (Ranges{{5, 5}, {20, 2}}));
  EXPECT_EQ(Contents(*part), (std::vector<std::string>{"56789", "ab"}));
  DisjointRangeSet::Ptr whole = s.MakeClone(5, 17, true);
  EXPECT_EQ(Contents(*whole), (std::vector<std::string>{"0123456789", "abcd"}));
  DisjointRangeSet::Ptr bare = s.MakeClone(5, 17, false, false);
  EXPECT_FALSE(bare->has_data());
  EXPECT_EQ(Contents(s), (std::vector<std::string>{"0123456789", "abcd"}));
  EXPECT_DEATH(DisjointRangeSet().MakeClone(part.get(), 0, 5), "!rs->has_data_ \\|\\| has_data_");
  EXPECT_DEATH(s.Add(DisjointRangeSet()), "!has_data_ \\|\\| rs.has_data_");

  DisjointRangeSet t(true);
  // t shares its data objects with s at this point, so the cuts made by Intersect go through
  // clones.
  t.Add(s);
  t.Intersect(Make({{2, 3}, {21, 10}}));
  EXPECT_EQ(RangesOf(t), (Ranges{{2, 3}, {21, 3}}));
  EXPECT_EQ(Contents(t), (std::vector<std::string>{"234", "bcd"}));
  CbufMemoryUsageTracker tracker;
  s.GetMemoryUsageByCbufs(&tracker);
  t.GetMemoryUsageByCbufs(&tracker);
  // The total equals the 10 + 4 bytes added to s. The six bytes t holds are cut from the same data
  // and must not be counted again.
  EXPECT_EQ(tracker.total_bytes(), 14);
}

}  // namespace
}  // namespace tarvex
