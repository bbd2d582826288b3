#include "zentor/server/paxos/lease_manager.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "open_util/misc/testing/fake_runner.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/testing/local_paxos_double.h"
#include "zentor/server/paxos/view_health_manager.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::server_paxos {
namespace {

using misc::testing::FakeRunner;
using testing::LocalPaxosDouble;

constexpr int64_t kMs = 1000;  // usecs

std::shared_ptr<ViewDescriptor> View(std::initializer_list<int64_t> members) {
  auto view = std::make_shared<ViewDescriptor>();
  for (int64_t m : members) view->add_node_ids(m);
  view->set_target_view_size(static_cast<int64_t>(members.size()));
  return view;
}

// One node: its lease manager on a shared fake runner, over a double of its
// acceptor and proposer.
struct Node {
  std::shared_ptr<FakeRunner> runner;
  std::shared_ptr<LocalPaxosDouble> local = std::make_shared<LocalPaxosDouble>();
  std::shared_ptr<PaxosControllerParams> params = std::make_shared<PaxosControllerParams>();
  std::shared_ptr<ComponentContext> context = std::make_shared<ComponentContext>();
  std::shared_ptr<ViewHealthManager> vhm;
  std::unique_ptr<LeaseManager> manager;
  int mastership_acquired = 0;
  int config_fetches = 0;

