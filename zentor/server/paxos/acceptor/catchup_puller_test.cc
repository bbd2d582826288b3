// The catch-up puller on one acceptor, pulling from peers played by stub
// doubles that serve a source log in batches (or a scripted reply): the
// order and starting points of the pulls, what is stored, the filters, the
// persisted maximum discovered instance, and malformed replies counted as
// the source's failure.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_util/misc/var_exporter.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/stub_cache.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/rpc_result_interceptor.h"
#include "zentor/server/paxos/stub/stub.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

using std::chrono::milliseconds;
using Stub = stub::StubInterface;

// The code runs one acceptor fixture against in-memory peers and checks which instances the puller
// asks for and what ends up stored. A test registers peers under node ids and starts the fixture,
// sometimes seeds a prefix of the log, then schedules a catch-up. The resolver turns a node id
// into a port, the stub cache turns that port back into a peer, and the peer answers from ValueAt,
// which depends just on its arguments, so stored values can later be compared with the same
// function. Work finishes on other threads, so results are awaited by polling or condition
// variables. Peers must be added before a catch-up that names them.
ZeroCopyBuffer::Ptr ValueAt(int64_t i, int64_t checkpoint_start = -1) {
  if (i == 1) return AcceptorFixture::ViewValue({1, 2, 3});
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  if (i == checkpoint_start)
    header->set_client_value_type(PaxosValueHeader::kStartCheckpointRecord);
  if (checkpoint_start >= 0 && i == checkpoint_start + 1) {
    header->set_client_value_type(PaxosValueHeader::kFinalizeCheckpointRecord);
    header->set_start_checkpoint_instance(checkpoint_start);
  }
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = header;
  // Sizes differ from instance to instance.
  value->client_value = ZeroCopyBuffer::FromString("s" + std::string(i % 7, 'x'));
  return PaxosUtils::SerializePaxosValue(value);
}

// What a peer hands to the pull callback, kept in one struct so that a script can alter any part
// of it. Both pointers may be null when a script resets them, which the "no result message" and
// "no payload" cases rely on.
struct Reply {
  PaxosErrorProto::Type error = PaxosErrorProto::kNoError;
  std::shared_ptr<PullChosenInstanceResult> result;
  std::shared_ptr<ZeroCopyBuffer> data;
};

// One peer acceptor as its stub shows it: serves chosen instances
// [first, last] in batches, unless a reply is scripted or calls are held.
class FakePeer : public Stub {
 public:
  FakePeer(int64_t first, int64_t last, int64_t checkpoint_start = -1)
      : first_(first), last_(last), checkpoint_start_(checkpoint_start) {}

  // Catch-up needs nothing from a peer but PullChosenInstance, so a call to one of the other RPCs
  // fails the test. Their callbacks are not run.
  void Prepare(int64_t, std::shared_ptr<const PrepareArg>, PrepareCb) override { ADD_FAILURE(); }
  void Accept(int64_t, std::shared_ptr<const AcceptArg>, Payload, AcceptCb) override {
    ADD_FAILURE();
  }
  void MarkChosen(int64_t, std::shared_ptr<const MarkChosenArg>, MarkChosenCb) override {
    ADD_FAILURE();
  }
  void GarbageCollect(std::shared_ptr<const GarbageCollectArg>, GarbageCollectCb) override {
    ADD_FAILURE();
  }
  std::string remote_endpoint() const override { return "fake"; }

