// The cluster configuration's key-management, remote-cluster, service-setting
// and interface-group records, field by field against the compiled schema:
// numbers, labels, types and the defaults an unset field reads.
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::configs {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

const MessageRows kMessages[] = {
    // Key-management servers.
    {"tarvex.configs.ClusterConfigProto.KMSConfig",
     {
         {"type", 1, "required", "ClusterConfigProto.KMSConfig.Type", ""},
         {"version", 2, "required", "int32", ""},
         {"name", 3, "optional", "string", ""},
         {"aws", 4, "optional", "ClusterConfigProto.KMSConfig.Aws", ""},
         {"cryptsoft_kms", 5, "optional", "ClusterConfigProto.KMSConfig.CryptsoftKMS", ""},
         {"azure_kms", 11, "optional", "ClusterConfigProto.KMSConfig.Azure", ""},
         {"id", 6, "optional", "int64", ""},
         {"removal_state", 7, "optional", "ClusterConfigProto.RemovalState", ""},
         {"uploaded_key_id", 8, "optional", "int64", "-1"},
         {"usage_type", 9, "optional", "ClusterConfigProto.KMSConfig.UsageType", "kArchival"},
         {"ownership_context", 10, "optional", "ClusterConfigProto.OwnershipContext", "kOwnershipContextLocal"},
     }},
    {"tarvex.configs.ClusterConfigProto.KMSConfig.Aws",
     {
         {"amazon", 1, "required", "ClusterConfigProto.CloudCredentials.Amazon", ""},
         {"cmk_arn", 2, "optional", "bytes", ""},
         {"cmk_key_id", 3, "optional", "bytes", ""},
         {"cmk_alias", 4, "optional", "bytes", ""},
         {"verify_ssl", 5, "optional", "bool", ""},
         {"ca_certificate_path", 6, "optional", "bytes", ""},
         {"ca_certificate", 7, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.KMSConfig.CryptsoftKMS",
     {
         {"ip", 1, "required", "string", ""},
         {"port", 2, "required", "int32", ""},
         {"client_certificate", 3, "optional", "string", ""},
         {"client_key", 4, "optional", "string", ""},
         {"ca_trusted_certificate", 5, "optional", "string", ""},
         {"kmip_protocol", 6, "required", "string", ""},
         {"io_timeout", 7, "optional", "int32", "30"},
         {"encrypted_client_key", 8, "optional", "bytes", ""},
         {"additional_address_vec", 9, "repeated", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.KMSConfig.Azure",
     {
         {"owner", 1, "optional", "ClusterConfigProto.KMSConfig.Azure.VaultOwner", ""},
         {"tarvex_keyvault", 2, "optional", "ClusterConfigProto.KMSConfig.Azure.KeyVault", ""},
         {"customer_keyvault", 3, "optional", "ClusterConfigProto.KMSConfig.Azure.KeyVault", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.KMSConfig.Azure.KeyVault",
     {
         {"microsoft", 1, "required", "ClusterConfigProto.CloudCredentials.Microsoft", ""},
         {"keyvault_url", 2, "optional", "string", ""},
         {"key_name", 3, "optional", "string", ""},
         {"customer_secret_name", 4, "optional", "string", ""},
     }},
    // Remote clusters.
    {"tarvex.configs.ClusterConfigProto.RemoteCluster",
     {
         {"name", 1, "required", "string", ""},
         {"cluster_id", 2, "optional", "int64", ""},
         {"cluster_incarnation_id", 3, "optional", "int64", ""},
         {"is_stale", 4, "optional", "bool", ""},
         {"proxy_endpt_vec", 5, "repeated", "ClusterConfigProto.RemoteCluster.ProxyEndpt", ""},
         {"rate_limit_bytes_per_second", 6, "optional", "int64", ""},
         {"all_endpoints_reachable", 7, "optional", "bool", ""},
         {"view_box_map", 8, "repeated", "ClusterConfigProto.RemoteCluster.ViewBoxMapEntry", ""},
         {"user_name", 9, "optional", "string", ""},
         {"encrypted_password", 10, "optional", "bytes", ""},
         {"network_interface_id_vec", 11, "repeated", "int64", ""},
         {"cluster_endpoints", 12, "repeated", "string", ""},
         {"compression_enabled", 13, "optional", "bool", ""},
         {"key_encryption_key", 14, "optional", "bytes", ""},
         {"bw_limit", 15, "optional", "ClusterConfigProto.BandwidthLimit", ""},
         {"vlan_id", 16, "optional", "int32", ""},
         {"purpose_replication", 17, "optional", "bool", "true"},
         {"purpose_remote_access", 18, "optional", "bool", "false"},
         {"remote_access_credentials", 19, "optional", "ClusterConfigProto.RemoteCluster.QuelbyCredentials", ""},
         {"tenant_id", 20, "optional", "string", ""},
         {"remote_tenant_id", 21, "optional", "string", ""},
         {"vlan_interface_name", 22, "optional", "string", ""},
         {"interface_group_id", 23, "optional", "int32", ""},
         {"interface_group", 24, "optional", "string", ""},
         {"auto_registration", 25, "optional", "bool", ""},
         {"auto_sync_remote", 26, "optional", "bool", "false"},
         {"use_trevan_broker_channel", 27, "optional", "bool", ""},
         {"is_odp_pairing", 28, "optional", "bool", ""},
         {"multi_tenancy_enabled", 29, "optional", "bool", ""},
         {"tenant_viewbox_sharing_enabled", 30, "optional", "bool", ""},
         {"cluster_aes_encryption_mode", 31, "optional", "int32", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.RemoteCluster.ProxyEndpt",
     {
         {"ip", 1, "required", "string", ""},
         {"port", 2, "optional", "int32", ""},
         {"quelby_port", 3, "optional", "int32", "443"},
     }},
    {"tarvex.configs.ClusterConfigProto.RemoteCluster.RemoteViewBox",
     {
         {"view_box_id", 1, "required", "int64", ""},
         {"view_box_name", 2, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.RemoteCluster.ViewBoxMapEntry",
     {
         {"key", 1, "optional", "int64", ""},
         {"value", 2, "optional", "ClusterConfigProto.RemoteCluster.RemoteViewBox", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.RemoteCluster.QuelbyCredentials",
     {
         {"user_name", 1, "optional", "string", ""},
         {"user_domain", 2, "optional", "string", ""},
         {"encrypted_password", 3, "optional", "bytes", ""},
     }},
    // Time, mail, support tunnel, IPMI and agent settings.
    {"tarvex.configs.ClusterConfigProto.NTPSettings",
     {
         {"disable_master_slave_scheme", 1, "optional", "bool", ""},
         {"ntp_authentication_enabled", 2, "optional", "bool", "false"},
         {"master_auth_info", 3, "optional", "ClusterConfigProto.NTPAuthKeyInfo", ""},
         {"enable_master_slave_athentication", 4, "optional", "bool", "true"},
     }},
    {"tarvex.configs.ClusterConfigProto.SmtpServer",
     {
         {"server", 1, "required", "string", ""},
         {"port", 2, "required", "int32", ""},
         {"username", 3, "optional", "string", ""},
         {"password", 4, "optional", "bytes", ""},
         {"use_smtps", 5, "optional", "bool", ""},
         {"disable_smtp", 6, "optional", "bool", ""},
         {"sender_email_address", 7, "optional", "string", ""},
         {"domain_name", 8, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.SupportServer",
     {
         {"reverse_tunnel_hostname", 1, "optional", "string", "*"},  // the relay's deployment host name
         {"reverse_tunnel_username", 2, "optional", "string", "rtuser"},
         {"reverse_tunnel_key", 3, "required", "bytes", ""},
         {"enable_reverse_tunnel", 4, "optional", "bool", ""},
         {"reverse_tunnel_port", 5, "optional", "int64", "22"},
         {"end_timestamp_msecs", 6, "optional", "int64", "0"},
         {"authorized_users", 7, "repeated", "ClusterConfigProto.SupportServer.AuthorizedUser", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.SupportServer.AuthorizedUser",
     {
         {"name", 1, "required", "string", ""},
         {"public_ssh_key", 2, "required", "string", ""},
         {"added_timestamp_msecs", 3, "required", "int64", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.IpmiConfig",
     {
         {"subnet", 1, "required", "ClusterConfigProto.Subnet", ""},
         {"username", 2, "required", "string", ""},
         {"password", 3, "required", "bytes", ""},
         {"ipmi_gateway", 4, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.PlimbConfig",
     {
         {"auth_key", 1, "optional", "string", "4c9d2a7e-b316-4f58-9e02-7a1d6c3b8f45"},
         {"enable_automatic_polling", 2, "optional", "bool", "false"},
         {"automatic_pkg_download", 3, "optional", "bool", "false"},
     }},
    {"tarvex.configs.ClusterConfigProto.GorskConfig",
     {
         {"auth_key", 1, "optional", "string", ""},
         {"disable_agent", 2, "optional", "bool", "false"},
     }},
    // Interface groups and bonding.
    {"tarvex.configs.ClusterConfigProto.BondingOpts",
     {
         {"mode", 1, "optional", "ClusterConfigProto.BondingMode", "kActiveBackup"},
         {"xmit_hash_policy", 2, "optional", "ClusterConfigProto.XmitHashPolicy", "kXmitHashLayer3Plus4"},
         {"lacp_rate", 3, "optional", "ClusterConfigProto.LacpRate", "kLacpRateSlow"},
     }},
    {"tarvex.configs.ClusterConfigProto.NetworkParams",
     {
         {"mtu", 1, "optional", "int32", ""},
         {"bonding_mode", 2, "optional", "int32", ""},
         {"bonding_opts", 3, "optional", "ClusterConfigProto.BondingOpts", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.ProductModelInterfaceTuple",
     {
         {"product_model", 1, "optional", "ClusterConfigProto.ProductModel", ""},
         {"interface_name", 2, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.NodeInterfacePair",
     {
         {"node_id_vec", 1, "repeated", "int64", ""},
         {"interface_name", 2, "optional", "string", ""},
     }},
    {"tarvex.configs.ClusterConfigProto.InterfaceGroup",
     {
         {"id", 1, "optional", "int32", ""},
         {"name", 2, "optional", "string", ""},
         {"model_interface_vec", 3, "repeated", "ClusterConfigProto.ProductModelInterfaceTuple", ""},
         {"networkParams", 4, "optional", "ClusterConfigProto.NetworkParams", ""},
         {"node_interface_pairs", 5, "repeated", "ClusterConfigProto.NodeInterfacePair", ""},
         {"group_type", 6, "optional", "ClusterConfigProto.InterfaceGroupType", "kInterfaceGroupTypeBond"},
     }},
};

TEST(ClusterConfigSchemaFields, NumbersLabelsTypesAndDefaults) {
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

// What the defaults mean to a reader: an empty record reads them, writes
// nothing, and a record missing a required field does not encode.
TEST(ClusterConfigSchemaFields, EmptyRecordsReadTheDefaultsAndRequiredFieldsAreChecked) {
  ClusterConfigProto::KMSConfig kms;
  EXPECT_EQ(kms.type(), ClusterConfigProto::KMSConfig::kInternalKMS);
  EXPECT_EQ(kms.uploaded_key_id(), -1);
  EXPECT_EQ(ClusterConfigProto::KMSConfig::CryptsoftKMS().io_timeout(), 30);
  EXPECT_EQ(ClusterConfigProto::RemoteCluster::ProxyEndpt().quelby_port(), 443);
  EXPECT_TRUE(ClusterConfigProto::RemoteCluster().purpose_replication());
  EXPECT_TRUE(ClusterConfigProto::NTPSettings().enable_master_slave_athentication());
  EXPECT_EQ(ClusterConfigProto::SupportServer().reverse_tunnel_port(), 22);
  EXPECT_EQ(ClusterConfigProto::BondingOpts::default_instance().mode(), ClusterConfigProto::kActiveBackup);
  EXPECT_EQ(ClusterConfigProto::InterfaceGroup().group_type(), 1);
  EXPECT_EQ(kms.ByteSizeLong(), 0u);
  EXPECT_FALSE(kms.IsInitialized());
  kms.set_version(1);
  EXPECT_FALSE(kms.IsInitialized());
  kms.set_type(ClusterConfigProto::KMSConfig::kInternalKMS);
  EXPECT_TRUE(kms.IsInitialized());
  ClusterConfigProto::RemoteCluster rc;
  rc.set_name("peer");
  rc.add_proxy_endpt_vec();
  EXPECT_FALSE(rc.IsInitialized());  // a list element without its ip
}

}  // namespace
}  // namespace tarvex::configs
