// Interface groups and the node interfaces in them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/hal/platform.h"
#include "util/utils/node_paths.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::ParseText;

// Runs each lookup once against the shared fixture, with hits, misses and fallbacks side by side.
TEST(InterfaceGroupsTest, Lookups) {
  auto c = NewClusterConfig(LoadFixture(), 1);
  EXPECT_EQ(c->GetInterfaceGroup("intf_group2").first->id(), 2);
  EXPECT_FALSE(c->GetInterfaceGroup("nope").second);
  EXPECT_EQ(c->GetInterfaceGroupById(1).first->name(), "intf_group1");
  EXPECT_EQ(c->GetInterfaceGroupFromNodeIface(2, "bond0").first->name(), "intf_group1");
  EXPECT_FALSE(c->GetInterfaceGroupFromNodeIface(3, "bond0").second);
  // The VLAN suffix is dropped for the MTU, so this is the value of intf_group1; the next two
  // lines get the fallback.
  EXPECT_EQ(c->GetInterfaceGroupMtu(-1, "intf_group1.20"), 9000);
  EXPECT_EQ(c->GetInterfaceGroupMtu(-1, "intf_group2"), 1500);
  EXPECT_EQ(c->GetInterfaceGroupMtu(-1, "missing"), 1500);
  EXPECT_EQ(c->GetInterfaceGroupBondingMode(-1, "intf_group1"), 4);
  EXPECT_EQ(c->GetInterfaceGroupBondingMode(-1, "intf_group2"), 1);
  EXPECT_EQ(c->GetNodeInterface(1, "intf_group1")->interface_name(), "bond0");
  EXPECT_EQ(c->GetNodeInterface(1, "intf_group1.20"), nullptr);  // no bond0.20 on node 1
  // The outer key 5 is a product model, whereas the maps below are keyed by node id.
  EXPECT_EQ(c->GetInterfaceGroupToInterfaceMap().at(5).at("intf_group1.20"), "bond0.20");
  auto byNode = c->GetNodeInterfaceGroupToInterfaceMap();
  EXPECT_EQ(byNode.at(2).at("intf_group1"), "bond0");
  EXPECT_EQ(byNode.at(2).at("intf_group1.20"), "bond0.20");
  EXPECT_EQ(byNode.at(3).at("intf_group2"), "bond1");
  EXPECT_EQ(c->GetPrimaryInterfaceGroup(1)->name(), "intf_group1");
  EXPECT_EQ(c->GetPrimaryInterfaceGroup(3)->name(), "intf_group1");  // the default group
  // Groups are collected once per name, however many nodes share them.
  EXPECT_EQ(c->GetAllPrimaryInterfaceGroups().size(), 1u);
  EXPECT_EQ(c->GetZoneGroupFromInterfaceGroup("intf_group2")->name(), "zone1");
  EXPECT_EQ(c->GetInterfaceGroupNodeInterfaceName(1, 2, 0), "bond0");
  // Node 3 has no pair in group 1, so the entry for product model 5 decides. Model 6 has no entry,
  // which gives the empty string below.
  EXPECT_EQ(c->GetInterfaceGroupNodeInterfaceName(1, 3, 5), "bond0");
  EXPECT_EQ(c->GetInterfaceGroupNodeInterfaceName(1, 3, 6), "");
  EXPECT_EQ(c->GetNodeIDProductModelMap().size(), 3u);
}

// Node 3 with primary interface "bond1.30" must lead to intf_group2, the group that holds its
// "bond1". The default group would be intf_group1, so the result cannot come from the fallback.
TEST(InterfaceGroupsTest, LocalPrimaryGroupFollowsThePrimaryInterface) {
  tarvex::testing::ScopedTempDir tmp("interface_groups_test");
  // The path settings are shared by the whole process, so the old value is kept and put back at
  // the end.
  std::string saved = util::utils::Paths().node_id_file;
  util::utils::Paths().node_id_file = tmp.Path("node_id.json");
  std::ofstream(tmp.Path("node_id.json")) << "{\"id\":3}";
  std::ofstream(tmp.Path("network_config.json")) << "{\"primaryInterface\":\"bond1.30\"}";
  util::hal::SetNetworkConfigJsonFilePathForTest(tmp.Path("network_config.json"));
  auto c = NewClusterConfig(LoadFixture(), 1);
  // EXPECT lets the test go on after a mismatch, so the two lines that reset the paths still run.
  EXPECT_EQ(c->GetLocalPrimaryInterfaceGroup()->name(), "intf_group2");
  util::hal::SetNetworkConfigJsonFilePathForTest("");
  util::utils::Paths().node_id_file = saved;
}