  // Records the starting instance before looking at held_, so a test can see through requests()
  // that a pull has arrived even while its answer is held back.
  void PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg,
                          PullChosenInstanceCb done) override {
    std::unique_lock<std::mutex> l(mu_);
    requests_.push_back(arg->min_instance());
    EXPECT_EQ(arg->sender_node_id(), AcceptorFixture::kNodeId);
    EXPECT_EQ(arg->sender_cluster_id(), AcceptorFixture::kClusterId);
    if (held_) {
      // The argument is copied and no reply is built yet. Release builds it, so the script in
      // force at that moment applies.
      held_calls_.push_back({*arg, std::move(done)});
      return;
    }
    Reply reply = MakeReply(arg->min_instance());
    // The callback runs without mu_. The mutex is not recursive, so a callback that led to another
    // pull or to requests() on this thread would otherwise deadlock.
    l.unlock();
    done(reply.error, nullptr, reply.result, reply.data);
  }

  // The good reply for a pull from min_instance, then passed through the
  // script, if any.
  Reply MakeReply(int64_t min_instance) {
    Reply reply;
    reply.result = std::make_shared<PullChosenInstanceResult>();
    reply.data = std::make_shared<ZeroCopyBuffer>(0);
    // Serves at most batch_ consecutive instances. With last_ = 10 and batches of 3, a pull from 4
    // gets 4, 5, 6, a pull from 7 gets 7, 8, 9 and a pull from 10 gets 10 alone.
    for (int64_t i = min_instance; i <= last_ && i < min_instance + batch_; ++i) {
      // A pull that starts below the log is not moved up to first_. It ends with an empty reply,
      // and so with kNoValueForInstance.
      if (i < first_) break;
      ZeroCopyBuffer::Ptr record =
          Acceptor::InstanceState::Serializer(AcceptorFixture::Record(i, true, Value(i)));
      // The instance list, the size list and the payload grow together: entry k of both lists
      // describes the k-th record in data, and the sizes add up to the payload. The malformed
      // cases each break a rule of this kind.
      reply.result->add_instances(i);
      reply.result->add_payload_sizes(record->size());
      reply.data->Append(*record, 0, -1);
    }
    // The error is settled before the script runs. A script that clears the lists of a filled
    // reply therefore leaves kNoError in place, giving a reply that claims success but names no
    // instance.
    if (reply.result->instances_size() == 0) reply.error = PaxosErrorProto::kNoValueForInstance;
    if (script_) script_(&reply);
    return reply;
  }

  ZeroCopyBuffer::Ptr Value(int64_t i) const { return ValueAt(i, checkpoint_start_); }

  // The range a source would announce for itself. The checkpoint fields stay unset without a
  // checkpoint. With checkpoint_start_ = 7 they are 7 and 8, matching the two checkpoint records
  // ValueAt makes.
  InstanceRange Range() const {
    InstanceRange range;
    range.set_min_chosen_instance(first_);
    range.set_max_chosen_instance(last_);
    if (checkpoint_start_ >= 0) {
      range.set_start_checkpoint(checkpoint_start_);
      range.set_finalize_checkpoint(checkpoint_start_ + 1);
    }
    return range;
  }

  void set_script(std::function<void(Reply*)> script) {
    std::lock_guard<std::mutex> l(mu_);
    script_ = std::move(script);
  }
  void set_batch(int64_t batch) { batch_ = batch; }
  void Hold() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = true;
  }
  // Answers the held calls and every later one.
  void Release() {
    std::vector<HeldCall> calls;
    {
      // Clearing held_ and taking the list under one lock leaves no call stranded: a pull arriving
      // at the same time is either in the swapped list or sees held_ false and is answered at
      // once.
      std::lock_guard<std::mutex> l(mu_);
      held_ = false;
      calls.swap(held_calls_);
    }
    for (HeldCall& call : calls) {
      Reply reply = MakeReply(call.arg.min_instance());
      call.done(reply.error, nullptr, reply.result, reply.data);
    }
  }
  std::vector<int64_t> requests() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
  }

 private:
  struct HeldCall {
    PullChosenInstanceArg arg;
    PullChosenInstanceCb done;
  };

  // The bounds are inclusive, and last_ below first_ describes an empty log, as in FakePeer(1, 0).
  const int64_t first_;
  const int64_t last_;
  const int64_t checkpoint_start_;
  // Instances per reply. At 3, the ranges used in the tests mostly take several pulls with a short
  // last one, so the step from one op to the next is exercised.
  int64_t batch_ = 3;
  std::mutex mu_;
  bool held_ = false;
  std::vector<HeldCall> held_calls_;
  std::vector<int64_t> requests_;
  std::function<void(Reply*)> script_;
};

