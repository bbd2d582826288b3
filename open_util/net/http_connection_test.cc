/*
 * Checks the socket options a connection sets and how its read half parses start lines and header
 * lines. The option test needs a real TCP pair, while the parsing tests pass -1 as the descriptor
 * and hand bytes to Feed, so they use no socket.
 */
#include "open_util/net/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

DECLARE_int32(http_connection_send_buffer_size);

namespace tarvex::net {
namespace {

using Reason = HttpConnection::TerminateReason;

// A connected loopback TCP pair; the first descriptor goes to the connection.
std::pair<int, int> LoopbackPair() {
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back for
  // connect. The connection completes in the listen queue before accept is called, which lets one
  // thread play both ends.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof(addr);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const int server = accept(listener, nullptr, nullptr);
  close(listener);
  return {server, client};
}

int IntOption(int fd, int level, int name) {
  // Stays -1 when getsockopt fails, so a failed call does not pass for an option that is off.
  int v = -1;
  socklen_t len = sizeof(v);
  getsockopt(fd, level, name, &v, &len);
  return v;
}

TEST(HttpConnectionTest, SocketOptions) {
  // Flags are global to the process, so the old value is put back for the other tests.
  const int saved = FLAGS_http_connection_send_buffer_size;
  FLAGS_http_connection_send_buffer_size = 65536;
  auto [fd, peer] = LoopbackPair();
  {
    // conn owns fd and closes it at the end of this block; the test closes only the peer.
    HttpConnection conn(fd, nullptr, true);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    // Asked for half; the kernel doubles it.
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), 65536);
  }
  close(peer);
  FLAGS_http_connection_send_buffer_size = saved;
}

struct StartLineCase {
  bool is_server;
  const char* bytes;
  Reason::Type reason;
};

TEST(HttpConnectionTest, StartLines) {
  const StartLineCase cases[] = {
      {true, "GET / HTTP/1.1\r\n\r\n", Reason::kLive},
      {true, "get / HTTP/1.1\r\n\r\n", Reason::kUnsupportedOperation},
      {true, "GET /\r\n\r\n", Reason::kProtocolError},
      {true, "GET / HTTP/\r\n\r\n", Reason::kUnsupportedOperation},
      {true, "GET  / HTTP/1.1\r\n\r\n", Reason::kUnsupportedOperation},  // empty target field
      {false, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Reason::kLive},
      {false, "HTTP/1.1 200\r\n\r\n", Reason::kProtocolError},
      {false, "HTTP/1.1 200 \r\n\r\n", Reason::kProtocolError},
      {false, "HTTP/2 200 OK\r\n\r\n", Reason::kUnsupportedOperation},
      {false, "HTTX/1.1 200 OK\r\n\r\n", Reason::kUnsupportedOperation},
      {false, "HTTP/1.1 -1 OK\r\n\r\n", Reason::kProtocolError},
  };
  for (const StartLineCase& c : cases) {
    HttpConnection conn(-1, nullptr, c.is_server);
    // A response with no exchange waiting ends in kProtocolError, which would hide the result the
    // case is after.
    if (!c.is_server) conn.read_state()->QueuePendingRequest(HttpRpc::CreatePtr(false, 0));
    const auto rpcs = conn.read_state()->Feed(c.bytes);
    EXPECT_EQ(conn.terminate_reason(), c.reason) << c.bytes;
    // A case that stays live yields its one message, a failed one yields none.
    EXPECT_EQ(rpcs.size(), c.reason == Reason::kLive ? 1u : 0u) << c.bytes;
  }
}

// A tab before the name and a space before the colon go as well. Finding X-B under "x-b" shows
// that names are looked up without regard to case.
TEST(HttpConnectionTest, HeaderLinesAreTrimmed) {
  HttpConnection conn(-1, nullptr, true);
  const auto rpcs =
      conn.read_state()->Feed("GET / HTTP/1.1\r\nX-A:  b:c \r\n\tX-B :\tv\r\n\r\n");
  ASSERT_EQ(rpcs.size(), 1u);
  const auto& headers = rpcs[0]->request()->header_map;
  ASSERT_EQ(headers.count("X-A"), 1u);
  EXPECT_EQ(headers.at("X-A"), "b:c");
  ASSERT_EQ(headers.count("x-b"), 1u);
  EXPECT_EQ(headers.at("x-b"), "v");
  EXPECT_EQ(rpcs[0]->request()->version, "1.1");
}

}  // namespace
}  // namespace tarvex::net
