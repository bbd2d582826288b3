/*
 * Writes strings and floats in the exact text forms Go produces, parses float literals back, lays
 * out JSON and spots member names to hide. Float output rests on one step: the shortest scientific
 * form is split into digits and a decimal exponent, and FormatFloatF places the point from those
 * two. FormatJsonFloat only chooses between that plain form and an exponent form. The string
 * writers walk the input by code point and replace or escape a byte that does not decode, so bad
 * input never stops them. Nothing is kept between calls except constant tables.
 */
#include "util/record/json_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/record/utf8.h"

namespace record {

// ---- Strings -------------------------------------------------------------------

void AppendJsonString(std::string* out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        out->push_back(c);
      } else {
        switch (c) {
          case '"': *out += "\\\""; break;
          case '\\': *out += "\\\\"; break;
          case '\n': *out += "\\n"; break;
          case '\r': *out += "\\r"; break;
          case '\t': *out += "\\t"; break;
          default:
            *out += "\\u00";
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0xF]);
        }
      }
      ++i;
      continue;
    }
    // Multi-byte UTF-8: copy valid sequences, U+FFFD for invalid bytes.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length test comes before the reads at i + k, so a sequence cut off by the end of s
    // counts as invalid instead of being read past the end.
    bool valid = len > 0 && i + len <= s.size();
    uint32_t cp = 0;
    if (valid) {
      // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths
      // 2, 3 and 4. For C3 A9 this gives 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
      cp = c & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        unsigned char cc = s[i + k];
        if ((cc & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (valid) {
      // Smallest code point that needs each length. It rejects overlong forms: C0 80 decodes to 0,
      // which is below 0x80.
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
    }
    if (!valid) {
      *out += "\\ufffd";
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      *out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out->append(s.substr(i, len));
    }
    i += len;
  }
  out->push_back('"');
}

std::string GoQuoteWith(std::string_view s, char quote, bool ascii) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(1, quote);
  for (size_t i = 0; i < s.size();) {
    uint32_t r;
    size_t n = DecodeRune(s, i, &r);
    // A zero length marks a byte that does not decode. It is written as \x with two digits and
    // skipped alone, so the loop still moves forward and r is not used.
    if (n == 0) {
      unsigned char c = s[i++];
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    // Only the quote in use gets a backslash; an apostrophe inside double quotes goes on to the
    // printable test.
    if (r == static_cast<uint32_t>(quote) || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (ascii ? r < 0x80 && IsGoPrint(r) : IsGoPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default: {
          int digits = r < 0x80 ? 2 : r < 0x10000 ? 4 : 8;
          out += r < 0x80 ? "\\x" : r < 0x10000 ? "\\u" : "\\U";
          for (int k = digits - 1; k >= 0; --k) out += kHex[(r >> (4 * k)) & 15];
        }
      }
    }
    i += n;
  }
  out.push_back(quote);
  return out;
}

std::string GoQuote(std::string_view s) { return GoQuoteWith(s, '"'); }

// ---- Floats --------------------------------------------------------------------

namespace {

// Shortest round-trip digits and decimal exponent of f (as in d.ddde+x).
void ShortestDigits(double f, int bits, std::string* digits, int* exp) {
  // For 1500 the buffer holds "1.5e+03", which leaves digits "15" and exponent 3. The sign is
  // dropped here, and FormatFloatF puts it back. NaN and infinities have to be handled before this
  // call.
  char buf[64];
  // Narrowing to float picks the overload that finds the shortest digits for 32 bits. As a double,
  // 0.1f would print as 0.10000000149011612.
  std::to_chars_result r = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f),
                                                      std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  size_t e = s.find('e');
  digits->clear();
  for (char c : s.substr(0, e))
    if (c != '.') digits->push_back(c);
  *exp = std::atoi(std::string(s.substr(e + 1)).c_str());
}

}  // namespace

