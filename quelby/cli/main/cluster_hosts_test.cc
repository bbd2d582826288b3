// The hosts-file commands of quelby_cli against the stand-in, whose hosts
// list is a versioned document: reads, the read-modify-write of each change,
// the version every write carries, and the refusals that send nothing.
#include <fstream>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::SameText;
using fake_mgmt::Reply;

const std::string kGetPath = std::string(fake_mgmt::kAgentPrefix) + "/cluster/get_hosts_file";
const std::string kUploadPath = std::string(fake_mgmt::kAgentPrefix) + "/cluster/upload_hosts_file";

class ClusterHostsTest : public cli_runner::CliTest {
 protected:
  // The agent's list, guarded by its version; an accepted upload answers
  // with a message of its own.
  void Hosts(const std::string& doc) {
    fake_mgmt::ResourceOptions o;
    o.write_path = kUploadPath;
    o.stored_keys = {"hosts", "version"};
    o.version_key = "version";
    o.write_reply = R"({"message":"Hosts info uploaded."})";
    ASSERT_TRUE(server().Resource(kGetPath, doc, o));
  }
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "cluster");
    return Cli(words, flags);
  }
};

TEST_F(ClusterHostsTest, AddGetDeleteAndTwoClears) {
  Hosts(R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]}],"version":4})");

  CliRun add = Run({"add-etc-hosts", "host-ip=10.0.0.2", "host-domain-name=b.example,b2.example", "description=lab"});
  EXPECT_EQ(add.code, 0) << add.out << add.err;
  EXPECT_EQ(add.out, "Success: Successfully Added new hosts info to the cluster.\n");
  EXPECT_EQ(LastBody("PUT", kUploadPath),
            R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]},)"
            R"({"ip":"10.0.0.2","domainName":["b.example","b2.example"],"description":"lab"}],)"
            R"("validate":true,"version":5})");

  CliRun get = Run({"get-etc-hosts"});
  EXPECT_EQ(get.code, 0);
  EXPECT_TRUE(SameText(get.out,
                       "SERVER IP                     : 10.0.0.1\n"
                       "DOMAIN NAMES                  : a.example\n"
                       "DESCRIPTION                   : \n"
                       "SERVER IP                     : 10.0.0.2\n"
                       "DOMAIN NAMES                  : b.example, b2.example\n"
                       "DESCRIPTION                   : lab\n"));
  CliRun json = Run({"get-etc-hosts"}, {"-output=json"});
  EXPECT_EQ(json.out, R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]},)"
                      R"({"ip":"10.0.0.2","domainName":["b.example","b2.example"],"description":"lab"}],"version":5})"
                      "\n");

  // One name of an address goes; the address keeps its other name (and, as
  // the list helpers keep a description only for an entry added whole, not
  // its description).
  CliRun del = Run({"delete-etc-hosts", "host-domain-name=b.example"});
  EXPECT_EQ(del.code, 0) << del.out;
  EXPECT_EQ(del.out, "Success: Successfully deleted hosts info from cluster.\n");
  EXPECT_EQ(server().ResourceJson(kGetPath),
            R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]},)"
            R"({"ip":"10.0.0.2","domainName":["b2.example"]}],"version":6})");
  EXPECT_NE(LastBody("PUT", kUploadPath).find(R"("validate":false,"version":6})"), std::string::npos);

  CliRun del_ip = Run({"delete-etc-hosts", "host-ip=10.0.0.1"});
  EXPECT_EQ(del_ip.code, 0) << del_ip.out;
  EXPECT_EQ(server().ResourceJson(kGetPath),
            R"({"hosts":[{"ip":"10.0.0.2","domainName":["b2.example"]}],"version":7})");

  for (int v : {8, 9}) {
    CliRun clear = Run({"clear-etc-hosts"});
    EXPECT_EQ(clear.code, 0) << clear.out;
    EXPECT_EQ(clear.out, "Success: Successfully cleared hosts info on cluster.\n");
    EXPECT_EQ(LastBody("PUT", kUploadPath), R"({"hosts":[],"validate":false,"version":)" + std::to_string(v) + "}");
  }
  EXPECT_EQ(Count("GET", kGetPath), 7);
  EXPECT_EQ(Count("PUT", kUploadPath), 5);
}

