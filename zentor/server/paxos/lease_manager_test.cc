#include "zentor/server/paxos/lease_manager.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <set>
#include <vector>
#include <memory>
#include <string>

#include "configs/node_config.pb.h"
#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/http_server.h"
#include "open_util/thread/event_driver.h"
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

// Three nodes' lease managers over a model of the group on one fake clock:
// an acceptor that accepts a value leases itself to its proposer for R + P;
// a value is chosen when a majority of the acceptors the proposer reaches
// accept it. A cut-off node reaches only its own acceptor, and its
// submissions are never answered (its proposer keeps retrying).
struct Group {
  std::shared_ptr<FakeRunner> runner;
  std::map<int64_t, AcceptorLease> leases;  // per acceptor
  std::set<int64_t> cut_off;
  std::map<int64_t, int64_t> last_chosen_ms;  // per proposer
  static constexpr int kRoundMs = 20;

  bool Reaches(int64_t from, int64_t to) const {
    return from == to || (cut_off.count(from) == 0 && cut_off.count(to) == 0);
  }
  void Propose(int64_t from, LocalPaxos::ChosenCb done) {
    runner->Add(
        [this, from, done] {
          const int64_t now = runner->now_usecs();
          std::vector<int64_t> accepting;
          for (const auto& [id, lease] : leases) {
            if (!Reaches(from, id)) continue;
            if (lease.holder_node_id < 0 || lease.holder_node_id == from || now > lease.expiry_usecs) {
              accepting.push_back(id);
            }
          }
          const bool chosen = accepting.size() >= 2;
          for (int64_t id : accepting) {
            leases[id] = AcceptorLease{
                from, now + (FLAGS_zentor_network_rtt_ms + FLAGS_zentor_process_restart_time_ms) *
                                kMs};
          }
          runner->Add(
              [this, from, done, chosen] {
                if (cut_off.count(from)) return;
                if (chosen) last_chosen_ms[from] = runner->now_usecs() / kMs;
                done(chosen, 0);
              },
              kRoundMs / 2);
        },
        kRoundMs / 2);
  }
};

class GroupMember : public LocalPaxosDouble {
 public:
  GroupMember(Group* group, int64_t id) : group_(group), id_(id) { view = View({1, 2, 3}); }
  void GetAcceptorState(StateCb done) override {
    const AcceptorLease& lease = group_->leases[id_];
    done(range, view, lease.holder_node_id < 0 ? nullptr : std::make_shared<AcceptorLease>(lease));
  }
  void SubmitBecomeMasterRecord(ChosenCb done) override { group_->Propose(id_, std::move(done)); }
  void SubmitLeaseRenewalRecord(ChosenCb done) override { group_->Propose(id_, std::move(done)); }
  void GetLastChosenTimeMs(std::function<void(int64_t)> done) override {
    auto it = group_->last_chosen_ms.find(id_);
    done(it == group_->last_chosen_ms.end() ? -1 : it->second);
  }

 private:
  Group* const group_;
  const int64_t id_;
};

