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
  for (int i = 0; i < 5000 && (done.load() < kOps || set.Size() > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A time-out may finish an op before its StartImpl has handed off the reply.
  for (int i = 0; i < 5000; ++i) {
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

}  // namespace
}  // namespace tarvex::misc
