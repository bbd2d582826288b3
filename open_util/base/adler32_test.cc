/*
 * Compares both checksum paths with zlib: Accumulate, over whole, split and scattered input, and
 * the static Adler32SSE, called directly on whole blocks. Block counts and fill bytes are chosen
 * around the points where the vector form reduces its sums.
 */
#include "open_util/base/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

// The inner call with a null buffer returns the starting value, 1.
uint32_t ZlibAdler(const std::string& s) {
  return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()), s.size());
}

// Xorshift bytes, the same for the same seed. The + 1 makes seed 0 start from a nonzero state;
// from zero the shifts would yield only zeros.
std::string Pseudorandom(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

TEST(Adler32Test, KnownValues) {
  Adler32 a;
  EXPECT_EQ(a.value(), 1u);
  // Low half: 1 + 97 + 98 + 99 = 295 = 0x127. High half: 98 + 196 + 295 = 589 = 0x24D.
  a.Accumulate("abc", 3);
  EXPECT_EQ(a.value(), 0x024D0127u);
  a.Accumulate("x", 0);
  EXPECT_EQ(a.value(), 0x024D0127u);
  a.Reset();
  EXPECT_EQ(a.value(), 1u);
  // RFC 1950 example value for "Wikipedia".
  a.Accumulate("Wikipedia", 9);
  EXPECT_EQ(a.value(), 0x11E60398u);
}

// All-0xFF data maximises the sums, so the reductions are exercised.
TEST(Adler32Test, BlockEdgesMatchZlibWholeAndSplit) {
  for (char fill : {'\xff', '\0'}) {
    for (size_t len : {127, 128, 129, 3968, 3969, 4096, 3968 * 3 + 5, 100000}) {
      const std::string data(len, fill);
      const uint32_t want = ZlibAdler(data);
      Adler32 whole;
      whole.Accumulate(data.data(), data.size());
      EXPECT_EQ(whole.value(), want) << len;
      for (size_t cut : {size_t{1}, size_t{64}, size_t{128}, len / 2, len - 1}) {
        // Applies to length 127 with cut 128, where len - cut would wrap around.
        if (cut > len) continue;
        Adler32 split;
        split.Accumulate(data.data(), cut);
        split.Accumulate(data.data() + cut, len - cut);
        EXPECT_EQ(split.value(), want) << len << " cut " << cut;
      }
    }
  }
}

TEST(Adler32Test, VectorFormMatchesZlibDirectly) {
  if (!Adler32::UsesSSE()) GTEST_SKIP() << "no SSSE3";
  const std::string data = Pseudorandom(128 * 100, 5);
  const std::string ones(128 * 70, '\xff');
  for (const std::string* d : {&data, &ones}) {
    // Adler32SSE reduces after 31 blocks, so 30, 31 and 32 straddle one run, 62 is two full runs
    // and 70 ends with a run of 8.
    for (int64_t blocks : {0, 1, 30, 31, 32, 62, 70}) {
      if (blocks * 128 > static_cast<int64_t>(d->size())) continue;
      const std::string part = d->substr(0, blocks * 128);
      // From a start value near the modulus as well as from 1.
      for (uint32_t start : {1u, 0xFFF0FFF0u}) {
        // 0xFFF0FFF0 puts 65520 in both halves, the largest value below the modulus 65521.
        const uint32_t want = adler32(start, reinterpret_cast<const Bytef*>(part.data()), part.size());
        EXPECT_EQ(Adler32::Adler32SSE(start, part.data(), part.size()), want) << blocks;
      }
    }
  }
}

TEST(Adler32Test, PiecesAndUnalignedStarts) {
  const std::string data = Pseudorandom(5000, 9);
  for (size_t offset = 0; offset < 16; ++offset) {
    const std::string tail = data.substr(offset);
    std::vector<struct iovec> iovs;
    size_t pos = 0;
    // The pieces begin at 0, 0, 1, 128, 128, 257, 1257 and 1513, and the rest at 1516; empty ones
    // must change nothing.
    for (size_t n : {0, 1, 127, 0, 129, 1000, 256, 3}) {
      iovs.push_back({const_cast<char*>(tail.data() + pos), n});
      pos += n;
    }
    iovs.push_back({const_cast<char*>(tail.data() + pos), tail.size() - pos});
    Adler32 a;
    a.Accumulate(iovs);
    EXPECT_EQ(a.value(), ZlibAdler(tail)) << offset;
    Adler32 b;
    b.Accumulate(iovs.data(), static_cast<int64_t>(iovs.size()));
    EXPECT_EQ(b.value(), a.value());
  }
  Adler32 none;
  // A negative count runs no iteration, so the null array is not read. The cast selects the iovec
  // overload.
  none.Accumulate(static_cast<const struct iovec*>(nullptr), -1);
  EXPECT_EQ(none.value(), 1u);
}

TEST(Adler32DeathTest, VectorFormNeedsWholeBlocks) {
  EXPECT_DEATH(Adler32::Adler32SSE(1, "abc", 3), "Check failed: 0 == len % kSSEBlockSize");
}

}  // namespace
}  // namespace tarvex