// Wires the acceptor to the peers but leaves f_.Start() to the tests, because some must first
// write records or change flags.
class CatchupPullerTest : public ::testing::Test {
 protected:
  static constexpr int64_t kSource = 2;
  static constexpr int64_t kOther = 3;
  // The resolver never answers for this node.
  static constexpr int64_t kSilent = 8;

  CatchupPullerTest() {
    f_.params()->resolve_node_cb = [this](int64_t node_id, auto done) {
      std::lock_guard<std::mutex> l(mu_);
      // Returns without running done, so the caller gets no answer at all. That differs from an
      // unknown node, which is answered with a null endpoint.
      if (node_id == kSilent) return;
      auto it = ports_.find(node_id);
      done(it == ports_.end() ? nullptr
                              : std::make_shared<const net::TcpEndpoint>(
                                    net::Ip6Address("127.0.0.1"), it->second));
    };
    stub_cache_ = std::make_shared<ComponentContext::StubCache>(
        nullptr, nullptr,
        [this](std::shared_ptr<const net::TcpEndpoint> endpoint,
               std::shared_ptr<stub::StubContext>) -> std::shared_ptr<Stub> {
          // Finds the peer by port, the reverse of the resolver's lookup: port 7002 leads back to
          // node 2.
          std::lock_guard<std::mutex> l(mu_);
          for (const auto& [node_id, port] : ports_) {
            if (endpoint && endpoint->port() == port) return peers_.at(node_id);
          }
          ADD_FAILURE() << "no peer at " << (endpoint ? endpoint->ToString() : "null");
          // The test has already failed here. The empty peer gives the caller a usable stub that
          // answers pulls with kNoValueForInstance.
          return std::make_shared<FakePeer>(1, 0);
        },
        nullptr, 1);
    f_.context()->stub_cache_getter = [cache = stub_cache_] { return cache; };
    f_.context()->rpc_result_interceptor_getter = [interceptor = interceptor_] {
      return interceptor;
    };
  }

  std::shared_ptr<FakePeer> AddPeer(int64_t node_id, std::shared_ptr<FakePeer> peer) {
    std::lock_guard<std::mutex> l(mu_);
    // The port must be unique per node, since the stub factory has nothing else to tell peers
    // apart by.
    ports_[node_id] = static_cast<uint16_t>(7000 + node_id);
    peers_[node_id] = peer;
    return peer;
  }

