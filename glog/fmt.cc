/*
 * Renders typed operands as Go-style text; a wrong verb or a missing operand shows up inside the
 * output rather than as a failure. SprintfArgs scans the format once, fills a Spec for each verb
 * and hands it with the next operand to FormatOne, which chooses the form by operand kind and
 * sends most results through Pad. SprintArgs and SprintlnArgs go through FormatValue, which is
 * FormatOne with a default Spec. No state is kept between calls.
 */
#include "glog/fmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace glog {
namespace {

// NaN and the infinities are settled first because printf would spell them "nan" and "inf". A
// negative prec means that none was given.
std::string FloatG(double v, int prec, char verb) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  if (prec < 0 && (verb == 'g' || verb == 'v')) {
    // Shortest text that reads back the same value, Go style exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    std::string s(buf, r.ptr);
    auto e = s.find('e');
    if (e != std::string::npos && s.size() - e == 3) s.insert(e + 2, "0");  // e+5 -> e+05
    // Go switches to exponent form when the exponent is < -4 or >= 21.
    if (e == std::string::npos) {
      return s;
    }
    // General form turns to an exponent earlier than Go does, so the exponent is read back:
    // 1000000 comes as "1e+06", 6 is below 21, and the value is printed again in fixed form as
    // "1000000". 1e21 keeps its exponent.
    int exp = std::stoi(s.substr(e + 1));
    if (exp >= -4 && exp < 21) {
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    return s;
  }
  std::string f = "%.*";
  // C has no 'v' conversion, so %v with a precision is printed as %g. Without a precision the C
  // default of 6 is passed explicitly, as "%.*" always takes one.
  f += verb == 'v' ? 'g' : verb;
  std::snprintf(buf, sizeof buf, f.c_str(), prec < 0 ? 6 : prec, v);
  return buf;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up are not taken for control characters: UTF-8 text passes
    // through unescaped.
    unsigned char c = s[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Remainders come lowest digit first, hence the insertion at the front: 6 in base 2 yields 0, 1, 1
// and reads "110". Zero would never enter the loop and needs its own answer.
std::string IntBase(uint64_t v, int base, bool upper) {
  if (v == 0) return "0";
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  while (v) {
    s.insert(s.begin(), digits[v % base]);
    v /= base;
  }
  return s;
}

// One parsed verb with its flags. Width and prec use -1 for "not given", which differs from an
// explicit 0: "%.0s" empties a string while "%s" prints it whole.
struct Spec {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1, prec = -1;
  char verb = 'v';
};

// Width counts bytes and never shortens the text. The minus flag wins over zero. Zeros go in after
// a sign, so "-42" at width 5 becomes "-0042"; text that is not numeric gets spaces even with the
// zero flag.
std::string Pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0 || static_cast<int>(s.size()) >= sp.width) return s;
  size_t n = sp.width - s.size();
  if (sp.minus) return s + std::string(n, ' ');
  if (sp.zero && numeric) {
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    s.insert(at, std::string(n, '0'));
    return s;
  }
  return std::string(n, ' ') + s;
}

// Gives text like "%!d(string=x)". The operand is printed with FormatValue, whose 'v' verb is
// accepted for every kind, so this cannot recurse.
std::string BadVerb(const Spec& sp, const FmtArg& a) {
  std::string out = "%!";
  out += sp.verb;
  out += "(";
  out += a.kind() == FmtArg::Kind::kNil ? "<nil>" : std::string(a.type()) + "=" + FormatValue(a);
  out += ")";
  return out;
}

std::string FormatOne(const Spec& sp, const FmtArg& a) {
  using K = FmtArg::Kind;
  char v = sp.verb;
  switch (a.kind()) {
    case K::kNil:
      if (v == 'v' || v == 's') return Pad("<nil>", sp, false);
      return BadVerb(sp, a);
    case K::kBool:
      if (v == 'v' || v == 't') return Pad(a.u() ? "true" : "false", sp, false);
      return BadVerb(sp, a);
    case K::kInt:
    case K::kUint: {
      bool neg = a.kind() == K::kInt && a.i() < 0;
      // The magnitude is negated as unsigned, since the lowest int64 has no positive int64
      // counterpart; the sign is put back after the digits are built.
      uint64_t mag = a.kind() == K::kInt ? (neg ? 0 - static_cast<uint64_t>(a.i()) : a.i()) : a.u();
      std::string digits;
      switch (v) {
        case 'v': case 'd': digits = IntBase(mag, 10, false); break;
        case 'x': digits = IntBase(mag, 16, false); if (sp.sharp) digits = "0x" + digits; break;
        case 'X': digits = IntBase(mag, 16, true); if (sp.sharp) digits = "0X" + digits; break;
        case 'o': digits = IntBase(mag, 8, false); if (sp.sharp) digits = "0" + digits; break;
        case 'b': digits = IntBase(mag, 2, false); break;
        case 'c': {
          std::string s;
          // The code point is written as UTF-8 by hand: 233 (0xE9) is below 0x800 and becomes the
          // two bytes C3 A9.
          uint32_t cp = static_cast<uint32_t>(mag);
          if (cp < 0x80) s += static_cast<char>(cp);
          else if (cp < 0x800) { s += static_cast<char>(0xC0 | (cp >> 6)); s += static_cast<char>(0x80 | (cp & 0x3F)); }
          else if (cp < 0x10000) { s += static_cast<char>(0xE0 | (cp >> 12)); s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); s += static_cast<char>(0x80 | (cp & 0x3F)); }
          else { s += static_cast<char>(0xF0 | (cp >> 18)); s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)); s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); s += static_cast<char>(0x80 | (cp & 0x3F)); }
          return Pad(s, sp, false);
        }
        case 'q': return Pad(Quote(std::string(1, static_cast<char>(mag))), sp, false);
        case 'f': case 'e': case 'g': case 's': case 't': default:
          return BadVerb(sp, a);
      }
      // For integers the precision is a minimum digit count, applied before the sign: "%.5d" of
      // -42 gives "-00042".
      if (sp.prec >= 0 && static_cast<int>(digits.size()) < sp.prec)
        digits.insert(0, std::string(sp.prec - digits.size(), '0'));
      std::string sign = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
      // A precision switches off zero padding: "%08.3d" of 5 gives "005" behind five spaces.
      return Pad(sign + digits, sp, sp.prec < 0);
    }
    case K::kFloat: {
      if (v != 'v' && v != 'f' && v != 'F' && v != 'e' && v != 'E' && v != 'g' && v != 'G') return BadVerb(sp, a);
      std::string s = FloatG(a.f(), sp.prec, v == 'F' ? 'f' : v);
      if (sp.plus && s[0] != '-' && s[0] != '+') s = "+" + s;
      if (!sp.plus && s == "+Inf") s = "+Inf";
      return Pad(s, sp, true);
    }
    case K::kString:
    case K::kOther: {
      std::string s = a.str();
      switch (v) {
        case 'v': case 's': case 'w':
          // For strings the precision is a maximum, counted in bytes.
          if (sp.prec >= 0 && static_cast<int>(s.size()) > sp.prec) s.resize(sp.prec);
          return Pad(s, sp, false);
        case 'q': return Pad(Quote(s), sp, false);
        case 'x': case 'X': {
          std::string h;
          for (unsigned char c : s) {
            char b[4];
            std::snprintf(b, sizeof b, v == 'x' ? "%02x" : "%02X", c);
            h += b;
          }
          return Pad(h, sp, false);
        }
        default:
          return BadVerb(sp, a);
      }
    }
    // A pointer prints as a hex address whatever the verb.
    case K::kPointer: {
      char b[32];
      std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p())));
      return Pad(b, sp, false);
    }
  }
  return "";
}

}  // namespace

