/*
 * Checks the generator against known values and against a second instance with the same seed,
 * which replays the expected draws by hand. The remaining tests cover range limits, buffer filling
 * and sharing one instance between threads.
 */
#include "open_util/base/random.h"

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(ACMRandomTest, DeterministicSequence) {
  ACMRandom a(ACMRandom::DeterministicSeed());
  ACMRandom b(0);
  EXPECT_EQ(a.Next(), 2147449272);
  // Discards one draw so that b is level with a before the sequences are compared.
  b.Next();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Next(), b.Next());
  // Park-Miller check value: seed 1 gives 1043618065 after 10000 steps.
  ACMRandom c(1);
  int32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = c.Next();
  EXPECT_EQ(v, 1043618065);
}

TEST(ACMRandomTest, Ranges) {
  ACMRandom r(12345);
  for (int i = 0; i < 2000; ++i) {
    const int32_t n = r.Next();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 2147483646);
    EXPECT_EQ(r.Uniform(0), 0);
    EXPECT_EQ(r.Uniform(5, 5), 5);
    const int32_t u = r.Uniform(3, 7);
    EXPECT_GE(u, 3);
    EXPECT_LE(u, 7);
    EXPECT_FALSE(r.Percentage(0));
    EXPECT_TRUE(r.Percentage(100));
    EXPECT_TRUE(r.OneIn(1));
    const double d = r.RndDouble();
    EXPECT_GT(d, 0);
    EXPECT_LT(d, 1);
    // Alternating with the 50-item call below changes the parameters each time, so the cached
    // normalizer is recomputed on every call.
    EXPECT_EQ(r.RndZipf(1.0, 1), 1);
    const int64_t z = r.RndZipf(1.2, 50);
    EXPECT_GE(z, 1);
    EXPECT_LE(z, 50);
  }
  std::set<int32_t> seen;
  for (int i = 0; i < 500; ++i) seen.insert(r.Uniform(1));
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1}));
  ACMRandom p(7), q(7);
  // The largest n skips the remainder and must pass the raw draw through.
  EXPECT_EQ(p.Uniform(2147483647), q.Next());
}

TEST(ACMRandomTest, Next64CombinesTwoDraws) {
  ACMRandom a(99), b(99);
  const int64_t x = b.Next(), y = b.Next();
  EXPECT_EQ(a.Next64(), (x - 1) * 2147483646LL + y);
}

TEST(ACMRandomTest, FillRandomBufWritesPiecesInOrder) {
  ACMRandom a(5), b(5);
  uint8_t buf[16];
  memset(buf, 0xee, sizeof(buf));
  // Fifteen bytes use each piece size once, and the sixteenth keeps its 0xee to show that nothing
  // is written past the end.
  a.FillRandomBuf(buf, 15);
  EXPECT_EQ(buf[15], 0xee);
  uint64_t r = static_cast<uint64_t>(b.Next64());
  size_t pos = 0;
  for (size_t n : {8, 4, 2, 1}) {
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(buf[pos + i], static_cast<uint8_t>(r >> (8 * i))) << pos;
    }
    pos += n;
    r = static_cast<uint64_t>(static_cast<int64_t>(r * 0x9E37FFFFFFFC0001ULL) >> 3);
  }
  a.FillRandomBuf(buf, 0);
}

TEST(ACMRandomTest, SharedInstanceHandsOutDistinctSteps) {
  ACMRandom shared(42);
  std::vector<std::vector<int32_t>> drawn(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread appends only to its own vector, so the generator is the only thing they contend
    // for.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) drawn[t].push_back(shared.Next());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& d : drawn) all.insert(d.begin(), d.end());
  std::set<int32_t> expected;
  ACMRandom serial(42);
  for (int i = 0; i < 20000; ++i) expected.insert(serial.Next());
  // The 20000 serial values are all distinct, so a step handed out twice or skipped would make the
  // sets differ.
  EXPECT_EQ(all, expected);
}

TEST(ACMRandomTest, Seeds) {
  EXPECT_EQ(ACMRandom::DeterministicSeed(), 0);
  ACMRandom::HostnamePidTimeSeed();
  EXPECT_EQ(ACMRandom::Singleton(), ACMRandom::Singleton());
  const int32_t v = ACMRandom::Singleton()->Next();
  EXPECT_GE(v, 1);
}

}  // namespace
}  // namespace tarvex
