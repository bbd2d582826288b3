/*
 * Feeds results to the interceptor, directly or through wrapped callbacks, and checks what the
 * queries then say. The fixture's clock stands still until a test advances it, so results leave
 * the window at a known moment. Log capture shows which events are reported and which pass
 * silently. The last two tests build their own interceptor on the default clock, one for a fatal
 * node id and one for results that arrive during and after its lifetime.
 */
#include "zentor/server/paxos/rpc_result_interceptor.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/base/log_capture.h"
#include "zentor/server/paxos/base/config.h"

namespace tarvex::zentor::server_paxos {
namespace {

using Type = PaxosErrorProto_Type;

// The interceptor over a clock the test moves; windows of 5 s.
class InterceptorTest : public ::testing::Test {
 protected:
  // The clock reads the fixture's field at each call, so Advance takes effect on the next record
  // or query.
  InterceptorTest() : interceptor_([this] { return now_usecs_; }) {}
  void Advance(int64_t msecs) { now_usecs_ += msecs * 1000; }

  // Declared before interceptor_, so the time is set before an interceptor exists that could read
  // it.
  int64_t now_usecs_ = 1'000'000'000;
  RpcResultInterceptor interceptor_;
};

TEST_F(InterceptorTest, HealthFromResultsInTheWindow) {
  // Healthy turns false only when there are results and none is an answer from the node. Refusals
  // such as kPreempted are answers, so that row is healthy, yet not operational for want of a
  // success.
  const struct {
    const char* name;
    std::vector<Type> results;
    bool healthy, operational;
  } kCases[] = {
      {"nothing recorded", {}, true, false},
      {"transport errors", {PaxosErrorProto::kTransportError}, false, false},
      {"unresolvable", {PaxosErrorProto::kUnresolvable}, false, false},
      {"time-outs", {PaxosErrorProto::kTimeout, PaxosErrorProto::kTimeout}, false, false},
      {"wrong receiver", {PaxosErrorProto::kIncorrectNodeId}, false, false},
      {"other cluster", {PaxosErrorProto::kClusterIdMismatch}, false, false},
      {"retry only", {PaxosErrorProto::kRetry}, true, false},
      {"refusals", {PaxosErrorProto::kLeasedToAnotherNode, PaxosErrorProto::kPreempted}, true, false},
      {"encryption required", {PaxosErrorProto::kEncryptionRequired}, true, false},
      {"one success", {PaxosErrorProto::kNoError}, true, true},
      {"success among failures", {PaxosErrorProto::kTimeout, PaxosErrorProto::kNoError}, true, true},
  };
  int64_t node = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new node for each row, from 2 on, keeps one row's counts out of the next without moving
    // the clock.
    ++node;
    for (const Type t : c.results) interceptor_.RecordHealth(node, t, -1);
    EXPECT_EQ(interceptor_.IsNodeHealthy(node), c.healthy);
    EXPECT_EQ(interceptor_.IsNodeOperational(node), c.operational);
  }
}

TEST_F(InterceptorTest, ResultsAgeOutOfTheWindow) {
  interceptor_.RecordHealth(1, PaxosErrorProto::kNoError, 5);
  interceptor_.RecordHealth(2, PaxosErrorProto::kTimeout, -1);
  // 4 s is inside the 5 s window; the further 2 s below make 6 s and empty it.
  Advance(4000);
  EXPECT_TRUE(interceptor_.IsNodeOperational(1));
  EXPECT_FALSE(interceptor_.IsNodeHealthy(2));
  Advance(2000);
  // Nothing recent is known: healthy, not operational.
  EXPECT_FALSE(interceptor_.IsNodeOperational(1));
  EXPECT_TRUE(interceptor_.IsNodeHealthy(2));
  // Node 1 had reported 5, just what the view asks for, so the refusal comes from the empty window
  // alone.
  EXPECT_FALSE(interceptor_.IsSpareNodeCaughtUp(1, 5));
}

TEST_F(InterceptorTest, NoStatsAtAllLogsAWarning) {
  testing::LogCapture log;
  // The map is empty, which is what triggers the warning. The query adds no entry, so the node is
  // still unknown to the calls below.
  EXPECT_TRUE(interceptor_.IsNodeHealthy(3));
  EXPECT_NE(log.text().find("No stats found in the health stat manager"), std::string::npos);
  EXPECT_FALSE(interceptor_.IsNodeOperational(3));
  // A new entry would start at -1 and match this view, so false shows that the missing entry
  // decides.
  EXPECT_FALSE(interceptor_.IsSpareNodeCaughtUp(3, -1));
}

TEST_F(InterceptorTest, MaxChosenInstanceOnlyGrows) {
  interceptor_.RecordHealth(4, PaxosErrorProto::kNoError, 99);
  {
    testing::LogCapture log;
    interceptor_.RecordHealth(4, PaxosErrorProto::kTransportError, -1);  // not responsive: ignored
    EXPECT_EQ(log.text(), "");
  }
  {
    testing::LogCapture log;
    // kRetry counts as an answer, so its -1 is compared with 99: it is logged, and 99 stays.
    interceptor_.RecordHealth(4, PaxosErrorProto::kRetry, -1);
    EXPECT_NE(log.text().find("For node 4, max chosen instance received:-1 is smaller than previously known "
                              "value:99 this can happen for  rpc errors, or when there was a garbage collection "
                              "on the  receiver of the rpc."),
              std::string::npos)
        << log.text();
  }
  // The known value is still 99. A view at 100 passes and one at 101 fails, so the threshold in
  // force here is 1.
  EXPECT_TRUE(interceptor_.IsSpareNodeCaughtUp(4, 100));
  EXPECT_TRUE(interceptor_.IsSpareNodeCaughtUp(4, 99));
  testing::LogCapture log;
  EXPECT_FALSE(interceptor_.IsSpareNodeCaughtUp(4, 101));
  EXPECT_NE(log.text().find("Spare node 4 not yet caught up. last seen max instance: 99, current view max "
                            "chosen instance:101"),
            std::string::npos);
  gflags::FlagSaver saver;
  // The limit becomes 101 - 2 = 99, which the node has just reached. The saver restores the flag
  // when the test ends.
  FLAGS_zentor_paxos_spare_catchup_threshold_instances = 2;
  EXPECT_TRUE(interceptor_.IsSpareNodeCaughtUp(4, 101));
}

TEST_F(InterceptorTest, PreemptionOnlyGrows) {
  EXPECT_EQ(interceptor_.GetPreemptingProposalLocalNum(), -1);
  {
    testing::LogCapture log;
    interceptor_.RecordPreemption(2, 7);
    EXPECT_NE(log.text().find("Recording preemption by node 2 with proposal 7"), std::string::npos);
  }
  testing::LogCapture log;
  interceptor_.RecordPreemption(3, 5);
  // A number equal to the stored one is no new preemption, so it logs nothing, like the lower 5
  // before it.
  interceptor_.RecordPreemption(3, 7);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(interceptor_.GetPreemptingProposalLocalNum(), 7);
}

TEST_F(InterceptorTest, TestHooksCountOnlyInTestMode) {
  gflags::FlagSaver saver;
  interceptor_.MarkNodeUnhealthyForTest(5);
  // The mark is stored already but not looked at until the flag is on; with empty windows the node
  // counts as healthy.
  EXPECT_TRUE(interceptor_.IsNodeHealthy(5));
  FLAGS_paxos_in_test_mode = true;
  EXPECT_FALSE(interceptor_.IsNodeHealthy(5));
  interceptor_.MarkNodeHealthyForTest(5);
  EXPECT_TRUE(interceptor_.IsNodeHealthy(5));
}

// Setting the nested fields makes the acceptor state present, so a wrapped callback given this
// result also records the promise.
std::shared_ptr<AcceptResult> Result(int64_t promised_local_num, int64_t max_chosen) {
  auto result = std::make_shared<AcceptResult>();
  result->mutable_acceptor_state()->mutable_promised_proposal()->set_local_num(promised_local_num);
  result->mutable_acceptor_state()->mutable_instance_range()->set_max_chosen_instance(max_chosen);
  return result;
}

TEST_F(InterceptorTest, WrappedCallbackRecordsThenForwards) {
  using AcceptCb = std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>)>;
  std::vector<std::string> seen;
  // The sender asks the interceptor for the preempting number from inside the callback. That works
  // because the result is recorded, and lock_ released again, before the sender is called.
  AcceptCb sender = [&](int64_t node, Type type, std::shared_ptr<std::string> detail,
                        std::shared_ptr<AcceptResult> result) {
    // The interceptor has seen the result before the sender.
    seen.push_back(std::to_string(node) + " " + std::to_string(type) + " " + (detail ? *detail : "-") + " " +
                   std::to_string(result ? result->acceptor_state().instance_range().max_chosen_instance() : -2) +
                   " " + std::to_string(interceptor_.GetPreemptingProposalLocalNum()));
  };
  AcceptCb wrapped = interceptor_.WrapRpcCallback(sender);
  wrapped(6, PaxosErrorProto::kNoError, nullptr, Result(3, 40));
  wrapped(6, PaxosErrorProto::kPreempted, std::make_shared<std::string>("higher"), Result(12, 41));
  // A peer's kPreempted without its state is counted, not fatal.
  wrapped(7, PaxosErrorProto::kPreempted, nullptr, nullptr);
  // The last field is the preempting number. The promise 3 came with a success, so it stays -1;
  // the preemption by 12 sets it; the third call has no result, shown as -2, and leaves 12 in
  // place.
  EXPECT_EQ(seen, (std::vector<std::string>{"6 0 - 40 -1", "6 10 higher 41 12", "7 10 - -2 12"}));
  EXPECT_TRUE(interceptor_.IsNodeOperational(6));
  // The highest reported instance is 41, one behind the view, which the threshold still allows.
  EXPECT_TRUE(interceptor_.IsSpareNodeCaughtUp(6, 42));
  // A kPreempted without a result still counts as an answer from node 7, though not as a success.
  EXPECT_TRUE(interceptor_.IsNodeHealthy(7));
  EXPECT_FALSE(interceptor_.IsNodeOperational(7));
}

