/*
 * Writes log lines to one file per severity, to standard error, or to both, through a single
 * process-wide Logger. Print builds the header and passes the line to Output, which takes mu,
 * chooses the destinations and hands the text to the SyncBuffer of the line's severity and of
 * those below it. Flag values live in the Logger or are reached by pointer from it, and VAt reads
 * two atomics first so that disabled V logs usually need no lock. A background thread flushes
 * every 30 seconds; a fatal line flushes with a time limit and ends the process.
 */
#include "glog/glog.h"

#include <execinfo.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "glog/flush.h"
#include "glog/glog_testing.h"
#include "util/goflag/goflag.h"

namespace glog {

LogStats Stats;

namespace {

using util::errors::Error;
using Clock = std::chrono::system_clock;

// Indexed by severity, as is kSeverityChar, so both must keep the order of the severity values.
// The names also serve as file name tags and as words accepted by the stderrthreshold flag.
constexpr const char* kSeverityName[numSeverity] = {"INFO", "WARNING", "ERROR", "FATAL"};
constexpr char kSeverityChar[] = "IWEF";
constexpr size_t kBufferSize = 256 * 1024;
// 1800 MiB, or 1,887,436,800 bytes, per file before a new one is started.
constexpr uint64_t kDefaultMaxSize = 1024ull * 1024 * 1800;

// A pattern without wildcard characters is marked literal and compared directly, without fnmatch.
struct ModulePat {
  std::string pattern;
  bool literal;
  Level level;
};

struct TraceLocation {
  std::string file;
  int line = 0;
  bool IsSet() const { return line > 0; }
};

// Continues after a partial write or an interrupt. On another error the rest of the text is
// dropped.
void WriteStderr(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(2, s.data(), s.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(n);
  }
}

Error ErrnoError(const std::string& what, int err) {
  return Error::New(what + ": " + std::strerror(err));
}

class Logger;

// One open log file with its buffer.
class SyncBuffer {
 public:
  // The buffer grows as lines come (a short run writes a few lines; a
  // reservation of kBufferSize would map and unmap it at every start).
  SyncBuffer(Logger* l, severity sev) : logger_(l), sev_(sev) {}
  ~SyncBuffer() { Close(); }
  Error Rotate(Clock::time_point now);
  void Write(std::string_view data);
  Error Flush();
  // Syncs only what has reached the descriptor, so Flush has to come first.
  void Sync() {
    if (fd_ >= 0) ::fsync(fd_);
  }
  void Close() {
    if (fd_ >= 0) {
      Flush();
      ::close(fd_);
      fd_ = -1;
    }
  }
  uint64_t nbytes() const { return nbytes_; }

 private:
  Error WriteFd(std::string_view data);
  Logger* logger_;
  severity sev_;
  // -1 means no open file; Write then drops its data.
  int fd_ = -1;
  std::string buf_;
  // Counts all bytes accepted for the current file, its header and still buffered lines included,
  // because rotation is decided on this number.
  uint64_t nbytes_ = 0;
};

class Logger {
 public:
  Logger() { Reset(DefaultIdentity()); }

