// Client construction and parameters: the default master endpoint, the
// ports, the hang time, the validator map, the one-client rule.
#include "zentor/client/client.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "configs/node_config.h"
#include "open_util/misc/testing/fake_runner.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor::client {
namespace {

using misc::testing::FakeRunner;

class ClientConstructionTest : public ::testing::Test {
 protected:
  void SetUp() override { FLAGS_zentor_client_disable_crash_signal = true; }
  void TearDown() override {
    FLAGS_zentor_cluster_endpt_ip = "";
    FLAGS_zentor_port = 0;
    FLAGS_zentor_session_timeout_ms = 30000;
    FLAGS_zentor_client_cluster_config_validation_disabled = false;
  }

  // A client whose stubs are never used: the creator records the endpoint
  // of every stub asked for.
  std::unique_ptr<Client> Make(const ClientInterface::Params& params) {
    Client::Environment env;
    env.component = runner_;
    env.callback_runner = runner_;
    env.clock = [r = runner_.get()] { return r->now_usecs(); };
    env.stub_creator = [this](std::shared_ptr<const net::TcpEndpoint> endpoint,
                              std::shared_ptr<Client::StubContext>) {
      endpoints_.push_back(endpoint ? endpoint->ToString() : "");
      return std::shared_ptr<Client::StubInterface>();
    };
    return std::make_unique<Client>(params, false, env);
  }

  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::vector<std::string> endpoints_;
};

TEST_F(ClientConstructionTest, DefaultMasterEndpoint) {
  struct Row {
    std::string flag_ip;
    std::string params_ip;
    int32_t port_flag;
    std::string expected;
  } rows[] = {
      {"", "", 0, "[::1]:22222"},
      {"", "10.0.0.7", 0, "10.0.0.7:22222"},
      {"10.0.0.9", "10.0.0.7", 0, "10.0.0.9:22222"},
      {"", "", 4000, "[::1]:4000"},
  };
  for (const Row& row : rows) {
    FLAGS_zentor_cluster_endpt_ip = row.flag_ip;
    FLAGS_zentor_port = row.port_flag;
    ClientInterface::Params params;
    if (!row.params_ip.empty()) params.endpoint_ip = std::make_shared<net::Ip6Address>(row.params_ip);
    endpoints_.clear();
    auto client = Make(params);
    ASSERT_EQ(endpoints_.size(), 1u);
    EXPECT_EQ(endpoints_[0], row.expected) << row.flag_ip << " " << row.params_ip;
  }
}

TEST_F(ClientConstructionTest, ForcedEndpointIsTheDefault) {
  ClientInterface::Params params;
  params.force_master_endpoint =
      std::make_shared<const net::TcpEndpoint>(net::Ip6Address("10.1.1.1"), 5555);
  auto client = Make(params);
  ASSERT_EQ(endpoints_.size(), 1u);
  EXPECT_EQ(endpoints_[0], "10.1.1.1:5555");
}

TEST_F(ClientConstructionTest, HangTime) {
  for (auto [timeout_ms, hang_secs] : {std::pair<int64_t, int64_t>{30000, 45}, {500, 1}, {2000, 3}}) {
    FLAGS_zentor_session_timeout_ms = timeout_ms;
    auto client = Make(ClientInterface::Params());
    EXPECT_EQ(client->hang_time_secs(), hang_secs) << timeout_ms;
  }
}

TEST_F(ClientConstructionTest, ValidatorOfTheClusterConfigurationKey) {
  EXPECT_EQ(Make(ClientInterface::Params())->ValidatedKeys(),
            std::vector<std::string>{"cluster_config"});
  FLAGS_zentor_client_cluster_config_validation_disabled = true;
  EXPECT_TRUE(Make(ClientInterface::Params())->ValidatedKeys().empty());
}

TEST_F(ClientConstructionTest, InstanceCount) {
  auto a = Make(ClientInterface::Params());
  auto b = Make(ClientInterface::Params());
  EXPECT_EQ(Client::InstanceCount(), 2);
  b.reset();
  EXPECT_EQ(Client::InstanceCount(), 1);
}

// The program's own service-identity files when both exist under the
// node's base path, else the node certificates.
TEST_F(ClientConstructionTest, ServiceIdentityFilesOrNodeCertificates) {
  ::tarvex::testing::ScopedTempDir dir("client_identity");
  const std::string config = dir.Path("node_config.txt");
  std::ofstream(config) << "spire_service_identity_base_path: \"" << dir.path() << "\"\n";
  gflags::FlagSaver saver;
  FLAGS_testing_read_node_config_from_path = config;
  const std::string own = dir.path() + "/prog";
  const struct {
    const char* name;
    bool use_spire;
    std::vector<std::string> files;  // made under <base>/prog
    std::string dir, cert, key;
  } rows[] = {
      {"spire off", false, {"svid.pem", "svid_key.pem"}, FLAGS_zentor_grpc_credentials_dir,
       "server.crt", "server.key"},
      {"both identity files", true, {"svid.pem", "svid_key.pem"}, own, "svid.pem", "svid_key.pem"},
      {"no key file", true, {"svid.pem"}, FLAGS_zentor_grpc_credentials_dir, "server.crt",
       "server.key"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(own);
    std::filesystem::create_directories(own);
    for (const std::string& f : r.files) std::ofstream(own + "/" + f) << "pem";
    FLAGS_zentor_use_spire_service_identity = r.use_spire;
    auto client = Make(ClientInterface::Params());
    client->InitServiceIdentityFilePaths("prog");
    EXPECT_EQ(client->credentials_dir(), r.dir);
    EXPECT_EQ(client->cert_file_name(), r.cert);
    EXPECT_EQ(client->key_file_name(), r.key);
  }
}

using ClientConstructionDeathTest = ClientConstructionTest;

TEST_F(ClientConstructionDeathTest, RefusedConstructions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ClientInterface::Params no_port;
  no_port.node_config_proto->set_zentor_port(0);
  EXPECT_DEATH(Make(no_port), "zentor_server_port_");
  ClientInterface::Params override_id;
  override_id.override_session_id = 7;
  EXPECT_DEATH(Make(override_id), "override_session_id == -1");
  ClientInterface::Params no_config;
  no_config.node_config_proto = nullptr;
  EXPECT_DEATH(Make(no_config), "params.node_config_proto");
  FLAGS_zentor_client_disable_crash_signal = false;
  EXPECT_DEATH(
      {
        auto a = Make(ClientInterface::Params());
        auto b = Make(ClientInterface::Params());
      },
      "Only one zentor client allowed per process");
}

TEST(ClientParamsTest, GetParamsForEndpoint) {
  ClientInterface::Params params = ClientInterface::GetParamsForEndpoint("10.2.3.4:1234");
  ASSERT_TRUE(params.endpoint_ip);
  EXPECT_EQ(params.endpoint_ip->IpAddrStr(false), "10.2.3.4");
  EXPECT_EQ(params.node_config_proto->zentor_port(), 1234);
  EXPECT_EQ(params.node_config_proto->cluster_config_key(), "cluster_config");

  params = ClientInterface::GetParamsForEndpoint("");
  ASSERT_TRUE(params.endpoint_ip);
  EXPECT_EQ(params.endpoint_ip->IpAddrStr(false), "127.0.0.1");
  EXPECT_EQ(params.node_config_proto->zentor_port(), 22222);

  FLAGS_zentor_endpt = "";
  params = ClientInterface::GetParamsForEndpoint("");
  EXPECT_FALSE(params.endpoint_ip);
  FLAGS_zentor_endpt = "127.0.0.1";
}

TEST(ClientParamsDeathTest, BadEndpoints) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ClientInterface::GetParamsForEndpoint("10.2.3.4:port"), "Invalid input port");
  EXPECT_DEATH(ClientInterface::GetParamsForEndpoint("10.2.3.4:70000"), "Invalid input 70000");
  EXPECT_DEATH(ClientInterface::GetParamsForEndpoint("no-such-host.invalid:5"),
               "Unable to resolve no-such-host.invalid for endpoint no-such-host.invalid:5");
}

}  // namespace
}  // namespace tarvex::zentor::client
