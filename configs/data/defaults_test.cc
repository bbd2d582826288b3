// Upgrade-time defaults, the support channel, NTP master keys and the
// default QoS principals.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <set>

#include "configs/data/cluster_config.h"
#include "configs/data/flags.h"
#include "configs/data/test_fixture.h"
#include "util/cryptoutils/cryptoutils.h"
#include "util/goflag/goflag.h"
#include "util/utils/aes_util.h"
#include "util/utils/setup.h"
#include "util/utils/version_util.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::ParseText;

std::string StdBase64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(n);
  return out;
}

void SetFlag(const std::string& name, const std::string& value) {
  RegisterConfigDataFlags();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set(name, value, &err)) << err;
}

TEST(DefaultsTest, SecondRunChangesOnlyTopicsAndForeignSupportHosts) {
  auto proto = LoadFixture();
  proto->mutable_support_server_v2()->set_reverse_tunnel_hostname("elsewhere.example.com");
  auto c = NewClusterConfig(proto, 1);
  c->MaybeInitializeOtherConfigs(true);
  ClusterConfigProto first = *proto;
  c->UpdateClusterAuditRecordsRetentionPeriod(30);
  proto->mutable_support_server_v2()->set_reverse_tunnel_hostname("elsewhere.example.com");
  c->MaybeInitializeOtherConfigs(true);
  EXPECT_EQ(proto->SerializeAsString(), first.SerializeAsString());
  // The fixture holds defaults 1 and 2: 3 to 32 are filed, 0 (below them) is not.
  EXPECT_EQ(proto->qos_principal_map_size(), 32);
  EXPECT_EQ(proto->qos_mapping_vec_size(), 12);
  EXPECT_EQ(proto->qos_principal_workload_vec_size(), 5);
  EXPECT_TRUE(proto->has_plimb_config());
  EXPECT_TRUE(proto->has_gorsk_config());
}

TEST(DefaultsTest, WithoutUpgradedNodesTheSupportChannelAndQosStay) {
  auto proto = ParseText("");
  NewClusterConfig(proto, 1)->MaybeInitializeOtherConfigs(false);
  EXPECT_FALSE(proto->has_support_server());
  EXPECT_EQ(proto->qos_principal_map_size(), 0);
  EXPECT_TRUE(proto->has_cluster_audit_logging_config());
  EXPECT_EQ(proto->topic_to_metadata_map_size(), 3);
}

TEST(DefaultsTest, NewSupportServerGetsTheDecodedKeyDisabled) {
  auto [envelope, err] = util::utils::AesEncrypt(util::cryptoutils::Dk(), "first-gen-key", util::utils::kAesCBC);
  ASSERT_FALSE(err) << err.Message();
  SetFlag("support_server_reverse_tunnel_key", StdBase64(envelope));
  auto proto = ParseText("");
  NewClusterConfig(proto, 1)->MaybeDisableReverseTunnel();
  const auto& s = proto->support_server();
  EXPECT_FALSE(s.enable_reverse_tunnel());
  EXPECT_TRUE(s.has_enable_reverse_tunnel());
  EXPECT_EQ(s.reverse_tunnel_key(), "first-gen-key");
  EXPECT_EQ(s.reverse_tunnel_username(), "rtuser");
  EXPECT_EQ(s.reverse_tunnel_hostname(), "rt.support.tarvex.com");
  EXPECT_EQ(s.reverse_tunnel_port(), 22);
  EXPECT_TRUE(s.has_end_timestamp_msecs());
  SetFlag("support_server_reverse_tunnel_key", "");
}

TEST(DefaultsTest, DeORtKeyRefusesWhatDoesNotDecode) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DeORtKey("not*base64"), "");
  EXPECT_EQ(DeORtKey(StdBase64("plainly not an envelope")), "");
  EXPECT_EQ(DeORtKey(""), "");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("not*base64"), std::string::npos);
  EXPECT_EQ(log.find("plainly"), std::string::npos);
}

