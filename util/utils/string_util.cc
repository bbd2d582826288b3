#include "util/utils/string_util.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "glog/glog.h"
#include "util/utils/panic.h"

namespace util::utils {
namespace {

Error ParseError() { return Error::New(kParseError); }

// Magnitude of an unsigned number text in base 10, 16 (0x) or 8 (leading 0).
bool ParseMagnitude(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
    if (s.empty()) return false;
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

bool ParseSigned(std::string_view s, int bits, int64_t* out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t mag;
  if (!ParseMagnitude(s, &mag)) return false;
  uint64_t limit = uint64_t{1} << (bits - 1);
  if (neg ? mag > limit : mag >= limit) return false;
  *out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

bool ParseUnsigned(std::string_view s, int bits, uint64_t* out) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) return false;
  uint64_t mag;
  if (!ParseMagnitude(s, &mag)) return false;
  if (bits < 64 && mag >= (uint64_t{1} << bits)) return false;
  *out = mag;
  return true;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Decodes one UTF-8 character at s[i]; returns its length (1 for a bad byte).
size_t DecodeRune(std::string_view s, size_t i, uint32_t* r) {
  unsigned char c = s[i];
  if (c < 0x80) {
    *r = c;
    return 1;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) {
    *r = 0xFFFD;
    return 1;
  }
  uint32_t v = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) {
      *r = 0xFFFD;
      return 1;
    }
    v = (v << 6) | (cc & 0x3F);
  }
  *r = v;
  return n;
}

void AppendRune(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t ToUpperRune(uint32_t r) {
  if (r >= 'a' && r <= 'z') return r - 32;
  if ((r >= 0xE0 && r <= 0xFE && r != 0xF7)) return r - 0x20;
  if (r == 0xFF) return 0x178;
  if (r >= 0x100 && r <= 0x17F && (r & 1) && r != 0x131 && r != 0x138 && r != 0x149 && r != 0x17F) return r - 1;
  if (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) return r - 0x20;
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  return r;
}

std::string ToUpper(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t r;
    i += DecodeRune(s, i, &r);
    AppendRune(&out, ToUpperRune(r));
  }
  return out;
}

std::string TrimChars(std::string_view s, char c) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == c) ++b;
  while (e > b && s[e - 1] == c) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimProperty(std::string_view s) { return TrimSpace(TrimChars(TrimSpace(s), '.')); }

// Decodes one character or escape of a quoted literal at s[i].
bool UnquoteChar(std::string_view s, size_t* i, char quote, std::string* out) {
  unsigned char c = s[*i];
  if (c == quote && (quote == '\'' || quote == '"')) return false;
  if (c != '\\') {
    uint32_t r;
    size_t n = DecodeRune(s, *i, &r);
    out->append(s.substr(*i, n));
    *i += n;
    return true;
  }
  if (*i + 1 >= s.size()) return false;
  char e = s[*i + 1];
  *i += 2;
  auto hex = [&](int n, uint32_t* v) {
    if (*i + n > s.size()) return false;
    uint32_t x = 0;
    for (int k = 0; k < n; ++k) {
      char h = s[*i + k];
      int d;
      if (h >= '0' && h <= '9') d = h - '0';
      else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      else return false;
      x = x * 16 + d;
    }
    *i += n;
    *v = x;
    return true;
  };
  switch (e) {
    case 'a': *out += '\a'; return true;
    case 'b': *out += '\b'; return true;
    case 'f': *out += '\f'; return true;
    case 'n': *out += '\n'; return true;
    case 'r': *out += '\r'; return true;
    case 't': *out += '\t'; return true;
    case 'v': *out += '\v'; return true;
    case '\\': *out += '\\'; return true;
    case 'x': {
      uint32_t v;
      if (!hex(2, &v)) return false;
      *out += static_cast<char>(v);
      return true;
    }
    case 'u':
    case 'U': {
      uint32_t v;
      if (!hex(e == 'u' ? 4 : 8, &v)) return false;
      if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
      AppendRune(out, v);
      return true;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      uint32_t v = e - '0';
      for (int k = 0; k < 2; ++k) {
        if (*i >= s.size() || s[*i] < '0' || s[*i] > '7') return false;
        v = v * 8 + (s[(*i)++] - '0');
      }
      if (v > 255) return false;
      *out += static_cast<char>(v);
      return true;
    }
    case '\'':
    case '"':
      if (e != quote) return false;
      *out += e;
      return true;
    default:
      return false;
  }
}

