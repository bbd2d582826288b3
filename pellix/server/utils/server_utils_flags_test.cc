#include "pellix/server/utils/server_utils_flags.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/flag_table.h"
#include "util/hal/node_model_seam.h"
#include "util/utils/node_paths.h"

namespace pellix::server::utils {
namespace {

TEST(ServerUtilsFlagsTest, SearchPathGetsTheSoftwareBinDirectory) {
  EXPECT_EQ(ExtendedSearchPath(nullptr), "/home/tarvex/software/sprall/bin");
  EXPECT_EQ(ExtendedSearchPath(""), "/home/tarvex/software/sprall/bin");
  EXPECT_EQ(ExtendedSearchPath("/usr/bin:/bin"), "/usr/bin:/bin:/home/tarvex/software/sprall/bin");
}

TEST(ServerUtilsFlagsTest, StartUpExtendsPathOnceAndFixesTheDerivedValues) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  InitServerUtils();
  InitServerUtils();
  EXPECT_STREQ(std::getenv("PATH"), "/usr/bin:/bin:/home/tarvex/software/sprall/bin");
  const ServerUtilsState& st = ServerUtils();
  EXPECT_EQ(st.FLAGS_PellixDataDir, "/home_tarvex_data/pellix");
  EXPECT_EQ(st.SpireServerConfigPath, "/home_tarvex_data/pellix/spire_server/config.json");
  EXPECT_EQ(st.SpireAgentConfigPath, "/home_tarvex_data/pellix/spire_agent/config.json");
  EXPECT_EQ(st.KSpireServerLogFile, "/home/tarvex/logs/spire_server.INFO");
  EXPECT_EQ(st.KSpireAgentLogFile, "/home/tarvex/logs/spire_agent.INFO");
  EXPECT_EQ(st.networkConfigPath, "/home/tarvex/data/pellix/network_config.json");
  EXPECT_EQ(st.resetNetworkConfigPath, "/home/tarvex/data/pellix/networking_backup/network_config.json");
  EXPECT_EQ(st.resetNetworkScriptsPath, "/home/tarvex/data/pellix/networking_backup/sysconfig/network-scripts");
  EXPECT_EQ(st.goldenSysctlPath, "/home/tarvex/software/sprall/conf/networking_golden/sysctl.conf");
  EXPECT_EQ(st.goldenOpenvswitchPath, "/home/tarvex/software/sprall/conf/networking_golden/openvswitch");
  EXPECT_TRUE(st.serviceToTlsConfigMap.empty());
  std::string name, value;
  EXPECT_TRUE(RE2::FullMatch("Entry ID         : abc-1", spireEntryFieldRx(), &name, &value));
  EXPECT_EQ(name, "Entry ID");
  EXPECT_EQ(value, "abc-1");
  EXPECT_TRUE(RE2::PartialMatch("ro root=UUID=1234-ab quiet", kReRootUUID(), &value));
  EXPECT_EQ(value, "1234-ab");
  EXPECT_TRUE(RE2::PartialMatch("5.14.0-284", kReKernelVersion()));
  // Sample defaults of each group, types included.
  EXPECT_EQ(goflag::MustVar<int64_t>("pellix_crash_probability_pct"), 0);
  EXPECT_EQ(goflag::MustVar<uint64_t>("mastership_interface_error_retry_delay_msecs"), 1000u);
  EXPECT_DOUBLE_EQ(goflag::MustVar<double>("virtual_memory_free_kbytes_percent"), 0.015);
  EXPECT_EQ(goflag::MustVar<std::string>("default_node_ssh_public_key_path"),
            "/home/tarvex/software/sprall/conf/ssh_keys/id_rsa.pub");
  EXPECT_EQ(goflag::MustVar<uint64_t>("upgrade_checks_max_timeout_secs"), 180u);
  EXPECT_FALSE(FLAG_DisableIpv4Forward());
  const auto* compat = goflag::CommandLine().Lookup("compat_token_signing_url");
  ASSERT_NE(compat, nullptr);
  EXPECT_EQ(compat->usage, "Url of signature.properties.");
  EXPECT_EQ(compat->def_value.rfind("http://", 0), 0u) << compat->def_value;
  EXPECT_TRUE(compat->def_value.ends_with("/artifactory/pellix-tools/code_sign_test/CertsA")) << compat->def_value;
}

TEST(ServerUtilsFlagsTest, QaBuildsShortenTheSvidLifetimeButHelpKeepsTheDefault) {
  InitServerUtils();
  std::string& ttl = goflag::MustVar<std::string>("spire_svid_ttl");
  ApplyBuildTypeDefaults("release");
  EXPECT_EQ(ttl, "24h");
  ApplyBuildTypeDefaults("qa");
  EXPECT_EQ(ttl, "30m");
  EXPECT_EQ(goflag::CommandLine().Lookup("spire_svid_ttl")->def_value, "24h");
  ttl = "24h";
}

TEST(ServerUtilsFlagsTest, ServiceIdentityIsOffOnEditionsWithoutIt) {
  InitServerUtils();
  tarvex::testing::ScopedTempDir dir("identity_test");
  const std::string oldFips = util::utils::Paths().fips_file;
  util::utils::Paths().fips_file = dir.Path("fips_enabled");
  struct Case {
    int32_t chassis;
    bool fips;
    bool on;
  };
  const Case cases[] = {
      {0, false, true},  {55, false, true}, {58, false, false}, {62, false, false}, {11, false, false},
      {61, false, false}, {59, false, false}, {63, false, false}, {56, false, false}, {57, false, false},
      {0, true, false},
  };
  for (const Case& c : cases) {
    util::hal::NodeModel().FindHardwareModel = [&] { return c.chassis; };
    std::ofstream(dir.Path("fips_enabled")) << (c.fips ? "1\n" : "0\n");
    FLAGS_EnableSpireServiceIdentity() = !c.on;
    FLAGS_UseSpireServiceIdentity() = !c.on;
    EnableOrDisableServiceIdentity();
    EXPECT_EQ(FLAGS_EnableSpireServiceIdentity(), c.on) << c.chassis << " fips " << c.fips;
    EXPECT_EQ(FLAGS_UseSpireServiceIdentity(), c.on) << c.chassis << " fips " << c.fips;
  }
  // The command line, parsed later, overrides the decision.
  ASSERT_TRUE(goflag::CommandLine().Set("enable_service_identity", "true"));
  EXPECT_TRUE(FLAGS_EnableSpireServiceIdentity());
  EXPECT_FALSE(FLAGS_UseSpireServiceIdentity());
  util::hal::ResetNodeModelForTest();
  util::utils::Paths().fips_file = oldFips;
}

}  // namespace
}  // namespace pellix::server::utils
