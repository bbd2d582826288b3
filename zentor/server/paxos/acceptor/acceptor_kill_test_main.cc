// Kill and restart of the acceptor: the test runs itself as a child that
// serves one acceptor on a directory, reading one request per line from a
// FIFO and printing each answer. The parent drives it with a seeded sequence
// of Prepare, Accept and MarkChosen from proposers 2 and 3, kills it with
// SIGKILL at seeded points or arms a crash site (after a promise, value or
// choice is written, before its answer), sometimes cuts what was written
// after the files' last fdatasync (a power loss), and restarts it on the
// same directory. Every answer is checked against the answers before it:
// no promise it answered is lost, a value answered as accepted is still
// reported under its proposal, a chosen value stays chosen and the same.
// A recovery may instead refuse to start with the log's corruption error.
//
// ACCEPTOR_KILL_TEST_SEED replays a run; a failure prints its seed.
#include <fcntl.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer_checksum.h"
#include "open_util/storage/testing/durable_extents.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "open_util/thread/thread_pool.h"
#include "open_util/thread/trigger.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"
#include "zentor/base/utils.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/paxos_utils.h"

DECLARE_bool(crash_injector_enabled);
DECLARE_int32(crash_injector_min_crash_delay_secs);
DECLARE_int32(crash_injector_max_crash_delay_secs);