std::string FormatFloatF(double f, int bits) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  std::string digits;
  int exp;
  ShortestDigits(f, bits, &digits, &exp);
  // signbit rather than f < 0, so that negative zero comes out as "-0".
  std::string out = std::signbit(f) ? "-" : "";
  if (f == 0) return out + "0";
  if (exp >= 0) {
    // Number of digits before the point. 1500 has digits "15" and needs 4, so two zeros are added;
    // 123.45 has exponent 2 and is split after 3 digits.
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // 0.001 has exponent -3, so two zeros go between the point and the digit.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

std::string FormatJsonFloat(double f, int bits) {
  double a = std::fabs(f);
  bool exp = false;
  if (a != 0) {
    if (bits == 64) {
      exp = a < 1e-6 || a >= 1e21;
    } else {
      // The limits are compared in float precision. 1e-6f is slightly below 1e-6 as a double, so a
      // double comparison would give it an exponent.
      float af = static_cast<float>(a);
      exp = af < 1e-6f || af >= 1e21f;
    }
  }
  if (!exp) return FormatFloatF(f, bits);
  char buf[64];
  std::to_chars_result r = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f),
                                                      std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  size_t n = s.size();
  // to_chars pads the exponent to two digits, while Go's encoder drops that zero for negative
  // ones: 1e-07 becomes 1e-7. Positive exponents here start at 21 and have no padding to remove.
  if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

bool ParseJsonFloat(std::string_view s, int bits, double* out) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  std::from_chars_result r;
  if (bits == 32) {
    float f = 0;
    r = std::from_chars(b, e, f);
    *out = f;
  } else {
    r = std::from_chars(b, e, *out);
  }
  // Success needs the whole literal consumed, so "1.5x" fails. Only the out-of-range result goes
  // on, because from_chars reports overflow and underflow with the same code.
  if (r.ec != std::errc::result_out_of_range) return r.ec == std::errc() && r.ptr == e;
  // Out of range: an overflow is an error, an underflow reads as zero.
  bool neg = !s.empty() && s[0] == '-';
  // The rest estimates the decimal position of the first nonzero digit. "1e400" gives 1 + 400 =
  // 401, an overflow; "0.001e-400" gives -2 - 400 = -402, an underflow. Out-of-range values lie so
  // far from 1 that the sign of this estimate is enough.
  long exp10 = 0;
  size_t i = neg ? 1 : 0;
  long int_digits = 0, lead_zeros = 0;
  bool seen_nonzero = false, in_frac = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      in_frac = true;
      continue;
    }
    if (s[i] != '0') seen_nonzero = true;
    if (!in_frac && seen_nonzero) ++int_digits;
    if (in_frac && !seen_nonzero) ++lead_zeros;
  }
  if (i < s.size()) {
    long v = 0;
    bool eneg = false;
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) eneg = s[k++] == '-';
    // The cap keeps a very long exponent from overflowing v, and is still far beyond what a double
    // can hold.
    for (; k < s.size(); ++k) v = std::min(v * 10 + (s[k] - '0'), 100000000L);
    exp10 = eneg ? -v : v;
  }
  long magnitude = (int_digits > 0 ? int_digits : -lead_zeros) + exp10;
  if (magnitude > 0) return false;
  *out = neg ? -0.0 : 0.0;
  return true;
}

// ---- JSON text -----------------------------------------------------------------

std::string IndentJson(std::string_view src, std::string_view prefix, std::string_view indent) {
  std::string out;
  int depth = 0;
  // Holds back the line break after an opening bracket until the next token is known, so {} and []
  // stay on one line.
  bool need_indent = false;
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(prefix);
    for (int i = 0; i < d; ++i) out.append(indent);
  };
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (need_indent && c != ']' && c != '}') {
      need_indent = false;
      newline(depth);
    }
    if (c == '"') {
      // A string is copied whole, so brackets, commas and blanks inside it are not taken for
      // structure. A backslash skips the byte after it, so \" does not end the string.
      size_t j = i + 1;
      while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      out.append(src.substr(i, j - i + 1));
      i = j;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        out.push_back(c);
        ++depth;
        need_indent = true;
        break;
      case '}':
      case ']':
        // Depth drops before the line break so that the closing bracket aligns with the line that
        // opened it.
        --depth;
        if (need_indent)
          need_indent = false;
        else
          newline(depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Matches anywhere in the name, so "apiKey" and "tokenCount" both count.
bool IsSecretKeyName(std::string_view name) {
  static const char* kWords[] = {"password", "passwd",     "secret",     "token",
                                 "key",      "credential", "accesscode", "otpcode"};
  std::string lower(name.size(), 0);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 0x7F can be as plain char.
  std::transform(name.begin(), name.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace record
