// The Paxos peer stub against a small scripted PaxosRpcService on loopback,
// over SunRPC and over gRPC (mutual TLS, certificates from the openssl CLI).
#include "zentor/server/paxos/stub/stub.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_sunrpc.h"
#include "open_util/net/sunrpc_server.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/loopback_rpc_server.h"
#include "zentor/base/testing/grpc_tls_fixture.h"
#include "zentor/base/utils.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::stub {
namespace {

// One scripted answer; the default is success with a default result.
struct Answer {
  // Zero means success. Other values are set as the reply's application error; 10, for example,
  // reaches the client as kPreempted.
  int32_t app_error = 0;
  std::string detail;
  // Whether the result travels along with an application error; ignored when app_error is 0.
  bool result_with_error = false;
  // Null leaves the result message as the server created it.
  std::shared_ptr<google::protobuf::Message> result;
  ZeroCopyBuffer::PtrConst payload;
  bool hold = false;  // never answered
};

// One request as the server saw it. It is recorded before the answer is applied, so calls that are
// held count as well.
struct Call {
  std::string method;
  std::string arg;  // serialized
  std::string payload;
  // Taken from the received request, so tests can check which time-out the stub really sent.
  int32_t timeout_msecs = -1;
};

// Answers each method from its own first-in, first-out queue and records each request. A method
// whose queue is empty succeeds with a default result, so tests script only what they care about.
// mu_ guards the queues, the record and the held closures, which the test thread and the server's
// threads share.
class ScriptedPaxosService : public PaxosRpcService {
 public:
  void Push(const std::string& method, Answer answer) {
    std::lock_guard<std::mutex> l(mu_);
    answers_[method].push_back(std::move(answer));
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> l(mu_);
    // Returns a copy, so the test can inspect it while the server goes on recording.
    return calls_;
  }
  // Drops held calls: the server frees them and never answers.
  void DropHeld() {
    std::lock_guard<std::mutex> l(mu_);
    held_.clear();
  }

  void Prepare(google::protobuf::RpcController* c, const PrepareArg* a, PrepareResult* r,
               google::protobuf::Closure* done) override {
    Serve("Prepare", c, *a, r, done);
  }
  void Accept(google::protobuf::RpcController* c, const AcceptArg* a, AcceptResult* r,
              google::protobuf::Closure* done) override {
    Serve("Accept", c, *a, r, done);
  }
  void MarkChosen(google::protobuf::RpcController* c, const MarkChosenArg* a, MarkChosenResult* r,
                  google::protobuf::Closure* done) override {
    Serve("MarkChosen", c, *a, r, done);
  }
  void PullChosenInstance(google::protobuf::RpcController* c, const PullChosenInstanceArg* a,
                          PullChosenInstanceResult* r, google::protobuf::Closure* done) override {
    Serve("PullChosenInstance", c, *a, r, done);
  }
  void GarbageCollect(google::protobuf::RpcController* c, const GarbageCollectArg* a, GarbageCollectResult* r,
                      google::protobuf::Closure* done) override {
    Serve("GarbageCollect", c, *a, r, done);
  }

