// The network, support-service and system-service schemas of the
// configuration package, field by field against the compiled descriptors:
// numbers, labels, types and the defaults an unset field reads.
#include <gtest/gtest.h>

#include "configs/cluster_network.pb.h"
#include "configs/node_network.pb.h"
#include "configs/support_service_config.pb.h"
#include "configs/system_service.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::configs {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// The expected schemas, one entry per message with its fully qualified name. A field row gives
// name, number, label, type and default; message and enum types are written without the package,
// as in "BgpConfig.Instance". The numbers are spelled out because they identify fields in
// serialized data and need not be consecutive: SystemServiceInfoProto goes from 5 to 7, and
// SystemServiceProtoVec from 2 to 4. Renumbering a field would make stored messages unreadable for
// it, so a mismatch here deserves a look at existing data before the row is changed.
const MessageRows kMessages[] = {
    {"tarvex.configs.BgpConfig",
     {
         {"instances", 1, "repeated", "BgpConfig.Instance", ""},
         {"shutdown", 2, "optional", "bool", "false"},
     }},
    {"tarvex.configs.BgpConfig.Network",
     {
         {"destination", 1, "optional", "Subnet", ""},
     }},
    {"tarvex.configs.BgpConfig.Peer",
     {
         {"address_or_tag", 1, "optional", "string", ""},
         {"bgp_multihop", 2, "optional", "bool", ""},
         {"description", 3, "optional", "string", ""},
         {"remote_as", 4, "optional", "uint32", ""},
         {"peer_group", 5, "optional", "string", ""},
         {"keepalive_interval", 6, "optional", "int32", ""},
         {"hold_timer", 7, "optional", "int32", ""},
         {"shutdown", 8, "optional", "bool", "false"},
         {"export_match_interfaces", 9, "repeated", "string", ""},
     }},
    {"tarvex.configs.BgpConfig.Instance",
     {
         {"local_as", 1, "optional", "uint32", ""},
         {"router_id", 2, "optional", "string", ""},
         {"networks", 3, "repeated", "BgpConfig.Network", ""},
         {"peers", 4, "repeated", "BgpConfig.Peer", ""},
         {"keepalive_interval", 5, "optional", "int32", "3"},
         {"hold_timer", 6, "optional", "int32", "15"},
         {"shutdown", 7, "optional", "bool", "false"},
         {"redistribute_connected", 8, "optional", "bool", "true"},
     }},
    {"tarvex.configs.ZoneProperties",
     {
         {"primary_subnet", 1, "optional", "Subnet", ""},
         {"route_vec", 2, "repeated", "RouteConfig", ""},
     }},
    {"tarvex.configs.DnsProperties",
     {
         {"dns_server_vec", 1, "repeated", "string", ""},
     }},
    {"tarvex.configs.RouteConfig",
     {
         {"dest_network", 1, "optional", "Subnet", ""},
         {"next_hop", 2, "optional", "string", ""},
         {"interface_group", 3, "optional", "string", ""},
         {"source_ip", 4, "optional", "string", ""},
         {"mtu", 5, "optional", "int32", ""},
         {"description", 6, "optional", "string", ""},
         {"adv_mss", 7, "optional", "int32", ""},
     }},
    {"tarvex.configs.NodeGroup",
     {
         {"id", 1, "optional", "int32", ""},
         {"name", 2, "optional", "string", ""},
         {"type", 3, "optional", "GroupType", ""},
         {"node_ids", 4, "repeated", "int64", ""},
         {"zone", 5, "optional", "ZoneProperties", ""},
         {"dns", 6, "optional", "DnsProperties", ""},
         {"bgp_config", 7, "optional", "BgpConfig", ""},
     }},
    {"tarvex.configs.NodeNetworkProto",
     {
         {"id", 1, "optional", "int64", ""},
         {"bgp_config", 2, "optional", "BgpConfig", ""},
     }},
    {"tarvex.configs.ClusterNetworkProto",
     {
         {"cluster_network_config_zentor_key", 1, "optional", "string", "cluster_network_config"},
         {"node_group_vec", 2, "repeated", "NodeGroup", ""},
         {"node_network_vec", 3, "repeated", "NodeNetworkProto", ""},
         {"sysctl_settings", 4, "optional", "ClusterNetworkProto.sysctl_setting_conf", ""},
     }},
    {"tarvex.configs.TeleportConfigProto",
     {
         {"node_proxy_config", 1, "optional", "TeleportConfigProto.NodeProxyConfiguration", ""},
         {"session_recording", 2, "optional", "bool", "true"},
     }},
    {"tarvex.configs.TeleportConfigProto.AuthenticationService",
     {
         {"cluster_name", 1, "optional", "string", ""},
         {"listen_port", 2, "optional", "int32", "3025"},
     }},
    {"tarvex.configs.TeleportConfigProto.ProxyService",
     {
         {"listen_port", 1, "optional", "int32", "3023"},
         {"web_listen_port", 2, "optional", "int32", "3080"},
         {"tunnel_listen_port", 3, "optional", "int32", "3024"},
     }},
    {"tarvex.configs.TeleportConfigProto.NodeProxyConfiguration",
     {
         {"token", 1, "optional", "bytes", ""},
         {"ca_pin", 2, "optional", "string", ""},
         {"auth_servers", 3, "repeated", "string", ""},
         {"auth_service", 4, "optional", "TeleportConfigProto.AuthenticationService", ""},
         {"proxy_service", 5, "optional", "TeleportConfigProto.ProxyService", ""},
     }},
    {"tarvex.configs.SupportServerV2Config",
     {
         {"vendor", 1, "required", "SupportServiceVendor", ""},
         {"teleport_config", 2, "optional", "TeleportConfigProto", ""},
     }},
    {"tarvex.configs.SystemServiceInfoProto",
     {
         {"service_name", 1, "optional", "string", ""},
         {"app_uid", 2, "optional", "int64", ""},
         {"qos", 3, "optional", "string", ""},
         {"max_replicas", 4, "optional", "string", ""},
         {"min_replicas", 5, "optional", "string", ""},
         {"cpu_millicore", 7, "optional", "int32", ""},
         {"memory_mb", 8, "optional", "int32", ""},
         {"enabled", 9, "optional", "bool", "true"},
         {"required_services", 10, "repeated", "string", ""},
         {"resource_pool", 11, "optional", "ResourcePool", "kSystemApps"},
     }},
    {"tarvex.configs.SystemServiceProtoVec",
     {
         {"system_services", 1, "repeated", "SystemServiceInfoProto", ""},
         {"version", 2, "optional", "int32", "-1"},
         {"system_service_enabled", 4, "optional", "bool", "true"},
     }},
};

