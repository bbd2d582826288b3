// The shared request builders of the cluster commands, on parameter maps as
// the command line leaves them.
#include "quelby/cli/commands/node_info.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "util/record/json.h"

namespace quelby::cli::commands {
namespace {

namespace common = pellix::server::common;

struct Params {
  context::ParamMap map;
  context::ExecutionContext ec;
  explicit Params(context::ParamMap m) : map(std::move(m)) { ec.ParamsMap = &map; }
};

constexpr NodeLists kAll{.ipmiIps = true, .computeNodes = true, .ipmiSubnets = true};

TEST(NodeInfoTest, CountChecksInOrder) {
  struct Case {
    context::ParamMap params;
    std::string error;
  } cases[] = {
      {{{"node-ips", "a,b,c"}, {"node-ids", "1,2"}}, "Number of node IDs:2 and IPs:3 do not match."},
      // The ID check comes before the IPMI check.
      {{{"node-ips", "a,b,c"}, {"node-ids", "1,2"}, {"node-ipmi-ips", "x"}},
       "Number of node IDs:2 and IPs:3 do not match."},
      {{{"node-ips", "a,b"}, {"node-ipmi-ips", "x"}}, "Number of node IPs:2 and IPMI IPs:1 do not match."},
      {{{"node-ips", "a,b"}, {"use-as-compute-nodes", "true,false,true"}},
       "Number of node IPs:2 and Compute node entries:3 do not match."},
      {{{"node-ips", "a,b"}, {"node-ipmi-ips", "x,y"}, {"node-ipmi-subnet-gateways", "g"},
        {"node-ipmi-subnet-masks", "m"}},
       "Number of node IPMI gateways: 1 and node IPMI IPs: 2 do not match."},
      {{{"node-ips", "a,b"}, {"node-ipmi-ips", "x,y"}, {"node-ipmi-subnet-gateways", "g,h"},
        {"node-ipmi-subnet-masks", "m"}},
       "Number of node IPMI gateways: 2 and node IPMI subnet masks: 1 do not match."},
      // Gateways without IPMI addresses are not compared.
      {{{"node-ips", "a,b"}, {"node-ipmi-subnet-gateways", "g"}}, ""},
  };
  for (auto& c : cases) {
    Params p(c.params);
    auto r = constructNodeInfo(&p.ec, kAll);
    if (c.error.empty()) {
      EXPECT_FALSE(r.err) << r.err->Message;
      continue;
    }
    ASSERT_TRUE(r.err) << c.error;
    EXPECT_EQ(r.err->Message, c.error);
    EXPECT_EQ(r.err->MessageCode, server::utils::ErrorCode::kServerError);
  }
}

TEST(NodeInfoTest, ListsPairByPosition) {
  Params p({{"node-ips", "10.0.0.1,10.0.0.2"},
            {"node-ids", "11,12"},
            {"node-ipmi-ips", "10.1.0.1,10.1.0.2"},
            {"use-as-compute-nodes", "false,true"},
            {"node-ipmi-subnet-gateways", "10.1.0.254,10.1.1.254"},
            {"node-ipmi-subnet-masks", "24,255.255.0.0"}});
  auto r = constructNodeInfo(&p.ec, kAll);
  ASSERT_FALSE(r.err);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(record::ToJsonString(r.value),
            R"([{"id":11,"ip":"10.0.0.1","ipmiIp":"10.1.0.1","ipmiGateway":"10.1.0.254","ipmiSubnetMask":"24",)"
            R"("appsReservedMemoryPct":0,"appsReservedCpuPct":0,"useAsComputeNode":false,"secondaryIp":""},)"
            R"({"id":12,"ip":"10.0.0.2","ipmiIp":"10.1.0.2","ipmiGateway":"10.1.1.254",)"
            R"("ipmiSubnetMask":"255.255.0.0","appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
            R"("useAsComputeNode":true,"secondaryIp":""}])");
  // Only node IPs: IDs 0, no IPMI fields.
  Params q(context::ParamMap{{"node-ips", "10.0.0.1"}});
  auto s = constructNodeInfo(&q.ec, kAll);
  ASSERT_FALSE(s.err);
  EXPECT_EQ(record::ToJsonString(s.value),
            R"([{"id":0,"ip":"10.0.0.1","ipmiIp":"","appsReservedMemoryPct":0,"appsReservedCpuPct":0,)"
            R"("useAsComputeNode":false,"secondaryIp":""}])");
}

// Lists the operation does not have are neither read nor counted.
TEST(NodeInfoTest, ListsNotDeclaredAreLeftOut) {
  Params p({{"node-ips", "a,b"},
            {"node-ipmi-ips", "x,y"},
            {"use-as-compute-nodes", "true"},
            {"node-ipmi-subnet-gateways", "g"},
            {"node-ipmi-subnet-masks", "m"}});
  auto r = constructNodeInfo(&p.ec, {.ipmiIps = true});
  ASSERT_FALSE(r.err) << r.err->Message;
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[1].IpmiIp, "y");
  EXPECT_FALSE(r.value[1].UseAsComputeNode);
  EXPECT_EQ(r.value[1].IpmiGateway, "");
  auto none = constructNodeInfo(&p.ec, {});
  ASSERT_FALSE(none.err);
  EXPECT_EQ(none.value[0].IpmiIp, "");
}

TEST(NodeInfoTest, SubnetGroups) {
  Params p({{"subnet-mask-groups", "zone1/10.1.1.1:10.1.1.2/255.255.255.0,zone2/10.2.1.1/20"},
            {"subnet-gateways", "10.2.0.1,10.1.1.254"}});
  auto r = constructSubnetGroupsInfo(&p.ec);
  ASSERT_FALSE(r.err) << r.err->Message;
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(record::ToJsonString(r.value[0]),
            R"({"id":0,"name":"zone1","nodeIds":null,"nodeIps":["10.1.1.1","10.1.1.2"],"type":0,)"
            R"("subnetInfo":{"subnetIp":"10.1.1.0","subnetCidr":24,"subnetIpv4Mask":"255.255.255.0",)"
            R"("gateway":"10.1.1.254"},"dnsInfo":{"dnsServers":null},)"
            R"("bgpInfo":{"localAs":0,"timers":{"keepalive":0,"holdTime":0},"redistributeConnected":false}})");
  // The first gateway of the list that lies in the subnet.
  EXPECT_EQ(r.value[1].SubnetInfo.SubnetIp, "10.2.0.0");
  EXPECT_EQ(r.value[1].SubnetInfo.SubnetCidr, 20);
  EXPECT_EQ(r.value[1].SubnetInfo.SubnetIpv4Mask, "255.255.240.0");
  EXPECT_EQ(r.value[1].SubnetInfo.Gateway, "10.2.0.1");
}

TEST(NodeInfoTest, SubnetGroupRefusals) {
  const std::string example = "example format: zone1/10.1.1.1:10.1.1.2/20,zone2/10.2.1.1/20\n";
  struct Case {
    context::ParamMap params;
    std::string error;
    size_t builtSoFar;
  } cases[] = {
      {{{"subnet-mask-groups", "zone1"}}, "Invalid subnet group input format. " + example, 0},
      {{{"subnet-mask-groups", "zone1/10.1.1.1/24/x"}}, "Invalid subnet group input format. " + example, 0},
      {{{"subnet-mask-groups", "zone1/10.1.1.1/24,zone2/10.2.1.1/255.0.255.0"}},
       "Invalid subnet info specified: zone2/10.2.1.1/255.0.255.0 " + example, 1},
      {{{"subnet-mask-groups", "zone1/nothere/24"}}, "Invalid subnet info specified: zone1/nothere/24 " + example, 0},
      {{{"subnet-mask-groups", "zone1/10.1.1.1/24"}, {"subnet-gateways", "10.1.1.254,gw"}},
       "One or more invalid cluster gateway(s) specified: [10.1.1.254 gw]\n", 0},
  };
  for (auto& c : cases) {
    Params p(c.params);
    auto r = constructSubnetGroupsInfo(&p.ec);
    ASSERT_TRUE(r.err) << c.error;
    EXPECT_EQ(r.err->Message, c.error);
    EXPECT_EQ(r.value.size(), c.builtSoFar) << c.error;
  }
}

TEST(NodeInfoTest, DnsGroups) {
  Params p(context::ParamMap{{"dns-groups", "dns1/10.1.1.1:10.1.1.2/10.1.0.1:10.1.1.1,dns2/10.2.1.1/not-checked"}});
  auto r = constructDnsGroupsInfo(&p.ec);
  ASSERT_FALSE(r.err);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Name, "dns1");
  EXPECT_EQ(std::vector<std::string>(r.value[0].NodeIps.begin(), r.value[0].NodeIps.end()),
            (std::vector<std::string>{"10.1.1.1", "10.1.1.2"}));
  EXPECT_EQ(std::vector<std::string>(r.value[0].DnsInfo.DnsServers.begin(), r.value[0].DnsInfo.DnsServers.end()),
            (std::vector<std::string>{"10.1.0.1", "10.1.1.1"}));
  EXPECT_EQ(r.value[1].DnsInfo.DnsServers.size(), 1u);
  EXPECT_TRUE(r.value[0].SubnetInfo.SubnetIp.empty());

