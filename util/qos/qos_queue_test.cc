#include "util/qos/qos_queue.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"

DECLARE_bool(qos_queue_sfq_slot_occupancy_in_resource_usage_enabled);
DECLARE_int32(qos_queue_alarm_handler_interval_msecs);

namespace tarvex::qos {

// Reaches the queue's internals: charging stands in for a dispatch here.
class QoSQueueTestPeer {
 public:
  using Principal = QoSQueue::Principal;

  // Charges 'p' for one request of 'slots' unscaled slots that ran
  // 'exec_usecs' on average, then recomputes its start tag.
  static void Charge(QoSQueue* q, Principal* p, double slots, double exec_usecs = -1) {
    thread::ScopedSpinLocker lock(&q->lock_);
    p->avg_slots_per_request_.Add(slots * p->scale_);
    if (exec_usecs >= 0) p->avg_execution_time_usecs_.Add(exec_usecs);
    p->ChargeLocked();
    p->UpdateStartTagLocked();
  }
  static std::vector<std::string> RunnableOrder(QoSQueue* q) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    std::vector<std::string> names;
    for (const Principal* p : q->runnable_set_) names.push_back(p->name_);
    return names;
  }
  static bool Unsatisfied(QoSQueue* q, Principal* p) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    return q->runnable_set_unsatisfied_num_executing_constraint_.count(p) > 0;
  }
  static bool InGroupSet(QoSQueue* q, Principal* p, int group) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    return q->deadlock_equivalence_group_runnable_set_array_[group].count(p) > 0;
  }
  static size_t GroupLists(Principal* p) { return p->group_request_lists_.size(); }
  static size_t ListSize(Principal* p, size_t index) {
    return p->group_request_lists_[index].size();
  }
  static size_t RpcIds(QoSQueue* q) { return q->rpc_id_map_.size(); }
  static size_t Priorities(QoSQueue* q) { return q->priority_map_.size(); }
  static double VirtualTime(Principal* p) { return p->pstate_->virtual_time; }
  static bool LockHeld(QoSQueue* q) { return q->lock_.IsAcquired(); }
  static void Seed(QoSQueue* q, int32_t seed) { q->random_ = ACMRandom(seed); }
  static int GroupExecuting(QoSQueue* q, int group) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    return q->deadlock_equivalence_group_num_executing_[group];
  }
  static size_t HeldExecutions(QoSQueue* q, Principal* p) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    return p->held_executions_.size();
  }
};

namespace {

using Peer = QoSQueueTestPeer;

// Counts the closures that were allowed to run inline.
class RecordingRunner : public misc::testing::FakeRunner {
 public:
  void ExecuteOrAdd(std::function<void()> fn) override {
    ++execute_or_add_;
    Add(std::move(fn));
  }
  int execute_or_add() const { return execute_or_add_; }

 private:
  int execute_or_add_ = 0;
};
constexpr double kTol = 1e-6;

class QoSQueueTest : public ::testing::Test {
 protected:
  // Both clocks of the queue are the fake runner's. The capacity is
  // capacity_ (0 by default: nothing is admitted by fair share).
  QoSQueue::Ptr MakeQueue(QoSQueue::Params params = QoSQueue::Params()) {
    params.approx_now_usecs_getter = [r = runner_] { return r->now_usecs(); };
    params.now_usecs_getter = params.approx_now_usecs_getter;
    return std::make_shared<QoSQueue>(
        runner_, [this] { return capacity_; }, params);
  }
  // A request whose execution is recorded in running_ under 'label'.
  QoSQueue::Request::Ptr Req(double slots = 1, std::function<void()> drop = nullptr,
                             std::string label = "") {
    auto r = std::make_shared<QoSQueue::Request>();
    r->num_slots = slots;
    r->drop_cb = std::move(drop);
    r->execute_cb = [this, label](std::function<void()> done, std::function<void()> release) {
      running_.push_back({label, std::move(done), std::move(release)});
      started_.push_back(label);
    };
    return r;
  }
  QoSQueue::Request::Ptr Labeled(const std::string& label, double slots = 1) {
    return Req(slots, nullptr, label);
  }
  // Finishes the oldest running request (of 'label' when given).
  void Finish(const std::string& label = "") {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (!label.empty() && it->label != label) continue;
      auto done = std::move(it->done);
      running_.erase(it);
      done();
      runner_->RunReady();
      return;
    }
    ADD_FAILURE() << "nothing running for '" << label << "'";
  }
  int64_t Now() const { return runner_->now_usecs(); }

