#include "util/qos/qos_queue.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"

DECLARE_bool(qos_queue_sfq_slot_occupancy_in_resource_usage_enabled);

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
};

namespace {

using Peer = QoSQueueTestPeer;
constexpr double kTol = 1e-6;

class QoSQueueTest : public ::testing::Test {
 protected:
  QoSQueue::Ptr MakeQueue(QoSQueue::Params params = QoSQueue::Params()) {
    params.approx_now_usecs_getter = [r = runner_] { return r->now_usecs(); };
    return std::make_shared<QoSQueue>(
        runner_, [] { return 100; }, params);
  }
  QoSQueue::Request::Ptr Req(double slots = 1, std::function<void()> drop = nullptr) {
    auto r = std::make_shared<QoSQueue::Request>();
    r->num_slots = slots;
    r->drop_cb = std::move(drop);
    r->execute_cb = [](std::function<void()>, std::function<void()>) {};
    return r;
  }
  int64_t Now() const { return runner_->now_usecs(); }

  std::shared_ptr<misc::testing::FakeRunner> runner_ =
      std::make_shared<misc::testing::FakeRunner>();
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
  auto q = MakeQueue();
  struct Row {
    double min;
    int scale;
    bool unsatisfied;
  };
  const Row rows[] = {{0, 1, false}, {1e-7, 1, false}, {0.5, 1, true}, {2, 3, true}};
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.min);
    auto p = q->AddPrincipal("p" + std::to_string(i++), 1, 1, -1, row.min, false, row.scale);
    p->AddRequest(Req(), Now(), -1);
    EXPECT_EQ(Peer::Unsatisfied(q.get(), p.get()), row.unsatisfied);
    p->ChangeAttributes(1, 1, 0, 0);
    EXPECT_FALSE(Peer::Unsatisfied(q.get(), p.get()));
    p->ChangeAttributes(1, 1, 1, 0);
    EXPECT_TRUE(Peer::Unsatisfied(q.get(), p.get()));
    p->Remove();
    EXPECT_FALSE(Peer::Unsatisfied(q.get(), p.get()));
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
