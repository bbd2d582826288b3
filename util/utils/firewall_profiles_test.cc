#include "util/utils/firewall_profiles.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/node_paths.h"

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  static const ::tarvex::testing::ScopedTempDir dir("firewall_profiles_test");
  return dir.path();
}

using V = std::vector<std::string>;

TEST(FirewallTest, Profiles) {
  Paths().fips_file = ScratchDir() + "/no_fips";
  std::string err;
  goflag::CommandLine().Set("add_https_port_to_replication_profile", "false", &err);
  EXPECT_EQ(GetBuiltInProfilePorts("SSH"), std::make_pair(V{"22/tcp"}, V{"INPUT"}));
  EXPECT_TRUE(GetBuiltInProfilePorts("ssh").first.empty());
  EXPECT_TRUE(GetBuiltInProfilePorts("Archival").first.empty());
  EXPECT_EQ(GetBuiltInProfilePorts("NFS").first, (V{"111/tcp", "111/udp", "2049/tcp", "2049/udp", "4049/tcp"}));
  EXPECT_EQ(GetBuiltInProfilePorts("Management").first, (V{"80/tcp", "443/tcp"}));
  EXPECT_EQ(GetBuiltInProfilePorts("Replication").first.size(), 3u);
  EXPECT_EQ(GetBuiltInProfilePorts("Tenant Data").first.size(), 17u);
  EXPECT_EQ(GetProfileFromName("Internal Data").size(), 230u);
  EXPECT_EQ(GetProfileFromName("Internal Data Insecured ports").size(), 40u);
  EXPECT_EQ(KBuiltInProfileMap().size(), 23u);
  EXPECT_EQ(KBuiltInProfileMap().at("Internal Data Insecured ports"), 23);

  auto [ports, chains] = GetBuiltInProfilePorts("Internal Data");
  size_t at = std::find(ports.begin(), ports.end(), "25692/tcp") - ports.begin();
  ASSERT_LT(at + 3, ports.size());
  EXPECT_EQ(V(ports.begin() + at, ports.begin() + at + 4), (V{"25692/tcp", "25692/tcp", "25692/udp", "25692/udp"}));
  EXPECT_EQ(V(chains.begin() + at, chains.begin() + at + 4), (V{"INPUT", "FORWARD", "INPUT", "FORWARD"}));

  const auto& insecure = KInternalInsecuredDataProfileMap();
  EXPECT_EQ(insecure.size(), 131u);
  EXPECT_TRUE(insecure.count("12222") && insecure.count("12260") && insecure.count("12299"));
  EXPECT_FALSE(insecure.count("12300"));

  // A node in FIPS mode turns the flag on for good.
  Paths().fips_file = ScratchDir() + "/fips_on";
  std::ofstream(Paths().fips_file) << "1\n";
  auto rep = GetBuiltInProfilePorts("Replication");
  EXPECT_EQ(rep.first.back(), "443/tcp");
  EXPECT_EQ(rep.second.back(), "INPUT");
  Paths().fips_file = ScratchDir() + "/no_fips";
  EXPECT_EQ(GetBuiltInProfilePorts("Replication").first.size(), 4u);
  EXPECT_EQ(goflag::CommandLine().Lookup("add_https_port_to_replication_profile")->value->String(), "true");
}

}  // namespace
}  // namespace util::utils
