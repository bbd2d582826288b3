#include "zentor/server/key_data_obfuscator.h"

#include <gflags/gflags.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "quelby/base/tenants.pb.h"
#include "quelby/base/users.pb.h"
#include "testing/base/log_capture.h"

namespace tarvex::zentor::server {
namespace {

using configs::ClusterConfigProto;

// The fixture file's record in its stored (binary) form.
template <typename Record>
std::string Stored(const std::string& file) {
  std::ifstream in("testdata/" + file);
  std::stringstream text;
  text << in.rdbuf();
  Record record;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text.str(), &record)) << file;
  return record.SerializeAsString();
}

template <typename Record>
Record Parsed(const std::string& data) {
  Record record;
  EXPECT_TRUE(record.ParseFromString(data));
  return record;
}

// The names (or tenant ids) of a list's elements, in order.
template <typename Field, typename Name>
std::vector<std::string> Names(const Field& field, Name name) {
  std::vector<std::string> out;
  for (const auto& e : field) out.push_back(name(e));
  return out;
}
const auto kByName = [](const auto& e) { return std::string(e.name()); };
const auto kByTenant = [](const auto& e) { return std::string(e.tenant_id()); };
const auto kByKey = [](const auto& e) { return std::string(e.key()); };
const auto kByZone = [](const auto& e) { return std::string(e.zone_name()); };
using V = std::vector<std::string>;

class KeyDataObfuscatorTest : public ::testing::Test {
 protected:
  gflags::FlagSaver saver_;
  const std::string config_ = Stored<ClusterConfigProto>("tenant_cluster_config.textproto");
  const std::string tenants_ = Stored<quelby::Tenants>("tenant_tenants.textproto");
  const std::string users_ = Stored<quelby::UsersProto>("tenant_users.textproto");

  std::string Clip(const std::string& key, std::string data, const std::string& tenant) {
    KeyDataObfuscator::MaybeClipKeyData(key, &data, tenant);
    return data;
  }
};

TEST_F(KeyDataObfuscatorTest, TableHoldsTheThreeDefaultKeys) {
  const auto& table = KeyDataObfuscator::kAllSupportedZentorKeysVtable;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("cluster_config"), &KeyDataObfuscator::ClipClusterConfigKeyData);
  EXPECT_EQ(table.at("quelby_tenants"), &KeyDataObfuscator::ClipQuelbyTenantsKeyData);
  EXPECT_EQ(table.at("quelby_users"), &KeyDataObfuscator::ClipQuelbyUsersKeyData);
}

// A client of no tenant gets every value as stored, whatever the flags.
TEST_F(KeyDataObfuscatorTest, NoTenantChangesNothing) {
  for (const bool permissive : {false, true}) {
    for (const char* whitelist : {"", "^nothing$", "("}) {
      FLAGS_is_key_data_obfuscation_permissive = permissive;
      FLAGS_zentor_key_whitelist_for_tenants_iregex = whitelist;
      EXPECT_EQ(Clip("cluster_config", config_, ""), config_) << whitelist;
      EXPECT_EQ(Clip("quelby_users", users_, ""), users_);
    }
  }
  KeyDataObfuscator::MaybeClipKeyData("cluster_config", nullptr, "A");  // no data: nothing happens
}

TEST_F(KeyDataObfuscatorTest, Whitelist) {
  struct Case {
    const char* pattern;
    std::string key;
    bool passes;
  };
  const Case cases[] = {
      {"^cluster_config$", "services_gflags", false},
      {"^cluster_config$", "cluster_config", true},
      {"^cluster_config$", "cluster_config_old", false},
      {"config", "CLUSTER_CONFIG", true},
      {"config", "my-Config-key", true},
      {"config", "services_gflags", false},
      {"cluster_config|services_.*", "services_gflags", true},
      // A pattern that does not compile lets nothing through.
      {"(", "cluster_config", false},
      // Only the part before a NUL would be searched: never a match.
      {"^cluster_config$", std::string("cluster_config\0x", 16), false},
  };
  // Unclipped, a passing key keeps its value.
  FLAGS_enable_key_data_obfuscation = false;
  for (const Case& c : cases) {
    // Set directly: the flag's validator refuses a pattern that does not compile.
    FLAGS_zentor_key_whitelist_for_tenants_iregex = c.pattern;
    EXPECT_EQ(Clip(c.key, "value", "B"), c.passes ? "value" : "") << c.pattern << " / " << c.key;
  }
}

