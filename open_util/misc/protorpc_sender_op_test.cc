/*
 * Runs the sender operation against a real ProtoRpcServer over the local transport, so a call
 * passes through stub, client, server and service and comes back through outcome_fn. The fixture
 * builds both ends and supplies default parameters, which each test adjusts before starting an
 * operation. Retries are provoked by unexporting the service, which outcome_fn maps to the
 * context's retry error. Completion arrives through callbacks, so tests that expect a report wait
 * on a promise before they read results. The last test replaces the send function to hold a call
 * open and check who owns what.
 */
#include "open_util/misc/protorpc_sender_op.h"

#include <gtest/gtest.h>

#include <future>

#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "open_util/thread/thread_pool.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::misc {
namespace {

using net::test::EchoArg;
using net::test::EchoRet;
using SenderOp = ProtoRpcSenderOp<EchoArg, EchoRet, int>;

// Sends back what the server saw: the text, whether the request was authenticated, and the payload
// if one came. This lets a test check the request side from the reply alone. done runs inline,
// after the response has been filled in.
class EchoImpl : public net::test::EchoService {
 public:
  void Echo(google::protobuf::RpcController* c, const EchoArg* a, EchoRet* r,
            google::protobuf::Closure* done) override {
    auto* call = static_cast<net::ProtoRpc*>(c);
    r->set_text(a->text());
    r->set_authenticated(call->request().authenticated());
    if (call->request().arg_payload()) {
      call->mutable_response()->set_result_payload(call->request().arg_payload());
    }
    done->Run();
  }
};

class ProtoRpcSenderOpTest : public ::testing::Test {
 protected:
  // The service is exported before the server transport starts, and the client reaches it by using
  // the same transport name, "sender_op_server".
  void SetUp() override {
    ed_ = std::make_shared<thread::EventDriver>(1, "sender_op");
    retry_runner_ = std::make_shared<thread::EventDriver>(1, "retry");
    server_transport_ = std::make_shared<net::ServerProtoRpcTransportLocal>("sender_op_server");
    server_ = std::make_shared<net::ProtoRpcServer>(
        server_transport_, nullptr, nullptr, nullptr, false,
        [](const std::string& token, std::function<void(bool, std::shared_ptr<std::string>)> done) {
          // Only the token "tok" is accepted, which the token fetcher test relies on.
          done(token == "tok", nullptr);
        });
    server_->ExportService(std::make_shared<EchoImpl>());
    server_transport_->Start();
    client_ = std::make_shared<net::ProtoRpcClient>(
        std::make_shared<net::ClientProtoRpcTransportLocal>("sender_op_server", ed_));
    stub_ = std::make_unique<net::test::EchoService::Stub>(client_.get());
    auto ctx = std::make_shared<BaseOp::Context>();
    // Registers operations with set_, which keeps them alive after a test drops its own pointer.
    ctx->active_op_mutator = set_.FetchMutator();
    // Has to equal the error that outcome_fn in Base returns for a failed call, or nothing would
    // be retried.
    ctx->retry_error = 1;
    ctx->op_name_prefix = "P";
    ctx->clock = [] { return WallTime::NowUsecs(); };
    ctx_ = ctx;
  }

  // Leaves max_retries at 0 and both done callbacks empty. send_fn counts attempts and captures
  // the fixture, so operations must not outlive it.
  SenderOp::Params Base() {
    SenderOp::Params p;
    p.retry_runner = retry_runner_;
    auto arg = std::make_shared<EchoArg>();
    arg->set_text("ping");
    p.arg = arg;
    p.send_fn = [this](net::ProtoRpc* rpc, const EchoArg* a, EchoRet* r, google::protobuf::Closure* d) {
      ++sends_;
      stub_->Echo(rpc, a, r, d);
    };
    p.outcome_fn = [](const net::ProtoRpc::Ptr& rpc) {
      // A missing service is the retry error here.
      const auto s = rpc->response().Status();
      return std::make_pair(s == net::ProtoRpcStatus::kNoError ? 0 : 1, rpc->response().ErrorDetail());
    };
    return p;
  }

  struct Report {
    // Starts at -1 so that a report that was never filled in can't pass for success, which is 0.
    int error = -1;
    std::shared_ptr<std::string> detail;
    std::shared_ptr<EchoRet> result;
    ZeroCopyBuffer::PtrConst payload;
    int calls = 0;
  };

