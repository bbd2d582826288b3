/*
 * Brings a command-line program up: registers flags, picks the log directory, answers the version
 * flag, sets the log limits and hands signals to one thread. Flags are registered during static
 * initialisation, so they exist when the command line is parsed, and CommonSetup runs after that.
 * The built-in version text is split from its end into branch, type, date and commit; the type
 * decides whether a failed debug check stops the process. Panic ends the process, while FatalError
 * can be caught.
 */
#include "util/utils/setup.h"

#include <cctype>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "glog/fmt.h"
#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/utils/build_data.h"
#include "util/utils/panic.h"

namespace util::utils {
namespace {

struct UtilsFlags {
  bool* version;
  std::string* minidump_dir;
  std::string* clear;
  uint64_t* max_log_size;
  bool* stop_logging_if_full_disk;
};

// The local static is built on first use, exactly once, so a call from another file's static
// initialiser works and no flag is registered twice. It is not freed.
UtilsFlags& Flags() {
  static UtilsFlags* f = [] {
    auto* u = new UtilsFlags;
    u->version = goflag::Bool("version", false, "Show version and build info and exit");
    u->minidump_dir = goflag::String("minidump_dir", "", "Unused.");
    u->clear = goflag::String("clear", "RESERVED", "Reserved by /flagz handler.");
    u->max_log_size = goflag::Uint64("max_log_size", 30, "Maximum goglog log size specified in MB.");
    u->stop_logging_if_full_disk =
        goflag::Bool("stop_logging_if_full_disk", true, "Stop attempting to log to disk if the disk is full.");
    return u;
  }();
  return *f;
}

const bool kRegistered = (RegisterUtilsFlags(), true);

// The parts of "<branch>_<type>-<8 digits>_<8 hex digits>" at the end of v
// (what searching "(.*)_([a-z]+)-(\\d{8})_([0-9a-f]{8})$" finds), read by
// hand: start-up reads it, and compiling the expression cost more than the
// rest of the version handling. The branch stops at a line break, as "."
// does.
struct VersionParts {
  std::string branch, type, date, commit;
};

// The tail has fixed widths, so positions are counted from the end. For
// 1.2.3_release-20240101_0123abcd, n is 31: commit starts at 23, date at 14, the dash is at 13,
// the type runs back to 6 and the branch is the first 5 characters. out is written only when
// everything matched.
bool SplitSoftwareVersion(const std::string& v, VersionParts* out) {
  const size_t n = v.size();
  // 20 is the 18 fixed characters plus an underscore and one type letter, with an empty branch;
  // the test also keeps n - 18 from wrapping around.
  if (n < 20) return false;
  const size_t commit = n - 8, date = n - 17, dash = n - 18;
  for (size_t i = commit; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i])) && (v[i] < 'a' || v[i] > 'f')) return false;
  }
  if (v[commit - 1] != '_') return false;
  for (size_t i = date; i < date + 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  }
  if (v[dash] != '-') return false;
  size_t type = dash;
  while (type > 0 && v[type - 1] >= 'a' && v[type - 1] <= 'z') --type;
  // Testing type == 0 first keeps v[type - 1] inside the string when nothing precedes the type.
  if (type == dash || type == 0 || v[type - 1] != '_') return false;
  const size_t branch_end = type - 1;
  size_t branch = branch_end;
  while (branch > 0 && v[branch - 1] != '\n' && v[branch - 1] != '\r') --branch;
  out->branch = v.substr(branch, branch_end - branch);
  out->type = v.substr(type, dash - type);
  out->date = v.substr(date, 8);
  out->commit = v.substr(commit);
  return true;
}

[[noreturn]] void InvalidVersion(const std::string& v, size_t parts) {
  Panic(glog::Sprintln("Invalid software version:", v, "expected", 5, "parts", "got", static_cast<int>(parts)));
}

// Takes SIGINT in place of the panic report while set.
std::atomic<void (*)()> interrupt_handler{nullptr};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
    case SIGABRT: return "aborted";
    case SIGSEGV: return "segmentation fault";
    default: return "signal";
  }
}

}  // namespace

void RegisterUtilsFlags() { Flags(); }

std::string BuildVersion() { return build_data::kBuildVersion; }
std::string LastCommitTime() { return build_data::kLastCommitTime; }

bool IsMultiClusterManagerBuild(const std::string& version) {
  return version.find("lanthor1.0.0") != std::string::npos || version.find("zqk") != std::string::npos;
}

