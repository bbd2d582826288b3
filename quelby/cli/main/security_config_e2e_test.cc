// Security settings, the DOD security mode and the secured shell through
// quelby_cli against the stand-in service.
#include <regex>

#include "quelby/cli/main/flow_table.h"

namespace security_config_test {
namespace {

using cluster_test::Agent;
using cluster_test::Call;
using cluster_test::V1;
using cluster_test::With;
using cluster_test::V1Public;

// Both the read and the write use this path, and the write sends the whole record back, not just
// the changed fields.
const std::string kConfig = "/v2/security-config";
const std::string kCluster = V1Public("/cluster");
const std::string kGflag = V1("/clusters/gflag");
const std::string kSecureShell = Agent("/cluster/secure_shell");

// Every declared field set.
const std::string kFull =
    R"({"passwordStrength":{"minLength":8,"includeUpperLetter":true,"includeLowerLetter":true,"includeNumber":false,"includeSpecialChar":true},)"
    R"("passwordReuse":{"numDisallowedOldPasswords":5,"numDifferentChars":3},)"
    R"("passwordLifetime":{"minLifetimeDays":1,"maxLifetimeDays":90},)"
    R"("accountLockout":{"maxFailedLoginAttempts":3,"failedLoginLockTimeDurationMins":30,"inactivityTimeDays":60},)"
    R"("dataClassification":{"isDataClassified":true,"classifiedDataMessage":"SECRET","unclassifiedDataMessage":"open"},)"
    R"("sessionConfiguration":{"absoluteTimeout":86400,"inactivityTimeout":900,"limitSessions":true,"sessionLimitPerUser":5,"sessionLimitSystemWide":50},)"
    R"("certificateBasedAuth":{"enableMappingBasedAuthentication":false,"certificateMapping":"CommonName","adMapping":"SamAccountName"},)"
    R"("authTokenTimeoutMinutes":1440,"inactivityTimeoutMSecs":900000,"sshConfiguration":{"sshTimeoutInMins":30}})";

// Two values change units on the way out: 900000 milliseconds print as 15 minutes and 1440 minutes
// as 24 hours. The session configuration's 86400 and 900 and the shell's 30 print as stored. The
// unclassified message in the record has no line here. Labels too long for the column push their
// colon to the right.
const std::string kFullText =
    "PASSWORD STRENGTH             :\n"
    "    MINIMUM LENGTH            : 8\n"
    "    INCLUDE UPPER LETTER      : true\n"
    "    INCLUDE LOWER LETTER      : true\n"
    "    INCLUDE NUMBER            : false\n"
    "    INCLUDE SPECIAL CHAR      : true\n"
    "\n"
    "PASSWORD REUSE                :\n"
    "    NUM DISALLOWED OLD PWD    : 5\n"
    "    NUM DIFFERENT CHARS       : 3\n"
    "\n"
    "PASSWORD LIFETIME             :\n"
    "    MIN LIFETIME IN DAYS      : 1\n"
    "    MAX LIFETIME IN DAYS      : 90\n"
    "\n"
    "ACCOUNT LOCKOUT               :\n"
    "    MAX FAILED LOGIN ATTEMPTS : 3\n"
    "    FAILED LOGIN LOCK TIME DURATION IN MINS: 30\n"
    "    INACTIVITY TIME IN DAYS   : 60\n"
    "\n"
    "DATA CLASSIFICATION           :\n"
    "    IS DATA CLASSIFIED        : true\n"
    "    CLASSIFIED DATA MSG       : SECRET\n"
    "\n"
    "SESSION CONFIGURATION         :\n"
    "    SESSION ABSOLUTE TIMEOUT  : 86400\n"
    "    SESSION INACTIVITY TIMEOUT: 900\n"
    "    LIMIT SESSIONS            : true\n"
    "    SESSION LIMIT PER USER    : 5\n"
    "    SESSION LIMIT SYSTEM WIDE : 50\n"
    "\n"
    "CERTIFICATE BASED AUTH        :\n"
    "    ENABLE MAPPING BASED AUTH : false\n"
    "    CERTIFICATE MAPPING       : CommonName\n"
    "    AD MAPPING                : SamAccountName\n"
    "\n"
    "SHELL TIMEOUT DETAILS         :\n"
    "    SHELL INACTIVITY TIMEOUT IN MINUTES: 30\n"
    "\n"
    "SESSION TIMEOUT DETAILS       :\n"
    "    WEB UI INACTIVITY TIMEOUT IN MINUTES: 15\n"
    "    WEB UI MAX ABSOLUTE TIMEOUT IN HOURS: 24\n"
    "\n";

// A settings read: the request body must be empty, and the reply is the full record unless a test
// gives another.
Call Read(const std::string& reply = kFull) { return {"GET", kConfig, reply, ""}; }
// Takes the request body first and the reply second, the reverse of their order inside Call. The
// two often differ on purpose: a test that changes fields but replies with kFull, and still
// expects kFullText, shows that the command prints the service's answer and not what it sent.
Call Write(const std::string& body, const std::string& reply = kFull) { return {"PUT", kConfig, reply, body}; }

class SecurityConfigTest : public cluster_test::FlowTest {};

TEST_F(SecurityConfigTest, ListConvertsTheTimeouts) {
  // Minutes come from whole-number division: 90000 milliseconds are 1.5 minutes and print as 1. An
  // absent block prints its heading alone, without the blank line that follows a filled one,
  // whereas an absent value inside a present block prints <nil>. The last block prints its two
  // lines even when both values are absent. In JSON the converted numbers keep their old key
  // names, so inactivityTimeoutMSecs holds 15, which is minutes.
  CheckFlows({
      {"every block", {"security-config", "list"}, {Read()}, kFullText},
      {"absent blocks leave their headings", {"security-config", "ls"}, {Read(R"({"inactivityTimeoutMSecs":90000})")},
       "PASSWORD STRENGTH             :\nPASSWORD REUSE                :\nPASSWORD LIFETIME             :\n"
       "ACCOUNT LOCKOUT               :\nDATA CLASSIFICATION           :\nSESSION CONFIGURATION         :\n"
       "CERTIFICATE BASED AUTH        :\nSHELL TIMEOUT DETAILS         :\nSESSION TIMEOUT DETAILS       :\n"
       "    WEB UI INACTIVITY TIMEOUT IN MINUTES: 1\n    WEB UI MAX ABSOLUTE TIMEOUT IN HOURS: <nil>\n\n"},
      {"a present block with an absent value", {"security-config", "ls"},
       {Read(R"({"passwordReuse":{"numDifferentChars":2}})")},
       "PASSWORD STRENGTH             :\nPASSWORD REUSE                :\n    NUM DISALLOWED OLD PWD    : <nil>\n"
       "    NUM DIFFERENT CHARS       : 2\n\nPASSWORD LIFETIME             :\n"
       "ACCOUNT LOCKOUT               :\nDATA CLASSIFICATION           :\nSESSION CONFIGURATION         :\n"
       "CERTIFICATE BASED AUTH        :\nSHELL TIMEOUT DETAILS         :\nSESSION TIMEOUT DETAILS       :\n"
       "    WEB UI INACTIVITY TIMEOUT IN MINUTES: <nil>\n    WEB UI MAX ABSOLUTE TIMEOUT IN HOURS: <nil>\n\n"},
      {"json holds minutes and hours", {"security-config", "ls"},
       {Read(R"({"authTokenTimeoutMinutes":120,"inactivityTimeoutMSecs":900000})")},
       "{\"authTokenTimeoutMinutes\":2,\"inactivityTimeoutMSecs\":15}\n", 0, {"-output=json"}},
      {"service failure", {"security-config", "ls"}, {{"GET", kConfig, "not allowed", "?", 403}},
       "Error: not allowed\n", 1},
  });
}

// An update reads the record, changes the named fields and writes the whole record back, so every
// field that was not named must reach the write unchanged. The checks fall at two points: a value
// out of range is refused before any call, a bad mapping after the read. In neither case is
// anything written, not even the valid min-length=3 given next to a bad ad-mapping.
TEST_F(SecurityConfigTest, UpdateWritesTheRecordReadWithTheNamedFields) {
  // The unit row reads 60000 milliseconds so that 15 minutes, 900000, is a real change, and 2
  // hours become 120 minutes. The limits are close: 4294967341 is 2^32 + 45 and would wrap to 45;
  // 35791395 hours are 2147483700 minutes, just over the signed 32-bit maximum of 2147483647;
  // 153722867280913 minutes are 9223372036854780000 milliseconds, just over the signed 64-bit one.
  // In the missing-block row the reply is {}, so the timeouts print <nil> although the record read
  // had one.
  CheckFlows({
      {"nothing named writes the record back unchanged", {"security-config", "update"}, {Read(), Write(kFull)},
       kFullText},
      {"simple fields",
       {"security-config", "edit", "min-length=12", "include-number=true", "num-diff-chars=4", "max-lifetime-days=30",
        "inactivity-time-days=7", "classified-data-msg=TOP", "session-limit-system-wide=9", "limit-sessions=false",
        "enable-mapping-based-auth=true"},
       {Read(), Write(With(kFull, {{"\"minLength\":8", "\"minLength\":12"},
                                   {"\"includeNumber\":false", "\"includeNumber\":true"},
                                   {"\"numDifferentChars\":3", "\"numDifferentChars\":4"},
                                   {"\"maxLifetimeDays\":90", "\"maxLifetimeDays\":30"},
                                   {"\"inactivityTimeDays\":60", "\"inactivityTimeDays\":7"},
                                   {"\"classifiedDataMessage\":\"SECRET\"", "\"classifiedDataMessage\":\"TOP\""},
                                   {"\"limitSessions\":true", "\"limitSessions\":false"},
                                   {"\"sessionLimitSystemWide\":50", "\"sessionLimitSystemWide\":9"},
                                   {"\"enableMappingBasedAuthentication\":false",
                                    "\"enableMappingBasedAuthentication\":true"}}))},
       kFullText},
      {"units converted",
       {"security-config", "update", "webui-inactivity-timeout-minutes=15", "login-token-timeout-hours=2",
        "ssh-inactivity-timeout-minutes=45"},
       {Read(With(kFull, {{"\"inactivityTimeoutMSecs\":900000", "\"inactivityTimeoutMSecs\":60000"}})),
        Write(With(kFull, {{"\"authTokenTimeoutMinutes\":1440", "\"authTokenTimeoutMinutes\":120"},
                           {"\"sshTimeoutInMins\":30", "\"sshTimeoutInMins\":45"}}))},
       kFullText},
      {"mappings",
       {"security-config", "update", "certificate-mapping=UserPrincipalName", "ad-mapping=UserPrincipalName"},
       {Read(), Write(With(kFull, {{"\"certificateMapping\":\"CommonName\"", "\"certificateMapping\":\"UserPrincipalName\""},
                                   {"\"adMapping\":\"SamAccountName\"", "\"adMapping\":\"UserPrincipalName\""}}))},
       kFullText},
      {"a missing block is made for its field", {"security-config", "update", "min-length=10"},
       {Read(R"({"authTokenTimeoutMinutes":60})"),
        Write(R"({"passwordStrength":{"minLength":10},"authTokenTimeoutMinutes":60})", "{}")},
       "PASSWORD STRENGTH             :\nPASSWORD REUSE                :\nPASSWORD LIFETIME             :\n"
       "ACCOUNT LOCKOUT               :\nDATA CLASSIFICATION           :\nSESSION CONFIGURATION         :\n"
       "CERTIFICATE BASED AUTH        :\nSHELL TIMEOUT DETAILS         :\nSESSION TIMEOUT DETAILS       :\n"
       "    WEB UI INACTIVITY TIMEOUT IN MINUTES: <nil>\n    WEB UI MAX ABSOLUTE TIMEOUT IN HOURS: <nil>\n\n"},
      {"certificate mapping is case-sensitive", {"security-config", "update", "certificate-mapping=commonname"},
       {Read()},
       "Error: Invalid certificate mapping used. Mapping should be one of \"CommonName\", \"EmailAddress\", "
       "\"UserPrincipalName\".\n",
       1},
      {"ad mapping checked", {"security-config", "update", "min-length=3", "ad-mapping=CommonName"}, {Read()},
       "Error: Invalid ad mapping used. Mapping should be one of \"SamAccountName\", \"UserPrincipalName\".\n", 1},
      // A value whose stored form does not fit its field is refused, not wrapped.
      {"minutes beyond 32 bits", {"security-config", "update", "ssh-inactivity-timeout-minutes=4294967341"}, {},
       "Error: Invalid ssh-inactivity-timeout-minutes 4294967341: the value is out of range.\n", 1},
      {"hours beyond 32 bits in minutes", {"security-config", "update", "login-token-timeout-hours=35791395"}, {},
       "Error: Invalid login-token-timeout-hours 35791395: the value is out of range.\n", 1},
      {"minutes beyond 64 bits in milliseconds",
       {"security-config", "update", "webui-inactivity-timeout-minutes=153722867280913"}, {},
       "Error: Invalid webui-inactivity-timeout-minutes 153722867280913: the value is out of range.\n", 1},
      {"unreadable settings write nothing", {"security-config", "update", "min-length=3"},
       {{"GET", kConfig, "down", "?", 500}}, "Error: down\n", 1},
      {"failed write", {"security-config", "update", "min-length=3"},
       {Read(), {"PUT", kConfig, "minLength too small", "?", 400}}, "Error: minLength too small\n", 1},
  });
}

TEST_F(SecurityConfigTest, SecureShellSendsWhatWasAsked) {
  // A false value is left out of the body instead of being sent as false, so disabling posts {}.
  // The service answers {} in both directions, which leaves the request as the one source for the
  // wording of the message.
  CheckFlows({
      {"disable sends an empty object", {"cluster", "secure-shell", "enable=false"},
       {{"POST", kSecureShell, "{}", "{}"}}, "Success: Successfully disabled secured shell.\n"},
      {"enable; the request decides the message", {"cluster", "secure-shell", "enable=true"},
       {{"POST", kSecureShell, "{}", R"({"enableSecureShell":true})"}},
       "Success: Successfully enabled secured shell.\n"},
      {"failure", {"cluster", "secure-shell", "enable=true"}, {{"POST", kSecureShell, "agent down", "?", 500}},
       "Error: agent down\n", 1},
  });
}

// The DOD mode: the marker file setting points into the test's directory.
class SecurityModeTest : public SecurityConfigTest {
 protected:
  // Gives the path only. The file does not exist until a test creates it with InputFile, and the
  // refusal test relies on that.
  std::string Marker() { return dir() + "/in/ALLOW_DOD_OFF"; }
  // Passed on each run that turns the mode off, so that the marker is looked for in the test's own
  // directory and not at the setting's default place.
  std::vector<std::string> Flags() { return {"-security_mode_dod_off_marker=" + Marker()}; }

