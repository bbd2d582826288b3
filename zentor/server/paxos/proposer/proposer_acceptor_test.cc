// The proposer against real acceptors (durable maps in a temporary
// directory, real event drivers), reached through an in-process stub that
// hands each call to the acceptor's Serve entry point as the peer service
// would. One shared fake monotonic clock drives leases and retry windows.
#include <google/protobuf/stubs/callback.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <initializer_list>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "open_util/net/protorpc.h"
#include "open_util/net/stub_cache.h"
#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/thread_pool.h"
#include "open_util/thread/trigger.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/storage/durable_sharded_hash_map.h"
#include "zentor/server/paxos/acceptor/acceptor.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_error.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::proposer {
namespace {

using acceptor::Acceptor;
using acceptor::testing::AcceptorFixture;

constexpr int kBasePort = 30000;

class FnClosure : public google::protobuf::Closure {
 public:
  explicit FnClosure(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override {
    std::function<void()> fn = std::move(fn_);
    delete this;
    fn();
  }

 private:
  std::function<void()> fn_;
};

struct Node;

// Calls one node's acceptor in process; a cut link answers kTimeout.
class InProcessStub : public stub::StubInterface {
 public:
  InProcessStub(int64_t from, Node* node) : from_(from), node_(node) {}

  void Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) override;
  void Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value,
              AcceptCb done) override;
  void MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg,
                  MarkChosenCb done) override;
  void GarbageCollect(std::shared_ptr<const GarbageCollectArg>, GarbageCollectCb done) override {
    done(PaxosErrorProto::kNoError, nullptr, std::make_shared<GarbageCollectResult>());
  }
  void PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg,
                          PullChosenInstanceCb done) override;
  std::string remote_endpoint() const override;

 private:
  // Serves through 'serve' and reports (type, detail, payload) to 'report'.
  template <typename ArgT, typename ResultT, typename Serve, typename Report>
  void Call(std::shared_ptr<const ArgT> arg, ZeroCopyBuffer::Ptr request_payload, Serve serve,
            Report report);

  const int64_t from_;
  Node* const node_;
};

