#include "open_util/net/protorpc_transport_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvex::net {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  ProtoRpcStatus::Type status;
  std::string error;
  std::string response;
};

// One request through a client transport, waited for with a bound.
class Caller {
 public:
  explicit Caller(std::shared_ptr<thread::EventDriver> ed) : ed_(std::move(ed)) {}

  std::optional<Outcome> Call(ClientProtoRpcTransportLocal* client, const std::string& frame,
                              int timeout_msecs, std::chrono::milliseconds limit = 5s) {
    auto result = std::make_shared<Box>();
    client->SendRequest(
        ZeroCopyBuffer::FromString(frame), timeout_msecs, false,
        [result](ProtoRpcStatus::Type status, const std::string& error,
                 std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr response) {
          std::lock_guard<std::mutex> l(result->mu);
          ++result->calls;
          result->outcome = Outcome{status, error, response ? response->ToString() : ""};
          result->cv.notify_all();
        },
        nullptr, "svc", "method");
    std::unique_lock<std::mutex> l(result->mu);
    if (!result->cv.wait_for(l, limit, [&] { return result->calls > 0; })) return std::nullopt;
    calls_ = result;
    return result->outcome;
  }
  // Calls of the last finished request's done callback so far.
  int calls() {
    std::lock_guard<std::mutex> l(calls_->mu);
    return calls_->calls;
  }

 private:
  struct Box {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    Outcome outcome{};
  };
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<Box> calls_;
};

// A server transport that answers with its tag, or keeps the answer back.
std::unique_ptr<ServerProtoRpcTransportLocal> Server(const std::string& name, const std::string& tag,
                                                     bool answer = true) {
  auto server = std::make_unique<ServerProtoRpcTransportLocal>(name);
  server->RegisterRequestHandler([tag, answer](ZeroCopyBuffer::Ptr request,
                                               std::shared_ptr<const TcpConnectionHandle> conn,
                                               ProtoRpcServer::ResponseSender sender,
                                               const ProtoRpcServer::RpcFilterInterface* filter) {
    EXPECT_EQ(conn, nullptr);
    EXPECT_EQ(filter, nullptr);
    if (answer) sender(ZeroCopyBuffer::FromString(tag + ":" + request->ToString()), nullptr);
  });
  server->Start();
  return server;
}

TEST(ProtoRpcTransportLocal, Properties) {
  auto ed = std::make_shared<thread::EventDriver>(1, "local_test");
  ClientProtoRpcTransportLocal client("props", ed);
  EXPECT_EQ(client.ServerDescription(), "local");
  EXPECT_TRUE(client.IsLocalServer());
  EXPECT_TRUE(client.IsTransportSecure("svc", "method"));
  ServerProtoRpcTransportLocal server("props");
  EXPECT_TRUE(server.IsLocalClient());
  EXPECT_EQ(server.ListenPort(), 0);
}

// The last start under a name wins; destroying either server removes the
// name; a server started again is found on the next request.
TEST(ProtoRpcTransportLocal, TheRegistryFollowsStartsAndDestructions) {
  auto ed = std::make_shared<thread::EventDriver>(2, "local_test");
  ClientProtoRpcTransportLocal client("shared_name", ed);
  Caller caller(ed);
  const std::string not_found = "Server local transport shared_name not found";

  auto r = caller.Call(&client, "x", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kTransportError);
  EXPECT_EQ(r->error, not_found);

  auto first = Server("shared_name", "first");
  r = caller.Call(&client, "a", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kNoError);
  EXPECT_EQ(r->response, "first:a");

  auto second = Server("shared_name", "second");
  r = caller.Call(&client, "b", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "second:b");

  first.reset();  // erases the name, whoever registered it
  r = caller.Call(&client, "c", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kTransportError);
  EXPECT_EQ(r->error, not_found);

  second.reset();
  auto again = Server("shared_name", "again");
  r = caller.Call(&client, "d", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kNoError);
  EXPECT_EQ(r->response, "again:d");
}

TEST(ProtoRpcTransportLocal, TimeOuts) {
  auto ed = std::make_shared<thread::EventDriver>(2, "local_test");
  ClientProtoRpcTransportLocal client("silent", ed);
  Caller caller(ed);
  auto silent = Server("silent", "silent", /*answer=*/false);
  // An unanswered request ends with its timer, once.
  auto r = caller.Call(&client, "a", 20);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kTimeout);
  EXPECT_EQ(r->error, "Request timed out");
  // Without a time-out nothing ends it.
  EXPECT_FALSE(caller.Call(&client, "b", 0, 200ms));

  // An answer before the timer: the timer is cancelled, one done call.
  auto answering = Server("answering", "ok");
  ClientProtoRpcTransportLocal to_answering("answering", ed);
  r = caller.Call(&to_answering, "c", 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kNoError);
  EXPECT_EQ(r->response, "ok:c");
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(caller.calls(), 1);
}

// The timer wins: the request ends with kTimeout and the answer the server
// sends afterwards is dropped without a second done call.
TEST(ProtoRpcTransportLocal, AnswerAfterTheTimeOutIsDropped) {
  // One thread: closures run in the order they were added.
  auto ed = std::make_shared<thread::EventDriver>(1, "local_test");
  std::mutex mu;
  std::condition_variable cv;
  ProtoRpcServer::ResponseSender held;
  auto server = std::make_unique<ServerProtoRpcTransportLocal>("late");
  server->RegisterRequestHandler([&](ZeroCopyBuffer::Ptr, std::shared_ptr<const TcpConnectionHandle>,
                                     ProtoRpcServer::ResponseSender sender,
                                     const ProtoRpcServer::RpcFilterInterface*) {
    std::lock_guard<std::mutex> l(mu);
    held = std::move(sender);
    cv.notify_all();
  });
  server->Start();
  ClientProtoRpcTransportLocal client("late", ed);
  Caller caller(ed);
  auto r = caller.Call(&client, "a", 20);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, ProtoRpcStatus::kTimeout);
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return static_cast<bool>(held); }));
  }
  bool sent = false;
  held(ZeroCopyBuffer::FromString("late answer"), [&sent] { sent = true; });
  EXPECT_TRUE(sent);
  // The answer is queued on the client's driver; a marker added after it runs
  // once the answer has been handled.
  std::mutex marker_mu;
  std::condition_variable marker_cv;
  bool marker = false;
  ed->Add([&] {
    std::lock_guard<std::mutex> l(marker_mu);
    marker = true;
    marker_cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> l(marker_mu);
    ASSERT_TRUE(marker_cv.wait_for(l, 5s, [&] { return marker; }));
  }
  EXPECT_EQ(caller.calls(), 1);
}

}  // namespace
}  // namespace tarvex::net
