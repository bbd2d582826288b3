// Certificate signing requests (csr, clientcsr, node-csr) through quelby_cli
// against the stand-in service.
#include <sys/stat.h>

#include "quelby/cli/main/exchange_table.h"
#include "quelby/cli/main/key_material.h"

namespace csr_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::ReadFile;
using cli_runner::SameText;
using cluster_test::Agent;
using fake_mgmt::Reply;

// These paths serve both to script replies and to look up the requests that arrived. Deletion has
// no constant of its own: it appends the id to kCsr, giving "/v2/csr/csr-1".
constexpr char kCsr[] = "/v2/csr";
constexpr char kCsrImport[] = "/v2/csr/certificate";
constexpr char kClient[] = "/v2/client-csr";
constexpr char kClientImport[] = "/v2/client-csr/certificate";

// Builds one expected line of the default output: the label padded to 30 columns, then ": " and
// the value. "ID" gets 28 spaces, while a label of 30 characters or more is kept whole, so nothing
// is cut off.
std::string L(const std::string& label, const std::string& value) {
  std::string l = label;
  if (l.size() < 30) l.resize(30, ' ');
  return l + ": " + value + "\n";
}

// The five subject parameters shared by the creation rows. The csr and clientcsr requests carry
// them as organization, organizationUnit, countryCode, state and city, so a change here must be
// made in those expected bodies too.
const std::vector<std::string> kSubject = {"organization=Tarvex", "organization-unit=Ops", "country=US",
                                           "state=CA", "city=San Jose"};

// The head is taken by value, so the append changes a copy and kSubject can be reused from row to
// row.
std::vector<std::string> Words(std::vector<std::string> head, const std::vector<std::string>& more) {
  head.insert(head.end(), more.begin(), more.end());
  return head;
}

class CsrTest : public cluster_test::ExchangeTest {};

