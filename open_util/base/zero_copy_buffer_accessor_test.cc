/*
 * Checks how a ZeroCopyBuffer::Accessor reads bytes that lie in several buckets. FromPieces lays
 * out the buckets, and the tests then place fetches, seeks, comparisons and searches across the
 * edges between them. State carries from one expectation to the next through the accessor's
 * cursor: Seek, PeekNext, CopyToBuffer and Pop move it, while the Fetch calls, Compare, IsLess and
 * Find leave it where it was. Calls out of range are expected to end the process, so they run as
 * death tests.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/base/random.h"
#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {
namespace {

// One Append per string puts a bucket edge between neighbours: {"ab", "cd"} holds offsets 0 and 1
// in the front bucket and 2 and 3 in the back one.
ZeroCopyBuffer::Ptr FromPieces(const std::vector<std::string>& pieces) {
  auto z = std::make_shared<ZeroCopyBuffer>();
  for (const auto& p : pieces) z->Append(p);
  return z;
}

TEST(AccessorTest, FetchCopiesOnlyAcrossBuckets) {
  auto z = FromPieces({"ab", "cd"});
  ZeroCopyBuffer::Accessor ac(z.get());
  ac.Seek(1);
  // The marker text shows that a fetch within one bucket returns a pointer into the bucket and
  // never writes scratch.
  std::string scratch = "untouched";
  const char* p = ac.FetchData(1, &scratch);
  EXPECT_EQ(p, z->bucket_list().front().cbuf_region.first + 1);
  EXPECT_EQ(scratch, "untouched");
  // Offsets 1 to 3 take "b" from the first bucket and "cd" from the second, so the bytes must be
  // joined in scratch.
  p = ac.FetchData(3, &scratch);
  EXPECT_EQ(p, scratch.data());
  EXPECT_EQ(scratch, "bcd");
  EXPECT_EQ(ac.FetchData(0, &scratch), nullptr);
  EXPECT_EQ(ac.Tell(), 1);
  // The cursor is still at 1, and 1 + 4 passes the size of 4.
  EXPECT_DEATH(ac.FetchData(4, &scratch), "zcbuf_offset_ \\+ count <= zcbuf_->size_");
}

TEST(AccessorTest, FetchStringAndCopy) {
  auto z = FromPieces({"ab", "cd"});
  auto ac = z->MakeAccessor();
  // A length of -1 means all the rest, and a length beyond the end is cut to the rest instead of
  // failing.
  EXPECT_EQ(ac->FetchString(-1), "abcd");
  EXPECT_EQ(ac->FetchString(100), "abcd");
  EXPECT_EQ(ac->FetchString(1), "a");
  EXPECT_EQ(ac->Tell(), 0);
  char out[4];
  EXPECT_EQ(ac->CopyToBuffer(out, 2), 2);
  EXPECT_EQ(ac->Tell(), 2);
  // A cursor on a bucket edge belongs to the later bucket, so Peek never shows an empty leftover
  // of the earlier one.
  EXPECT_EQ(ac->Peek().first, z->bucket_list().back().cbuf_region.first);
  EXPECT_EQ(ac->CopyToBuffer(out, -1), 2);
  EXPECT_EQ(std::string(out, 2), "cd");
  EXPECT_TRUE(ac->AtEnd());
  EXPECT_EQ(ac->CopyToBuffer(out, 5), 0);
}

TEST(AccessorTest, SeekToEndAndPeekNext) {
  auto z = FromPieces({"ab", "cde", "f"});
  ZeroCopyBuffer::Accessor ac(z.get());
  EXPECT_EQ(ac.Peek().second, 2);
  ac.Seek(1);
  // Moves from offset 1 to the start of the next bucket, offset 2, and returns that whole bucket.
  auto region = ac.PeekNext();
  EXPECT_EQ(ac.Tell(), 2);
  EXPECT_EQ(std::string(region.first, region.second), "cde");
  // The size itself, 6, is a valid position meaning the end; 7 is the first one refused.
  ac.Seek(z->size());
  EXPECT_TRUE(ac.AtEnd());
  EXPECT_EQ(ac.Peek().first, nullptr);
  EXPECT_EQ(ac.Peek().second, 0);
  EXPECT_EQ(ac.PeekNext().first, nullptr);
  EXPECT_DEATH(ac.Seek(7), "new_offset <= zcbuf_->size_");
  EXPECT_DEATH(ac.Seek(-1), "offset >= 0");
}

TEST(AccessorTest, RandomSeeksMatchString) {
  ACMRandom rnd(77);
  std::vector<std::string> pieces;
  std::string model;
  for (int i = 0; i < 60; ++i) {
    // Neighbouring pieces use different letters, so a read that slips over a bucket edge by one
    // shows up.
    std::string p(rnd.Uniform(1, 20), 'a' + i % 26);
    pieces.push_back(p);
    model += p;
  }
  auto z = FromPieces(pieces);
  ZeroCopyBuffer::Accessor ac(z.get());
  for (int i = 0; i < 3000; ++i) {
    int64_t target;
    // Mixes far jumps with short steps back and forward, which exercise moves inside a bucket and
    // into nearby ones.
    switch (rnd.Uniform(3)) {
      case 0: target = rnd.Uniform(static_cast<int32_t>(model.size())); break;
      case 1: target = std::max<int64_t>(0, ac.Tell() - rnd.Uniform(25)); break;
      default:
        target = std::min<int64_t>(model.size(), ac.Tell() + rnd.Uniform(25));
    }
    ac.Seek(target);
    ASSERT_EQ(ac.Tell(), target);
    if (target < static_cast<int64_t>(model.size())) {
      ASSERT_EQ(std::string(ac.Peek().first, 1), model.substr(target, 1));
      const int64_t n = rnd.Uniform(40);
      // n may be zero or run past the end; substr cuts it at the end just as FetchString does.
      ASSERT_EQ(ac.FetchString(n), model.substr(target, n));
    } else {
      ASSERT_TRUE(ac.AtEnd());
    }
  }
}

TEST(AccessorTest, PopAndShare) {
  auto z = FromPieces({"ab", "cd"});
  ZeroCopyBuffer::Accessor ac(z.get());
  ac.Seek(1);
  ZeroCopyBuffer part = ac.FetchZeroCopyBuffer(2);
  EXPECT_EQ(part.ToString(), "bc");
  // Equal block pointers prove that the part shares the bytes and does not copy them.
  EXPECT_EQ(part.bucket_list().front().cbuf, z->bucket_list().front().cbuf);
  EXPECT_EQ(ac.Tell(), 1);
  ac.Seek(3);
  EXPECT_EQ(ac.Pop(), 'd');
  EXPECT_TRUE(ac.AtEnd());
  EXPECT_DEATH(ac.Pop(), "zcbuf_offset_ < zcbuf_->size_");
  ZeroCopyBuffer other;
  // A null accessor is accepted when the length is 0. The cast picks the overload.
  other.Append(static_cast<const ZeroCopyBuffer::Accessor*>(nullptr), 0);
  EXPECT_DEATH(other.Append(&ac, 1), "ac->zcbuf_offset_ \\+ len");
}

TEST(AccessorTest, CompareAndIsLess) {
  auto z = FromPieces({"ab", "cd"});
  ZeroCopyBuffer::Accessor ac(z.get());
  // Compare is a prefix test, so "abc" matches "abcd". IsLess orders the remaining bytes against
  // the data, and a buffer that runs out first is less: "abcd" comes before "abcde".
  struct Case {
    std::string data;
    bool equal, less;
  } cases[] = {
      {"abc", true, false}, {"abcd", true, false}, {"abcde", false, true},
      {"abd", false, true}, {"abb", false, false}, {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ac.Compare(c.data.data(), c.data.size()), c.equal) << c.data;
    EXPECT_EQ(ac.IsLess(c.data.data(), c.data.size()), c.less) << c.data;
  }
  ac.Seek(4);
  EXPECT_TRUE(ac.Compare("", 0));
  EXPECT_FALSE(ac.Compare("a", 1));
  EXPECT_TRUE(ac.IsLess("a", 1));
  EXPECT_FALSE(ac.IsLess("", 0));
}

TEST(AccessorTest, IOVecCompare) {
  auto z = FromPieces({"ab", "cd"});
  ZeroCopyBuffer::Accessor ac(z.get());
  // The iovecs point into the strings, so the vector passed in must outlive the result.
  auto iov = [](std::vector<std::string>* parts) {
    std::vector<iovec> v;
    for (auto& p : *parts) v.push_back({p.data(), p.size()});
    return v;
  };
  std::vector<std::string> match = {"a", "bc"}, longer = {"ab", "cde"},
                           less = {"ab", "cc"}, greater = {"ab", "ce"},
                           equal = {"abcd"};
  // The parts split as 1 + 2 bytes and the buckets as 2 + 2, so neither side's edges line up.
  EXPECT_TRUE(ac.Compare(iov(&match)));
  EXPECT_FALSE(ac.Compare(iov(&longer)));
  EXPECT_TRUE(ac.IsLess(iov(&longer)));
  EXPECT_FALSE(ac.IsLess(iov(&less)));
  EXPECT_TRUE(ac.IsLess(iov(&greater)));
  EXPECT_FALSE(ac.IsLess(iov(&equal)));
  EXPECT_FALSE(ac.IsLess(std::vector<iovec>()));
  auto v = iov(&match);
  EXPECT_TRUE(ac.Compare(v.data(), v.size()));
  EXPECT_EQ(ac.Tell(), 0);
}

TEST(AccessorTest, Find) {
  // The text is "abcdabcd" with edges after offsets 2, 3 and 4. Find returns a distance from the
  // cursor: "cd" at offset 2 gives 2 from offset 0 but 1 from offset 1.
  auto z = FromPieces({"ab", "c", "d", "abcd"});
  ZeroCopyBuffer::Accessor ac(z.get());
  EXPECT_EQ(ac.Find("cd", 2), 2);
  EXPECT_EQ(ac.Find("da", 2), 3);
  EXPECT_EQ(ac.Find("x", 1), -1);
  EXPECT_EQ(ac.Find("", 0), 0);
  ac.Seek(1);
  EXPECT_EQ(ac.Find("cd", 2), 1);
  EXPECT_EQ(ac.Find("bcdx", 4), -1);
  ac.Seek(5);
  EXPECT_EQ(ac.Find("cd", 2), 1);
  // The last "abcd" starts at offset 4, behind the cursor at 5.
  EXPECT_EQ(ac.Find("abcd", 4), -1);
  ac.Seek(8);
  // An empty pattern is found at distance 0 before the end, but not at the end.
  EXPECT_EQ(ac.Find("", 0), -1);
}

}  // namespace
}  // namespace tarvex
