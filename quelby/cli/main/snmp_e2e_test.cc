// SNMP settings through quelby_cli against the stand-in service: set-option
// as a read-modify-write of the one stored record.
#include "quelby/cli/main/exchange_table.h"

namespace snmp_test {
namespace {

using cluster_test::V1;
using cluster_test::V1Public;

// The read and the write of set-option go to this one path, so the tests tell them apart by
// method: a GET is the read, a PUT is the write.
const std::string kConfig = V1("/snmp/config");

// A version 2 record with all three users set. The write user has its own name, so a case can show
// whether an edit kept it or dropped it. The engine id type is 2, while a record built from "{}"
// gets 1, so a kept value cannot be taken for the default.
constexpr char kV2Stored[] =
    R"({"version":"kSnmpV2","server":"s","operation":"kOperationEnable",)"
    R"("readUser":{"userName":"old","usertype":"kReadUser"},"writeUser":{"userName":"w","usertype":"kReadWriteUser"},)"
    R"("trapUser":{"userName":"old","usertype":"kTrapUser"},"systemInfo":{"location":"lab","engineIdType":2}})";

// Adds one helper, SetOn, for the tests that write. Tests that only compare a command's printed
// answer use the inherited Check table instead.
class SnmpTest : public cluster_test::ExchangeTest {
 protected:
  // Runs set-option on a stored record; the body written, or "-" when
  // nothing was written.
  std::string SetOn(const std::string& stored, const std::vector<std::string>& params, cli_runner::CliRun* run,
                    const std::vector<std::string>& flags = {}) {
    // Both replies must be in place before the command runs, because set-option reads the record
    // and then writes it within one run. The PUT is answered with the record as it was stored, not
    // with the body received, so what the command wrote can only be judged from the recorded
    // request.
    server().Script("GET", kConfig, {fake_mgmt::Reply::Json(200, stored)});
    server().Script("PUT", kConfig, {fake_mgmt::Reply::Json(200, stored)});
    // Recorded requests pile up over a test that calls SetOn in a loop, so the count is taken
    // first. In the third row of SetOptionWrites it is 2 here and 3 after the write.
    const size_t before = RequestsTo("PUT", kConfig).size();
    std::vector<std::string> words = {"snmp", "set-option"};
    words.insert(words.end(), params.begin(), params.end());
    *run = Cli(words, flags);
    // An unchanged count means the command wrote nothing. Without that comparison a refused
    // command would return the body of an earlier case. It also keeps back() from being called on
    // an empty list. Only the last body is returned, so a second write in the same run would not
    // show here.
    auto puts = RequestsTo("PUT", kConfig);
    return puts.size() == before ? "-" : puts.back().body;
  }
};

// The bodies are compared as exact text, so the order of members and the absence of a member both
// count. In kV2Stored the operation stands before the users, for example, while each expected body
// has it after them. A new field in the written record therefore means editing the rows it appears
// in.
TEST_F(SnmpTest, SetOptionWrites) {
  struct Case {
    std::string name, stored;
    std::vector<std::string> params;
    // The whole text of the expected PUT body, not just the fields that the parameters name.
    std::string body;
  } cases[] = {
      {"from a record with no version and no users", "{}",
       {"nms-server=10.0.0.9", "operation=enable", "user=public", "user-type=read"},
       R"({"version":"kSnmpV2","server":"10.0.0.9","readUser":{"userName":"public","usertype":"kReadUser"},)"
       R"("trapUser":{"userName":"public","usertype":"kTrapUser"},"operation":"kOperationEnable",)"
       R"("systemInfo":{"engineIdType":1}})"},
      {"version 2 to 3 rewrites the trap user and drops the write user", kV2Stored,
       {"version=3", "user=v3", "user-type=read", "security-level=authPriv", "auth-password=pw1",
        "auth-protocol=sha", "priv-protocol=aes"},
       R"({"version":"kSnmpV3","server":"s","readUser":{"userName":"v3","usertype":"kReadUser",)"
       R"("authProtocol":"kAuthSHA","authPassword":"pw1","privProtocol":"kPrivAES","privPassword":"pw1",)"
       R"("securityLevel":"kAuthPriv"},"trapUser":{"userName":"v3","usertype":"kTrapUser","authProtocol":"kAuthSHA",)"
       R"("authPassword":"pw1","privProtocol":"kPrivAES","privPassword":"pw1","securityLevel":"kAuthPriv"},)"
       R"("operation":"kOperationEnable","systemInfo":{"location":"lab","engineIdType":2}})"},
      {"absent protocols give MD5 and DES, a given priv password", kV2Stored,
       {"version=3", "user=v3", "user-type=trap", "security-level=authPriv", "auth-password=pw1",
        "priv-password=pw2"},
       R"({"version":"kSnmpV3","server":"s","readUser":{"userName":"v3","usertype":"kReadUser",)"
       R"("authProtocol":"kAuthMD5","authPassword":"pw1","privProtocol":"kPrivDES","privPassword":"pw2",)"
       R"("securityLevel":"kAuthPriv"},"trapUser":{"userName":"v3","usertype":"kTrapUser","authProtocol":"kAuthMD5",)"
       R"("authPassword":"pw1","privProtocol":"kPrivDES","privPassword":"pw2","securityLevel":"kAuthPriv"},)"
       R"("operation":"kOperationEnable","systemInfo":{"location":"lab","engineIdType":2}})"},
      {"write user on the same version keeps the others", kV2Stored, {"user=w2", "user-type=write", "sys-name=n1"},
       R"({"version":"kSnmpV2","server":"s","readUser":{"userName":"old","usertype":"kReadUser"},)"
       R"("writeUser":{"userName":"w2","usertype":"kReadWriteUser"},"trapUser":{"userName":"old","usertype":"kTrapUser"},)"
       R"("operation":"kOperationEnable","systemInfo":{"location":"lab","name":"n1","engineIdType":2}})"},
      {"an engine id type given replaces the stored one; 0 leaves it out", kV2Stored,
       {"operation=disable", "sys-engine-id-type=0"},
       R"({"version":"kSnmpV2","server":"s","readUser":{"userName":"old","usertype":"kReadUser"},)"
       R"("writeUser":{"userName":"w","usertype":"kReadWriteUser"},"trapUser":{"userName":"old","usertype":"kTrapUser"},)"
       R"("operation":"kOperationDisable","systemInfo":{"location":"lab"}})"},
      {"unknown texts become 0", kV2Stored, {"operation=on", "version=4"},
       R"({"version":"0","server":"s","readUser":{"userName":"old","usertype":"kReadUser"},)"
       R"("writeUser":{"userName":"w","usertype":"kReadWriteUser"},"trapUser":{"userName":"old","usertype":"kTrapUser"},)"
       R"("operation":"0","systemInfo":{"location":"lab","engineIdType":2}})"},
  };
  // Each pass scripts its own stored record through SetOn, so what one row writes is never read by
  // the next and the rows can be reordered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli_runner::CliRun r;
    // SetOn fills r, so this check has to come before the one on the exit code. On a refusal the
    // left side is "-", and the check below then prints the command's own output, which tells why.
    EXPECT_EQ(SetOn(c.stored, c.params, &r), c.body);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
  }
}

// These refusals come after the record has been read and before it is written. They need the
// stored record to decide: the same security parameters that pass with version=3 are refused when
// the resulting version is 2, and "{}" demands the four parameters that start a configuration.
TEST_F(SnmpTest, SetOptionRefusalsWriteNothing) {
  struct Case {
    std::string stored;
    std::vector<std::string> params;
    std::string out;
  } cases[] = {
      {"{}", {"user=u"}, "Error: User Type is mandatory to be specified.\n"},
      {"{}", {"user=u", "user-type=admin"}, "Error: Invalid User Type Specified.\n"},
      {kV2Stored, {"user=u", "user-type=read", "security-level=authPriv", "auth-password=pw1"},
       "Error: Invalid version specified. SNMP version 2 is not support to set security information "
       "(security-level, auth-protocol, priv-protocol).\n"},
      {kV2Stored, {"nms-server=x", "version=2", "auth-protocol=SHA"},
       "Error: Invalid version specified. SNMP version 2 is not support to set security information "
       "(security-level, auth-protocol, priv-protocol).\n"},
      {kV2Stored, {"user=u", "user-type=read", "version=3", "security-level=authNoPriv"},
       "Error: Parameter auth-password is required for security level authNoPriv.\n"},
      // A protocol outside its pair, in any letter case, is refused rather than sent as MD5 or DES.
      {kV2Stored,
       {"version=3", "user=u", "user-type=read", "security-level=authPriv", "auth-password=pw1",
        "auth-protocol=SHA256"},
       "Error: Invalid auth-protocol \"SHA256\": it must be MD5 or SHA.\n"},
      {kV2Stored,
       {"version=3", "user=u", "user-type=read", "security-level=authPriv", "auth-password=pw1",
        "auth-protocol=md5", "priv-protocol=AES-256"},
       "Error: Invalid priv-protocol \"AES-256\": it must be AES or DES.\n"},
      {"{}", {"operation=enable"},
       "Error: Parameters nms-server, user, user-type, and operation are needed to initialize SNMP configuration\n"},
      {"{}", {"nms-server=x", "user=u", "user-type=read"},
       "Error: Parameters nms-server, user, user-type, and operation are needed to initialize SNMP configuration\n"},
  };
  for (const Case& c : cases) {
    // The rows carry no name, so the last parameter labels a failure. A row must therefore have at
    // least one parameter, since back() on an empty vector is undefined.
    SCOPED_TRACE(c.params.back());
    cli_runner::CliRun r;
    EXPECT_EQ(SetOn(c.stored, c.params, &r), "-");
    EXPECT_EQ(r.code, 1);
    // The message is expected on standard output, and the whole text is compared, including the
    // closing newline.
    EXPECT_EQ(r.out, c.out);
  }
  // This parameter alone is refused before the record is read, unlike the rows above. Only the
  // first seven characters, "Error: ", are compared, so the rest of the message may change freely.
  cli_runner::CliRun r = Cli({"snmp", "set-option", "sys-name=n"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.substr(0, 7), "Error: ") << r.out;
  // The nine rows account for nine reads. A tenth would mean that the command just above had asked
  // the service for the record.
  EXPECT_EQ(RequestsTo("GET", kConfig).size(), std::size(cases));
}

// The passwords travel in the request body only.
TEST_F(SnmpTest, PasswordsShownNowhere) {
  // Both output forms are run, since hiding a password in the text form says nothing about the
  // JSON form.
  for (const char* format : {"default", "json"}) {
    SCOPED_TRACE(format);
    cli_runner::CliRun r;
    std::string body =
        SetOn(kV2Stored,
              {"version=3", "user=v3", "user-type=read", "security-level=authPriv", "auth-password=Secret-A1",
               "priv-password=Secret-P2"},
              &r, {std::string("-output=") + format});
    // Shows that the password really was sent. Without this the searches below would also pass for
    // a command that had dropped the parameter.
    EXPECT_NE(body.find("Secret-A1"), std::string::npos);
    EXPECT_EQ(r.code, 0) << r.out;
    // The service's answer carries them back.
    server().Script("GET", kConfig,
                    {fake_mgmt::Reply::Json(200, R"({"version":"kSnmpV3","server":"s","readUser":{"userName":"v3",)"
                                                 R"("authPassword":"Secret-A1","privPassword":"Secret-P2",)"
                                                 R"("securityLevel":"kAuthPriv"},"systemInfo":{}})")});
    // SetOn answers with kV2Stored, which holds no password, so set-option is tested only for
    // echoing its own parameters. This second command reads a record that does hold both, and so
    // tests the printing of what the service returns.
    cli_runner::CliRun info = Cli({"snmp", "get-info"}, {std::string("-output=") + format});
    EXPECT_EQ(info.code, 0) << info.out;
    // Both streams of both commands and the logs are searched for each of the two secrets, ten
    // searches for each output form.
    for (const std::string& text : {r.out, r.err, info.out, info.err, Logs()})
      for (const char* secret : {"Secret-A1", "Secret-P2"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

// The records hold more than the expected text shows. The version 2 read user has a security level
// and a protocol, yet neither is printed. In the version 3 record the trap user's kNoAuthNoPriv
// suppresses both protocol lines, while the write user's kAuthPriv prints them. A record with only
// a version counts as not configured and exits with 1, although the service answered normally. An
// absent server prints no line at all.
TEST_F(SnmpTest, InfoAndTestTrap) {
  Check({
      {"not configured", {"snmp", "get-info"}, "GET", kConfig, R"({"version":"kSnmpV2"})", "",
       "Error: SNMP not yet configured\n", 1},
      {"version 2 prints no security lines", {"snmp", "get-info"}, "GET", kConfig,
       R"({"version":"kSnmpV2","server":"s","operation":"kOperationEnable","readUser":{"userName":"old",)"
       R"("usertype":"kReadUser","securityLevel":"kAuthPriv","authProtocol":"kAuthSHA"},)"
       R"("trapUser":{"userName":"old","usertype":"kTrapUser"},"systemInfo":{"location":"lab","engineIdType":2}})",
       "",
       "SNMP SERVER                   : s\n"
       "VERSION                       : 2\n"
       "OPERATION                     : kOperationEnable\n"
       "SYSTEM LOCATION               : lab\n"
       "SYSTEM ENGINE ID TYPE         : 2\n"
       "USER                          : old (ReadUser)\n"
       "USER                          : old (TrapUser)\n"},
      {"version 3 security lines by level", {"snmp", "get-info"}, "GET", kConfig,
       R"({"version":"kSnmpV3","operation":"kOperationDisable","writeUser":{"userName":"w","securityLevel":"kAuthPriv",)"
       R"("authProtocol":"kAuthSHA","privProtocol":"kPrivAES"},"trapUser":{"userName":"t",)"
       R"("securityLevel":"kNoAuthNoPriv","authProtocol":"kAuthMD5","privProtocol":"kPrivDES"},"systemInfo":{}})",
       "",
       "VERSION                       : 3\n"
       "OPERATION                     : kOperationDisable\n"
       "USER                          : w (WriteUser)\n"
       "SECURITY                      : kAuthPriv\n"
       "AUTH PROTOCOL                 : kAuthSHA\n"
       "PRIV PROTOCOL                 : kPrivAES\n"
       "USER                          : t (TrapUser)\n"
       "SECURITY                      : kNoAuthNoPriv\n"},
      {"refused", {"snmp", "info"}, "GET", kConfig, "no access", "", "Error: no access\n", 1, {}, 403},
      {"test trap", {"snmp", "send-test-trap"}, "POST", V1Public("/snmp/testtrap"), R"({"message":"Trap sent"})", "?",
       "Success: Trap sent\n"},
      {"test trap fails", {"snmp", "send-test-trap"}, "POST", V1Public("/snmp/testtrap"), "no receiver", "?",
       "Error: no receiver\n", 1, {}, 500},
  });
}

}  // namespace
}  // namespace snmp_test
