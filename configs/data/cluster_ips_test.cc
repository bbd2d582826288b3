// Cluster subnets, IPMI addresses, VIPs and DNS servers.
// The older cluster-wide DNS list is read on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <gtest/gtest.h>

#include <fstream>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"
#include <google/protobuf/text_format.h>

#include "testing/base/scoped_temp_dir.h"
#include "util/hal/platform.h"
#include "util/utils/node_paths.h"

namespace tarvex::configs::data {
namespace {

using testing::ParseText;

// Node 2 has no IPMI address and is left out of the list, so two addresses come back for three
// nodes.
TEST(ClusterIpsTest, SubnetsAndIpmi) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_subnet_vec { ip: "a" id: 3 component: 1 } cluster_subnet_vec { ip: "b" id: 4 component: 2 }
      node_vec { id: 1 ipmi_ip: "10.9.0.1" } node_vec { id: 2 } node_vec { id: 3 ipmi_ip: "10.9.0.3" })"), 1);
  EXPECT_EQ(c->GetClusterSubnetById(4)->ip(), "b");
  EXPECT_EQ(c->GetClusterSubnetById(5), nullptr);
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::rindle), 1);
  // Both subnets set a component here, so asking for unknown finds none. The result differs once a
  // subnet leaves the field out.
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::unknown), -1);
  EXPECT_EQ(NewClusterConfig(nullptr, 1)->GetSubnetIdxForComponent(1), -1);
  EXPECT_EQ(c->GetAllIpmiIps(), (std::vector<std::string>{"10.9.0.1", "10.9.0.3"}));

  // The first case pins that explicit zero bits beat a usable mask text. The third has a gap in
  // its mask and therefore counts as 0, like a record without any mask.
  struct Case {
    std::string text;
    int32_t bits;
  } cases[] = {{"ip: 'x' netmask_bits: 0 netmask_ip4: '255.0.0.0'", 0},
               {"ip: 'x' netmask_ip4: '255.255.255.0'", 24},
               {"ip: 'x' netmask_ip4: '255.0.255.0'", 0},
               {"ip: 'x'", 0}};
  for (const auto& k : cases) {
    ClusterConfigProto_Subnet s;
    google::protobuf::TextFormat::Parser p;
    // Without this the parser would reject a text that leaves out a required field, and these
    // texts give only what the mask needs.
    p.AllowPartialMessage(true);
    ASSERT_TRUE(p.ParseFromString(k.text, &s));
    EXPECT_EQ(GetSubnetMaskBits(&s), k.bits) << k.text;
  }
  EXPECT_EQ(GetSubnetMaskBits(nullptr), 0);
}

TEST(ClusterIpsTest, VipsAndDns) {
  tarvex::testing::ScopedTempDir tmp("cluster_ips_test");
  // The node id path is shared by the whole process, so it is kept here and put back at the end,
  // along with the network file path. Later tests would otherwise read from a deleted directory.
  std::string saved = util::utils::Paths().node_id_file;
  util::utils::Paths().node_id_file = tmp.Path("node_id.json");
  // These two files make node 2 the current node and bond0 the primary interface, which the local
  // DNS calls and the bond0 lookup below depend on.
  std::ofstream(tmp.Path("node_id.json")) << "{\"id\":2}";
  std::ofstream(tmp.Path("network_config.json")) << "{\"primaryInterface\":\"bond0\"}";
  util::hal::SetNetworkConfigJsonFilePathForTest(tmp.Path("network_config.json"));

  auto m = testing::LoadFixture();
  auto* dns = m->mutable_network_config()->add_node_group_vec();
  dns->set_name("dns");
  dns->set_type(kDns);
  // Only node 2 belongs to the DNS group, which is why the query for node 1 further down comes
  // back empty.
  dns->add_node_ids(2);
  dns->mutable_dns()->add_dns_server_vec("10.0.0.53");
  auto c = NewClusterConfig(m, 1);
  // Three ways to match: by the base name of the VLAN's group, by its interface name, and, for the
  // primary interface bond0, through the virtual IPs of the partitions.
  EXPECT_EQ(c->GetVipsByInterface("intf_group1"), (std::vector<std::string>{"10.20.0.5", "10.20.0.6"}));
  EXPECT_EQ(c->GetVipsByInterface("bond1"), (std::vector<std::string>{"10.30.0.5"}));
  EXPECT_EQ(c->GetVipsByInterface("bond0"), (std::vector<std::string>{"10.2.0.100", "10.2.0.101"}));
  EXPECT_EQ(c->GetDnsServers(2), (std::vector<std::string>{"10.0.0.53"}));
  EXPECT_TRUE(c->GetDnsServers(1).empty());
  EXPECT_EQ(c->GetLocalNodeDnsServers(), (std::vector<std::string>{"10.0.0.53"}));
  // The fixture's servers are read from the group, so the update replaces that list and the next
  // read shows both new entries in the order given.
  c->UpdateLocalNodeDnsServers({"1.1.1.1", "8.8.8.8"});
  EXPECT_EQ(c->GetDnsServers(2), (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));

  util::hal::SetNetworkConfigJsonFilePathForTest("");
  util::utils::Paths().node_id_file = saved;
}