// Compares the compiled schemas with kMessages, so an edit to a listed field's number, label, type
// or default has to be made in both places. Defaults matter as much as numbers: an unset field
// takes its value from the reader's schema, so changing the default 15 of hold_timer in
// BgpConfig.Instance would change what existing messages without that field mean. The same field
// in BgpConfig.Peer lists no default, so the two must not be aligned by mistake.
TEST(ConfigSchemaFields, NumbersLabelsTypesAndDefaults) {
  // Each schema's code is linked, which puts its file into the generated pool.
  ASSERT_NE(NodeNetworkProto::descriptor(), nullptr);
  // The calls to descriptor() are what matter here: they refer to the generated code, so the
  // linker cannot drop it as unused. ASSERT ends the test before the table is walked if a
  // descriptor is absent.
  ASSERT_NE(ClusterNetworkProto::descriptor(), nullptr);
  ASSERT_NE(TeleportConfigProto::descriptor(), nullptr);
  ASSERT_NE(SystemServiceProtoVec::descriptor(), nullptr);
  // Nested messages such as BgpConfig.Peer have entries of their own in the table, because the row
  // of a field that uses one names only its type. A new message is covered once it has an entry;
  // if it comes from another schema file, that file's code must be referred to above as well.
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

}  // namespace
}  // namespace tarvex::configs
