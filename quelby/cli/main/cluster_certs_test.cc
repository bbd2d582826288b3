// The web-server certificate, source certificates and SSH keys of the
// cluster through quelby_cli against the stand-in service.
#include <ctime>
#include <regex>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

const std::string kWebServer = V1Public("/certificates/webServer");
const std::string kGlobal = V1Public("/certificates/global");
const std::string kCluster = V1Public("/cluster");
const std::string kRotate = Agent("/cluster/ssh_key_upgrade");

// A distinctive marker in place of a private key. Searching output, error stream and logs for it
// shows whether the key got through.
constexpr char kPlantedKey[] = "PLANTED-SSL-KEY-7Q2";

class ClusterCertsTest : public ExchangeTest {};

// The service's answers contain the private key in this test, so its absence from the output has
// to come from the program and not from the data.
TEST_F(ClusterCertsTest, WebServerCertificateWithoutItsKey) {
  const std::string answer = std::string(R"({"certificate":"-----CERT-----","privateKey":")") + kPlantedKey +
                             R"(","lastUpdateTimeMsecs":1700000000000})";
  // The time arrives in milliseconds: 1700000000000 is 1700000000 seconds after the epoch, which
  // is 14 November 2023, 22:13:20 UTC.
  const std::string text =
      "CLUSTER SSL CERTIFICATE       : -----CERT-----\n"
      "LAST UPDATED TIME             : Tuesday, 14-Nov-23 22:13:20 UTC\n";
  // A row may end after the expected output. Where more follows, it is the exit code, the extra
  // flags and the HTTP status of the reply, as in the refused delete with 1, no flags and 404.
  Check({
      {"list", {"cluster", "list-ssl-cert-details"}, "GET", kWebServer, answer, "", text},
      {"list as json", {"cluster", "ls-ssl-cert"}, "GET", kWebServer, answer, "",
       "{\"certificate\":\"-----CERT-----\",\"lastUpdateTimeMsecs\":1700000000000}\n", 0, {"-output=json"}},
      {"delete", {"cluster", "delete-ssl-certificate"}, "DELETE", kWebServer, "{}", "",
       "Success: Deletion of the SSL certificate from the Cluster is successful.\n"},
      {"delete refused", {"cluster", "rm-ssl-cert"}, "DELETE", kWebServer, "no certificate", "",
       "Error: no certificate\n", 1, {}, 404},
  });

  // The files' whole contents are sent; the answer is printed without the key.
  const std::string cert = InputFile("cert.pem", "-----CERT-----\nline 2\n");
  const std::string key = InputFile("key.pem", std::string(kPlantedKey) + "\n");
  // Sends the request's own JSON back, private key included, with an update time added. A program
  // that printed the reply as received would therefore show the marker in the checks below.
  server().On("PUT", kWebServer, [](const fake_mgmt::RecordedRequest& r) {
    nlohmann::json j = nlohmann::json::parse(r.body);
    j["lastUpdateTimeMsecs"] = 1700000000000;
    return Reply::Json(200, j.dump());
  });
  for (const char* format : {"-output=default", "-output=json", "-output=prettyjson"}) {
    CliRun r = Cli({"cluster", "update-ssl-certificate", "ssl-certificate=" + cert, "ssl-cert-private-key=" + key},
                   {format});
    EXPECT_EQ(r.code, 0) << r.err;
    // The certificate must appear, so that a run with empty output cannot pass the check for the
    // missing key.
    EXPECT_NE(r.out.find("-----CERT-----"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kPlantedKey), std::string::npos) << format << ": " << r.out;
    EXPECT_EQ(r.err.find(kPlantedKey), std::string::npos);
  }
  // Both values keep their line breaks, including the last one: the file contents are sent
  // untrimmed.
  EXPECT_EQ(JsonOf(LastBody("PUT", kWebServer)),
            nlohmann::json({{"certificate", "-----CERT-----\nline 2\n"}, {"privateKey", std::string(kPlantedKey) + "\n"}}));
  // Checked after all runs, so it covers the logs of the list, delete and update commands
  // together.
  EXPECT_EQ(Logs().find(kPlantedKey), std::string::npos);
}

