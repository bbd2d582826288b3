// The users and tenants schemas: defaults, initialization, enum values kept
// as unknown fields, wire numbers as protoc itself decodes them, JSON names,
// and secrets masked in the compact text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "quelby/base/tenants.pb.h"
#include "quelby/base/users.pb.h"
#include "testing/base/decode_raw.h"
#include "util/proto/text.h"

namespace tarvex::quelby {
namespace {

using ::tarvex::testing::DecodeRaw;

// Enough fields for a User to parse. The domain is set although it already reads LOCAL, because a
// default does not count as a set field; the tests below add to this user.
UsersProto::User MinimalUser() {
  UsersProto::User user;
  user.set_username("alice");
  user.set_domain("LOCAL");
  user.set_created_time_msecs(1);
  return user;
}

TEST(UsersSchemaTest, Defaults) {
  UsersProto users;
  // Nothing is stored yet. The defaults checked below come from the accessors and take no bytes on
  // the wire.
  EXPECT_EQ(users.ByteSizeLong(), 0u);
  EXPECT_EQ(users.version(), 1);
  EXPECT_EQ(users.last_rid(), 1u);
  UsersProto::Group::SmbPrincipal principal;
  EXPECT_EQ(principal.type(), "User");
  UsersProto::User user;
  EXPECT_EQ(user.domain(), "LOCAL");
  EXPECT_FALSE(user.is_account_disabled());
}

TEST(UsersSchemaTest, InitializationNeedsFieldsSet) {
  UsersProto users;
  auto* user = users.add_user_vec();
  user->set_username("alice");
  user->set_created_time_msecs(1);
  // The partial form writes the message although required fields are unset, so that the refusal
  // can be observed on the parsing side.
  std::string bytes = users.SerializePartialAsString();
  UsersProto parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes)) << "domain reads LOCAL but is not set";
  user->set_domain("LOCAL");
  EXPECT_TRUE(parsed.ParseFromString(users.SerializeAsString()));
  // A key with nothing but an id is incomplete. The check goes down into nested messages, so one
  // such key makes the whole file's message fail to parse.
  user->add_user_api_keys()->set_id("k");
  EXPECT_FALSE(parsed.ParseFromString(users.SerializePartialAsString()));
  UsersProto::Group group;
  group.set_name("g");
  group.set_domain("LOCAL");
  EXPECT_TRUE(group.IsInitialized());
  UsersProto::Role role;
  role.set_name("r");
  EXPECT_FALSE(role.IsInitialized());
}

TEST(UsersSchemaTest, RoleValuesOutsideTheEnumAreKept) {
  // The loop runs one step past both ends of 1 to 3.
  for (int v = -1; v <= 4; ++v) EXPECT_EQ(UsersProto_User_Role_IsValid(v), v >= 1 && v <= 3) << v;
  EXPECT_EQ(UsersProto_User_Role_descriptor()->full_name(), "tarvex.quelby.UsersProto.User.Role");
  // Field 7 as plain varints 2 and 4, then packed 3, 0.
  std::string bytes = MinimalUser().SerializeAsString() + std::string("\x38\x02\x38\x04\x3a\x02\x03\x00", 8);
  UsersProto::User user;
  // Tag 0x38 is field 7 as a varint (7 * 8 + 0) and 0x3a is the same field length-delimited (7 * 8
  // + 2), here with two bytes. Both forms go into one repeated field. The explicit length 8 above
  // keeps the final zero byte, which would otherwise end the literal.
  ASSERT_TRUE(user.ParseFromString(bytes));
#pragma GCC diagnostic push
// Deprecated field: the old field is what this test reads.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_EQ(user.role_type_vec_size(), 2);
  EXPECT_EQ(user.role_type_vec(0), UsersProto::User::kClusterUser);
  // The 2 came from the plain form and this 3 from the packed one, in wire order.
  EXPECT_EQ(user.role_type_vec(1), UsersProto::User::kClusterViewer);
#pragma GCC diagnostic pop
  UsersProto::User again;
  ASSERT_TRUE(again.ParseFromString(user.SerializeAsString()));
  // The 4 and the 0 are no roles, so they sit among the unknown fields, and they are still there
  // after another round of writing and reading.
  EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field_count(), 2);
  EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field(0).number(), 7);
}