  static testing::Identity DefaultIdentity() {
    testing::Identity id;
    id.pid = ::getpid();
    const char* argv0 = program_invocation_name ? program_invocation_name : "";
    std::string p = argv0;
    auto slash = p.rfind('/');
    if (slash != std::string::npos) p = p.substr(slash + 1);
    id.program = p;
    // Zero-filled and passed one byte short, so the name is terminated even if it was cut.
    char hn[256] = {};
    if (::gethostname(hn, sizeof hn - 1) == 0 && hn[0]) {
      std::string h = hn;
      auto dot = h.find('.');
      id.host = dot == std::string::npos ? h : h.substr(0, dot);
    } else {
      id.host = "unknownhost";
    }
    struct passwd pw, *res = nullptr;
    char pbuf[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving res null, so both are checked.
    if (::getpwuid_r(::getuid(), &pw, pbuf, sizeof pbuf, &res) == 0 && res && res->pw_name) {
      std::string u = res->pw_name;
      for (char& c : u)
        if (c == '\\') c = '_';
      id.user = u;
    } else {
      id.user = "unknownuser";
    }
    return id;
  }

  // Returns the logger to its defaults. Destroying the SyncBuffers flushes and closes their files,
  // and the stderr and directory settings are cleared through their pointers, so the flags
  // themselves change. The clock, the parsed_ override and flusher_started_ stay; clearing the
  // last would start a second flusher thread.
  void Reset(const testing::Identity& id) {
    std::lock_guard<std::mutex> l(mu);
    for (auto& f : file) f.reset();
    id_ = id;
    log_dirs_.clear();
    log_dirs_made_ = false;
    *to_stderr = false;
    *also_to_stderr = false;
    stderr_threshold.store(errorLog);
    trace = TraceLocation();
    SetVState(0, {}, true);
    exit_func_ = nullptr;
    max_size.store(kDefaultMaxSize);
    log_dir_flag->clear();
  }

  Clock::time_point Now() { return clock_ ? clock_() : Clock::now(); }

  // Fields guarded by mu unless atomic.
  std::mutex mu;
  // Null until a line first needs the file. CreateFiles fills the slot of that severity and the
  // empty ones below it.
  std::unique_ptr<SyncBuffer> file[numSeverity];
  // Caches the vmodule level found for each call site, by file and line. It depends on vmodule
  // alone, so it is cleared when that list is replaced and kept when only the verbosity changes.
  std::map<std::pair<std::string, int>, Level> vmap;
  // The size of vmodule, readable without mu, so VAt can tell that there are no patterns without
  // locking.
  std::atomic<int32_t> filter_length{0};
  TraceLocation trace;
  std::vector<ModulePat> vmodule;
  std::atomic<Level> verbosity{0};
  // A stand-by target for the two stderr pointers until RegisterFlags redirects them, so they are
  // never null. no_dir_ does the same for log_dir_flag.
  bool no_flag_ = false;
  bool* to_stderr = &no_flag_;
  bool* also_to_stderr = &no_flag_;
  std::atomic<severity> stderr_threshold{errorLog};
  std::atomic<uint64_t> max_size{kDefaultMaxSize};
  std::string no_dir_;
  std::string* log_dir_flag = &no_dir_;
  LogExitFunc exit_func_;
  std::function<Clock::time_point()> clock_;
  std::function<bool()> parsed_;
  testing::Identity id_;
  std::vector<std::string> log_dirs_;
  bool log_dirs_made_ = false;
  bool flusher_started_ = false;

  // Called with mu held. Both atomics are zeroed before the list changes and the verbosity is
  // restored last, so a VAt call running meanwhile sees logging as off or waits on mu for the new
  // patterns.
  void SetVState(Level v, std::vector<ModulePat> filter, bool set_filter) {
    verbosity.store(0);
    filter_length.store(0);
    if (set_filter) {
      vmodule = std::move(filter);
      vmap.clear();
    }
    filter_length.store(static_cast<int32_t>(vmodule.size()));
    verbosity.store(v);
  }

  bool FlagsParsed() {
    if (parsed_) return parsed_();
    return goflag::CommandLine().Parsed();
  }

  // Called with mu held.
  void Exit(const Error& err) {
    // The installed function replaces the exit and returns here, so callers must be able to carry
    // on after Exit. It runs with mu held, so it must not call a function of this logger that
    // locks mu.
    if (exit_func_) {
      exit_func_(err);
      return;
    }
    WriteStderr("log: exiting because of error: " + err.Message() + "\n");
    FlushAll();
    // _exit skips the stdio cleanup, so those buffers are written out here.
    std::fflush(nullptr);
    ::_exit(2);
  }

  void FlushAll(bool sync = true) {
    for (int s = fatalLog; s >= infoLog; --s) {
      if (file[s]) {
        file[s]->Flush();
        if (sync) file[s]->Sync();
      }
    }
  }

  void MakeLogDirs() {
    // The directory is chosen once. Changing the log_dir flag after the first file has no effect
    // until Reset.
    if (log_dirs_made_) return;
    log_dirs_made_ = true;
    if (!log_dir_flag->empty()) {
      struct stat st;
      bool exists;
      if (::stat(log_dir_flag->c_str(), &st) == 0) {
        exists = S_ISDIR(st.st_mode);
      } else {
        // Only a path that does not exist falls back to the temporary directory. With another stat
        // error, such as a denied search, the directory is kept and the later open reports the
        // problem. A path that is not a directory falls back too.
        exists = errno != ENOENT;
      }
      if (exists) {
        log_dirs_.push_back(*log_dir_flag);
        return;
      }
    }
    const char* tmp = ::getenv("TMPDIR");
    log_dirs_.push_back(tmp && *tmp ? tmp : "/tmp");
  }

  // The name has the form program.host.user.log.INFO.yyyymmdd-hhmmss.pid, and the link is the
  // short program.INFO. A leading dash in the program name is removed so that neither begins with
  // one.
  std::string LogName(const std::string& tag, Clock::time_point t, std::string* link) {
    if (!id_.program.empty() && id_.program[0] == '-') id_.program.erase(0, 1);
    std::time_t tt = Clock::to_time_t(t);
    struct tm tm;
    ::localtime_r(&tt, &tm);
    char when[64];
    std::snprintf(when, sizeof when, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    *link = id_.program + "." + tag;
    return id_.program + "." + id_.host + "." + id_.user + ".log." + tag + "." + when + "." + std::to_string(id_.pid);
  }

  // Opens a new log file. The file is never reached through a symbolic link
  // and is not readable by others.
  Error Create(const std::string& tag, Clock::time_point t, int* fd_out) {
    MakeLogDirs();
    Error last = Error::New("no log directory");
    for (const auto& dir : log_dirs_) {
      std::string link;
      std::string name = LogName(tag, t, &link);
      std::string path = dir + "/" + name;
      // Not truncated before it is known to be ours: another user may have
      // put a FIFO, a hard link or a file of theirs at the name in a shared
      // directory.
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
      if (fd < 0) {
        last = ErrnoError("open " + path, errno);
        continue;
      }
      struct stat st;
      // fstat examines the open descriptor, not the path, so the answers hold for the very file
      // that will be written. Truncation has to wait until these checks pass.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        last = Error::New("open " + path + ": not a regular file of this user");
        continue;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      (void)!::ftruncate(fd, 0);
      ::fchmod(fd, 0640);
      // The link holds the bare file name, relative to its own directory, and is replaced each
      // time so that it points to the newest file.
      std::string linkpath = dir + "/" + link;
      ::unlink(linkpath.c_str());
      if (::symlink(name.c_str(), linkpath.c_str()) != 0) {
        // Ignored, as the file itself is open.
      }
      *fd_out = fd;
      return Error();
    }
    return Error::Wrap(last, "log: cannot create log");
  }

  // Goes from sev down and stops at the first file already open. One time is used for the whole
  // group, so the names match. A file is stored only after its header was written; an error part
  // way leaves the lower slots null, which is why Output tests each pointer.
  Error CreateFiles(severity sev) {
    Clock::time_point now = Now();
    for (int s = sev; s >= infoLog && !file[s]; --s) {
      auto sb = std::make_unique<SyncBuffer>(this, s);
      if (Error err = sb->Rotate(now)) return err;
      file[s] = std::move(sb);
    }
    StartFlusher();
    return Error();
  }

  void StartFlusher() {
    if (flusher_started_) return;
    flusher_started_ = true;
    // The detached thread may keep this pointer because the Logger from L() is never destroyed. It
    // takes mu for each flush, so no line is half buffered when it runs.
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::lock_guard<std::mutex> l(mu);
        FlushAll();
      }
    }).detach();
  }