TEST_F(KeyDataObfuscatorTest, InvalidWhitelistRefusedWhenSet) {
  EXPECT_TRUE(gflags::SetCommandLineOption("zentor_key_whitelist_for_tenants_iregex", "(").empty());
  EXPECT_FALSE(gflags::SetCommandLineOption("zentor_key_whitelist_for_tenants_iregex", "^a(b|c)$").empty());
}

// A pattern is set from the status pages' threads (stacks of 144 KiB): 200
// nested groups (which overflowed such a stack in regcomp) set and search
// like any other pattern, and one too large to compile is refused; the
// process lives on either way.
TEST_F(KeyDataObfuscatorTest, DeeplyNestedWhitelistOnASmallStack) {
  auto nested = [](int depth, const std::string& inner) {
    return std::string(depth, '(') + inner + std::string(depth, ')');
  };
  struct Run {
    std::string pattern;
    bool set = false;
  };
  auto set_on_small_stack = [](Run* run) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 144 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                    Run* r = static_cast<Run*>(arg);
                    r->set = !gflags::SetCommandLineOption("zentor_key_whitelist_for_tenants_iregex",
                                                           r->pattern.c_str())
                                  .empty();
                    return nullptr;
                  },
                  run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
  };
  FLAGS_enable_key_data_obfuscation = false;
  Run deep{nested(200, "^cluster_config$|^quelby_")};
  set_on_small_stack(&deep);
  ASSERT_TRUE(deep.set);
  EXPECT_EQ(FLAGS_zentor_key_whitelist_for_tenants_iregex, deep.pattern);
  EXPECT_EQ(Clip("Cluster_Config", "value", "B"), "value");
  EXPECT_EQ(Clip("quelby_users", "value", "B"), "value");
  EXPECT_EQ(Clip("services_gflags", "value", "B"), "");
  Run huge{nested(100000, "a")};
  set_on_small_stack(&huge);
  EXPECT_FALSE(huge.set);
  EXPECT_EQ(FLAGS_zentor_key_whitelist_for_tenants_iregex, deep.pattern);
}

// Off, the whitelist still applies but the records pass unclipped.
TEST_F(KeyDataObfuscatorTest, ObfuscationDisabled) {
  FLAGS_enable_key_data_obfuscation = false;
  EXPECT_EQ(Clip("cluster_config", config_, "B"), config_);
  EXPECT_EQ(Clip("quelby_tenants", tenants_, "B"), tenants_);
  FLAGS_zentor_key_whitelist_for_tenants_iregex = "^quelby_";
  EXPECT_EQ(Clip("cluster_config", config_, "B"), "");
  EXPECT_EQ(Clip("quelby_tenants", tenants_, "B"), tenants_);
}

TEST_F(KeyDataObfuscatorTest, OtherKeysPassUnchanged) {
  EXPECT_EQ(Clip("services_gflags", config_, "B"), config_);
  EXPECT_EQ(Clip("Cluster_Config", "junk", "B"), "junk");  // key names match exactly
}

TEST_F(KeyDataObfuscatorTest, TenantsList) {
  const auto strict = Parsed<quelby::Tenants>(Clip("quelby_tenants", tenants_, "B"));
  EXPECT_EQ(Names(strict.tenant_vec(), kByName), V{"beta"});
  EXPECT_FALSE(strict.has_version());
  EXPECT_FALSE(strict.has_next_available_id());
  EXPECT_EQ(strict.version(), 1);

  FLAGS_is_key_data_obfuscation_permissive = true;
  const auto permissive = Parsed<quelby::Tenants>(Clip("quelby_tenants", tenants_, "B"));
  EXPECT_EQ(Names(permissive.tenant_vec(), kByName), V{"beta"});
  EXPECT_EQ(permissive.version(), 5);
  EXPECT_EQ(permissive.next_available_id(), 4);

  EXPECT_TRUE(Parsed<quelby::Tenants>(Clip("quelby_tenants", tenants_, "Z")).tenant_vec().empty());
}

