#include "zentor/server/testing/cluster_run.h"

#include <sys/wait.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "open_util/net/testing/tls_test_certs.h"
#include "open_util/qa/test_port_allocator.h"
#include "zentor/base/testing/grpc_tls_fixture.h"

namespace tarvex::zentor::server::testing {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClientsPerRound = 3;
constexpr int kKeys = 6;
constexpr int kLoadMsecs = 5000;

// Lease and view timings of a loaded test machine: the renewal may wait
// behind a view change or a slow sync for up to half the round trip.
const std::vector<std::string> kGroupFlags = {
    "--cluster_config_use_actual_ip_in_unit_test_mode",
    "--zentor_network_rtt_ms=4000",
    "--zentor_process_restart_time_ms=2000",
};

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// True when the history holds a write answered ok at `since_ns` or later.
bool AcknowledgedWriteSince(const std::string& history, int64_t since_ns) {
  std::ifstream in(history);
  std::string client, op, call, answer, result;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> client >> op >> call >> answer >> result)) continue;
    if ((op == "update" || op == "delete") && result == "ok" && answer != "-" && std::stoll(answer) >= since_ns) {
      return true;
    }
  }
  return false;
}

// True when a line of `output` names a file under `dir` and `error`.
bool NamesFileAndError(const std::string& output, const std::string& dir, const std::string& error) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(dir);
    if (at != std::string::npos && line.find(error, at) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

uint64_t SeedFrom(const char* env_name) {
  const char* replay = getenv(env_name);
  return replay ? std::stoull(replay) : std::random_device()();
}

ClusterRun::ClusterRun(uint64_t seed, Options options) : options_(std::move(options)), rng_(seed) {}

ClusterRun::~ClusterRun() = default;

std::string ClusterRun::Endpoint(int64_t node) const {
  return options_.addresses.at(node) + ":" + std::to_string(port_);
}

void ClusterRun::InstallCredentials(const std::string& dir) {
  std::filesystem::create_directories(dir);
  zentor::testing::InstallNodeCredentials(dir, certs_->CaPem("ca"), pairs_.at("node"));
}

void ClusterRun::Form() {
  if (options_.tls) {
    std::string why;
    certs_ = net::testing::IssueCertificates({{"node", FLAGS_grpc_server_default_cn, "ca"}}, &pairs_, &why);
    ASSERT_NE(certs_, nullptr) << why;  // openssl is a listed package
  }
  port_ = qa::TestPortAllocator::NextPort();
  grpc_port_ = qa::TestPortAllocator::NextPort();
  const uint16_t grpc_port = grpc_port_;
  const int nodes = static_cast<int>(options_.addresses.size());
  for (const auto& [id, address] : options_.addresses) {
    ServerProcess::Options o;
    o.binary = ProgramPath("zentor_server_tracked");
    o.dir = dir_.Path("server" + std::to_string(id));
    o.port = port_;
    o.grpc_port = grpc_port;
    o.bind = address;
    o.node_id = id;
    o.extra_flags = kGroupFlags;
    o.extra_flags.insert(o.extra_flags.end(), options_.server_flags.begin(), options_.server_flags.end());
    if (options_.endpoint_files) o.extra_flags.push_back("--zeroconf_use_in_memory_impl");
    if (id == options_.addresses.begin()->first) {
      o.first_start_flags = {"--zentor_form_cluster", "--zentor_new_cluster_target_view_size=" + std::to_string(nodes)};
    }
    o.env = options_.server_env;
    if (options_.command_prefix) o.command_prefix = options_.command_prefix(id);
    if (options_.data_dir_bytes > 0) {
      std::string why;
      disks_[id] = SmallDisk::Mount(o.dir, options_.data_dir_bytes, &why);
      ASSERT_NE(disks_[id], nullptr) << why;
    }
    if (options_.endpoint_files) WriteClusterFiles(o.dir, options_.addresses, port_);
    if (certs_) {
      InstallCredentials(o.dir);
      o.extra_flags.push_back("--zentor_grpc_credentials_dir=" + o.dir);
    }
    servers_[id] = std::make_unique<ServerProcess>(o);
  }
  for (auto& [id, server] : servers_) ASSERT_TRUE(server->Start()) << server->output();

  // The clients' node configuration and cached cluster configuration.
  const std::string client_dir = dir_.Path("client");
  std::filesystem::create_directories(client_dir);
  client_config_ = client_dir + "/node_config.txt";
  std::ofstream(client_config_) << "zentor_port: " << port_ << "\nzentor_grpc_port: " << grpc_port
                                << "\ndata_dirpath: \"" << client_dir << "\"\n";
  WriteClusterFiles(client_dir, options_.addresses, port_);
  if (certs_) {
    InstallCredentials(client_dir);
    client_flags_ = {"--zentor_grpc_credentials_dir=" + client_dir, "--zentor_grpc_port=" + std::to_string(grpc_port)};
  }

  // The members register once the cluster configuration names them.
  const std::string config = dir_.Path("cluster_config.txt");
  std::ofstream(config) << ClusterConfigText(options_.addresses);
  const auto end = Clock::now() + seconds(60);
  int status = -1;
  std::string out;
  do {
    auto writer = StartLoad({"--zentor_endpt=" + Endpoint(servers_.begin()->first),
                             "--load_cluster_config=" + config, "--load_session_timeout_secs=10"});
    ASSERT_NE(writer, nullptr);
    status = WaitProcess(writer.get(), seconds(30));
    out = writer->output();
  } while (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && Clock::now() < end);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  const auto formed = Clock::now() + seconds(120);
  while (ViewSize() < nodes) {
    ASSERT_LT(Clock::now(), formed) << "no view of " << nodes << " in 120 s:\n" << Outputs();
    PumpAll(milliseconds(500));
    // A master that cannot renew its lease in time (a slow, busy disk) ends
    // itself, as it must; like any member that ends, it is started again.
    for (auto& [id, server] : servers_) {
      if (!server->Exited()) continue;
      std::cerr << "node " << id << " ended while the view formed; restarted\n";
      ASSERT_TRUE(server->Start()) << server->output();
    }
  }
  std::cerr << "view of " << nodes << " formed, master node " << MasterNode() << "\n";
}

void ClusterRun::Rounds(int seconds_of_rounds) {
  const auto end = Clock::now() + seconds(seconds_of_rounds);
  for (int round = 0; round == 0 || Clock::now() < end; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int c = 0; c < kClientsPerRound; ++c) {
      clients.push_back(StartClient("r" + std::to_string(round) + "c" + std::to_string(c), false));
      ASSERT_NE(clients.back(), nullptr);
    }
    // Sessions take about a second; the fault lands in the load.
    PumpAll(milliseconds(1000 + std::uniform_int_distribution<int>(kLoadMsecs / 5, kLoadMsecs / 2)(rng_)));
    const int64_t master = MasterNode();
    const double fault = std::uniform_real_distribution<double>(0, 1)(rng_);
    if (options_.data_dir_bytes > 0) {
      FillDisk(round, master);
    } else if (options_.cut_off && master >= 0 && fault < 0.35) {
      CutOff(round, master);
    } else if (master >= 0 && fault > 0.75) {
      PauseMaster(round, master);
    } else {
      Kill(round, master);
    }
    for (auto& client : clients) WaitClient(client.get());
    if (::testing::Test::HasFatalFailure()) return;
    WaitForMaster(seconds(60));
    std::cerr << "  master now node " << MasterNode() << "\n";
  }
}

