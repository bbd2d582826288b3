/*
 * Checks overlap queries on small hand-worked sets, on duplicates and erasure, near the top of
 * uint64_t, and finally on random ranges against a plain scan. Results are compared as sets or
 * multisets because the query order depends on hashing. Iterators returned by Add are kept and
 * later passed to Erase, which relies on them surviving changes to other entries.
 */
#include "open_util/base/overlapping_range_set.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/base/random.h"

namespace tarvex {
namespace {

// Drops the order and merges equal ranges, so tests with duplicates check the list's size as well.
// T cannot be deduced from the nested type and must be written out by the caller.
template <typename T>
std::set<std::pair<T, T>> Values(
    const std::list<typename OverlappingRangeSet<T>::IteratorPtr>& list) {
  std::set<std::pair<T, T>> out;
  for (const auto& it : list) {
    auto [off, len, data] = it->Value();
    out.emplace(off, len);
  }
  return out;
}

using Set = OverlappingRangeSet<int64_t>;
using Pairs = std::set<std::pair<int64_t, int64_t>>;

TEST(OverlappingRangeSetTest, EmptySet) {
  Set s;
  EXPECT_TRUE(s.Begin()->AtEnd());
  // In an empty set the beginning and the end are the same position.
  EXPECT_TRUE(s.Begin()->AtBeginning());
  EXPECT_TRUE(s.FindOverlapping(0, 10, true).empty());
  EXPECT_TRUE(s.Empty());
}

TEST(OverlappingRangeSetTest, QueriesTable) {
  // The stored ranges cover 0 to 14 and 20 to 29. Query (15, 5) fits exactly in the gap and finds
  // nothing, and (10, 10) touches neither (0, 10) nor (20, 10). The single result for (8, 4) is
  // (5, 10), because the walk goes back from offset 12 and meets it first.
  Set s;
  s.Add(0, 10);
  s.Add(5, 10);
  s.Add(20, 10);
  struct Case {
    int64_t off, len;
    bool all;
    Pairs want;
  } cases[] = {
      {8, 4, true, {{0, 10}, {5, 10}}},
      {8, 4, false, {{5, 10}}},
      {10, 10, true, {{5, 10}}},
      {15, 5, true, {}},
      {0, 100, true, {{0, 10}, {5, 10}, {20, 10}}},
      {29, 1, true, {{20, 10}}},
      {1, 1, false, {{0, 10}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Values<int64_t>(s.FindOverlapping(c.off, c.len, c.all)), c.want)
        << c.off << "+" << c.len << " " << c.all;
  }
  // Elements 5 to 9 belong to two ranges and count twice.
  EXPECT_EQ(static_cast<int64_t>(s.sum_range_length()), 30);
}

TEST(OverlappingRangeSetTest, DuplicatesLinksAndErase) {
  Set s;
  auto first = s.Add(0, 10);
  auto second = s.Add(0, 10);
  auto mid = s.Add(5, 10);
  s.Add(20, 10);
  EXPECT_TRUE(s.Find(0)->IsEqual(*first));
  EXPECT_TRUE(s.Find(0, 10)->IsEqual(*first));
  EXPECT_TRUE(s.Find(5, 11)->AtEnd());
  EXPECT_EQ(Values<int64_t>(s.FindOverlapping(0, 1, true)), (Pairs{{0, 10}}));
  // The pair set above shows one value for the two equal ranges; the size proves that both were
  // found.
  EXPECT_EQ(s.FindOverlapping(0, 1, true).size(), 2u);
  s.Erase(mid);
  EXPECT_EQ(static_cast<int64_t>(s.sum_range_length()), 30);
  // Elements 9 to 20 touch both copies of (0, 10) at 9 and (20, 10) at 20.
  EXPECT_EQ(s.FindOverlapping(9, 12, true).size(), 3u);
  s.Erase(first);
  // The two copies were linked to each other, so this works only if erasing the first removed its
  // link from the second.
  s.Erase(second);
  EXPECT_EQ(Values<int64_t>(s.FindOverlapping(0, 100, true)), (Pairs{{20, 10}}));
  EXPECT_EQ(s.Size(), 1);
}

TEST(OverlappingRangeSetTest, WalkingAndChecks) {
  Set s;
  auto data = std::make_shared<Set::ZeroCopyBufferRangeData>(
      ZeroCopyBuffer::FromString("x"));
  // Added in descending order, so the walk below shows sorting by offset.
  s.Add(3, 1, data);
  s.Add(1, 2);
  std::vector<int64_t> offsets;
  for (auto it = s.Begin(); !it->AtEnd(); it = it->Next()) {
    offsets.push_back(std::get<0>(it->Value()));
  }
  EXPECT_EQ(offsets, (std::vector<int64_t>{1, 3}));
  auto last = s.Begin()->Next();
  EXPECT_EQ(std::get<2>(last->Value()), data);
  EXPECT_TRUE(last->Prev()->AtBeginning());
  EXPECT_DEATH(s.End()->Next(), "!AtEnd\\(\\)");
  EXPECT_DEATH(s.End()->Value(), "!AtEnd\\(\\)");
  EXPECT_DEATH(s.Begin()->Prev(), "!AtBeginning\\(\\)");
  s.Clear();
  EXPECT_EQ(static_cast<int64_t>(s.sum_range_length()), 0);
  EXPECT_TRUE(s.Empty());
}

TEST(OverlappingRangeSetTest, UnsignedSum) {
  OverlappingRangeSet<uint64_t> s;
  // Covers MAX-10 to MAX-6, and the next range MAX-8 to MAX-7, so element MAX-7 lies in both.
  s.Add(UINT64_MAX - 10, 5);
  s.Add(UINT64_MAX - 8, 2);
  EXPECT_EQ(s.FindOverlapping(UINT64_MAX - 7, 1, true).size(), 2u);
  EXPECT_EQ(static_cast<uint64_t>(s.sum_range_length()), 7u);
}

// Random adds and erases against a brute-force scan.
TEST(OverlappingRangeSetTest, RandomQueriesMatchScan) {
  // The fixed seed makes a failing step number repeatable.
  ACMRandom rnd(5);
  Set s;
  std::vector<std::pair<Set::IteratorPtr, std::pair<int64_t, int64_t>>> stored;
  for (int i = 0; i < 2000; ++i) {
    if (stored.empty() || rnd.Uniform(2) != 0) {
      const int64_t off = rnd.Uniform(500), len = rnd.Uniform(1, 60);
      stored.emplace_back(s.Add(off, len), std::make_pair(off, len));
    } else {
      const int k = rnd.Uniform(static_cast<int32_t>(stored.size()) - 1);
      s.Erase(stored[k].first);
      stored.erase(stored.begin() + k);
    }
    const int64_t qo = rnd.Uniform(550), ql = rnd.Uniform(1, 60);
    // A multiset, because equal ranges may be stored several times and each copy must be returned.
    std::multiset<std::pair<int64_t, int64_t>> want;
    for (const auto& [it, r] : stored) {
      if (r.first < qo + ql && qo < r.first + r.second) want.insert(r);
    }
    std::multiset<std::pair<int64_t, int64_t>> got;
    for (const auto& it : s.FindOverlapping(qo, ql, true)) {
      auto [o, l, d] = it->Value();
      got.emplace(o, l);
    }
    ASSERT_EQ(got, want) << i;
    const auto one = s.FindOverlapping(qo, ql, false);
    // Only the count is compared, since any overlapping range is a valid single answer.
    ASSERT_EQ(one.size(), want.empty() ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tarvex
