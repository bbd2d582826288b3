/*
 * Runs the server as a child process on one data directory, and offers the smaller helpers that
 * process-level tests need around it. During a run each finished line of the child's output goes
 * through Scan to the extent tracker, which CutUnsynced later uses to trim the log. When a run
 * ends, its output is appended to earlier_output_ and the process handle is dropped, so a null
 * process_ means that nothing is held. Scanning has to come before that drop. The history checker
 * and curl are launched and read through the same process class.
 */
#include "zentor/server/testing/server_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <utility>

#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include "configs/cluster_config.pb.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/transport_endpoint.h"
#include "zentor/server/address_manager/address_manager.h"

namespace tarvex::zentor::server::testing {

namespace {
// Given to WaitForLine when the aim is to read output for a while and not to find a line. A line
// would need the bytes 0x01 and 0x02 right before "never" to match.
const std::regex& NeverMatches() {
  static const std::regex never("\\x01\\x02never");
  return never;
}
}  // namespace

std::string ProgramPath(const std::string& name) {
  if (const char* build = getenv("TARVEX_BUILD_DIR")) return std::string(build) + "/bin/" + name;
  char self[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length. Two
  // path parts are then cut: /b/tests/x_test becomes /b/tests, then /b, and the result is
  // /b/bin/<name>.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, n) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/bin/" + name;
}

ServerProcess::ServerProcess(Options options)
    : options_(std::move(options)), log_dir_(options_.dir + "/zentor") {
  // Makes the last path component only, so the parent must exist already. The configuration is
  // written once here, and the stream closes when the constructor ends, so every Start finds the
  // complete file.
  mkdir(options_.dir.c_str(), 0755);
  std::ofstream config(options_.dir + "/node_config.txt");
  config << "zentor_port: " << options_.port << "\ndata_dirpath: \"" << options_.dir << "\"\n";
  if (options_.grpc_port != 0) config << "zentor_grpc_port: " << options_.grpc_port << "\n";
}

ServerProcess::~ServerProcess() = default;

bool ServerProcess::Start() {
  // A process still held from an earlier run is collected first, so that its output lies before
  // the run_start_ taken below.
  Reap();
  std::vector<std::string> argv = options_.command_prefix;
  argv.insert(argv.end(), {
      options_.binary,
      "--testing_read_node_config_from_path=" + options_.dir + "/node_config.txt",
      "--zentor_node_id=" + std::to_string(options_.node_id),
      "--zentor_cluster_id=" + std::to_string(options_.cluster_id),
      "--zentor_data_dir=" + log_dir_,
      "--connection_multiplexer_bind_address=" + options_.bind,
      "--sunrpc_server_bind_address=" + options_.bind,
      "--http_server_bind_address=" + options_.bind,
      "--allow_program_multiple_instances",
      "--zentor_in_test_mode",
      "--minloglevel=1",
  });
  argv.insert(argv.end(), options_.extra_flags.begin(), options_.extra_flags.end());
  // Taken before the launch, so run_output() also shows the "cannot start" text when the launch
  // fails.
  run_start_ = earlier_output_.size();
  // starts_ counts attempts, so a first attempt that fails to launch uses up the first-start flags
  // too.
  if (starts_++ == 0) argv.insert(argv.end(), options_.first_start_flags.begin(), options_.first_start_flags.end());
  std::string why;
  process_ = PeerProcess::Start(argv, options_.env, &why);
  if (!process_) {
    earlier_output_ += "cannot start " + options_.binary + ": " + why + "\n";
    return false;
  }
  // scanned_ is an offset into the output of the current process alone, which begins empty with
  // each launch.
  scanned_ = 0;
  // When the ready line does not come, the process stays held although the result is false: the
  // caller can still read its output, kill it or wait for its exit.
  const bool ready = process_->WaitForLine(std::regex("^zentor_server ready on "), std::chrono::seconds(20));
  Scan();
  return ready;
}

void ServerProcess::Pump(std::chrono::milliseconds duration) {
  if (!process_) return;
  process_->WaitForLine(NeverMatches(), duration);
  Scan();
}

void ServerProcess::Kill() {
  if (!process_) return;
  process_->Signal(SIGKILL);
  // Everything it wrote before it died is still in the pipe.
  process_->WaitForLine(NeverMatches(), std::chrono::seconds(5));
  // Scan reads from process_, which Reap drops. Lines left unscanned here would be unknown to the
  // extent tracker when CutUnsynced runs.
  Scan();
  Reap();
}

void ServerProcess::Pause(bool paused) {
  if (process_) process_->Signal(paused ? SIGSTOP : SIGCONT);
}

// Alternates short waits for the exit with short reads, so that a server which prints a lot on its
// way out does not block on a full pipe. The limit is checked after each round, so even a zero
// limit gives one round. On a time-out the process stays held; with no process the answer is true
// at once.
bool ServerProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (!process_) return true;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!process_->Wait(std::chrono::milliseconds(50))) {
    process_->WaitForLine(NeverMatches(), std::chrono::milliseconds(50));
    Scan();
    if (std::chrono::steady_clock::now() > end) return false;
  }
  // The process has ended, but its last lines may still be in the pipe.
  process_->WaitForLine(NeverMatches(), std::chrono::milliseconds(200));
  Scan();
  earlier_output_ += process_->output();
  process_.reset();
  return true;
}