  // The four flag bodies sent, time stamps replaced by T.
  std::vector<std::string> FlagBodies() {
    std::vector<std::string> out;
    // The time stamp differs from run to run, so its digits are replaced before comparing:
    // "timestamp":123 becomes "timestamp":T, the form that FlagBody writes. The order of the
    // requests is kept, because the tests compare whole vectors.
    for (const auto& r : RequestsTo("PUT", kGflag))
      out.push_back(std::regex_replace(r.body, std::regex(R"("timestamp":[0-9]+)"), "\"timestamp\":T"));
    return out;
  }
};

// The cluster read, the four flags and the cluster written.
std::vector<Call> ModeCalls(const std::string& cluster, const std::string& written) {
  // The read comes first because the cluster is written back as a whole record, with the mode
  // changed in it.
  std::vector<Call> calls = {{"GET", kCluster, cluster, ""}};
  // These four calls carry no expected body, as each one holds a time stamp that cannot be known
  // beforehand. The tests compare the bodies afterwards through FlagBodies.
  for (int i = 0; i < 4; ++i) calls.push_back({"PUT", kGflag, "[]"});
  // The cluster record comes last, so the mode is not stored before the four flags have been
  // accepted.
  calls.push_back({"PUT", kCluster, cluster, written});
  return calls;
}

// Builds the body expected for one flag, in the key order the client writes. An empty value leaves
// out the "value" key altogether instead of sending an empty string; "88" adds "value":"88"
// between the name and the reason.
std::string FlagBody(const std::string& service, const std::string& flag, const std::string& value) {
  return R"({"serviceName":")" + service + R"(","gflags":[{"name":")" + flag + "\"" +
         (value.empty() ? "" : R"(,"value":")" + value + "\"") +
         R"(,"reason":"Security mode DOD change","timestamp":T}],"reason":"Security mode DOD change"})";
}

