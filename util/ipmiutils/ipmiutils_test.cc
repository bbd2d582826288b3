#include "util/ipmiutils/ipmiutils.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::ipmiutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// ipmitool's timed runs as the recording runner sees them.
const Strings kTool = {"/usr/bin/ipmitool"};
Strings Tool(Strings args) {
  Strings a = kTool;
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

const char kFru[] =
    "FRU Device Description : Builtin FRU Device (ID 0)\n"
    " Chassis Type          : Rack Mount Chassis\r\n"
    " Chassis Part Number   : CSE-829U\n"
    " Chassis Serial        : C8290LI49NC0123\n"
    " Board Mfg Date        : Mon Mar 16 08:00:00 2020\n"
    " Board Mfg             : Quanta Corp.\n"
    " Board Product         : S2P\n"
    " Board Serial          : QTFCA12345\n"
    " Board Part Number     : 31S2PMB00C0\n"
    " Product Manufacturer  : Tarvex\n"
    " Product Name          : C6000\n"
    " Product Part Number   : 85-0001\n"
    " Product Version       : 01\n"
    " Product Serial        : TVX123\n"
    " Product Asset Tag     : none\n";

const char kLan[] =
    "Set in Progress         : Set Complete\n"
    "IP Address Source       : Static Address\n"
    "IP Address              : 0.0.0.0\n"
    "Subnet Mask             : 255.255.255.0\n"
    "MAC Address             : 0c:c4:7a:00:00:01\n"
    "Default Gateway IP      : 0.0.0.0\n"
    "Default Gateway MAC     : 00:00:00:00:00:00\n";

const char kUsers[] =
    "ID  Name\t     Callin  Link Auth\tIPMI Msg   Channel Priv Limit\n"
    "1                    true    false      false      Unknown (0x00)\n"
    "2   monitor          false   false      true       ADMINISTRATOR\n"
    "3   admin            true    true       true       OPERATOR\n"
    "5   bob              true    true       true       NO ACCESS\n"
    "7   eve              true    yes        true       USER\n"
    "x   mallory          true    true       true       USER\n";

class IpmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = util::utils::Tools();
    util::utils::Tools().sudo_wrapper = tmp_.Path("none");
    util::utils::Tools().sudo = work_.Path("sudo");
    std::ofstream(util::utils::Tools().sudo) << "#!/bin/sh\nshift\nexec \"$@\"\n";
    chmod(util::utils::Tools().sudo.c_str(), 0755);
    CommandFileDir() = tmp_.path();
    BmcWait() = [this](std::chrono::seconds d) { waits_.push_back(d.count()); };
  }
  void TearDown() override {
    util::utils::Tools() = saved_;
    CommandFileDir().clear();
    BmcWait() = [](std::chrono::seconds) {};
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& c : r_.calls()) {
      std::string l;
      for (const auto& a : c.argv) l += (l.empty() ? "" : " ") + a;
      out.push_back(l);
    }
    return out;
  }
  util::utils::testing::RecordingRunner r_;
  ::tarvex::testing::ScopedTempDir tmp_{"ipmi"};
  ::tarvex::testing::ScopedTempDir work_{"ipmiwork"};
  util::utils::ToolPaths saved_;
  std::vector<int64_t> waits_;
};

TEST_F(IpmiTest, FruInventory) {
  r_.Answer(Tool({"fru", "print", "3"}), kFru);
  IpmiFruInfo f = GetIpmiFruInfo(3);
  EXPECT_EQ(f.Id, 3);
  EXPECT_EQ(f.ChassisType, "Rack Mount Chassis");
  EXPECT_EQ(f.BoardMfgDate, "Mon Mar 16 08:00:00 2020") << "the whole text after the first colon";
  EXPECT_EQ(f.BoardMfg, "Quanta Corp") << "the final full stop trimmed";
  EXPECT_EQ(f.ProductSerial, "TVX123");
  ASSERT_EQ(r_.calls().size(), 1u);
  EXPECT_TRUE(r_.calls()[0].sudo);
  EXPECT_EQ(r_.calls()[0].timeout_secs, 60);
  EXPECT_EQ(record::ToJsonString(IpmiFruInfo{}),
            R"({"Id":0,"ChassisType":"","ChassisPN":"","ChassisSerial":"","ChassisExtra":"","BoardMfgDate":"",)"
            R"("BoardMfg":"","BoardProduct":"","BoardSerial":"","BoardPN":"","ProductMfg":"","ProductName":"",)"
            R"("ProductPN":"","ProductVersion":"","ProductSerial":""})");
  // A failed query is fatal.
  r_.Answer(Tool({"fru", "print", "4"}), "Device not present", 1);
  EXPECT_THROW(GetIpmiFruInfo(4), util::utils::FatalError);
}