// Promises only rise; a node back at a new acceptor's promise (0, itself)
// after a higher one lost its acceptor's state. Sequences of one node's
// reported promises (local numbers) and the error lines they make.
TEST_F(InterceptorTest, APromiseBackAtZeroIsLostState) {
  // In {4, 0, 0, 2, 0} the first 0 falls below 4 and logs, the next equals the stored 0 and is
  // silent, 2 raises it, and the last 0 logs again: two errors. In {3, 5, 3} the last 3 is lower
  // but not 0, so it is ignored.
  const struct {
    const char* name;
    std::vector<int64_t> promises;
    int errors;
  } rows[] = {
      {"rising", {0, 0, 3, 3, 7}, 0},
      {"a new node's first promises", {0, 0}, 0},
      {"emptied after promising", {0, 3, 5, 0}, 1},
      {"once per loss, then rising again", {4, 0, 0, 2, 0}, 2},
      {"an overtaken reply below the highest", {3, 5, 3}, 0},
  };
  int64_t node = 20;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Promises are remembered per node, so each row needs a node without history.
    ++node;
    using AcceptCb = std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>)>;
    AcceptCb wrapped = interceptor_.WrapRpcCallback(
        AcceptCb([](int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>) {}));
    testing::LogCapture log(google::GLOG_ERROR);
    for (const int64_t local_num : row.promises) {
      std::shared_ptr<AcceptResult> result = Result(local_num, 10);
      // A new acceptor's promise names the node itself; the other promises name node 1 as
      // proposer.
      result->mutable_acceptor_state()->mutable_promised_proposal()->set_node_id(local_num == 0 ? node : 1);
      // The promise is recorded for any result type that carries the acceptor's state, not just
      // for preemptions.
      wrapped(node, PaxosErrorProto::kPreviousInstanceUnchosen, nullptr, result);
    }
    // A reply without the acceptor's state says nothing of its promise.
    wrapped(node, PaxosErrorProto::kTimeout, nullptr, std::make_shared<AcceptResult>());
    const std::string text = log.text();
    int errors = 0;
    // Counts the matches by searching on from one past the last hit. The text includes the node
    // and a local number of 0, so only errors about lost state of this row's node match.
    for (size_t at = text.find("Node " + std::to_string(node) + " reports the promise [0, "); at != std::string::npos;
         at = text.find("Node " + std::to_string(node) + " reports the promise [0, ", at + 1)) {
      ++errors;
    }
    EXPECT_EQ(errors, row.errors) << text;
  }
}