  // Chosen instances 1..n as the source serves them.
  void Seed(int64_t n) {
    // Waits for each store to be answered before starting the next, so the instances go in without
    // a gap, which AcceptCatchupData's callers must ensure. Afterwards the next instance to pull
    // is n + 1.
    for (int64_t i = 1; i <= n; ++i) {
      std::mutex mu;
      std::condition_variable cv;
      int stored = -1;
      f_.acceptor()->AcceptCatchupData(i, AcceptorFixture::Record(i, true, ValueAt(i)),
                                       [&](bool ok) {
                                         // Notifying with mu held keeps the locals alive for the
                                         // callback: the waiter needs mu to return from its wait,
                                         // so it cannot leave this iteration while the callback is
                                         // still using cv.
                                         std::lock_guard<std::mutex> l(mu);
                                         stored = ok ? 1 : 0;
                                         cv.notify_all();
                                       });
      std::unique_lock<std::mutex> l(mu);
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return stored >= 0; }));
      ASSERT_EQ(stored, 1) << i;
    }
  }

  void Schedule(int64_t source, const InstanceRange& range) {
    f_.acceptor()->ScheduleCatchup(source, std::make_shared<const InstanceRange>(range),
                                   range.max_chosen_instance());
  }

  // Polls for conditions that come with no callback. The check after the deadline catches a
  // condition that became true during the last sleep.
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return done();
  }

  // The puller's exported variable, -2 when not exported.
  static int64_t Varz(const std::string& name) {
    std::mutex mu;
    std::condition_variable cv;
    std::shared_ptr<misc::VarExporterProto> vars;
    misc::VarExporter::GetExportedVariables(
        [&](const std::shared_ptr<misc::VarExporterProto>& result) {
          std::lock_guard<std::mutex> l(mu);
          vars = result;
          cv.notify_all();
        },
        nullptr, "zentor_acceptor_1");
    std::unique_lock<std::mutex> l(mu);
    // A timeout gives -3, apart from -2 for a missing variable. Neither can be confused with -1,
    // the real value of max_discovered_instance without a record.
    if (!cv.wait_for(l, std::chrono::seconds(20), [&] { return vars != nullptr; })) return -3;
    auto it = vars->key_value_pair_map().find("zentor_acceptor_1/" + name);
    return it == vars->key_value_pair_map().end() ? -2 : it->second.val_int64();
  }

  std::shared_ptr<const InstanceRange> OurRange() { return f_.State().range; }

  // Every instance first..last is held, chosen, with the source's value.
  void ExpectHeld(const FakePeer& peer, int64_t first, int64_t last) {
    // Checks both ends of the range first, so an instance stored outside first..last is noticed as
    // well as one missing inside it.
    const std::shared_ptr<const InstanceRange> range = OurRange();
    EXPECT_EQ(range->min_chosen_instance(), first);
    EXPECT_EQ(range->max_chosen_instance(), last);
    for (int64_t i = first; i <= last; ++i) {
      std::mutex mu;
      std::condition_variable cv;
      // A null value is a valid answer meaning the instance is missing, so a separate flag marks
      // that the callback has run.
      bool answered = false;
      std::shared_ptr<const PaxosControllerInterface::PaxosValue> value;
      f_.acceptor()->ReadChosenRecord(i, [&](auto v) {
        std::lock_guard<std::mutex> l(mu);
        value = std::move(v);
        answered = true;
        cv.notify_all();
      });
      std::unique_lock<std::mutex> l(mu);
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return answered; }));
      ASSERT_TRUE(value) << "instance " << i << " missing";
      // Both sides are compared in serialized form, which covers header and client value together.
      // The value is copied because the reader hands out a const one.
      EXPECT_EQ(PaxosUtils::SerializePaxosValue(
                    std::make_shared<PaxosControllerInterface::PaxosValue>(*value))
                    ->ToString(),
                peer.Value(i)->ToString())
          << "instance " << i;
    }
  }

  AcceptorFixture f_;
  std::shared_ptr<RpcResultInterceptor> interceptor_ = std::make_shared<RpcResultInterceptor>();
  std::shared_ptr<ComponentContext::StubCache> stub_cache_;
  std::mutex mu_;
  std::map<int64_t, uint16_t> ports_;
  std::map<int64_t, std::shared_ptr<FakePeer>> peers_;
};

TEST_F(CatchupPullerTest, PullsBatchesInOrderFromItsNextInstanceToTheSourcesMaximum) {
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(1, 10));
  f_.Start();
  Seed(3);
  // Holding the reply keeps the first op running while the duplicate request arrives. Otherwise
  // the whole catch-up could be over by then.
  source->Hold();
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return source->requests().size() == 1; }));
  // A second request for the same source and target while the op runs
  // starts nothing.
  Schedule(kSource, source->Range());
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(source->requests().size(), 1u);
  source->Release();
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 10; }));
  // Instances 1 to 3 are seeded, so pulling starts at 4. Each full batch of three moves the start
  // by 3, and 10 comes alone. A second op from the duplicate request would show up here as extra
  // entries.
  EXPECT_EQ(source->requests(), (std::vector<int64_t>{4, 7, 10}));
  ExpectHeld(*source, 1, 10);
  EXPECT_EQ(Varz("max_discovered_instance"), 10);
  EXPECT_EQ(Varz("malformed_pull_replies"), 0);
}

TEST_F(CatchupPullerTest, AnAcceptorHoldingNothingPullsFromTheSourcesMinimum) {
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(5, 9));
  f_.Start();
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 9; }));
  // With nothing stored there is no next instance to continue from, so the source's minimum, 5, is
  // used. The batches are 5 to 7 and then 8 and 9.
  EXPECT_EQ(source->requests(), (std::vector<int64_t>{5, 8}));
  ExpectHeld(*source, 5, 9);
}

