// Node interface addresses: the per-family address entries, the older
// single fields, and the local node's primary and secondary interfaces.
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "configs/data/interface_config.h"
#include "configs/data/test_fixture.h"

namespace tarvex::configs::data {
namespace {

using testing::LocalNodeForTest;
using testing::ParseText;
using testing::RaisedFatal;

NetworkInterface Iface(const std::string& text) {
  auto m = ParseText("node_vec { id: 1 node_interface_vec { id: 1 " + text + " } }");
  return m->node_vec(0).node_interface_vec(0);
}

std::string SubnetText(const ClusterSubnet* s) {
  if (s == nullptr) return "<none>";
  return s->ip() + "/" + std::to_string(GetSubnetMaskBits(s)) + (s->has_gateway() ? " gw " + s->gateway() : "");
}

TEST(InterfaceConfigTest, ReadersTakeTheFamilysEntryOrTheOlderField) {
  struct Case {
    const char* name;
    std::string iface;
    bool ip6;
    std::string ip, subnet, gateway, log;
  } cases[] = {
      {"older ip wins for IPv4",
       "deprecated_ip: '10.1.1.5' ip_config_vec { ip: '10.1.1.6' subnet { ip: '10.1.0.0' netmask_bits: 16 } "
       "gateway: '10.1.1.1' }",
       false, "10.1.1.5", "10.1.0.0/16", "10.1.1.1", "Returning old Ip"},
      {"older ip ignored for IPv6", "deprecated_ip: '10.1.1.5' ip_config_vec { ip: '10.1.1.6' }", true, "", "<none>",
       "", "Subnet not found. Ipv6 true"},
      {"empty older ip is present", "deprecated_ip: '' ip_config_vec { ip: '10.1.1.6' }", false, "", "<none>", "",
       "Returning old Ip"},
      {"older subnet and gateway",
       "deprecated_subnet { ip: '10.9.0.0' netmask_ip4: '255.255.0.0' } deprecated_gateway: '10.9.0.1' "
       "ip_config_vec { ip: '10.1.1.6' subnet { ip: '10.1.0.0' netmask_bits: 16 } gateway: '10.1.1.1' }",
       false, "10.1.1.6", "10.9.0.0/16", "10.9.0.1", "Returning old gateway"},
      {"IPv4 entry after an IPv6 one",
       "ip_config_vec { ip: 'fd00::5' subnet { ip: 'fd00::' netmask_bits: 64 } gateway: 'fd00::1' } "
       "ip_config_vec { ip: '10.1.1.6' gateway: '10.1.1.1' }",
       false, "10.1.1.6", "<none>", "10.1.1.1", ""},
      {"IPv6 entry before an IPv4 one",
       "ip_config_vec { ip: 'fd00::5' subnet { ip: 'fd00::' netmask_bits: 64 } gateway: 'fd00::1' } "
       "ip_config_vec { ip: '10.1.1.6' gateway: '10.1.1.1' }",
       true, "fd00::5", "fd00::/64", "fd00::1", ""},
      {"an entry without ip is IPv4", "ip_config_vec { gateway: 'fd00::1' } ip_config_vec { ip: '10.1.1.6' }", false,
       "", "<none>", "fd00::1", ""},
      {"no entries", "interface_name: 'bond0'", false, "", "<none>", "", "Subnet not found. Ipv6 false"},
  };
  for (const auto& c : cases) {
    NetworkInterface i = Iface(c.iface);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetInterfaceStaticIp(&i, c.ip6), c.ip) << c.name;
    EXPECT_EQ(SubnetText(GetInterfaceSubnet(&i, c.ip6)), c.subnet) << c.name;
    EXPECT_EQ(GetInterfaceGateway(&i, c.ip6), c.gateway) << c.name;
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
  }
  EXPECT_EQ(GetInterfaceStaticIp(nullptr, false), "");
  EXPECT_EQ(GetInterfaceSubnet(nullptr, true), nullptr);
  auto [pos, err] = getIpConfigVectorIndex(nullptr, true);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(err.Message(), "Subnet not found. Ipv6 true");
}

TEST(InterfaceConfigTest, SubnetIsTheMessagesOwnRecord) {
  auto m = ParseText("node_vec { id: 1 node_interface_vec { id: 1 ip_config_vec { ip: 'fd00::5' subnet { ip: 'fd00::' } } } }");
  auto* i = m->mutable_node_vec(0)->mutable_node_interface_vec(0);
  EXPECT_EQ(GetInterfaceSubnet(i, true), i->mutable_ip_config_vec(0)->mutable_subnet());
}

TEST(InterfaceConfigTest, SetInterfaceGatewayByTheGatewaysFamily) {
  NetworkInterface i = Iface("");
  SetInterfaceGateway(&i, "fd00::1");
  SetInterfaceGateway(&i, "fd00::2");  // the first entry has no ip: IPv4, so another is appended
  ASSERT_EQ(i.ip_config_vec_size(), 2);
  EXPECT_FALSE(i.ip_config_vec(0).has_ip());
  EXPECT_EQ(i.ip_config_vec(0).gateway(), "fd00::1");
  EXPECT_EQ(i.ip_config_vec(1).gateway(), "fd00::2");
  EXPECT_EQ(GetInterfaceGateway(&i, false), "fd00::1");
  SetInterfaceGateway(&i, "10.1.1.1");
  EXPECT_EQ(i.ip_config_vec_size(), 2);
  EXPECT_EQ(i.ip_config_vec(0).gateway(), "10.1.1.1");

  NetworkInterface j = Iface("ip_config_vec { ip: 'fd00::5' gateway: 'fd00::1' } "
                             "ip_config_vec { ip: '10.1.1.6' subnet { ip: '10.1.0.0' netmask_bits: 16 } gateway: '10.1.1.9' }");
  ::testing::internal::CaptureStderr();
  SetInterfaceGateway(&j, "10.1.1.1");
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(j.ip_config_vec_size(), 2);
  EXPECT_EQ(j.ip_config_vec(1).ip(), "10.1.1.6");
  EXPECT_EQ(j.ip_config_vec(1).subnet().ip(), "10.1.0.0");
  EXPECT_EQ(j.ip_config_vec(1).gateway(), "10.1.1.1");
  EXPECT_EQ(j.ip_config_vec(0).gateway(), "fd00::1");
  EXPECT_NE(log.find("Updating gateway 10.1.1.1 at index 1"), std::string::npos) << log;
}

constexpr char kTwoNodes[] = R"(
  node_vec { id: 1 ip: "10.2.0.11"
    node_interface_vec { id: 1 interface_name: "bond0"
      ip_config_vec { ip: "10.2.0.11" subnet { ip: "10.2.0.0" netmask_bits: 16 } gateway: "10.2.0.1" }
      ip_config_vec { ip: "fd02::11" subnet { ip: "fd02::" netmask_bits: 64 } gateway: "fd02::1" } }
    node_interface_vec { id: 2 interface_name: "bond1"
      ip_config_vec { ip: "10.3.0.11" subnet { ip: "10.3.0.0" netmask_bits: 24 } gateway: "10.3.0.1" } } }
  node_vec { id: 2 ip: "10.2.0.12"
    node_interface_vec { id: 1 interface_name: "bond0" deprecated_ip: "10.2.0.12" deprecated_gateway: "10.2.0.2" } }
  node_vec { id: 3 ip: "10.2.0.13" node_interface_vec { id: 1 interface_name: "bond0" } })";

