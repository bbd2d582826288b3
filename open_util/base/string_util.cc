#include "open_util/base/string_util.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include <boost/algorithm/string.hpp>
#include <boost/tokenizer.hpp>
#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_bool(gpl_util_open_util_incompatible_check, false,
            "Guards against linking modules that must not share a program "
            "with this library.");

namespace tarvex {

namespace {

constexpr size_t kSmallSize = 128;

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void StringAppendV(std::string* output, const char* format, va_list ap) {
  const size_t current_size = output->size();
  CHECK_LE(current_size, (18446744073709551615UL) - kSmallSize);
  output->resize(current_size + kSmallSize);
  va_list argptr;
  va_copy(argptr, ap);
  int rv = vsnprintf(const_cast<char*>(output->data()) + current_size,
                     kSmallSize, format, argptr);
  va_end(argptr);
  CHECK_GE(rv, 0) << format;
  if (static_cast<size_t>(rv) < kSmallSize) {
    output->resize(current_size + rv);
    return;
  }
  CHECK_LE(current_size, (18446744073709551615UL) - rv - 1);
  output->resize(current_size + rv + 1);
  va_copy(argptr, ap);
  CHECK_EQ(vsnprintf(const_cast<char*>(output->data()) + current_size, rv + 1,
                     format, argptr),
           rv)
      << format;
  va_end(argptr);
  output->resize(current_size + rv);
}

std::string TrimCopy(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Whether the first non-blank character of 'str' is a minus sign.
bool HasMinusSign(const char* str) {
  while (IsSpace(*str)) ++str;
  return *str == '-';
}

template <typename Char>
void RemoveExtraSeparators(std::basic_string<Char>* path, Char sep,
                           bool keep_leading_pair,
                           bool keep_trailing_separator) {
  if (path->empty()) return;
  std::basic_string<Char> out;
  out.reserve(path->size());
  size_t i = 0;
  if (keep_leading_pair) {
    out.push_back((*path)[0]);
    i = 1;
  }
  for (; i < path->size(); ++i) {
    const Char c = (*path)[i];
    if (c == sep && !out.empty() && out.back() == sep &&
        !(keep_leading_pair && out.size() == 1)) {
      continue;
    }
    out.push_back(c);
  }
  if (!keep_trailing_separator && !out.empty() && out.back() == sep) {
    out.pop_back();
  }
  path->swap(out);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StringPrintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list argptr;
  va_copy(argptr, ap);
  int rv = vsnprintf(nullptr, 0, format, argptr);
  va_end(argptr);
  CHECK_GE(rv, 0) << format;
  std::string output(rv + 1, '\0');
  va_copy(argptr, ap);
  CHECK_EQ(vsnprintf(const_cast<char*>(output.data()), rv + 1, format, argptr),
           rv)
      << format;
  va_end(argptr);
  va_end(ap);
  output.resize(rv);
  return output;
}

void StringPrintf(std::string* output, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(output, format, ap);
  va_end(ap);
}

int32_t VSNPrintfInternal(char* buf, int32_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int ret = vsnprintf(buf, size, format, ap);
  va_end(ap);
  CHECK_GE(ret, 0);
  return ret;
}

std::vector<std::string> Split(const std::string& text,
                               const std::string& delimiters, bool trim,
                               bool skip_empty) {
  std::vector<std::string> pieces;
  boost::split(pieces, text, boost::is_any_of(delimiters));
  if (trim) {
    for (auto& p : pieces) p = TrimCopy(p);
  }
  if (skip_empty) {
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
  }
  return pieces;
}

std::vector<std::string> SplitWithStringDelimiter(const std::string& text,
                                                  const std::string& delimiter,
                                                  bool trim, bool skip_empty) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (delimiter.empty()) {
    pieces.push_back(trim ? TrimCopy(text) : text);
    if (skip_empty && pieces.back().empty()) pieces.clear();
    return pieces;
  }
  auto add = [&](std::string piece) {
    if (trim) piece = TrimCopy(piece);
    if (skip_empty && piece.empty()) return;
    pieces.push_back(std::move(piece));
  };
  size_t start = 0;
  while (true) {
    const size_t pos = text.find(delimiter, start);
    if (pos == std::string::npos) break;
    add(text.substr(start, pos - start));
    start = pos + delimiter.size();
  }
  add(text.substr(start));
  return pieces;
}

bool SplitToInt64Set(const std::string& text, const std::string& delimiters,
                     std::set<int64_t>* out, bool trim, bool skip_empty) {
  if (text.empty()) return true;
  bool ok = true;
  for (const std::string& piece : Split(text, delimiters, trim, skip_empty)) {
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(piece.c_str(), &end, 10);
    if (end == piece.c_str() || errno == ERANGE) {
      LOG(ERROR) << "Error parsing string into comma separated sub strings: "
                 << piece;
      ok = false;
      continue;
    }
    out->insert(v);
  }
  return ok;
}

std::vector<std::string> TokenizeCSVString(const std::string& text, bool trim,
                                           bool skip_empty) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  const std::string escaped = GetEscapedString(text);
  boost::escaped_list_separator<char> sep('\\', ',', '"');
  boost::tokenizer<boost::escaped_list_separator<char>> tok(escaped, sep);
  for (const auto& field : tok) {
    fields.push_back(trim ? TrimCopy(field) : field);
  }
  if (skip_empty) {
    std::erase_if(fields, [](const std::string& f) { return f.empty(); });
  }
  return fields;
}

std::string Join(const std::vector<std::string>& pieces,
                 const std::string& delimiter, bool delimit_after_non_empty) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (delimit_after_non_empty) {
      if (!out.empty()) out += delimiter;
    } else if (i > 0) {
      out += delimiter;
    }
    out += pieces[i];
  }
  return out;
}

