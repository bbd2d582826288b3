/*
 * Collects timestamped steps from all threads in one process-wide recorder and appends them as
 * text to a file of the process. The first call of any entry point builds the recorder, which
 * reads the directory flag once, so the flag must be set earlier. A mark goes to the tracer if
 * there is one, and into the buffer only if the file is open.
 */
#include "zentor/base/round_trace.h"

#include <glog/logging.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gflags/gflags.h>

DEFINE_string(zentor_round_trace_dir, "",
              "When set, every process appends the times of the coordination round's steps to "
              "<dir>/round_trace.<pid> (the benchmark's --trace timeline).");

namespace tarvex::zentor {

namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Entry {
  int64_t ns;
  const char* step;
  int64_t key;
  int64_t tid;
};

class Recorder {
 public:
  static Recorder* Get() {
    // Never deleted, so the exit hook and threads still marking at exit find it alive.
    static Recorder* const recorder = new Recorder();
    return recorder;
  }

  bool enabled() const { return file_ != nullptr; }

  void Add(const char* step, int64_t key) {
    thread_local const int64_t tid = syscall(SYS_gettid);
    // Taken before the lock, so waiting does not distort the time; entries of different threads
    // may therefore be stored slightly out of order.
    const int64_t now = MonotonicNs();
    std::lock_guard<std::mutex> l(mu_);
    entries_.push_back({now, step, key, tid});
    // Checked only when an entry is added; no timer runs. After a write at 0 ms, an entry at 30 ms
    // stays buffered until a later Add, a Flush or exit.
    if (now - last_write_ns_ > 50'000'000LL || entries_.size() >= 4096) WriteLocked(now);
  }

  void Flush() {
    std::lock_guard<std::mutex> l(mu_);
    WriteLocked(MonotonicNs());
  }

 private:
  Recorder() {
    if (FLAGS_zentor_round_trace_dir.empty()) return;
    const std::string path =
        FLAGS_zentor_round_trace_dir + "/round_trace." + std::to_string(getpid());
    file_ = fopen(path.c_str(), "a");
    if (!file_) {
      PLOG(ERROR) << "Cannot open the round trace " << path;
      return;
    }
    entries_.reserve(4096);
    std::atexit([] { Recorder::Get()->Flush(); });
  }

  void WriteLocked(int64_t now) {
    last_write_ns_ = now;
    if (!file_) return;
    for (const Entry& e : entries_) {
      fprintf(file_, "%" PRId64 " %s %" PRId64 " %" PRId64 "\n", e.ns, e.step, e.key, e.tid);
    }
    entries_.clear();
    fflush(file_);
  }

  std::mutex mu_;
  FILE* file_ = nullptr;
  std::vector<Entry> entries_;
  int64_t last_write_ns_ = 0;
};

}  // namespace

bool RoundTrace::Enabled() { return Recorder::Get()->enabled(); }

void RoundTrace::Mark(const char* step, int64_t key, misc::MemTracer* tracer) {
  if (tracer) tracer->PrintfHelper(true, 0, "%s %ld", step, static_cast<long>(key));
  Recorder* const recorder = Recorder::Get();
  if (recorder->enabled()) recorder->Add(step, key);
}

void RoundTrace::Flush() { Recorder::Get()->Flush(); }

}  // namespace tarvex::zentor
