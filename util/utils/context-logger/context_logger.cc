/*
 * Builds loggers that attach chosen context values to their entries, and adapts other logging
 * styles to them. Logger::New picks the keys, copies their values from the context, derives a
 * structured logger carrying them and fixes the debug level, so a later change to the debug flags
 * does not reach an existing logger. Static start-up registers the flags and installs the global
 * structured logger, which New falls back on when the context carries none. TextLogger lines pass
 * through Logger::Emit, while RedirectGoogleGlog feeds Google glog's lines straight into glog
 * without a Logger.
 */
#include "util/utils/context-logger/context_logger.h"

#include <glog/logging.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "util/goflag/flag_table.h"
#include "util/utils/string_util.h"

namespace util::utils::ctxlogger {
namespace {

struct Flags {
  bool* panic_on_warning;
  bool* panic_on_error;
  int64_t* debug_level;
  std::string* debug_keys;
};

// The default debug level is the largest int32, so a matching key turns on V at every level.
constexpr goflag::FlagDef kContextLoggerFlags[] = {
    {"context_logger_panic_on_warning", goflag::FlagType::kBool, "false", "Enable panic on warning log."},
    {"context_logger_panic_on_error", goflag::FlagType::kBool, "false", "Enable panic on error log."},
    {"context_logger_debug_level", goflag::FlagType::kInt, "2147483647", "Log level to use in debug mode"},
    {"context_logger_debug_keys", goflag::FlagType::kString, "",
     "Log all levels if any of the key-values listed here match (comma separated string keys, with colon "
     "separated values)"},
};

// Made on first use.
Flags& F() {
  static Flags* f = [] {
    goflag::RegisterFlagTable(kContextLoggerFlags);
    auto* x = new Flags;
    x->panic_on_warning = &goflag::MustVar<bool>("context_logger_panic_on_warning");
    x->panic_on_error = &goflag::MustVar<bool>("context_logger_panic_on_error");
    x->debug_level = &goflag::MustVar<int64_t>("context_logger_debug_level");
    x->debug_keys = &goflag::MustVar<std::string>("context_logger_debug_keys");
    return x;
  }();
  return *f;
}

// Package start-up: flags, then the global structured logger over glog.
const bool kStarted = [] {
  RegisterContextLoggerFlags();
  ReplaceGlobalZap(NewZapWithGlogCore());
  return true;
}();

// A key without a value and one holding monostate both become null, so the key still shows in the
// entry.
ZapField FieldOf(const std::string& key, const std::optional<CtxValue>& v) {
  if (!v) return ZapField::Null(key);
  return std::visit(
      [&](const auto& x) -> ZapField {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return ZapField::Null(key);
        else if constexpr (std::is_same_v<T, std::string>) return ZapField::String(key, x);
        else if constexpr (std::is_same_v<T, int64_t>) return ZapField::Int(key, x);
        else if constexpr (std::is_same_v<T, double>) return ZapField::Float(key, x);
        else if constexpr (std::is_same_v<T, bool>) return ZapField::Bool(key, x);
        else if constexpr (std::is_same_v<T, std::vector<LoggerKey>>) {
          // Built as raw JSON text: the keys a and b give ["a","b"].
          std::string j = "[";
          for (size_t i = 0; i < x.size(); ++i) j += (i ? "," : "") + JsonQuote(x[i].name);
          return ZapField{key, j + "]"};
        } else if constexpr (std::is_same_v<T, Span>) {
          return ZapField::String(key, x.trace_id);
        } else {
          return ZapField::Null(key);  // a logger is no field value
        }
      },
      *v);
}

}  // namespace

void RegisterContextLoggerFlags() { goflag::RegisterFlagTable(kContextLoggerFlags); }

// The new node points at the old chain, which stays unchanged; contexts already handed out keep
// their view, and siblings share their ancestors.
Context Context::Add(bool lk, const std::string& key, CtxValue v) const {
  Context c;
  c.node_ = std::make_shared<const Node>(Node{lk, key, std::move(v), node_});
  return c;
}

// Walks from the newest node, so a later value hides an earlier one under the same key. The lk
// flag must match as well, which keeps logger keys and text keys of equal name apart.
std::optional<CtxValue> Context::Find(bool lk, const std::string& key) const {
  for (const Node* n = node_.get(); n; n = n->parent.get())
    if (n->logger_key == lk && n->key == key) return n->value;
  return std::nullopt;
}

std::vector<LoggerKey> GetKeys(const Context* ctx) {
  if (!ctx) return {};
  auto v = ctx->Value(kLogKeys);
  if (!v) return {};
  if (auto* keys = std::get_if<std::vector<LoggerKey>>(&*v)) return *keys;
  return {};
}

Context WithKeysAdded(const Context& ctx, const std::vector<LoggerKey>& keys) {
  std::vector<LoggerKey> all = GetKeys(&ctx);
  all.insert(all.end(), keys.begin(), keys.end());
  return ctx.WithValue(kLogKeys, all);
}

// Pairs are taken while both halves exist, so a trailing key without a value is dropped: k, 3, x
// gives the single field k=3.
std::vector<ZapField> LogrLogger::Fields(const std::vector<glog::FmtArg>& kv) {
  std::vector<ZapField> out;
  for (size_t i = 0; i + 1 < kv.size(); i += 2) out.push_back(ZapField::Any(glog::FormatValue(kv[i]), kv[i + 1]));
  return out;
}

namespace {
// Held under a text key of its own, so LoggerKey lookups never see it.
const char kLogrKey[] = "ctxlogger.logr";
}  // namespace

Context WithLogr(const Context& ctx, const LogrLogger& l) {
  return ctx.WithTextKey(kLogrKey, std::make_shared<const ZapLogger>(l.Zap()));
}

ZapLogger ZapFromContextOrGlobal(const Context& ctx) {
  if (auto v = ctx.TextKeyValue(kLogrKey))
    if (auto* z = std::get_if<std::shared_ptr<const ZapLogger>>(&*v); z && *z) return **z;
  return GlobalZap();
}

// The order matters: the values need the final context and keys, and both ZapFields and
// ComputeDebugLevel read what was stored. With b listed in ctx and keys a and c, the logger
// reports a and c, while its context lists b, a, c for loggers made from it.
Logger Logger::New(const Context* ctx, const std::vector<LoggerKey>& keys) {
  Logger l;
  Context base = ctx ? *ctx : Context::Background();
  l.has_ctx_ = true;  // a context is always present once replaced by the background one
  if (!keys.empty()) {
    l.ctx_ = WithKeysAdded(base, keys);
    l.ctx_keys_ = keys;
  } else {
    l.ctx_ = base;
    l.ctx_keys_ = GetKeys(&base);
  }
  for (const auto& k : l.ctx_keys_) l.ctx_data_[k.name] = l.ctx_.Value(k);
  l.zl_ = ZapFromContextOrGlobal(l.ctx_).With(l.ZapFields());
  l.debug_level_ = l.ComputeDebugLevel();
  return l;
}

std::vector<ZapField> Logger::ZapFields() const {
  std::vector<ZapField> out;
  for (const auto& k : ctx_keys_) {
    auto it = ctx_data_.find(k.name);
    out.push_back(FieldOf(k.name, it == ctx_data_.end() ? std::nullopt : it->second));
  }
  if (!has_ctx_) {
    out.push_back(ZapField::Skip());
    return out;
  }
  std::vector<ZapField> trace;
  if (auto v = ctx_.Value(LoggerKey{"span"})) {
    if (auto* s = std::get_if<Span>(&*v)) {
      // A zero span id or an empty trace id marks the span as invalid; the entry then carries an
      // error text in place of the ids.
      if (s->span_id == 0 || s->trace_id.empty()) {
        trace.push_back(ZapField::String("error", glog::Sprintf("invalid span: %v", glog::Sprintf("%016x", s->span_id))));
      } else {
        // Sixteen hex digits padded with zeros: 31 gives 000000000000001f.
        trace.push_back(ZapField::String("span", glog::Sprintf("%016x", s->span_id)));
        trace.push_back(ZapField::String("trace", s->trace_id));
        trace.push_back(ZapField::Bool("sampled", s->sampled));
      }
    }
  }
  // Added even when empty, so an entry without a span shows an empty trace object.
  out.push_back(ZapField::Object("trace", trace));
  return out;
}

// The first matching item of the comma-separated list decides. With a:x,tenant, a logger reporting
// a matches when a holds the string x; an item without a colon, such as tenant, matches as soon as
// the key is listed, whatever its value. A value that is not a string never matches a key:value
// item. No match gives 0, which leaves levels above 0 to glog's own setting.
Level Logger::ComputeDebugLevel() const {
  const std::string& spec = *F().debug_keys;
  if (ctx_data_.empty() || spec.empty()) return 0;
  for (const std::string& item : Split(spec, ",", false, false)) {
    // Only the first colon splits: a:x:y compares the value with x:y.
    auto colon = item.find(':');
    std::string key = item.substr(0, colon);
    bool listed = false;
    for (const auto& k : ctx_keys_) listed |= k.name == key;
    if (!listed) continue;
    if (colon == std::string::npos) return goflag::SaturatedInt(*F().debug_level);
    auto it = ctx_data_.find(key);
    if (it != ctx_data_.end() && it->second) {
      if (auto* s = std::get_if<std::string>(&*it->second); s && *s == item.substr(colon + 1))
        return goflag::SaturatedInt(*F().debug_level);
    }
  }
  return 0;
}

// The result keeps a pointer to this logger, so the logger must outlive it.
ZapGlogVerbose Logger::V(Level level, std::source_location l) const {
  glog::SourcePos pos = glog::SourcePos::From(l);
  // Up to the debug level, glog is asked about level 0 instead; above it, about the level itself.
  bool on = glog::VAt(debug_level_ >= level ? 0 : level, pos).Enabled();
  return ZapGlogVerbose(on, this, pos);
}

void Logger::Write(std::string_view bytes, std::source_location l) const {
  Emit(ZapLevel::kInfo, std::string(bytes), glog::SourcePos::From(l));
}

void Logger::Flush() const {
  glog::Flush();
  zl_.Sync();
}

Logger Logger::WithDepth(std::source_location caller) const {
  Logger l = *this;
  l.caller_ = glog::SourcePos::From(caller);
  return l;
}

std::vector<ZapOption> Logger::ZapOptions() const {
  // The fields are copied into the closure now, so the option does not depend on this logger's
  // lifetime.
  return {[fields = ZapFields()](const ZapLogger& z) { return z.With(fields); }};
}

ctxlogger::TextLogger Logger::TextLogger(std::string prefix, int flags) const {
  return ctxlogger::TextLogger(*this, std::move(prefix), flags);
}

void TextLogger::Output(std::string_view msg, glog::SourcePos pos) const {
  std::string line;
  // Without Lmsgprefix the prefix opens the line; with it, the prefix is added after the date and
  // position.
  if (!(flags_ & Lmsgprefix)) line += prefix_;
  if (flags_ & (Ldate | Ltime | Lmicroseconds)) {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    if (flags_ & LUTC) gmtime_r(&secs, &tm); else localtime_r(&secs, &tm);
    char buf[64];
    if (flags_ & Ldate) {
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
      line += buf;
    }
    if (flags_ & (Ltime | Lmicroseconds)) {
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      line += buf;
      if (flags_ & Lmicroseconds) {
        // Keeps the part below one second: 12345678 microseconds leave 345678.
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(us));
        line += buf;
      }
      line += ' ';
    }
  }
  if (flags_ & (Lshortfile | Llongfile)) {
    std::string_view file = pos.file;
    if (flags_ & Lshortfile) {
      auto slash = file.rfind('/');
      if (slash != std::string_view::npos) file = file.substr(slash + 1);
    }
    line += std::string(file) + ":" + std::to_string(pos.line) + ": ";
  }
  if (flags_ & Lmsgprefix) line += prefix_;
  line += msg;
  // The empty test comes first because back() on an empty view is undefined.
  if (msg.empty() || msg.back() != '\n') line += '\n';
  l_.Emit(ZapLevel::kInfo, std::move(line), pos);
}

