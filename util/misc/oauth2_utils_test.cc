/*
 * Checks the URL escaping against a table and the RS256 signing against the openssl command line
 * tool. The fixture has the tool make a key, an encrypted copy and a reference signature, and the
 * tests then expect JwtUtils to give the same bytes. The pass phrase flag is process-wide state
 * shared by the tests.
 */
#include "util/misc/oauth2_utils.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/base/scoped_temp_dir.h"
#include "util/misc/base64_utils.h"
#include "testing/base/log_capture.h"

DECLARE_string(gcp_private_key_pem_pass_phrase);

namespace googleapis::client {
namespace {

// The "%41" row shows that a percent sign is escaped like any other byte, giving "%2541". The row
// with a zero byte passes its length, 3, because a string built from a plain literal would stop at
// the zero.
TEST(EscapeForUrlTest, Table) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"\"<>\\^`{|}", "\"<>\\^`{|}"},
      {" !#$%&'()*+,/:;=?@[]", "%20%21%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D"},
      {"k+y/v=", "k%2By%2Fv%3D"},
      {"https://management.azure.com/", "https%3A%2F%2Fmanagement.azure.com%2F"},
      {"%41", "%2541"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"\x1F\x7F\xFF", "%1F%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForUrl(c.in), c.out) << c.in;
}

// Binary mode matters because the signature is raw bytes. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keys made by the openssl tool: plain, and encrypted with the default pass
// phrase; the tool's own RS256 signature of a signing input to compare with.
class JwtUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir_.path();
    // The commands are joined with &&, so a failure in either one makes the status non-zero and
    // stops the test here.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d +
                           "/key.pem 2>/dev/null && openssl pkcs8 -topk8 -in " + d +
                           "/key.pem -passout pass:quorbalind -v2 aes-256-cbc -out " + d + "/enc.pem")
                              .c_str()),
              0);
    // The temporary stream is closed at the end of this statement, so the tool reads a complete
    // file. No newline is added, as one more byte would change the signature.
    std::ofstream(dir_.Path("input"), std::ios::binary) << kInput;
    ASSERT_EQ(std::system(("openssl dgst -sha256 -sign " + d + "/key.pem -out " + d + "/sig " + d +
                           "/input")
                              .c_str()),
              0);
    key_ = ReadFile(dir_.Path("key.pem"));
    encrypted_ = ReadFile(dir_.Path("enc.pem"));
    expected_ = ReadFile(dir_.Path("sig"));
    // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes. A missing signature file
    // would show up here as size 0.
    ASSERT_EQ(expected_.size(), 256u);
  }
  // Puts the default back, because a test that changes the flag would otherwise break later tests
  // that open the encrypted key.
  void TearDown() override { FLAGS_gcp_private_key_pem_pass_phrase = "quorbalind"; }

  // The signing input of a JWS with the RS256 header.
  static constexpr const char* kInput = "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJqb2UifQ";
  tarvex::testing::ScopedTempDir dir_;
  std::string key_, encrypted_, expected_;
};

// PKCS#1 v1.5 signing uses no random input, so equal key and data give equal bytes, and an exact
// comparison with the tool's output is possible.
TEST_F(JwtUtilsTest, SignsAsOpensslDoesAndAlwaysTheSame) {
  EXPECT_TRUE(JwtUtils::IsValidPrivateKey(key_));
  const std::string sig = JwtUtils::ComputeSignature(kInput, key_);
  EXPECT_EQ(sig, expected_);
  EXPECT_EQ(JwtUtils::ComputeSignature(kInput, key_), sig);
  EXPECT_EQ(JwtUtils::ComputeSignature(kInput, encrypted_), sig);
  std::string text;
  googleapis::strings::WebSafeBase64Escape(reinterpret_cast<const unsigned char*>(sig.data()),
                                           static_cast<int>(sig.size()), &text, false);
  // 256 bytes are 85 groups of three, giving 340 characters, plus one byte that takes 2 more: 342
  // without padding.
  EXPECT_EQ(text.size(), 342u);
  EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
}

TEST_F(JwtUtilsTest, EncryptedKeysOpenOnlyWithThePassPhraseSetting) {
  EXPECT_TRUE(JwtUtils::IsValidPrivateKey(encrypted_));
  FLAGS_gcp_private_key_pem_pass_phrase = "another";
  EXPECT_FALSE(JwtUtils::IsValidPrivateKey(encrypted_));
  EXPECT_EQ(JwtUtils::ComputeSignature(kInput, encrypted_), "");
  EXPECT_TRUE(JwtUtils::IsValidPrivateKey(key_));  // a plain key reads with any
  EXPECT_EQ(JwtUtils::ComputeSignature(kInput, key_), expected_);
}

TEST_F(JwtUtilsTest, AKeyThatCannotBeReadIsLoggedWithoutItsText) {
  tarvex::util::misc::testing::LogCapture capture;
  // Half of the PEM text followed by an END line: the markers are there, but the encoded body is
  // cut short.
  const std::string broken = key_.substr(0, key_.size() / 2) + "\n-----END PRIVATE KEY-----\n";
  EXPECT_FALSE(JwtUtils::IsValidPrivateKey(broken));
  EXPECT_EQ(JwtUtils::LoadPkeyFromData(broken), nullptr);
  EXPECT_EQ(JwtUtils::ComputeSignature(kInput, "not a key"), "");
  const std::string log = capture.text();
  EXPECT_NE(log.find("OpenSslError reading private key: error:"), std::string::npos) << log;
  // The first 40 characters after the BEGIN line. PEM lines hold 64, so the sample stays within
  // one line of key text.
  const std::string body_line = key_.substr(key_.find('\n') + 1, 40);
  EXPECT_EQ(log.find(body_line), std::string::npos);
  EXPECT_EQ(log.find("not a key"), std::string::npos);
}

}  // namespace
}  // namespace googleapis::client
