/*
 * Drives BaseOp through its life on a fake runner whose clock the tests move by hand, so
 * time-outs, delayed closures and id renewals come due at exact microseconds without sleeping. A
 * small operation with a selectable ending appends its steps to a log in the fixture, and the
 * tests compare that log with the expected order. Start is called from outside the runner here, so
 * it only queues the start closure, which runs at the next RunReady or Advance. The runner, the id
 * issuer and the context share one clock. An active set holds started operations, so they outlive
 * the test's own reference. A separate template operation checks only how names are built.
 */
#include "open_util/misc/base_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_util/base/operation_id_issuer.h"
#include "open_util/misc/testing/fake_runner.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/thread/module.h"

namespace tarvex::misc::name_test {
// A template in a named namespace, so that the name test covers both the dropping of template
// arguments and the step up to the enclosing scope.
template <typename T>
class FooOp : public BaseOp {
 public:
  explicit FooOp(Context::PtrConst ctx) : BaseOp(std::move(ctx)) {}
  void StartImpl() override { Finish(); }
  std::string GetOpNameSuffix() const override { return "-x"; }
};
}  // namespace tarvex::misc::name_test

namespace tarvex::misc {
namespace {

TEST(BaseOpNameTest, PrefixAndLevels) {
  // Level 0 takes the class itself, so FooOp<int> gives "P" + "FooOp" + "-x"; level 1 takes the
  // scope around it, giving "P" + "name_test" + "-x".
  for (auto [levels, expected] : {std::pair{0, "PFooOp-x"}, std::pair{1, "Pname_test-x"}}) {
    auto ctx = std::make_shared<BaseOp::Context>();
    ctx->op_name_prefix = "P";
    ctx->op_name_levels = levels;
    auto op = std::make_shared<name_test::FooOp<int>>(ctx);
    EXPECT_EQ(op->GetOpName(), expected);
  }
}

using testing::FakeRunner;

enum class Ending { kSuccess, kError, kTimeout, kHookError, kHang };

// Writes to a log it does not own, even from its destructor, so the log must outlive every
// reference to the operation, including the one held by the active set.
class TestOp : public BaseOp {
 public:
  TestOp(Context::PtrConst ctx, Ending ending, std::vector<std::string>* log)
      : BaseOp(std::move(ctx)), ending_(ending), log_(log) {
    if (ending_ == Ending::kHookError) {
      // The first hook sets an error, which must end the operation at once: neither the second
      // hook nor StartImpl may run, but the done callback still does. The expected log is
      // therefore hook1, done, destroyed.
      pre_start_impl_cbs_.push_back([this] {
        log_->push_back("hook1");
        error_ = 5;
      });
      pre_start_impl_cbs_.push_back([this] { log_->push_back("hook2"); });
    }
  }
  ~TestOp() override { log_->push_back("destroyed"); }

  // The reply the operation waits for; empty once answered or never armed.
  Callback reply;
  // Finish is protected; this lets a test end a hanging operation at a moment of its choosing.
  void FinishNow() { Finish(); }
  void AddFinishCb(const std::string& name) {
    finish_cbs_.push_back([this, name] { log_->push_back(name); });
  }
  using BaseOp::Continue;

 protected:
  void StartImpl() override {
    log_->push_back("StartImpl");
    TracePrintf(true, "StartImpl");
    switch (ending_) {
      case Ending::kSuccess:
        Finish();
        break;
      case Ending::kError:
        error_ = 7;
        Finish();
        break;
      case Ending::kTimeout:
        reply = [this] {
          log_->push_back("reply");
          Finish();
        };
        // Replaces the member by the guarded version, so a test calling reply races the 2000 ms
        // time-out. "reply" is logged only when the reply wins, because the time-out calls Finish
        // directly.
        TimedExpire(&reply, 2000);
        break;
      case Ending::kHookError:
      // Stays unfinished until the test calls FinishNow, leaving time to examine a running
      // operation.
      case Ending::kHang:
        break;
    }
  }
  std::string GetOpNameSuffix() const override { return "#s"; }

 private:
  Ending ending_;
  std::vector<std::string>* log_;
};

class BaseOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the initializers must run only once per process.
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
    runner_ = std::make_shared<FakeRunner>();
    issuer_ = std::make_unique<OperationIdIssuer>([this] { return runner_->now_usecs(); });
    auto ctx = std::make_shared<BaseOp::Context>();
    ctx->closure_runner = runner_;
    ctx->active_op_mutator = set_.FetchMutator();
    ctx->retry_error = 1;
    ctx->mem_tracer_component = "base_op_test";
    ctx->op_name_prefix = "P";
    ctx->clock = [this] { return runner_->now_usecs(); };
    // No lock is passed because the issuer is used from the test's thread alone.
    ctx->op_id_func = BaseOp::CreateOperationIdFunc(issuer_.get(), nullptr);
    ctx_ = ctx;
  }

