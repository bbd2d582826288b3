/*
 * Checks the four checksums against published digests, against zlib and Sha1 run on flat memory,
 * and against each other for different block layouts. Build lays the same bytes out in blocks of a
 * chosen size, All runs the four functions on one range, and Hex makes raw digests readable for
 * comparison.
 */
#include "open_util/base/zero_copy_buffer_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "open_util/base/md5.h"
#include "open_util/base/sha1.h"

namespace tarvex {
namespace {

std::string Hex(const std::string& raw) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps the shift from going negative for bytes of 0x80 and above; 0xda gives
  // index 13, then 10.
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The bytes in one block, or in blocks of the given sizes.
ZeroCopyBuffer::Ptr Build(const std::string& data, size_t piece) {
  auto buf = std::make_shared<ZeroCopyBuffer>();
  // Zero stands for one single block; the loop below could not advance with a step of 0.
  if (piece == 0) {
    buf->Append(data);
    return buf;
  }
  // substr shortens the last block when the size does not divide evenly.
  for (size_t pos = 0; pos < data.size(); pos += piece) buf->Append(data.substr(pos, piece));
  return buf;
}

struct Digests {
  uint32_t adler;
  std::string sha1, sha256, md5;
};

Digests All(const ZeroCopyBuffer& buf, int64_t offset = 0, int64_t len = -1) {
  return {Adler32Checksum(buf, offset, len), Sha1Checksum(buf, offset, len),
          Sha256Checksum(buf, offset, len), MD5Checksum(buf, offset, len)};
}

TEST(ZeroCopyBufferChecksumTest, EmptyBufferGivesEmptyMessageDigests) {
  const ZeroCopyBuffer empty;
  const Digests d = All(empty);
  // Adler-32 starts at 1, so no input gives 1.
  EXPECT_EQ(d.adler, 1u);
  EXPECT_EQ(Hex(d.sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(d.sha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(d.md5), "d41d8cd98f00b204e9800998ecf8427e");
  // A length of 0 must mean no bytes, in contrast to -1, which runs to the end.
  const Digests r = All(*Build("abc", 0), 1, 0);  // an empty range
  EXPECT_EQ(r.sha1, d.sha1);
  EXPECT_EQ(r.adler, 1u);
}

TEST(ZeroCopyBufferChecksumTest, KnownDigestsOfAbc) {
  const Digests d = All(*Build("abc", 1));
  // The low half is 1 + 97 + 98 + 99 = 295 = 0x127; the high half sums the running values 98 + 196
  // + 295 = 589 = 0x24D.
  EXPECT_EQ(d.adler, 0x024D0127u);
  EXPECT_EQ(Hex(d.sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(d.sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(d.md5), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ZeroCopyBufferChecksumTest, BlockLayoutAndRangesDoNotMatter) {
  // A fixed seed gives the same bytes on each run.
  std::mt19937 gen(5);
  std::string data(10000, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  // Guarantees a zero byte inside the data, which would cut short any code that treats it as a C
  // string.
  data[17] = '\0';
  const Digests whole = All(*Build(data, 0));
  EXPECT_EQ(whole.adler, adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  EXPECT_EQ(whole.sha1, Sha1::ComputeChecksum(data.data(), data.size()));
  // Sizes 1 and 7 make the 64-byte blocks of the hashes straddle buckets, while 64 lines up with
  // them.
  for (size_t piece : {1, 7, 64, 1000, 4096}) {
    const ZeroCopyBuffer::Ptr buf = Build(data, piece);
    const Digests d = All(*buf);
    EXPECT_EQ(d.adler, whole.adler) << piece;
    EXPECT_EQ(d.sha1, whole.sha1) << piece;
    EXPECT_EQ(d.sha256, whole.sha256) << piece;
    EXPECT_EQ(d.md5, whole.md5) << piece;
    // A range equals the digest of those bytes alone.
    const Digests part = All(*buf, 123, 4567);
    const Digests alone = All(*Build(data.substr(123, 4567), 0));
    EXPECT_EQ(part.sha1, alone.sha1) << piece;
    EXPECT_EQ(part.sha256, alone.sha256) << piece;
    EXPECT_EQ(part.md5, alone.md5) << piece;
    EXPECT_EQ(part.adler, alone.adler) << piece;
  }
}

TEST(ZeroCopyBufferChecksumTest, StringAndMemoryFormsAgree) {
  // Gives six blocks of 50 zero bytes and a last one of 4, so the text after the zeros must still
  // count.
  const ZeroCopyBuffer::Ptr buf = Build(std::string(300, '\0') + "tail", 50);
  unsigned char sha1[20], sha256[32], md5[16];
  Sha1Checksum(*buf, sha1);
  Sha256Checksum(*buf, sha256);
  MD5Checksum(*buf, md5);
  const Digests d = All(*buf);
  // The lengths are settled first, since the comparisons below assume them.
  ASSERT_EQ(d.sha1.size(), 20u);
  ASSERT_EQ(d.sha256.size(), 32u);
  ASSERT_EQ(d.md5.size(), 16u);
  EXPECT_EQ(d.sha1, std::string(reinterpret_cast<char*>(sha1), 20));
  EXPECT_EQ(d.sha256, std::string(reinterpret_cast<char*>(sha256), 32));
  EXPECT_EQ(d.md5, std::string(reinterpret_cast<char*>(md5), 16));
  // The overload that takes a whole buffer must agree with the one fed with pieces.
  MD5 whole_buffer;
  whole_buffer.Accumulate(ZeroCopyBuffer::PtrConst(buf));
  EXPECT_EQ(whole_buffer.Checksum(true), d.md5);
}

TEST(ZeroCopyBufferChecksumDeathTest, NullBufferIsFatal) {
  MD5 md5;
  EXPECT_DEATH(md5.Accumulate(ZeroCopyBuffer::PtrConst()), "Check failed: zc_buf");
}

}  // namespace
}  // namespace tarvex