TEST(InterfaceConfigTest, InterfaceToHostIPsMap) {
  auto c = NewClusterConfig(ParseText(kTwoNodes), 1);
  using M = std::map<int64_t, std::map<std::string, std::string>>;
  EXPECT_EQ(c->GetInterfaceToHostIPsMap(), (M{{1, {{"bond0", "10.2.0.11"}, {"bond1", "10.3.0.11"}}},
                                              {2, {{"bond0", "10.2.0.12"}}}}));
  EXPECT_EQ(GetInterfaceToHostIPsMap(*c, true), (M{{1, {{"bond0", "fd02::11"}}}}));
  EXPECT_TRUE(GetInterfaceToHostIPsMap(*NewClusterConfig(nullptr, 1), false).empty());
}

TEST(InterfaceConfigTest, PrimaryAndSecondaryOfTheLocalNode) {
  constexpr char kZone[] = R"(network_config { node_group_vec { name: "z" type: 1 node_ids: 1
      zone { primary_subnet { ip: "10.7.0.0" netmask_bits: 16 gateway: "10.7.0.1" } } } })";
  struct Case {
    const char* name;
    std::string extra;
    int64_t node;
    std::vector<std::string> secondary;
    std::string primarySubnet, primaryGateway, secondarySubnet, secondaryGateway, secondaryIp;
  } cases[] = {
      {"interfaces by preferred family (IPv4)", "", 1, {"bond1"}, "10.2.0.0/16", "10.2.0.1",
       "10.3.0.0/24", "10.3.0.1", "10.3.0.11"},
      {"unknown preference reads IPv6", "ip_preference: 0", 1, {"bond1"}, "fd02::/64", "fd02::1", "<none>",
       "", ""},
      {"zone group wins for the primary", kZone, 1, {"bond1"}, "10.7.0.0/16 gw 10.7.0.1", "10.7.0.1",
       "10.3.0.0/24", "10.3.0.1", "10.3.0.11"},
      {"older cluster fields win",
       std::string("deprecated_subnet { ip: '10.8.0.0' netmask_bits: 8 } deprecated_gateway: '10.8.0.1' ") + kZone, 1,
       {"bond1"}, "10.8.0.0/8", "10.8.0.1", "10.8.0.0/8", "10.8.0.1", "10.3.0.11"},
      {"empty older gateway is not used", "deprecated_gateway: ''", 1, {"bond1"}, "10.2.0.0/16",
       "10.2.0.1", "10.3.0.0/24", "10.3.0.1", "10.3.0.11"},
      {"no secondary names", "", 1, {}, "10.2.0.0/16", "10.2.0.1", "<none>", "", ""},
      {"older interface fields", "", 2, {}, "<none>", "10.2.0.2", "<none>", "", ""},
  };
  for (const auto& c : cases) {
    LocalNodeForTest local(c.node, "bond0", c.secondary);
    auto cfg = NewClusterConfig(ParseText(kTwoNodes + c.extra), 1);
    EXPECT_EQ(SubnetText(cfg->GetPrimaryInterfaceSubnet(true).get()), c.primarySubnet) << c.name;
    EXPECT_EQ(cfg->GetPrimaryInterfaceGateway(), c.primaryGateway) << c.name;
    EXPECT_EQ(SubnetText(cfg->GetSecondaryInterfaceSubnet(false)), c.secondarySubnet) << c.name;
    EXPECT_EQ(cfg->GetSecondaryInterfaceGateway(), c.secondaryGateway) << c.name;
    EXPECT_EQ(cfg->GetSecondaryInterfaceIp(cfg->GetNodes()->GetNode(1)), c.secondaryIp) << c.name;
  }
}