GrpcLoggerV2 Logger::GrpcLogger() const { return GrpcLoggerV2(*this); }
OpenAPILogger Logger::OpenAPI() const { return OpenAPILogger(*this); }

namespace {

class GoogleGlogSink : public google::LogSink {
 public:
  void send(google::LogSeverity severity, const char* full_filename, const char* base_filename, int line,
            const struct ::tm* tm_time, const char* message, size_t message_len) override {
    glog::severity sev = severity >= google::GLOG_FATAL     ? glog::fatalLog
                         : severity == google::GLOG_ERROR   ? glog::errorLog
                         : severity == google::GLOG_WARNING ? glog::warningLog
                                                            : glog::infoLog;
    glog::detail::Print(sev, {full_filename ? full_filename : "", line}, std::string(message, message_len));
  }
};

}  // namespace

// The setup runs once per process: a second sink would write the lines twice.
void RedirectGoogleGlog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // InitGoogleLogging may run only once in a process, so an earlier caller's initialization is
    // kept.
    if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("quelby");
    for (int s = google::GLOG_INFO; s < google::NUM_SEVERITIES; ++s) google::SetLogDestination(s, "");
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    // A threshold one above the highest severity keeps all of them off standard error.
    google::SetStderrLogging(google::NUM_SEVERITIES);
    // AddLogSink does not take ownership; the sink stays allocated for the rest of the process.
    google::AddLogSink(new GoogleGlogSink);
  });
}

}  // namespace util::utils::ctxlogger
