// The support server, its channel, authorized users, host access and the
// split-key host access switch through quelby_cli against the stand-in
// service. Private keys and access codes never reach the output.
#include <fstream>
#include <regex>

#include "quelby/cli/main/flow_table.h"
#include "quelby/cli/main/secret_check.h"

namespace support_server_test {
namespace {

using cluster_test::Agent;
using cluster_test::Call;
using cluster_test::V1;
using cluster_test::With;
using cluster_test::V1Public;

const std::string kServer = V1("/supportServer");
const std::string kTunnel = V1("/reverseTunnel");
const std::string kToken = V1("/nodeAccessToken");
const std::string kAccess = V1("/nodeAccess");
const std::string kCluster = V1Public("/cluster");
const std::string kSplitKey = Agent("/cluster/split_key_host_access");

// alice appears twice with bob between, so that removal by name has to take out both entries and
// keep bob. The list for version 2 has an alice too, with another key, which makes a change to the
// wrong half show up in the compared body.
const std::string kUsers1 =
    R"([{"name":"alice","publicSshKey":"ssh-rsa AAA alice","AddedTimestampMsecs":1},{"name":"bob","publicSshKey":"ssh-rsa BBB bob","AddedTimestampMsecs":2},{"name":"alice","publicSshKey":"ssh-rsa CCC alice","AddedTimestampMsecs":3}])";
const std::string kUsers2 = R"([{"name":"alice","publicSshKey":"k2","AddedTimestampMsecs":4}])";

// Every declared field set, both halves.
std::string Server(const std::string& users1 = kUsers1, const std::string& users2 = kUsers2) {
  // The record is built as text in a fixed member order, because expected request bodies and json
  // output are compared with it as strings. A change of order or spacing here changes what these
  // tests demand.
  std::string s =
      R"({"hostname":"rt1.example","reverseTunnelUsername":"rtuser","reverseTunnelKey":"PRIVATE-KEY-1","reverseTunnelEnabled":true,"reverseTunnelPort":22,"reverseTunnelEnableEndTimeMsecs":1700000000000,)";
  // An empty argument leaves the member out altogether instead of writing an empty array. That is
  // the form expected once the last user of a half is gone, as in Server(kUsers1, "").
  if (!users1.empty()) s += R"("reverseTunnelAuthUsers":)" + users1 + ",";
  // Version 2 is switched off and its end time is null, so its text has no ENABLED TILL line. It
  // is also the half that carries SessionRecordingEnabled.
  s += R"("version2":{"hostname":"rt2.example","reverseTunnelUsername":"rt2user","reverseTunnelKey":"PRIVATE-KEY-2","reverseTunnelEnabled":false,"SessionRecordingEnabled":true,"reverseTunnelPort":443,"reverseTunnelEnableEndTimeMsecs":null)";
  // The comma leads here and trails in the version 1 branch, because this list closes its object
  // while the other is followed by version2. Either list can then be left out and the JSON stays
  // valid.
  if (!users2.empty()) s += R"(,"reverseTunnelAuthUsers":)" + users2;
  return s + "}}";
}
const std::string kServerJson = Server();


const std::string kV1Head =
    "SUPPORT SERVER                : rt1.example\n"
    "SUPPORT CHANNEL USERNAME      : rtuser\n"
    "SUPPORT CHANNEL ENABLED       : true\n"
    "SUPPORT CHANNEL ENABLED TILL  : ";
// The end time 1700000000000 ms is printed as 14-Nov-23 22:13:20 UTC. Users come out in stored
// order with both alice entries, and their AddedTimestampMsecs is not printed.
const std::string kV1Text = kV1Head +
                            "Tuesday, 14-Nov-23 22:13:20 UTC\n"
                            "SUPPORT CHANNEL PORT          : 22\n"
                            "\n"
                            "AUTHORIZED USERS\n"
                            "USER NAME                     : alice\n"
                            "PUBLIC SSH KEY                : ssh-rsa AAA alice\n"
                            "USER NAME                     : bob\n"
                            "PUBLIC SSH KEY                : ssh-rsa BBB bob\n"
                            "USER NAME                     : alice\n"
                            "PUBLIC SSH KEY                : ssh-rsa CCC alice\n"
                            "\n";
// Version 2 is printed with the session recording line and without a list of users, although its
// half of the record does hold one.
const std::string kV2Text =
    "SUPPORT SERVER                : rt2.example\n"
    "SUPPORT CHANNEL USERNAME      : rt2user\n"
    "SUPPORT CHANNEL ENABLED       : false\n"
    "SUPPORT CHANNEL PORT          : 443\n"
    "SUPPORT SESSION RECORDING     : true\n"
    "\n";

// The last field is the request body expected, empty for a GET. The reply can be replaced for rows
// that need a smaller record.
Call Read(const std::string& reply = kServerJson) { return {"GET", kServer, reply, ""}; }
// The body expected in the request comes first and the reply second. With the default reply the
// service answers an update with the old record, so the flows below expect the unchanged kV1Text
// or kV2Text: the output is made from the reply, and the change itself is proved by the request
// body.
Call Write(const std::string& body, const std::string& reply = kServerJson) { return {"PUT", kServer, reply, body}; }

class SupportServerTest : public cluster_test::FlowTest {};

TEST_F(SupportServerTest, ListByVersionWithoutKeys) {
  // An empty list of calls means that the command must stop before it contacts the service, as
  // list does for version 3. The json row prints both halves whatever the version, and its
  // expected text is the record with the two key members cut out. In the last row the end time 5
  // is stored but the channel is off, so no time is printed, and the heading for users stays even
  // with no users.
  CheckFlows({
      {"version 1 by default", {"support-server", "list"}, {Read()}, kV1Text},
      {"version 2", {"support", "ls", "version=2"}, {Read()}, kV2Text},
      {"version 3 refused before any call", {"support-server", "ls", "version=3"}, {},
       "Error: Invalid version. Valid versions are 1 or 2.\n\n", 1},
      {"json without the private keys", {"support-server", "ls"}, {Read()},
       With(kServerJson, {{R"("reverseTunnelKey":"PRIVATE-KEY-1",)", ""}, {R"("reverseTunnelKey":"PRIVATE-KEY-2",)", ""}}) +
           "\n",
       0, {"-output=json"}},
      {"a disabled channel shows no end time", {"support-server", "ls"},
       {Read(R"({"hostname":"h","reverseTunnelEnabled":false,"reverseTunnelEnableEndTimeMsecs":5,"version2":{}})")},
       "SUPPORT CHANNEL ENABLED       : false\n\nAUTHORIZED USERS\n\n"},
  });
}

// An update reads the whole record, changes one half and puts the whole record back. Building each
// expected body from kServerJson therefore also proves that the other half, the users and the
// untouched private keys survive the round trip.
TEST_F(SupportServerTest, UpdateChangesTheChosenHalf) {
  // This file has no token, which removes reverseTunnelKey from version 1 instead of keeping the
  // old key. Its hostName beats the hostname typed beside it, so file.example is sent and
  // lost.example is not, but the typed port 99 beats the file's 2222.
  const std::string config = InputFile("rt.json", R"({"hostName":"file.example","port":2222})");
  // The token becomes the private key in version 1. For version 2 the same file changes host and
  // port alone, and the token is not sent.
  const std::string withToken = InputFile("rt2.json", R"({"hostName":"f2","port":7,"token":"FILE-KEY"})");
  // The line break at the end belongs to the key and must reach the request, where it appears
  // escaped as \n.
  const std::string key = InputFile("id_rsa", "NEW-PRIVATE-KEY\n");
  // The replaced fragments are chosen to occur in one half: \":22,\" is the port of version 1 and
  // \":443,\" that of version 2. A key file given for version 2 is no error; the record is written
  // back as it was read.
  CheckFlows({
      {"hostname and port of version 1", {"support-server", "update", "hostname=new.example", "port=2022"},
       {Read(), Write(With(kServerJson, {{"\"rt1.example\"", "\"new.example\""}, {":22,", ":2022,"}}))}, kV1Text},
      {"username and recording of version 2",
       {"support-server", "edit", "version=2", "username=u2", "session-recording=false"},
       {Read(), Write(With(kServerJson, {{"\"rt2user\"", "\"u2\""}, {"\"SessionRecordingEnabled\":true",
                                                                     "\"SessionRecordingEnabled\":false"}}))},
       kV2Text},
      {"the key file of version 1", {"support-server", "update", "private-key-file-loc=" + key},
       {Read(), Write(With(kServerJson, {{"PRIVATE-KEY-1", "NEW-PRIVATE-KEY\\n"}}))}, kV1Text},
      {"version 2 uses no key", {"support-server", "update", "version=2", "private-key-file-loc=" + key},
       {Read(), Write(kServerJson)}, kV2Text},
      {"a file without token drops the key; the port given wins",
       {"support-server", "update", "hostname=lost.example", "server-config-params=" + config, "port=99"},
       {Read(), Write(With(kServerJson, {{"\"rt1.example\"", "\"file.example\""},
                                         {R"("reverseTunnelKey":"PRIVATE-KEY-1",)", ""},
                                         {":22,", ":99,"}}))},
       kV1Text},
      {"the file's token is the key", {"support-server", "update", "server-config-params=" + withToken},
       {Read(), Write(With(kServerJson, {{"\"rt1.example\"", "\"f2\""}, {"PRIVATE-KEY-1", "FILE-KEY"}, {":22,", ":7,"}}))},
       kV1Text},
      {"version 2 takes host and port of the file", {"support-server", "update", "version=2", "server-config-params=" + withToken},
       {Read(), Write(With(kServerJson, {{"\"rt2.example\"", "\"f2\""}, {":443,", ":7,"}}))}, kV2Text},
  });
}

// The calls listed in each row show how far the command gets before it refuses. A missing settings
// file and a command with nothing to change stop before the read, while the version, the recording
// option and the contents of the files are judged after it. No row lists a PUT, so the stored
// record stays as it was.
TEST_F(SupportServerTest, UpdateRefusalsWriteNothing) {
  // The file exists but has no bytes, which is reported differently from a path that does not
  // exist.
  const std::string empty = InputFile("empty", "");
  // This is valid JSON with a host but no port, so it gets past the parser and fails on the
  // missing value.
  const std::string noPort = InputFile("noport.json", R"({"hostName":"h"})");
  const std::string notJson = InputFile("bad.json", "{host");
  // Unlike list, update reads the record before it refuses version 3. Rows that end in true give
  // just a part of the error text, since the rest holds the parser's own words or a longer list of
  // parameters.
  CheckFlows({
      {"version 3 after the read", {"support-server", "update", "version=3", "port=1"}, {Read()},
       "Error: Invalid version. Valid versions are 1 or 2.\n\n", 1},
      {"recording in version 1", {"support-server", "update", "session-recording=true"}, {Read()},
       "Error: Invalid parameter,  Session recording not supported in version 1.\n\n", 1},
      {"empty key file", {"support-server", "update", "private-key-file-loc=" + empty}, {Read()},
       "Error: Error: File '" + empty + "' is empty.\n", 1},
      {"missing settings file refused before the read",
       {"support-server", "update", "server-config-params=" + dir() + "/in/none"}, {},
       "Error: Invalid value: " + dir() + "/in/none specified for param: server-config-params.", 1, {}, "", true},
      {"settings without port", {"support-server", "update", "server-config-params=" + noPort}, {Read()},
       "Error: One or more params nil in config file\n", 1},
      {"settings not JSON", {"support-server", "update", "server-config-params=" + notJson}, {Read()},
       "Error: Failed to parse Json with err=", 1, {}, "", true},
      {"unreadable record", {"support-server", "update", "port=1"}, {{"GET", kServer, "down", "?", 500}},
       "Error: down\n", 1},
      {"nothing named", {"support-server", "update"}, {}, "Error: At least one of [", 1, {}, "", true},
  });
}

TEST_F(SupportServerTest, SupportChannel) {
  // The channel is set with a single PUT and no read before it, and both halves are printed from
  // the reply. Switching off sends an end time of 0. Switching on needs a duration from 1 to 720
  // hours: 720 is accepted, 721 is refused, and leaving it out gives the same message as 721. In
  // the json row the reply has no end times, yet both halves are printed with a null one.
  CheckFlows({
      {"off without duration", {"support-server", "rt", "enable=false"},
       {{"PUT", kTunnel, kServerJson, R"({"reverseTunnelEnableEndTimeMsecs":0})"}}, kV1Text + kV2Text},
      {"forced on for the longest duration", {"support-server", "support-channel", "enable=true",
                                              "duration-in-hours=720", "force-rt-enable=true"},
       {{"PUT", kTunnel, kServerJson, "?"}}, kV1Text + kV2Text},
      {"json prints the record twice, without keys", {"support-server", "rt", "enable=false"},
       {{"PUT", kTunnel, R"({"reverseTunnelKey":"K","version2":{"reverseTunnelKey":"K2"}})", "?"}},
       "{\"reverseTunnelEnableEndTimeMsecs\":null,\"version2\":{\"reverseTunnelEnableEndTimeMsecs\":null}}\n"
       "{\"reverseTunnelEnableEndTimeMsecs\":null,\"version2\":{\"reverseTunnelEnableEndTimeMsecs\":null}}\n",
       0, {"-output=json"}},
      {"duration with off", {"support-server", "rt", "enable=false", "duration-in-hours=2"}, {},
       "Error: Invalid parameter, duration-in-hours cannot be provided with enable=false.\n\n", 1},
      {"too long", {"support-server", "rt", "enable=true", "duration-in-hours=721"}, {},
       "Error: Invalid parameter, duration-in-hours needs to be provided in range 1-720 hours, when enabled.\n\n", 1},
      {"no duration with on", {"support-server", "rt", "enable=true"}, {},
       "Error: Invalid parameter, duration-in-hours needs to be provided in range 1-720 hours, when enabled.\n\n", 1},
  });
  // The refused rows send nothing, so the three PUTs belong to the first three rows in table
  // order, and sent[1] is the forced switch-on whose body the table left open with \"?\".
  const auto sent = RequestsTo("PUT", kTunnel);
  ASSERT_EQ(sent.size(), 3u);
  std::smatch m;
  // The match covers the whole body, so an extra member or another order fails. The end time is
  // captured because it depends on the clock and can't be written into the table.
  ASSERT_TRUE(std::regex_match(
      sent[1].body, m,
      std::regex(R"(\{"enableReverseTunnel":true,"reverseTunnelEnableEndTimeMsecs":([0-9]+),"forceEnableReverseTunnel":true\})")))
      << sent[1].body;
  // A time in milliseconds since 1970 needs 64 bits.
  const int64_t end = std::stoll(m[1]);
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // The command took its time before now was read, so its end time can't lie beyond now plus 720
  // hours. The LL is needed: 720 * 3600000 is 2592000000, more than a 32-bit int can hold.
  EXPECT_LE(end, now + 720LL * 3600000);
  // The lower bound leaves one minute for the time between the command and this check.
  EXPECT_GT(end, now + 720LL * 3600000 - 60000);
}

// Adding and removing users follow the same read, change and write of the whole record as update.
// Removing the last entry, or clearing the list, leaves the member out instead of sending an empty
// array. A name that matches nobody, such as Alice for alice, still writes the record back
// unchanged and succeeds.
TEST_F(SupportServerTest, AuthorizedUsersChangeOneHalf) {
  const std::string key = InputFile("carol.pub", "ssh-ed25519 CAROL carol\n");
  const std::string empty = InputFile("empty.pub", "");
  // The row that adds carol must stay last, because the check after the table looks at the last
  // PUT. Its body is \"?\" here since the new entry carries the current time. The row with the
  // empty key file shows that the key is judged after the read and before the write.
  CheckFlows({
      {"remove every entry of the name from version 1", {"support-server", "remove-authorized-user", "user-name=alice"},
       {Read(), Write(Server(R"([{"name":"bob","publicSshKey":"ssh-rsa BBB bob","AddedTimestampMsecs":2}])"))},
       kV1Text},
      {"remove the only entry of version 2; version 1 unchanged",
       {"support-server", "remove-authorized-user", "user-name=alice", "version=2"}, {Read(), Write(Server(kUsers1, ""))},
       kV2Text},
      {"names are case-sensitive", {"support-server", "remove-authorized-user", "user-name=Alice"},
       {Read(), Write(kServerJson)}, kV1Text},
      {"clear all of version 1", {"support-server", "remove-authorized-user", "clear-all=true"},
       {Read(), Write(Server("", kUsers2))}, kV1Text},
      {"exactly one of name and clear-all", {"support-server", "remove-authorized-user"}, {},
       "Error: Exactly one of [", 1, {}, "", true},
      {"add with an empty key file writes nothing",
       {"support-server", "add-authorized-user", "user-name=carol", "ssh-key-file-path=" + empty}, {Read()},
       "Error: Error: File '" + empty + "' is empty.\n", 1},
      {"add to version 2", {"support-server", "add-authorized-user", "user-name=carol", "ssh-key-file-path=" + key,
                            "version=2"},
       {Read(), Write("?")}, kV2Text},
  });
  // The pattern takes a 1 and twelve more digits, which fits the current time in milliseconds. The
  // small stamps 1 to 4 of the existing users don't match and are still compared exactly.
  const std::string body =
      std::regex_replace(LastBody("PUT", kServer), std::regex(R"("AddedTimestampMsecs":1[0-9]{12})"), "\"AddedTimestampMsecs\":T");
  // The new user goes after the existing one, the line break from the key file is kept, and the
  // half of version 1 is unchanged.
  EXPECT_EQ(body, Server(kUsers1, R"([{"name":"alice","publicSshKey":"k2","AddedTimestampMsecs":4},)"
                                  R"({"name":"carol","publicSshKey":"ssh-ed25519 CAROL carol\n","AddedTimestampMsecs":T}])"));
}

TEST_F(SupportServerTest, HostAccess) {
  // One reply serves several commands. It holds the access code, which must not be printed, and
  // the challenge token, which must be. The two end times are 3600000 ms apart, so the texts show
  // 22:13:20 for the access and 23:13:20 for the token and can't be mixed up unnoticed.
  const std::string access =
      R"({"enableTshNodeAccess":true,"enableSshNodeAccess":false,"nodeAccessEndTimeMsecs":1700000000000,"nodeAccessCode":"SECRET-CODE","nodeAccessToken":"CHALLENGE-1","tokenValidityEndTimeMsecs":1700003600000})";
  // The text shows a line for an access that is on and for an end time other than 0; with neither,
  // the output is empty. An access code that isn't given is sent as \"0\", which is accepted for
  // switching off or for no switch but refused for switching on, as is 123. When access-code is
  // typed without a value, it is read from standard input and sent without the line break. A
  // switch that isn't typed is left out of the body.
  CheckFlows({
      {"token with defaults", {"support-server", "host-access-token"},
       {{"PUT", kToken, access, R"({"force":false,"tokenValidityHours":1})"}},
       "CHALLENGE TOKEN               : CHALLENGE-1\nSUPPORT TOKEN VALID TILL      : Tuesday, 14-Nov-23 23:13:20 UTC\n"},
      {"token as json keeps the token, not the code", {"support-server", "host-access-token", "validity-in-hours=5",
                                                       "force=true"},
       {{"PUT", kToken, access, R"({"force":true,"tokenValidityHours":5})"}},
       With(access, {{R"("nodeAccessCode":"SECRET-CODE",)", ""}}) + "\n", 0, {"-output=json"}},
      {"list", {"support-server", "ls-host-access"}, {{"GET", kAccess, access, ""}},
       "NODE TSH ACCESS               : true\nNODE ACCESS VALID TILL        : Tuesday, 14-Nov-23 22:13:20 UTC\n"},
      {"list with ssh on", {"support-server", "ls-host-access"},
       {{"GET", kAccess, R"({"enableSshNodeAccess":true,"nodeAccessEndTimeMsecs":0})", ""}},
       "NODE SSH ACCESS               : true\n"},
      {"nothing to show", {"support-server", "ls-host-access"}, {{"GET", kAccess, "{}", ""}}, ""},
      {"no switch sends the default code", {"support-server", "host-access"},
       {{"PUT", kAccess, "{}", R"({"nodeAccessCode":"0"})"}}, ""},
      {"on without a code", {"support-server", "host-access", "tsh-enable=true"}, {},
       "Error: Invalid parameter : 0 Valid access code must be provided with enable=true.\n\n", 1},
      {"ssh on with a short code", {"support-server", "host-access", "ssh-enable=true", "access-code=123"}, {},
       "Error: Invalid parameter : 123 Valid access code must be provided with enable=true.\n\n", 1},
      {"code from standard input", {"support-server", "host-access", "tsh-enable=true", "access-code"},
       {{"PUT", kAccess, access, R"({"enableTshNodeAccess":true,"nodeAccessCode":"SECRET-CODE"})"}},
       "NODE TSH ACCESS               : true\nNODE ACCESS VALID TILL        : Tuesday, 14-Nov-23 22:13:20 UTC\n", 0, {},
       "SECRET-CODE\n"},
      {"switched off as json", {"support-server", "host-access", "tsh-enable=false", "ssh-enable=false"},
       {{"PUT", kAccess, access, R"({"enableTshNodeAccess":false,"enableSshNodeAccess":false,"nodeAccessCode":"0"})"}},
       With(access, {{R"("nodeAccessCode":"SECRET-CODE",)", ""}}) + "\n", 0, {"-output=json"}},
  });
  // By now the code has been typed on standard input and has come back in several replies, so the
  // logs had more than one chance to record it.
  EXPECT_EQ(Logs().find("SECRET-CODE"), std::string::npos);
  EXPECT_EQ(Logs().find("PRIVATE-KEY"), std::string::npos);
}

// The question comes before any request, so a refused answer leaves the list of calls empty. After
// a yes, or with force=true, the current state is read first, and the POST follows only if the
// access is still off.
TEST_F(SupportServerTest, SplitKeyHostAccessAsksFirst) {
  // The text ends without a line break, so whatever the command prints next follows on the same
  // line.
  const std::string question =
      "Enabling the split key host access can't be reversed. Do you want to continue(Y/N): ";
  const Call off = {"GET", kCluster, R"({"id":1,"splitKeyHostAccess":false})", ""};
  const Call on = {"GET", kCluster, R"({"id":1,"splitKeyHostAccess":true})", ""};
  const std::vector<std::string> enable = {"cluster", "split-key-host-access", "enable=true"};
  // A single y is accepted, with blanks around it ignored; the word yes counts as a refusal.
  // Refusing, and reaching the end of the input, both exit with 0. With enable=false the state is
  // read and reported but no POST is made, even when the access is on. A failing POST is the one
  // row that exits with 1.
  CheckFlows({
      {"answered n", enable, {}, question, 0, {}, "n\n"},
      {"answered yes", enable, {}, question, 0, {}, "yes\n"},
      {"answered y between blanks", enable, {off, {"POST", kSplitKey, "{}", R"({"enableSplitKeyHostAccess":true})"}},
       question + "Success: Successfully enabled split-key host access shell.\n", 0, {}, " y \n"},
      {"no answer", enable, {}, question + "Error: EOF\n", 0, {}, ""},
      {"forced without a question", {"cluster", "split-key-host-access", "enable=true", "force=true"},
       {off, {"POST", kSplitKey, "{}", R"({"enableSplitKeyHostAccess":true})"}},
       "Success: Successfully enabled split-key host access shell.\n"},
      {"already on", {"cluster", "split-key-host-access", "enable=true", "force=true"}, {on},
       "Success: split-key host access shell is already enabled.\n"},
      {"off stays off", {"cluster", "split-key-host-access", "enable=false"}, {off},
       "Success: split-key host access shell access is NOT enabled\n"},
      {"cannot be disabled", {"cluster", "split-key-host-access", "enable=false"}, {on},
       "Success: split-key host access cannot be Disabled.\n"},
      {"agent failure", {"cluster", "split-key-host-access", "enable=true", "force=true"},
       {off, {"POST", kSplitKey, "agent down", "?", 500}}, "Error: agent down\n", 1},
  });
}


// Keys and access codes stay out of every format, the logs at their most
// verbose, the history and the audit record.
class SupportSecretsTest : public cli_runner::SecretCliTest {};

TEST_F(SupportSecretsTest, KeysAndCodesNeverShown) {
  // The code in the reply differs from the typed one, so that a leak can be traced to the request
  // or to the answer.
  const std::string access =
      R"({"enableTshNodeAccess":true,"nodeAccessCode":"REPLY-CODE-5","nodeAccessToken":"CHALLENGE-2"})";
  const std::string key = dir() + "/id_rsa";
  // The temporary stream is closed at the end of this statement, so the key is on disk before the
  // command opens the file.
  std::ofstream(key) << "FILE-PRIVATE-KEY";
  // Each format runs all three commands, since a value left out of the text could still appear in
  // a json form.
  for (const char* format : {"-output=default", "-output=json", "-output=prettyjson"}) {
    SCOPED_TRACE(format);
    server().Script("PUT", kAccess, {fake_mgmt::Reply::Json(200, access)});
    // The second list names the strings that must not show up. The typed code and the one in the
    // reply are both in it.
    cli_runner::CliRun r = RunHiding({"support-server", "host-access", "tsh-enable=true", "access-code=TYPED-CODE-7"},
                                     {"TYPED-CODE-7", "REPLY-CODE-5"}, {format});
    EXPECT_EQ(r.code, 0) << r.out;
    server().Script("PUT", kToken, {fake_mgmt::Reply::Json(200, access)});
    r = RunHiding({"support-server", "host-access-token"}, {"REPLY-CODE-5"}, {format});
    // The token is meant for the user. This check keeps the code from being hidden by dropping the
    // whole answer.
    EXPECT_NE(r.out.find("CHALLENGE-2"), std::string::npos) << r.out;
    // An update makes two calls, so a reply is needed for the GET and another for the PUT. Both
    // carry the stored private keys, which join the new one in the list of hidden strings.
    server().Script("GET", kServer, {fake_mgmt::Reply::Json(200, kServerJson)});
    server().Script("PUT", kServer, {fake_mgmt::Reply::Json(200, kServerJson)});
    r = RunHiding({"support-server", "update", "private-key-file-loc=" + key},
                  {"FILE-PRIVATE-KEY", "PRIVATE-KEY-1", "PRIVATE-KEY-2"}, {format});
    EXPECT_EQ(r.code, 0) << r.out;
  }
  const auto sent = RequestsTo("PUT", kAccess);
  // There is one PUT per format, and sent[0] is read next, so a wrong count must end the test
  // here.
  ASSERT_EQ(sent.size(), 3u);
  // Hiding applies to what is shown: the service still has to receive the code as typed.
  EXPECT_EQ(sent[0].body, R"({"enableTshNodeAccess":true,"nodeAccessCode":"TYPED-CODE-7"})");
}

// The shell asks too, then refuses; nothing is sent.
TEST_F(SupportServerTest, SplitKeyHostAccessRefusedInTheShell) {
  ASSERT_TRUE(StartTmuxShell({}, 160, 40));
  tmux().Type("cluster split-key-host-access enable=true");
  tmux().Keys({"Enter"});
  // Waiting for the question makes sure that the y goes to the prompt and not to the command line.
  ASSERT_TRUE(tmux().WaitContains("Enabling the split key host access can't be reversed."));
  // No Enter follows: the single key is enough to answer in the shell.
  tmux().Type("y");
  ASSERT_TRUE(tmux().WaitContains("Not supported in interactive mode."));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  // Not even the read of the current state is made, though the question was answered with y.
  EXPECT_TRUE(ApiRequests().empty());
}

}  // namespace
}  // namespace support_server_test
