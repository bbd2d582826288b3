// Resource routes of the stand-in: a document read, replaced, merged and
// guarded by its version, as a client's read-modify-write sequence meets it.
#include <httplib.h>

#include <gtest/gtest.h>

#include "testing/fake_mgmt/fake_mgmt.h"

namespace fake_mgmt {
namespace {

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeMgmtServer::Options o;
    o.plain_http = true;
    server_ = std::make_unique<FakeMgmtServer>(o);
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  // Status and body of one call.
  std::pair<int, std::string> Call(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Result r = method == "GET"   ? client_->Get(path)
                        : method == "PUT" ? client_->Put(path, body, "application/json")
                                          : client_->Patch(path, body, "application/json");
    if (!r) return {-1, httplib::to_string(r.error())};
    return {r->status, r->body};
  }

  std::unique_ptr<FakeMgmtServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ResourceTest, GetReturnsPutReplacesPatchMerges) {
  ASSERT_TRUE(server_->Resource("/r", R"({"b":1,"a":{"x":1,"y":2}})"));
  EXPECT_EQ(Call("GET", "/r"), std::make_pair(200, std::string(R"({"b":1,"a":{"x":1,"y":2}})")));
  EXPECT_EQ(Call("PATCH", "/r", R"({"a":{"y":null,"z":3},"c":[1]})").first, 200);
  EXPECT_EQ(server_->ResourceJson("/r"), R"({"b":1,"a":{"x":1,"z":3},"c":[1]})");
  EXPECT_EQ(Call("PUT", "/r", R"({"only":true})"), std::make_pair(200, std::string(R"({"only":true})")));
  EXPECT_EQ(Call("GET", "/r").second, R"({"only":true})");
  // A body that is not JSON changes nothing.
  EXPECT_EQ(Call("PUT", "/r", "{oops").first, 400);
  EXPECT_EQ(server_->ResourceJson("/r"), R"({"only":true})");
  EXPECT_FALSE(server_->Resource("/bad", "{oops"));
  EXPECT_EQ(Call("GET", "/bad").first, 404);
}

// Read on one path, written on another, only some members kept, and every
// write must carry the next version.
TEST_F(ResourceTest, VersionedDocumentRefusesAStaleWrite) {
  ResourceOptions o;
  o.write_path = "/upload";
  o.stored_keys = {"hosts", "version"};
  o.version_key = "version";
  o.write_reply = R"({"message":"stored"})";
  ASSERT_TRUE(server_->Resource("/get", R"({"hosts":[],"version":4})", o));
  struct Step {
    std::string body;
    int status;
    std::string doc;  // after the step
  } steps[] = {
      {R"({"hosts":[{"ip":"10.0.0.1"}],"validate":true,"version":5})", 200,
       R"({"hosts":[{"ip":"10.0.0.1"}],"version":5})"},
      {R"({"hosts":[],"version":5})", 409, R"({"hosts":[{"ip":"10.0.0.1"}],"version":5})"},  // stale
      {R"({"hosts":[],"version":7})", 409, R"({"hosts":[{"ip":"10.0.0.1"}],"version":5})"},  // skips one
      {R"({"hosts":[]})", 409, R"({"hosts":[{"ip":"10.0.0.1"}],"version":5})"},              // none
      {R"({"hosts":[],"version":6})", 200, R"({"hosts":[],"version":6})"},
  };
  for (auto& s : steps) {
    auto [status, body] = Call("PUT", "/upload", s.body);
    EXPECT_EQ(status, s.status) << s.body << " -> " << body;
    if (status == 200) { EXPECT_EQ(body, R"({"message":"stored"})"); }
    EXPECT_EQ(Call("GET", "/get").second, s.doc) << s.body;
  }
  auto [status, body] = Call("PUT", "/upload", R"({"version":6})");
  EXPECT_EQ(body, R"({"message":"Version conflict: the write carries version 6, the next version is 7."})");
  // The read path takes no writes.
  EXPECT_EQ(Call("PUT", "/get", R"({"version":7})").first, 404);
}

// A scripted answer comes before the document: one step of a sequence fails
// and the document stays as it was.
TEST_F(ResourceTest, ScriptsComeFirst) {
  ASSERT_TRUE(server_->Resource("/r", R"({"v":1})"));
  server_->Script("PUT", "/r", {Reply::Error(503, "busy")});
  EXPECT_EQ(Call("PUT", "/r", R"({"v":2})"), std::make_pair(503, std::string(R"({"message":"busy"})")));
  EXPECT_EQ(server_->ResourceJson("/r"), R"({"v":1})");
  EXPECT_EQ(Call("PUT", "/r", R"({"v":2})").first, 200);
  EXPECT_EQ(server_->ResourceJson("/r"), R"({"v":2})");
  EXPECT_EQ(server_->Count("PUT", "/r"), 2);
}

}  // namespace
}  // namespace fake_mgmt