std::string FormatValue(const FmtArg& a) {
  Spec sp;
  return FormatOne(sp, a);
}

std::string SprintArgs(const std::vector<FmtArg>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // Only kString counts as a string here. An error or another object with its own text is
    // kOther, so two of them in a row do get a space.
    if (i > 0 && !args[i].IsString() && !args[i - 1].IsString()) out += ' ';
    out += FormatValue(args[i]);
  }
  return out;
}

std::string SprintlnArgs(const std::vector<FmtArg>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += FormatValue(args[i]);
  }
  out += '\n';
  return out;
}

// The order read is flags, width, precision, verb. Operands are taken from left to right through
// argi, which the '*' forms advance too.
std::string SprintfArgs(std::string_view f, const std::vector<FmtArg>& args) {
  std::string out;
  size_t argi = 0;
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    for (; i < f.size(); ++i) {
      char fl = f[i];
      if (fl == '-') sp.minus = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == '#') sp.sharp = true;
      else if (fl == '0') sp.zero = true;
      else if (fl == ' ') sp.space = true;
      else break;
    }
    // Reads either digits or '*', which takes its number from the next operand: "%*d" with 5 and
    // 42 gives "   42". If neither is there, or no operand is left for '*', *dst keeps its earlier
    // value.
    auto number = [&](int* dst) {
      if (i < f.size() && f[i] == '*') {
        ++i;
        if (argi < args.size()) {
          const FmtArg& a = args[argi++];
          *dst = a.kind() == FmtArg::Kind::kInt ? static_cast<int>(a.i()) : static_cast<int>(a.u());
        }
        return;
      }
      if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        int n = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') n = n * 10 + (f[i++] - '0');
        *dst = n;
      }
    };
    number(&sp.width);
    if (i < f.size() && f[i] == '.') {
      ++i;
      // Set before reading the digits, so a bare "." means precision 0.
      sp.prec = 0;
      number(&sp.prec);
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    sp.verb = f[i++];
    // Tested before the operand check because "%%" uses up no operand.
    if (sp.verb == '%') {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      out += sp.verb;
      out += "(MISSING)";
      continue;
    }
    out += FormatOne(sp, args[argi++]);
  }
  // Operands left over are listed with their types, so a format that is too short is visible in
  // the line.
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += args[k].kind() == FmtArg::Kind::kNil ? "<nil>" : std::string(args[k].type()) + "=" + FormatValue(args[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace glog