std::string LongestCommonPrefix(const std::vector<std::string>& strings) {
  if (strings.empty()) return std::string();
  size_t len = strings[0].size();
  for (size_t i = 1; i < strings.size(); ++i) {
    size_t j = 0;
    const size_t limit = std::min(len, strings[i].size());
    while (j < limit && strings[i][j] == strings[0][j]) ++j;
    len = j;
  }
  return strings[0].substr(0, len);
}

std::string Strip(const std::string& text) { return TrimCopy(text); }

void TrimTrailingPatternRecursively(std::string* text, std::string pattern) {
  if (pattern.empty()) return;
  while (HasSuffix(*text, pattern)) {
    text->resize(text->size() - pattern.size());
  }
}

void RemoveExtraSlashes(std::string* path, bool keep_leading_pair,
                        bool keep_trailing_separator) {
  RemoveExtraSeparators<char>(path, '/', keep_leading_pair,
                              keep_trailing_separator);
}

void RemoveExtraSlashes(std::wstring* path, bool keep_leading_pair,
                        bool keep_trailing_separator) {
  RemoveExtraSeparators<wchar_t>(path, L'\\', keep_leading_pair,
                                 keep_trailing_separator);
}

bool HasPrefix(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         text.compare(0, prefix.size(), prefix) == 0;
}

bool HasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool HasSuffixIgnoreCase(const std::string& text, const std::string& suffix) {
  return HasSuffix(ToLower(text), ToLower(suffix));
}

uint64_t CaseInsensitiveStringHash::operator()(const std::string& text) const {
  return std::hash<std::string>()(ToLower(text));
}

bool CaseInsensitiveStringEqual::operator()(const std::string& a,
                                            const std::string& b) const {
  if (a.size() != b.size()) return false;
  return ToLower(a) == ToLower(b);
}