  struct Running {
    std::string label;
    std::function<void()> done;
    std::function<void()> release;
  };
  std::shared_ptr<RecordingRunner> runner_ = std::make_shared<RecordingRunner>();
  int capacity_ = 0;
  std::list<Running> running_;
  std::vector<std::string> started_;
};

TEST_F(QoSQueueTest, ChargeAdvancesFinishTag) {
  struct Row {
    const char* name;
    bool by_count;
    bool occupancy;
    int weight;
    int scale;
    double slots;
    double exec_usecs;  // < 0: no sample
    int64_t max_charge_msecs;
    double want;
  };
  const Row rows[] = {
      {"count, slots", true, true, 2, 1, 3, -1, 1000, 1.5},
      {"count, slots scaled", true, true, 2, 2, 3, -1, 1000, 1.5},
      {"count only", true, false, 2, 2, 3, -1, 1000, 0.25},
      {"time", false, false, 1, 1, 1, 5000, 1000, 5000},
      {"time capped", false, false, 1, 1, 1, 5e6, 1000, 1e6},
      {"time uncapped", false, false, 2, 1, 1, 5e6, 0, 2.5e6},
      {"time floor of 1", false, false, 1, 1, 1, -1, 1000, 1},
      {"time and slots", false, true, 4, 1, 2, 300, 1000, 150},
  };
  const bool saved = FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled = row.occupancy;
    QoSQueue::Params params;
    params.charge_by_request_count = row.by_count;
    params.max_execution_time_charge_msecs = row.max_charge_msecs;
    auto q = MakeQueue(params);
    auto p = q->AddPrincipal("p", 1, row.weight, -1, 0, false, row.scale);
    p->AddRequest(Req(row.slots), Now(), -1);
    EXPECT_NEAR(p->start_tag(), 0, kTol);
    Peer::Charge(q.get(), p.get(), row.slots, row.exec_usecs);
    EXPECT_NEAR(p->finish_tag(), row.want, kTol);
    // The next start tag follows the finish tag.
    EXPECT_NEAR(p->start_tag(), row.want, kTol);
  }
  FLAGS_qos_queue_sfq_slot_occupancy_in_resource_usage_enabled = saved;
}

TEST_F(QoSQueueTest, StartTagsAndVirtualTime) {
  auto q = MakeQueue();
  auto a = q->AddPrincipal("a", 1, 1, -1, 0);
  auto b = q->AddPrincipal("b", 1, 1, -1, 0);
  a->AddRequest(Req(), Now(), -1);
  for (int i = 0; i < 5; ++i) Peer::Charge(q.get(), a.get(), 1);
  EXPECT_NEAR(a->finish_tag(), 5, kTol);
  // 'a' is runnable: the priority's virtual time does not jump for 'b'.
  b->AddRequest(Req(), Now(), -1);
  EXPECT_NEAR(b->start_tag(), 0, kTol);
  EXPECT_EQ(Peer::RunnableOrder(q.get()), (std::vector<std::string>{"b", "a"}));

  // Both idle: a newcomer's start jumps to the priority's largest finish tag.
  a->Remove();
  b->Remove();
  auto c = q->AddPrincipal("c", 1, 1, -1, 0);
  auto d = q->AddPrincipal("d", 1, 1, -1, 0);
  c->AddRequest(Req(), Now(), -1);
  for (int i = 0; i < 3; ++i) Peer::Charge(q.get(), c.get(), 1);
  c->Remove();
  auto e = q->AddPrincipal("e", 1, 1, -1, 0);
  e->AddRequest(Req(), Now(), -1);
  // 'd' kept the priority alive, so its max finish tag (3) is the start.
  EXPECT_NEAR(Peer::VirtualTime(e.get()), 3, kTol);
  EXPECT_NEAR(e->start_tag(), 3, kTol);
  // 'd' then starts at max(its finish tag 0, virtual time 3) with 'e' runnable.
  d->AddRequest(Req(), Now(), -1);
  EXPECT_NEAR(d->start_tag(), 3, kTol);
}

