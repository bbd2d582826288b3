/*
 * Starts a process and keeps it running. Program::Init runs OnceOnlyStep once for flags, logging
 * and limits; with self monitoring on, the caller then becomes a parent that forks, watches and
 * restarts children, and Init returns only in a child. Facts such as recent death times reach a
 * new child through the memory that fork copies. A fatal log entry goes through FailureHandler,
 * which runs the installed functors and aborts. The reason for a restart is stored in a file,
 * where a later process can read it.
 */
#include "open_util/misc/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/malloc_wrapper.h"
#include "open_util/base/program_info.h"
#include "open_util/base/stats.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/metrics_exporter.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/net_interface_info.h"
#include "open_util/thread/module.h"
#include "open_util/thread/spin_lock.h"

DEFINE_bool(program_exception_terminate_handler_enable, true,
            "Flag to enable the terminate handler invoked for uncaught exceptions.");
DEFINE_bool(self_monitoring_enabled, false, "Whether self monitoring is enabled.");
DEFINE_int32(self_monitoring_ping_interval_secs, 10,
             "If the self monitoring relative URI is specified to periodically ping the child "
             "with HTTP GET requests, this specifies the interval after which such requests are "
             "to be sent.");
DEFINE_int32(self_monitoring_http_timeout_secs, 5,
             "Timeout a HTTP GET request sent to the child after this much time.");
DEFINE_int32(self_monitoring_kill_interval_secs, 1,
             "Specifies the interval after which such kill() is retried.");
DEFINE_int32(self_monitoring_http_retries, 1,
             "Number of times to retry the health monitoring HTTP request before restarting the "
             "child.");
DEFINE_bool(self_monitoring_http_client_ignore_connection_errors, true,
            "Sets the corresponding flag for the self monitoring http client. See http_client "
            "for detailed documentation.");
DEFINE_int32(self_monitoring_restart_gap_msecs, 250,
             "Rather than starting the next child immediately after detecting a death, a gap of "
             "this time time will be observed.");
DEFINE_int32(self_monitoring_coredump_threshold, 3,
             "If more than these many child processes are detected to die within 1 minute during "
             "self monitoring, then the next child will not be allowed to dump core.");
DEFINE_bool(program_include_heap_in_coredump, true,
            "Whether to include heap memory in coredumps. When disabled, heap memory is marked "
            "with MADV_DONTDUMP.");
DEFINE_bool(tarvex_release_cluster_check_enabled, true,
            "Make sure that debug binary is not running release cluster. If it is, crash.");
DEFINE_bool(allow_program_multiple_instances, false, "Allow multiple instances of the program.");
DEFINE_bool(self_monitoring_do_not_restart_after_sigsegv, false,
            "If true, the child will not be restarted after a SIGSEGV. This is needed to catch "
            "hard to reproduce issues. Without this flag, logs/cores will get rolled over.");
DEFINE_bool(self_monitoring_do_not_restart_after_child_exit, false,
            "If true, child will not be restarted after an exit. This is used to preserve logs "
            "for issues caught by ASAN. Note that child will be restarted after getting killed "
            "by a signal (as happens when it hits a CHECK failure).");
DEFINE_bool(self_monitoring_new_connection_per_healthcheck_ping, true,
            "When set, this will result in self monitoring parent to use a new TCP connection "
            "for every healthz request. This is more powerful and catches problems where the "
            "program stops accepting new connections due to all the threads being busy.");
DEFINE_int32(program_instance_lock_retry_msecs, 15000,
             "Interval between two attempts to take the single-instance lock.");