// Local checks and the list helpers' refusals: printed, nothing uploaded.
TEST_F(ClusterHostsTest, RefusalsSendNothing) {
  Hosts(R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]}],"version":1})");
  struct Case {
    std::vector<std::string> words;
    std::string out;
    int gets;  // fetches made
  } cases[] = {
      {{"add-etc-hosts", "host-ip=10.0.0.1,10.0.0.2", "host-domain-name=x.example"},
       "Error: Can only accept one host IP.\n", 0},
      {{"add-etc-hosts", "host-ip=,,", "host-domain-name=x.example"}, "Error: A host IP is required.\n", 0},
      {{"delete-etc-hosts", "host-ip=10.0.0.9"},
       "Error: Cannot delete host with IP 10.0.0.9. Because it is not an IP stored in hosts info of cluster.\n\n", 1},
      {{"delete-etc-hosts", "host-ip=10.0.0.300"}, "Error: Invalid IP 10.0.0.300\n\n", 1},
      {{"delete-etc-hosts", "host-domain-name=zz.example"},
       "Error: Cannot delete host with name zz.example. Because it is not a hostname stored in hosts info of the "
       "cluster.\n\n",
       1},
  };
  for (auto& c : cases) {
    int before = Count("GET", kGetPath);
    CliRun r = Run(c.words);
    EXPECT_EQ(r.code, 1) << c.words[1];
    EXPECT_EQ(r.out, c.out) << c.words[1];
    EXPECT_EQ(Count("GET", kGetPath) - before, c.gets) << c.words[1];
  }
  // A name that already belongs to another address.
  CliRun taken = Run({"add-etc-hosts", "host-ip=10.0.0.5", "host-domain-name=a.example"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_EQ(taken.out.rfind("Error: ", 0), 0u) << taken.out;
  EXPECT_EQ(Count("PUT", kUploadPath), 0);
  EXPECT_EQ(server().ResourceJson(kGetPath), R"({"hosts":[{"ip":"10.0.0.1","domainName":["a.example"]}],"version":1})");
}

// A list that was never written (version -1) stops every command with one
// message, before anything is uploaded.
TEST_F(ClusterHostsTest, UninitializedListStopsEveryCommand) {
  Hosts(R"({"hosts":null,"version":-1})");
  const std::string want =
      "Error: Hosts info has not been initialized on this cluster. Please wait for a while .\n";
  for (std::vector<std::string> words :
       {std::vector<std::string>{"get-etc-hosts"}, {"clear-etc-hosts"},
        {"add-etc-hosts", "host-ip=10.0.0.2", "host-domain-name=b.example"}, {"delete-etc-hosts", "host-ip=10.0.0.1"}}) {
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1) << words[0];
    EXPECT_EQ(r.out, want) << words[0];
  }
  CliRun j = Run({"get-etc-hosts"}, {"-output=json"});
  EXPECT_EQ(j.out, "{\"Error\":\"Hosts info has not been initialized on this cluster. Please wait for a while .\"}\n");
  EXPECT_EQ(Count("PUT", kUploadPath), 0);
}

// Another writer got in between the read and the write: the agent refuses
// the stale version and the refusal is printed.
TEST_F(ClusterHostsTest, StaleWriteIsRefusedAndReported) {
  Hosts(R"({"hosts":[],"version":4})");
  server().Script("GET", kGetPath, {Reply::Json(200, R"({"hosts":[],"version":3})")});
  CliRun r = Run({"clear-etc-hosts"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Error: Version conflict: the write carries version 4, the next version is 5.\n");
  EXPECT_EQ(server().ResourceJson(kGetPath), R"({"hosts":[],"version":4})");
}

TEST_F(ClusterHostsTest, UploadOfALocalFile) {
  Hosts(R"({"hosts":[{"ip":"10.0.0.1","domainName":["old.example"]}],"version":2})");
  std::string path = dir() + "/hosts";
  std::ofstream(path) << "# lab hosts\n10.0.0.7   seven.example seven\n\n10.0.0.8 eight.example # the eighth\n";
  CliRun r = Run({"upload-etc-hosts", "file-path=" + path});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The agent's own message, and the file's list in place of the old one.
  EXPECT_EQ(r.out, "Success: Hosts info uploaded.\n");
  std::string body = LastBody("PUT", kUploadPath);
  EXPECT_NE(body.find(R"({"ip":"10.0.0.7","domainName":["seven.example","seven"]})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("ip":"10.0.0.8","domainName":["eight.example"])"), std::string::npos) << body;
  EXPECT_EQ(body.find("old.example"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("validate":true,"version":3})"), std::string::npos) << body;

  // A file that cannot be read or parsed: the error, and nothing is fetched.
  int gets = Count("GET", kGetPath);
  std::ofstream(path, std::ios::trunc) << "10.0.0.300 bad.example\n";
  CliRun bad = Run({"upload-etc-hosts", "file-path=" + path});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out.rfind("Error: ", 0), 0u) << bad.out;
  CliRun missing = Run({"upload-etc-hosts", "file-path=" + dir() + "/none"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(Count("GET", kGetPath), gets);
  EXPECT_EQ(Count("PUT", kUploadPath), 1);
}

}  // namespace