// The older cluster-wide list wins over the DNS groups while it has
// entries; an update writes every place that holds a list, and never fills
// an empty older list.
TEST(ClusterIpsTest, OlderDnsListAndGroups) {
  // The update looks up the group of the current node, so the local node must be 2, the one listed
  // in the group text.
  testing::LocalNodeForTest local(2, "bond0");
  using V = std::vector<std::string>;
  constexpr char kGroup[] = R"(
      node_vec { id: 2 ip: "10.2.0.12" }
      network_config { node_group_vec { name: "dns" type: 4 node_ids: 2 dns { dns_server_vec: "10.0.0.53" } } })";
  struct Case {
    const char* name;
    std::string text;
    V before;        // GetDnsServers(2) before the update
    V olderAfter;    // deprecated_dns_server_vec after it
    V groupAfter;    // the DNS group's list after it
  } cases[] = {
      {"older list and group", std::string(kGroup) + " deprecated_dns_server_vec: '9.9.9.9'", {"9.9.9.9"}, {"1.1.1.1"},
       {"1.1.1.1"}},
      {"group only", kGroup, {"10.0.0.53"}, {}, {"1.1.1.1"}},
      {"older list only", "node_vec { id: 2 } deprecated_dns_server_vec: '9.9.9.9'", {"9.9.9.9"}, {"1.1.1.1"}, {}},
      {"neither", "node_vec { id: 2 }", {}, {}, {}},
  };
  for (const auto& k : cases) {
    auto m = ParseText(k.text);
    // The configuration works on this same message, so the checks below can look at each list in m
    // directly. GetDnsServers alone would not do, as it hides the group's list whenever the older
    // one has entries.
    auto c = NewClusterConfig(m, 1);
    EXPECT_EQ(c->GetDnsServers(2), k.before) << k.name;
    c->UpdateLocalNodeDnsServers({"1.1.1.1"});
    EXPECT_EQ(V(m->deprecated_dns_server_vec().begin(), m->deprecated_dns_server_vec().end()), k.olderAfter) << k.name;
    V group;
    // Index 0 exists only if there is a group. In the cases without one, group stays empty and
    // matches the expected empty list.
    if (m->network_config().node_group_vec_size() > 0) {
      const auto& l = m->network_config().node_group_vec(0).dns().dns_server_vec();
      group.assign(l.begin(), l.end());
    }
    EXPECT_EQ(group, k.groupAfter) << k.name;
  }
}

TEST(ClusterIpsTest, DnsWithoutAMessage) {
  testing::LocalNodeForTest local(2, "bond0");
  auto none = NewClusterConfig(nullptr, 1);
  EXPECT_TRUE(none->GetDnsServers(2).empty());
  none->UpdateLocalNodeDnsServers({"1.1.1.1"});  // nothing to change, and no crash
  // Without a message there is no current node, so the result is nullopt even though the local
  // node id is set to 2.
  EXPECT_FALSE(none->GetLocalNodeDnsServers().has_value());
}

// The subnets at index 1 and 2 both lack a component, and the lower index is returned.
TEST(ClusterIpsTest, UnknownComponentFindsSubnetWithoutOne) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_subnet_vec { ip: "a" id: 3 component: 1 } cluster_subnet_vec { ip: "b" id: 4 }
      cluster_subnet_vec { ip: "c" id: 5 })"), 1);
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::unknown), 1);
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::pellix), 0);
}