namespace tarvex::misc {

namespace {

using thread::SpinLock;

// ---------------------------------------------------------------- failure handler

struct FailureEntry {
  std::function<void()> functor;
  const char* name;
};

// The functors waiting to run at failure, in the order they were installed; lock guards both the
// list and its count.
struct FailureHandlerState {
  SpinLock lock;
  std::list<FailureEntry> functors;
  uint64_t count = 0;
};

// Allocated once and never freed, so functors can be installed during static initialization and a
// failure late in process exit still finds the list.
FailureHandlerState* Handler() {
  static FailureHandlerState* state = new FailureHandlerState();
  return state;
}

// Set in the parent when it signals a silent child. The next child gets the value through fork,
// and the parent clears its own copy just after that fork.
bool raise_unresponsive_child_death_alert = false;

// Stands in as the failure function while the functors run. A second fatal error, in a functor or
// on another thread, waits five seconds so the first failure can finish, then aborts.
__attribute__((noreturn)) void AbortAfterDelay() {  // the type glog's failure hook takes
  WallTime::SleepMsecs(5000);
  LOG(ERROR) << "Calling abort() before the original failure got a chance to "
             << "execute all the installed failure functors";
  google::FlushLogFiles(google::GLOG_INFO);
  abort();
}

// Runs the functors and aborts; reached through ExecuteFailureFunction. Replacing the hook comes
// first, because a fatal log inside a functor would otherwise enter the same call_once again and
// hang.
void FailureFunction() {
  google::InstallFailureFunction(&AbortAfterDelay);
  FailureHandlerState* h = Handler();
  h->lock.ExclusiveAcquire();
  // The list is taken out under the lock and run without it, so a functor may install another
  // functor without deadlocking. One installed that late is not run.
  std::list<FailureEntry> functors = std::move(h->functors);
  h->functors.clear();
  const uint64_t count = h->count;
  h->count = 0;
  h->lock.Release();
  LOG(INFO) << "Running " << count << " failure functors";
  while (!functors.empty()) {
    FailureEntry& e = functors.front();
    LOG(INFO) << "Running failure functor " << (e.name ? e.name : "");
    e.functor();
    functors.pop_front();
  }
  LOG(INFO) << "************* Finished calling all failure functors." << " Calling abort()...";
  google::FlushLogFiles(google::GLOG_INFO);
  abort();
}

std::once_flag failure_once;

// Turns an uncaught exception into a fatal log entry, so its text reaches the log and the failure
// functors run. Rethrowing is the way to get at the exception's type and message. A terminate call
// without an exception fails the CHECK.
[[noreturn]] void TerminateHandler() {
  std::exception_ptr eptr = std::current_exception();
  CHECK(eptr) << "Unhandled exception.";
  try {
    std::rethrow_exception(eptr);
  } catch (const std::exception& e) {
    LOG(FATAL) << "Unhandled exception: " << e.what();
  } catch (...) {
    LOG(FATAL) << "Unhandled non-standard exception.";
  }
  abort();
}

// ---------------------------------------------------------------- start-up state

int* saved_argc = nullptr;
char*** saved_argv = nullptr;
// These point into the strings passed to Init and are read by OnceOnlyStep before Init returns;
// they must not be used later.
const char* saved_build_version = nullptr;
const char* saved_build_last_commit_time = nullptr;
const char* saved_software_version = nullptr;
bool self_monitoring_started = false;
std::once_flag init_once;
std::string version_string;

// Releases the single-instance lock at normal exit.
struct FileUnlockRunner {
  std::function<void()> fn;
  bool IsEmpty() const { return !fn; }
  ~FileUnlockRunner() {
    if (fn) fn();
  }
};
FileUnlockRunner file_unlock_runner;

// Serializes reads and writes of the restart state file between the threads of this process.
SpinLock* ProtoLock() {
  static SpinLock* lock = new SpinLock();
  return lock;
}

// The replacement for the restart pause; empty means really sleep.
std::function<void(int64_t)>& SleepFn() {
  static std::function<void(int64_t)> fn;
  return fn;
}

void SleepMsecs(int64_t msecs) {
  if (SleepFn()) {
    SleepFn()(msecs);
  } else {
    WallTime::SleepMsecs(msecs);
  }
}

// Holds an flock on the executable's own file, so two processes started from the same file exclude
// each other while separate copies of the binary do not. It blocks, retrying, until the lock is
// free.
void TakeSingleInstanceLock() {
  const char* path = "/proc/self/exe";
  // Close-on-exec keeps programs started from this one from holding the lock through an inherited
  // descriptor.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (!(fd > 0)) PLOG(FATAL) << "Check failed: fd > 0 ";
  if (!file_unlock_runner.IsEmpty()) LOG(FATAL) << "Check failed: file_unlock_runner.IsEmpty() ";
  while (true) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    // A signal interrupted the call, which says nothing about the lock, so try again at once.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      LOG(ERROR) << "Another instance of this program is already running. Retrying after 15 "
                    "seconds.";
      google::FlushLogFiles(google::GLOG_INFO);
      WallTime::SleepMsecs(FLAGS_program_instance_lock_retry_msecs);
      continue;
    }
    PLOG(FATAL) << "Check failed: errno == EWOULDBLOCK ";
  }
  // The descriptor has to stay open for as long as the lock is wanted, so it is kept in the
  // closure that unlocks and closes it.
  file_unlock_runner.fn = [fd, p = std::string(path)] {
    int res;
    do {
      res = flock(fd, LOCK_UN);
      LOG(INFO) << "Unlocking file " << p;
    } while (res != 0 && errno == EINTR);
    if (res) PLOG(FATAL) << "Check failed: !res ";
    close(fd);
  };
}