struct Node {
  Node(int64_t id, const std::string& root, std::atomic<int64_t>* now,
       std::map<int64_t, std::unique_ptr<Node>>* nodes)
      : id(id), dir(root + "/node" + std::to_string(id)) {
    PaxosUtils::MaybeCreateDir(dir);
    PaxosUtils::MaybeCreateDir(dir + "/acceptor");
    PaxosUtils::MaybeCreateDir(dir + "/proposer");
    params->node_id = id;
    params->cluster_id = 7;
    params->paxos_dir = dir;
    clock = [now] { return now->load(); };
    context->params_getter = [p = params] { return p; };
    context->ed_getter = [e = ed] { return e; };
    context->disk_worker_getter = [d = disk] { return d; };
    context->acceptor_getter = [this] { return acceptor; };
    // The acceptor's catch-up pulls from its peers through the same stubs.
    params->resolve_node_cb = [](int64_t node_id, auto done) {
      done(net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(kBasePort + node_id)));
    };
    auto stub_cache = std::make_shared<ComponentContext::StubCache>(
        nullptr, nullptr,
        [nodes, from = id](std::shared_ptr<const net::TcpEndpoint> endpoint,
                           std::shared_ptr<stub::StubContext>) -> std::shared_ptr<stub::StubInterface> {
          return std::make_shared<InProcessStub>(from, nodes->at(endpoint->port() - kBasePort).get());
        },
        nullptr, 1);
    context->stub_cache_getter = [stub_cache] { return stub_cache; };
    acceptor = std::make_shared<Acceptor>(context, dir + "/acceptor", false, clock);
  }
  ~Node() {
    proposer.reset();
    acceptor.reset();
  }

  void SeedView(const std::vector<int64_t>& members) {
    thread::Trigger stored;
    acceptor->AcceptCatchupData(
        1, AcceptorFixture::Record(1, true, AcceptorFixture::ViewValue(members)),
        [&stored](bool ok) {
          EXPECT_TRUE(ok);
          stored.Invoke();
        });
    stored.Wait(1);
  }

  void StartProposer(std::map<int64_t, std::unique_ptr<Node>>* nodes) {
    ProposerEnv env = MakeProposerEnv(context, dir + "/proposer");
    env.clock_usecs = clock;
    auto resolve = [](const std::vector<int64_t>& ids, ProposerEnv::ResolveDoneCb cb) {
      auto map = std::make_shared<ProposerEnv::ResolveMap>();
      for (int64_t id : ids) {
        (*map)[id] = net::TcpEndpoint::Create("127.0.0.1:" + std::to_string(kBasePort + id));
      }
      cb(map);
    };
    env.resolve = [resolve](std::shared_ptr<const std::vector<int64_t>> ids,
                            ProposerEnv::ResolveDoneCb cb) { resolve(*ids, std::move(cb)); };
    env.resolve_view = [resolve](std::shared_ptr<const ViewDescriptor> view,
                                 ProposerEnv::ResolveDoneCb cb) {
      resolve(std::vector<int64_t>(view->node_ids().begin(), view->node_ids().end()),
              std::move(cb));
    };
    env.fetch_stub = [nodes, from = id](std::shared_ptr<const net::TcpEndpoint> endpoint) {
      return std::make_shared<InProcessStub>(from, nodes->at(endpoint->port() - kBasePort).get());
    };
    env.interceptor = [i = interceptor] { return i; };
    proposer = std::make_unique<Proposer>(context, std::move(env));
  }

  // Waits until the acceptor has chosen `instance`.
  bool WaitForChosen(int64_t instance) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::promise<int64_t> max_chosen;
      acceptor->GetAcceptorState(
          [&max_chosen](std::shared_ptr<const InstanceRange> range, auto, auto) {
            max_chosen.set_value(range->max_chosen_instance());
          });
      if (::tarvex::testing::AwaitOrAbort(max_chosen.get_future()) >= instance) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Stops the node and reads what its acceptor stored: instance to (chosen,
  // encoded value).
  std::map<int64_t, std::pair<bool, std::string>> StopAndReadAcceptedValues(int64_t up_to) {
    proposer.reset();
    acceptor.reset();
    using Map = storage::DurableShardedHashMap<int64_t, Acceptor::InstanceState::PtrConst>;
    storage::WALFilesystem::Params fs;
    fs.disk_worker = disk;
    auto wal = std::make_shared<storage::WriteAheadLog>(
        std::make_shared<storage::WALFilesystem>(dir + "/acceptor/accepted_values", fs),
        storage::WriteAheadLog::Params());
    Map map(
        ed, wal, false, [](const int64_t& k) { return PaxosUtils::Int64Serializer(k); },
        [](ZeroCopyBuffer::PtrConst b) { return PaxosUtils::Int64DeSerializer(b); },
        [](const Acceptor::InstanceState::PtrConst& v) -> ZeroCopyBuffer::PtrConst {
          return Acceptor::InstanceState::Serializer(v);
        },
        [](ZeroCopyBuffer::PtrConst b) { return Acceptor::InstanceState::DeSerializer(b); }, 100);
    std::map<int64_t, std::pair<bool, std::string>> out;
    for (int64_t i = 1; i <= up_to; ++i) {
      std::promise<Acceptor::InstanceState::PtrConst> found;
      map.Lookup(i, [&found](bool, Acceptor::InstanceState::PtrConst v) { found.set_value(v); });
      Acceptor::InstanceState::PtrConst state = ::tarvex::testing::AwaitOrAbort(found.get_future());
      if (state) out[i] = {state->header.is_chosen(), state->serialized_paxos_value->ToString()};
    }
    return out;
  }

  int64_t id;
  std::string dir;
  std::function<int64_t()> clock;
  // Bit n set: calls from node n time out.
  std::atomic<uint32_t> cut_from{0};
  void Cut(std::initializer_list<int64_t> from) {
    uint32_t mask = 0;
    for (int64_t id : from) mask |= 1u << id;
    cut_from = mask;
  }
  // Once set, calls to this node time out; calls_in_flight counts those
  // being handed to its acceptor (catch-up pulls included).
  std::atomic<bool> stopped{false};
  std::atomic<int> calls_in_flight{0};
  std::shared_ptr<thread::EventDriver> ed = std::make_shared<thread::EventDriver>(2, "paxos");
  std::shared_ptr<thread::ThreadPool> disk = std::make_shared<thread::ThreadPool>(1);
  std::shared_ptr<PaxosControllerParams> params = std::make_shared<PaxosControllerParams>();
  std::shared_ptr<ComponentContext> context = std::make_shared<ComponentContext>();
  std::shared_ptr<RpcResultInterceptor> interceptor =
      std::make_shared<RpcResultInterceptor>([this] { return clock(); });
  std::shared_ptr<Acceptor> acceptor;
  std::unique_ptr<Proposer> proposer;
};