  // Starts an operation and blocks until it reports. Callers must leave both done callbacks empty:
  // with one of them set, no callback is installed here and nothing fulfils the promise being
  // waited on.
  void Run(SenderOp::Params p, Report* report) {
    std::promise<void> finished;
    if (!p.payload_done_cb && !p.done_cb) {
      p.done_cb = [report, &finished](int e, std::shared_ptr<std::string> d,
                                      std::shared_ptr<EchoRet> r) {
        ++report->calls;
        report->error = e;
        report->detail = d;
        report->result = r;
        // Comes last, because the waiting thread may read the report as soon as the promise is
        // set.
        finished.set_value();
      };
    }
    auto op = std::make_shared<SenderOp>(ctx_, std::move(p));
    name_ = op->GetOpName();
    op->Start(nullptr);
    // Drops the test's reference while the call may still be in flight, so this also checks that
    // the operation lives on without its creator.
    op.reset();
    ::tarvex::testing::AwaitOrAbort(finished.get_future());
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<thread::EventDriver> retry_runner_;
  std::shared_ptr<net::ServerProtoRpcTransportLocal> server_transport_;
  std::shared_ptr<net::ProtoRpcServer> server_;
  std::shared_ptr<net::ProtoRpcClient> client_;
  std::unique_ptr<net::test::EchoService::Stub> stub_;
  // Members are destroyed in reverse order, so set_ goes before stub_ and client_, which the send
  // functions of its operations use.
  BaseOp::ActiveOpSet set_;
  BaseOp::Context::PtrConst ctx_;
  // Atomic because retries send from other threads than the one that reads the count.
  std::atomic<int> sends_{0};
  std::string name_;
};

TEST_F(ProtoRpcSenderOpTest, SendsOnceAndReportsTheResult) {
  SenderOp::Params p = Base();
  p.request_transport_bytes = std::make_shared<int>(0);
  p.response_transport_bytes = std::make_shared<int>(0);
  p.timeout_msecs = 2000;
  auto req_bytes = p.request_transport_bytes;
  Report r;
  Run(p, &r);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.error, 0);
  // The empty detail of a successful call arrives as a null pointer, not as an empty string.
  EXPECT_FALSE(r.detail);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->text(), "ping");
  EXPECT_GT(*req_bytes, 0);
  EXPECT_EQ(sends_.load(), 1);
  // Made up of the context's prefix "P", the class name, and EchoArg without its "Arg".
  EXPECT_EQ(name_, "PProtoRpcSenderOpEcho");
}

TEST_F(ProtoRpcSenderOpTest, RetriesTheRetryErrorUpToTheLimit) {
  // With the service gone every call yields error 1, the retry error.
  server_->UnexportService("tarvex.net.test.EchoService");
  for (int max_retries : {0, 2}) {
    sends_ = 0;
    SenderOp::Params p = Base();
    p.max_retries = max_retries;
    p.retry_delay_msecs = 1;
    Report r;
    Run(p, &r);
    // One initial send plus the retries: 1 for a limit of 0 and 3 for a limit of 2. The error and
    // detail reported are those of the last attempt.
    EXPECT_EQ(sends_.load(), max_retries + 1);
    EXPECT_EQ(r.error, 1);
    ASSERT_TRUE(r.detail);
    EXPECT_EQ(*r.detail, "Service tarvex.net.test.EchoService not found.");
  }
  // Outside the retry window nothing is retried.
  sends_ = 0;
  SenderOp::Params p = Base();
  p.max_retries = 5;
  // The deadline then equals the creation time, so the first failure is already too late and the
  // five permitted retries go unused.
  p.retry_window_secs = 0;
  Report r;
  Run(p, &r);
  EXPECT_EQ(sends_.load(), 1);
}

TEST_F(ProtoRpcSenderOpTest, PayloadCallbackAndTokenFetcher) {
  SenderOp::Params p = Base();
  p.request_payload = ZeroCopyBuffer::FromString("bytes");
  // Answers inline, so the token callback runs while StartImpl is still on the stack.
  p.auth_token_fetcher = [](SenderOp::TokenCb cb) { cb("tok"); };
  Report r;
  std::promise<void> finished;
  bool plain_called = false;
  // Set together with payload_done_cb to show that the plain callback is passed over when both
  // exist.
  p.done_cb = [&plain_called](int, std::shared_ptr<std::string>, std::shared_ptr<EchoRet>) {
    plain_called = true;
  };
  p.payload_done_cb = [&r, &finished](int e, std::shared_ptr<std::string>, std::shared_ptr<EchoRet> res,
                                      ZeroCopyBuffer::PtrConst payload) {
    r.error = e;
    r.result = res;
    r.payload = payload;
    finished.set_value();
  };
  auto op = std::make_shared<SenderOp>(ctx_, std::move(p));
  op->Start(nullptr);
  op.reset();
  ::tarvex::testing::AwaitOrAbort(finished.get_future());
  EXPECT_FALSE(plain_called);
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(r.result->authenticated());
  ASSERT_TRUE(r.payload);
  // The bytes went out with the request, were put on the response by EchoImpl and came back
  // through the callback's fourth argument.
  EXPECT_EQ(r.payload->ToString(), "bytes");
}

