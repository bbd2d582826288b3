// The drop setting on a running zentor_server: flipped through /flagz (POST),
// it cuts the server's coordination service off (a GetMaster call over
// SunRPC gets no answer and ends by its own time-out) while its HTTP pages
// still answer; cleared, the same connection is answered again. A server
// stops cleanly while it drops calls. Outside test mode the setting changes
// nothing.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/qa/test_port_allocator.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kCallTimeoutMsecs = 1500;

// A client of one server's coordination service over SunRPC; every call on
// the same connection.
class ServiceClient {
 public:
  explicit ServiceClient(uint16_t port)
      : ed_(std::make_shared<thread::EventDriver>(1, "drop_rpcs_test")),
        client_(std::make_shared<net::ProtoRpcClient>(net::ProtoRpcClientRepository::SunRpcTransportCreator(
            ed_, net::TcpEndpoint(net::Ip6Address(in6addr_any), 0),
            net::TcpEndpoint(net::Ip6Address(in6addr_loopback), port)))),
        service_(client_.get()) {}
  ~ServiceClient() {
    client_.reset();
    ed_->Shutdown();
  }

  struct Outcome {
    net::ProtoRpcStatus::Type status = net::ProtoRpcStatus::kNoError;
    int32_t master_port = 0;
    milliseconds took{0};
  };
  Outcome GetMaster() {
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_request()->SetTimeoutMsecs(kCallTimeoutMsecs);
    stub::GetMasterArg arg;
    arg.set_previous_incarnation_id(-1);
    stub::GetMasterResult result;
    std::promise<void> done;
    const auto start = steady_clock::now();
    service_.GetMaster(rpc.get(), &arg, &result, google::protobuf::NewCallback(&done, &std::promise<void>::set_value));
    Outcome o;
    // Its own time-out ends it (and ProtoRpc's re-sends, if any).
    if (done.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "GetMaster never ended";
      return o;
    }
    o.took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    o.status = rpc->response().Status();
    if (o.status == net::ProtoRpcStatus::kNoError) o.master_port = result.port();
    return o;
  }

 private:
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<net::ProtoRpcClient> client_;
  stub::RpcService_Stub service_;
};

class DropRpcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  }

  // A lone master on the file log whose /flagz may be set by POST.
  std::unique_ptr<ServerProcess> StartServer(const std::string& name, std::vector<std::string> flags) {
    ServerProcess::Options o;
    o.binary = ProgramPath("zentor_server");
    o.dir = dir_.Path(name);
    o.port = qa::TestPortAllocator::NextPort();
    o.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=::1", "--http_server_enable_state_changing_pages"};
    o.extra_flags.insert(o.extra_flags.end(), flags.begin(), flags.end());
    auto s = std::make_unique<ServerProcess>(o);
    EXPECT_TRUE(s->Start()) << s->output();
    return s;
  }

  static std::string Url(const ServerProcess& s, const std::string& path) {
    return "http://[::1]:" + std::to_string(s.port()) + path;
  }

  ::tarvex::testing::ScopedTempDir dir_{"zentor_server_drop_rpcs"};
};

TEST_F(DropRpcsTest, TheSettingCutsTheServiceOffAndHttpKeepsWorking) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("curl")) << "curl (Debian curl) is needed";
  auto in_test_mode = StartServer("test_mode", {});
  auto not_in_test_mode = StartServer("not_test_mode", {"--zentor_in_test_mode=false"});
  ASSERT_FALSE(HasFailure());
  ServiceClient test_mode_client(in_test_mode->port());
  ServiceClient plain_client(not_in_test_mode->port());

  // The ready line comes before mastership: wait until each one answers.
  for (auto [server, client] : {std::pair{in_test_mode.get(), &test_mode_client},
                                std::pair{not_in_test_mode.get(), &plain_client}}) {
    const auto end = steady_clock::now() + std::chrono::seconds(20);
    while (client->GetMaster().master_port != server->port() && steady_clock::now() < end) {
      server->Pump(milliseconds(200));
    }
    ASSERT_EQ(client->GetMaster().master_port, server->port()) << "no master in 20 s:\n" << server->output();
  }

  struct Row {
    const char* what;
    ServerProcess* server;
    ServiceClient* client;
    const char* set;  // the value POSTed to /flagz
    bool answered;
  };
  const Row rows[] = {
      {"dropped in test mode", in_test_mode.get(), &test_mode_client, "true", false},
      {"cleared: answered again on the same connection", in_test_mode.get(), &test_mode_client, "false", true},
      {"outside test mode the setting does nothing", not_in_test_mode.get(), &plain_client, "true", true},
      // Stopped below while calls are dropped (its own client's among them).
      {"dropped again", in_test_mode.get(), &test_mode_client, "true", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CurlReply set = Curl("POST", Url(*r.server, std::string("/flagz?zentor_test_drop_all_rpcs=") + r.set));
    ASSERT_EQ(set.code, 200) << set.body;
    EXPECT_NE(set.body.find("zentor_test_drop_all_rpcs set to " + std::string(r.set)), std::string::npos) << set.body;
    const ServiceClient::Outcome o = r.client->GetMaster();
    if (r.answered) {
      EXPECT_EQ(o.status, net::ProtoRpcStatus::kNoError);
      EXPECT_EQ(o.master_port, r.server->port());
    } else {
      EXPECT_EQ(o.status, net::ProtoRpcStatus::kTimeout);
      EXPECT_GE(o.took, milliseconds(kCallTimeoutMsecs));
    }
    // HTTP answers whatever the setting.
    const CurlReply summary = Curl("GET", Url(*r.server, "/"));
    EXPECT_EQ(summary.code, 200) << summary.body;
    EXPECT_NE(summary.body.find("Zentor Node Id: 1"), std::string::npos) << summary.body;
    r.server->Pump(milliseconds(10));
  }
  EXPECT_TRUE(in_test_mode->Stop()) << in_test_mode->output();
  EXPECT_TRUE(not_in_test_mode->Stop()) << not_in_test_mode->output();
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
