/*
 * Checks address parsing, classes and prefixes, then endpoint text, interface discovery, retry
 * timing and a real loopback connection. Most cases are tables whose loops print the input on
 * failure. Interface tests mainly use FakeIfaddrs, which builds the entries getifaddrs would
 * return and feeds them to get_ifaddr, so the results do not depend on the machine. The
 * node-address test and the loopback connection do use the running system.
 */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

#include "open_util/net/ip6_address.h"
#include "open_util/net/net_interface_info.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {
namespace {

TEST(Ip4AddressTest, TextForms) {
  EXPECT_EQ(Ip4Address(0u).ToString(), "0.0.0.0");
  // inet_aton reads a leading zero as octal, so 010 is 8. The object keeps the given spelling, and
  // only a new object built from the number prints 8.1.1.1.
  Ip4Address octal("010.1.1.1");
  EXPECT_EQ(octal.ToString(), "010.1.1.1");
  EXPECT_EQ(Ip4Address(octal.addr()).ToString(), "8.1.1.1");
  EXPECT_FALSE(Ip4Address::IsValidIp4Address("010.1.1.1"));
  Ip4Address a("1.2.3.4");
  // A rejected Reset must leave the earlier address in place.
  EXPECT_FALSE(a.Reset(std::string("1.2.3.x")));
  EXPECT_EQ(a.ToString(), "1.2.3.4");
  EXPECT_TRUE(Ip4Address("127.9.0.1").IsLoopbackAddress());
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 0), "0.0.0.0");
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 16), "192.168.0.0");
  EXPECT_EQ(Ip4Address::GetSubnetIp("192.168.7.9", 32), "192.168.7.9");
  // The last octet 252 is 11111100 in binary, which makes 24 + 6 = 30 bits.
  EXPECT_EQ(Ip4Address::GetCIDRIp("10.0.0.5", "255.255.255.252"), "10.0.0.5/30");
  EXPECT_EQ(Ip4Address::GetCIDRIp("10.1.2.3", "255.255.0.0"), "10.1.2.3/16");
  // These two values would sort the other way if the raw network-order integers were compared on a
  // little-endian host.
  EXPECT_TRUE(Ip4Address::EqualComparator()(Ip4Address("1.2.3.4"), Ip4Address("2.0.0.0")));
  // The first two octets agree and the third differs (2 against 9), so the match holds at 16 bits
  // and fails at 24.
  EXPECT_TRUE(Ip4Address("10.1.2.3").IsEqual(std::string("10.1.9.9"), 16));
  EXPECT_FALSE(Ip4Address("10.1.2.3").IsEqual(std::string("10.1.9.9"), 24));
}

TEST(Ip6AddressTest, Classes) {
  // The rows sit on the borders between classes. ::1 and :: have a last word of 1 and 0, too small
  // for the compatible class, while ::2 is just inside it. febf::1 is the top of the link-local
  // range and fec0::1 lies just past it.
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
  // Dotted input becomes a mapped address; ToString shows the mapped form, IpAddrStr the dotted
  // one, without brackets even when asked for them.
  EXPECT_TRUE(v4.IsV4MappedAddress());
  EXPECT_EQ(v4.ToString(), "::ffff:10.0.0.1");
  EXPECT_EQ(v4.IpAddrStr(true), "10.0.0.1");
  EXPECT_EQ(v4.Ip4AddrStr(), "10.0.0.1");
  Ip6Address ll("FE80::1");
  // Parsed text is not normalised, so the upper case survives.
  EXPECT_EQ(ll.ToString(), "FE80::1");
  EXPECT_EQ(ll.IpAddrStr(true), "[FE80::1]");
  // 120 is the 96 bits ahead of an embedded IPv4 address plus 24 of its own. The last octets, 3
  // and 200, count only at 128.
  EXPECT_TRUE(Ip6Address("10.1.2.3").IsEqual(Ip6Address("10.1.2.200"), 120));
  EXPECT_FALSE(Ip6Address("10.1.2.3").IsEqual(Ip6Address("10.1.2.200"), 128));
  EXPECT_TRUE(Ip6Address("1::").IsEqual(Ip6Address("2::"), 0));
  EXPECT_EQ(Ip6Address::GetSubnetIp("2001:db8::1", 32), "2001:db8::");
  EXPECT_EQ(Ip6Address::GetSubnetIp("2001:db8::1", 0), "::");
  // For embedded IPv4 the prefix is counted within the 32-bit address, unlike in IsEqual, and the
  // result is dotted.
  EXPECT_EQ(Ip6Address::GetSubnetIp("::ffff:10.1.2.3", 24), "10.1.2.0");
  EXPECT_EQ(Ip6Address::GetSubnetIp("10.1.2.3", 24), "10.1.2.0");
  Ip6Address keep("::1");
  EXPECT_FALSE(keep.Reset(std::string("zz::q")));
  EXPECT_EQ(keep.ToString(), "::1");
}

