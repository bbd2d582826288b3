// LDAP providers through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace ldap_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using cluster_test::Exchange;
using cluster_test::V1Public;
using fake_mgmt::Reply;

// Runs the ldap commands against scripted replies and compares the request sent, the printed text
// and the exit code. Single-request commands are rows handed to Check. Create has its own tests
// because it makes two calls: a POST, then a GET of the list from which it prints the new
// provider. kFullText and kGidText are the printed forms of the replies kFull and kGidOnly, so a
// change to one needs the same change in the other.
const std::string kPath = V1Public("/ldapProvider");

// Pads the label with blanks to 30 columns, then adds a colon, a blank and the value: "PORT" gets
// 26 blanks before ": 389". A label longer than 30 characters would stay whole, since resize runs
// only on shorter ones.
std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

constexpr char kFull[] =
    R"({"name":"corp","preferredLdapServerList":["ldap1","ldap2"],"domainName":"corp.example","port":389,)"
    R"("authType":"kSimple","userDistinguishedName":"cn=admin","baseDistinguishedName":"dc=corp","useSsl":false,)"
    R"("tenantId":"t1/","adDomainName":"ad.corp","id":7})";
constexpr char kGidOnly[] = R"({"name":"gid","id":8,"attributeGid":"gidNumber"})";

const std::string kFullText = L("LDAP PROVIDER NAME", "corp") + L("LDAP PROVIDER ID", "7") +
                              L("DOMAIN NAME", "corp.example") + L("ACTIVE DIRECTORY DOMAIN NAME", "ad.corp") +
                              L("LDAP PREFERRED SERVERS", "ldap1, ldap2") + L("PORT", "389") +
                              L("AUTH TYPE", "Simple") + L("USER DISTINGUISHED NAME", "cn=admin") +
                              L("BASE DISTINGUISHED NAME", "dc=corp") + L("TENANT ID", "t1/") +
                              L("USE SSL", "false") + std::string(8, '\n');
// Holds the same eight blank lines as kFullText, but the ATTRIBUTE GID line stands after the
// second, which leaves six behind it. Fields absent from the reply, such as PORT, leave no line at
// all.
const std::string kGidText = L("LDAP PROVIDER NAME", "gid") + L("LDAP PROVIDER ID", "8") + "\n\n" +
                             L("ATTRIBUTE GID", "gidNumber") + std::string(6, '\n');

class LdapTest : public cluster_test::ExchangeTest {};

TEST_F(LdapTest, SingleCallOperations) {
  const std::string list = std::string("[") + kFull + "," + kGidOnly + "]";
  // An update PUTs to the collection path with the id in the body, while a delete puts the id in
  // the path in decimal, so 0x10 goes out as /16. The text after an update comes from the reply:
  // port=636 is typed, yet kFullText shows 389. JSON output follows the program's own field order,
  // which moves attributeGid ahead of id. Server lists are split at commas and trimmed, so " a ,
  // b" becomes ["a","b"].
  Check({
      {"list", {"ldap", "list"}, "GET", kPath, list, "", kFullText + kGidText},
      {"list empty", {"ldap", "ls"}, "GET", kPath, "[]", "", ""},
      {"list as json", {"ldap", "ls"}, "GET", kPath, std::string("[") + kGidOnly + "]", "",
       std::string("[") + R"({"name":"gid","attributeGid":"gidNumber","id":8})" + "]\n", 0, {"-output=json"}},
      {"list refused", {"ldap", "ls"}, "GET", kPath, "no access", "", "Error: no access\n", 1, {}, 403},
      {"delete", {"ldap", "rm", "ldap-id=0x10"}, "DELETE", kPath + "/16", "{}", "",
       "Success: LDAP provider Id 16 is deleted.\n"},
      {"delete refused", {"ldap", "delete", "ldap-id=5"}, "DELETE", kPath + "/5", "in use", "", "Error: in use\n", 1,
       {}, 409},
      // An update carries only what the line names, never attributes.
      {"update port", {"ldap", "edit", "ldap-id=7", "port=636"}, "PUT", kPath, kFull, R"({"port":636,"id":7})",
       kFullText},
      {"update all", {"ldap", "update", "ldap-id=7", "ldap-name=n", "domain-name=d", "preferred-ldap-servers= a , b",
                      "auth-type=anonymous", "user-distinguished-name=u", "base-distinguished-name=b",
                      "use-ssl=true", "active-directory-domain-name=ad"},
       "PUT", kPath, kFull,
       R"({"name":"n","preferredLdapServerList":["a","b"],"domainName":"d","authType":"kAnonymous",)"
       R"("userDistinguishedName":"u","baseDistinguishedName":"b","useSsl":true,"adDomainName":"ad","id":7})",
       kFullText},
      {"update bad auth type", {"ldap", "update", "ldap-id=7", "auth-type=kerberos v5"}, "", "", "", "",
       "Error: Auth Type \"kerberos v5\" is not valid.\n", 1},
      {"update refused", {"ldap", "update", "ldap-id=9", "port=1"}, "PUT", kPath, "no such provider", "?",
       "Error: no such provider\n", 1, {}, 404},
  });
}

