#include <sstream>

#include <gtest/gtest.h>

#include "open_util/net/sunrpc.h"

namespace tarvex::net {
namespace {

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
  EXPECT_EQ(rpc->request()->header_length(), 40u);
  EXPECT_EQ(rpc->request()->call_msg()->rm_call.cb_proc, 3u);
  EXPECT_EQ(rpc->request()->auth_unix_parms(), nullptr);

  AUTH* auth = authunix_create_default();
  msg.rm_call.cb_cred = auth->ah_cred;
  auto unix_rpc = SunRpc::CreatePtr(true, 1);
  ASSERT_TRUE(unix_rpc->request()->Parse(EncodeCall(&msg)));
  ASSERT_NE(unix_rpc->request()->auth_unix_parms(), nullptr);
  EXPECT_EQ(unix_rpc->request()->auth_unix_parms()->aup_uid, getuid());
  auth_destroy(auth);

  // An AUTH_UNIX body that is not an AUTH_UNIX structure.
  char junk[8] = {0, 0, 0, 1, 0, 0, 0, 99};
  msg.rm_call.cb_cred = {AUTH_UNIX, junk, sizeof(junk)};
  EXPECT_FALSE(SunRpc::CreatePtr(true, 2)->request()->Parse(EncodeCall(&msg)));
}

TEST(SunRpcTest, SendFunctionsRunOnceAndDestructorActionLast) {
  int runs = 0, actions = 0, sent = 0;
  {
    auto rpc = SunRpc::CreatePtr(false, 5);
    rpc->SetDestructorAction([&] { ++runs; });
    rpc->SetDestructorAction([&] { ++actions; });
    rpc->request()->send_func_ = [&](SunRpc::Ptr, std::function<void()>) { ++sent; };
    rpc->SendRequest(nullptr, 0);
    EXPECT_EQ(rpc->request()->deadline_usecs_, 0);
    EXPECT_FALSE(rpc->request()->send_func_);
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
