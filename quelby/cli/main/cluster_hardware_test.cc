// FRUs, the IPMI credential and the encryption switches of the cluster
// through quelby_cli against the stand-in service.
#include <cstdlib>
#include <cstring>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

// Of the paths below, only kLocateList is fetched with GET; the tests expect POST on the others,
// even for the listing at kFruList.
const std::string kLocate = Agent("/fru/locate");
const std::string kLocateList = Agent("/list_locate_fru");
const std::string kFruList = Agent("/fru/list");
const std::string kQrp = Agent("/fru/queryReplacementProcedure");
const std::string kConfigUpdate = Agent("/cluster/config_update");
const std::string kHardwareEncryption = Agent("/cluster/update_hardware_encryption");
const std::string kProtorpc = Agent("/cluster/toggle_protorpc_encryption");

// A distinctive string, so that finding it in a log, a screen row or the history file can only
// mean that the password got there. The one-letter password in other rows would turn up by chance.
constexpr char kPlantedPassword[] = "PLANTED-IPMI-9x";

// The fixture adds nothing to ExchangeTest beyond a suite name of its own. Most tests here are
// tables for Check; the masking test drives a real shell under tmux instead.
class ClusterHardwareTest : public ExchangeTest {};

// The words typed are translated for the request: disk becomes kDisk, fan becomes kFan, and
// status-on true or false becomes Start or Stop. The success text is the Message inside
// CommonResponse.
TEST_F(ClusterHardwareTest, FruRequests) {
  const std::vector<std::string> locate = {"cluster", "fru-locate", "node-id=3", "fru-id=d1"};
  // The first vector is taken by value, so locate stays as it is and each row extends a fresh
  // copy.
  auto with = [](std::vector<std::string> w, std::vector<std::string> more) {
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  constexpr char kLocated[] = R"({"CommonResponse":{"Message":"Locator on","Status":"Ok"}})";
  // CRCN is sent even when no node is given, as an empty object. A procedure asked for by task
  // sends an empty Fru, and one asked for by FRU leaves TaskId out. An empty FruList or an empty
  // procedure prints nothing and still succeeds.
  Check({
      {"disk on", with(locate, {"fru-type=disk", "status-on=true"}), "POST", kLocate, kLocated,
       R"({"CRCN":{"NodeID":3},"Fru":{"FruId":"d1","FruType":"kDisk"},"OpType":"Start"})", "Success: Locator on\n"},
      {"fan off", with(locate, {"fru-type=fan", "status-on=false"}), "POST", kLocate, kLocated,
       R"({"CRCN":{"NodeID":3},"Fru":{"FruId":"d1","FruType":"kFan"},"OpType":"Stop"})", "Success: Locator on\n"},
      // Another type, or another letter case, would be sent as no type: refused.
      {"another type", with(locate, {"fru-type=psu", "status-on=true"}), "", "", "", "",
       "Error: Invalid fru-type \"psu\": it must be disk or fan.\n", 1},
      {"upper case is another type", with(locate, {"fru-type=Disk", "status-on=true"}), "", "", "", "",
       "Error: Invalid fru-type \"Disk\": it must be disk or fan.\n", 1},
      {"locate refused", with(locate, {"fru-type=disk", "status-on=true"}), "POST", kLocate, "no such FRU", "?",
       "Error: no such FRU\n", 1, {}, 400},
      {"list without node", {"cluster", "fru-list"}, "POST", kFruList, R"({"FruList":[]})", R"({"CRCN":{}})", ""},
      {"list of a node", {"cluster", "fru-ls", "node-id=5"}, "POST", kFruList, R"({"FruList":[]})",
       R"({"CRCN":{"NodeID":5}})", ""},
      {"procedure of a task", {"cluster", "qrp", "node-id=3", "task-id=t9"}, "POST", kQrp, "{}",
       R"({"CRCN":{"NodeID":3},"Fru":{},"TaskId":"t9"})", ""},
      {"procedure of a fan", {"cluster", "query-replacement-procedure", "fru-id=f2", "fru-type=fan"}, "POST", kQrp,
       "{}", R"({"CRCN":{},"Fru":{"FruId":"f2","FruType":"kFan"}})", ""},
      {"procedure of another type", {"cluster", "query-replacement-procedure", "fru-id=f2", "fru-type=psu"}, "", "",
       "", "", "Error: Invalid fru-type \"psu\": it must be disk or fan.\n", 1},
      {"task id with a FRU id: the rule refuses",
       {"cluster", "qrp", "task-id=t9", "fru-id=f2", "fru-type=fan"},
       "", "", "", "",
       "Error: Params from both sets: [task-id] and [fru-type fru-id] cannot be specified together as they are "
       "mutually exclusive.\n",
       1, {}, 200, true},
  });
}

TEST_F(ClusterHardwareTest, FruListings) {
  // The second disk has only a name and null labels, so it tests that absent and null fields give
  // no row: its record is the DISK NAME line alone.
  constexpr char kList[] =
      R"({"FruList":[{"CRCN":{"ClusterID":42,"NodeID":3},"DiskList":[{"DiskType":"SSD","ErrorCount":2,)"
      R"("Fru":{"FruId":"d1","FruType":"kDisk"},"Labels":["System","Data"],"Name":"sda","SerialNo":"S1",)"
      R"("Size":1024,"SlotID":"4","VendorName":"V","WearPercentage":12.3},{"Name":"sdb","Labels":null}],)"
      R"("FanList":[{"AvgRPMPercentage":55,"Fru":{"FruId":"f1","FruType":"kFan"},"Name":"fan1"}]}]})";
  // The second entry holds only zero and empty strings, and none of them gets a row: there is no
  // "NODE ID : 0" in the expected text.
  constexpr char kLocated[] =
      R"({"LocateFruInfoList":[{"nodeId":3,"FruId":"d1","FruType":"kDisk","TaskId":"t1","Message":"on"},)"
      R"({"nodeId":0,"FruId":"","FruType":"","TaskId":"","Message":""}]})";
  // Step 2 has just its number, so its block is the Step Id line alone.
  constexpr char kProcedure[] =
      R"({"Fru":{"FruId":"d1","FruType":"kDisk"},"TaskId":"t1","Procedure":[{"StepId":1,"Title":"Pull",)"
      R"("Description":"Pull the disk","Eta":30,"StepType":"kManual","RunOnLocal":true},{"StepId":2}]})";
  // Values are printed as the reply has them: the type stays kDisk, the labels become [System
  // Data], and the boolean is a lower-case true, unlike the True of the feature flags. The FRU id
  // is headed DISK ID or FAN ID according to the list it came from. In fru-list a blank line ends
  // each disk and fan, and one more ends the node.
  Check({
      {"fru-list",
       {"cluster", "fru-list", "node-id=3"},
       "POST",
       kFruList,
       kList,
       "?",
       "CLUSTER ID                    : 42\n"
       "NODE ID                       : 3\n"
       "DISK TYPE                     : SSD\n"
       "ERROR COUNT                   : 2\n"
       "FRU TYPE                      : kDisk\n"
       "DISK ID                       : d1\n"
       "DISK LABELS                   : [System Data]\n"
       "DISK NAME                     : sda\n"
       "DISK SERIAL                   : S1\n"
       "DISK SIZE                     : 1024\n"
       "SLOT ID                       : 4\n"
       "VENDOR NAME                   : V\n"
       "WEAR PERCENT                  : 12.3\n"
       "\n"
       "DISK NAME                     : sdb\n"
       "\n"
       "AVG RPM                       : 55\n"
       "FRU TYPE                      : kFan\n"
       "FAN ID                        : f1\n"
       "FAN NAME                      : fan1\n"
       "\n"
       "\n"},
      {"fru-locate-list",
       {"cluster", "fru-locate-list"},
       "GET",
       kLocateList,
       kLocated,
       "",
       "NODE ID                       : 3\n"
       "FRU ID                        : d1\n"
       "FRU TYPE                      : kDisk\n"
       "TASK ID                       : t1\n"
       "MESSAGE                       : on\n"
       "\n"
       "\n"},
      {"query-replacement-procedure",
       {"cluster", "qrp", "task-id=t1"},
       "POST",
       kQrp,
       kProcedure,
       "?",
       "FRU ID                        : d1\n"
       "FRU TYPE                      : kDisk\n"
       "\n"
       "TASK ID                       : t1\n"
       "\n"
       "Step Id                       : 1\n"
       "Step Title                    : Pull\n"
       "DESCRIPTION                   : Pull the disk\n"
       "Eta                           : 30\n"
       "Step Type                     : kManual\n"
       "Run on Local                  : true\n"
       "\n"
       "Step Id                       : 2\n"
       "\n"},
  });
}

// The same endpoint takes other settings of the cluster, so the body must hold these four keys and
// no more. clusterId is 0 and force is false when the user gives neither.
TEST_F(ClusterHardwareTest, IpmiCredentialSendsOnlyItsOwnFields) {
  Check({
      {"credential",
       {"cluster", "update-ipmi-credential", "ipmi-username=admin", std::string("ipmi-password=") + kPlantedPassword},
       "POST",
       kConfigUpdate,
       R"({"message":"IPMI credentials updated"})",
       std::string(R"({"clusterId":0,"ipmiUsername":"admin","ipmiPassword":")") + kPlantedPassword +
           R"(","force":false})",
       "Success: IPMI credentials updated\n"},
      {"forced",
       {"cluster", "edit-ipmi-cred", "ipmi-username=admin", "ipmi-password=x", "force=true"},
       "POST",
       kConfigUpdate,
       R"({"message":"done"})",
       R"({"clusterId":0,"ipmiUsername":"admin","ipmiPassword":"x","force":true})",
       "Success: done\n"},
      {"refused",
       {"cluster", "update-ipmi-credential", "ipmi-username=admin", "ipmi-password=x"},
       "POST",
       kConfigUpdate,
       "node 2 unreachable",
       "?",
       "Error: node 2 unreachable\n",
       1,
       {},
       500},
  });
  // The first row above sent the planted password and succeeded, so this search covers the logs of
  // a normal run.
  EXPECT_EQ(Logs().find(kPlantedPassword), std::string::npos);
}