namespace {

void WriteLine(const std::string& line) {
  const std::string out = line + "\n";
  if (write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(5);
}

}  // namespace

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

constexpr char kCrashGroup[] = "paxos_acceptor";
const char* const kCrashSites[] = {"crash_after_promise_written",
                                   "crash_after_accepted_value_written",
                                   "crash_after_chosen_value_written"};
constexpr std::chrono::seconds kReplyLimit{20};

std::string g_self;

ZeroCopyBuffer::Ptr ClientValue(const std::string& payload) {
  return AcceptorFixture::Value(PaxosValueHeader::kClientValue, payload);
}

std::string ProposalText(const ProposalId& p) {
  return std::to_string(p.local_num()) + " " + std::to_string(p.node_id());
}

// The answer line of one served call: "<error> <promised> [<accepted> <value>]".
template <typename Call>
std::string Answer(const Call& call, const std::string& accepted = "") {
  std::string line = std::to_string(call.app_error());
  const AcceptorState& state = call.result.acceptor_state();
  if (call.result.has_acceptor_state() && state.has_promised_proposal()) {
    line += " promised " + ProposalText(state.promised_proposal()) + " max_chosen " +
            std::to_string(state.instance_range().max_chosen_instance());
  }
  return line + accepted;
}

// The child: one acceptor on `dir`, served from the FIFO's lines until it
// ends.
//   P <sender> <local num> <node> <instance>
//   A <sender> <local num> <node> <instance> <payload>
//   M <sender> <local num> <node> <instance> <payload>
//   C <instance>             the chosen value there
//   X <site>                 arms a crash site
int RunChild(const std::string& dir, const std::string& fifo) {
  FLAGS_zentor_in_test_mode = true;
  FLAGS_crash_injector_enabled = true;
  FLAGS_crash_injector_min_crash_delay_secs = 0;
  FLAGS_crash_injector_max_crash_delay_secs = 0;
  // The acceptor's durable maps keep their WALFilesystem to themselves:
  // their durable extents come from the calls that write and sync the files.
  storage::testing::ReportDurableExtents(1);
  // Declares the acceptor's crash sites, among all others.
  thread::ModuleRegistry::RunAllInitializers();
  thread::FaultSiteRegistry::AllowCrashSitesWithoutDestroyFunc(true);
  for (const char* site : kCrashSites) {
    thread::FaultSiteRegistry::SetFaultSiteProperties(thread::FaultSiteType::kCrashSite,
                                                      kCrashGroup, site, 0);
  }
  auto ed = std::make_shared<thread::EventDriver>(2, "acceptor_kill_child");
  auto disk_worker = std::make_shared<thread::ThreadPool>(1);
  auto params = std::make_shared<PaxosControllerParams>();
  params->node_id = AcceptorFixture::kNodeId;
  params->cluster_id = AcceptorFixture::kClusterId;
  params->target_view_size = 3;
  params->node_config = std::make_shared<configs::NodeConfigProto>();
  params->paxos_dir = dir;
  params->notify_view_addition_cb = [] {};
  params->notify_view_removal_cb = [] {};
  params->notify_view_supports_grpc_change_cb = [](bool) {};
  auto context = std::make_shared<ComponentContext>();
  std::shared_ptr<const PaxosControllerParams> const_params = params;
  context->params_getter = [const_params] { return const_params; };
  context->ed_getter = [ed] { return ed; };
  context->disk_worker_getter = [disk_worker]() -> std::shared_ptr<thread::ThreadPool> {
    return disk_worker;
  };
  PaxosUtils::MaybeCreateDir(dir + "/acceptor");
  // Every reading moves an hour on: a lease never outlives one request, so
  // both proposers are served.
  auto now = std::make_shared<std::atomic<int64_t>>(1'000'000'000);
  auto acceptor = std::make_shared<Acceptor>(
      context, dir + "/acceptor", false, [now] { return now->fetch_add(3'600'000'000LL); });

  // The view {1, 2, 3}, chosen at instance 1, once.
  std::shared_ptr<const InstanceRange> range;
  {
    thread::Trigger got;
    acceptor->GetAcceptorState([&](std::shared_ptr<const InstanceRange> r,
                                   std::shared_ptr<const ViewDescriptor>,
                                   Acceptor::LeaseState::PtrConst) {
      range = std::move(r);
      got.Invoke();
    });
    got.Wait(1);
  }
  if (range->max_chosen_instance() < 1) {
    thread::Trigger stored;
    bool ok = false;
    acceptor->AcceptCatchupData(
        1, AcceptorFixture::Record(1, true, AcceptorFixture::ViewValue({1, 2, 3})),
        [&](bool accepted) {
          ok = accepted;
          stored.Invoke();
        });
    stored.Wait(1);
    if (!ok) return 6;
  }
  WriteLine("@@ READY");

  FILE* in = fopen(fifo.c_str(), "r");
  if (!in) return 7;
  char* raw = nullptr;
  size_t cap = 0;
  int64_t seq = 0;
  while (getline(&raw, &cap, in) > 0) {
    std::istringstream line(raw);
    std::string op;
    line >> op;
    std::string answer;
    if (op == "X") {
      std::string site;
      line >> site;
      thread::FaultSiteRegistry::SetFaultSiteProperties(thread::FaultSiteType::kCrashSite,
                                                        kCrashGroup, site, 1.0f);
      answer = "0";
    } else if (op == "C") {
      int64_t instance = 0;
      line >> instance;
      thread::Trigger read;
      std::shared_ptr<const PaxosControllerInterface::PaxosValue> value;
      acceptor->ReadChosenRecord(
          instance, [&](std::shared_ptr<const PaxosControllerInterface::PaxosValue> v) {
            value = std::move(v);
            read.Invoke();
          });
      read.Wait(1);
      answer = value && value->client_value ? "0 value " + value->client_value->ToString()
                                            : "0 none";
    } else {
      int64_t sender = 0, local_num = 0, node = 0, instance = 0;
      std::string payload;
      line >> sender >> local_num >> node >> instance >> payload;
      const ProposalId proposal = AcceptorFixture::Proposal(local_num, node);
      auto fill = [&](auto* arg) {
        arg->set_sender_node_id(sender);
        arg->set_receiver_node_id(AcceptorFixture::kNodeId);
        *arg->mutable_proposal_id() = proposal;
        arg->set_instance_num(instance);
        arg->mutable_proposer_instance_range()->set_min_chosen_instance(1);
        arg->mutable_proposer_instance_range()->set_max_chosen_instance(instance - 1);
      };
      if (op == "P") {
        auto call = std::make_unique<PrepareCall>();
        fill(&call->arg);
        acceptor->ServePrepareRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
        if (!call->Wait(kReplyLimit)) return 8;
        std::string accepted;
        const ZeroCopyBuffer::Ptr& body = call->rpc->response().result_payload();
        if (call->app_error() == 0 && call->result.has_accepted_value_proposal() && body) {
          auto value = PaxosUtils::TryParsePaxosValue(body, nullptr);
          accepted = " accepted " + ProposalText(call->result.accepted_value_proposal()) + " " +
                     (value && value->client_value ? value->client_value->ToString() : "?");
        }
        answer = Answer(*call, accepted);
      } else if (op == "A") {
        auto call = std::make_unique<AcceptCall>();
        fill(&call->arg);
        call->rpc->mutable_request()->set_arg_payload(ClientValue(payload));
        acceptor->ServeAcceptRequest(call->rpc.get(), &call->arg, &call->result, call->reply.Take());
        if (!call->Wait(kReplyLimit)) return 8;
        answer = Answer(*call);
      } else if (op == "M") {
        auto call = std::make_unique<MarkChosenCall>();
        fill(&call->arg);
        call->arg.set_value_sha1_checksum(Sha1Checksum(*ClientValue(payload)));
        acceptor->ServeMarkChosenRequest(call->rpc.get(), &call->arg, &call->result,
                                         call->reply.Take());
        if (!call->Wait(kReplyLimit)) return 8;
        answer = Answer(*call);
      } else {
        return 9;
      }
    }
    WriteLine("@@ R " + std::to_string(seq++) + " " + answer);
  }
  free(raw);
  fclose(in);
  acceptor.reset();
  ed->Shutdown();
  return 0;
}

bool Less(const ProposalId& a, const ProposalId& b) { return PaxosUtils::ProposalCmp(a, b) < 0; }

// What the child answered so far, and the checks of each new answer.
struct History {
  ProposalId promised = AcceptorFixture::Proposal(0, AcceptorFixture::kNodeId);
  // Per unchosen instance: the highest acknowledged accept.
  std::map<int64_t, std::pair<ProposalId, std::string>> accepted;
  std::map<int64_t, std::string> chosen;
  int64_t max_chosen = 1;  // the seeded view
};

// One seeded run over one directory.
class KillRun {
 public:
  explicit KillRun(uint64_t seed) : seed_(seed), rng_(seed) {}

  void Go() {
    const int rounds = 20;
    for (int round = 0; round < rounds && !ended_; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + ":" + summary_);
      Round(round);
      if (::testing::Test::HasFatalFailure()) return;
    }
    std::cerr << "seed " << seed_ << ":" << summary_ << "; " << history_.max_chosen
              << " chosen, promise " << ProposalText(history_.promised) << "\n";
  }

 private:
  struct Reply {
    int error = -1;
    std::optional<ProposalId> promised;
    int64_t max_chosen = -1;
    std::optional<std::pair<ProposalId, std::string>> accepted;
    std::string value;  // C: the chosen payload, "" for none
  };

  void Round(int round) {
    const std::string fifo = dir_.path() + "/cmd" + std::to_string(round);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    child_ = tarvex::testing::PeerProcess::Start({g_self, "--acceptor-kill-child", dir_.path(), fifo},
                                                 {}, &why);
    ASSERT_TRUE(child_) << why;
    fd_ = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
    std::vector<std::string> groups;
    if (!ReadLine(std::regex("^@@ (READY)"), &groups)) {
      int status = 0;
      ASSERT_TRUE(child_->Wait(std::chrono::seconds(10), &status));
      // A power loss may leave a log that recovery refuses; it must say so.
      ASSERT_TRUE(cut_last_) << "child ended at start-up:\n" << Tail();
      static const std::regex corrupt(
          "Record store returned error|Error parsing record returned by record store|"
          "last_logical_timestamp: expected");
      ASSERT_TRUE(std::regex_search(child_->output(), corrupt))
          << "child refused to start without the log's corruption error:\n" << Tail();
      summary_ += " refused";
      ended_ = true;
      Finish();
      return;
    }
    // After a restart: every chosen value is there (the accepted one shows
    // in the next granted Prepare).
    for (const auto& [instance, payload] : history_.chosen) {
      Reply r;
      ASSERT_TRUE(Call("C " + std::to_string(instance), &r)) << Tail();
      ASSERT_EQ(r.value, payload) << "chosen value lost or changed at " << instance;
    }
    bool died = false;
    const bool at_site = rng_() % 3 == 0;  // else a kill at a random point
    const int steps = 2 + static_cast<int>(rng_() % 8);
    for (int i = 0; i < steps && !died; ++i) {
      if (at_site && i == steps / 2) {
        const char* site = kCrashSites[rng_() % 3];
        summary_ += std::string(" ") + site;
        Reply r;
        if (!Call(std::string("X ") + site, &r)) died = true;
      }
      if (!died && !Step()) died = true;
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (!died && !at_site) {
      // Requests in flight, then the kill somewhere in their course.
      const int in_flight = static_cast<int>(rng_() % 3);
      for (int i = 0; i < in_flight; ++i) Send(RandomRequest());
      summary_ += " kill+" + std::to_string(in_flight);
    }
    child_->Signal(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child_->Wait(std::chrono::seconds(10), &status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << Tail();
    Collect();
    Finish();
    cut_last_ = rng_() % 3 == 0;
    if (cut_last_) {
      const bool torn = rng_() % 2 == 0;
      int changed = 0;
      for (const char* sub : {"accepted_values", "promised_proposal"}) {
        changed += extents_.CutUnsynced(dir_.path() + "/acceptor/" + sub, torn, &rng_);
      }
      summary_ += (torn ? " torn:" : " cut:") + std::to_string(changed);
    }
  }

  void Finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    child_.reset();
  }

  std::string Tail() const {
    const std::string& out = child_ ? child_->output() : std::string();
    return out.size() > 3000 ? out.substr(out.size() - 3000) : out;
  }

  // Reads lines until one matches, noting every sync on the way.
  bool ReadLine(const std::regex& pattern, std::vector<std::string>* groups) {
    static const std::regex any("^@@ (S .*|R .*|READY)$");
    for (;;) {
      std::vector<std::string> g;
      if (!child_->WaitForLine(any, kReplyLimit, &g)) return false;
      if (extents_.Note(g[0])) continue;
      std::smatch m;
      if (std::regex_search(g[0], m, pattern)) {
        groups->clear();
        for (const auto& x : m) groups->push_back(x.str());
        return true;
      }
    }
  }

  // Syncs reported by a child that is gone.
  void Collect() {
    std::vector<std::string> g;
    while (ReadLine(std::regex("^@@ R"), &g)) {
    }
  }

  void Send(const std::string& request) {
    const std::string line = request + "\n";
    ASSERT_EQ(write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Sends one request and waits for its answer; false when the child died.
  bool Call(const std::string& request, Reply* reply) {
    Send(request);
    std::vector<std::string> g;
    static const std::regex answer(
        "^@@ R \\d+ (-?\\d+)(?: promised (\\d+) (\\d+) max_chosen (-?\\d+))?"
        "(?: accepted (\\d+) (\\d+) (\\S*))?(?: value (\\S*)| none)?$");
    if (!ReadLine(answer, &g)) return false;
    reply->error = std::stoi(g[1]);
    if (!g[2].empty()) {
      reply->promised = AcceptorFixture::Proposal(std::stoll(g[2]), std::stoll(g[3]));
      reply->max_chosen = std::stoll(g[4]);
    }
    if (!g[5].empty()) {
      reply->accepted.emplace(AcceptorFixture::Proposal(std::stoll(g[5]), std::stoll(g[6])), g[7]);
    }
    reply->value = g[8];
    return true;
  }

  ProposalId PickProposal() {
    const int64_t sender = 2 + static_cast<int64_t>(rng_() % 2);
    // Mostly above the promise; now and then a stale one, which must be
    // refused.
    int64_t local = history_.promised.local_num() + 1 + static_cast<int64_t>(rng_() % 2);
    if (rng_() % 4 == 0 && history_.promised.local_num() > 0) {
      local = static_cast<int64_t>(rng_() % history_.promised.local_num());
    }
    return AcceptorFixture::Proposal(local, sender);
  }

  std::string Request(char op, const ProposalId& p, int64_t instance, const std::string& payload) {
    return std::string(1, op) + " " + std::to_string(p.node_id()) + " " + ProposalText(p) + " " +
           std::to_string(instance) + (payload.empty() ? "" : " " + payload);
  }

  std::string RandomRequest() {
    const ProposalId p = PickProposal();
    const int64_t instance = history_.max_chosen + 1;
    return Request("PAM"[rng_() % 3], p, instance, "v" + std::to_string(values_++));
  }

  // Checks shared by every answer: the promise never goes back.
  void CheckPromise(const Reply& r) {
    if (r.promised) {
      ASSERT_FALSE(Less(*r.promised, history_.promised))
          << "answered with promise " << ProposalText(*r.promised) << " after promising "
          << ProposalText(history_.promised);
      if (Less(history_.promised, *r.promised)) history_.promised = *r.promised;
      const int64_t acked = history_.chosen.empty() ? 1 : history_.chosen.rbegin()->first;
      ASSERT_GE(r.max_chosen, acked) << "a chosen instance was lost";
      history_.max_chosen = std::max(history_.max_chosen, r.max_chosen);
    }
  }

  // One Paxos step of a proposer: a Prepare, then an Accept of the value it
  // must carry, then sometimes a MarkChosen. False when the child died.
  bool Step() {
    const ProposalId p = PickProposal();
    const int64_t instance = history_.max_chosen + 1;
    const bool stale = Less(p, history_.promised);
    if (stale && rng_() % 2 == 0) {
      // An Accept under a stale proposal, with no Prepare of its own.
      const auto known = history_.accepted.find(instance);
      const std::string payload =
          known != history_.accepted.end() ? known->second.second : "v" + std::to_string(values_++);
      Reply a;
      if (!Call(Request('A', p, instance, payload), &a)) return false;
      EXPECT_NE(a.error, 0) << "Accept " << ProposalText(p) << " granted under promise "
                            << ProposalText(history_.promised);
      CheckPromise(a);
      return true;
    }
    Reply r;
    if (!Call(Request('P', p, instance, ""), &r)) return false;
    EXPECT_TRUE(r.promised) << "no acceptor state in a Prepare answer";
    if (r.error == 0) {
      EXPECT_FALSE(stale) << "Prepare " << ProposalText(p) << " granted under promise "
                          << ProposalText(history_.promised);
      EXPECT_FALSE(r.promised && Less(*r.promised, p));
      const auto known = history_.accepted.find(instance);
      if (known != history_.accepted.end()) {
        EXPECT_TRUE(r.accepted) << "accepted value at " << instance << " lost";
        if (r.accepted) {
          EXPECT_FALSE(Less(r.accepted->first, known->second.first));
          if (PaxosUtils::ProposalCmp(r.accepted->first, known->second.first) == 0) {
            EXPECT_EQ(r.accepted->second, known->second.second);
          }
        }
      }
    }
    CheckPromise(r);
    if (::testing::Test::HasFailure() || r.error != 0) return true;

    const std::string payload =
        r.accepted ? r.accepted->second : "v" + std::to_string(values_++);
    Reply a;
    if (!Call(Request('A', p, instance, payload), &a)) return false;
    const bool stale_now = Less(p, history_.promised);
    if (a.error == 0) {
      EXPECT_FALSE(stale_now) << "Accept " << ProposalText(p) << " granted under promise "
                              << ProposalText(history_.promised);
      auto& known = history_.accepted[instance];
      if (!Less(p, known.first)) known = {p, payload};
    }
    CheckPromise(a);
    if (a.error != 0 || rng_() % 2 == 0) return true;

    Reply m;
    if (!Call(Request('M', p, instance, payload), &m)) return false;
    // The answer's state is the one before the choice.
    CheckPromise(m);
    if (m.error == 0) {
      const auto [it, fresh] = history_.chosen.emplace(instance, payload);
      EXPECT_TRUE(fresh || it->second == payload) << "instance " << instance << " chosen twice";
      history_.accepted.erase(instance);
      history_.max_chosen = std::max(history_.max_chosen, instance);
    }
    return true;
  }

  const uint64_t seed_;
  std::mt19937_64 rng_;
  tarvex::testing::ScopedTempDir dir_{"acceptor_kill"};
  std::unique_ptr<tarvex::testing::PeerProcess> child_;
  int fd_ = -1;
  History history_;
  storage::testing::DurableExtents extents_;
  int64_t values_ = 0;
  bool cut_last_ = false;
  bool ended_ = false;
  std::string summary_;
};

TEST(AcceptorKillTest, PromisesValuesAndChoicesSurviveKillsAndPowerLoss) {
  uint64_t seed = std::random_device()();
  if (const char* replay = getenv("ACCEPTOR_KILL_TEST_SEED")) seed = std::stoull(replay);
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    KillRun(seed).Go();
  }
  if (::testing::Test::HasFailure()) {
    std::cerr << "FAILED seed " << seed << "; replay: ACCEPTOR_KILL_TEST_SEED=" << seed << " "
              << g_self << "\n";
  }
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) tarvex::zentor::server_paxos::acceptor::testing::g_self.assign(self, n);
  if (argc == 4 && std::string(argv[1]) == "--acceptor-kill-child") {
    return tarvex::zentor::server_paxos::acceptor::testing::RunChild(argv[2], argv[3]);
  }
  testing::InitGoogleTest(&argc, argv);
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  return RUN_ALL_TESTS();
}
