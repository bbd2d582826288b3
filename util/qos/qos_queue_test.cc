/*
 * Exercises the fair-share admission queue QoSQueue: how it charges principals and orders them,
 * what it admits, and how it drops, holds, times out and completes requests. The fixture's tests
 * run on one thread with a fake runner that supplies both the clock and the task queue. A test
 * sets capacity_ or bounds_, adds requests, lets closures run with RunReady, Advance or Finish,
 * and then checks running_, started_ and the queue's totals. A request's execute callback only
 * parks its completion in running_, so the request counts as executing until the test calls
 * Finish. The peer class reads and changes private queue state for checks that the public calls
 * cannot make. The remaining tests use real threads or expect fatal checks.
 */
#include "util/qos/qos_queue.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/monotonic_time.h"
#include "open_util/misc/metrics_exporter.h"
#include "open_util/misc/testing/fake_runner.h"
#include "open_util/thread/event_driver.h"

// Flags are global to the process, so a test that changes one saves the old value and puts it back
// at its end. Those tests check with EXPECT rather than ASSERT in their own bodies, because an
// early return would skip the restore and leak the setting into later tests.
DECLARE_bool(qos_queue_sfq_slot_occupancy_in_resource_usage_enabled);
DECLARE_int32(qos_queue_alarm_handler_interval_msecs);
DECLARE_int32(qos_queue_dynamic_admctl_max_change_percentage);

namespace tarvex::qos {

// Reaches the queue's internals: charging stands in for a dispatch here.
class QoSQueueTestPeer {
 public:
  using Principal = QoSQueue::Principal;

