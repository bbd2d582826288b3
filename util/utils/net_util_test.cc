/*
 * Checks address, mask, subnet, host-name and ping helpers by comparing returned values and exact
 * error texts, so a change in wording or punctuation fails here too. Most checks are pure calls on
 * literal strings, grouped in tables where many inputs share one rule. The ping test is the
 * exception: it points the process-wide tool paths at small shell scripts and reads back the
 * arguments they received. The fixture resets logging state around each test.
 */
#include "util/utils/net_util.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"

#include <sys/stat.h>

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  // Built on the first call and kept until the process exits, so later callers get the same path
  // and the returned reference stays valid.
  static const ::tarvex::testing::ScopedTempDir dir("net_util_test");
  return dir.path();
}

class NetUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logging state is process-wide, so it is reset before the test as well as after it; a
    // test then does not depend on what ran earlier.
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    // Sends log lines to standard error instead of log files.
    goflag::CommandLine().Set("logtostderr", "true", &err);
  }
  void TearDown() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
};

TEST_F(NetUtilTest, Classification) {
  EXPECT_TRUE(IsIPv6("fe80::1/64"));
  EXPECT_FALSE(IsIPv6("::ffff:1.2.3.4"));
  EXPECT_FALSE(IsIPv6("10.0.0.1/33"));
  EXPECT_FALSE(IsIPv4("10.0.0.1/24"));
  EXPECT_TRUE(IsIPv4("::ffff:10.0.0.1"));
  EXPECT_FALSE(IsIPv4("fe80::1%eth0"));
  EXPECT_FALSE(IsIPv4("010.0.0.1"));
  for (const char* bad : {"127.0.0.1", "169.254.1.1", "fe80::1", "224.0.0.1", "255.255.255.255", "0.0.0.0", "::1", "x"}) {
    auto [ip, err] = ValidateIP(bad, "gateway");
    EXPECT_EQ(err.Message(), std::string("gateway IP address is invalid: ") + bad + "\n");
  }
  for (const char* good : {"10.0.0.1", "2001:db8::1", "192.168.1.1"}) EXPECT_FALSE(ValidateIP(good, "x").second) << good;
}