// A member killed with SIGKILL, in some rounds with its unsynced bytes cut,
// restarted after a pause. A short pause lets a killed master come back
// within its own lease and win again; a long one outlasts the lease, and
// another member takes over.
void ClusterRun::Kill(int round, int64_t master) {
  int64_t victim = master;
  if (victim < 0 || std::bernoulli_distribution(0.4)(rng_)) {
    auto it = servers_.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, servers_.size() - 1)(rng_));
    victim = it->first;
  }
  const bool cut = std::bernoulli_distribution(0.5)(rng_);
  const bool torn = std::bernoulli_distribution(0.5)(rng_);
  const int pause_ms = std::bernoulli_distribution(0.5)(rng_) ? std::uniform_int_distribution<int>(0, 2000)(rng_)
                                                               : std::uniform_int_distribution<int>(7000, 9000)(rng_);
  ServerProcess* server = servers_.at(victim).get();
  server->Kill();
  std::cerr << "round " << round << ": node " << victim << (victim == master ? " (master)" : "") << " killed";
  if (cut) std::cerr << ", " << server->CutUnsynced(torn, &rng_) << " files cut" << (torn ? " (torn)" : "");
  std::cerr << ", restarted after " << pause_ms << " ms\n";
  PumpAll(milliseconds(pause_ms));
  ASSERT_TRUE(server->Start()) << server->output();
}