TEST_F(CatchupPullerTest, AnUnchosenInstanceAloneIsCollectedBeforeThePull) {
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(1, 4));
  // The record is in place before Start so that the acceptor finds it when it loads, which the
  // assertion on has_unchosen_instance confirms.
  f_.WriteRecords({{1, AcceptorFixture::Record(1, false, ValueAt(1))}});
  f_.Start();
  ASSERT_TRUE(OurRange()->has_unchosen_instance());
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return !OurRange()->has_unchosen_instance(); }));
  // The first request ends with the collection and does not go on to pull. It takes the second
  // request to start pulling, now from instance 1.
  EXPECT_TRUE(source->requests().empty());
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 4; }));
  EXPECT_EQ(source->requests(), (std::vector<int64_t>{1, 4}));
  ExpectHeld(*source, 1, 4);
}

TEST_F(CatchupPullerTest, InstancesDisjointFromACheckpointedSourceAreCollectedFirst) {
  // The source's log starts after ours ends and holds a checkpoint (7, 8).
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(6, 12, 7));
  f_.Start();
  Seed(3);
  Schedule(kSource, source->Range());
  // The collection needs no checkpoint of ours and takes the view record.
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == -1; }));
  EXPECT_TRUE(source->requests().empty());
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 12; }));
  // After the collection nothing is held, so pulling starts at the source's minimum: 6 to 8, 9 to
  // 11, then 12. The checkpoint pair 7 and 8 arrives in the first batch.
  EXPECT_EQ(source->requests(), (std::vector<int64_t>{6, 9, 12}));
  ExpectHeld(*source, 6, 12);
  EXPECT_EQ(OurRange()->start_checkpoint(), 7);
  EXPECT_EQ(OurRange()->finalize_checkpoint(), 8);
}