TEST_F(SecurityModeTest, TurningOffNeedsTheMarkerOnAReleaseBuild) {
  // The empty call list shows that the refusal comes before the cluster is even read, so nothing
  // has to be undone.
  CheckFlows({
      {"refused before any call", {"security-config", "update-security-mode", "security-mode-dod=false"}, {},
       "Error: Turning off Security Mode DOD is not allowed in release builds.\n", 1, Flags()},
  });
  // An empty file is enough: the command goes by the marker's presence. It must be created after
  // the refusal above and before the run below, which repeat the same command.
  InputFile("ALLOW_DOD_OFF", "");
  const std::string cluster = R"({"id":7,"name":"c1","securityModeDod":true})";
  CheckFlows({
      {"passes with the marker", {"security-config", "update-security-mode", "security-mode-dod=false"},
       ModeCalls(cluster, R"({"id":7,"name":"c1","securityModeDod":false})"),
       "Configuring security mode...Success: Security mode DOD will be turned off after rolling reboot.\n", 0,
       Flags()},
  });
  // Turning the mode off sends three of the flags without a value, but the disk percentage gets an
  // explicit 88.
  EXPECT_EQ(FlagBodies(), (std::vector<std::string>{
                              FlagBody("kQuelby", "ocsp_request_get_limit", ""),
                              FlagBody("kPellix", "low_disk_info_percentage", "88"),
                              FlagBody("kOstrel", "ostrel_smb_portal_require_signing", ""),
                              FlagBody("kRindle", "rindle_use_secure_view_mount_options", ""),
                          }));
}

