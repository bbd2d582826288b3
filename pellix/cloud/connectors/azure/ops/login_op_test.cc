#include "pellix/cloud/connectors/azure/ops/login_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"
#include "util/misc/oauth2_utils.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class LoginOpTest : public AzureOpTest {
 protected:
  Json::Value Form(const std::string& resource) {
    Json::Value form(Json::arrayValue);
    for (const auto& [k, v] : {std::pair<std::string, std::string>{"grant_type", "client_credentials"},
                               {"client_id", "app-id"},
                               {"resource", resource},
                               {"client_secret", "k+y/v="}}) {
      Json::Value pair(Json::arrayValue);
      pair.append(k);
      pair.append(v);
      form.append(pair);
    }
    return form;
  }
  Json::Value TokenAnswer(const std::string& resource, const std::string& type, int64_t expires_on,
                          int expires_in = 3599) {
    Json::Value body;
    body["resource"] = resource;
    body["token_type"] = type;
    body["access_token"] = "tok-SECRET-1";
    body["expires_in"] = std::to_string(expires_in);
    body["expires_on"] = std::to_string(expires_on);
    Json::StreamWriterBuilder w;
    Json::Value a = CloudRestFake::Answer(200, Json::writeString(w, body));
    a["form"] = Form(resource);
    return a;
  }
};