TEST_F(QoSQueueTest, RunnableOrderByPriorityThenStartTag) {
  auto q = MakeQueue();
  auto low = q->AddPrincipal("low", 0, 1, -1, 0);
  auto high = q->AddPrincipal("high", 2, 1, -1, 0);
  auto mid1 = q->AddPrincipal("mid1", 1, 1, -1, 0);
  auto mid2 = q->AddPrincipal("mid2", 1, 1, -1, 0);
  for (auto& p : {low, high, mid1, mid2}) p->AddRequest(Req(), Now(), -1);
  Peer::Charge(q.get(), mid1.get(), 1);
  EXPECT_EQ(Peer::RunnableOrder(q.get()),
            (std::vector<std::string>{"high", "mid2", "mid1", "low"}));
  EXPECT_EQ(q->num_queued(), 4);

  // Moving to a higher priority moves it to the front; tags are kept.
  low->ChangeAttributes(3, 1, -1, 0);
  EXPECT_EQ(Peer::RunnableOrder(q.get()).front(), "low");
  mid1->ChangeAttributes(1, 5, 2.5, 3);
  EXPECT_EQ(mid1->weight(), 5);
  EXPECT_NEAR(mid1->min_num_executing(), 2.5, kTol);
  EXPECT_EQ(mid1->scale(), 3);
  EXPECT_NEAR(mid1->start_tag(), 1, kTol);
  mid1->ChangeAttributes(2, 7, -1, 0);
  EXPECT_EQ(mid1->priority(), 2);
  EXPECT_EQ(mid1->weight(), 7);
  EXPECT_NEAR(mid1->min_num_executing(), 2.5, kTol);
  EXPECT_EQ(mid1->scale(), 3);
  EXPECT_EQ(Peer::RunnableOrder(q.get()),
            (std::vector<std::string>{"low", "high", "mid1", "mid2"}));
  // Priorities 0 and 1 lost 'low' and 'mid1'; 1 still has 'mid2'.
  EXPECT_EQ(Peer::Priorities(q.get()), 3u);
}

TEST_F(QoSQueueTest, PrincipalsByNameAndId) {
  auto q = MakeQueue();
  auto a = q->AddPrincipal("a", 1, 2, 7, 0.5, false, 2);
  auto again = q->AddPrincipal("a", 4, 9, 8, 3, true, 5);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->priority(), 1);
  EXPECT_EQ(a->weight(), 2);
  EXPECT_EQ(a->scale(), 2);
  EXPECT_NEAR(a->min_num_executing(), 0.5, kTol);
  EXPECT_EQ(q->LookupPrincipal(int64_t{8}), nullptr);
  EXPECT_EQ(q->LookupPrincipal(int64_t{7}), a);

  auto noid = q->AddPrincipal("noid", 1, 1, -1, 0, false, 0);
  EXPECT_EQ(noid->scale(), 1);
  EXPECT_EQ(q->LookupPrincipal(int64_t{-1}), nullptr);
  EXPECT_EQ(q->LookupPrincipal("noid"), noid);
  auto names = q->ListAllPrincipals();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "noid"}));

  a->Remove();
  EXPECT_EQ(q->LookupPrincipal("a"), nullptr);
  EXPECT_EQ(q->LookupPrincipal(int64_t{7}), nullptr);
  // A new principal may take the name and id again.
  auto a2 = q->AddPrincipal("a", 1, 1, 7, 0);
  EXPECT_NE(a2, a);
  EXPECT_EQ(q->LookupPrincipal(int64_t{7}), a2);
}

TEST_F(QoSQueueTest, CacheEvictsOldestAndDropsAfterUnlock) {
  QoSQueue::Params params;
  params.principal_cache_max_size = 2;
  auto q = MakeQueue(params);
  std::vector<bool> lock_held;
  auto drop = [&] { lock_held.push_back(Peer::LockHeld(q.get())); };
  auto first = q->AddPrincipal("first", 1, 1, 1, 0);
  first->AddRequest(Req(1, drop), Now(), -1);
  first->AddRequest(Req(1, drop), Now(), -1);
  q->AddPrincipal("second", 1, 1, 2, 0);
  // Lookups do not refresh the order.
  EXPECT_EQ(q->LookupPrincipal("first"), first);
  q->AddPrincipal("third", 1, 1, 3, 0);
  EXPECT_EQ(lock_held, (std::vector<bool>{false, false}));
  EXPECT_TRUE(first->removed());
  EXPECT_EQ(q->LookupPrincipal(int64_t{1}), nullptr);
  EXPECT_EQ(q->num_queued(), 0);
  EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
  EXPECT_EQ(q->ListAllPrincipals().size(), 2u);
}

