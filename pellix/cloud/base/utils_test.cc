/*
 * Runs the two readers on exchanges whose body is set by hand through WithBody, including absent,
 * malformed and deeply nested ones, and checks that a null exchange aborts.
 */
#include "pellix/cloud/base/utils.h"

#include <gtest/gtest.h>

namespace tarvex::pellix::cloud {
namespace {

using util::net::CurlHttpRpc;

std::shared_ptr<CurlHttpRpc> WithBody(const char* body) {
  auto rpc = std::make_shared<CurlHttpRpc>(1);
  // A null body leaves the response without a buffer, while an empty string attaches an empty one,
  // so the two take different paths through FetchResponseStr.
  if (body) {
    auto buffer = std::make_shared<ZeroCopyBuffer>(0);
    buffer->Append(std::string(body));
    rpc->response()->set_body_zcbuf(buffer);
  }
  return rpc;
}

TEST(CloudUtilsTest, ResponseBody) {
  EXPECT_EQ(FetchResponseStr(WithBody(nullptr)), "");
  EXPECT_EQ(FetchResponseStr(WithBody("")), "");
  EXPECT_EQ(FetchResponseStr(WithBody("{\"a\": 1}")), "{\"a\": 1}");
}

TEST(CloudUtilsTest, OperationIdFromSelfLink) {
  // Nested past the reader's limit.
  const std::string deep = std::string(100000, '[') + R"({"selfLink": "https://x/operations/op"})";
  // In the case with an object as link, the text {"operations":7} loses its quotes and becomes
  // {operations:7}; skipping the colon after the word leaves 7}.
  struct Case {
    const char* body;
    std::string id;
  } cases[] = {
      {nullptr, ""},
      {"not json", ""},
      {"{}", ""},
      {"[1, 2]", ""},
      {R"({"selfLink": "https://x/projects/p/zones/z/operations/op-42"})", "op-42"},
      {R"({"selfLink": "https://x/operations/"})", ""},
      {R"({"selfLink": "https://x/operations"})", ""},
      {R"({"selfLink": "https://x/operations/a/operations/b"})", "a/operations/b"},
      {R"({"selfLink": {"operations": 7}})", "7}"},
      {R"({"selfLink": 12})", ""},
      {deep.c_str(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FetchOperationIdStr(WithBody(c.body)), c.id) << (c.body ? c.body : "(none)");
  }
}

TEST(CloudUtilsDeathTest, NullExchange) {
  EXPECT_DEATH(FetchResponseStr(nullptr), "Check failed: rpc ");
  EXPECT_DEATH(FetchOperationIdStr(nullptr), "Check failed: rpc ");
}

}  // namespace
}  // namespace tarvex::pellix::cloud
