// The VLAN operations of the configuration object: the local primary
// interface group's VLAN, dropping the VLANs of removed interface groups,
// and the partitions that use a VLAN.
#include <gtest/gtest.h>

#include <algorithm>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"
#include "configs/data/vlans_config.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::LocalNodeForTest;
using testing::ParseText;
using testing::RaisedFatal;

// Names come in message order. A VLAN without a group is named by its interface and tag, as with
// the fixture's bond1.30.
std::vector<std::string> Groups(const ClusterConfigProto& m) {
  std::vector<std::string> out;
  for (const auto& v : m.cluster_network_vec()) out.push_back(VlanIfaceName(v));
  return out;
}

TEST(ClusterVlansTest, CreatePrimaryVlanVec) {
  // The suffix of the local primary interface supplies the tag, and the node's bond0 leads to the
  // group intf_group1, giving the name intf_group1.40.
  LocalNodeForTest local(1, "bond0.40");
  auto m = LoadFixture();
  auto c = NewClusterConfig(m, 1);
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.150", "10.2.0.151"});
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.152"});  // the key is known now: no change
  ASSERT_EQ(m->cluster_network_vec_size(), 3);
  const Vlan& v = m->cluster_network_vec(2);
  EXPECT_EQ(v.vlan_tag(), 40);
  EXPECT_EQ(v.interface_group(), "intf_group1.40");
  // The table id combines a base of 8192 with the tag, here 8232.
  EXPECT_EQ(v.rt_table_id(), 1 * 8192 + 40);
  EXPECT_EQ(std::vector<std::string>(v.ip_vec().begin(), v.ip_vec().end()),
            (std::vector<std::string>{"10.2.0.150", "10.2.0.151"}));
  // The zone's primary subnet, by its IPv4 mask text (which the zone leaves
  // empty); no gateway.
  ASSERT_EQ(v.subnet_vec_size(), 1);
  EXPECT_EQ(v.subnet_vec(0).ip(), "10.2.0.0");
  EXPECT_TRUE(v.subnet_vec(0).has_netmask_ip4());
  EXPECT_FALSE(v.subnet_vec(0).has_netmask_bits());
  EXPECT_EQ(v.gateway_vec_size(), 0);
  EXPECT_EQ(v.mtu(), 9000);
  EXPECT_EQ(v.hostname(), "node-1");
  // The object's view is fresh and indexes the new record.
  EXPECT_EQ(c->GetVlanByName("intf_group1.40"), &m->cluster_network_vec(2));
  EXPECT_EQ(c->GetVlans()->GetVlanByIp("10.2.0.151"), &m->cluster_network_vec(2));
}

TEST(ClusterVlansTest, CreatePrimaryVlanVecKnownKeyChangesNothing) {
  // Tag 20 leads to intf_group1.20, which the fixture already has. Comparing the serialized bytes
  // catches a change to any field, not just to the VLAN count.
  LocalNodeForTest local(1, "bond0.20");
  auto m = LoadFixture();
  auto c = NewClusterConfig(m, 1);
  std::string before = m->SerializeAsString();
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.150"});
  EXPECT_EQ(m->SerializeAsString(), before);
}

