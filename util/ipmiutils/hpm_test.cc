#include "util/ipmiutils/hpm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/ipmiutils/testing/bmc_runner.h"
#include "util/utils/setup.h"

namespace util::ipmiutils {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kTool = "sudo timeout=60 /usr/bin/ipmitool ";

// ipmitool's component table as it prints it.
const char kCheck[] =
    "PICMG HPM.1 Upgrade Agent 1.0.9:\n"
    "\n"
    "-------------------------------------------------------------------\n"
    "|ID  | Name        |                     Versions                  |\n"
    "|    |             |     Active      |     Backup      | Deferred  |\n"
    "-------------------------------------------------------------------\n"
    "|   0|BL           |   1.02 00000000 |   1.01 00000000 | ---.--    |\n"
    "|*^ 1|BMC          |   2.10 00000000 |   2.09 00000000 | ---.--    |\r\n"
    "|  ^2|FPGA         |   0.05 00000000 |   ---.-- ------ | ---.--    |\n"
    "-------------------------------------------------------------------\n"
    "(*) Component requires Payload Cold Reset\n";

using testing::CredentialReply;

std::string Raw(const std::string& args) { return kTool + "raw 0x2c 0x3f 0x00 " + args; }

const std::string kOpen = Raw("0x00 0x00 0x01 0x02 0x04 0x01 0x0a 0x00 0x00 0x00 0x00 0x00 0x00 0x00");
const std::string kUser = "hpmUser12345678";
const std::string kPassword = "S3cr3t!Pa55w0rd";

class HpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    CommandFileDir() = files_.path();
  }
  void TearDown() override {
    CommandFileDir().clear();
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
  }
  template <class F>
  std::string Logs(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
  // The BMC's replies to the credential requests (handle 0x1f).
  // Longer replies than needed: the tokens past the credential are ignored.
  void AnswerCredential() {
    testing::AnswerDynamicCredential(r_, kUser, kPassword);
    r_.Answer(Raw("0x1f 0x02"), CredentialReply(kUser.substr(0, 8)) + " ff");
    r_.Answer(Raw("0x1f 0x05"), CredentialReply(kPassword.substr(10)) + " 00 00");
  }
  Strings Left() {
    Strings out;
    for (const auto& e : fs::directory_iterator(files_.path())) out.push_back(e.path().filename());
    return out;
  }
  ::tarvex::testing::ScopedTempDir files_{"hpmtmp"};
  testing::BmcRunner r_;
};

TEST_F(HpmTest, InventoryFromTheComponentTable) {
  r_.Answer(kTool + "hpm check", kCheck);
  auto info = GetPlatformFirmwareInfoFromIpmi();
  ASSERT_TRUE(info);
  std::vector<Strings> got;
  for (const auto& f : info->PlatformFirmwareList) got.push_back({f->Name, f->ActiveVersion, f->BackupVersion});
  EXPECT_EQ(got, (std::vector<Strings>{{"BL", "1.02 00000000", "1.01 00000000"},
                                       {"BMC", "2.10 00000000", "2.09 00000000"},
                                       {"FPGA", "0.05 00000000", "---.-- ------"}}));
}

// A qualifying line that is not a seven-piece row: the inventory is empty,
// the upgrade check keeps what the rows before it set. A name inside a
// longer word qualifies too.
TEST_F(HpmTest, LinesThatNameAComponentMustBeRows) {
  struct Case {
    std::string tail;
    bool rowsKept;
  } cases[] = {
      {"|   3|BIOS | 5.1 | 5.0 |\n", false},
      {"BLOCKED: upgrade agent busy\n", false},
      {"|   3|NVRAMX       |   1.00 00000000 |   1.00 00000000 | ---.--    |\n", true},
  };
  for (const auto& c : cases) {
    r_.Answer(kTool + "hpm check", std::string(kCheck) + c.tail);
    r_.Answer(kTool + "hpm check /img/a.img", std::string(kCheck) + c.tail);
    std::string logs;
    auto info = GetPlatformFirmwareInfoFromIpmi();
    EXPECT_EQ(info->PlatformFirmwareList.size(), c.rowsKept ? 4u : 0u) << c.tail;
    HpmCheck check;
    logs = Logs([&] { check = CheckFirmwareForUpgradeViaIpmi("/img/a.img"); });
    EXPECT_TRUE(check.needUpgrade) << c.tail;
    EXPECT_TRUE(check.needColdReset) << c.tail;
    EXPECT_EQ(logs.find("Failed to Parse IPMI Hpm Output: ") == std::string::npos, c.rowsKept) << logs;
  }
}