int64_t FirstNumberValue(const std::string& s, bool* ok) {
  auto [v, err] = ParseToInt64(FindFirstNumber(s));
  *ok = !err;
  return v;
}

}  // namespace

Result<int64_t> ParseToInt64(std::string_view s) {
  int64_t v;
  if (!ParseSigned(s, 64, &v)) return {0, ParseError()};
  return {v, Error()};
}

Result<int32_t> ParseToInt32(std::string_view s) {
  int64_t v;
  if (!ParseSigned(s, 32, &v)) return {0, ParseError()};
  return {static_cast<int32_t>(v), Error()};
}

Result<uint64_t> ParseToUint64(std::string_view s) {
  uint64_t v;
  if (!ParseUnsigned(s, 64, &v)) return {0, ParseError()};
  return {v, Error()};
}

Result<uint32_t> ParseToUint32(std::string_view s) {
  uint64_t v;
  if (!ParseUnsigned(s, 32, &v)) return {0, ParseError()};
  return {static_cast<uint32_t>(v), Error()};
}

Result<double> ParseToFloat64(std::string_view s) {
  std::string_view body = s;
  bool neg = false, sign = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    sign = true;
    body.remove_prefix(1);
  }
  if (EqualFold(body, "inf") || EqualFold(body, "infinity")) return {neg ? -INFINITY : INFINITY, Error()};
  if (EqualFold(body, "nan")) {
    if (sign) return {0, ParseError()};
    return {NAN, Error()};
  }
  size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return {0, ParseError()};
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp;
    if (exp == 0) return {0, ParseError()};
  }
  if (i != body.size()) return {0, ParseError()};
  std::string text(s);
  errno = 0;
  double v = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return {0, ParseError()};
  return {v, Error()};
}

Result<bool> ParseToBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return {true, Error()};
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return {false, Error()};
  return {false, ParseError()};
}

namespace {
template <class T, class F>
Result<std::vector<T>> ParseAll(const std::vector<std::string>& in, F parse) {
  std::vector<T> out;
  out.reserve(in.size());
  for (const auto& s : in) {
    auto [v, err] = parse(s);
    if (err) return {std::vector<T>(), err};
    out.push_back(v);
  }
  return {out, Error()};
}
}  // namespace

Result<std::vector<bool>> ParseStringSliceToBoolSlice(const std::vector<std::string>& in) {
  return ParseAll<bool>(in, ParseToBool);
}
Result<std::vector<int64_t>> ParseStringSliceToInt64Slice(const std::vector<std::string>& in) {
  return ParseAll<int64_t>(in, ParseToInt64);
}
Result<std::vector<int32_t>> ParseStringSliceToInt32Slice(const std::vector<std::string>& in) {
  return ParseAll<int32_t>(in, ParseToInt32);
}
Result<std::vector<uint32_t>> ParseStringSliceToUint32Slice(const std::vector<std::string>& in) {
  return ParseAll<uint32_t>(in, ParseToUint32);
}
Result<std::vector<double>> ParseStringSliceToFloat64Slice(const std::vector<std::string>& in) {
  return ParseAll<double>(in, ParseToFloat64);
}

bool IsSpaceRune(uint32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    uint32_t r;
    size_t n = DecodeRune(s, b, &r);
    if (!IsSpaceRune(r)) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back over one UTF-8 character.
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t r;
    DecodeRune(s, start, &r);
    if (!IsSpaceRune(r)) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Split(std::string_view s, std::string_view sep, bool trimSpace, bool excludeEmptyString) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      uint32_t r;
      size_t n = DecodeRune(s, i, &r);
      parts.emplace_back(s.substr(i, n));
      i += n;
    }
    if (s.empty()) parts.emplace_back();
  } else {
    size_t start = 0;
    for (;;) {
      size_t at = s.find(sep, start);
      if (at == std::string_view::npos) {
        parts.emplace_back(s.substr(start));
        break;
      }
      parts.emplace_back(s.substr(start, at - start));
      start = at + sep.size();
    }
  }
  std::vector<std::string> out;
  for (auto& p : parts) {
    if (trimSpace) p = TrimSpace(p);
    if (excludeEmptyString && p.empty()) continue;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view s) {
  constexpr size_t kMaxLine = 65536;
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string_view::npos ? s.size() : nl;
    if (end - start >= kMaxLine) break;
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Panic("open " + path + ": " + std::strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) Panic("read " + path + ": " + std::strerror(errno));
  return SplitLines(ss.str());
}

