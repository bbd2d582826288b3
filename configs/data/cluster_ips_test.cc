// Cluster subnets, IPMI addresses, VIPs and DNS servers.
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

TEST(ClusterIpsTest, SubnetsAndIpmi) {
  auto c = NewClusterConfig(ParseText(R"(
      cluster_subnet_vec { ip: "a" id: 3 component: 1 } cluster_subnet_vec { ip: "b" id: 4 component: 2 }
      node_vec { id: 1 ipmi_ip: "10.9.0.1" } node_vec { id: 2 } node_vec { id: 3 ipmi_ip: "10.9.0.3" })"), 1);
  EXPECT_EQ(c->GetClusterSubnetById(4)->ip(), "b");
  EXPECT_EQ(c->GetClusterSubnetById(5), nullptr);
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::rindle), 1);
  EXPECT_EQ(c->GetSubnetIdxForComponent(ClusterConfigProto_Subnet::unknown), -1);
  EXPECT_EQ(NewClusterConfig(nullptr, 1)->GetSubnetIdxForComponent(1), -1);
  EXPECT_EQ(c->GetAllIpmiIps(), (std::vector<std::string>{"10.9.0.1", "10.9.0.3"}));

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
    p.AllowPartialMessage(true);
    ASSERT_TRUE(p.ParseFromString(k.text, &s));
    EXPECT_EQ(GetSubnetMaskBits(&s), k.bits) << k.text;
  }
  EXPECT_EQ(GetSubnetMaskBits(nullptr), 0);
}

TEST(ClusterIpsTest, VipsAndDns) {
  tarvex::testing::ScopedTempDir tmp("cluster_ips_test");
  std::string saved = util::utils::Paths().node_id_file;
  util::utils::Paths().node_id_file = tmp.Path("node_id.json");
  std::ofstream(tmp.Path("node_id.json")) << "{\"id\":2}";
  std::ofstream(tmp.Path("network_config.json")) << "{\"primaryInterface\":\"bond0\"}";
  util::hal::SetNetworkConfigJsonFilePathForTest(tmp.Path("network_config.json"));

  auto m = testing::LoadFixture();
  auto* dns = m->mutable_network_config()->add_node_group_vec();
  dns->set_name("dns");
  dns->set_type(kDns);
  dns->add_node_ids(2);
  dns->mutable_dns()->add_dns_server_vec("10.0.0.53");
  auto c = NewClusterConfig(m, 1);
  EXPECT_EQ(c->GetVipsByInterface("intf_group1"), (std::vector<std::string>{"10.20.0.5", "10.20.0.6"}));
  EXPECT_EQ(c->GetVipsByInterface("bond1"), (std::vector<std::string>{"10.30.0.5"}));
  EXPECT_EQ(c->GetVipsByInterface("bond0"), (std::vector<std::string>{"10.2.0.100", "10.2.0.101"}));
  EXPECT_EQ(c->GetDnsServers(2), (std::vector<std::string>{"10.0.0.53"}));
  EXPECT_TRUE(c->GetDnsServers(1).empty());
  EXPECT_EQ(c->GetLocalNodeDnsServers(), (std::vector<std::string>{"10.0.0.53"}));
  c->UpdateLocalNodeDnsServers({"1.1.1.1", "8.8.8.8"});
  EXPECT_EQ(c->GetDnsServers(2), (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));

  util::hal::SetNetworkConfigJsonFilePathForTest("");
  util::utils::Paths().node_id_file = saved;
}

}  // namespace
}  // namespace tarvex::configs::data