TEST_F(SecurityModeTest, TurningOnSetsTheFourFlagsThenTheCluster) {
  // The record has no securityModeDod field at all, so the write must add it rather than change an
  // existing one.
  const std::string cluster = R"({"id":7,"name":"c1"})";
  CheckFlows({
      {"on", {"security-config", "update-security-mode", "security-mode-dod=true"},
       ModeCalls(cluster, R"({"id":7,"name":"c1","securityModeDod":true})"),
       "Configuring security mode...Success: Security mode DOD will be turned on after rolling reboot.\n"},
  });
  // Must come before the failing run below, whose two flag requests go to the same path. Unlike
  // turning off, each of the four flags has a value here, and the 0 is sent as text and not
  // treated as empty.
  EXPECT_EQ(FlagBodies(), (std::vector<std::string>{
                              FlagBody("kQuelby", "ocsp_request_get_limit", "0"),
                              FlagBody("kPellix", "low_disk_info_percentage", "75"),
                              FlagBody("kOstrel", "ostrel_smb_portal_require_signing", "true"),
                              FlagBody("kRindle", "rindle_use_secure_view_mount_options", "true"),
                          }));
  // The second flag is refused, so the third, the fourth and the cluster write must not follow.
  // The first flag has been accepted by then, and the call list holds no request that takes it
  // back. The progress text has no newline, so the error continues on its line.
  CheckFlows({
      {"a failing flag stops before the later ones", {"security-config", "update-security-mode", "security-mode-dod=true"},
       {{"GET", kCluster, cluster, ""}, {"PUT", kGflag, "[]"}, {"PUT", kGflag, "flag refused", "?", 400}},
       "Configuring security mode...Error: flag refused\n", 1},
  });
}


// In the shell the mode already set is named, and a rolling reboot is asked
// for first; no sends nothing further.
TEST_F(SecurityModeTest, ShellNamesTheModeAndAsks) {
  // The mode is already on, which makes the command report that before it asks.
  const std::string cluster = R"({"id":7,"name":"c1","securityModeDod":true})";
  // Two replies, one for each time the command is typed: the current mode has to be read before
  // the question, so even the declined run uses one.
  server().Script("GET", kCluster, {fake_mgmt::Reply::Json(200, cluster), fake_mgmt::Reply::Json(200, cluster)});
  // Enough for a single pass over the four flags. The declined run must not use any of them.
  server().Script("PUT", kGflag, std::vector<fake_mgmt::Reply>(4, fake_mgmt::Reply::Json(200, "[]")));
  server().Script("PUT", kCluster, {fake_mgmt::Reply::Json(200, cluster)});
  ASSERT_TRUE(StartTmuxShell({}, 160, 50));
  // At 86 characters this needs a screen wider than 80 columns to stay on one row.
  const std::string question = "Are you sure you want to perform a rolling reboot for security mode DOD change? (y/n):";
  tmux().Type("security-config update-security-mode security-mode-dod=true");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  EXPECT_TRUE(tmux().WaitContains("Security mode DOD is already set to true"));
  // A single key answers the question; no Enter is sent after it.
  tmux().Type("n");
  // Waiting for the prompt to return makes sure the declined command has ended before the requests
  // are counted. The function after << copies the screen into the failure message and runs only if
  // the wait fails.
  ASSERT_TRUE(tmux().WaitRow(5, kPrompt)) << [&] {
    std::string all;
    for (auto& row : tmux().Screen()) all += row + "\n";
    return all;
  }();
  // Declining leaves both the flags and the cluster record unwritten.
  EXPECT_EQ(Count("PUT", kGflag), 0);
  EXPECT_EQ(Count("PUT", kCluster), 0);

  tmux().Type("security-config update-security-mode security-mode-dod=true");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Type("y");
  // This message follows the last write, so once it is on the screen the counts below are final.
  ASSERT_TRUE(tmux().WaitContains("Security mode DOD will be turned on after rolling reboot."));
  // The counts cover the whole test, and the declined run added nothing to them. A mode that is
  // already on is no shortcut: after y the four flags and the cluster are written all the same.
  EXPECT_EQ(Count("PUT", kGflag), 4);
  EXPECT_EQ(Count("PUT", kCluster), 1);
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  // Neither the declined change nor the repeated one leaves the shell with a failing exit code.
  EXPECT_EQ(TmuxExitCode(), 0);
}

}  // namespace
}  // namespace security_config_test