TEST(InterfaceConfigTest, PrimarySubnetRecords) {
  LocalNodeForTest local(1, "bond0");
  auto m = ParseText(std::string(kTwoNodes) + R"(network_config { node_group_vec { name: "z" type: 1 node_ids: 1
      zone { primary_subnet { ip: "10.7.0.0" netmask_bits: 16 gateway: "10.7.0.1" } } } })");
  auto cfg = NewClusterConfig(m, 1);
  // From the zone: a new record with the zone subnet's four fields.
  SubnetRef zone = cfg->GetPrimaryInterfaceSubnet(false);
  ASSERT_TRUE(zone.owned);
  EXPECT_EQ(zone.get(), zone.owned.get());
  EXPECT_EQ(zone->ip(), "10.7.0.0");
  EXPECT_EQ(zone->netmask_bits(), 16);
  EXPECT_FALSE(zone->has_netmask_ip4());
  EXPECT_EQ(zone->gateway(), "10.7.0.1");
  EXPECT_FALSE(zone->has_id());
  // From the interface: the message's own record.
  m->mutable_network_config()->clear_node_group_vec();
  SubnetRef own = cfg->GetPrimaryInterfaceSubnet(false);
  EXPECT_FALSE(own.owned);
  EXPECT_EQ(own.get(), m->mutable_node_vec(0)->mutable_node_interface_vec(0)->mutable_ip_config_vec(0)->mutable_subnet());
}