// The process is given up whatever the outcome, so running() is false afterwards and a second call
// returns false. An end by a signal is not a clean stop, since WIFEXITED is then false.
bool ServerProcess::Stop() {
  if (!process_) return false;
  process_->Signal(SIGTERM);
  process_->WaitForLine(NeverMatches(), std::chrono::seconds(10));
  Scan();
  int status = -1;
  const bool exited = process_->Wait(std::chrono::seconds(1), &status);
  earlier_output_ += process_->output();
  process_.reset();
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Call this after Kill, when nothing writes to the directory and all output has been scanned. The
// log directory must exist, or the directory iterator throws. The result is the sum of what the
// extent tracker returns for each directory that holds log files.
int ServerProcess::CutUnsynced(bool torn, std::mt19937_64* rng) {
  // Only the log's own files ("wal_...", "tmp_wal_..."): the others (the
  // constituent id, caches, view info) are written whole, synced and renamed
  // into place, which the extents do not follow.
  namespace fs = std::filesystem;
  auto is_log = [](const std::string& name) { return name.rfind("wal_", 0) == 0 || name.rfind("tmp_wal_", 0) == 0; };
  // The directories are listed before any file is moved, so the renames below do not disturb the
  // recursive walk.
  std::vector<fs::path> dirs = {log_dir_};
  for (const auto& entry : fs::recursive_directory_iterator(log_dir_)) {
    if (entry.is_directory()) dirs.push_back(entry.path());
  }
  const fs::path aside = options_.dir + "/not_the_log";
  int changed = 0;
  for (const fs::path& dir : dirs) {
    if (dir.string().rfind(aside.string(), 0) == 0) continue;
    bool has_log = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      has_log = has_log || (entry.is_regular_file() && is_log(entry.path().filename().string()));
    }
    if (!has_log) continue;
    fs::create_directories(aside);
    std::vector<std::string> moved;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || is_log(name)) continue;
      // Moved out of the way because the tracker is handed a whole directory, not a list of files.
      fs::rename(entry.path(), aside / name);
      moved.push_back(name);
    }
    changed += extents_.CutUnsynced(dir.string(), torn, rng);
    // Putting the files back before the next directory leaves the side directory empty, so equal
    // names in two log directories cannot overwrite each other.
    for (const std::string& name : moved) fs::rename(aside / name, dir / name);
  }
  return changed;
}

// Cut by bytes, so the first line may be partial: of 25000 bytes the last 20000 are returned, from
// offset 5000.
std::string ServerProcess::output() const {
  std::string all = earlier_output_ + (process_ ? process_->output() : std::string());
  constexpr size_t kTail = 20000;
  return all.size() > kTail ? all.substr(all.size() - kTail) : all;
}

// Not shortened, unlike output(). run_start_ stays a valid offset because earlier_output_ only
// grows.
std::string ServerProcess::run_output() const {
  return earlier_output_.substr(run_start_) + (process_ ? process_->output() : std::string());
}

// Needs a held process. Only lines ended by a newline are passed on: with "ab\ncd" it notes "ab"
// and sets scanned_ to 3, and "cd" waits for a later call that finds its newline.
void ServerProcess::Scan() {
  const std::string& out = process_->output();
  size_t end;
  while ((end = out.find('\n', scanned_)) != std::string::npos) {
    extents_.Note(out.substr(scanned_, end - scanned_));
    scanned_ = end + 1;
  }
}

void ServerProcess::Reap() {
  if (!process_) return;
  process_->Wait(std::chrono::seconds(5));
  earlier_output_ += process_->output();
  process_.reset();
}

