// The seeded load mix of one coordination client: reads, compare-and-set
// writes and deletes over a small key set, exclusive locks held for a while,
// watches, and a final read of every key. After the mix each watched key is
// read once more and the driver waits for its watch to tell of that version. Each call and answer is written as
// one history line (zentor/testing/README.md) with CLOCK_MONOTONIC times, so
// the history checker can judge the run across processes.
//
// The store's versions are shifted by one into the history's (a
// never-written key is version 0 there).
//
// Threads: Run blocks the calling thread; history lines from notifications
// are written under the driver's lock from the target's threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentor/testing/history.h"
#include "zentor/testing/load/load_target.h"

namespace tarvex::zentor::testing {

struct LoadOptions {
  std::string client_id = "c0";
  uint64_t seed = 1;
  int64_t ops = 200;          // operations of the mix; 0: until duration_ms
  int64_t duration_ms = 0;    // with ops 0: run this long
  int keys = 8;               // keys "<prefix>k<i>"
  int locks = 2;              // locks "<prefix>l<i>"; 0: no lock ops
  int watches = 1;            // keys watched from the start
  int value_bytes = 100;
  std::string prefix = "load/";
  int64_t op_timeout_ms = 10000;
  int64_t acquire_timeout_ms = 2000;
  int64_t max_hold_ms = 50;
  bool final_pass = false;  // read every key at the end (after all writers stopped)
  // After the mix, how long a watch may take to tell of the version last
  // read: longer than a session's time-out, so a client whose session is
  // lost ends before it gives up.
  int64_t watch_sync_ms = 45000;
};

struct LoadCounts {
  int64_t ok = 0;
  int64_t refused = 0;
  int64_t unknown = 0;
  int64_t grants = 0;
};

class LoadDriver {
 public:
  // Nanoseconds of a clock shared by every client of a run.
  using Clock = std::function<int64_t()>;
  using Sleep = std::function<void(int64_t ms)>;

  LoadDriver(LoadOptions options, LoadTarget* target, std::ostream* history);
  // Clears the target's callbacks: no notification reaches it afterwards.
  ~LoadDriver();
  // Tests run the mix on their own clock and without real sleeps.
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  void set_sleep(Sleep sleep) { sleep_ = std::move(sleep); }

  // Writes the session's establish line (the caller measured it).
  void RecordEstablish(int64_t call_ns, int64_t answer_ns, bool ok);
  // Writes a close line: every hold of this client ends here.
  void RecordClose(int64_t call_ns);

  // Flushes the history stream.
  void Flush();

  // Runs the mix, then the final pass. Returns the counts.
  LoadCounts Run();

  static int64_t MonotonicNs();
  // The history's digest of a value.
  static std::string Digest(const std::string& value);

 private:
  void Write(const HistoryEvent& e);
  HistoryEvent Event(HistoryOp op, const std::string& name) const;
  void Count(LoadOutcome outcome);
  void DoLookup(const std::string& key, HistoryOp op);
  void DoUpdate(const std::string& key);
  void DoDelete(const std::string& key);
  void DoLock(const std::string& lock);
  // Reads `key` and waits until its watch told of that version or a newer.
  void SyncWatch(const std::string& key);
  int64_t Notified(const std::string& key);
  std::string NextValue();

  LoadOptions options_;
  LoadTarget* target_;
  std::ostream* history_;
  Clock clock_;
  Sleep sleep_;
  std::mutex mu_;  // history_ and counts_
  LoadCounts counts_;
  uint64_t rng_state_;
  int64_t value_seq_ = 0;
  // Last version seen per key (store's numbering); absent: read first.
  std::unordered_map<std::string, int64_t> known_;
  std::unordered_map<std::string, bool> known_has_value_;
  std::vector<std::string> watched_;
  // Highest version (store's numbering) each watch told of; under mu_.
  std::unordered_map<std::string, int64_t> notified_;

  uint64_t Next();
};

}  // namespace tarvex::zentor::testing
