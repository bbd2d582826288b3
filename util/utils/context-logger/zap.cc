/*
 * Turns log entries into single JSON lines and sends them to glog. Fields hold their values as
 * finished JSON text, so encoding only joins keys, values and commas. A logger offers an entry to
 * its cores; the one for that level encodes it and hands the bytes, with the caller position, to a
 * writer that prints at a fixed severity. A mutex guards the process-wide logger, and two further
 * entry points choose a writer from a URL and forward preformatted lines.
 */
#include "util/utils/context-logger/zap.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace util::utils::ctxlogger {

std::string_view ZapLevelName(ZapLevel l) {
  switch (l) {
    case ZapLevel::kDebug: return "debug";
    case ZapLevel::kInfo: return "info";
    case ZapLevel::kWarn: return "warn";
    case ZapLevel::kError: return "error";
    case ZapLevel::kDPanic: return "dpanic";
    case ZapLevel::kPanic: return "panic";
    case ZapLevel::kFatal: return "fatal";
  }
  return "info";
}

std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  // The byte must be unsigned: as a signed char, UTF-8 bytes from 0x80 up would compare below 0x20
  // and be escaped instead of copied.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {
std::string FloatJson(double v) {
  char buf[64];
  // Without a precision this gives the shortest digits that read back as the same double, with no
  // exponent: 3.0 becomes 3. to_chars writes no terminator, so r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}
}  // namespace

ZapField ZapField::String(std::string key, std::string_view v) { return {std::move(key), JsonQuote(v)}; }
ZapField ZapField::Int(std::string key, int64_t v) { return {std::move(key), std::to_string(v)}; }
ZapField ZapField::Float(std::string key, double v) { return {std::move(key), FloatJson(v)}; }
ZapField ZapField::Bool(std::string key, bool v) { return {std::move(key), v ? "true" : "false"}; }
ZapField ZapField::Null(std::string key) { return {std::move(key), "null"}; }
ZapField ZapField::Skip() { return {"", "", true}; }
ZapField ZapField::Object(std::string key, const std::vector<ZapField>& inner) {
  std::string j = "{";
  bool first = true;
  for (const auto& f : inner) {
    // Skipped before the comma is decided, so a=1, a skipped field and b=true give
    // {"a":1,"b":true}.
    if (f.skip) continue;
    if (!first) j += ',';
    first = false;
    j += JsonQuote(f.key) + ":" + f.json;
  }
  j += "}";
  return {std::move(key), j};
}

ZapField ZapField::Any(std::string key, const glog::FmtArg& v) {
  using K = glog::FmtArg::Kind;
  switch (v.kind()) {
    case K::kNil: return Null(std::move(key));
    case K::kBool: return Bool(std::move(key), v.u() != 0);
    case K::kInt: return Int(std::move(key), v.i());
    // Not sent through Int, whose int64_t would turn values above its maximum negative.
    case K::kUint: return {std::move(key), std::to_string(v.u())};
    case K::kFloat: return Float(std::move(key), v.f());
    default: return String(std::move(key), glog::FormatValue(v));
  }
}

std::string JsonEncoder::Encode(const ZapEntry& e, const std::vector<ZapField>& fields) const {
  double ts = now ? now()
                  : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string_view file = e.caller.file;
  // Short caller: the last directory and the file.
  auto last = file.rfind('/');
  // last > 0 keeps last - 1 from wrapping for "/c.cc". For "a/b/c.cc", last is 3 and prev is 1,
  // leaving "b/c.cc"; a path with one slash stays whole.
  if (last != std::string_view::npos && last > 0) {
    auto prev = file.rfind('/', last - 1);
    if (prev != std::string_view::npos) file = file.substr(prev + 1);
  }
  std::string out = "{\"level\":" + JsonQuote(ZapLevelName(e.level)) + ",\"ts\":" + FloatJson(ts) +
                    ",\"caller\":" + JsonQuote(std::string(file) + ":" + std::to_string(e.caller.line)) +
                    ",\"msg\":" + JsonQuote(e.msg);
  for (const auto& f : fields) {
    if (f.skip) continue;
    out += "," + JsonQuote(f.key) + ":" + f.json;
  }
  out += "}\n";
  return out;
}

// Adds to a copy, so this logger keeps its own fields while both share the cores.
ZapLogger ZapLogger::With(const std::vector<ZapField>& fields) const {
  ZapLogger l = *this;
  l.fields_.insert(l.fields_.end(), fields.begin(), fields.end());
  return l;
}

bool ZapLogger::Enabled(ZapLevel lv) const {
  if (!cores_) return false;
  for (const auto& c : *cores_)
    if (c->Enabled(lv)) return true;
  return false;
}

// Without cores the entry is dropped. Fields from With come before the extra ones, and a key
// present in both is written twice.
void ZapLogger::Log(ZapLevel lv, std::string msg, glog::SourcePos caller, const std::vector<ZapField>& extra) const {
  if (!cores_) return;
  ZapEntry e{lv, std::move(msg), caller};
  std::vector<ZapField> all = fields_;
  all.insert(all.end(), extra.begin(), extra.end());
  for (const auto& c : *cores_)
    if (c->Enabled(lv)) c->Write(e, all);
}