TEST_F(NetUtilTest, Masks) {
  struct Case {
    std::string mask;
    int32_t prefix;
    std::string err;
  } cases[] = {
      {"255.255.255.255", 32, ""},
      {"255.255.255.0", 24, ""},
      {"255.255.0.255", 0, "netmask mask is invalid:  255.255.0.255\n"},
      {"0.0.0.0", 0, "netmask mask IP address is invalid: 0.0.0.0\n"},
      {"255.255.255", 0, "netmask mask IP address is invalid: 255.255.255\n"},
      {"224.0.0.0", 0, "netmask mask IP address is invalid: 224.0.0.0\n"},
  };
  for (const auto& c : cases) {
    auto [p, err] = ValidateIpv4MaskAndComputeCidr(c.mask, "netmask");
    EXPECT_EQ(p, c.prefix) << c.mask;
    EXPECT_EQ(err.Message(), c.err) << c.mask;
  }
  struct NCase {
    int32_t bits;
    std::string mask;
    bool v6;
    std::vector<uint8_t> want;
    std::string err;
  } ncases[] = {
      {0, "", false, {}, "Either subnet mask bits or subnet mask IP4 must be specified"},
      {24, "255.255.255.0", false, {}, "Subnet mask bits 24 and subnet mask IP4 255.255.255.0 cannot be specified at the same time\n"},
      {0, "255.0.255.0", false, {255, 0, 255, 0}, ""},
      {0, "255.255.240.0", false, {255, 255, 240, 0}, ""},
      {0, "bogus", false, {}, "Subnet mask IP4  bogus is invalid\n"},
      {33, "", false, {}, "Subnet mask bits should be between 0 and 32 for an IPv4 address"},
      {-1, "", false, {}, "Subnet mask bits should be between 0 and 32 for an IPv4 address"},
      {129, "", true, {}, "Subnet mask bits should be between 0 and 128 for an IPv6 address"},
  };
  for (const auto& c : ncases) {
    auto [m, err] = ValidateAndGetNetmask(c.bits, c.mask, c.v6);
    EXPECT_EQ(err.Message(), c.err) << c.bits << c.mask;
    // The bytes are compared only for rows that expect success.
    if (c.err.empty()) {
      EXPECT_EQ(m, c.want);
    }
  }
  EXPECT_EQ(ValidateAndGetNetmask(128, "", true).first.size(), 16u);
  // Zero bits gives an empty string from this function, as does an out-of-range count, while
  // GetNetMaskFromMaskBits below turns the same 0 into 0.0.0.0. The two are not interchangeable.
  EXPECT_EQ(GetNetmaskIp4String(0), "");
  EXPECT_EQ(GetNetmaskIp4String(33), "");
  EXPECT_EQ(GetNetmaskIp4String(32), "255.255.255.255");
  EXPECT_EQ(GetNetmaskIp4String(24), "255.255.255.0");
  // For an IPv6 address the result is the bit count as text. For IPv4 it is dotted: 20 bits fill
  // two octets and leave four high bits in the third, 128+64+32+16 = 240.
  EXPECT_EQ(GetNetMaskFromIPAndMaskBits("2001:db8::1", 64).first, "64");
  EXPECT_EQ(GetNetMaskFromIPAndMaskBits("10.0.0.1", 20).first, "255.255.240.0");
  EXPECT_EQ(GetNetMaskFromMaskBits(0, false).first, "0.0.0.0");
  EXPECT_EQ(GetNetMaskFromMaskBits(33, false).second.Message(), "IPv4 net mask bits should be between 0 and 32.");
  EXPECT_EQ(GetNetMaskFromMaskBits(129, true).second.Message(), "IPv6 net mask bits should be between 0 and 128.");
}

TEST_F(NetUtilTest, Subnets) {
  auto [s4, e4] = ValidateSubnet("10.1.2.3", "255.255.0.0", "data");
  ASSERT_FALSE(e4);
  EXPECT_EQ(s4.subnet.String(), "10.1.0.0/16");
  EXPECT_EQ(s4.prefix, 16);
  EXPECT_EQ(s4.mask, "255.255.0.0");
  auto [s6, e6] = ValidateSubnet("2001:db8::5", "64", "data");
  ASSERT_FALSE(e6);
  EXPECT_EQ(s6.subnet.String(), "2001:db8::/64");
  EXPECT_EQ(s6.mask, "");
  // The mask of an IPv6 subnet must be a decimal prefix length, so a mask written as an address
  // fails in number parsing.
  EXPECT_EQ(ValidateSubnet("2001:db8::5", "ffff::", "data").second.Message(),
            "data mask ffff:: is invalid: strconv.ParseInt: parsing \"ffff::\": invalid syntax\n");
  // A bare number is also taken as a prefix for IPv4; 33 gets as far as the CIDR parser, which
  // rejects it as too long.
  EXPECT_EQ(ValidateSubnet("10.1.2.3", "33", "data").second.Message(),
            "data is invalid: invalid CIDR address: 10.1.2.3/33\n");
  EXPECT_EQ(SplitSubnetCIDR("10.0.0.0/8").first, (std::pair<std::string, std::string>{"10.0.0.0", "8"}));
  EXPECT_EQ(SplitSubnetCIDR("10.0.0.0").second.Message(), "Invalid subnet 10.0.0.0.\n");
  EXPECT_FALSE(IsIpInSubnet("10.1.9.9", "10.1.0.0", 16, "data").second);
  // A prefix of 16 compares the first two octets, and 10.2 differs from 10.1.
  EXPECT_EQ(IsIpInSubnet("10.2.0.1", "10.1.0.0", 16, "data").second.Message(),
            "data IP address 10.2.0.1 is not in data subnet 10.1.0.0/16\n");
  // The mapped and dotted spellings hold the same 16 bytes and so count as duplicates. The pair is
  // reported although an invalid entry follows it.
  EXPECT_TRUE(ContainsDuplicateIPs({"10.0.0.1", "::ffff:10.0.0.1", "x"}).first);
  EXPECT_EQ(ContainsDuplicateIPs({"x"}).second.Message(), "Invalid IP specified.");
  EXPECT_FALSE(ContainsDuplicateIPs({"10.0.0.1", "10.0.0.2"}).first);
}

