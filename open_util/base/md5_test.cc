/*
 * Checks the digest against published values, then the ways of reaching one: in pieces, from a
 * context begun elsewhere, and with readings taken along the way. Hex makes the raw digests
 * comparable with printed ones, and Iovs turns strings into the pieces Accumulate takes.
 */
#include "open_util/base/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex {
namespace {

std::string Hex(const std::string& raw) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, as a byte such as 0xd4 could otherwise be negative and index before the table. It
  // gives "d4".
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The entries point into the strings of 'pieces' and copy nothing. Temporaries passed by a test
// live until the end of the full statement, so use the result within the same call and don't store
// it.
std::vector<struct iovec> Iovs(const std::vector<std::string>& pieces) {
  std::vector<struct iovec> iovs;
  for (const std::string& p : pieces) iovs.push_back({const_cast<char*>(p.data()), p.size()});
  return iovs;
}

// The test suite of RFC 1321, appendix A.5.
TEST(MD5Test, PublishedSuite) {
  struct Case {
    std::string data;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    for (bool finalize : {false, true}) {
      // A new object for each round, since finalising closes it.
      MD5 md5;
      md5.Accumulate(Iovs({c.data}));
      EXPECT_EQ(Hex(md5.Checksum(finalize)), c.hex) << c.data;
    }
  }
  // No Accumulate call at all must equal adding one empty piece.
  MD5 empty;
  EXPECT_EQ(Hex(empty.Checksum(false)), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(empty.Checksum(true)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Test, ReadWithoutClosingThenFinalise) {
  MD5 md5;
  md5.Accumulate(Iovs({"ab"}));
  EXPECT_EQ(Hex(md5.Checksum(false)), "187ef4436122d1cc2f40dc2b92f0eba0");
  // Proves that the reading above left the running digest alone: "ab" and then "c" give the digest
  // of "abc".
  md5.Accumulate(Iovs({"c"}));
  EXPECT_EQ(Hex(md5.Checksum(false)), "900150983cd24fb0d6963f7d28e17f72");
  const std::string final_digest = md5.Checksum(true);
  EXPECT_EQ(Hex(final_digest), "900150983cd24fb0d6963f7d28e17f72");
  // Once closed, asking without finalising still returns the stored digest.
  EXPECT_EQ(md5.Checksum(false), final_digest);
  EXPECT_EQ(md5.Checksum(true), final_digest);
}

TEST(MD5Test, PiecesIncludingEmptyOnes) {
  MD5 md5;
  md5.Accumulate(Iovs({"", "message", "", " ", "dig", "est", ""}));
  EXPECT_EQ(Hex(md5.Checksum(true)), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5Test, ContinuesFromSavedContext) {
  auto ctx = std::make_unique<MD5state_st>();
  ASSERT_EQ(OpenSSLApiWrapper::Singleton()->MD5_Init(ctx.get()), 1);
  // The saved context already holds the 8 bytes of "message ", so adding "digest" must give the
  // digest of the whole text.
  ASSERT_EQ(OpenSSLApiWrapper::Singleton()->MD5_Update(ctx.get(), "message ", 8), 1);
  MD5 md5(std::move(ctx));
  md5.Accumulate(Iovs({"digest"}));
  EXPECT_EQ(Hex(md5.Checksum(true)), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5DeathTest, AddingAfterFinalisationIsFatal) {
  MD5 md5;
  // Finalising closes the object even if no data was added.
  md5.Checksum(true);
  EXPECT_DEATH(md5.Accumulate(Iovs({"x"})), "Check failed: final_checksum_.empty\\(\\)");
}

}  // namespace
}  // namespace tarvex