  std::shared_ptr<TestOp> Make(Ending ending) {
    return std::make_shared<TestOp>(ctx_, ending, &log_);
  }
  // Starts an op and drops the creator's reference.
  std::weak_ptr<TestOp> StartDetached(Ending ending, int* done_count, bool* done_on_runner) {
    // After the return only the active set holds the operation. The done callback keeps the two
    // pointers, so the caller's variables must live until it has run or been dropped.
    auto op = Make(ending);
    std::weak_ptr<TestOp> weak = op;
    op->Start([this, done_count, done_on_runner] {
      ++*done_count;
      *done_on_runner = runner_->running();
      log_.push_back("done");
    });
    return weak;
  }

  std::vector<std::string> log_;  // outlives the ops the set still holds
  std::shared_ptr<FakeRunner> runner_;
  std::unique_ptr<OperationIdIssuer> issuer_;
  // Members are destroyed in reverse order, so operations still in the set go while the issuer,
  // the runner and the log exist.
  BaseOp::ActiveOpSet set_;
  BaseOp::Context::PtrConst ctx_;
};

TEST_F(BaseOpTest, DoneCallbackOnceOnEveryEnding) {
  struct Case {
    Ending ending;
    int64_t advance_usecs;
    std::vector<std::string> expected;
  };
  // The time-out case advances 2'000'000 microseconds, exactly the 2000 ms given to TimedExpire,
  // and expects no "reply" entry.
  const std::vector<Case> cases = {
      {Ending::kSuccess, 0, {"StartImpl", "done", "destroyed"}},
      {Ending::kError, 0, {"StartImpl", "done", "destroyed"}},
      {Ending::kTimeout, 2'000'000, {"StartImpl", "done", "destroyed"}},
      {Ending::kHookError, 0, {"hook1", "done", "destroyed"}},
  };
  for (const auto& c : cases) {
    log_.clear();
    int done = 0;
    bool on_runner = false;
    auto weak = StartDetached(c.ending, &done, &on_runner);
    EXPECT_EQ(done, 0) << "the start is queued, not run inline off the runner";
    EXPECT_FALSE(weak.expired()) << "the active set keeps the op alive";
    runner_->Advance(c.advance_usecs);
    runner_->Advance(10'000'000);  // stray time-outs fire and do nothing
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(on_runner);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(log_, c.expected);
    EXPECT_EQ(set_.Size(), 0);
  }
}

TEST_F(BaseOpTest, ReplyAndTimeoutAreExclusive) {
  // The reply comes first: the later time-out does nothing.
  auto op = Make(Ending::kTimeout);
  int done = 0;
  op->Start([&done] { ++done; });
  runner_->RunReady();
  ASSERT_TRUE(op->reply);
  // Called directly on the test's thread; Finish runs inline, so done is already 1 on the next
  // line.
  op->reply();
  EXPECT_EQ(done, 1);
  runner_->Advance(5'000'000);
  EXPECT_EQ(done, 1);

  // The time-out comes first: a late reply is ignored.
  log_.clear();
  auto slow = Make(Ending::kTimeout);
  slow->Start([&done] { ++done; });
  runner_->RunReady();
  // A copy of the guarded callback, called once the time-out at 2 s has finished the operation.
  auto late_reply = slow->reply;
  runner_->Advance(2'000'000);
  EXPECT_EQ(done, 2);
  late_reply();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "reply"), 0);
}

TEST_F(BaseOpTest, OwnerDestructionAbortsWithoutDone) {
  // Without an active set the creator's reference is the only one.
  auto ctx = std::make_shared<BaseOp::Context>(*ctx_);
  ctx->active_op_mutator = nullptr;
  auto op = std::make_shared<TestOp>(ctx, Ending::kTimeout, &log_);
  int done = 0;
  op->Start([&done] { ++done; });
  // Destruction mutes the queued start closure, so it does nothing when the runner reaches it and
  // the log shows only "destroyed".
  op.reset();  // before the queued start ran
  runner_->Advance(10'000'000);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(log_, std::vector<std::string>{"destroyed"});

  // Shutdown of the component: the set destroys its running ops.
  log_.clear();
  bool on_runner = false;
  auto weak = StartDetached(Ending::kTimeout, &done, &on_runner);
  runner_->RunReady();
  EXPECT_EQ(set_.Size(), 1);
  // The set holds the last reference, so the operation is destroyed inside this call and its
  // pending time-out later does nothing.
  set_.DestroyOps();
  EXPECT_TRUE(weak.expired());
  runner_->Advance(10'000'000);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(set_.Size(), 0);
  // The muted set refuses new ops: the done callback is dropped.
  auto late = Make(Ending::kSuccess);
  late->Start([&done] { ++done; });
  runner_->Advance(1000);
  // The refused Start reports Context::retry_error, which the fixture sets to 1.
  EXPECT_EQ(late->error(), 1);
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(late->started());
}