TEST(NetUtilsTest, HostsAndSubnets) {
  EXPECT_EQ(GetFormattedHost("fe80::1"), "[fe80::1]");
  // Already bracketed text, an empty string and texts with fewer than two colons must come back
  // unchanged.
  for (const char* same : {"[fe80::1]", "node1:80", "", "10.0.0.1", "host"})
    EXPECT_EQ(GetFormattedHost(same), same);
  EXPECT_EQ(GetFormattedHost("::ffff:10.0.0.1"), "10.0.0.1");
  EXPECT_TRUE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "", 16));
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "255.255.255.0", 16));
  // Addresses of different families do not match.
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "fe80::", "", 10));
  EXPECT_TRUE(IsIpBelongsToSubnet("fe80::5", "fe80::", "", 10));
  EXPECT_FALSE(IsIpBelongsToSubnet("", "fe80::", "", 10));
  EXPECT_FALSE(IsIpBelongsToSubnet("10.1.2.3", "10.1.0.0", "", -1));
  // Two full octets give 16 bits and 240, binary 11110000, adds 4.
  EXPECT_EQ(GetSubnetBits("255.255.240.0"), 20);
  EXPECT_EQ(GetSubnetBits("0.0.0.0"), 0);
  EXPECT_EQ(GetSubnetBits("255.255.255.255"), 32);
}

TEST(EndpointTest, ParseEndpoint) {
  // Brackets are stripped from the host, and a missing port comes back empty. Unbracketed fe80::1
  // is taken whole as a host, so its last group is not mistaken for a port.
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
  // Unlike ParseEndpoint above, the constructor takes what follows the last colon as the port,
  // even without brackets.
  IpTransportEndpoint c("fe80::1:80");
  EXPECT_TRUE(c.ip() == Ip6Address("fe80::1"));
  EXPECT_EQ(c.port(), 80);
  // The port must be plain decimal without a leading zero or sign, fit in 16 bits, and follow a
  // colon. Text without a port is refused too.
  for (const char* bad : {"10.0.0.1:080", "10.0.0.1:+80", "10.0.0.1:65536", "[::1]80", "", "x"})
    EXPECT_EQ(TcpEndpoint::Create(bad), nullptr) << bad;
  // A host that gives no address does not make Create fail: the endpoint has address 0 and keeps
  // its port.
  auto d = TcpEndpoint::Create("nosuchhost:80");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ip().addr(), 0u);
  EXPECT_EQ(d->port(), 80);
  EXPECT_EQ(TcpEndpoint(Ip6Address("127.0.0.1"), 0).ToString(), "127.0.0.1:0");
  EXPECT_EQ(TcpEndpoint(Ip6Address("fe80::1"), 22).ToString(), "[fe80::1]:22");
  // Both spellings are stored as the same mapped bytes.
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

// Interface address entries as getifaddrs reports them.
class FakeIfaddrs {
 public:
  // A link-layer entry carries the interface index and MAC address; it has no netmask or broadcast
  // address.
  void Link(const char* name, unsigned flags, int index, const uint8_t (&mac)[6]) {
    sockaddr_ll& ll = Store<sockaddr_ll>();
    ll.sll_family = AF_PACKET;
    ll.sll_ifindex = index;
    std::copy(mac, mac + 6, ll.sll_addr);
    Add(name, flags, reinterpret_cast<sockaddr*>(&ll), nullptr, nullptr);
  }
  void V4(const char* name, unsigned flags, const char* addr, const char* mask, const char* bcast) {
    Add(name, flags, In4(addr), In4(mask), bcast ? In4(bcast) : nullptr);
  }
  void V6(const char* name, unsigned flags, const char* addr, int prefix) {
    sockaddr_in6& mask = Store<sockaddr_in6>();
    mask.sin6_family = AF_INET6;
    // Sets bits from the most significant end of each byte. A prefix of 10 gives ff, then 80 | 40
    // = c0, and zeros after that.
    for (int i = 0; i < prefix; ++i) mask.sin6_addr.s6_addr[i / 8] |= 0x80 >> (i % 8);
    Add(name, flags, In6(addr), reinterpret_cast<sockaddr*>(&mask), nullptr);
  }
  void NoAddress(const char* name, unsigned flags) { Add(name, flags, nullptr, nullptr, nullptr); }

  // Entries go into one map in the order they were added, which matters where a later address
  // replaces an earlier one.
  NetInterfaceInfo::InterfaceMap Map() const {
    NetInterfaceInfo::InterfaceMap map;
    for (const ifaddrs& e : entries_) NetInterfaceInfo::get_ifaddr(&e, &map);
    return map;
  }

