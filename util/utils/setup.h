// Start-up of the command-line programs, build data and debug checks.
#ifndef UTIL_UTILS_SETUP_H_
#define UTIL_UTILS_SETUP_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include "util/errors/error.h"

namespace util::utils {

// Registers this package's flags (version, minidump_dir, clear,
// max_log_size, stop_logging_if_full_disk); safe to call more than once.
void RegisterUtilsFlags();

// Log directory default, version output, log size, full-disk policy, signal
// task and the "Build version:" line. Call once after the flags are parsed.
void CommonSetup();
void MaybeSetLogDir();
void MaybePrintVersionAndExit();
void MaybeStopLoggingIfFullDisk();
// SIGABRT, SIGINT and SIGSEGV end the process through the panic report.
void StartSignalHandler();
// While a handler is set, SIGINT calls it on the signal task (another
// thread, so it may only set atomics) and the process goes on; null gives
// SIGINT back to the panic report. Any thread may call it.
void SetInterruptHandler(void (*handler)());

// The full-disk exit hook of the logger.
void FullDiskExitHook(const util::errors::Error& err);

// "<base name> version <build version> \n<spaces>       last-commit-time <time>\n"
std::string VersionText(const std::string& argv0);

std::string BuildVersion();
std::string LastCommitTime();
std::string SoftwareVersion();
std::string SwVersion();
// (branch name, build type, date_commit).
std::tuple<std::string, std::string, std::string> BuildInfo();
bool IsMultiClusterManagerBuild(const std::string& version);
// SoftwareVersion and BuildInfo for a given built-in version text.
std::string SoftwareVersionOf(const std::string& builtin);
std::tuple<std::string, std::string, std::string> BuildInfoOf(const std::string& builtin);
// Whether failed debug checks end the process (build type "qa").
bool IsQaBuild();

namespace detail {
std::string MessageText(const std::string& s);
std::string MessageText(const char* s);
std::string MessageText(const util::errors::Error& e);
template <class T>
std::string MessageText(const T& m) {
  if constexpr (requires { { m.DebugString() } -> std::convertible_to<std::string>; }) {
    return m.DebugString();
  } else {
    return "Unsupported type. Will panic without message";
  }
}
bool CheckWithPrefix(bool cond, const std::string& msg, const std::string& prefix);
bool CheckWithPrefixRaise(const std::string& text, bool raise);
template <class T>
std::string ValueText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else if constexpr (std::is_arithmetic_v<T>) return std::to_string(v);
  else if constexpr (std::is_convertible_v<const T&, std::string>) return std::string(v);
  else return "?";
}
}  // namespace detail

// A broken invariant or misuse of a library interface. It carries the
// failure's text; the programs end through Panic with that text when
// nothing catches it.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises FatalError with the text.
[[noreturn]] void RaiseFatal(const std::string& text);

// The assertion routine: when cond is false, logs prefix + the message's
// text at error level, flushes the logs and, with raise, raises FatalError
// carrying that text (else returns false).
template <class M>
bool CheckWithPrefix(bool cond, const M& msgObj, const std::string& prefix, bool raise) {
  if (cond) return true;
  return detail::CheckWithPrefixRaise(prefix + detail::MessageText(msgObj), raise);
}

template <class M>
bool DCheckTrue(bool val, const M& msgObj) {
  if (val) return true;
  return detail::CheckWithPrefix(false, detail::MessageText(msgObj), "");
}

// Equal only when of the same type and value (1 and int64 1 differ).
template <class A, class B, class M>
bool DCheckEqual(const A& a, const B& b, const M& msgObj) {
  bool eq = false;
  if constexpr (std::is_same_v<A, B>) eq = a == b;
  if (eq) return true;
  return detail::CheckWithPrefix(
      false, detail::MessageText(msgObj),
      "DCheckEqual failed, " + detail::ValueText(a) + " != " + detail::ValueText(b) + ", ");
}

template <class T, class M>
bool DCheckNil(const T& obj, const M& msgObj) {
  bool nil;
  if constexpr (std::is_same_v<T, std::nullptr_t>) nil = true;
  else if constexpr (std::is_pointer_v<T>) nil = obj == nullptr;
  else if constexpr (requires { obj.has_value(); }) nil = !obj.has_value();
  else nil = obj == nullptr;
  if (nil) return true;
  return detail::CheckWithPrefix(false, detail::MessageText(msgObj), "DCheckNil failed, ");
}

}  // namespace util::utils

#endif  // UTIL_UTILS_SETUP_H_