// Each case breaks one thing the call needs and expects the fatal text for it. The edit runs
// before the configuration is built, so the object never sees the intact fixture.
TEST(ClusterVlansTest, CreatePrimaryVlanVecPreconditions) {
  struct Case {
    const char* name;
    int64_t node;
    std::function<void(ClusterConfigProto*)> edit;
    std::string text;
  } cases[] = {
      {"no node groups", 1, [](ClusterConfigProto* m) { m->clear_network_config(); },
       "Default node group create failed.\n"},
      {"no current node", 9, [](ClusterConfigProto*) {}, "Local node config create failed.\n"},
      {"no primary interface group", 1, [](ClusterConfigProto* m) { m->clear_interface_group_vec(); },
       "Primary interface group create failed.\n"},
      {"no zone group for the node",
       1, [](ClusterConfigProto* m) { m->mutable_network_config()->mutable_node_group_vec(0)->clear_node_ids(); },
       "Default node subnet group create failed.\n"},
      {"zone without primary subnet", 1,
       [](ClusterConfigProto* m) {
         m->mutable_network_config()->mutable_node_group_vec(0)->mutable_zone()->clear_primary_subnet();
       },
       "Default node subnet group create failed.\n"},
  };
  for (const auto& k : cases) {
    // Made anew for each case because the node id differs. It ends with the iteration, before the
    // next one is set up.
    LocalNodeForTest local(k.node, "bond0.40");
    auto m = LoadFixture();
    k.edit(m.get());
    auto c = NewClusterConfig(m, 1);
    EXPECT_EQ(RaisedFatal([&] { c->CreatePrimaryVlanVec("h", {}); }), k.text) << k.name;
    // Still the fixture's two VLANs, so a failed call leaves no half-built record behind.
    EXPECT_EQ(m->cluster_network_vec_size(), 2) << k.name;
  }
  LocalNodeForTest local(1, "bond0.40");
  auto none = NewClusterConfig(nullptr, 1);
  EXPECT_EQ(RaisedFatal([&] { none->CreatePrimaryVlanVec("h", {}); }), "Default node group create failed.\n");
  EXPECT_EQ(RaisedFatal([&] { none->RemoveVlanVecBasedOnIfaceGroups({"g"}); }), "Vlan config is nil");
  // An empty list of groups is no error even without a message, whereas the line above shows that
  // a real group name is.
  EXPECT_EQ(RaisedFatal([&] { none->RemoveVlanVecBasedOnIfaceGroups({}); }), "");
  EXPECT_EQ(RaisedFatal([&] { none->GetPartitionsUsingVlan("g.1"); }), "Cluster Partitions config is nil");
}

TEST(ClusterVlansTest, RemoveVlanVecBasedOnIfaceGroups) {
  LocalNodeForTest local(1, "bond0");
  using V = std::vector<std::string>;
  // Groups are given without a tag and remove every VLAN under them, so intf_group2 takes both .10
  // and .20. bond1.30 stays when bond1 is named, because that is its interface and not its group.
  struct Case {
    const char* name;
    V removed;
    V left;
  } cases[] = {
      {"the group's VLANs", {"intf_group2"}, {"intf_group1.20", "bond1.30", "intf_group1.10"}},
      {"two groups", {"intf_group1", "intf_group2"}, {"bond1.30"}},
      {"a VLAN without group is not matched by its interface", {"bond1"},
       {"intf_group1.20", "bond1.30", "intf_group2.10", "intf_group2.20", "intf_group1.10"}},
      {"empty list", {}, {"intf_group1.20", "bond1.30", "intf_group2.10", "intf_group2.20", "intf_group1.10"}},
  };
  for (const auto& k : cases) {
    auto m = LoadFixture();
    for (const char* g : {"intf_group2.10", "intf_group2.20", "intf_group1.10"}) {
      m->add_cluster_network_vec()->set_interface_group(g);
    }
    // Removing other VLANs must not move the surviving records, since callers may hold pointers to
    // them. The check at the end of the loop applies only where the first VLAN survives.
    const Vlan* kept = &m->cluster_network_vec(0);
    auto c = NewClusterConfig(m, 1);
    c->RemoveVlanVecBasedOnIfaceGroups(k.removed);
    EXPECT_EQ(Groups(*m), k.left) << k.name;
    // The view has to shrink together with the message, or it would go on listing removed VLANs.
    EXPECT_EQ(c->GetVlans()->GetAllVlans().size(), k.left.size()) << k.name;
    if (k.left.front() == "intf_group1.20") { EXPECT_EQ(&m->cluster_network_vec(0), kept) << k.name; }
  }
}

TEST(ClusterVlansTest, GetPartitionsUsingVlan) {
  auto m = LoadFixture();
  // Partition 3 now uses two addresses of intf_group1.20 but must still be reported once.
  m->mutable_cluster_partition_vec(0)->add_vlan_ip_vec("10.20.0.6");  // a second address of the same VLAN
  auto* p = m->add_cluster_partition_vec();
  p->set_id(4);
  p->set_name("P2");
  // An address that belongs to no VLAN is passed over and does not stop the later ones from
  // matching.
  p->add_vlan_ip_vec("10.99.0.1");  // no VLAN's
  p->add_vlan_ip_vec("10.30.0.5");
  p->add_vlan_ip_vec("10.20.0.5");
  auto c = NewClusterConfig(m, 1);
  using V = std::vector<int64_t>;
  EXPECT_EQ(c->GetPartitionsUsingVlan("intf_group1.20"), (V{3, 4}));
  EXPECT_EQ(c->GetPartitionsUsingVlan("bond1.30"), (V{4}));
  // The VLAN name has to be complete with its tag; the bare interface name finds no partition.
  EXPECT_EQ(c->GetPartitionsUsingVlan("bond1"), V{});
}

