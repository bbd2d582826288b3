// Our Signature V4 against botocore's for the same requests and a pinned clock.
#include <gtest/gtest.h>

#include <sstream>

#include "aws/core/auth/AWSAuthSigner.h"
#include "aws/core/auth/AWSCredentialsProvider.h"
#include "aws/core/http/HttpClient.h"
#include "test_data.h"

namespace {

using Aws::Client::AWSAuthV4Signer;

// Knows only the verbs named here: a case with any other method, "DELETE" for example, is built as
// a POST, and its canonical request then differs from the golden one.
Aws::Http::HttpMethod Method(const std::string& m) {
  if (m == "GET") return Aws::Http::HttpMethod::HTTP_GET;
  if (m == "PUT") return Aws::Http::HttpMethod::HTTP_PUT;
  return Aws::Http::HttpMethod::HTTP_POST;
}

TEST(SigV4, EqualsBotocore) {
  const Json::Value cases = LoadGolden("sigv4_goldens.json");
  // LoadGolden returns a null value of size 0 for a file it cannot read; without this floor the
  // loop would run zero times and the test would pass.
  ASSERT_GE(cases.size(), 8u);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["name"].asString());
    auto creds = std::make_shared<Aws::Auth::SimpleAWSCredentialsProvider>(
        c["key"].asString(), c["secret"].asString(), c.get("token", "").asString());
    const std::string service = c["service"].asString();
    // The last argument is false for s3 alone. Signature V4 encodes the path a second time for
    // other services but not for S3.
    AWSAuthV4Signer signer(creds, service, c["region"].asString(),
                           AWSAuthV4Signer::PayloadSigningPolicy::Always, service != "s3");
    Aws::Http::HttpRequest req(Aws::Http::URI(c["url"].asString()),
                               Method(c["method"].asString()));
    for (const auto& name : c["headers"].getMemberNames()) {
      req.SetHeaderValue(name, c["headers"][name].asString());
    }
    const std::string kind = c["signer"].asString();
    // The case's name, not a field of its own, decides that the body goes in as a stream. The
    // expected hash and signature are checked the same way on both routes.
    const bool streamed = c["name"].asString().find("streamed") != std::string::npos;
    if (streamed) {
      req.SetBodyStream(std::make_shared<std::stringstream>(c["body"].asString()));
    } else {
      req.SetBody(c["body"].asString());
    }
    AWSAuthV4Signer::Trace trace;
    const int64_t now = c["pinned_ms"].asInt64();
    if (kind == "v4-query" || kind == "s3-query") {
      ASSERT_TRUE(signer.PresignRequest(req, now, c["expires"].asInt64(), &trace));
      // Ties the URL to the traced signature; the comparison with botocore's value comes after the
      // branches, for both kinds of signing.
      EXPECT_NE(req.GetUri().GetQueryString().find("X-Amz-Signature=" + trace.signature),
                std::string::npos);
    } else {
      ASSERT_TRUE(signer.SignRequest(req, now, c.get("sign_body", true).asBool(), &trace));
      EXPECT_EQ(req.GetHeaderValue("authorization"), c["authorization"].asString());
    }
    // Compared in the order they are derived, so the first mismatch shows the stage that went
    // wrong: a differing canonical request also changes the string to sign and the signature.
    EXPECT_EQ(trace.canonical_request, c["canonical_request"].asString());
    EXPECT_EQ(trace.string_to_sign, c["string_to_sign"].asString());
    EXPECT_EQ(trace.signature, c["signature"].asString());
  }
}

TEST(SigV4, StreamedBodyIsRewoundAfterHashing) {
  auto creds = std::make_shared<Aws::Auth::SimpleAWSCredentialsProvider>("AK", "SK");
  AWSAuthV4Signer signer(creds, "ebs", "us-east-1");
  Aws::Http::HttpRequest req(Aws::Http::URI("https://ebs.us-east-1.amazonaws.com/x"),
                             Aws::Http::HttpMethod::HTTP_PUT);
  auto body = std::make_shared<std::stringstream>("payload");
  req.SetBodyStream(body);
  ASSERT_TRUE(signer.SignRequest(req, 0, true));
  // Extraction starts at the stream's current position, so a signer that left it at the end after
  // hashing would give an empty string here.
  std::string left;
  *body >> left;
  EXPECT_EQ(left, "payload");
}

TEST(SigV4, AnonymousRequestsStayUnsigned) {
  auto creds = std::make_shared<Aws::Auth::AnonymousAWSCredentialsProvider>();
  AWSAuthV4Signer signer(creds, "s3", "us-east-1");
  Aws::Http::HttpRequest req(Aws::Http::URI("https://s3.amazonaws.com/b"),
                             Aws::Http::HttpMethod::HTTP_GET);
  // Without credentials, signing succeeds and adds no header, while presigning returns false.
  ASSERT_TRUE(signer.SignRequest(req, 0, true));
  EXPECT_FALSE(req.HasHeader("authorization"));
  EXPECT_FALSE(signer.PresignRequest(req, 0, 60));
}

}  // namespace
