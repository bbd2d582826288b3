/*
 * Checks the CRC-32C implementations against published vectors and a slow bitwise reference. Impls
 * lists the forms this processor can run, and the tests loop over that list, so a machine without
 * SSE4.2 still tests the table form and the chosen one. Inputs are repeatable, and the lengths and
 * offsets aim at the alignment steps and at the places where the fast forms change method.
 */
#include "open_util/base/crc32c_sse42.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace crc32c {
namespace {

using ExtendFn = uint32_t (*)(uint32_t, const char*, uint64_t);

struct Impl {
  const char* name;
  ExtendFn fn;
};

// Every implementation this processor can run, and the chosen one.
std::vector<Impl> Impls() {
  std::vector<Impl> impls = {{"chosen", Extend}, {"table", ExtendTable}};
  if (HasSSE42()) impls.push_back({"sse42", ExtendSSE42});
  // Both features are required; calling this form without either would raise an illegal
  // instruction.
  if (HasSSE42() && HasPCLMULQDQ()) impls.push_back({"3way", ExtendSSE42Pclmul3Way});
  return impls;
}

// Bit-at-a-time reference.
uint32_t BitwiseCrc32c(uint32_t crc, const char* data, size_t len) {
  crc = ~crc;
  for (size_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint8_t>(data[i]);
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string Pseudorandom(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // The + 1 gives seed 0 a nonzero state; a xorshift generator never leaves zero.
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

TEST(Crc32cTest, PublishedVectors) {
  std::string ascending(32, '\0'), descending(32, '\0');
  for (int i = 0; i < 32; ++i) {
    ascending[i] = static_cast<char>(i);
    descending[i] = static_cast<char>(31 - i);
  }
  const unsigned char pdu[48] = {
      0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    std::string data;
    uint32_t want;
  };
  const std::vector<Case> cases = {
      {"digits", "123456789", 0xE3069283},
      {"zeros", std::string(32, '\0'), 0x8A9136AA},
      {"ones", std::string(32, '\xff'), 0x62A8AB43},
      {"ascending", ascending, 0x46DD794E},
      {"descending", descending, 0x113FDB5C},
      {"iscsi read pdu", std::string(reinterpret_cast<const char*>(pdu), sizeof(pdu)), 0xD9963A56},
  };
  for (const Impl& impl : Impls()) {
    for (const Case& c : cases) {
      EXPECT_EQ(impl.fn(0, c.data.data(), c.data.size()), c.want) << impl.name << " " << c.name;
    }
  }
  // The reference is checked against a published value too, since the later tests take their
  // expected results from it.
  EXPECT_EQ(BitwiseCrc32c(0, "123456789", 9), 0xE3069283u);
}

TEST(Crc32cTest, ZeroLengthKeepsValue) {
  for (const Impl& impl : Impls()) {
    for (uint32_t v : {0u, 1u, 0xE3069283u, 0xffffffffu}) {
      // With no bytes the complements on entry and exit cancel out, so v comes back unchanged and
      // the pointer, null included, is not read.
      EXPECT_EQ(impl.fn(v, "x", 0), v) << impl.name;
      EXPECT_EQ(impl.fn(v, nullptr, 0), v) << impl.name;
    }
  }
}

// Every start offset modulo 16 and every length up to 300 against the bitwise form.
TEST(Crc32cTest, UnalignedStartsAndShortLengths) {
  // The furthest read ends at 15 + 300 = 315, inside the 316 bytes.
  const std::string data = Pseudorandom(16 + 300, 7);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len = 0; len <= 300; ++len) {
      const uint32_t want = BitwiseCrc32c(0, data.data() + offset, len);
      for (const Impl& impl : Impls()) {
        // ASSERT ends the test at the first mismatch instead of reporting thousands of related
        // ones.
        ASSERT_EQ(impl.fn(0, data.data() + offset, len), want)
            << impl.name << " offset " << offset << " len " << len;
      }
    }
  }
}

// Lengths at the block boundaries of the three-stream form.
TEST(Crc32cTest, BlockBoundaryLengths) {
  // 3072 is 3 streams of 128 words of 8 bytes, one full block. The longest read is 4 * 3072 + 25
  // bytes from offset 13, which fits in the extra 64.
  const std::string data = Pseudorandom(4 * 3072 + 64, 11);
  // 216 is the last length handled as a single stream and 217 the first that is split in three.
  std::vector<size_t> lengths = {215, 216, 217, 223, 224, 240, 241, 1000, 3071};
  for (size_t k = 1; k <= 4; ++k) {
    for (long d : {-25L, -24L, -1L, 0L, 1L, 23L, 24L, 25L}) lengths.push_back(3072 * k + d);
  }
  for (size_t offset : {0, 3, 8, 13}) {
    for (size_t len : lengths) {
      // The nonzero starting CRC shows that the incoming state is carried through the block merge.
      const uint32_t want = BitwiseCrc32c(0x12345678, data.data() + offset, len);
      for (const Impl& impl : Impls()) {
        EXPECT_EQ(impl.fn(0x12345678, data.data() + offset, len), want)
            << impl.name << " offset " << offset << " len " << len;
      }
    }
  }
}

TEST(Crc32cTest, SplitAndChainGivesWholeValue) {
  const std::string data = Pseudorandom(10000, 3);
  const uint32_t whole = BitwiseCrc32c(0, data.data(), data.size());
  for (const Impl& impl : Impls()) {
    // Cuts 0 and 10000 leave one part empty, and 216 and 217 make the first part change method.
    // The second part usually starts unaligned and must continue from the first result.
    for (size_t cut : {0, 1, 7, 17, 216, 217, 3072, 5001, 9999, 10000}) {
      const uint32_t first = impl.fn(0, data.data(), cut);
      EXPECT_EQ(impl.fn(first, data.data() + cut, data.size() - cut), whole)
          << impl.name << " cut " << cut;
    }
  }
}

TEST(Crc32cTest, FeatureReport) {
  EXPECT_EQ(IsFastCrc32Supported(), HasSSE42() ? "Supported on x86" : "Not supported on x86");
}

}  // namespace
}  // namespace crc32c
}  // namespace tarvex
