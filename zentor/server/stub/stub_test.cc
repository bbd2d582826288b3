// The coordination stub against the scripted fake server, over SunRPC on
// loopback and in process.

#include "testing/base/bounded_wait.h"
#include "zentor/server/stub/stub.h"

#include <arpa/inet.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/protorpc_client_repository.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/utils.h"
#include "zentor/testing/fake_zentor_server.h"

namespace tarvex::zentor::server::stub {
namespace {

using zentor::testing::FakeRpcService;
using zentor::testing::FakeZentorServer;

// The three arguments of a done callback in one value, so that a single promise can carry them to
// the waiting test. The pointers start out null, and a call may leave detail null, so tests check
// it before reading it.
template <typename Result>
struct Outcome {
  ErrorProto::Type error = ErrorProto::kNoError;
  std::shared_ptr<std::string> detail;
  std::shared_ptr<Result> result;
};

// Starts a call with a done callback and waits for its outcome.
template <typename Result, typename Start>
Outcome<Result> Await(Start start) {
  // The promise is shared with the callback because that callback can outlive this function: after
  // the wait below gives up, a late answer must still find a live promise to write to.
  auto p = std::make_shared<std::promise<Outcome<Result>>>();
  std::future<Outcome<Result>> f = p->get_future();
  start([p](ErrorProto::Type e, std::shared_ptr<std::string> d, std::shared_ptr<Result> r) {
    // A second run of the callback would throw from set_value, so a call that completes twice does
    // not go unnoticed.
    p->set_value({e, std::move(d), std::move(r)});
  });
  // The bounded wait turns a lost callback into a failed test instead of a hung binary. The caller
  // then gets kTimeout with null detail and result.
  if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no outcome within 20 s";
    return {ErrorProto::kTimeout, nullptr, nullptr};
  }
  return f.get();
}

// The client side's event driver, one for the binary: the operations'
// closures hold it, and an event driver must not be destroyed on its own
// worker.
std::shared_ptr<thread::EventDriver> ClientDriver() {
  // The heap-allocated shared_ptr is not deleted, so this reference keeps the count above zero
  // until the process ends, whichever closure lets go last.
  static auto* ed = new std::shared_ptr<thread::EventDriver>(
      std::make_shared<thread::EventDriver>(1, "stub_test"));
  return *ed;
}

// Returns the argument as const. Tests that need particular field values build their own argument,
// call FillRequiredFields first and then overwrite what matters, so that the fill cannot undo
// their values.
template <typename Arg>
std::shared_ptr<const Arg> Filled() {
  auto arg = std::make_shared<Arg>();
  FakeRpcService::FillRequiredFields(arg.get());
  return arg;
}

// Runs each TEST_P twice. With the parameter true the stub gets the fake server's endpoint and
// calls it over loopback; with false it gets a null endpoint and makes its calls in process.
// Checks that concern connections or endpoints must therefore ask remote() first.
class StubTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // One unanswered call per connection: a held keep-alive would block
    // every call behind it on its connection.
    server_ = std::make_unique<FakeZentorServer>(nullptr, 1);
    client_ed_ = ClientDriver();
    context_ = std::make_shared<Stub::Context>();
    context_->client_repository = std::make_shared<net::ProtoRpcClientRepository>(client_ed_);
    stub_ = Stub::CreatePtr(remote() ? server_->endpoint() : nullptr, context_);
  }
  // The stub goes before the server it calls. A test may have reset the stub already, in which
  // case the first reset does nothing.
  void TearDown() override {
    stub_.reset();
    server_.reset();
  }
  bool remote() const { return GetParam(); }
  FakeRpcService* fake() { return server_->service(); }

  std::unique_ptr<FakeZentorServer> server_;
  std::shared_ptr<thread::EventDriver> client_ed_;
  std::shared_ptr<Stub::Context> context_;
  Stub::Ptr stub_;
};