std::string CEscape(const std::string& text) {
  auto needs_escape = [](unsigned char c) {
    return c == '\\' || c < 0x20 || c > 0x7e;
  };
  size_t escaped = 0;
  for (unsigned char c : text) escaped += needs_escape(c);
  std::string out;
  out.reserve(text.size() + 3 * escaped);
  for (unsigned char c : text) {
    if (needs_escape(c)) {
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + (c >> 6)));
      out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (c & 7)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string CUnescape(const std::string& to_unescape) {
  std::string out;
  out.reserve(to_unescape.size());
  for (size_t ii = 0; ii < to_unescape.size(); ++ii) {
    if (to_unescape[ii] != '\\') {
      out.push_back(to_unescape[ii]);
      continue;
    }
    CHECK_LT(ii + 3, to_unescape.size())
        << "Invalid escaped string provided: " << to_unescape;
    const int value = std::stoi(to_unescape.substr(ii + 1, 3), nullptr, 8);
    out.push_back(static_cast<char>(value & 0xff));
    ii += 3;
  }
  return out;
}

std::string QuoteString(const std::string& text) { return "\"" + text + "\""; }

std::string HexString(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

bool HexToBinary(const std::string& hex, std::string* output) {
  if (hex.size() % 2 != 0) return false;
  output->clear();
  output->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    output->push_back(static_cast<char>((hi << 4) | lo));
  }
  return true;
}

std::string GetEscapedString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\\') {
      const bool escapes = i + 1 < text.size() &&
                           (text[i + 1] == ',' || text[i + 1] == '"' ||
                            text[i + 1] == 'n');
      if (!escapes) out.push_back('\\');
    }
  }
  return out;
}

std::string GetEscapedStringForMount(const std::string& text) {
  static const std::string kSpecial = " !\"$%&'()*;<>\\`|";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string GetEscapedStringForJs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string MaskedString(const std::string& text) {
  const size_t n = text.size();
  if (n <= 8) return text;
  const size_t tail = text.back() == '\0' ? 5 : 4;
  return text.substr(0, 4) + std::string(n - 8, 'x') + text.substr(n - tail);
}

std::string ToLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

std::string ToUpper(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

template <>
bool ToInteger<uint64_t>(const char* str, uint64_t* val, int32_t base) {
  CHECK(val);
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = strtoull(str, &end, base);
  *val = v;
  if (errno == ERANGE || *end != '\0') return false;
  // strtoull negates a minus sign modulo 2^64; a negative value is out of
  // range for an unsigned target.
  return v == 0 || !HasMinusSign(str);
}

template <>
bool ToInteger<int64_t>(const char* str, int64_t* val, int32_t base) {
  CHECK(val);
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(str, &end, base);
  *val = v;
  return errno != ERANGE && *end == '\0';
}

namespace {

template <typename Wide, typename T>
bool ToNarrowInteger(const char* str, T* val, int32_t base) {
  CHECK(val);
  Wide wide = 0;
  if (!ToInteger<Wide>(str, &wide, base)) return false;
  *val = static_cast<T>(wide);
  return wide >= static_cast<Wide>(std::numeric_limits<T>::min()) &&
         wide <= static_cast<Wide>(std::numeric_limits<T>::max());
}

}  // namespace

template <>
bool ToInteger<uint32_t>(const char* str, uint32_t* val, int32_t base) {
  return ToNarrowInteger<uint64_t>(str, val, base);
}

template <>
bool ToInteger<uint16_t>(const char* str, uint16_t* val, int32_t base) {
  return ToNarrowInteger<uint64_t>(str, val, base);
}

template <>
bool ToInteger<int32_t>(const char* str, int32_t* val, int32_t base) {
  return ToNarrowInteger<int64_t>(str, val, base);
}

template <>
bool ToInteger<int16_t>(const char* str, int16_t* val, int32_t base) {
  return ToNarrowInteger<int64_t>(str, val, base);
}

bool ToDouble(const char* str, double* val) {
  CHECK(val);
  CHECK(str);
  errno = 0;
  char* end = nullptr;
  *val = strtod(str, &end);
  return errno != ERANGE && *end == '\0';
}

bool StringUtil::ParseTruthFromString(const std::string& text, bool* output) {
  if (output == nullptr) return false;
  static const char* const kWords[][2] = {
      {"1", "0"}, {"t", "f"}, {"true", "false"}, {"y", "n"}, {"yes", "no"}};
  const std::string lower = ToLower(text);
  for (const auto& row : kWords) {
    if (lower == row[0]) {
      *output = true;
      return true;
    }
    if (lower == row[1]) {
      *output = false;
      return true;
    }
  }
  return false;
}

const char* ToStaticCString(bool value) { return value ? "true" : "false"; }

int64_t GetStringMemUsage(const std::string& text) {
  constexpr int64_t kObjectSize = 32;
  constexpr size_t kInlineCapacity = 15;
  return kObjectSize +
         (text.capacity() > kInlineCapacity ? text.capacity() : 0);
}

}  // namespace tarvex