TEST_F(NetUtilTest, HostNamesAndCanonicalForms) {
  EXPECT_TRUE(IsHostNameValid("node-1.zone_a.local"));
  // Empty labels are refused wherever they occur, including after a trailing dot, and 64
  // characters is one more than a label may have.
  for (const std::string& bad : std::vector<std::string>{"-a.b", "a-.b", "a..b", "a.", "", std::string(64, 'x')}) EXPECT_FALSE(IsHostNameValid(bad)) << bad;
  EXPECT_EQ(IsHostLabelValid("host name", std::string(64, 'x')).Message(),
            "Invalid host name, " + std::string(64, 'x') + " execeeds max length 63.");
  EXPECT_EQ(IsHostLabelValid("host name", "-x").Message(),
            "Invalid host name. Use alphanumeric and hyphen only. Cannot start or end with a hyphen. Given -x");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"host.example", "<nil>"},
      {"2001:db8:0:1:0:0:1:1", "2001:db8:0:1::1:1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"::", "::"},
      {"::a00:1", "::a00:1"},
      {"fe80:0:0:0:0:0:0:0", "fe80::"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalizeIp(c.in), c.want) << c.in;
  // The list form keeps a prefix while rewriting the address before it, and leaves an entry that
  // is no address as it was instead of storing "<nil>".
  std::vector<std::string> list = {"2001:DB8:0:0::1/64", "host/24", "10.0.0.1"};
  CanonicalizeIpAddresses(&list);
  EXPECT_EQ(list, (std::vector<std::string>{"2001:db8::1/64", "host/24", "10.0.0.1"}));
}

TEST_F(NetUtilTest, PingUsesTimedRunner) {
  // Tools() is shared by the whole process, so a copy is kept and put back at the end. An early
  // return in between would leave later tests running the scripts.
  ToolPaths saved = Tools();
  std::string dir = ScratchDir();
  std::string script = dir + "/fake_ping";
  FILE* f = fopen(script.c_str(), "w");
  // The script records its arguments, each followed by a bar, then ends with a test whose status
  // becomes its own: success only when the third argument is 10.0.0.1.
  fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$@\" > %s/ping.args\ntest \"$3\" = 10.0.0.1\n", dir.c_str());
  fclose(f);
  chmod(script.c_str(), 0755);
  Tools().ping = script;
  Tools().ping6 = script;
  // A limit tool that drops its two arguments and runs the program.
  std::string tool = dir + "/fake_timeout";
  f = fopen(tool.c_str(), "w");
  fprintf(f, "#!/bin/sh\nshift 2\nexec \"$@\"\n");
  fclose(f);
  chmod(tool.c_str(), 0755);
  Tools().timeout = tool;
  EXPECT_FALSE(Ping("10.0.0.1"));
  FILE* a = fopen((dir + "/ping.args").c_str(), "r");
  char buf[256] = {};
  fgets(buf, sizeof buf, a);
  fclose(a);
  // The bars show that "-c 2" arrives as a single argument, not two.
  EXPECT_EQ(std::string(buf), "-q|-c 2|10.0.0.1|");
  // The script fails for this address, and the message carries the canonical lower-case form, not
  // the text passed in.
  EXPECT_EQ(Ping("2001:DB8::1").Message(), "IP address 2001:db8::1 is not reachable via ping");
  EXPECT_EQ(Ping("host").Message(), "IP address <nil> is not reachable via ping");
  Tools() = saved;
}

}  // namespace
}  // namespace util::utils