// The steps depend on their order: the version string is set before flags are parsed because
// --version is answered there, and flags are parsed before logging starts because they choose the
// log directory and file mode.
void OnceOnlyStep() {
  ProgramInfo* info = ProgramInfo::GetInstance();
  const std::string argv0 = (*saved_argc > 0) ? (*saved_argv)[0] : "";
  info->Init(argv0, saved_build_version ? saved_build_version : "",
             saved_build_last_commit_time ? saved_build_last_commit_time : "",
             saved_software_version ? saved_software_version : "");
  // Aligns the commit time under the version in the --version output. For a program named foo,
  // "foo version " takes 12 characters, and here 3 + 8 spaces plus the one before last-commit-time
  // also make 12.
  version_string = info->build_version() + "\n" +
                   std::string(info->program_name().size() + 8, ' ') + " last-commit-time " +
                   info->build_last_commit_time();
  gflags::SetVersionString(version_string);
  // Lets the environment name flags to be read from the environment. It comes before the command
  // line is parsed, so a value given there wins.
  if (const char* names = getenv("GFLAGS_TRYFROMENV")) {
    gflags::SetCommandLineOption("tryfromenv", names);
  }
  gflags::ParseCommandLineFlags(saved_argc, saved_argv, true);

  if (FLAGS_self_monitoring_enabled && !FLAGS_allow_program_multiple_instances) {
    TakeSingleInstanceLock();
  }
  // Log files are not for other users (glog's own default is 0664).
  gflags::CommandLineFlagInfo logfile_mode;
  if (gflags::GetCommandLineFlagInfo("logfile_mode", &logfile_mode) && logfile_mode.is_default) FLAGS_logfile_mode = 0640;
  gflags::CommandLineFlagInfo logbuf;
  // Level 2 makes glog buffer messages up to ERROR, which is why this code flushes the logs itself
  // before it forks, kills or aborts. A level chosen by the user is kept.
  if (gflags::GetCommandLineFlagInfo("logbuflevel", &logbuf) && logbuf.is_default) {
    CHECK(!gflags::SetCommandLineOption("logbuflevel", "2").empty())
        << "SetCommandLineOption(\"logbuflevel\", \"2\")";
  }
  // Without a directory from the flag or the environment, the log goes to stderr.
  if (FLAGS_log_dir.empty()) {
    if (const char* dir = getenv("GLOG_DIRECTORY")) {
      FLAGS_log_dir = dir;
    } else {
      FLAGS_logtostderr = true;
    }
  }
  // The parent logs under a name such as svc.parent, so its log files stay apart from the child's.
  // ChildSetUp switches back to the plain name.
  info->set_logging_program_name(FLAGS_self_monitoring_enabled && !self_monitoring_started
                                     ? info->program_name() + ".parent"
                                     : info->program_name());
  Program::InitLoggingAndFailureHandler();
  if (FLAGS_program_exception_terminate_handler_enable) std::set_terminate(&TerminateHandler);
  // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  auto ip4 = net::NetInterfaceInfo::GetLiveIp4Addresses("", "", false, false);
  if (!ip4.empty()) {
    LOG(INFO) << "Running on host " << info->host_name() << " with an ipv4 address "
              << ip4[0].ToString();
  } else {
    LOG(INFO) << "Running on a host " << info->host_name() << " without an ipv4 address.";
    auto ip6 = net::NetInterfaceInfo::GetLiveIp6Addresses("", 0, false);
    if (!ip6.empty()) {
      LOG(INFO) << "Ipv6 address of the host: " << ip6[0].ToString();
    } else {
      LOG(INFO) << "No ipv6 address found.";
    }
  }
  struct rlimit rlim;
  if (getrlimit(RLIMIT_NOFILE, &rlim)) PLOG(FATAL) << "Check failed: !getrlimit(RLIMIT_NOFILE, &rlim) ";
  // An unprivileged process may raise its soft limit up to the hard one. Children inherit the
  // raised limit.
  if (rlim.rlim_cur < rlim.rlim_max) {
    LOG(INFO) << "Increasing ulimit for number of opened files from " << rlim.rlim_cur << " to "
              << rlim.rlim_max;
    rlim.rlim_cur = rlim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rlim)) {
      PLOG(FATAL) << "Check failed: !setrlimit(RLIMIT_NOFILE, &rlim) ";
    }
  }
  MallocWrapper::HeapProfile::SetMallocSampleParameter(8388608);
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) {
    thread::ModuleRegistry::RunAllInitializers();
  }
}

// ---------------------------------------------------------------- self monitoring

int64_t health_check_interval_msecs_for_testing = -1;

// A positive test value replaces the flag. Otherwise seconds become milliseconds, 10 giving 10000,
// widened to 64 bits before the multiplication.
int64_t HealthCheckIntervalMsecs() {
  return health_check_interval_msecs_for_testing > 0
             ? health_check_interval_msecs_for_testing
             : static_cast<int64_t>(FLAGS_self_monitoring_ping_interval_secs) * 1000;
}

