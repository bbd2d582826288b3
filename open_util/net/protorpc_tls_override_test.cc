// Ports that move to TLS: the whitelist of APIs that stay on SunRPC, the
// client's choice of transport and the server's split-port filter, with
// fake TLS transports installed through the hooks.

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_native_sunrpc_whitelist.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/net/tls_transport_hooks.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::net {
namespace {

using test::EchoArg;
using test::EchoRet;

std::string WriteTemp(const std::string& text) {
  static const ::tarvex::testing::ScopedTempDir dir("protorpc_whitelist");
  static int files = 0;
  const std::string path = dir.Path("whitelist." + std::to_string(++files));
  std::ofstream(path) << text;
  return path;
}

TEST(NativeSunrpcWhitelistTest, Rows) {
  const std::string path = WriteTemp(R"(
    port_vec { server_port: 100 svc_vec { svc_full_name: "a.S" method_name_vec: "M1" } }
    port_vec { server_port: 100 svc_vec { svc_full_name: "a.S" method_name_vec: "M2" } }
    port_vec { server_port: 200 svc_vec { svc_full_name: "a.S" all_methods: true method_name_vec: "M1" } }
    port_vec { server_port: 300 svc_vec { svc_full_name: "nodot" all_methods: true } }
  )");
  NativeSunrpcWhitelist w(path);
  struct Row {
    const char* svc;
    const char* method;
    uint16_t port;
    bool forced;
  } rows[] = {
      {"a.S", "M1", 100, true},  {"a.S", "M2", 100, true},   {"a.S", "M3", 100, false},
      {"a.S", "Any", 200, true}, {"a.S", "M1", 999, false},  {"b.S", "M1", 100, false},
      {"nodot", "X", 300, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(w.ShouldForceSunRpcForPerformance(r.svc, r.method, r.port), r.forced)
        << r.svc << "." << r.method << "@" << r.port;
  }
  NativeSunrpcWhitelist missing("/nonexistent/whitelist.txt");
  EXPECT_FALSE(missing.ShouldForceSunRpcForPerformance("a.S", "M1", 100));
  const std::string bad_path = WriteTemp("port_vec { svc_vec { } }");
  NativeSunrpcWhitelist unparsable(bad_path);
  EXPECT_FALSE(unparsable.ShouldForceSunRpcForPerformance("a.S", "M1", 100));
  unlink(bad_path.c_str());

  AllowedSunrpcFilterForSplitPort empty(100, &missing);
  EXPECT_TRUE(empty.IsApiAllowed("tarvex.vantor.stub.RpcService", "Anything"));
  EXPECT_FALSE(empty.IsApiAllowed("a.S", "M1"));
  AllowedSunrpcFilterForSplitPort filter(100, &w);
  EXPECT_TRUE(filter.IsApiAllowed("a.S", "M2"));
  EXPECT_FALSE(filter.IsApiAllowed("a.S", "M3"));
  unlink(path.c_str());
}

uint16_t g_override_port = 0;
bool OverridePort(uint16_t port) { return port != 0 && port == g_override_port; }

class EchoImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController*, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    r->set_text(a->text());
    done->Run();
  }
  void Once(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    Echo(c, a, r, done);
  }
};

// Stands for a TLS client transport: answers every call with an error that
// names it.
class FakeTlsClient : public ProtoRpcClient::Transport {
 public:
  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "fake-tls"; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr, int, bool, ProtoRpcClient::DoneCb done,
                   ProtoRpcClient::TraceCb, const std::string&, const std::string&) override {
    done(ProtoRpcStatus::kTransportError, "sent over fake tls", nullptr, nullptr);
  }
};

class FakeTlsListener : public ProtoRpcServer::Transport {
 public:
  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return 0; }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler) override { ++registrations; }
  int registrations = 0;
};

