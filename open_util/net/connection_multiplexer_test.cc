/*
 * Runs HTTP and SunRPC servers behind one ConnectionMultiplexer on loopback and judges by what a
 * client socket gets back (an answer, a close or silence) what became of its connection. Clients
 * connect to mux.port(), which the system picks because port 0 is asked for. Servers and
 * multiplexer live in an inner block, so they go out of scope while the event driver still runs,
 * and the driver is shut down last. Flags and the TLS hook are process-wide, so tests that change
 * them put them back.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

#include <gflags/gflags.h>

#include <gtest/gtest.h>

#include "open_util/net/connection_multiplexer.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/testing/fake_tls_transports.h"
#include "open_util/net/testing/http_test_util.h"
#include "open_util/net/testing/rpc_test_program.h"
#include "open_util/net/tls_transport_hooks.h"

DECLARE_int32(connection_multiplexer_first_bytes_timeout_msecs);
DECLARE_int32(connection_multiplexer_max_pending_connections);
DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

using namespace ::tarvex::net::testing;
using ::tarvex::net::testing::FakeTlsModule;

TEST(ConnectionMultiplexerTest, OnePortServesHttpAndSunRpc) {
  auto ed = std::make_shared<thread::EventDriver>(4, "mux_test");
  {
    auto http = std::make_shared<HttpServer>(ed, 0, 1, HttpServer::Params());
    http->RegisterHandler("/hello", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "hi");
    }, "hello");
    auto sunrpc = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
    sunrpc->RegisterService(kTestProg, kTestVers, [](SunRpc::Ptr rpc) {
      AddArgs a;
      auto args = rpc->request()->Args();
      auto xdr = args->MakeParserXDR();
      xdr_add_args(xdr.get(), &a);
      int32_t sum = a.a + a.b;
      rpc->SendResponse(rpc->MakeSuccessReply(reinterpret_cast<xdrproc_t>(xdr_int), &sum));
    });
    ConnectionMultiplexer mux(ed, 0, http, sunrpc);
    ASSERT_NE(mux.port(), 0);
    EXPECT_EQ(ConnectionMultiplexer::GetListenPortForSunrpcServer(sunrpc.get()), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(mux.port());
    EXPECT_EQ(RunCommand("curl -s --max-time 10 " + url + "/hello"), "hi");

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(mux.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With RPC_ANYSOCK the library opens and connects the socket itself and closes it in
    // clnt_destroy. The port in addr is not 0, so no portmapper is asked.
    int sock = RPC_ANYSOCK;
    CLIENT* clnt = clnttcp_create(&addr, kTestProg, kTestVers, &sock, 0, 0);
    ASSERT_NE(clnt, nullptr);
    const timeval kTimeout{10, 0};
    AddArgs args{1, 2};
    int32_t sum = 0;
    EXPECT_EQ(clnt_call(clnt, kProcAdd, reinterpret_cast<xdrproc_t>(xdr_add_args),
                        reinterpret_cast<caddr_t>(&args), reinterpret_cast<xdrproc_t>(xdr_int),
                        reinterpret_cast<caddr_t>(&sum), kTimeout),
              RPC_SUCCESS);
    EXPECT_EQ(sum, 3);
    clnt_destroy(clnt);

    // Fewer than four bytes before the peer closes: the socket is closed.
    int raw = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(write(raw, "GE", 2), 2);
    // Ends only the sending side: the multiplexer meets the end of the stream after two of the
    // four bytes, while this socket can still read and so notice the close.
    shutdown(raw, SHUT_WR);
    pollfd p{raw, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char c;
    // Closed with the two bytes unread, so the peer may see a reset.
    EXPECT_LE(read(raw, &c, 1), 0);
    close(raw);
  }
  ed->Shutdown();
}

TEST(ConnectionMultiplexerTest, SilentAndSurplusWaitingConnectionsAreClosed) {
  gflags::FlagSaver saver;
  FLAGS_connection_multiplexer_first_bytes_timeout_msecs = 300;
  FLAGS_connection_multiplexer_max_pending_connections = 5;
  auto ed = std::make_shared<thread::EventDriver>(2, "mux_limits");
  {
    auto http = std::make_shared<HttpServer>(ed, 0, 1, HttpServer::Params());
    http->RegisterHandler("/hello", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "hi");
    }, "hello");
    auto sunrpc = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
    ConnectionMultiplexer mux(ed, 0, http, sunrpc);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(mux.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ten silent peers: past the five that may wait, the oldest go at once;
    // the rest after the time-out.
    std::vector<int> silent;
    // Connection 5 pushes out 0, 6 pushes out 1, and so on up to 9 pushing out 4; 5 to 9 stay and
    // run into the 300 ms limit. connect can succeed before the multiplexer accepts, since the
    // kernel completes the handshake for a listening socket.
    for (int i = 0; i < 10; ++i) {
      silent.push_back(socket(AF_INET, SOCK_STREAM, 0));
      ASSERT_EQ(connect(silent.back(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // Oldest first, so the displaced peers come before the timed-out ones. poll also reports a
    // close or a reset as ready, and read then gives 0 or -1.
    for (int fd : silent) {
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1);
      char c;
      EXPECT_LE(read(fd, &c, 1), 0);
      close(fd);
    }
    // Each poll alone would allow 5 seconds, so the whole loop gets a tighter bound, ten times the
    // 300 ms time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const std::string url = "http://127.0.0.1:" + std::to_string(mux.port());
    EXPECT_EQ(RunCommand("curl -s --max-time 10 " + url + "/hello"), "hi");
  }
  ed->Shutdown();
}

// The first word of "GET " (0x47455420) is a SunRPC fragment mark up to the
// message size limit and goes to the HTTP server only above it.
TEST(ConnectionMultiplexerTest, FirstWordAboveTheMessageLimitIsHttp) {
  gflags::FlagSaver saver;
  auto ed = std::make_shared<thread::EventDriver>(2, "mux_limit");
  {
    auto http = std::make_shared<HttpServer>(ed, 0, 1, HttpServer::Params());
    http->RegisterHandler("/hello", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "hi");
    }, "hello");
    auto sunrpc = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
    ConnectionMultiplexer mux(ed, 0, http, sunrpc);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(mux.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 0x47455420 is 1195725856. With a limit of 1195725855 the word is too large for a fragment
    // length, so it counts as HTTP; with a limit equal to it, it is still a legal length and the
    // connection goes to the SunRPC server. The top bit is clear, so the value also fits the int32
    // flag.
    const struct {
      int32_t limit;
      bool http;
    } cases[] = {{0x47455420 - 1, true}, {0x47455420, false}};
    for (const auto& c : cases) {
      // The multiplexer is already running, so the case needs the limit to be read when a
      // connection is sorted, not kept from construction.
      FLAGS_sunrpc_max_message_size = c.limit;
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
      const std::string req = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
      ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
      pollfd p{fd, POLLIN, 0};
      char buf[64] = {};
      // The second case expects silence and has to wait it out, hence 1 second instead of 10. A
      // close without data also counts as unanswered, because read then gives 0. The last byte of
      // the zeroed buffer is left alone, so buf stays null-terminated.
      const bool answered = poll(&p, 1, c.http ? 10000 : 1000) == 1 && read(fd, buf, sizeof(buf) - 1) > 0;
      EXPECT_EQ(answered, c.http) << c.limit << ": " << buf;
      if (c.http) { EXPECT_EQ(std::string(buf).substr(0, 12), "HTTP/1.1 200") << buf; }
      close(fd);
    }
  }
  ed->Shutdown();
}

// What the TLS selection was asked.
std::atomic<int> asked_port{-1};

TEST(ConnectionMultiplexerTest, PortMovedToTlsStartsTheProtoRpcListener) {
  auto ed = std::make_shared<thread::EventDriver>(2, "mux_tls_test");
  {
    auto http = std::make_shared<HttpServer>(ed, 0, 1, HttpServer::Params());
    auto sunrpc = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
    auto other = std::make_shared<SunRpcServer>(ed, 0, 1, SunRpcServer::Params());
    // The hook says yes for every port and has no captures, so it passes out the port it was asked
    // about through the file-level asked_port.
    TlsTransportHooks::InstallShouldOverride([](uint16_t port) {
      asked_port.store(port);
      return true;
    });
    FakeTlsModule tls;
    // Built before the multiplexer listens: no listener yet.
    ServerProtoRpcTransportSunRpc transport(sunrpc);
    EXPECT_TRUE(tls.listeners().empty());
    {
      // The constructor asks the hook about the port it got, records that port for its SunRPC
      // server and starts the listener of the transport made earlier, so the checks below need no
      // waiting.
      ConnectionMultiplexer mux(ed, 0, http, sunrpc);
      EXPECT_EQ(asked_port.load(), mux.port());
      EXPECT_EQ(ConnectionMultiplexer::GetListenPortForSunrpcServer(sunrpc.get()), mux.port());
      EXPECT_EQ(ConnectionMultiplexer::GetListenPortForSunrpcServer(other.get()), 0);
      ASSERT_EQ(tls.listeners().size(), 1u);
      EXPECT_EQ(tls.listeners()[0]->ListenPort(), mux.port() + 2);  // its gRPC port
      transport.MaybeInitializeGrpcOverride(mux.port());  // a second start does nothing
      EXPECT_EQ(tls.listeners().size(), 1u);
    }
    // The record ends with the multiplexer's scope; the lookup must not return the port of one
    // that is gone.
    EXPECT_EQ(ConnectionMultiplexer::GetListenPortForSunrpcServer(sunrpc.get()), 0);
    TlsTransportHooks::InstallShouldOverride(nullptr);
    // Without the override nothing is recorded or started.
    ServerProtoRpcTransportSunRpc other_transport(other);
    ConnectionMultiplexer mux(ed, 0, http, other);
    EXPECT_EQ(ConnectionMultiplexer::GetListenPortForSunrpcServer(other.get()), 0);
    EXPECT_EQ(tls.listeners().size(), 1u);
  }
  ed->Shutdown();
}

}  // namespace
}  // namespace tarvex::net
