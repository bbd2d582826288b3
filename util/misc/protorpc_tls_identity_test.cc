// The SunRPC ProtoRpc transports on the process's real identity: their TLS
// transports get the node's files and are reloaded when the key is renewed.

#include "util/misc/protorpc_tls_identity.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/fake_tls_transports.h"
#include "open_util/net/tls_transport_hooks.h"

DECLARE_string(ssl_credentials_dir);
DECLARE_bool(use_spire_service_identity);

namespace tarvex::util::misc {
namespace {

// At namespace scope because the override below is a lambda turned into a plain function pointer,
// which cannot capture.
uint16_t g_port = 0;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Renewal as the rotation does it: the new file renamed over the old one.
void Replace(const std::string& path, const std::string& text) {
  // A rename within one directory is atomic, so a reader finds either the whole old key or the
  // whole new one.
  Write(path + ".new", text);
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

template <typename Pred>
bool WaitFor(Pred pred) {
  // Polls every 2 ms and gives up after 10 s; the steady clock is not moved by changes of the
  // system time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ProtoRpcTlsIdentity, TransportsUseAndReloadTheNodeIdentity) {
  // mkdtemp() writes the chosen name into this array, so it cannot be a string literal.
  char tmpl[] = "/tmp/protorpc_tls_identity.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  Write(dir + "/server.key", "key-1");
  Write(dir + "/server.crt", "cert-1");
  Write(dir + "/ca.crt", "ca-1");
  FLAGS_ssl_credentials_dir = dir;
  FLAGS_use_spire_service_identity = false;

  auto ed = std::make_shared<thread::EventDriver>(2, "tls_identity");
  auto sunrpc_server = std::make_shared<net::SunRpcServer>(ed, 0, 1, net::SunRpcServer::Params());
  sunrpc_server->StartListening();
  g_port = sunrpc_server->listen_port();
  // Selects only this server's port. Zero is ruled out because g_port is zero until the server
  // listens.
  net::TlsTransportHooks::InstallShouldOverride(+[](uint16_t p) { return p != 0 && p == g_port; });
  {
    net::testing::FakeTlsModule tls;
    // Installed before the transports are built, as their trust chains are checked right after
    // construction.
    InstallIdentityForProtoRpcTransports();
    auto server = std::make_unique<net::ServerProtoRpcTransportSunRpc>(sunrpc_server);
    auto client = std::make_unique<net::ClientProtoRpcTransportSunRpc>(
        std::make_shared<net::SunRpcClient>(ed, net::Ip6Address("127.0.0.1"), g_port,
                                            net::SunRpcClient::Params()));
    auto listener = tls.listeners().at(0);
    auto tls_client = tls.clients().at(0);
    ASSERT_TRUE(listener->chain());
    EXPECT_EQ(listener->chain()->pem_root_certs, "ca-1");
    EXPECT_EQ(listener->chain()->filepath_to_watch, dir + "/server.key");
    EXPECT_EQ(tls_client->chain()->pem_key_cert_pairs.at(0).private_key, "key-1");

    // The key is the watched file, so the new CA text is written first; a reload set off by the
    // key then finds both.
    Write(dir + "/ca.crt", "ca-2");
    Replace(dir + "/server.key", "key-2");
    ASSERT_TRUE(WaitFor([&] { return listener->reloads >= 1 && tls_client->reloads >= 1; }));
    EXPECT_EQ(listener->chain()->pem_root_certs, "ca-2");
    EXPECT_EQ(tls_client->chain()->pem_key_cert_pairs.at(0).private_key, "key-2");
    // The transports go before the block ends and destroys the fake TLS module.
    client.reset();
    server.reset();
  }
  // The hook is global and would otherwise outlast this test.
  net::TlsTransportHooks::InstallShouldOverride(nullptr);
  sunrpc_server->Stop();
  ed->Shutdown();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvex::util::misc