TEST_F(IpmiTest, LanSettings) {
  r_.Answer(Tool({"lan", "print", "1"}), kLan);
  IpmiLanInfo l = GetIpmiLanInfo(1);
  EXPECT_EQ(l.Channel, 1);
  EXPECT_EQ(l.IpSrc, "Static Address");
  EXPECT_EQ(record::ToJsonString(l),
            R"({"Channel":1,"IpSrc":"Static Address","subnetMask":"255.255.255.0","defaultGatewayIp":"",)"
            R"("DefaultGatewayMac":""})");
  ::testing::internal::CaptureStdout();
  Print(l);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Ipmi LAN Info:\nChannel : 1\nIP Address Source : Static Address\nIP Address : \n"
            "Subnet Mask : 255.255.255.0\nDefault Gateway IP : \n\n");
}

TEST_F(IpmiTest, SettingTheLanWithAndWithoutIgnoreFail) {
  IpmiLanInfo l;
  l.Channel = 1;
  l.Ip = "10.0.0.9";
  l.SubnetMask = "255.0.0.0";
  l.DefaultGatewayIp = "10.0.0.1";
  for (const Strings& c : {Strings{"lan", "set", "1", "ipsrc", "static"}, Strings{"lan", "set", "1", "ipaddr", "10.0.0.9"},
                           Strings{"lan", "set", "1", "defgw", "ipaddr", "10.0.0.1"}})
    r_.Answer(Tool(c), "");
  r_.Answer(Tool({"lan", "set", "1", "netmask", "255.0.0.0"}), "Invalid netmask", 1);
  Error e = AddOrUpdateNetworkConfig(l, false);
  EXPECT_NE(e.Message().find("Invalid netmask"), std::string::npos) << e.Message();
  EXPECT_EQ(Lines().size(), 3u) << "the gateway command is not run";
  r_.ClearCalls();
  EXPECT_FALSE(AddOrUpdateNetworkConfig(l, true));
  ASSERT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines().back(), "/usr/bin/ipmitool lan set 1 defgw ipaddr 10.0.0.1");
  r_.ClearCalls();
  l.DefaultGatewayMac = "aa:bb:cc:dd:ee:ff";
  r_.Answer(Tool({"lan", "set", "1", "netmask", "255.0.0.0"}), "");
  r_.Answer(Tool({"lan", "set", "1", "defgw", "macaddr", "aa:bb:cc:dd:ee:ff"}), "");
  EXPECT_FALSE(AddOrUpdateNetworkConfig(l, false));
  EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(IpmiTest, UserListParsing) {
  IpmiUserList list = parseIpmiUserList(kUsers);
  ASSERT_EQ(list.UserList.size(), 3u);
  struct Want {
    int64_t id;
    std::string name;
    bool callIn, link, msg;
    uint32_t priv;
  } want[] = {{2, "monitor", false, false, true, 4}, {3, "admin", true, true, true, 3}, {5, "bob", true, true, true, 15}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& u = list.UserList[i];
    EXPECT_EQ(u.Id, want[i].id);
    EXPECT_EQ(u.Name, want[i].name);
    EXPECT_EQ(u.CallIn, want[i].callIn) << u.Name;
    EXPECT_EQ(u.LinkAuth, want[i].link) << u.Name;
    EXPECT_EQ(u.IpmiMsg, want[i].msg) << u.Name;
    EXPECT_EQ(u.Priv, want[i].priv) << u.Name;
  }
  EXPECT_EQ(list.MaxUserId, 7) << "eve's line is skipped but raises the id; the nameless slot does not";
  EXPECT_EQ(HasUser(list, "carol", true), (std::pair<bool, int64_t>{false, 8}));
  EXPECT_EQ(HasUser(list, "MONITOR", false), (std::pair<bool, int64_t>{true, 2}));
  EXPECT_EQ(HasUser(list, "MONITOR", true).first, false);
  IpmiUserList ss;
  IpmiUserInfo emile;
  emile.Id = 2;
  emile.Name = "\xc3\x89mile";
  ss.UserList = {emile};
  EXPECT_TRUE(HasUser(ss, "\xc3\xa9MILE", false).first) << "folding beyond ASCII";

  IpmiUserList empty = parseIpmiUserList("");
  EXPECT_EQ(record::ToJsonString(empty), R"({"Channel":0,"MaxUserId":0,"UserList":null})");
  IpmiUserInfo withPassword;
  withPassword.Password = "s3cret";
  EXPECT_EQ(record::FormatV(withPassword).find("s3cret"), std::string::npos);
}