TEST_F(QoSQueueTest, DeadlockGroups) {
  auto q = MakeQueue();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q->AddDeadlockEquivalenceGroup("g" + std::to_string(i)), i);
  EXPECT_EQ(q->AddDeadlockEquivalenceGroup("g3"), 3);
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  EXPECT_EQ(Peer::GroupLists(p.get()), 1u);

  struct Row {
    int group;
    bool dropped;
    size_t lists;
    size_t list_index;  // list that received the request
  };
  const Row rows[] = {
      {5, false, 7, 5}, {-1, false, 7, 6}, {-7, false, 7, 6},
      {1, false, 7, 1}, {6, true, 7, 0},   {100, true, 7, 0},
  };
  int drops = 0;
  int queued = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.group);
    const size_t before = row.dropped ? 0 : Peer::ListSize(p.get(), row.list_index);
    p->AddRequest(Req(2, [&] { ++drops; }), Now(), row.group);
    if (!row.dropped) ++queued;
    EXPECT_EQ(Peer::GroupLists(p.get()), row.lists);
    EXPECT_EQ(p->num_queued(), queued);
    if (!row.dropped) {
      EXPECT_EQ(Peer::ListSize(p.get(), row.list_index), before + 1);
    }
  }
  EXPECT_EQ(drops, 2);
  EXPECT_TRUE(Peer::InGroupSet(q.get(), p.get(), 5));
  EXPECT_TRUE(Peer::InGroupSet(q.get(), p.get(), 1));
  EXPECT_FALSE(Peer::InGroupSet(q.get(), p.get(), 0));
  EXPECT_NEAR(q->num_slots_pending(), 2.0 * queued, kTol);

  p->Remove();
  EXPECT_EQ(drops, 2 + queued);
  EXPECT_FALSE(Peer::InGroupSet(q.get(), p.get(), 5));
  EXPECT_FALSE(Peer::InGroupSet(q.get(), p.get(), 1));
  EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
}

TEST_F(QoSQueueTest, MinExecutingConstraint) {
  // Nothing fits the capacity (0): only the minimum makes requests run.
  struct Row {
    double min;
    int scale;
    int queued;
    int running;
  };
  const Row rows[] = {
      {0, 1, 3, 0}, {1e-7, 1, 3, 0}, {0.5, 1, 3, 1}, {2, 1, 4, 2}, {2, 1, 1, 1}, {1, 2, 3, 1},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.min << " x" << row.scale);
    auto q = MakeQueue();
    auto p = q->AddPrincipal("p" + std::to_string(i++), 1, 1, -1, row.min, false, row.scale);
    running_.clear();
    for (int k = 0; k < row.queued; ++k) p->AddRequest(Req(), Now(), -1);
    runner_->RunReady();
    EXPECT_EQ(static_cast<int>(running_.size()), row.running);
    EXPECT_EQ(p->num_queued(), row.queued - row.running);
    EXPECT_FALSE(Peer::Unsatisfied(q.get(), p.get()));
    if (row.running == 0 || row.running == row.queued) continue;
    // A completion leaves it below its minimum again: the next one runs.
    Finish();
    EXPECT_EQ(static_cast<int>(running_.size()), row.running);
    // Raising the minimum takes effect at the next dispatch pass.
    p->ChangeAttributes(1, 1, row.min + 1, 0);
    EXPECT_TRUE(Peer::Unsatisfied(q.get(), p.get()));
    q->MaybeExecuteRequests(Now());
    runner_->RunReady();
    EXPECT_EQ(static_cast<int>(running_.size()), row.running + 1);
    p->Remove();
    EXPECT_FALSE(Peer::Unsatisfied(q.get(), p.get()));
    while (!running_.empty()) Finish();
    EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
  }
}

