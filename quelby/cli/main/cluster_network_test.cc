// quelby_cli's cluster subnet, NTP, proxy, DNS and domain-name commands
// against the stand-in service: each change fetches the record, changes only
// what the command gives and sends it back whole; secrets never show.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

namespace fs = std::filesystem;
using cli_runner::CliRun;
using cli_runner::SameJson;
using cli_runner::SameText;
using fake_mgmt::Reply;

constexpr char kSubnetsPath[] = "/quelbyservices/api/v1/clusterSubnets";
constexpr char kNtpPath[] = "/quelbyservices/api/v1/ntpServers";
constexpr char kNtpSyncPath[] = "/quelbyservices/api/v1/pellix/cluster/ntp_sync";
constexpr char kProxiesPath[] = "/quelbyservices/api/v1/proxyServers";
constexpr char kClusterPath[] = "/quelbyservices/api/v1/public/cluster";

class ClusterNetworkTest : public cli_runner::CliTest {
 protected:
  // Every file the program wrote in the test's directory (logs, history,
  // audit), joined.
  std::string WrittenFiles() {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir()))
      if (e.is_regular_file()) all += cli_runner::ReadFile(e.path().string());
    return all;
  }
};

TEST_F(ClusterNetworkTest, SubnetsPrintedAndUpdatedInPlaceOrAppended) {
  ASSERT_TRUE(server().Resource(kSubnetsPath,
                                R"([{"id":1,"ip":"10.1.0.0","netmaskBits":16,"component":"rindle","description":"apps"},)"
                                R"({"id":2,"ip":"192.168.5.0","netmaskIp4":"255.255.255.0"}])"));
  CliRun list = Cli({"cluster", "get-subnets"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(SameText(list.out,
                       "SUBNET ID                     : 1\n"
                       "SUBNET IP                     : 10.1.0.0\n"
                       "SUBNET MASK BITS              : 16\n"
                       "SUBNET MASK                   : 255.255.0.0\n"
                       "SERVICE NAME                  : rindle\n"
                       "DESCRIPTION                   : apps\n"
                       "\n"
                       "SUBNET ID                     : 2\n"
                       "SUBNET IP                     : 192.168.5.0\n"
                       "SUBNET MASK IPV4              : 255.255.255.0\n"
                       "\n"));

  // In place: the dotted mask replaces the bits.
  CliRun edit = Cli({"cluster", "update-subnet", "subnet-id=1", "subnet-ip=10.2.0.0", "subnet-mask-ip4=255.255.0.0",
                     "desc=moved"});
  EXPECT_EQ(edit.code, 0) << edit.err;
  // No id: always a new subnet, even for an address already there.
  CliRun add = Cli({"cluster", "update-subnet", "subnet-ip=192.168.5.0", "subnet-mask-bits=24"});
  EXPECT_EQ(add.code, 0) << add.err;
  // An id that matches nothing: a new subnet with that id.
  CliRun other = Cli({"cluster", "update-subnet", "subnet-id=9", "subnet-ip=172.16.0.0", "subnet-mask-bits=12",
                      "service-name=calvex"});
  EXPECT_EQ(other.code, 0) << other.err;
  EXPECT_TRUE(SameText(other.out.substr(other.out.rfind("SUBNET ID                     : 9")),
                       "SUBNET ID                     : 9\n"
                       "SUBNET IP                     : 172.16.0.0\n"
                       "SUBNET MASK BITS              : 12\n"
                       "SUBNET MASK                   : 255.240.0.0\n"
                       "SERVICE NAME                  : calvex\n"
                       "\n"));

  CliRun json = Cli({"cluster", "get-subnets"}, {"-output=json"});
  EXPECT_EQ(json.out,
            R"([{"id":1,"ip":"10.2.0.0","netmaskIp4":"255.255.0.0","description":"moved","component":"rindle"},)"
            R"({"id":2,"ip":"192.168.5.0","netmaskIp4":"255.255.255.0"},{"ip":"192.168.5.0","netmaskBits":24},)"
            R"({"id":9,"ip":"172.16.0.0","netmaskBits":12,"component":"calvex"}])"
            "\n");
  EXPECT_EQ(Count("PUT", kSubnetsPath), 3);
}

TEST_F(ClusterNetworkTest, SubnetRefusals) {
  ASSERT_TRUE(server().Resource(kSubnetsPath, "[]"));
  CliRun both = Cli({"cluster", "update-subnet", "subnet-ip=10.0.0.0", "subnet-mask-bits=8",
                     "subnet-mask-ip4=255.0.0.0"});
  EXPECT_EQ(both.code, 1);
  CliRun wide = Cli({"cluster", "update-subnet", "subnet-ip=10.0.0.0", "subnet-mask-bits=4294967320"});
  EXPECT_EQ(wide.code, 1);
  EXPECT_EQ(wide.out, "Error: Invalid subnet mask bits 4294967320.\n");
  EXPECT_EQ(Count("PUT", kSubnetsPath), 0);
}

TEST_F(ClusterNetworkTest, NtpServersUpdate) {
  const std::string current =
      R"({"ntpServers":["old.pool"],"ntpServerAuthInfo":[{"ntpServerAuthKeyId":5,"ntpServerAuthKeyValue":"OLDKEY",)"
      R"("ntpServer":"old.pool"}],"ntpAuthenticationEnabled":true})";
  struct Case {
    std::vector<std::string> params;
    std::string sent;  // empty: refused with err
    std::string err;
  } cases[] = {
      // Repeats dropped; authentication off when not given; the keys kept.
      {{"ntp-servers=a.pool,a.pool,b.pool"},
       R"({"ntpServers":["a.pool","b.pool"],"ntpServerAuthInfo":[{"ntpServerAuthKeyId":5,)"
       R"("ntpServerAuthKeyValue":"OLDKEY","ntpServer":"old.pool"}]})",
       ""},
      // One key per server, as given.
      {{"ntp-servers=a.pool,a.pool,b.pool", "ntp-auth-key-ids=1,2,3", "ntp-auth-keys=K1,K2,K3", "ntp-auth-enable=true"},
       R"({"ntpServers":["a.pool","b.pool"],"ntpServerAuthInfo":[)"
       R"({"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"K1","ntpServer":"a.pool"},)"
       R"({"ntpServerAuthKeyId":2,"ntpServerAuthKeyValue":"K2","ntpServer":"a.pool"},)"
       R"({"ntpServerAuthKeyId":3,"ntpServerAuthKeyValue":"K3","ntpServer":"b.pool"}],"ntpAuthenticationEnabled":true})",
       ""},
      {{"ntp-servers=a.pool,b.pool", "ntp-auth-key-ids=1", "ntp-auth-keys=K1,K2", "ntp-auth-enable=true"}, "",
       "Error: Missing key ID or key value for some server(s).\n"},
      {{"ntp-servers=a.pool", "ntp-auth-keys=K1"}, "", "Error: Missing key ID or key value for some server(s).\n"},
  };
  for (const auto& c : cases) {
    server().ClearRequests();
    server().Script("GET", kNtpPath, {Reply::Json(200, current)});
    server().Script("PUT", kNtpPath, {Reply::Json(200, current)});
    std::vector<std::string> words = {"cluster", "update-ntp-servers"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    if (c.sent.empty()) {
      EXPECT_EQ(r.code, 1) << c.params[0];
      EXPECT_EQ(r.out, c.err);
      EXPECT_EQ(Count("PUT", kNtpPath), 0);
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(SameText(r.out, "NTP SERVERS                   : old.pool\n"));
      EXPECT_TRUE(SameJson(LastBody("PUT", kNtpPath), c.sent)) << c.params.size();
    }
  }
}

TEST_F(ClusterNetworkTest, NtpReadAndSync) {
  server().Script("GET", kNtpPath,
                  {Reply::Json(200, R"({"ntpServers":["a.pool","b.pool"],"ntpServerAuthInfo":[{"ntpServerAuthKeyId":5,)"
                                    R"("ntpServerAuthKeyValue":"OLDKEY","ntpServer":"a.pool"}]})")});
  CliRun json = Cli({"cluster", "get-ntp-servers"}, {"-output=json"});
  EXPECT_EQ(json.code, 0) << json.err;
  // The key's value is left out.
  EXPECT_EQ(json.out,
            R"({"ntpServers":["a.pool","b.pool"],"ntpServerAuthInfo":[{"ntpServerAuthKeyId":5,"ntpServer":"a.pool"}]})"
            "\n");
  server().Script("POST", kNtpSyncPath, {Reply::Json(200, R"("done")"), Reply::Error(500, "no servers")});
  CliRun sync = Cli({"cluster", "sync-ntp"});
  EXPECT_EQ(sync.code, 0) << sync.err;
  EXPECT_EQ(sync.out, "Success: NTP server sync successful.\n");
  EXPECT_EQ(LastBody("POST", kNtpSyncPath), R"("")");
  CliRun failed = Cli({"cluster", "sync-ntp"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: no servers\n");
}

TEST_F(ClusterNetworkTest, ProxyServers) {
  const std::string proxies =
      R"([{"name":"corp","address":"10.0.0.5","port":3128,"username":"u1","password":"OLDPROXYPW","type":"all",)"
      R"("services":[1],"schemes":["http"],"isDisabled":false},{"name":"other","address":"10.0.0.6","port":80}])";
  server().On("GET", kProxiesPath, [&](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, proxies); });
  server().On("PUT", std::string(kProxiesPath) + "/corp",
              [](const fake_mgmt::RecordedRequest& r) { return Reply::Json(200, r.body); });
  CliRun list = Cli({"cluster", "get-proxy-servers"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(SameText(list.out,
                       "PROXY NAME                    : corp\n"
                       "PROXY SERVER                  : 10.0.0.5\n"
                       "PROXY PORT                    : 3128\n"
                       "PROXY USERNAME                : u1\n"
                       "PROXY TYPE                    : all\n"
                       "PROXY SCHEMES                 : http\n"
                       "\n"
                       "PROXY NAME                    : other\n"
                       "PROXY SERVER                  : 10.0.0.6\n"
                       "PROXY PORT                    : 80\n"
                       "PROXY USERNAME                : \n"
                       "PROXY TYPE                    : \n"
                       "PROXY SCHEMES                 : -\n"
                       "\n"));
  CliRun json = Cli({"cluster", "get-proxy-servers"}, {"-output=json"});
  EXPECT_EQ(json.out.find("OLDPROXYPW"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("username":"u1")"), std::string::npos) << json.out;

  // Only name, address and port: user and password kept, schemes back to
  // their default.
  CliRun edit = Cli({"cluster", "update-proxy-server", "name=corp", "address=10.0.0.7", "port=8080"});
  EXPECT_EQ(edit.code, 0) << edit.err;
  EXPECT_TRUE(SameJson(LastBody("PUT", std::string(kProxiesPath) + "/corp"),
                       R"({"name":"corp","address":"10.0.0.7","port":8080,"username":"u1","password":"OLDPROXYPW",)"
                       R"("type":"all","services":["kManagement"],"schemes":["http","https"],"isDisabled":false})"));
  EXPECT_TRUE(SameText(edit.out,
                       "PROXY NAME                    : corp\n"
                       "PROXY SERVER                  : 10.0.0.7\n"
                       "PROXY PORT                    : 8080\n"
                       "PROXY USERNAME                : u1\n"
                       "PROXY TYPE                    : all\n"
                       "PROXY SCHEMES                 : http, https\n"
                       "\n"));

  // A name that escaping would change never reaches a path.
  for (const char* name : {"a/b", "a b", "..%2f", "x?y=1"}) {
    server().ClearRequests();
    CliRun bad = Cli({"cluster", "update-proxy-server", std::string("name=") + name, "address=1.2.3.4", "port=1"});
    EXPECT_EQ(bad.code, 1) << name;
    EXPECT_EQ(bad.out, std::string("Error: Invalid proxy server name: ") + name + "\n");
    for (const auto& r : ApiRequests()) EXPECT_EQ(r.method, "GET") << r.path;
  }

  server().Script("DELETE", std::string(kProxiesPath) + "/corp", {Reply::Json(200, "{}")});
  CliRun rm = Cli({"cluster", "remove-proxy-server", "name=corp"});
  EXPECT_EQ(rm.code, 0) << rm.err;
  EXPECT_EQ(rm.out, "Success: Deletion of the Proxy Server is successful.\n");
}

// A new proxy's password and NTP keys reach the service, and nothing else:
// no output, no log, no history, no audit record.
TEST_F(ClusterNetworkTest, PlantedSecretsStayOutOfOutputAndLogs) {
  server().On("GET", kProxiesPath, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, "[]"); });
  server().On("PUT", std::string(kProxiesPath) + "/edge",
              [](const fake_mgmt::RecordedRequest& r) { return Reply::Json(200, r.body); });
  ASSERT_TRUE(server().Resource(kNtpPath, "{}"));
  std::string seen;
  for (const char* format : {"default", "json", "prettyjson"}) {
    CliRun p = Cli({"cluster", "update-proxy-server", "name=edge", "address=10.9.9.9", "port=3128", "username=ops",
                    "password=PlantedProxyPw7"},
                   {std::string("-output=") + format, "-v=4"});
    EXPECT_EQ(p.code, 0) << p.err;
    CliRun n = Cli({"cluster", "update-ntp-servers", "ntp-servers=a.pool,b.pool", "ntp-auth-key-ids=11,12",
                    "ntp-auth-keys=PlantedNtpKeyA,PlantedNtpKeyB", "ntp-auth-enable=true"},
                   {std::string("-output=") + format, "-v=4"});
    EXPECT_EQ(n.code, 0) << n.err;
    CliRun g = Cli({"cluster", "get-ntp-servers"}, {std::string("-output=") + format, "-v=4"});
    seen += p.out + p.err + n.out + n.err + g.out + g.err;
  }
  // They did reach the service.
  EXPECT_NE(LastBody("PUT", std::string(kProxiesPath) + "/edge").find("PlantedProxyPw7"), std::string::npos);
  EXPECT_NE(LastBody("PUT", kNtpPath).find("PlantedNtpKeyB"), std::string::npos);
  seen += WrittenFiles();
  EXPECT_FALSE(seen.empty());
  for (const char* secret : {"PlantedProxyPw7", "PlantedNtpKeyA", "PlantedNtpKeyB"})
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
}

TEST_F(ClusterNetworkTest, DnsServersAndDomainNames) {
  const std::string cluster =
      R"({"id":42,"name":"c1","clusterSoftwareVersion":"7.0","dnsServerIps":["10.0.0.2"],)"
      R"("domainNames":["corp.example"],"reverseTunnelEnabled":true})";
  ASSERT_TRUE(server().Resource(kClusterPath, cluster));
  CliRun dns = Cli({"cluster", "get-dns-server"});
  EXPECT_EQ(dns.code, 0) << dns.err;
  EXPECT_TRUE(SameText(dns.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER NAME                  : c1\n"
                       "DNS SERVERS                   : 10.0.0.2\n"));
  CliRun domains = Cli({"cluster", "get-domain-names"});
  EXPECT_TRUE(SameText(domains.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER NAME                  : c1\n"
                       "DOMAIN NAMES                  : corp.example\n"));

  // One text, split and de-duplicated; every other field sent back.
  CliRun edit = Cli({"cluster", "update-dns-servers", "dns-server-ips=8.8.8.8,1.1.1.1,8.8.8.8"});
  EXPECT_EQ(edit.code, 0) << edit.err;
  EXPECT_TRUE(SameJson(LastBody("PUT", kClusterPath),
                       R"({"id":42,"name":"c1","clusterSoftwareVersion":"7.0","dnsServerIps":["8.8.8.8","1.1.1.1"],)"
                       R"("domainNames":["corp.example"],"reverseTunnelEnabled":true})"));
  EXPECT_TRUE(SameText(edit.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER NAME                  : c1\n"
                       "DNS SERVERS                   : 8.8.8.8, 1.1.1.1\n"));
  CliRun names = Cli({"cluster", "update-domain-names", "domain-names=b.example,a.example,b.example"});
  EXPECT_EQ(names.code, 0) << names.err;
  EXPECT_TRUE(SameText(names.out,
                       "CLUSTER ID                    : 42\n"
                       "CLUSTER NAME                  : c1\n"
                       "DOMAIN NAMES                  : b.example, a.example\n"));
  // No names: the list is sent empty (left out of the body).
  CliRun cleared = Cli({"cluster", "update-domain-names"});
  EXPECT_EQ(cleared.code, 0) << cleared.err;
  EXPECT_EQ(cli_runner::JsonOf(LastBody("PUT", kClusterPath)).count("domainNames"), 0u);

  // DNS servers kept per subnet: the node-group hint.
  CliRun reset = Cli({"cluster", "update-dns-servers", "dns-server-ips=\"\""});
  EXPECT_EQ(reset.code, 0) << reset.err;
  CliRun hint = Cli({"cluster", "get-dns-server"});
  EXPECT_EQ(hint.code, 1);
  EXPECT_EQ(hint.out,
            "Error: Cluster level DNS query is not supported in multiple subnets cluster environment. Please use "
            "node-group list instead.\n\n");
}

}  // namespace
