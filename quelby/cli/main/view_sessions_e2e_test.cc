// What clients do inside views, and view failover, with quelby_cli against
// the stand-in: connections, NLM locks, SMB file opens and their closing
// (asked in the shell), file locks, saved aliases, failovers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using cli_runner::SameText;
using fake_mgmt::Reply;

// Paths given to P() hang off this prefix. The NFS connections path below and the failover paths
// lie outside it, so the tests spell those out whole.
constexpr char kPublic[] = "/quelbyservices/api/v1/public";
constexpr char kNfsConnections[] = "/quelbyservices/api/v1/nfsConnections";

class ViewSessionsTest : public cli_runner::CliTest {
 protected:
  // Takes the words by value, so putting "view" in front leaves the caller's vector as it was.
  // Run({"ls-nl"}) reaches Cli() as the words "view", "ls-nl", with the flags kept apart from
  // them.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "view");
    return Cli(words, flags);
  }
  // Returns a std::string so that callers can go on joining with +. P("/nlmLocks") gives
  // "/quelbyservices/api/v1/public/nlmLocks".
  static std::string P(const std::string& rest) { return std::string(kPublic) + rest; }
};

// Covers the text layout with full, partial and empty answers, then the JSON format for the same
// two connections.
TEST_F(ViewSessionsTest, NfsConnections) {
  // A fragment, not a whole JSON value: one key with its array, spliced in after the status object
  // of an answer. The second connection has only a name and an id, to show how missing fields
  // print.
  const std::string two = R"("connectionVec": [
      {"viewName": "a", "viewId": 1, "clientIp": "10.0.0.5", "serverIp": "10.0.0.1", "nodeIp": "10.0.0.2",
       "mountPath": "/a", "uid": 3},
      {"viewName": "b", "viewId": 2}])";
  // Missing addresses print as <nil> here, whereas the SMB connection layout leaves such rows out.
  // The mountPath and uid of the first connection have no row in this layout.
  const std::string blocks =
      "VIEW NAME                     : a\n"
      "VIEW ID                       : 1\n"
      "SERVER IP                     : 10.0.0.1\n"
      "NODE IP                       : 10.0.0.2\n"
      "CLIENT IP                     : 10.0.0.5\n"
      "\n"
      "VIEW NAME                     : b\n"
      "VIEW ID                       : 2\n"
      "SERVER IP                     : <nil>\n"
      "NODE IP                       : <nil>\n"
      "CLIENT IP                     : <nil>\n"
      "\n";
  // The error status alone does not settle the exit code: error 5 with connections expects 1 and
  // the warning, while error 5 with no connectionVec expects 0 and no output. The query is
  // compared as raw text, so names=a,b must become one viewNameVec key per name, in the order
  // typed.
  struct Case {
    std::vector<std::string> args;
    std::string answer, query;
    int code;
    std::string out;
  } cases[] = {
      {{"names=a,b"}, R"({"status": {"error": 0}, )" + two + "}", "viewNameVec=a&viewNameVec=b", 0, blocks},
      // Partial: the error first, then the connections that came.
      {{}, R"({"status": {"error": 5, "errorMessage": "node down"}, )" + two + "}", "", 1,
       "Error: Partial result set may have been returned due to errors.\n\n" + blocks},
      {{}, R"({"status": {"error": 5}})", "", 0, ""},
      {{}, R"({"status": {"error": 0}})", "", 0, ""},
  };
  for (const Case& c : cases) {
    // Without this, at(0) below would still be the first round's request, and the later cases,
    // which expect an empty query, would be compared with viewNameVec=a&viewNameVec=b.
    server().ClearRequests();
    server().Script("GET", kNfsConnections, {Reply::Json(200, c.answer)});
    std::vector<std::string> words = {"ls-nfs-con"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, c.code) << c.answer;
    EXPECT_TRUE(SameText(r.out, c.out)) << c.answer;
    EXPECT_EQ(RequestsTo("GET", kNfsConnections).at(0).query, c.query);
  }
  // The long command name gets the same answer as its short form did above. In JSON the output is
  // the bare array of two connections without the status around it, and mountPath, which the text
  // leaves out, is kept.
  server().Script("GET", kNfsConnections, {Reply::Json(200, R"({"status": {"error": 0}, )" + two + "}")});
  CliRun js = Run({"list-nfs-connections"}, {"-output=json"});
  EXPECT_EQ(js.code, 0);
  EXPECT_EQ(JsonOf(js.out).size(), 2u) << js.out;
  EXPECT_EQ(JsonOf(js.out)[0]["mountPath"], "/a") << js.out;
}