 private:
  // Shared body of the five handlers: record the request, take the next scripted answer, then
  // either keep the closure or fill in the response and run it.
  template <typename Result>
  void Serve(const std::string& method, google::protobuf::RpcController* controller,
             const google::protobuf::Message& arg, Result* result, google::protobuf::Closure* done) {
    // The server passes its ProtoRpc as the controller, which is where time-out, payloads and
    // error fields live.
    auto* rpc = static_cast<net::ProtoRpc*>(controller);
    Answer answer;
    {
      std::lock_guard<std::mutex> l(mu_);
      Call call{method, arg.SerializeAsString(), "", rpc->request().TimeoutMsecs()};
      if (rpc->request().arg_payload()) call.payload = rpc->request().arg_payload()->ToString();
      calls_.push_back(std::move(call));
      auto& queue = answers_[method];
      if (!queue.empty()) {
        answer = std::move(queue.front());
        queue.pop_front();
      }
      // The call is recorded and its closure stored under one lock, so a test that sees the call
      // in calls() knows that DropHeld will find the closure.
      if (answer.hold) {
        held_.emplace_back(done);
        return;
      }
    }
    // Copied into the message that belongs to the RPC; the scripted one stays with the test, which
    // compares against it later.
    if (answer.result) result->CopyFrom(*answer.result);
    if (answer.payload) rpc->mutable_response()->set_result_payload(answer.payload->MakeClone(int64_t{0}, int64_t{-1}));
    if (answer.app_error != 0) {
      rpc->mutable_response()->SetAppError(answer.app_error);
      rpc->mutable_response()->set_result_with_app_error(answer.result_with_error);
    }
    if (!answer.detail.empty()) rpc->mutable_response()->SetErrorDetail(answer.detail);
    // Must come last and outside the lock. Once the closure has run, the RPC and its result may be
    // gone, and the test may already be asking for calls() or pushing the next answer.
    done->Run();
  }

  std::mutex mu_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<Call> calls_;
  std::vector<std::unique_ptr<google::protobuf::Closure>> held_;
};

// The scripted service on a SunRPC loopback port of its own.
class PaxosServer {
 public:
  PaxosServer() : service_(std::make_shared<ScriptedPaxosService>()), server_(service_, "paxos_server") {}
  ScriptedPaxosService* service() const { return service_.get(); }
  const net::TcpEndpoint::PtrConst& endpoint() const { return server_.endpoint(); }
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return server_.protorpc_server(); }

 private:
  // Declared before server_, whose constructor takes it.
  std::shared_ptr<ScriptedPaxosService> service_;
  tarvex::testing::LoopbackRpcServer server_;
};

// The stubs' event driver, one for the binary: operations' closures hold
// it, and it must not be destroyed on its own worker.
std::shared_ptr<thread::EventDriver> ClientDriver() {
  // Allocated once and deliberately left undestroyed, so no closure can drop the last reference on
  // the driver's own thread.
  static auto* ed = new std::shared_ptr<thread::EventDriver>(std::make_shared<thread::EventDriver>(1, "paxos_stub"));
  return *ed;
}

// Leaves grpc_client_repository null, so stubs made from it build no client wrapper and stay on
// SunRPC. Each context has its own client repository, while the driver is shared.
std::shared_ptr<StubContext> SunRpcContext() {
  auto context = std::make_shared<StubContext>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ClientDriver());
  return context;
}

// What a callback received.
struct Outcome {
  // Stays -1 for PullChosenInstance and GarbageCollect, which have no tag.
  int64_t tag = -1;
  PaxosErrorProto_Type error = PaxosErrorProto::kNoError;
  std::shared_ptr<std::string> detail;
  std::shared_ptr<google::protobuf::Message> result;
  std::shared_ptr<const ZeroCopyBuffer> payload;
};

// Turns an asynchronous call into a blocking one: start receives the promise, issues the call and
// fulfils the promise from the callback. The promise is shared so that a callback arriving after
// the wait has given up still finds it alive. A second callback for one call would make set_value
// throw, so reporting twice does not pass unnoticed.
template <typename Start>
Outcome Await(Start start) {
  auto p = std::make_shared<std::promise<Outcome>>();
  auto f = p->get_future();
  start(p);
  // Longer than the 5 s and 3 s time-outs the requests carry, so a call that merely times out
  // still reports before this limit.
  if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no callback within 20 s";
    return {};
  }
  return f.get();
}

void SetRange(InstanceRange* range) {
  // Instances 0 to 9 count as chosen, so instance 10 in RoundArg is the next one to decide.
  range->set_min_chosen_instance(0);
  range->set_max_chosen_instance(9);
}