// Manager builds report a fixed branch: zqk2.0_release-20240101_0123abcd becomes
// zqk1.1.0_release-20240101_0123abcd. Other texts come back unchecked, even malformed ones.
std::string SoftwareVersionOf(const std::string& builtin) {
  if (!IsMultiClusterManagerBuild(builtin)) return builtin;
  VersionParts m;
  if (!SplitSoftwareVersion(builtin, &m)) InvalidVersion(builtin, 0);
  std::string out = builtin;
  const std::string& group = m.branch;
  auto at = out.find(group);
  if (at != std::string::npos) out.replace(at, group.size(), "zqk1.1.0");
  return out;
}

std::tuple<std::string, std::string, std::string> BuildInfoOf(const std::string& builtin) {
  std::string v = SoftwareVersionOf(builtin);
  VersionParts m;
  if (!SplitSoftwareVersion(v, &m)) InvalidVersion(v, 0);
  return {m.branch, m.type, m.date + "_" + m.commit};
}

std::string SoftwareVersion() { return SoftwareVersionOf(build_data::kSoftwareVersion); }
std::string SwVersion() { return SoftwareVersion(); }
std::tuple<std::string, std::string, std::string> BuildInfo() { return BuildInfoOf(build_data::kSoftwareVersion); }
bool IsQaBuild() { return std::get<1>(BuildInfo()) == "qa"; }

namespace detail {

std::string MessageText(const std::string& s) { return s; }
std::string MessageText(const char* s) { return s ? s : "Unsupported type. Will panic without message"; }
std::string MessageText(const util::errors::Error& e) {
  return e ? e.Message() : "Unsupported type. Will panic without message";
}

bool CheckWithPrefix(bool cond, const std::string& msg, const std::string& prefix) {
  if (cond) return true;
  glog::Error(prefix + msg);
  glog::Flush();
  // The logs are flushed first because Panic does not return. The panic text leaves the prefix
  // out.
  if (IsQaBuild()) Panic(msg);
  return false;
}

bool CheckWithPrefixRaise(const std::string& text, bool raise) {
  glog::Error(text);
  glog::Flush();
  if (raise) RaiseFatal(text);
  return false;
}

}  // namespace detail

void RaiseFatal(const std::string& text) { throw FatalError(text); }

void MaybeSetLogDir() {
  DCheckTrue(goflag::Parsed(), "Must call after flag.Parse");
  if (glog::LogDirFlag().empty()) glog::SetLogDirFlag("/home/tarvex/data/logs");
}

std::string VersionText(const std::string& argv0) {
  std::string base = argv0;
  auto slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string spaces(base.size(), ' ');
  return glog::Sprintln(base, "version", BuildVersion(), "\n", spaces, "       last-commit-time", LastCommitTime());
}

void MaybePrintVersionAndExit() {
  if (!*Flags().version) return;
  const char* argv0 = program_invocation_name ? program_invocation_name : "";
  std::string text = VersionText(argv0);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Status 0 means the text was fully written and flushed; a closed or full output gives 1.
  std::exit(written && std::fflush(stdout) == 0 ? 0 : 1);
}

void FullDiskExitHook(const util::errors::Error& err) {
  // Returning keeps the process alive when the disk is full. The match is on the error's text, so
  // the error must carry strerror's wording.
  if (err.Message().find(std::strerror(ENOSPC)) != std::string::npos) return;
  // The logger has just failed, so the text goes straight to standard error. _exit skips exit
  // handlers and static destructors, hence the explicit flush of the open streams.
  std::string text = "log exits because of error: " + err.Message() + "\n";
  (void)!::write(2, text.data(), text.size());
  std::fflush(nullptr);
  ::_exit(2);
}

void MaybeStopLoggingIfFullDisk() {
  if (*Flags().stop_logging_if_full_disk) glog::SetLogExitFunc(FullDiskExitHook);
}

void SetInterruptHandler(void (*handler)()) { interrupt_handler.store(handler); }

void StartSignalHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGSEGV);
    // sigwait needs the signals blocked, and threads inherit the mask of their creator, so this
    // has to run before the program starts other threads.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      TaskPanicHandler();
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        if (sig == SIGINT) {
          // Loaded once, so clearing the handler from another thread cannot turn the pointer null
          // between test and call.
          if (auto* handler = interrupt_handler.load()) {
            handler();
            continue;
          }
        }
        Panic(SignalName(sig));
      }
    }).detach();
  });
}

void CommonSetup() {
  MaybeSetLogDir();
  MaybePrintVersionAndExit();
  // The flag is in MB: 30 << 20 gives 31457280 bytes. 0 leaves the logger's own limit in place.
  if (uint64_t mb = *Flags().max_log_size; mb != 0) glog::SetMaxSize(mb << 20);
  MaybeStopLoggingIfFullDisk();
  // Started before the flush thread below, which thereby inherits the blocked signals.
  StartSignalHandler();
  glog::Info("Build version: " + BuildVersion());
  if (IsQaBuild()) {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        glog::Flush();
      }
    }).detach();
  }
}

}  // namespace util::utils