// VLAN 0 names the group's interface itself; other VLANs add ".<id>".
TEST(InterfaceGroupsTest, VlanInterfaceNamesPerModelAndNode) {
  // Group 2 is named by no cluster network and must be absent from the per-model map. Node 2
  // appears only in the pairs and has no node record.
  auto m = ParseText(R"(
      interface_group_vec {
        id: 1 name: "intf_group1"
        model_interface_vec { product_model: 1 interface_name: "eth0" }
        model_interface_vec { product_model: 2 interface_name: "ens1" }
        node_interface_pairs { node_id_vec: 1 node_id_vec: 2 interface_name: "bond0" }
      }
      interface_group_vec { id: 2 name: "unnamed_by_vlans" model_interface_vec { product_model: 1 interface_name: "eth9" } }
      cluster_network_vec { interface_group: "intf_group1.0" }
      cluster_network_vec { interface_group: "intf_group1.30" }
      node_vec { id: 1
        node_interface_vec { interface_name: "bond0" interface_group_id_vec: 1 }
        node_interface_vec { interface_name: "bond0.30" } })");
  auto c = NewClusterConfig(m, 1);
  using Inner = std::map<std::string, std::string>;
  auto byModel = c->GetInterfaceGroupToInterfaceMap();
  ASSERT_EQ(byModel.size(), 2u);
  // The key keeps the network's own spelling "intf_group1.0", while VLAN 0 adds nothing to the
  // interface name "eth0".
  EXPECT_EQ(byModel.at(1), (Inner{{"intf_group1.0", "eth0"}, {"intf_group1.30", "eth0.30"}}));
  EXPECT_EQ(byModel.at(2), (Inner{{"intf_group1.0", "ens1"}, {"intf_group1.30", "ens1.30"}}));
  auto byNode = c->GetNodeInterfaceGroupToInterfaceMap();
  // Both nodes get the same names, because this map is built from the pairs and networks without
  // looking at node records. "bond0.30" is therefore listed for node 2 too.
  for (int64_t node : {1, 2}) {
    EXPECT_EQ(byNode.at(node),
              (Inner{{"intf_group1", "bond0"}, {"intf_group1.0", "bond0"}, {"intf_group1.30", "bond0.30"}}))
        << node;
  }
  // This lookup does need the node's interface records: "bond0" is found through its group id 1,
  // "bond0.30" by its name.
  EXPECT_EQ(c->GetNodeInterface(1, "intf_group1.0")->interface_name(), "bond0");
  EXPECT_EQ(c->GetNodeInterface(1, "intf_group1.30")->interface_name(), "bond0.30");
}

// The four groups cover a group with node 5 alone, a pair shared with node 4, two separate pairs,
// and no pairs.
TEST(InterfaceGroupsTest, RemoveNode) {
  auto m = ParseText(R"(
      interface_group_vec { name: "solo" node_interface_pairs { node_id_vec: 5 } }
      interface_group_vec { name: "shared" node_interface_pairs { node_id_vec: 4 node_id_vec: 5 } }
      interface_group_vec { name: "two" node_interface_pairs { node_id_vec: 5 } node_interface_pairs { node_id_vec: 6 } }
      interface_group_vec { name: "none" })");
  // The temporary configuration works on the message m itself, so the changes can be checked there
  // afterwards.
  auto removed = NewClusterConfig(m, 1)->RemoveNodeFromInterfaceGroup(5);
  EXPECT_EQ(removed, (std::vector<std::string>{"solo"}));
  // With "solo" gone the indexes shift: 0 is "shared", which keeps node 4, and 1 is "two", whose
  // first pair stays in place without nodes.
  ASSERT_EQ(m->interface_group_vec_size(), 3);
  EXPECT_EQ(m->interface_group_vec(0).node_interface_pairs(0).node_id_vec_size(), 1);
  EXPECT_EQ(m->interface_group_vec(1).node_interface_pairs(0).node_id_vec_size(), 0);
}

}  // namespace
}  // namespace tarvex::configs::data