  // The first 28 bytes are fixed columns: severity letter, mmdd, time with microseconds, process
  // id. The file name without its directory and the line number follow.
  std::string Header(severity s, SourcePos pos) {
    std::string_view file = pos.file;
    int line = pos.line;
    if (file.empty()) {
      file = "???";
      line = 1;
    } else {
      auto slash = file.rfind('/');
      if (slash != std::string_view::npos) file = file.substr(slash + 1);
    }
    if (line < 0) line = 0;
    if (s > fatalLog || s < infoLog) s = infoLog;
    auto now = Now();
    std::time_t tt = Clock::to_time_t(now);
    struct tm tm;
    ::localtime_r(&tt, &tm);
    int64_t usec = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    // For a time before the epoch the remainder is negative and is moved into 0 to 999999.
    if (usec < 0) usec += 1000000;
    char tmp[64];
    auto two = [&](int at, int v) {
      tmp[at] = '0' + (v / 10) % 10;
      tmp[at + 1] = '0' + v % 10;
    };
    tmp[0] = kSeverityChar[s];
    two(1, tm.tm_mon + 1);
    two(3, tm.tm_mday);
    tmp[5] = ' ';
    two(6, tm.tm_hour);
    tmp[8] = ':';
    two(9, tm.tm_min);
    tmp[11] = ':';
    two(12, tm.tm_sec);
    tmp[14] = '.';
    for (int i = 0, v = static_cast<int>(usec); i < 6; ++i, v /= 10) tmp[20 - i] = '0' + v % 10;
    tmp[21] = ' ';
    // Filled from the right with the lowest five digits: 42 becomes "00042" and 1234567 becomes
    // "34567".
    for (int i = 0, v = id_.pid; i < 5; ++i, v /= 10) tmp[26 - i] = '0' + v % 10;
    tmp[27] = ' ';
    std::string h(tmp, 28);
    h.append(file);
    h += ':';
    h += std::to_string(line);
    h += "] ";
    return h;
  }

