// The node identity helpers over stub scripts and state files in a temp
// directory (the real scripts belong to the node platform). Each stub
// counts its runs in a file, so a test sees whether an answer was kept.
#include "zentor/base/utils.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/node_identity.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::zentor {
namespace {

// Drives the node identity helpers with shell scripts and JSON files that the tests write
// themselves. SetUp points the helpers at the temp directory; a test then installs a script or
// file, calls a helper and checks the answer, often with the number of script runs, which tells a
// kept answer from a new question. Paths and kept answers outlive a single call, so SetUp must
// come before the first helper call, and TearDown puts the default paths back.
class UtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No pause between a failed run and its retry, so the tests of failing scripts do not wait.
    FLAGS_command_retry_interval_msecs = 0;
    Utils::SetNodePathsForTesting({dir_.path(), dir_.Path("node_id.json"), dir_.Path("reset.json"),
                                   dir_.Path("disaggregate.json")});
  }
  void TearDown() override { Utils::SetNodePathsForTesting(Utils::DefaultNodePaths()); }

  // A script that counts its runs in <name>.runs and then runs 'body'.
  void Script(const std::string& name, const std::string& body) {
    // Replacing a script leaves its .runs file alone, so the count goes on through a test: four
    // runs of one version and two of the next make 6.
    const std::string path = dir_.Path(name);
    std::ofstream(path) << "#!/bin/sh\necho x >> '" << path << ".runs'\n" << body << "\n";
    // A new file has no execute bit. The stream above is already closed here, which matters
    // because Linux refuses to execute a file that is open for writing.
    chmod(path.c_str(), 0755);
  }
  int Runs(const std::string& name) {
    // Without a .runs file the first getline fails and the count is 0.
    std::ifstream in(dir_.Path(name) + ".runs");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_.Path(name)) << text; }

  testing::ScopedTempDir dir_{"zentor_utils_test"};
  gflags::FlagSaver flag_saver_;
};

TEST_F(UtilsTest, PrimaryInterfaceIsKeptOnlyOnceFound) {
  // Fails twice (the run and its retry), then fails again on the next call.
  Script("primary_interface_name.sh", "echo oops >&2; exit 3");
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "");
  EXPECT_EQ(Runs("primary_interface_name.sh"), 2);
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "");
  EXPECT_EQ(Runs("primary_interface_name.sh"), 4);

  // Prints nothing: the retry, the empty answer, asked again next time.
  Script("primary_interface_name.sh", "exit 0");
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "");
  EXPECT_EQ(Runs("primary_interface_name.sh"), 6);

  Script("primary_interface_name.sh", "echo '  bond0.100 '");
  // The blanks around the name are trimmed. This call adds one run and the repeated one adds none,
  // 6 + 1 = 7, so a name once found is kept.
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "bond0.100");
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "bond0.100");
  EXPECT_EQ(Runs("primary_interface_name.sh"), 7);
}

TEST_F(UtilsTest, ScriptWordsReachNoShell) {
  // A directory name with blanks and shell words in it stays one argument.
  testing::ScopedTempDir odd("zentor utils; exit 9 #");
  Utils::SetNodePathsForTesting({odd.path(), "", "", ""});
  const std::string script = odd.Path("primary_interface_name.sh");
  std::ofstream(script) << "#!/bin/sh\necho eth3\n";
  chmod(script.c_str(), 0755);
  // In a shell line the semicolon would end the command and exit 9 would run; getting eth3 shows
  // that the path arrived whole.
  EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "eth3");
}