// Leaves out auth-type, domain-name and preferred-ldap-servers, which the create tests add through
// With.
const std::vector<std::string> kCreate = {"ldap",
                                          "create",
                                          "ldap-name=corp",
                                          "user-distinguished-name=cn=admin",
                                          "user-password=PLANTED-LDAP-PW",
                                          "base-distinguished-name=dc=corp"};

// Takes the words by value, so appending leaves the shared kCreate unchanged.
std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST_F(LdapTest, CreateRefusedBeforeAnythingIsSent) {
  // The auth type and port rows name a domain, so the rule of the first row cannot be what stops
  // them. 70000000000 is above 2147483647, the largest int32.
  Check({
      {"neither domain nor servers", With(kCreate, {"auth-type=simple"}), "", "", "", "",
       "Error: At least one of [domain-name preferred-ldap-servers] params should be specified.\n", 1, {}, 200, true},
      {"bad auth type", With(kCreate, {"auth-type=kerberos", "domain-name=d"}), "", "", "", "",
       "Error: Auth Type \"kerberos\" is not valid.\n", 1},
      {"port not an int32", With(kCreate, {"auth-type=simple", "domain-name=d", "port=70000000000"}), "", "", "", "",
       "", 1, {}, 200, true},
  });
}

TEST_F(LdapTest, CreateSendsTheAuthLevelAndPrintsTheListedProvider) {
  struct Case {
    std::string typed, sent;
  } cases[] = {{"simple", "kSimple"}, {"SIMPLE", "kSimple"}, {"Simple", "kSimple"}, {"sasl", "kSasl"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    server().Script("POST", kPath, {Reply::Json(200, R"({"name":"corp","id":7})")});
    // Provider 8 is listed ahead of 7, so printing the first entry would fail: the program has to
    // pick the id that the POST returned.
    server().Script("GET", kPath, {Reply::Json(200, std::string("[") + kGidOnly + "," + kFull + "]")});
    CliRun r = Cli(With(kCreate, {"auth-type=" + c.typed, "preferred-ldap-servers=ldap1"}), {"-v=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, kFullText));
    // The body carries the real password and has no port or domainName, as neither was typed.
    EXPECT_EQ(LastBody("POST", kPath),
              R"({"name":"corp","preferredLdapServerList":["ldap1"],"authType":")" + c.sent +
                  R"(","userDistinguishedName":"cn=admin","userPassword":"PLANTED-LDAP-PW",)"
                  R"("baseDistinguishedName":"dc=corp"})");
  }
  EXPECT_EQ(Count("GET", kPath), 4);
  // The password is masked in the history, the audit record and the log.
  EXPECT_EQ(Logs().find("PLANTED-LDAP-PW"), std::string::npos);
}

TEST_F(LdapTest, CreateFallsBackToTheCreationReply) {
  // A creation reply whose id is not listed (8 against a list holding only 7), or that has no id,
  // is printed itself. A failed listing ends in an error and exit code 1 although the POST
  // succeeded.
  struct Case {
    std::string name, created, listed, out;
    int code = 0;
    int list_status = 200;
  } cases[] = {
      {"id not listed", R"({"name":"gid","id":8,"attributeGid":"gidNumber"})", std::string("[") + kFull + "]",
       kGidText},
      {"reply without id", R"({"name":"gid","attributeGid":"gidNumber"})", std::string("[") + kFull + "]",
       L("LDAP PROVIDER NAME", "gid") + "\n\n" + L("ATTRIBUTE GID", "gidNumber") + std::string(6, '\n')},
      {"listing fails", kGidOnly, "list down", "Error: list down\n", 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Script("POST", kPath, {Reply::Json(200, c.created)});
    server().Script("GET", kPath,
                    {c.list_status == 200 ? Reply::Json(200, c.listed) : Reply::Error(c.list_status, c.listed)});
    CliRun r = Cli(With(kCreate, {"auth-type=simple", "domain-name=corp.example"}));
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
  }
  server().Script("POST", kPath, {Reply::Error(400, "duplicate name")});
  CliRun r = Cli(With(kCreate, {"auth-type=simple", "domain-name=corp.example"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(SameText(r.out, "Error: duplicate name\n"));
  // Still the three listings of the loop: a refused POST is not followed by a GET.
  EXPECT_EQ(Count("GET", kPath), 3);
}

TEST_F(LdapTest, PasswordReadFromStandardInput) {
  server().Script("PUT", kPath, {Reply::Json(200, kGidOnly)});
  // A bare user-password takes its value from standard input, and the newline that ends the input
  // line is not sent.
  CliRun r = Cli({"ldap", "update", "ldap-id=8", "user-password"}, {"-v=3"}, "PLANTED-STDIN-PW\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out, kGidText));
  EXPECT_EQ(LastBody("PUT", kPath), R"({"userPassword":"PLANTED-STDIN-PW","id":8})");
  EXPECT_EQ(Logs().find("PLANTED-STDIN-PW"), std::string::npos);
  EXPECT_EQ(r.err.find("PLANTED-STDIN-PW"), std::string::npos);
}

}  // namespace
}  // namespace ldap_test
