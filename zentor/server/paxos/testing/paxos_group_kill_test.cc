// Kill and restart of the nodes of a forked three-node group under load:
// each round ends one node, the master or a follower, either with SIGKILL
// at a random moment or at one of the acceptor's crash sites (between a
// durable write and its answer). In about a third of the restarts the
// bytes the node's stores received after their last fdatasync are cut
// first, as a power loss would. Restarted alone, the node must hold at
// least the promise and the chosen instances it showed before it ended;
// then it catches up. Or it refuses to start with the log's recovery
// error, and the run ends after that round with that verdict. Values go
// to the master of the moment; one whose master ended unanswered is sent
// again to the next. After every round and at the end, the group's checks
// over every node's chosen values: no instance with two values, a value
// the same on every node, no gap, every told submission in place, one
// master at a time in the log (no master told a value chosen after a
// later master's).
//
// PAXOS_GROUP_KILL_TEST_SEED replays a run (the same rounds; timings
// differ); the seed is printed first and again on failure.
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "open_util/storage/testing/durable_extents.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/module.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/testing/forked_paxos_group.h"

DECLARE_bool(crash_injector_enabled);
DECLARE_int32(crash_injector_min_crash_delay_secs);
DECLARE_int32(crash_injector_max_crash_delay_secs);

namespace tarvex::zentor::server_paxos::testing {
namespace {

constexpr char kSeedEnv[] = "PAXOS_GROUP_KILL_TEST_SEED";
constexpr char kCrashGroup[] = "paxos_acceptor";
const char* const kCrashSites[] = {"crash_after_promise_written",
                                   "crash_after_accepted_value_written",
                                   "crash_after_chosen_value_written"};
// The stores of a node that a power loss cuts: its WALFilesystem
// directories (the protobuf files are renamed into place once synced).
const char* const kStores[] = {"paxos/acceptor/accepted_values", "paxos/acceptor/promised_proposal",
                               "paxos/proposer/durable_proposal"};
constexpr int kRounds = 12;
constexpr int kNodes = 3;
constexpr size_t kWindow = 4;  // values in flight at once
constexpr int64_t kRttMs = 2000;
constexpr int64_t kRestartMs = 500;
// Longest wait for a new master, a catch-up or a crash site to fire.
constexpr int64_t kLimitMs = 4 * (kRttMs + kRestartMs) + 10000;

// ------------------------------------------------------------------ child

// Before the node is built: crash sites known and off, syncs reported.
void PrepareChild() {
  FLAGS_crash_injector_enabled = true;
  FLAGS_crash_injector_min_crash_delay_secs = 0;
  FLAGS_crash_injector_max_crash_delay_secs = 0;
  thread::ModuleRegistry::RunAllInitializers();
  thread::FaultSiteRegistry::AllowCrashSitesWithoutDestroyFunc(true);
  for (const char* site : kCrashSites) {
    thread::FaultSiteRegistry::SetFaultSiteProperties(thread::FaultSiteType::kCrashSite, kCrashGroup, site, 0);
  }
  storage::testing::ReportDurableExtents(1);
}

// The acceptor's promise and highest chosen instance, from a Prepare it
// must refuse (instance 1 holds the founding view; the lowest proposal, a
// sender outside the view): the refusal carries its state and stores
// nothing. Served under the acceptor's state lock, so what it shows is
// durable.
std::string Probe(PaxosNode* node, const std::string& seq) {
  if (!node->controller) return "error no controller";
  std::shared_ptr<acceptor::Acceptor> acceptor = node->controller->acceptor();
  auto call = std::make_unique<acceptor::testing::PrepareCall>();
  call->arg.set_sender_node_id(0);
  call->arg.set_receiver_node_id(node->id);
  call->arg.mutable_proposal_id()->set_local_num(0);
  call->arg.mutable_proposal_id()->set_node_id(0);
  call->arg.set_instance_num(1);
  acceptor->ServePrepareRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
  if (!call->Wait()) {
    call.release();  // its reply may still come
    return "error probe unanswered";
  }
  if (call->app_error() == 0) return "error probe granted";
  const AcceptorState& state = call->result.acceptor_state();
  return "probe " + seq + " " + std::to_string(state.promised_proposal().local_num()) + " " +
         std::to_string(state.promised_proposal().node_id()) + " " +
         std::to_string(state.instance_range().max_chosen_instance());
}

// "arm <site>": the site ends the process the next time it is passed.
// "probe <seq>": see Probe.
std::string ChildCommand(PaxosNode* node, const std::string& line) {
  std::istringstream in(line);
  std::string op, arg;
  in >> op >> arg;
  if (op == "probe") return Probe(node, arg);
  for (const char* known : kCrashSites) {
    if (op == "arm" && arg == known) {
      thread::FaultSiteRegistry::SetFaultSiteProperties(thread::FaultSiteType::kCrashSite, kCrashGroup, known, 1.0f);
      return "armed " + arg;
    }
  }
  return "error unknown command " + line;
}

// ------------------------------------------------------------------ parent

using Submission = ForkedPaxosGroup::Submission;

// The end of a child's output, without its sync reports.
std::string Tail(const std::string& text) {
  std::istringstream in(text);
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("@@ S ", 0) == 0) continue;
    last.push_back(line);
    if (last.size() > 40) last.pop_front();
  }
  std::string out;
  for (const std::string& line : last) out += line + "\n";
  return out;
}