// Each call is awaited before the next starts, so the order in which the fake records them is the
// order of sending. Comparing the two name lists catches a stub method wired to another service
// method as well as a lost or repeated call.
TEST_P(StubTest, EveryMethodReachesItsServiceMethod) {
  std::vector<std::string> sent;
#define CALL_READ(name)                                                                   \
  {                                                                                       \
    auto out = Await<name##Result>([&](auto done) { stub_->name(Filled<name##Arg>(), done); }); \
    EXPECT_EQ(out.error, ErrorProto::kNoError) << #name;                                  \
    EXPECT_TRUE(out.result) << #name;                                                     \
  }
// Both kinds have the same signature. The difference in re-sending does not show on a healthy
// connection; StubConnectionLossTest covers it.
#define CALL_MUTATING(name) CALL_READ(name)
// A keep-alive takes its time-out, here 5000 ms, as an extra argument between the request and the
// callback, so it needs an expansion of its own.
#define CALL_KEEPALIVE(name)                                                              \
  {                                                                                       \
    auto out = Await<name##Result>(                                                       \
        [&](auto done) { stub_->name(Filled<name##Arg>(), 5000, done); });                \
    EXPECT_EQ(out.error, ErrorProto::kNoError);                                           \
  }
// Picks the expansion by pasting the kind: X(GetMaster, READ) records "GetMaster" and becomes
// CALL_READ(GetMaster), which sends a GetMasterArg and awaits a GetMasterResult.
#define CALL(name, kind)   \
  sent.push_back(#name);   \
  CALL_##kind(name)
  ZENTOR_STUB_METHODS(CALL)
#undef CALL
#undef CALL_KEEPALIVE
#undef CALL_MUTATING
#undef CALL_READ
  std::vector<std::string> received;
  for (const auto& c : fake()->calls()) received.push_back(c.method);
  EXPECT_EQ(received, sent);
  // The literal catches a row dropped from the method list. Without it, sent and received would
  // shrink together and still be equal.
  EXPECT_EQ(sent.size(), 29u);
}

TEST_P(StubTest, ApplicationErrorsCarryDetailAndResult) {
  FakeRpcService::Answer stale;
  stale.error = ErrorProto::kStale;
  stale.detail = "CAS Error on key k. Version passed by client: 0, Version at server: 3";
  auto value = std::make_shared<UpdateKeyResult>();
  value->set_value_at_server("theirs");
  stale.result = value;
  // Makes the fake send the result along with the error. A caller whose update is stale needs it,
  // since it holds the value now at the server.
  stale.result_with_error = true;
  fake()->PushAnswer("UpdateKey", stale);
  auto out = Await<UpdateKeyResult>(
      [&](auto done) { stub_->UpdateKey(Filled<UpdateKeyArg>(), done); });
  EXPECT_EQ(out.error, ErrorProto::kStale);
  ASSERT_TRUE(out.detail);
  EXPECT_EQ(*out.detail, stale.detail);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->value_at_server(), "theirs");

  FakeRpcService::Answer not_found;
  not_found.error = ErrorProto::kClientSessionNotFound;
  fake()->PushAnswer("LookupKey", not_found);
  auto lookup = Await<LookupKeyResult>(
      [&](auto done) { stub_->LookupKey(Filled<LookupKeyArg>(), done); });
  EXPECT_EQ(lookup.error, ErrorProto::kClientSessionNotFound);
  // An error sent without text arrives as a null detail, not as an empty string, while the result
  // object is there even though this answer supplied none.
  EXPECT_FALSE(lookup.detail);
  EXPECT_TRUE(lookup.result);
}

// The answer keeps its default error, which is success, but carries a text. The stub must drop the
// text, so that callers may take a non-null detail as a sign of failure.
TEST_P(StubTest, SuccessHasNoDetailEvenWhenTheServerSendsOne) {
  FakeRpcService::Answer answer;
  answer.detail = "Lock x not found.";
  fake()->PushAnswer("FetchLockHolders", answer);
  auto out = Await<FetchLockHoldersResult>(
      [&](auto done) { stub_->FetchLockHolders(Filled<FetchLockHoldersArg>(), done); });
  EXPECT_EQ(out.error, ErrorProto::kNoError);
  EXPECT_FALSE(out.detail);
}

TEST_P(StubTest, TimeoutsFromFlagsAndKeepAliveFromItsCaller) {
  // Puts the flags back when the test ends, so the override and the simulated time-outs do not
  // reach later tests.
  gflags::FlagSaver saver;
  auto lookup = [&] {
    Await<LookupKeyResult>([&](auto done) { stub_->LookupKey(Filled<LookupKeyArg>(), done); });
    // Reads the time-out that the server saw, not the one the client meant to send. The call has
    // completed by now, so the last record is its own.
    return fake()->calls("LookupKey").back().timeout_msecs;
  };
  EXPECT_EQ(lookup(), 10000);  // the service's default
  FLAGS_zentor_stub_rpc_timeout_override_ms = 50;
  EXPECT_EQ(lookup(), 50);
  // Zero per cent switches the simulation off, and the override of 50 ms stays in force.
  FLAGS_zentor_stub_rpc_simulated_timeout_percentage = 0;
  EXPECT_EQ(lookup(), 50);
  // Every call now has 1 ms: one may time out and lose its connection
  // before the server reads it, so the first call the server records counts.
  FLAGS_zentor_stub_rpc_simulated_timeout_percentage = 150;
  // Stays -1 until the server has recorded a call, so if no attempt gets through, the comparison
  // with 1 fails.
  int32_t simulated = -1;
  for (int attempt = 0; attempt < 20 && simulated < 0; ++attempt) {
    const size_t before = fake()->calls("LookupKey").size();
    Await<LookupKeyResult>([&](auto done) { stub_->LookupKey(Filled<LookupKeyArg>(), done); });
    // Waits up to 50 times 10 ms for the record to grow, since the client may have given up before
    // the server read the call. With 3 calls recorded before, calls[3] is the first new one. It
    // may stem from an earlier attempt, which does no harm because those had 1 ms too.
    for (int i = 0; i < 50 && fake()->calls("LookupKey").size() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto calls = fake()->calls("LookupKey");
    if (calls.size() > before) simulated = calls[before].timeout_msecs;
  }
  EXPECT_EQ(simulated, 1);
  auto ka = std::make_shared<KeepAliveArg>();
  FakeRpcService::FillRequiredFields(ka.get());
  // The 50 ms override and the 150 per cent simulation are still set here, so the 20000 ms that
  // arrive show that neither flag touches keep-alives.
  Await<KeepAliveResult>([&](auto done) { stub_->KeepAlive(ka, 20000, done); });
  EXPECT_EQ(fake()->calls("KeepAlive").back().timeout_msecs, 20000);
  // 2^40 ms does not fit the 32-bit field and must be clamped to its maximum. Plain truncation
  // would keep the low 32 bits, which are all zero.
  Await<KeepAliveResult>([&](auto done) { stub_->KeepAlive(ka, int64_t{1} << 40, done); });
  EXPECT_EQ(fake()->calls("KeepAlive").back().timeout_msecs, 2147483647);
}

TEST_P(StubTest, HeldKeepAliveDoesNotBlockOtherCalls) {
  fake()->set_hold_keepalives_forever(true);
  auto ka = std::make_shared<KeepAliveArg>();
  FakeRpcService::FillRequiredFields(ka.get());
  ka->set_max_keepalive_hold_time_ms(15000);
  auto held = std::make_shared<std::promise<ErrorProto::Type>>();
  // Started without Await, which would block here until the keep-alive is answered. The 22500 ms
  // time-out is longer than the 15000 ms hold, so the client does not give up first.
  stub_->KeepAlive(ka, 22500, [held](ErrorProto::Type e, auto, auto) { held->set_value(e); });
  // The lookup may start only once the server holds the keep-alive; otherwise it could overtake it
  // and the test would prove nothing.
  ASSERT_TRUE(fake()->WaitForCalls("KeepAlive", 1));
  auto out = Await<LookupKeyResult>(
      [&](auto done) { stub_->LookupKey(Filled<LookupKeyArg>(), done); });
  EXPECT_EQ(out.error, ErrorProto::kNoError);
  // The server allows one unanswered call per connection, so the lookup can pass the held call
  // over a different connection. In process there are no connections to compare.
  if (remote()) {
    EXPECT_NE(fake()->calls("KeepAlive")[0].connection_id,
              fake()->calls("LookupKey")[0].connection_id);
  }
  fake()->ReleaseKeepAlives();
  EXPECT_EQ(::tarvex::testing::AwaitOrAbort(held->get_future()), ErrorProto::kNoError);
}

TEST_P(StubTest, NotificationsAsTheFakeDeliversThem) {
  auto note = [](int64_t id, const char* key) {
    ClientNotification n;
    n.set_notification_id(id);
    n.mutable_key_watch_notification()->set_key(key);
    n.mutable_key_watch_notification()->set_version(id);
    return n;
  };
  auto keepalive = [&](int64_t ack) {
    auto ka = std::make_shared<KeepAliveArg>();
    FakeRpcService::FillRequiredFields(ka.get());
    ka->set_highest_processed_notification_id(ack);
    // A hold time of 0 asks for an immediate answer, which the last call below needs because
    // nothing is left to deliver.
    ka->set_max_keepalive_hold_time_ms(0);
    auto out = Await<KeepAliveResult>([&](auto done) { stub_->KeepAlive(ka, 5000, done); });
    std::vector<int64_t> ids;
    for (const auto& n : out.result->client_notifications()) {
      Stub::SanityCheckNotification(n);
      ids.push_back(n.notification_id());
    }
    return ids;
  };
  // Exactly as chosen: out of order, duplicated.
  fake()->DeliverNotifications({note(3, "c"), note(1, "a"), note(1, "a"), note(2, "b")});
  // The stub hands notifications on as they came, neither sorted nor freed of duplicates, so that
  // work falls to its caller.
  EXPECT_EQ(keepalive(0), (std::vector<int64_t>{3, 1, 1, 2}));
  // Queued like the master's: sent again until acknowledged.
  fake()->QueueNotification(note(0, "x"));
  fake()->QueueNotification(note(0, "y"));
  EXPECT_EQ(keepalive(0), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(keepalive(1), (std::vector<int64_t>{2}));
  EXPECT_EQ(keepalive(2), std::vector<int64_t>{});
}

TEST_P(StubTest, DestroyedWithACallInFlightCallsNothing) {
  FakeRpcService::Answer never;
  never.never = true;
  fake()->PushAnswer("AcquireLock", never);
  auto called = std::make_shared<std::atomic<bool>>(false);
  stub_->AcquireLock(Filled<AcquireLockArg>(), [called](auto, auto, auto) { *called = true; });
  // Without this wait the stub could be destroyed before the call had left, and no answer would be
  // pending.
  ASSERT_TRUE(fake()->WaitForCalls("AcquireLock", 1));
  stub_.reset();
  fake()->Stop();  // answers the held call to a stub that is gone
  // Gives a wrongly delivered callback time to run; checking at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(*called);
}

// The context has no switch creator, so there is no gRPC client that could report an auth error,
// and the remote endpoint is the SunRPC one.
TEST_P(StubTest, EndpointAndAuthWithoutASwitch) {
  EXPECT_FALSE(stub_->HadAuthError());
  if (remote()) {
    ASSERT_TRUE(stub_->remote_endpoint());
    EXPECT_EQ(stub_->remote_endpoint()->ToString(), server_->endpoint()->ToString());
  } else {
    EXPECT_EQ(stub_->remote_endpoint(), nullptr);
  }
}

// The generator gives readable suffixes, as in
// Transports/StubTest.EndpointAndAuthWithoutASwitch/InProcess.
INSTANTIATE_TEST_SUITE_P(Transports, StubTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SunRpc" : "InProcess"; });

// A switch whose "gRPC" client reaches a second fake server over SunRPC.
class TestSwitch : public GrpcClientSwitch {
 public:
  TestSwitch(Params params, net::TcpEndpoint::PtrConst other,
             std::shared_ptr<net::ProtoRpcClientRepository> repository)
      : other_(std::move(other)), repository_(std::move(repository)) {
    client_ = repository_->Allocate(*other_, params.service_name, Local());
    // Hands the client over while the switch is still being built, so the stub has it before the
    // creator returns.
    params.new_client_cb(client_);
    service_name_ = params.service_name;
    grpc_port_ = params.grpc_port;
  }
  // Release is given the same endpoint, service name and local address as Allocate, which is why
  // the switch keeps them.
  ~TestSwitch() override { repository_->Release(client_, *other_, service_name_, Local()); }
  bool RequiresGrpc() const override { return requires_grpc; }
  net::TcpEndpoint::PtrConst grpc_endpoint() const override { return other_; }
  // Treats any RPC as a success and counts the conversions, so a test can tell how many answers
  // passed through the switch.
  std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc*) override {
    ++conversions;
    return {ErrorProto::kNoError, ""};
  }
  // Constantly true, unlike a stub without a switch, so a true from the stub shows that it asked
  // the switch.
  bool HadAuthError() const override { return true; }

  static const net::TcpEndpoint& Local() {
    static const net::TcpEndpoint local(net::Ip6Address(std::string("::")), 0);
    // The wildcard address with port 0 leaves the choice of local address and port to the system.
    return local;
  }

  std::atomic<bool> requires_grpc{true};
  std::atomic<int> conversions{0};
  uint16_t grpc_port_ = 0;

 private:
  net::TcpEndpoint::PtrConst other_;
  std::shared_ptr<net::ProtoRpcClientRepository> repository_;
  net::ProtoRpcClient::Ptr client_;
  std::string service_name_;
};

TEST(StubSwitchTest, TheSwitchPicksTheServiceStubPerCall) {
  FakeZentorServer sunrpc_server;
  FakeZentorServer grpc_server;
  auto ed = ClientDriver();
  auto context = std::make_shared<Stub::Context>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ed);
  context->grpc_client_repository = std::make_shared<net::ProtoRpcClientRepository>(ed);
  context->grpc_port_getter = [](uint16_t port) { return static_cast<uint16_t>(port + 1); };
  // Borrowed: the stub owns the switch, so this pointer is valid until the stub is reset.
  TestSwitch* sw = nullptr;
  // Captures by reference. A copy of the context pointer inside a function stored in that same
  // context would form a cycle and keep it alive.
  context->grpc_client_switch_creator = [&](GrpcClientSwitch::Params params) {
    auto s = std::make_unique<TestSwitch>(std::move(params), grpc_server.endpoint(),
                                          context->grpc_client_repository);
    sw = s.get();
    return s;
  };
  Stub::Ptr stub = Stub::CreatePtr(sunrpc_server.endpoint(), context);
  ASSERT_TRUE(sw);
  // The switch must be given the getter's result: a SunRPC port of 40000 would arrive as 40001.
  EXPECT_EQ(sw->grpc_port_, sunrpc_server.port() + 1);
  EXPECT_TRUE(stub->HadAuthError());
  EXPECT_EQ(stub->remote_endpoint()->ToString(), grpc_server.endpoint()->ToString());
  auto call = [&] {
    Await<LookupKeyResult>([&](auto done) { stub->LookupKey(Filled<LookupKeyArg>(), done); });
  };
  call();
  EXPECT_EQ(grpc_server.service()->CallCount("LookupKey"), 1);
  EXPECT_EQ(sunrpc_server.service()->CallCount("LookupKey"), 0);
  EXPECT_EQ(sw->conversions, 1);
  // The stub asks the switch anew for each call, so flipping this moves both the reported endpoint
  // and the next call to SunRPC without a new stub.
  sw->requires_grpc = false;
  EXPECT_EQ(stub->remote_endpoint()->ToString(), sunrpc_server.endpoint()->ToString());
  call();
  EXPECT_EQ(sunrpc_server.service()->CallCount("LookupKey"), 1);
  // The count rises on the SunRPC call too, so the converter sees answers from either path.
  EXPECT_EQ(sw->conversions, 2);
  stub.reset();
}

TEST(FakeServerTest, ScriptsAndDelaysOnTheTimerRunner) {
  // This runner's clock moves when the test advances it, so a scripted delay of 5 s costs no real
  // time.
  auto timers = std::make_shared<misc::testing::FakeRunner>();
  FakeZentorServer server(timers);
  auto context = std::make_shared<Stub::Context>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ClientDriver());
  Stub::Ptr stub = Stub::CreatePtr(server.endpoint(), context);
  server.service()->SetScript("LookupKey", [](const google::protobuf::Message& arg) {
    FakeRpcService::Answer a;
    a.error = ErrorProto::kNonExistent;
    a.detail = "Key " + static_cast<const LookupKeyArg&>(arg).key() + " is deleted, or doesn't exist.";
    auto r = std::make_shared<LookupKeyResult>();
    r->set_current_version(4);
    a.result = r;
    a.result_with_error = true;
    a.delay_msecs = 5000;
    return a;
  });
  auto arg = std::make_shared<LookupKeyArg>();
  FakeRpcService::FillRequiredFields(arg.get());
  arg->set_key("k");
  auto p = std::make_shared<std::promise<Outcome<LookupKeyResult>>>();
  stub->LookupKey(arg, [p](ErrorProto::Type e, auto d, auto r) { p->set_value({e, d, r}); });
  // The clock may move only after the server has the call. Advanced earlier, the time would pass
  // before the delay had begun.
  ASSERT_TRUE(server.service()->WaitForCalls("LookupKey", 1));
  auto f = p->get_future();
  // Advance counts in microseconds: 4999 * 1000 is 4999 ms, one short of the 5000 ms delay, and
  // the later 1000 supplies the missing millisecond.
  timers->Advance(4999 * 1000);
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  timers->Advance(1000);
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto out = f.get();
  EXPECT_EQ(out.error, ErrorProto::kNonExistent);
  EXPECT_EQ(*out.detail, "Key k is deleted, or doesn't exist.");
  EXPECT_EQ(out.result->current_version(), 4);

  // A script may drive the fake: a grant as the master queues it.
  FakeRpcService* fake = server.service();
  fake->SetScript("AcquireLock", [fake](const google::protobuf::Message& arg) {
    ClientNotification n;
    auto* acquired = n.mutable_lock_acquired_notifications();
    acquired->set_lock_name(static_cast<const AcquireLockArg&>(arg).lock_name());
    acquired->set_request_id(static_cast<const AcquireLockArg&>(arg).request_id());
    acquired->set_sequencer(0);
    fake->QueueNotification(n);
    return FakeRpcService::Answer();
  });
  auto lock = std::make_shared<AcquireLockArg>();
  FakeRpcService::FillRequiredFields(lock.get());
  lock->set_lock_name("l");
  lock->set_request_id(3);
  EXPECT_EQ(Await<AcquireLockResult>([&](auto done) { stub->AcquireLock(lock, done); }).error,
            ErrorProto::kNoError);
  auto ka = std::make_shared<KeepAliveArg>();
  FakeRpcService::FillRequiredFields(ka.get());
  // The grant comes with the next keep-alive, not with the AcquireLock answer, which reports just
  // that the request was accepted. The request id 3 ties the two together.
  auto grant = Await<KeepAliveResult>([&](auto done) { stub->KeepAlive(ka, 5000, done); });
  ASSERT_TRUE(grant.result);
  ASSERT_EQ(grant.result->client_notifications_size(), 1);
  EXPECT_EQ(grant.result->client_notifications(0).lock_acquired_notifications().request_id(), 3);
  stub.reset();
}

// A loopback TCP relay to a server whose connections the test can cut.
class CuttableRelay {
 public:
  explicit CuttableRelay(uint16_t upstream_port) : upstream_port_(upstream_port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname below
    // reads it back for port().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CHECK_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    CHECK_EQ(listen(listen_fd_, 16), 0);
    socklen_t len = sizeof(addr);
    CHECK_EQ(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    // Started last, because Loop uses the listening socket at once.
    thread_ = std::thread([this] { Loop(); });
  }
  // The thread must be joined before the sockets are closed, since the pairs belong to it while it
  // runs.
  ~CuttableRelay() {
    stop_ = true;
    thread_.join();
    for (auto& [a, b] : pairs_) {
      close(a);
      close(b);
    }
    close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  // Closes every relayed connection; returns once they are closed.
  void CutAll() {
    // The test thread does not touch the pairs; it raises the request count and waits for the
    // relay thread to catch up. From 0 and 0, the request becomes 1, Loop sees 0 < 1, closes the
    // pairs and sets done to 1, which ends the wait.
    cuts_requested_++;
    while (cuts_done_ < cuts_requested_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  void Loop() {
    while (!stop_) {
      if (cuts_done_ < cuts_requested_) {
        for (auto& [a, b] : pairs_) {
          close(a);
          close(b);
        }
        pairs_.clear();
        cuts_done_ = cuts_requested_.load();
      }
      // Rebuilt each round: the listener is at index 0 and pair k at 2k + 1 and 2k + 2.
      std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
      for (auto& [a, b] : pairs_) {
        fds.push_back({a, POLLIN, 0});
        fds.push_back({b, POLLIN, 0});
      }
      // The 5 ms limit lets the loop notice a stop or a cut when no traffic arrives.
      if (poll(fds.data(), fds.size(), 5) <= 0) continue;
      // A new pair is appended at the end, so the indices of this round stay right; it is polled
      // from the next round on.
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // Undoes the layout above: indices 1 and 2 give pair 0, 3 and 4 give pair 1.
        const size_t pair = (i - 1) / 2;
        if (pair >= pairs_.size()) break;
        const int from = fds[i].fd;
        const int to = from == pairs_[pair].first ? pairs_[pair].second : pairs_[pair].first;
        char buf[65536];
        const ssize_t n = read(from, buf, sizeof(buf));
        // End of stream, a read error or a short write ends both directions, as a relay that lost
        // bytes would corrupt the stream.
        if (n <= 0 || write(to, buf, n) != n) {
          close(pairs_[pair].first);
          close(pairs_[pair].second);
          pairs_.erase(pairs_.begin() + pair);
          // The erase shifted the later pairs, so the remaining entries of fds no longer match
          // their indices. The next round polls them afresh.
          break;
        }
      }
    }
  }
  void Accept() {
    const int client = accept(listen_fd_, nullptr, nullptr);
    if (client < 0) return;
    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream_port_);
    // If the server cannot be reached, the client's socket is closed as well, so the client sees a
    // lost connection and not a silent one.
    if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(client);
      close(upstream);
      return;
    }
    pairs_.emplace_back(client, upstream);
  }

  const uint16_t upstream_port_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> cuts_requested_{0};
  std::atomic<int> cuts_done_{0};
  std::vector<std::pair<int, int>> pairs_;  // the relay thread's
  std::thread thread_;
};

// A call that changes the server's state is not sent again after a
// connection loss: it fails, and the server ran it once. (Were it re-sent,
// the server would hold the duplicate behind the first, unanswered, call.)
TEST(StubConnectionLossTest, MutatingCallsAreNotSentAgain) {
  FakeZentorServer server;
  CuttableRelay relay(server.port());
  auto context = std::make_shared<Stub::Context>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ClientDriver());
  Stub::Ptr stub = Stub::CreatePtr(
      std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("127.0.0.1")), relay.port()),
      context);
  FakeRpcService::Answer never;
  never.never = true;
  server.service()->PushAnswer("UpdateKey", never);
  auto out = Await<UpdateKeyResult>([&](auto done) {
    stub->UpdateKey(Filled<UpdateKeyArg>(), done);
    // The cut must come after the server has the call, or the loss would hit a call that never
    // ran. Both steps belong in the start function, because Await blocks once it returns.
    ASSERT_TRUE(server.service()->WaitForCalls("UpdateKey", 1));
    relay.CutAll();
  });
  EXPECT_EQ(out.error, ErrorProto::kTransportError);
  // Leaves time for a re-sent call to arrive before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.service()->CallCount("UpdateKey"), 1);
  stub.reset();
}