// Typed into the shell, the password is drawn masked, and the history file
// and the audit datagram carry it masked; the request carries it as typed.
TEST_F(ClusterHardwareTest, IpmiPasswordMaskedInTheShell) {
  // The listener is opened before the shell starts, because its path has to be in the environment
  // that the shell inherits.
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  // The tmux server, and so the shell, starts with the test's environment.
  ::setenv("QUELBY_CLI_SYSLOG_SOCKET", audit.path().c_str(), 1);
  // A failed ASSERT returns from the test at once. The destructor runs on that path too, so the
  // variable does not stay set for later tests in this process.
  struct Unset {
    ~Unset() { ::unsetenv("QUELBY_CLI_SYSLOG_SOCKET"); }
  } unset;
  // The reply must be waiting before Enter is pressed further down.
  server().Script("POST", kConfigUpdate, {Reply::Json(200, R"({"message":"IPMI credentials updated"})")});
  ASSERT_TRUE(StartTmuxShell());
  const std::string typed = std::string("cluster update-ipmi-credential ipmi-username=admin ipmi-password=") + kPlantedPassword;
  // The mask has one star for each character, so this 15-character password becomes 15 stars. The
  // screen, the history file and the audit record are all held to that length.
  const std::string masked = "cluster update-ipmi-credential ipmi-username=admin ipmi-password=" +
                             std::string(std::strlen(kPlantedPassword), '*');
  // The line is typed without Enter, so the first look at the screen sees it while it is still
  // being edited.
  tmux().Type(typed);
  // The command is 80 characters long even without a prompt and can wrap, which would split the
  // stars over two rows. Joining the rows makes the search independent of the width. Waiting for
  // all the stars also means the whole password has been drawn before the screen is examined.
  ASSERT_TRUE(tmux().WaitFor(
      [&](const std::vector<std::string>& rows) {
        std::string all;
        for (const auto& r : rows) all += r;
        return all.find(std::string(std::strlen(kPlantedPassword), '*')) != std::string::npos;
      },
      "the masked password"));
  for (const std::string& row : tmux().Screen()) EXPECT_EQ(row.find(kPlantedPassword), std::string::npos) << row;
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Success: IPMI credentials updated"));
  // A second look, after the command has run, covers the submitted line and its output.
  for (const std::string& row : tmux().Screen()) EXPECT_EQ(row.find(kPlantedPassword), std::string::npos) << row;
  // The shell is ended before the history file is read, and its exit code is checked as well.
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);

  // The counterpart of the masking checks: stars in the request would store the wrong password.
  EXPECT_EQ(JsonOf(LastBody("POST", kConfigUpdate))["ipmiPassword"], kPlantedPassword);
  const std::string history = cli_runner::ReadFile(dir() + "/.tarvex_history");
  // The newline after the mask shows that nothing follows the last star in the entry.
  EXPECT_NE(history.find(masked + "\n"), std::string::npos) << history;
  // The first datagram has to be the record of the credential command, as it is the first command
  // typed.
  std::optional<std::string> record = audit.Next();
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->find(" Command: " + masked), std::string::npos) << *record;
  // The loop drains the records that remain, such as any for exit, and stops when 200 milliseconds
  // pass without one.
  while (std::optional<std::string> more = audit.Next(std::chrono::milliseconds(200)))
    EXPECT_EQ(more->find(kPlantedPassword), std::string::npos) << *more;
  EXPECT_EQ(Logs().find(kPlantedPassword), std::string::npos);
}