void ZapLogger::Sync() const {
  if (!cores_) return;
  for (const auto& c : *cores_) c->Sync();
}

void GlogWriter::Write(std::string_view text, glog::SourcePos pos) {
  // The debug core accepts entries whatever the verbosity, so they are dropped here, after
  // encoding, unless V(1) is on for the caller's position.
  if (debug_ && !glog::VAt(1, pos)) return;
  glog::detail::Print(sev_, pos, std::string(text));
}

std::shared_ptr<JsonEncoder> NewDefaultZapEncoder() { return std::make_shared<JsonEncoder>(); }

// Debug and info both print at infoLog but need separate writers, because only the debug one
// checks V(1). The cores share one encoder, so setting its clock affects every level.
std::shared_ptr<const ZapTee> NewZapGlogCore(std::shared_ptr<JsonEncoder> enc) {
  auto debug = std::make_shared<GlogWriter>(glog::infoLog, true);
  auto info = std::make_shared<GlogWriter>(glog::infoLog, false);
  auto warn = std::make_shared<GlogWriter>(glog::warningLog, false);
  auto error = std::make_shared<GlogWriter>(glog::errorLog, false);
  auto fatal = std::make_shared<GlogWriter>(glog::fatalLog, false);
  auto tee = std::make_shared<ZapTee>();
  tee->push_back(std::make_shared<ZapCore>(enc, ZapLevel::kDebug, debug));
  tee->push_back(std::make_shared<ZapCore>(enc, ZapLevel::kInfo, info));
  tee->push_back(std::make_shared<ZapCore>(enc, ZapLevel::kWarn, warn));
  tee->push_back(std::make_shared<ZapCore>(enc, ZapLevel::kError, error));
  // These three levels share a writer and so a severity; the "level" key in the JSON still tells
  // them apart.
  for (ZapLevel l : {ZapLevel::kDPanic, ZapLevel::kPanic, ZapLevel::kFatal})
    tee->push_back(std::make_shared<ZapCore>(enc, l, fatal));
  return tee;
}

ZapLogger NewZapWithGlogCore() { return ZapLogger(NewZapGlogCore(NewDefaultZapEncoder())); }

namespace {
std::mutex& GlobalMu() {
  // Never freed, so code that logs while static objects are being destroyed still finds it; the
  // logger below is kept the same way.
  static std::mutex* m = new std::mutex;
  return *m;
}
// Call with GlobalMu held, since ReplaceGlobalZap assigns to this object.
ZapLogger& GlobalRef() {
  static ZapLogger* l = new ZapLogger(NewZapWithGlogCore());
  return *l;
}
}  // namespace

// Returns a copy, so no lock is held while logging and a logger fetched earlier keeps its cores
// after a replacement.
ZapLogger GlobalZap() {
  std::lock_guard<std::mutex> l(GlobalMu());
  return GlobalRef();
}

void ReplaceGlobalZap(ZapLogger z) {
  std::lock_guard<std::mutex> l(GlobalMu());
  GlobalRef() = std::move(z);
}

util::errors::Result<std::shared_ptr<WriteSyncer>> GlogSinkFactory(std::string_view url) {
  std::string_view rest = url;
  std::string scheme;
  auto colon = rest.find(':');
  if (colon != std::string_view::npos) {
    scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  std::string host;
  std::string path;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    host = std::string(rest.substr(0, slash));
    if (slash != std::string_view::npos) path = std::string(rest.substr(slash));
  }
  struct Level {
    const char* name;
    glog::severity sev;
    bool debug;
  } levels[] = {{"debug", glog::infoLog, true},   {"info", glog::infoLog, false},
                {"warn", glog::warningLog, false}, {"error", glog::errorLog, false},
                {"dpanic", glog::fatalLog, false}, {"panic", glog::fatalLog, false},
                {"fatal", glog::fatalLog, false}};
  for (const auto& l : levels)
    if (host == l.name) return {std::make_shared<GlogWriter>(l.sev, l.debug), {}};
  std::string printed = "&url.URL{Scheme:" + glog::Sprintf("%q", scheme) +
                        ", Opaque:\"\", User:(*url.Userinfo)(nil), Host:" + glog::Sprintf("%q", host) +
                        ", Path:" + glog::Sprintf("%q", path) +
                        ", RawPath:\"\", OmitHost:false, ForceQuery:false, RawQuery:\"\", Fragment:\"\", "
                        "RawFragment:\"\"}";
  return {nullptr, util::errors::Error::New("unknown glog sink url: " + printed)};
}

void KlogGlogWrite(std::string_view text) {
  glog::SourcePos pos{__FILE__, __LINE__};
  // Too short to hold more than a header, so the line goes out whole as info. Past this check
  // text[0] and substr(30) are in range; exactly 30 bytes print an empty message.
  if (text.size() < 30) {
    glog::detail::Print(glog::infoLog, pos, std::string(text));
    return;
  }
  glog::severity sev = glog::infoLog;
  switch (text[0]) {
    case 'E': sev = glog::errorLog; break;
    case 'F': sev = glog::fatalLog; break;
    case 'W': sev = glog::warningLog; break;
    default: break;
  }
  glog::detail::Print(sev, pos, std::string(text.substr(30)));
}

}  // namespace util::utils::ctxlogger
