#include "util/netutils/qos.h"

#include <gtest/gtest.h>

#include "util/goflag/goflag.h"
#include "util/netutils/firewall_ports.h"
#include "util/record/json.h"

namespace util::netutils {
namespace {

using Strings = std::vector<std::string>;

TEST(FirewallPorts, PortChecks) {
  struct Case {
    std::string port;
    bool force;
    std::string want;  // empty: accepted
  } cases[] = {
      {"23457/tcp", false, ""},
      {"100/udp", false, ""},
      {"10000/tcp", false, ""},
      {"101/tcp", false,
       "Port number 101 is not a customizable Tarvex service port. Please use force option for non-customized "
       "service port."},
      {"80/tcp", true, ""},
      {"25701/tcp", false, "Port number 25701 is reserved. Please use force option for reserved port."},
      {"59999/udp", false, "Port number 59999 is reserved. Please use force option for reserved port."},
      {"32679/udp", true, ""},
      {"23457", false, "Port 23457 has a wrong format, expect to be port_number/protocol.\n"},
      {"70000/tcp", true, "Port 70000/tcp is out of range, must be a real number from 0 to 65535.\n"},
      {"-1/tcp", true, "Port -1/tcp is out of range, must be a real number from 0 to 65535.\n"},
      {"23457/sctp", false, "Port protocol sctp is not supported by firewall.\n"},
      {"23457/TCP", false, "Port protocol TCP is not supported by firewall.\n"},
      {"23457/tcp/x", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidatePort(c.port, c.force).Message(), c.want) << c.port;
  EXPECT_TRUE(ValidatePort("x/tcp", true)) << "a parse error";
  EXPECT_EQ(portMap().size(), 13u);
  EXPECT_EQ(portMap().at(11113), "ostrel_insecure_grpc_server");
  EXPECT_TRUE(KDirectionMap().count("NAT_INPUT"));
}

QosProfile Profile(const std::string& name, uint32_t prio, Strings ports) {
  QosProfile p;
  p.Name = name;
  p.Priority = prio;
  p.Direction = "OUTPUT";
  p.Ports.assign(ports.begin(), ports.end());
  return p;
}

QosAttachment Attach(const std::string& profile, Strings ipsets, uint32_t dscp) {
  QosAttachment a;
  a.Profile = profile;
  a.IpsetNames.assign(ipsets.begin(), ipsets.end());
  a.Action = "mark";
  a.ActionValue = dscp;
  return a;
}

TEST(Qos, AddingProfiles) {
  record::Slice<QosProfile> list = {Profile("P1", 10, {"23457/tcp"})};
  QosProfile p2 = Profile("P2", 10, {"23460/TCP", "23457/TCP"});
  auto [same, err] = AddQosProfileInQosEntry(p2, list, false);
  EXPECT_EQ(err.Message(),
            "Qos port 23457/tcp is in use in other profile with same priority. Please consider using different "
            "priority");
  EXPECT_EQ(same.size(), 1u);
  EXPECT_EQ(p2.Ports, (Strings{"23460/tcp", "23457/tcp"})) << "lower-cased in place";
  p2.Priority = 11;
  auto [two, ok] = AddQosProfileInQosEntry(p2, list, false);
  ASSERT_FALSE(ok) << ok.Message();
  EXPECT_EQ(two.back().Name, "P2");

  QosProfile p3 = Profile("P3", 12, {"80/tcp"});
  EXPECT_EQ(AddQosProfileInQosEntry(p3, two, false).second.Message(),
            "Port number 80 is not a customizable Tarvex service port. Please use force option for non-customized "
            "service port.");
  EXPECT_FALSE(AddQosProfileInQosEntry(p3, two, true).second);
  QosProfile dup = Profile("P1", 99, {"bad"});
  EXPECT_EQ(AddQosProfileInQosEntry(dup, two, false).second.Message(), "Qos profile Name P1 is already in use.");
}

TEST(Qos, ActivateRemoveDeactivate) {
  QosEntry e;
  e.Profiles = {Profile("P1", 10, {"23457/tcp"}), Profile("P2", 11, {"23460/tcp"})};
  auto [atts, err] = ActivateQosProfileInQosEntry(Attach("P1", {"cluster_ipset"}, 10), e);
  ASSERT_FALSE(err);
  e.Attachments = atts;
  EXPECT_EQ(ActivateQosProfileInQosEntry(Attach("P9", {}, 1), e).second.Message(), "Profile P9 does not exist.\n");
  // A second activation replaces the first in place and keeps its ipsets.
  e.Attachments.push_back(Attach("P2", {"x"}, 5));
  auto [again, err2] = ActivateQosProfileInQosEntry(Attach("P1", {"other_ipset"}, 46), e);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].ActionValue, 46u);
  EXPECT_EQ(again[0].IpsetNames, Strings{"cluster_ipset"});
  e.Attachments = again;