TEST_F(KeyDataObfuscatorTest, UsersRecord) {
  for (const bool permissive : {false, true}) {
    FLAGS_is_key_data_obfuscation_permissive = permissive;
    const auto users = Parsed<quelby::UsersProto>(Clip("quelby_users", users_, "B"));
    const auto by_user = [](const auto& u) { return std::string(u.username()); };
    EXPECT_EQ(Names(users.user_vec(), by_user), (V{"bob", "bea"}));
    EXPECT_EQ(Names(users.group_vec(), kByName), (V{"g-shared", "g-b"}));
    EXPECT_EQ(Names(users.custom_role_vec(), kByName), V{"r-b"});
    EXPECT_EQ(Names(users.seeded_role_vec(), kByName), V{"s-b"});
    EXPECT_EQ(users.has_last_rid(), permissive);
    EXPECT_EQ(users.version(), permissive ? 3 : 1);
  }
}

TEST_F(KeyDataObfuscatorTest, ClusterConfigStrict) {
  const auto b = Parsed<ClusterConfigProto>(Clip("cluster_config", config_, "B"));
  EXPECT_EQ(Names(b.remote_cluster_vec(), kByName), V{"remote-b"});
  EXPECT_EQ(Names(b.zone_vec(), kByZone), (V{"zone-b1", "zone-b2"}));
  EXPECT_EQ(Names(b.swift_config_vec(), kByTenant), V{"B"});
  EXPECT_EQ(Names(b.view_box_vec(), kByName), V{"box-ab"});
  EXPECT_EQ(b.view_box_vec(0).tenant_id_vec_size(), 2);  // a shared box comes whole
  EXPECT_EQ(Names(b.vault_vec(), kByName), V{"vault-bc"});
  EXPECT_EQ(Names(b.idp_configuration().idp_service_vec(), kByName), V{"idp-b"});
  EXPECT_FALSE(b.idp_configuration().has_version());
  EXPECT_TRUE(b.ldap_config().enabled());
  ASSERT_EQ(b.ldap_config().provider_vec_size(), 1);
  EXPECT_EQ(b.ldap_config().provider_vec(0).tenant_id_vec(0), "B");
  EXPECT_EQ(Names(b.nis_config().nis_domain_provider_map(), kByKey), V{"nis-b"});
  EXPECT_EQ(Names(b.kerberos_config().kerberos_provider_map(), kByKey), V{"krb-b"});

  // VLAN 10 is A's but open to all tenants: B sees it with B's zones only.
  const auto by_tag = [](const auto& v) { return std::to_string(v.vlan_tag()); };
  EXPECT_EQ(Names(b.cluster_network_vec(), by_tag), (V{"10", "30", "40"}));
  EXPECT_EQ(Names(b.cluster_network_vec(0).zone_vec(), kByZone), V{"v10-b"});
  EXPECT_TRUE(b.cluster_network_vec(2).zone_vec().empty());

  EXPECT_EQ(b.cluster_id(), 7);
  EXPECT_EQ(b.cluster_incarnation_id(), 8);
  EXPECT_EQ(b.cluster_name(), "shared");
  EXPECT_TRUE(b.multi_tenancy_enabled());
  EXPECT_EQ(b.local_auth_domain_name(), "LOCAL");
  // Copied though the record lacks it.
  EXPECT_TRUE(b.has_winbind_krb5_locator_plugin_enabled());
  EXPECT_FALSE(b.winbind_krb5_locator_plugin_enabled());
  // No Active Directory settings in the record: present, with defaults.
  ASSERT_TRUE(b.has_active_directory_config());
  EXPECT_TRUE(b.active_directory_config().has_enabled());
  EXPECT_FALSE(b.active_directory_config().enabled());
  EXPECT_FALSE(b.active_directory_config().disable_smb_auth());
  EXPECT_TRUE(b.active_directory_config().provider_vec().empty());
  // Everything else is absent.
  EXPECT_FALSE(b.has_tier_shuffle_threshold_pct());
  EXPECT_TRUE(b.ntp_server_vec().empty());

  // A shares box-ab with B and keeps VLAN 20, which B does not see.
  const auto a = Parsed<ClusterConfigProto>(Clip("cluster_config", config_, "A"));
  EXPECT_EQ(Names(a.view_box_vec(), kByName), V{"box-ab"});
  EXPECT_EQ(Names(a.cluster_network_vec(), by_tag), (V{"10", "20", "40"}));
  EXPECT_EQ(Names(a.cluster_network_vec(0).zone_vec(), kByZone), V{"v10-a"});
}

