// Node groups and static routes.
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/utils/node_paths.h"

namespace tarvex::configs::data {
namespace {

using testing::ParseText;

RouteConfig Route(const std::string& ip, int bits, const std::string& hop) {
  RouteConfig r;
  r.mutable_dest_network()->set_ip(ip);
  r.mutable_dest_network()->set_netmask_bits(bits);
  r.set_next_hop(hop);
  return r;
}

TEST(NodeGroupsTest, LookupsAndRemoval) {
  auto m = ParseText(R"(network_config {
      node_group_vec { id: 7 name: "a" node_ids: 5 }
      node_group_vec { id: 1 name: "b" type: 4 node_ids: 4 node_ids: 5 node_ids: 6 }
      node_group_vec { id: 2 name: "c" node_ids: 5 node_ids: 5 }
      node_group_vec { id: 3 name: "d" node_ids: 9 } })");
  EXPECT_EQ(GetNodeGroup(m.get(), "c", 7)->name(), "a");  // the earlier group by id
  EXPECT_EQ(GetNodeGroup(m.get(), "d", -1)->id(), 3);
  EXPECT_EQ(GetNodeGroups(m.get(), kZone).size(), 3u);
  EXPECT_EQ(GetNodeGroups(m.get(), kDns).size(), 1u);
  EXPECT_EQ(GetNodeGroupForGivenNode(m.get(), kZone, 9)->name(), "d");
  EXPECT_EQ(GetNodeGroupForGivenNode(m.get(), kDns, 9), nullptr);
  RemoveNodeFromNodeGroups(m.get(), 5);
  const auto& g = m->network_config().node_group_vec();
  ASSERT_EQ(g.size(), 3);
  EXPECT_EQ(g[0].name(), "b");
  EXPECT_EQ(std::vector<int64_t>(g[0].node_ids().begin(), g[0].node_ids().end()), (std::vector<int64_t>{4, 6}));
  EXPECT_EQ(std::vector<int64_t>(g[1].node_ids().begin(), g[1].node_ids().end()), (std::vector<int64_t>{5}));
  EXPECT_EQ(g[2].node_ids_size(), 1);
}

TEST(StaticRoutesTest, AddReplaceDeleteClear) {
  auto m = ParseText(R"(network_config {
      node_group_vec { name: "defaultZone" node_ids: 1 }
      node_group_vec { name: "dns" type: 4 zone { route_vec { dest_network { ip: "1.0.0.0" netmask_bits: 8 } } } } })");
  auto c = NewClusterConfig(m, 1);
  c->AddStaticRoute(Route("10.0.0.0", 8, "a"), "");
  c->AddStaticRoute(Route("10.0.0.0", 8, "b"), "");  // same destination: replaced
  c->AddStaticRoute(Route("10.0.0.0", 16, "c"), "defaultZone");
  auto all = c->GetAllStaticRoutes();
  ASSERT_EQ(all.routes.size(), 2u);
  EXPECT_EQ(all.routes[0]->next_hop(), "b");
  EXPECT_EQ(c->GetAllRoutesDestSubnets(all)[1]->netmask_bits(), 16);
  c->DeleteStaticRoute(Route("11.0.0.0", 8, ""), "");
  EXPECT_EQ(c->GetAllStaticRoutes().routes.size(), 2u);
  c->DeleteStaticRoute(Route("10.0.0.0", 8, ""), "");
  EXPECT_EQ(c->GetAllStaticRoutes().routes.size(), 1u);
  c->ClearAllStaticRoutes();
  EXPECT_TRUE(c->GetAllStaticRoutes().routes.empty());
  EXPECT_EQ(m->network_config().node_group_vec(1).zone().route_vec_size(), 1);  // not a zone group
}

TEST(StaticRoutesTest, OlderRoutesWinAndContainingIp) {
  auto c = NewClusterConfig(testing::LoadFixture(), 1);
  auto all = c->GetAllStaticRoutes();
  ASSERT_EQ(all.routes.size(), 1u);  // the cluster-wide route, not the zone's
  EXPECT_EQ(all.routes[0]->dest_network().netmask_ip4(), "255.255.255.0");
  RouteList keep;
  auto [route, err] = c->GetStaticRouteContainingIp("192.168.0.7", &keep);
  ASSERT_FALSE(err);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->next_hop(), "10.2.0.254");
  EXPECT_EQ(c->GetStaticRouteContainingIp("abc", &keep).second.Message(), "Invalid IP specified.");
  EXPECT_EQ(c->GetStaticRouteContainingIp("8.8.8.8", &keep).first, nullptr);

  auto [vlan, vErr] = c->GetVlanContainingIp("10.30.0.77");
  ASSERT_FALSE(vErr);
  ASSERT_NE(vlan, nullptr);
  EXPECT_EQ(vlan->vlan_tag(), 30);
  EXPECT_EQ(c->GetVlanContainingIp("10.20.0.9").first->vlan_tag(), 20);
  EXPECT_EQ(c->GetVlanContainingIp("nope").second.Message(), "Invalid IP specified.");
}

TEST(StaticRoutesTest, LocalRoutesNeedTheCurrentNode) {
  tarvex::testing::ScopedTempDir tmp("routes_test");
  std::string saved = util::utils::Paths().node_id_file;
  util::utils::Paths().node_id_file = tmp.Path("node_id.json");  // not there
  auto c = NewClusterConfig(ParseText(R"(node_vec { id: 1 } network_config { node_group_vec {
      name: "z" node_ids: 2 zone { route_vec { dest_network { ip: "1.0.0.0" netmask_bits: 8 } } } } })"), 1);
  EXPECT_TRUE(c->GetLocalStaticRoutes().routes.empty());
  EXPECT_EQ(GetStaticRoutes(c->GetProto(), 2).routes.size(), 1u);
  EXPECT_TRUE(GetStaticRoutes(c->GetProto(), 1).routes.empty());
  util::utils::Paths().node_id_file = saved;
}

}  // namespace
}  // namespace tarvex::configs::data