TEST(InterfaceConfigTest, NotFoundIsFatalOnlyWhenAsked) {
  struct Case {
    const char* name;
    int64_t node;
    std::string primaryIface;
  } cases[] = {{"no current node", 9, "bond0"}, {"no interface of the primary name", 1, "eth7"}};
  for (const auto& c : cases) {
    LocalNodeForTest local(c.node, c.primaryIface, {"bond9"});
    auto cfg = NewClusterConfig(ParseText(kTwoNodes), 1);
    EXPECT_EQ(RaisedFatal([&] { cfg->GetPrimaryInterfaceSubnet(true); }), "Primary interface subnet not found")
        << c.name;
    EXPECT_EQ(RaisedFatal([&] { cfg->GetSecondaryInterfaceSubnet(true); }), "Secondary interface subnet not found")
        << c.name;
    EXPECT_EQ(cfg->GetPrimaryInterfaceSubnet(false).get(), nullptr) << c.name;
    EXPECT_EQ(cfg->GetSecondaryInterfaceSubnet(false), nullptr) << c.name;
    EXPECT_EQ(cfg->GetPrimaryInterfaceGateway(), "") << c.name;
    EXPECT_EQ(cfg->GetSecondaryInterfaceGateway(), "") << c.name;
  }
  LocalNodeForTest local(1, "bond0");
  auto none = NewClusterConfig(nullptr, 1);
  EXPECT_EQ(RaisedFatal([&] { none->GetPrimaryInterfaceSubnet(true); }), "Primary interface subnet not found");
  EXPECT_EQ(none->GetPrimaryInterfaceGateway(), "");
  none->SetPrimaryInterfaceGateway("10.0.0.1", "z");
  EXPECT_EQ(none->GetSecondaryInterfaceIp(nullptr), "");
}

TEST(InterfaceConfigTest, SetPrimaryInterfaceGateway) {
  constexpr char kNodes[] = R"(
    node_vec { id: 1 node_interface_vec { id: 1 interface_name: "bond0" ip_config_vec { ip: "10.2.0.11" gateway: "g" } } }
    node_vec { id: 2 node_interface_vec { id: 1 interface_name: "bond0" ip_config_vec { ip: "10.2.0.12" gateway: "g" } } }
    node_vec { id: 3 node_interface_vec { id: 1 interface_name: "bond1" ip_config_vec { ip: "10.3.0.13" gateway: "g" } }
                     node_interface_vec { id: 2 interface_name: "bond0" ip_config_vec { ip: "10.2.0.13" gateway: "g" } } }
    node_vec { id: 4 remove_from_cluster: true
               node_interface_vec { id: 1 interface_name: "bond0" ip_config_vec { ip: "10.2.0.14" gateway: "g" } } })";
  constexpr char kGroups[] = R"(network_config {
      node_group_vec { name: "other" type: 1 node_ids: 2 zone { primary_subnet { ip: "10.2.0.0" gateway: "g" } } }
      node_group_vec { name: "G" type: 1 node_ids: 1 node_ids: 3 zone { primary_subnet { ip: "10.2.0.0" gateway: "g" } } } })";
  auto gateways = [](const ClusterConfigProto& m) {
    std::vector<std::string> out;
    for (const auto& n : m.node_vec()) {
      for (const auto& i : n.node_interface_vec()) out.push_back(i.ip_config_vec(0).gateway());
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string extra;
    std::string group;
    std::vector<std::string> ifaceGateways;
  } cases[] = {
      {"zone group's nodes only", kGroups, "G", {"10.2.0.1", "g", "g", "10.2.0.1", "g"}},
      {"unknown group: every node not marked for removal", kGroups, "nope", {"10.2.0.1", "10.2.0.1", "g", "10.2.0.1", "g"}},
      {"no node groups", "", "G", {"10.2.0.1", "10.2.0.1", "g", "10.2.0.1", "g"}},
      {"older gateway present but empty", "deprecated_gateway: ''", "G", {"10.2.0.1", "10.2.0.1", "g", "10.2.0.1", "g"}},
  };
  for (const auto& c : cases) {
    LocalNodeForTest local(1, "bond0");
    auto m = ParseText(kNodes + c.extra);
    auto cfg = NewClusterConfig(m, 1);
#pragma GCC diagnostic push
// Deprecated field: the old field is what this test reads.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool hadOld = m->has_deprecated_gateway();
    cfg->SetPrimaryInterfaceGateway("10.2.0.1", c.group);
    EXPECT_EQ(gateways(*m), c.ifaceGateways) << c.name;
    EXPECT_EQ(m->has_deprecated_gateway(), hadOld) << c.name;
    if (hadOld) { EXPECT_EQ(m->deprecated_gateway(), "10.2.0.1") << c.name; }
#pragma GCC diagnostic pop
    for (const auto& g : m->network_config().node_group_vec()) {
      EXPECT_EQ(g.zone().primary_subnet().gateway(), g.name() == c.group ? "10.2.0.1" : "g") << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvex::configs::data
