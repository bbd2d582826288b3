#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "open_util/net/ip6_address.h"
#include "open_util/net/net_interface_info.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {
namespace {

TEST(Ip4AddressTest, TextForms) {
  EXPECT_EQ(Ip4Address(0u).ToString(), "0.0.0.0");
  Ip4Address octal("010.1.1.1");
  EXPECT_EQ(octal.ToString(), "010.1.1.1");
  EXPECT_EQ(Ip4Address(octal.addr()).ToString(), "8.1.1.1");
  EXPECT_FALSE(Ip4Address::IsValidIp4Address("010.1.1.1"));
  Ip4Address a("1.2.3.4");
  EXPECT_FALSE(a.Reset(std::string("1.2.3.x")));
  EXPECT_EQ(a.ToString(), "1.2.3.4");
  EXPECT_TRUE(Ip4Address("127.9.0.1").IsLoopbackAddress());
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 0), "0.0.0.0");
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 16), "192.168.0.0");
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 32), "192.168.7.9");
  EXPECT_EQ(Ip4Address::GetCIDRIp("10.0.0.5", "255.255.255.252"), "10.0.0.5/30");
  EXPECT_EQ(Ip4Address::GetCIDRIp("10.1.2.3", "255.255.0.0"), "10.1.2.3/16");
  EXPECT_TRUE(Ip4Address::EqualComparator()(Ip4Address("1.2.3.4"), Ip4Address("2.0.0.0")));
  EXPECT_TRUE(Ip4Address("10.1.2.3").IsEqual(std::string("10.1.9.9"), 16));
  EXPECT_FALSE(Ip4Address("10.1.2.3").IsEqual(std::string("10.1.9.9"), 24));
}

TEST(Ip6AddressTest, Classes) {
  struct Case {
    const char* text;
    bool loopback, mapped, compatible, v6, link_local;
  } cases[] = {
      {"::1", true, false, false, true, false},
      {"::2", false, false, true, false, false},
      {"::", false, false, false, true, false},
      {"::ffff:127.0.0.5", true, true, false, false, false},
      {"::127.0.0.5", true, false, true, false, false},
      {"fe80::1", false, false, false, true, true},
      {"febf::1", false, false, false, true, true},
      {"fec0::1", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    Ip6Address a(c.text);
    EXPECT_EQ(a.IsLoopbackAddress(), c.loopback) << c.text;
    EXPECT_EQ(a.IsV4MappedAddress(), c.mapped) << c.text;
    EXPECT_EQ(a.IsV4CompatibleAddress(), c.compatible) << c.text;
    EXPECT_EQ(a.IsV6Address(), c.v6) << c.text;
    EXPECT_EQ(a.IsLinkLocalAddress(), c.link_local) << c.text;
  }
}

TEST(Ip6AddressTest, TextAndPrefixes) {
  EXPECT_EQ(Ip6Address().ToString(), "::");
  Ip6Address v4("10.0.0.1");
  EXPECT_TRUE(v4.IsV4MappedAddress());
  EXPECT_EQ(v4.ToString(), "::ffff:10.0.0.1");
  EXPECT_EQ(v4.IpAddrStr(true), "10.0.0.1");
  EXPECT_EQ(v4.Ip4AddrStr(), "10.0.0.1");
  Ip6Address ll("FE80::1");
  EXPECT_EQ(ll.ToString(), "FE80::1");
  EXPECT_EQ(ll.IpAddrStr(true), "[FE80::1]");
  EXPECT_TRUE(Ip6Address("10.1.2.3").IsEqual(Ip6Address("10.1.2.200"), 120));
  EXPECT_FALSE(Ip6Address("10.1.2.3").IsEqual(Ip6Address("10.1.2.200"), 128));
  EXPECT_TRUE(Ip6Address("1::").IsEqual(Ip6Address("2::"), 0));
  EXPECT_EQ(Ip6Address::GetSubnetIp("2001:db8::1", 32), "2001:db8::");
  EXPECT_EQ(Ip6Address::GetSubnetIp("2001:db8::1", 0), "::");
  EXPECT_EQ(Ip6Address::GetSubnetIp("::ffff:10.1.2.3", 24), "10.1.2.0");
  EXPECT_EQ(Ip6Address::GetSubnetIp("10.1.2.3", 24), "10.1.2.0");
  Ip6Address keep("::1");
  EXPECT_FALSE(keep.Reset(std::string("zz::q")));
  EXPECT_EQ(keep.ToString(), "::1");
}

TEST(NetUtilsTest, HostsAndSubnets) {
  EXPECT_EQ(GetFormattedHost("fe80::1"), "[fe80::1]");
  for (const char* same : {"[fe80::1]", "node1:80", "", "10.0.0.1", "host"})
    EXPECT_EQ(GetFormattedHost(same), same);
  EXPECT_EQ(GetFormattedHost("::ffff:10.0.0.1"), "10.0.0.1");
  EXPECT_TRUE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "", 16));
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "255.255.255.0", 16));
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "fe80::", "", 10));
  EXPECT_TRUE(IsIpBelongsToSubnet("fe80::5", "fe80::", "", 10));
  EXPECT_FALSE(IsIpBelongsToSubnet("", "fe80::", "", 10));
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "", -1));
  EXPECT_EQ(GetSubnetBits("255.255.240.0"), 20);
  EXPECT_EQ(GetSubnetBits("0.0.0.0"), 0);
  EXPECT_EQ(GetSubnetBits("255.255.255.255"), 32);
}