TEST_F(ViewSessionsTest, SmbConnections) {
  const std::string path = P("/smbConnections");
  // Inside this raw literal the backslashes are JSON escapes, while in the expected text below
  // they are C++ escapes. Both spellings stand for the same path, \\n\a, so an edit to one needs
  // its counterpart in the other.
  server().Script("GET", path, {Reply::Json(200, R"([
      {"viewName": "a", "viewId": 1, "sessionId": 9, "path": "\\\\n\\a", "serverIp": "10.0.0.1",
       "nodeIp": "10.0.0.2", "clientIp": "10.0.0.5", "userName": "u", "domainName": "D",
       "sids": ["S-1-5-21-1", "S-1-5-21-2"]},
      {"viewName": "b", "clientIp": "10.0.0.6"}])")});
  CliRun r = Run({"ls-smb-con", "names=a,b", "include-sid=true"});
  EXPECT_EQ(r.code, 0);
  // Connection b has only a name and a client address, so it gets just those two rows. The SID
  // list of connection a ends with a blank line of its own, which is why two blank lines come
  // before b.
  EXPECT_TRUE(SameText(r.out,
                       "VIEW NAME                     : a\n"
                       "VIEW ID                       : 1\n"
                       "SESSION ID                    : 9\n"
                       "PATH                          : \\\\n\\a\n"
                       "SERVER IP                     : 10.0.0.1\n"
                       "NODE IP                       : 10.0.0.2\n"
                       "CLIENT IP                     : 10.0.0.5\n"
                       "USER NAME                     : u\n"
                       "DOMAIN NAME                   : D\n"
                       "SID LIST                      :\n"
                       "    SID                       : S-1-5-21-1\n"
                       "    SID                       : S-1-5-21-2\n"
                       "\n"
                       "\n"
                       "VIEW NAME                     : b\n"
                       "CLIENT IP                     : 10.0.0.6\n"
                       "\n"));
  // The query carries includeSid first although names was typed first, and the comma list turns
  // into repeated viewNames keys.
  EXPECT_EQ(RequestsTo("GET", path).at(0).query, "includeSid=true&viewNames=a&viewNames=b");
  // A body of JSON null in place of an array must still end in exit code 0.
  server().Script("GET", path, {Reply::Json(200, "null")});
  CliRun none = Run({"list-smb-connections"}, {"-output=json"});
  EXPECT_EQ(none.code, 0);
  // Requests are not cleared between the two runs, so this one is at index 1. With no words typed,
  // neither includeSid nor viewNames may appear.
  EXPECT_EQ(RequestsTo("GET", path).at(1).query, "");
}

TEST_F(ViewSessionsTest, NlmLocksShortAndVerbose) {
  const std::string path = P("/nlmLocks");
  // The first length is 2^64 - 1, the largest unsigned 64-bit value, and must print digit for
  // digit; a signed 64-bit integer or a double could not hold it exactly. The second file has no
  // fileId and client c2 has no lockRanges, which tests that their rows are left out.
  const std::string answer = R"({"filesNlmLocks": [
      {"fileId": {"viewId": 1, "rootInodeId": 2, "entityId": 3},
       "nlmLocks": [{"clientId": "c1", "lockRanges": [{"offset": 0, "length": 18446744073709551615,
                                                        "isExclusive": true},
                                                       {"offset": 4096, "length": 10, "isExclusive": false}]},
                    {"clientId": "c2"}]},
      {"nlmLocks": [{"clientId": "c3"}]}], "cookie": "next-7"})";
  // One reply for each of the three runs, in order. The first two get the same answer, so the
  // brief and verbose layouts can be compared on equal data.
  server().Script("GET", path, {Reply::Json(200, answer), Reply::Json(200, answer), Reply::Json(200, "{}")});
  CliRun brief = Run({"ls-nl", "name=a", "file-path=/x y", "page-count=2", "cookie=c0"});
  EXPECT_EQ(brief.code, 0);
  // The brief layout gives a client count and the bare client ids and says nothing of lock ranges.
  // Files are numbered "1 of 2" by their place in this answer, even though a cookie was returned.
  EXPECT_TRUE(SameText(brief.out,
                       "NLM LOCKED FILE               : 1 of 2\n"
                       "    FILE ID                   : (1, 2, 3)\n"
                       "    NO. OF CLIENTS            : 2\n"
                       "        CLIENT ID             : c1\n"
                       "        CLIENT ID             : c2\n"
                       "NLM LOCKED FILE               : 2 of 2\n"
                       "    NO. OF CLIENTS            : 1\n"
                       "        CLIENT ID             : c3\n"
                       "COOKIE                        : \"next-7\"\n"
                       "\n"));
  // Query values are form-encoded: in "/x y" the slash becomes %2F and the blank a plus sign. In a
  // path segment a blank becomes %20 instead, as the file lock test shows.
  EXPECT_EQ(RequestsTo("GET", path).at(0).query, "cookie=c0&filePath=%2Fx+y&pageCount=2&viewName=a");
  CliRun verbose = Run({"list-nlm-locks", "verbose=true"});
  // Verbose numbers the clients and their ranges instead of counting them. Client c2 has no ranges
  // and so ends after its id row.
  EXPECT_TRUE(SameText(verbose.out,
                       "NLM LOCKED FILE               : 1 of 2\n"
                       "    FILE ID                   : (1, 2, 3)\n"
                       "    NLM LOCK CLIENT           : 1 of 2\n"
                       "    CLIENT ID                 : c1\n"
                       "        NLM LOCK RANGE        : 1 of 2\n"
                       "        EXCLUSIVE LOCK        : true\n"
                       "        LOCK OFFSET           : 0\n"
                       "        LOCK LENGTH           : 18446744073709551615\n"
                       "        NLM LOCK RANGE        : 2 of 2\n"
                       "        EXCLUSIVE LOCK        : false\n"
                       "        LOCK OFFSET           : 4096\n"
                       "        LOCK LENGTH           : 10\n"
                       "    NLM LOCK CLIENT           : 2 of 2\n"
                       "    CLIENT ID                 : c2\n"
                       "NLM LOCKED FILE               : 2 of 2\n"
                       "    NLM LOCK CLIENT           : 1 of 1\n"
                       "    CLIENT ID                 : c3\n"
                       "COOKIE                        : \"next-7\"\n"
                       "\n"));
  // No parameters: no query keys; no cookie: empty quotes.
  CliRun empty = Run({"ls-nl"});
  EXPECT_EQ(empty.out, "COOKIE                        : \"\"\n\n");
  // Index 2, because the brief and verbose runs came before it on the same path.
  EXPECT_EQ(RequestsTo("GET", path).at(2).query, "");
}