// Without a gRPC switch, a remote stub refuses to speak plaintext once the
// node's TLS files are there.
TEST(StubFailClosedTest, NoSwitchWhileTlsIsInForceSendsNothing) {
  gflags::FlagSaver saver;
  tarvex::testing::ScopedTempDir dir;
  FLAGS_zentor_grpc_credentials_dir = dir.path();
  FakeZentorServer server;
  auto context = std::make_shared<Stub::Context>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ClientDriver());
  {
    // With the credentials directory still empty, plaintext works. This call is also the one that
    // the LookupKey count at the end expects.
    Stub::Ptr plain = Stub::CreatePtr(server.endpoint(), context);
    EXPECT_EQ(Await<LookupKeyResult>([&](auto done) {
                plain->LookupKey(Filled<LookupKeyArg>(), done);
              }).error,
              ErrorProto::kNoError);
  }
  // The temporary stream is closed at the end of the statement, so the file is there before the
  // next stub is created. Its content is no certificate: being present is enough.
  std::ofstream(dir.Path("ca.crt")) << "ca";
  Stub::Ptr stub = Stub::CreatePtr(server.endpoint(), context);
  auto out = Await<LookupKeyResult>(
      [&](auto done) { stub->LookupKey(Filled<LookupKeyArg>(), done); });
  EXPECT_EQ(out.error, ErrorProto::kTransportError);
  ASSERT_TRUE(out.detail);
  EXPECT_NE(out.detail->find("plaintext refused"), std::string::npos);
  EXPECT_TRUE(out.result);
  auto ka = std::make_shared<KeepAliveArg>();
  FakeRpcService::FillRequiredFields(ka.get());
  EXPECT_EQ(Await<KeepAliveResult>([&](auto done) { stub->KeepAlive(ka, 1000, done); }).error,
            ErrorProto::kTransportError);
  // Still 1 from the first stub, so the refused lookup did not reach the server.
  EXPECT_EQ(server.service()->CallCount("LookupKey"), 1);
  EXPECT_EQ(server.service()->CallCount("KeepAlive"), 0);
  // The in-process stub has no network to protect.
  Stub::Ptr local = Stub::CreatePtr(nullptr, context);
  EXPECT_EQ(Await<LookupKeyResult>([&](auto done) {
              local->LookupKey(Filled<LookupKeyArg>(), done);
            }).error,
            ErrorProto::kNoError);
}

