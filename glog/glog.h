// Leveled logger of the command-line programs: one line per call, one file
// per severity in the log directory, verbosity by level and by source file.
//
//   glog::Info("started ", n, " tasks");
//   glog::Warningf("disk %s is slow", name);
//   glog::V(2).Infof("running %v", cmdline);
#ifndef GLOG_GLOG_H_
#define GLOG_GLOG_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "glog/fmt.h"
#include "util/errors/error.h"

namespace glog {

using severity = int32_t;
inline constexpr severity infoLog = 0;
inline constexpr severity warningLog = 1;
inline constexpr severity errorLog = 2;
inline constexpr severity fatalLog = 3;
inline constexpr int numSeverity = 4;

using Level = int32_t;

// Source position of a logging statement.
struct SourcePos {
  std::string_view file;
  int line = 0;
  static SourcePos From(const std::source_location& l) { return {l.file_name(), static_cast<int>(l.line())}; }
};

namespace detail {
// Writes one line of the severity, named at pos; a newline is added when
// `text` does not end with one.
void Print(severity s, SourcePos pos, std::string text);
bool VAt(Level level, SourcePos pos);
}  // namespace detail

// A format text that remembers where it was written.
struct Format {
  std::string_view text;
  std::source_location loc;
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  Format(const S& s, std::source_location l = std::source_location::current()) : text(s), loc(l) {}
};

// The first operand of a print form, remembering where the call was written.
struct FirstArg {
  FmtArg arg;
  std::source_location loc;
  template <class T>
  FirstArg(const T& v, std::source_location l = std::source_location::current()) : arg(v), loc(l) {}
};

namespace detail {
template <class... A>
std::string PrintText(bool ln, const FirstArg& first, const A&... rest) {
  std::vector<FmtArg> args{first.arg, FmtArg(rest)...};
  return ln ? SprintlnArgs(args) : SprintArgs(args);
}
}  // namespace detail

#define GLOG_DEFINE_PRINT_(Name, Sev, Ln)                                                 \
  template <class... A>                                                                   \
  void Name(FirstArg first, const A&... rest) {                                           \
    detail::Print(Sev, SourcePos::From(first.loc), detail::PrintText(Ln, first, rest...)); \
  }                                                                                       \
  inline void Name(std::source_location l = std::source_location::current()) {            \
    detail::Print(Sev, SourcePos::From(l), Ln ? "\n" : "");                               \
  }

GLOG_DEFINE_PRINT_(Info, infoLog, false)
GLOG_DEFINE_PRINT_(Infoln, infoLog, true)
GLOG_DEFINE_PRINT_(Warning, warningLog, false)
GLOG_DEFINE_PRINT_(Warningln, warningLog, true)
GLOG_DEFINE_PRINT_(Error, errorLog, false)
GLOG_DEFINE_PRINT_(Errorln, errorLog, true)
GLOG_DEFINE_PRINT_(Fatal, fatalLog, false)
GLOG_DEFINE_PRINT_(Fatalln, fatalLog, true)
#undef GLOG_DEFINE_PRINT_

template <class... A>
void Infof(Format f, const A&... a) { detail::Print(infoLog, SourcePos::From(f.loc), Sprintf(f.text, a...)); }
template <class... A>
void Warningf(Format f, const A&... a) { detail::Print(warningLog, SourcePos::From(f.loc), Sprintf(f.text, a...)); }
template <class... A>
void Errorf(Format f, const A&... a) { detail::Print(errorLog, SourcePos::From(f.loc), Sprintf(f.text, a...)); }
template <class... A>
void Fatalf(Format f, const A&... a) { detail::Print(fatalLog, SourcePos::From(f.loc), Sprintf(f.text, a...)); }

// Result of V: writes INFO lines only when the level is enabled at the
// statement that called V.
class Verbose {
 public:
  Verbose(bool on, SourcePos pos) : on_(on), pos_(pos) {}
  explicit operator bool() const { return on_; }
  bool Enabled() const { return on_; }
  template <class... A>
  void Info(const A&... a) const { if (on_) detail::Print(infoLog, pos_, Sprint(a...)); }
  template <class... A>
  void Infoln(const A&... a) const { if (on_) detail::Print(infoLog, pos_, Sprintln(a...)); }
  template <class... A>
  void Infof(std::string_view f, const A&... a) const { if (on_) detail::Print(infoLog, pos_, Sprintf(f, a...)); }

 private:
  bool on_;
  SourcePos pos_;
};

inline Verbose V(Level level, std::source_location l = std::source_location::current()) {
  SourcePos pos = SourcePos::From(l);
  return Verbose(detail::VAt(level, pos), pos);
}
// V for a position given by the caller (adapters that log for their caller).
inline Verbose VAt(Level level, SourcePos pos) { return Verbose(detail::VAt(level, pos), pos); }

// Writes all buffered data to the log files and syncs them.
void Flush();

// Called with the error when a log file cannot be created or written; logging
// goes on. It runs with the logger's lock held and must not log.
using LogExitFunc = std::function<void(const util::errors::Error&)>;
void SetLogExitFunc(LogExitFunc fn);

// Runs once, before the first fatal line is written or a panic is reported,
// so that the program can give a terminal in raw mode back first. It may run
// on any thread and must not log.
void SetBeforeFatalFunc(void (*fn)());
// Runs that function now, unless it already ran.
void RunBeforeFatal();

// Rotation size in bytes (default 1800 MiB).
uint64_t MaxSize();
void SetMaxSize(uint64_t bytes);

class OutputStats {
 public:
  int64_t Lines() const { return lines_.load(); }
  int64_t Bytes() const { return bytes_.load(); }
  void Add(int64_t bytes) { lines_.fetch_add(1); bytes_.fetch_add(bytes); }

 private:
  std::atomic<int64_t> lines_{0};
  std::atomic<int64_t> bytes_{0};
};
struct LogStats {
  OutputStats Info, Warning, Error;
};
extern LogStats Stats;

// The log directory in use (empty before the first file is created).
std::string LogDir();

// Flag values, for code that reads them.
std::string LogDirFlag();
void SetLogDirFlag(const std::string& dir);
bool LogToStderr();
Level Verbosity();

// Stack dump of the calling thread.
std::string Stacks(bool all);

const char* SeverityName(severity s);

}  // namespace glog

#endif  // GLOG_GLOG_H_