TEST(UsersSchemaTest, FieldNumbersAsProtocDecodesThem) {
  UsersProto users;
  auto* user = users.add_user_vec();
  *user = MinimalUser();
  user->set_expired_time_msec(21);
  user->set_is_ui_support_user(true);
  user->mutable_mfa_info()->add_totp_keys()->set_is_totp_setup_done(true);
  users.set_last_rid(9);
  users.add_session_table()->set_expirytime(33);
  // The decoder works from the bytes without the schema, so a renumbered field shows up here even
  // though the generated accessors would still agree with each other.
  const std::string decoded = DecodeRaw(users.SerializeAsString());
  for (const char* line : {"1 {", "1: \"alice\"", "3: \"LOCAL\"", "8: 1", "21: 21", "37: 1", "35 {",
                           "2 {", "5: 1", "5: 9", "7 {", "3: 33"}) {
    // The lines are looked for as pieces of the text at whatever depth. Here "35 {", "2 {" and "5:
    // 1" are the nested TOTP key, while "5: 9" is the last rid at the top level.
    EXPECT_NE(decoded.find(line), std::string::npos) << line << "\n" << decoded;
  }
}

TEST(UsersSchemaTest, JsonNames) {
  const auto* users = UsersProto::descriptor();
  EXPECT_EQ(users->FindFieldByName("allow_ui_access_privilege_upgraded")->json_name(),
            "allowUiAccessPrivilegeUpgraded");
  // This field is already written in camel case in the schema, and its JSON name is the same.
  EXPECT_EQ(SessionTableEntry::descriptor()->FindFieldByName("expiryTime")->json_name(), "expiryTime");
  EXPECT_EQ(UsersProto::User::descriptor()->FindFieldByName("expired_time_msec")->json_name(),
            "expiredTimeMsec");
  EXPECT_EQ(Tenant::descriptor()->FindFieldByName("trevan_cert_priv_key_encrypted")->json_name(),
            "trevanCertPrivKeyEncrypted");
}

