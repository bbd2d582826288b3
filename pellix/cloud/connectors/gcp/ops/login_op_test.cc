#include "pellix/cloud/connectors/gcp/ops/login_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "util/misc/base64_utils.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

std::string Unbase64(const std::string& text) {
  std::string out;
  EXPECT_TRUE(googleapis::strings::WebSafeBase64Unescape(text.data(), static_cast<int>(text.size()),
                                                         &out))
      << text;
  return out;
}

class LoginOpTest : public GcpOpTest {
 protected:
  // The form of the token request: its two pairs, as sent.
  static void SplitForm(const std::string& body, std::string* grant, std::string* assertion) {
    const auto amp = body.find('&');
    ASSERT_NE(amp, std::string::npos) << body;
    *grant = body.substr(0, amp);
    *assertion = body.substr(amp + 1);
  }
  bool Verifies(const std::string& input, const std::string& signature) {
    tarvex::testing::ScopedTempDir dir("gcp_login_sig");
    std::ofstream(dir.Path("in"), std::ios::binary) << input;
    std::ofstream(dir.Path("sig"), std::ios::binary) << signature;
    return std::system(("openssl dgst -sha256 -verify " + PublicKeyFile() + " -signature " +
                        dir.Path("sig") + " " + dir.Path("in") + " >/dev/null 2>&1")
                           .c_str()) == 0;
  }
};

TEST_F(LoginOpTest, SignsTheAssertionAndStoresTheToken) {
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token",
                            CloudRestFake::Answer(200, R"({"access_token":"tok-SECRET-1","expires_in":3599})")));
  auto ctx = MakeContext();
  util::misc::testing::LogCapture logs;
  auto op = std::make_shared<LoginOp>(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->error_detail(), "");
  EXPECT_EQ(ctx->access_token(), "tok-SECRET-1");

  const Json::Value reqs = fake_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const Json::Value& post = reqs[0];
  EXPECT_EQ(post["method"].asString(), "POST");
  EXPECT_EQ(post["headers"]["Content-Type"][0].asString(), "application/x-www-form-urlencoded");
  EXPECT_FALSE(post["headers"].isMember("Authorization"));
  const std::string body = post["body"].asString();
  EXPECT_EQ(post["headers"]["Content-Length"][0].asString(), std::to_string(body.size()));
  std::string grant, assertion;
  SplitForm(body, &grant, &assertion);
  EXPECT_EQ(grant, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer");
  ASSERT_EQ(assertion.rfind("assertion=", 0), 0u);
  const std::vector<std::string> parts = Split(assertion.substr(10), ".");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Unbase64(parts[0]), R"({"alg":"RS256","typ":"JWT"})");
  const int64_t iat = NowSecs();
  EXPECT_EQ(Unbase64(parts[1]),
            "{\"aud\":\"https://" + fake_->host() + "/o/oauth2/token\",\"exp\":" +
                std::to_string(iat + 3600) + ",\"iat\":" + std::to_string(iat) +
                ",\"iss\":\"svc@proj-1.iam.example\",\"scope\":\"https://scopes.example/auth/"
                "devstorage.full_control https://scopes.example/auth/devstorage.read_write "
                "https://scopes.example/auth/cloud-platform https://scopes.example/auth/compute\"}");
  const std::string signature = Unbase64(parts[2]);
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(Verifies(parts[0] + "." + parts[1], signature));
  EXPECT_FALSE(Verifies(parts[0] + "." + parts[1] + "x", signature));

  // Neither the token, the assertion nor the key reaches the log.
  const std::string log = logs.text();
  EXPECT_NE(log.find("Sending curl request."), std::string::npos);
  EXPECT_NE(log.find("Received curl response."), std::string::npos);
  EXPECT_EQ(log.find("tok-SECRET-1"), std::string::npos);
  EXPECT_EQ(log.find(parts[2]), std::string::npos);
  EXPECT_EQ(log.find(parts[1]), std::string::npos);
  EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(LoginOpTest, AnswersWithoutATokenKeepTheOldOne) {
  const struct {
    int status;
    std::string body;
    ErrorProto::Type error;
    std::string detail;
    std::string token;
  } rows[] = {
      {200, R"({"access_token":"new","error_description":"ignored"})", ErrorProto::kNoError, "", "new"},
      {200, R"({"access_token":""})", ErrorProto::kPermissionDenied, "Invalid credentials. ", "old"},
      {200, "not json", ErrorProto::kPermissionDenied, "Invalid credentials. ", "old"},
      {400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})",
       ErrorProto::kPermissionDenied, "Invalid credentials. Invalid JWT Signature.", "old"},
      {401, R"({"access_token":7})", ErrorProto::kPermissionDenied, "Invalid credentials. ", "old"},
      {503, "", ErrorProto::kRetry, "Invalid credentials. ", "old"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token", CloudRestFake::Answer(r.status, r.body)));
    auto ctx = MakeContext();
    ctx->set_access_token("old");
    auto op = std::make_shared<LoginOp>(op_context_, ctx);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(ctx->access_token(), r.token);
  }
}

TEST_F(LoginOpTest, NoAnswerAndNoKey) {
  // A refused connection: the transport's error and no detail.
  const std::string saved = FLAGS_pellix_cloud_gcp_token_host;
  FLAGS_pellix_cloud_gcp_token_host = "127.0.0.1:1";
  auto ctx = MakeContext();
  ctx->set_access_token("old");
  auto op = std::make_shared<LoginOp>(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op));
  FLAGS_pellix_cloud_gcp_token_host = saved;
  EXPECT_EQ(op->error(), ErrorProto::kTransportError);
  EXPECT_EQ(op->error_detail(), "");
  EXPECT_EQ(ctx->access_token(), "old");

  // A key that cannot be read sends nothing.
  GcpCredentials creds = Credentials();
  creds.set_encrypted_client_private_key("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  auto bad = std::make_shared<LoginOp>(op_context_, MakeContext(creds));
  ASSERT_TRUE(RunToEnd(bad));
  EXPECT_EQ(bad->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(bad->error_detail().rfind("Invalid credentials. ", 0), 0u);
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
