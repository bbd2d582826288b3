// Operations on a real event driver: a reply from another thread races the
// time-out; every operation reports exactly once and leaves its set.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/misc/base_op.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::misc {
namespace {

std::mutex repliers_mu;

class RacingOp : public BaseOp {
 public:
  RacingOp(Context::PtrConst ctx, int timeout_msecs, std::atomic<int>* replies,
           std::vector<std::thread>* repliers)
      : BaseOp(std::move(ctx)),
        timeout_msecs_(timeout_msecs),
        replies_(replies),
        repliers_(repliers) {}
  Callback reply;

 protected:
  void StartImpl() override {
    reply = [this] {
      replies_->fetch_add(1);
      Finish();
    };
    TimedExpire(&reply, timeout_msecs_);
    // The reply arrives on another thread and is posted back to the runner.
    std::thread t([runner = runner(), cb = reply] { runner->Add(cb); });
    std::lock_guard<std::mutex> l(repliers_mu);
    repliers_->push_back(std::move(t));
  }

 private:
  const int timeout_msecs_;
  std::atomic<int>* replies_;
  std::vector<std::thread>* repliers_;
};

TEST(BaseOpRaceTest, ReplyAgainstTimeoutOnEventDriver) {
  auto ed = std::make_shared<thread::EventDriver>(4, "base_op_race");
  BaseOp::ActiveOpSet set;
  auto ctx = std::make_shared<BaseOp::Context>();
  ctx->closure_runner = ed;
  ctx->active_op_mutator = set.FetchMutator();
  ctx->mem_tracer_component = "base_op_race";

  constexpr int kOps = 300;
  std::atomic<int> done{0};
  std::atomic<int> replies{0};
  std::vector<std::atomic<int>> per_op(kOps);
  std::vector<std::thread> repliers;
  for (int i = 0; i < kOps; ++i) {
    auto op = std::make_shared<RacingOp>(ctx, i % 3, &replies, &repliers);  // 0, 1 or 2 ms
    op->Start([&done, &per_op, i] {
      per_op[i].fetch_add(1);
      done.fetch_add(1);
    });
  }
  for (int i = 0; i < 20000 && (done.load() < kOps || set.Size() > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A time-out may finish an op before its StartImpl has handed off the reply.
  for (int i = 0; i < 20000; ++i) {
    {
      std::lock_guard<std::mutex> l(repliers_mu);
      if (repliers.size() == kOps) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::lock_guard<std::mutex> l(repliers_mu);
    ASSERT_EQ(repliers.size(), static_cast<size_t>(kOps));
    for (auto& t : repliers) t.join();
  }
  // Late replies of ops that timed out run now and must do nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), kOps);
  for (int i = 0; i < kOps; ++i) EXPECT_EQ(per_op[i].load(), 1) << i;
  EXPECT_EQ(set.Size(), 0);
  EXPECT_LE(replies.load(), kOps);
  set.DestroyOps();
  ed->Shutdown();
}

// Its time-out finishes it on another worker while StartImpl still runs.
class SlowStartOp : public BaseOp {
 public:
  SlowStartOp(Context::PtrConst ctx, std::atomic<bool>* done, std::atomic<bool>* destroyed,
              std::atomic<bool>* destroyed_under_start)
      : BaseOp(std::move(ctx)),
        done_(done),
        destroyed_(destroyed),
        destroyed_under_start_(destroyed_under_start) {}
  ~SlowStartOp() override { destroyed_->store(true); }

 protected:
  void StartImpl() override {
    reply_ = [this] { Finish(); };
    TimedExpire(&reply_, 0);
    for (int i = 0; i < 2000 && !done_->load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let a destruction on the finishing worker get under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    destroyed_under_start_->store(destroyed_->load());
    reply_ = nullptr;
  }

 private:
  Callback reply_;
  std::atomic<bool>* done_;
  std::atomic<bool>* destroyed_;
  std::atomic<bool>* destroyed_under_start_;
};

TEST(BaseOpRaceTest, FinishOnOtherWorkerDuringStartKeepsOpAlive) {
  auto ed = std::make_shared<thread::EventDriver>(4, "base_op_slow_start", 4);
  BaseOp::ActiveOpSet set;
  auto ctx = std::make_shared<BaseOp::Context>();
  ctx->closure_runner = ed;
  ctx->active_op_mutator = set.FetchMutator();

  std::atomic<bool> done{false}, destroyed{false}, destroyed_under_start{true};
  auto op = std::make_shared<SlowStartOp>(ctx, &done, &destroyed, &destroyed_under_start);
  op->Start([&done] { done.store(true); }, false);
  op.reset();
  for (int i = 0; i < 20000 && !destroyed.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(destroyed_under_start.load());
  EXPECT_EQ(set.Size(), 0);
  ed->Shutdown();
}

}  // namespace
}  // namespace tarvex::misc
