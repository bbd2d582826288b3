// The user entity of quelby_cli against the stand-in service: users, their
// roles, the read-modify-write of an update, S3 keys, sessions and the
// Linux account "support".
#include <cstring>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

const std::string kUsers = V1Public("/users");
const std::string kS3Key = V1Public("/users/s3SecretKey");
const std::string kBash = V1Public("/users/linuxSupportUserBashShellAccess");
const std::string kSudo = V1Public("/users/linuxSupportUserSudoAccess");
const std::string kLinuxPassword = V1Public("/users/linuxPassword");
const std::string kSessions = "/v2/users/sessions";
const std::string kSupportMfa = "/v2/support-user/mfa";

// The tests search error output, logs, audit records and history for this text, so it must be
// distinctive enough that a match can only come from the parameter. Its length also sets the
// length of the expected mask.
constexpr char kPlanted[] = "PLANTED-USER-PW-93";

class UserE2eTest : public ExchangeTest {};

// Role names from the command line are turned into the service's names before the request is
// built: view becomes TARVEX_VIEWER, Ops becomes TARVEX_USER and smb_security becomes TARVEX_SMB.
// Without a domain or roles the request carries LOCAL and TARVEX_VIEWER. privilegeIds and
// clusterIdentifiers are sent as null even when nothing sets them, while other unset fields, such
// as description, are left out.
TEST_F(UserE2eTest, CreateConvertsTheRoles) {
  // This reply has sid before createdTimeMsecs and no privilegeIds. The JSON row expects the
  // opposite order and explicit nulls, which shows that the output is encoded anew from the
  // decoded record and not passed through.
  const std::string created = R"({"username":"u1","domain":"LOCAL","roles":["TARVEX_VIEWER"],"sid":"S-1-5-21-7",)"
                              R"("createdTimeMsecs":1700000000000})";
  const std::string block =
      "USER NAME                     : u1\n"
      "ROLES                         : TARVEX_VIEWER\n"
      "DOMAIN                        : LOCAL\n"
      "USER SID                      : S-1-5-21-7\n"
      "CREATION TIME                 : Tuesday, 14-Nov-23 22:13:20 UTC\n"
      "\n";
  // Times are typed without a zone and taken as UTC: 2024-01-02T03:04 becomes 1704164640000
  // milliseconds. The blank in "g2, g3" is dropped from the group name. An empty reply still
  // prints a block, with <nil> for the name and "-" for the roles. In the JSON row for fo"o the
  // quote is escaped twice, once when the name is quoted inside the message and again when the
  // message becomes a JSON string.
  Check({
      {"default domain and role", {"user", "create", "user-name=u1", "password=pw1"}, "POST", kUsers, created,
       R"({"username":"u1","domain":"LOCAL","password":"pw1","roles":["TARVEX_VIEWER"],"privilegeIds":null,)"
       R"("clusterIdentifiers":null})",
       block},
      {"as json", {"user", "add", "user-name=u1"}, "POST", kUsers, created, "?",
       R"({"username":"u1","domain":"LOCAL","roles":["TARVEX_VIEWER"],"privilegeIds":null,"clusterIdentifiers":null,)"
       R"("createdTimeMsecs":1700000000000,"sid":"S-1-5-21-7"})"
       "\n",
       0, {"-output=json"}},
      // Case does not matter; the order and repeats stay.
      {"roles in any case", {"user", "create", "user-name=u2", "roles=view,Ops,ADMIN,admin,smb_security"}, "POST",
       kUsers, "{}",
       R"({"username":"u2","domain":"LOCAL","roles":["TARVEX_VIEWER","TARVEX_USER","TARVEX_ADMIN","TARVEX_ADMIN",)"
       R"("TARVEX_SMB"],"privilegeIds":null,"clusterIdentifiers":null})",
       "USER NAME                     : <nil>\nROLES                         : -\n\n"},
      {"every field",
       {"user", "create", "user-name=u3", "domain=corp", "roles=REPLICATION,HIGH_CLASSIFIED", "email-address=u3@x.org",
        "effective-time=2024-01-02T03:04", "expiry-time=2025-06-07T08:09", "user-description=lab user",
        "primary-group-name=g1", "additional-group-names=g2, g3"},
       "POST", kUsers, "{}",
       R"({"username":"u3","domain":"corp","emailAddress":"u3@x.org","roles":["TARVEX_REPLICATION_USER",)"
       R"("TARVEX_HIGH_CLASSIFIED"],"privilegeIds":null,"clusterIdentifiers":null,"effectiveTimeMsecs":1704164640000,)"
       R"("expiredTimeMsecs":1749283740000,"description":"lab user","primaryGroupName":"g1",)"
       R"("additionalGroupNames":["g2","g3"]})",
       "USER NAME                     : <nil>\n", 0, {}, 200, true},
      // The unknown name is reported as typed; nothing is sent.
      {"unknown role", {"user", "create", "user-name=u4", "roles=ADMIN,Foo"}, "", "", "", "",
       "Error: Undefined role \"Foo\".\n", 1},
      {"unknown role as json", {"user", "create", "user-name=u4", "roles=fo\"o"}, "", "", "", "",
       "{\"Error\":\"Undefined role \\\"fo\\\\\\\"o\\\".\"}\n", 1, {"-output=json"}},
      {"refused by the service", {"user", "create", "user-name=u1"}, "POST", kUsers, "User already exists", "?",
       "Error: User already exists\n", 1, {}, 409},
  });
}

