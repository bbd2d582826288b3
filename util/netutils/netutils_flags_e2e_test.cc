// Both command-line programs list the network library's settings in -help.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Help(const std::string& program) {
  const char* dir = std::getenv("TARVEX_BUILD_DIR");
  std::string cmd = std::string(dir ? dir : "../../build") + "/bin/" + program + " -help 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

class NetutilsProgramFlagsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NetutilsProgramFlagsTest, HelpListsTheNetworkSettings) {
  std::string out = Help(GetParam());
  for (const char* text :
       {"-tenant_vlan_profile", "firewall profile which stores tenant vlan customized open ports.",
        "-tls_sidecar_exclude_ports", "Comma separated list of ports which are excluded from TLS sidecar inbound handler.",
        "-icmp_global_pps", "-qos_max_priority", "This value is defined to adjust the max qos priority.",
        "-duplicate_ip_checking_timeout_secs", "-min_mtu", "-ipv6_enabled"}) {
    EXPECT_NE(out.find(text), std::string::npos) << GetParam() << " lacks " << text << "\n" << out.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, NetutilsProgramFlagsTest,
                         ::testing::Values("quelby_cli", "tarvex_cloud_cluster_creator"));

}  // namespace