TEST_F(HpmTest, UpgradeMarks) {
  struct Case {
    std::string rows;
    bool upgrade, coldReset;
    Strings logged;
  } cases[] = {
      {"|*^ 1|BMC | 2 | 1 | - |\n", true, true,
       {"/img/a.img can be used for upgrade", "/img/a.img needs cold reset after upgrade"}},
      {"|  ^2|FPGA | 2 | 1 | - |\n|   1|BMC | 2 | 1 | - |\n", true, false, {"/img/a.img can be used for upgrade"}},
      {"|*  2|CPLD | 2 | 1 | - |\n", false, true, {"/img/a.img needs cold reset after upgrade"}},
      {"|   0|BL | 2 | 1 | - |\n", false, false, {}},
  };
  for (const auto& c : cases) {
    r_.Answer(kTool + "hpm check /img/a.img", c.rows);
    HpmCheck check;
    std::string logs = Logs([&] { check = CheckFirmwareForUpgradeViaIpmi("/img/a.img"); });
    EXPECT_EQ(check.needUpgrade, c.upgrade) << c.rows;
    EXPECT_EQ(check.needColdReset, c.coldReset) << c.rows;
    for (const auto& l : c.logged) EXPECT_NE(logs.find(l), std::string::npos) << l << "\n" << logs;
    if (c.logged.empty()) {
      EXPECT_EQ(logs.find("/img/a.img"), std::string::npos) << logs;
    }
  }
}