std::vector<std::string> LoadClientFlags(const LoadClient& c) {
  std::vector<std::string> flags = {
      "--zentor_endpt=" + c.endpoint,
      "--load_history=" + c.history,
      "--load_client_id=" + c.id,
      "--load_seed=" + std::to_string(c.seed),
      "--load_keys=" + std::to_string(c.keys),
      "--load_locks=2",
      "--load_op_timeout_ms=" + std::to_string(c.op_timeout_ms),
      "--load_session_timeout_secs=" + std::to_string(c.session_timeout_secs),
      "--minloglevel=2",
  };
  if (c.final_pass) {
    // --load_locks=0 has to come after the --load_locks=2 above, as gflags keeps the last value
    // given.
    flags.insert(flags.end(),
                 {"--load_final_pass", "--load_ops=0", "--load_duration_ms=0", "--load_locks=0", "--load_watches=0"});
  } else {
    flags.insert(flags.end(), {"--load_ops=0", "--load_duration_ms=" + std::to_string(c.load_msecs)});
  }
  return flags;
}

// The histories hold only if the checker ended in time, exited with 0 and printed the matching
// line; otherwise holds stays false and events 0. "history holds: 42 events" gives events 42.
HistoryVerdict CheckHistories(const std::vector<std::string>& histories) {
  std::vector<std::string> argv = {ProgramPath("zentor_history_check")};
  argv.insert(argv.end(), histories.begin(), histories.end());
  HistoryVerdict verdict;
  auto check = PeerProcess::Start(argv, {}, &verdict.output);
  if (!check) return verdict;
  check->WaitForLine(std::regex("^history (holds|VIOLATED)"), std::chrono::seconds(60));
  int status = -1;
  const bool ended = check->Wait(std::chrono::seconds(60), &status);
  verdict.output = check->output();
  std::smatch m;
  static const std::regex holds("history holds: (\\d+) events");
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::regex_search(verdict.output, m, holds)) {
    verdict.holds = true;
    verdict.events = std::stoll(m[1]);
  }
  return verdict;
}

CurlReply Curl(const std::string& method, const std::string& url, const std::string& from,
               const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  // curl writes the status after the body on a line of its own, so the last newline separates them
  // even when the body has several lines: "a\nb\n200" gives body "a\nb" and code 200.
  argv.insert(argv.end(), {"curl", "-s", "--max-time", "10", "-w", "\n%{http_code}"});
  if (!from.empty()) argv.insert(argv.end(), {"--interface", from});
  // The empty data gives the POST an empty body. Any other method name is not passed on, and curl
  // then sends its default GET.
  if (method == "POST") argv.insert(argv.end(), {"-X", "POST", "--data-binary", ""});
  argv.push_back(url);
  std::string why;
  auto p = PeerProcess::Start(argv, {}, &why);
  CurlReply r;
  if (!p) {
    r.body = why;
    return r;
  }
  // Longer than curl's own 10 s limit, so curl normally ends by itself first.
  p->WaitForLine(NeverMatches(), std::chrono::seconds(15));
  p->Wait(std::chrono::seconds(2));
  const std::string& out = p->output();
  const size_t nl = out.rfind('\n');
  if (nl == std::string::npos) return r;
  r.body = out.substr(0, nl);
  r.code = std::atoi(out.c_str() + nl + 1);
  return r;
}

std::string ClusterConfigText(const std::map<int64_t, std::string>& nodes) {
  std::string text = "cluster_id: 1\ncluster_incarnation_id: 1\ntest_mode: true\n";
  // The map is walked in id order, so the same nodes always give the same text.
  for (const auto& [id, ip] : nodes) {
    text += "node_vec { id: " + std::to_string(id) + " ip: \"" + ip + "\" node_incarnation_id: 1 }\n";
  }
  return text;
}

void WriteClusterFiles(const std::string& data_dir, const std::map<int64_t, std::string>& nodes, uint16_t port) {
  const std::string dir = data_dir + "/zentor";
  std::filesystem::create_directories(dir);
  ZentorEndpointProto endpoints;
  for (const auto& [id, ip] : nodes) {
    (*endpoints.mutable_endpoint_map())[id] = net::TcpEndpoint(net::Ip6Address(ip), port).ToString();
  }
  configs::ClusterConfigProto config;
  // Parsing the generated text keeps the binary file and the text form in agreement; an address
  // that breaks the quoting aborts the test here.
  CHECK(google::protobuf::TextFormat::ParseFromString(ClusterConfigText(nodes), &config));
  // Each temporary stream closes at the end of its statement, so both files are complete on
  // return.
  std::ofstream(AddressManager::EndpointFilePath(dir)) << endpoints.SerializeAsString();
  std::ofstream(dir + "/cached_cluster_config.protobin") << config.SerializeAsString();
}

}  // namespace tarvex::zentor::server::testing
