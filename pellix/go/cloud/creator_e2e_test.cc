// The creator driving the real quelby_cli against the stand-in management
// service on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "testing/base/scoped_temp_dir.h"
#include "testing/creator/creator_fixture.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace {

using fake_mgmt::Reply;
using testing_creator::Lines;

constexpr char kCreatePath[] = "/quelbyservices/api/v1/pellix/cluster/cloud_create";
constexpr char kStatusPath[] = "/quelbyservices/api/v1/pellix/cluster/status";
constexpr char kPassword[] = "Cluster-pw-7";

class CreatorE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("creator_e2e");
    dir_ = tmp_dir_->path();
    std::filesystem::create_directory(dir_ + "/logs");
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    fake_mgmt::Account a;
    a.password = kPassword;
    server_.AddAccount(a);
  }
  void TearDown() override { tmp_dir_.reset(); }

  std::vector<std::string> Env() const {
    return {"QUELBY_CLI_REAL=" + testing_creator::BuildDir() + "/bin/quelby_cli",
            "QUELBY_CLI_PORT=" + std::to_string(server_.port()),
            "QUELBY_CLI_LOG_DIR=" + dir_ + "/logs", "TMPDIR=" + dir_, "SSL_CERT_FILE="};
  }
  std::string Wrapper() const {
    return testing_creator::SourceDir() + "/testing/creator/quelby_cli_on_port.sh";
  }

  // Whether the quelby_cli of this tree knows the cluster entity.
  bool HasClusterCommands() {
    auto r = testing_creator::RunProgram(
        Wrapper(),
        {"--output=prettyjson", "--username=admin", "--skip_password_prompt=true",
         std::string("--password=") + kPassword, "cluster", "status"},
        Env());
    server_.ClearRequests();
    return r.out.find("Unsupported entity command") == std::string::npos;
  }

  testing_creator::RunResult Run(const std::vector<std::string>& extra = {}) {
    const std::string port = std::to_string(server_.port());
    std::vector<std::string> flags = {
        "-cluster_name=c1", "-node_ips=127.0.0.1", "-subnet_gateway=10.1.0.1",
        "-subnet_mask=255.255.255.0", "-dns_server=10.1.0.2", "-ntp_servers=ntp1,ntp2",
        "-domain_name=example.com", "-host_name=c1.example.com", "-cluster_size=large",
        "-apps_subnet=192.168.0.0", "-apps_subnet_mask=255.255.0.0",
        "-cluster_password=" + std::string(kPassword),
        "-quelby_cli_file_path=" + Wrapper(),
        "-node_reachable_port=" + port, "-wait_node_reachable_timeout_seconds=0",
        "-issue_retry_interval=5ms", "-cluster_status_poll_interval=5ms",
        "-issue_quelby_cli_timeout_minutes=1", "-wait_cluster_creation_timeout_minutes=1",
        "-logtostderr"};
    flags.insert(flags.end(), extra.begin(), extra.end());
    auto r = testing_creator::RunProgram(
        testing_creator::BuildDir() + "/bin/tarvex_cloud_cluster_creator", flags, Env());
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    return r;
  }

  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  fake_mgmt::FakeMgmtServer server_;
};

TEST_F(CreatorE2eTest, CreatesAndWaitsForSync) {
  ASSERT_TRUE(HasClusterCommands()) << "this tree's quelby_cli has no cluster entity";
  server_.On("POST", kCreatePath, [](const fake_mgmt::RecordedRequest&) {
    return Reply::Json(200, R"({"clusterId": 7, "clusterName": "c1", "message": "accepted"})");
  });
  server_.Script("GET", kStatusPath,
                 {Reply::Json(200, R"({"clusterName": "c1", "isServiceStateSynced": false})"),
                  Reply::Json(503, R"({"message": "not ready"})")});
  server_.On("GET", kStatusPath, [](const fake_mgmt::RecordedRequest&) {
    return Reply::Json(200, R"({"clusterId": 7, "clusterName": "c1", "isServiceStateSynced": true})");
  });
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Cluster creation completed.");
  EXPECT_EQ(server_.Count("POST", kCreatePath), 1);
  EXPECT_EQ(server_.Count("GET", kStatusPath), 3);
  for (const auto& req : server_.Requests()) {
    if (req.path != kCreatePath) continue;
    auto body = nlohmann::json::parse(req.body);
    EXPECT_EQ(body.value("clusterName", ""), "c1");
    EXPECT_EQ(body["nodeIps"], nlohmann::json::array({"127.0.0.1"}));
    EXPECT_EQ(body["ntpServers"], nlohmann::json::array({"ntp1", "ntp2"}));
    EXPECT_EQ(body.value("clusterSize", ""), "large");
    EXPECT_EQ(body.value("appsSubnet", ""), "192.168.0.0");
    EXPECT_EQ(body.value("appsSubnetMask", ""), "255.255.0.0");
    EXPECT_EQ(body.value("metadataFaultTolerance", -1), 1);
  }
}

TEST_F(CreatorE2eTest, RefusedCreateEndsWith13) {
  ASSERT_TRUE(HasClusterCommands()) << "this tree's quelby_cli has no cluster entity";
  server_.On("POST", kCreatePath, [](const fake_mgmt::RecordedRequest&) {
    return Reply::Error(500, "cluster already exists");
  });
  auto r = Run({"-issue_quelby_cli_timeout_minutes=0"});
  EXPECT_EQ(r.exit_code, 13) << r.out << r.err;
  auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Node 127.0.0.1 is not reachable");
  EXPECT_GE(server_.Count("POST", "/login"), 1);  // the creator's login flags were taken
  EXPECT_EQ(server_.Count("POST", kCreatePath), 1);
  EXPECT_EQ(server_.Count("GET", kStatusPath), 0);
  // The CLI's own error text reaches the creator's output.
  EXPECT_NE(r.out.find("with the error: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cluster already exists"), std::string::npos) << r.out;
}

// Flags the create command cannot do without are refused before anything
// runs: usage, exit 13, no request.
TEST_F(CreatorE2eTest, RequiredFlagLeftEmpty) {
  struct Case {
    std::string flag, message;
  } cases[] = {
      {"-ntp_servers=", "NTP servers must be specified."},
      {"-cluster_name=", "Cluster name must be specified."},
  };
  for (const Case& c : cases) {
    auto r = Run({c.flag});
    EXPECT_EQ(r.exit_code, 13) << c.flag << ": " << r.out << r.err;
    auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << c.flag;
    EXPECT_EQ(lines.front(), c.message) << c.flag;
    EXPECT_EQ(lines.back(), "    -apps_subnet_mask=255.255.0.0") << c.flag;
    EXPECT_TRUE(server_.Requests().empty()) << c.flag;
  }
}

}  // namespace
