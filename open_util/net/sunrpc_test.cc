/*
 * Exercises SunRpc from outside: parsing of call messages, the fatal checks on misuse, one-shot
 * send functions, the destructor action and status text. Accepted headers are built as an rpc_msg
 * and run through the XDR encoder, while the table of refused calls assembles its bytes by hand so
 * that versions, lengths and counts can be set freely. The first argument of CreatePtr selects the
 * server role, which decides whether the request or the response side may parse.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "open_util/net/sunrpc.h"

namespace tarvex::net {
namespace {

// Takes a mutable pointer because XDR routines serve both encoding and decoding. A failed encode
// marks the test as failed but still returns the buffer.
ZeroCopyBuffer::Ptr EncodeCall(rpc_msg* msg) {
  auto buf = std::make_shared<ZeroCopyBuffer>();
  auto xdr = buf->MakeSerializerXDR();
  EXPECT_TRUE(xdr_callmsg(xdr.get(), msg));
  return buf;
}

rpc_msg BaseCall() {
  rpc_msg msg{};
  msg.rm_xid = 77;
  msg.rm_direction = CALL;
  msg.rm_call.cb_rpcvers = 2;
  msg.rm_call.cb_prog = 100;
  msg.rm_call.cb_vers = 1;
  msg.rm_call.cb_proc = 3;
  msg.rm_call.cb_cred = _null_auth;
  msg.rm_call.cb_verf = _null_auth;
  return msg;
}

TEST(SunRpcTest, ParsesCallHeaders) {
  rpc_msg msg = BaseCall();
  auto rpc = SunRpc::CreatePtr(true, 0);
  ASSERT_TRUE(rpc->request()->Parse(EncodeCall(&msg)));
  // Ten XDR words of 4 bytes: xid, direction, four call fields, then flavor and zero length for
  // both credential and verifier.
  EXPECT_EQ(rpc->request()->header_length(), 40u);
  EXPECT_EQ(rpc->request()->call_msg()->rm_call.cb_proc, 3u);
  EXPECT_EQ(rpc->request()->auth_unix_parms(), nullptr);

  AUTH* auth = authunix_create_default();
  // Copies only the descriptor; the credential bytes still belong to auth, so it must outlive the
  // encoding below.
  msg.rm_call.cb_cred = auth->ah_cred;
  auto unix_rpc = SunRpc::CreatePtr(true, 1);
  ASSERT_TRUE(unix_rpc->request()->Parse(EncodeCall(&msg)));
  ASSERT_NE(unix_rpc->request()->auth_unix_parms(), nullptr);
  EXPECT_EQ(unix_rpc->request()->auth_unix_parms()->aup_uid, getuid());
  auth_destroy(auth);

  // An AUTH_UNIX body that is not an AUTH_UNIX structure.
  char junk[8] = {0, 0, 0, 1, 0, 0, 0, 99};
  // The body reads as stamp 1 followed by a name length of 99 with no bytes left, so the outer
  // header is well formed and only the credential fails.
  msg.rm_call.cb_cred = {AUTH_UNIX, junk, sizeof(junk)};
  EXPECT_FALSE(SunRpc::CreatePtr(true, 2)->request()->Parse(EncodeCall(&msg)));
}

// XDR words, most significant byte first.
std::string Words(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((w >> shift) & 0xff);
  }
  return out;
}

// XDR pads the name to a multiple of four: a length of 255 takes (255 + 3) / 4 * 4 = 256 bytes.
// The words after it are uid, gid and the gid count.
std::string AuthUnixBody(uint32_t name_len, uint32_t num_gids) {
  std::string body = Words({1, name_len});
  body += std::string((name_len + 3) / 4 * 4, 'm');
  body += Words({0, 0, num_gids});
  for (uint32_t i = 0; i < num_gids; ++i) body += Words({i});
  return body;
}

// Adds no padding after the body, so its size must be a multiple of four or the verifier would be
// misaligned.
std::string CallWithCred(uint32_t rpcvers, uint32_t flavor, const std::string& body) {
  std::string out = Words({77, 0, rpcvers, 100, 1, 3, flavor, static_cast<uint32_t>(body.size())});
  out += body;
  out += Words({0, 0});  // AUTH_NONE verifier
  return out;
}

TEST(SunRpcTest, RefusesMalformedCalls) {
  // The AUTH_UNIX bodies take 340, 280 and 96 bytes, all below the 400-byte limit, so the two
  // refusals come from the name length and gid count alone. The last case keeps 30 of 40 bytes,
  // ending inside the credential length.
  const struct {
    const char* what;
    std::string message;
    bool parses;
  } cases[] = {
      {"AUTH_UNIX, longest name, 16 gids", CallWithCred(2, 1, AuthUnixBody(255, 16)), true},
      {"AUTH_UNIX, name of 256 bytes", CallWithCred(2, 1, AuthUnixBody(256, 1)), false},
      {"AUTH_UNIX, 17 gids", CallWithCred(2, 1, AuthUnixBody(8, 17)), false},
      {"RPC version 3", CallWithCred(3, 0, ""), false},
      {"credential body over 400 bytes", CallWithCred(2, 0, std::string(404, 'x')), false},
      {"a reply message", Words({77, 1, 0, 0, 0, 0}), false},
      {"cut inside the header", CallWithCred(2, 0, "").substr(0, 30), false},
  };
  for (const auto& c : cases) {
    auto rpc = SunRpc::CreatePtr(true, 0);
    EXPECT_EQ(rpc->request()->Parse(ZeroCopyBuffer::FromString(c.message)), c.parses) << c.what;
  }
}

TEST(SunRpcDeathTest, MisuseIsFatal) {
  auto client = SunRpc::CreatePtr(false, 1);
  auto server = SunRpc::CreatePtr(true, 1);
  auto call = ZeroCopyBuffer::FromString(CallWithCred(2, 0, ""));
  // Each death statement runs in a child process, so client and server stay usable for the next
  // line.
  EXPECT_DEATH(client->SendRequest(nullptr, 0), "send_func_");
  EXPECT_DEATH(server->SendResponse(nullptr), "send_func_");
  EXPECT_DEATH(client->request()->Parse(call), "owner_->is_server_");
  EXPECT_DEATH(server->response()->Parse(call), "!owner_->is_server_");
  EXPECT_DEATH(client->response()->Parse(call), "header_body_");
}

TEST(SunRpcTest, SendFunctionsRunOnceAndDestructorActionLast) {
  int runs = 0, actions = 0, sent = 0;
  {
    auto rpc = SunRpc::CreatePtr(false, 5);
    rpc->SetDestructorAction([&] { ++runs; });
    // Replaces the action set above, which is why runs stays 0.
    rpc->SetDestructorAction([&] { ++actions; });
    rpc->request()->send_func_ = [&](SunRpc::Ptr, std::function<void()>) { ++sent; };
    rpc->SendRequest(nullptr, 0);
    EXPECT_EQ(rpc->request()->deadline_usecs_, 0);
    EXPECT_FALSE(rpc->request()->send_func_);
    // The copy keeps the action pending after rpc is reset; it fires when the copy leaves this
    // scope.
    auto copy = rpc->destructor_runner();
    rpc.reset();
    EXPECT_EQ(actions, 0);
  }
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(actions, 1);
  auto server = SunRpc::CreatePtr(true, 1);
  server->response()->reply_zcbuf_ = ZeroCopyBuffer::FromString("kept");
  std::string got;
  // Reads the reply inside the callback, showing that the buffer is still attached while the send
  // function runs.
  server->response()->send_func_ = [&](SunRpc::Ptr r) { got = r->response()->reply_zcbuf_->ToString(); };
  server->SendResponse(nullptr);
  EXPECT_EQ(got, "kept");
}

TEST(SunRpcTest, StatusText) {
  std::ostringstream os;
  os << SunRpc::kTimeout << "," << static_cast<SunRpc::Status>(7);
  EXPECT_EQ(os.str(), "kTimeout,Unknown SunRpc status 7");
}

}  // namespace
}  // namespace tarvex::net