std::pair<ProtoRpcStatus::Type, std::string> Call(ProtoRpcClient* client, const char* method) {
  EchoArg arg;
  arg.set_text("t");
  EchoRet ret;
  auto call = ProtoRpc::CreatePtr(false);
  std::promise<void> done;
  client->CallMethod(test::EchoService::descriptor()->FindMethodByName(method), call.get(), &arg,
                     &ret, google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
  done.get_future().wait();
  return {call->response().Status(), call->response().ErrorDetail()};
}

TEST(ProtoRpcTlsOverrideTest, WhitelistedApisStayOnSunRpc) {
  auto ed = std::make_shared<thread::EventDriver>(2, "tls_override");
  auto sunrpc_server = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
  sunrpc_server->StartListening();
  const uint16_t port = sunrpc_server->listen_port();
  FLAGS_protorpc_api_whitelist_for_native_sunrpc_file_path = WriteTemp(
      "port_vec { server_port: " + std::to_string(port) +
      " svc_vec { svc_full_name: \"tarvex.net.test.EchoService\" method_name_vec: \"Echo\" } }");
  TlsTransportHooks::InstallShouldOverride(&OverridePort);
  auto listener = std::make_shared<FakeTlsListener>();
  ProtoRpcTlsHooks::InstallServerFactory([listener](SunRpcServer*, uint16_t) { return listener; });
  ProtoRpcTlsHooks::InstallClientFactory([](const SunRpcClient&, uint16_t) {
    return std::vector<std::shared_ptr<ProtoRpcClient::Transport>>{std::make_shared<FakeTlsClient>()};
  });
  g_override_port = port;

  auto transport = std::make_shared<ServerProtoRpcTransportSunRpc>(sunrpc_server);
  ASSERT_TRUE(transport->filter());
  auto server = std::make_shared<ProtoRpcServer>(transport);
  server->ExportService(std::make_shared<EchoImpl>());
  EXPECT_EQ(listener->registrations, 1);
  transport->MaybeInitializeGrpcOverride(port);  // a second start does nothing
  EXPECT_EQ(listener->registrations, 1);

  auto sunrpc_client = std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port,
                                                      SunRpcClient::Params());
  auto client_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(sunrpc_client);
  EXPECT_FALSE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Echo"));
  EXPECT_TRUE(client_transport->IsTransportSecure("tarvex.net.test.EchoService", "Once"));
  ProtoRpcClient client(client_transport);
  EXPECT_EQ(Call(&client, "Echo").first, ProtoRpcStatus::kNoError);
  EXPECT_EQ(Call(&client, "Once"), std::make_pair(ProtoRpcStatus::kTransportError,
                                                  std::string("sent over fake tls")));

  // A client that does not know of the move sends everything over SunRPC;
  // the split-port filter refuses what is not whitelisted.
  g_override_port = 0;
  auto plain_transport = std::make_shared<ClientProtoRpcTransportSunRpc>(
      std::make_shared<SunRpcClient>(ed, Ip6Address("127.0.0.1"), port, SunRpcClient::Params()));
  EXPECT_FALSE(plain_transport->IsTransportSecure("tarvex.net.test.EchoService", "Once"));
  ProtoRpcClient plain(plain_transport);
  EXPECT_EQ(Call(&plain, "Echo").first, ProtoRpcStatus::kNoError);
  EXPECT_EQ(Call(&plain, "Once"), std::make_pair(ProtoRpcStatus::kTransportError,
                                                 std::string("Unexpected api on transport.")));
  server.reset();
  transport.reset();
  sunrpc_server->Stop();
  TlsTransportHooks::InstallShouldOverride(nullptr);
  ProtoRpcTlsHooks::InstallServerFactory(nullptr);
  ProtoRpcTlsHooks::InstallClientFactory(nullptr);
  unlink(FLAGS_protorpc_api_whitelist_for_native_sunrpc_file_path.c_str());
}

}  // namespace
}  // namespace tarvex::net