 private:
  template <class T>
  T& Store() {
    // Each block is zero-filled and as large as sockaddr_storage, so it can hold any of the
    // address types used here. The returned reference must stay valid while more blocks are added.
    storage_.emplace_back(sizeof(sockaddr_storage), '\0');
    return *reinterpret_cast<T*>(storage_.back().data());
  }
  sockaddr* In4(const char* text) {
    sockaddr_in& sa = Store<sockaddr_in>();
    sa.sin_family = AF_INET;
    // Catches a mistyped address in the test data itself.
    EXPECT_EQ(inet_pton(AF_INET, text, &sa.sin_addr), 1) << text;
    return reinterpret_cast<sockaddr*>(&sa);
  }
  sockaddr* In6(const char* text) {
    sockaddr_in6& sa = Store<sockaddr_in6>();
    sa.sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text, &sa.sin6_addr), 1) << text;
    return reinterpret_cast<sockaddr*>(&sa);
  }
  void Add(const char* name, unsigned flags, sockaddr* addr, sockaddr* mask, sockaddr* bcast) {
    ifaddrs e{};
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals. The cast is needed because ifa_name is a plain char pointer.
    e.ifa_name = const_cast<char*>(name);
    e.ifa_flags = flags;
    e.ifa_addr = addr;
    e.ifa_netmask = mask;
    e.ifa_broadaddr = bcast;
    entries_.push_back(e);
  }
  // Entries point into these strings. A deque does not move its elements when it grows at the end,
  // whereas a vector could leave those pointers dangling.
  std::deque<std::string> storage_;
  std::vector<ifaddrs> entries_;
};