TEST(StubDeathTest, UnknownGrpcPortStops) {
  FakeZentorServer server;
  auto ed = ClientDriver();
  auto context = std::make_shared<Stub::Context>();
  context->client_repository = std::make_shared<net::ProtoRpcClientRepository>(ed);
  context->grpc_client_repository = context->client_repository;
  // Port 0 stands for an unknown gRPC port, at which the stub must stop the process instead of
  // going on without gRPC.
  context->grpc_port_getter = [](uint16_t) { return uint16_t{0}; };
  // The null switch is not used: the port check fails before it could matter.
  context->grpc_client_switch_creator = [](GrpcClientSwitch::Params) {
    return std::unique_ptr<GrpcClientSwitch>();
  };
  EXPECT_DEATH(Stub::CreatePtr(server.endpoint(), context), "Check failed: grpc_server_port > 0 ");
}

TEST(StubDeathTest, NotificationSanity) {
  // The body is valid, so the negative id is the one thing left to fail. The next two cases have a
  // valid id and two bodies, then none.
  ClientNotification negative;
  negative.set_notification_id(-1);
  negative.mutable_lock_yield_notifications()->set_lock_name("l");
  EXPECT_DEATH(Stub::SanityCheckNotification(negative), "notification.notification_id\\(\\) >= 0");
  ClientNotification two;
  two.set_notification_id(1);
  two.mutable_lock_acquired_notifications()->set_lock_name("l");
  two.mutable_key_watch_notification()->set_key("k");
  EXPECT_DEATH(Stub::SanityCheckNotification(two), "Check failed: !found ");
  ClientNotification none;
  none.set_notification_id(1);
  EXPECT_DEATH(Stub::SanityCheckNotification(none), "Check failed: found ");
  ClientNotification ok;
  // Zero is the lowest id that passes. This check runs in the test process itself, so an abort
  // here would end the whole binary.
  ok.set_notification_id(0);
  ok.mutable_ns_watch_notifications()->set_ns("n");
  Stub::SanityCheckNotification(ok);
}

}  // namespace
}  // namespace tarvex::zentor::server::stub