std::vector<std::string> Texts(const SubnetList& l) {
  std::vector<std::string> out;
  for (const ClusterSubnet* s : l.subnets) out.push_back(s->ip() + "/" + std::to_string(GetSubnetMaskBits(s)));
  return out;
}

TEST(ClusterIpsTest, GetAllSubnets) {
  testing::LocalNodeForTest local(1, "bond0");
  auto m = testing::LoadFixture();
  m->mutable_ipmi_config()->mutable_subnet()->set_ip("10.9.0.0");
  m->mutable_ipmi_config()->mutable_subnet()->set_netmask_bits(24);
  auto* same = m->add_cluster_subnet_vec();  // the excluded VLAN's subnet by another mask form
  same->set_ip("10.20.0.0");
  same->set_netmask_ip4("255.255.255.0");
  same->set_id(11);
  // Same address as the excluded VLAN's subnet but 16 bits instead of 24, so it has to survive the
  // exclusion.
  auto* wider = m->add_cluster_subnet_vec();
  wider->set_ip("10.20.0.0");
  wider->set_netmask_bits(16);
  wider->set_id(12);
  auto* slash = m->add_cluster_subnet_vec();
  slash->set_ip("10.20.0.0/24");
  slash->set_id(13);
  auto c = NewClusterConfig(m, 1);
  using V = std::vector<std::string>;
  // primary (zone), cluster subnets, IPMI, route destinations, node 1's bond0, VLANs.
  const V all = {"10.2.0.0/16", "10.2.0.0/16", "fd00::/64",     "10.20.0.0/24",  "10.20.0.0/16",
                 "10.20.0.0/24/0", "10.9.0.0/24", "192.168.0.0/24", "10.2.0.0/16", "10.20.0.0/24", "10.30.0.0/24"};
  struct Case {
    const char* name;
    std::optional<std::string> group;
    bool noClusterSubnets;
    std::optional<std::string> iface;
    bool noIpmi;
    V want;
  } cases[] = {
      {"nothing excluded", std::nullopt, false, std::nullopt, false, all},
      {"no cluster subnets nor IPMI", std::nullopt, true, std::nullopt, true,
       {"10.2.0.0/16", "192.168.0.0/24", "10.2.0.0/16", "10.20.0.0/24", "10.30.0.0/24"}},
      {"VLAN group excludes its equals", "intf_group1.20", false, std::nullopt, false,
       {"10.2.0.0/16", "10.2.0.0/16", "fd00::/64", "10.20.0.0/16", "10.20.0.0/24/0", "10.9.0.0/24", "192.168.0.0/24",
        "10.2.0.0/16", "10.30.0.0/24"}},
      {"group name must match whole", "intf_group1", false, std::nullopt, false, all},
      {"interface left out", std::nullopt, true, "bond0", true, {"10.2.0.0/16", "192.168.0.0/24", "10.20.0.0/24", "10.30.0.0/24"}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Texts(c->GetAllSubnets(k.group, k.noClusterSubnets, k.iface, k.noIpmi)), k.want) << k.name;
  }
  // The message's own records where there are any; the zone's and the
  // routes' are new ones that the list holds.
  SubnetList l = c->GetAllSubnets(std::nullopt, false, std::nullopt, false);
  // Position 0 is the zone's primary, 1 to 5 are the fixture's two cluster subnets plus the three
  // added here, and 6 is IPMI. Comparing addresses proves that these are the message's records,
  // not copies.
  EXPECT_EQ(l.subnets[1], m->mutable_cluster_subnet_vec(0));
  EXPECT_EQ(l.subnets[6], m->mutable_ipmi_config()->mutable_subnet());
  // One owned record is the zone's primary and the other is the single route destination.
  EXPECT_EQ(l.owned.size(), 2u);
  EXPECT_EQ(l.subnets[0], l.owned[0].get());
  EXPECT_TRUE(NewClusterConfig(nullptr, 1)->GetAllSubnets(std::nullopt, false, std::nullopt, false).subnets.empty());
}

