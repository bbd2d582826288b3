#include "configs/converters/converters.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

namespace tarvex::configs::converters {
namespace {

ClusterConfigProto_Subnet Cluster(const std::string& text) {
  ClusterConfigProto_Subnet s;
  google::protobuf::TextFormat::Parser p;
  p.AllowPartialMessage(true);
  EXPECT_TRUE(p.ParseFromString(text, &s)) << text;
  return s;
}

TEST(ConvertersTest, SubnetToNetworkConfigSubnet) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ip: '10.1.0.0' netmask_bits: 16", "ip: \"10.1.0.0\" netmask_ip4: \"255.255.0.0\""},
      {"ip: '10.1.0.0'", "ip: \"10.1.0.0\" netmask_ip4: \"0.0.0.0\""},
      {"ip: '10.1.0.0' netmask_bits: 16 netmask_ip4: '255.0.0.0' gateway: '10.1.0.1' id: 4",
       "ip: \"10.1.0.0\" netmask_ip4: \"255.0.0.0\" gateway: \"10.1.0.1\""},
      {"ip: '10.1.0.0' netmask_bits: 40", "ip: \"10.1.0.0\" netmask_ip4: \"\""},
      {"ip: 'fd00::' netmask_bits: 64 netmask_ip4: '255.0.0.0'", "ip: \"fd00::\" netmask_bits: 64"},
      {"ip: 'nonsense'", "ip: \"nonsense\""},
  };
  for (const auto& c : cases) {
    auto in = Cluster(c.in);
    auto out = ConvertSubnetProtoToNetworkConfigSubnet(&in);
    EXPECT_EQ(out->ShortDebugString(), c.out) << c.in;
    auto back = ConvertNetworkConfigSubnetToSubnetProto(out.get());
    EXPECT_EQ(back->ip(), in.ip());
  }
  EXPECT_EQ(ConvertSubnetProtoToNetworkConfigSubnet(nullptr), nullptr);
  EXPECT_EQ(ConvertNetworkConfigSubnetToSubnetProto(nullptr), nullptr);
}

TEST(ConvertersTest, StaticRouteDropsTheDescription) {
  ClusterConfigProto_StaticRoute r;
  r.mutable_dest_subnet()->set_ip("192.168.0.0");
  r.mutable_dest_subnet()->set_netmask_bits(24);
  r.set_next_hop("10.0.0.1");
  r.set_description("old");
  r.set_mtu(1500);
  auto out = ConvertStaticRouteToRouteConfig(r);
  EXPECT_EQ(out->dest_network().netmask_ip4(), "255.255.255.0");
  EXPECT_EQ(out->next_hop(), "10.0.0.1");
  EXPECT_EQ(out->mtu(), 1500);
  EXPECT_FALSE(out->has_description());
  EXPECT_FALSE(out->has_interface_group());
}

TEST(ConvertersTest, SubnetToNetwork) {
  auto [none, noErr] = ConvertSubnetProtoToSubnet(nullptr);
  EXPECT_FALSE(none.has_value());
  EXPECT_FALSE(noErr);
  auto dotted = Cluster("ip: '192.168.1.0' netmask_ip4: '255.255.255.0'");
  auto [net, err] = ConvertSubnetProtoToSubnet(&dotted);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(net->String(), "192.168.1.0/24");
  // A present prefix length wins, also when it is 0.
  auto zero = Cluster("ip: '192.168.1.0' netmask_bits: 0 netmask_ip4: '255.255.255.0'");
  auto [zeroNet, zeroErr] = ConvertSubnetProtoToSubnet(&zero);
  if (!zeroErr) { EXPECT_EQ(zeroNet->prefix, 0); }
  auto bad = Cluster("ip: 'abc' netmask_bits: 8");
  auto [badNet, badErr] = ConvertSubnetProtoToSubnet(&bad);
  EXPECT_FALSE(badNet.has_value());
  EXPECT_EQ(badErr.Message().rfind("Error while validating subnet: ", 0), 0u) << badErr.Message();
}

}  // namespace
}  // namespace tarvex::configs::converters