// Each user's block has a fixed order of lines, whatever the order of the fields in the reply. The
// name and roles lines appear even for a user without roles; the other lines depend on the field
// being there.
TEST_F(UserE2eTest, ListPrintsEachUserAsABlock) {
  // The first user carries the edge values: an empty emailAddress and a false isAccountLocked are
  // present, so both get a line. The second has an mfaInfo without isUserExemptFromMfa, so the
  // exemption line is missing, and its absent roles show as "-".
  const std::string two =
      R"([{"username":"u1","domain":"LOCAL","roles":["TARVEX_ADMIN","TARVEX_VIEWER"],"emailAddress":"",)"
      R"("expiredTimeMsecs":1749283740000,"additionalGroupNames":["g2","g3"],"s3AccountId":"acc-1",)"
      R"("s3AccessKeyId":"AK1","isAccountLocked":false,"lockoutReason":"LockedByAdmin",)"
      R"("mfaInfo":{"isUserExemptFromMfa":true},"lastUpdatedTimeMsecs":1700000001000,"description":"d",)"
      R"("primaryGroupName":"g1","effectiveTimeMsecs":1704164640000},)"
      R"({"username":"u2","mfaInfo":{"isTotpSetupDone":true}}])";
  const std::string text =
      "USER NAME                     : u1\n"
      "ROLES                         : TARVEX_ADMIN, TARVEX_VIEWER\n"
      "DOMAIN                        : LOCAL\n"
      "LAST UPDATED TIME             : Tuesday, 14-Nov-23 22:13:21 UTC\n"
      "EFFECTIVE START TIME          : Tuesday, 02-Jan-24 03:04:00 UTC\n"
      "EXPIRED TIME                  : Saturday, 07-Jun-25 08:09:00 UTC\n"
      "EMAIL ADDRESS                 : \n"
      "DESCRIPTION                   : d\n"
      "PRIMARY GROUP NAME            : g1\n"
      "ADDITIONAL GROUP NAME         : g2, g3\n"
      "S3 ACCOUNT ID                 : acc-1\n"
      "S3 ACCESS KEY ID              : AK1\n"
      "IS ACCOUNT LOCKED             : false\n"
      "LOCKOUT REASON                : LockedByAdmin\n"
      "IS USER EXEMPT FROM MFA       : true\n"
      "\n"
      "USER NAME                     : u2\n"
      "ROLES                         : -\n"
      "\n";
  // An empty list prints nothing as text but "[]" as JSON, so a script that parses the output
  // still gets a valid document.
  Check({
      {"all users", {"user", "list"}, "GET", kUsers, two, "", text},
      {"none", {"user", "ls"}, "GET", kUsers, "[]", "", ""},
      {"none as json", {"user", "ls"}, "GET", kUsers, "[]", "", "[]\n", 0, {"-output=json"}},
      {"failure", {"user", "ls"}, "GET", kUsers, "no access", "", "Error: no access\n", 1, {}, 403},
  });
  // The filters go into the query, lists as repeated keys.
  server().Script("GET", kUsers, {Reply::Json(200, "[]")});
  EXPECT_EQ(Cli({"user", "list", "user-names=a,b", "domain=corp", "email-addresses=x@y"}).code, 0);
  // The keys come out in alphabetical order, not in the order typed: user-names was given first
  // but usernames ends up last. Within a repeated key the order of the values is kept, a before b.
  EXPECT_EQ(RequestsTo("GET", kUsers).back().query, "domain=corp&emailAddresses=x%40y&usernames=a&usernames=b");
}