TEST(EndpointTest, ParseEndpoint) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  } cases[] = {{"10.0.0.1:80", "10.0.0.1", "80"}, {"[::1]:80", "::1", "80"},
               {"[::1]", "::1", ""},              {"fe80::1", "fe80::1", ""},
               {"host", "host", ""},              {"host:", "host", ""},
               {":80", "", "80"},                 {"", "", ""}};
  for (const auto& c : cases) {
    auto [host, port] = ParseEndpoint(c.text);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(EndpointTest, TextConstructor) {
  IpTransportEndpoint a("10.0.0.1:80");
  EXPECT_EQ(a.port(), 80);
  EXPECT_TRUE(a.ip() == Ip6Address("10.0.0.1"));
  EXPECT_EQ(IpTransportEndpoint("[fe80::1]:8080").port(), 8080);
  IpTransportEndpoint c("fe80::1:80");
  EXPECT_TRUE(c.ip() == Ip6Address("fe80::1"));
  EXPECT_EQ(c.port(), 80);
  for (const char* bad : {"10.0.0.1:080", "10.0.0.1:+80", "10.0.0.1:65536", "[::1]80", "", "x"})
    EXPECT_EQ(TcpEndpoint::Create(bad), nullptr) << bad;
  auto d = TcpEndpoint::Create("nosuchhost:80");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ip().addr(), 0u);
  EXPECT_EQ(d->port(), 80);
  EXPECT_EQ(TcpEndpoint(Ip6Address("127.0.0.1"), 0).ToString(), "127.0.0.1:0");
  EXPECT_EQ(TcpEndpoint(Ip6Address("fe80::1"), 22).ToString(), "[fe80::1]:22");
  EXPECT_TRUE(TcpEndpoint(Ip6Address("::ffff:10.0.0.1"), 1)
                  .IsEqual(TcpEndpoint(Ip6Address("10.0.0.1"), 1)));
}

TEST(NetInterfaceInfoTest, AddressesOfThisNode) {
  const struct {
    const char* addr;
    bool same_node;
  } cases[] = {
      {"127.0.0.1", true}, {"127.3.2.1", true}, {"::1", true},
      // Unspecified addresses match interfaces that lack a global address.
      {"::", false},       {"0.0.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetInterfaceInfo::IsAddressOnSameNode(Ip6Address(c.addr)), c.same_node) << c.addr;
  }
}

TEST(NetUtilsTest, ClientAlarmPacesRetries) {
  constexpr int64_t kNow = 1000000000;
  using In = NetUtils::ClientAlarmInputs;
  auto in = [](int64_t idle, int64_t deadline, bool retry, bool at_once, bool adaptive) {
    In i;
    i.idle_close_usecs = idle;
    i.earliest_deadline_usecs = deadline;
    i.retry_pending = retry;
    i.retry_at_once = at_once;
    i.min_retry_msecs = 250;
    i.adaptive_retry = adaptive;
    return i;
  };
  const struct {
    const char* what;
    In inputs;
    int64_t alarm;
  } cases[] = {
      {"nothing pending", in(0, 0, false, false, true), 0},
      {"idle close", in(kNow + 60000000, 0, false, false, true), kNow + 60000000},
      {"deadline before idle close", in(kNow + 60000000, kNow + 5, false, false, true), kNow + 5},
      {"retry without deadlines", in(0, 0, true, false, true), kNow + 250000},
      {"retry halfway to a deadline 10 s away", in(0, kNow + 10000000, true, false, true),
       kNow + 5000000},
      {"fixed pause without adaptation", in(0, kNow + 10000000, true, false, false),
       kNow + 250000},
      {"deadline sooner than the pause", in(0, kNow + 100000, true, false, true), kNow + 100000},
      {"at once after the peer closed", in(0, kNow + 10000000, true, true, true), kNow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetUtils::NextClientAlarmUsecs(c.inputs, kNow), c.alarm) << c.what;
  }
}

TEST(NetUtilsTest, ListenConnectLoopback) {
  int listener = NetUtils::StartListening(0, 8, true, "127.0.0.1");
  auto local = NetUtils::GetLocalTcpEndpoint(listener);
  EXPECT_TRUE(local->ip().IsLoopbackAddress());
  ASSERT_NE(local->port(), 0);
  int fd = NetUtils::CreateConnection(local, false);
  ASSERT_GE(fd, 0);
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(NetUtils::GetSocketError(fd), 0);
  EXPECT_EQ(NetUtils::GetRemoteTcpEndpoint(accepted)->port(),
            NetUtils::GetLocalTcpEndpoint(fd)->port());
  close(accepted);
  close(fd);
  close(listener);
}

}  // namespace
}  // namespace tarvex::net