TEST_F(BaseOpTest, FinishOrderAndTrace) {
  auto op = Make(Ending::kHang);
  op->AddFinishCb("fin1");
  op->AddFinishCb("fin2");
  bool trace_finished_at_done = false;
  bool registered_at_done = false;
  op->Start([&] {
    // Pins the order inside Finish: the tracer is closed before the done callback, and the
    // operation leaves the active set only after it.
    trace_finished_at_done = op->mem_tracer()->finished();
    registered_at_done = set_.Size() == 1;
    log_.push_back("done");
  });
  runner_->RunReady();
  op->FinishNow();
  EXPECT_EQ(log_, (std::vector<std::string>{"StartImpl", "fin1", "fin2", "done"}));
  EXPECT_TRUE(trace_finished_at_done);
  EXPECT_TRUE(registered_at_done);
  EXPECT_EQ(set_.Size(), 0);
  const std::string trace = op->mem_tracer()->ToString(false);
  EXPECT_EQ(trace.rfind("PTestOp#s", 0), 0u) << trace;
  // Each test gets a new issuer, whose first id is 0.
  EXPECT_NE(trace.find(" opid=0"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StartImpl\n"), std::string::npos);
  EXPECT_NE(trace.find("Processing post finish callbacks.\n"), std::string::npos);
}

TEST_F(BaseOpTest, SecondFinishIsFatal) {
  auto op = Make(Ending::kSuccess);
  op->Start(nullptr);
  runner_->RunReady();
  // The local reference keeps the finished operation alive, so the second call reaches the check
  // instead of a destroyed object.
  EXPECT_DEATH(op->FinishNow(), "Check failed: !finished_ Op with opid: 0 has already been finished");
}

TEST_F(BaseOpTest, ContinueInlineOrLater) {
  auto op = Make(Ending::kHang);
  op->Start(nullptr);
  runner_->RunReady();
  bool ran = false;
  op->Continue([&ran] { ran = true; }, 0);
  EXPECT_TRUE(ran);
  ran = false;
  // With a deep stack even a zero delay is posted, so the flag stays false until RunReady.
  runner_->set_deep_stack(true);
  op->Continue([&ran] { ran = true; }, 0);
  EXPECT_FALSE(ran);
  runner_->RunReady();
  EXPECT_TRUE(ran);
  runner_->set_deep_stack(false);
  ran = false;
  // 500 ms is 500'000 microseconds: still pending after 499'000, run after 1'000 more.
  op->Continue([&ran] { ran = true; }, 500);
  runner_->Advance(499'000);
  EXPECT_FALSE(ran);
  runner_->Advance(1'000);
  EXPECT_TRUE(ran);
}

TEST_F(BaseOpTest, IdRenewsOnItsTimer) {
  auto op = Make(Ending::kHang);
  int listener_calls = 0;
  op->AddOpIdRefreshListener([&listener_calls] { ++listener_calls; });
  // An empty listener must be tolerated; the counts below come from the first one alone.
  op->AddOpIdRefreshListener(nullptr);
  op->Start(nullptr);
  runner_->RunReady();
  const int64_t first = op->opid();
  ASSERT_GE(first, 0);
  const int64_t t0 = runner_->now_usecs();

  // One millisecond short of the default 30 s interval, so the id stays and a delayed renewal is
  // queued instead.
  runner_->set_now_usecs(t0 + 29'999'000);
  EXPECT_FALSE(op->MaybeRefreshOperationId());
  EXPECT_EQ(op->opid(), first);
  EXPECT_EQ(listener_calls, 1) << "5 s passed since creation";
  // The delayed renewal: remaining 1 ms + 1000 ms.
  EXPECT_EQ(runner_->NextDue(), t0 + 29'999'000 + 1'001'000);
  EXPECT_FALSE(op->MaybeRefreshOperationId());
  EXPECT_EQ(listener_calls, 1) << "listeners at most every 5 s";
  EXPECT_FALSE(op->MaybeRefreshOperationId(30, true));
  EXPECT_EQ(listener_calls, 2);

  runner_->Advance(1'001'000);
  EXPECT_NE(op->opid(), first);
  // Only 1.001 s after the previous notice, so an actual renewal notifies listeners despite the 5
  // s spacing.
  EXPECT_EQ(listener_calls, 3);
  const int64_t second = op->opid();
  runner_->set_now_usecs(runner_->now_usecs() + 30'000'000);
  EXPECT_TRUE(op->MaybeRefreshOperationId()) << "exactly 30 s renews";
  EXPECT_NE(op->opid(), second);
  // Both earlier ids are released by now, so the contiguous run ends at the second; the current id
  // is still held.
  EXPECT_EQ(issuer_->LatestContiguousReleasedOpId(), second)
      << "renewal releases the old ids";
  op->FinishNow();
}

TEST_F(BaseOpTest, AutomaticRenewalUntilMaximum) {
  auto op = Make(Ending::kHang);
  op->Start(nullptr);
  runner_->RunReady();
  int refreshed = 0, expired = 0;
  std::vector<int64_t> ids = {op->opid()};
  // Ticks at 10 s and 20 s renew the id; at 30 s the 25 s maximum has passed, so the expiry
  // callback runs instead and the ticking stops. The list then holds the starting id plus two
  // renewals.
  op->AutoRefreshOperationId(
      10, [&] { ++refreshed; ids.push_back(op->opid()); }, [&] { ++expired; }, 25);
  runner_->Advance(10'000'000);
  runner_->Advance(10'000'000);
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(expired, 0);
  runner_->Advance(10'000'000);
  EXPECT_EQ(expired, 1);
  runner_->Advance(60'000'000);
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(expired, 1);
  EXPECT_EQ(ids.size(), 3u);

  // Cancelled: neither callback runs again.
  op->AutoRefreshOperationId(10, [&] { ++refreshed; }, [&] { ++expired; }, 0);
  runner_->Advance(10'000'000);
  EXPECT_EQ(refreshed, 3);
  op->CancelAutoRefreshOperationid();
  runner_->Advance(100'000'000);
  EXPECT_EQ(refreshed, 3);
  EXPECT_EQ(expired, 1);
  op->FinishNow();
}

// An op without an id is found under -1; a second admission of a
// registered op changes nothing; emptying an empty set only mutes it.
TEST_F(BaseOpTest, ActiveSetAdmissionsAndAnEmptyDestroy) {
  auto ctx = std::make_shared<BaseOp::Context>(*ctx_);
  ctx->op_id_func = nullptr;
  auto op = std::make_shared<TestOp>(ctx, Ending::kHang, &log_);
  op->Start(nullptr);
  runner_->RunReady();
  ASSERT_EQ(op->opid(), -1);
  EXPECT_EQ(set_.GetOp(-1).get(), op.get());
  // Must answer true without counting twice, otherwise the single removal in Finish would leave
  // the size at 1.
  EXPECT_TRUE(set_.Update(op.get(), true));
  EXPECT_EQ(set_.Size(), 1);
  op->FinishNow();
  EXPECT_EQ(set_.Size(), 0);
  EXPECT_EQ(set_.GetOp(-1), nullptr);

  BaseOp::ActiveOpSet empty;
  auto mutator = empty.FetchMutator();
  empty.DestroyOps();
  EXPECT_EQ(empty.Size(), 0);
  auto late = Make(Ending::kHang);
  // The mutator was fetched before the set was emptied, so it must look at the muted state on each
  // call.
  EXPECT_FALSE(mutator(late.get(), true)) << "the emptied set stays muted";
  EXPECT_EQ(empty.Size(), 0);
}

TEST_F(BaseOpTest, ActiveSetListsRunningOps) {
  auto a = Make(Ending::kHang);
  auto b = Make(Ending::kHang);
  a->Start(nullptr);
  b->Start(nullptr);
  runner_->RunReady();
  EXPECT_EQ(set_.Size(), 2);
  std::vector<const BaseOp*> seen;
  set_.Visit([&seen](const BaseOp::PtrConst& op) { seen.push_back(op.get()); });
  // Only the number is checked, since the set is an unordered, sharded map and promises no
  // visiting order.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(set_.GetOp(b->opid()).get(), b.get());
  EXPECT_EQ(set_.GetOp(12345), nullptr);
  a->FinishNow();
  EXPECT_EQ(set_.Size(), 1);
  EXPECT_EQ(set_.GetOp(a->opid()), nullptr);

  // op_count counts live started ops per class.
  std::shared_ptr<VarExporterProto> vars;
  VarExporter::GetExportedVariables([&vars](const auto& v) { vars = v; }, nullptr, "op_count");
  ASSERT_TRUE(vars);
  bool found = false;
  for (const auto& [k, v] : vars->key_value_pair_map()) {
    // Searches for a substring because the key carries more than the bare class name.
    if (k.find("TestOp") != std::string::npos) {
      found = true;
      EXPECT_EQ(v.val_string(), "2");  // a is finished but still alive
    }
  }
  EXPECT_TRUE(found);

  set_.MuteOps();
  b->FinishNow();
  // The set keeps its reference to the finished operation, which is released only when the fixture
  // is torn down.
  EXPECT_EQ(set_.Size(), 1) << "removal refused once muted";
}

}  // namespace
}  // namespace tarvex::misc
