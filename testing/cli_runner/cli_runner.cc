/*
 * Runs programs for tests and compares what they print. Both ways of running prepare the argument
 * and environment arrays before fork, connect the child through pipes or a pseudo-terminal, and
 * turn its wait status into one exit code. RunProgram() does a whole run in one call, while
 * CliProcess keeps the child alive between calls and gathers output in ReadSome(), on which
 * Expect() and Wait() are built. Failures are mostly reported as non-fatal test failures, so
 * callers still get a value back. The rest compares text and JSON and receives datagrams on a Unix
 * socket.
 */
#include "testing/cli_runner/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace cli_runner {

namespace {

// The parent's environment with the changes applied (built before fork: the
// child of a threaded process may only call async-signal-safe functions).
std::vector<std::string> ChildEnv(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // A changed name is dropped here and added back below only with a non-empty value: {"A", "1"}
    // gives one A=1 even if A was inherited, and {"B", ""} leaves B out.
    if (!changes.count(key)) env.push_back(kv);
  }
  for (auto& [k, v] : changes)
    if (!v.empty()) env.push_back(k + "=" + v);
  return env;
}

// Builds the null-terminated array execve takes. The pointers lead into words, which must outlive
// the result and not be changed meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (auto& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// A write to a pipe whose reader has ended must fail, not end the test.
void IgnoreSigpipe() {
  // The static's initializer runs once even with several threads. The setting holds for the whole
  // process, and programs started later inherit it, as ignored signals stay ignored across execve.
  static const bool once = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)once;
}

// "exit 3" gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A handler's read of a parameter its operation does not declare is a fault
// the program only logs (quelby/cli/context/context.h); in a test it fails.
void CheckNoUndeclaredReads(const std::string& program, const std::string& err) {
  // Has to match the program's log text exactly; if that wording changes, this check finds nothing
  // and passes.
  static constexpr char kLogged[] = ", which it does not declare; read as not given";
  if (err.find(kLogged) != std::string::npos)
    ADD_FAILURE() << program << " read a parameter its operation does not declare:\n" << err;
}

// A variable set to the empty string counts as not set.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

std::string BuildDir() { return Env("TARVEX_BUILD_DIR", "build"); }
std::string SourceDir() { return Env("TARVEX_SOURCE_DIR", "."); }
std::string CliPath() { return BuildDir() + "/bin/quelby_cli"; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One poll loop feeds the input and drains both outputs together. Done in turn, they could
// deadlock: a child blocked on a full output pipe stops reading its input, and the parent would
// wait for it forever.
CliRun RunProgram(const std::vector<std::string>& argv_in, const RunOptions& opts) {
  CliRun r;
  if (argv_in.empty()) {
    ADD_FAILURE() << "RunProgram without a program";
    return r;
  }
  IgnoreSigpipe();
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = ChildEnv(opts.env);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  int in[2], out[2], err[2];
  // dup2 leaves only descriptors 0, 1 and 2 open across execve. Without close-on-exec the program
  // would also hold the write end of its own input and never see end of input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argp[0], argp.data(), envp.data());
    // Reached only if execve fails. _exit keeps the forked copy from running the test binary's
    // exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  // While the parent holds these write ends, its reads of out and err cannot reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  int in_fd = in[1];
  // A write then takes what fits in the pipe and returns, so a large input cannot stall the
  // reading of output.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (opts.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out[0], err[0]};
  auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  bool timed_out = false;
  char buf[8192];
  // Ends when both outputs are closed, even if some input is still unwritten.
  while (fds[0] >= 0 || fds[1] >= 0) {
    // poll skips negative descriptors, so a closed stream keeps its slot and the indexes stay
    // fixed.
    pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int n = left.count() > 0 ? poll(p, 3, static_cast<int>(left.count())) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero means the deadline passed, during poll or before it could be called; a poll error
      // ends the loop without counting as a timeout.
      timed_out = n == 0;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to a read: data may be left in the pipe, and only a read of 0 marks
      // its end.
      if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[i]);
        fds[i] = -1;
      } else {
        (i == 0 ? r.out : r.err).append(buf, got);
      }
    }
    if (in_fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in_fd, opts.input.data() + written, opts.input.size() - written);
      if (w > 0) written += w;
      // Counting the rest as written closes the pipe below, and the loop goes on collecting
      // output.
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = opts.input.size();  // the reader went away
      if (written == opts.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (in_fd >= 0) close(in_fd);
  if (timed_out) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << argv[0] << " did not end within " << opts.timeout.count() << " ms; output so far:\n"
                  << r.out << "\nerror output:\n"
                  << r.err;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = timed_out ? -1 : ExitCode(status);
  CheckNoUndeclaredReads(argv[0], r.err);
  return r;
}

CliProcess::CliProcess(const std::vector<std::string>& args, bool pty, const std::map<std::string, std::string>& env,
                       const std::string& program) {
  IgnoreSigpipe();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs = ChildEnv(env);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(envs);
  int err_pipe[2];
  EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (pty) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  } else {
    EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    pid_ = fork();
  }
  if (pid_ == 0) {
    if (!pty) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
    }
    // forkpty has put all three standard streams on the terminal; this takes standard error off it
    // again.
    dup2(err_pipe[1], 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  if (!pty) {
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
  } else {
    // One descriptor serves both directions, so the destructor tests master_ to close it just
    // once.
    in_fd_ = out_fd_ = master_;
  }
}