// The argument of a round's phase (Prepare, Accept, MarkChosen).
template <typename Arg>
std::shared_ptr<Arg> RoundArg() {
  auto arg = std::make_shared<Arg>();
  arg->set_sender_node_id(1);
  arg->set_receiver_node_id(2);
  arg->mutable_proposal_id()->set_local_num(3);
  arg->mutable_proposal_id()->set_node_id(1);
  arg->set_instance_num(10);
  SetRange(arg->mutable_proposer_instance_range());
  return arg;
}

std::shared_ptr<PrepareArg> MakePrepare() { return RoundArg<PrepareArg>(); }

Outcome CallPrepare(const std::shared_ptr<StubInterface>& stub, int64_t tag = 7) {
  // Capturing by reference is fine here because Await runs this lambda before it returns. The
  // callback inside outlives it and therefore copies p.
  return Await([&](auto p) {
    stub->Prepare(tag, MakePrepare(),
                  [p](int64_t t, PaxosErrorProto_Type e, std::shared_ptr<std::string> d,
                      std::shared_ptr<PrepareResult> r, std::shared_ptr<const ZeroCopyBuffer> v) {
                    p->set_value({t, e, std::move(d), std::move(r), std::move(v)});
                  });
  });
}

Outcome CallAccept(const std::shared_ptr<StubInterface>& stub, int64_t tag, ZeroCopyBuffer::PtrConst value) {
  auto arg = RoundArg<AcceptArg>();
  return Await([&](auto p) {
    stub->Accept(tag, arg, value,
                 [p](int64_t t, PaxosErrorProto_Type e, std::shared_ptr<std::string> d,
                     std::shared_ptr<AcceptResult> r) { p->set_value({t, e, std::move(d), std::move(r), nullptr}); });
  });
}

Outcome CallMarkChosen(const std::shared_ptr<StubInterface>& stub, int64_t tag) {
  auto arg = RoundArg<MarkChosenArg>();
  // 20 characters, the length of a raw SHA-1 digest. The scripted service does not compare it with
  // a value.
  arg->set_value_sha1_checksum(std::string(20, 'x'));
  return Await([&](auto p) {
    stub->MarkChosen(tag, arg,
                     [p](int64_t t, PaxosErrorProto_Type e, std::shared_ptr<std::string> d,
                         std::shared_ptr<MarkChosenResult> r) {
                       p->set_value({t, e, std::move(d), std::move(r), nullptr});
                     });
  });
}

Outcome CallPull(const std::shared_ptr<StubInterface>& stub) {
  auto arg = std::make_shared<PullChosenInstanceArg>();
  arg->set_sender_node_id(1);
  arg->set_receiver_node_id(2);
  arg->set_min_instance(4);
  return Await([&](auto p) {
    stub->PullChosenInstance(arg, [p](PaxosErrorProto_Type e, std::shared_ptr<std::string> d,
                                      std::shared_ptr<PullChosenInstanceResult> r,
                                      std::shared_ptr<const ZeroCopyBuffer> v) {
      // No tag to report, so -1 fills its place.
      p->set_value({-1, e, std::move(d), std::move(r), std::move(v)});
    });
  });
}

Outcome CallGarbageCollect(const std::shared_ptr<StubInterface>& stub) {
  auto arg = std::make_shared<GarbageCollectArg>();
  arg->set_sender_node_id(1);
  arg->set_receiver_node_id(2);
  arg->set_gc_until_instance(5);
  return Await([&](auto p) {
    stub->GarbageCollect(arg, [p](PaxosErrorProto_Type e, std::shared_ptr<std::string> d,
                                  std::shared_ptr<GarbageCollectResult> r) {
      p->set_value({-1, e, std::move(d), std::move(r), nullptr});
    });
  });
}

// State as reported by node 2, the receiver in RoundArg: a promise with the given local number,
// and instances from 0 to max_chosen as chosen.
std::shared_ptr<AcceptorState> State(int64_t promised_local_num, int64_t max_chosen) {
  auto state = std::make_shared<AcceptorState>();
  state->mutable_promised_proposal()->set_local_num(promised_local_num);
  state->mutable_promised_proposal()->set_node_id(2);
  state->mutable_instance_range()->set_min_chosen_instance(0);
  state->mutable_instance_range()->set_max_chosen_instance(max_chosen);
  return state;
}