// The same test value also shortens the wait between two kill attempts.
int64_t KillIntervalMsecs() {
  return health_check_interval_msecs_for_testing > 0
             ? health_check_interval_msecs_for_testing
             : static_cast<int64_t>(FLAGS_self_monitoring_kill_interval_secs) * 1000;
}

// Not affected by changes of the system time, so deadlines and ping times stay correct.
int64_t MonotonicMsecs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One GET of an "http://address:port/path" URI on a new connection. Returns
// the HTTP status, or a negative number when no response came in time.
int HealthCheckGet(const std::string& uri, int64_t timeout_msecs) {
  const std::string prefix = "http://";
  if (uri.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string rest = uri.substr(prefix.size());
  const size_t slash = rest.find('/');
  // Without a slash, substr takes the rest of the string and the path becomes "/".
  const std::string hostport = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  std::string host = hostport;
  int port = 80;
  const size_t colon = hostport.rfind(':');
  const size_t bracket = hostport.rfind(']');
  // The last colon starts a port only when it is not inside brackets: [::1]:8080 gives port 8080,
  // while [::1] keeps port 80. An IPv6 address therefore has to be written in brackets.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = hostport.substr(0, colon);
    port = std::atoi(hostport.c_str() + colon + 1);
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  struct sockaddr_storage addr;
  socklen_t len = 0;
  std::memset(&addr, 0, sizeof(addr));
  auto* a4 = reinterpret_cast<struct sockaddr_in*>(&addr);
  auto* a6 = reinterpret_cast<struct sockaddr_in6*>(&addr);
  // Only numeric addresses are accepted. A host name matches neither family and returns -1, so a
  // check never waits for a name lookup.
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(*a4);
  } else if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(*a6);
  } else {
    return -1;
  }
  // One deadline covers connecting and reading together, so a slow server cannot get the full
  // timeout for each step.
  const int64_t deadline = MonotonicMsecs() + timeout_msecs;
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Waits for the event or a hang-up, but not past the deadline. A hang-up counts as ready so that
  // recv can still collect the remaining data or see the end of the stream.
  auto wait_for = [&](short events) {
    const int64_t left = deadline - MonotonicMsecs();
    if (left <= 0) return false;
    struct pollfd p = {fd, events, 0};
    return poll(&p, 1, static_cast<int>(left)) == 1 && (p.revents & (events | POLLHUP));
  };
  int result = -1;
  // On a non-blocking socket EINPROGRESS means the connection is still being made; other errors
  // end the check here.
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  if (wait_for(POLLOUT)) {
    // Becoming writable says only that the attempt has ended. SO_ERROR tells whether it succeeded
    // or, for example, was refused.
    int err = 0;
    socklen_t elen = sizeof(err);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen);
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + hostport + "\r\nConnection: close\r\n\r\n";
    if (err == 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(request.size())) {
      std::string response;
      char buf[512];
      // The first line holds the status, so reading stops at its end and the body is ignored.
      while (response.find("\r\n") == std::string::npos && wait_for(POLLIN)) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        response.append(buf, static_cast<size_t>(n));
      }
      // "HTTP/1.1 200 OK"
      const size_t sp = response.find(' ');
      // In "HTTP/1.1 200 OK" the first space is at index 8, so atoi starts at index 9 and stops
      // after 200.
      if (response.compare(0, 5, "HTTP/") == 0 && sp != std::string::npos) {
        result = std::atoi(response.c_str() + sp + 1);
      }
    }
  }
  close(fd);
  return result;
}

// The parent's loop of fork, watch, reap and restart. The object lives on the stack of Init and is
// copied by each fork, so a child still sees the recorded deaths when it sets itself up.
class SelfMonitoring {
 public:
  explicit SelfMonitoring(Program::InitParams params)
      : main_thread_id_(std::this_thread::get_id()),
        params_(std::move(params)),
        deaths_() {}

  // Returns only in a forked child.
  void Run() {
    while (true) {
      // The death signal requested in ChildSetUp is tied to the thread that forked, not to the
      // whole parent process. Forking from a thread that later ends would kill the child.
      CHECK(std::this_thread::get_id() == main_thread_id_);
      LOG(INFO) << "Setting up the address space for a child.";
      const pid_t parent_pid = getpid();
      // Log text still buffered at the fork would exist in both processes and could be written
      // twice.
      google::FlushLogFiles(google::GLOG_INFO);
      const pid_t child_pid = fork();
      if (child_pid < 0) PLOG(FATAL) << "Check failed: child_pid >= 0 ";
      if (child_pid == 0) {
        ChildSetUp(parent_pid);
        // Goes back into Init, which returns to the caller, so the child carries on as the real
        // program.
        return;
      }
      CHECK_EQ(getpid(), parent_pid) << "This must run in the parent!";
      // Must come after the fork: the new child keeps the old value and learns that its
      // predecessor was killed for not answering, while the parent starts afresh.
      raise_unresponsive_child_death_alert = false;
      LOG(INFO) << "This process pid=" << syscall(SYS_gettid)
                << " forked a child process: pid=" << child_pid;
      google::FlushLogFiles(google::GLOG_INFO);
      int status;
      if (!params_.health_check_uri.empty()) {
        LOG(INFO) << "Using " << params_.health_check_uri << " for health checking.";
        status = WatchChild(child_pid);
      } else {
        status = WaitForDeath(child_pid);
      }
      deaths_.push_back(WallTime::NowUsecs());
      int64_t gap = FLAGS_self_monitoring_restart_gap_msecs;
      // With the default threshold of 3, the third death within a minute switches from the usual
      // 250 ms to the crash-loop gap, so 5 seconds there would mean 5000 ms. A gap of zero or less
      // leaves the usual pause in place.
      if (RecentDeaths() >= FLAGS_self_monitoring_coredump_threshold &&
          params_.crash_loop_restart_gap_secs > 0) {
        gap = params_.crash_loop_restart_gap_secs * 1000;
        LOG(INFO) << "Will restart child after(msecs) " << gap
                  << " as it was detected to be crash looping";
      }
      LOG(INFO) << "Reaped a crashed child process";
      // Runs in the parent before the pause, with the raw status from waitpid.
      if (params_.child_exit_callback) params_.child_exit_callback(child_pid, status);
      LOG(INFO) << "Sleeping " << gap << " ms before restarting the child process(s)...";
      google::FlushLogFiles(google::GLOG_INFO);
      SleepMsecs(gap);
    }
  }

 private:
  // pause() returns after a handled signal, hence the loop.
  [[noreturn]] static void HangForever() {
    while (true) pause();
  }

  // Waits until the child is gone; stopped and continued children stay.
  int WaitForDeath(pid_t child) {
    while (true) {
      int status = 0;
      // Waits for any child, so others that end are reaped too; HandleWaitStatus ignores them and
      // the wait goes on.
      const pid_t pid = waitpid(-1, &status, WUNTRACED | WCONTINUED);
      if (pid < 0) {
        if (errno == EINTR) continue;
        PLOG(FATAL) << "waitpid";
      }
      if (HandleWaitStatus(child, pid, status)) return status;
    }
  }

  // Pings the child's health page and kills it when it stops answering;
  // returns once it is gone.
  int WatchChild(pid_t child) {
    const int64_t interval = HealthCheckIntervalMsecs();
    int64_t next_ping = MonotonicMsecs() + interval;
    // Counts pings in a row without a 200 answer. It goes back to zero on success and keeps
    // growing while kills are being retried.
    int64_t unanswered = 0;
    int64_t first_kill_msecs = -1;
    while (true) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG | WUNTRACED | WCONTINUED);
      if (pid < 0 && errno != EINTR) PLOG(FATAL) << "waitpid";
      if (pid > 0) {
        if (HandleWaitStatus(child, pid, status)) return status;
        // Looks for further status changes before it thinks about the next ping.
        continue;
      }
      const int64_t now = MonotonicMsecs();
      if (now < next_ping) {
        // Sleeps at most 50 ms at a time, so a child that dies between pings is noticed quickly
        // even with a long interval.
        usleep(static_cast<useconds_t>(std::min<int64_t>(next_ping - now, 50) * 1000));
        continue;
      }
      const int code = HealthCheckGet(params_.health_check_uri,
                                      FLAGS_self_monitoring_http_timeout_secs * 1000);
      // Counted as unanswered first, then cleared if the answer is 200; other HTTP codes and
      // missing answers both stay counted.
      ++unanswered;
      if (code < 0) {
        LOG(WARNING) << "Health check request failed. RpcStatus: " << -code;
      } else if (code == 200) {
        unanswered = 0;
      } else {
        LOG(WARNING) << "Health check request failed. Http response code: " << code;
      }
      // With the default of one retry, the first failure is followed by a second ping at once, and
      // only a second failure in a row leads to a kill. After a success the next ping waits the
      // full interval.
      if (unanswered < FLAGS_self_monitoring_http_retries + 1) {
        next_ping = MonotonicMsecs() + (unanswered == 0 ? interval : 0);
        continue;
      }
      // A stopped child would leave SIGABRT pending, so it is woken to let its failure handler
      // run.
      kill(child, SIGCONT);
      const int64_t kill_now = MonotonicMsecs();
      int signo = SIGABRT;
      // SIGABRT comes first because it gives the child a chance to log its stack and dump core.
      // Once three intervals have passed since the first kill, 30 seconds by default, SIGKILL is
      // used, which a process cannot catch.
      if (first_kill_msecs < 0) {
        first_kill_msecs = kill_now;
      } else if (kill_now - first_kill_msecs >= interval * 3) {
        signo = SIGKILL;
      }
      if (params_.pre_kill_callback) {
        LOG(INFO) << "Invoking pre-kill callback for child: " << child;
        // Called before the signal is sent, while the process can still be inspected, and again
        // for each further attempt.
        params_.pre_kill_callback(child, signo);
      }
      LOG(WARNING) << "Killing process pid=" << child << " with signal=" << signo
                   << " because it did not respond " << unanswered << " times.";
      if (kill(child, signo) != 0) {
        PLOG(WARNING) << "kill(" << signo << ") for child with pid=" << child << " failed.";
      } else {
        // Set when the signal was delivered, so that the next forked child can report why this one
        // died.
        raise_unresponsive_child_death_alert = true;
      }
      // The child is pinged again after this shorter wait, and another kill follows if it still
      // does not answer; its exit is picked up by waitpid at the top of the loop.
      next_ping = MonotonicMsecs() + KillIntervalMsecs();
    }
  }

  // True when the child is gone (and the parent should restart it).
  bool HandleWaitStatus(pid_t child, pid_t pid, int status) {
    LOG(INFO) << "waitpid() returned pid=" << pid;
    if (pid != child) {
      LOG(INFO) << "Unrecognized pid: " << pid;
      return false;
    }
    // A stopped child is still alive, for example under a debugger, so starting another would
    // leave two running.
    if (WIFSTOPPED(status)) {
      LOG(INFO) << "Child with pid " << pid << " was found to be stopped by signal "
                << WSTOPSIG(status)
                << " not spawning another child and waiting until the current child is "
                   "continued.";
      return false;
    }
    if (WIFCONTINUED(status)) {
      LOG(INFO) << "Child with pid " << pid << " was continued.";
      return false;
    }
    if (WIFSIGNALED(status)) {
      LOG(INFO) << "Child with pid " << pid << " was killed by signal: " << WTERMSIG(status);
      if (FLAGS_self_monitoring_do_not_restart_after_sigsegv && WTERMSIG(status) == SIGSEGV) {
        LOG(ERROR) << "Hanging the parent process because child died with SIGSEGV. Please "
                      "restart the server with stop/start scripts. This functionality is "
                      "controlled by FLAGS_self_monitoring_do_not_restart_after_sigsegv.";
        google::FlushLogFiles(google::GLOG_INFO);
        // The parent neither exits nor forks, so logs and cores are left as they are and a
        // single-instance lock taken at start-up stays held.
        HangForever();
      }
    } else if (WIFEXITED(status)) {
      LOG(INFO) << "Child with pid " << pid << " exited with status " << WEXITSTATUS(status);
      if (FLAGS_self_monitoring_do_not_restart_after_child_exit) {
        LOG(ERROR) << "Hanging the parent process because child exited. Please restart using "
                      "start/stop scripts to come out of this state. This functionality is "
                      "controlled by FLAGS_self_monitoring_do_not_restart_after_child_exit";
        google::FlushLogFiles(google::GLOG_INFO);
        HangForever();
      }
    } else {
      LOG(INFO) << "Unknown condition for child " << pid
                << ". Going ahead and spawning another child anyway.";
    }
    return true;
  }

  // Turns the fresh copy of the parent into an ordinary process. glog refuses a second
  // initialization, so it is shut down first and then started under the child's own name.
  void ChildSetUp(pid_t parent_pid) {
    google::ShutdownGoogleLogging();
    ProgramInfo* info = ProgramInfo::GetInstance();
    info->set_logging_program_name(info->program_name());
    Program::InitLoggingAndFailureHandler();
    // Without this a child would go on running unwatched after its parent died.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL)) {
      PLOG(FATAL) << "Check failed: !prctl(PR_SET_PDEATHSIG, SIGKILL) ";
    }
    if (getppid() != parent_pid) kill(getpid(), SIGKILL);  // the parent died before the prctl
    LOG(INFO) << "Current process " << getpid() << " was forked by parent " << parent_pid;
    if (RecentDeaths() >= FLAGS_self_monitoring_coredump_threshold) {
      LOG(INFO) << "Disabling core dumps because of recent failures.";
      struct rlimit rlim;
      // Lowers the soft limit in this child alone. The parent keeps its limit, so a later child
      // can dump core again once the old deaths are more than a minute back.
      if (getrlimit(RLIMIT_CORE, &rlim) != 0 || (rlim.rlim_cur = 0, setrlimit(RLIMIT_CORE, &rlim)) != 0) {
        PLOG(ERROR) << "Error disabling core dumps for child: " << getpid();
      }
    }
    MallocWrapper::CPUProfile::CPUProfilerRegisterThread();
    MetricsExporter::AddUptime(false, ProgramInfo::GetInstance()->program_name());
  }

  std::thread::id main_thread_id_;
  Program::InitParams params_;
  // Wall-clock times of child deaths within the last minute.
  std::deque<int64_t> deaths_;

  // Drops deaths 60,000,000 microseconds (one minute) old or older, then counts the rest. In a
  // child it works on the copy made by fork.
  int64_t RecentDeaths() {
    const int64_t now = WallTime::NowUsecs();
    while (!deaths_.empty() && deaths_.front() <= now - 60000000) deaths_.pop_front();
    return static_cast<int64_t>(deaths_.size());
  }
};

}  // namespace

