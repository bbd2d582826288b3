// Trusted certificate authorities through quelby_cli against the stand-in
// service.
#include <sys/stat.h>

#include "quelby/cli/main/exchange_table.h"
#include "quelby/cli/main/key_material.h"

namespace trusted_cas_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::ReadFile;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kPath[] = "/v2/trusted-cas";

// Builds one expected output line with the label padded to 30 columns: "ID" gets 28 spaces before
// ": ". The size check matters because resize would cut a label longer than 30.
std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

// The times are microseconds since 1970. 1700000000000000 is 22:13:20 UTC on 14-Nov-23, and the
// expiration is 86400 seconds later, which gives the same time on Wednesday in kFullText.
constexpr char kFull[] =
    R"({"id":"ca/1","name":"corp","description":"root","issuedBy":"CN=Root","issuedTo":"CN=Root",)"
    R"("issuedTimeUsecs":1700000000000000,"expirationTimeUsecs":1700086400000000,)"
    R"("registrationTimeUsecs":1700000001000000,"lastValidatedTimeUsecs":1700000002000000,"status":"Valid"})";
// The status is present but empty, which is not the same as absent: kSparseText expects a
// VALIDATION STATUS line with no value, and no line at all for the name, the issuer or the times.
constexpr char kSparse[] = R"({"id":"ca2","status":""})";
const std::string kFullText = L("ID", "ca/1") + L("NAME", "corp") + L("DESCRIPTION", "root") +
                              L("ISSUED BY", "CN=Root") + L("ISSUED TO", "CN=Root") +
                              L("ISSUE TIME", "Tuesday, 14-Nov-23 22:13:20 UTC") +
                              L("EXPIRATION TIME", "Wednesday, 15-Nov-23 22:13:20 UTC") +
                              L("REGISTERATION TIME", "Tuesday, 14-Nov-23 22:13:21 UTC") +
                              L("LAST VALIDATED TIME", "Tuesday, 14-Nov-23 22:13:22 UTC") +
                              L("VALIDATION STATUS", "Valid") + "\n";
const std::string kSparseText = L("ID", "ca2") + L("VALIDATION STATUS", "") + "\n";
const std::string kBoth = std::string(R"({"certificates":[)") + kFull + "," + kSparse + "]}";

class TrustedCasTest : public cluster_test::ExchangeTest {};