TEST_F(QoSQueueTest, RemovedPrincipalDropsRequests) {
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, 4, 0);
  int drops = 0;
  // Two requests with the same rpc id share one entry of the id map.
  for (int i = 0; i < 2; ++i) {
    auto r = Req(1, [&] { ++drops; });
    r->has_rpc_id = true;
    r->rpc_id.set_incarnation_id(1);
    r->rpc_id.set_request_id(9);
    p->AddRequest(r, Now(), -1);
  }
  EXPECT_EQ(Peer::RpcIds(q.get()), 1u);
  EXPECT_TRUE(p->is_runnable());
  p->Remove();
  EXPECT_EQ(drops, 2);
  EXPECT_EQ(Peer::RpcIds(q.get()), 0u);
  EXPECT_EQ(Peer::Priorities(q.get()), 0u);
  EXPECT_FALSE(p->is_runnable());
  EXPECT_EQ(q->num_queued(), 0);

  p->Remove();  // logs and does nothing
  p->ChangeAttributes(2, 2, 1, 1);
  EXPECT_EQ(p->priority(), 1);
  p->AddRequest(Req(1, [&] { ++drops; }), Now(), -1);
  EXPECT_EQ(drops, 3);
  EXPECT_EQ(q->num_queued(), 0);
}

TEST_F(QoSQueueTest, DestructionDropsQueuedAndPrincipalsOutliveQueue) {
  auto q = MakeQueue();
  auto a = q->AddPrincipal("a", 1, 1, -1, 0);
  auto b = q->AddPrincipal("b", 2, 1, -1, 0);
  int drops = 0;
  a->AddRequest(Req(1, [&] { ++drops; }), Now(), -1);
  b->AddRequest(Req(1, [&] { ++drops; }), Now(), -1);
  q.reset();
  EXPECT_EQ(drops, 2);
  EXPECT_TRUE(a->removed());
  a->AddRequest(Req(1, [&] { ++drops; }), Now(), -1);
  EXPECT_EQ(drops, 3);
  a->ChangeAttributes(3, 1, -1, 0);
  b->Remove();
}