class KillRun {
 public:
  explicit KillRun(uint64_t seed) : rng_(seed), group_(Options(seed)) {}

  void Go() {
    std::string why;
    ASSERT_TRUE(group_.StartAll(&why)) << why;
    // The view grows to every node (a master may end itself meanwhile: a
    // lease renewal held up by the view change or a slow disk).
    const int64_t deadline = ForkedPaxosGroup::NowNs() + kLimitMs * 1'000'000;
    for (;;) {
      const int64_t m = group_.master();
      if (m > 0 && static_cast<int>(group_.View(m).size()) == kNodes) break;
      ASSERT_LT(ForkedPaxosGroup::NowNs(), deadline) << "the view did not grow; " << group_.Pending() << Ended();
      ASSERT_NO_FATAL_FAILURE(RestartEnded());
      Idle(50);
    }
    group_.SetFaults(LinkFaults::Light());
    for (int round = 0; round < kRounds && refused_.empty(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + ":" + summary_);
      ASSERT_NO_FATAL_FAILURE(Round());
      ASSERT_NO_FATAL_FAILURE(CheckGroup());
    }
    // Quiet links, every node back (unless one refused to start), a last
    // wave of values, then the checks.
    group_.SetFaults(LinkFaults());
    ASSERT_NO_FATAL_FAILURE(RestartEnded());
    ASSERT_NO_FATAL_FAILURE(Load(500));
    ASSERT_NO_FATAL_FAILURE(CheckGroup());
    std::cerr << "run:" << summary_ << "; " << group_.Told().size() << " told, " << resent_ << " sent again; "
              << group_.Pending() << "\n";
  }

  const std::string& summary() const { return summary_; }

 private:
  static ForkedGroupOptions Options(uint64_t seed) {
    ForkedGroupOptions o;
    o.nodes = kNodes;
    o.seed = seed;
    o.network_rtt_ms = kRttMs;
    o.restart_time_ms = kRestartMs;
    return o;
  }

