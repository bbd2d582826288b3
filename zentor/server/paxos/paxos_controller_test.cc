/*
 * Runs a real PaxosController as the sole member of a cluster, over loopback SunRPC and a
 * temporary data directory. SingleNode owns the servers and answers the controller's callbacks; a
 * test may alter its params, then calls Start and waits for mastership before it submits values.
 * Answers arrive through done functions, so WaitFor polls shared state and Await turns one
 * callback into a blocking result. The tests cover choosing values, restarting on the same
 * directory, refusal of misaddressed peer calls and the fatal check on the gRPC port.
 */
#include "zentor/server/paxos/paxos_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "configs/node_config.pb.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/thread/event_driver.h"
#include "open_util/net/protorpc_client_repository.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos {
namespace {

// Whether the acceptor reads chosen records back yet (its read operation
// lives in its own file).
#if __has_include("zentor/server/paxos/acceptor/ops/read_chosen_record_op.h")
constexpr bool kAcceptorReadsChosenRecords = true;
#else
// With false the tests skip comparing stored values, but still expect a null answer for an
// instance far past the last chosen one.
constexpr bool kAcceptorReadsChosenRecords = false;
#endif

// Polls every 5 ms on the calling thread. The condition is tested before the deadline, so one that
// already holds succeeds whatever the limit; false means the limit passed first.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One node of a one-node cluster: its own event drivers, SunRPC server and
// data directory; the server core's callbacks answer from the test.
struct SingleNode {
  std::string dir;
  std::shared_ptr<thread::EventDriver> server_ed = std::make_shared<thread::EventDriver>(2, "rpc");
  std::shared_ptr<net::SunRpcServer> sunrpc;
  std::shared_ptr<net::ProtoRpcServer> rpc_server;
  PaxosControllerParams params;
  // Counts across controller restarts because it lives in the node, not in the controller: a
  // second Start takes it from 1 to 2.
  std::atomic<int> masterships{0};
  // Transports the peer stubs made through the creator given to the
  // controller.
  std::shared_ptr<std::atomic<int>> stub_transports = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<PaxosController> controller;

  SingleNode() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/paxos_controller_test.XXXXXX";
    dir = mkdtemp(tmpl);
    // Port 0 lets the system pick a free port, so the real number can be read only after
    // StartListening.
    sunrpc = std::make_shared<net::SunRpcServer>(server_ed, 0, 1, net::SunRpcServer::Params());
    sunrpc->StartListening();
    rpc_server = std::make_shared<net::ProtoRpcServer>(
        std::make_shared<net::ServerProtoRpcTransportSunRpc>(sunrpc));
    params.target_view_size = 1;
    params.node_id = 1;
    params.cluster_id = 7;
    params.node_config = std::make_shared<configs::NodeConfigProto>();
    params.form_cluster = true;
    // A raw pointer: the node keeps ownership, and the server has to outlive the controller.
    params.rpc_server = rpc_server.get();
    params.paxos_dir = dir + "/paxos";
    params.data_dir = dir;
    params.mastership_acquired_cb = [this] { ++masterships; };
    params.fetch_cluster_config_locked_cb = [](auto done) { done(nullptr); };
    params.ack_nodes_for_removal_cb = [](auto) {};
    params.fetch_new_node_for_view_cb = [](auto, auto, auto done) { done(-1, nullptr); };
    const uint16_t port = sunrpc->listen_port();
    // Each node id resolves to this node's own port, so the controller's calls to its peer,
    // itself, loop back through the SunRPC server.
    params.resolve_node_cb = [port](int64_t, auto done) {
      done(net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(port)));
    };
    // Any nonzero value gets past the controller's startup check; nothing in these tests listens
    // on this port.
    params.grpc_server_port = 1;
  }
  ~SingleNode() {
    // The controller goes first because it was given a raw pointer to the RPC server and callbacks
    // that capture this node. The directory is removed last, once nothing here can still write to
    // it.
    controller.reset();
    rpc_server.reset();
    sunrpc.reset();
    server_ed.reset();
    std::filesystem::remove_all(dir);
  }
  // Uses params as they stand at the call, so tests change them beforehand. On a restart the old
  // controller must be reset first: make_unique builds the new one before the assignment destroys
  // the old, and both would then share one directory.
  void Start() {
    controller = std::make_unique<PaxosController>(
        std::make_shared<thread::EventDriver>(4, "paxos"), params,
        [count = stub_transports](std::shared_ptr<thread::EventDriver> ed,
                                  const net::TcpEndpoint& local, const net::TcpEndpoint& server) {
          ++*count;
          return net::ProtoRpcClientRepository::SunRpcTransportCreator(std::move(ed), local, server);
        });
  }
};