// The server's timing reaches the two timing callbacks and the trace; the
// sender address and the chosen server become trace attributes.
TEST_F(ProtoRpcSenderOpTest, ServerTimingAndTraceAttributes) {
  // ctx_ points to a const context, so a copy is changed and swapped in. The tracer component is
  // set for the operation's mem_tracer(), which the lambda below reads.
  auto ctx = std::make_shared<BaseOp::Context>(*ctx_);
  ctx->mem_tracer_component = "protorpc_sender_op_test";
  ctx_ = ctx;
  struct Seen {
    int timing_calls = 0;
    int64_t overhead_usecs = -1;
    int64_t completion_usecs = -1;
    int exec_calls = 0;
    int64_t exec_usecs = -1;
  };
  // Runs one operation and returns its trace text. Unlike Run it keeps op until the end, because
  // the tracer is read after completion. The timing callbacks and their trace line come before the
  // done callback, so seen is filled in by the time the wait ends.
  auto run = [this](bool with_service, Seen* seen) {
    SenderOp::Params p = Base();
    p.sender_ip = "10.1.2.3";
    p.sender_ip_epoch = 7;
    p.timing_cb = [seen](int64_t overhead, int64_t now) {
      ++seen->timing_calls;
      seen->overhead_usecs = overhead;
      seen->completion_usecs = now;
    };
    p.server_exec_time_cb = [seen](int64_t exec) {
      ++seen->exec_calls;
      seen->exec_usecs = exec;
    };
    std::promise<void> finished;
    p.done_cb = [&finished](int, std::shared_ptr<std::string>, std::shared_ptr<EchoRet>) {
      finished.set_value();
    };
    if (!with_service) server_->UnexportService("tarvex.net.test.EchoService");
    auto op = std::make_shared<SenderOp>(ctx_, std::move(p));
    const int64_t before = WallTime::NowUsecs();
    op->Start(nullptr);
    ::tarvex::testing::AwaitOrAbort(finished.get_future());
    // A call to the missing service may come back without server timing, so the bounds are checked
    // only if the callback ran.
    if (seen->timing_calls > 0) {
      // The overhead is the round trip less the server's execution time.
      EXPECT_GE(seen->completion_usecs, before);
      EXPECT_LE(seen->completion_usecs, WallTime::NowUsecs());
      EXPECT_GE(seen->overhead_usecs, 0);
      // Holds because the send happens after before and execution time is not negative. With
      // before at 100, a send at 110, 40 of execution and completion at 200, the overhead is 50
      // against a limit of 100.
      EXPECT_LE(seen->overhead_usecs, seen->completion_usecs - before);
    }
    return op->mem_tracer()->ToString(false);
  };

  Seen ok;
  const std::string trace = run(true, &ok);
  EXPECT_EQ(ok.timing_calls, 1);
  EXPECT_EQ(ok.exec_calls, 1);
  EXPECT_GE(ok.exec_usecs, 0);
  // The callback and the trace line must show the same execution time, so the expected text is
  // built from the value the callback received.
  EXPECT_NE(trace.find("RpcCompleted: server_exec_time_usecs=" + std::to_string(ok.exec_usecs) +
                       " Time to pick event by server: "),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" sender_ip=10.1.2.3"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" sender_ip_epoch=7"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" server=local"), std::string::npos) << trace;

  // A failed call reports no execution time.
  Seen failed;
  // Must be the last run, since it unexports the service and nothing puts it back.
  run(false, &failed);
  EXPECT_EQ(failed.exec_calls, 0);
}

// A client or transport that goes with the call in flight deletes the done
// closure unrun (as ProtoRpc's destructor does): what the closure holds for
// the call goes with it.
TEST_F(ProtoRpcSenderOpTest, ACallDroppedUnrunFreesWhatItHolds) {
  SenderOp::Params p = Base();
  // A weak pointer watches the argument without keeping it alive.
  std::weak_ptr<const EchoArg> arg = p.arg;
  std::unique_ptr<google::protobuf::Closure> kept;
  // Takes ownership of the closure and never runs it, which leaves the call in flight for as long
  // as the test wants.
  p.send_fn = [&kept](net::ProtoRpc*, const EchoArg*, EchoRet*, google::protobuf::Closure* d) {
    kept.reset(d);
  };
  bool reported = false;
  p.done_cb = [&reported](int, std::shared_ptr<std::string>, std::shared_ptr<EchoRet>) {
    reported = true;
  };
  // The move matters: a copy would leave p holding the argument, and the final expiry check would
  // fail.
  auto op = std::make_shared<SenderOp>(ctx_, std::move(p));
  std::weak_ptr<SenderOp> weak_op = op;
  op->Start(nullptr);
  op.reset();
  ASSERT_TRUE(kept);
  // Releases the set's reference, the last one, so the operation is destroyed while its closure
  // still exists.
  set_.DestroyOps();
  EXPECT_TRUE(weak_op.expired());
  // The closure is now the only holder of the argument, so deleting it must free the argument
  // without calling done_cb.
  kept.reset();
  EXPECT_TRUE(arg.expired());
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace tarvex::misc
