#include "util/ipmiutils/remote_ipmi.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::ipmiutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stand-in tool that notes its arguments, the password file's mode and
// content, prints what the test gives it and fails or dawdles on request.
class RemoteIpmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandFileDir() = files_.path();
    saved_ = util::utils::Tools();
    util::utils::Tools().sudo_wrapper = work_.Path("none");
    util::utils::Tools().sudo = Script("sudo", "shift\nexec \"$@\"");
    util::utils::Tools().ipmitool = Script(
        "ipmitool",
        "echo \"$@\" > " + work_.Path("args") + "\n"
        "while [ $# -gt 0 ]; do if [ \"$1\" = -f ]; then stat -c %a \"$2\" > " + work_.Path("mode") +
        "; cat \"$2\" > " + work_.Path("password") + "; fi; shift; done\n"
        "cat " + work_.Path("reply") + " 2>/dev/null\n"
        "[ -f " + work_.Path("slow") + " ] && sleep 5\n"
        "exit $(cat " + work_.Path("status") + " 2>/dev/null || echo 0)\n");
    r_.Allow(util::utils::Tools().ipmitool);
  }
  void TearDown() override {
    CommandFileDir().clear();
    util::utils::Tools() = saved_;
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string p = work_.Path(name);
    std::ofstream(p) << "#!/bin/sh\n" << body;
    chmod(p.c_str(), 0755);
    return p;
  }
  void Reply(const std::string& text, int status = 0) {
    std::ofstream(work_.Path("reply")) << text;
    std::ofstream(work_.Path("status")) << status;
  }
  // Files left in the temporary directory.
  Strings Left() {
    Strings out;
    for (const auto& e : fs::directory_iterator(files_.path())) out.push_back(e.path().filename());
    return out;
  }
  ::tarvex::testing::ScopedTempDir files_{"ipmitmp"};
  ::tarvex::testing::ScopedTempDir work_{"ipmitool"};
  util::utils::ToolPaths saved_;
  util::utils::testing::RecordingRunner r_;
  RemoteIpmi bmc_ = NewRemoteIpmi("10.1.2.3", "monitor", "pa ss#w0rd");
};

TEST_F(RemoteIpmiTest, ArgumentsAndThePasswordFile) {
  Reply("System Power : on");
  auto [out, err] = bmc_.GetChassisStatus();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "System Power : on");
  ASSERT_EQ(r_.calls().size(), 1u);
  const auto& argv = r_.calls()[0].argv;
  ASSERT_EQ(argv.size(), 13u);
  EXPECT_EQ(Strings(argv.begin() + 1, argv.begin() + 10),
            (Strings{"-I", "lanplus", "-H", "10.1.2.3", "-N", "5", "-U", "monitor", "-f"}));
  EXPECT_EQ(fs::path(argv[10]).parent_path(), fs::path(files_.path()));
  EXPECT_EQ(fs::path(argv[10]).filename().string().rfind("ipmi", 0), 0u);
  EXPECT_EQ(Strings(argv.begin() + 11, argv.end()), (Strings{"chassis", "status"}));
  EXPECT_EQ(r_.calls()[0].timeout_secs, 60);
  EXPECT_EQ(Slurp(work_.Path("password")), "pa ss#w0rd") << "the password alone, no line end";
  EXPECT_EQ(Slurp(work_.Path("mode")), "600\n");
  for (const auto& l : r_.CallLines()) EXPECT_EQ(l.find("pa ss"), std::string::npos) << l;
  EXPECT_TRUE(Left().empty());
  EXPECT_EQ(bmc_.String(), "10.1.2.3");
}

