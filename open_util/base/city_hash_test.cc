/*
 * Pins the hash to fixed 64-bit values, so a change in any tested result shows up as a failure.
 * Pattern supplies the same bytes on each run; the tests compare chosen lengths one by one, fold
 * the lengths up to 1024 into one number, and check the integer overload against its eight bytes.
 */
#include "open_util/base/city_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

// Bytes (i * 131 + 7) mod 256: every length class of the hash sees varied data.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The multiplier is odd, so the bytes pass through all 256 values before they repeat: 7, 138, 13
  // (269 - 256) and so on.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

TEST(CityHashTest, PublishedValues) {
  // A null pointer is accepted with length 0 and must give the same value as an empty string.
  EXPECT_EQ(CityHash::Hash(nullptr, 0), 0x9AE16A3B2F90404FULL);
  EXPECT_EQ(CityHash::Hash(std::string()), 0x9AE16A3B2F90404FULL);
  EXPECT_EQ(CityHash::Hash(std::string("abc")), 0x24A5B3A074E7F369ULL);
  EXPECT_EQ(CityHash::Hash(int64_t{1}), 0x523BE90BB03B5A61ULL);
  // The explicit length 8 is needed: without it the string would end at the first zero byte.
  EXPECT_EQ(CityHash::Hash(std::string("\x01\0\0\0\0\0\0\0", 8)), 0x523BE90BB03B5A61ULL);
}

// Reference CityHash64 v1.1 values over Pattern(len), computed independently.
TEST(CityHashTest, ReferenceValuesByLength) {
  struct Case {
    size_t len;
    uint64_t want;
  };
  // The lengths lie on both sides of 16, 32 and 64, where CityHash64 changes method, and of 128
  // and 192, after which one more 64-byte round is needed.
  const std::vector<Case> cases = {
      {0, 0x9ae16a3b2f90404fULL},    {1, 0x57821efdee1b7472ULL},
      {2, 0xb09f4e41bd9664ddULL},    {3, 0xbeedf37b20babe01ULL},
      {4, 0x78e5c39592d63067ULL},    {5, 0xa12c57421ab49a09ULL},
      {6, 0x9350524fd24f72afULL},    {7, 0x04dd505220c44e7eULL},
      {8, 0xc19f34cbc54f4865ULL},    {9, 0x80aee4d0d63a7ecaULL},
      {10, 0xd4ceae6e8106559fULL},   {12, 0x4102cdb93c928854ULL},
      {15, 0x390ab3fd476b7830ULL},   {16, 0x08b48f7ec30e084eULL},
      {17, 0xe8255d05f537d5f5ULL},   {20, 0xf99d5fff80fc5688ULL},
      {24, 0x53464f46cf61aef6ULL},   {31, 0x27c23ea18dbddfc4ULL},
      {32, 0xeff8e4a51615d6dfULL},   {33, 0xae01ad7aafc8f9d0ULL},
      {40, 0xf980502b210a7871ULL},   {48, 0x612d843c2cb5616dULL},
      {56, 0x8e8565249476921aULL},   {63, 0x815e60fd3a645a96ULL},
      {64, 0x4bc22968f81c207eULL},   {65, 0xa85db1d278c7ac66ULL},
      {96, 0x5b2843918840d2dcULL},   {127, 0x92754ecffe772377ULL},
      {128, 0xaad7cf44dc004b0cULL},  {129, 0x9e58deaaa50a6a1aULL},
      {191, 0x68b406e57d5769f8ULL},  {192, 0x161d2a5c97151abfULL},
      {193, 0xee6f7421b94c045aULL},  {200, 0x88b41254c3e9901aULL},
      {255, 0x99c8a7dae84371a5ULL},  {256, 0x80e345ced4143875ULL},
      {300, 0x4159085572b4634bULL},  {1000, 0x984a7e937a0d04f5ULL},
      {4096, 0x46f061ea49474031ULL},
  };
  for (const Case& c : cases) {
    const std::string data = Pattern(c.len);
    EXPECT_EQ(CityHash::Hash(data), c.want) << "len " << c.len;
    EXPECT_EQ(CityHash::Hash(data.data(), data.size()), c.want) << "len " << c.len;
  }
  EXPECT_EQ(CityHash::Hash(std::string("The quick brown fox jumps over the lazy dog")),
            0xc268724928feca7dULL);
}

// Every length 0..1024 at shifting start offsets, folded into one reference value.
TEST(CityHashTest, EveryLengthAgainstReferenceAggregate) {
  // The furthest read ends at 10 + 1024 = 1034 (1024 % 13 is 10), inside the 1100 bytes.
  const std::string data = Pattern(1100);
  uint64_t agg = 0;
  for (size_t n = 0; n <= 1024; ++n) {
    // The multiplication binds before the xor, so the fold depends on the order of the hashes too;
    // it wraps modulo 2^64.
    agg = agg * 0x100000001b3ULL ^ CityHash::Hash(data.data() + (n % 13), n);
  }
  EXPECT_EQ(agg, 0xb16850cc81db15e4ULL);
}

TEST(CityHashTest, IntegerIsItsLittleEndianBytes) {
  struct Case {
    int64_t value;
    uint64_t want;
  };
  for (const Case& c : std::vector<Case>{{0, 0x14397a23417af284ULL},
                                         {-1, 0x2fffe7a41fb59155ULL},
                                         {1234567890123LL, 0x749ac7763410704eULL}}) {
    EXPECT_EQ(CityHash::Hash(c.value), c.want) << c.value;
    std::string bytes(8, '\0');
    // The low byte goes first: 1234567890123 is 0x11F71FB04CB, so its bytes start CB 04 FB.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(c.value) >> (8 * i));
    EXPECT_EQ(CityHash::Hash(bytes), c.want) << c.value;
  }
}

}  // namespace
}  // namespace tarvex