  EXPECT_EQ(RemoveQosProfilesInQosEntry({"P1"}, e).second.Message(),
            "Qos profile P1 is activated, please deactivate it before deleting the profile.");
  EXPECT_EQ(RemoveQosProfilesInQosEntry({"P7"}, e).second.Message(), "Qos Profile P7 cannot be found.");
  EXPECT_EQ(DeactivateQosProfilesInQosEntry({}, e.Attachments).second.Message(), "No profile name specified to remove.\n");
  EXPECT_EQ(DeactivateQosProfilesInQosEntry({"P5"}, e.Attachments).second.Message(),
            "Active profile name P5 cannot be found.\n");
  // An attachment twice goes at once.
  e.Attachments.push_back(Attach("P1", {}, 1));
  auto [left, derr] = DeactivateQosProfilesInQosEntry({"P1"}, e.Attachments);
  ASSERT_FALSE(derr);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Profile, "P2");
  e.Attachments = left;
  auto [profiles, rerr] = RemoveQosProfilesInQosEntry({"P1"}, e);
  ASSERT_FALSE(rerr);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(RemoveQosProfilesInQosEntry({"P1", "P1"}, QosEntry{false, {Profile("P1", 1, {})}, record::Slice<QosAttachment>()}).second.Message(),
            "Qos Profile P1 cannot be found.");
}

TEST(Qos, JsonRoundTripWritesEveryKey) {
  QosEntry e;
  EXPECT_EQ(record::ToJsonString(e), R"({"qosEnable":false,"profiles":null,"attachments":null})");
  e.QosEnable = true;
  e.Profiles = {Profile("P1", 10, {"23457/tcp"})};
  e.Attachments = {Attach("P1", {"cluster_ipset"}, 46)};
  std::string json = record::ToJsonString(e);
  EXPECT_EQ(json,
            R"({"qosEnable":true,"profiles":[{"name":"P1","priority":10,"direction":"OUTPUT","ports":["23457/tcp"]}],)"
            R"("attachments":[{"profile":"P1","ipsetNames":["cluster_ipset"],"action":"mark","actionValue":46,)"
            R"("description":"","isImplicit":false}]})");
  QosEntry back;
  ASSERT_TRUE(record::FromJson(json, &back));
  EXPECT_EQ(record::ToJsonString(back), json);
}

TEST(Qos, Flags) {
  RegisterQosFlags();
  const goflag::Flag* f = goflag::CommandLine().Lookup("qos_max_priority");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->def_value, "32677");
  EXPECT_EQ(goflag::CommandLine().Lookup("enable_egress_ipv6_dscp_marking")->usage,
            "If true, Pellix enables the egress ipv6 dscp marking.");
  EXPECT_STREQ(KDefaultQosAttachments, "/home/tarvex/software/sprall/conf/default_qos_attachments.json");
}

}  // namespace
}  // namespace util::netutils