std::vector<std::pair<size_t, size_t>> TokenizeSpans(std::string_view line) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t begin = 0, end = line.size();
  for (size_t i = 0; i < line.size();) {
    uint32_t r;
    size_t n = DecodeRune(line, i, &r);
    if (!IsSpaceRune(r)) break;
    i += n;
    begin = i;
  }
  end = begin + TrimSpace(line).size();
  size_t start = std::string::npos;  // of the token being read
  char open = 0;
  for (size_t i = begin; i < end;) {
    uint32_t r;
    size_t n = DecodeRune(line, i, &r);
    size_t at = i;
    i += n;
    bool ended = false;
    bool space = IsSpaceRune(r);
    if (!space && start == std::string::npos) start = at;
    if (r == '\'' || r == '"') {
      if (open == 0) {
        open = static_cast<char>(r);
      } else if (open == static_cast<char>(r)) {
        open = 0;
        ended = true;
      }
    } else if (space && !open) {
      ended = true;
    }
    if (ended && start != std::string::npos) {
      out.emplace_back(start, (space ? at : i) - start);
      start = std::string::npos;
    }
  }
  if (start != std::string::npos) out.emplace_back(start, end - start);
  return out;
}

std::vector<std::string> Tokenize(std::string_view line) {
  std::vector<std::string> out;
  for (auto [off, len] : TokenizeSpans(line)) out.emplace_back(line.substr(off, len));
  return out;
}

Result<std::string> RemoveQuoteFromString(std::string_view s) {
  if (s.empty() || (s[0] != '\'' && s[0] != '`' && s[0] != '"')) return {std::string(s), Error()};
  Error bad = Error::New("invalid syntax");
  char q = s[0];
  if (s.size() < 2 || s.back() != q) return {"", bad};
  std::string_view in = s.substr(1, s.size() - 2);
  std::string out;
  if (q == '`') {
    if (in.find('`') != std::string_view::npos) return {"", bad};
    for (char c : in)
      if (c != '\r') out += c;
    return {out, Error()};
  }
  if (in.find('\n') != std::string_view::npos) return {"", bad};
  size_t i = 0;
  if (q == '"') {
    while (i < in.size())
      if (!UnquoteChar(in, &i, q, &out)) return {"", bad};
    return {out, Error()};
  }
  if (in.empty() || !UnquoteChar(in, &i, q, &out) || i != in.size()) return {"", bad};
  return {out, Error()};
}

bool IsSameString(const std::string* a, const std::string* b) {
  if (!a || !b) return false;
  return ToUpper(*a) == ToUpper(*b);
}