CliProcess::~CliProcess() {
  // After Wait() the pid has been reaped and may belong to another process, so it must not be
  // signalled.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  } else {
    if (in_fd_ >= 0) close(in_fd_);
    if (out_fd_ >= 0) close(out_fd_);
  }
  if (err_fd_ >= 0) close(err_fd_);
}

// Searches before it reads, since one read may bring several expected texts. A match moves pos_
// past itself: with "Name: " at the start of the output, pos_ becomes 6 and the next call looks
// from there.
bool CliProcess::Expect(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    size_t p = out_.find(text, pos_);
    if (p != std::string::npos) {
      pos_ = p + text.size();
      return true;
    }
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (ms <= 0 || !ReadSome(ms)) {
      ADD_FAILURE() << "expected " << ::testing::PrintToString(text) << " in "
                    << ::testing::PrintToString(out_.substr(pos_));
      return false;
    }
  }
}

void CliProcess::Send(const std::string& text) {
  ASSERT_EQ(write(in_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void CliProcess::CloseInput() {
  // The pty's descriptor also carries the output, so closing it would lose what is still to be
  // read.
  if (master_ < 0 && in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
}

int CliProcess::Wait() {
  CloseInput();
  // Each call gets a fresh 20 s, so this bounds silence, not the length of the run.
  while (ReadSome(20000)) {
  }
  int status = 0;
  // A program that closed its output (or went silent) but does not end is
  // killed after a bound, not waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t got = 0;
  while ((got = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    usleep(5000);
  }
  if (got == 0) {
    ADD_FAILURE() << "the program did not end within 20 s of its last output; output so far:\n" << out_;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  waited_ = true;
  // ReadSome() stops once the output closes, so error text may still be waiting in the pipe.
  char buf[4096];
  ssize_t n;
  while ((n = read(err_fd_, buf, sizeof buf)) > 0) err_.append(buf, n);
  CheckNoUndeclaredReads("the program", err_);
  return ExitCode(status);
}

// Reads error output first, so it is kept even when the same round finds the output closed. True
// may mean that only error text came; false means a timeout, a poll error or closed output.
bool CliProcess::ReadSome(int timeout_ms) {
  pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int r = poll(p, 2, timeout_ms);
  if (r <= 0) return false;
  char buf[4096];
  if (p[1].revents & POLLIN) {
    ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n > 0) err_.append(buf, n);
  }
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;  // the program closed its output (EIO on a pty)
    out_.append(buf, n);
  }
  return true;
}

namespace {

// Lines keep their newline, so a missing final one counts as a difference: "a\nb" gives "a\n" and
// "b".
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, nl + 1 - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace

::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  auto a = Lines(actual), e = Lines(expected);
  size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  auto at = [](const std::vector<std::string>& v, size_t i) {
    return i < v.size() ? ::testing::PrintToString(v[i]) : std::string("(no line)");
  };
  return ::testing::AssertionFailure() << "texts differ at line " << i + 1 << "\n  expected: " << at(e, i)
                                       << "\n  actual:   " << at(a, i) << "\nwhole actual text:\n"
                                       << actual;
}

nlohmann::json JsonOf(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << ::testing::PrintToString(text);
    return nullptr;
  }
  return j;
}

::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected) {
  nlohmann::json a = nlohmann::json::parse(actual, nullptr, false);
  nlohmann::json e = nlohmann::json::parse(expected, nullptr, false);
  // Checked first, so a broken expectation is not blamed on the program.
  if (e.is_discarded()) return ::testing::AssertionFailure() << "expected text is not JSON: " << expected;
  if (a.is_discarded()) return ::testing::AssertionFailure() << "not JSON: " << ::testing::PrintToString(actual);
  if (a == e) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "JSON differs\nexpected:\n" << e.dump(2) << "\nactual:\n" << a.dump(2);
}

std::string Golden(const std::string& relative) {
  std::string path = SourceDir() + "/" + relative;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  return std::string(std::istreambuf_iterator<char>(f), {});
}

AuditListener::AuditListener(std::string path) : path_(std::move(path)) {
  sockaddr_un addr{};
  // The path needs room for its terminating zero, hence >= and not >.
  if (path_.size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << "socket path too long: " << path_;
    return;
  }
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "cannot bind " << path_ << ": " << strerror(errno);
    if (fd_ >= 0) close(fd_);
    // Makes ok() false and Next() return nothing, and keeps the destructor from unlinking a path
    // this object did not bind.
    fd_ = -1;
  }
}

AuditListener::~AuditListener() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

std::optional<std::string> AuditListener::Next(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  char buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  // An empty datagram gives n == 0 and is returned as an empty string, distinct from nothing.
  if (n < 0) return std::nullopt;
  return std::string(buf, n);
}

}  // namespace cli_runner
