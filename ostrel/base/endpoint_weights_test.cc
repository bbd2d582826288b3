/*
 * Checks the weighted endpoint lists and the liveness message built from the same interface
 * selection. Text() flattens a list to one string, so a single comparison covers order, port and
 * running sum. Config() supplies the two-node configuration that the interface, configuration and
 * liveness tests share, so an edit to kConfig can shift expectations in all three. The death tests
 * match the text of the fatal checks and therefore depend on its wording.
 */
#include "ostrel/base/endpoint_weights.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.h"
#include "configs/node_config.pb.h"
#include "configs/testing/fixtures.h"
#include "testing/base/log_capture.h"

// The liveness record's deprecated own address is part of what is tested.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tarvex::ostrel {
namespace {

// "addr:port=weight" per endpoint, in order.
std::string Text(const std::shared_ptr<EndptWeightVec>& endpoints) {
  std::string out;
  for (const auto& [endpoint, weight] : *endpoints) {
    if (!out.empty()) out += " ";
    // Weights are doubles; the cast drops any fraction, so 25000.0 prints as 25000 and the
    // expected strings stay free of decimals.
    out += endpoint->ip().IpAddrStr(false) + ":" + std::to_string(endpoint->port()) + "=" +
           std::to_string(static_cast<int64_t>(weight));
  }
  return out;
}

// The fastest interface trades places with the first one; the list is not sorted. Speeds 5, 10, 40
// become 40, 10, 5 with sums 40, 50, 55, while 1000, 25000, 25000 shows that the earlier of two
// equally fast interfaces wins. An interface of speed 0 repeats the sum before it (10, 10), so no
// draw in [0, 10) can select it.
TEST(CumulativeWeightTest, FastestFirstThenRunningSums) {
  const struct {
    InterfaceSpeedVec interfaces;
    std::string endpoints;
  } cases[] = {
      {{{"10.0.0.1", 1000}, {"10.0.0.2", 25000}, {"10.0.0.3", 25000}},
       "10.0.0.2:80=25000 10.0.0.1:80=26000 10.0.0.3:80=51000"},
      {{{"10.0.0.1", 0}, {"10.0.0.2", 10}}, "10.0.0.2:80=10 10.0.0.1:80=10"},
      {{{"10.0.0.1", 40}, {"10.0.0.2", 10}, {"10.0.0.3", 5}},
       "10.0.0.1:80=40 10.0.0.2:80=50 10.0.0.3:80=55"},
      {{{"10.0.0.1", 5}, {"10.0.0.2", 10}, {"10.0.0.3", 40}},
       "10.0.0.3:80=40 10.0.0.2:80=50 10.0.0.1:80=55"},
      {{{"fd00::7", 100}}, "fd00::7:80=100"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(GetEndptCumulativeWeightVec(c.interfaces, 80)), c.endpoints);
}

TEST(CumulativeWeightDeathTest, NeedsAnInterfaceWithSpeed) {
  // With speeds of 0 alone no interface qualifies as the fastest, which is a different check from
  // the one for an empty list below.
  EXPECT_DEATH(GetEndptCumulativeWeightVec(InterfaceSpeedVec{{"10.0.0.1", 0}}, 80),
               "max_speed_index >= 0");
  EXPECT_DEATH(GetEndptCumulativeWeightVec(InterfaceSpeedVec{}, 80),
               "Check failed: !network_interface_vec.empty\\(\\) ");
}

// One message is changed step by step, so the order of the steps matters. With only its own
// address it yields that address at weight 10000; once interfaces are added, that address no
// longer appears.
TEST(CumulativeWeightTest, FromLiveness) {
  LivenessProto liveness;
  liveness.set_ip("10.1.1.1");
  EXPECT_EQ(Text(GetEndptCumulativeWeightVec(liveness, 11111)), "10.1.1.1:11111=10000");
  auto* a = liveness.add_network_interface_vec();
  a->set_ip("10.2.0.1");
  a->set_speed_mbps(10000);
  auto* b = liveness.add_network_interface_vec();
  b->set_ip("10.2.0.2");
  b->set_speed_mbps(25000);
  EXPECT_EQ(Text(GetEndptCumulativeWeightVec(liveness, 11111)),
            "10.2.0.2:11111=25000 10.2.0.1:11111=35000");

  // A death test runs its statement in a child process, so the message here is unchanged
  // afterwards and the next step can build on it.
  EXPECT_DEATH(GetEndptCumulativeWeightVec(liveness, 0), "port > 0");
  b->set_speed_mbps(0);
  EXPECT_DEATH(GetEndptCumulativeWeightVec(liveness, 1), "interface.speed_mbps\\(\\) > 0");
  // The speed is still 0 at this point, so the expected message also shows that the address is
  // checked before the speed.
  b->clear_ip();
  EXPECT_DEATH(GetEndptCumulativeWeightVec(liveness, 1),
               "Check failed: !interface.ip\\(\\).empty\\(\\) ");
  EXPECT_DEATH(GetEndptCumulativeWeightVec(LivenessProto(), 1),
               "Check failed: !liveness_proto.ip\\(\\).empty\\(\\) ");
}

// Node 1: a fast and a slow internal data interface, one without profile 5,
// one without speed; node 2: no internal data interface.
constexpr char kConfig[] = R"(
  cluster_partition_vec { name: "p" id: 3 }
  node_vec { id: 1 cluster_partition_id: 3
    node_interface_vec { id: 1 interface_name: "eth0" speed_mbps: 10000 firewall_profile_vec: 5
                         ip_config_vec { ip: "10.0.0.1" } ip_config_vec { ip: "fd00::1" } }
    node_interface_vec { id: 2 interface_name: "eth1" speed_mbps: 25000 firewall_profile_vec: 2
                         firewall_profile_vec: 5 ip_config_vec { ip: "10.0.0.2" } }
    node_interface_vec { id: 3 interface_name: "eth2" speed_mbps: 40000 firewall_profile_vec: 2
                         ip_config_vec { ip: "10.0.0.3" } }
    node_interface_vec { id: 4 interface_name: "eth3" firewall_profile_vec: 5
                         ip_config_vec { ip: "10.0.0.4" } }
  }
  node_vec { id: 2 cluster_partition_id: 3
    node_interface_vec { id: 1 interface_name: "eth0" speed_mbps: 10000 firewall_profile_vec: 2
                         ip_config_vec { ip: "10.0.1.1" } }
  }
)";

// Each call parses kConfig again, so no test shares a configuration object with another.
std::shared_ptr<const configs::ClusterConfig> Config() {
  return std::make_shared<const configs::ClusterConfig>("cluster_config",
                                                        configs::testing::ParseConfig(kConfig), 1);
}

// With no states known, eth0 and eth1 remain: eth2 lacks profile 5 and eth3 has no speed.
// Preferring IPv6 leaves eth0 alone, as eth1 does not fall back to its IPv4 address. The last case
// omits eth2 and eth3 from the map without a fatal check, so an interface must pass the profile,
// address and speed tests before its state is looked up.
TEST(InternalDataInterfacesTest, ByProfileAddressSpeedAndState) {
  const auto config = Config();
  const auto& node = config->cluster_config_proto()->node_vec(0);
  const struct {
    InterfaceStateMap states;
    bool ipv6;
    InterfaceSpeedVec interfaces;
  } cases[] = {
      {{}, false, {{"10.0.0.1", 10000}, {"10.0.0.2", 25000}}},
      {{}, true, {{"fd00::1", 10000}}},
      {{{"eth0", 1}, {"eth1", 0}, {"eth2", 0}}, false, {{"10.0.0.1", 10000}}},
      {{{"eth0", 2}, {"eth1", 1}}, false, {{"10.0.0.2", 25000}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetInternalDataNetworkInterfaceVec(node, c.states, c.ipv6), c.interfaces);
  }
  testing::LogCapture log;
  // Any state other than 1 means not available; here 3 drops eth0 and the call is made only for
  // the warning it logs.
  GetInternalDataNetworkInterfaceVec(node, {{"eth0", 3}, {"eth1", 1}}, false);
  EXPECT_NE(log.text().find("Skipping data interface that is not available: id: 1 "),
            std::string::npos)
      << log.text();
  // eth1 passes the other tests, so its absence from a map that is not empty ends the process.
  EXPECT_DEATH(GetInternalDataNetworkInterfaceVec(node, {{"eth0", 1}}, false),
               "Check failed: miter != interface_state_map.end\\(\\) Interface:eth1 on node 1is "
               "missing from map");
}

TEST(InternalDataInterfacesTest, SkipWarningIsRateLimited) {
  // The counter is the process's: any run of N skips writes exactly one line.
  const struct {
    const char* name;
    // Skips per written line, which depends on the interface name: lo is reported a hundred times
    // less often than eth9.
    int every;
  } cases[] = {{"lo", 1000000}, {"eth9", 10000}};
  for (const auto& c : cases) {
    configs::ClusterConfigProto_Node node;
    auto* iface = node.add_node_interface_vec();
    iface->set_id(1);
    iface->set_interface_name(c.name);
    // A speed but no address makes each call skip this interface. It carries no firewall profile
    // either, so the warning comes before the profile test.
    iface->set_speed_mbps(1000);
    testing::LogCapture log;
    // The run must be exactly this long: one call fewer might miss the line and one more might
    // write a second, depending on where the counter stood at the start.
    for (int i = 0; i < c.every; ++i) GetInternalDataNetworkInterfaceVec(node, {}, false);
    const std::string text = log.text();
    const std::string line = "Skipping data interface without unknown IP/speed: ";
    const auto first = text.find(line);
    // Must stop the test on failure: npos + 1 wraps to 0, and the search below would then start
    // over and pass for a log without the line.
    ASSERT_NE(first, std::string::npos) << c.name;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << c.name;
  }
}

TEST(CumulativeWeightTest, FromConfigurationOrLocalEndpoint) {
  const auto config = Config();
  // Port 1 must not show up in the results; the port argument replaces it even when the local
  // address is the fallback, as for node 2.
  const auto local = std::make_shared<const net::TcpEndpoint>(net::Ip6Address("10.9.9.9"), 1);
  EXPECT_EQ(Text(GetEndptCumulativeWeightVec(1, local, 11111, config, {})),
            "10.0.0.2:11111=25000 10.0.0.1:11111=35000");
  EXPECT_EQ(Text(GetEndptCumulativeWeightVec(2, local, 11111, config, {})), "10.9.9.9:11111=10000");
  EXPECT_DEATH(GetEndptCumulativeWeightVec(7, local, 11111, config, {}),
               "Check failed: iter != cluster_config->node_id_map\\(\\).end\\(\\) 7");
  EXPECT_DEATH(GetEndptCumulativeWeightVec(1, local, 0, config, {}), "port > 0");
}

TEST(LivenessTest, FilledFromContext) {
  auto context = std::make_shared<ComponentContext>();
  context->node_id = 1;
  context->own_endpoint =
      std::make_shared<const net::TcpEndpoint>(net::Ip6Address("10.0.0.1"), 11111);
  const auto config = Config();
  context->cluster_config_getter = [config] { return config; };
  // An empty node configuration, so the 11112 expected below is the field's default, which is
  // still written into the message explicitly.
  context->node_config_getter = [] { return std::make_shared<const configs::NodeConfigProto>(); };

  const LivenessProto without = GetLivenessProto(context, false, {});
  // The debug text lists only fields that are set, so this comparison also proves that zorrel_port
  // is absent.
  EXPECT_EQ(without.ShortDebugString(),
            "ip: \"10.0.0.1\" port: 11111 node_id: 1 publishes_disk_liveness: true "
            "network_interface_vec { ip: \"10.0.0.1\" speed_mbps: 10000 } "
            "network_interface_vec { ip: \"10.0.0.2\" speed_mbps: 25000 }");
  const LivenessProto with = GetLivenessProto(context, true, {{"eth0", 1}, {"eth1", 0}});
  EXPECT_EQ(with.zorrel_port(), 11112);
  EXPECT_EQ(with.network_interface_vec_size(), 1);
  EXPECT_TRUE(with.has_zorrel_port());
  EXPECT_FALSE(with.has_ostrel_proxy_port());
  EXPECT_FALSE(with.has_ostrel_namespace());

  // kConfig has no node 9. This comes last because it leaves the context unusable for the checks
  // above.
  context->node_id = 9;
  EXPECT_DEATH(GetLivenessProto(context, false, {}),
               "Check failed: iter != cluster_config->node_id_map\\(\\).end\\(\\) ");
}

}  // namespace
}  // namespace tarvex::ostrel