  Node(std::shared_ptr<FakeRunner> r, int64_t node_id) : runner(std::move(r)) {
    params->node_id = node_id;
    params->mastership_acquired_cb = [this] { ++mastership_acquired; };
    params->fetch_cluster_config_locked_cb = [this](auto) { ++config_fetches; };
    context->params_getter = [p = params] { return p; };
    context->view_health_manager_getter = [this] { return vhm; };
  }
  ManagerEnv Env() {
    return ManagerEnv{local, runner, [r = runner] { return r->now_usecs(); }};
  }
  void Start() { manager = std::make_unique<LeaseManager>(context, Env()); }
  int64_t NowMs() const { return runner->now_usecs() / kMs; }
};

struct Fixture {
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  Node node{runner, 1};
  void AdvanceMs(int64_t ms) { runner->Advance(ms * kMs); }
};

TEST(LeaseManagerTest, WithoutAViewItAsksAgainEveryRestartTime) {
  Fixture f;
  f.node.Start();
  f.runner->RunReady();
  EXPECT_EQ(f.node.local->state_calls, 1);
  f.AdvanceMs(4999);
  EXPECT_EQ(f.node.local->state_calls, 1);
  f.AdvanceMs(1);
  EXPECT_EQ(f.node.local->state_calls, 2);
  EXPECT_TRUE(f.node.local->become_master.empty());
}

TEST(LeaseManagerTest, NodeOutsideTheViewNeverBids) {
  Fixture f;
  f.node.local->view = View({2, 3, 4});
  f.node.Start();
  f.AdvanceMs(60000);
  EXPECT_GE(f.node.local->state_calls, 12);
  EXPECT_TRUE(f.node.local->become_master.empty());
}

// The acceptor's lease holds a bid back until it runs out, on the clock.
TEST(LeaseManagerTest, LeaseHeldRetriesWhenItRunsOut) {
  struct Case {
    const char* name;
    int64_t holder;
    int64_t expires_in_usecs;  // from the first check
    int64_t next_check_ms;     // when the next check comes
  } cases[] = {
      {"other holder, 0.4 ms left", 2, 400, 1},
      {"this node holds it, 0.4 ms left", 1, 400, 1},
      {"exactly now", 2, 0, 1},
      {"3 s left", 3, 3000 * kMs, 3000},
      {"3.0009 s left", 3, 3000 * kMs + 900, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.node.local->view = View({1, 2, 3});
    f.node.local->lease = std::make_shared<AcceptorLease>(
        AcceptorLease{c.holder, f.runner->now_usecs() + c.expires_in_usecs});
    f.node.Start();
    f.runner->RunReady();
    ASSERT_EQ(f.node.local->state_calls, 1);
    EXPECT_TRUE(f.node.local->become_master.empty());
    f.AdvanceMs(c.next_check_ms - 1);
    EXPECT_EQ(f.node.local->state_calls, 1);
    f.AdvanceMs(1);
    EXPECT_EQ(f.node.local->state_calls, 2);
    // The bid comes once the lease has run out, and no later than 1 ms after.
    const int64_t expiry = f.node.local->lease->expiry_usecs;
    while (f.node.local->become_master.empty()) {
      EXPECT_LE(f.runner->now_usecs(), expiry);
      f.AdvanceMs(1);
    }
    EXPECT_GT(f.runner->now_usecs(), expiry);
    EXPECT_LE(f.runner->now_usecs(), expiry + kMs);
  }
}

TEST(LeaseManagerTest, FailedBidRetriesWithinTheRestartTime) {
  Fixture f;
  f.node.local->view = View({1, 2, 3});
  f.node.Start();
  f.runner->RunReady();
  ASSERT_EQ(f.node.local->become_master.size(), 1u);
  LocalPaxosDouble::AnswerFront(&f.node.local->become_master, false, -1);
  f.runner->RunReady();
  const int calls = f.node.local->state_calls;
  f.AdvanceMs(5000);
  EXPECT_EQ(f.node.local->state_calls, calls + 1);
  EXPECT_EQ(f.node.mastership_acquired, 0);
}

TEST(LeaseManagerTest, WinningStartsViewChecksAfter200MsAndTellsTheServer) {
  Fixture f;
  f.node.local->view = View({1, 2, 3});
  f.node.vhm = std::make_shared<ViewHealthManager>(f.node.context, f.node.Env());
  f.node.Start();
  f.runner->RunReady();
  f.node.local->last_chosen_ms = f.node.NowMs();
  LocalPaxosDouble::AnswerFront(&f.node.local->become_master, true, 10);
  f.runner->RunReady();
  EXPECT_EQ(f.node.local->mastership_notices, 1);
  EXPECT_EQ(f.node.mastership_acquired, 1);
  EXPECT_EQ(f.node.local->last_chosen_queries, 1);
  f.AdvanceMs(199);
  EXPECT_EQ(f.node.config_fetches, 0);
  f.AdvanceMs(1);
  EXPECT_EQ(f.node.config_fetches, 1);
  f.node.manager.reset();
  f.node.vhm.reset();
}

TEST(LeaseManagerTest, RenewsOnlyAfterTheLogIsIdleForTheRestartTime) {
  Fixture f;
  f.node.local->view = View({1, 2, 3});
  f.node.Start();
  f.runner->RunReady();
  f.node.local->last_chosen_ms = f.node.NowMs();
  LocalPaxosDouble::AnswerFront(&f.node.local->become_master, true, 10);
  f.runner->RunReady();
  // Busy: an instance chosen every second for 20 s.
  for (int i = 0; i < 20; ++i) {
    f.AdvanceMs(1000);
    f.node.local->last_chosen_ms = f.node.NowMs();
  }
  EXPECT_TRUE(f.node.local->lease_renewals.empty());
  // Idle from here: a renewal P after the last chosen instance.
  const int64_t last = f.node.NowMs();
  while (f.node.local->lease_renewals.empty()) f.AdvanceMs(1);
  EXPECT_EQ(f.node.NowMs() - last, 5000);
  f.node.local->last_chosen_ms = f.node.NowMs();
  LocalPaxosDouble::AnswerFront(&f.node.local->lease_renewals, true, 11);
  f.runner->RunReady();
  const int64_t renewed = f.node.NowMs();
  while (f.node.local->lease_renewals.empty()) f.AdvanceMs(1);
  EXPECT_EQ(f.node.NowMs() - renewed, 5000);
}

TEST(LeaseManagerDeathTest, FailedRenewalEndsTheProcess) {
  EXPECT_DEATH(
      {
        Fixture f;
        f.node.local->view = View({1});
        f.node.Start();
        f.runner->RunReady();
        f.node.local->last_chosen_ms = f.node.NowMs();
        LocalPaxosDouble::AnswerFront(&f.node.local->become_master, true, 1);
        f.AdvanceMs(5000);
        LocalPaxosDouble::AnswerFront(&f.node.local->lease_renewals, false, -1);
        f.runner->RunReady();
      },
      "Check failed: success ");
}

TEST(LeaseManagerDeathTest, HungRequestsEndTheProcessAtTheHangCheck) {
  FLAGS_log_dir = "";
  // Acceptor request outstanding from the start: hung after 14 s, seen at the
  // first check (21 s).
  EXPECT_DEATH(
      {
        Fixture f;
        f.node.local->hold_state = true;
        f.node.Start();
        f.AdvanceMs(20999);
        fprintf(stderr, "still alive\n");
        f.AdvanceMs(1);
      },
      "still alive(.|\n)*Hang detected in the acceptor of node 1");
  // A bid never answered: the proposer's 21 s are not over at the first
  // check, they are at the second (42 s).
  EXPECT_DEATH(
      {
        Fixture f;
        f.node.local->view = View({1, 2, 3});
        f.node.Start();
        f.AdvanceMs(41999);
        fprintf(stderr, "still alive\n");
        f.AdvanceMs(1);
      },
      "still alive(.|\n)*Hang detected in the proposer of node 1");
}

// A master cut off from the group: its renewal is never answered. It must
// end itself before the lease its acceptors granted runs out, and no other
// node may bid before then. Both nodes run in a forked child on one fake
// clock; the child reports each bid and dies with the master's fatal line.
TEST(LeaseManagerTest, CutOffMasterEndsBeforeAnotherNodeCanBid) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    auto runner = std::make_shared<FakeRunner>();
    Node master(runner, 1), other(runner, 2);
    master.local->view = View({1, 2, 3});
    other.local->view = View({1, 2, 3});
    const int64_t t0 = runner->now_usecs();
    // The other node's acceptor accepted the master's record at t0.
    other.local->lease = std::make_shared<AcceptorLease>(AcceptorLease{
        1, t0 + (FLAGS_zentor_network_rtt_ms + FLAGS_zentor_process_restart_time_ms) * kMs});
    master.Start();
    runner->RunReady();
    master.local->last_chosen_ms = t0 / kMs;
    LocalPaxosDouble::AnswerFront(&master.local->become_master, true, 1);
    other.Start();
    for (int64_t ms = 0; ms < 20000; ms += 10) {
      if (!other.local->become_master.empty()) {
        fprintf(stderr, "other node bid at %ld ms\n", static_cast<long>(ms));
        _exit(3);
      }
      fprintf(stderr, "t=%ld\n", static_cast<long>(ms));
      runner->Advance(10 * kMs);
    }
    _exit(4);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(text.find("other node bid"), std::string::npos);
  EXPECT_NE(text.find("Lease renewal of node 1 was not chosen within 1000 ms"), std::string::npos);
  // The renewal went out at P = 5 s; the master is gone by P + R / 2, before
  // the lease (R + P = 7 s) runs out.
  const size_t last_tick = text.rfind("t=");
  ASSERT_NE(last_tick, std::string::npos);
  const long last_ms = std::stol(text.substr(last_tick + 2));
  EXPECT_GE(last_ms, 5000);
  EXPECT_LT(last_ms, 7000);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