TEST_F(CsrTest, CreateListDelete) {
  // The first entry fills the fields that the listing prints; the second has only an id and an
  // empty dnsNames, to show what becomes of absent values.
  constexpr char kListed[] =
      R"([{"organization":"Tarvex","organizationUnit":"Ops","countryCode":"US","state":"CA","city":"San Jose",)"
      R"("keyType":"rsa","keySizeBits":2048,"commonName":"c1","dnsNames":["a.example","b.example"],)"
      R"("hostIps":["10.0.0.1"],"emailAddress":"e@x","serviceName":"quelby","id":"csr-1","publicKey":"PUB",)"
      R"("csr":"-----BEGIN CERTIFICATE REQUEST-----\nAAA\n-----END CERTIFICATE REQUEST-----\n"},)"
      R"({"id":"csr-2","dnsNames":[]}])";
  // The printed order is fixed by the command, not by the JSON: the service name leads although it
  // comes late in the reply. An absent service name still prints, as "<nil>", whereas other absent
  // fields and the empty dnsNames get no line. The CSR text ends in its own line feed and L adds
  // another, so a blank line follows it before the one that closes the entry.
  const std::string listed = L("SERVICE NAME", "quelby") + L("ID", "csr-1") + L("COMMON NAME", "c1") +
                             L("KEY TYPE", "rsa") + L("KEY SIZE", "2048") + L("ORGANIZATION", "Tarvex") +
                             L("ORGANIZATION UNIT", "Ops") + L("COUNTRY", "US") + L("STATE", "CA") +
                             L("CITY", "San Jose") + L("DNS NAMES", "[a.example b.example]") +
                             L("HOST IP ADDRESSES", "[10.0.0.1]") + L("EMAIL ADDRESS", "e@x") +
                             L("PUBLIC KEY", "PUB") +
                             L("CSR", "-----BEGIN CERTIFICATE REQUEST-----\nAAA\n-----END CERTIFICATE REQUEST-----\n") +
                             "\n" + L("SERVICE NAME", "<nil>") + L("ID", "csr-2") + "\n";
  // A row reads: title, command words, method, path, reply, expected request body, expected
  // output, then optionally exit code, extra flags and reply status. Creation always sends
  // dnsNames and hostIps, as [] when not given, but leaves out other absent options. Values are
  // converted on the way: "key-size=256" becomes the number 256 and "dns-names=a, b" becomes
  // ["a","b"] without the space. In the JSON listing, absent subject fields show as null, while an
  // absent keyType is dropped.
  Check({
      {"create with the subject only", Words({"csr", "create"}, kSubject), "POST", kCsr, R"({"id":"c","csr":"PEM"})",
       R"({"organization":"Tarvex","organizationUnit":"Ops","countryCode":"US","state":"CA","city":"San Jose",)"
       R"("dnsNames":[],"hostIps":[]})",
       L("CSR", "PEM")},
      {"create with every parameter",
       Words({"csr", "add"}, {"organization=O", "organization-unit=U", "country=USA", "state=S", "city=C",
                              "key-type=ecdsa", "key-size=256", "common-name=cn", "dns-names=a, b",
                              "host-ips=10.0.0.1", "email-address=e@x", "service-name=quelby"}),
       "POST", kCsr, R"({"csr":"PEM"})",
       R"({"organization":"O","organizationUnit":"U","countryCode":"USA","state":"S","city":"C","keyType":"ecdsa",)"
       R"("keySizeBits":256,"commonName":"cn","dnsNames":["a","b"],"hostIps":["10.0.0.1"],"emailAddress":"e@x",)"
       R"("serviceName":"quelby"})",
       L("CSR", "PEM")},
      {"create refused", Words({"csr", "create"}, kSubject), "POST", kCsr, "bad country", "?", "Error: bad country\n",
       1, {}, 400},
      {"list", {"csr", "list"}, "GET", kCsr, kListed, "", listed},
      {"list as json", {"csr", "ls"}, "GET", kCsr, R"([{"id":"csr-2"}])", "",
       R"([{"organization":null,"organizationUnit":null,"countryCode":null,"state":null,"city":null,)"
       R"("dnsNames":null,"hostIps":null,"id":"csr-2"}])" "\n",
       0, {"-output=json"}},
      {"delete", {"csr", "rm", "id=csr-1"}, "DELETE", std::string(kCsr) + "/csr-1", "{}",
       R"({"AccessClusterID":null,"ID":"csr-1","RegionID":null})", "Success: Csr delete successfully.\n\n"},
      {"delete refused", {"csr", "delete", "id=x"}, "DELETE", std::string(kCsr) + "/x", "no csr x", "?",
       "Error: no csr x\n", 1, {}, 404},
  });
  // Only the given filters reach the query, each id escaped.
  struct Case {
    std::vector<std::string> params;
    // The expected query is in its encoded form. "a&b, c d" is split at the comma and trimmed to
    // "a&b" and "c d", which become "a%26b" and "c+d"; the comma between them stays literal. A
    // bare "&" inside an id would start a new query parameter.
    std::string query;
  } cases[] = {{{}, ""},
               {{"ids=a,b"}, "ids=a,b"},
               {{"ids=a&b, c d", "service-name=quelby"}, "ids=a%26b,c+d&serviceName=quelby"}};
  for (const Case& c : cases) {
    // The reply has to be in place before the command runs, so it is scripted anew in each round.
    server().Script("GET", kCsr, {Reply::Json(200, "[]")});
    EXPECT_EQ(Cli(Words({"csr", "list"}, c.params)).code, 0);
    // The newest request is the one to compare, since the table above and the earlier rounds use
    // the same path.
    EXPECT_EQ(RequestsTo("GET", kCsr).back().query, c.query);
  }
}

