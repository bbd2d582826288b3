// A zentor_server process for the process-level tests: written node
// configuration, start and wait for its ready line, SIGKILL and restart on
// the same data directory, and (with the tracked build of the program,
// zentor_server_tracked) the power-loss cut of what it never synced.
//
// Threads: one test thread. The server's output is read only while the test
// calls Start, Pump, Kill or Stop: call Pump while waiting for other things,
// or the pipe fills and the server blocks. No callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "open_util/storage/testing/durable_extents.h"
#include "testing/net/peer_process.h"

namespace tarvex::zentor::server::testing {

using ::tarvex::testing::PeerProcess;

// The build's program of that name: $TARVEX_BUILD_DIR/bin/<name>, else
// beside this test binary's build tree.
std::string ProgramPath(const std::string& name);

class ServerProcess {
 public:
  struct Options {
    std::string binary;    // zentor_server or zentor_server_tracked
    std::string dir;       // node data directory; the log is in dir/zentor
    uint16_t port = 0;     // zentor_port (SunRPC and HTTP)
    uint16_t grpc_port = 0;  // zentor_grpc_port; 0: the node configuration's default
    std::string bind = "::1";
    int64_t node_id = 1;
    int64_t cluster_id = 1;
    std::vector<std::string> extra_flags;
    // Given to the first start only (forming a new cluster).
    std::vector<std::string> first_start_flags;
    // Extra environment entries ("NAME=value") and words run before the
    // program (e.g. "ip netns exec <name>").
    std::vector<std::string> env;
    std::vector<std::string> command_prefix;
  };

  explicit ServerProcess(Options options);
  ~ServerProcess();  // SIGTERM, then SIGKILL (PeerProcess)

  // Starts the program and waits (20 s at most) for its ready line.
  bool Start();
  // Reads the server's output for this long.
  void Pump(std::chrono::milliseconds duration);
  // SIGKILL, then reads what is left of its output and reaps it.
  void Kill();
  // SIGTERM; true when it exited 0 within 10 s.
  bool Stop();
  // SIGSTOP (or SIGCONT): the process stands still, timers and all, as
  // one the machine does not schedule.
  void Pause(bool paused);
  // Cuts the log's files ("wal_*", in the data directory and in every
  // directory below it that holds some) back to what the killed server
  // synced; other files stay as they are.
  int CutUnsynced(bool torn, std::mt19937_64* rng);

  bool running() const { return process_ != nullptr; }
  // True when the process was started and has since ended by itself.
  bool Exited() { return process_ && process_->Wait(std::chrono::milliseconds(0)); }
  // The running server's process id (the program's, also under a command
  // prefix that execs it); -1 when none runs.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Reads its output until it exits by itself (true) or `limit` passes.
  bool WaitForExit(std::chrono::milliseconds limit);
  uint16_t port() const { return options_.port; }
  const std::string& bind() const { return options_.bind; }
  int64_t node_id() const { return options_.node_id; }
  const std::string& log_dir() const { return log_dir_; }
  // The tail of everything the server printed, over all its runs.
  std::string output() const;
  // What its latest run printed (the running one, or the last that ended).
  std::string run_output() const;

 private:
  void Scan();
  void Reap();

  const Options options_;
  const std::string log_dir_;
  std::unique_ptr<PeerProcess> process_;
  int starts_ = 0;
  // Where the latest run's output starts in earlier_output_.
  size_t run_start_ = 0;
  size_t scanned_ = 0;
  std::string earlier_output_;
  storage::testing::DurableExtents extents_;
};

// The flags of one zentor_load client of a process-level test: its mix
// runs for `load_msecs` (or, `final_pass`, it reads every key once), its
// history goes to `history`.
struct LoadClient {
  std::string endpoint;  // --zentor_endpt
  std::string id;
  std::string history;
  uint64_t seed = 1;
  int keys = 6;
  int load_msecs = 2500;
  int op_timeout_ms = 5000;
  int session_timeout_secs = 20;
  bool final_pass = false;
};
std::vector<std::string> LoadClientFlags(const LoadClient& client);

// zentor_history_check's verdict over the histories of a run.
struct HistoryVerdict {
  bool holds = false;
  int64_t events = 0;   // events of a history that holds
  std::string output;   // the checker's output (or why it did not run)
};
HistoryVerdict CheckHistories(const std::vector<std::string>& histories);

// One HTTP request with curl (argv, no shell), from `from` (an address of
// this machine) when set; code -1 when curl gave no status.
struct CurlReply {
  int code = -1;
  std::string body;
};
// `prefix`: words run before curl (e.g. "ip netns exec <name>").
CurlReply Curl(const std::string& method, const std::string& url, const std::string& from = "",
               const std::vector<std::string>& prefix = {});

// The files a new cluster's members and clients start from, in a node's or
// client's data directory (its "zentor" subdirectory): the endpoint map of
// the address manager and the cached cluster configuration the client walks
// to find the master. `nodes`: node id to address; every node on `port`.
void WriteClusterFiles(const std::string& data_dir, const std::map<int64_t, std::string>& nodes, uint16_t port);
// The text-format cluster configuration of those nodes (test mode), as
// zentor_load --load_cluster_config stores it.
std::string ClusterConfigText(const std::map<int64_t, std::string>& nodes);

}  // namespace tarvex::zentor::server::testing