// One master at a time: the three start together and one wins; when the
// master is cut off and its process goes (it ends itself, see below), a new
// master is chosen only after the leases to the old one ran out; the old
// master, restarted, rejoins as a candidate and does not take over.
TEST(LeaseManagerTest, OneMasterAtATime) {
  auto runner = std::make_shared<FakeRunner>();
  Group group{runner};
  std::vector<std::unique_ptr<Node>> nodes;
  std::map<int64_t, std::vector<int64_t>> won_at_ms;  // node -> times it won
  for (int64_t id : {1, 2, 3}) {
    group.leases[id] = AcceptorLease{};
    auto node = std::make_unique<Node>(runner, id);
    node->local = std::make_shared<GroupMember>(&group, id);
    node->params->mastership_acquired_cb = [&won_at_ms, id, runner] {
      won_at_ms[id].push_back(runner->now_usecs() / kMs);
    };
    nodes.push_back(std::move(node));
  }
  for (auto& node : nodes) node->Start();
  std::set<int64_t> alive = {1, 2, 3};
  auto masters = [&] {
    std::set<int64_t> out;
    for (const auto& [id, times] : won_at_ms) {
      if (!times.empty() && alive.count(id)) out.insert(id);
    }
    return out;
  };
  auto run_ms = [&](int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      runner->Advance(10 * kMs);
      ASSERT_LE(masters().size(), 1u) << "at " << runner->now_usecs() / kMs;
    }
  };
  const int64_t t0 = runner->now_usecs() / kMs;
  run_ms(30000);
  ASSERT_EQ(masters().size(), 1u);
  const int64_t first = *masters().begin();
  EXPECT_EQ(won_at_ms[first].size(), 1u);

  // Cut off; the master's process ends before its renewal deadline.
  group.cut_off = {first};
  const int64_t last_lease_end = [&] {
    int64_t end = 0;
    for (const auto& [id, lease] : group.leases) {
      if (id != first) end = std::max(end, lease.expiry_usecs / kMs);
    }
    return end;
  }();
  const int64_t last_chosen = group.last_chosen_ms[first];
  run_ms(last_chosen + FLAGS_zentor_process_restart_time_ms + LeaseManager::RenewalDeadlineMs() -
         runner->now_usecs() / kMs - 10);
  EXPECT_TRUE(masters() == std::set<int64_t>{first}) << "nobody else won meanwhile";
  nodes[first - 1]->manager.reset();
  alive.erase(first);
  group.cut_off.clear();

  run_ms(30000);
  ASSERT_EQ(masters().size(), 1u);
  const int64_t second = *masters().begin();
  EXPECT_NE(second, first);
  EXPECT_GT(won_at_ms[second].front(), last_lease_end) << "won only after the leases ran out";

  // The old master restarts and rejoins: it does not take over.
  alive.insert(first);
  won_at_ms[first].clear();
  nodes[first - 1]->Start();
  run_ms(30000);
  EXPECT_TRUE(masters() == std::set<int64_t>{second});
  EXPECT_GT(runner->now_usecs() / kMs - t0, 90000);
  for (auto& node : nodes) node->manager.reset();
}

// A hung acceptor request with a log directory: the lease manager fetches
// "/tracez" from the local status server, writes the page to the log
// directory and ends the process. In a forked child in its own network
// namespace (root), where the status port is free.
TEST(LeaseManagerTest, HangWritesTheTracesThenEndsTheProcess) {
  char tmpl[] = "/tmp/lease_manager_test.XXXXXX";
  const std::string log_dir = mkdtemp(tmpl);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) _exit(78);
    close(sock);
    auto ed = std::make_shared<thread::EventDriver>(2, "lease_manager_test");
    auto http = std::make_shared<net::HttpServer>(
        ed, static_cast<uint16_t>(configs::NodeConfigProto::default_instance().zentor_port()), 1,
        net::HttpServer::Params{});
    http->RegisterHandler("/tracez", [](net::HttpRpc::Ptr rpc) {
      rpc->response()->Send(200, "<html>traces for " + rpc->request()->uri + "</html>");
    }, "");
    http->StartListening();
    FLAGS_log_dir = log_dir;
    auto runner = std::make_shared<FakeRunner>();
    Node node(runner, 1);
    node.context->ed_getter = [ed] { return ed; };
    node.local->hold_state = true;
    node.Start();
    runner->Advance(21000 * kMs);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    _exit(5);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace";
  ASSERT_TRUE(WIFSIGNALED(status)) << text;
  EXPECT_NE(text.find("An op appears to be hung in the lease manager acceptor. Hung op id: 0 hang "
                      "timeout (sec) 14"),
            std::string::npos)
      << text;
  std::string page;
  for (const auto& entry : std::filesystem::directory_iterator(log_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".mem_traces." + std::to_string(pid) + ".html") == std::string::npos) continue;
    std::ifstream in(entry.path());
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The component "+all" with its '+' encoded, beside bucket 0, in the query
  // map's own order.
  EXPECT_TRUE(page == "<html>traces for /tracez?component=%2ball&bucket=0</html>" ||
              page == "<html>traces for /tracez?bucket=0&component=%2ball</html>")
      << page;
  std::filesystem::remove_all(log_dir);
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