TEST(UsersSchemaTest, CompactTextShowsNoSecret) {
  UsersProto::User user = MinimalUser();
  user.set_password("hunter2-password");
  user.add_previous_passwords("old-password");
  user.set_ntlm_encrypted_password("ntlm-hash");
  user.mutable_s3_portal_account_info()->set_secret_access_key("s3-secret");
  auto* key = user.add_user_api_keys();
  key->set_id("k1");
  key->set_hashed_key("hashed-api-key");
  key->set_name("ci");
  user.mutable_mfa_info()->add_totp_keys()->set_secret_key("totp-secret");
  const std::string text = ::util::proto::CompactText(user);
  // Just the first part of the password is looked for, so a text that shows it shortened fails as
  // well.
  for (const char* secret :
       {"hunter2", "old-password", "ntlm-hash", "s3-secret", "hashed-api-key", "totp-secret"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  EXPECT_NE(text.find("alice"), std::string::npos) << text;
  // The mask has to be present: a text that dropped the secret fields without a trace would pass
  // the loop above but not this line.
  EXPECT_NE(text.find("****"), std::string::npos) << text;

  EmailOtpProto otp;
  otp.add_email_otp_vec()->set_otp_code("123456");
  EXPECT_EQ(::util::proto::CompactText(otp).find("123456"), std::string::npos);
  Tenant tenant;
  tenant.set_reverse_tunnel_private_key("tunnel-private");
  tenant.set_trevan_cert_priv_key_encrypted("cert-private");
  const std::string tenant_text = ::util::proto::CompactText(tenant);
  EXPECT_EQ(tenant_text.find("tunnel-private"), std::string::npos) << tenant_text;
  EXPECT_EQ(tenant_text.find("cert-private"), std::string::npos) << tenant_text;
}

// Enough fields for a Tenant to parse; a later test clears the creation time and the parse fails.
Tenant MinimalTenant() {
  Tenant tenant;
  tenant.set_tenant_id("t1/");
  tenant.set_name("one");
  tenant.set_created_time_msecs(6);
  return tenant;
}

TEST(TenantsSchemaTest, Defaults) {
  Tenants tenants;
  EXPECT_EQ(tenants.ByteSizeLong(), 0u);
  EXPECT_EQ(tenants.version(), 1);
  EXPECT_EQ(tenants.next_available_id(), 1);
  Tenant tenant;
  tenant.set_active(false);
  // Clear brings back the schema's default, which is true here, and not the zero value of the
  // type.
  tenant.Clear();
  EXPECT_TRUE(tenant.active());
  EXPECT_TRUE(tenant.subscribe_to_alert_emails());
  EXPECT_TRUE(tenant.object_deletion_required());
  EXPECT_EQ(tenant.certificate_version(), 1);
  EXPECT_EQ(tenant.default_realm_id_for_wyv_tenant(), -1);
  EXPECT_FALSE(tenant.is_gcm_enabled());
  EXPECT_EQ(tenant.ByteSizeLong(), 0u);
  TenantDeletionInfo info;
  EXPECT_EQ(info.category(), TenantDeletionInfo::ProtectionJobs);
  EXPECT_EQ(info.state(), TenantDeletionInfo::NotStarted);
  EXPECT_TRUE(TenantPreferences().allow_impersonation_by_parent());
}

TEST(TenantsSchemaTest, EnumHelpers) {
  for (int v = -1; v <= 15; ++v) EXPECT_EQ(TenantDeletionInfo_ObjectCategory_IsValid(v), v >= 0 && v <= 14);
  for (int v = -1; v <= 5; ++v) EXPECT_EQ(TenantDeletionInfo_CompletionState_IsValid(v), v >= 0 && v <= 4);
  EXPECT_EQ(TenantDeletionInfo_ObjectCategory_descriptor()->full_name(),
            "tarvex.quelby.TenantDeletionInfo.ObjectCategory");
  EXPECT_EQ(TenantDeletionInfo_CompletionState_descriptor()->full_name(),
            "tarvex.quelby.TenantDeletionInfo.CompletionState");
  // state 5 is no CompletionState: kept as unknown field 2.
  TenantDeletionInfo info;
  // 0x10 is field 2 as a varint (2 * 8 + 0), followed by the value 5. The field reads as not set,
  // yet the same two bytes are written again.
  ASSERT_TRUE(info.ParseFromString(std::string("\x10\x05", 2)));
  EXPECT_FALSE(info.has_state());
  EXPECT_EQ(info.SerializeAsString(), std::string("\x10\x05", 2));
}

TEST(TenantsSchemaTest, ParseChecksAndKeepsUnknownFields) {
  Tenants tenants;
  *tenants.add_tenant_vec() = MinimalTenant();
  // The subnet lies two levels below the message that is parsed, and its unset ip is enough to
  // refuse the whole.
  tenants.mutable_tenant_vec(0)->add_ip_whitelist_vec()->set_netmask_bits(8);
  Tenants parsed;
  EXPECT_FALSE(parsed.ParseFromString(tenants.SerializePartialAsString())) << "subnet without ip";
  tenants.mutable_tenant_vec(0)->mutable_ip_whitelist_vec(0)->set_ip("10.0.0.0");
  EXPECT_TRUE(parsed.ParseFromString(tenants.SerializeAsString()));
  tenants.mutable_tenant_vec(0)->clear_created_time_msecs();
  EXPECT_FALSE(parsed.ParseFromString(tenants.SerializePartialAsString()));

  // realm_ids_vec packed (1, 2, 3) then plain (4); reserved field 19 kept.
  const std::string extra("\xca\x01\x03\x01\x02\x03\xc8\x01\x04\x98\x01\x07", 12);
  // The tags above take two bytes: 0xca 0x01 is 202, field 25 length-delimited; 0xc8 0x01 is 200,
  // field 25 as a varint; 0x98 0x01 is 152, field 19 as a varint.
  Tenant tenant;
  // Serialized messages can be joined end to end, so the extra fields are simply appended to a
  // valid tenant.
  ASSERT_TRUE(tenant.ParseFromString(MinimalTenant().SerializeAsString() + extra));
  ASSERT_EQ(tenant.realm_ids_vec_size(), 4);
  EXPECT_EQ(tenant.realm_ids_vec(3), 4);
  const std::string decoded = DecodeRaw(tenant.SerializeAsString());
  // The realm ids are written back unpacked, one tag for each value, whichever form they arrived
  // in. That is why the decoder can show "25: 1" and "25: 4" on lines of their own.
  for (const char* line : {"1: \"t1/\"", "2: \"one\"", "6: 6", "25: 1", "25: 4", "19: 7"}) {
    EXPECT_NE(decoded.find(line), std::string::npos) << line << "\n" << decoded;
  }
}

}  // namespace
}  // namespace tarvex::quelby