TEST(InterceptorDeathTest, NegativeNodeIdIsFatal) {
  RpcResultInterceptor interceptor;
  std::function<void()> cb = [] {};
  // The node id is checked before anything is recorded, so the null result plays no part. The
  // callback takes no arguments, hence none follow it.
  EXPECT_DEATH(interceptor.RunWrappedCallback(int64_t{-1}, PaxosErrorProto::kNoError,
                                              std::shared_ptr<AcceptResult>(), cb),
               "Check failed: node_id >= 0");
}

TEST(InterceptorLifetimeTest, DestroyedInterceptorDropsResults) {
  // Atomic because the sender's callback runs outside lock_, on four threads at once.
  std::atomic<int> called{0};
  // Declared outside the block so that the wrapper outlives the interceptor it points to.
  std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>)> wrapped;
  {
    RpcResultInterceptor interceptor;
    wrapped = interceptor.WrapRpcCallback(
        std::function<void(int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>)>(
            [&](int64_t, Type, std::shared_ptr<std::string>, std::shared_ptr<AcceptResult>) { ++called; }));
    // Results from many RPC threads at once.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&wrapped, i] {
        // Each thread has a node of its own, so that node's max chosen instance only rises, from 0
        // to 999. The promise stays at 0, which equals the stored one and is no loss.
        for (int j = 0; j < 1000; ++j) wrapped(i, PaxosErrorProto::kNoError, nullptr, Result(0, j));
      });
    }
    // Joined before the count is read and before the interceptor is destroyed, so all 4 x 1000
    // results have been forwarded.
    for (auto& t : threads) t.join();
    EXPECT_EQ(called.load(), 4000);
    EXPECT_TRUE(interceptor.IsNodeOperational(3));
  }
  // The wrapper still exists but is muted, so the call returns without recording or forwarding,
  // and the count stays at 4000.
  wrapped(1, PaxosErrorProto::kNoError, nullptr, Result(0, 1));
  EXPECT_EQ(called.load(), 4000);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