TEST(DefaultsTest, SupportChannelCases) {
  int64_t before = util::utils::CurrentTimeInMillis();
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const ClusterConfigProto&)> check;
  } cases[] = {
      {"enabled forever gets one day", "support_server { reverse_tunnel_key: 'k' enable_reverse_tunnel: true }",
       [&](const ClusterConfigProto& m) {
         EXPECT_GE(m.support_server().end_timestamp_msecs(), before + 86400000);
         EXPECT_LE(m.support_server().end_timestamp_msecs(), util::utils::CurrentTimeInMillis() + 86400000);
       }},
      {"end time kept",
       "support_server { reverse_tunnel_key: 'k' enable_reverse_tunnel: true end_timestamp_msecs: 5 }",
       [](const ClusterConfigProto& m) { EXPECT_EQ(m.support_server().end_timestamp_msecs(), 5); }},
      {"disabled untouched", "support_server { reverse_tunnel_key: 'k' enable_reverse_tunnel: false }",
       [](const ClusterConfigProto& m) { EXPECT_FALSE(m.support_server().has_end_timestamp_msecs()); }},
      {"known v2 host, port 3024",
       "support_server_v2 { reverse_tunnel_key: 'k' reverse_tunnel_hostname: 'support-v2-sandbox.tarvex.com' "
       "reverse_tunnel_port: 3024 authorized_users { name: 'u' public_ssh_key: 'p' added_timestamp_msecs: 1 } }",
       [](const ClusterConfigProto& m) {
         EXPECT_EQ(m.support_server_v2().reverse_tunnel_port(), 443);
         EXPECT_EQ(m.support_server_v2().reverse_tunnel_key(), "k");
         EXPECT_EQ(m.support_server_v2().authorized_users_size(), 1);
       }},
      {"known v2 host, port 22",
       "support_server_v2 { reverse_tunnel_key: 'k' reverse_tunnel_hostname: 'support-v2.tarvex.com' "
       "reverse_tunnel_port: 22 }",
       [](const ClusterConfigProto& m) { EXPECT_EQ(m.support_server_v2().reverse_tunnel_port(), 22); }},
      {"known v2 host, no port",
       "support_server_v2 { reverse_tunnel_key: 'k' reverse_tunnel_hostname: 'support-v2-test.tarvex.com' }",
       [](const ClusterConfigProto& m) { EXPECT_FALSE(m.support_server_v2().has_reverse_tunnel_port()); }},
      {"foreign v2 host replaced",
       "support_server_v2 { reverse_tunnel_key: 'old' reverse_tunnel_hostname: 'x.example.com' "
       "enable_reverse_tunnel: true authorized_users { name: 'u' public_ssh_key: 'p' added_timestamp_msecs: 1 } }",
       [](const ClusterConfigProto& m) {
         const auto& s = m.support_server_v2();
         EXPECT_FALSE(s.enable_reverse_tunnel());
         EXPECT_EQ(s.reverse_tunnel_key(), "");
         EXPECT_EQ(s.reverse_tunnel_hostname(), "support-v2.tarvex.com");
         EXPECT_EQ(s.reverse_tunnel_port(), 443);
         EXPECT_EQ(s.reverse_tunnel_username(), "rtuser");
         EXPECT_EQ(s.end_timestamp_msecs(), 0);
         EXPECT_EQ(s.authorized_users_size(), 0);
       }},
      {"absent v2 host (schema default) replaced",
       "support_server_v2 { reverse_tunnel_key: 'old' }",
       [](const ClusterConfigProto& m) { EXPECT_EQ(m.support_server_v2().reverse_tunnel_key(), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto proto = ParseText(c.text);
    NewClusterConfig(proto, 1)->MaybeDisableReverseTunnel();
    c.check(*proto);
  }
}

TEST(DefaultsTest, AuditIdpAndZqk) {
  auto proto = ParseText(R"(
      cluster_audit_logging_config { audit_tag: "mine" }
      idp_configuration { idp_service_vec { name: "okta" } idp_service_vec { name: "x" domain: "" sign_request: true } })");
  auto c = NewClusterConfig(proto, 1);
  c->MaybeInitializeOtherConfigs(false);
  EXPECT_EQ(proto->cluster_audit_logging_config().ByteSizeLong(),
            ParseText("cluster_audit_logging_config { audit_tag: 'mine' }")->cluster_audit_logging_config().ByteSizeLong());
  const auto& filer = proto->filer_audit_logging_config();
  EXPECT_FALSE(filer.audit_logging_enabled());
  EXPECT_EQ(filer.retention_period_days(), 90);
  EXPECT_EQ(filer.audit_tag(), "filesystem_audit");
  EXPECT_EQ(proto->idp_configuration().idp_service_vec(0).domain(), "okta");
  EXPECT_TRUE(proto->idp_configuration().idp_service_vec(0).has_sign_request());
  EXPECT_EQ(proto->idp_configuration().idp_service_vec(1).domain(), "");
  EXPECT_TRUE(proto->idp_configuration().idp_service_vec(1).sign_request());
  EXPECT_TRUE(proto->zqk_config().has_enable_zqk());
  EXPECT_FALSE(proto->zqk_config().is_app_mode());
}

TEST(DefaultsTest, TopicMetadata) {
  auto proto = ParseText(R"(
      topic_to_metadata_map { key: "a" } topic_to_metadata_map { key: "b" } topic_to_metadata_map { key: "c" }
      topic_to_metadata_map { key: "d" } topic_to_metadata_map { key: "e" })");
  auto c = NewClusterConfig(proto, 1);
  c->PopulateTopicToMetadataMap();
  ASSERT_EQ(proto->topic_to_metadata_map_size(), 3);
  const char* keys[] = {"cluster_audit_records", "filer_audit_records", "morvane_changelogs"};
  int64_t groups[] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(proto->topic_to_metadata_map(i).key(), keys[i]);
    EXPECT_EQ(proto->topic_to_metadata_map(i).value().consumer_groups().id_vec(0), groups[i]);
    EXPECT_FALSE(proto->topic_to_metadata_map(i).value().has_record_retention_period_usecs());
  }
  for (auto [days, usecs] : {std::pair<int, int64_t>{90, 7776000000000}, {0, 0}, {-1, -86400000000}}) {
    c->UpdateClusterAuditRecordsRetentionPeriod(days);
    EXPECT_EQ(proto->topic_to_metadata_map(0).value().record_retention_period_usecs(), usecs);
    EXPECT_FALSE(proto->topic_to_metadata_map(1).value().has_record_retention_period_usecs());
  }
}

TEST(DefaultsTest, NtpMasterKey) {
  struct Case {
    const char* name;
    std::string text;
    bool tried;
    int32_t id;  // 0: unchanged
  } cases[] = {
      {"no keys", "", true, 65534},
      {"server keys 65534 and 3", "ntp_server_auth_keys_vec { ntp_server_auth_key_id: 65534 } "
                                  "ntp_server_auth_keys_vec { ntp_server_auth_key_id: 3 }",
       true, 65533},
      {"master clashes",
       "ntp_settings { master_auth_info { ntp_server_auth_key_id: 65533 ntp_server_auth_key_value: 'old' } } "
       "ntp_server_auth_keys_vec { ntp_server_auth_key_id: 65533 }",
       true, 65534},
      {"no clash",
       "ntp_settings { master_auth_info { ntp_server_auth_key_id: 65534 ntp_server_auth_key_value: 'old' } } "
       "ntp_server_auth_keys_vec { ntp_server_auth_key_id: 1 } ntp_server_auth_keys_vec { ntp_server_auth_key_id: 2 }",
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto proto = ParseText(c.text);
    std::string before = proto->ntp_settings().master_auth_info().ntp_server_auth_key_value();
    auto [tried, err] = NewClusterConfig(proto, 1)->CheckAndUpdateNTPMasterAuth();
    EXPECT_FALSE(err);
    EXPECT_EQ(tried, c.tried);
    const auto& info = proto->ntp_settings().master_auth_info();
    if (c.id == 0) {
      EXPECT_EQ(info.ntp_server_auth_key_value(), before);
      continue;
    }
    EXPECT_EQ(info.ntp_server_auth_key_id(), c.id);
    EXPECT_EQ(info.ntp_server(), "ntp-master");
    EXPECT_EQ(info.ntp_server_auth_key_value().size(), 40u);
    EXPECT_NE(info.ntp_server_auth_key_value(), before);
  }
  EXPECT_EQ(NewClusterConfig(nullptr, 1)->getLargestFreeNTPKeyID().first, 65534);
}

TEST(DefaultsTest, RegisteredFlashBlades) {
  auto c = NewClusterConfig(ParseText(R"(
      flash_blade_registration_vec { management_address: "a" api_token: "t" }
      flash_blade_registration_vec { management_address: "b" api_token: "" }
      flash_blade_registration_vec { api_token: "t" })"), 1);
  auto fbs = c->GetRegisteredFlashBladeInfo();
  ASSERT_EQ(fbs.size(), 1u);
  EXPECT_EQ(fbs[0], &c->GetProto()->flash_blade_registration_vec(0));
  EXPECT_TRUE(NewClusterConfig(nullptr, 1)->GetRegisteredFlashBladeInfo().empty());
}

TEST(StorageTiersTest, InitializeKeepsLikeNamedTiersAndFillsLists) {
  auto proto = ParseText(R"(
      storage_tier_vec { name: "SATA-HDD" tier_rebalance_delay_secs: 5 disk_bandwidth_MBps: 9 }
      storage_tier_vec { name: "RESERVED" }
      storage_tier_vec { name: "PCIeSSD" disk_bandwidth_MBps: 1 }
      rindle_slower_storage_tier_vec: 1
      calvex_storage_tier_vec: 2)");
  auto c = NewClusterConfig(proto, 1);
  c->InitializeStorageTierInfo(false, true, true);
  ASSERT_EQ(proto->storage_tier_vec_size(), 4);
  const char* names[] = {"PCIeSSD", "SATA-SSD", "SATA-HDD", "CLOUD"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(proto->storage_tier_vec(i).name(), names[i]);
  const auto& ssd = proto->storage_tier_vec(0);
  EXPECT_EQ(ssd.disk_bandwidth_mbps(), 750);
  EXPECT_EQ(ssd.tier_rebalance_delay_secs(), 900);
  EXPECT_EQ(ssd.hardware_encryption_level(), ClusterConfigProto::kEncryptionStrong);
  EXPECT_TRUE(ssd.allow_double_encryption());
  const auto& hdd = proto->storage_tier_vec(2);
  EXPECT_EQ(hdd.tier_rebalance_delay_secs(), 5);
  EXPECT_EQ(hdd.disk_bandwidth_mbps(), 9);
  EXPECT_EQ(hdd.down_waterfall_threshold_pct(), 80);
  const auto& cloud = proto->storage_tier_vec(3);
  EXPECT_EQ(cloud.admission_control_threshold(), 65);
  EXPECT_FALSE(cloud.content_modification_allowed());
  EXPECT_EQ(cloud.min_encryption_level(), ClusterConfigProto::kEncryptionStrong);
  EXPECT_FALSE(cloud.has_hardware_encryption_capability());
  EXPECT_EQ(std::vector<int>(proto->rindle_slower_storage_tier_vec().begin(),
                             proto->rindle_slower_storage_tier_vec().end()),
            (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(proto->calvex_storage_tier_vec_size(), 1);
  EXPECT_EQ(proto->ospryn_storage_tier_vec(0), 2);
#pragma GCC diagnostic push
// Deprecated field: the old field is what this test reads.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  EXPECT_EQ(proto->sequential_io_preference_index(), 2);
#pragma GCC diagnostic pop
  // The tier lookups follow the new records.
  EXPECT_EQ(c->StorageTierMap().at("CLOUD"), &proto->storage_tier_vec(3));
  EXPECT_EQ(c->GetStorageTierByDiskType(1), &proto->storage_tier_vec(1));
  EXPECT_EQ(ConvertDiskTypeToString(4), "RESERVED");
  EXPECT_THROW(ConvertDiskTypeToString(5), util::utils::FatalError);
  EXPECT_THROW(NewClusterConfig(nullptr, 1)->GetStorageTiers(), util::utils::FatalError);
}

TEST(StorageTiersTest, SoftwareEncryptionOnly) {
  auto proto = ParseText("");
  NewClusterConfig(proto, 1)->InitializeStorageTierInfo(true, true, false);
  const auto& ssd = proto->storage_tier_vec(1);
  EXPECT_EQ(ssd.min_encryption_level(), ClusterConfigProto::kEncryptionStrong);
  EXPECT_FALSE(ssd.has_hardware_encryption_level());
  EXPECT_FALSE(ssd.has_hardware_encryption_capability());
}

TEST(StorageTiersTest, LookupByDiskType) {
  auto c = NewClusterConfig(ParseText(R"(storage_tier_vec { name: "pcieSSD" } storage_tier_vec { name: "RESERVED" })"), 1);
  EXPECT_EQ(c->GetStorageTierByDiskType(0), nullptr);  // names match with case
  EXPECT_EQ(c->GetStorageTierByDiskType(4), &c->GetProto()->storage_tier_vec(1));
  c->InitializeStorageTierInfo(false, false, false);
  EXPECT_EQ(c->GetStorageTierByDiskType(4), nullptr);
  EXPECT_EQ(c->GetStorageTierByDiskType(3)->name(), "CLOUD");
  EXPECT_EQ(testing::RaisedFatal([&] { c->GetStorageTierByDiskType(7); }), "Invalid disk type.");
  EXPECT_EQ(testing::RaisedFatal([] { NewClusterConfig(nullptr, 1)->GetStorageTierByDiskType(7); }),
            "Config proto is nil");
}

TEST(QosTest, DefaultPrincipalsOnAnEmptyMap) {
  auto proto = ParseText("");
  auto c = NewClusterConfig(proto, 1);
  c->MaybeCreateDefaultQoSMappings();
  ASSERT_EQ(proto->qos_principal_map_size(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(proto->qos_principal_map(i).key(), i);
  const auto& testDev = proto->qos_principal_map(6).value();
  EXPECT_EQ(testDev.name(), "TestAndDev High");
  EXPECT_EQ(testDev.weight(), 320);
  EXPECT_EQ(testDev.workload_type(), "TestAndDev");
  EXPECT_EQ(testDev.max_minion_reserve_size(), 16777216);
  EXPECT_TRUE(testDev.should_populate_wcc_attribute());
  EXPECT_EQ(proto->qos_principal_map(12).value().weight(), 160);
  EXPECT_EQ(proto->qos_principal_map(24).value().app_marker_detection(), ClusterConfigProto_QoSPrincipal::kCommvault);
  EXPECT_FALSE(proto->qos_principal_map(13).value().tiering_enabled());
  EXPECT_EQ(proto->qos_principal_map(29).value().weight(), 50);
  ASSERT_EQ(proto->qos_mapping_vec_size(), 12);
  EXPECT_EQ(proto->qos_mapping_vec(0).principal_id(), 10);
  EXPECT_EQ(proto->qos_mapping_vec(11).qos_context().priority(), ClusterConfigProto_QoSPrincipal::kMedium);
  EXPECT_FALSE(proto->qos_mapping_vec(0).qos_context().has_view_box_id());
  EXPECT_EQ(proto->qos_principal_workload_vec(4).name(), "Filer");
  EXPECT_EQ(c->GetQoSPrincipalIndex(7), 7);
  EXPECT_EQ(c->GetQoSPrincipalIndex(99), -1);
  EXPECT_EQ(c->FindQoSPrincipalByName(std::string("Cloud Low")), c->FindQoSPrincipalById(29));
  EXPECT_EQ(c->FindQoSPrincipalById(std::nullopt), nullptr);
}

TEST(QosTest, ExistingPrincipalsKeepPriorityAndWeight) {
  auto proto = ParseText(R"(
      qos_principal_map { key: 0 value { id: 0 name: "Old" priority: 2 weight: 7 } }
      qos_principal_map { key: 40 value { id: 40 name: "Custom" priority: 1 weight: 1 } }
      initial_qos_principal_weights { backup: 99 })");
  auto c = NewClusterConfig(proto, 1);
  c->MaybeCreateDefaultQoSMappings();
  // 0 renamed in place, 1 to 32 appended after the custom entry.
  ASSERT_EQ(proto->qos_principal_map_size(), 34);
  const auto& zero = proto->qos_principal_map(0).value();
  EXPECT_EQ(zero.name(), "Critical");
  EXPECT_EQ(zero.priority(), 2);
  EXPECT_EQ(zero.weight(), 7);
  EXPECT_EQ(proto->qos_principal_map(1).key(), 40);
  EXPECT_EQ(proto->qos_principal_map(2).key(), 1);
  EXPECT_EQ(c->FindQoSPrincipalById(4)->weight(), 99);
}

TEST(QosTest, PrincipalsBelowTheHighestPresentIdAreNotFiled) {
  auto proto = ParseText("qos_principal_map { key: 31 value { id: 31 name: 'Cloud Critical' priority: 0 weight: 80 } }");
  NewClusterConfig(proto, 1)->MaybeCreateDefaultQoSMappings();
  ASSERT_EQ(proto->qos_principal_map_size(), 2);
  EXPECT_EQ(proto->qos_principal_map(1).key(), 32);
}

}  // namespace
}  // namespace tarvex::configs::data
