// The mfa-config entity of quelby_cli against the stand-in service: the
// cluster's MFA setting shown, and changed by a read-modify-write.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using fake_mgmt::Reply;

// Checks how the cluster's MFA setting is printed and how an update rewrites it. List is a single
// GET, tested as rows for Check. Update first GETs the stored setting, replaces the fields named
// on the line and PUTs the whole record back, so its test looks at both requests and their order.
const std::string kMfa = "/v2/mfa-config";

class MfaConfigE2eTest : public ExchangeTest {};

TEST_F(MfaConfigE2eTest, List) {
  // An absent enabled prints as <nil>, which keeps it apart from a stored false, while an empty or
  // absent type list leaves out its line. In JSON the absent list is written as null.
  Check({
      {"on", {"mfa-config", "list"}, "GET", kMfa, R"({"enabled":true,"authenticationTypes":["totp","email"]})", "",
       "IS CLUSTER MFA ENABLED        : true\n"
       "AUTHENTICATION TYPES          : [totp email]\n"},
      {"no types", {"mfa-config", "ls"}, "GET", kMfa, R"({"enabled":false,"authenticationTypes":[]})", "",
       "IS CLUSTER MFA ENABLED        : false\n"},
      {"nothing set", {"mfa-config", "ls"}, "GET", kMfa, "{}", "", "IS CLUSTER MFA ENABLED        : <nil>\n"},
      {"as json", {"mfa-config", "ls"}, "GET", kMfa, R"({"enabled":true,"retainUserMfaSettings":false})", "",
       "{\"enabled\":true,\"authenticationTypes\":null,\"retainUserMfaSettings\":false}\n", 0, {"-output=json"}},
      {"failure", {"mfa-config", "ls"}, "GET", kMfa, "forbidden", "", "Error: forbidden\n", 1, {}, 403},
  });
}

TEST_F(MfaConfigE2eTest, UpdateChangesOnlyWhatItNames) {
  // All three fields are set, so a field that an update dropped would show in the PUT body.
  const std::string stored = R"({"enabled":true,"authenticationTypes":["email"],"retainUserMfaSettings":true})";
  struct Case {
    std::string name;
    std::vector<std::string> params;
    std::string written;
    std::string out;
  } cases[] = {
      {"switched off, types kept", {"is-cluster-mfa-enabled=false"},
       R"({"enabled":false,"authenticationTypes":["email"],"retainUserMfaSettings":true})",
       "IS CLUSTER MFA ENABLED        : false\nAUTHENTICATION TYPES          : [email]\n"},
      // As typed: neither checked nor changed in case.
      {"types replaced in order", {"authentication-types=totp, EMAIL"},
       R"({"enabled":true,"authenticationTypes":["totp","EMAIL"],"retainUserMfaSettings":true})",
       "IS CLUSTER MFA ENABLED        : true\nAUTHENTICATION TYPES          : [totp EMAIL]\n"},
      {"no parameters writes back what was read", {}, stored,
       "IS CLUSTER MFA ENABLED        : true\nAUTHENTICATION TYPES          : [email]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same stored setting and an empty request record, so the two
    // requests counted below are its own.
    ASSERT_TRUE(server().Resource(kMfa, stored));
    server().ClearRequests();
    std::vector<std::string> words = {"mfa-config", "update"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // Stops the test on any other count, because the lines below index sent[0] and sent[1].
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].body, c.written);
  }
  // A failed read writes nothing.
  server().ClearRequests();
  // With the read refused there is no record to change, so the run must end before its PUT.
  server().Script("GET", kMfa, {Reply::Error(500, "down")});
  CliRun r = Cli({"mfa-config", "edit", "is-cluster-mfa-enabled=true"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Error: down\n");
  EXPECT_EQ(Count("PUT", kMfa), 0);
}

}  // namespace
}  // namespace cluster_test