TEST_F(UtilsTest, SlowScriptTimesOutAndIsAskedAgain) {
  // Sleeps longer than the 15 seconds allowed below, so passing means the helper stopped waiting
  // by itself.
  Script("get_bond_bridge_mapping.sh", "sleep 30; echo bond0:br0");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Utils::IsInterfaceBridged("bond0"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // One run: a timeout is not retried within the call, unlike the failing interface script above.
  EXPECT_EQ(Runs("get_bond_bridge_mapping.sh"), 1);

  // The word junk has no colon and yields no pair; the double blank does no harm either.
  Script("get_bond_bridge_mapping.sh", "echo 'bond0:br0 bond1:br1  junk'");
  EXPECT_TRUE(Utils::IsInterfaceBridged("bond0"));
  EXPECT_EQ(Runs("get_bond_bridge_mapping.sh"), 2);
  EXPECT_EQ(Utils::ConvertPhysicalInterfaceNameToBridgeName("bond1"), "br1");
  EXPECT_EQ(Utils::ConvertBridgeNameToPhysicalInterfaceName("br1"), "bond1");
  // The part after the dot is carried over: bond0 maps to br0, so bond0.100 becomes br0.100.
  EXPECT_EQ(Utils::ConvertPhysicalInterfaceNameToBridgeName("bond0.100"), "br0.100");
  EXPECT_EQ(Utils::ConvertBridgeNameToPhysicalInterfaceName("br0"), "bond0");
  EXPECT_EQ(Utils::ConvertPhysicalInterfaceNameToBridgeName("bond2"), "");
  EXPECT_FALSE(Utils::IsInterfaceBridged("eth0"));
  // Still 2: the lookups since then, including the fruitless ones for bond2 and eth0, used the
  // kept mapping.
  EXPECT_EQ(Runs("get_bond_bridge_mapping.sh"), 2);

  Script("primary_interface_name.sh", "echo bond0");
  // With no name given, the script's bond0 is taken and turned into its bridge br0; eth2 has no
  // bridge and comes back as given.
  EXPECT_EQ(Utils::GetPrimaryInterfaceName(""), "br0");
  EXPECT_EQ(Utils::GetPrimaryInterfaceName("eth2"), "eth2");
}

TEST_F(UtilsTest, IpPreference) {
  Script("get_ip_preference.sh", "exit 1");
  // A failing script gives the fallback 1 after a single run, without the retry the interface name
  // gets, and so does output without a number. Neither fallback is kept, hence 2 runs after two
  // calls.
  EXPECT_EQ(Utils::GetIpPreference(), 1);
  Script("get_ip_preference.sh", "echo nothing");
  EXPECT_EQ(Utils::GetIpPreference(), 1);
  EXPECT_EQ(Runs("get_ip_preference.sh"), 2);
  Script("get_ip_preference.sh", "echo ' 2'");
  EXPECT_EQ(Utils::GetIpPreference(), 2);
  EXPECT_EQ(Utils::GetIpPreference(), 2);
  EXPECT_EQ(Runs("get_ip_preference.sh"), 3);
  FLAGS_zentor_use_actual_ip_in_unit_test_mode = true;
  // The flag takes precedence over the kept answer 2.
  EXPECT_EQ(Utils::GetIpPreference(), 1);
}

// A machine without the node platform: the script is not run, and one
// warning says so (no error line, no retry pause), however often asked.
TEST_F(UtilsTest, MissingScriptIsOneWarning) {
  FLAGS_command_retry_interval_msecs = 60000;
  ::tarvex::testing::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Utils::GetIpPreference(), 1);
    EXPECT_EQ(Utils::GetPrimaryInterfaceNameFromProductHelper(), "");
  }
  const std::string text = log.text();
  auto count = [&text](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("No IP preference: the node platform script " + dir_.Path("get_ip_preference.sh") +
                  " cannot be run (No such file or directory); IPv4 is preferred (said once)"),
            1u)
      << text;
  EXPECT_EQ(count("No primary interface name: the node platform script"), 1u) << text;
  EXPECT_EQ(count("Failed command"), 0u) << text;
}

TEST_F(UtilsTest, NonVipAddressInTestMode) {
  FLAGS_zentor_in_test_mode = true;
  EXPECT_EQ(Utils::GetNonVipIpAddress(), "127.0.0.1");
  EXPECT_EQ(Runs("get_ip_preference.sh"), 0);
}

TEST_F(UtilsTest, NodeIdIsReadOnce) {
  Write("node_id.json", "{\"id\": 17}");
  EXPECT_EQ(Utils::GetCurrentNodeId(), 17);
  Write("node_id.json", "{\"id\": 18}");
  EXPECT_EQ(Utils::GetCurrentNodeId(), 17);
  // Setting the paths also drops the kept id, or this would still answer 17. With no file the id
  // is -1.
  Utils::SetNodePathsForTesting({dir_.path(), dir_.Path("missing.json"), "", ""});
  EXPECT_EQ(Utils::GetCurrentNodeId(), -1);
}

TEST_F(UtilsTest, StateFiles) {
  struct Row {
    std::string text;  // empty: no file
    std::string state;
    bool pre_reboot_or_not_in_reset;
  };
  // No file, broken JSON and JSON without the key all count as not in reset; of these rows,
  // kPostReboot alone makes the second helper return false.
  for (const auto& row : std::vector<Row>{{"", "kNotInResetState", true},
                                          {"{\"resetState\": \"kPreReboot\"}", "kPreReboot", true},
                                          {"{\"resetState\": \"kPostReboot\"}", "kPostReboot", false},
                                          {"{not json", "kNotInResetState", true},
                                          {"{\"other\": 1}", "kNotInResetState", true}}) {
    // Rows share one file name, so the previous file has to go before a row that expects none. The
    // answer follows the file from row to row, so it is not kept as the node id is.
    std::remove(dir_.Path("reset.json").c_str());
    if (!row.text.empty()) Write("reset.json", row.text);
    EXPECT_EQ(Utils::GetClusterNetworkResetState(""), row.state) << row.text;
    EXPECT_EQ(Utils::IsNetwokInPreRebootStateOrNotInResetState(""), row.pre_reboot_or_not_in_reset)
        << row.text;
  }
  EXPECT_EQ(Utils::GetClusterDisaggregateState(""), "kNotInDisaggregatedState");
  Write("other.json", "{\"disaggregateState\": \"kDisaggregated\"}");
  EXPECT_EQ(Utils::GetClusterDisaggregateState(dir_.Path("other.json")), "kDisaggregated");
}

TEST_F(UtilsTest, InstalledAsTheConfigurationsNodeIdentity) {
  Write("node_id.json", "{\"id\": 5}");
  Script("primary_interface_name.sh", "echo eth4");
  Utils::InstallNodeIdentity();
  EXPECT_EQ(configs::GetNodeIdentity()->GetCurrentNodeId(), 5);
  EXPECT_EQ(configs::GetNodeIdentity()->GetPrimaryInterfaceNameFromProductHelper(), "eth4");
  // Null brings back an identity that answers -1, and later tests do not find the one from Utils
  // still installed.
  configs::SetNodeIdentity(nullptr);
  EXPECT_EQ(configs::GetNodeIdentity()->GetCurrentNodeId(), -1);
}

}  // namespace
}  // namespace tarvex::zentor