std::string FileNameWithoutExt(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "";
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

Result<std::string> GetPropertyKey(std::string_view line, std::string_view sep) {
  auto at = line.find(sep);
  if (at == std::string_view::npos) return {"", Error::New("Failed to find key in " + std::string(line))};
  return {TrimProperty(line.substr(0, at)), Error()};
}

namespace {

// The message GetPropertyValueOrPanic ends the process with; empty when the
// line parses.
std::string PropertyLineFault(std::string_view line, std::string_view property, std::string_view sep) {
  auto at = line.find(sep);
  if (at == std::string_view::npos)
    return "Failed to parse line " + std::string(line) + " with sep " + std::string(sep);
  std::string_view key = line.substr(0, at);
  if (key.find(property) == std::string_view::npos)
    return "Failed to find " + std::string(property) + " token " + std::string(key);
  return "";
}

}  // namespace

std::string GetPropertyValueOrPanic(std::string_view line, std::string_view property, std::string_view sep) {
  std::string fault = PropertyLineFault(line, property, sep);
  if (!fault.empty()) Panic(fault);
  return TrimProperty(line.substr(line.find(sep) + sep.size()));
}


std::optional<std::string> GetPropertyValue(std::string_view line, std::string_view property, std::string_view sep) {
  std::string fault = PropertyLineFault(line, property, sep);
  if (!fault.empty()) {
    glog::Error(fault);
    return std::nullopt;
  }
  return TrimProperty(line.substr(line.find(sep) + sep.size()));
}

std::optional<std::string> GetKeyLineValue(std::string_view line, std::string_view key, std::string_view sep) {
  if (line.substr(0, key.size()) != key) return std::nullopt;
  return GetPropertyValue(line, key, sep);
}

bool IsStringInSlice(const std::vector<std::string>& list, std::string_view s) {
  std::string want = TrimSpace(s);
  for (const auto& e : list)
    if (TrimSpace(e) == want) return true;
  return false;
}

bool IsIntInSlice(const std::vector<int>& list, int v) {
  for (int e : list)
    if (e == v) return true;
  return false;
}

bool IsInt64InSlice(const std::vector<int64_t>& list, int64_t v) {
  for (int64_t e : list)
    if (e == v) return true;
  return false;
}

namespace {
template <class T>
std::vector<T> Dedup(const std::vector<T>& in) {
  std::set<T> seen;
  std::vector<T> out;
  for (const auto& e : in)
    if (seen.insert(e).second) out.push_back(e);
  return out;
}
template <class T>
bool HasDup(const std::vector<T>& in) {
  std::set<T> seen;
  for (const auto& e : in)
    if (!seen.insert(e).second) return true;
  return false;
}
template <class T>
std::vector<T> Diff(const std::vector<T>& a, const std::vector<T>& b) {
  std::set<T> drop(b.begin(), b.end());
  std::vector<T> out;
  for (const auto& e : a)
    if (!drop.count(e)) out.push_back(e);
  return out;
}
}  // namespace

std::vector<std::string> RemoveDuplicateStrings(const std::vector<std::string>& in) { return Dedup(in); }
std::vector<int64_t> RemoveDuplicatesFromInt64Slice(const std::vector<int64_t>& in) { return Dedup(in); }
bool ContainsDuplicates(const std::vector<std::string>& in) { return HasDup(in); }
bool ContainsDuplicatesInt64(const std::vector<int64_t>& in) { return HasDup(in); }
std::vector<std::string> GetStringSliceDifference(const std::vector<std::string>& a,
                                                  const std::vector<std::string>& b) {
  return Diff(a, b);
}
std::vector<int64_t> GetInt64SliceDifference(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  return Diff(a, b);
}

std::map<std::string, bool> CreateMapForString(const std::vector<std::string>& in) {
  std::map<std::string, bool> m;
  for (const auto& e : in) m[e] = true;
  return m;
}

std::string FindFirstNumber(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && !(s[b] >= '0' && s[b] <= '9')) ++b;
  size_t e = b;
  while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
  return std::string(s.substr(b, e - b));
}

// Texts without a readable number sort as -1, before every numbered one.
bool ByBondName::Less(size_t i, size_t j) const {
  bool oki, okj;
  int64_t a = FirstNumberValue(v[i], &oki), b = FirstNumberValue(v[j], &okj);
  return (oki ? a : -1) < (okj ? b : -1);
}

bool ByNicSpeed::Less(size_t i, size_t j) const {
  bool oki, okj;
  int64_t si = FirstNumberValue(v[i], &oki), sj = FirstNumberValue(v[j], &okj);
  if (!oki) si = -1;
  if (!okj) sj = -1;
  if (si != sj) return si > sj;
  const std::string& a = v[i];
  const std::string& b = v[j];
  auto ai = a.find('.'), bi = b.find('.');
  if (ai != std::string::npos && bi != std::string::npos && a.find('.', ai + 1) == std::string::npos &&
      b.find('.', bi + 1) == std::string::npos && a.compare(0, ai, b, 0, bi) == 0) {
    return a.substr(ai + 1) < b.substr(bi + 1);
  }
  return a < b;
}

}  // namespace util::utils
