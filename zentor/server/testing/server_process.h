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

// One HTTP request with curl (10 s at most): its status code (-1 when curl
// got none) and body. A POST sends an empty body; `from`, when set, is the
// local address to send from.
struct CurlReply {
  int code = -1;
  std::string body;
};
CurlReply Curl(const std::string& method, const std::string& url, const std::string& from = "");

class ServerProcess {
 public:
  struct Options {
    std::string binary;    // zentor_server or zentor_server_tracked
    std::string dir;       // node data directory; the log is in dir/zentor
    uint16_t port = 0;     // zentor_port (SunRPC and HTTP)
    std::string bind = "::1";
    int64_t node_id = 1;
    int64_t cluster_id = 1;
    std::vector<std::string> extra_flags;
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
  // Cuts the log's files ("wal_*") back to what the killed server synced;
  // the directory's other files stay as they are.
  int CutUnsynced(bool torn, std::mt19937_64* rng);

  uint16_t port() const { return options_.port; }
  const std::string& log_dir() const { return log_dir_; }
  // The tail of everything the server printed, over all its runs.
  std::string output() const;

 private:
  void Scan();
  void Reap();

  const Options options_;
  const std::string log_dir_;
  std::unique_ptr<PeerProcess> process_;
  size_t scanned_ = 0;
  std::string earlier_output_;
  storage::testing::DurableExtents extents_;
};

}  // namespace tarvex::zentor::server::testing
