// Defaults of the configuration schemas as programs read them: through an
// empty record, and through an absent sub-record.
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/cluster_network.pb.h"
#include "configs/node_config.pb.h"
#include "configs/node_network.pb.h"
#include "configs/support_service_config.pb.h"
#include "configs/system_service.pb.h"

namespace tarvex::configs {
namespace {

// Reads a field by name through reflection, so deprecated fields need no
// deprecated accessor.
std::string Read(const google::protobuf::Message& m, const std::string& field) {
  const auto* fd = m.GetDescriptor()->FindFieldByName(field);
  EXPECT_NE(fd, nullptr) << field;
  if (!fd) return "";
  const auto* r = m.GetReflection();
  switch (fd->cpp_type()) {
    case google::protobuf::FieldDescriptor::CPPTYPE_STRING: return r->GetString(m, fd);
    case google::protobuf::FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(m, fd));
    case google::protobuf::FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(m, fd));
    case google::protobuf::FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(m, fd) ? "true" : "false";
    default: return "?";
  }
}

TEST(ConfigDefaults, EmptyAndAbsentRecordsReadTheDeclaredDefaults) {
  NodeConfigProto node;
  ClusterConfigProto cluster;
  // What a getter chain meets where a sub-record is missing.
  const auto& absent_instance = BgpConfig_Instance::default_instance();
  struct Case {
    const google::protobuf::Message& m;
    const char* field;
    const char* want;
  } cases[] = {
      {node, "data_dirpath", "/home/tarvex/data"},
      {node, "admin_rid", "1"},
      {node, "ephemeral_min_port", "32768"},
      {node, "socks_server_broker_listen_port_range", "15000-17000"},
      {node, "quelby_https_port", "443"},
      {node, "s3_grpc_port", "3002"},
      {node, "os_util_min_port", "100"},
      {node, "upgrade_check_dir_path", "/home_tarvex_data/pellix/upgrade_check"},
      {node, "support_tool_box_pkg_path", "/home_tarvex_data/pellix/upgrade_check/support-toolbox.tgz"},
      {node, "support_tool_box_pkg_dir", "/home_tarvex_data/pellix/upgrade_check/support_toolbox"},
      {cluster, "bonding_mode", "1"},
      {cluster.bulletin_board(), "current_operation", "1"},
      {cluster.internal_subnet(), "nfs_access", "2"},
      {cluster.network_config(), "cluster_network_config_zentor_key", "cluster_network_config"},
      {cluster.wendle_table_names(), "calvex_object_data", "calvex_objects"},
      {absent_instance, "keepalive_interval", "3"},
      {absent_instance, "hold_timer", "15"},
      {absent_instance, "redistribute_connected", "true"},
      {BgpConfig_Peer::default_instance(), "keepalive_interval", "0"},
      {NodeGroup::default_instance(), "type", "1"},
      {SystemServiceProtoVec::default_instance(), "version", "-1"},
      {TeleportConfigProto_ProxyService::default_instance(), "web_listen_port", "3080"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.m, c.field), c.want) << c.m.GetTypeName() << "." << c.field;
  EXPECT_EQ(node.GetDescriptor()->FindFieldByName("ephemeral_min_port")->number(), 32678);
  // Reading a default does not make the field present.
  EXPECT_EQ(node.ByteSizeLong(), 0u);
  EXPECT_FALSE(cluster.has_bulletin_board());
}

TEST(ConfigDefaults, EnumerationFieldsReadTheirFirstValueAndKeepUndeclaredNumbers) {
  ClusterConfigProto::ViewBox::AuxiliaryViewBoxInfo aux;
  EXPECT_EQ(aux.type(), ClusterConfigProto::ViewBox::AuxiliaryViewBoxInfo::kMetadataViewBox);
  ClusterConfigProto::NetworkInterface nic;
  EXPECT_EQ(nic.interface_role(), ClusterConfigProto::kInterfaceRoleSecondary);
  // The field is an int32, so a number the enumeration lacks survives the wire.
  nic.set_id(1);
  nic.set_interface_type(77);
  ClusterConfigProto::NetworkInterface back;
  ASSERT_TRUE(back.ParseFromString(nic.SerializeAsString()));
  EXPECT_EQ(back.interface_type(), 77);
}

// Storage domains: a policy, erasure coding and a view box read their
// declared defaults when empty or absent; unset stripes fail the check.
TEST(ConfigDefaults, StorageDomainRecords) {
  using CCP = ClusterConfigProto;
  const CCP::ViewBox& vb = CCP::ViewBox::default_instance();
  const CCP::StoragePolicy& sp = vb.storage_policy();  // absent
  struct Case {
    const google::protobuf::Message& m;
    const char* field;
    const char* want;
  } cases[] = {
      {sp, "min_dedup_chunk_size", "8192"},
      {sp, "max_dedup_chunk_size", "24576"},
      {sp, "non_dedup_chunk_size", "16384"},
      {sp, "replica_count", "2"},
      {sp, "defrag_chunk_file_threshold_pct", "85"},
      {sp, "defrag_chunk_file_delay_secs", "1800"},
      {sp, "chunkgroup_size", "65536"},
      {sp, "erasure_coded_chunkgroup_size", "131072"},
      {sp, "fixed_dedup_chunk_size", "65536"},
      {sp, "compression_level", "0"},
      {sp, "encryption_level", "0"},
      {sp, "deduplicate", "false"},
      {sp.ec_info(), "ec_algo", "1"},
      {vb, "brick_size", "262144"},
      {vb, "updated_brick_size", "0"},
      {vb, "treat_file_sync_as_data_sync", "true"},
      {vb, "dek_rotation_enabled", "true"},
      {vb, "down_waterfall_threshold_pct", "-1"},
      {vb, "cloud_domain_id", "-1"},
      {CCP::ViewBox::AuxiliaryViewBoxInfo::default_instance(), "type", "1"},
      {vb.physical_quota(), "hard_limit_bytes", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.m, c.field), c.want) << c.m.GetTypeName() << "." << c.field;
  EXPECT_FALSE(sp.has_ec_info());

  CCP cluster;
  CCP::ViewBox* box = cluster.add_view_box_vec();
  box->set_name("vb");
  box->set_id(5);
  box->set_cluster_partition_id(3);
  box->mutable_physical_quota();  // empty, yet present
  EXPECT_TRUE(box->IsInitialized());
  CCP::ViewBox back;
  ASSERT_TRUE(back.ParseFromString(box->SerializeAsString()));
  EXPECT_TRUE(back.has_physical_quota());
  box->mutable_storage_policy()->mutable_ec_info()->set_num_data_stripes(4);
  EXPECT_FALSE(box->IsInitialized());
  EXPECT_EQ(box->InitializationErrorString(), "storage_policy.ec_info.num_coded_stripes");
  EXPECT_NE(cluster.InitializationErrorString().find("view_box_vec[0].storage_policy.ec_info.num_coded_stripes"),
            std::string::npos);
  box->mutable_storage_policy()->mutable_ec_info()->set_num_coded_stripes(2);
  EXPECT_TRUE(box->IsInitialized());
}

}  // namespace
}  // namespace tarvex::configs
