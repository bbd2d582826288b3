/*
 * Pins the names derived from schemas, because a changed rule would change the JSON keys that
 * readers and writers agree on. One table runs plain schema names through the key rule. The other
 * cases look up descriptors of compiled-in messages and check type names, the enumeration behind
 * an int32 field, alias names and secret marks.
 */
#include "util/proto/names.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/cluster_logs.pb.h"
#include "configs/cluster_network.pb.h"
#include "configs/node_network.pb.h"

namespace util::proto {
namespace {

using tarvex::configs::ClusterConfigProto;

const google::protobuf::FieldDescriptor* Field(const google::protobuf::Descriptor* d, const char* name) {
  const auto* f = d->FindFieldByName(name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

TEST(WordRule, JsonKeysOfSchemaNames) {
  // At the end of node_active_ssh_private_key_md5sum, M takes the d, 5 stands alone and s opens a
  // new word, giving Md5Sum. In disk_bandwidth_MBps the underscore stays because M is not lower
  // case. In DEPRECATED_version only the first character is lowered, so the other capitals remain.
  struct {
    const char* schema;
    const char* key;
  } cases[] = {
      {"data_dirpath", "dataDirpath"},
      {"node_active_ssh_private_key_md5sum", "nodeActiveSshPrivateKeyMd5Sum"},
      {"c2s_cap_server_info", "c2SCapServerInfo"},
      {"s3object_snap_tree", "s3ObjectSnapTree"},
      {"disk_bandwidth_MBps", "diskBandwidth_MBps"},
      {"updated_realm_info_connector_params_pre_68", "updatedRealmInfoConnectorParamsPre_68"},
      {"ideal_segment_size_MB", "idealSegmentSize_MB"},
      {"ostrel_desirable_chunk_file_size_MB", "ostrelDesirableChunkFileSize_MB"},
      {"client_component_2_acl_mask_map", "clientComponent_2AclMaskMap"},
      {"_private", "xPrivate"},
      {"wwpn", "wwpn"},
      {"c2s_server_cap_info", "c2SServerCapInfo"},
      {"is_64_bit", "is_64Bit"},
      {"_key", "xKey"},
      {"DEPRECATED_version", "dEPRECATEDVersion"},
      {"snapshot_targets_DEPRECATED", "snapshotTargets_DEPRECATED"},
      {"key_DEPRECATED", "key_DEPRECATED"},
      {"support_user_put_2FA_uri", "supportUserPut_2FAUri"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonKeyOf(c.schema), c.key) << c.schema;
  EXPECT_EQ(WordRule("_private"), "XPrivate");
  EXPECT_EQ(FieldName(Field(ClusterConfigProto::descriptor(), "updated_realm_info_connector_params_pre_68")),
            "UpdatedRealmInfoConnectorParamsPre_68");
}

TEST(WordRule, RecordAndRegisteredNamesOfTypes) {
  EXPECT_EQ(RecordName(tarvex::configs::BgpConfig_Peer::descriptor()), "BgpConfig_Peer");
  // The underscore that joins the path parts goes through the word rule too: before the lower-case
  // s of sysctl_setting it is dropped, while BgpConfig_Peer keeps its own before P.
  EXPECT_EQ(RecordName(tarvex::configs::ClusterNetworkProto_sysctl_setting::descriptor()),
            "ClusterNetworkProtoSysctlSetting");
  EXPECT_EQ(RecordName(ClusterConfigProto::Bulletin::descriptor()->FindEnumTypeByName("ServiceName")),
            "ClusterConfigProto_Bulletin_ServiceName");
  const auto* token = ClusterConfigProto::descriptor()->FindEnumTypeByName("supportTokenVersion");
  EXPECT_EQ(RecordName(token), "ClusterConfigProtoSupportTokenVersion");
  EXPECT_EQ(RegisteredName(token), "tarvex.configs.ClusterConfigProtoSupportTokenVersion");
  EXPECT_EQ(RegisteredName(tarvex::configs::GroupType_descriptor()), "tarvex.configs.GroupType");
  // No package applies to this type, so the name has neither prefix nor dot.
  EXPECT_EQ(RegisteredName(ClusterLogsProto_Log_Type_descriptor()), "ClusterLogsProto_Log_Type");
}

TEST(WordRule, EnumerationFieldsNameTheirEnumeration) {
  const auto* subnet = ClusterConfigProto::Subnet::descriptor();
  // nfs_access is an int32 field whose enum_type option names the enumeration; netmask_bits is an
  // int32 without that option and gives null.
  const auto* access = EnumOf(Field(subnet, "nfs_access"));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->full_name(), "tarvex.configs.ClusterConfigProto.ProtocolAccessLevel");
  EXPECT_TRUE(WritesNames(access));
  EXPECT_EQ(EnumOf(Field(subnet, "netmask_bits")), nullptr);
  // This enumeration is written by number, which is why the golden JSON configuration has 2 for
  // ipPreference.
  EXPECT_FALSE(WritesNames(EnumOf(Field(ClusterConfigProto::descriptor(), "ip_preference"))));
  // Aliases: the name table keeps the first name of a number.
  const auto* level = ClusterConfigProto::StoragePolicy::descriptor()->FindEnumTypeByName("CompressionLevel");
  EXPECT_EQ(EnumString(level, 1), "kCompressionLow");
  // Lookup by name still finds the alias, so kCompressionLow and kCompressionSnappy both lead to
  // 1.
  EXPECT_EQ(level->FindValueByName("kCompressionSnappy")->number(), 1);
  EXPECT_EQ(EnumString(level, 500), "500");
}

TEST(WordRule, SecretFieldsAreMarked) {
  EXPECT_TRUE(IsSecret(Field(ClusterConfigProto::PlimbConfig::descriptor(), "auth_key")));
  EXPECT_TRUE(IsSecret(Field(ClusterConfigProto::NTPAuthKeyInfo::descriptor(), "ntp_server_auth_key_value")));
  EXPECT_FALSE(IsSecret(Field(ClusterConfigProto::NTPAuthKeyInfo::descriptor(), "ntp_server_auth_key_id")));
  // The plimb key keeps its declared default.
  EXPECT_EQ(ClusterConfigProto::PlimbConfig().auth_key(), "4c9d2a7e-b316-4f58-9e02-7a1d6c3b8f45");
}

}  // namespace
}  // namespace util::proto