// Uses the real encoding, because the stub decodes a Prepare value before it reports success and
// would turn arbitrary bytes into a transport error.
ZeroCopyBuffer::PtrConst EncodedValue(const std::string& payload) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = header;
  value->client_value = ZeroCopyBuffer::FromString(payload);
  return PaxosUtils::SerializePaxosValue(value);
}

// Gives each test a new scripted server and a stub connected to it over SunRPC. The stub is
// dropped in TearDown, while the server is still running.
class PaxosStubTest : public ::testing::Test {
 protected:
  void SetUp() override { stub_ = Stub::CreatePtr(server_.endpoint(), SunRpcContext()); }
  void TearDown() override { stub_.reset(); }
  ScriptedPaxosService* fake() { return server_.service(); }

  PaxosServer server_;
  std::shared_ptr<StubInterface> stub_;
};

// Scripts a distinct result per method, makes the calls one after another and then checks the
// server's record, so a call wired to the wrong service method shows up in the results and in the
// recorded names.
TEST_F(PaxosStubTest, EveryMethodReachesItsServiceMethod) {
  const auto value = EncodedValue("abc");
  auto prepared = std::make_shared<PrepareResult>();
  *prepared->mutable_acceptor_state() = *State(3, 9);
  *prepared->mutable_accepted_value_proposal() = prepared->acceptor_state().promised_proposal();
  // The reply carries a value, so the accepted proposal set just above is required; without it the
  // stub would report a transport error.
  fake()->Push("Prepare", {0, "", false, prepared, value});
  auto accepted = std::make_shared<AcceptResult>();
  *accepted->mutable_acceptor_state() = *State(3, 9);
  fake()->Push("Accept", {0, "", false, accepted, nullptr});
  auto marked = std::make_shared<MarkChosenResult>();
  *marked->mutable_acceptor_state() = *State(3, 10);
  fake()->Push("MarkChosen", {0, "", false, marked, nullptr});
  auto pulled = std::make_shared<PullChosenInstanceResult>();
  pulled->add_instances(4);
  pulled->add_payload_sizes(2);
  pulled->add_instances(5);
  pulled->add_payload_sizes(1);
  // Sizes 2 and 1 add up to the three bytes of the payload, as the stub demands.
  fake()->Push("PullChosenInstance", {0, "", false, pulled, ZeroCopyBuffer::FromString("xyz")});

  Outcome out = CallPrepare(stub_, 11);
  EXPECT_EQ(out.tag, 11);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  // The detail pointer is null, not an empty string, when the reply has no detail.
  EXPECT_EQ(out.detail, nullptr);
  EXPECT_EQ(out.result->SerializeAsString(), prepared->SerializeAsString());
  ASSERT_TRUE(out.payload);
  EXPECT_EQ(out.payload->ToString(), value->ToString());

  out = CallAccept(stub_, 12, value);
  EXPECT_EQ(out.tag, 12);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  EXPECT_EQ(out.result->SerializeAsString(), accepted->SerializeAsString());

  out = CallMarkChosen(stub_, 13);
  EXPECT_EQ(out.tag, 13);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  EXPECT_EQ(out.result->SerializeAsString(), marked->SerializeAsString());

  out = CallPull(stub_);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  EXPECT_EQ(out.result->SerializeAsString(), pulled->SerializeAsString());
  ASSERT_TRUE(out.payload);
  EXPECT_EQ(out.payload->ToString(), "xyz");

  // Nothing was pushed for this method, so the service gives its default answer, and the result
  // must still be present.
  out = CallGarbageCollect(stub_);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  ASSERT_TRUE(out.result);

  const std::vector<Call> calls = fake()->calls();
  // Await blocks until each callback, so the record has the same order as the calls above.
  ASSERT_EQ(calls.size(), 5u);
  const char* kMethods[] = {"Prepare", "Accept", "MarkChosen", "PullChosenInstance", "GarbageCollect"};
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].method, kMethods[i]);
  EXPECT_EQ(calls[0].arg, MakePrepare()->SerializeAsString());
  EXPECT_EQ(calls[0].payload, "");
  EXPECT_EQ(calls[1].payload, value->ToString());  // the value travels as the request payload
  // The schema's time-outs.
  EXPECT_EQ(calls[0].timeout_msecs, 5000);
  // No override is set, so the stub passes -1 and the request carries the time-out declared for
  // the method: 3 s here, 5 s for Prepare.
  EXPECT_EQ(calls[3].timeout_msecs, 3000);
  EXPECT_EQ(calls[4].timeout_msecs, 5000);
  EXPECT_EQ(stub_->remote_endpoint(), server_.endpoint()->ToString());
}