bool ClusterRun::WatchOthers(ServerProcess* server, Clock::time_point until, bool until_end) {
  bool ended = false;
  while (!ended && Clock::now() < until) {
    if (until_end) ended = server->WaitForExit(milliseconds(100));
    for (auto& [id, other] : servers_) {
      if (other.get() != server) other->Pump(milliseconds(10));
    }
  }
  return ended;
}

// The master cut off from its peers: it cannot renew its lease and must
// end itself; healed, it is restarted and rejoins.
void ClusterRun::CutOff(int round, int64_t master) {
  ServerProcess* server = servers_.at(master).get();
  std::cerr << "round " << round << ": master node " << master << " cut off";
  ASSERT_TRUE(options_.cut_off(server));
  const auto cut_at = Clock::now();
  const bool ended = WatchOthers(server, cut_at + seconds(60), true);
  EXPECT_TRUE(ended) << "a cut-off master still runs after 60 s:\n" << server->output();
  std::cerr << ", ended itself after "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - cut_at).count() << " ms\n";
  if (!ended) server->Kill();
  ASSERT_TRUE(options_.heal(server));
  ASSERT_TRUE(server->Start()) << server->output();
}

// The master stopped past its lease (R + P of kGroupFlags: 6 s) with its
// clients' calls in flight: another member takes over meanwhile. Resumed,
// it still takes itself for master until its first refusal, and must
// answer nothing from what it held; then it ends itself and is restarted.
void ClusterRun::PauseMaster(int round, int64_t master) {
  ServerProcess* server = servers_.at(master).get();
  const int pause_ms = std::uniform_int_distribution<int>(8000, 11000)(rng_);
  std::cerr << "round " << round << ": master node " << master << " stopped for " << pause_ms << " ms";
  server->Pause(true);
  WatchOthers(server, Clock::now() + milliseconds(pause_ms), false);
  server->Pause(false);
  const auto resumed_at = Clock::now();
  const bool ended = WatchOthers(server, resumed_at + seconds(60), true);
  EXPECT_TRUE(ended) << "a resumed old master still runs after 60 s:\n" << server->output();
  std::cerr << ", resumed, ended itself after "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - resumed_at).count() << " ms\n";
  if (!ended) server->Kill();
  ASSERT_TRUE(server->Start()) << server->output();
}