// The list reply wraps its records in "certificates", but JSON output shows the bare array;
// validate answers with one bare record and prints it as such. The row whose id is the number 7
// gets status 200 and must still exit with 1, because a reply of the wrong type counts as a
// failure.
TEST_F(TrustedCasTest, ListUnregisterValidate) {
  Check({
      {"list", {"trusted-cas", "list"}, "GET", kPath, kBoth, "", kFullText + kSparseText},
      {"list none", {"trusted-cas", "ls"}, "GET", kPath, R"({"certificates":[]})", "", ""},
      {"list as json is the list", {"trusted-cas", "ls"}, "GET", kPath, std::string(R"({"certificates":[)") + kSparse + "]}",
       "", std::string("[") + kSparse + "]\n", 0, {"-output=json"}},
      {"unregister", {"trusted-cas", "unregister", "id=ca/1"}, "DELETE", std::string(kPath) + "/ca/1", "{}", "",
       "Success: Trusted CA unregistered successfully.\n\n"},
      {"unregister refused", {"trusted-cas", "unregister", "id=x"}, "DELETE", std::string(kPath) + "/x", "unknown",
       "", "Error: unknown\n", 1, {}, 404},
      {"validate prints one block", {"trusted-cas", "validate", "id=ca2"}, "POST",
       std::string(kPath) + "/ca2/validate", kSparse, "", kSparseText},
      {"validate as json is one record", {"trusted-cas", "validate", "id=ca2"}, "POST",
       std::string(kPath) + "/ca2/validate", kSparse, "", std::string(kSparse) + "\n", 0, {"-output=json"}},
      {"answer that does not decode", {"trusted-cas", "validate", "id=ca2"}, "POST",
       std::string(kPath) + "/ca2/validate", R"({"id":7})", "", "Error: ", 1, {}, 200, true},
  });
  // The id is one escaped path segment.
  EXPECT_EQ(RequestsTo("DELETE", std::string(kPath) + "/ca/1").back().target, std::string(kPath) + "/ca%2F1");
  // A list stays one query value here, with its comma escaped: ids=a,b becomes ids=a%2Cb. Without
  // parameters the query must be empty, not a row of empty keys.
  struct Case {
    std::vector<std::string> params;
    std::string query;
  } cases[] = {{{}, ""}, {{"names=corp"}, "names=corp"}, {{"ids=a,b", "names=x"}, "ids=a%2Cb&names=x"}};
  for (const Case& c : cases) {
    server().Script("GET", kPath, {Reply::Json(200, R"({"certificates":[]})")});
    std::vector<std::string> words = {"trusted-cas", "list"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    EXPECT_EQ(Cli(words).code, 0);
    // Requests of earlier cases stay recorded, so back() is what picks the one this case sent.
    EXPECT_EQ(RequestsTo("GET", kPath).back().query, c.query);
  }
}

// The certificate field must equal the file's text, line breaks included, whether the path names
// the file itself or a symbolic link to it.
TEST_F(TrustedCasTest, RegisterSendsThePemUnchanged) {
  InputFile(".keep", "");
  const key_material::Files ca = key_material::Make(dir() + "/in", "root");
  const std::string pem = ReadFile(ca.cert);
  // Guards the comparison below: if the file were read as empty, an empty certificate in the
  // request would match it and prove nothing.
  ASSERT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);
  const std::string link = dir() + "/in/root-link.crt";
  ASSERT_EQ(::symlink(ca.cert.c_str(), link.c_str()), 0);
  struct Case {
    std::string name;
    std::vector<std::string> params;
    // Fields expected beside "certificates" at the top of the request. onlyValidate appears just
    // when the parameter was given, so false is sent and is different from leaving it out.
    nlohmann::json extra;
  } cases[] = {
      {"plain", {"file-path=" + ca.cert}, nlohmann::json::object()},
      {"through a link, only validated", {"file-path=" + link, "only-validate=true", "desc=root ca"},
       {{"onlyValidate", true}}},
      {"validate false is sent", {"file-path=" + ca.cert, "only-validate=false"}, {{"onlyValidate", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Script("POST", kPath, {Reply::Json(200, kBoth)});
    std::vector<std::string> words = {"trusted-cas", "register", "name=corp"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, kFullText + kSparseText));  // every CA of the answer
    nlohmann::json request = {{"certificate", pem}, {"name", "corp"}};
    // The case's name decides this: one containing "link" is the case that passes desc, so
    // renaming cases changes what is expected.
    if (c.name.find("link") != std::string::npos) request["description"] = "root ca";
    // The inner braces make a one-element array, as the request carries a list even for a single
    // certificate.
    nlohmann::json want = {{"certificates", {request}}};
    want.update(c.extra);
    EXPECT_EQ(JsonOf(LastBody("POST", kPath)), want);
  }
}

// The rows leave method and path empty because the command must fail before it sends anything. A
// directory gets the same message as a missing file, while a file that exists but cannot be opened
// is reported with the system's error text.
TEST_F(TrustedCasTest, RegisterRefusesWhatIsNoRegularFile) {
  const std::string unreadable = InputFile("locked.crt", "-----BEGIN CERTIFICATE-----\n");
  ::chmod(unreadable.c_str(), 0);
  // Root can read a file of mode 0, so the unreadable row would fail under root and is added for
  // other users only.
  const bool root = ::geteuid() == 0;
  std::vector<cluster_test::Exchange> rows = {
      {"directory", {"trusted-cas", "register", "name=n", "file-path=" + dir() + "/in"}, "", "", "", "",
       "Error: The file of the CA certificate does not exist.\n", 1},
      {"missing", {"trusted-cas", "register", "name=n", "file-path=" + dir() + "/in/nope.crt"}, "", "", "", "",
       "Error: The file of the CA certificate does not exist.\n", 1},
  };
  if (!root)
    rows.push_back({"unreadable", {"trusted-cas", "register", "name=n", "file-path=" + unreadable}, "", "", "", "",
                    "Error: Error: 'Permission denied' while reading the file: " + unreadable + ".\n", 1});
  Check(rows);
}

}  // namespace
}  // namespace trusted_cas_test
