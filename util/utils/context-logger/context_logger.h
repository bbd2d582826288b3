// Logging facade: a Logger bound to a request context whose chosen values
// are attached to every line, speaking the leveled dialect (Info, Warningf,
// V(2).Infof, ...), a structured one and a generic verbosity one. Every line
// ends as one line of glog.
#ifndef UTIL_UTILS_CONTEXT_LOGGER_CONTEXT_LOGGER_H_
#define UTIL_UTILS_CONTEXT_LOGGER_CONTEXT_LOGGER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "glog/glog.h"
#include "util/utils/context-logger/zap.h"

namespace util::utils::ctxlogger {

using Level = int32_t;

// Key type of the context values that loggers report.
struct LoggerKey {
  std::string name;
  bool operator==(const LoggerKey& o) const { return name == o.name; }
};

// A tracing span held in a context.
struct Span {
  uint64_t span_id = 0;
  std::string trace_id;
  bool sampled = false;
};

using CtxValue = std::variant<std::monostate, std::string, int64_t, double, bool, std::vector<LoggerKey>, Span,
                              std::shared_ptr<const ZapLogger>>;

// An immutable request context: values looked up by key, newest first.
class Context {
 public:
  static Context Background() { return Context(); }
  Context WithValue(const LoggerKey& key, CtxValue v) const { return Add(true, key.name, std::move(v)); }
  // A value under a plain text key (not found by LoggerKey lookups).
  Context WithTextKey(const std::string& key, CtxValue v) const { return Add(false, key, std::move(v)); }
  std::optional<CtxValue> Value(const LoggerKey& key) const { return Find(true, key.name); }
  std::optional<CtxValue> TextKeyValue(const std::string& key) const { return Find(false, key); }

 private:
  struct Node {
    bool logger_key;
    std::string key;
    CtxValue value;
    std::shared_ptr<const Node> parent;
  };
  Context Add(bool lk, const std::string& key, CtxValue v) const;
  std::optional<CtxValue> Find(bool lk, const std::string& key) const;
  std::shared_ptr<const Node> node_;
};

inline const LoggerKey kLogKeys{"log-keys"};

// The keys listed in the context (empty when none or another type).
std::vector<LoggerKey> GetKeys(const Context* ctx);
// A child context whose key list is the current one followed by keys.
Context WithKeysAdded(const Context& ctx, const std::vector<LoggerKey>& keys);

// Registers the context_logger_* flags; safe to call more than once.
void RegisterContextLoggerFlags();

class Logger;

// Result of Logger::V.
class ZapGlogVerbose {
 public:
  ZapGlogVerbose(bool on, const Logger* l, glog::SourcePos pos) : on_(on), l_(l), pos_(pos) {}
  bool Enabled() const { return on_; }
  explicit operator bool() const { return on_; }
  template <class... A>
  void Info(const A&... a) const;
  template <class... A>
  void Infoln(const A&... a) const;
  template <class... A>
  void Infof(std::string_view f, const A&... a) const;

 private:
  bool on_;
  const Logger* l_;
  glog::SourcePos pos_;
};

// Generic logging interface with verbosity: V(0) is info, V(1) debug,
// higher levels are below every core and write nothing.
class LogrLogger {
 public:
  LogrLogger(ZapLogger z, int v) : z_(std::move(z)), v_(v) {}
  LogrLogger V(int level) const { return LogrLogger(z_, v_ + level); }
  bool Enabled() const { return v_ <= 1 && z_.Enabled(Lvl()); }
  // kv: alternating keys and values.
  template <class... A>
  void Info(glog::Format msg, const A&... kv) const {
    if (v_ <= 1) z_.Log(Lvl(), std::string(msg.text), glog::SourcePos::From(msg.loc), Fields({glog::FmtArg(kv)...}));
  }
  template <class... A>
  void Error(const util::errors::Error& err, glog::Format msg, const A&... kv) const {
    auto f = Fields({glog::FmtArg(kv)...});
    f.push_back(ZapField::String("error", err.Message()));
    z_.Log(ZapLevel::kError, std::string(msg.text), glog::SourcePos::From(msg.loc), f);
  }

  // The structured logger underneath.
  const ZapLogger& Zap() const { return z_; }