TEST_F(CatchupPullerTest, MalformedRepliesAreTheSourcesFailureAndStoreNothing) {
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(1, 10));
  f_.Start();
  Seed(3);
  auto set_size = [](int i, int64_t size) {
    return [i, size](Reply* r) { r->result->set_payload_sizes(i, size); };
  };
  // Each script spoils the good reply to a pull from 4, which carries instances 4, 5 and 6. Index
  // 0 is therefore instance 4 and index 2 is instance 6.
  const struct {
    const char* name;
    std::function<void(Reply*)> script;
  } cases[] = {
      {"sizes short of the payload",
       [](Reply* r) { r->data->Append(*ZeroCopyBuffer::FromString("!"), 0, -1); }},
      {"size past the payload", set_size(2, 1000)},
      {"negative size", set_size(0, -4)},
      {"fewer sizes than instances",
       [](Reply* r) { r->result->mutable_payload_sizes()->RemoveLast(); }},
      {"instances not consecutive", [](Reply* r) { r->result->set_instances(1, 7); }},
      {"not the instance asked for",
       [](Reply* r) {
         // Turns 4, 5, 6 into 5, 6, 7: still consecutive, but starting one past the instance asked
         // for.
         for (int i = 0; i < r->result->instances_size(); ++i) {
           r->result->set_instances(i, r->result->instances(i) + 1);
         }
       }},
      {"record that does not parse",
       [](Reply* r) {
         // The explicit length is needed because the literal contains zero bytes, at which a plain
         // C string would end.
         auto junk = ZeroCopyBuffer::FromString(std::string("\x00\x00\x00\x09garbage!!", 13));
         const int64_t first = r->result->payload_sizes(0);
         auto rest = r->data->MakeClone(first, -1);
         r->data = std::make_shared<ZeroCopyBuffer>(0);
         r->data->Append(*junk, 0, -1);
         r->data->Append(*rest, 0, -1);
         // The size follows the replaced record, so the sizes still add up to the payload and the
         // fault lies in the record's content.
         r->result->set_payload_sizes(0, junk->size());
       }},
      {"record of another instance",
       [](Reply* r) {
         // The reply lists instance 4 while the record inside says 9. It is rebuilt with one
         // record and a matching size, so the mismatch in the instance is what is left to detect.
         auto other =
             Acceptor::InstanceState::Serializer(AcceptorFixture::Record(9, true, ValueAt(4)));
         r->result->Clear();
         r->result->add_instances(4);
         r->result->add_payload_sizes(other->size());
         r->data = std::make_shared<ZeroCopyBuffer>(0);
         r->data->Append(*other, 0, -1);
       }},
      {"value that does not parse",
       [](Reply* r) {
         // The record itself is well formed, chosen and numbered 4; just the value inside it is
         // unreadable. Storing it would leave a chosen instance this node could not use.
         auto bad = Acceptor::InstanceState::Serializer(AcceptorFixture::Record(
             4, true, ZeroCopyBuffer::FromString(std::string("\x00\x00\x00\x40view", 8))));
         r->result->Clear();
         r->result->add_instances(4);
         r->result->add_payload_sizes(bad->size());
         r->data = std::make_shared<ZeroCopyBuffer>(0);
         r->data->Append(*bad, 0, -1);
       }},
      {"record not chosen",
       [](Reply* r) {
         auto unchosen =
             Acceptor::InstanceState::Serializer(AcceptorFixture::Record(4, false, ValueAt(4)));
         r->result->Clear();
         r->result->add_instances(4);
         r->result->add_payload_sizes(unchosen->size());
         r->data = std::make_shared<ZeroCopyBuffer>(0);
         r->data->Append(*unchosen, 0, -1);
       }},
      {"no instances", [](Reply* r) { r->result->Clear(); }},
      {"no result message", [](Reply* r) { r->result.reset(); }},
      {"no payload", [](Reply* r) { r->data.reset(); }},
  };
  // The counter is cumulative over the cases, so case k waits for the value k. No case is retried
  // on its own, which is why each iteration schedules again.
  int64_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->set_script(c.script);
    Schedule(kSource, source->Range());
    ++count;
    ASSERT_TRUE(Eventually([&] { return Varz("malformed_pull_replies") == count; }));
    EXPECT_EQ(OurRange()->max_chosen_instance(), 3) << "something of it was stored";
  }
  // Checked on the same interceptor object that the constructor gave the acceptor's context, so it
  // reflects the failures the puller recorded.
  EXPECT_FALSE(interceptor_->IsNodeHealthy(kSource));
  // A well-formed reply is taken again.
  source->set_script(nullptr);
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 10; }));
  ExpectHeld(*source, 1, 10);
}

TEST_F(CatchupPullerTest, RequestsBelowTheTargetOrTheDiscoveredMaximumAreIgnored) {
  auto failing = AddPeer(kSource, std::make_shared<FakePeer>(1, 10));
  failing->set_script([](Reply* r) { r->error = PaxosErrorProto::kTransportError; });
  auto other = AddPeer(kOther, std::make_shared<FakePeer>(1, 10));
  f_.Start();
  Seed(3);
  Schedule(kSource, failing->Range());
  ASSERT_TRUE(Eventually([&] { return failing->requests().size() == 1; }));
  // The maximum is raised by the accepted request itself, not by a successful pull: nothing above
  // 3 has been stored yet.
  EXPECT_EQ(Varz("max_discovered_instance"), 10);

  // A lower target from another source, and a source below what was
  // discovered: nothing is pulled.
  InstanceRange lower = other->Range();
  lower.set_max_chosen_instance(8);
  Schedule(kOther, lower);
  // Here the range still reaches 10, but the separately passed maximum is 9, below the discovered
  // 10.
  f_.acceptor()->ScheduleCatchup(kOther, std::make_shared<const InstanceRange>(other->Range()), 9);
  // This node itself, and a node that does not resolve.
  Schedule(AcceptorFixture::kNodeId, other->Range());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(other->requests().empty());
  EXPECT_EQ(OurRange()->max_chosen_instance(), 3);
  // Node 7 has no entry in ports_, so it resolves to a null endpoint. The next request shows that
  // this does not block the puller.
  Schedule(7, other->Range());
  std::this_thread::sleep_for(milliseconds(50));

  // The same target from another source moves the catch-up there.
  Schedule(kOther, other->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 10; }));
  EXPECT_EQ(other->requests(), (std::vector<int64_t>{4, 7, 10}));
  // Still one request: the failed source was not tried again by itself, nor by the requests that
  // named other nodes.
  EXPECT_EQ(failing->requests().size(), 1u);
}