// One clear that succeeds and one that the server refuses, each with a different optional
// parameter beside client-id.
TEST_F(ViewSessionsTest, ClearNlmLocks) {
  const std::string path = P("/nlmLocks");
  server().Script("DELETE", path, {Reply::Json(200, ""), Reply::Error(404, "no such client")});
  CliRun r = Run({"clear-nl", "client-id=host-4", "name=a"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Success: NLM locks acquired by client [id: host-4] are cleared.\n");
  // Only the parameters that were typed go into the body: name becomes viewName here, and the
  // later run sends filePath with no viewName.
  EXPECT_TRUE(SameJson(LastBody("DELETE", path), R"({"viewName": "a", "clientId": "host-4"})"));
  CliRun failed = Run({"clear-nlm-locks", "client-id=host-4", "file-path=/f"});
  EXPECT_EQ(failed.code, 1);
  // The server's own message is printed after "Error: ", and the exit code is 1.
  EXPECT_EQ(failed.out, "Error: no such client\n");
  EXPECT_TRUE(SameJson(LastBody("DELETE", path), R"({"filePath": "/f", "clientId": "host-4"})"));
}

TEST_F(ViewSessionsTest, SmbFileOpens) {
  const std::string path = P("/smbFileOpens");
  // Open 11 carries each optional part and open 12 only its id, so one answer covers both the
  // filled and the bare layout. The LEASE TYPE row takes its "R, W" from the key spelled leaseTye,
  // so that spelling has to stay.
  server().Script("GET", path, {Reply::Json(200, R"({"activeFilePaths": [{"viewName": "a", "viewId": 1,
      "filePath": "/doc.txt", "activeSessions": [{"sessionId": 5, "clientIp": "10.0.0.5", "serverIp": "10.0.0.1",
      "username": "u", "domain": "D", "activeOpens": [
        {"openId": 11, "accessInfoList": [0, 1, 19, 25], "othersCanRead": true, "othersCanDelete": true,
         "leaseInfo": {"isBreaking": false, "leaseTye": ["R", "W"], "leaseBreakType": []}},
        {"openId": 12}]}]}], "cookie": "k"})")});
  CliRun r = Run({"ls-sfo", "name=a"});
  EXPECT_EQ(r.code, 0);
  // Access numbers 0, 1 and 19 print as names, and 25, which has none, prints as "unknown-access:
  // 25" instead of being dropped. An empty leaseBreakType prints "-". Open 12 has no leaseInfo, so
  // the whole lease block is absent, while its access and sharing rows remain and say "none".
  EXPECT_TRUE(SameText(r.out,
                       "SMB ACTIVE FILE PATH          : 1 of 1\n"
                       "FILE PATH                     : /doc.txt\n"
                       "VIEW NAME                     : a\n"
                       "VIEW ID                       : 1\n"
                       "    SMB ACTIVE SESSION        : 1 of 1\n"
                       "    SESSION ID                : 5\n"
                       "    CLIENT IP                 : 10.0.0.5\n"
                       "    SERVER IP                 : 10.0.0.1\n"
                       "    USER NAME                 : u\n"
                       "    DOMAIN NAME               : D\n"
                       "\n"
                       "        SMB ACTIVE FILE OPEN  : 1 of 2\n"
                       "        OPEN ID               : 11\n"
                       "        ACCESS INFO LIST      : read-data,write-data,generic-read,unknown-access: 25\n"
                       "SMB LEASE INFO                : \n"
                       "        LEASE BREAKING        : false\n"
                       "        LEASE TYPE            : R, W\n"
                       "        LEASE BREAK TYPE      : -\n"
                       "\n"
                       "        OTHERS CAN            : read,delete\n"
                       "\n"
                       "        SMB ACTIVE FILE OPEN  : 2 of 2\n"
                       "        OPEN ID               : 12\n"
                       "        ACCESS INFO LIST      : none\n"
                       "\n"
                       "        OTHERS CAN            : none\n"
                       "\n"
                       "\n"
                       "COOKIE                        : \"k\"\n"
                       "\n"));
  EXPECT_EQ(RequestsTo("GET", path).at(0).query, "viewName=a");
}

TEST_F(ViewSessionsTest, CloseSmbFileOpenOnACommandLine) {
  const std::string path = P("/smbFileOpens");
  server().Script("POST", path, {Reply::Json(200, ""), Reply::Json(200, "")});
  // The quotes in the file name check that the success message escapes them: the path is printed
  // as "/d \"q\".txt".
  CliRun seven = Run({"close-sfo", "name=a", "file-path=/d \"q\".txt", "open-id=7"});
  EXPECT_EQ(seven.code, 0);
  EXPECT_EQ(seven.out,
            "Success: SMB file path \"/d \\\"q\\\".txt\" in the view \"a\" with open id \"7\" is closed.\n");
  // All opens: not asked on a command line.
  CliRun all = Run({"close-smb-file-open", "name=a", "file-path=/d", "open-id=-1"});
  EXPECT_EQ(all.code, 0) << all.out;
  EXPECT_EQ(all.out, "Success: SMB file path \"/d\" in the view \"a\" with open id \"-1\" is closed.\n");
  // The open id goes out as the JSON number -1, not as a string, and the view name as viewName.
  EXPECT_TRUE(SameJson(LastBody("POST", path), R"({"filePath": "/d", "viewName": "a", "openId": -1})"));
  EXPECT_EQ(Count("POST", path), 2);
}

// In the shell, closing every open of a file is asked first; the answer
// is typed on the shell's terminal. Another open id is not asked.
TEST_F(ViewSessionsTest, CloseAllOpensAsksInTheShell) {
  const std::string path = P("/smbFileOpens");
  const std::string question = "Are you sure you want to proceed to close all open file handles? (y/n):";
  // A handler answers each POST to this path, so the test does not depend on how many replies were
  // queued; the counts below decide whether a request was sent.
  server().On("POST", path, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, ""); });
  ASSERT_TRUE(StartTmuxShell({}, 160, 24));  // the question fits on one row
  tmux().Type("view close-sfo name=a file-path=/d open-id=-1");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Keys({"n"});
  // Wait for the prompt to return before counting. Right after the "n" key a count of 0 would
  // prove nothing, since a request might still be on its way.
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  EXPECT_EQ(Count("POST", path), 0);
  tmux().Type("view close-sfo name=a file-path=/d open-id=-1");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Keys({"y"});
  // The success message appears only once the server has answered, so the count that follows
  // cannot run ahead of the request.
  ASSERT_TRUE(tmux().WaitContains("with open id \"-1\" is closed."));
  EXPECT_EQ(Count("POST", path), 1);
  tmux().Type("view close-sfo name=a file-path=/d open-id=3");
  tmux().Keys({"Enter"});
  // No answer key is sent after this command. If the shell did ask, the message would not appear
  // and the wait would fail.
  ASSERT_TRUE(tmux().WaitContains("with open id \"3\" is closed."));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  // Two in total: the close confirmed with "y" and the one for open id 3. The one answered "n"
  // adds nothing.
  EXPECT_EQ(Count("POST", path), 2);
}