  bool AtTrace(SourcePos pos) {
    if (!trace.IsSet()) return false;
    std::string_view f = pos.file;
    auto slash = f.rfind('/');
    if (slash != std::string_view::npos) f = f.substr(slash + 1);
    return pos.line == trace.line && f == trace.file;
  }

  void Output(severity s, SourcePos pos, std::string line);
  void TimeoutFlush(std::chrono::seconds limit);
};

// Built at the first call, which may come from a static initializer, and never freed, so that
// logging still works while static objects are destroyed.
Logger& L() {
  static Logger* l = new Logger();
  return *l;
}

Error SyncBuffer::WriteFd(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", errno);
    }
    data.remove_prefix(n);
  }
  return Error();
}

Error SyncBuffer::Flush() {
  if (fd_ < 0 || buf_.empty()) return Error();
  Error err = WriteFd(buf_);
  // Cleared even if the write failed: the text is dropped instead of being written again by the
  // next flush.
  buf_.clear();
  return err;
}

Error SyncBuffer::Rotate(Clock::time_point now) {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
    fd_ = -1;
  }
  int fd = -1;
  nbytes_ = 0;
  // If this fails, fd_ stays -1 and the error goes to the caller.
  if (Error err = logger_->Create(kSeverityName[sev_], now, &fd)) return err;
  fd_ = fd;
  std::time_t tt = Clock::to_time_t(now);
  struct tm tm;
  ::localtime_r(&tt, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string head = std::string("Log file created at: ") + when + "\n";
  head += "Running on machine: " + logger_->id_.host + "\n";
  head += "Binary: Built with gcc " __VERSION__ " for linux/amd64\n";
  head += "Log line format: [IWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n";
  // Written directly rather than through buf_, which is empty at this point, so the header
  // precedes every line. Its size counts toward the limit.
  if (Error err = WriteFd(head)) return err;
  nbytes_ += head.size();
  return Error();
}

void SyncBuffer::Write(std::string_view data) {
  // Checked before writing, so a line is not split between files. With a limit of 1000 and 990
  // bytes counted, a line of 10 already starts a new file.
  if (nbytes_ + data.size() >= logger_->max_size.load()) {
    if (Error err = Rotate(logger_->Now())) {
      logger_->Exit(err);
    }
  }
  // Reached without a file when Rotate failed and an installed exit function returned.
  if (fd_ < 0) return;
  Error err;
  // Older text is flushed before a large piece bypasses the buffer, which keeps the order. A piece
  // of exactly kBufferSize skips this flush only when the buffer is empty.
  if (buf_.size() + data.size() > kBufferSize) err = Flush();
  if (!err) {
    if (data.size() >= kBufferSize) {
      err = WriteFd(data);
    } else {
      buf_.append(data);
    }
  }
  nbytes_ += data.size();
  if (err) logger_->Exit(err);
}