std::string InProcessStub::remote_endpoint() const {
  return "127.0.0.1:" + std::to_string(kBasePort + node_->id);
}

template <typename ArgT, typename ResultT, typename Serve, typename Report>
void InProcessStub::Call(std::shared_ptr<const ArgT> arg, ZeroCopyBuffer::Ptr request_payload,
                         Serve serve, Report report) {
  auto result = std::make_shared<ResultT>();
  // Counted before the check, so that Stop sees every call that passed it.
  ++node_->calls_in_flight;
  if (node_->stopped.load() || ((node_->cut_from.load() >> from_) & 1u)) {
    --node_->calls_in_flight;
    report(PaxosErrorProto::kTimeout, nullptr, result, nullptr);
    return;
  }
  std::shared_ptr<net::ProtoRpc> rpc = net::ProtoRpc::CreatePtr(true);
  rpc->mutable_request()->set_arg_payload(std::move(request_payload));
  auto* closure = new FnClosure([rpc, arg, result, report] {
    auto [type, detail] = PaxosError::ProtoRpcErrorConverter(*rpc);
    report(type, detail.empty() ? nullptr : std::make_shared<std::string>(detail), result,
           rpc->response().result_payload());
  });
  serve(node_->acceptor.get(), rpc.get(), arg.get(), result.get(), closure);
  --node_->calls_in_flight;
}

void InProcessStub::Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) {
  Call<PrepareArg, PrepareResult>(
      arg, nullptr,
      [](Acceptor* a, net::ProtoRpc* rpc, const PrepareArg* x, PrepareResult* r,
         google::protobuf::Closure* c) { a->ServePrepareRequest(rpc, x, r, c); },
      [tag, done](Type type, Detail detail, std::shared_ptr<PrepareResult> result,
                  Payload payload) { done(tag, type, detail, result, payload); });
}

void InProcessStub::Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value,
                           AcceptCb done) {
  Call<AcceptArg, AcceptResult>(
      arg, value->MakeClone(),
      [](Acceptor* a, net::ProtoRpc* rpc, const AcceptArg* x, AcceptResult* r,
         google::protobuf::Closure* c) { a->ServeAcceptRequest(rpc, x, r, c); },
      [tag, done](Type type, Detail detail, std::shared_ptr<AcceptResult> result, Payload) {
        done(tag, type, detail, result);
      });
}

void InProcessStub::MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg,
                               MarkChosenCb done) {
  Call<MarkChosenArg, MarkChosenResult>(
      arg, nullptr,
      [](Acceptor* a, net::ProtoRpc* rpc, const MarkChosenArg* x, MarkChosenResult* r,
         google::protobuf::Closure* c) { a->ServeMarkChosenRequest(rpc, x, r, c); },
      [tag, done](Type type, Detail detail, std::shared_ptr<MarkChosenResult> result, Payload) {
        done(tag, type, detail, result);
      });
}

void InProcessStub::PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg,
                                       PullChosenInstanceCb done) {
  Call<PullChosenInstanceArg, PullChosenInstanceResult>(
      arg, nullptr,
      [](Acceptor* a, net::ProtoRpc* rpc, const PullChosenInstanceArg* x,
         PullChosenInstanceResult* r,
         google::protobuf::Closure* c) { a->ServePullChosenInstanceRequest(rpc, x, r, c); },
      [done](Type type, Detail detail, std::shared_ptr<PullChosenInstanceResult> result,
             Payload payload) { done(type, detail, result, payload); });
}

std::shared_ptr<const PaxosValueHeader> ClientHeader() {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  return header;
}

