/*
 * Checks the envelope code against known vectors, round trips and exact error texts, then the
 * encoders and file MD5. Tests that need reproducible bytes install a fixed random source through
 * the fixture, which removes it again after each test. The others run with real random IVs and so
 * check lengths and properties, not ciphertext.
 */
#include "util/utils/aes_util.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  // Created on the first call and shared by later calls for the rest of the process.
  static const ::tarvex::testing::ScopedTempDir dir("aes_util_test");
  return dir.path();
}

// Takes two digits at a time, so a trailing odd digit is dropped.
std::string Unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

class AesTest : public ::testing::Test {
 protected:
  // The source is process-wide; without this reset a fixed IV would carry over into later tests.
  void TearDown() override { SetRandomSourceForTest(nullptr); }
  // IVs and nonces of zero bytes, then counting up.
  void FixedRandom(const std::string& bytes) {
    // Copies n bytes whatever the string holds, so bytes must be at least as long as the IV: 16
    // for CBC, 12 for GCM.
    SetRandomSourceForTest([bytes](uint8_t* p, size_t n) {
      std::memcpy(p, bytes.data(), n);
      return Error();
    });
  }
};

TEST_F(AesTest, CbcKnownVector) {
  // NIST SP 800-38A F.2.1, first block; the second block is the padding.
  FixedRandom(Unhex("000102030405060708090a0b0c0d0e0f"));
  std::string key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  auto [env, err] = AesEncrypt(key, Unhex("6bc1bee22e409f96e93d7e117393172a"), kAesCBC);
  ASSERT_FALSE(err);
  // 1 length byte + 20 header bytes + 32 of ciphertext, as a full 16-byte plaintext gains a whole
  // padding block.
  ASSERT_EQ(env.size(), 53u);
  // 0x14 is the header length 20; 0a10 introduces the 16-byte IV, and 2000 is version 0, written
  // out although it is zero.
  EXPECT_EQ(HexEncode(env.substr(0, 21)), "140a10000102030405060708090a0b0c0d0e0f2000");
  EXPECT_EQ(HexEncode(env.substr(21, 16)), "7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(HexEncode(AesDecrypt(key, env).first), "6bc1bee22e409f96e93d7e117393172a");
}

TEST_F(AesTest, GcmKnownVector) {
  // Published GCM test case 2: zero key, zero nonce, 16 zero bytes.
  FixedRandom(std::string(12, '\0'));
  std::string key(16, '\0');
  auto [env, err] = AesEncrypt(key, std::string(16, '\0'), kAesGCM);
  ASSERT_FALSE(err);
  // 2 prefix bytes + 34 header bytes + 16 of ciphertext; GCM adds no padding.
  ASSERT_EQ(env.size(), 52u);
  EXPECT_EQ(static_cast<uint8_t>(env[0]), 0);
  EXPECT_EQ(static_cast<uint8_t>(env[1]), 34);
  EXPECT_EQ(HexEncode(env.substr(2, 34)), "0a0c0000000000000000000000002001" "3210ab6e47d42cec13bdf53a67b21257bddf");
  EXPECT_EQ(HexEncode(env.substr(36)), "0388dace60b6a392f328c2b971b2fe78");
  EXPECT_EQ(AesDecrypt(key, env).first, std::string(16, '\0'));
  // Without the 0x00 marker the header is still found.
  EXPECT_EQ(AesDecrypt(key, env.substr(1)).first, std::string(16, '\0'));
}

TEST_F(AesTest, RoundTrips) {
  for (size_t keylen : {16, 24, 32}) {
    std::string key(keylen, 'k');
    // The lengths cover a partial block, exactly one block, and several blocks with a remainder.
    for (std::string pt : {std::string("x"), std::string(16, 'a'), std::string(100, 'b')}) {
      for (int mode : {kAesCBC, kAesGCM}) {
        auto [env, err] = AesEncrypt(key, pt, mode);
        ASSERT_FALSE(err) << err.Message();
        auto [back, derr] = AesDecrypt(key, env);
        EXPECT_FALSE(derr) << derr.Message();
        EXPECT_EQ(back, pt);
      }
    }
  }
  std::string key(32, 'k');
  auto [empty_gcm, e1] = AesEncrypt(key, "", kAesGCM);
  // Prefix and header alone, 2 + 34, with no ciphertext.
  EXPECT_EQ(empty_gcm.size(), 36u);
  EXPECT_EQ(AesDecrypt(key, empty_gcm).first, "");
  EXPECT_EQ(AesEncrypt(key, "", kAesCBC).second.Message(), "Invalid block bytes to pad.");
  EXPECT_EQ(static_cast<uint8_t>(AesEncrypt(key, "x", kAesCBC).first[0]), 20);

  // The second entries differ between sealing and opening, yet it succeeds because just the first
  // is authenticated. A different first entry or key must fail.
  auto [sealed, e2] = AesEncrypt(key, "secret", kAesGCM, {"ad1", "ignored"});
  EXPECT_EQ(AesDecrypt(key, sealed, {"ad1", "other"}).first, "secret");
  EXPECT_TRUE(AesDecrypt(key, sealed, {"ad2"}).second);
  EXPECT_TRUE(AesDecrypt(std::string(32, 'j'), sealed, {"ad1"}).second);
}

TEST_F(AesTest, Errors) {
  std::string key(16, 'k');
  // 37 bytes long: 1 + 20 + 16. Cutting it to 30 below leaves 9 bytes after the header, which is
  // not a whole block.
  auto [cbc, e] = AesEncrypt(key, "hello", kAesCBC);
  struct Case {
    Result<std::string> got;
    std::string want;
  } cases[] = {
      {AesEncrypt(key, "x", 2), "Invalid encryption mode."},
      {AesEncrypt(key, "x", kAesCBC, {"ad"}), "Additional data not supported in CBC mode."},
      {AesDecrypt(key, ""), "Trying to decrypt empty string"},
      {AesDecrypt(key, std::string(1, '\0')), "Invalid encryption header"},
      {AesDecrypt(key, std::string(1, '\x30') + "abc"), "Invalid encryption header"},
      {AesDecrypt(key, cbc, {"ad"}), "Additional data not supported in CBC mode."},
      {AesDecrypt(key, cbc.substr(0, 30)), "Invalid block bytes to unpad."},
      {AesEncrypt("short", "x", kAesCBC), "crypto/aes: invalid key size 5"},
      {Pkcs7Pad("x", 0), "Invalid block size."},
      {Pkcs7Unpad(std::string(15, '\1'), 16), "Invalid block bytes to unpad."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.second.Message(), c.want);
  // CBC carries no integrity check: a wrong key fails the unpadding unless the
  // garbage, under a random IV, happens to end in valid padding (under 1%).
  auto [wrong, wrong_err] = AesDecrypt(std::string(16, 'z'), cbc);
  // Both outcomes are accepted; only getting the plaintext back would be wrong.
  if (wrong_err) { EXPECT_EQ(wrong_err.Message(), "Invalid block bytes to unpad."); }
  EXPECT_NE(wrong, "hello");

  // A well-formed header whose version is one above GCM, so the version check alone must reject
  // it.
  EncryptHeader v2;
  v2.set_iv(std::string(12, 'n'));
  v2.set_version(2);
  v2.set_tag(std::string(16, 't'));
  std::string hb = v2.SerializeAsString();
  std::string env = std::string(1, '\0') + std::string(1, static_cast<char>(hb.size())) + hb + "ciphertext";
  EXPECT_EQ(AesDecrypt(key, env).second.Message(), "Unsupported encrypt version");
  // A space is 32, so the padding spans two blocks and is still removed.
  EXPECT_EQ(Pkcs7Unpad(std::string(16, 'a') + std::string(32, ' '), 16).first, std::string(16, 'a'));
  // The header is 2 bytes long and holds just version 0. The explicit length 3 keeps the embedded
  // zero byte in the string.
  EXPECT_EQ(AesDecrypt(key, std::string("\x02\x20\x00", 3) + "rest").second.Message(),
            "proto: required field EncryptHeader.iv not set");
}

TEST_F(AesTest, EncodingAndMd5) {
  std::string key(16, 'k');
  // Texts of 1 to 15 bytes give 37-byte envelopes and longer ones 53, so both "==" and "=" endings
  // occur.
  for (int i = 0; i < 20; ++i) {
    auto [text, err] = AesCbcEncryptAndEncode(key, std::string(i + 1, 'v'));
    ASSERT_FALSE(err);
    EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(text.size() % 4, 0u);
  }
  // The bits split into 62, 63 and 60, which covers both characters that differ from the ordinary
  // alphabet.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8=");
  std::string path = ScratchDir() + "/md5_empty";
  std::ofstream(path).close();
  EXPECT_EQ(GetMd5HashForFile(path).first, "d41d8cd98f00b204e9800998ecf8427e");
  std::ofstream(path) << "abc";
  EXPECT_EQ(GetMd5HashForFile(path).first, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(GetMd5HashForFile(path + ".missing").second);
  // Asked to stop, the pass ends with no sum.
  auto [sum, stopped] = GetMd5HashForFile(path, [] { return true; });
  EXPECT_EQ(sum, "");
  EXPECT_EQ(stopped.Message(), "cancelled");
  // A stop that keeps returning false must not change the sum.
  EXPECT_EQ(GetMd5HashForFile(path, [] { return false; }).first, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace util::utils