// A source whose pull failed (a master that died) held a higher target
// than any live node has; once its pull ended, a lower source is taken.
TEST_F(CatchupPullerTest, AFailedSourceDoesNotKeepALowerOneOut) {
  auto failing = AddPeer(kSource, std::make_shared<FakePeer>(1, 10));
  failing->set_script([](Reply* r) { r->error = PaxosErrorProto::kTransportError; });
  auto live = AddPeer(kOther, std::make_shared<FakePeer>(1, 9));
  f_.Start();
  Seed(3);
  // The range reaches 10, but 9 is passed as the source's maximum. Passing 10 would raise the
  // discovered maximum to 10, and the live source's 9 would then be refused for that reason
  // instead.
  f_.acceptor()->ScheduleCatchup(kSource, std::make_shared<const InstanceRange>(failing->Range()), 9);
  ASSERT_TRUE(Eventually([&] { return failing->requests().size() == 1; }));
  // Peers keep asking, as their requests run ahead of this node.
  ASSERT_TRUE(Eventually([&] {
    // Scheduled again on every poll, because a request that comes while the failing pull still
    // counts as running is dropped, not queued. Once the live source is being pulled, repeats
    // change nothing.
    Schedule(kOther, live->Range());
    return OurRange()->max_chosen_instance() == 9;
  }));
  ExpectHeld(*live, 1, 9);
  EXPECT_EQ(failing->requests().size(), 1u);
}

TEST_F(CatchupPullerTest, AResolverThatNeverAnswersDoesNotHoldThePuller) {
  // Restores the flags when the test ends, so the short times set below do not reach other tests.
  gflags::FlagSaver saver;
  FLAGS_zentor_network_rtt_ms = 20;
  FLAGS_zentor_process_restart_time_ms = 30;
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(1, 6));
  f_.Start();
  Seed(3);
  Schedule(kSilent, source->Range());
  std::this_thread::sleep_for(milliseconds(100));
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return OurRange()->max_chosen_instance() == 6; }));
  // One pull from 4 is enough, since a batch of three covers 4 to 6.
  EXPECT_EQ(source->requests(), (std::vector<int64_t>{4}));
}

TEST_F(CatchupPullerTest, TheDiscoveredMaximumSurvivesARestart) {
  auto source = AddPeer(kSource, std::make_shared<FakePeer>(1, 10));
  source->set_script([](Reply* r) { r->error = PaxosErrorProto::kRetry; });
  f_.Start();
  Seed(3);
  // Storing instances 1 to 3 does not count as discovering them: the value stays -1 until a
  // catch-up request is accepted.
  EXPECT_EQ(Varz("max_discovered_instance"), -1);
  Schedule(kSource, source->Range());
  ASSERT_TRUE(Eventually([&] { return source->requests().size() == 1; }));

  f_.Start();
  EXPECT_EQ(Varz("max_discovered_instance"), 10);
  // Proposals at or below it are refused.
  auto accept = f_.Accept(2, AcceptorFixture::Proposal(5, 2), 4,
                          AcceptorFixture::Value(PaxosValueHeader::kClientValue, "x"));
  ASSERT_TRUE(accept->Wait());
  EXPECT_EQ(accept->app_error(), PaxosErrorProto::kRetry) << accept->detail();

  f_.Stop();
  // Removed while the acceptor is stopped, so the next start finds no record and reports -1 again.
  // This ties the value seen after the first restart to this file.
  ASSERT_TRUE(std::filesystem::remove(f_.dir() + "/acceptor/max_discovered_instance.protobin"));
  f_.Start();
  EXPECT_EQ(Varz("max_discovered_instance"), -1);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing
