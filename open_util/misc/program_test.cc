/*
 * Checks start-up, failure handling and self-monitoring from the outside, since most of these
 * paths end or restart a process. A test spawns a helper binary with chosen flags and environment,
 * then judges it by its wait status, its captured output and the files it leaves. Long-running
 * helpers are watched by polling for marker files or log text, and are killed before the test's
 * directory is removed. The restart state test is the exception: it calls the API in its own
 * process and has to restore the log directory flag it changes.
 */
#include "open_util/misc/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

namespace tarvex::misc {
namespace {

namespace fs = std::filesystem;

// Resolved from the running executable rather than the working directory, so the test can be
// started from anywhere. It needs Linux's /proc, and the build has to place the helper next to the
// test binary.
std::string HelperPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "open_util_misc_program_helper")
      .string();
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string ReadFile(const std::string& path) {
  // A file that does not exist yet reads as an empty string, which lets polling predicates call
  // this before the helper has written anything.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A helper process with its standard error going to a file.
struct Child {
  // -1 means there is no process to reap; Spawn sets the pid and Wait resets it.
  pid_t pid = -1;
  std::string err_path;
  std::string out_path;

  std::string Err() const { return ReadFile(err_path); }
  std::string Out() const { return ReadFile(out_path); }
  // Waits for the exit; returns the wait status.
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    // Once reaped, the pid may be reused by the system, so it is forgotten here to keep a later
    // Kill from hitting a stranger.
    pid = -1;
    return status;
  }
  void Kill() {
    // The check makes repeated calls harmless and is essential: kill with -1 would signal every
    // process this user may signal, and with 0 the whole process group.
    if (pid > 0) {
      kill(pid, SIGKILL);
      // SIGKILL alone would leave a zombie; waiting also ensures that the process is gone when
      // Kill returns.
      Wait();
    }
  }
  // Covers the early return of a failed ASSERT_, which would otherwise leave the helper running
  // after the test.
  ~Child() { Kill(); }
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name together keep test processes running in parallel out of each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("program_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that happened to have the same pid, as stale marker
    // files would satisfy the polls at once.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Fills in a caller-owned Child rather than returning one, because ASSERT_GE can only be used in
  // a function returning void.
  void Spawn(Child* c, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}) {
    // Only the first use increments the counter, so both files of one helper share a number: err1
    // with out1, then err2 with out2. A test can therefore spawn several helpers without mixing
    // their output.
    static int n = 0;
    c->err_path = (dir_ / ("err" + std::to_string(++n))).string();
    c->out_path = (dir_ / ("out" + std::to_string(n))).string();
    c->pid = fork();
    ASSERT_GE(c->pid, 0);
    if (c->pid == 0) {
      int err = open(c->err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int out = open(c->out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Redirecting before execv works because descriptors 1 and 2 stay open in the new program.
      dup2(err, 2);
      dup2(out, 1);
      // An entry without '=' removes the variable under glibc, which is how the cases unset USER
      // or LOGNAME. putenv keeps the pointer instead of copying the text, hence the strdup.
      for (const auto& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> argv;
      // argv holds a pointer into this string, so it has to stay alive and unchanged until execv.
      std::string path = HelperPath();
      argv.push_back(path.data());
      for (const auto& a : args) argv.push_back(strdup(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      // Reached only if execv failed. _exit skips the atexit handlers and stdio buffers copied
      // from the test process, and 127 is the shell's status for a command that was not found.
      _exit(127);
    }
  }

  // Polls (1 ms steps, at most 20 s) until 'pred' holds.
  template <typename Pred>
  static bool Eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, so that a condition that came true during the final sleep still counts.
    return pred();
  }

  fs::path dir_;
};

TEST_F(ProgramTest, FlagsFromEnvironmentAndCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string expected;
  };
  // The expected count includes the program name but not parsed flags: "flags x" gives 3, while
  // "--helper_value=cmdline flags" gives 2. The third case sets the value in both places to show
  // that the command line wins over the environment.
  const std::vector<Case> cases = {
      {{"flags", "x"}, {}, "helper_value=default args=3"},
      {{"flags"}, {"GFLAGS_TRYFROMENV=helper_value", "FLAGS_helper_value=envvalue"},
       "helper_value=envvalue args=2"},
      {{"--helper_value=cmdline", "flags"},
       {"GFLAGS_TRYFROMENV=helper_value", "FLAGS_helper_value=envvalue"},
       "helper_value=cmdline args=2"},
      // Named but absent from the environment: the default stays.
      {{"flags"}, {"GFLAGS_TRYFROMENV=helper_value"}, "helper_value=default args=2"},
  };
  for (const auto& c : cases) {
    Child child;
    Spawn(&child, c.args, c.env);
    // The output is read only after the exit, when the file is complete.
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.Err();
    EXPECT_EQ(child.Out(), c.expected + "\n") << child.Err();
  }
}

TEST_F(ProgramTest, IdentityVersionTextAndLoggingSettings) {
  struct passwd* pw = getpwuid(geteuid());
  // getpwuid returns null for a user id without a passwd entry, as can happen in containers.
  ASSERT_NE(pw, nullptr);
  const std::string me = pw->pw_name;
  // The name is 29 characters long, so the second line of the expected version text begins with 29
  // + 8 = 37 spaces.
  const std::string program = "open_util_misc_program_helper";
  // Empty version texts: a line feed, the padding, and the label alone.
  const std::string version = "version=[\n" + std::string(program.size() + 8, ' ') + " last-commit-time ]\n";
  const std::string logs = (dir_ / "logs").string();
  fs::create_directories(logs);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string line;
  };
  // Entries without '=' unset a variable that the test's own environment may carry, so each
  // fallback is really reached. Naming a log directory also flips logtostderr from 1 to 0.
  const std::vector<Case> cases = {
      {"USER first", {"identity"}, {"USER=alice", "LOGNAME=bob", "GLOG_DIRECTORY"},
       "user=alice logbuflevel=2 logtostderr=1 log_dir="},
      {"then LOGNAME", {"identity"}, {"USER", "LOGNAME=bob", "GLOG_DIRECTORY"},
       "user=bob logbuflevel=2 logtostderr=1 log_dir="},
      {"then the effective user", {"identity"}, {"USER", "LOGNAME", "GLOG_DIRECTORY"},
       "user=" + me + " logbuflevel=2 logtostderr=1 log_dir="},
      {"a given logbuflevel is kept", {"--logbuflevel=0", "identity"}, {"USER=alice", "GLOG_DIRECTORY"},
       "user=alice logbuflevel=0 logtostderr=1 log_dir="},
      {"GLOG_DIRECTORY names the log directory", {"identity"}, {"USER=alice", "GLOG_DIRECTORY=" + logs},
       "user=alice logbuflevel=2 logtostderr=0 log_dir=" + logs},
  };
  for (const auto& c : cases) {
    // Adds the case's description to failure messages, which would otherwise all point at the same
    // lines of the loop.
    SCOPED_TRACE(c.what);
    Child child;
    Spawn(&child, c.args, c.env);
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.Err();
    EXPECT_EQ(child.Out(), "program=" + program + " " + c.line + "\n" + version) << child.Err();
  }
}

TEST_F(ProgramTest, SecondInstanceWaitsForTheLock) {
  const std::string ready = (dir_ / "ready1").string();
  // The 5 ms retry makes the blocked instance repeat its message quickly enough for the poll
  // below.
  const std::vector<std::string> flags = {"--self_monitoring_enabled",
                                          "--program_instance_lock_retry_msecs=5"};
  Child first;
  auto args = flags;
  args.insert(args.end(), {"hold", ready});
  Spawn(&first, args);
  // The second helper may start only after this marker exists; otherwise it could win the lock and
  // the roles would be swapped.
  ASSERT_TRUE(Eventually([&] { return fs::exists(ready); })) << first.Err();

  const std::string ready2 = (dir_ / "ready2").string();
  Child second;
  args = flags;
  args.insert(args.end(), {"hold", ready2});
  Spawn(&second, args);
  const char* kLine =
      "Another instance of this program is already running. Retrying after 15 seconds.";
  // Two copies of the line are required, since one would show only a failed attempt and not that
  // the program tries again.
  ASSERT_TRUE(Eventually([&] {
    const std::string err = second.Err();
    const size_t first_at = err.find(kLine);
    return first_at != std::string::npos && err.find(kLine, first_at + 1) != std::string::npos;
  })) << second.Err();
  // The missing marker shows that the second instance is still held back and has not gone on after
  // its message.
  EXPECT_FALSE(fs::exists(ready2));

  // Once the first instance is gone the second one runs.
  first.Kill();
  // The first instance died by SIGKILL and could run no cleanup, so this also shows that the lock
  // does not outlive its holder.
  ASSERT_TRUE(Eventually([&] { return fs::exists(ready2); })) << second.Err();
  second.Kill();
}

TEST_F(ProgramTest, FatalLineRunsFunctorsOnceInOrderAndFlushesLogs) {
  Child child;
  // Sends the log to files in the test directory, where the buffered lines and the file
  // permissions can be checked.
  Spawn(&child, {"--log_dir=" + dir_.string(), "--logtostderr=false", "fatal"});
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string err = child.Err();
  const size_t one = err.find("functor one ran");
  const size_t two = err.find("functor two ran");
  ASSERT_NE(one, std::string::npos) << err;
  ASSERT_NE(two, std::string::npos) << err;
  // Offsets in the captured text stand for time: the functor installed first has to print first.
  EXPECT_LT(one, two);
  EXPECT_EQ(err.find("duplicate ran"), std::string::npos);
  EXPECT_EQ(err.find("late functor ran"), std::string::npos);

  // The buffered information lines reached the log file before the abort.
  std::string info;
  for (const auto& e : fs::directory_iterator(dir_)) {
    // The dot after INFO matters: glog's convenience symlink ends in ".INFO", so it is skipped and
    // the same log is not read twice.
    if (e.path().filename().string().find(".INFO.") != std::string::npos) {
      info += ReadFile(e.path().string());
    }
  }
  EXPECT_NE(info.find("buffered info line"), std::string::npos) << info;
  // Log files are not for other users.
  for (const auto& e : fs::directory_iterator(dir_)) {
    // Symlinks are skipped because fs::status would report the target's mode; the ".log." test
    // leaves out the captured err and out files.
    if (e.is_symlink() || e.path().filename().string().find(".log.") == std::string::npos) continue;
    // The expected mode is exactly 0640: the owner reads and writes, the group reads, others get
    // nothing.
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << e.path();
  }
  EXPECT_NE(info.find("boom"), std::string::npos);
  // The count of 2 confirms that neither the duplicate nor the late functor was added to the list.
  EXPECT_NE(info.find("Running 2 failure functors"), std::string::npos);
  EXPECT_NE(info.find("Running failure functor one"), std::string::npos);
  EXPECT_NE(info.find("************* Finished calling all failure functors. Calling abort()..."),
            std::string::npos);
}

TEST_F(ProgramTest, GracefulExitRunsNoFunctor) {
  Child child;
  Spawn(&child, {"graceful"});
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  // SIGKILL tells this exit apart from the fatal path, which ends in SIGABRT after running the
  // functors.
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  const std::string err = child.Err();
  EXPECT_GE(CountOf(err, "leaving now"), 2) << err;  // the log line and the stamped line
  EXPECT_EQ(err.find("functor one ran"), std::string::npos);
}

TEST_F(ProgramTest, EffectiveUserCheck) {
  Child child;
  Spawn(&child, {"user_check"});
  const int status = child.Wait();
  const char* user = getenv("USER");
  const bool root = geteuid() == 0;
  // What is expected depends on who runs the test: root passes the check, and a user whose USER
  // does not begin with "tarvex" is turned away. For a non-root user with that prefix nothing is
  // asserted.
  if (root) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.Err();
  } else if (!user || std::string(user).rfind("tarvex", 0) != 0) {
    EXPECT_TRUE(WIFSIGNALED(status)) << child.Err();
    EXPECT_NE(child.Err().find("Program cannot be run with effective user: "), std::string::npos);
  }
}

TEST_F(ProgramTest, UncaughtExceptionBecomesFatalLine) {
  Child child;
  Spawn(&child, {"exception"});
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string err = child.Err();
  // The exception's own text has to survive into the fatal line, and the functor output checked
  // next shows that an uncaught exception takes the same route as a fatal log.
  EXPECT_NE(err.find("Unhandled exception: bad thing"), std::string::npos) << err;
  EXPECT_NE(err.find("functor one ran"), std::string::npos);
}

TEST_F(ProgramTest, ParentRestartsCrashingChildWithPacing) {
  const std::string counter = (dir_ / "count").string();
  Child parent;
  // The unusual gap of 7 ms makes the normal pauses easy to recognise in the log. The final
  // argument is the number of crashes before a child stays up.
  Spawn(&parent, {"--self_monitoring_enabled", "--allow_program_multiple_instances",
                  "--self_monitoring_restart_gap_msecs=7", "crash",
                  counter, "3"});
  ASSERT_TRUE(Eventually([&] { return fs::exists(counter + ".done"); })) << parent.Err();
  // Both files are read before the parent is killed, so the checks work on a snapshot taken while
  // the fourth child was up.
  const std::string err = parent.Err();
  const std::string log = ReadFile(counter + ".log");
  parent.Kill();

  // Three crashes, then a fourth child that stays up.
  EXPECT_NE(log.find("start 4 "), std::string::npos) << log;
  // Gaps: 7 ms after the first two deaths, the crash-loop gap after the third.
  size_t pos = 0;
  int normal = 0;
  while ((pos = err.find("Sleeping 7 ms before restarting the child process(s)...", pos)) !=
         std::string::npos) {
    ++normal;
    ++pos;
  }
  // Three deaths give three pauses: 7 ms, 7 ms, then 10000 ms. A third 7 ms line would mean that
  // the crash loop went unnoticed.
  EXPECT_EQ(normal, 2) << err;
  EXPECT_NE(err.find("Will restart child after(msecs) 10000 as it was detected to be crash "
                     "looping"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Sleeping 10000 ms before restarting"), std::string::npos);
  // Signal 6 is SIGABRT on Linux, the way the helper's fatal errors end.
  EXPECT_NE(err.find("was killed by signal: 6"), std::string::npos);
  // The child after three deaths in a minute may not dump core.
  EXPECT_NE(log.find("start 4 core 0"), std::string::npos) << log;
  EXPECT_NE(err.find("Disabling core dumps because of recent failures."), std::string::npos);
}

TEST_F(ProgramTest, CrashLoopGapZeroKeepsNormalGap) {
  const std::string counter = (dir_ / "count").string();
  Child parent;
  Spawn(&parent,
        {"--self_monitoring_enabled", "--allow_program_multiple_instances",
         "--self_monitoring_restart_gap_msecs=3", "crash", counter,
         "3"},
        {"HELPER_NO_CRASH_LOOP_GAP=1"});
  ASSERT_TRUE(Eventually([&] { return fs::exists(counter + ".done"); })) << parent.Err();
  const std::string err = parent.Err();
  parent.Kill();
  EXPECT_EQ(err.find("crash looping"), std::string::npos) << err;
  // Core dumps are still disabled after repeated deaths even though the long pause is off, so the
  // two reactions to a crash loop do not depend on each other.
  EXPECT_NE(err.find("Disabling core dumps because of recent failures."), std::string::npos);
}

// The child never answers its health page (nothing listens there): after two
// missed pings the parent sends SIGABRT, which the child ignores, then SIGKILL
// once three ping intervals passed since the first kill; a new child follows.
TEST_F(ProgramTest, UnresponsiveChildIsKilledAndRestarted) {
  // This socket serves only to find an unused port; listen is never called on it.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed sin_port asks the kernel to choose a free port, and getsockname then reads back
  // which one it was.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  close(listener);  // a port that refuses connections
  const std::string uri = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/healthz";
  const std::string counter = (dir_ / "count").string();
  Child parent;
  Spawn(&parent,
        {"--self_monitoring_enabled", "--allow_program_multiple_instances",
         "--self_monitoring_restart_gap_msecs=1", "hang", counter},
        {"HELPER_HEALTH_URI=" + uri});
  // A count of 2 means that a second child has started, so the whole cycle of missed pings, both
  // signals and the restart is already in the log.
  ASSERT_TRUE(Eventually([&] { return ReadFile(counter) == "2"; })) << parent.Err();
  const std::string err = parent.Err();
  parent.Kill();
  EXPECT_NE(err.find("Using " + uri + " for health checking."), std::string::npos) << err;
  EXPECT_NE(err.find("Health check request failed. RpcStatus: "), std::string::npos);
  EXPECT_NE(err.find("with signal=6 because it did not respond 2 times."), std::string::npos)
      << err;
  // No miss count is checked here, unlike for signal 6, because the number of further missed pings
  // depends on timing.
  EXPECT_NE(err.find("with signal=9 because it did not respond"), std::string::npos);
  EXPECT_NE(err.find("pre-kill "), std::string::npos);
  // find returns the first occurrence of each, so this proves that the milder signal was tried
  // before SIGKILL.
  EXPECT_LT(err.find("with signal=6"), err.find("with signal=9"));
  EXPECT_NE(err.find("was killed by signal: 9"), std::string::npos);
}

TEST_F(ProgramTest, FailureDumpHidesSecrets) {
  Child child;
  // TEST_OUTPUT_DIR steers the dump files into the directory that is scanned below.
  Spawn(&child, {"trace_dump"}, {"TEST_OUTPUT_DIR=" + dir_.string()});
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string active, finished;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    // Only the dump files are examined; the helper's captured output lies in the same directory.
    if (name.find("_mem_traces.") == std::string::npos) continue;
    ++files;
    const std::string body = ReadFile(e.path().string());
    // Checked for every dump file, including the histogram, whose content is not tested otherwise.
    EXPECT_EQ(body.find("hunter2-very-secret"), std::string::npos) << name << body;
    if (name.find("active_mem_traces") != std::string::npos) active = body;
    if (name.find("finished_mem_traces") != std::string::npos) finished = body;
  }
  EXPECT_EQ(files, 3) << "active, finished and histogram files";
  EXPECT_NE(active.find("WaitOp"), std::string::npos) << active;
  // The words around the secret have to remain, so an empty dump or a dropped message would not
  // pass.
  EXPECT_NE(active.find("still waiting for [hidden]"), std::string::npos) << active;
  EXPECT_NE(finished.find("login with password [hidden]"), std::string::npos) << finished;
  EXPECT_NE(child.Err().find("************* Not dumping trace_id_tracez page."),
            std::string::npos);
}

// Runs without the fixture, in the test process itself, so the recorded pid can be compared with
// getpid().
TEST(RestartStateTest, RecordAndRead) {
  const fs::path dir = fs::temp_directory_path() / ("restart_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The flag is global to the process, so the old value is put back at the end for tests that run
  // later.
  const std::string saved = FLAGS_log_dir;
  FLAGS_log_dir = dir.string();
  auto [reason, text] = Program::ReadLastRestartReason();
  EXPECT_EQ(reason, RestartStateProto::kReasonCleared);
  EXPECT_EQ(text, "");
  Program::RecordRestartReason(RestartStateProto::kReasonOutOfMemory, "rss above limit");
  // Assigns to the two names already bound above, as a second structured binding could not
  // redeclare them in this scope.
  std::tie(reason, text) = Program::ReadLastRestartReason();
  EXPECT_EQ(reason, RestartStateProto::kReasonOutOfMemory);
  EXPECT_EQ(text, "rss above limit");
  const auto state = Program::ReadRestartStateProto(GetRestartStateProtoFilename());
  EXPECT_EQ(state.pid(), getpid());
  EXPECT_EQ(GetRestartStateProtoFilename(),
            dir.string() + "/" + Program::ProgramName() + "_restart_state_0.proto");
  Program::ClearLastRestartReason();
  EXPECT_EQ(Program::ReadLastRestartReason().first, RestartStateProto::kReasonCleared);
  // An unwritable directory: nothing recorded, no crash.
  FLAGS_log_dir = (dir / "missing").string();
  Program::RecordRestartReason(RestartStateProto::kReasonOutOfMemory, "x");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  FLAGS_log_dir = saved;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvex::misc
