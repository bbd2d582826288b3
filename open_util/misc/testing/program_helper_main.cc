// Runs the program start-up and then one scenario named by the first
// remaining argument; the start-up tests read what it writes.
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/program.h"
#include "open_util/misc/secret_redactor.h"

DEFINE_string(helper_value, "default", "A value the helper prints.");

namespace {

using tarvex::misc::MemTracer;
using tarvex::misc::Program;

// Gives 0 when the file is missing or holds no number, so the first start of a scenario counts as
// start 1.
int ReadCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  in >> n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // The parent's pause between restarts is logged, not slept.
  Program::SetSleepForTesting([](int64_t) {});
  Program::InitParams params;
  params.crash_loop_restart_gap_secs = 10;
  // Only the presence of the variable is tested, so an empty value also sets the gap to 0.
  if (getenv("HELPER_NO_CRASH_LOOP_GAP")) params.crash_loop_restart_gap_secs = 0;
  if (const char* uri = getenv("HELPER_HEALTH_URI")) {
    params.health_check_uri = uri;
    Program::SetHealthCheckIntervalMsecsForTesting(20);
    params.pre_kill_callback = [](int32_t pid, int32_t signo) {
      std::fprintf(stderr, "pre-kill %d %d\n", pid, signo);
    };
  }
  // Init takes the addresses of argc and argv because it may remove arguments, so the mode must be
  // read after it returns.
  Program::Init(&argc, &argv, params);
  const std::string mode = argc > 1 ? argv[1] : "";

  if (mode == "flags") {
    std::printf("helper_value=%s args=%d\n", FLAGS_helper_value.c_str(), argc);
    return 0;
  }
  if (mode == "identity") {
    std::printf("program=%s user=%s logbuflevel=%d logtostderr=%d log_dir=%s\nversion=[%s]\n",
                Program::ProgramName().c_str(), Program::UserName().c_str(), FLAGS_logbuflevel,
                FLAGS_logtostderr ? 1 : 0, FLAGS_log_dir.c_str(), gflags::VersionString());
    return 0;
  }
  if (mode == "hold") {
    // The temporary stream is flushed and closed by the end of this statement, so a reader finds
    // the whole line while the process pauses. The mode needs argv[2].
    std::ofstream(argv[2]) << "ready " << getpid() << std::endl;
    while (true) pause();
  }
  if (mode == "hang") {
    // Ignores SIGABRT so that only SIGKILL ends it; argv[2]: counter file.
    signal(SIGABRT, SIG_IGN);
    const std::string counter = argv[2];
    // The number of this start: a file holding 2 makes it 3. It is written back before the pause,
    // since only a signal ends the process after that.
    const int n = ReadCount(counter) + 1;
    std::ofstream(counter) << n;
    while (true) pause();
  }
  if (mode == "crash") {
    // argv[2]: counter file; argv[3]: how many starts crash.
    const std::string counter = argv[2];
    const int n = ReadCount(counter) + 1;
    struct rlimit core;
    getrlimit(RLIMIT_CORE, &core);
    std::ofstream(counter) << n;
    // Appended, where the counter is overwritten, so the log keeps one line per start with the
    // soft core-size limit in force at that start.
    std::ofstream(counter + ".log", std::ios::app)
        << "start " << n << " core " << core.rlim_cur << std::endl;
    // With argv[3] as 2, starts 1 and 2 abort, and start 3 writes the .done file and stays up.
    if (n <= std::atoi(argv[3])) abort();
    std::ofstream(counter + ".done") << "done" << std::endl;
    while (true) pause();
  }
  if (mode == "fatal") {
    // Each functor prints its own line, so the output shows which ones ran and in what order. The
    // second one registers another while it runs, to show what becomes of a late registration.
    Program::InstallFailureFunctor([] { std::fprintf(stderr, "functor one ran\n"); }, "one");
    static const char* kTwo = "two";
    Program::InstallFailureFunctor([] {
      std::fprintf(stderr, "functor two ran\n");
      Program::InstallFailureFunctor([] { std::fprintf(stderr, "late functor ran\n"); }, "late");
    }, kTwo);
    // Passes the same pointer as the registration before it, not just equal text.
    Program::InstallFailureFunctor([] { std::fprintf(stderr, "duplicate ran\n"); }, kTwo, true);
    LOG(INFO) << "buffered info line";
    LOG(FATAL) << "boom";
  }
  if (mode == "graceful") {
    Program::InstallFailureFunctor([] { std::fprintf(stderr, "functor one ran\n"); }, "one");
    Program::GracefulExit("leaving now");
  }
  if (mode == "user_check") {
    Program::InitParams checked;
    checked.check_effective_user = true;
    checked.self_monitoring_permitted = false;
    // A second Init, now with the user check on; "allowed" is printed only if it returns.
    Program::Init(&argc, &argv, checked);
    std::printf("allowed\n");
    return 0;
  }
  if (mode == "exception") {
    Program::InstallFailureFunctor([] { std::fprintf(stderr, "functor one ran\n"); }, "one");
    // Nothing in main catches this, so the process ends through std::terminate.
    throw std::runtime_error("bad thing");
  }
  if (mode == "trace_dump") {
    // An operation given a password traces its request; the failure dump
    // must not show the password.
    const std::string secret = "hunter2-very-secret";
    // Registered before the first Print, so the value is already known whenever the trace text is
    // rendered.
    tarvex::misc::SecretRedactor::Add(secret);
    MemTracer::DumpTracesOnFailure();
    auto done = MemTracer::CreatePtr("helper_ops");
    done->Start("LoginOp");
    done->Print(0, "login with password " + secret);
    done->Finish(false);
    // Left unfinished, so the process dies with one finished and one active trace for the dump to
    // show.
    auto active = MemTracer::CreatePtr("helper_ops");
    active->Start("WaitOp");
    active->Print(0, "still waiting for " + secret);
    LOG(FATAL) << "dumping";
  }
  // Reached for a missing or unknown mode, or when a call meant to end the process returns.
  return 2;
}