// A member's data directory filled under load (often the master's, never
// the last round's member, so that the member restarted then must have
// caught up for the two left to make progress): its next log write fails
// with ENOSPC, and it must end itself with a line that names the file and
// the error. While it is down the other two must acknowledge a write (after
// a new master's election when it was the master). Restarted while still
// full, it must end again (before its ready line, or at a load's writes
// unless its start made room); freed, it restarts and rejoins.
void ClusterRun::FillDisk(int round, int64_t master) {
  std::vector<int64_t> others;
  for (const auto& [id, server] : servers_) {
    if (id != last_filled_) others.push_back(id);
  }
  int64_t victim = master;
  if (victim < 0 || victim == last_filled_ || std::bernoulli_distribution(0.4)(rng_)) {
    victim = others[std::uniform_int_distribution<size_t>(0, others.size() - 1)(rng_)];
  }
  last_filled_ = victim;
  const bool start_full = std::bernoulli_distribution(0.5)(rng_);
  ServerProcess* server = servers_.at(victim).get();
  SmallDisk* disk = disks_.at(victim).get();
  std::cerr << "round " << round << ": node " << victim << (victim == master ? " (master)" : "") << " disk filled ("
            << disk->Fill() << " bytes)";
  const auto filled_at = Clock::now();
  const bool ended = WatchOthers(server, filled_at + seconds(30), true);
  EXPECT_TRUE(ended) << "a member with a full disk still runs after 30 s:\n" << server->output();
  std::cerr << ", ended itself after "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - filled_at).count() << " ms";
  if (!ended) server->Kill();
  EXPECT_TRUE(NamesFileAndError(server->run_output(), disk->dir() + "/", "No space left on device"))
      << "no line names the file and the error:\n" << server->output();

  // A client of its own, long enough to outlast a lost master's lease; its
  // history is complete once it ended.
  const int64_t down_ns = MonotonicNs();
  auto client = StartClient("r" + std::to_string(round) + "d", false, victim == master ? 15000 : 3000);
  ASSERT_NE(client, nullptr);
  WaitClient(client.get());
  EXPECT_TRUE(AcknowledgedWriteSince(histories_.back(), down_ns))
      << "no write acknowledged by the two others while node " << victim << " was down:\n"
      << Outputs();
  if (start_full) {
    std::cerr << ", started full";
    // What its start writes may fit the pages its files already hold, and
    // a start that drops old log files makes room: then it comes up, and a
    // load's writes end it unless the room holds them.
    const bool ready = server->Start();
    if (ready) {
      std::cerr << " (ready)";
      auto load = StartClient("r" + std::to_string(round) + "f", false, 3000);
      ASSERT_NE(load, nullptr);
      WaitClient(load.get());
    }
    const bool ended_full = server->WaitForExit(seconds(ready ? 5 : 30));
    if (!ended_full) server->Kill();
    if (ready && !ended_full) {
      std::cerr << ", ran on";
    } else {
      EXPECT_TRUE(ended_full) << "a member started on a full disk still runs:\n" << server->output();
      EXPECT_TRUE(NamesFileAndError(server->run_output(), disk->dir() + "/", "No space left on device"))
          << "no line names the file and the error:\n" << server->output();
    }
  }
  disk->Free();
  std::cerr << ", freed and restarted\n";
  ASSERT_TRUE(server->Start()) << server->output();
}

std::unique_ptr<PeerProcess> ClusterRun::StartLoad(std::vector<std::string> flags) {
  std::vector<std::string> argv = options_.client_command_prefix;
  argv.insert(argv.end(), {ProgramPath("zentor_load"), "--testing_read_node_config_from_path=" + client_config_,
                           "--minloglevel=2"});
  argv.insert(argv.end(), client_flags_.begin(), client_flags_.end());
  argv.insert(argv.end(), flags.begin(), flags.end());
  std::string why;
  auto p = PeerProcess::Start(argv, options_.server_env, &why);
  EXPECT_NE(p, nullptr) << why;
  return p;
}

std::unique_ptr<PeerProcess> ClusterRun::StartClient(const std::string& id, bool final_pass, int load_msecs) {
  const std::string history = dir_.Path(id + ".hist");
  histories_.push_back(history);
  auto entry = servers_.begin();
  std::advance(entry, std::uniform_int_distribution<size_t>(0, servers_.size() - 1)(rng_));
  LoadClient c;
  c.endpoint = Endpoint(entry->first);
  c.id = id;
  c.history = history;
  c.seed = rng_();
  c.keys = kKeys;
  c.load_msecs = load_msecs > 0 ? load_msecs : kLoadMsecs;
  c.op_timeout_ms = 8000;
  c.session_timeout_secs = 40;
  c.final_pass = final_pass;
  const std::vector<std::string> flags = LoadClientFlags(c);
  return StartLoad(flags);
}

int ClusterRun::WaitProcess(PeerProcess* p, milliseconds limit) {
  const auto end = Clock::now() + limit;
  int status = -1;
  while (!p->Wait(milliseconds(100), &status)) {
    PumpAll(milliseconds(100));
    if (Clock::now() > end) return -1;
  }
  return status;
}

// A client ends by itself: its load has a fixed length and every call a
// time-out. 0: closed its session; 3: lost it (its history ends with a
// close line).
void ClusterRun::WaitClient(PeerProcess* client) {
  const int status = WaitProcess(client, milliseconds(90000));
  ASSERT_NE(status, -1) << "client did not end:\n" << client->output();
  ASSERT_TRUE(WIFEXITED(status)) << client->output();
  EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)
      << "exit " << WEXITSTATUS(status) << "\n"
      << client->output() << Outputs();
}

void ClusterRun::PumpAll(milliseconds total) {
  const auto end = Clock::now() + total;
  do {
    for (auto& [id, server] : servers_) server->Pump(milliseconds(20));
    for (auto& stray : strays_) stray->Pump(milliseconds(20));
  } while (Clock::now() < end);
}

