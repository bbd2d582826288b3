/*
 * Checks how the outcome of an HTTP exchange becomes either a body or a CommandError, how that
 * error is written as JSON and as text, and how the small JSON and enum-name helpers treat odd
 * input. HandleResponse gets hand-built responses, so no client or server takes part. One table
 * covers responses that carry a status, and a separate test covers a missing response and a body
 * that could not be read.
 */
#include "quelby/server/utils/errors.h"

#include <gtest/gtest.h>

#include "util/record/text.h"

namespace quelby::server::utils {
namespace {

// Leaves read_error at its default, so a test of a failed read has to set it on the returned
// response itself.
HttpResponse Resp(int status, std::string body, HttpHeaders headers = {}) {
  HttpResponse r;
  r.status_code = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// The rows pin which text becomes the message. A "message" member wins over "error" even when it
// is empty, and a body that is not an object of strings, such as one with "code":5, is used whole.
// A 302 counts as a failure just as 4xx and 5xx do. Corrupt gzip is reported as kConnectionError
// but keeps its status of 500. Only the exact spelling "KNodeBeingAddedToCluster" gives
// kClusterError.
TEST(HandleResponseTest, Outcomes) {
  struct Case {
    const char* name;
    HttpResponse resp;
    // When true, the errorCode text is put before the message in brackets, so "KNotFound" and "Not
    // found" give "[KNotFound]:Not found".
    bool err_codes;
    std::string body;
    bool failed;
    std::string message;
    // Compared only for rows that expect an error, as is the status; in the success rows neither
    // value matters.
    ErrorCode code;
    int status;
  } cases[] = {
      {"ok", Resp(200, "{}"), false, "{}", false, "", ErrorCode::kAppError, 0},
      {"204 drops body", Resp(204, "ignored"), false, "", false, "", ErrorCode::kAppError, 0},
      {"not found", Resp(404, R"({"message":"Not found","errorCode":"KNotFound"})"), false, "", true,
       "Not found", ErrorCode::kServerError, 404},
      {"with codes", Resp(404, R"({"message":"Not found","errorCode":"KNotFound"})"), true, "", true,
       "[KNotFound]:Not found", ErrorCode::kServerError, 404},
      {"error member", Resp(500, R"({"error":"boom"})"), false, "", true, "boom", ErrorCode::kServerError, 500},
      {"empty message wins", Resp(400, R"({"message":"","error":"x"})"), false, "", true, "",
       ErrorCode::kServerError, 400},
      {"neither", Resp(400, R"({"other":"x"})"), false, "", true, "", ErrorCode::kServerError, 400},
      {"plain text", Resp(502, "bad gateway"), false, "", true, "bad gateway", ErrorCode::kServerError, 502},
      {"number value", Resp(400, R"({"message":"m","code":5})"), false, "", true, R"({"message":"m","code":5})",
       ErrorCode::kServerError, 400},
      {"node being added", Resp(503, R"({"message":"wait","errorCode":"KNodeBeingAddedToCluster"})"), false, "",
       true, "wait", ErrorCode::kClusterError, 503},
      {"lower-case k", Resp(503, R"({"message":"wait","errorCode":"kNodeBeingAddedToCluster"})"), false, "",
       true, "wait", ErrorCode::kServerError, 503},
      {"redirect", Resp(302, ""), false, "", true, "", ErrorCode::kServerError, 302},
      {"corrupt gzip", Resp(500, "not gzip", {{"Content-Encoding", {"gzip"}}}), false, "", true,
       "Unable to read response. Error=gzip: invalid header occurred.", ErrorCode::kConnectionError, 500},
  };
  for (auto& c : cases) {
    SetEnableErrCodes(c.err_codes);
    auto [body, err] = HandleResponse(&c.resp, nullptr);
    EXPECT_EQ(body, c.body) << c.name;
    ASSERT_EQ(err.has_value(), c.failed) << c.name;
    if (err) {
      EXPECT_EQ(err->Message, c.message) << c.name;
      EXPECT_EQ(err->MessageCode, c.code) << c.name;
      EXPECT_EQ(err->StatusCode, c.status) << c.name;
    }
  }
  // The setting outlives the call that made it, so it is switched off again for whatever runs next
  // in this process.
  SetEnableErrCodes(false);
}

TEST(HandleResponseTest, TransportAndReadFailures) {
  // A transport error is passed on word for word, with status 0 because no status line was
  // received.
  std::string t = "Post \"https://x:1/login\": dial tcp x:1: connect: connection refused";
  auto [b1, e1] = HandleResponse(nullptr, &t);
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->Message, t);
  EXPECT_EQ(e1->MessageCode, ErrorCode::kConnectionError);
  EXPECT_EQ(e1->StatusCode, 0);
  // With neither a response nor a transport error the result is still a failure, given the status
  // 503.
  auto [b2, e2] = HandleResponse(nullptr, nullptr);
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Message, "Nil response");
  EXPECT_EQ(e2->StatusCode, 503);
  // A 200 does not help when reading the body failed: the read error decides the outcome, and the
  // status is kept in the error.
  HttpResponse r = Resp(200, "");
  r.read_error = "unexpected EOF";
  auto [b3, e3] = HandleResponse(&r, nullptr);
  ASSERT_TRUE(e3);
  EXPECT_EQ(e3->Message, "Unable to read response. Error=unexpected EOF occurred.");
  EXPECT_EQ(e3->MessageCode, ErrorCode::kConnectionError);
  EXPECT_EQ(e3->StatusCode, 200);
}

// kAppError and status 0 are left out of the JSON. The other codes travel as numbers: kServerError
// is written as 2, and 4 is read back as kClusterError.
TEST(CommandErrorTest, JsonLeavesOutEmptyMembers) {
  EXPECT_EQ(record::ToJsonString(MakeCommandError("m", ErrorCode::kAppError, 0)), R"({"message":"m"})");
  EXPECT_EQ(record::ToJsonString(MakeCommandError("m", ErrorCode::kServerError, 404)),
            R"({"message":"m","errorCode":2,"statusCode":404})");
  CommandError e;
  ASSERT_TRUE(record::FromJson(R"({"message":"x","errorCode":4,"statusCode":503})", &e));
  EXPECT_EQ(e.MessageCode, ErrorCode::kClusterError);
  EXPECT_EQ(ErrorCodeString(ErrorCode::kClusterError), "kClusterError");
  // A number outside the enum gives an empty name.
  EXPECT_EQ(ErrorCodeString(static_cast<ErrorCode>(9)), "");
}

TEST(CommandErrorTest, TextFormIsTheMessage) {
  CommandError e = MakeCommandError("boom", ErrorCode::kServerError, 500);
  EXPECT_EQ(record::FormatV(e), "boom");
  EXPECT_EQ(record::GoSprintf("Error: %v", {record::V(e)}), "Error: boom");
}

TEST(ErrorsTest, ConvertJsonResponseBody) {
  CommandSuccess s;
  std::string err;
  EXPECT_FALSE(ConvertJsonResponseBody(nullptr, &s, &err));
  EXPECT_EQ(err, "Response body nil.");
  std::string bad = "{\"message\":";
  // Cleared because the null case above filled it; otherwise the check for a non-empty error could
  // pass on the old text.
  err.clear();
  EXPECT_FALSE(ConvertJsonResponseBody(&bad, &s, &err));
  EXPECT_FALSE(err.empty());
  std::string good = R"({"message":"done"})";
  EXPECT_TRUE(ConvertJsonResponseBody(&good, &s, &err));
  EXPECT_EQ(s.Message, "done");
  ASSERT_EQ(ApiVersionsSupported(), std::vector<std::string>{"v1"});
}

// Only a lower-case leading k is dropped, so "KActive" stays as it is.
TEST(ErrorsTest, EnumStringtoString) {
  EXPECT_EQ(EnumStringtoString("kActive"), "Active");
  EXPECT_EQ(EnumStringtoString("Active"), "Active");
  EXPECT_EQ(EnumStringtoString("KActive"), "KActive");
  EXPECT_EQ(EnumStringtoString(""), "");
}

}  // namespace
}  // namespace quelby::server::utils
