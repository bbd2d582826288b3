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

namespace tarvex::zentor::server::testing {

namespace {
const std::regex& NeverMatches() {
  static const std::regex never("\\x01\\x02never");
  return never;
}
}  // namespace

CurlReply Curl(const std::string& method, const std::string& url, const std::string& from) {
  std::vector<std::string> argv = {"curl", "-s", "--max-time", "10", "-w", "\n%{http_code}"};
  if (!from.empty()) argv.insert(argv.end(), {"--interface", from});
  if (method == "POST") argv.insert(argv.end(), {"-X", "POST", "--data-binary", ""});
  argv.push_back(url);
  std::string why;
  auto p = PeerProcess::Start(argv, {}, &why);
  CurlReply r;
  if (!p) {
    r.body = why;
    return r;
  }
  p->WaitForLine(NeverMatches(), std::chrono::seconds(15));
  p->Wait(std::chrono::seconds(2));
  const std::string& out = p->output();
  const size_t nl = out.rfind('\n');
  if (nl == std::string::npos) return r;
  r.body = out.substr(0, nl);
  r.code = std::atoi(out.c_str() + nl + 1);
  return r;
}

std::string ProgramPath(const std::string& name) {
  if (const char* build = getenv("TARVEX_BUILD_DIR")) return std::string(build) + "/bin/" + name;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, n) : std::string();
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/bin/" + name;
}

ServerProcess::ServerProcess(Options options)
    : options_(std::move(options)), log_dir_(options_.dir + "/zentor") {
  mkdir(options_.dir.c_str(), 0755);
  std::ofstream(options_.dir + "/node_config.txt")
      << "zentor_port: " << options_.port << "\ndata_dirpath: \"" << options_.dir << "\"\n";
}

ServerProcess::~ServerProcess() = default;

bool ServerProcess::Start() {
  Reap();
  std::vector<std::string> argv = {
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
  };
  argv.insert(argv.end(), options_.extra_flags.begin(), options_.extra_flags.end());
  std::string why;
  process_ = PeerProcess::Start(argv, {}, &why);
  if (!process_) {
    earlier_output_ += "cannot start " + options_.binary + ": " + why + "\n";
    return false;
  }
  scanned_ = 0;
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
  Scan();
  Reap();
}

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

int ServerProcess::CutUnsynced(bool torn, std::mt19937_64* rng) {
  // Only the log's own files ("wal_...", "tmp_wal_..."): the others of the
  // directory (constituent id, caches) are written whole, synced and
  // renamed into place, which the extents do not follow.
  namespace fs = std::filesystem;
  const fs::path aside = options_.dir + "/not_the_log";
  fs::create_directories(aside);
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(log_dir_)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("wal_", 0) == 0 || name.rfind("tmp_wal_", 0) == 0) continue;
    fs::rename(entry.path(), aside / name);
    moved.push_back(name);
  }
  const int changed = extents_.CutUnsynced(log_dir_, torn, rng);
  for (const std::string& name : moved) fs::rename(aside / name, fs::path(log_dir_) / name);
  return changed;
}

std::string ServerProcess::output() const {
  std::string all = earlier_output_ + (process_ ? process_->output() : std::string());
  constexpr size_t kTail = 20000;
  return all.size() > kTail ? all.substr(all.size() - kTail) : all;
}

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

}  // namespace tarvex::zentor::server::testing