// Replies as an acceptor may send them, well formed or not; nothing here
// may end the process.
TEST_F(PaxosStubTest, RefusalsAndMalformedReplies) {
  auto prepared = std::make_shared<PrepareResult>();
  *prepared->mutable_acceptor_state() = *State(12, 9);
  // Differs from prepared only in having the accepted proposal, so the next check, the decoding of
  // the value, can be reached.
  auto prepared_with_proposal = std::make_shared<PrepareResult>(*prepared);
  *prepared_with_proposal->mutable_accepted_value_proposal() = prepared->acceptor_state().promised_proposal();
  // Each row is one scripted Prepare reply and the type the caller must see. The two kPreempted
  // rows differ in whether the state came along. The last row has no wrapper to translate its
  // code, so kEncryptionRequired arrives unchanged; with a wrapper the same code becomes
  // kTransportError.
  const struct {
    const char* name;
    Answer answer;
    PaxosErrorProto_Type want;
    const char* want_detail;  // a part of it; nullptr: no detail
  } kCases[] = {
      {"leased", {9, "leased to node 3", false, nullptr, nullptr}, PaxosErrorProto::kLeasedToAnotherNode,
       "leased to node 3"},
      {"preempted with state", {10, "", true, prepared, nullptr}, PaxosErrorProto::kPreempted, nullptr},
      {"preempted without state", {10, "", false, nullptr, nullptr}, PaxosErrorProto::kTransportError,
       "kPreempted reply without the acceptor's state"},
      {"undefined error 16", {16, "", false, nullptr, nullptr}, PaxosErrorProto::kTransportError, nullptr},
      {"undefined error 99", {99, "odd", false, nullptr, nullptr}, PaxosErrorProto::kTransportError, "odd"},
      {"value without its proposal", {0, "", false, prepared, EncodedValue("v")},
       PaxosErrorProto::kTransportError, "Prepare value without its accepted proposal"},
      {"value that does not decode", {0, "", false, prepared_with_proposal, ZeroCopyBuffer::FromString("\x80zzzz")},
       PaxosErrorProto::kTransportError, "Prepare value does not decode: hdr_size >= 0"},
      {"encryption required without a wrapper", {17, "", false, nullptr, nullptr},
       PaxosErrorProto::kEncryptionRequired, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fake()->Push("Prepare", c.answer);
    const Outcome out = CallPrepare(stub_);
    EXPECT_EQ(out.tag, 7);
    EXPECT_EQ(out.error, c.want);
    ASSERT_TRUE(out.result);  // always present
    if (c.want_detail) {
      ASSERT_TRUE(out.detail);
      // Looks for a part of the text, since the stub may put its own words in front of the
      // decoder's reason.
      EXPECT_NE(out.detail->find(c.want_detail), std::string::npos) << *out.detail;
    }
    // The local number 12 comes from State above and proves that the acceptor's state survives an
    // error reply; a default result would give another number.
    if (c.want == PaxosErrorProto::kPreempted) {
      EXPECT_EQ(static_cast<PrepareResult&>(*out.result).acceptor_state().promised_proposal().local_num(), 12);
    }
  }
}

TEST_F(PaxosStubTest, MalformedPullResults) {
  // With the three bytes "xyz", sizes 2 and 1 fit exactly. A single 2 leaves one byte over, and 2
  // and 2 fail at the second record, where only one byte is left. No payload counts as zero bytes,
  // so two empty lists are valid but a size of 1 is not.
  const struct {
    const char* name;
    std::vector<int64_t> instances, sizes;
    const char* payload;  // nullptr: none
    PaxosErrorProto_Type want;
  } kCases[] = {
      {"consistent", {4, 5}, {2, 1}, "xyz", PaxosErrorProto::kNoError},
      {"nothing", {}, {}, nullptr, PaxosErrorProto::kNoError},
      {"lists differ", {4, 5}, {3}, "xyz", PaxosErrorProto::kTransportError},
      {"sizes short of the payload", {4}, {2}, "xyz", PaxosErrorProto::kTransportError},
      {"sizes beyond the payload", {4, 5}, {2, 2}, "xyz", PaxosErrorProto::kTransportError},
      {"negative size", {4, 5}, {4, -1}, "xyz", PaxosErrorProto::kTransportError},
      {"sizes without a payload", {4}, {1}, nullptr, PaxosErrorProto::kTransportError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = std::make_shared<PullChosenInstanceResult>();
    for (const int64_t i : c.instances) result->add_instances(i);
    for (const int64_t s : c.sizes) result->add_payload_sizes(s);
    fake()->Push("PullChosenInstance",
                 {0, "", false, result, c.payload ? ZeroCopyBuffer::FromString(c.payload) : nullptr});
    const Outcome out = CallPull(stub_);
    EXPECT_EQ(out.error, c.want);
    // The payload is handed to the callback even when the result is rejected, so its presence
    // depends only on what the server sent.
    EXPECT_EQ(out.payload != nullptr, c.payload != nullptr);
  }
}

TEST_F(PaxosStubTest, OverrideTimeOutExceptGarbageCollect) {
  // Puts the flags back when the test ends, so the override does not leak into other tests.
  gflags::FlagSaver saver;
  FLAGS_zentor_paxos_rpc_timeout_override_ms = 200;
  // The last field is hold: the server keeps the call unanswered, so only the client's time-out
  // can end it.
  fake()->Push("Prepare", {0, "", false, nullptr, nullptr, true});
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = CallPrepare(stub_, 21);
  EXPECT_EQ(out.tag, 21);
  EXPECT_EQ(out.error, PaxosErrorProto::kTimeout);
  // Well under the 5 s that Prepare would otherwise have, which shows that the 200 ms override
  // ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  CallGarbageCollect(stub_);
  CallPull(stub_);
  const std::vector<Call> calls = fake()->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].timeout_msecs, 200);
  // GarbageCollect passes -1 itself and never consults the override, while the pull after it gets
  // 200 instead of 3000.
  EXPECT_EQ(calls[1].timeout_msecs, 5000);
  EXPECT_EQ(calls[2].timeout_msecs, 200);
  // Frees the closure of the Prepare that was never answered, before the server shuts down.
  fake()->DropHeld();
}