TEST(ClusterIpsTest, GetAllSubnetsWithTwoExcludedSubnets) {
  testing::LocalNodeForTest local(9, "bond0");  // no such node: no primary subnet
  auto c = NewClusterConfig(ParseText(R"(
      cluster_subnet_vec { id: 1 ip: "10.1.0.0" netmask_bits: 16 } cluster_subnet_vec { id: 2 ip: "10.3.0.0" netmask_bits: 16 }
      cluster_subnet_vec { id: 3 ip: "10.1.0.0" netmask_ip4: "255.255.0.0" }
      cluster_subnet_vec { id: 4 ip: "10.5.0.0" netmask_bits: 16 }
      cluster_network_vec { interface_group: "g.1" subnet_vec { ip: "10.1.0.0" netmask_bits: 16 }
                            subnet_vec { ip: "10.3.0.0" netmask_ip4: "255.255.0.0" } }
      cluster_network_vec { interface_group: "h.1" subnet_vec { ip: "10.7.0.0" netmask_bits: 16 }
                            subnet_vec { ip: "10.1.0.0" netmask_bits: 16 } })"), 1);
  EXPECT_EQ(Texts(c->GetAllSubnets("g.1", false, std::nullopt, false)),
            (std::vector<std::string>{"10.5.0.0/16", "10.7.0.0/16"}));
  EXPECT_EQ(Texts(c->GetAllSubnets("h.1", true, std::nullopt, false)), (std::vector<std::string>{"10.3.0.0/16"}));
}

TEST(ClusterIpsTest, ClusterIpsByKind) {
  testing::LocalNodeForTest local(1, "bond0");
  constexpr char kNodes[] = R"(
    node_vec { id: 1 ip: "10.2.0.11" ipmi_ip: "10.9.0.1"
      node_interface_vec { id: 1 interface_name: "lo" ip_config_vec { ip: "127.0.0.1" } }
      node_interface_vec { id: 2 interface_name: "bond1" ip_config_vec { ip: "10.3.0.11" } ip_config_vec { ip: "fd03::11" } }
      node_interface_vec { id: 3 interface_name: "bond0" ip_config_vec { ip: "10.2.0.21" } ip_config_vec { ip: "fd02::21" } } }
    node_vec { id: 2 ip: "0.0.0.0" ipmi_ip: "10.9.9.9"
      node_interface_vec { id: 1 interface_name: "bond0" ip_config_vec { ip: "10.2.0.22" } } }
    node_vec { id: 3 }
    cluster_network_vec { interface_group: "g.1" ip_vec: "10.20.0.5" ip_vec: "fd20::5" })";
  auto c = NewClusterConfig(ParseText(kNodes), 1);
  using V = std::vector<std::string>;
  struct Case {
    uint8_t mode;
    bool ip6;
    V want;
  } cases[] = {
      {kClusterIpNode, false, {"10.2.0.11"}},
      {kClusterIpNode | kClusterIpIpmi, false, {"10.2.0.11", "10.9.0.1"}},
      {kClusterIpPrimaryIface, false, {"10.2.0.21", "10.2.0.22"}},
      {kClusterIpPrimaryIface | kClusterIpOtherIfaces, false, {"10.2.0.21", "10.3.0.11", "10.2.0.22"}},
      {kClusterIpPrimaryIface | kClusterIpOtherIfaces, true, {"fd02::21", "fd03::11"}},
      {kClusterIpVlanVips, true, {"10.20.0.5", "fd20::5"}},
      {kClusterIpAll, false,
       {"10.2.0.11", "10.2.0.21", "10.3.0.11", "10.9.0.1", "10.2.0.22", "10.20.0.5", "fd20::5"}},
      {0, false, {}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c->GetClusterIPsWithPreference(k.mode, k.ip6), k.want) << int(k.mode) << " " << k.ip6;
  }
  EXPECT_EQ(c->GetAllClusterIps(), c->GetClusterIPsWithPreference(kClusterIpAll, false));
  EXPECT_EQ(c->GetClusterIps(kClusterIpOtherIfaces), (V{"10.3.0.11"}));
  // The same nodes with an IPv6 preference: GetClusterIps takes the family from the configuration,
  // so bond1 now gives fd03::11 instead of 10.3.0.11.
  auto v6 = NewClusterConfig(ParseText(std::string(kNodes) + " ip_preference: 2"), 1);
  EXPECT_EQ(v6->GetClusterIps(kClusterIpOtherIfaces), (V{"fd03::11"}));
  EXPECT_TRUE(NewClusterConfig(nullptr, 1)->GetAllClusterIps().empty());
}

}  // namespace
}  // namespace tarvex::configs::data
