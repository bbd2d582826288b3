#include "ostrel/vault/util/response_util.h"

#include <gtest/gtest.h>

#include "testing/base/log_capture.h"

namespace tarvex::ostrel::vault::util {
namespace {

::tarvex::util::net::CurlHttpRpc::Response WithBody(const char* body) {
  ::tarvex::util::net::CurlHttpRpc::Response r(nullptr);
  if (body) r.set_body_zcbuf(ZeroCopyBuffer::FromString(body));
  return r;
}

TEST(ResponseUtilTest, XmlField) {
  struct Row {
    const char* body;
    bool ok;
    const char* value;
  } rows[] = {
      {"<Error><Code>NoSuchKey</Code><Message>m</Message></Error>", true, "NoSuchKey"},
      {"<Error><Code>a</Code><Code>b</Code></Error>", true, "a"},
      {"<Error><Code>a &amp; b</Code></Error>", true, "a & b"},
      {"<Error><Inner><Code>deep</Code></Inner></Error>", false, "unchanged"},
      {"<Error><code>lower</code></Error>", false, "unchanged"},
      {"not xml", false, "unchanged"},
      {nullptr, false, "unchanged"},
  };
  for (const Row& r : rows) {
    std::string value = "unchanged";
    EXPECT_EQ(ParseXmlFieldFromResponse(WithBody(r.body), "Code", &value), r.ok) << r.body;
    EXPECT_EQ(value, r.value);
  }
}

TEST(ResponseUtilTest, JsonFieldOfTheErrorObject) {
  struct Row {
    const char* body;
    bool ok;
    const char* value;
    const char* log;
  } rows[] = {
      {R"({"error": {"code": "E1", "message": "m"}})", true, "E1", ""},
      {R"({"error": {"code": 42}})", true, "42", ""},
      {R"({"error": {"code": null}})", true, "", ""},
      {R"({"code": "E1"})", false, "unchanged", "Failed to parse field name from json string."},
      {R"({"error": "E1"})", false, "unchanged", "Failed to parse field name from json string."},
      {"{broken", false, "unchanged", "Failed to parse json string."},
      {nullptr, false, "unchanged", ""},
  };
  for (const Row& r : rows) {
    tarvex::util::misc::testing::LogCapture log;
    std::string value = "unchanged";
    EXPECT_EQ(ParseJsonFieldFromResponse(WithBody(r.body), "code", &value), r.ok);
    EXPECT_EQ(value, r.value);
    if (*r.log) {
      EXPECT_NE(log.text().find(r.log), std::string::npos);
    } else {
      EXPECT_EQ(log.text().find("Failed"), std::string::npos);
    }
  }
}

TEST(ResponseUtilTest, RangeHeaders) {
  struct Row {
    const char* header;
    int64_t ending;
  } ranges[] = {{"bytes=0-1023", 1023}, {"bytes=0-0", 0}, {"bytes=100 - 199", 199},
                {"", -1},              {"bytes=0-", -1}, {"bytes=0-1-2", -1},
                {"bytes=0-x", -1}};
  for (const Row& r : ranges) EXPECT_EQ(GetEndingOffsetFromRangeHeader(r.header), r.ending) << r.header;
  struct ContentRow {
    const char* header;
    int64_t ending, total;
  } content[] = {{"bytes 0-1023/4096", 1023, 4096}, {"bytes 100-199/200", 199, 200},
                 {"bytes */4096", -1, -1},          {"bytes 0-10/0", -1, -1},
                 {"", -1, -1},                      {"bytes 0-10/x", -1, -1}};
  for (const ContentRow& r : content) {
    const auto got = GetEndingOffsetAndTotalSizeFromContentRangeHeader(r.header);
    EXPECT_EQ(got.first, r.ending) << r.header;
    EXPECT_EQ(got.second, r.total) << r.header;
  }
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