  // Charges 'p' for one request of 'slots' unscaled slots that ran
  // 'exec_usecs' on average, then recomputes its start tag.
  static void Charge(QoSQueue* q, Principal* p, double slots, double exec_usecs = -1) {
    // ChargeLocked and UpdateStartTagLocked work on state under the queue's lock, so it is held
    // across the samples, the charge and the new start tag. The slots are multiplied by the scale
    // before they are averaged: 3 slots at scale 2 go in as 6.
    thread::ScopedSpinLocker lock(&q->lock_);
    p->avg_slots_per_request_.Add(slots * p->scale_);
    // A negative time adds no sample. The "time floor of 1" case needs that, to see what is
    // charged when the execution time average is still empty.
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
  // Returns 0 for an index beyond the current lists, since a principal starts with one list and
  // gets more only when a request needs them.
  static size_t ListSize(Principal* p, size_t index) {
    return index < p->group_request_lists_.size() ? p->group_request_lists_[index].size() : 0;
  }
  // These accessors take no lock, unlike the ones that copy sets. They are meant for tests where
  // no other thread is using the queue at that moment.
  static size_t RpcIds(QoSQueue* q) { return q->rpc_id_map_.size(); }
  static size_t Priorities(QoSQueue* q) { return q->priority_map_.size(); }
  static double VirtualTime(Principal* p) { return p->pstate_->virtual_time; }
  // In a single-threaded test a held lock can only belong to a queue method further up the call
  // stack, so calling this from a callback shows whether the queue released its lock first.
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
  static std::vector<QoSQueue::GhostRequest> Ghosts(Principal* p) {
    return {p->ghost_requests_.begin(), p->ghost_requests_.end()};
  }
  static std::vector<std::string> StandbyOrder(QoSQueue* q) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    std::vector<std::string> names;
    for (const Principal* p : q->standby_set_) names.push_back(p->name_);
    return names;
  }
  static bool Standby(QoSQueue* q, Principal* p) {
    thread::ScopedSpinLocker lock(&q->lock_, true);
    return q->standby_set_.count(p) > 0;
  }
  static void CancelGhosts(QoSQueue* q, Principal* p, double slots) {
    thread::ScopedSpinLocker lock(&q->lock_);
    p->CancelGhostRequestsLocked(slots);
  }
  static QoSQueue::DynamicAdmctlThresholdGetter* ThresholdGetter(QoSQueue* q) {
    return q->dynamic_admctl_threshold_getter_.get();
  }
  static std::string Metrics(QoSQueue* q) { return q->metrics_exporter_->GetAllMetrics(); }
};

namespace {

using Peer = QoSQueueTestPeer;

// Counts the closures that were allowed to run inline.
class RecordingRunner : public misc::testing::FakeRunner {
 public:
  // Queues the closure instead of running it inline, so nothing starts before the test runs the
  // runner. The counter still tells which way the queue handed the closure over.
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
  // The queue's clock is the fake runner's (dispatch and completion use it
  // too when no finer clock is given). The capacity is
  // capacity_ (0 by default: nothing is admitted by fair share).
  QoSQueue::Ptr MakeQueue(QoSQueue::Params params = QoSQueue::Params()) {
    // The clock lambda holds its own reference to the runner, while the capacity lambda reads
    // capacity_ through the fixture on each call. A test can therefore change capacity_ after the
    // queue is built, and the next dispatch pass sees the new value.
    params.approx_now_usecs_getter = [r = runner_] { return r->now_usecs(); };
    return std::make_shared<QoSQueue>(
        runner_, [this] { return capacity_; }, params);
  }
  // A request whose execution is recorded in running_ under 'label'.
  QoSQueue::Request::Ptr Req(double slots = 1, std::function<void()> drop = nullptr,
                             std::string label = "") {
    auto r = std::make_shared<QoSQueue::Request>();
    r->num_slots = slots;
    r->drop_cb = std::move(drop);
    // Stores the completion instead of calling it, which keeps the request executing until Finish.
    // The label is captured by value because the callback runs long after Req has returned.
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
    // With an empty label the first entry matches, which is the oldest. The entry is erased before
    // its completion is called, and the loop must return afterwards because the iterator is no
    // longer valid. RunReady then starts whatever the completion made room for, so running_ and
    // started_ are up to date on return. Without a match the test is marked failed but goes on.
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
  // A queue whose capacity follows latency within bounds_.
  QoSQueue::Ptr MakeDynamicQueue() {
    QoSQueue::Params params;
    params.approx_now_usecs_getter = [r = runner_] { return r->now_usecs(); };
    // The ordinary capacity getter is null here, which is allowed only because the bounds getter
    // is given; BadArguments checks that leaving out both is fatal. The bounds are read from the
    // fixture on each call, so a test can change them later.
    return std::make_shared<QoSQueue>(runner_, nullptr, params, [this] { return bounds_; });
  }
  static QoSQueue::Params GhostParams() {
    QoSQueue::Params params;
    params.enable_ghost_requests_getter = [] { return true; };
    return params;
  }
  // Runs 'n' 1-slot requests of 'p' side by side for 'usecs' each.
  void RunFor(QoSQueue::Principal* p, int n, int64_t usecs) {
    // Clearing first makes the size check count just this batch. The check demands that all n were
    // admitted at once; then a single Advance gives each of them the same execution time. With too
    // small a threshold some would still be queued and the latency samples would be wrong.
    running_.clear();
    for (int i = 0; i < n; ++i) p->AddRequest(Req(), Now(), -1);
    runner_->RunReady();
    ASSERT_EQ(static_cast<int>(running_.size()), n);
    runner_->Advance(usecs);
    while (!running_.empty()) Finish();
  }

  // Two 1-slot requests of an otherwise idle 'p' run side by side and end
  // 'gap_usecs' apart (each end may leave a ghost).
  void TwoCompletions(QoSQueue::Principal* p, int64_t gap_usecs) {
    p->AddRequest(Labeled("a"), Now(), -1);
    p->AddRequest(Labeled("b"), Now(), -1);
    runner_->RunReady();
    Finish("a");
    runner_->Advance(gap_usecs);
    Finish("b");
  }

  // release is empty unless the request asked to be held until released, as
  // HeldExecutionsWaitForRelease checks.
  struct Running {
    std::string label;
    std::function<void()> done;
    std::function<void()> release;
  };
  std::shared_ptr<RecordingRunner> runner_ = std::make_shared<RecordingRunner>();
  int capacity_ = 0;
  // Minimum threshold in slots, maximum threshold in slots, and ideal latency in usecs. An ideal
  // latency of 0 leaves the threshold where it is.
  std::tuple<int, int, int64_t> bounds_;
  std::list<Running> running_;
  // Labels in the order the requests started. Entries stay after completion, unlike those in
  // running_, so tests can check the order of service.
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
  // By count, a charge is 1 divided by weight x scale, times the average scaled slots when
  // occupancy counts: 3 slots at weight 2 and scale 2 give 6 / 4 = 1.5, the same as at scale 1,
  // and 1 / 4 = 0.25 without occupancy. By time, the average execution time replaces the 1: 300
  // usecs x 2 slots / 4 = 150. A cap of 1000 msecs cuts 5e6 usecs to 1e6, and a cap of 0 means no
  // cap, so 5e6 / 2 = 2.5e6.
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
  // Each charge is one slot at weight 1, so five of them move the finish tag from 0 to 5. The
  // start tag follows, which is why 'b', starting at 0, is ordered ahead of 'a' below.
  for (int i = 0; i < 5; ++i) Peer::Charge(q.get(), a.get(), 1);
  EXPECT_NEAR(a->finish_tag(), 5, kTol);
  // 'a' is runnable: the priority's virtual time does not jump for 'b'.
  b->AddRequest(Req(), Now(), -1);
  EXPECT_NEAR(b->start_tag(), 0, kTol);
  EXPECT_EQ(Peer::RunnableOrder(q.get()), (std::vector<std::string>{"b", "a"}));

  // Both idle: a newcomer's start jumps to the priority's largest finish tag.
  a->Remove();
  b->Remove();
  // Removing 'a' and 'b' left the priority without principals, so its old tags are gone and 'c'
  // starts at 0 again. Three charges then take it to 3; had the earlier finish tag of 5 survived,
  // 'c' would have ended at 8.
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
  // The capacity is 0 and no minimum is set, so all four stay queued and the order depends only on
  // priority and start tag. Charging mid1 once moves its tag to 1, behind mid2, which is still at
  // 0.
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
  // A negative minimum and a scale of 0 mean "keep the current value", so 2.5 and 3 survive this
  // call while priority and weight change. The start tag of 1 is kept too, which places mid1
  // behind "high" (tag 0) within priority 2.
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
  // With the ignore flag set, a known name returns the existing principal untouched: none of the
  // new attributes are applied, and id 8 is not registered for it.
  auto again = q->AddPrincipal("a", 4, 9, 8, 3, true, 5);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->priority(), 1);
  EXPECT_EQ(a->weight(), 2);
  EXPECT_EQ(a->scale(), 2);
  EXPECT_NEAR(a->min_num_executing(), 0.5, kTol);
  EXPECT_EQ(q->LookupPrincipal(int64_t{8}), nullptr);
  EXPECT_EQ(q->LookupPrincipal(int64_t{7}), a);