// The two rows differ in whether host credentials are given. With them, the user name and password
// are sent with the host; without them, both keys are left out and the output tells the user to
// copy the certificate over.
TEST_F(ClusterCertsTest, SourceCertificateNameTimeAndHost) {
  struct Case {
    std::vector<std::string> params;
    nlohmann::json host;
    std::string message;
  } cases[] = {
      {{"host-uname=root", "host-passwd=PLANTED-HOST-PW"},
       {{"serverName", "h1"}, {"userName", "root"}, {"password", "PLANTED-HOST-PW"}, {"target", "/etc/certs"}},
       ""},
      {{},
       {{"serverName", "h1"}, {"target", "/etc/certs"}},
       "It has been locally deployed at the given path.\nPlease copy it over to your machine safely.\n"},
  };
  for (const Case& c : cases) {
    server().Script("POST", kGlobal, {Reply::Json(200, "{}")});
    std::vector<std::string> words = {"cluster", "generate-source-certificate", "cert-name=web", "cert-validity=30",
                                      "host-name=h1", "host-target=/etc/certs"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    // The program appends the current Unix time to the certificate name. Taking the clock before
    // the run and again after it gives a range the suffix must fall in, since the exact second
    // cannot be known.
    const int64_t before = std::time(nullptr);
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.err;
    nlohmann::json sent = JsonOf(LastBody("POST", kGlobal));
    const std::string name = sent["certFileName"];
    std::smatch m;
    // regex_match needs the whole name to fit, so anything before "web_" or after the digits
    // fails. The assertion stops the test here because the next lines read the captured digits.
    ASSERT_TRUE(std::regex_match(name, m, std::regex("web_([0-9]+)"))) << name;
    EXPECT_GE(std::stoll(m[1]), before);
    EXPECT_LE(std::stoll(m[1]), std::time(nullptr));
    // The parameter "30" is sent as a number, not as text.
    EXPECT_EQ(sent["validDays"], 30);
    // The one host becomes a list with one entry. The comparison is exact, so an empty userName or
    // password in the second row would fail it.
    EXPECT_EQ(sent["hostsInfoList"], nlohmann::json::array({c.host}));
    EXPECT_FALSE(sent.contains("type"));
    EXPECT_TRUE(SameText(r.out, "Success: Certificate \"" + name + "\" generation and deployment successful.\n" +
                                    c.message + "\n"));
  }
  // The password has to reach the service in the request, which the host comparison above
  // confirms, but it must not be logged.
  EXPECT_EQ(Logs().find("PLANTED-HOST-PW"), std::string::npos);
}

// The second record has nothing but a name: lines for missing fields are left out instead of being
// printed empty. Several host addresses are printed in brackets with a space between them.
TEST_F(ClusterCertsTest, SourceCertificatesListed) {
  Check({{"list",
          {"cluster", "list-source-certificates"},
          "GET",
          kGlobal,
          R"({"certificateList":[{"certFileName":"web_1","hostIps":["10.0.0.1","10.0.0.2"],"expiryDate":"2030-01-01"},)"
          R"({"certFileName":"bare"}]})",
          "",
          "CERTIFIFCATE NAME             : web_1\n"
          "TARGET HOST                   : [10.0.0.1 10.0.0.2]\n"
          "CERTIFICATE EXPIRY            : 2030-01-01\n"
          "\n"
          "CERTIFIFCATE NAME             : bare\n"
          "\n"}});
}

// The fields besides the keys are there to show that a key change sends them back unaltered. The
// stored key ends with a line break, which matters when keys are compared for removal.
constexpr char kClusterJson[] =
    R"({"id":42,"name":"c1","authorizedSshPublicKeys":["ssh-rsa AAA one\n"],"enableActiveMonitoring":true,)"
    R"("domainNames":["lan"]})";

// All steps work on one stored record, so each expected list follows from the steps before it and
// the order cannot be changed freely.
TEST_F(ClusterCertsTest, SshKeysAddedAndRemovedOnTheClusterRecord) {
  ASSERT_TRUE(server().Resource(kCluster, kClusterJson));
  const std::string one = InputFile("one.pub", "ssh-rsa AAA one\n");
  const std::string two = InputFile("two.pub", "ssh-rsa BBB two\n");
  const std::string unterminated = InputFile("one-no-eol.pub", "ssh-rsa AAA one");
  const std::string empty = InputFile("empty.pub", "");
  auto keys = [&] { return JsonOf(server().ResourceJson(kCluster))["authorizedSshPublicKeys"]; };
  auto run = [&](const std::string& op, const std::string& file) {
    CliRun r = Cli({"cluster", op, "ssh-key-file-path=" + file});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  };

  // Each key brings its own line break and the printer adds two more, which gives the three in a
  // row.
  EXPECT_TRUE(SameText(run("add-ssh-keys", two),
                       "PUBLIC SSH KEY                : ssh-rsa AAA one\n\n\n"
                       "PUBLIC SSH KEY                : ssh-rsa BBB two\n\n\n"
                       "\n"));
  EXPECT_EQ(keys(), nlohmann::json({"ssh-rsa AAA one\n", "ssh-rsa BBB two\n"}));
  // Every other field goes back as fetched.
  nlohmann::json sent = JsonOf(server().ResourceJson(kCluster));
  // The key list is the one field meant to differ, so it is taken out of both records before the
  // rest is compared.
  sent.erase("authorizedSshPublicKeys");
  nlohmann::json fetched = JsonOf(kClusterJson);
  fetched.erase("authorizedSshPublicKeys");
  EXPECT_EQ(sent, fetched);

  // Adding does not look for duplicates: the same file a second time gives a second copy.
  run("add-ssh-keys", two);
  EXPECT_EQ(keys(), nlohmann::json({"ssh-rsa AAA one\n", "ssh-rsa BBB two\n", "ssh-rsa BBB two\n"}));
  run("remove-ssh-keys", two);  // both copies
  EXPECT_EQ(keys(), nlohmann::json({"ssh-rsa AAA one\n"}));
  // An empty file adds no entry, not even an empty one.
  run("add-ssh-keys", empty);
  EXPECT_EQ(keys(), nlohmann::json({"ssh-rsa AAA one\n"}));
  run("remove-ssh-keys", unterminated);  // the line break is part of the key
  EXPECT_EQ(keys(), nlohmann::json({"ssh-rsa AAA one\n"}));
  run("remove-ssh-keys", one);  // the last key: one empty text, not an empty list
  EXPECT_EQ(keys(), nlohmann::json({""}));
  // Three adds and three removals make six. The empty add and the removal that matched nothing are
  // among them, so a run that leaves the list as it was still writes the record.
  EXPECT_EQ(Count("PUT", kCluster), 6);

  EXPECT_TRUE(SameText(Cli({"cluster", "ls-ssh-keys"}).out, "PUBLIC SSH KEY                : \n\n\n"));
}

// A key change sends the whole cluster record, built from the fetched one. If the fetch fails
// there is nothing to build on, so the command has to stop before the PUT.
TEST_F(ClusterCertsTest, AFailedFetchSendsNoKeyChange) {
  const std::string two = InputFile("two.pub", "ssh-rsa BBB two\n");
  for (const char* op : {"add-ssh-keys", "remove-ssh-keys"}) {
    // One scripted failure per run, since each operation makes its own fetch.
    server().Script("GET", kCluster, {Reply::Error(500, "cluster unavailable")});
    CliRun r = Cli({"cluster", op, "ssh-key-file-path=" + two});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(SameText(r.out, "Error: cluster unavailable\n"));
  }
  EXPECT_EQ(Count("PUT", kCluster), 0);
}

// The rotation is started by a GET, and the text in a good reply is ignored in favour of a fixed
// message. On a refusal the service's text is printed, with exit code 1.
TEST_F(ClusterCertsTest, KeyRotationPrintsItsOwnMessage) {
  Check({
      {"rotate", {"cluster", "rotate-ssh-key"}, "GET", kRotate, R"({"message":"agent text"})", "",
       "Success: Ssh key rotation has been initiated.\n\n"},
      {"refused", {"cluster", "rotate-ssh-key"}, "GET", kRotate, "operation in progress", "",
       "Error: operation in progress\n", 1, {}, 409},
  });
}

}  // namespace
}  // namespace cluster_test