// For protorpc the message is composed from the switch that was typed, on or off, and the status
// in the reply is not shown. The hardware switch prints the reply's message instead, and an empty
// message prints nothing. Leaving out only-validate sends onlyValidate as false, so the key is
// present either way.
TEST_F(ClusterHardwareTest, EncryptionSwitches) {
  Check({
      {"protorpc on", {"cluster", "toggle-protrpc-encryption", "enable-encryption=true"}, "POST", kProtorpc,
       R"({"status":"agent status"})", R"({"enableProtorpcEnc":true})",
       "Success: Succesfully toggled internode protorpc encryption to be turned on\n\n"},
      {"protorpc off", {"cluster", "tpenc", "enable-encryption=false"}, "POST", kProtorpc,
       R"({"status":"agent status"})", R"({"enableProtorpcEnc":false})",
       "Success: Succesfully toggled internode protorpc encryption to be turned off\n\n"},
      {"hardware encryption validated", {"cluster", "update-hardware-encryption", "enable-hardware-encryption=true",
       "only-validate=true"}, "POST", kHardwareEncryption, R"({"message":"supported"})",
       R"({"enableHardwareEncryption":true,"onlyValidate":true})", "MESSAGE                       : supported\n"},
      {"hardware encryption, no message", {"cluster", "update-hardware-encryption",
       "enable-hardware-encryption=true"}, "POST", kHardwareEncryption, R"({"message":""})",
       R"({"enableHardwareEncryption":true,"onlyValidate":false})", ""},
  });
}

}  // namespace
}  // namespace cluster_test
