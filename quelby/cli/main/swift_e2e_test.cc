// swift register/unregister: the request assembled from the parameters
// (tenant id, Keystone user and scope), the password kept out of the
// history and the audit record, failures reported.
#include <gtest/gtest.h>

#include "quelby/cli/main/secret_check.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;

constexpr char kRegister[] = "/v2/tenants/swift/register";
constexpr char kUnregister[] = "/v2/tenants/swift/unregister";

// SetUp gives both routes a standing handler that answers any number of posts with 200 and an
// empty body, so a test scripts a reply just where it wants a failure.
class SwiftTest : public cli_runner::SecretCliTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, because the handlers are then added to its server.
    SecretCliTest::SetUp();
    for (const char* p : {kRegister, kUnregister})
      server().On("POST", p, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, ""); });
  }
};

// The tenant id gets a slash at its end unless it is empty or has one: acme becomes acme/, while
// t1/ stays. The credentials object appears once a user or scope parameter is given, and the half
// that wasn't given is null. A missing domain or user name is sent as null, but a missing password
// is left out.
TEST_F(SwiftTest, RequestBodies) {
  struct Case {
    std::vector<std::string> params;
    std::string body;
  } cases[] = {
      {{"tenant-id=acme"}, R"({"tenantId":"acme/"})"},
      {{"tenant-id="}, R"({"tenantId":""})"},
      {{"tenant-id=t1/", "username=bob", "password=Secret-9"},
       R"({"tenantId":"t1/","keystoneCredentials":{"adminCreds":{"domain":null,"username":"bob",)"
       R"("password":"Secret-9"},"scope":null}})"},
      {{"tenant-id=t1", "scope-type=Project", "project-name=p"},
       R"({"tenantId":"t1/","keystoneCredentials":{"adminCreds":null,"scope":{"type":"Project",)"
       R"("projectScopeParams":{"projectName":"p","domainName":null}}}})"},
      // Only the exact word chooses a scope; the other scope's names are ignored.
      {{"tenant-id=t1", "scope-type=project", "project-name=p", "domain-name=d"},
       R"({"tenantId":"t1/","keystoneCredentials":{"adminCreds":null,"scope":{"type":"project"}}})"},
      {{"tenant-id=t1", "scope-type=Domain", "project-name=p"},
       R"({"tenantId":"t1/","keystoneCredentials":{"adminCreds":null,"scope":{"type":"Domain",)"
       R"("domainScopeParams":{"domainName":null}}}})"},
      {{"tenant-id=t1", "user-domain=ud", "scope-type=Domain", "domain-name=d"},
       R"({"tenantId":"t1/","keystoneCredentials":{"adminCreds":{"domain":"ud","username":null},)"
       R"("scope":{"type":"Domain","domainScopeParams":{"domainName":"d"}}}})"},
  };
  for (const auto& c : cases) {
    // Both operations must build the same body from the same parameters; the path and the message
    // are what differ.
    for (const char* op : {"register", "unregister"}) {
      std::vector<std::string> words = {"swift", op};
      words.insert(words.end(), c.params.begin(), c.params.end());
      CliRun r = Cli(words);
      EXPECT_EQ(r.code, 0) << c.params[0] << r.out;
      const char* path = std::string(op) == "register" ? kRegister : kUnregister;
      EXPECT_EQ(LastBody("POST", path), c.body) << op << " " << c.params.back();
      // Adding ed to the command word gives registered or unregistered.
      EXPECT_EQ(r.out, std::string("Success: Swift service successfully ") + op + "ed on Keystone server.\n");
    }
  }
}

TEST_F(SwiftTest, JsonSuccessFailureAndRefusal) {
  CliRun ok = Cli({"swift", "register", "tenant-id=acme"}, {"-output=json"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, "{\"message\":\"Swift service successfully registered on Keystone server.\"}\n");

  // The scripted reply is used ahead of the standing handler from SetUp, for this request.
  server().Script("POST", kUnregister, {Reply::Error(500, "keystone unreachable")});
  CliRun failed = Cli({"swift", "unregister", "tenant-id=acme"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: keystone unreachable\n");

  // A missing tenant id is refused before anything is sent.
  int before = static_cast<int>(ApiRequests().size());
  // The two earlier commands have sent requests of their own, so the count is compared with the
  // one taken just before.
  CliRun missing = Cli({"swift", "register", "username=bob"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("tenant-id"), std::string::npos) << missing.out;
  EXPECT_EQ(static_cast<int>(ApiRequests().size()), before);
}

TEST_F(SwiftTest, PasswordIsSentButShownNowhere) {
  CliRun r = RunHiding({"swift", "register", "tenant-id=acme", "username=bob", "password=Hidden-77"}, {"Hidden-77"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The password has to be in the request, otherwise hiding it would prove nothing.
  EXPECT_NE(LastBody("POST", kRegister).find("\"password\":\"Hidden-77\""), std::string::npos);
}

}  // namespace
