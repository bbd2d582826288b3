/*
 * Checks the record of an HTTP exchange without opening a socket. Messages are filled in by hand,
 * then their serialized bytes or log lines are compared with exact strings, so a change in header
 * order or spacing fails here. Where endpoints matter, a connection handle made from literal
 * addresses stands in for a real connection, and a counting lambda takes the place of the
 * transport's send function.
 */
#include "open_util/net/http_rpc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvex::net {
namespace {

std::string Wire(const HttpRpc::Message& m) { return m.Serialize()->ToString(); }

// The id 7 is arbitrary; no expectation here depends on it.
TcpConnectionHandle::Ptr Handle(const std::string& local, const std::string& remote) {
  return std::make_shared<TcpConnectionHandle>(7, TcpEndpoint::Create(local), TcpEndpoint::Create(remote));
}

// The steps share one exchange, so each expectation builds on the fields set before it. The type
// is not set at first, which also checks that it defaults to GET.
TEST(HttpRpcTest, RequestLines) {
  auto rpc = HttpRpc::CreatePtr(false, 0);
  rpc->request()->uri = "/a?b=1";
  EXPECT_EQ(Wire(*rpc->request()), "GET /a?b=1 HTTP/1.1\r\nHost: www\r\n\r\n");
  rpc->request()->version = "1.0";
  // Version 1.0 gets no placeholder Host line.
  EXPECT_EQ(Wire(*rpc->request()), "GET /a?b=1 HTTP/1.0\r\n\r\n");
  rpc->request()->version = "1.1";
  // The lower-case name must suppress the placeholder Host and appear on the wire as it was
  // stored.
  rpc->request()->SetHeaderField("host", "h");
  rpc->set_type(HttpRpc::kPost);
  rpc->request()->SetBodyZCBuf(ZeroCopyBuffer::FromString("xy"));
  EXPECT_EQ(Wire(*rpc->request()), "POST /a?b=1 HTTP/1.1\r\nContent-Length: 2\r\nhost: h\r\n\r\nxy");
  rpc->request()->SetBodyZCBuf(nullptr);
  EXPECT_EQ(rpc->request()->body, nullptr);
}

TEST(HttpRpcTest, HeaderFieldsIgnoreLetterCase) {
  auto rpc = HttpRpc::CreatePtr(true, 0);
  auto& req = *rpc->request();
  std::string v = "untouched";
  EXPECT_FALSE(req.GetHeaderField("content-type", &v));
  // A failed lookup must leave the caller's string as it was.
  EXPECT_EQ(v, "untouched");
  req.SetHeaderField("content-type", "a");
  req.SetHeaderField("Content-Type", "b");
  ASSERT_EQ(req.header_map.size(), 1u);
  // The second set replaced the value but kept the spelling of the first.
  EXPECT_EQ(req.header_map.begin()->first, "content-type");
  EXPECT_TRUE(req.GetHeaderField("CONTENT-TYPE", &v));
  EXPECT_EQ(v, "b");
  EXPECT_TRUE(req.GetHeaderField("Content-type"));
}

// An empty string in the table makes a body of size 0, which differs from a null pointer, for
// which no body is set at all. The wanted text holds the complete message, so bytes sent after a
// HEAD or 204 header would show up as a mismatch.
TEST(HttpRpcTest, ResponseBodiesAndLengths) {
  struct Case {
    const char* name;
    HttpRpc::Type type;
    int32_t status;
    const char* body;  // null: no body
    std::string want;
  } cases[] = {
      {"empty body", HttpRpc::kGet, 200, "", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"head keeps the length, drops the bytes", HttpRpc::kHead, 200, "12345",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
      {"204 keeps the length, drops the bytes", HttpRpc::kGet, 204, "abc",
       "HTTP/1.1 204 Unknown Reason\r\nContent-Length: 3\r\n\r\n"},
      {"unknown status", HttpRpc::kGet, 299, "x", "HTTP/1.1 299 Unknown Reason\r\nContent-Length: 1\r\n\r\nx"},
  };
  for (const Case& c : cases) {
    auto rpc = HttpRpc::CreatePtr(true, 0);
    rpc->set_type(c.type);
    rpc->response()->status_code = c.status;
    if (c.body) rpc->response()->SetBodyZCBuf(ZeroCopyBuffer::FromString(c.body));
    // The case name is printed on failure, since all rows share this one line.
    EXPECT_EQ(Wire(*rpc->response()), c.want) << c.name;
  }
}

TEST(HttpRpcTest, SendWithTextAppendsTheDetail) {
  for (const std::string detail : {"", " (why)"}) {
    auto rpc = HttpRpc::CreatePtr(true, 0);
    int sent = 0;
    // Send() checks that a send function is set, so the test must supply one before calling it.
    rpc->response()->send_func_ = [&](HttpRpc::Ptr) { ++sent; };
    rpc->response()->detail_text = detail;
    rpc->response()->Send(HttpRpc::Response::kNotFound, "t");
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(rpc->response()->status_code, 404);
    EXPECT_EQ(rpc->response()->body->ToString(), "t" + detail);
  }
}

TEST(HttpRpcTest, LocalAndRemoteEnds) {
  auto rpc = HttpRpc::CreatePtr(true, 0);
  EXPECT_TRUE(rpc->request()->IsLocal());
  EXPECT_EQ(rpc->request()->RemoteEndpointIpString(), "");
  // Same address with different ports: still local.
  rpc->set_connection_handle(Handle("10.0.0.1:80", "10.0.0.1:5000"));
  EXPECT_TRUE(rpc->request()->IsLocal());
  rpc->set_connection_handle(Handle("[2001:db8::1]:80", "[2001:db8::2]:5000"));
  EXPECT_FALSE(rpc->request()->IsLocal());
  // The address comes back without the brackets that the endpoint text needed.
  EXPECT_EQ(rpc->request()->RemoteEndpointIpString(), "2001:db8::2");
}

TEST(HttpRpcTest, DebugStringsFollowTheDirection) {
  // Without a connection both ends print as unknown and a null body counts as size 0.
  auto none = HttpRpc::CreatePtr(true, 0);
  none->request()->uri = "/x";
  EXPECT_EQ(none->request()->DebugString(),
            "HTTP request /x from unknown_endpoint to unknown_endpoint. body_zcbuf_size=0");

  // Both sides use the same endpoints, so swapping is_server must swap the two addresses in each
  // line. The response has no body, hence its size of 0 beside the request's 3.
  for (bool is_server : {true, false}) {
    auto rpc = HttpRpc::CreatePtr(is_server, 0);
    rpc->set_connection_handle(Handle("10.0.0.1:80", "10.0.0.2:5000"));
    rpc->request()->uri = "/y";
    rpc->request()->SetBodyZCBuf(ZeroCopyBuffer::FromString("abc"));
    rpc->response()->status_code = 404;
    const std::string local = "10.0.0.1:80", remote = "10.0.0.2:5000";
    // A server's request came from the peer and its answer goes back there.
    const std::string& req_from = is_server ? remote : local;
    const std::string& req_to = is_server ? local : remote;
    EXPECT_EQ(rpc->request()->DebugString(),
              "HTTP request /y from " + req_from + " to " + req_to + ". body_zcbuf_size=3");
    EXPECT_EQ(rpc->response()->DebugString(), "HTTP response /y from " + req_to + " to " + req_from +
                                                  " with status 404 (Not Found). body_zcbuf_size=0");
  }
}

}  // namespace
}  // namespace tarvex::net