// The caller must not hold mu, since the helper thread needs it to flush. If the limit passes, the
// thread is left behind and the caller goes on.
void Logger::TimeoutFlush(std::chrono::seconds limit) {
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the thread, which may finish after this function has returned.
  auto d = std::make_shared<Done>();
  std::thread([this, d] {
    {
      std::lock_guard<std::mutex> l(mu);
      FlushAll();
    }
    std::lock_guard<std::mutex> l(d->m);
    d->done = true;
    d->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(d->m);
  if (!d->cv.wait_for(l, limit, [&] { return d->done; })) {
    WriteStderr("glog: Flush took longer than " + std::to_string(limit.count()) + "s\n");
  }
}

void Logger::Output(severity s, SourcePos pos, std::string line) {
  // Runs before mu is taken, so the hook may log or flush.
  if (s == fatalLog) RunBeforeFatal();
  std::unique_lock<std::mutex> l(mu);
  if (AtTrace(pos)) {
    line += Stacks(false);
  }
  if (!FlagsParsed()) {
    WriteStderr("ERROR: logging before flag.Parse: " + line);
  } else if (*to_stderr) {
    WriteStderr(line);
  } else {
    if (*also_to_stderr || s >= stderr_threshold.load()) WriteStderr(line);
    bool ok = true;
    // Files are opened on first use, so a run that logs nothing creates none.
    if (!file[s]) {
      if (Error err = CreateFiles(s)) {
        // The line has no file to go to, so it is put on standard error before Exit.
        WriteStderr(line);
        Exit(err);
        ok = false;
      }
    }
    if (ok) {
      // The file of a severity also receives the lines above it: an ERROR line goes to ERROR,
      // WARNING and INFO.
      for (int t = s; t >= infoLog; --t) {
        if (file[t]) file[t]->Write(line);
      }
    }
  }
  if (s == fatalLog) {
    if (!*to_stderr) WriteStderr(Stacks(false));
    std::string all = Stacks(true);
    // From here a failing write must not end the process early, so the exit function becomes one
    // that does nothing and the dump still reaches the other files.
    exit_func_ = [](const Error&) {};
    if (!*to_stderr) {
      for (int t = fatalLog; t >= infoLog; --t)
        if (file[t]) file[t]->Write(all);
    }
    // TimeoutFlush would otherwise wait for a lock held by this very thread.
    l.unlock();
    TimeoutFlush(std::chrono::seconds(10));
    std::fflush(nullptr);
    ::_exit(255);
  }
  l.unlock();
  // Counted outside the lock. The size includes the header and an added stack trace; fatal lines
  // never get here.
  int64_t n = static_cast<int64_t>(line.size());
  if (s == infoLog) Stats.Info.Add(n);
  else if (s == warningLog) Stats.Warning.Add(n);
  else if (s == errorLog) Stats.Error.Add(n);
}

// ---- flags ----

std::string AtoiError(const std::string& v) { return "strconv.Atoi: parsing \"" + v + "\": invalid syntax"; }

bool ParseDecimal(const std::string& v, int64_t* out) {
  if (v.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (v[0] == '+' || v[0] == '-') {
    neg = v[0] == '-';
    i = 1;
  }
  if (i >= v.size()) return false;
  int64_t n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    n = n * 10 + (v[i] - '0');
    // Checked after each digit, so n is at most 2^40 before the next multiplication and cannot
    // overflow an int64. Callers narrow the range further.
    if (n > (int64_t{1} << 40)) return false;
  }
  *out = neg ? -n : n;
  return true;
}

class LevelValue : public goflag::Value {
 public:
  std::string String() const override { return std::to_string(L().verbosity.load()); }
  bool Set(const std::string& v, std::string* err) override {
    int64_t n;
    if (!ParseDecimal(v, &n) || n > INT32_MAX || n < INT32_MIN) {
      if (err) *err = AtoiError(v);
      return false;
    }
    Logger& lg = L();
    std::lock_guard<std::mutex> l(lg.mu);
    // The false keeps the vmodule patterns; only the global level changes.
    lg.SetVState(static_cast<Level>(n), {}, false);
    return true;
  }
};

class SeverityValue : public goflag::Value {
 public:
  std::string String() const override { return std::to_string(L().stderr_threshold.load()); }
  bool Set(const std::string& v, std::string* err) override {
    for (int s = 0; s < numSeverity; ++s) {
      // Accepts a name in either case, so "warning" gives 1, or else a number. The number is not
      // limited to the known severities: a threshold of 4 is met by none of them.
      if (::strcasecmp(v.c_str(), kSeverityName[s]) == 0) {
        L().stderr_threshold.store(s);
        return true;
      }
    }
    int64_t n;
    if (!ParseDecimal(v, &n) || n > INT32_MAX || n < INT32_MIN) {
      if (err) *err = AtoiError(v);
      return false;
    }
    L().stderr_threshold.store(static_cast<severity>(n));
    return true;
  }
};

class ModuleSpecValue : public goflag::Value {
 public:
  std::string String() const override {
    Logger& lg = L();
    std::lock_guard<std::mutex> l(lg.mu);
    std::string out;
    for (const auto& p : lg.vmodule) {
      if (!out.empty()) out += ",";
      out += p.pattern + "=" + std::to_string(p.level);
    }
    return out;
  }
  bool Set(const std::string& value, std::string* err) override {
    static const char* kSyntax = "syntax error: expect comma-separated list of filename=N";
    // Collected apart from the live list, so a bad entry returns without having changed anything.
    std::vector<ModulePat> filter;
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      std::string pat = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // The last item moves start past the end to stop the loop. Empty items are skipped, so an
      // empty value leaves no patterns and clears the list.
      start = comma == std::string::npos ? value.size() + 1 : comma + 1;
      if (pat.empty()) continue;
      size_t eq = pat.find('=');
      std::string name = eq == std::string::npos ? pat : pat.substr(0, eq);
      std::string lv = eq == std::string::npos ? "" : pat.substr(eq + 1);
      if (eq == std::string::npos || name.empty() || lv.empty() || lv.find('=') != std::string::npos) {
        if (err) *err = kSyntax;
        return false;
      }
      int64_t n;
      if (!ParseDecimal(lv, &n) || n > INT32_MAX) {
        if (err) *err = kSyntax;
        return false;
      }
      if (n < 0) {
        if (err) *err = "negative value for vmodule level";
        return false;
      }
      // An entry with level 0 is not stored, so a later pattern can still match that name.
      if (n == 0) continue;
      bool literal = name.find_first_of("*?[]\\") == std::string::npos;
      filter.push_back({name, literal, static_cast<Level>(n)});
    }
    Logger& lg = L();
    std::lock_guard<std::mutex> l(lg.mu);
    lg.SetVState(lg.verbosity.load(), std::move(filter), true);
    return true;
  }
};

class TraceLocationValue : public goflag::Value {
 public:
  std::string String() const override {
    Logger& lg = L();
    std::lock_guard<std::mutex> l(lg.mu);
    if (!lg.trace.IsSet()) return "";
    return lg.trace.file + ":" + std::to_string(lg.trace.line);
  }
  bool Set(const std::string& value, std::string* err) override {
    static const char* kSyntax = "syntax error: expect file.go:234";
    Logger& lg = L();
    if (value.empty()) {
      std::lock_guard<std::mutex> l(lg.mu);
      lg.trace = TraceLocation();
    }
    size_t colon = value.find(':');
    if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) {
      if (err) *err = kSyntax;
      return false;
    }
    std::string file = value.substr(0, colon);
    int64_t n;
    // Needs one colon and a dot in the file part, as in "file.cc:120". AtTrace compares with the
    // name stripped of its directory, so a value with a directory never matches.
    if (file.find('.') == std::string::npos || !ParseDecimal(value.substr(colon + 1), &n)) {
      if (err) *err = kSyntax;
      return false;
    }
    if (n <= 0) {
      if (err) *err = "negative or zero value for level";
      return false;
    }
    std::lock_guard<std::mutex> l(lg.mu);
    lg.trace.file = file;
    lg.trace.line = static_cast<int>(n);
    return true;
  }
};