TEST_F(IpmiTest, PrivLevels) {
  struct Case {
    const char* text;
    uint32_t level;
  } cases[] = {{"CALLBACK", 1}, {"USER", 2}, {"OPERATOR", 3}, {"ADMINISTRATOR", 4}, {"OEM", 5}, {"NO ACCESS", 15}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivLevelFromString(c.text), c.level) << c.text;
  try {
    GetPrivLevelFromString("admin");
    ADD_FAILURE() << "no fatal error";
  } catch (const util::utils::FatalError& e) {
    EXPECT_STREQ(e.what(), "Invalid priv level:admin");
  }
}

// The password goes into a command file the tool runs; the fake tool keeps
// a copy so the test can read it after the file is gone.
TEST_F(IpmiTest, AddingAndUpdatingUsers) {
  IpmiUserList list = parseIpmiUserList(kUsers);
  list.Channel = 1;
  std::string seen = work_.Path("seen");
  std::string tool = work_.Path("ipmitool");
  std::ofstream(tool) << "#!/bin/sh\nif [ \"$1\" = exec ]; then cat \"$2\" >> " + seen + "; ls -l \"$2\" >> " + seen +
                             "; fi\n";
  chmod(tool.c_str(), 0755);
  std::string saved = util::utils::Tools().ipmitool;
  util::utils::Tools().ipmitool = tool;
  r_.Allow(tool);
  EXPECT_FALSE(AddOrUpdateUser(list, "carol", "pa ss!word", 4, true, false, 20));
  EXPECT_FALSE(AddOrUpdateUser(list, "Admin", "n3w", 4, true, false, 16));
  util::utils::Tools().ipmitool = saved;

  Strings lines;
  for (const auto& c : r_.calls()) {
    std::string l;
    for (size_t i = 1; i < c.argv.size(); ++i) l += (i > 1 ? " " : "") + c.argv[i];
    lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "user set name 8 carol");
  EXPECT_EQ(lines[1].rfind("exec " + tmp_.path() + "/ipmi", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "user priv 8 4 1");
  EXPECT_EQ(lines[3], "channel setaccess 1 8 link=on ipmi=on callin=on privilege=4");
  EXPECT_EQ(lines[4], "user enable 8");
  EXPECT_EQ(lines[5].rfind("exec ", 0), 0u) << "an existing user: the password and enable only";
  EXPECT_EQ(lines[6], "user enable 3");
  std::string copy;
  {
    std::ifstream in(seen);
    std::stringstream ss;
    ss << in.rdbuf();
    copy = ss.str();
  }
  EXPECT_NE(copy.find("user set password 8 \"pa ss!word\" 20\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("user set password 3 n3w 16\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("\n-rw------- "), std::string::npos) << copy;
  for (const auto& l : lines) EXPECT_EQ(l.find("pa ss"), std::string::npos) << l;
  Strings left;
  for (const auto& e : fs::directory_iterator(tmp_.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_TRUE(left.empty()) << "no command file left";
}

TEST_F(IpmiTest, PasswordsTheCommandFileCannotCarryStayMaskedArguments) {
  struct Case {
    const char* password;
    bool file;
  } cases[] = {{"plain", true},     {"with blank", true}, {"a#b", false},      {"a\"b", false}, {"a'b", false},
               {"tab\tx", false},   {"~ x", false},       {"~x", true},        {"", false},     {" lead", false},
               {"two  blanks", false}};
  for (const auto& c : cases) EXPECT_EQ(CommandFileCarries(c.password), c.file) << c.password;

  IpmiUserList list;
  list.Channel = 2;
  r_.Answer(Tool({"user", "set", "name", "1", "x"}), "");
  r_.Answer(Tool({"user", "set", "password", "1", "a#b", "16"}), "Set User Password command failed", 1);
  Error e = AddOrUpdateUser(list, "x", "a#b", 2, false, true, 16);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message().find("a#b"), std::string::npos) << e.Message();
  EXPECT_NE(e.Message().find("password 1 *** 16"), std::string::npos) << e.Message();
  EXPECT_EQ(r_.calls().size(), 2u) << "the first failure ends the additions";
}

TEST_F(IpmiTest, RawPowerAndReset) {
  r_.Answer(Tool({"raw", "0x06", "0x01"}), "20 81 01");
  EXPECT_EQ(SendRawCommand({"0x06", "0x01"}), (Result<std::string>{"20 81 01", Error()}));
  r_.Answer(Tool({"bmc", "reset", "cold"}), "");
  r_.Answer(Tool({"bmc", "reset", "warm"}), "");
  EXPECT_FALSE(ResetBmc(true, false));
  EXPECT_FALSE(ResetBmc(false, true));
  EXPECT_EQ(waits_, (std::vector<int64_t>{60})) << "only the synchronous reset waits";
  r_.Answer(Tool({"bmc", "reset", "cold"}), "busy", 1);
  EXPECT_TRUE(ResetBmc(true, false));
  EXPECT_EQ(waits_.size(), 1u);

  r_.Answer(Tool({"power", "cycle"}), "");
  try {
    PowerCycleNode();
  } catch (const util::utils::FatalError& e) {
    EXPECT_STREQ(e.what(), "Node did not power cycle");
  }
  EXPECT_EQ(waits_.size(), 2u);
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("ipmi_command_timeout_secs", "7", &err)) << err;
  r_.Answer(Tool({"power", "cycle"}), "no", 1);
  EXPECT_THROW(PowerCycleNode(), util::utils::FatalError);
  EXPECT_EQ(r_.calls().back().timeout_secs, 7);
  goflag::CommandLine().Set("ipmi_command_timeout_secs", "60", &err);
}

// What the BMC prints is never fatal: a line that does not parse is logged
// and skipped; user ids the table cannot hold are skipped.
TEST(IpmiParsers, BadLinesAreLoggedAndSkipped) {
  ::testing::internal::CaptureStderr();
  IpmiLanInfo lan = parseIpmiLanInfo("Set in Progress : Set Complete\nIP Address 10.0.0.1\nSubnet Mask : 255.0.0.0\n");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lan.Ip, "");
  EXPECT_EQ(lan.SubnetMask, "255.0.0.0");
  EXPECT_NE(log.find("Failed to parse line IP Address 10.0.0.1 with sep :"), std::string::npos) << log;

  ::testing::internal::CaptureStderr();
  IpmiUserList list = parseIpmiUserList(
      "9223372036854775807 root true true true ADMINISTRATOR\n"
      "0 zero true true true ADMINISTRATOR\n"
      "256 big true true true ADMINISTRATOR\n"
      "-3 neg true true true ADMINISTRATOR\n"
      "9 odd true true true SUPERUSER\n"
      "7 last true true true USER\n");
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.UserList.size(), 1u);
  EXPECT_EQ(list.UserList[0].Name, "last");
  EXPECT_EQ(list.MaxUserId, 9) << "the line with an unknown level keeps its id taken";
  EXPECT_EQ(HasUser(list, "root", false), (std::pair<bool, int64_t>{false, 10}));
  EXPECT_NE(log.find("user id out of range 1-255"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid priv level:SUPERUSER"), std::string::npos) << log;
  IpmiUserList huge = parseIpmiUserList("9223372036854775807 root true true true ADMINISTRATOR\n");
  EXPECT_EQ(huge.MaxUserId, 0);
  EXPECT_EQ(HasUser(huge, "root", false), (std::pair<bool, int64_t>{false, 1}));
}

}  // namespace
}  // namespace util::ipmiutils
