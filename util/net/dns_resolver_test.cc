/*
 * Exercises the lookups against the machine's own resolver and host database with nothing faked,
 * so localhost must be known wherever the tests run. A failed lookup shows as a null pointer or an
 * empty vector, depending on the method. The tests accept either address family for loopback names
 * and switch IPv6 off and on through a process-wide flag.
 */
#include "util/net/dns_resolver.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <unistd.h>

DECLARE_bool(ipv6_enabled);

namespace tarvex::net {
namespace {

TEST(DnsResolver, LoopbackNames) {
  auto ip = DnsResolver::MaybeResolve("127.0.0.1");
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(ip->IsV4MappedAddress());
  EXPECT_EQ(ip->Ip4AddrStr(), "127.0.0.1");
  auto all = DnsResolver::MayBeResolveAllIp("localhost");
  ASSERT_FALSE(all.empty());
  // localhost may give an IPv4 and an IPv6 address; both have to count as loopback.
  for (const auto& a : all) EXPECT_TRUE(a->IsLoopbackAddress()) << a->ToString();
}

TEST(DnsResolver, UnresolvableNames) {
  // ".invalid" never resolves; the retry re-initialises the resolver and fails again.
  EXPECT_EQ(DnsResolver::MaybeResolve("no-such-host.invalid"), nullptr);
  EXPECT_EQ(DnsResolver::MaybeResolve("no-such-host.invalid", true), nullptr);
  EXPECT_TRUE(DnsResolver::MayBeResolveAllIp("no-such-host.invalid").empty());
}

TEST(DnsResolver, Ipv4OnlyDropsIpv6OnlyNames) {
  FLAGS_ipv6_enabled = false;
  EXPECT_EQ(DnsResolver::MaybeResolve("::1"), nullptr);
  EXPECT_NE(DnsResolver::MaybeResolve("127.0.0.1"), nullptr);
  // Set back to true for the second half of this test and for tests that run later in the process.
  FLAGS_ipv6_enabled = true;
  auto v6 = DnsResolver::MaybeResolve("::1");
  ASSERT_NE(v6, nullptr);
  EXPECT_TRUE(v6->IsV6LoopbackAddress());
}

TEST(DnsResolver, GetentLookups) {
  // Address texts come back at once.
  auto direct = DnsResolver::MaybeResolveUsingGetent("10.1.2.3");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0]->Ip4AddrStr(), "10.1.2.3");
  ASSERT_EQ(DnsResolver::MaybeResolveUsingGetent("fe80::1").size(), 1u);
  // The host database knows localhost.
  auto local = DnsResolver::MaybeResolveUsingGetent("localhost");
  ASSERT_FALSE(local.empty());
  EXPECT_TRUE(local[0]->IsLoopbackAddress());
  // Shell metacharacters stay one argument: no command runs, nothing resolves.
  EXPECT_TRUE(DnsResolver::MaybeResolveUsingGetent("x'; touch /tmp/tarvex-pwned; echo '").empty());
  // A shell that split the text at the quote would have run touch and left this file behind.
  EXPECT_NE(access("/tmp/tarvex-pwned", F_OK), 0);
  EXPECT_TRUE(DnsResolver::MaybeResolveUsingGetent("no-such-host.invalid").empty());
}

}  // namespace
}  // namespace tarvex::net