// Sorted so that expectations do not depend on the order in which addresses are returned. The
// order is that of the text, not of the numeric value.
std::vector<std::string> Texts(const std::vector<Ip4Address>& v) {
  std::vector<std::string> out;
  for (const auto& a : v) out.push_back(a.ToString());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NetInterfaceInfoTest, InterfaceEntriesAndLiveAddresses) {
  const unsigned up = IFF_UP;
  const uint8_t mac[6] = {0xaa, 0x0b, 0xcc, 0x01, 0xee, 0xff};
  FakeIfaddrs f;
  f.Link("lo", up | IFF_LOOPBACK, 1, mac);
  f.V4("lo", up | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", nullptr);
  f.V6("lo", up | IFF_LOOPBACK, "::1", 128);
  f.Link("eth0", up, 2, mac);
  f.V4("eth0", up, "10.1.2.3", "255.255.0.0", "10.1.255.255");
  f.V4("eth0", up, "10.1.2.4", "255.255.255.0", nullptr);  // the last one reported wins
  f.V6("eth0", up, "fe80::1", 64);                          // link-local: not kept
  f.V6("eth0", up, "2001:db8::1", 64);
  f.V6("eth0", up, "2001:db8::2", 48);
  f.V4("eth0:1", up, "10.1.9.9", "255.255.0.0", nullptr);  // an alias label
  f.V4("docker0", up, "172.17.0.1", "255.255.0.0", nullptr);
  f.V4("virbr0", up, "192.168.122.1", "255.255.255.0", nullptr);
  f.V4("eth1", 0, "10.2.0.1", "255.255.0.0", nullptr);  // down
  f.V6("eth1", 0, "2001:db8:1::1", 64);
  f.NoAddress("tun0", up);
  const NetInterfaceInfo::InterfaceMap map = f.Map();

  const auto& lo = *map.at("lo");
  // The MAC given to Link is not recorded for a loopback interface, though the index is.
  EXPECT_EQ(lo.mac_address, "");
  EXPECT_EQ(lo.index, 1);
  // Loopback addresses do not count as global, so both getters return the unspecified address.
  EXPECT_EQ(lo.GetGlobalIpv4Address().ToString(), "0.0.0.0");
  EXPECT_EQ(lo.GetGlobalIpv6Address().ToString(), "::");

  const auto& eth0 = *map.at("eth0");
  EXPECT_EQ(eth0.mac_address, "aa:0b:cc:01:ee:ff");
  EXPECT_EQ(eth0.index, 2);
  EXPECT_EQ(eth0.ip4_address.ToString(), "10.1.2.4");
  EXPECT_EQ(eth0.ip4_netmask.ToString(), "255.255.255.0");
  // The second IPv4 entry had no broadcast address, so the value from the first one remains.
  EXPECT_EQ(eth0.ip4_broadcast.ToString(), "10.1.255.255");
  ASSERT_EQ(eth0.ip6_addresses.size(), 2u);
  EXPECT_EQ(eth0.ip6_addresses[0].second, 64);
  EXPECT_EQ(eth0.ip6_addresses[1].second, 48);
  // Both global addresses are kept with their own prefix lengths, and the single-address getter
  // returns the last one.
  EXPECT_EQ(eth0.GetGlobalIpv6Address().ToString(), "2001:db8::2");
  EXPECT_EQ(eth0.GetAllGlobalIpv6Addresses().size(), 2u);

  // An alias label gets its own map entry. No link entry was added under that name, so MAC and
  // index keep their defaults.
  const auto& alias = *map.at("eth0:1");
  EXPECT_EQ(alias.mac_address, "");
  EXPECT_EQ(alias.index, 0);
  const auto& tun = *map.at("tun0");
  // An entry with a null address still creates the interface, without any addresses.
  EXPECT_EQ(tun.ip4_address.ToString(), "0.0.0.0");
  EXPECT_TRUE(tun.ip6_addresses.empty());

  using Strings = std::vector<std::string>;
  const struct {
    const char* what;
    const char* subnet;
    const char* netmask;
    bool loopback, aliases;
    Strings want;
  } v4_cases[] = {
      {"live, no loopback, no alias", "", "", false, false, {"10.1.2.4"}},
      {"with loopback", "", "", true, false, {"10.1.2.4", "127.0.0.1"}},
      {"with aliases", "", "", false, true, {"10.1.2.4", "10.1.9.9"}},
      {"in a subnet", "10.1.9.0", "255.255.255.0", false, true, {"10.1.9.9"}},
  };
  for (const auto& c : v4_cases) {
    EXPECT_EQ(Texts(NetInterfaceInfo::LiveIp4Addresses(map, c.subnet, c.netmask, c.loopback,
                                                       c.aliases)),
              c.want)
        << c.what;
  }
  // A subnet without a netmask is a fatal error. EXPECT_DEATH runs the call in a child process, so
  // this test carries on.
  EXPECT_DEATH(NetInterfaceInfo::LiveIp4Addresses(map, "10.0.0.0", "", false, false),
               "subnet_ip4_netmask");

  auto v6 = [&map](const char* subnet, int bits, bool loopback) {
    std::vector<std::string> out;
    for (const auto& a : NetInterfaceInfo::LiveIp6Addresses(map, subnet, bits, loopback))
      out.push_back(a.ToString());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Zero bits are accepted while the subnet is empty, which means no filter.
  EXPECT_EQ(v6("", 0, false), (Strings{"2001:db8::1", "2001:db8::2"}));
  EXPECT_EQ(v6("", 0, true), (Strings{"2001:db8::1", "2001:db8::2", "::1"}));
  // At 128 bits only 2001:db8:: itself would match, and no interface has it.
  EXPECT_EQ(v6("2001:db8::", 128, false), Strings{});
  // 2001:db8:1::1 on eth1 also shares these 32 bits; it is missing because eth1 is down.
  EXPECT_EQ(v6("2001:db8::", 32, false), (Strings{"2001:db8::1", "2001:db8::2"}));
  EXPECT_DEATH(NetInterfaceInfo::LiveIp6Addresses(map, "2001:db8::", 0, false), "subnet_bits >= 1");
}

TEST(NetUtilsTest, ClientAlarmPacesRetries) {
  // Times are in microseconds, so the 250 ms minimum pause set below appears as 250000 in the
  // expected values.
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
  // An input of 0 means that time is not set, and an alarm of 0 means none is needed. With 10 s
  // left, the adaptive pause is half of that, 5 s. With 100 ms left, half would be 50 ms, so the
  // 250 ms minimum applies, and the deadline then cuts it to 100 ms.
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
  // Port 0 lets the kernel pick a free port, so the test cannot clash with another listener; the
  // chosen port is read back from the socket.
  int listener = NetUtils::StartListening(0, 8, true, "127.0.0.1");
  auto local = NetUtils::GetLocalTcpEndpoint(listener);
  EXPECT_TRUE(local->ip().IsLoopbackAddress());
  ASSERT_NE(local->port(), 0);
  int fd = NetUtils::CreateConnection(local, false);
  ASSERT_GE(fd, 0);
  // The kernel completes the handshake through the listen backlog, so one thread can connect first
  // and accept afterwards.
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(NetUtils::GetSocketError(fd), 0);
  // The port the server sees as remote must be the one the client socket holds locally.
  EXPECT_EQ(NetUtils::GetRemoteTcpEndpoint(accepted)->port(),
            NetUtils::GetLocalTcpEndpoint(fd)->port());
  close(accepted);
  close(fd);
  close(listener);
}

}  // namespace
}  // namespace tarvex::net