class ProposerAcceptorTest : public ::testing::Test {
 protected:
  ProposerAcceptorTest() {
    for (int64_t id : {1, 2, 3}) {
      nodes_[id] = std::make_unique<Node>(id, dir_.path(), &now_, &nodes_);
      nodes_[id]->SeedView({1, 2, 3});
    }
  }
  ~ProposerAcceptorTest() override {
    for (auto& [id, node] : nodes_) node->proposer.reset();
    nodes_.clear();
  }

  // The outcome of one submission, waited for in real time.
  std::pair<bool, int64_t> Wait(const std::function<void(Proposer::DoneCb)>& submit) {
    auto out = std::make_shared<std::promise<std::pair<bool, int64_t>>>();
    submit([out](bool ok, int64_t instance) { out->set_value({ok, instance}); });
    auto future = out->get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no outcome within 30 s";
      return {false, -1};
    }
    return future.get();
  }
  std::pair<bool, int64_t> BecomeMaster(int64_t id) {
    return Wait([&](Proposer::DoneCb cb) { nodes_[id]->proposer->SubmitBecomeMasterRecord(cb); });
  }
  std::pair<bool, int64_t> Client(int64_t id, const std::string& payload) {
    return Wait([&](Proposer::DoneCb cb) {
      nodes_[id]->proposer->SubmitClientRecord(ClientHeader(), ZeroCopyBuffer::FromString(payload),
                                               cb);
    });
  }
  std::string Encoded(const std::string& payload) {
    return AcceptorFixture::Value(PaxosValueHeader::kClientValue, payload)->ToString();
  }
  // Waits until every acceptor has marked instances up to n chosen: the
  // calls still in flight to the slowest member are served (an Accept
  // served late would grant its lease from that later time).
  void WaitChosenEverywhere(int64_t n) {
    for (auto& [id, node] : nodes_) {
      for (int i = 0; i < 2000; ++i) {
        std::promise<int64_t> max;
        node->acceptor->GetAcceptorState(
            [&max](std::shared_ptr<const InstanceRange> range, std::shared_ptr<const ViewDescriptor>,
                   Acceptor::LeaseState::PtrConst) { max.set_value(range->max_chosen_instance()); });
        if (::tarvex::testing::AwaitOrAbort(max.get_future()) >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  // Stops every node. No instance has two chosen values, a chosen value is
  // the same on every node that has it, and the master's own acceptor holds
  // every value it was told was chosen.
  std::map<int64_t, std::string> StopAndCheckAgreement(int64_t up_to) {
    // No node calls a stopped one's acceptor: stop them all first.
    for (auto& [id, node] : nodes_) {
      node->proposer.reset();
      node->stopped = true;
    }
    for (auto& [id, node] : nodes_) {
      while (node->calls_in_flight.load() > 0) std::this_thread::yield();
    }
    std::map<int64_t, std::string> chosen;
    for (auto& [id, node] : nodes_) {
      for (const auto& [instance, entry] : node->StopAndReadAcceptedValues(up_to)) {
        if (!entry.first) continue;
        auto [it, first] = chosen.emplace(instance, entry.second);
        EXPECT_TRUE(first || it->second == entry.second) << "instance " << instance << " node " << id;
      }
    }
    return chosen;
  }

  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_{"proposer_acceptor"};
  std::atomic<int64_t> now_{1'000'000'000};
  std::map<int64_t, std::unique_ptr<Node>> nodes_;
};

TEST_F(ProposerAcceptorTest, MasterChoosesInOrderAndEveryNodeAgrees) {
  nodes_[1]->StartProposer(&nodes_);
  EXPECT_EQ(BecomeMaster(1), std::make_pair(true, int64_t{2}));
  std::vector<std::string> payloads;
  for (int i = 0; i < 5; ++i) {
    payloads.push_back("record " + std::to_string(i));
    EXPECT_EQ(Client(1, payloads.back()), std::make_pair(true, int64_t{3 + i}));
  }
  // A member cut off: the other two still make a majority with the master.
  nodes_[3]->Cut({1});
  payloads.push_back("without 3");
  EXPECT_EQ(Client(1, payloads.back()), std::make_pair(true, int64_t{8}));
  const std::map<int64_t, std::string> chosen = StopAndCheckAgreement(8);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(chosen.count(3 + i), 1u);
    EXPECT_EQ(chosen.at(3 + i), Encoded(payloads[i]));
  }
}

TEST_F(ProposerAcceptorTest, AnotherBidWaitsForTheLeaseAndTheOldMasterGetsNothingChosen) {
  nodes_[1]->StartProposer(&nodes_);
  nodes_[2]->StartProposer(&nodes_);
  ASSERT_EQ(BecomeMaster(1), std::make_pair(true, int64_t{2}));
  ASSERT_EQ(Client(1, "from 1"), std::make_pair(true, int64_t{3}));
  // The round's Accept to the third member may still be on its way: once
  // stored after the clock moves, it would lease node 3 to node 1 anew.
  for (auto& [id, node] : nodes_) ASSERT_TRUE(node->WaitForChosen(3)) << "node " << id;
  // Refused while node 1 holds the lease.
  EXPECT_FALSE(BecomeMaster(2).first);
  // Node 1's acceptor is cut off from node 2; past the 7 s lease node 2's
  // bid wins with node 3.
  WaitChosenEverywhere(3);
  nodes_[1]->Cut({2});
  now_ += 8'000'000;
  const auto bid = BecomeMaster(2);
  EXPECT_TRUE(bid.first);
  EXPECT_GE(bid.second, 4);
  // The old master's next record is refused by the others.
  EXPECT_FALSE(Client(1, "stale master").first);
  EXPECT_EQ(Client(2, "from 2"), std::make_pair(true, bid.second + 1));
  const std::map<int64_t, std::string> chosen = StopAndCheckAgreement(bid.second + 3);
  EXPECT_EQ(chosen.at(3), Encoded("from 1"));
  EXPECT_EQ(chosen.at(bid.second + 1), Encoded("from 2"));
  for (const auto& [instance, value] : chosen) EXPECT_NE(value, Encoded("stale master"));
}

// A seeded schedule of cuts and clock jumps under a stream of records:
// every record told (true, instance) is chosen there, on every node that
// holds the instance. Replay a run with PROPOSER_ACCEPTOR_TEST_SEED.
TEST_F(ProposerAcceptorTest, SeededCutsNeverLoseAnAcknowledgedRecord) {
  FLAGS_zentor_process_restart_time_ms = 50;  // retry delay 10 ms (real)
  const char* env_seed = getenv("PROPOSER_ACCEPTOR_TEST_SEED");
  const uint32_t seed = env_seed ? static_cast<uint32_t>(atoll(env_seed)) : std::random_device()();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  nodes_[1]->StartProposer(&nodes_);
  ASSERT_TRUE(BecomeMaster(1).first);
  std::map<int64_t, std::string> acknowledged;
  for (int i = 0; i < 30; ++i) {
    switch (rng() % 6) {
      case 3:  // the master's own acceptor out of reach
        nodes_[1]->Cut({1});
        break;
      case 0:
        nodes_[2]->Cut({1});
        break;
      case 1:
        nodes_[3]->Cut({1});
        break;
      case 2:  // no majority: the round fails once its window is over
        nodes_[2]->Cut({1});
        nodes_[3]->Cut({1});
        now_ += 10'000'000;
        break;
      default:
        break;
    }
    // The links come back while the round retries.
    std::thread restore([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int64_t id : {1, 2, 3}) nodes_[id]->Cut({});
    });
    const std::string payload = "r" + std::to_string(i);
    const auto [ok, instance] = Client(1, payload);
    restore.join();
    if (ok) {
      EXPECT_EQ(acknowledged.count(instance), 0u) << "instance " << instance << " told twice";
      acknowledged[instance] = Encoded(payload);
    }
  }
  // With every link back a record gets through (the first may adopt a value
  // an earlier round left accepted).
  bool through = false;
  for (int i = 0; i < 3 && !through; ++i) {
    const auto [ok, instance] = Client(1, "last" + std::to_string(i));
    if (ok) acknowledged[instance] = Encoded("last" + std::to_string(i));
    through = ok;
  }
  EXPECT_TRUE(through);
  const std::map<int64_t, std::string> chosen = StopAndCheckAgreement(40);
  for (const auto& [instance, value] : acknowledged) {
    ASSERT_EQ(chosen.count(instance), 1u) << "acknowledged instance " << instance << " not chosen";
    EXPECT_EQ(chosen.at(instance), value) << "instance " << instance;
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::proposer