std::shared_ptr<PaxosControllerInterface::PaxosValue> ClientValue(const std::string& bytes) {
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  value->header = header;
  value->client_value = ZeroCopyBuffer::FromString(bytes);
  return value;
}

// Waits for an answer of the controller given through a done function.
template <typename T>
T Await(const std::function<void(std::function<void(T)>)>& call) {
  // Shared between this frame and the callback: an answer that comes after the timeout still finds
  // a live promise to set.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  call([promise](T value) { promise->set_value(std::move(value)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    // The failure is already recorded; callers get a default value, which is null for the pointer
    // types used here.
    return T();
  }
  return future.get();
}

std::shared_ptr<const InstanceRange> Range(PaxosController* controller) {
  return Await<std::shared_ptr<const InstanceRange>>(
      [controller](auto done) { controller->GetChosenInstanceRange(std::move(done)); });
}

std::shared_ptr<const PaxosControllerInterface::PaxosValue> Read(PaxosController* controller,
                                                                 int64_t instance) {
  return Await<std::shared_ptr<const PaxosControllerInterface::PaxosValue>>(
      [controller, instance](auto done) { controller->ReadChosenRecord(instance, std::move(done)); });
}

TEST(PaxosControllerTest, OneNodeClusterChoosesSubmittedValues) {
  SingleNode node;
  node.Start();
  EXPECT_TRUE(std::filesystem::is_directory(node.params.paxos_dir + "/acceptor"));
  EXPECT_TRUE(std::filesystem::is_directory(node.params.paxos_dir + "/proposer"));
  // Mastership arrives asynchronously after Start, and the values are submitted only once it is
  // held.
  ASSERT_TRUE(WaitFor([&] { return node.masterships.load() == 1; }));

  std::mutex mu;
  std::vector<int64_t> instances;
  for (const char* bytes : {"first", "second"}) {
    node.controller->Submit(ClientValue(bytes), [&](int64_t instance) {
      std::lock_guard<std::mutex> l(mu);
      instances.push_back(instance);
    });
  }
  // The predicate takes the same lock as the callbacks, since they may append from another thread
  // while it reads the size.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(mu);
    return instances.size() == 2;
  }));
  EXPECT_LT(instances[0], instances[1]);
  // Even a lone node reaches its acceptor through a peer stub, so at least one transport must have
  // come from the supplied creator.
  EXPECT_GE(node.stub_transports->load(), 1);

  if (kAcceptorReadsChosenRecords) {
    auto got = Read(node.controller.get(), instances[1]);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->header->client_value_type(), PaxosValueHeader::kBulkDataRecord);
    EXPECT_EQ(got->client_value->ToString(), "second");
  }
  EXPECT_FALSE(Read(node.controller.get(), instances[1] + 100));
  EXPECT_GE(Range(node.controller.get())->max_chosen_instance(), instances[1]);

  // A collection re-asserts the view first: one more instance is chosen.
  node.controller->GarbageCollect(instances[0]);
  EXPECT_TRUE(WaitFor([&] {
    auto range = Range(node.controller.get());
    // Strictly greater: the two submitted values alone reach instances[1], so only a further
    // chosen instance satisfies this.
    return range && range->max_chosen_instance() > instances[1];
  }));
}