  Params bad(context::ParamMap{{"dns-groups", "dns1/10.1.1.1"}});
  auto b = constructDnsGroupsInfo(&bad.ec);
  ASSERT_TRUE(b.err);
  EXPECT_EQ(b.err->Message,
            "Invalid dns group input format. example format: dns1/10.1.1.1:10.1.1.2/10.1.0.1,dns2/10.2.1.1/10.2.0.1\n");
}

TEST(NodeInfoTest, ChassisSerialToRack) {
  struct Case {
    std::vector<std::string> serials;
    std::vector<int64_t> racks;
    bool same;
    std::string json;  // or the error
  } cases[] = {
      {{"s1", "s2"}, {7}, true, R"({"s1":7,"s2":7})"},
      {{"s1"}, {7, 8}, true, "Invalid racks. Please specify one  rack as the new nodes belong to a rack."},
      {{}, {}, true, "Invalid racks. Please specify one  rack as the new nodes belong to a rack."},
      {{"s1", "s2"}, {7, 8}, false, R"({"s1":7,"s2":8})"},
      {{"s1", "s2"}, {7}, false, "Number of chassis serials and rackIds is not consistent"},
      {{}, {}, false, "{}"},
  };
  for (auto& c : cases) {
    auto r = GenerateChassisSerialToRackIdMap(c.serials, c.racks, c.same);
    EXPECT_EQ(r.err ? r.err->Message : record::ToJsonString(r.value), c.json);
  }
}