// These bodies differ from those of csr: the subject fields are named org, orgUnit and country,
// and absent hostIp, email and commonName go out as empty strings instead of being left out. The
// import row expects the two paths as text, because they name files on the node, not local ones.
// "node-ids=1,2" turns into numbers, and two ids with a single host name pass through without a
// check that the counts match. With JSON output a refusal is printed as an object with an "Error"
// key, still with exit code 1.
TEST_F(CsrTest, NodeAgentOperations) {
  Check({
      {"node csr with the subject only",
       {"node-csr", "create", "organization=O", "organization-unit=U", "country=US", "state=S", "city=C"}, "POST",
       Agent("/node/create_csr"), R"({"certSignReq":"-----BEGIN CERTIFICATE REQUEST-----\nX\n"})",
       R"({"city":"C","state":"S","country":"US","org":"O","orgUnit":"U","hostIp":"","email":"","commonName":"",)"
       R"("dnsNames":[]})",
       L("CSR", "-----BEGIN CERTIFICATE REQUEST-----\nX\n")},
      {"node csr with every parameter",
       {"node-csr", "add", "organization=O", "organization-unit=U", "country=US", "state=S", "city=C",
        "host-ip=10.0.0.7", "dns-names=n1.example", "common-name=n1", "email-address=e@x"},
       "POST", Agent("/node/create_csr"), R"({"certSignReq":"R"})",
       R"({"city":"C","state":"S","country":"US","org":"O","orgUnit":"U","hostIp":"10.0.0.7","email":"e@x",)"
       R"("commonName":"n1","dnsNames":["n1.example"]})",
       L("CSR", "R")},
      {"node csr as json", {"node-csr", "create", "organization=O", "organization-unit=U", "country=US", "state=S",
                            "city=C"},
       "POST", Agent("/node/create_csr"), R"({"certSignReq":"R"})", "?", R"({"certSignReq":"R"})" "\n", 0,
       {"-output=json"}},
      {"node csr refused as json", {"node-csr", "create", "organization=O", "organization-unit=U", "country=US",
                                    "state=S", "city=C"},
       "POST", Agent("/node/create_csr"), "no agent", "?", R"({"Error":"no agent"})" "\n", 1, {"-output=json"}, 502},
      {"import sends the node's paths", {"node-csr", "import", "signedcert-path=/node/a.crt", "cacert-path=/node/ca.crt"},
       "POST", Agent("/node/import_signed_csr"), R"({"status":"ignored"})",
       R"({"signedCsrPath":"/node/a.crt","certAuthorityPath":"/node/ca.crt"})",
       "Success: Certificates imported successfully.\n\n"},
      {"host names as given", {"node-csr", "update-hostnames", "node-ids=1,2", "host-names=h1"}, "POST",
       Agent("/nodes/hostname"), R"({"code":"KNoError","nodeId":1})", R"({"nodeIds":[1,2],"hostnames":["h1"]})",
       "Success: Cluster config has been update done.\n\n"},
      {"agent refuses", {"node-csr", "update-hostnames", "node-ids=1", "host-names=h1"}, "POST",
       Agent("/nodes/hostname"), "agent down", "?", "Error: agent down\n", 1, {}, 503},
  });
}

// Fixture for the commands that read local certificate files; it gives each test a server and a
// client certificate under the input directory.
class CsrFilesTest : public cluster_test::ExchangeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below use the test directory that dir() names.
    ExchangeTest::SetUp();
    InputFile(".keep", "");
    server_ = key_material::Make(dir() + "/in", "server");
    client_ = key_material::Make(dir() + "/in", "client");
  }
  // The tests pass only the cert path of each to the commands.
  key_material::Files server_, client_;
};