TEST_F(KeyDataObfuscatorTest, ClusterConfigPermissive) {
  FLAGS_is_key_data_obfuscation_permissive = true;
  const auto b = Parsed<ClusterConfigProto>(Clip("cluster_config", config_, "B"));
  EXPECT_EQ(b.tier_shuffle_threshold_pct(), 20);
  EXPECT_EQ(b.ntp_server_vec_size(), 1);
  EXPECT_EQ(b.idp_configuration().version(), 4);
  // The tenant-scoped lists are replaced by their clipped forms.
  EXPECT_EQ(Names(b.zone_vec(), kByZone), (V{"zone-b1", "zone-b2"}));
  EXPECT_EQ(Names(b.view_box_vec(), kByName), V{"box-ab"});
  EXPECT_EQ(Names(b.nis_config().nis_domain_provider_map(), kByKey), V{"nis-b"});
  EXPECT_EQ(b.cluster_network_vec_size(), 3);
}

// A stored value that is not a record of its kind reaches the tenant empty.
TEST_F(KeyDataObfuscatorTest, UnparsableValueBecomesEmpty) {
  for (const char* key : {"cluster_config", "quelby_tenants", "quelby_users"}) {
    EXPECT_EQ(Clip(key, "\xff\xff\xff", "B"), "") << key;
  }
  // Missing required fields do not parse either.
  quelby::Tenants partial;
  partial.add_tenant_vec()->set_tenant_id("B");
  EXPECT_EQ(Clip("quelby_tenants", partial.SerializePartialAsString(), "B"), "");
  // The empty value is a valid, empty tenants list: it stays empty.
  EXPECT_EQ(Clip("quelby_tenants", "", "B"), "");
}

// The records' secrets stay out of the log, also at full verbosity and when
// a value does not parse.
TEST_F(KeyDataObfuscatorTest, LogsNoSecret) {
  FLAGS_v = 9;
  testing::LogCapture log;
  Clip("quelby_users", users_, "B");
  Clip("quelby_users", users_ + "\xff", "B");
  EXPECT_NE(log.text().find("Full quelby_users: "), std::string::npos);
  EXPECT_NE(log.text().find("Failed to parse quelby_users"), std::string::npos);
  EXPECT_EQ(log.text().find("hash-of-bob"), std::string::npos) << log.text();
}

TEST_F(KeyDataObfuscatorTest, Notifications) {
  stub::ClientNotification n;
  auto* watch = n.mutable_key_watch_notification();
  watch->set_key("quelby_tenants");
  watch->set_version(3);
  watch->set_value(tenants_);
  KeyDataObfuscator::MaybeClipKeyData(&n, "C");
  EXPECT_EQ(Names(Parsed<quelby::Tenants>(watch->value()).tenant_vec(), kByName), V{"gamma"});

  // A deletion carries no value and keeps none.
  watch->clear_value();
  KeyDataObfuscator::MaybeClipKeyData(&n, "C");
  EXPECT_FALSE(watch->has_value());

  stub::ClientNotification lock;
  lock.mutable_lock_acquired_notifications()->set_lock_name("l");
  lock.mutable_lock_acquired_notifications()->set_sequencer(1);
  const std::string before = lock.SerializeAsString();
  KeyDataObfuscator::MaybeClipKeyData(&lock, "C");
  EXPECT_EQ(lock.SerializeAsString(), before);
}

TEST_F(KeyDataObfuscatorTest, TenantIsTheSessionRecords) {
  SessionRecord session;
  EXPECT_FALSE(KeyDataObfuscator::IsTenantClient(session));
  session.set_tenant_id("B");
  EXPECT_TRUE(KeyDataObfuscator::IsTenantClient(session));
  EXPECT_EQ(KeyDataObfuscator::TenantOf(session), "B");
}

}  // namespace
}  // namespace tarvex::zentor::server