TEST_F(RemoteIpmiTest, WordsOfEachOperation) {
  Reply("");
  struct Case {
    std::function<Error()> op;
    Strings words;
    bool timed;
  } cases[] = {
      {[&] { return bmc_.IdentifyChassisLocation(true).second; }, {"chassis", "identify", "force"}, true},
      {[&] { return bmc_.IdentifyChassisLocation(false).second; }, {"chassis", "identify", "0"}, true},
      {[&] { return bmc_.SendNmiInterrupt().second; }, {"chassis", "power", "diag"}, true},
      {[&] { return bmc_.SendRawCommand({"0x30", "0x01"}).second; }, {"raw", "0x30", "0x01"}, true},
      {[&] { return bmc_.PowerCycleNode().second; }, {"chassis", "power", "cycle"}, true},
      {[&] { return bmc_.PowerOnNode().second; }, {"chassis", "power", "on"}, true},
      {[&] { return bmc_.PowerOffNode().second; }, {"chassis", "power", "off"}, false},
      {[&] { return bmc_.ResetBmcCold().second; }, {"bmc", "reset", "cold"}, true},
      {[&] { return bmc_.ResetBmcWatchdog().second; }, {"bmc", "watchdog", "reset"}, true},
      {[&] { return bmc_.ActivateSOL().second; }, {"sol", "activate"}, true},
      {[&] { return bmc_.GetIpmiUserList(1).second; }, {"user", "list", "1"}, false},
      {[&] { return bmc_.GetIpmiLanInfo(1).second; }, {"lan", "print", "1"}, false},
      {[&] { return bmc_.GetIpmiFruInfo(0).second; }, {"fru", "print", "0"}, false},
      {[&] { return bmc_.IsReachable().second; }, {"power", "status"}, true},
  };
  for (const auto& c : cases) {
    r_.ClearCalls();
    EXPECT_FALSE(c.op());
    ASSERT_EQ(r_.calls().size(), 1u);
    const auto& argv = r_.calls()[0].argv;
    EXPECT_EQ(Strings(argv.begin() + 11, argv.end()), c.words);
    EXPECT_EQ(r_.calls()[0].timeout_secs != 0, c.timed) << c.words[0];
    EXPECT_TRUE(Left().empty()) << c.words[0];
  }
}

TEST_F(RemoteIpmiTest, QueriesAndFailures) {
  Reply("IP Address Source : DHCP Address\nIP Address : 10.9.9.9\nDefault Gateway IP : 0.0.0.0\n");
  auto [lan, lerr] = bmc_.GetIpmiLanInfo(3);
  ASSERT_FALSE(lerr);
  EXPECT_EQ(lan.Channel, 0) << "a remote LAN query leaves the channel";
  EXPECT_EQ(lan.Ip, "10.9.9.9");

  Reply("Error: Unable to establish IPMI v2 / RMCP+ session", 1);
  auto [users, uerr] = bmc_.GetIpmiUserList(2);
  EXPECT_TRUE(uerr);
  EXPECT_EQ(users.Channel, 2);
  EXPECT_TRUE(users.UserList.empty());
  EXPECT_EQ(users.MaxUserId, 0);
  auto [up, rerr] = bmc_.IsReachable();
  EXPECT_FALSE(up);
  EXPECT_NE(rerr.Message().find("Unable to establish"), std::string::npos) << rerr.Message();
  for (const auto& l : r_.CallLines()) EXPECT_EQ(l.find("pa ss"), std::string::npos) << l;
  EXPECT_EQ(rerr.Message().find("pa ss"), std::string::npos);
  EXPECT_TRUE(Left().empty());

  // A run over the time limit.
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("ipmi_command_timeout_secs", "1", &err)) << err;
  std::ofstream(work_.Path("slow")) << "";
  Reply("", 0);
  auto [o, terr] = bmc_.GetChassisStatus();
  EXPECT_TRUE(terr);
  goflag::CommandLine().Set("ipmi_command_timeout_secs", "60", &err);
  EXPECT_TRUE(Left().empty());

  // A reply line that breaks the parser is passed over; the file is gone.
  fs::remove(work_.Path("slow"));
  Reply("Product Name TVX\nProduct Serial : S1\n");
  auto [fru, ferr] = bmc_.GetIpmiFruInfo(0);
  EXPECT_FALSE(ferr);
  EXPECT_EQ(fru.ProductName, "");
  EXPECT_EQ(fru.ProductSerial, "S1");
  EXPECT_TRUE(Left().empty());
}

}  // namespace
}  // namespace util::ipmiutils