ServerProcess* ClusterRun::StartStray(int64_t node_id, const std::string& address) {
  ServerProcess::Options o;
  o.binary = ProgramPath("zentor_server_tracked");
  o.dir = dir_.Path("stray" + std::to_string(strays_.size()));
  o.port = port_;
  o.grpc_port = grpc_port_;
  o.bind = address;
  o.node_id = node_id;
  o.extra_flags = kGroupFlags;
  o.extra_flags.insert(o.extra_flags.end(), options_.server_flags.begin(), options_.server_flags.end());
  if (options_.endpoint_files) {
    o.extra_flags.push_back("--zeroconf_use_in_memory_impl");
    WriteClusterFiles(o.dir, options_.addresses, port_);
  }
  o.env = options_.server_env;
  if (certs_) {
    InstallCredentials(o.dir);
    o.extra_flags.push_back("--zentor_grpc_credentials_dir=" + o.dir);
  }
  strays_.push_back(std::make_unique<ServerProcess>(o));
  ServerProcess* stray = strays_.back().get();
  if (!stray->Start()) {
    ADD_FAILURE() << "the stray server did not start:\n" << stray->output();
    return nullptr;
  }
  return stray;
}

// The member whose own status page says it is the master; -1 when none
// does. (A member's "/lookup_master" may still name a master that is gone.)
int64_t ClusterRun::MasterNode(std::string* page) {
  for (auto& [id, server] : servers_) {
    if (!server->running()) continue;
    CurlReply reply = Curl("GET", "http://" + Endpoint(id) + "/", "", options_.client_command_prefix);
    if (reply.code != 200 || reply.body.find("Zentor Master") == std::string::npos) continue;
    if (page) *page = std::move(reply.body);
    return id;
  }
  return -1;
}

void ClusterRun::WaitForMaster(milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (MasterNode() < 0) {
    ASSERT_LT(Clock::now(), end) << "no master:\n" << Outputs();
    PumpAll(milliseconds(300));
  }
}

// Members of the master's Paxos view, from its status page; 0 without a
// master.
int ClusterRun::ViewSize() {
  std::string page;
  if (MasterNode(&page) < 0) return 0;
  std::smatch m;
  // The row's label and value cells are on lines of their own.
  static const std::regex view("Paxos View[\\s\\S]*?\\[([^\\]]*)\\]");
  if (!std::regex_search(page, m, view)) return 0;
  const std::string members = m[1];
  int n = 0;
  static const std::regex member("(spare )?\\d+");
  for (auto it = std::sregex_iterator(members.begin(), members.end(), member); it != std::sregex_iterator(); ++it) {
    if (!(*it)[1].matched) ++n;
  }
  return n;
}

void ClusterRun::FinalCheck() {
  auto final_client = StartClient("final", true);
  ASSERT_NE(final_client, nullptr);
  WaitClient(final_client.get());
  const HistoryVerdict verdict = CheckHistories(histories_);
  EXPECT_TRUE(verdict.holds) << verdict.output;
  // A run whose clients never got through is no evidence.
  if (verdict.holds) {
    EXPECT_GT(verdict.events, 200) << verdict.output;
  }
  const size_t at = verdict.output.rfind("history");
  std::cerr << (at == std::string::npos ? verdict.output : verdict.output.substr(at));
}

void ClusterRun::Finish() {
  if (!options_.keep_dir.empty() && ::testing::Test::HasFailure()) {
    const std::string& keep = options_.keep_dir;
    std::filesystem::create_directories(keep);
    for (const std::string& h : histories_) {
      if (std::filesystem::exists(h)) {
        std::filesystem::copy(h, keep, std::filesystem::copy_options::overwrite_existing);
      }
    }
    for (auto& [id, server] : servers_) {
      std::ofstream(keep + "/server" + std::to_string(id) + ".out") << server->output();
    }
    std::cerr << "histories and server output copied to " << keep << "\n";
  }
  for (auto& [id, server] : servers_) {
    if (server->running()) server->Stop();
  }
}

std::string ClusterRun::Outputs() const {
  std::string all;
  for (const auto& [id, server] : servers_) {
    const std::string out = server->output();
    all += "--- node " + std::to_string(id) + ":\n" + out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  }
  return all;
}

}  // namespace tarvex::zentor::server::testing