// Both import commands must send the contents of the named files, not their paths.
TEST_F(CsrFilesTest, ImportSendsTheCertificateUnchanged) {
  server().Script("POST", kCsrImport, {Reply::Json(200, R"({"certificate":"ignored"})")});
  CliRun r = Cli({"csr", "import", "id=csr-1", "certificate-path=" + server_.cert});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out, "Success: Certificate import successfully.\n\n"));
  // Comparing parsed JSON makes key order irrelevant, but the certificate string must still equal
  // the file byte for byte, line feeds included.
  EXPECT_EQ(JsonOf(LastBody("POST", kCsrImport)),
            nlohmann::json({{"certificate", ReadFile(server_.cert)}, {"csrId", "csr-1"}}));

  // A recognisable marker placed in the reply's privateKey field, so that a leak into the output
  // or the logs can be found by a plain text search.
  constexpr char kPlanted[] = "PLANTED-CLIENTCSR-KEY";
  const std::string answer = std::string(R"({"certificateServer":"SRV","privateKey":")") + kPlanted +
                             R"(","fileServerCert":"/certs/agent.crt"})";
  // The expected output is the whole text, so a private key printed in any of the three formats
  // fails the comparison. The default format shows just the agent's certificate path; the JSON
  // forms keep the other two fields and drop privateKey.
  struct Case {
    std::string format, out;
  } cases[] = {
      {"-output=default", L("AGENT CERT FILE PATH", "/certs/agent.crt")},
      {"-output=json", R"({"certificateServer":"SRV","fileServerCert":"/certs/agent.crt"})" "\n"},
      {"-output=prettyjson", "{\n  \"certificateServer\": \"SRV\",\n  \"fileServerCert\": \"/certs/agent.crt\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    server().Script("POST", kClientImport, {Reply::Json(200, answer)});
    // The raised log level matters for the search after the loop: the marker must stay out of the
    // verbose messages as well.
    r = Cli({"clientcsr", "import", "server-certificate-path=" + server_.cert,
             "client-certificate-path=" + client_.cert},
            {c.format, "-v=3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameText(r.out, c.out));
    EXPECT_EQ(JsonOf(LastBody("POST", kClientImport)),
              nlohmann::json({{"certificateServer", ReadFile(server_.cert)},
                              {"certificateClient", ReadFile(client_.cert)}}));
  }
  // Searching after the loop lets one check cover the runs in all three formats.
  EXPECT_EQ(Logs().find(kPlanted), std::string::npos);
}

// The default output names only the two request files, while JSON output repeats the reply in full
// and in its order. The last row has an empty method and path: common-name, which csr create
// accepts, is refused here before a request is made.
TEST_F(CsrFilesTest, ClientcsrCreatePrintsTheTwoPaths) {
  const std::string answer =
      R"({"publicKeyServer":"PS","csrServer":"CS","publicKeyClient":"PC","csrClient":"CC",)"
      R"("fileCsrServer":"/csr/server.csr","fileCsrClient":"/csr/client.csr"})";
  Check({
      {"create", Words({"clientcsr", "create", "key-size=4096"}, kSubject), "POST", kClient, answer,
       R"({"organization":"Tarvex","organizationUnit":"Ops","countryCode":"US","state":"CA","city":"San Jose",)"
       R"("keySizeBits":4096,"dnsNames":[],"hostIps":[]})",
       L("CSR SERVER FILE PATH", "/csr/server.csr") + L("CSR CLIENT FILE PATH", "/csr/client.csr")},
      {"create as json", Words({"clientcsr", "add"}, kSubject), "POST", kClient, answer, "?", answer + "\n", 0,
       {"-output=json"}},
      {"common name not taken", Words({"clientcsr", "create", "common-name=x"}, kSubject), "", "", "", "",
       "Error: ", 1, {}, 200, true},
  });
}

// The rows leave method and path empty because the files are checked before anything is sent. A
// directory is reported like a missing file, and with both files missing the server certificate is
// the one named, so the order of the two checks is part of the expected behaviour.
TEST_F(CsrFilesTest, MissingOrUnreadableFilesSendNothing) {
  const std::string missing = dir() + "/in/nope.crt";
  // This file exists but has mode 0, so it passes an existence check and fails only when it is
  // read, which yields a different message from that of a missing file.
  const std::string locked = InputFile("locked.crt", "-----BEGIN CERTIFICATE-----\n");
  ::chmod(locked.c_str(), 0);
  std::vector<cluster_test::Exchange> rows = {
      {"csr import of a directory", {"csr", "import", "id=1", "certificate-path=" + dir() + "/in"}, "", "", "", "",
       "Error: The file of the certificate does not exit.\n", 1},
      {"csr import of a missing file", {"csr", "import", "id=1", "certificate-path=" + missing}, "", "", "", "",
       "Error: The file of the certificate does not exit.\n", 1},
      {"both missing: the server's message",
       {"clientcsr", "import", "server-certificate-path=" + missing, "client-certificate-path=" + missing}, "", "",
       "", "", "Error: The file of the server certificate does not exit.\n", 1},
      {"client missing",
       {"clientcsr", "import", "server-certificate-path=" + server_.cert, "client-certificate-path=" + missing}, "",
       "", "", "", "Error: The file of the client certificate does not exit.\n", 1},
  };
  // Root can read a file whatever its mode bits say, so the permission row would fail there and is
  // added only for other users.
  if (::geteuid() != 0)
    rows.push_back({"client unreadable",
                    {"clientcsr", "import", "server-certificate-path=" + server_.cert,
                     "client-certificate-path=" + locked},
                    "", "", "", "", "Error: Error: 'Permission denied' while reading the file: " + locked + ".\n", 1});
  Check(rows);
}

}  // namespace
}  // namespace csr_test
