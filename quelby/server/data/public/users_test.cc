/*
 * Exercises the user, session, role, group and organisation records from three sides: their JSON
 * form, their query-string form and the free functions over them. Many checks compare whole output
 * texts, so key order, omitted members and explicit nulls are part of the expected result. The
 * golden table sends records through a read followed by a write, whereas the method tests build
 * them in memory. The locale test is the one that touches process-wide state, the logger and its
 * flags, which it sets up first and resets at its end.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/users.rec.h"

#include <fstream>
#include <sstream>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "quelby/server/data/public/public_flags.h"
#include "quelby/server/data/public/record_golden.h"
#include "quelby/server/data/public/tenants.rec.h"
#include "quelby/server/data/public/users.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/record/json.h"
#include "util/record/query.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

// A login answer as the service writes it.
constexpr char kSession[] =
    R"({"user":{"username":"admin","domain":"LOCAL","roles":["COHESITY_ADMIN"],"privilegeIds":["kPrincipalView","kClusterView"],)"
    R"("clusterIdentifiers":null,"sid":"S-1-5","authenticationType":"kAuthLocal","orgMembership":[{"tenantId":"t/","name":"Org","roles":null}],)"
    R"("forcePasswordChange":true,"lockoutReason":"NotLocked","mfaMethods":["totp","email"],)"
    R"("mfaInfo":{"isUserExemptFromMfa":false,"isTotpSetupDone":true},"auditLogSettings":{"readLogging":null}},)"
    R"("privileges":["CLUSTER_VIEW"],"isNodeInCluster":true,"groupSids":null})";

// The final comparison is byte for byte, so the members that are null in the sample, such as
// clusterIdentifiers and groupSids, must come back as null and not be dropped.
TEST(UsersTest, SessionUserRoundTrips) {
  SessionUser s;
  std::string err;
  ASSERT_TRUE(record::FromJson(kSession, &s, &err)) << err;
  ASSERT_TRUE(s.User);
  EXPECT_EQ(s.User->UserParameters.Username, "admin");
  EXPECT_EQ(s.User->MfaMethods, (record::Slice<std::string>{"totp", "email"}));
  EXPECT_EQ(s.User->MfaInfo->IsTotpSetupDone, true);
  // Nested C++ records can share one JSON object: tenantId sits beside name in the text but is
  // reached through TenantInfo and TenantIdData.
  EXPECT_EQ(s.User->OrgMembership[0].TenantInfo.TenantIdData.TenantId, "t/");
  // Privilege ids arrive as names and are stored as enumeration values; index 1 is the
  // "kClusterView" of the sample.
  EXPECT_EQ(s.User->UserParameters.PrivilegeIds[1], PrivilegeIdValue::kClusterView);
  EXPECT_EQ(record::ToJsonString(s), kSession);
}

// Some members are written as null when unset, while the others disappear. An empty session
// therefore still has four keys, and a user with only a name still carries roles, privilegeIds and
// clusterIdentifiers.
TEST(UsersTest, AlwaysWrittenMembers) {
  EXPECT_EQ(record::ToJsonString(SessionUser{}),
            R"({"user":null,"privileges":null,"isNodeInCluster":null,"groupSids":null})");
  User u;
  u.UserParameters.Username = "ops";
  // A session writes its own groupSids, but the list of the same name on the user must not appear
  // in the output.
  u.GroupSids = {"never on the wire"};
  EXPECT_EQ(record::ToJsonString(u),
            R"({"username":"ops","roles":null,"privilegeIds":null,"clusterIdentifiers":null})");
}

// Masking is checked by both routes: while the record is being written, and afterwards on JSON
// text that is already complete. Both passwords contain the word "secret", so one search covers
// the two fields.
TEST(UsersTest, PasswordChangeBodyIsMaskedInLogs) {
  User u;
  u.UserParameters.Username = "admin";
  u.UserParameters.Password = "N3w-secret";
  u.CurrentPassword = "old-secret";
  std::string masked = record::ToJsonString(u, {.mask_secrets = true});
  EXPECT_EQ(masked.find("secret"), std::string::npos) << masked;
  EXPECT_EQ(record::MaskJsonSecrets(record::ToJsonString(u)).find("secret"), std::string::npos);
}

// The built-in tenant carries its name and an empty, present tenant id only.
TEST(UsersTest, SuperAdminTenant) {
  const Tenant& t = SuperAdminTenant();
  EXPECT_EQ(record::ToJsonString(t), R"({"name":"Service Provider","tenantId":""})");
  // Comparing addresses shows that repeated calls hand out the same object and not a fresh copy.
  EXPECT_EQ(&t, &SuperAdminTenant());
}

TEST(UsersTest, OtpTypeByName) {
  VerifyOtpCodeParams p;
  p.OtpCode = "123456";
  p.OtpType = OtpCodeType::Email;
  EXPECT_EQ(record::ToJsonString(p), R"({"otpCode":"123456","otpType":"Email"})");
  // The value 5 has no name, and one such member is enough to make the whole record fail: ToJson
  // returns false and puts the reason in err.
  p.OtpType = static_cast<OtpCodeType>(5);
  std::string out, err;
  EXPECT_FALSE(record::ToJson(p, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type *public.OtpCodeType: Unknown OtpCodeType Type 5");
}

TEST(UsersTest, UserQueryKeys) {
  // An untouched record yields an empty query. Once members are set, the keys come out in
  // alphabetical order and not in the order of assignment.
  UserQueryParameters q;
  EXPECT_EQ(record::BuildQueryParams(q), "");
  q.Usernames = {"a", "b c"};
  q.Domain = "LOCAL";
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t1/"};
  // A member explicitly set to false is still sent, unlike one that is unset. The expected text
  // also shows the escaping, "t1/" becoming t1%2F and the space in "b c" becoming a plus sign, and
  // a list repeating its key once per element.
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = false;
  EXPECT_EQ(record::BuildQueryParams(q),
            "allUnderHierarchy=false&domain=LOCAL&tenantIds=t1%2F&usernames=a&usernames=b+c");
}

TEST(UsersTest, GoldenJsonRoundTrips) {
  // Each case pairs a record type, through its read-and-write function, with text that must
  // survive the trip unchanged. The spelling of the keys matters, for instance TenantId and
  // PrivilegeId with a capital, and so do the nulls, such as "names":null in the role deletion.
  const testing::GoldenCase goldens[] = {
      {"role create writes its organisation under TenantId, always", testing::ReadWrite<RoleCreateParameters>,
       R"({"name":"ops","TenantId":null,"privileges":["CLUSTER_VIEW"]})"},
      {"role", testing::ReadWrite<Role>,
       R"({"name":"ops","label":"Ops","privileges":["A"],"isCustomRole":true,"tenantIds":["t1/"]})"},
      {"role delete names always", testing::ReadWrite<RoleDeleteParameters>, R"({"names":null})"},
      {"privilege by value name under PrivilegeId", testing::ReadWrite<PrivilegeInfo>,
       R"({"name":"CLUSTER_VIEW","isViewOnly":true,"PrivilegeId":"kClusterView","additionalCategories":["c"]})"},
      {"group with its key and parameters at the top level", testing::ReadWrite<Group>,
       R"({"name":"g1","domain":"LOCAL","roles":["r"],"restricted":false,)"
       R"("smbPrincipals":[{"name":"u","sid":"S-1-5-21","type":"user"}],"tenantIds":["t/"],"sid":"S-1","usernames":["a"]})"},
      {"group delete", testing::ReadWrite<GroupDeleteParameters>, R"({"names":["g1"],"domain":"LOCAL"})"},
      {"membership writes roles always", testing::ReadWrite<TenantConfig>,
       R"({"tenantId":"t1/","name":"Org","roles":null})"},
      {"spog context keys are the field names", testing::ReadWrite<SpogContext>,
       R"({"PrimaryClusterUsername":"admin","PrimaryClusterUserSid":null,"PrimaryClusterId":9})"},
      {"user delete", testing::ReadWrite<UserDeleteParameters>, R"({"users":null,"domain":null,"tenantId":"t/"})"},
      {"tenant with its parameters, id and deletion steps", testing::ReadWrite<Tenant>,
       R"({"name":"Org","active":true,"clusterIps":["10.0.0.1"],"orgSuffix":"org","parentTenantId":"p/",)"
       R"("viewBoxIds":[5],"protectionJobs":[{"name":"job1","jobId":7}],"policyIds":["pol"],)"
       R"("views":[{"name":"v1","viewId":3,"subnetWhitelist":[{"ip":"10.0.0.0","netmaskBits":8}]}],)"
       R"("activeDirectories":[{"domainName":"corp.example","userName":"svc","machineAccounts":["M1"]}],)"
       R"("ldapProviders":[{"name":"l","port":389,"authType":"kSimple","id":4}],"swiftConfig":{"keystoneId":2},)"
       R"("tenantId":"org/","deleted":true,"deletionInfoVec":[{"category":"Views","state":"Finished","retryCount":0}],)"
       R"("deletionFinished":false})"},
      {"tenant update", testing::ReadWrite<TenantUpdate>, R"({"tenantId":"t/","name":"Org","trevanEnabled":true})"},
  };
  // Every golden is run twice: first as it stands, then in the altered form the helper builds from
  // it. Both must be written back as the plain golden, so whatever the helper changes has to be
  // absorbed by reading.
  for (const testing::GoldenCase& c : goldens) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read_write(c.golden), c.golden);
    std::string shouted = testing::ShoutedWithUnknownKeys(c.golden, c.verbatim);
    EXPECT_EQ(c.read_write(shouted), c.golden) << shouted;
  }
}

TEST(UsersTest, PrivilegeIdIsWrittenByNameInLists) {
  record::Slice<PrivilegeInfo> list(2);
  list[0].PrivilegeId = PrivilegeIdValue::kClusterView;
  list[1].Name = "x";
  // This member is set on purpose and is missing from the expected text: it lives in memory only
  // and must not be written.
  list[1].IsTenantRestricted = true;
  list[1].PrivilegeId = PrivilegeIdValue::kPrincipalView;
  EXPECT_EQ(record::ToJsonString(list), R"([{"PrivilegeId":"kClusterView"},{"name":"x","PrivilegeId":"kPrincipalView"}])");
  // The id is a plain value with no name for 0: a record without one cannot be written.
  std::string out, err;
  EXPECT_FALSE(record::ToJson(PrivilegeInfo{}, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type *public.PrivilegeIdValue: Unknown PrivilegeIdValue Type 0");
}

// The accessors are tried first on empty records, where unset members must read as false or as an
// empty text, and then with the members filled in.
TEST(UsersTest, UserMethods) {
  User u;
  EXPECT_FALSE(IsRestricted(u));
  EXPECT_EQ(GetTenantId(u), "");
  EXPECT_EQ(GetSid(u), "");
  u.UserParameters.Restricted = true;
  u.TenantId = "t1/";
  u.Sid = "S-1-5";
  EXPECT_TRUE(IsRestricted(u));
  EXPECT_EQ(GetTenantId(u), "t1/");
  EXPECT_EQ(GetSid(u), "S-1-5");

  Group g;
  EXPECT_FALSE(IsRestricted(g));
  g.GroupParameters.Restricted = true;
  EXPECT_TRUE(IsRestricted(g));

  Role r;
  EXPECT_FALSE(HasPrivilege(r, "A"));
  // "A" maps to false and still counts as held, because only the presence of the key is tested.
  // The lookup is exact, so "a" finds nothing.
  r.PrivilegeToExistMap = {{"A", false}, {"B", true}};
  EXPECT_TRUE(HasPrivilege(r, "A"));
  EXPECT_TRUE(HasPrivilege(r, "B"));
  EXPECT_FALSE(HasPrivilege(r, "a"));
  // The filled map leaves no trace in the JSON; it is a lookup aid kept out of the wire form.
  EXPECT_EQ(record::ToJsonString(r), "{}");
}

TEST(UsersTest, IsSameUser) {
  // Takes optionals so that a case can tell an unset member from one set to an empty text.
  auto make = [](std::optional<std::string> name, std::optional<std::string> domain) {
    User u;
    u.UserParameters.Username = name;
    u.UserParameters.Domain = domain;
    return u;
  };
  struct Case {
    const char* what;
    User a, b;
    bool want;
  };
  // The last two rows mark the boundary between absent and empty: two unset names do not match,
  // while two empty names with two empty domains do.
  const Case cases[] = {
      {"case ignored", make("Ops", "local"), make("ops", "LOCAL"), true},
      {"other name", make("ops", "LOCAL"), make("dev", "LOCAL"), false},
      {"other domain", make("ops", "LOCAL"), make("ops", "CORP"), false},
      {"domain unset on one side", make("ops", std::nullopt), make("ops", "LOCAL"), false},
      {"name unset on both", make(std::nullopt, "LOCAL"), make(std::nullopt, "LOCAL"), false},
      {"empty texts count as set", make("", ""), make("", ""), true},
  };
  // Each pair is compared in both directions, since the answer must not depend on which user is
  // the receiver and which the argument.
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameUser(c.a, &c.b), c.want) << c.what;
    EXPECT_EQ(IsSameUser(c.b, &c.a), c.want) << c.what;
  }
  EXPECT_FALSE(IsSameUser(make("ops", "LOCAL"), nullptr));
}

// Covers both outcomes of setting a locale, the change to the record and the logged refusal. The
// log is read back from a temporary directory, which is why the logger's flags are set before the
// first call.
TEST(UsersTest, SetLocaleTakesOnlySupportedLocales) {
  tarvex::testing::ScopedTempDir dir;
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir.path(), &err)) << err;
  ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;

  // A null user must return quietly, without a crash.
  SetLocale(nullptr, "en-us");
  User u;
  u.UserParameters.Username = "ops";
  SetLocale(&u, "ja-jp");
  ASSERT_TRUE(u.Preferences);
  EXPECT_EQ(u.Preferences->Locale, "ja-jp");
  // "EN-US" is refused because locales are compared with their letter case, unlike the names in
  // IsSameUser.
  for (const char* bad : {"zh-cn", "EN-US", "fr-fr"}) {
    // The copy is taken before the call so that the whole record can be compared afterwards; the
    // "ja-jp" set earlier must survive each refusal.
    User before = u;
    SetLocale(&u, bad);
    EXPECT_EQ(record::ToJsonString(u), record::ToJsonString(before)) << bad;
  }
  User unnamed;
  SetLocale(&unnamed, "zh-cn");
  // A refused locale must not leave an empty preferences object behind on a user that had none.
  EXPECT_FALSE(unnamed.Preferences);

  // The messages have to be flushed to disk before the file is read.
  glog::Flush();
  std::ifstream f(dir.Path("prog.ERROR"));
  std::stringstream log;
  log << f.rdbuf();
  EXPECT_NE(log.str().find("Can't set unsupported locale: zh-cn for user: ops\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Can't set unsupported locale: EN-US for user: ops\n"), std::string::npos) << log.str();
  // The line break straight after "user: " shows that a user without a name is logged with an
  // empty text.
  EXPECT_NE(log.str().find("Can't set unsupported locale: zh-cn for user: \n"), std::string::npos) << log.str();
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest(nullptr);
}

// Unset members give empty texts in the three forms. The tenant is then given both an id and a
// name to show that its text is the id, while the other two records choose the name.
TEST(UsersTest, OrganisationTextForms) {
  Tenant t;
  TenantInfo info;
  TenantConfig member;
  EXPECT_EQ(TenantText(t), "");
  EXPECT_EQ(TenantInfoText(info), "");
  EXPECT_EQ(TenantConfigText(member), "");
  t.TenantIdData.TenantId = "org/";
  t.TenantParameters.TenantCreateParameters.TenantUpdateParameters.Name = "Org";
  info.Name = "Org";
  info.TenantIdData.TenantId = "org/";
  member.TenantInfo = info;
  EXPECT_EQ(TenantText(t), "org/");
  EXPECT_EQ(TenantInfoText(info), "Org");
  EXPECT_EQ(TenantConfigText(member), "Org");
  // The generic formatter has to pick up these same text forms, also for elements of a list, which
  // it puts in brackets with spaces between them.
  EXPECT_EQ(record::FormatV(t), "org/");
  EXPECT_EQ(record::FormatV(record::Slice<TenantConfig>{member, member}), "[Org Org]");
}

// The three query records embed the same organisation filter, whose keys are merged with the
// record's own. In the group query allUnderHierarchy therefore sorts ahead of domainList and name,
// and a list of two tenants gives tenantIds twice.
TEST(UsersTest, QueryRecordsTakeTheOrganisationFilter) {
  GroupQueryParameters g;
  g.Name = "g 1";
  g.DomainList = {"A", "B"};
  g.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = true;
  RoleQueryParameters r;
  r.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t1/", "t2/"};
  PrivilegeQueryParameters p;
  EXPECT_EQ(record::BuildQueryParams(g), "allUnderHierarchy=true&domainList=A&domainList=B&name=g+1");
  EXPECT_EQ(record::BuildQueryParams(r), "tenantIds=t1%2F&tenantIds=t2%2F");
  EXPECT_EQ(record::BuildQueryParams(p), "");
}

}  // namespace
}  // namespace quelby::server::data::public_