 private:
  ZapLevel Lvl() const { return v_ == 0 ? ZapLevel::kInfo : ZapLevel::kDebug; }
  static std::vector<ZapField> Fields(const std::vector<glog::FmtArg>& kv);
  ZapLogger z_;
  int v_;
};

// A child context that carries a generic-interface logger.
Context WithLogr(const Context& ctx, const LogrLogger& l);
// The structured logger under the generic-interface logger the context
// carries, else the process-global one.
ZapLogger ZapFromContextOrGlobal(const Context& ctx);

class GrpcLoggerV2;
class OpenAPILogger;
class TextLogger;

// An option of the structured logger: a logger derived from the one given.
using ZapOption = std::function<ZapLogger(const ZapLogger&)>;

class Logger {
 public:
  // A logger for ctx (background when null). With keys, the context gets
  // them added and the logger reports exactly them; else it reports the
  // keys listed in the context.
  static Logger New(const Context* ctx, const std::vector<LoggerKey>& keys = {});

  Logger Copy() const { return *this; }

  // A copy whose lines name `caller` as their position, whatever the call
  // site: for a function that logs on behalf of its caller, given the
  // caller's position (a defaulted std::source_location parameter of it).
  Logger WithDepth(std::source_location caller) const;
  // The same for the leveled view.
  Logger D(std::source_location caller) const { return WithDepth(caller); }

  // Leveled dialect; each writes one structured entry through glog.
#define CTXLOGGER_LEVEL_(Name, Lvl, Ln)                                                          \
  template <class... A>                                                                          \
  void Name(glog::FirstArg first, const A&... rest) const {                                      \
    Emit(Lvl, glog::detail::PrintText(Ln, first, rest...), glog::SourcePos::From(first.loc));    \
  }
  CTXLOGGER_LEVEL_(Info, ZapLevel::kInfo, false)
  CTXLOGGER_LEVEL_(Infoln, ZapLevel::kInfo, true)
  CTXLOGGER_LEVEL_(Warning, ZapLevel::kWarn, false)
  CTXLOGGER_LEVEL_(Warningln, ZapLevel::kWarn, true)
  CTXLOGGER_LEVEL_(Error, ZapLevel::kError, false)
  CTXLOGGER_LEVEL_(Errorln, ZapLevel::kError, true)
  CTXLOGGER_LEVEL_(Fatal, ZapLevel::kFatal, false)
  CTXLOGGER_LEVEL_(Fatalln, ZapLevel::kFatal, true)
#undef CTXLOGGER_LEVEL_
  template <class... A>
  void Infof(glog::Format f, const A&... a) const { Emit(ZapLevel::kInfo, glog::Sprintf(f.text, a...), glog::SourcePos::From(f.loc)); }
  template <class... A>
  void Warningf(glog::Format f, const A&... a) const { Emit(ZapLevel::kWarn, glog::Sprintf(f.text, a...), glog::SourcePos::From(f.loc)); }
  template <class... A>
  void Errorf(glog::Format f, const A&... a) const { Emit(ZapLevel::kError, glog::Sprintf(f.text, a...), glog::SourcePos::From(f.loc)); }
  template <class... A>
  void Fatalf(glog::Format f, const A&... a) const { Emit(ZapLevel::kFatal, glog::Sprintf(f.text, a...), glog::SourcePos::From(f.loc)); }

  // Verbose lines: on when glog's V is, or when this logger's debug level
  // (from context_logger_debug_keys) is at least level.
  ZapGlogVerbose V(Level level, std::source_location l = std::source_location::current()) const;

  // Writes bytes as one info line.
  void Write(std::string_view bytes, std::source_location l = std::source_location::current()) const;
  void Flush() const;

  const ZapLogger& Z() const { return zl_; }
  const ZapLogger& Zap() const { return zl_; }
  LogrLogger R() const { return LogrLogger(zl_, 0); }
  LogrLogger Logr() const { return R(); }
  GrpcLoggerV2 GrpcLogger() const;
  OpenAPILogger OpenAPI() const;
  // A plain text logger (prefix and TextLogger flag bits) whose lines
  // become info lines of this logger.
  ctxlogger::TextLogger TextLogger(std::string prefix, int flags) const;

  std::vector<ZapField> ZapFields() const;
  // One option: attach ZapFields.
  std::vector<ZapOption> ZapOptions() const;
  const std::map<std::string, std::optional<CtxValue>>& ZapInitialFields() const { return ctx_data_; }

  const Context& Ctx() const { return ctx_; }
  operator const Context&() const { return ctx_; }
  const std::vector<LoggerKey>& CtxKeys() const { return ctx_keys_; }
  Level DebugLevel() const { return debug_level_; }

  // Internal: one entry at the level, named at pos (or at the WithDepth
  // position).
  void Emit(ZapLevel l, std::string msg, glog::SourcePos pos) const {
    zl_.Log(l, std::move(msg), caller_ ? *caller_ : pos);
  }