TEST(PaxosStubTimeoutTest, CallTimeoutMsecs) {
  gflags::FlagSaver saver;
  // Override, percentage and expected result. An override of 0 or less is ignored, percentage 0
  // never triggers, and since the random draw is below 100, percentages 101 and 1000 always give 1
  // ms, even over an override of 200.
  const struct {
    int32_t override_ms, percentage, want;
  } kCases[] = {
      {-1, -1, -1}, {200, -1, 200}, {0, -1, -1}, {200, 0, 200}, {-1, 101, 1}, {200, 1000, 1},
  };
  for (const auto& c : kCases) {
    FLAGS_zentor_paxos_rpc_timeout_override_ms = c.override_ms;
    FLAGS_zentor_paxos_proposer_simulated_timeout_percentage = c.percentage;
    // Repeated because the simulated time-out draws a random number; in these rows the outcome
    // must not depend on it.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Stub::CallTimeoutMsecs(), c.want) << c.override_ms << " " << c.percentage;
  }
}

TEST(PaxosStubTransportTest, UnreachablePeerIsATransportError) {
  // A port that was bound and is closed again.
  int port = 0;
  {
    PaxosServer gone;
    port = gone.endpoint()->port();
  }
  auto stub = Stub::CreatePtr(std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("127.0.0.1")), port),
                              SunRpcContext());
  // Nothing listens on the port, so the failure comes from the connection and not from a reply,
  // and the tag must still come back.
  const Outcome out = CallAccept(stub, 5, EncodedValue("v"));
  EXPECT_EQ(out.tag, 5);
  EXPECT_EQ(out.error, PaxosErrorProto::kTransportError);
}

