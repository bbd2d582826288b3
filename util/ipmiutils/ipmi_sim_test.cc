// The IPMI wrapper against a real BMC: the OpenIPMI simulator on a loopback
// UDP port with a LAN configuration, users and FRU data of this test, and
// the real ipmitool. The simulator does not answer the cipher-suite
// listing, so the tool path points at a wrapper that adds the cipher suite
// and port (and, for the node's own BMC, the LAN options), so that the
// simulator stands for it. Skipped with a message when the tools are missing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/remote_ipmi.h"
#include "util/record/json.h"
#include "util/utils/testing/recording_runner.h"

namespace util::ipmiutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr const char* kSim = "/usr/bin/ipmi_sim";
constexpr const char* kTool = "/usr/bin/ipmitool";
constexpr const char* kAdminPassword = "adm1n-pw";

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int FreeUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// One FRU text field: type/length byte (8-bit ASCII) and the text.
void Field(std::vector<uint8_t>& a, const std::string& s) {
  a.push_back(static_cast<uint8_t>(0xC0 | s.size()));
  a.insert(a.end(), s.begin(), s.end());
}
// Closes an area: end marker, padding to 8 bytes, checksum; sets its length.
void Close(std::vector<uint8_t>& a) {
  a.push_back(0xC1);
  while ((a.size() + 1) % 8) a.push_back(0);
  a[1] = static_cast<uint8_t>((a.size() + 1) / 8);
  uint8_t sum = 0;
  for (uint8_t b : a) sum = static_cast<uint8_t>(sum + b);
  a.push_back(static_cast<uint8_t>(-sum));
}

// A FRU image with chassis, board and product areas.
std::vector<uint8_t> FruImage() {
  std::vector<uint8_t> chassis = {0x01, 0, 0x17};  // rack mount chassis
  Field(chassis, "CSE-829U");
  Field(chassis, "C8290LI49NC0123");
  Close(chassis);
  // Board made 2020-03-16 08:00 UTC: minutes since 1996-01-01.
  const uint32_t minutes = 12731520;
  std::vector<uint8_t> board = {0x01, 0, 0x00, static_cast<uint8_t>(minutes), static_cast<uint8_t>(minutes >> 8),
                                static_cast<uint8_t>(minutes >> 16)};
  Field(board, "Quanta Corp.");
  Field(board, "S2P");
  Field(board, "QTFCA12345");
  Field(board, "31S2PMB00C0");
  Field(board, "");
  Close(board);
  std::vector<uint8_t> product = {0x01, 0, 0x00};
  Field(product, "Tarvex");
  Field(product, "C6000");
  Field(product, "85-0001");
  Field(product, "01");
  Field(product, "TVX123");
  Field(product, "");
  Field(product, "");
  Close(product);
  std::vector<uint8_t> img = {0x01, 0x00, 1, static_cast<uint8_t>(1 + chassis.size() / 8),
                              static_cast<uint8_t>(1 + (chassis.size() + board.size()) / 8), 0, 0};
  uint8_t sum = 0;
  for (uint8_t b : img) sum = static_cast<uint8_t>(sum + b);
  img.push_back(static_cast<uint8_t>(-sum));
  img.insert(img.end(), chassis.begin(), chassis.end());
  img.insert(img.end(), board.begin(), board.end());
  img.insert(img.end(), product.begin(), product.end());
  return img;
}

class IpmiSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSim, X_OK) != 0 || access(kTool, X_OK) != 0)
      GTEST_SKIP() << "needs ipmi_sim (openipmi) and ipmitool";
    port_ = FreeUdpPort();
    fs::create_directories(dir_.Path("state"));
    fs::create_directories(dir_.Path("tmp"));
    // The simulator's LAN settings live in a file of the test.
    Write("lancontrol", "#!/bin/sh\ndev=$1; shift; op=$1; shift\nst=" + dir_.Path("lanstate") +
                            "\ncase $op in\nget)\n  for p in \"$@\"; do\n"
                            "    v=$(grep \"^$p \" $st 2>/dev/null | tail -1 | cut -d' ' -f2)\n"
                            "    case $p in\n      ip_addr_src) echo \"$p:${v:-static}\";;\n"
                            "      *mac_addr) echo \"$p:${v:-00:00:00:00:00:00}\";;\n"
                            "      *) echo \"$p:${v:-0.0.0.0}\";;\n    esac\n  done;;\n"
                            "set)\n  while [ $# -gt 1 ]; do echo \"$1 $2\" >> $st; shift 2; done;;\nesac\nexit 0\n",
          0755);
    Write("lan.conf", "name \"tvx\"\nset_working_mc 0x20\n  startlan 1\n    addr 127.0.0.1 " +
                          std::to_string(port_) +
                          "\n    priv_limit admin\n"
                          "    allowed_auths_callback none md5 straight\n    allowed_auths_user none md5 straight\n"
                          "    allowed_auths_operator none md5 straight\n    allowed_auths_admin none md5 straight\n"
                          "    guid a123456789abcdefa123456789abcdef\n"
                          "    lan_config_program \"" + dir_.Path("lancontrol") + " eth0\"\n  endlan\n"
                          "  user 1 true \"\" \"x\" user 10 none md5 straight\n"
                          "  user 2 true \"admin\" \"" + std::string(kAdminPassword) +
                          "\" admin 10 none md5 straight\n",
          0644);
    std::string fru;
    for (uint8_t b : FruImage()) fru += " " + std::to_string(b);
    Write("sim.emu", "mc_setbmc 0x20\nmc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02 persist_sdr\n"
                     "sel_enable 0x20 1000 0x0a\n"
                     // Two temperature events.
                     "sel_add 0x20 0x02 0x00 0x00 0x00 0x00 0x20 0x00 0x04 0x01 0x30 0x01 0x57 0x00 0x00\n"
                     "sel_add 0x20 0x02 0x00 0x00 0x00 0x00 0x20 0x00 0x04 0x01 0x31 0x01 0x59 0x00 0x00\n"
                     "mc_add_fru_data 0x20 0 " + std::to_string(FruImage().size()) +
                         " data" + fru + "\nmc_enable 0x20\n",
          0644);
    Write("admin_pw", kAdminPassword, 0600);
    const std::string p = std::to_string(port_);
    Write("ipmitool", "#!/bin/sh\nif [ \"$1\" = -I ]; then exec " + std::string(kTool) + " -p " + p + " -C 3 \"$@\"; fi\n"
                      "exec " + kTool + " -I lanplus -H 127.0.0.1 -p " + p + " -U admin -f " + dir_.Path("admin_pw") +
                          " -C 3 \"$@\"\n",
          0755);
    Write("sudo", "#!/bin/sh\nshift\nexec \"$@\"\n", 0755);

    pid_ = fork();
    if (pid_ == 0) {
      std::string log = dir_.Path("sim.log");
      freopen(log.c_str(), "w", stdout);
      freopen(log.c_str(), "a", stderr);
      execl(kSim, kSim, "-c", dir_.Path("lan.conf").c_str(), "-f", dir_.Path("sim.emu").c_str(), "-n", "-s",
            dir_.Path("state").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    saved_ = util::utils::Tools();
    util::utils::Tools().ipmitool = dir_.Path("ipmitool");
    util::utils::Tools().sudo = dir_.Path("sudo");
    util::utils::Tools().sudo_wrapper = dir_.Path("none");
    runner_.Allow(util::utils::Tools().ipmitool);
    CommandFileDir() = dir_.Path("tmp");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
    // Ready once it answers; the wait ends after 10 seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword).IsReachable().first) {
      if (std::chrono::steady_clock::now() > deadline) FAIL() << "the simulator did not answer:\n" << Slurp(dir_.Path("sim.log"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    runner_.ClearCalls();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (saved_) util::utils::Tools() = *saved_;
    CommandFileDir().clear();
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  void Write(const std::string& name, const std::string& text, int mode) {
    std::ofstream(dir_.Path(name)) << text;
    chmod(dir_.Path(name).c_str(), mode);
  }
  // No file left in the command-file directory, and no argument of any run
  // holds one of the passwords.
  void NothingLeaks(const Strings& passwords) {
    EXPECT_TRUE(fs::is_empty(dir_.Path("tmp"))) << "a command or password file is left";
    for (const auto& c : runner_.calls())
      for (const auto& a : c.argv)
        for (const auto& pw : passwords) EXPECT_EQ(a.find(pw), std::string::npos) << a;
  }
  template <class F>
  std::string Logs(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }

  ::tarvex::testing::ScopedTempDir dir_{"ipmisim"};
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<util::utils::ToolPaths> saved_;
  util::utils::testing::RecordingRunner runner_;
};

TEST_F(IpmiSimTest, QueriesParseTheToolsRealOutput) {
  IpmiFruInfo fru = GetIpmiFruInfo(0);
  EXPECT_EQ(fru.ChassisPN, "CSE-829U");
  EXPECT_EQ(fru.ChassisSerial, "C8290LI49NC0123");
  EXPECT_EQ(fru.BoardMfg, "Quanta Corp") << "the final full stop trimmed";
  EXPECT_NE(fru.BoardMfgDate.find("2020"), std::string::npos) << fru.BoardMfgDate;
  EXPECT_NE(fru.BoardMfgDate.find(':'), std::string::npos) << "date and time: " << fru.BoardMfgDate;
  EXPECT_EQ(fru.BoardSerial, "QTFCA12345");
  EXPECT_EQ(fru.ProductName, "C6000");
  EXPECT_EQ(fru.ProductSerial, "TVX123");

  IpmiLanInfo lan = GetIpmiLanInfo(1);
  EXPECT_EQ(lan.Channel, 1);
  EXPECT_EQ(lan.IpSrc, "Static Address");
  EXPECT_EQ(record::ToJsonString(lan),
            R"({"Channel":1,"IpSrc":"Static Address","defaultGatewayIp":"","DefaultGatewayMac":""})")
      << "0.0.0.0 made empty";

  RemoteIpmi bmc = NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword);
  auto [users, err] = bmc.GetIpmiUserList(1);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(users.UserList.size(), 1u) << "the nameless slots are skipped";
  EXPECT_EQ(users.UserList[0].Name, "admin");
  EXPECT_EQ(users.UserList[0].Priv, 4u);
  EXPECT_EQ(users.MaxUserId, 2);
  EXPECT_EQ(HasUser(users, "ADMIN", false), (std::pair<bool, int64_t>{true, 2}));
  EXPECT_EQ(HasUser(users, "ADMIN", true), (std::pair<bool, int64_t>{false, 3}));
  auto [rfru, ferr] = bmc.GetIpmiFruInfo(0);
  ASSERT_FALSE(ferr);
  EXPECT_EQ(rfru.ProductSerial, "TVX123");
  NothingLeaks({kAdminPassword});
}

TEST_F(IpmiSimTest, AddedUserOpensASessionAndASecondCallChangesThePassword) {
  IpmiUserList users = NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword).GetIpmiUserList(1).first;
  std::string logs = Logs([&] {
    ASSERT_FALSE(AddOrUpdateUser(users, "carol", "pa ss!w0rd", 4, true, false, 16));
  });
  RemoteIpmi carol = NewRemoteIpmi("127.0.0.1", "carol", "pa ss!w0rd");
  auto [up, uerr] = carol.IsReachable();
  EXPECT_TRUE(up) << uerr.Message();

  users = NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword).GetIpmiUserList(1).first;
  ASSERT_TRUE(HasUser(users, "carol", true).first);
  logs += Logs([&] { ASSERT_FALSE(AddOrUpdateUser(users, "Carol", "n3w~pw", 4, true, false, 16)); });
  EXPECT_FALSE(carol.IsReachable().first) << "the old password no longer opens a session";
  auto [upNew, nerr] = NewRemoteIpmi("127.0.0.1", "carol", "n3w~pw").IsReachable();
  EXPECT_TRUE(upNew) << nerr.Message();
  EXPECT_FALSE(NewRemoteIpmi("127.0.0.1", "carol", "wrong").IsReachable().first);
  for (const char* pw : {"pa ss!w0rd", "n3w~pw", kAdminPassword}) EXPECT_EQ(logs.find(pw), std::string::npos) << pw;
  NothingLeaks({"pa ss!w0rd", "n3w~pw", kAdminPassword, "wrong"});
}

TEST_F(IpmiSimTest, LanSettingsWithAndWithoutIgnoreFail) {
  IpmiLanInfo l;
  l.Channel = 1;
  l.Ip = "10.0.0.5";
  l.SubnetMask = "255.255.255.0";
  l.DefaultGatewayIp = "10.0.0.1";
  ASSERT_FALSE(AddOrUpdateNetworkConfig(l, false));
  IpmiLanInfo now = GetIpmiLanInfo(1);
  EXPECT_EQ(now.Ip, "10.0.0.5");
  EXPECT_EQ(now.SubnetMask, "255.255.255.0");
  EXPECT_EQ(now.DefaultGatewayIp, "10.0.0.1");

  l.SubnetMask = "255.0.bad";
  l.DefaultGatewayIp = "10.0.0.254";
  EXPECT_TRUE(AddOrUpdateNetworkConfig(l, false));
  EXPECT_EQ(GetIpmiLanInfo(1).DefaultGatewayIp, "10.0.0.1") << "stopped at the netmask";
  EXPECT_FALSE(AddOrUpdateNetworkConfig(l, true));
  EXPECT_EQ(GetIpmiLanInfo(1).DefaultGatewayIp, "10.0.0.254") << "carried on past the netmask";
  NothingLeaks({kAdminPassword});
}

TEST_F(IpmiSimTest, RemoteCredentialsAndTimeLimits) {
  EXPECT_TRUE(NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword).IsReachable().first);
  auto [up, err] = NewRemoteIpmi("127.0.0.1", "admin", "not-it").IsReachable();
  EXPECT_FALSE(up);
  EXPECT_TRUE(err);
  EXPECT_EQ(err.Message().find("not-it"), std::string::npos);
  auto [status, serr] = NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword).GetChassisStatus();
  EXPECT_NE(status.find("System Power"), std::string::npos) << status << serr.Message();

  // An address nothing answers on, under a one-second limit.
  std::string e;
  ASSERT_TRUE(goflag::CommandLine().Set("ipmi_command_timeout_secs", "1", &e)) << e;
  auto [none, terr] = NewRemoteIpmi("127.0.0.2", "admin", kAdminPassword).GetChassisStatus();
  goflag::CommandLine().Set("ipmi_command_timeout_secs", "60", &e);
  EXPECT_TRUE(terr);
  NothingLeaks({kAdminPassword, "not-it"});
}

// Event lines of a listing (the tool also prints notes on its SDR reads).
int Events(const std::string& listing) {
  int n = 0;
  for (size_t p = listing.find("| Temperature #"); p != std::string::npos; p = listing.find("| Temperature #", p + 1))
    ++n;
  return n;
}

TEST_F(IpmiSimTest, EventLogReadAndClear) {
  RemoteIpmi bmc = NewRemoteIpmi("127.0.0.1", "admin", kAdminPassword);
  auto [info, ierr] = bmc.GetSelInfo();
  ASSERT_FALSE(ierr) << ierr.Message();
  EXPECT_NE(info.find("Entries          : 2"), std::string::npos) << info;
  auto [list, lerr] = bmc.GetSelList();
  ASSERT_FALSE(lerr) << lerr.Message();
  EXPECT_EQ(Events(list), 2) << list;
  EXPECT_NE(list.find("Temperature #0x31 | Upper Critical going high"), std::string::npos) << list;
  auto [last, nerr] = bmc.GetNewSelEntries(1);
  EXPECT_FALSE(nerr);
  EXPECT_EQ(Events(last), 1) << last;
  auto [cleared, cerr] = bmc.ClearSelRecord();
  ASSERT_FALSE(cerr) << cerr.Message() << cleared;
  // The simulator may take a moment to erase; the wait ends after 10 seconds.
  std::string after;
  for (int i = 0; i < 100; ++i) {
    after = bmc.GetSelInfo().first;
    if (after.find("Entries          : 0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(after.find("Entries          : 0"), std::string::npos) << after;
  NothingLeaks({kAdminPassword});
}

}  // namespace
}  // namespace util::ipmiutils