 private:
  Logger() = default;
  Level ComputeDebugLevel() const;

  ZapLogger zl_;
  Context ctx_;
  bool has_ctx_ = false;
  std::vector<LoggerKey> ctx_keys_;
  std::map<std::string, std::optional<CtxValue>> ctx_data_;
  Level debug_level_ = 0;
  std::optional<glog::SourcePos> caller_;
};

// A line-oriented text logger in the manner of Go's log package: each line
// is the prefix, the date, time and source position the flags ask for, and
// the message, and becomes one info line of its Logger.
class TextLogger {
 public:
  enum Flags : int {
    Ldate = 1,           // 2009/01/23
    Ltime = 2,           // 01:23:23
    Lmicroseconds = 4,   // 01:23:23.123123 (implies Ltime)
    Llongfile = 8,       // /a/b/c/d.cc:23
    Lshortfile = 16,     // d.cc:23 (wins over Llongfile)
    LUTC = 32,           // date and time in UTC
    Lmsgprefix = 64,     // the prefix just before the message
    LstdFlags = Ldate | Ltime,
  };
  TextLogger(Logger l, std::string prefix, int flags)
      : l_(std::move(l)), prefix_(std::move(prefix)), flags_(flags) {}

  template <class... A>
  void Print(glog::FirstArg first, const A&... rest) const {
    Output(glog::detail::PrintText(false, first, rest...), glog::SourcePos::From(first.loc));
  }
  template <class... A>
  void Println(glog::FirstArg first, const A&... rest) const {
    Output(glog::detail::PrintText(true, first, rest...), glog::SourcePos::From(first.loc));
  }
  template <class... A>
  void Printf(glog::Format f, const A&... a) const {
    Output(glog::Sprintf(f.text, a...), glog::SourcePos::From(f.loc));
  }
  // One line for msg written at pos; a line end is added when missing.
  void Output(std::string_view msg, glog::SourcePos pos) const;
  const std::string& Prefix() const { return prefix_; }
  int Flags() const { return flags_; }

 private:
  Logger l_;
  std::string prefix_;
  int flags_;
};

// gRPC-style logger over a Logger: the print, line and format forms of
// info, warning, error and fatal (a fatal form ends the process as glog's
// FATAL does). Any thread.
class GrpcLoggerV2 {
 public:
  explicit GrpcLoggerV2(Logger l) : l_(std::move(l)) {}
#define CTXLOGGER_GRPC_FORMS_(Name)                                              \
  template <class... A>                                                          \
  void Name(glog::FirstArg f, const A&... a) const { l_.Name(f, a...); }         \
  template <class... A>                                                          \
  void Name##ln(glog::FirstArg f, const A&... a) const { l_.Name##ln(f, a...); } \
  template <class... A>                                                          \
  void Name##f(glog::Format f, const A&... a) const { l_.Name##f(f, a...); }
  CTXLOGGER_GRPC_FORMS_(Info)
  CTXLOGGER_GRPC_FORMS_(Warning)
  CTXLOGGER_GRPC_FORMS_(Error)
  CTXLOGGER_GRPC_FORMS_(Fatal)
#undef CTXLOGGER_GRPC_FORMS_
  bool V(int level) const { return l_.V(level).Enabled(); }

 private:
  Logger l_;
};

// REST-runtime logger over a Logger: both forms write info lines.
class OpenAPILogger {
 public:
  explicit OpenAPILogger(Logger l) : l_(std::move(l)) {}
  template <class... A>
  void Printf(glog::Format f, const A&... a) const { l_.Infof(f, a...); }
  template <class... A>
  void Debugf(glog::Format f, const A&... a) const { l_.Infof(f, a...); }

 private:
  Logger l_;
};

template <class... A>
void ZapGlogVerbose::Info(const A&... a) const {
  if (on_) l_->Emit(ZapLevel::kInfo, glog::Sprint(a...), pos_);
}
template <class... A>
void ZapGlogVerbose::Infoln(const A&... a) const {
  if (on_) l_->Emit(ZapLevel::kInfo, glog::Sprintln(a...), pos_);
}
template <class... A>
void ZapGlogVerbose::Infof(std::string_view f, const A&... a) const {
  if (on_) l_->Emit(ZapLevel::kInfo, glog::Sprintf(f, a...), pos_);
}

// Sends the lines of libraries that log through Google glog into glog;
// Google glog then writes no files and nothing to standard error of its own.
void RedirectGoogleGlog();

}  // namespace util::utils::ctxlogger

#endif  // UTIL_UTILS_CONTEXT_LOGGER_CONTEXT_LOGGER_H_