TEST_F(LoginOpTest, CloudsSignIn) {
  const struct {
    SubscriptionType type;
    const char* token_host;  // "public" or "gov" login host
    const char* token_path;
  } cases[] = {{kAzureCommercial, "public", "/tenant-1/oauth2/token"},
               {kAzureGovCloud, "gov", "/tenant-1/oauth2/token"},
               {kAzureStackCommercial, "public", "/tenant-1/oauth2/token"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(fake_->Reset());
    auto ctx = MakeContext(Credentials(c.type));
    std::string resource = ctx->management_endpoint();
    if (c.type == kAzureStackCommercial) {
      resource = "https://audience.example/x/";
      ASSERT_TRUE(fake_->Script("GET", "/reg.hub.example/metadata/endpoints?api-version=2017-03-30",
                                CloudRestFake::Answer(200, R"({"authentication":{"loginEndpoint":"l","audiences":[")" +
                                                                resource + R"(","second"]}})")));
    }
    ASSERT_TRUE(fake_->Script("POST", c.token_path, TokenAnswer(resource, "Bearer", NowSecs() + 3599)));
    util::misc::testing::LogCapture logs;
    auto op = LoginOp::CreatePtr(op_context_, ctx);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(ctx->access_token(), "tok-SECRET-1");
    EXPECT_EQ(ctx->access_token_expiry(), NowSecs() + 3599);
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(reqs.size(), c.type == kAzureStackCommercial ? 2u : 1u);
    const Json::Value& post = reqs[reqs.size() - 1];
    EXPECT_EQ(post["method"].asString(), "POST");
    EXPECT_EQ(post["path"].asString(), c.token_path);
    EXPECT_EQ(post["headers"]["Host"][0].asString().substr(0, 9) == "localhost",
              std::string(c.token_host) == "gov");
    EXPECT_FALSE(post["headers"].isMember("Authorization"));
    EXPECT_NE(post["body"].asString().find("&resource=" + googleapis::client::EscapeForUrl(resource) + "&"),
              std::string::npos);
    EXPECT_NE(post["body"].asString().find("client_secret=k%2By%2Fv%3D"), std::string::npos);
    for (const char* secret : {"tok-SECRET-1", "k+y/v=", "k%2By", "access_token"}) {
      EXPECT_EQ(logs.text().find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(LoginOpTest, PublicResourceIsEscapedEndpoint) {
  auto ctx = MakeContext(Credentials(kAzureCommercial));
  const std::string ep = ctx->management_endpoint();
  ASSERT_EQ(ep.substr(0, 8), "https://");
  ASSERT_TRUE(fake_->Script("POST", "/tenant-1/oauth2/token", TokenAnswer(ep, "Bearer", NowSecs() + 3599)));
  auto op = LoginOp::CreatePtr(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const std::string body = fake_->Requests()[0]["body"].asString();
  EXPECT_NE(body.find("resource=https%3A%2F%2F127.0.0.1%3A"), std::string::npos) << body;
  EXPECT_EQ(body.substr(body.find("&client_secret") - 3, 3), "%2F") << body;
}

TEST_F(LoginOpTest, AzureStackAdfs) {
  AzureCredentials creds = Credentials(kAzureStackADFS);
  creds.clear_tenant_id();
  auto ctx = MakeContext(creds);
  ctx->SetAccessToken("old", static_cast<int32_t>(NowSecs() + 99999));
  const std::string audience = "https://adfs-audience.example/";
  ASSERT_TRUE(fake_->Script("GET", "/reg.hub.example/metadata/endpoints?api-version=2017-03-30",
                            CloudRestFake::Answer(200, R"({"authentication":{"audiences":[")" + audience + R"("]}})")));
  Json::Value answer = CloudRestFake::Answer(200, R"({"token_type":"bearer","access_token":"adfs-tok","expires_in":3600})");
  answer["form"] = Form(audience);
  ASSERT_TRUE(fake_->Script("POST", "/adfs-reg.hub.example/adfs/oauth2/token", answer));
  auto op = LoginOp::CreatePtr(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(ctx->access_token(), "adfs-tok");
  // Every ADFS answer replaces the token, even an earlier expiry.
  EXPECT_EQ(ctx->access_token_expiry(), NowSecs() + 3600);
}

TEST_F(LoginOpTest, AnswersThatFailOrKeepTheToken) {
  const int64_t kOld = 1000;
  const struct {
    const char* name;
    SubscriptionType type;
    const char* token_type;
    bool drop_slash;
    int64_t expires_on_from_now;  // kOld: the stored expiry itself
    bool ok;
    bool stored;
  } cases[] = {
      {"lower-case bearer", kAzureCommercial, "bearer", false, 3599, false, false},
      {"resource without slash", kAzureCommercial, "Bearer", true, 3599, false, false},
      {"equal expiry", kAzureCommercial, "Bearer", false, kOld, true, false},
      {"beyond twice expires_in", kAzureCommercial, "Bearer", false, 3599 * 2 + 10, true, false},
      {"fresh", kAzureCommercial, "Bearer", false, 3599, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    auto ctx = MakeContext(Credentials(c.type));
    const int32_t old_expiry = static_cast<int32_t>(NowSecs() + kOld);
    ctx->SetAccessToken("old-token", old_expiry);
    std::string resource = ctx->management_endpoint();
    if (c.drop_slash) resource.pop_back();
    const int64_t expires_on = c.expires_on_from_now == kOld ? old_expiry : NowSecs() + c.expires_on_from_now;
    Json::Value answer = TokenAnswer(resource, c.token_type, expires_on);
    answer["form"] = Form(ctx->management_endpoint());
    ASSERT_TRUE(fake_->Script("POST", "/tenant-1/oauth2/token", answer));
    util::misc::testing::LogCapture logs;
    auto op = LoginOp::CreatePtr(op_context_, ctx);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error() == ErrorProto::kNoError, c.ok) << op->error_detail();
    EXPECT_EQ(ctx->access_token(), c.stored ? "tok-SECRET-1" : "old-token");
    EXPECT_EQ(ctx->access_token_expiry(), c.stored ? expires_on : old_expiry);
    if (c.ok && !c.stored) {
      EXPECT_NE(logs.text().find("Not updating stale access token, current token expires on: " +
                                 std::to_string(old_expiry)),
                std::string::npos);
    }
    EXPECT_EQ(logs.text().find("tok-SECRET-1"), std::string::npos);
  }
}

TEST_F(LoginOpTest, RefusedSignInShowsNoAnswerBody) {
  auto ctx = MakeContext(Credentials(kAzureCommercial));
  ASSERT_TRUE(fake_->Script("POST", "/tenant-1/oauth2/token",
                            CloudRestFake::Answer(401, R"({"error":"invalid_client","trace":"body-XYZ"})")));
  util::misc::testing::LogCapture logs;
  auto op = LoginOp::CreatePtr(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(op->error_detail(), "Invalid credentials provided.");
  EXPECT_EQ(ctx->access_token(), "");
  // Only the HTTP client's capped error line may show a refusal's body.
  const std::string text = logs.text();
  EXPECT_EQ(text.find("body-XYZ", text.find("body-XYZ") + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("k+y/v="), std::string::npos);
  EXPECT_NE(logs.text().find("Permission error. Http status code: 401"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
