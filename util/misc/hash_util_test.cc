/*
 * Checks the digests and encodings against published vectors and pins down how they treat odd
 * input. HexEncode and HexDecode also serve as helpers for the HMAC tests, so a fault in them can
 * show up there too. The file digests are compared with in-memory SHA-256 results, which are
 * themselves anchored by two fixed vectors. Scratch files live in a fresh temporary directory that
 * the last test removes.
 */
#include "util/misc/hash_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tarvex::util::misc {
namespace {

// A decoding failure is recorded by EXPECT_TRUE but does not stop the test, which then goes on
// with an empty string.
std::string Bytes(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(HexDecode(hex, &out));
  return out;
}

TEST(HashUtilTest, HmacSha256Rfc4231) {
  // 131 bytes exceed the 64-byte block of SHA-256, which makes HMAC hash the key before using it.
  const std::string aa131(131, '\xaa');
  struct Case {
    std::string key, data, digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {aa131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {aa131,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const std::string mac = CalculateHMACDigest(c.data, c.key);
    // The MAC is raw bytes, hence 32 and not the 64 characters of its hex form.
    EXPECT_EQ(mac.size(), 32u);
    EXPECT_EQ(HexEncode(mac), c.digest) << c.data;
  }
  // Only the length is checked for empty input.
  EXPECT_EQ(CalculateHMACDigest("", "").size(), 32u);
}

TEST(HashUtilTest, HmacSha1Rfc2202) {
  EXPECT_EQ(HexEncode(CalculateHMACSHA1Digest("Hi There", std::string(20, '\x0b'))),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(HexEncode(CalculateHMACSHA1Digest("what do ya want for nothing?", "Jefe")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(CalculateHMACSHA1Digest("", "").size(), 20u);
}

TEST(HashUtilTest, Base64Rfc4648) {
  // The last entry needs an explicit length because of its NUL byte. Its 24 bits split into 62,
  // 63, 60 and 0, which are "+", "/", "8" and "A", so both characters outside the letters and
  // digits are covered.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeBase64(in), out) << in;
}

TEST(HashUtilTest, HexEncodeAndDecode) {
  EXPECT_EQ(HexEncode(std::string("\x00\xab\xff", 3)), "00abff");
  EXPECT_EQ(HexEncode(""), "");
  // The middle rows record what strtol lets through: a sign and a blank on either side of a digit.
  // "00zz" fails only at its second pair, after one byte has already been decoded.
  struct Case {
    std::string hex;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"00abff", true, std::string("\x00\xab\xff", 3)},
      {"FF", true, "\xff"},
      {"-1", true, "\xff"},
      {" f", true, "\x0f"},
      {"f ", true, "\x0f"},
      {"abc", false, ""},
      {"", false, ""},
      {"zz", false, ""},
      {"00zz", false, ""},
  };
  for (const auto& c : cases) {
    // The starting "P" shows that decoded bytes are appended and that a failed call adds nothing.
    std::string out = "P";
    EXPECT_EQ(HexDecode(c.hex, &out), c.ok) << c.hex;
    EXPECT_EQ(out, "P" + c.bytes) << c.hex;
  }
}

TEST(HashUtilTest, DigestsFips180AndRfc1321) {
  EXPECT_EQ(CalculateSha256Ascii(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(CalculateSha256Ascii("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/hash_util_test.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Each stream is a temporary, closed at the end of its statement, so the contents are on file
  // before anything is hashed.
  std::ofstream(dir + "/empty");
  std::ofstream(dir + "/abc") << "abc";
  // Larger than one read chunk.
  std::ofstream(dir + "/big") << std::string(10000, 'a');
  EXPECT_EQ(CalculateFileSha256Ascii(dir + "/empty"), CalculateSha256Ascii(""));
  EXPECT_EQ(CalculateFileSha256Ascii(dir + "/abc"), CalculateSha256Ascii("abc"));
  // 10000 bytes arrive as reads of 4096, 4096 and 1808, which exercises the chunk loop.
  EXPECT_EQ(CalculateFileSha256Ascii(dir + "/big"), CalculateSha256Ascii(std::string(10000, 'a')));
  EXPECT_EQ(CalculateFileMD5Ascii(dir + "/empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CalculateFileMD5Ascii(dir + "/abc"), "900150983cd24fb0d6963f7d28e17f72");
  // A missing file gives empty text, unlike an empty file, which has a digest.
  EXPECT_EQ(CalculateFileMD5Ascii(dir + "/missing"), "");
  EXPECT_EQ(CalculateFileSha256Ascii(dir + "/missing"), "");
  // Reached even after failed checks, because EXPECT macros do not return.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace tarvex::util::misc