  // One node ended, by SIGKILL or a crash site, then restarted.
  void Round() {
    ASSERT_NO_FATAL_FAILURE(Load(50 + static_cast<int64_t>(rng_() % 400)));
    ASSERT_NO_FATAL_FAILURE(AwaitMaster(-1));
    const int64_t master = group_.master();
    std::vector<int64_t> followers;
    for (int64_t id = 1; id <= kNodes; ++id) {
      if (id != master && group_.running(id)) followers.push_back(id);
    }
    ASSERT_FALSE(followers.empty());
    const bool on_master = rng_() % 3 == 0;
    const int64_t follower = followers[rng_() % followers.size()];
    int64_t victim = on_master ? master : follower;
    for (int64_t id = 1; id <= kNodes; ++id) {
      if (group_.running(id)) NoteHeld(id);
    }
    if (rng_() % 3 != 0) {
      summary_ += " kill:" + std::string(victim == master ? "m" : "f");
      group_.Kill(victim);
    } else {
      const std::string site = kCrashSites[rng_() % 3];
      if (site == kCrashSites[0]) {
        // A promise is written when a new master bids: the follower armed,
        // the master ended. Two nodes are down until the restarts.
        victim = follower;
        Command(victim, "arm " + site);
        group_.Kill(master);
        summary_ += " promise:f+kill:m";
      } else {
        Command(victim, "arm " + site);
        summary_ += " " + site.substr(std::string("crash_after_").size(), 6) + ":" +
                    std::string(victim == master ? "m" : "f");
      }
      // Under load until the site ends it; if it never comes, SIGKILL.
      const int64_t deadline = ForkedPaxosGroup::NowNs() + kLimitMs * 1'000'000;
      while (group_.running(victim) && ForkedPaxosGroup::NowNs() < deadline) ASSERT_NO_FATAL_FAILURE(Load(50));
      if (group_.running(victim)) {
        summary_ += "(unfired)";
        group_.Kill(victim);
      } else if (group_.Output(victim).find("at crash site (paxos_acceptor, " + site + ")") == std::string::npos) {
        summary_ += "(ended otherwise)";  // a fail-stop, as RestartEnded checks
      }
    }
    // Half the time an ended master stays down until another node is
    // master, and the values it left unanswered go there.
    if (!group_.running(master) && rng_() % 2 == 0) {
      ASSERT_NO_FATAL_FAILURE(AwaitMaster(master));
      summary_ += ">m" + std::to_string(group_.master());
    }
    ASSERT_NO_FATAL_FAILURE(RestartEnded());
    ASSERT_NO_FATAL_FAILURE(CatchUp());
  }

  // Under load until a node other than `other_than` is master; nodes
  // that end meanwhile (but that one) are restarted.
  void AwaitMaster(int64_t other_than) {
    const int64_t deadline = ForkedPaxosGroup::NowNs() + kLimitMs * 1'000'000;
    for (;;) {
      const int64_t m = group_.master();
      if (m > 0 && m != other_than) return;
      ASSERT_LT(ForkedPaxosGroup::NowNs(), deadline)
          << "no master (other than " << other_than << "); " << group_.Pending() << Ended();
      ASSERT_NO_FATAL_FAILURE(RestartEnded(other_than));
      ASSERT_NO_FATAL_FAILURE(Load(50));
    }
  }

  // Until every node (but one that refused to start) runs and has chosen
  // the highest instance told so far, under load if asked; nodes that end
  // meanwhile are restarted.
  void CatchUp(bool load = true) {
    const int64_t top = MaxTold();
    const int64_t deadline = ForkedPaxosGroup::NowNs() + kLimitMs * 1'000'000;
    for (;;) {
      ASSERT_NO_FATAL_FAILURE(RestartEnded());
      bool all = true;
      for (int64_t id = 1; id <= kNodes && all; ++id) {
        if (!refused_.count(id) && (!group_.running(id) || group_.MaxChosen(id) < top)) all = false;
      }
      if (all) return;
      ASSERT_LT(ForkedPaxosGroup::NowNs(), deadline)
          << "not every node caught up to " << top << "; " << group_.Pending() << Ended();
      if (load) {
        ASSERT_NO_FATAL_FAILURE(Load(50));
      } else {
        Idle(50);
      }
    }
  }

  // Restarts every node that ended (but `except`), each after its ending
  // was checked, its syncs noted and perhaps a power loss emulated.
  void RestartEnded(int64_t except = -1) {
    for (int64_t id = 1; id <= kNodes; ++id) {
      if (id == except || group_.running(id) || refused_.count(id)) continue;
      ASSERT_NO_FATAL_FAILURE(CheckEnding(id));
      NoteSyncs(id);
      const bool cut = rng_() % 3 == 0;
      if (cut) {
        const bool torn = rng_() % 2 == 0;
        int changed = 0;
        for (const char* store : kStores) changed += extents_.CutUnsynced(group_.dir(id) + "/" + store, torn, &rng_);
        summary_ += (torn ? " torn" : " cut") + std::to_string(id) + ":" + std::to_string(changed);
      }
      // Alone until probed, so that nothing it learns from the others
      // hides what it lost.
      group_.Cut(id, true);
      std::string why;
      const bool started = group_.Start(id, &why);
      if (started) {
        ASSERT_NO_FATAL_FAILURE(CheckRecovered(id));
      }
      group_.Cut(id, false);
      if (started) continue;
      NoteSyncs(id);
      // A power loss may leave a log its recovery refuses; it must say so.
      static const std::regex corrupt(
          "Record store returned error|Error parsing record returned by record store|"
          "last_logical_timestamp: expected");
      ASSERT_TRUE(cut) << "node " << id << " did not restart: " << why;
      ASSERT_TRUE(std::regex_search(group_.Output(id), corrupt))
          << "node " << id << " refused to start without the log's recovery error: " << Tail(why);
      summary_ += " refused" + std::to_string(id);
      refused_.insert(id);
    }
  }