  // Id -1 means the principal has no id: it can be found by name only, and a lookup of -1 finds
  // nothing. A scale of 0 becomes 1 for a new principal.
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
  // Eviction goes by the order in which principals were added. Adding "third" exceeds the limit of
  // 2 and evicts "first", although it was just looked up and has two requests queued. Those
  // requests are dropped, and the queued and pending totals go back to 0.
  params.principal_cache_max_size = 2;
  auto q = MakeQueue(params);
  std::vector<bool> lock_held;
  // Records whether the queue's lock is held while a drop callback runs. It must not be, since a
  // callback that calls back into the queue would otherwise wait for a lock its own thread already
  // holds.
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
  // Registering groups does not grow a principal's lists. It keeps one list until the first
  // request for a group arrives, as the first row below shows.
  EXPECT_EQ(Peer::GroupLists(p.get()), 1u);

  struct Row {
    int group;
    bool dropped;
    size_t lists;
    size_t list_index;  // list that received the request
  };
  // With six groups registered, a principal has seven lists: one per group at the group's index,
  // and a last one, index 6, for requests without a group. Each negative number here means no
  // group. Groups 6 and 100 were never registered, so those requests are dropped and the lists do
  // not change.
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
  // The runner has not run since the requests were added, so the two requests with unknown groups
  // were dropped inside AddRequest itself. Removing the principal later drops the four that were
  // queued, which makes six in all.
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
  // A principal may start requests while fewer than its minimum are executing. A minimum of 0.5
  // starts one, because 0 is below 0.5 and 1 is not; a minimum of 2 starts two, or just one if
  // only one is queued. 1e-7 starts none, as so small a value is treated as 0.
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
    // The steps below need one running request to finish and another still queued, which these
    // rows do not have.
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
    // The principal goes while its requests are still running. Their completions must still give
    // the slots back to the queue, which the final check of 0 executing slots confirms.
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
  // A removed principal ignores attribute changes, so its priority stays 1. A request added to it
  // is dropped before AddRequest returns, so that its owner still hears about it.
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
  // Releases the last reference, so the queue is destroyed here and drops what both principals had
  // queued. The test keeps the principals themselves, and the calls below run with no queue behind
  // them.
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
  // Pending slots include those already executing: with three requests of 4 slots and room for 10,
  // two run (8) and 12 are pending. A request larger than the capacity starts only when nothing
  // else runs, and is then counted as the full capacity, so 50 becomes 10. While it waits it
  // counts in full, hence 1 + 50 = 51. Scale 2 turns each 3 into 6, so a second one would need 12.
  // Filling the capacity exactly, 5 + 5 = 10, is allowed.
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

TEST_F(QoSQueueTest, PendingSlotsSurviveAScaleChange) {
  // Queued at scale 1, dispatched, dropped or removed at scale 3.
  for (const char* end : {"completed", "timed out", "removed"}) {
    SCOPED_TRACE(end);
    capacity_ = 0;
    running_.clear();
    auto q = MakeQueue();
    auto p = q->AddPrincipal("p", 1, 1, -1, 0);
    auto r = Req(2);
    if (std::string(end) == "timed out") r->timed_out_getter = [] { return true; };
    p->AddRequest(r, Now(), -1);
    // The request entered the pending total as 2, before the scale became 3. Each way out must
    // remove what was really added: taking off 2 x 3 = 6 for the 2 put in would leave -4. Once
    // dispatched it does occupy 6 executing slots, since the current scale applies from then on.
    EXPECT_NEAR(q->num_slots_pending(), 2, kTol);
    p->ChangeAttributes(1, 1, -1, 3);
    if (std::string(end) == "removed") {
      p->Remove();
    } else {
      capacity_ = 10;
      q->MaybeExecuteRequests(Now());
      runner_->RunReady();
      // Only the "completed" case has something to finish here. The timed-out request is dropped
      // during the pass and never reaches running_.
      if (!running_.empty()) {
        EXPECT_NEAR(q->num_slots_executing(), 6, kTol);
        Finish();
      }
    }
    EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
    EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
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
  // One of the three closures went through ExecuteOrAdd and the other two through Add. The
  // recording runner queues both kinds, so all three are still pending at the next check.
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
  // The lottery needs a wide margin: 400 draws at a chance of 3/4 average 300 with a standard
  // deviation of about 8.7, so 30 is roughly 3.5 deviations. The fixed seed makes the draws
  // repeatable.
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
    // Both backlogs are built while the capacity is 0, so neither principal gets a head start.
    // With 400 requests each and only the first 400 starts counted, neither can run dry within the
    // part that is measured.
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
    // Under SFQ each turn costs 'a' a full 1 and 'b' only 1/3, so after a turn of 'a' it is always
    // 'b' that comes next and "a", "a" cannot occur. Independent draws give such a pair once in 16
    // on average, so 400 of them are all but certain to contain one.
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
  // The newcomer must join at the current virtual time. Starting at 0 against a start tag of 11
  // for 'a', it would take the slot about ten times in a row to catch up on time when it had asked
  // for nothing.
  for (int i = 0; i < 4; ++i) b->AddRequest(Labeled("b"), Now(), -1);
  EXPECT_NEAR(b->start_tag(), 10, kTol);
  // From there the two alternate (ties go by address).
  for (int i = 0; i < 4; ++i) Finish();
  // 'b' at tag 10 goes before 'a' at 11, and then both stand at 11. The second and third starts go
  // one to each, in either order, which leaves a tie at 12 for the fourth. So 'b' gets 2 or 3 of
  // the four.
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
    // The weight of 100 shows that weights matter only among principals of the same priority; it
    // does not help 'lo' against 'hi'.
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
    // Finishing the 3-slot "hi" leaves only "lo-2" running, and the three free slots all go to
    // "hi" requests. The slot of "lo-2" goes to the fourth, and the next completion starts the
    // fifth. Only after that can the lower priority run, so starts 3 to 7 are all "hi".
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
  // Resolving a possible deadlock goes beyond the capacity: the limit is 1, but "hog" and "g1" now
  // use 2 slots. "g2" belongs to the same group and still waits; it starts only when "g1" ends,
  // although "hog" still fills the capacity by itself.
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
  // A request that reports a timeout is thrown away when its turn comes instead of being run. It
  // must leave no trace in the totals, the id map or the principal's tags, and the principal must
  // still accept work, which the last request of this test shows.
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
  // A request that holds keeps later requests of its principal from starting, even though they are
  // already dispatched and there is capacity for them. Releasing it starts the parked ones in
  // order, up to and including the next one that holds: with holds on 0 and 1, releasing 0 starts
  // only 1, and releasing 1 starts 2.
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
      // The label that started last belongs to the request that is holding now. It is released
      // without being finished, which shows that the release alone, and not the completion, lets
      // the next ones start. The last step has no holder left, so the loop stops before this.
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
  // These share the single slot one after another, and their higher priority keeps "waiting"
  // queued until all three are done. Each Finish is therefore one step of progress that the
  // waiting request can be told about.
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
  // The last notification came no later than 6 s and this completion is at 8 s. At the next alarm
  // the 2 s interval has passed and there is new progress, so both conditions for a second
  // notification hold. Once "waiting" has started it gets no more of them.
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
    // Running the alarm must schedule the next one at the same distance, so the floor of 10 msecs
    // applies to each repeat and not only to the first alarm.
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
  // Copied before Finish uses it, so that the same completion can be called a second time. The
  // repeat must change nothing: 5 executing slots minus 2 leaves 3, while counting it twice would
  // leave 1.
  std::function<void()> done_a = running_.front().done;
  Finish("a");
  done_a();
  EXPECT_NEAR(q->num_slots_executing(), 3, kTol);
  EXPECT_EQ(q->num_requests_executing(), 1);
  // A dispatch closure still queued when the queue goes runs the request;
  // once the queue is gone completions do nothing.
  auto c = q->AddPrincipal("c", 1, 1, -1, 0);
  c->AddRequest(Labeled("c"), Now(), -1);
  // Destroys the queue while the dispatch closure of "c" still waits in the runner. The request
  // was already admitted, so it runs rather than being dropped, and the later completions find no
  // queue to update and schedule nothing.
  q.reset();
  runner_->RunReady();
  EXPECT_EQ(started_.back(), "c");
  Finish("b");
  Finish("c");
  EXPECT_EQ(runner_->pending(), 0u);
}

TEST_F(QoSQueueTest, DynamicThresholdFollowsLatency) {
  struct Row {
    const char* name;
    std::tuple<int, int, int64_t> bounds;
    int max_change_pct;
    int completions;  // each taking 10 msecs, within the first period
    int want_first;
    int want;  // after the recalculation at 60 s
  };
  // The threshold starts at the maximum. A latency of 10 msecs against an ideal of 5 brings it
  // down to 70 percent, 200 to 140, unless a 10 percent limit stops it at 180; a limit of -1 means
  // none. At 200 at least 100 samples are needed, so 90 change nothing. An ideal of 20 msecs would
  // raise the threshold, but the maximum holds it at 200.
  const Row rows[] = {
      {"moves toward the ideal latency", {10, 200, 5000}, -1, 120, 200, 140},
      {"change limited to 10 percent", {10, 200, 5000}, 10, 120, 200, 180},
      {"faster than ideal grows, clamped", {10, 200, 20000}, -1, 120, 200, 200},
      {"fewer samples than half the threshold", {10, 200, 5000}, -1, 90, 200, 200},
      {"crossed bounds: the maximum wins", {50, 20, 5000}, -1, 20, 20, 20},
      {"no ideal latency", {10, 200, 0}, -1, 120, 200, 200},
  };
  const int saved = FLAGS_qos_queue_dynamic_admctl_max_change_percentage;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FLAGS_qos_queue_dynamic_admctl_max_change_percentage = row.max_change_pct;
    running_.clear();
    bounds_ = row.bounds;
    auto q = MakeDynamicQueue();
    EXPECT_EQ(q->AdmctlThresholdSlots(), row.want_first);
    auto p = q->AddPrincipal("p", 1, 1, -1, 0);
    RunFor(p.get(), row.completions, 10'000);
    // The batch has already taken 10 msecs, so this brings the clock to exactly 60 s after the
    // queue was built, when the recalculation is due.
    runner_->Advance(60'000'000 - 10'000);
    EXPECT_EQ(q->AdmctlThresholdSlots(), row.want);
  }
  FLAGS_qos_queue_dynamic_admctl_max_change_percentage = saved;
}

TEST_F(QoSQueueTest, DynamicThresholdWaitsForSamples) {
  bounds_ = {10, 200, 5000};
  auto q = MakeDynamicQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  RunFor(p.get(), 90, 10'000);
  runner_->Advance(60'000'000 - 10'000);
  EXPECT_EQ(q->AdmctlThresholdSlots(), 200);
  // The period keeps running: 30 more make enough for the next alarm.
  RunFor(p.get(), 30, 10'000);
  runner_->Advance(1'000'000);
  EXPECT_EQ(q->AdmctlThresholdSlots(), 140);
  // The bounds are asked again at each recalculation.
  bounds_ = {10, 90, 5000};
  // The threshold is still 140 at this point, so all 120 requests fit at once as RunFor demands.
  // The new maximum of 90 takes effect only at the recalculation that follows.
  RunFor(p.get(), 120, 10'000);
  runner_->Advance(60'000'000);
  EXPECT_EQ(q->AdmctlThresholdSlots(), 90);  // 98 unbounded
}

TEST_F(QoSQueueTest, DynamicThresholdSamplesExpire) {
  bounds_ = {10, 200, 5000};
  for (bool expired : {false, true}) {
    SCOPED_TRACE(expired);
    auto q = MakeDynamicQueue();
    QoSQueue::DynamicAdmctlThresholdGetter* getter = Peer::ThresholdGetter(q.get());
    // One call reporting 200 is enough for an update, while 90 one-slot completions were too few
    // in the test above, so the first argument is what counts and not the number of calls. After
    // 61 s the sample no longer counts and the threshold stays at its starting value of 200.
    getter->AddStat(200, 10'000);
    if (expired) runner_->Advance(61'000'000);
    getter->MaybeUpdateThreshold();
    EXPECT_EQ(getter->threshold(), expired ? 200 : 140);
  }
}

TEST_F(QoSQueueTest, GhostRequestsMergeWhenClose) {
  struct Row {
    int64_t gap_usecs;
    int ghosts;
    double newest_slots;
  };
  // A completion leaves a ghost that holds the slots for a while. Completions 0 or 5 msecs apart
  // share one ghost of 2 slots; at 15 msecs apart they leave two ghosts of 1 slot. The slots held
  // are 2 either way, but a merged ghost counts as one executing request.
  for (const Row& row : {Row{5'000, 1, 2.0}, Row{15'000, 2, 1.0}, Row{0, 1, 2.0}}) {
    SCOPED_TRACE(row.gap_usecs);
    running_.clear();
    capacity_ = 10;
    auto q = MakeQueue(GhostParams());
    auto p = q->AddPrincipal("p", 1, 1, -1, 0);
    TwoCompletions(p.get(), row.gap_usecs);
    EXPECT_EQ(p->num_ghost_requests(), row.ghosts);
    EXPECT_NEAR(Peer::Ghosts(p.get()).back().slots, row.newest_slots, kTol);
    // Ghosts count as executing.
    EXPECT_NEAR(q->num_slots_executing(), 2, kTol);
    EXPECT_EQ(q->num_requests_executing(), row.ghosts);
    EXPECT_TRUE(Peer::Standby(q.get(), p.get()));
    // Charged in full, they are gone.
    runner_->Advance(200'000);
    EXPECT_EQ(p->num_ghost_requests(), 0);
    EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
    EXPECT_EQ(q->num_requests_executing(), 0);
    EXPECT_FALSE(Peer::Standby(q.get(), p.get()));
  }
}

TEST_F(QoSQueueTest, CancellingGhostSlots) {
  struct Row {
    double cancel;
    std::vector<double> left;
  };
  // Both ghosts hold 1 slot, and slots are taken from the front one first: 1.5 removes it and half
  // of the next, and 0.25 leaves 0.75 and 1. Zero or negative amounts cancel nothing. Cancelling 1
  // - 1e-7 removes the whole front ghost, because a remainder that small is treated as nothing.
  // When no ghost is left the principal also leaves the standby set.
  const Row rows[] = {
      {1.5, {0.5}}, {2.0, {}}, {0, {1.0, 1.0}}, {-1, {1.0, 1.0}}, {1 - 1e-7, {1.0}}, {0.25, {0.75, 1.0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cancel);
    running_.clear();
    capacity_ = 10;
    auto q = MakeQueue(GhostParams());
    auto p = q->AddPrincipal("p", 1, 1, -1, 0);
    TwoCompletions(p.get(), 15'000);
    ASSERT_EQ(p->num_ghost_requests(), 2);
    Peer::CancelGhosts(q.get(), p.get(), row.cancel);
    std::vector<double> left;
    double total = 0;
    for (const auto& g : Peer::Ghosts(p.get())) {
      left.push_back(g.slots);
      total += g.slots;
    }
    ASSERT_EQ(left.size(), row.left.size());
    for (size_t i = 0; i < left.size(); ++i) EXPECT_NEAR(left[i], row.left[i], kTol);
    EXPECT_EQ(Peer::Standby(q.get(), p.get()), !row.left.empty());
    EXPECT_NEAR(q->num_slots_executing(), total, kTol);
    EXPECT_EQ(q->num_requests_executing(), static_cast<int>(left.size()));
  }
}

TEST_F(QoSQueueTest, GhostChargesItsLifetime) {
  // One slot for the whole lifetime costs one request: 1 / (weight x scale).
  struct Row {
    int weight;
    int scale;
    double charge;
  };
  for (const Row& row : {Row{1, 1, 1.0}, Row{2, 1, 0.5}, Row{2, 2, 0.25}}) {
    SCOPED_TRACE(testing::Message() << row.weight << " x" << row.scale);
    running_.clear();
    capacity_ = 10;
    auto q = MakeQueue(GhostParams());
    auto p = q->AddPrincipal("p", 1, row.weight, -1, 0, false, row.scale);
    // Dividing by the scale makes the scaled size exactly 1 slot in every row (0.5 x 2 at scale
    // 2), so the rows differ only in the divisor weight x scale.
    p->AddRequest(Labeled("a", 1.0 / row.scale), Now(), -1);
    runner_->RunReady();
    Finish("a");
    // Read after the request has completed but before the clock moves, so the request's own charge
    // is already included and the later difference is due to the ghost alone.
    const double start = p->start_tag();
    ASSERT_EQ(p->num_ghost_requests(), 1);
    runner_->Advance(250'000);
    EXPECT_EQ(p->num_ghost_requests(), 0);
    EXPECT_NEAR(p->start_tag() - start, row.charge, 1e-6);
  }
}

TEST_F(QoSQueueTest, BetterPrincipalPreemptsGhosts) {
  // 'a' leaves a ghost of 2 slots that fills the capacity; 'b' asks for 1.
  struct Row {
    int a_priority;
    bool b_runs_at_once;
  };
  for (const Row& row : {Row{1, true}, Row{2, false}}) {
    SCOPED_TRACE(row.a_priority);
    running_.clear();
    started_.clear();
    capacity_ = 2;
    auto q = MakeQueue(GhostParams());
    auto a = q->AddPrincipal("a", row.a_priority, 1, -1, 0);
    auto b = q->AddPrincipal("b", 1, 1, -1, 0);
    a->AddRequest(Labeled("a"), Now(), -1);
    a->AddRequest(Labeled("a"), Now(), -1);
    runner_->RunReady();
    Finish("a");
    Finish("a");
    ASSERT_NEAR(q->num_slots_executing(), 2, kTol);
    // b starts at the virtual time a left (2); 10 msecs of ghost charging
    // put a behind it (a tie would go by address).
    runner_->Advance(10'000);
    b->AddRequest(Labeled("b"), Now(), -1);
    runner_->RunReady();
    EXPECT_EQ(started_.back() == "b", row.b_runs_at_once);
    if (row.b_runs_at_once) {
      // Only as much of the ghost as 'b' needs is cancelled: 2 - 1 = 1 slot remains, and with the
      // slot of 'b' the total is still the capacity of 2. A ghost of a higher priority is not
      // cancelled for 'b', which then has to wait until it expires.
      EXPECT_NEAR(Peer::Ghosts(a.get()).front().slots, 1, kTol);
      EXPECT_NEAR(q->num_slots_executing(), 2, kTol);
    } else {
      // It runs once the ghost has lived its lifetime.
      runner_->Advance(150'000);
      EXPECT_EQ(started_.back(), "b");
    }
  }
}

TEST_F(QoSQueueTest, StandbyPrincipalChangesPriority) {
  capacity_ = 10;
  auto q = MakeQueue(GhostParams());
  auto a = q->AddPrincipal("a", 1, 1, -1, 0);
  a->AddRequest(Labeled("a"), Now(), -1);
  runner_->RunReady();
  Finish("a");
  ASSERT_TRUE(Peer::Standby(q.get(), a.get()));
  a->ChangeAttributes(3, 2, -1, 0);
  EXPECT_TRUE(Peer::Standby(q.get(), a.get()));
  EXPECT_EQ(Peer::StandbyOrder(q.get()), (std::vector<std::string>{"a"}));
  // Its ghost is still charged and expires at the new priority, whose
  // standby count it moved to (a count left behind would go negative).
  runner_->Advance(200'000);
  EXPECT_FALSE(Peer::Standby(q.get(), a.get()));
  EXPECT_EQ(q->num_requests_executing(), 0);
}

TEST_F(QoSQueueTest, BusyPercentages) {
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  p->AddRequest(Req(), Now(), -1);  // never admitted: the queue stays busy
  runner_->Advance(300'000'000);
  // The open busy span is flushed first; 0 is the whole window.
  EXPECT_EQ(q->QueueBusyPct(0), 100);
  EXPECT_EQ(p->BusyPct(0), 100);
  EXPECT_EQ(q->QueueBusyPct(60), 100);
  runner_->Advance(150'000'000);
  p->Remove();
  runner_->Advance(150'000'000);
  // The clock is now at 600 s, so the window covers 300 s to 600 s. The request kept the queue
  // busy until the removal at 450 s, which is 150 of 300 seconds. The last 100 s lie entirely
  // after the removal and give 0.
  EXPECT_NEAR(q->QueueBusyPct(300), 50, 1);
  EXPECT_EQ(q->QueueBusyPct(100), 0);
  EXPECT_EQ(p->BusyPct(0), 0);  // removed
}

TEST_F(QoSQueueTest, WindowTotals) {
  capacity_ = 10;
  auto q = MakeQueue();
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  for (int64_t exec_usecs : {1000, 2000, 3000}) {
    p->AddRequest(Req(2), Now(), -1);
    runner_->RunReady();
    runner_->Advance(exec_usecs);
    Finish();
  }
  EXPECT_EQ(q->NumRequestsCompleted(60), 3);
  EXPECT_EQ(q->TotalExecutionTimeUsecs(60), 6000);
  EXPECT_NEAR(q->TotalSlotsUsed(60), 6.0, kTol);  // 2 slots x 1000 each, / 1000
  // The first sample is taken as it is, and each later one gets a weight of 0.26: 1000, then 740 +
  // 520 = 1260, then 932.4 + 780 = 1712.4, cut to 1712.
  EXPECT_EQ(q->AvgExecutionTimeUsecs(), static_cast<int64_t>((1000 * 0.74 + 2000 * 0.26) * 0.74 +
                                                             3000 * 0.26));
  EXPECT_EQ(p->NumRequestsCompleted(60), 3);
  EXPECT_EQ(p->TotalExecutionTimeUsecs(60), 6000);
  EXPECT_NEAR(p->TotalSlotsUsed(60), 6.0, kTol);
  // Two minutes later the completions are outside a 60 s span but still inside the 300 s window.
  // Removing the principal clears its own totals even for the long span.
  runner_->Advance(120'000'000);
  EXPECT_EQ(q->NumRequestsCompleted(60), 0);
  EXPECT_EQ(q->NumRequestsCompleted(300), 3);
  EXPECT_EQ(p->NumRequestsCompleted(300), 3);
  p->Remove();
  EXPECT_EQ(p->NumRequestsCompleted(300), 0);
  EXPECT_EQ(p->TotalExecutionTimeUsecs(300), 0);
}

TEST_F(QoSQueueTest, SampledAveragesAndMetrics) {
  capacity_ = 1;
  QoSQueue::Params params;
  params.internal_sampling_enabled = true;
  params.queue_name = "qos_test";
  auto q = MakeQueue(params);
  auto p = q->AddPrincipal("p", 1, 1, -1, 0);
  for (int i = 0; i < 3; ++i) p->AddRequest(Req(), Now(), -1);
  // The constructor's alarm sampled an empty queue; the next samples 2
  // queued, 1 slot executing and 3 pending.
  runner_->Advance(1'000'000);
  // Weight of a new sample in the moving averages. The queue already has a first sample of 0, so 2
  // queued gives 2 x 0.26 = 0.52. The principal was added after that first sample, so its averages
  // begin at the full values 2 and 1.
  const double w = 1 - 0.74;
  EXPECT_NEAR(q->AvgQueueSize(), 2 * w, kTol);
  EXPECT_NEAR(q->AvgNumExecuting(), 1 * w, kTol);
  EXPECT_NEAR(q->AvgNumPending(), 3 * w, kTol);
  EXPECT_NEAR(p->AvgQueueSize(), 2, kTol);  // the principal's first sample
  EXPECT_NEAR(p->AvgNumExecuting(), 1, kTol);
  runner_->Advance(299'000'000);
  const std::string text = Peer::Metrics(q.get());
  EXPECT_NE(text.find("# HELP qos_test_queue_busy_pct Percentage of time the queue has been busy "
                      "in the last 300000000 usecs\n"),
            std::string::npos)
      << text;
  // Requests executing on average: slots executing / slots per request.
  struct Gauge {
    const char* name;
    double value;
  };
  // After 300 s of steady load the averages have settled. One request runs and none has completed,
  // so the execution time is 0. The queueing delay is 0 because the only request dispatched so far
  // started without waiting.
  const Gauge gauges[] = {
      {"queue_size", 3},
      {"queue_avg_num_requests_executing", 1},
      {"queueing_delay_usecs", 0},
      {"queue_busy_pct", 100},
      {"queue_avg_req_exec_time_usecs", 0},
  };
  for (const Gauge& gauge : gauges) {
    // The leading newline ties the match to the start of a line, so that a HELP line or a longer
    // metric name ending in the same text is not taken for the sample.
    const std::string prefix = std::string("\nqos_test_") + gauge.name +
                               "{component=\"qos_test\",queue_name=\"qos_test\"} ";
    const size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << prefix << "\n" << text;
    EXPECT_NEAR(std::stod(text.substr(at + prefix.size())), gauge.value, 1e-6) << gauge.name;
  }
  // The gauge checks above have already run by now; only the external format check is left out
  // when the tool is not there.
  if (access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
  const std::string file = ::testing::TempDir() + "qos_metrics_" + std::to_string(getpid());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before promtool reads it. The process id in the name keeps test processes that run at the same
  // time from sharing a file.
  std::ofstream(file) << text;
  const std::string cmd = "/usr/bin/promtool check metrics < " + file + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof(buf), pipe)) output.append(buf, n);
  const int status = pclose(pipe);
  std::remove(file.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << "\n" << text;
}

TEST(QoSQueueDeathTest, SpansBeyondTheWindow) {
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  QoSQueue::Params params;
  params.approx_now_usecs_getter = [] { return int64_t{1}; };
  auto q = std::make_shared<QoSQueue>(
      runner, [] { return 1; }, params);
  auto p = q->AddPrincipal("p", 0, 1, -1, 0);
  // The statistics reach back 300 s, so 301 is the first whole second too far. Asking for a longer
  // span is a fatal check, not a shortened answer. Each death check runs its statement in a child
  // process, so the queue here stays usable for the next one.
  EXPECT_DEATH(q->NumRequestsCompleted(301),
               "duration_usecs <= num_requests_completed_stat_.window_size_usecs()");
  EXPECT_DEATH(q->QueueBusyPct(301),
               "duration_secs \\* WallTime::kNumUsecsInSec <= q_busy_.window_size_usecs()");
  EXPECT_DEATH(p->BusyPct(301),
               "duration_secs \\* WallTime::kNumUsecsInSec <= p_busy_.window_size_usecs()");
}

// Submitters on several threads, completions from the driver's workers
// (inline, later, after a release), removals and attribute changes racing
// them: every request ends exactly once and the totals return to 0.
TEST(QoSQueueThreadedTest, ConcurrentSubmitAndComplete) {
  auto ed = std::make_shared<thread::EventDriver>(4, "qos_test");
  QoSQueue::Params params;
  params.approx_now_usecs_getter = [] { return MonotonicTime::NowUsecs(); };
  params.enable_ghost_requests_getter = [] { return true; };
  params.ghost_request_lifetime_msecs = 5;
  params.min_progress_notification_interval_msecs = 1;
  auto q = std::make_shared<QoSQueue>(
      ed, [] { return 8; }, params);
  const int group = q->AddDeadlockEquivalenceGroup("g");
  std::vector<QoSQueue::PrincipalPtr> principals;
  for (int i = 0; i < 6; ++i) {
    principals.push_back(
        q->AddPrincipal("p" + std::to_string(i), i % 2, 1 + i, i, i == 0 ? 2 : 0, false, 1 + i % 3));
  }
  constexpr int kThreads = 4;
  constexpr int kPerThread = 600;
  std::atomic<int> ended{0};
  std::atomic<int> executed{0};
  std::atomic<bool> twice{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ACMRandom rnd(100 + t);
      for (int i = 0; i < kPerThread; ++i) {
        auto r = std::make_shared<QoSQueue::Request>();
        // Shared by the copies of 'end' in the drop and the execute callback, so a request that is
        // both dropped and run, or ended twice in the same way, sets 'twice'. The counter alone
        // would not do, since one lost and one doubled request would cancel out.
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto end = [&ended, &twice, once] {
          if (once->exchange(true)) twice = true;
          ++ended;
        };
        r->num_slots = 1 + rnd.Uniform(2);
        r->drop_cb = end;
        r->progress_cb = [] {};
        const int mode = rnd.Uniform(2);  // 0 to 2
        r->hold_until_released = mode == 2;
        if (rnd.OneIn(20)) r->timed_out_getter = [] { return true; };
        // The request counts as ended when it starts, before its completion. The modes then
        // complete it inside the callback, from a separate closure, or from a separate closure
        // after the release, so that the queue sees completions both nested in a dispatch and from
        // other workers.
        r->execute_cb = [&, ed_ptr = ed.get(), mode, end](std::function<void()> done,
                                                          std::function<void()> release) {
          ++executed;
          end();
          if (mode == 0) {
            done();
          } else if (mode == 1) {
            ed_ptr->Add(std::move(done));
          } else {
            ed_ptr->Add([done = std::move(done), release = std::move(release)] {
              release();
              done();
            });
          }
        };
        // p5 is removed and re-added below: it gets no held requests.
        int index = rnd.Uniform(4);
        if (mode != 2 && rnd.OneIn(4)) index = 5;
        QoSQueue::PrincipalPtr p = q->LookupPrincipal(int64_t{index});
        // The churn thread may have just removed p5. Another submitter can add it again between
        // the lookup and this call, so the ignore flag is needed: without it, an existing name is
        // a fatal error. If p5 is removed again before AddRequest, the request is dropped, which
        // still counts as its one end.
        if (!p) p = q->AddPrincipal("p5", 0, 1, 5, 0, true);
        p->AddRequest(r, MonotonicTime::NowUsecs(), rnd.OneIn(10) ? group : -1);
      }
    });
  }
  std::thread churn([&] {
    for (int i = 0; i < 50; ++i) {
      // Changes priority, weight, minimum and scale while p1 has requests queued and running. The
      // final totals reach 0 only if each request gives back the slots it was counted with,
      // whatever the scale has become since.
      principals[1]->ChangeAttributes(i % 3, 1 + i % 4, i % 2, 1 + i % 2);
      if (auto p5 = q->LookupPrincipal(int64_t{5})) p5->Remove();
      (void)q->QueueBusyPct(0);
      (void)principals[2]->BusyPct(0);
      (void)q->NumRequestsCompleted(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& t : threads) t.join();
  churn.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto settled = [&] {
    // All requests having ended is not enough, because they report their end before their
    // completion reaches the queue. Ghosts also count as executing and need time to expire. The
    // wait is limited to 30 s, and the checks after the loop then show which total did not settle.
    return ended == kThreads * kPerThread && q->num_queued() == 0 &&
           q->num_requests_executing() == 0;
  };
  while (!settled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ended.load(), kThreads * kPerThread);
  EXPECT_FALSE(twice.load());
  EXPECT_GT(executed.load(), 0);
  EXPECT_EQ(q->num_queued(), 0);
  EXPECT_EQ(q->num_requests_executing(), 0);
  EXPECT_NEAR(q->num_slots_executing(), 0, kTol);
  EXPECT_NEAR(q->num_slots_pending(), 0, kTol);
  // The queue goes first, and its destructor cancels the alarm; the driver that runs its closures
  // is shut down last.
  q.reset();
  principals.clear();
  ed->Shutdown();
}

TEST(QoSQueueDeathTest, BadArguments) {
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  QoSQueue::Params params;
  params.approx_now_usecs_getter = [] { return int64_t{0}; };
  auto q = std::make_shared<QoSQueue>(
      runner, [] { return 1; }, params);
  EXPECT_DEATH(q->AddPrincipal("p", 0, 0, -1, 0), "weight > 0");
  EXPECT_DEATH(q->AddPrincipal("p", -1, 1, -1, 0), "priority >= 0");
  // The calls inside EXPECT_DEATH run in a child process and leave nothing behind, so "p" is first
  // registered in this process here. The next two checks rely on it: one repeats the name without
  // the ignore flag, the other uses id 3 under another name.
  q->AddPrincipal("p", 0, 1, 3, 0);
  EXPECT_DEATH(q->AddPrincipal("p", 0, 1, -1, 0), "Check failed: ignore_if_already_exists");
  EXPECT_DEATH(q->AddPrincipal("other", 0, 1, 3, 0), "principal_id: 3, principal_name: other");
  // Without a fixed capacity getter the capacity has to come from the dynamic bounds getter, so
  // leaving out both is rejected when the queue is built.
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
