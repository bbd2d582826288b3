#include "util/utils/setup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <regex>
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

const std::regex& SoftwareVersionRegex() {
  static const std::regex* re =
      new std::regex(glog::Sprintf("(.*)_([a-z]+)-(\\d{8})_([0-9a-f]{%d})$", 8));
  return *re;
}

[[noreturn]] void InvalidVersion(const std::string& v, size_t parts) {
  Panic(glog::Sprintln("Invalid software version:", v, "expected", 5, "parts", "got", static_cast<int>(parts)));
}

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

std::string SoftwareVersionOf(const std::string& builtin) {
  if (!IsMultiClusterManagerBuild(builtin)) return builtin;
  std::smatch m;
  size_t parts = std::regex_search(builtin, m, SoftwareVersionRegex()) ? m.size() : 0;
  if (parts != 5) InvalidVersion(builtin, parts);
  std::string out = builtin;
  std::string group = m[1].str();
  auto at = out.find(group);
  if (at != std::string::npos) out.replace(at, group.size(), "zqk1.1.0");
  return out;
}

std::tuple<std::string, std::string, std::string> BuildInfoOf(const std::string& builtin) {
  std::string v = SoftwareVersionOf(builtin);
  std::smatch m;
  size_t parts = std::regex_search(v, m, SoftwareVersionRegex()) ? m.size() : 0;
  if (parts != 5) InvalidVersion(v, parts);
  return {m[1].str(), m[2].str(), m[3].str() + "_" + m[4].str()};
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
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

void FullDiskExitHook(const util::errors::Error& err) {
  if (err.Message().find(std::strerror(ENOSPC)) != std::string::npos) return;
  std::string text = "log exits because of error: " + err.Message() + "\n";
  (void)!::write(2, text.data(), text.size());
  std::fflush(nullptr);
  ::_exit(2);
}

void MaybeStopLoggingIfFullDisk() {
  if (*Flags().stop_logging_if_full_disk) glog::SetLogExitFunc(FullDiskExitHook);
}

void StartSignalHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGSEGV);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      TaskPanicHandler();
      int sig = 0;
      if (sigwait(&set, &sig) == 0) Panic(SignalName(sig));
    }).detach();
  });
}

void CommonSetup() {
  MaybeSetLogDir();
  MaybePrintVersionAndExit();
  if (uint64_t mb = *Flags().max_log_size; mb != 0) glog::SetMaxSize(mb << 20);
  MaybeStopLoggingIfFullDisk();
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