TEST_F(QoSQueueTest, AdmitsWhatFitsTheCapacity) {
  struct Row {
    const char* name;
    int capacity;
    int scale;
    std::vector<double> slots;
    int running;
    double executing;
    double pending;
  };
  const Row rows[] = {
      {"two of three fit", 10, 1, {4, 4, 4}, 2, 8, 12},
      {"larger than the capacity fills it", 10, 1, {50}, 1, 10, 10},
      {"large one waits for an empty queue", 10, 1, {1, 50}, 1, 1, 51},
      {"scaled slots", 10, 2, {3, 3, 3}, 1, 6, 18},
      {"head request blocks a smaller one", 10, 1, {6, 6, 1}, 1, 6, 13},
      {"exactly full", 10, 1, {5, 5, 1}, 2, 10, 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    capacity_ = row.capacity;
    running_.clear();
    started_.clear();
    auto q = MakeQueue();
    auto p = q->AddPrincipal("p", 1, 1, -1, 0, false, row.scale);
    for (double slots : row.slots) p->AddRequest(Req(slots), Now(), -1);
    runner_->RunReady();
    EXPECT_EQ(static_cast<int>(running_.size()), row.running);
    EXPECT_NEAR(q->num_slots_executing(), row.executing, kTol);
    EXPECT_NEAR(q->num_slots_pending(), row.pending, kTol);
    EXPECT_EQ(q->num_requests_executing(), row.running);
    // Completions make room for the rest, one pass after another.
    while (!running_.empty()) Finish();
    EXPECT_EQ(started_.size(), row.slots.size());
    EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
    EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
    EXPECT_EQ(q->num_requests_executing(), 0);
    EXPECT_EQ(q->NumRequestsCompleted(60), static_cast<int>(row.slots.size()));
  }
}

TEST_F(QoSQueueTest, OnlyTheLastClosureOfAPassMayRunInline) {
  capacity_ = 10;
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  const int before = runner_->execute_or_add();
  // Queued while the capacity is 0, admitted by one pass.
  capacity_ = 0;
  for (int i = 0; i < 3; ++i) p->AddRequest(Req(), Now(), -1);
  capacity_ = 10;
  q->MaybeExecuteRequests(Now());
  EXPECT_EQ(runner_->execute_or_add() - before, 1);
  EXPECT_EQ(runner_->pending() - 1, 3u);  // the alarm and three dispatches
  runner_->RunReady();
  EXPECT_EQ(running_.size(), 3u);
}

TEST_F(QoSQueueTest, FairShareFollowsWeights) {
  // Weights 1 and 3, both backlogged, one slot at a time: SFQ gives exactly
  // three to one; the lottery gives it in proportion.
  struct Row {
    bool use_sfq;
    int tolerance;
  };
  for (const Row& row : {Row{true, 1}, Row{false, 30}}) {
    SCOPED_TRACE(row.use_sfq ? "sfq" : "lottery");
    capacity_ = 0;
    running_.clear();
    started_.clear();
    QoSQueue::Params params;
    params.use_sfq = row.use_sfq;
    auto q = MakeQueue(params);
    Peer::Seed(q.get(), 12345);
    auto a = q->AddPrincipal("a", 1, 1, -1, 0);
    auto b = q->AddPrincipal("b", 1, 3, -1, 0);
    for (int i = 0; i < 400; ++i) {
      a->AddRequest(Labeled("a"), Now(), -1);
      b->AddRequest(Labeled("b"), Now(), -1);
    }
    capacity_ = 1;
    q->MaybeExecuteRequests(Now());
    runner_->RunReady();
    for (int i = 0; i < 400; ++i) Finish();
    const auto served_b = std::count(started_.begin(), started_.begin() + 400, "b");
    EXPECT_NEAR(served_b, 300, row.tolerance);
    // SFQ interleaves; draws do not.
    const std::vector<std::string> twice = {"a", "a"};
    const bool a_twice = std::search(started_.begin(), started_.begin() + 400, twice.begin(),
                                     twice.end()) != started_.begin() + 400;
    EXPECT_EQ(a_twice, !row.use_sfq);
  }
}

TEST_F(QoSQueueTest, NewcomerStartsAtVirtualTime) {
  capacity_ = 1;
  auto q = MakeQueue();
  auto a = q->AddPrincipal("a", 1, 1, -1, 0);
  auto b = q->AddPrincipal("b", 1, 1, -1, 0);
  for (int i = 0; i < 20; ++i) a->AddRequest(Labeled("a"), Now(), -1);
  runner_->RunReady();
  for (int i = 0; i < 10; ++i) Finish();
  // a's eleventh request was dispatched at start tag 10.
  EXPECT_NEAR(Peer::VirtualTime(a.get()), 10, kTol);
  for (int i = 0; i < 4; ++i) b->AddRequest(Labeled("b"), Now(), -1);
  EXPECT_NEAR(b->start_tag(), 10, kTol);
  // From there the two alternate (ties go by address).
  for (int i = 0; i < 4; ++i) Finish();
  const auto served_b = std::count(started_.end() - 4, started_.end(), "b");
  EXPECT_GE(served_b, 2);
  EXPECT_LE(served_b, 3);
}

TEST_F(QoSQueueTest, HigherPriorityBlocksLower) {
  for (bool use_sfq : {true, false}) {
    SCOPED_TRACE(use_sfq ? "sfq" : "lottery");
    capacity_ = 4;
    running_.clear();
    started_.clear();
    QoSQueue::Params params;
    params.use_sfq = use_sfq;
    auto q = MakeQueue(params);
    auto hi = q->AddPrincipal("hi", 2, 1, -1, 0);
    auto lo = q->AddPrincipal("lo", 1, 100, -1, 0);
    lo->AddRequest(Labeled("lo-1", 2), Now(), -1);
    // 3 slots do not fit next to 2; the fitting 1-slot request of the lower
    // priority waits behind it.
    hi->AddRequest(Labeled("hi", 3), Now(), -1);
    lo->AddRequest(Labeled("lo-2", 1), Now(), -1);
    runner_->RunReady();
    EXPECT_EQ(started_, (std::vector<std::string>{"lo-1"}));
    Finish("lo-1");
    EXPECT_EQ(started_, (std::vector<std::string>{"lo-1", "hi", "lo-2"}));
    // While the higher priority is backlogged it takes every slot.
    for (int i = 0; i < 5; ++i) hi->AddRequest(Labeled("hi"), Now(), -1);
    for (int i = 0; i < 5; ++i) lo->AddRequest(Labeled("lo"), Now(), -1);
    Finish("hi");
    Finish("lo-2");
    for (int i = 0; i < 4; ++i) Finish("hi");
    EXPECT_EQ(std::count(started_.begin() + 3, started_.begin() + 8, "hi"), 5);
  }
}

TEST_F(QoSQueueTest, DeadlockResolutionAfterQuietSpell) {
  capacity_ = 1;
  auto q = MakeQueue();
  const int g = q->AddDeadlockEquivalenceGroup("g");
  const int h = q->AddDeadlockEquivalenceGroup("h");
  auto a = q->AddPrincipal("a", 1, 1, -1, 0);
  auto b = q->AddPrincipal("b", 1, 1, -1, 0);
  a->AddRequest(Labeled("hog"), Now(), -1);
  b->AddRequest(Labeled("g1"), Now(), g);
  b->AddRequest(Labeled("g2"), Now(), g);
  runner_->Advance(900'000);
  EXPECT_EQ(started_, (std::vector<std::string>{"hog"}));
  // The alarm at 2 s finds more than 1 s without progress.
  runner_->Advance(1'100'000);
  EXPECT_EQ(started_, (std::vector<std::string>{"hog", "g1"}));
  EXPECT_EQ(Peer::GroupExecuting(q.get(), g), 1);
  EXPECT_EQ(Peer::GroupExecuting(q.get(), h), 0);
  EXPECT_NEAR(q->num_slots_executing(), 2, kTol);
  // Its completion is no regular progress: the next one of the group runs.
  Finish("g1");
  EXPECT_EQ(started_, (std::vector<std::string>{"hog", "g1", "g2"}));
  Finish("g2");
  EXPECT_EQ(Peer::GroupExecuting(q.get(), g), 0);
  Finish("hog");
  EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
  EXPECT_EQ(q->num_requests_executing(), 0);
}

TEST_F(QoSQueueTest, TimedOutRequestIsDropped) {
  capacity_ = 10;
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  int drops = 0;
  auto r = Req(2, [&] { ++drops; }, "late");
  r->timed_out_getter = [] { return true; };
  r->has_rpc_id = true;
  r->rpc_id.set_request_id(3);
  p->AddRequest(r, Now(), -1);
  // The drop_cb runs on the event driver, after the lock is released.
  EXPECT_EQ(drops, 0);
  runner_->RunReady();
  EXPECT_EQ(drops, 1);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(Peer::RpcIds(q.get()), 0u);
  EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
  EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
  EXPECT_NEAR(p->finish_tag(), 0, kTol);  // not charged
  EXPECT_FALSE(p->is_runnable());
  p->AddRequest(Labeled("next"), Now(), -1);
  runner_->RunReady();
  EXPECT_EQ(started_, (std::vector<std::string>{"next"}));
}

TEST_F(QoSQueueTest, HeldExecutionsWaitForRelease) {
  // Which requests hold, and what has started after each release.
  struct Row {
    const char* name;
    std::vector<bool> holds;
    std::vector<std::vector<std::string>> started;
  };
  const Row rows[] = {
      {"one hold", {true, false, false}, {{"0"}, {"0", "1", "2"}}},
      {"two holds", {true, true, false}, {{"0"}, {"0", "1"}, {"0", "1", "2"}}},
      {"no hold", {false, false}, {{"0", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    capacity_ = 10;
    running_.clear();
    started_.clear();
    auto q = MakeQueue();
    auto p = q->AddPrincipal("p", 1, 1, -1, 0);
    for (size_t i = 0; i < row.holds.size(); ++i) {
      auto r = Labeled(std::to_string(i));
      r->hold_until_released = row.holds[i];
      p->AddRequest(r, Now(), -1);
    }
    runner_->RunReady();
    // Parked dispatches count as executing.
    EXPECT_EQ(p->num_requests_executing(), static_cast<int>(row.holds.size()));
    for (size_t step = 0; step < row.started.size(); ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(started_, row.started[step]);
      if (step + 1 == row.started.size()) break;
      auto it = std::find_if(running_.begin(), running_.end(),
                             [&](const Running& r) { return r.label == row.started[step].back(); });
      ASSERT_TRUE(it->release);
      it->release();
      runner_->RunReady();
    }
    EXPECT_EQ(Peer::HeldExecutions(q.get(), p.get()), 0u);
    for (const Running& r : running_) {
      EXPECT_EQ(static_cast<bool>(r.release), row.holds[std::stoi(r.label)]);
    }
    while (!running_.empty()) Finish();
    EXPECT_EQ(q->num_requests_executing(), 0);
  }
}

TEST_F(QoSQueueTest, ProgressNotificationsNeedProgress) {
  capacity_ = 1;
  QoSQueue::Params params;
  params.min_progress_notification_interval_msecs = 2000;
  auto q = MakeQueue(params);
  auto a = q->AddPrincipal("a", 2, 1, -1, 0);
  auto b = q->AddPrincipal("b", 1, 1, -1, 0);
  for (const char* label : {"hog1", "hog2", "hog3"}) a->AddRequest(Labeled(label), Now(), -1);
  int notified = 0;
  auto waiting = Labeled("waiting");
  waiting->progress_cb = [&] { ++notified; };
  b->AddRequest(waiting, Now(), -1);
  runner_->Advance(5'000'000);
  EXPECT_EQ(notified, 0);  // no progress since it was queued
  Finish("hog1");
  runner_->Advance(1'000'000);
  EXPECT_EQ(notified, 1);
  runner_->Advance(2'000'000);
  EXPECT_EQ(notified, 1);  // no progress since the last notification
  Finish("hog2");
  runner_->Advance(1'000'000);
  EXPECT_EQ(notified, 2);
  Finish("hog3");
  EXPECT_EQ(started_.back(), "waiting");
  runner_->Advance(5'000'000);
  EXPECT_EQ(notified, 2);
}

TEST_F(QoSQueueTest, AlarmIntervalHasAFloor) {
  const int saved = FLAGS_qos_queue_alarm_handler_interval_msecs;
  for (auto [flag, want_msecs] : {std::pair{5, 10}, {25, 25}, {1000, 1000}}) {
    SCOPED_TRACE(flag);
    FLAGS_qos_queue_alarm_handler_interval_msecs = flag;
    auto q = MakeQueue();
    EXPECT_EQ(runner_->NextDue() - Now(), want_msecs * 1000);
    runner_->Advance(want_msecs * 1000);
    EXPECT_EQ(runner_->NextDue() - Now(), want_msecs * 1000);
    q.reset();
    EXPECT_EQ(runner_->pending(), 0u);  // the destructor cancels the alarm
  }
  FLAGS_qos_queue_alarm_handler_interval_msecs = saved;
}

TEST_F(QoSQueueTest, CompletionsAfterRemovalAndDestruction) {
  capacity_ = 10;
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  p->AddRequest(Labeled("a", 2), Now(), -1);
  p->AddRequest(Labeled("b", 3), Now(), -1);
  runner_->RunReady();
  ASSERT_EQ(running_.size(), 2u);
  // The principal is removed and destroyed: its completions still reach the
  // queue, once each.
  p->Remove();
  p.reset();
  std::function<void()> done_a = running_.front().done;
  Finish("a");
  done_a();
  EXPECT_NEAR(q->num_slots_executing(), 3, kTol);
  EXPECT_EQ(q->num_requests_executing(), 1);
  // Once the queue is gone a completion does nothing.
  q.reset();
  Finish("b");
  EXPECT_EQ(runner_->pending(), 0u);
}

TEST(QoSQueueDeathTest, BadArguments) {
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  QoSQueue::Params params;
  params.approx_now_usecs_getter = [] { return int64_t{0}; };
  auto q = std::make_shared<QoSQueue>(
      runner, [] { return 1; }, params);
  EXPECT_DEATH(q->AddPrincipal("p", 0, 0, -1, 0), "weight > 0");
  EXPECT_DEATH(q->AddPrincipal("p", -1, 1, -1, 0), "priority >= 0");
  q->AddPrincipal("p", 0, 1, 3, 0);
  EXPECT_DEATH(q->AddPrincipal("p", 0, 1, -1, 0), "Check failed: ignore_if_already_exists");
  EXPECT_DEATH(q->AddPrincipal("other", 0, 1, 3, 0), "principal_id: 3, principal_name: other");
  EXPECT_DEATH((void)std::make_shared<QoSQueue>(runner, nullptr, params),
               "Check failed: dynamic_admctl_threshold_params_getter");
  QoSQueue::Params bad = params;
  bad.principal_cache_max_size = -1;
  EXPECT_DEATH((void)std::make_shared<QoSQueue>(
                   runner, [] { return 1; }, bad),
               "params_.principal_cache_max_size >= 0");
}

}  // namespace
}  // namespace tarvex::qos