// A stored user with the fields the commands read and some they only carry.
constexpr char kStoredUser[] =
    R"({"username":"u1","domain":"LOCAL","firstName":"Ann","emailAddress":"u1@x.org","roles":["TARVEX_VIEWER"],)"
    R"("privilegeIds":null,"clusterIdentifiers":[{"clusterId":7}],"effectiveTimeMsecs":1,"expiredTimeMsecs":2,)"
    R"("description":"old","primaryGroupName":"g1","additionalGroupNames":["g2"],"allowSmbAccessToken":false,)"
    R"("createdTimeMsecs":3,"sid":"S-1-5-21-7","tenantId":"t1/","s3AccountId":"acc","groupRoles":["r"],)"
    R"("isAccountLocked":true,"lockoutReason":"FailedLoginAttempts","mfaInfo":{"isTotpSetupDone":true},)"
    R"("isAccountMfaEnabled":true})";

// An update reads the user, changes the named fields and puts the whole record back. Fields that
// no parameter touches, such as firstName, tenantId or clusterIdentifiers, must therefore return
// exactly as they were read, or an update would erase them on the service.
TEST_F(UserE2eTest, UpdateChangesOnlyTheNamedFields) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    // The merge follows JSON merge patch: a null here removes the key, so the "removals win" case
    // expects both group fields to be absent from the body, not null. A nested object is merged
    // field by field. Nulls already in the stored user, such as privilegeIds, are not affected and
    // are expected in the body.
    nlohmann::json changes;  // merged into the stored user
  } cases[] = {
      {"description only", {"user-description=new"}, {{"description", "new"}}},
      {"roles, password and lock",
       {"roles=admin,OPS", "password=np", "current-password=op", "is-account-locked=false"},
       {{"roles", {"TARVEX_ADMIN", "TARVEX_USER"}}, {"password", "np"}, {"currentPassword", "op"},
        {"isAccountLocked", false}}},
      {"new name, times and groups",
       {"new-user-name=u9", "effective-time=2024-01-02T03:04", "expiry-time=2025-06-07T08:09",
        "primary-group-name=g5", "additional-group-names=g6,g7", "email-address=n@x.org",
        "allow-smb-access-token=true", "domain=LOCAL"},
       {{"username", "u9"}, {"effectiveTimeMsecs", 1704164640000}, {"expiredTimeMsecs", 1749283740000},
        {"primaryGroupName", "g5"}, {"additionalGroupNames", {"g6", "g7"}}, {"emailAddress", "n@x.org"},
        {"allowSmbAccessToken", true}}},
      // The removals come last and win.
      {"removals win", {"domain=LOCAL", "primary-group-name=g5", "remove-primary-group=true",
                        "additional-group-names=g6", "remove-additional-groups=true"},
       {{"primaryGroupName", nullptr}, {"additionalGroupNames", nullptr}}},
      {"mfa exemption kept beside the other mfa fields", {"domain=LOCAL", "is-user-exempt-from-mfa=true"},
       {{"mfaInfo", {{"isTotpSetupDone", true}, {"isUserExemptFromMfa", true}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the requests of the previous case would still be recorded, and both the count
    // of two and the indexes below would be off.
    server().ClearRequests();
    server().Script("GET", kUsers, {Reply::Json(200, std::string("[") + kStoredUser + "]")});
    server().Script("PUT", kUsers, {Reply::Json(200, kStoredUser)});
    std::vector<std::string> words = {"user", "update", "user-name=u1"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // 35 is the whole first line: the label padded to 30, two for ": ", two for "u1" and one for
    // the line feed.
    EXPECT_EQ(r.out.substr(0, 35), "USER NAME                     : u1\n");
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // Stops the test here on another count, because the lines below index both entries: sent[0] is
    // the lookup and sent[1] the write.
    ASSERT_EQ(sent.size(), 2u);
    // The lookup is narrowed by domain just when the case passes domain=LOCAL, which the first two
    // do not. They are told apart by name, so a renamed or added case needs a look at this
    // condition.
    EXPECT_EQ(sent[0].method + " " + sent[0].target,
              "GET " + kUsers + "?" + (c.name == "description only" || c.name == "roles, password and lock"
                                           ? "usernames=u1"
                                           : "domain=LOCAL&usernames=u1"));
    // The expected body is built from the same text that the GET returned. Comparing parsed JSON
    // ignores the order of the keys but catches a lost, added or changed field.
    nlohmann::json want = JsonOf(kStoredUser);
    want.merge_patch(c.changes);
    EXPECT_EQ(JsonOf(sent[1].body), want);
  }
}

// allow-smb-access-token is accepted by the update test above, yet must not be listed. Finding
// remove-primary-group first shows that the help did print its parameters; otherwise empty output
// would pass the second check.
TEST_F(UserE2eTest, HiddenParameterStaysOutOfHelp) {
  CliRun help = Cli({"user", "update", "help"});
  EXPECT_NE(help.out.find("\n    remove-primary-group "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("allow-smb-access-token"), std::string::npos) << help.out;
}

TEST_F(UserE2eTest, UpdateRefusals) {
  // Differs from the requested name in case only. The update compares names exactly, so it must
  // refuse this record and not write to U1.
  const std::string other = R"([{"username":"U1"}])";
  // The rows follow the order of the checks. The parameter rule fails before any request, but the
  // role names are looked at only after the user was fetched, so the unknown role row expects a
  // GET where the same mistake in a create sends nothing. No row scripts a PUT, as each refusal
  // comes before the write.
  Check({
      // is-account-locked alone does not satisfy the rule; nothing is sent.
      {"rule", {"user", "update", "user-name=u1", "is-account-locked=true"}, "", "", "", "",
       "Error: At least one of [password domain roles email-address effective-time user-description new-user-name] params "
       "should be specified.\n",
       1, {}, 200, true},
      {"unknown user", {"user", "update", "user-name=u1", "domain=LOCAL"}, "GET", kUsers, "[]", "",
       "Error: User \"u1\" does not exist.\n", 1},
      {"another user returned", {"user", "update", "user-name=u1", "domain=LOCAL"}, "GET", kUsers, other, "",
       "Error: Incorrect user returned from the server. Requested: u1 Returned: U1\n", 1},
      {"unknown role", {"user", "update", "user-name=u1", "roles=VIEW,boss"}, "GET", kUsers,
       std::string("[") + kStoredUser + "]", "", "Error: Undefined role \"boss\".\n", 1},
      {"lookup fails", {"user", "update", "user-name=u1", "domain=LOCAL"}, "GET", kUsers, "down", "",
       "Error: down\n", 1, {}, 500},
  });
}

TEST_F(UserE2eTest, UpdateLooksTheUserUpInItsDomain) {
  server().Script("GET", kUsers, {Reply::Json(200, "[]")});
  // The empty list means that no such user exists, hence exit code 1; what matters here is the
  // query of the lookup.
  EXPECT_EQ(Cli({"user", "update", "user-name=u1", "domain=LOCAL"}).code, 1);
  EXPECT_EQ(RequestsTo("GET", kUsers).back().query, "domain=LOCAL&usernames=u1");
  // Run for its query alone, so the exit code is not looked at. Without a domain the key must be
  // missing, not sent empty.
  Cli({"user", "update", "user-name=u1", "roles=VIEW"});
  EXPECT_EQ(RequestsTo("GET", kUsers).back().query, "usernames=u1");
}

// An absent domain is treated differently by the two commands: the key reset leaves it out of the
// body, while the deletion sends it as null. Names to delete are split at commas and trimmed, so
// "a, b" gives two. The value ",," gives none: the request still goes out with an empty list, and
// the message shows "-".
TEST_F(UserE2eTest, S3KeysDeletionAndSessions) {
  Check({
      {"new key printed", {"user", "reset-s3-secret-key", "user-name=u1", "domain=corp"}, "POST", kS3Key,
       R"({"newKey":"S3-NEW-KEY"})", R"({"username":"u1","domain":"corp"})",
       "Success: Reset S3 Secret Access Key to S3-NEW-KEY\n"},
      {"no key in the answer", {"user", "reset-s3-secret-key", "user-name=u1"}, "POST", kS3Key, "{}",
       R"({"username":"u1"})", "Success: Reset S3 Secret Access Key successful. User u1 must log in to view the key.\n"},
      {"as json", {"user", "reset-s3-secret-key", "user-name=u1"}, "POST", kS3Key, R"({"newKey":"K"})", "?",
       "{\"message\":\"Reset S3 Secret Access Key to K\"}\n", 0, {"-output=json"}},
      {"delete", {"user", "delete", "user-names=a, b"}, "DELETE", kUsers, "", R"({"users":["a","b"],"domain":null})",
       "Success: User a, b got deleted.\n"},
      {"delete only commas", {"user", "rm", "user-names=,,", "domain=LOCAL"}, "DELETE", kUsers, "",
       R"({"users":[],"domain":"LOCAL"})", "Success: User - got deleted.\n"},
      {"delete refused", {"user", "rm", "user-names=a"}, "DELETE", kUsers, "in use", "?", "Error: in use\n", 1, {},
       400},
      // Without a SID every session of every user ends, without asking.
      {"all sessions", {"user", "delete-sessions"}, "DELETE", kSessions, "", "",
       "Success: Deleted system wide all active user sessions\n"},
      {"one user's sessions", {"user", "delete-sessions", "user-sid=S-1-5&x=1"}, "DELETE", kSessions, "", "",
       "Success: Deleted all active sessions of user with sid S-1-5&x=1\n"},
  });
  // The SID arrives as one escaped query value.
  const fake_mgmt::RecordedRequest last = RequestsTo("DELETE", kSessions).back();
  // The SID was given as S-1-5&x=1. Unescaped, its "&" would end the value early and x=1 would
  // reach the service as a parameter of its own.
  EXPECT_EQ(last.query, "sid=S-1-5%26x%3D1");
  // The oldest recorded request belongs to the row without a SID, which must send no sid key at
  // all, not an empty one.
  EXPECT_EQ(RequestsTo("DELETE", kSessions).front().query, "");
}

// These answers are printed as " name : value" lines with a leading blank, unlike the upper-case
// labels elsewhere. A result missing from the reply shows as null and is still a success. With
// JSON output the bash command wraps the finished text line in a "Text" field instead of giving
// the token a field of its own.
TEST_F(UserE2eTest, SupportAccountBashAndSudoAccess) {
  // The bash token is printed: the command exists to hand it out.
  Check({
      {"bash token", {"user", "linux-bash-access"}, "PUT", kBash, R"({"supportUserToken":"BASH-TOKEN-1"})",
       R"({"regenerateToken":false})", " supportUserToken             : BASH-TOKEN-1\n"},
      {"bash token as json", {"user", "linux-bash-access"}, "PUT", kBash, R"({"supportUserToken":"BASH-TOKEN-1"})",
       "?", "{\"Text\":\" supportUserToken             : BASH-TOKEN-1\\n\"}\n", 0, {"-output=json"}},
      {"bash refused", {"user", "linux-bash-access"}, "PUT", kBash, "not allowed", "?", "Error: not allowed\n", 1,
       {}, 403},
      {"sudo on", {"user", "linux-sudo-access", "enable=true"}, "PUT", kSudo, R"({"result":"Sudo access enabled"})",
       R"({"sudoAccessEnable":true})", " result                       : Sudo access enabled\n"},
      {"sudo off", {"user", "linux-sudo-access", "enable=false"}, "PUT", kSudo, "{}", R"({"sudoAccessEnable":false})",
       " result                       : null\n"},
      {"sudo needs enable", {"user", "linux-sudo-access"}, "", "", "", "",
       "Error: Required parameter: enable is missing.\n", 1, {}, 200, true},
  });
}

// Changing the setting takes two requests, a PUT that verifies the current password and then a
// PATCH of the setting. The tables cover reading the setting and the parameter rule; the two-step
// cases are scripted by hand below because a row describes a single exchange.
TEST_F(UserE2eTest, SupportAccountMfa) {
  Check({
      {"get", {"user", "get-linux-user-mfa"}, "GET", kSupportMfa, R"({"enabled":true,"mfaType":"email","email":"s@x"})",
       "",
       "MFA ENABLED                   : true\n"
       "AUTHENTICATION TYPE           : email\n"
       "EMAIL ADDRESS                 : s@x\n"},
      {"get nothing set", {"user", "lingetmfa"}, "GET", kSupportMfa, "{}", "", ""},
      // Both or neither of the two switches is refused before anything is sent.
      {"both", {"user", "update-linux-user-mfa", "current-password=p", "authentication-type=totp", "disable=true"},
       "", "", "", "", "Error: Exactly one of [authentication-type disable] params should be specified.\n", 1, {},
       200, true},
      {"neither", {"user", "linupdmfa", "current-password=p"}, "", "", "", "",
       "Error: Exactly one of [authentication-type disable] params should be specified.\n", 1, {}, 200, true},
  });

  // The password check comes first; the TOTP secret is printed, as the
  // command exists to hand it out.
  const std::string totp = R"({"totpSecretKey":"TOTP-SECRET-5","totpUri":"otpauth://totp/support","accountName":"support",)"
                           R"("enabled":true,"mfaType":"totp"})";
  // Drops what the table above recorded, so that sent[0] is the password check and sent[1] the
  // change.
  server().ClearRequests();
  server().Script("PUT", kLinuxPassword, {Reply::Json(200, R"({"message":"verified"})")});
  server().Script("PATCH", kSupportMfa, {Reply::Json(200, totp)});
  // Both values are wrapped in double quotes on purpose, to show that these parameters reach the
  // service with the quotes still on.
  CliRun r = Cli({"user", "update-linux-user-mfa", "current-password=\"" + std::string(kPlanted) + "\"",
                  "authentication-type=\"totp\""});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out,
                       "TOTP SECRET KEY               : TOTP-SECRET-5\n"
                       "TOTP URI                      : otpauth://totp/support\n"
                       "ACCOUNT NAME                  : support\n"
                       "MFA ENABLED                   : true\n"
                       "AUTHENTICATION TYPE           : totp\n"));
  std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
  ASSERT_EQ(sent.size(), 2u);
  // The check uses the address that also sets the password. What keeps it a mere check is
  // verifyPassword together with the absence of a linuxPassword field. The body is compared as
  // text, so the order of the fields counts too.
  EXPECT_EQ(sent[0].body, std::string(R"({"linuxUsername":"support","linuxCurrentPassword":"\")") + kPlanted +
                              R"(\"","verifyPassword":true})");
  EXPECT_EQ(sent[1].method + " " + sent[1].path, "PATCH " + kSupportMfa);
  // Read as typed, the quotes stay.
  EXPECT_EQ(sent[1].body, R"({"enabled":true,"mfaType":"\"totp\""})");

  server().Script("PUT", kLinuxPassword, {Reply::Json(200, "{}")});
  server().Script("PATCH", kSupportMfa, {Reply::Json(200, totp)});
  CliRun json = Cli({"user", "update-linux-user-mfa", "current-password=p", "disable=true"}, {"-output=json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(JsonOf(json.out)["totpSecretKey"], "TOTP-SECRET-5");
  // disable=true is sent inverted, as enabled false, and without an mfaType. Choosing an
  // authentication type, as above, sends enabled true along with the type.
  EXPECT_EQ(LastBody("PATCH", kSupportMfa), R"({"enabled":false})");

  // A wrong password stops the command before the setting is touched.
  server().ClearRequests();
  server().Script("PUT", kLinuxPassword, {Reply::Error(401, "Incorrect current password")});
  CliRun wrong = Cli({"user", "update-linux-user-mfa", "current-password=bad", "disable=false"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.out, "Error: Incorrect current password\n");
  // The PATCH count starts from zero because the requests were cleared just before, so a change
  // sent by the earlier runs cannot hide in it.
  EXPECT_EQ(Count("PATCH", kSupportMfa), 0);
  // The first update in this test passed kPlanted as the current password, so the log has had a
  // chance to show it.
  EXPECT_EQ(Logs().find(kPlanted), std::string::npos);
}

// Setting the Linux password is refused in a one-shot call before anything is sent. The rest of
// the test therefore drives a real interactive shell in tmux and checks what reaches the service.
TEST_F(UserE2eTest, LinuxPasswordOnlyInTheShell) {
  Check({{"one-shot", {"user", "linux-user", "linux-username=support", "linux-password=x"}, "", "", "", "",
          "Error: Cannot execute in non-interactive mode\n\n", 1}});
  // In the shell the passwords are sent as typed, quotes and all.
  server().Script("PUT", kLinuxPassword, {Reply::Json(200, R"({"message":"Password updated"})")});
  ASSERT_TRUE(StartTmuxShell());
  tmux().Type("user linusr linux-username=support linux-password='n\"w' current-password=old");
  tmux().Keys({"Enter"});
  // Waits for the answer before typing on, so that "exit" goes to the prompt and not into a
  // command that is still running.
  ASSERT_TRUE(tmux().WaitContains("Success: Password updated"));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  // The single quotes around n"w are part of the value: the shell of the command line does not
  // strip them, and the inner double quote is merely escaped for JSON.
  EXPECT_EQ(LastBody("PUT", kLinuxPassword),
            R"({"linuxUsername":"support","linuxPassword":"'n\"w'","linuxCurrentPassword":"old"})");
}

// Secure parameters travel in the body only: the history, the audit record
// and the most verbose log carry them masked or not at all.
TEST_F(UserE2eTest, SecretsStayOutOfHistoryAuditAndLog) {
  // Must be listening before the first command runs, since each run is expected to deliver a
  // record to it. The environment variable below points the command at this socket.
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  // One star for each character of the secret, 18 here, so a mask of another length fails the
  // checks below.
  const std::string masked(std::strlen(kPlanted), '*');
  struct Case {
    std::vector<std::string> words;
    std::string method, path, reply;
    // Only the case that names the password without a value needs input; the others leave this
    // empty.
    std::string input = "";  // standard input
  } cases[] = {
      // Named bare, the secret is one line of standard input.
      {{"user", "create", "user-name=u1", "password"}, "POST", kUsers, "{}", std::string(kPlanted) + "\n"},
      {{"user", "create", "user-name=u1", std::string("password=") + kPlanted}, "POST", kUsers, "{}"},
      {{"user", "update", "user-name=u1", std::string("password=") + kPlanted,
        std::string("current-password=") + kPlanted},
       "GET", kUsers, R"([{"username":"u1"}])"},
      {{"user", "update-linux-user-mfa", std::string("current-password=") + kPlanted, "disable=true"}, "PUT",
       kLinuxPassword, "{}"},
  };
  // Just the first request of each command is scripted. The update's PUT and the MFA PATCH have no
  // reply here, so the exit code is not checked; the audit record is expected either way.
  for (const Case& c : cases) {
    server().Script(c.method, c.path, {Reply::Json(200, c.reply)});
    // The high log level is the point of this flag: the final search of the logs means more when
    // the command logs as much as it can.
    CliRun r = Cli(c.words, {"-v=3"}, c.input);
    EXPECT_EQ(r.err.find(kPlanted), std::string::npos);
    // Takes one record for each run, which keeps the records in step with the cases.
    std::optional<std::string> record = audit.Next();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->find(kPlanted), std::string::npos) << *record;
    // The search text also matches inside "current-password=", which is what the MFA case relies
    // on. In the first case the secret came from standard input, and the record must still show it
    // as a masked value.
    EXPECT_NE(record->find("password=" + masked), std::string::npos) << *record;
  }
  const std::string history = cli_runner::ReadFile(dir() + "/.tarvex_history");
  // A masked entry must be there, which shows that the commands were written to the history at
  // all. Looking only for the missing secret would also pass on an empty file.
  EXPECT_NE(history.find("current-password=" + masked), std::string::npos) << history;
  EXPECT_EQ(Logs().find(kPlanted), std::string::npos);
  // Two of the four cases create a user, one with the password from standard input and one from
  // the command line.
  std::vector<fake_mgmt::RecordedRequest> created = RequestsTo("POST", kUsers);
  ASSERT_EQ(created.size(), 2u);
  // Masking must not reach the request: both bodies carry the real password, and the one from
  // standard input comes without its line feed.
  for (const auto& c : created) EXPECT_EQ(JsonOf(c.body)["password"], kPlanted);
}

}  // namespace
}  // namespace cluster_test