// Points the logger's settings at the storage of the flags, so a parsed value takes effect with no
// copying. The other flags go through Value objects because setting them needs checks or mu.
bool RegisterFlags() {
  L();
  goflag::FlagSet& fs = goflag::CommandLine();
  Logger& lg = L();
  lg.log_dir_flag = fs.String("log_dir", "", "If non-empty, write log files in this directory");
  lg.to_stderr = fs.Bool("logtostderr", false, "log to standard error instead of files");
  lg.also_to_stderr = fs.Bool("alsologtostderr", false, "log to standard error as well as files");
  fs.Var(std::make_unique<LevelValue>(), "v", "log level for V logs");
  fs.Var(std::make_unique<SeverityValue>(), "stderrthreshold", "logs at or above this threshold go to stderr");
  fs.Var(std::make_unique<ModuleSpecValue>(), "vmodule",
         "comma-separated list of pattern=N settings for file-filtered logging");
  fs.Var(std::make_unique<TraceLocationValue>(), "log_backtrace_at",
         "when logging hits line file:N, emit a stack trace");
  return true;
}

// Exists for its initializer, which registers the flags during startup, before main can parse
// them.
const bool kFlagsRegistered = RegisterFlags();

// Called with mu held. The name loses its directory and last extension, so "a/b/foo.cc" is matched
// as "foo". The first matching pattern wins, in the order given in the flag.
Level SetV(Logger& lg, SourcePos pos) {
  std::string_view f = pos.file;
  auto slash = f.rfind('/');
  if (slash != std::string_view::npos) f = f.substr(slash + 1);
  auto dot = f.rfind('.');
  if (dot != std::string_view::npos) f = f.substr(0, dot);
  std::string name(f);
  for (const auto& p : lg.vmodule) {
    if (p.literal ? p.pattern == name : ::fnmatch(p.pattern.c_str(), name.c_str(), 0) == 0) return p.level;
  }
  return 0;
}

}  // namespace