// Sorting makes the comparison independent of result order, while duplicates are kept so that a
// VLAN listed twice still shows.
std::vector<std::string> Names(const std::vector<Vlan*>& vlans) {
  std::vector<std::string> out;
  for (const Vlan* v : vlans) out.push_back(v == nullptr ? "<nil>" : VlanIfaceName(*v));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VlansConfigTest, VlanContainingIp) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_network_vec { interface_group: "g.1" subnet_vec { ip: "10.9.0.0" netmask_bits: 16 } }
      cluster_network_vec { interface_group: "g.2" subnet_vec { ip: "10.1.0.0" netmask_bits: 16 } }
      cluster_network_vec { interface_group: "g.3" subnet_vec { ip: "10.1.2.0" netmask_bits: 24 } }
      cluster_network_vec { interface_group: "g.4" subnet { ip: "10.7.0.0" netmask_bits: 16 }
                            subnet_vec { ip: "10.8.0.0" netmask_bits: 16 } }
      cluster_network_vec { interface_group: "g.5" subnet_vec { ip: "bad" netmask_bits: 8 }
                            subnet_vec { ip: "fd00::" netmask_bits: 64 } })"), 1);
  auto v = c->GetVlans();
  struct Case {
    const char* ip;
    const char* vlan;  // empty: none
    const char* error;
  } cases[] = {
      {"10.1.2.3", "g.2", ""},          // first in list order, not the narrower one
      {"10.7.1.1", "g.4", ""},          // the older single subnet
      {"10.8.1.1", "", ""},             // its list is not read then
      {"fd00::5", "g.5", ""},           // after a subnet that does not convert
      {"192.168.1.1", "", ""},
      {"abc", "", "Invalid IP specified."},
  };
  for (const auto& t : cases) {
    auto [vlan, err] = v->GetVlanContainingIp(t.ip);
    // No match gives a null VLAN with an empty error, so only the message separates it from an
    // address that cannot be parsed.
    EXPECT_EQ(vlan == nullptr ? "" : vlan->interface_group(), t.vlan) << t.ip;
    EXPECT_EQ(err.Message(), t.error) << t.ip;
  }
  // The configuration's own call must agree with the view; index 1 is g.2.
  EXPECT_EQ(c->GetVlanContainingIp("10.1.2.3").first, v->GetAllVlans()[1]);
}

TEST(VlansConfigTest, TenantHierarchyIsAPlainPrefix) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_network_vec { interface_group: "a.1" tenant_id: "org1/" }
      cluster_network_vec { interface_group: "a.2" tenant_id: "org1/sub/" }
      cluster_network_vec { interface_group: "a.3" tenant_id: "org10/" }
      cluster_network_vec { interface_group: "a.4" }
      cluster_network_vec { interface_group: "a.5" tenant_id: "Org1/" all_tenant_access: true })"), 1);
  auto v = c->GetVlans();
  using S = std::vector<std::string>;
  EXPECT_EQ(Names(v->GetAllVlansForTenantHierarchy("org1/")), (S{"a.1", "a.2"}));
  // Without the trailing slash the prefix also takes in "org10/", so callers who mean one tenant
  // tree need the slash. Case counts as well: "Org1/" is never matched.
  EXPECT_EQ(Names(v->GetAllVlansForTenantHierarchy("org1")), (S{"a.1", "a.2", "a.3"}));
  EXPECT_EQ(Names(v->GetAllVlansForTenantHierarchy("")), (S{"a.1", "a.2", "a.3", "a.4", "a.5"}));
  EXPECT_EQ(Names(v->GetAllVlansForTenant("org1/")), (S{"a.1"}));
  // The exact lookup with an empty tenant finds just the VLAN without one, unlike the empty prefix
  // above, which matches all five.
  EXPECT_EQ(Names(v->GetAllVlansForTenant("")), (S{"a.4"}));
  // The all-tenant VLAN with a tenant is listed twice; the one without tenant never.
  EXPECT_EQ(Names(v->GetAllVlansForTenants()), (S{"a.1", "a.2", "a.3", "a.5", "a.5"}));
}