TEST(NodeInfoTest, NtpKeysPairByServerPosition) {
  auto bad = PairNtpAuthKeys({"a", "b"}, {1}, {"k1", "k2"});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err->Message, "Missing key ID or key value for some server(s).");
  EXPECT_TRUE(PairNtpAuthKeys({"a"}, {1, 2}, {"k1"}).err);

  // A repeated server keeps its entry.
  auto r = PairNtpAuthKeys({"a", "b", "a"}, {1, 2, 3}, {"k1", "k2", "k3"});
  ASSERT_FALSE(r.err);
  common::ClusterBringupReq req;
  req.NtpServerAuthInfo = r.value;
  const std::string json = record::ToJsonString(req);
  EXPECT_NE(json.find(R"("ntpServerAuthInfo":[{"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"k1",)"
                      R"("ntpServer":"a"},{"ntpServerAuthKeyId":2,"ntpServerAuthKeyValue":"k2","ntpServer":"b"},)"
                      R"({"ntpServerAuthKeyId":3,"ntpServerAuthKeyValue":"k3","ntpServer":"a"}])"),
            std::string::npos)
      << json;
}

TEST(NodeInfoTest, CloudNodeAddressCheck) {
  struct Case {
    std::vector<std::string> ips;
    std::optional<std::string> refusal;
  } cases[] = {
      {{"10.0.0.1", "10.0.0.2"}, std::nullopt},
      {{"10.0.0.1", "10.0.0.1", "bad"}, "Node IPs:[10.0.0.1 10.0.0.1 bad] cannot contain duplicates."},
      // Compared as addresses.
      {{"fd00::1", "fd00:0::1"}, "Node IPs:[fd00::1 fd00:0::1] cannot contain duplicates."},
      {{"10.0.0.1", "bad", "10.0.0.1"}, "Invalid Node IPs:[10.0.0.1 bad 10.0.0.1] found."},
  };
  for (auto& c : cases) EXPECT_EQ(CheckCloudNodeIps(c.ips), c.refusal);
}

TEST(NodeInfoTest, DeduplicatedKeepsFirstOccurrences) {
  record::Slice<std::string> s = Deduplicated({"b", "a", "b", "c", "a"});
  EXPECT_EQ(record::ToJsonString(s), R"(["b","a","c"])");
  EXPECT_EQ(record::ToJsonString(Deduplicated({})), "[]");
}

}  // namespace
}  // namespace quelby::cli::commands