  // Hands a line to node id's child for ChildCommand; its answer is read
  // with the child's output.
  void Command(int64_t id, const std::string& line) {
    EXPECT_TRUE(group_.Command(id, line)) << "node " << id << " does not run for " << line;
  }

  struct Held {
    ProposalId promise;
    int64_t max_chosen = -1;
  };

  // What node id's acceptor holds now; false when the node ended first,
  // false with a failure when it does not answer.
  bool Probe(int64_t id, Held* out) {
    const std::string seq = std::to_string(next_probe_++);
    const size_t from = group_.Output(id).size();
    Command(id, "probe " + seq);
    const std::string key = "@@ probe " + seq + " ";
    size_t at = std::string::npos;
    const bool answered = group_.WaitFor(
        [&] {
          at = group_.Output(id).find(key, from);
          return at != std::string::npos || !group_.running(id);
        },
        kLimitMs);
    if (answered && at == std::string::npos) return false;
    if (!answered) {
      ADD_FAILURE() << "node " << id << " gave no probe answer:\n" << Tail(group_.Output(id).substr(from));
      return false;
    }
    std::istringstream in(group_.Output(id).substr(at + key.size()));
    int64_t local = 0, node = 0;
    in >> local >> node >> out->max_chosen;
    out->promise.set_local_num(local);
    out->promise.set_node_id(node);
    return true;
  }

  // Raises what node id is known to hold: a promise and a chosen instance
  // once answered never go back.
  void NoteHeld(int64_t id) {
    Held now;
    if (!Probe(id, &now)) return;
    Held& held = held_[id];
    if (PaxosUtils::ProposalCmp(held.promise, now.promise) < 0) held.promise = now.promise;
    held.max_chosen = std::max(held.max_chosen, now.max_chosen);
  }

  // A restarted node holds at least what it held before it ended.
  void CheckRecovered(int64_t id) {
    Held now;
    if (!Probe(id, &now)) return;  // ended again: checked at its next restart
    const Held& before = held_[id];
    EXPECT_GE(PaxosUtils::ProposalCmp(now.promise, before.promise), 0)
        << "node " << id << " recovered promise " << PaxosUtils::ProposalToStr(now.promise) << " after promising "
        << PaxosUtils::ProposalToStr(before.promise);
    EXPECT_GE(now.max_chosen, before.max_chosen)
        << "node " << id << " recovered chosen instances up to " << now.max_chosen << " after choosing up to "
        << before.max_chosen;
    held_[id] = now;
  }

  // An ending the run did not ask for must be a master's fail-stop
  // (ForkedPaxosGroup::FailStop).
  void CheckEnding(int64_t id) {
    const ForkedPaxosGroup::End end = group_.last_end(id);
    if (WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL) return;
    std::smatch why;
    const std::string& output = group_.Output(id);
    ASSERT_TRUE(end.fatal && std::regex_search(output, why, ForkedPaxosGroup::FailStop()))
        << "node " << id << " ended with status " << end.status << ":\n"
        << Tail(output);
    summary_ += " failstop" + std::to_string(id) + "(" + why.str().substr(0, 12) + ")";
  }

  void NoteSyncs(int64_t id) {
    std::istringstream out(group_.Output(id));
    std::string line;
    while (std::getline(out, line)) extents_.Note(line);
  }

  // Reads the children's reports for `msecs`.
  void Idle(int64_t msecs) {
    group_.WaitFor([] { return false; }, msecs);
  }