namespace detail {

void Print(severity s, SourcePos pos, std::string text) {
  Logger& lg = L();
  // Every entry ends in a newline, so the next one starts on its own line.
  if (text.empty() || text.back() != '\n') text += '\n';
  std::string line = lg.Header(s, pos);
  line += text;
  lg.Output(s < infoLog || s > fatalLog ? infoLog : s, pos, std::move(line));
}

bool VAt(Level level, SourcePos pos) {
  Logger& lg = L();
  // The global level is enough by itself; patterns can only raise it. With verbosity 1 and foo=3,
  // V(2) in foo.cc fails here but passes below.
  if (lg.verbosity.load() >= level) return true;
  if (lg.filter_length.load() == 0) return false;
  std::lock_guard<std::mutex> l(lg.mu);
  if (pos.file.empty()) return false;
  auto key = std::make_pair(std::string(pos.file), pos.line);
  auto it = lg.vmap.find(key);
  Level v;
  if (it == lg.vmap.end()) {
    v = SetV(lg, pos);
    // A result of 0 is cached as well, so call sites that match nothing skip the patterns next
    // time.
    lg.vmap[key] = v;
  } else {
    v = it->second;
  }
  return v >= level;
}

}  // namespace detail

void Flush() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  lg.FlushAll();
}

void FlushWithoutSync() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  lg.FlushAll(false);
}

void SetLogExitFunc(LogExitFunc fn) {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  lg.exit_func_ = std::move(fn);
}

namespace {
std::atomic<void (*)()> before_fatal{nullptr};
std::atomic<bool> before_fatal_ran{false};
}  // namespace

void SetBeforeFatalFunc(void (*fn)()) { before_fatal.store(fn); }

void RunBeforeFatal() {
  void (*fn)() = before_fatal.load();
  // The exchange lets the hook run once, even if two threads fail together or the hook itself logs
  // a fatal line. With no hook set, the mark is not used up.
  if (fn && !before_fatal_ran.exchange(true)) fn();
}

uint64_t MaxSize() { return L().max_size.load(); }
void SetMaxSize(uint64_t bytes) { L().max_size.store(bytes); }

// Empty until the first file is created, because the directory is chosen only then.
std::string LogDir() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  return lg.log_dirs_.empty() ? "" : lg.log_dirs_[0];
}

std::string LogDirFlag() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  return *lg.log_dir_flag;
}

void SetLogDirFlag(const std::string& dir) {
  std::string err;
  goflag::CommandLine().Set("log_dir", dir, &err);
}

bool LogToStderr() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  return *lg.to_stderr;
}

Level Verbosity() { return L().verbosity.load(); }

const char* SeverityName(severity s) { return s >= 0 && s < numSeverity ? kSeverityName[s] : "INFO"; }

// Walks only the calling thread, up to 64 frames; the argument changes just the heading.
// backtrace_symbols returns one allocated block, so a single free covers all the strings, and null
// makes each frame print as "?".
std::string Stacks(bool all) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** syms = ::backtrace_symbols(frames, n);
  std::string out = all ? "goroutine dump (calling thread):\n" : "";
  for (int i = 0; i < n; ++i) {
    out += syms ? syms[i] : "?";
    out += '\n';
  }
  std::free(syms);
  return out;
}

namespace testing {

void ResetForTest(const Identity& id) { L().Reset(id); }

// The clock sets the header times, file names and rotation times. ResetForTest leaves it in place,
// so a test has to replace it itself; an empty function brings back the system clock.
void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now) {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  lg.clock_ = std::move(now);
}

void SetFlagsParsedForTest(std::function<bool()> parsed) {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  lg.parsed_ = std::move(parsed);
}

Identity CurrentIdentity() {
  Logger& lg = L();
  std::lock_guard<std::mutex> l(lg.mu);
  return lg.id_;
}

}  // namespace testing
}  // namespace glog
