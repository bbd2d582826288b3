// A small structured logger: entries with typed fields, encoded as JSON and
// routed by exact level to byte sinks.
#ifndef UTIL_UTILS_CONTEXT_LOGGER_ZAP_H_
#define UTIL_UTILS_CONTEXT_LOGGER_ZAP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "glog/glog.h"
#include "util/errors/error.h"

namespace util::utils::ctxlogger {

enum class ZapLevel : int8_t { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2, kDPanic = 3, kPanic = 4, kFatal = 5 };
std::string_view ZapLevelName(ZapLevel l);

// A field: its key and its value already written as JSON. A field with
// `skip` set writes nothing.
struct ZapField {
  std::string key;
  std::string json;
  bool skip = false;
  static ZapField String(std::string key, std::string_view v);
  static ZapField Int(std::string key, int64_t v);
  static ZapField Float(std::string key, double v);
  static ZapField Bool(std::string key, bool v);
  static ZapField Null(std::string key);
  static ZapField Object(std::string key, const std::vector<ZapField>& inner);
  static ZapField Skip();
  // A value given as an operand: text, number, boolean, else its text form.
  static ZapField Any(std::string key, const glog::FmtArg& v);
};

std::string JsonQuote(std::string_view s);

// A byte sink.
class WriteSyncer {
 public:
  virtual ~WriteSyncer() = default;
  virtual void Write(std::string_view text, glog::SourcePos pos) = 0;
  virtual void Sync() = 0;
};

// One encoded entry.
struct ZapEntry {
  ZapLevel level;
  std::string msg;
  glog::SourcePos caller;
};

// Encodes entries as JSON: keys "level", "ts", "caller", "msg", then the
// fields; levels in lower case, time as floating-point seconds, caller in
// short form (last directory, file and line); "\n" at the end.
class JsonEncoder {
 public:
  std::string Encode(const ZapEntry& e, const std::vector<ZapField>& fields) const;
  std::function<double()> now;  // seconds since 1970; wall clock when empty
};

// Writes entries of exactly one level to a sink.
class ZapCore {
 public:
  ZapCore(std::shared_ptr<JsonEncoder> enc, ZapLevel level, std::shared_ptr<WriteSyncer> out)
      : enc_(std::move(enc)), level_(level), out_(std::move(out)) {}
  bool Enabled(ZapLevel l) const { return l == level_; }
  void Write(const ZapEntry& e, const std::vector<ZapField>& fields) const {
    out_->Write(enc_->Encode(e, fields), e.caller);
  }
  void Sync() const { out_->Sync(); }

 private:
  std::shared_ptr<JsonEncoder> enc_;
  ZapLevel level_;
  std::shared_ptr<WriteSyncer> out_;
};

using ZapTee = std::vector<std::shared_ptr<ZapCore>>;

// The structured logger. Copies share the cores; With adds fields.
class ZapLogger {
 public:
  ZapLogger() = default;
  explicit ZapLogger(std::shared_ptr<const ZapTee> cores) : cores_(std::move(cores)) {}
  ZapLogger With(const std::vector<ZapField>& fields) const;
  bool Enabled(ZapLevel l) const;
  void Log(ZapLevel l, std::string msg, glog::SourcePos caller, const std::vector<ZapField>& extra = {}) const;
  void Sync() const;
  const std::vector<ZapField>& Fields() const { return fields_; }

 private:
  std::shared_ptr<const ZapTee> cores_;
  std::vector<ZapField> fields_;
};

// Writers into the leveled logger, one severity each.
class GlogWriter : public WriteSyncer {
 public:
  // debug: writes INFO lines only while glog's V(1) is on.
  GlogWriter(glog::severity sev, bool debug) : sev_(sev), debug_(debug) {}
  void Write(std::string_view text, glog::SourcePos pos) override;
  void Sync() override { glog::Flush(); }

 private:
  glog::severity sev_;
  bool debug_;
};

// The default encoder and the seven exact-level cores leading into glog.
std::shared_ptr<JsonEncoder> NewDefaultZapEncoder();
std::shared_ptr<const ZapTee> NewZapGlogCore(std::shared_ptr<JsonEncoder> enc);
ZapLogger NewZapWithGlogCore();

// The process-global structured logger (over glog once the facade starts).
ZapLogger GlobalZap();
void ReplaceGlobalZap(ZapLogger l);

// Sink for a URL of the scheme "glog": the host names the level.
util::errors::Result<std::shared_ptr<WriteSyncer>> GlogSinkFactory(std::string_view url);

// Writes one line of a redirected library: drops its 30-byte header and
// takes the severity from the first byte.
void KlogGlogWrite(std::string_view text);

}  // namespace util::utils::ctxlogger

#endif  // UTIL_UTILS_CONTEXT_LOGGER_ZAP_H_