// ---------------------------------------------------------------- Program

void Program::Init(int* argc, char*** argv, InitParams params, const std::string& build_version,
                   const std::string& build_last_commit_time,
                   const std::string& software_version) {
  saved_argc = argc;
  saved_argv = argv;
  saved_build_version = build_version.c_str();
  saved_build_last_commit_time = build_last_commit_time.c_str();
  saved_software_version = software_version.c_str();
  // Later calls skip this step and go straight to the checks below.
  std::call_once(init_once, &OnceOnlyStep);

  if (params.check_effective_user) {
    const std::string& user = ProgramInfo::GetInstance()->effective_user_name();
    // Accepts root and names that begin with tarvex, so tarvex_ops passes.
    if (user != "root" && user.rfind("tarvex", 0) != 0) {
      LOG(FATAL) << "Program cannot be run with effective user: " << user;
    }
  }
  if (params.self_monitoring_permitted && FLAGS_self_monitoring_enabled) {
    if (self_monitoring_started) {
      LOG(FATAL) << "Check failed: !self_monitoring_started " << "Init() called twice with "
                 << "params.self_monitoring_permitted.";
    }
    // Set before the fork so that the child inherits it, which makes a second monitored Init fatal
    // there too instead of nesting parents.
    self_monitoring_started = true;
    {
      SelfMonitoring monitor(params);
      monitor.Run();
    }
    // Reached in each child after its fork; the parent stays inside Run.
    MallocWrapper::Init();
  }
  if (!FLAGS_program_include_heap_in_coredump) {
    MallocWrapper::HeapProfile::DisableHeapCoreDump();
  }
}

// Used at start-up and again in each child after glog has been shut down. The signal handler
// writes a stack trace on signals such as SIGABRT, which is what the parent's first kill relies
// on. The failure function sends fatal log entries to the installed functors.
void Program::InitLoggingAndFailureHandler() {
  google::InitGoogleLogging(ProgramInfo::GetInstance()->logging_program_name().c_str());
  google::InstallFailureSignalHandler();
  // glog's hook type carries noreturn in its type; the handler never returns.
  google::InstallFailureFunction(
      reinterpret_cast<google::logging_fail_func_t>(&FailureHandler::ExecuteFailureFunction));
}

const std::string& Program::ProgramName() { return ProgramInfo::GetInstance()->program_name(); }
const std::string& Program::HostName() { return ProgramInfo::GetInstance()->host_name(); }
const std::string& Program::UserName() { return ProgramInfo::GetInstance()->user_name(); }
const std::string& Program::BuildVersion() { return ProgramInfo::GetInstance()->build_version(); }
const std::string& Program::BuildLastCommitTime() {
  return ProgramInfo::GetInstance()->build_last_commit_time();
}
const std::string& Program::SoftwareVersion() {
  return ProgramInfo::GetInstance()->software_version();
}
const std::string& Program::ToolchainVersionDir() {
  return ProgramInfo::GetInstance()->toolchain_version_dir();
}

// Functors run in the order they were added. The name is kept as a pointer, so it must stay valid
// until the process ends, as a string literal does.
void Program::InstallFailureFunctor(std::function<void()> functor, const char* name,
                                    bool only_if_new) {
  FailureHandlerState* h = Handler();
  h->lock.ExclusiveAcquire();
  bool exists = false;
  if (only_if_new) {
    for (const auto& e : h->functors) exists = exists || e.name == name;
  }
  if (!exists) {
    h->functors.push_back(FailureEntry{std::move(functor), name});
    ++h->count;
  }
  h->lock.Release();
}

void FailureHandler::ExecuteFailureFunction() {
  // The first failing thread runs the functors. Another that gets here meanwhile waits inside
  // call_once until the abort ends the process.
  std::call_once(failure_once, &FailureFunction);
  LOG(ERROR) << "Control flow should not reach here";
  abort();
}

