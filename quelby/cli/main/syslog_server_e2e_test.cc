// Syslog servers, audit tags and program names through quelby_cli against
// the stand-in service.
#include <cstdlib>

#include "quelby/cli/main/exchange_table.h"

namespace syslog_server_test {
namespace {

using cluster_test::Agent;

const std::string kServers = Agent("/v2/syslogs");
// The id is part of the path when one server is listed, updated or deleted, so the rows below use
// id=4 to reach it.
const std::string kServer4 = Agent("/v2/syslogs/4");
const std::string kStatus = Agent("/v2/syslogs/status");
constexpr char kTags[] = "/v2/syslog/audit-tags";
constexpr char kNames[] = "/v2/syslog/program-names";

// The reply mixes a null list, empty lists and a filled one, and has no member for TLS, so one
// record covers how each of them is printed.
constexpr char kReply[] =
    R"({"id":4,"ip":"10.0.0.5","port":514,"protocol":"tcp","name":"n","enabled":true,"facilityList":["auth","cron"],)"
    R"("programNameList":null,"msgPatternList":[],"rawMsgPatternList":[],"caCertificate":"PEM"})";
// This is the same record with its members in alphabetical order. The json output is thus written
// anew from the reply and not copied, and the null list stays null.
constexpr char kReplyJson[] =
    R"({"caCertificate":"PEM","enabled":true,"facilityList":["auth","cron"],"id":4,"ip":"10.0.0.5",)"
    R"("msgPatternList":[],"name":"n","port":514,"programNameList":null,"protocol":"tcp","rawMsgPatternList":[]})"
    "\n";
// A null list and an empty one both print as a dash, and the missing TLS member prints as false.
// The certificate is in the reply but has no line in the text.
constexpr char kText[] =
    "SYSLOG SERVER ID              : 4\n"
    "SYSLOG SERVER ADDRESS         : 10.0.0.5\n"
    "SYSLOG SERVER PORT            : 514\n"
    "SYSLOG SERVER PROTOCOL        : tcp\n"
    "SYSLOG SERVER NAME            : n\n"
    "SYSLOG SERVER ENABLED         : true\n"
    "SYSLOG SERVER TLS ENABLED     : false\n"
    "ENABLED FACILITIES            : auth, cron\n"
    "ENABLED PROGRAM NAMES         : -\n"
    "ENABLED MESSAGE PATTERNS      : -\n"
    "ENABLED RAW MESSAGE PATTERNS  : -\n"
    "\n";

class SyslogServerTest : public cluster_test::ExchangeTest {};

// Create fills in tcp and enabled when they aren't given, and sends empty arrays for lists that
// weren't typed, while a missing name is left out. Update sends a PUT unless is-append=true turns
// it into a PATCH. It also sends enabled as true and the lists as empty when they aren't typed, so
// a plain update that names one field carries values for the others as well.
TEST_F(SyslogServerTest, CreateListUpdateDelete) {
  // Listing all expects an array and listing one expects a single object. An empty array and null
  // both count as no servers, which is an error with exit code 1. A delete can fail although the
  // HTTP status is 200: the errorCode in the reply decides, and one other than KNoError gives an
  // error. With all-syslog-servers=false nothing is sent, yet the command succeeds with an empty
  // message. The certificate file is opened before any request, so a wrong path sends nothing.
  Check({
      {"create with defaults", {"syslog-server", "create", "address=10.0.0.5", "port=514"}, "POST", kServers, kReply,
       R"({"enabled":true,"facilityList":[],"ip":"10.0.0.5","msgPatternList":[],"port":514,"programNameList":[],)"
       R"("protocol":"tcp","rawMsgPatternList":[],"withTarvexAudits":true})",
       kText},
      {"create with lists and no enable",
       {"syslog", "add", "address=h", "port=1", "protocol=udp", "enable=false", "name=lab", "facilities=auth,cron",
        "program-names=sshd", "message-patterns=a b", "raw-message-patterns=x", "cluster-audit=false"},
       "POST", kServers, kReply,
       R"({"enabled":false,"facilityList":["auth","cron"],"ip":"h","msgPatternList":["a b"],"name":"lab","port":1,)"
       R"("programNameList":["sshd"],"protocol":"udp","rawMsgPatternList":["x"],"withTarvexAudits":true})",
       kText},
      {"create as json", {"syslog", "add", "address=10.0.0.5", "port=514"}, "POST", kServers, kReply, "?", kReplyJson,
       0, {"-output=json"}},
      {"create refused", {"syslog", "add", "address=10.0.0.5", "port=514"}, "POST", kServers, "port in use", "?",
       "Error: port in use\n", 1, {}, 400},
      {"create needs a port", {"syslog", "add", "address=10.0.0.5"}, "", "", "", "",
       "Error: Required parameter: port is missing.", 1, {}, 200, true},
      {"missing certificate file", {"syslog", "add", "address=h", "port=1", "ca-certificate-path=/nonexistent/ca.pem"},
       "", "", "", "", "Error: open /nonexistent/ca.pem: no such file or directory\n", 1},
      {"update replaces the record", {"syslog", "update", "id=4", "name=n"}, "PUT", kServer4, kReply,
       R"({"enabled":true,"facilityList":[],"id":4,"msgPatternList":[],"name":"n","programNameList":[],)"
       R"("rawMsgPatternList":[]})",
       kText},
      {"update appends", {"syslog", "edit", "id=4", "name=n", "is-append=true", "facilities=auth"}, "PATCH", kServer4,
       kReply,
       R"({"enabled":true,"facilityList":["auth"],"id":4,"msgPatternList":[],"name":"n","programNameList":[],)"
       R"("rawMsgPatternList":[]})",
       kText},
      {"update disables", {"syslog", "edit", "id=4", "enable=false", "is-append=false"}, "PUT", kServer4, kReply,
       R"({"enabled":false,"facilityList":[],"id":4,"msgPatternList":[],"programNameList":[],"rawMsgPatternList":[]})",
       kText},
      {"update needs the id", {"syslog", "edit", "name=n"}, "", "", "", "",
       "Error: Required parameter: id is missing.", 1, {}, 200, true},
      {"list all", {"syslog", "list"}, "GET", kServers, std::string("[") + kReply + "," + kReply + "]", "",
       std::string(kText) + kText},
      {"list one", {"syslog", "ls", "id=4"}, "GET", kServer4, kReply, "", kText},
      {"list none", {"syslog", "ls"}, "GET", kServers, "[]", "", "Error: No syslog server found in cluster.\n", 1},
      {"list none as json", {"syslog", "ls"}, "GET", kServers, "null", "",
       "{\"Error\":\"No syslog server found in cluster.\"}\n", 1, {"-output=json"}},
      {"delete one", {"syslog", "delete", "id=4"}, "DELETE", kServer4, R"({"errorCode":"KNoError","message":"Deleted"})",
       "", "Success: Deleted\n"},
      {"delete all", {"syslog", "rm", "all-syslog-servers=true"}, "DELETE", kServers,
       R"({"errorCode":"KNoError","message":"All deleted"})", "", "Success: All deleted\n"},
      {"a failing code is an error", {"syslog", "rm", "id=4"}, "DELETE", kServer4,
       R"({"errorCode":"KNotClusterError","message":"no such server"})", "", "Error: no such server\n", 1},
      {"all given as false deletes nothing", {"syslog", "rm", "all-syslog-servers=false"}, "", "", "", "",
       "Success: \n"},
      {"delete needs one selection", {"syslog", "rm"}, "", "", "", "", "Error: ", 1, {}, 200, true},
      {"delete takes only one selection", {"syslog", "rm", "id=4", "all-syslog-servers=true"}, "", "", "", "",
       "Error: ", 1, {}, 200, true},
  });
}

TEST_F(SyslogServerTest, StatusTagsAndProgramNames) {
  // The second entry has neither isReachable nor message. The text shows them as false and empty,
  // while json leaves them out as the reply does.
  constexpr char kStatuses[] = R"([{"id":4,"isReachable":true,"message":"ok"},{"id":5}])";
  constexpr char kTagReply[] =
      R"({"clusterAudit":"c","filerAudit":"f","dodaRororurionEventsAudit":"d","alertAudit":"a"})";
  // The labels are padded to 30 characters. The one for data protection fills them all, so its
  // colon follows without a blank.
  constexpr char kTagText[] =
      "CLUSTER AUDIT TAG NAME        : c\n"
      "FILER AUDIT TAG NAME          : f\n"
      "DATA PROTECTION AUDIT TAG NAME: d\n"
      "ALERT AUDIT TAG NAME          : a\n"
      "\n";
  // The status request is a POST whose body is the array of ids, with [] asking for all servers.
  // An update of tags sends the tags that were typed, and {} when there were none; a tag missing
  // from the reply prints as <nil>. As json, the program names are joined into one string inside
  // the array, so no names give an array holding one empty string.
  Check({
      {"status of all", {"syslog", "status"}, "POST", kStatus, kStatuses, "[]",
       "SYSLOG SERVER ID              : 4\n"
       "SYSLOG SERVER REACHABLE       : true\n"
       "MESSAGE                       : ok\n"
       "\n"
       "SYSLOG SERVER ID              : 5\n"
       "SYSLOG SERVER REACHABLE       : false\n"
       "MESSAGE                       : \n"
       "\n"},
      {"status of some", {"syslog", "status", "ids=4,5"}, "POST", kStatus, "[]", "[4,5]", ""},
      {"status as json", {"syslog", "status"}, "POST", kStatus, kStatuses, "[]",
       R"([{"id":4,"isReachable":true,"message":"ok"},{"id":5}])"
       "\n",
       0, {"-output=json"}},
      {"show tags", {"syslog", "show-audit-tags"}, "GET", kTags, kTagReply, "", kTagText},
      {"tags not set", {"syslog", "show-audit-tags"}, "GET", kTags, "{}", "",
       "CLUSTER AUDIT TAG NAME        : <nil>\n"
       "FILER AUDIT TAG NAME          : <nil>\n"
       "DATA PROTECTION AUDIT TAG NAME: <nil>\n"
       "ALERT AUDIT TAG NAME          : <nil>\n"
       "\n"},
      {"update some tags", {"syslog", "update-audit-tags", "cluster-audit-tag-name=c", "alert-audit-tag-name=a"},
       "POST", kTags, kTagReply, R"({"clusterAudit":"c","alertAudit":"a"})", kTagText},
      {"update no tag", {"syslog", "update-audit-tags"}, "POST", kTags, kTagReply, "{}", kTagText},
      {"tags refused", {"syslog", "update-audit-tags", "filer-audit-tag-name=f"}, "POST", kTags, "not allowed", "?",
       "Error: not allowed\n", 1, {}, 403},
      {"program names", {"syslog", "ls-supported-program-names"}, "GET", kNames, R"(["sshd","cron"])", "",
       "ENABLED PROGRAM NAMES         : sshd, cron\n"},
      {"program names as json", {"syslog", "ls-supported-program-names"}, "GET", kNames, R"(["sshd","cron"])", "",
       "[\"sshd, cron\"]\n", 0, {"-output=json"}},
      {"no program names", {"syslog", "ls-supported-program-names"}, "GET", kNames, "[]", "",
       "ENABLED PROGRAM NAMES         : \n"},
      {"no program names as json", {"syslog", "ls-supported-program-names"}, "GET", kNames, "[]", "", "[\"\"]\n", 0,
       {"-output=json"}},
  });
}

// A CA certificate made here travels byte for byte and turns TLS on.
TEST_F(SyslogServerTest, CaCertificateSentAsRead) {
  // The file itself isn't used. Its path is what shows the directory for test inputs, where the
  // key and the certificate are then made.
  const std::string in = InputFile("placeholder", "");
  const std::string d = in.substr(0, in.rfind('/'));
  // The certificate is self-signed. -nodes leaves the key without a passphrase, so openssl doesn't
  // stop to ask for one, and the quotes keep a directory with blanks in its name in one piece for
  // the shell.
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                          "-subj /CN=syslog-ca -keyout '" + d + "/ca.key' -out '" + d + "/ca.pem' >/dev/null 2>&1";
  // The test needs the openssl program on the machine. Its output is thrown away, so a failure
  // shows the command instead.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string pem = cli_runner::ReadFile(d + "/ca.pem");
  ASSERT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos) << pem;
  std::string escaped;
  // Line breaks are the one thing to escape: the rest of a PEM file is base64 and its header
  // lines, which hold no quotes or backslashes.
  for (char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  for (const char* op : {"create", "update"}) {
    SCOPED_TRACE(op);
    const bool create = std::string(op) == "create";
    // Create posts to the collection, while update puts to server 4, because is-append isn't
    // given.
    server().Script(create ? "POST" : "PUT", create ? kServers : kServer4, {fake_mgmt::Reply::Json(200, kReply)});
    std::vector<std::string> words = {"syslog-server", op, "ca-certificate-path=" + d + "/ca.pem"};
    // A new server is described by address and port, an existing one is found by its id.
    words.push_back(create ? "address=10.0.0.5" : "id=4");
    if (create) words.push_back("port=6514");
    cli_runner::CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    auto sent = RequestsTo(create ? "POST" : "PUT", create ? kServers : kServer4);
    // The two operations differ in method and path, so each finds just its own request here.
    ASSERT_EQ(sent.size(), 1u);
    // rfind with position 0 tests for a prefix: the certificate must be the first member,
    // unchanged down to its last line break, with enabled straight after it.
    EXPECT_EQ(sent[0].body.rfind("{\"caCertificate\":\"" + escaped + "\",\"enabled\":true,", 0), 0u) << sent[0].body;
    // No TLS option was typed, so this member can come from nothing but the certificate.
    EXPECT_NE(sent[0].body.find("\"isTlsEnabled\":true,"), std::string::npos) << sent[0].body;
  }
}

}  // namespace
}  // namespace syslog_server_test