  // Keeps kWindow values in flight at the master for `msecs`.
  void Load(int64_t msecs) {
    const int64_t deadline = ForkedPaxosGroup::NowNs() + msecs * 1'000'000;
    while (ForkedPaxosGroup::NowNs() < deadline) {
      TopUp();
      group_.WaitFor([&] { return Settled(); }, 20);
    }
    TopUp();
  }

  bool Settled() const {
    for (const auto& [tag, bytes] : in_flight_) {
      if (group_.submissions().at(tag).state != Submission::kPending) return true;
    }
    return false;
  }

  // Forgets answered values, queues those whose master ended unanswered
  // to be sent again, and fills the window at the master.
  void TopUp() {
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
      const Submission::State state = group_.submissions().at(it->first).state;
      if (state == Submission::kPending) {
        ++it;
        continue;
      }
      if (state == Submission::kUnknown) again_.push_back(it->second);
      it = in_flight_.erase(it);
    }
    const int64_t master = group_.master();
    if (master < 0) return;
    while (in_flight_.size() < kWindow) {
      std::string bytes;
      if (!again_.empty()) {
        bytes = again_.front();
        again_.pop_front();
        ++resent_;
      } else {
        bytes = "v" + std::to_string(next_value_++);
      }
      in_flight_[group_.Submit(master, bytes)] = bytes;
    }
  }

  // How the nodes not running ended, for failure messages.
  std::string Ended() const {
    std::string out;
    for (int64_t id = 1; id <= kNodes; ++id) {
      if (group_.running(id)) continue;
      out += "\nnode " + std::to_string(id) + " ended with status " + std::to_string(group_.last_end(id).status) +
             ":\n" + Tail(group_.Output(id));
    }
    return out;
  }

  int64_t MaxTold() const {
    const auto told = group_.Told();
    return told.empty() ? -1 : told.rbegin()->first;
  }

  // The group's checks, once the values in flight are answered and every
  // node has chosen all that was told: a master tells a value chosen
  // before its own acceptor has stored the choice.
  void CheckGroup() {
    ASSERT_TRUE(group_.WaitFor(
        [&] {
          for (const auto& [tag, bytes] : in_flight_) {
            if (group_.submissions().at(tag).state == Submission::kPending) return false;
          }
          return true;
        },
        kLimitMs))
        << "values in flight not answered; " << group_.Pending() << Ended();
    ASSERT_NO_FATAL_FAILURE(CatchUp(false));
    const auto faults = group_.Check();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    ASSERT_FALSE(::testing::Test::HasFailure());
  }

  std::mt19937_64 rng_;
  ForkedPaxosGroup group_;
  storage::testing::DurableExtents extents_;
  std::map<int64_t, std::string> in_flight_;  // tag -> value
  std::map<int64_t, Held> held_;              // node -> what it is known to hold
  int64_t next_probe_ = 1;
  std::deque<std::string> again_;
  int64_t next_value_ = 0;
  int64_t resent_ = 0;
  // Nodes that refused to start; the run ends after their round.
  std::set<int64_t> refused_;
  std::string summary_;
};

TEST(PaxosGroupKillTest, NodesRecoverFromKillsCrashSitesAndPowerLoss) {
  uint64_t seed = std::random_device()();
  if (const char* replay = getenv(kSeedEnv)) seed = std::stoull(replay);
  std::cerr << "seed " << seed << "\n";
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    KillRun run(seed);
    run.Go();
    if (::testing::Test::HasFailure()) std::cerr << "rounds:" << run.summary() << "\n";
  }
  if (::testing::Test::HasFailure()) {
    std::cerr << "FAILED seed " << seed << "; replay with " << kSeedEnv << "=" << seed << "\n";
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::testing

int main(int argc, char** argv) {
  using tarvex::zentor::server_paxos::testing::ForkedPaxosGroup;
  const ForkedPaxosGroup::ChildHooks hooks{tarvex::zentor::server_paxos::testing::PrepareChild,
                                           tarvex::zentor::server_paxos::testing::ChildCommand};
  if (auto rc = ForkedPaxosGroup::MaybeRunNode(argc, argv, hooks)) return *rc;
  testing::InitGoogleTest(&argc, argv);
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  return RUN_ALL_TESTS();
}