// Ends the process without failure functors, static destructors or a core dump. The message goes
// to stderr as well as the log, and the flush comes first because SIGKILL leaves no later chance.
// Under self monitoring the parent sees a death by signal and starts a new child.
void Program::GracefulExit(std::string message) {
  LOG(ERROR) << message;
  std::cerr << WallTime::UsecsToReadableString(WallTime::NowUsecs(), false, true, true,
                                               WallTime::kLocalTimeZone, false)
            << " " << message << std::endl;
  std::cerr.flush();
  google::FlushLogFiles(google::GLOG_INFO);
  kill(getpid(), SIGKILL);
  // Gives the signal time to arrive before the fallback below is reached.
  WallTime::SleepMsecs(5000);
  LOG(FATAL) << "Control should never reach here.";
  abort();
}

// True in a child whose predecessor was signalled for not answering its health checks.
bool Program::CanRaiseUnresponsiveChildDeathAlert() {
  return raise_unresponsive_child_death_alert;
}

// Replaces both the ping and the kill interval; zero or less goes back to the flags.
void Program::SetHealthCheckIntervalMsecsForTesting(int64_t msecs) {
  health_check_interval_msecs_for_testing = msecs;
}

// Replaces the pause before a restart and no other sleep here; an empty function brings the real
// sleep back.
void Program::SetSleepForTesting(std::function<void(int64_t)> sleep) {
  SleepFn() = std::move(sleep);
}

// ---------------------------------------------------------------- restart state

std::string GetRestartStateProtoFilename() {
  // With log directory /logs and program svc this gives /logs/svc_restart_state_0.proto. The name
  // has no pid in it, so the next process finds the same file, provided its flags are already
  // parsed.
  return FLAGS_log_dir + "/" + Program::ProgramName() + "_restart_state_0" + ".proto";
}

// Replaces the whole file. Returns false for an empty name or a file that cannot be opened.
bool Program::WriteRestartStateProto(const std::string& file_name,
                                     const RestartStateProto& state) {
  if (file_name.empty()) return false;
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  (void)state.SerializeToOstream(&out);
  out.close();
  return true;
}

// An empty name or a file that cannot be opened gives a default state, so callers need no special
// case for a first start.
RestartStateProto Program::ReadRestartStateProto(const std::string& file_name) {
  RestartStateProto state;
  if (file_name.empty()) return state;
  std::ifstream in(file_name, std::ios::binary);
  if (in.is_open()) (void)state.ParseFromIstream(&in);
  return state;
}

namespace {
// "/healthz" ends a process that is over its memory limit, and the next
// start learns why; the status pages dump themselves when the process fails.
[[maybe_unused]] const bool healthz_oom_recorder_installed = [] {
  net::HttpServer::HttpDefaultHandlers::g_out_of_memory_recorder.store(
      [](const std::string& text) {
        Program::RecordRestartReason(RestartStateProto::kReasonOutOfMemory, text);
      });
  net::HttpServer::HttpDefaultHandlers::g_failure_functor_installer.store(
      [](std::function<void()> functor, const char* name, bool only_if_new) {
        Program::InstallFailureFunctor(std::move(functor), name, only_if_new);
      });
  return true;
}();
}  // namespace

// Reads the old state, changes three fields and writes it back, so other fields in the file
// survive. The lock covers the whole sequence, or two threads could overwrite each other's
// changes.
void Program::RecordRestartReason(RestartStateProto::RestartReason reason,
                                  const std::string& reason_string) {
  ProtoLock()->ExclusiveAcquire();
  const int32_t pid = getpid();
  const std::string path = GetRestartStateProtoFilename();
  RestartStateProto state = ReadRestartStateProto(path);
  state.set_restart_reason(reason);
  state.set_restart_reason_string(reason_string);
  state.set_pid(pid);
  // A failed write is logged and not fatal, since the caller may already be on its way out.
  if (!WriteRestartStateProto(path, state)) {
    LOG(ERROR) << "Failed to record restart reason for pid " << pid
               << ", reason: " << RestartStateProto::RestartReason_Name(reason)
               << ", reason_string: " << reason_string;
  }
  ProtoLock()->Release();
}

// Keeps the file and overwrites the reason with the cleared value and an empty text; the pid
// becomes that of the caller.
void Program::ClearLastRestartReason() {
  RecordRestartReason(RestartStateProto::kReasonCleared, "");
}

// Does not clear the reason, so repeated calls give the same answer until something new is
// recorded.
std::pair<RestartStateProto::RestartReason, std::string> Program::ReadLastRestartReason() {
  ProtoLock()->ExclusiveAcquire();
  RestartStateProto state = ReadRestartStateProto(GetRestartStateProtoFilename());
  ProtoLock()->Release();
  return {state.restart_reason(), state.restart_reason_string()};
}

}  // namespace tarvex::misc