TEST(PaxosControllerTest, RestartReusesTheDirectoryAndTheChosenValues) {
  SingleNode node;
  node.Start();
  ASSERT_TRUE(WaitFor([&] { return node.masterships.load() == 1; }));
  // -1 stands for no answer yet; the wait below ends with the first instance number of 0 or more.
  std::atomic<int64_t> instance{-1};
  node.controller->Submit(ClientValue("kept"), [&](int64_t i) { instance = i; });
  ASSERT_TRUE(WaitFor([&] { return instance.load() >= 0; }));
  node.controller.reset();

  // The second start may not form a new cluster, so the node has to regain mastership and the
  // chosen value from what the first run left in the directory.
  node.params.form_cluster = false;
  node.Start();
  EXPECT_TRUE(WaitFor([&] { return node.masterships.load() == 2; })) << "rejoins as master";
  EXPECT_GE(Range(node.controller.get())->max_chosen_instance(), instance.load());
  if (kAcceptorReadsChosenRecords) {
    auto got = Read(node.controller.get(), instance.load());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->client_value->ToString(), "kept");
  }
}

// The exported peer service screens calls before the acceptor sees them: a
// peer stub naming another receiver, or another cluster, is refused.
TEST(PaxosControllerTest, ExportedServiceRefusesCallsForOthers) {
  SingleNode node;
  node.Start();
  auto client_ed = std::make_shared<thread::EventDriver>(1, "peer");
  auto context = std::make_shared<stub::StubContext>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(
      client_ed, -1, &net::ProtoRpcClientRepository::SunRpcTransportCreator, -1);
  context->clock_fn = [] { return thread::MonotonicUsecs(); };
  auto peer = stub::Stub::CreatePtr(
      net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(node.sunrpc->listen_port())), context);
  // Each case breaks one id and keeps the other right for node 1 of cluster 7: {2, 7} fails on the
  // receiver, {1, 8} passes that check and fails on the cluster.
  struct Case {
    int64_t receiver;
    int64_t cluster;
    PaxosErrorProto::Type expected;
  } cases[] = {{2, 7, PaxosErrorProto::kIncorrectNodeId},
               {1, 8, PaxosErrorProto::kClusterIdMismatch}};
  for (const Case& c : cases) {
    auto arg = std::make_shared<PrepareArg>();
    // Node 3 is not in the cluster, yet this causes no refusal: the screening looks at the
    // receiver and the sender's cluster, not at the sender's node id.
    arg->set_sender_node_id(3);
    arg->set_sender_cluster_id(c.cluster);
    arg->set_receiver_node_id(c.receiver);
    arg->mutable_proposal_id()->set_local_num(1);
    arg->mutable_proposal_id()->set_node_id(3);
    arg->set_instance_num(0);
    arg->mutable_proposer_instance_range()->set_min_chosen_instance(-1);
    arg->mutable_proposer_instance_range()->set_max_chosen_instance(-1);
    auto type = Await<PaxosErrorProto::Type>([&](auto done) {
      peer->Prepare(0, arg,
                    [done](int64_t, stub::StubInterface::Type type, stub::StubInterface::Detail,
                           std::shared_ptr<PrepareResult>, stub::StubInterface::Payload) {
                      done(type);
                    });
    });
    EXPECT_EQ(type, c.expected);
  }
  // The stub and the context holding the client repository are released before the test gives up
  // its event driver, which they run on.
  peer.reset();
  context.reset();
  client_ed.reset();
}

TEST(PaxosControllerDeathTest, ZeroGrpcPortEndsTheProcess) {
  // The threadsafe style re-executes the test binary for the child instead of only forking, which
  // matters in a process that starts threads. The node is built inside the death statement, so its
  // threads and sockets belong to the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SingleNode node;
        node.params.grpc_server_port = 0;
        node.Start();
      },
      "Check failed: zentor_grpc_server_port ");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