TEST(VlansConfigTest, UpdateReplacesInPlaceOrAppends) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_network_vec { interface_group: "a.1" ip_vec: "10.0.0.1" }
      cluster_network_vec { interface_group: "a.2" })"), 1);
  auto v = c->GetVlans();
  auto same = std::make_unique<Vlan>();
  same->set_interface_group("a.1");
  same->add_ip_vec("10.0.0.9");
  // The name a.1 is already known, so the new record takes the first position and the count stays
  // at two. The old address must stop resolving, which proves that the IP index was rebuilt.
  v->UpdateVlan(std::move(same));
  ASSERT_EQ(v->GetAllVlans().size(), 2u);
  EXPECT_EQ(v->GetAllVlans()[0]->ip_vec(0), "10.0.0.9");
  EXPECT_EQ(v->GetVlanByIp("10.0.0.9"), v->GetAllVlans()[0]);
  EXPECT_EQ(v->GetVlanByIp("10.0.0.1"), nullptr);
  // Two new records of one name in one call are both appended.
  Vlan x, y;
  x.set_interface_group("a.3");
  y.set_interface_group("a.3");
  // Neither a.3 is known when the call begins, so two plus two gives four. The name lookup then
  // returns the later record, y.
  v->UpdateVlanList({&x, &y});
  EXPECT_EQ(v->GetAllVlans().size(), 4u);
  EXPECT_EQ(v->GetVlanByName("a.3"), &y);
}

// A VLAN keeps at most one subnet for IPv4 and one for IPv6, so setting a second IPv6 subnet
// replaces the first at its position and leaves the IPv4 one alone.
TEST(VlansConfigTest, OneSubnetPerFamily) {
  Vlan v;
  ClusterSubnet s4, s6a, s6b, none;
  s4.set_ip("10.0.0.0");
  s6a.set_ip("fd00::");
  s6a.set_netmask_bits(64);
  s6b.set_ip("fd01::");
  s6b.set_netmask_bits(48);
  SetSubnet(&v, &s4);
  SetSubnet(&v, &s6a);
  ASSERT_EQ(v.subnet_vec_size(), 2);
  SetSubnet(&v, &s6b);
  ASSERT_EQ(v.subnet_vec_size(), 2);
  EXPECT_EQ(v.subnet_vec(1).ip(), "fd01::");
  EXPECT_EQ(v.subnet_vec(0).ip(), "10.0.0.0");
  // A subnet with an empty address and a null pointer are both ignored, and neither clears what is
  // already there.
  SetSubnet(&v, &none);
  SetSubnet(&v, nullptr);
  EXPECT_EQ(v.subnet_vec_size(), 2);
  // A null VLAN gives the same kind of error as one that has no entry of the family.
  EXPECT_EQ(getSubnetVectorIndex(nullptr, false).second.Message(), "Subnet not found. Ipv6 false");
  EXPECT_EQ(getGatewayVectorIndex(&v, true).second.Message(), "Gateway not found. Ipv6 true");
  SetGateway(&v, "");
  EXPECT_EQ(v.gateway_vec_size(), 0);

  // Only the IPv6 side is filled in, so one subnet results, with its mask as 64 bits and no IPv4
  // mask text. The hostname counts as set though empty, while the empty gateways add no entries.
  auto made = VlansConfig::CreateVlanConfigWithClusterVips("", {}, "", "fd00::", "", 64, "g", 1, 5);
  ASSERT_EQ(made->subnet_vec_size(), 1);
  EXPECT_EQ(made->subnet_vec(0).netmask_bits(), 64);
  EXPECT_FALSE(made->subnet_vec(0).has_netmask_ip4());
  EXPECT_TRUE(made->has_hostname());
  EXPECT_EQ(made->gateway_vec_size(), 0);
}

}  // namespace
}  // namespace tarvex::configs::data
