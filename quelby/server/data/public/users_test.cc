#include <gtest/gtest.h>

#include "quelby/server/data/public/users.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace quelby::server::data::public_ {
namespace {

// A login answer as the service writes it.
constexpr char kSession[] =
    R"({"user":{"username":"admin","domain":"LOCAL","roles":["COHESITY_ADMIN"],"privilegeIds":["kPrincipalView","kClusterView"],)"
    R"("clusterIdentifiers":null,"sid":"S-1-5","authenticationType":"kAuthLocal","orgMembership":[{"tenantId":"t/","name":"Org","roles":null}],)"
    R"("forcePasswordChange":true,"lockoutReason":"NotLocked","mfaMethods":["totp","email"],)"
    R"("mfaInfo":{"isUserExemptFromMfa":false,"isTotpSetupDone":true},"auditLogSettings":{"readLogging":null}},)"
    R"("privileges":["CLUSTER_VIEW"],"isNodeInCluster":true,"groupSids":null})";

TEST(UsersTest, SessionUserRoundTrips) {
  SessionUser s;
  std::string err;
  ASSERT_TRUE(record::FromJson(kSession, &s, &err)) << err;
  ASSERT_TRUE(s.User);
  EXPECT_EQ(s.User->UserParameters.Username, "admin");
  EXPECT_EQ(s.User->MfaMethods, (record::Slice<std::string>{"totp", "email"}));
  EXPECT_EQ(s.User->MfaInfo->IsTotpSetupDone, true);
  EXPECT_EQ(s.User->OrgMembership[0].TenantInfo.TenantIdData.TenantId, "t/");
  EXPECT_EQ(s.User->UserParameters.PrivilegeIds[1], PrivilegeIdValue::kClusterView);
  EXPECT_EQ(record::ToJsonString(s), kSession);
}

TEST(UsersTest, AlwaysWrittenMembers) {
  EXPECT_EQ(record::ToJsonString(SessionUser{}),
            R"({"user":null,"privileges":null,"isNodeInCluster":null,"groupSids":null})");
  User u;
  u.UserParameters.Username = "ops";
  u.GroupSids = {"never on the wire"};
  EXPECT_EQ(record::ToJsonString(u),
            R"({"username":"ops","roles":null,"privilegeIds":null,"clusterIdentifiers":null})");
}

TEST(UsersTest, PasswordChangeBodyIsMaskedInLogs) {
  User u;
  u.UserParameters.Username = "admin";
  u.UserParameters.Password = "N3w-secret";
  u.CurrentPassword = "old-secret";
  std::string masked = record::ToJsonString(u, {.mask_secrets = true});
  EXPECT_EQ(masked.find("secret"), std::string::npos) << masked;
  EXPECT_EQ(record::MaskJsonSecrets(record::ToJsonString(u)).find("secret"), std::string::npos);
}

TEST(UsersTest, OtpTypeByName) {
  VerifyOtpCodeParams p;
  p.OtpCode = "123456";
  p.OtpType = OtpCodeType::Email;
  EXPECT_EQ(record::ToJsonString(p), R"({"otpCode":"123456","otpType":"Email"})");
  p.OtpType = static_cast<OtpCodeType>(5);
  std::string out, err;
  EXPECT_FALSE(record::ToJson(p, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type *public.OtpCodeType: Unknown OtpCodeType Type 5");
}

TEST(UsersTest, UserQueryKeys) {
  UserQueryParameters q;
  EXPECT_EQ(record::BuildQueryParams(q), "");
  q.Usernames = {"a", "b c"};
  q.Domain = "LOCAL";
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t1/"};
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = false;
  EXPECT_EQ(record::BuildQueryParams(q),
            "allUnderHierarchy=false&domain=LOCAL&tenantIds=t1%2F&usernames=a&usernames=b+c");
}

}  // namespace
}  // namespace quelby::server::data::public_