TEST_F(PaxosStubTest, DestroyedStubNeverCallsBack) {
  // Held by the server, so the call is still in flight when the stub is destroyed.
  fake()->Push("Prepare", {0, "", false, nullptr, nullptr, true});
  // On the heap and shared with the callback, so that a late call would set the flag and not write
  // into a finished stack frame.
  auto called = std::make_shared<std::atomic<bool>>(false);
  stub_->Prepare(1, MakePrepare(),
                 [called](int64_t, PaxosErrorProto_Type, std::shared_ptr<std::string>, std::shared_ptr<PrepareResult>,
                          std::shared_ptr<const ZeroCopyBuffer>) { *called = true; });
  // Waits up to 2 s for the request to reach the server. Destroying the stub earlier might cancel
  // a call that was never sent and prove less.
  for (int i = 0; i < 200 && fake()->calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(fake()->calls().size(), 1u);
  // Drops the only reference, so the destructor runs here and has destroyed the pending operation
  // when it returns.
  stub_.reset();
  fake()->DropHeld();
  // Leaves time for a wrongly delivered callback to arrive before the flag is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(*called);
}

TEST(PaxosStubDeathTest, ConfigurationErrorsEndTheProcess) {
  EXPECT_DEATH(Stub::CreatePtr(nullptr, SunRpcContext()), "Check failed: remote_endpt_ ");
  auto context = SunRpcContext();
  // Any repository that is not null turns the gRPC branch on. The SunRPC one will do, because the
  // port check ends the process before it is used.
  context->grpc_client_repository = context->client_repository;
  context->grpc_server_port = 0;
  EXPECT_DEATH(Stub::CreatePtr(net::TcpEndpoint::Create("127.0.0.1:1"), context),
               "Check failed: context->grpc_server_port > 0 ");
}

// Over gRPC: the wrapper supplies the client, calls take the gRPC path and
// the endpoint in use is the gRPC one.
class PaxosStubGrpcTest : public zentor::testing::TlsCertificatesTest {
 protected:
  void SetUp() override {
    TlsCertificatesTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    UseAsNodeCredentials(dir_.path());
  }
  std::shared_ptr<StubContext> GrpcContext(int grpc_port) {
    auto context = SunRpcContext();
    // Reads the certificates from the directory that SetUp passed to UseAsNodeCredentials, so it
    // must be called after SetUp.
    context->grpc_client_repository = Utils::CreateGrpcClientRepository(
        ClientDriver(), 1, dir_.path() + "/", "ca.crt", "server.crt", "server.key", dir_.Path("ip_cn.json"), false);
    context->grpc_server_port = grpc_port;
    return context;
  }

  ::tarvex::testing::ScopedTempDir dir_{"paxos_stub_grpc"};
  // Its endpoint is the address each stub is given. For gRPC the stub keeps the IP address and
  // replaces the port with the one from GrpcContext, so both servers must be on the same loopback
  // address.
  PaxosServer sunrpc_server_;
};

// Started on SunRPC, a peer that asks for encryption fails the call as a
// transport error, and the wrapper moves the stub to gRPC.
TEST_F(PaxosStubGrpcTest, EncryptionRequiredMovesTheStubToGrpc) {
  gflags::FlagSaver saver;
  // Must be set before the stub is created, since the constructor reads it. It makes the wrapper
  // start on SunRPC.
  FLAGS_zentor_paxos_stub_use_grpc = false;
  zentor::testing::GrpcTlsServer grpc(zentor::testing::GrpcTlsServer::Tls(Ca(), pairs_["node"]), false);
  ASSERT_GT(grpc.port(), 0);
  PaxosServer grpc_server;
  // Lets the second scripted service answer over gRPC, so the record of each service tells which
  // transport a call took.
  grpc_server.protorpc_server()->AddTransport(grpc.transport());
  auto stub = Stub::CreatePtr(sunrpc_server_.endpoint(), GrpcContext(grpc.port()));
  EXPECT_EQ(stub->remote_endpoint(), sunrpc_server_.endpoint()->ToString());

  // Only the first two fields are given; the others keep their defaults, so no result goes along
  // with the refusal.
  sunrpc_server_.service()->Push("GarbageCollect", {PaxosErrorProto::kEncryptionRequired, "plaintext refused"});
  // The wrapper recognises the refusal and the stub reports it as a transport error. The call is
  // not repeated over gRPC; that is left to the caller.
  EXPECT_EQ(CallGarbageCollect(stub).error, PaxosErrorProto::kTransportError);
  // The outcome is worked out before the callback runs, so the switch is already visible when the
  // failed call has reported.
  EXPECT_EQ(stub->remote_endpoint(), "127.0.0.1:" + std::to_string(grpc.port()));
  EXPECT_EQ(CallGarbageCollect(stub).error, PaxosErrorProto::kNoError);
  // One call on each side: the refused one over SunRPC and the next over gRPC.
  EXPECT_EQ(sunrpc_server_.service()->calls().size(), 1u);
  EXPECT_EQ(grpc_server.service()->calls().size(), 1u);
  stub.reset();
}

TEST_F(PaxosStubGrpcTest, CallsTakeTheGrpcPath) {
  zentor::testing::GrpcTlsServer grpc(zentor::testing::GrpcTlsServer::Tls(Ca(), pairs_["node"]), false);
  ASSERT_GT(grpc.port(), 0);
  PaxosServer grpc_server;  // destroyed first: it holds the transport
  grpc_server.protorpc_server()->AddTransport(grpc.transport());

  auto stub = Stub::CreatePtr(sunrpc_server_.endpoint(), GrpcContext(grpc.port()));
  // With the flag at its default the stub is on gRPC from the start, without a SunRPC call first.
  EXPECT_EQ(stub->remote_endpoint(), "127.0.0.1:" + std::to_string(grpc.port()));
  // Code 10 is kPreempted, but result_with_error is false, so the acceptor's state is missing and
  // the stub's own check rejects the reply. This shows that replies over gRPC go through the same
  // checks as those over SunRPC.
  grpc_server.service()->Push("MarkChosen", {10, "preempted", false, nullptr, nullptr});
  Outcome out = CallMarkChosen(stub, 3);
  EXPECT_EQ(out.tag, 3);
  // A refusal without the state the error needs is that peer's failure.
  EXPECT_EQ(out.error, PaxosErrorProto::kTransportError);
  // The rejected reply concerned that call alone; the stub stays usable on the same transport.
  out = CallGarbageCollect(stub);
  EXPECT_EQ(out.error, PaxosErrorProto::kNoError);
  EXPECT_EQ(grpc_server.service()->calls().size(), 2u);
  // Nothing may have gone to the SunRPC server, although its endpoint is the one the stub was
  // created with.
  EXPECT_EQ(sunrpc_server_.service()->calls().size(), 0u);
  stub.reset();
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::stub