// A view name with a blank, "/" and "?" travels as one escaped segment.
TEST_F(ViewSessionsTest, FileLocks) {
  // Pins the time zone, so that the printed dates and the reading of file-lock-expiry-date do not
  // depend on the machine running the test.
  env()["TZ"] = "UTC";
  const std::string name = "team share/x?";
  // The server is scripted and searched by the unescaped path, while the raw target is compared
  // with the escaped one. Left unescaped, the "/" in the name would start another path segment and
  // the "?" would start the query.
  const std::string path = P("/views/" + name + "/fileLocks");
  const std::string escaped = P("/views/team%20share%2Fx%3F/fileLocks");
  // A lock timestamp of 0 is a real value and prints as the first second of 1970. The second
  // answer has no timestamps at all, so only the state row is printed for it.
  server().Script("GET", path, {Reply::Json(200, R"({"state": "kLocked", "lockTimestampMsecs": 0,
      "expiryTimestampMsecs": 1893553440000})"), Reply::Json(200, R"({"state": "kUnlocked"})")});
  CliRun status = Run({"get-file-lock-status", "view-name=" + name, "view-path=/dir/f"});
  EXPECT_EQ(status.code, 0) << status.out;
  EXPECT_TRUE(SameText(status.out,
                       "LOCK STATE                    : kLocked\n"
                       "FILE LOCKED AT                : Thursday, 01-Jan-70 00:00:00 UTC\n"
                       "LOCKED FILE EXPIRY TIMESTAMP  : Wednesday, 02-Jan-30 03:04:00 UTC\n"));
  auto gets = RequestsTo("GET", path);
  // Stops the test here if the count is wrong, because gets[0] on the next line would otherwise
  // read past the end of an empty list.
  ASSERT_EQ(gets.size(), 1u);
  // The target includes the query: on a GET the view-path travels as the path parameter, while the
  // POSTs below carry it in the body.
  EXPECT_EQ(gets[0].target, escaped + "?path=%2Fdir%2Ff");
  CliRun unlocked = Run({"get-file-lock-status", "view-name=" + name, "view-path=/dir/f"});
  EXPECT_EQ(unlocked.out, "LOCK STATE                    : kUnlocked\n");

  // Three replies for four lock-file runs: the last run is refused by the command itself and must
  // not reach the server.
  server().Script("POST", path, {Reply::Json(200, R"({"state": "kLocked", "holdTimestampMsecs": 1893553440000})"),
                                 Reply::Json(200, "{}"), Reply::Error(400, "file is a directory")});
  CliRun lock = Run({"lock-file", "view-name=" + name, "view-path=/dir/f", "file-lock-expiry-date=2030-01-02T03:04"});
  EXPECT_EQ(lock.code, 0) << lock.out;
  EXPECT_EQ(lock.out, "LOCK STATE                    : kLocked\nHOLD TILL                     : Wednesday, 02-Jan-30 03:04:00 UTC\n");
  // 2030-01-02T03:04 in UTC is 1893553440 seconds after the start of 1970, sent as 1893553440000
  // milliseconds. The same number as holdTimestampMsecs in the answer prints back as that date.
  EXPECT_TRUE(SameJson(LastBody("POST", path), R"({"path": "/dir/f", "expiryTimestampMsecs": 1893553440000})"));
  EXPECT_EQ(RequestsTo("POST", path).at(0).target, escaped);
  CliRun plain = Run({"lock-file", "view-name=" + name, "view-path=/dir/g"});
  // An answer without a state or a hold time prints nothing, and without a typed date the body has
  // no expiry key at all.
  EXPECT_EQ(plain.out, "");
  EXPECT_TRUE(SameJson(LastBody("POST", path), R"({"path": "/dir/g"})"));
  CliRun refused = Run({"lock-file", "view-name=" + name, "view-path=/dir"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: file is a directory\n");
  // The expiry travels unsigned: a time before 1970 is refused, not sent as one far in the future.
  CliRun early = Run({"lock-file", "view-name=" + name, "view-path=/dir/f", "file-lock-expiry-date=1960-01-01T00:00"});
  EXPECT_EQ(early.code, 1);
  EXPECT_EQ(early.out, "Error: Invalid file-lock-expiry-date 1960-01-01T00:00: it is before 1970-01-01T00:00.\n");
  // Still the three requests from the runs before. In UTC the 1960 date would be -315619200000
  // milliseconds, which an unsigned field cannot hold.
  EXPECT_EQ(RequestsTo("POST", path).size(), 3u);
}

TEST_F(ViewSessionsTest, ActivateSavedAliases) {
  const std::string name = "team share/x?";
  const std::string path = P("/viewAliases/" + name + "/activate");
  server().Script("POST", path, {Reply::Json(200, R"({"aliases": [{"aliasName": "a1", "viewPath": "/p"}]})")});
  CliRun r = Run({"activate-saved-aliases", "name=" + name});
  EXPECT_EQ(r.code, 0) << r.out;
  // The ALIASES row is the number of aliases in the answer; a name and a path row follow for the
  // one alias.
  EXPECT_EQ(r.out,
            "Success: This could be long running request. Please run the list view command to see the status.\n"
            "ALIASES                       : 1\n"
            "ALIAS                         : a1\n"
            "PATH                          : /p\n");
  auto sent = RequestsTo("POST", path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, P("/viewAliases/team%20share%2Fx%3F/activate"));
  // The view name in the path is all the request carries; the body stays empty.
  EXPECT_EQ(sent[0].body, "");
}

TEST_F(ViewSessionsTest, Failover) {
  // Starting a failover is a POST to this path and listing is a GET to the same one; cancelling
  // adds "/cancel" to it.
  const std::string path = "/v2/data-protect/failover/views/1001";
  // Finalize is a stage of a planned failover, so it is sent as type Planned with Finalize inside
  // plannedFailoverParams, where plain Planned sends Prepare. The word is matched with its
  // capitals: "planned" is not refused by the command but sent as a null type.
  struct Case {
    std::string type, body;
  } cases[] = {
      {"Planned", R"({"type": "Planned", "plannedFailoverParams": {"type": "Prepare"}})"},
      {"Finalize", R"({"type": "Planned", "plannedFailoverParams": {"type": "Finalize"}})"},
      {"Unplanned", R"({"type": "Unplanned"})"},
      {"planned", R"({"type": null})"},
  };
  // One answer serves all the cases, so the printed text follows from the answer and not from the
  // type that was typed. Replication r2 has only an id and gets a single row; times and byte
  // counts print as the plain numbers received.
  const std::string answer = R"({"id": "f1", "type": "Planned", "status": "Running", "startTimeUsecs": 5,
      "replications": [{"id": "r1", "status": "Failed", "errorMessage": "link down", "startTimeUsecs": 6,
                        "endTimeUsecs": 7, "logicalBytesTransferred": 8, "physicalBytesTransferred": 9},
                       {"id": "r2"}]})";
  for (const Case& c : cases) {
    server().Script("POST", path, {Reply::Json(200, answer)});
    CliRun r = Run({"failover", "id=1001", "type=" + c.type});
    EXPECT_EQ(r.code, 0) << c.type << r.out;
    // LastBody() looks at the latest POST, so the requests of earlier rounds need no clearing.
    EXPECT_TRUE(SameJson(LastBody("POST", path), c.body)) << c.type;
    EXPECT_TRUE(SameText(r.out,
                         "FAILOVER ID                   : f1\n"
                         "FAILOVER TYPE                 : Planned\n"
                         "FAILOVER STATUS               : Running\n"
                         "FAILOVER START TIME           : 5\n"
                         "REPLICATION ID                : r1\n"
                         "REPLICATION STATUS            : Failed\n"
                         "REPLICATION ERROR             : link down\n"
                         "REPLICATION START TIME        : 6\n"
                         "REPLICATION END TIME          : 7\n"
                         "LOGICAL BYTES TRANSFERRED     : 8\n"
                         "PHYSICAL BYTES TRANSFERRED    : 9\n"
                         "REPLICATION ID                : r2\n"));
  }

  // The failovers are printed one after another with no blank line between them, fields that are
  // absent get no row, and an empty list prints nothing with exit code 0.
  server().Script("GET", path, {Reply::Json(200, R"({"failovers": [{"id": "f1"}, {"id": "f2", "type": "Unplanned"}]})"),
                                Reply::Json(200, R"({"failovers": []})")});
  CliRun list = Run({"list-failover", "id=1001"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out,
            "FAILOVER ID                   : f1\n"
            "FAILOVER ID                   : f2\n"
            "FAILOVER TYPE                 : Unplanned\n");
  CliRun none = Run({"list-failover", "id=1001"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");

  server().Script("POST", path + "/cancel", {Reply::Json(200, ""), Reply::Error(409, "nothing to cancel")});
  CliRun cancel = Run({"cancel-failover", "id=1001"});
  EXPECT_EQ(cancel.out, "Success: Failover canceled.\n");
  EXPECT_EQ(LastBody("POST", path + "/cancel"), "");
  CliRun again = Run({"cancel-failover", "id=1001"}, {"-output=json"});
  EXPECT_EQ(again.code, 1);
  // With JSON output a server error is printed as an object with the key "Error" in place of the
  // "Error: " line; the exit code is 1 all the same.
  EXPECT_EQ(again.out, "{\"Error\":\"nothing to cancel\"}\n");
}

// The JSON format prints the answer's record instead of the layout.
TEST_F(ViewSessionsTest, JsonFormatsPrintTheRecords) {
  // The output is built from the fields the command knows, not copied from the reply: "junk"
  // disappears from the first case. In the list-failover case the "failovers" wrapper is removed
  // and the absent replications come out as null. The alias case prints two JSON values, the
  // message first and then the record.
  struct Case {
    std::vector<std::string> words;
    std::string method, path, answer, out;
  } cases[] = {
      {{"ls-nl"}, "GET", P("/nlmLocks"), R"({"filesNlmLocks": [{"nlmLocks": [{"clientId": "c1"}]}], "junk": 1})",
       R"({"filesNlmLocks": [{"nlmLocks": [{"clientId": "c1"}]}]})"},
      {{"ls-sfo"}, "GET", P("/smbFileOpens"), R"({"cookie": "k"})", R"({"cookie": "k"})"},
      {{"ls-smb-con"}, "GET", P("/smbConnections"), R"([{"viewName": "a", "sids": ["s"]}])",
       R"([{"viewName": "a", "sids": ["s"]}])"},
      {{"get-file-lock-status", "view-name=a", "view-path=/f"}, "GET", P("/views/a/fileLocks"),
       R"({"state": "kHold", "mode": "kEnterprise"})", R"({"state": "kHold", "mode": "kEnterprise"})"},
      {{"failover", "id=3", "type=Unplanned"}, "POST", "/v2/data-protect/failover/views/3",
       R"({"id": "f", "replications": [{"id": "r"}]})", R"({"id": "f", "replications": [{"id": "r"}]})"},
      {{"list-failover", "id=3"}, "GET", "/v2/data-protect/failover/views/3", R"({"failovers": [{"id": "f"}]})",
       R"([{"id": "f", "replications": null}])"},
      {{"activate-saved-aliases", "name=a"}, "POST", P("/viewAliases/a/activate"),
       R"({"aliases": [{"aliasName": "x"}]})",
       R"({"message": "This could be long running request. Please run the list view command to see the status."})"
       "\n" R"({"aliases": [{"aliasName": "x"}]})"},
  };
  for (const Case& c : cases) {
    // No two cases share both method and path, so an answer scripted for one cannot be used up by
    // another.
    server().Script(c.method, c.path, {Reply::Json(200, c.answer)});
    CliRun r = Run(c.words, {"-output=json"});
    EXPECT_EQ(r.code, 0) << c.path << r.out;
    // One JSON value per line.
    std::string got = r.out, want = c.out + "\n";
    // g and w mark where the current line starts in the actual and the expected text. The newline
    // added to want ends its last line like the others, so the search for we always finds one.
    size_t g = 0, w = 0;
    while (w < want.size()) {
      size_t ge = got.find('\n', g), we = want.find('\n', w);
      // Must stop the test, not just record a failure: with no newline found, ge + 1 would wrap
      // round to 0 and the comparison would start again from the first line.
      ASSERT_NE(ge, std::string::npos) << c.path << r.out;
      EXPECT_TRUE(SameJson(got.substr(g, ge - g), want.substr(w, we - w))) << c.path;
      g = ge + 1;
      w = we + 1;
    }
    // The loop runs only as long as there are expected lines. If the command printed more than
    // that, g stops short of the end and this check catches it.
    EXPECT_EQ(g, got.size()) << c.path << r.out;
  }
}

}  // namespace
