// The VLAN operations of the configuration object: the local primary
// interface group's VLAN, dropping the VLANs of removed interface groups,
// and the partitions that use a VLAN.
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::LocalNodeForTest;
using testing::RaisedFatal;

std::vector<std::string> Groups(const ClusterConfigProto& m) {
  std::vector<std::string> out;
  for (const auto& v : m.cluster_network_vec()) out.push_back(VlanIfaceName(v));
  return out;
}

TEST(ClusterVlansTest, CreatePrimaryVlanVec) {
  LocalNodeForTest local(1, "bond0.40");
  auto m = LoadFixture();
  auto c = NewClusterConfig(m, 1);
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.150", "10.2.0.151"});
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.152"});  // the key is known now: no change
  ASSERT_EQ(m->cluster_network_vec_size(), 3);
  const Vlan& v = m->cluster_network_vec(2);
  EXPECT_EQ(v.vlan_tag(), 40);
  EXPECT_EQ(v.interface_group(), "intf_group1.40");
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
  LocalNodeForTest local(1, "bond0.20");
  auto m = LoadFixture();
  auto c = NewClusterConfig(m, 1);
  std::string before = m->SerializeAsString();
  c->CreatePrimaryVlanVec("node-1", {"10.2.0.150"});
  EXPECT_EQ(m->SerializeAsString(), before);
}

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
    LocalNodeForTest local(k.node, "bond0.40");
    auto m = LoadFixture();
    k.edit(m.get());
    auto c = NewClusterConfig(m, 1);
    EXPECT_EQ(RaisedFatal([&] { c->CreatePrimaryVlanVec("h", {}); }), k.text) << k.name;
    EXPECT_EQ(m->cluster_network_vec_size(), 2) << k.name;
  }
  LocalNodeForTest local(1, "bond0.40");
  auto none = NewClusterConfig(nullptr, 1);
  EXPECT_EQ(RaisedFatal([&] { none->CreatePrimaryVlanVec("h", {}); }), "Default node group create failed.\n");
  EXPECT_EQ(RaisedFatal([&] { none->RemoveVlanVecBasedOnIfaceGroups({"g"}); }), "Vlan config is nil");
  EXPECT_EQ(RaisedFatal([&] { none->RemoveVlanVecBasedOnIfaceGroups({}); }), "");
  EXPECT_EQ(RaisedFatal([&] { none->GetPartitionsUsingVlan("g.1"); }), "Cluster Partitions config is nil");
}

TEST(ClusterVlansTest, RemoveVlanVecBasedOnIfaceGroups) {
  LocalNodeForTest local(1, "bond0");
  using V = std::vector<std::string>;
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
    const Vlan* kept = &m->cluster_network_vec(0);
    auto c = NewClusterConfig(m, 1);
    c->RemoveVlanVecBasedOnIfaceGroups(k.removed);
    EXPECT_EQ(Groups(*m), k.left) << k.name;
    EXPECT_EQ(c->GetVlans()->GetAllVlans().size(), k.left.size()) << k.name;
    if (k.left.front() == "intf_group1.20") { EXPECT_EQ(&m->cluster_network_vec(0), kept) << k.name; }
  }
}

TEST(ClusterVlansTest, GetPartitionsUsingVlan) {
  auto m = LoadFixture();
  m->mutable_cluster_partition_vec(0)->add_vlan_ip_vec("10.20.0.6");  // a second address of the same VLAN
  auto* p = m->add_cluster_partition_vec();
  p->set_id(4);
  p->set_name("P2");
  p->add_vlan_ip_vec("10.99.0.1");  // no VLAN's
  p->add_vlan_ip_vec("10.30.0.5");
  p->add_vlan_ip_vec("10.20.0.5");
  auto c = NewClusterConfig(m, 1);
  using V = std::vector<int64_t>;
  EXPECT_EQ(c->GetPartitionsUsingVlan("intf_group1.20"), (V{3, 4}));
  EXPECT_EQ(c->GetPartitionsUsingVlan("bond1.30"), (V{4}));
  EXPECT_EQ(c->GetPartitionsUsingVlan("bond1"), V{});
}

}  // namespace
}  // namespace tarvex::configs::data
