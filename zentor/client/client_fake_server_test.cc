// The client against the fake coordination server over SunRPC on loopback,
// through the real stubs: the session road, a request answered while a
// keep-alive is held on a server that takes one unanswered call per
// connection, notification order, and the close of the own session.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "zentor/client/client.h"
#include "zentor/testing/fake_rpc_service.h"
#include "zentor/testing/fake_zentor_server.h"

namespace tarvex::zentor::client {
namespace {

using server::stub::ClientNotification;
using server::stub::KeepAliveArg;

ClientNotification LockGranted(int64_t id) {
  ClientNotification n;
  n.set_notification_id(id);
  auto* granted = n.mutable_lock_acquired_notifications();
  granted->set_lock_name("lock");
  granted->set_request_id(500 + id);
  granted->set_sequencer(id);
  return n;
}

template <typename T>
bool Ready(std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(ClientFakeServerTest, SessionRoadOverSunRpc) {
  FLAGS_zentor_client_disable_crash_signal = true;
  // SunRPC first is an explicit choice.
  FLAGS_zentor_stub_use_grpc = false;
  // One unanswered call per connection: a request sent behind a held
  // keep-alive on the same connection would wait for it.
  testing::FakeZentorServer server(nullptr, 1);
  tarvex::testing::ScopedTempDir dir;

  ClientInterface::Params params;
  params.node_config_proto->set_zentor_port(server.port());
  params.node_config_proto->set_cluster_id_filepath(dir.Path("no_cluster_id"));
  params.endpoint_ip = std::make_shared<net::Ip6Address>("127.0.0.1");
  std::promise<int64_t> established;
  params.session_established_cb = [&established](int64_t id) { established.set_value(id); };
  ClientInterface::Ptr client = ClientInterface::CreatePtr(params);
  auto session = established.get_future();
  ASSERT_TRUE(Ready(session));
  const int64_t session_id = session.get();
  EXPECT_GT(session_id, 0);
  EXPECT_EQ(client->SessionId(), session_id);
  ASSERT_TRUE(server.service()->WaitForCalls("KeepAlive", 1));
  // Sent after the owner was told, so it may come after the session.
  ASSERT_TRUE(server.service()->WaitForCalls("RegisterSession", 1));

  // Answered while the keep-alive is held.
  std::promise<ErrorProto::Type> healthy;
  client->FindHealthySessions({session_id}, [&healthy](ErrorProto::Type e, auto) {
    healthy.set_value(e);
  });
  auto answer = healthy.get_future();
  ASSERT_TRUE(Ready(answer));
  EXPECT_EQ(answer.get(), ErrorProto::kNoError);
  EXPECT_EQ(server.service()->held_keepalives(), 1);
  const auto keepalives = server.service()->calls("KeepAlive");
  const auto requests = server.service()->calls("FindHealthySessions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(keepalives[0].connection_id, requests[0].connection_id);

  // Out of order in one answer: the next keep-alive acknowledges all three.
  server.service()->DeliverNotifications({LockGranted(3), LockGranted(1), LockGranted(2)});
  ASSERT_TRUE(server.service()->WaitForCalls("KeepAlive", 2));
  const auto& ack = dynamic_cast<const KeepAliveArg&>(*server.service()->calls("KeepAlive")[1].arg);
  EXPECT_EQ(ack.highest_processed_notification_id(), 3);

  std::promise<void> closed;
  client->CloseSession(session_id, [&closed] { closed.set_value(); });
  auto close = closed.get_future();
  ASSERT_TRUE(Ready(close));
  const auto close_calls = server.service()->calls("CloseSession");
  ASSERT_EQ(close_calls.size(), 1u);
  // A mutating call carries the id the server de-duplicates on.
  EXPECT_FALSE(close_calls[0].call_id.empty());
  client.reset();
}

TEST(ClientFakeServerTest, CreateZentorClientReturnsWithASession) {
  FLAGS_zentor_client_disable_crash_signal = true;
  FLAGS_zentor_stub_use_grpc = false;
  testing::FakeZentorServer server;
  tarvex::testing::ScopedTempDir dir;
  // The default endpoint text, with the fake's port; the node is in no
  // cluster (the default cluster id file does not exist here).
  FLAGS_zentor_endpt = "127.0.0.1:" + std::to_string(server.port());
  std::future<ClientInterface::Ptr> made =
      std::async(std::launch::async, [] { return ClientInterface::CreateZentorClient(""); });
  ASSERT_TRUE(Ready(made));
  ClientInterface::Ptr client = made.get();
  EXPECT_GT(client->SessionId(), 0);
  EXPECT_EQ(server.service()->CallCount("EstablishSession"), 1);
  client.reset();
  FLAGS_zentor_endpt = "127.0.0.1";
}

}  // namespace
}  // namespace tarvex::zentor::client