TEST_F(HpmTest, FailedRuns) {
  r_.Answer(kTool + "hpm check", "Error: no agent", 1);
  r_.Answer(kTool + "hpm check /img/a.img", "Error: bad image", 1);
  r_.Answer(kTool + "hpm activate", "Activation failed", 1);
  std::string logs = Logs([&] {
    EXPECT_TRUE(GetPlatformFirmwareInfoFromIpmi()->PlatformFirmwareList.empty());
    HpmCheck check = CheckFirmwareForUpgradeViaIpmi("/img/a.img");
    EXPECT_FALSE(check.needUpgrade || check.needColdReset);
    auto [out, err] = ActivateFirmwareViaIpmi();
    EXPECT_TRUE(err);
    EXPECT_EQ(out, "Activation failed");
    EXPECT_TRUE(CheckFirmwareViaIpmi().second);
  });
  EXPECT_NE(logs.find("Failed to execute /usr/bin/ipmitool, err=Failed to execute ["), std::string::npos) << logs;
  EXPECT_NE(logs.find("Activate platform firmware failed with error: Failed to execute"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Check platform firmware failed with error: Failed to execute"), std::string::npos) << logs;
}

// The requests go out as 0x03, 0x02, 0x05, 0x04; the name is built from
// the 0x02 reply first, the password from the 0x04 reply first.
TEST_F(HpmTest, DynamicCredential) {
  AnswerCredential();
  DynamicCredential c;
  std::string logs = Logs([&] { c = CreateDynamicIpmiCredential(); });
  EXPECT_EQ(c.username, kUser);
  EXPECT_EQ(c.password, kPassword);
  EXPECT_EQ(r_.lines(), (Strings{kOpen, Raw("0x1f 0x03"), Raw("0x1f 0x02"), Raw("0x1f 0x05"), Raw("0x1f 0x04")}));
  EXPECT_EQ(logs.find(kPassword), std::string::npos) << logs;
}

TEST_F(HpmTest, CredentialFailuresStopTheRequests) {
  struct Case {
    const char* what;
    std::string line, reply;
    int status;
    size_t sent;
  } cases[] = {
      {"open fails", kOpen, "", 1, 1},
      {"name reply fails", Raw("0x1f 0x02"), "", 1, 3},
      {"name reply short", Raw("0x1f 0x02"), "00 00 00 68 70 6d 55 73 65 72", 0, 3},
      {"name reply not hexadecimal", Raw("0x1f 0x03"), "00 00 00 zz 32 33 34 35 36 37", 0, 3},
      {"password reply short", Raw("0x1f 0x05"), "00 00 00 30 72", 0, 5},
      {"password reply not hexadecimal", Raw("0x1f 0x04"), "00 00 00 53 33 63 72 33 74 21 50 61 5g", 0, 5},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::pair<std::string, int>> replies = {
        {kOpen, {"00 1f 00 00", 0}},
        {Raw("0x1f 0x02"), {CredentialReply(kUser.substr(0, 8)), 0}},
        {Raw("0x1f 0x03"), {CredentialReply(kUser.substr(8)), 0}},
        {Raw("0x1f 0x04"), {CredentialReply(kPassword.substr(0, 10)), 0}},
        {Raw("0x1f 0x05"), {CredentialReply(kPassword.substr(10)), 0}},
    };
    replies[c.line] = {c.reply, c.status};
    testing::BmcRunner r;
    for (const auto& [line, reply] : replies) r.Answer(line, reply.first, reply.second);
    DynamicCredential got;
    std::string logs = Logs([&] { got = CreateDynamicIpmiCredential(); });
    EXPECT_EQ(r.lines().size(), c.sent) << c.what;
    EXPECT_EQ(got.username, "") << c.what;
    EXPECT_EQ(got.password, "") << c.what;
    EXPECT_EQ(logs.find(kPassword.substr(0, 6)), std::string::npos) << logs;
  }
}

TEST_F(HpmTest, DynamicRemoteIpmi) {
  AnswerCredential();
  r_.Answer(kTool + "lan print 1", "IP Address Source : Static Address\nIP Address : 10.0.0.9\n");
  const std::string status = kTool + "-I lanplus -H 10.0.0.9 -N 5 -U " + kUser + " -f FILE power status";
  r_.Answer(status, "Chassis Power is on");
  std::unique_ptr<RemoteIpmi> remote;
  Error err;
  std::string logs = Logs([&] { std::tie(remote, err) = CreateDynamicRemoteIpmi(1); });
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->Ip, "10.0.0.9");
  EXPECT_EQ(remote->Username, kUser);
  EXPECT_EQ(remote->Password, kPassword);
  EXPECT_EQ(r_.lines().back(), status);
  ASSERT_EQ(r_.password_files().size(), 1u);
  EXPECT_EQ(r_.password_files()[0].content, kPassword);
  EXPECT_EQ(r_.password_files()[0].mode, 0600u);
  EXPECT_TRUE(Left().empty());
  for (const auto& l : r_.lines()) EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
  EXPECT_EQ(logs.find(kPassword), std::string::npos) << logs;
}

TEST_F(HpmTest, UnreachableDynamicBmc) {
  struct Case {
    std::string lan, ip;
  } cases[] = {{"IP Address : 10.0.0.9\n", "10.0.0.9"}, {"IP Address : 0.0.0.0\n", ""}};
  for (const auto& c : cases) {
    testing::BmcRunner r;
    r.Answer(kTool + "lan print 2", c.lan);
    testing::AnswerDynamicCredential(r, kUser, kPassword);
    std::unique_ptr<RemoteIpmi> remote;
    Error err;
    std::string logs = Logs([&] { std::tie(remote, err) = CreateDynamicRemoteIpmi(2); });
    EXPECT_FALSE(remote);
    EXPECT_EQ(err.Message(), "Unable to use IPMI Channel 2 IP " + c.ip + " dynamic seesion for firmware upgrade.\n");
    EXPECT_NE(logs.find("Unable to connect to IPMI Channel 2 IP " + c.ip + " using dynamic username " + kUser +
                        " for firmware upgrade."),
              std::string::npos)
        << logs;
    EXPECT_EQ(logs.find(kPassword), std::string::npos) << logs;
    EXPECT_EQ(r.lines().back(), kTool + "-I lanplus -H " + c.ip + " -N 5 -U " + kUser + " -f FILE power status");
    EXPECT_TRUE(Left().empty());
  }
}

TEST_F(HpmTest, UploadAnswersTheQuestionWithYes) {
  RemoteIpmi bmc = NewRemoteIpmi("10.0.0.9", kUser, kPassword);
  const std::string pipe =
      "pipe echo yes | sudo /usr/bin/ipmitool -I lanplus -H 10.0.0.9 -N 5 -U " + kUser + " -f FILE hpm upgrade /i/b.img";
  r_.Answer(pipe, "Upgrade done\n");
  r_.AnswerNext(pipe, "", 1);
  auto result = bmc.UpgradeFirmwareViaIpmi("/i/b.img");
  auto& [out, err] = result;
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "Upgrade done");
  std::string logs = Logs([&] { result = bmc.UpgradeFirmwareViaIpmi("/i/b.img"); });
  EXPECT_TRUE(err);
  EXPECT_NE(logs.find("Failed to execute IPMI hpm upgrade command echo yes | sudo /usr/bin/ipmitool -I lanplus"),
            std::string::npos)
      << logs;
  EXPECT_EQ(logs.find(kPassword), std::string::npos) << logs;
  EXPECT_EQ(r_.lines(), (Strings{pipe, pipe}));
  ASSERT_EQ(r_.password_files().size(), 2u);
  EXPECT_EQ(r_.password_files()[1].content, kPassword);
  EXPECT_TRUE(Left().empty());
}

TEST_F(HpmTest, Ipmb0Address) {
  struct Case {
    std::string output, address;
  } cases[] = {
      {"IPMB-0 Address           : 0x82\nFRU Device ID : 0x00\n", "0x82"},
      {"Site Type : AMC\n", "0x00"},
      {"IPMB-0 Address : 0x82\nIPMB-0 Address : 0x86.\n", "0x86"},
  };
  for (const auto& c : cases) {
    r_.Answer(kTool + "picmg addrinfo", c.output);
    EXPECT_EQ(GetIpmb0Address(), c.address) << c.output;
  }
  testing::BmcRunner failing;
  EXPECT_THROW(GetIpmb0Address(), util::utils::FatalError);
  // A line the parser cannot read is logged and passed over.
  failing.Answer(kTool + "picmg addrinfo", "IPMB-0 Address 0x82\n");
  EXPECT_EQ(GetIpmb0Address(), "0x00");
}

}  // namespace
}  // namespace util::ipmiutils
