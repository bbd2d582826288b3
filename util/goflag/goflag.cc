/*
 * Parses Go-style command-line flags and prints their usage text. Each built-in value class keeps
 * its value in itself and hands out a pointer to it, so a caller reads the pointer after parsing.
 * Flags enter a set in two ways: Var inserts one at once, while AddTable only checks and indexes
 * entries, which Find turns into real flags on first use. Parse takes arguments from the front of
 * args_ through ParseOne, looks each name up with Find and stores through the virtual Set. Flags
 * must therefore be defined or tabled before Parse runs, and mu_ guards the made flags and the
 * pending index while they are looked up or extended.
 */
#include "util/goflag/goflag.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "util/record/text.h"

namespace goflag {

namespace {

// These serve as both message and signal: the numeric Set methods compare the returned text with
// kRangeError to choose between storing zero and storing a limit.
constexpr char kParseError[] = "parse error";
constexpr char kRangeError[] = "value out of range";

// ASCII only, so the result does not depend on the process locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Underscores only between digits (a base prefix counts as a digit).
bool UnderscoreOK(std::string_view s) {
  // saw holds the class of the last character: '^' at the start, '0' for a digit or base prefix,
  // '_' for an underscore, '!' for anything else. So "0x_1f" and "1_000" pass, while "_1", "1__0",
  // "1_" and "1_.5" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Value types of the built-in definitions; the type name shows in usage.
class TypedValue : public Value {
 public:
  // An empty name makes PrintDefaults show no word after the flag, as for booleans.
  virtual const char* TypeName() const = 0;
  // IsZeroValue compares this with def_value as text, so it must match what String() gives for the
  // zero value. Duration, for instance, needs "0s" and not "0".
  virtual std::string ZeroString() const = 0;
  virtual bool IsString() const { return false; }
};

class StringValue : public TypedValue {
 public:
  explicit StringValue(std::string v) : v_(std::move(v)) {}
  std::string String() const override { return v_; }
  bool Set(const std::string& v, std::string*) override {
    v_ = v;
    return true;
  }
  const char* TypeName() const override { return "string"; }
  std::string ZeroString() const override { return ""; }
  bool IsString() const override { return true; }
  // Points at the storage that Set writes, so a pointer handed out when the flag is defined sees
  // later values. It is valid as long as the value object lives.
  std::string* ptr() { return &v_; }

 private:
  std::string v_;
};

// String() hides the text, so Insert records an empty def_value and PrintDefaults prints no
// default. The real value is still reached through ptr().
class SecretStringValue : public StringValue {
 public:
  using StringValue::StringValue;
  std::string String() const override { return ""; }
};

class BoolValue : public TypedValue {
 public:
  explicit BoolValue(bool v) : v_(v) {}
  std::string String() const override { return v_ ? "true" : "false"; }
  // A bad value stores false, as Go's flag package does.
  bool Set(const std::string& v, std::string* err) override {
    if (!ParseBool(v, &v_)) {
      v_ = false;
      if (err) *err = kParseError;
      return false;
    }
    return true;
  }
  // Tells ParseOne that the flag may stand alone and must not take the next argument as its value.
  bool IsBoolFlag() const override { return true; }
  const char* TypeName() const override { return ""; }
  std::string ZeroString() const override { return "false"; }
  bool* ptr() { return &v_; }

 private:
  bool v_;
};

// Int and Int64 flags: Go's int is 64 bits, so both are int64.
class IntValue : public TypedValue {
 public:
  explicit IntValue(int64_t v) : v_(v) {}
  std::string String() const override { return std::to_string(v_); }
  // A bad value stores what strconv gives back: 0, or the limit of the
  // value's sign when it is out of range.
  bool Set(const std::string& v, std::string* err) override {
    // ParseInt leaves its output alone on failure, so the fallback is worked out here. "abc"
    // stores 0, "99999999999999999999" stores the int64 maximum and the same digits after '-'
    // store the minimum; all three return false.
    int64_t out = 0;
    std::string e;
    bool ok = ParseInt(v, 64, &out, &e);
    if (!ok) {
      out = 0;
      if (e == kRangeError)
        out = !v.empty() && v[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      if (err) *err = e;
    }
    v_ = out;
    return ok;
  }
  const char* TypeName() const override { return "int"; }
  std::string ZeroString() const override { return "0"; }
  int64_t* ptr() { return &v_; }

 private:
  int64_t v_;
};

class Uint64Value : public TypedValue {
 public:
  explicit Uint64Value(uint64_t v) : v_(v) {}
  std::string String() const override { return std::to_string(v_); }
  bool Set(const std::string& v, std::string* err) override {
    std::string e;
    // ParseUint writes v_ only on success. On failure the next line replaces the old value with
    // the maximum for a range error, or with 0 for a syntax error.
    if (ParseUint(v, 64, &v_, &e)) return true;
    v_ = e == kRangeError ? std::numeric_limits<uint64_t>::max() : 0;
    if (err) *err = e;
    return false;
  }
  const char* TypeName() const override { return "uint"; }
  std::string ZeroString() const override { return "0"; }
  uint64_t* ptr() { return &v_; }

 private:
  uint64_t v_;
};

class Float64Value : public TypedValue {
 public:
  explicit Float64Value(double v) : v_(v) {}
  std::string String() const override { return FormatFloat(v_); }
  bool Set(const std::string& v, std::string* err) override {
    std::string e;
    if (ParseFloat(v, &v_, &e)) return true;
    // A syntax error stores 0; a range error stores infinity with the sign of the text, so
    // "-1e999" leaves -Inf.
    v_ = e != kRangeError ? 0 : !v.empty() && v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    if (err) *err = e;
    return false;
  }
  const char* TypeName() const override { return "float"; }
  std::string ZeroString() const override { return "0"; }
  double* ptr() { return &v_; }

 private:
  double v_;
};

class DurationValue : public TypedValue {
 public:
  explicit DurationValue(std::chrono::nanoseconds v) : v_(v) {}
  std::string String() const override { return FormatDuration(v_); }
  bool Set(const std::string& v, std::string* err) override {
    // The detailed message of ParseDuration is dropped on purpose of the nullptr, and the flag
    // reports the short kParseError instead.
    if (!ParseDuration(v, &v_, nullptr)) {
      v_ = std::chrono::nanoseconds(0);
      if (err) *err = kParseError;
      return false;
    }
    return true;
  }
  const char* TypeName() const override { return "duration"; }
  std::string ZeroString() const override { return "0s"; }
  std::chrono::nanoseconds* ptr() { return &v_; }

 private:
  std::chrono::nanoseconds v_;
};

// The name shown in usage: a `quoted` word of the usage text, else the
// value's type. Returns the usage with the back quotes removed.
std::string UnquoteUsage(const Flag& f, std::string* usage) {
  *usage = f.usage;
  // Only a complete pair of back quotes counts; with a single one the usage stays as written and
  // the type name is used. "read `file` first" yields the name "file" and the usage "read file
  // first".
  size_t i = f.usage.find('`');
  if (i != std::string::npos) {
    size_t j = f.usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = f.usage.substr(i + 1, j - i - 1);
      *usage = f.usage.substr(0, i) + name + f.usage.substr(j + 1);
      return name;
    }
  }
  // The cast succeeds only for the built-in values. Other Value classes fall through to the
  // generic word, or to no word when they act as booleans.
  if (auto* tv = dynamic_cast<const TypedValue*>(f.value)) return tv->TypeName();
  if (f.value->IsBoolFlag()) return "";
  return "value";
}

// Decides whether PrintDefaults leaves out the "(default ...)" part. A value class from outside
// has no ZeroString, so only an empty text, or "false" on a boolean flag, counts as zero for it.
bool IsZeroValue(const Flag& f) {
  if (auto* tv = dynamic_cast<const TypedValue*>(f.value)) return f.def_value == tv->ZeroString();
  return f.def_value.empty() || (f.value->IsBoolFlag() && f.def_value == "false");
}

}  // namespace

Value::~Value() = default;

// ---- Go text forms ----

std::string Quote(std::string_view s) { return record::GoQuote(s); }

// Accepts just these spellings, so "tRUE" or "yes" fails. On failure *out is not touched.
bool ParseBool(std::string_view s, bool* out) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    *out = false;
    return true;
  }
  return false;
}


// Reads an unsigned number whose prefix picks the base: 0b, 0o, 0x, or a bare leading 0 for octal.
// It takes no sign, and *out is written only on success.
bool ParseUint(std::string_view s0, int bits, uint64_t* out, std::string* err) {
  auto fail = [&](const char* e) {
    if (err) *err = e;
    return false;
  };
  std::string_view s = s0;
  if (s.empty()) return fail(kParseError);
  int base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. "0x" alone therefore falls to the octal
    // branch, where 'x' is refused as a digit.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      // A lone "0" becomes empty here, the loop does not run and the result is 0. "017" gives 15,
      // and "08" fails because 8 is not an octal digit.
      base = 8, s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit one by 64 is undefined, so the full width is handled apart.
  uint64_t max = bits >= 64 ? std::numeric_limits<uint64_t>::max() : ((uint64_t{1} << bits) - 1);
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      // Letters up to z become 10 to 35 whatever the base; the d >= base test below then rejects
      // those that do not belong.
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return fail(kParseError);
    }
    if (d >= base) return fail(kParseError);
    // Tests before multiplying, so n cannot wrap. With bits 8, "256" reaches n = 25 and d = 6, and
    // (255 - 6) / 10 is 24, so it is out of range; "255" compares 25 with 25 and passes.
    if (n > (max - d) / base) return fail(kRangeError);
    n = n * base + d;
  }
  // The loop skips underscores wherever they stand. Their placement is checked on the full text,
  // since the base prefix counts as a digit there.
  if (underscores && !UnderscoreOK(s0)) return fail(kParseError);
  *out = n;
  return true;
}

// Strips one sign, lets ParseUint read the magnitude, then applies the signed limit. A second sign
// is refused, because ParseUint accepts none.
bool ParseInt(std::string_view s0, int bits, int64_t* out, std::string* err) {
  std::string_view s = s0;
  if (s.empty()) {
    if (err) *err = kParseError;
    return false;
  }
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t un;
  if (!ParseUint(s, 64, &un, err)) return false;
  // The negative side reaches one further than the positive side. With bits 8 the cutoff is 128,
  // so "128" fails and "-128" passes. The negation is done on the unsigned value, which keeps the
  // lowest number from overflowing.
  uint64_t cutoff = uint64_t{1} << (bits - 1);
  if ((!neg && un >= cutoff) || (neg && un > cutoff)) {
    if (err) *err = kRangeError;
    return false;
  }
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return true;
}

// Checks the syntax by hand first, because strtod_l takes forms that this grammar does not, such
// as leading spaces or a hex mantissa without an exponent. On a range error *out holds the
// infinity although the call returns false.
bool ParseFloat(std::string_view s0, double* out, std::string* err) {
  auto fail = [&](const char* e) {
    if (err) *err = e;
    return false;
  };
  std::string_view s = s0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string low;
  for (char c : s) low.push_back(Lower(c));
  if (low == "inf" || low == "infinity") {
    *out = neg ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // The sizes differ when a sign was stripped, so "nan" is accepted but "+nan" and "-nan" are not.
  if (low == "nan" && s.size() == s0.size()) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Go float syntax: digits with one '.', then an exponent ('p' required
  // for hex mantissas); underscores between digits.
  size_t i = 0;
  bool hex = false;
  if (low.size() >= 2 && low[0] == '0' && low[1] == 'x') {
    hex = true;
    i = 2;
  }
  bool digits = false, dot = false, underscores = false;
  for (; i < low.size(); i++) {
    char c = low[i];
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else if (c == '_') {
      underscores = true;
    } else {
      break;
    }
  }
  // At least one mantissa digit is needed, on either side of the dot: "5." and ".5" pass, "." and
  // "e5" do not.
  if (!digits) return fail(kParseError);
  // In a hex mantissa 'e' was already taken as a digit, so only 'p' can start the exponent.
  // "0x1p4" is 16, while "0x10" fails for want of an exponent.
  if (i < low.size() && low[i] == (hex ? 'p' : 'e')) {
    i++;
    if (i < low.size() && (low[i] == '+' || low[i] == '-')) i++;
    bool exp_digits = false;
    for (; i < low.size(); i++) {
      if (low[i] >= '0' && low[i] <= '9') {
        exp_digits = true;
      } else if (low[i] == '_') {
        underscores = true;
      } else {
        break;
      }
    }
    if (!exp_digits) return fail(kParseError);
  } else if (hex) {
    return fail(kParseError);
  }
  if (i != low.size()) return fail(kParseError);
  if (underscores && !UnderscoreOK(s0)) return fail(kParseError);
  // strtod_l knows no underscores, so it gets a copy without them. The copy is made from s0 and so
  // keeps the sign.
  std::string clean;
  for (char c : s0)
    if (c != '_') clean.push_back(c);
  errno = 0;
  // The "C" numeric locale makes '.' the decimal point whatever locale the process has set.
  locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  double v = strtod_l(clean.c_str(), &end, c_locale);
  freelocale(c_locale);
  if (end != clean.c_str() + clean.size()) return fail(kParseError);
  // Infinity words returned earlier, so an infinite result here means overflow. A number too small
  // to represent is not an error and yields whatever strtod_l rounds it to.
  if (std::isinf(v)) {
    *out = v;
    return fail(kRangeError);
  }
  *out = v;
  return true;
}

// Takes the shortest digits that read back as the same double, then lays them out itself:
// exponents from -4 to 5 in plain decimal, others in scientific form. So 100000 prints as "100000"
// and 1000000 as "1e+06".
std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // e.g. "-1.2345e+06"
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string digits;
  // The digits are gathered without the dot, so the value is d.ddd times 10^exp and the branches
  // below only have to place the dot again.
  for (size_t k = 0; k < e; k++)
    if (sci[k] != '.') digits.push_back(sci[k]);
  int exp = std::stoi(sci.substr(e + 1));
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int ae = exp < 0 ? -exp : exp;
    // The exponent is written with at least two digits.
    if (ae < 10) out += "0";
    out += std::to_string(ae);
    return out;
  }
  if (exp < 0) {
    // With 0.00012 the digits are "12" and exp is -4, so three zeros go in after "0.".
    out += "0." + std::string(-exp - 1, '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    // All digits lie left of the dot: 1500 has digits "15" and exp 3, so two zeros are appended.
    // For 12.5, digits "125" and exp 1, the last branch puts the dot after two digits.
    out += digits + std::string(exp + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
  }
  return out;
}

namespace {

// Writes the fraction v/10^prec (trailing zeros and an empty fraction
// dropped) before out; returns v/10^prec.
uint64_t FmtFrac(std::string* out, uint64_t v, int prec) {
  // Digits come off the low end, and none is kept until the first nonzero one. For v = 1500 and
  // prec 3 the two zeros are dropped, ".5" goes before the unit and 1 is returned.
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = v % 10;
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out->insert(0, "." + frac);
  return v;
}

}  // namespace

// Builds the text from right to left: unit, fraction, whole part, then minutes, hours and sign are
// each inserted in front.
std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  uint64_t u = static_cast<uint64_t>(n);
  bool neg = n < 0;
  // Negating as unsigned also works for the smallest int64, whose magnitude does not fit in the
  // signed type.
  if (neg) u = 0 - u;
  std::string out;
  if (u < 1000000000ull) {
    int prec;
    if (u == 0) return "0s";
    if (u < 1000ull) {
      prec = 0;
      out = "ns";
    } else if (u < 1000000ull) {
      prec = 3;
      out = "\xC2\xB5s";
    } else {
      prec = 6;
      out = "ms";
    }
    u = FmtFrac(&out, u, prec);
    out.insert(0, std::to_string(u));
  } else {
    // From one second up, minutes appear only when there are any, and hours only after minutes.
    // 90.5 seconds gives "1m30.5s"; 3600 seconds gives "1h0m0s", with the zero parts kept.
    out = "s";
    u = FmtFrac(&out, u, 9);
    out.insert(0, std::to_string(u % 60));
    u /= 60;
    if (u > 0) {
      out.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) out.insert(0, std::to_string(u) + "h");
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

// Adds up number and unit pairs such as "1h30m" or "1.5h". Every number needs a unit, except that
// the whole text may be "0" after an optional sign. *out is written only on success.
bool ParseDuration(std::string_view s, std::chrono::nanoseconds* out, std::string* err) {
  const std::string orig(s);
  auto invalid = [&](std::string msg) {
    if (err) *err = std::move(msg);
    return false;
  };
  const std::string bad = "time: invalid duration " + Quote(orig);
  // Magnitudes up to 2^63 are let through while reading, because the smallest negative duration
  // needs exactly that; the positive case is cut back by one at the end.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") {
    *out = std::chrono::nanoseconds(0);
    return true;
  }
  if (s.empty()) return invalid(bad);
  while (!s.empty()) {
    // v is the whole part. The fraction is f / scale, kept apart so that the unit can be applied
    // to each: in "1.5h" v is 1, f is 5 and scale is 10.
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid(bad);
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
      // Two tests are needed: this one keeps the multiplication from going far past the limit, and
      // the one after the addition catches the last digit.
      if (v > (kLimit - 1) / 10) return invalid(bad);
      v = v * 10 + (s[i] - '0');
      if (v > kLimit) return invalid(bad);
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t k = 0;
      bool overflow = false;
      for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; k++) {
        // Fraction digits beyond what f can hold are still consumed but no longer change it, so a
        // long fraction loses precision and does not fail.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + (s[k] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = k > 0;
      s.remove_prefix(k);
    }
    // A lone "." has digits on neither side and is refused; "1.s" and ".5s" are accepted.
    if (!pre && !post) return invalid(bad);
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) u++;
    if (u == 0) return invalid("time: missing unit in duration " + Quote(orig));
    std::string_view unit_name = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit;
    if (unit_name == "ns") {
      unit = 1;
    } else if (unit_name == "us" || unit_name == "\xC2\xB5s" || unit_name == "\xCE\xBCs") {
      unit = 1000;
    } else if (unit_name == "ms") {
      unit = 1000000;
    } else if (unit_name == "s") {
      unit = 1000000000ull;
    } else if (unit_name == "m") {
      unit = 60ull * 1000000000ull;
    } else if (unit_name == "h") {
      unit = 3600ull * 1000000000ull;
    } else {
      return invalid("time: unknown unit " + Quote(unit_name) + " in duration " + Quote(orig));
    }
    // Dividing first keeps the product from wrapping. For hours the quotient is 2562047, so
    // "2562048h" is refused before it is multiplied.
    if (v > kLimit / unit) return invalid(bad);
    v *= unit;
    if (f > 0) {
      // For "1.5h" this adds 5 * (3600e9 / 10) = 1800e9 nanoseconds to the 3600e9 of the whole
      // hour. A fraction of a nanosecond is cut off by the cast.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid(bad);
    }
    d += v;
    if (d > kLimit) return invalid(bad);
  }
  // The subtraction is unsigned so that a magnitude of 2^63 becomes the smallest int64. Without a
  // minus sign that same magnitude does not fit and is refused below.
  if (neg) {
    *out = std::chrono::nanoseconds(static_cast<int64_t>(0 - d));
    return true;
  }
  if (d > kLimit - 1) return invalid(bad);
  *out = std::chrono::nanoseconds(static_cast<int64_t>(d));
  return true;
}

// ---- FlagSet ----

FlagSet::FlagSet(std::string name, ErrorHandling eh) : name_(std::move(name)), eh_(eh) {}
FlagSet::~FlagSet() = default;

// Changes only the name and the error handling. Flags defined earlier stay, which lets the
// process-wide Parse name the set after flags have been registered.
void FlagSet::Init(std::string name, ErrorHandling eh) {
  name_ = std::move(name);
  eh_ = eh;
}

std::ostream& FlagSet::Output() const { return out_ ? *out_ : std::cerr; }

std::string FlagSet::Arg(int i) const {
  if (i < 0 || i >= NArg()) return "";
  return args_[i];
}

// Defines a flag at once, and aborts on a name that ParseOne could not read back or that is taken.
// A pending table entry counts as taken even if its flag has not been made yet.
void FlagSet::Var(std::unique_ptr<Value> v, std::string_view name, std::string_view usage) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  std::string msg;
  if (name.rfind('-', 0) == 0) {
    msg = "flag " + Quote(name) + " begins with -";
  } else if (name.find('=') != std::string_view::npos) {
    msg = "flag " + Quote(name) + " contains =";
  } else if (formal_.count(name) || FindPending(name)) {
    const std::string n(name);
    msg = name_.empty() ? "flag redefined: " + n : name_ + " flag redefined: " + n;
  }
  if (!msg.empty()) {
    Output() << msg << "\n";
    Output().flush();
    std::abort();
  }
  Insert(std::move(v), name, usage);
}

// Callers make sure the name is not in formal_ yet. The set takes ownership of the value through
// values_, while the Flag keeps a plain pointer to it. def_value is captured here, before any Set
// can change the value.
Flag& FlagSet::Insert(std::unique_ptr<Value> v, std::string_view name, std::string_view usage) const {
  auto it = formal_.try_emplace(std::string(name)).first;
  Flag& f = it->second;
  // Find returns, and actual_ stores, pointers to these elements, so formal_ must be a container
  // whose elements stay put as it grows.
  f.name = it->first;
  f.usage = usage;
  f.def_value = v->String();
  f.value = v.get();
  values_.push_back(std::move(v));
  return f;
}

namespace {

[[noreturn]] void BadDefinition(const FlagSet& set, const FlagDef& f, const std::string& why) {
  set.Output() << "flag " << Quote(f.name) << ": bad default " << Quote(f.def) << ": " << why << "\n";
  set.Output().flush();
  std::abort();
}

// A table entry's default, parsed for its type.
struct TableDefault {
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::chrono::nanoseconds d{0};
};

// False with *why when the default does not parse for the type.
bool ParseTableDefault(const FlagDef& f, TableDefault* out, std::string* why) {
  switch (f.type) {
    case FlagType::kBool:
      if (ParseBool(f.def, &out->b)) return true;
      *why = "not a boolean";
      return false;
    case FlagType::kInt:
    case FlagType::kInt64:
      return ParseInt(f.def, 64, &out->i, why);
    case FlagType::kUint64:
      return ParseUint(f.def, 64, &out->u, why);
    case FlagType::kFloat64:
      return ParseFloat(f.def, &out->f, why);
    case FlagType::kString:
      return true;
    case FlagType::kDuration:
      return ParseDuration(f.def, &out->d, why);
  }
  *why = "unknown type";
  return false;
}

std::unique_ptr<Value> TableValue(const FlagDef& f, const TableDefault& v) {
  switch (f.type) {
    case FlagType::kBool:
      return std::make_unique<BoolValue>(v.b);
    case FlagType::kInt:
    case FlagType::kInt64:
      return std::make_unique<IntValue>(v.i);
    case FlagType::kUint64:
      return std::make_unique<Uint64Value>(v.u);
    case FlagType::kFloat64:
      return std::make_unique<Float64Value>(v.f);
    case FlagType::kString:
      break;
    case FlagType::kDuration:
      return std::make_unique<DurationValue>(v.d);
  }
  // Reached for kString through the break.
  return std::make_unique<StringValue>(std::string(f.def));
}

// Eight bytes at a time: names are short, and a program adds a thousand.
size_t NameHash(std::string_view s) {
  // Starting from the length keeps names apart that differ only in trailing zero bytes, as the
  // tail below is padded with zeros.
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  // PendingSlot keeps only the low bits, and multiplication carries upwards only, so the high bits
  // are folded down at the end.
  return static_cast<size_t>(h ^ (h >> 29));
}

}  // namespace

void FlagSet::AddTable(std::span<const FlagDef> table) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  if (!table_set_.Insert(table.data(), table.size(), true)) return;
  // A slot number has 16 bits for the entry's place in its chunk, so longer tables are cut into
  // pieces of 65536 entries.
  constexpr size_t kChunk = size_t{1} << 16;
  for (size_t at = 0; at < table.size(); at += kChunk)
    AddChunk(table.subspan(at, std::min(kChunk, table.size() - at)));
}

void FlagSet::AddChunk(std::span<const FlagDef> chunk) {
  // The chunk number must fit in the upper 16 bits of a slot, and the extra one added to each slot
  // value must not wrap.
  if (tables_.size() >= 0xFFFF) {
    Output() << "flag: too many flag tables\n";
    Output().flush();
    std::abort();
  }
  // In place before its entries enter the index: a later entry of the same
  // chunk is compared with the earlier ones through it.
  const uint32_t base = static_cast<uint32_t>(tables_.size()) << 16;
  tables_.push_back(chunk);
  for (size_t e = 0; e < chunk.size(); ++e) {
    const FlagDef& f = chunk[e];
    // Keeps at least half of the slots free, so a probe always ends at a match or an empty slot.
    // The first entry also passes here, which allocates the index before PendingSlot uses it.
    if ((pending_count_ + 1) * 2 > pending_.size()) GrowPending();
    const size_t slot = PendingSlot(f.name);
    if (pending_[slot] != 0) continue;  // an earlier table's entry wins
    TableDefault v;
    std::string why;
    // The default is parsed now only to check it, so that a bad table stops the program when it is
    // added and not when the flag is first used. Make parses it again.
    const bool good_default = ParseTableDefault(f, &v, &why);
    const bool dash = f.name.rfind('-', 0) == 0, eq = f.name.find('=') != std::string_view::npos;
    if (!good_default || dash || eq) {
      // A flag defined before the table keeps its definition; the entry is
      // never made, so it is not checked.
      if (formal_.count(f.name)) continue;
      if (!good_default) BadDefinition(*this, f, why);
      // What Var would refuse, refused now.
      Output() << "flag " << Quote(f.name) << (dash ? " begins with -" : " contains =") << "\n";
      Output().flush();
      std::abort();
    }
    // An entry whose name the set already holds stays pending but is never
    // made: Find looks at the made flags first.
    pending_[slot] = base + static_cast<uint32_t>(e) + 1;
    ++pending_count_;
  }
}

// Linear probing: gives the slot that holds the name, or the free slot where it belongs. pending_
// must not be empty, and its size must be a power of two for the mask to work.
size_t FlagSet::PendingSlot(std::string_view name) const {
  const size_t mask = pending_.size() - 1;
  size_t i = NameHash(name) & mask;
  while (pending_[i] != 0 && Entry(pending_[i]).name != name) i = (i + 1) & mask;
  return i;
}

const FlagDef* FlagSet::FindPending(std::string_view name) const {
  // Guards PendingSlot, which cannot run on an index that was never allocated.
  if (pending_count_ == 0) return nullptr;
  const uint32_t s = pending_[PendingSlot(name)];
  return s != 0 ? &Entry(s) : nullptr;
}

void FlagSet::GrowPending() {
  // Room for the tables of a large program at once, then doubling.
  std::vector<uint32_t> old(std::max<size_t>(4096, pending_.size() * 2), 0);
  old.swap(pending_);
  for (uint32_t s : old)
    if (s != 0) pending_[PendingSlot(Entry(s).name)] = s;
}

// The caller holds mu_ and has checked that formal_ lacks the name. The pending entry is left in
// the index; later lookups stop at formal_ before reaching it.
Flag& FlagSet::Make(const FlagDef& def) const {
  TableDefault v;
  std::string why;
  if (!ParseTableDefault(def, &v, &why)) BadDefinition(*this, def, why);  // checked when added
  return Insert(TableValue(def, v), def.name, def.usage);
}

// The one lookup behind Lookup, Set and ParseOne. It may create the flag from a table, so even a
// read-only call can extend formal_, which is why it takes the lock.
Flag* FlagSet::Find(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> l(mu_);
  auto it = formal_.find(name);
  if (it != formal_.end()) return &it->second;
  const FlagDef* d = FindPending(name);
  return d ? &Make(*d) : nullptr;
}

void FlagSet::MakeAllPending() const {
  // made_tables_ remembers how far earlier calls got, so a later call handles only newly added
  // tables. Comparing addresses skips an entry that lost its name to an earlier one or was never
  // indexed.
  for (; made_tables_ < tables_.size(); ++made_tables_)
    for (const FlagDef& f : tables_[made_tables_])
      if (FindPending(f.name) == &f && !formal_.count(f.name)) Make(f);
}

template <typename V, typename T>
T* FlagSet::Define(std::string_view name, T def, std::string_view usage) {
  // The pointer is taken before ownership moves to the set. It stays valid because moving the
  // unique_ptr does not move the object. Var aborts on a bad name, so a returned pointer belongs
  // to a registered flag.
  auto v = std::make_unique<V>(std::move(def));
  auto* p = v->ptr();
  Var(std::move(v), name, usage);
  return p;
}

std::string* FlagSet::String(std::string_view name, std::string_view def, std::string_view usage) {
  return Define<StringValue, std::string>(name, std::string(def), usage);
}
std::string* FlagSet::SecretString(std::string_view name, std::string_view def,
                                   std::string_view usage) {
  return Define<SecretStringValue, std::string>(name, std::string(def), usage);
}
bool* FlagSet::Bool(std::string_view name, bool def, std::string_view usage) {
  return Define<BoolValue, bool>(name, def, usage);
}
int64_t* FlagSet::Int(std::string_view name, int64_t def, std::string_view usage) {
  return Define<IntValue, int64_t>(name, def, usage);
}
int64_t* FlagSet::Int64(std::string_view name, int64_t def, std::string_view usage) {
  return Define<IntValue, int64_t>(name, def, usage);
}
uint64_t* FlagSet::Uint64(std::string_view name, uint64_t def, std::string_view usage) {
  return Define<Uint64Value, uint64_t>(name, def, usage);
}
double* FlagSet::Float64(std::string_view name, double def, std::string_view usage) {
  return Define<Float64Value, double>(name, def, usage);
}
std::chrono::nanoseconds* FlagSet::Duration(std::string_view name, std::chrono::nanoseconds def,
                                            std::string_view usage) {
  return Define<DurationValue, std::chrono::nanoseconds>(name, def, usage);
}

const Flag* FlagSet::Lookup(std::string_view name) const { return Find(name); }

// Sets by name and marks the flag as set only when the value was accepted. A refused text can
// still change the value, as the built-in numeric and boolean types then store their fallback.
bool FlagSet::Set(std::string_view name, const std::string& value, std::string* err) {
  Flag* flag = Find(name);
  if (flag == nullptr) {
    if (err) *err = "no such flag -" + std::string(name);
    return false;
  }
  std::string e;
  if (!flag->value->Set(value, &e)) {
    if (err) *err = e;
    return false;
  }
  actual_[flag->name] = flag;
  return true;
}

bool FlagSet::IsSet(std::string_view name) const { return actual_.count(name) > 0; }

void FlagSet::VisitAll(const std::function<void(const Flag&)>& fn) const {
  // The lock is held while fn runs. As the mutex is recursive, fn may call Lookup on this same set
  // from the same thread.
  std::lock_guard<std::recursive_mutex> l(mu_);
  MakeAllPending();
  for (const auto& [_, f] : formal_) fn(f);
}

// Goes through flags that were given a value successfully, so no pending entry needs to be made
// first.
void FlagSet::Visit(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [_, f] : actual_) fn(*f);
}

void FlagSet::PrintDefaults() const {
  std::ostream& out = Output();
  VisitAll([&](const Flag& f) {
    std::string b = "  -" + f.name;
    std::string usage;
    std::string name = UnquoteUsage(f, &usage);
    if (!name.empty()) b += " " + name;
    // Only a one-byte name with no type word fits, as in "  -v"; its usage follows on the same
    // line after a tab. Longer heads put the usage on an indented line of its own.
    if (b.size() <= 4) {
      b += "\t";
    } else {
      b += "\n    \t";
    }
    for (char c : usage) {
      if (c == '\n') {
        b += "\n    \t";
      } else {
        b.push_back(c);
      }
    }
    if (!IsZeroValue(f)) {
      auto* tv = dynamic_cast<const TypedValue*>(f.value);
      // Strings are quoted so that spaces and special characters in the default can be seen.
      if (tv && tv->IsString()) {
        b += " (default " + Quote(f.def_value) + ")";
      } else {
        b += " (default " + f.def_value + ")";
      }
    }
    out << b << "\n";
  });
  out.flush();
}

void FlagSet::DefaultUsage() {
  if (name_.empty()) {
    Output() << "Usage:\n";
  } else {
    Output() << "Usage of " << name_ << ":\n";
  }
  PrintDefaults();
}

void FlagSet::CallUsage() {
  if (Usage) {
    Usage();
  } else {
    DefaultUsage();
  }
  Output().flush();
}

// Reports a command-line error: message first, then usage, both to Output(). It passes the message
// back and returns false.
bool FlagSet::Fail(const std::string& msg, std::string* err) {
  Output() << msg << "\n";
  CallUsage();
  if (err) *err = msg;
  return false;
}

// Handles the argument at the front of args_. Returns 1 when a flag was consumed and parsing goes
// on, 0 when the flags have ended, and -1 on an error or help request with *err filled in.
int FlagSet::ParseOne(std::string* err) {
  if (args_.empty()) return 0;
  // A copy, because the erase calls below would leave a reference into args_ pointing at something
  // else.
  const std::string s = args_[0];
  // A plain word, an empty argument or a single "-" ends the flags and stays in args_ as the first
  // positional argument.
  if (s.size() < 2 || s[0] != '-') return 0;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    // "--" ends the flags too, but is itself removed, so what follows may start with a dash.
    if (s.size() == 2) {
      args_.erase(args_.begin());
      return 0;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    Fail("bad flag syntax: " + s, err);
    return -1;
  }
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  // Splits at the first '='; later ones belong to the value. "-x=a=b" gives "a=b", and "-x=" gives
  // an empty value that still counts as given.
  size_t eq = name.find('=', 1);
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  Flag* found = Find(name);
  if (found == nullptr) {
    // Checked only after the lookup fails, so a program can define its own help or h flag.
    if (name == "help" || name == "h") {
      CallUsage();
      if (err) *err = std::string(kErrHelp);
      return -1;
    }
    Fail("flag provided but not defined: -" + name, err);
    return -1;
  }
  Flag& flag = *found;
  std::string e;
  // A boolean takes a value only through '='. In "-v false" the flag becomes true, and "false" is
  // left as a positional argument that ends the parsing.
  if (flag.value->IsBoolFlag()) {
    if (has_value) {
      if (!flag.value->Set(value, &e)) {
        Fail("invalid boolean value " + Quote(value) + " for -" + name + ": " + e, err);
        return -1;
      }
    } else if (!flag.value->Set("true", &e)) {
      Fail("invalid boolean flag " + name + ": " + e, err);
      return -1;
    }
  } else {
    // The next argument is taken whatever it looks like, so "-n -5" passes "-5" as the value.
    if (!has_value && !args_.empty()) {
      has_value = true;
      value = args_[0];
      args_.erase(args_.begin());
    }
    if (!has_value) {
      Fail("flag needs an argument: -" + name, err);
      return -1;
    }
    if (!flag.value->Set(value, &e)) {
      Fail("invalid value " + Quote(value) + " for flag -" + name + ": " + e, err);
      return -1;
    }
  }
  actual_[flag.name] = &flag;
  return 1;
}

// Runs ParseOne until the flags end or one fails; what is left in args_ is then the positional
// arguments. parsed_ is set first and stays true after a failure. Only kContinueOnError returns
// false: the other modes exit with status 2 or throw.
bool FlagSet::Parse(const std::vector<std::string>& args, std::string* err) {
  parsed_ = true;
  args_ = args;
  for (;;) {
    std::string e;
    int r = ParseOne(&e);
    if (r > 0) continue;
    if (r == 0) return true;
    switch (eh_) {
      case ErrorHandling::kContinueOnError:
        if (err) *err = e;
        return false;
      case ErrorHandling::kExitOnError:
        std::cout.flush();
        std::exit(2);
      case ErrorHandling::kPanicOnError:
        throw std::runtime_error(e);
    }
  }
}

// ---- the process-wide set ----

FlagSet& CommandLine() {
  // Created on first use, so static initializers in other source files can define flags in any
  // order. It is never deleted, which keeps the flag pointers usable during program exit.
  static FlagSet* set = new FlagSet("", ErrorHandling::kExitOnError);
  return *set;
}

std::string* String(std::string_view name, std::string_view def, std::string_view usage) {
  return CommandLine().String(name, def, usage);
}
std::string* SecretString(std::string_view name, std::string_view def, std::string_view usage) {
  return CommandLine().SecretString(name, def, usage);
}
bool* Bool(std::string_view name, bool def, std::string_view usage) {
  return CommandLine().Bool(name, def, usage);
}
int64_t* Int(std::string_view name, int64_t def, std::string_view usage) {
  return CommandLine().Int(name, def, usage);
}
int64_t* Int64(std::string_view name, int64_t def, std::string_view usage) {
  return CommandLine().Int64(name, def, usage);
}
uint64_t* Uint64(std::string_view name, uint64_t def, std::string_view usage) {
  return CommandLine().Uint64(name, def, usage);
}
double* Float64(std::string_view name, double def, std::string_view usage) {
  return CommandLine().Float64(name, def, usage);
}
std::chrono::nanoseconds* Duration(std::string_view name, std::chrono::nanoseconds def,
                                   std::string_view usage) {
  return CommandLine().Duration(name, def, usage);
}
void Var(std::unique_ptr<Value> v, std::string_view name, std::string_view usage) {
  CommandLine().Var(std::move(v), name, usage);
}

void Parse(int argc, char** argv) {
  FlagSet& fs = CommandLine();
  // Takes the program name for the usage heading; without an argv[0] the set keeps the name it
  // has.
  if (argc > 0 && argv[0]) fs.Init(argv[0], ErrorHandling::kExitOnError);
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
  // The result is not looked at: under kExitOnError this call either succeeds or ends the process.
  fs.Parse(args);
}

bool Parsed() { return CommandLine().Parsed(); }
const std::vector<std::string>& Args() { return CommandLine().Args(); }

// Clamps instead of wrapping: with a 32-bit int, 3000000000 becomes 2147483647.
int SaturatedInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

namespace {
// Finds the storage of a flag by name, making it from a table if it is still pending. Gives null
// when the name is unknown or the flag has another value class, so a uint64 flag is not found as
// int64_t.
template <typename V, typename T>
T* PtrOf(std::string_view name, const FlagSet& set) {
  const Flag* f = set.Lookup(name);
  if (f == nullptr) return nullptr;
  auto* v = dynamic_cast<V*>(f->value);
  return v ? v->ptr() : nullptr;
}
}  // namespace

template <>
bool* VarOf<bool>(std::string_view name, const FlagSet& set) {
  return PtrOf<BoolValue, bool>(name, set);
}
// Serves flags made by both Int and Int64, since they share one value class.
template <>
int64_t* VarOf<int64_t>(std::string_view name, const FlagSet& set) {
  return PtrOf<IntValue, int64_t>(name, set);
}
template <>
uint64_t* VarOf<uint64_t>(std::string_view name, const FlagSet& set) {
  return PtrOf<Uint64Value, uint64_t>(name, set);
}
template <>
double* VarOf<double>(std::string_view name, const FlagSet& set) {
  return PtrOf<Float64Value, double>(name, set);
}
// Also matches secret strings, whose class derives from StringValue, and then points at the real
// text and not the hidden form.
template <>
std::string* VarOf<std::string>(std::string_view name, const FlagSet& set) {
  return PtrOf<StringValue, std::string>(name, set);
}
template <>
std::chrono::nanoseconds* VarOf<std::chrono::nanoseconds>(std::string_view name, const FlagSet& set) {
  return PtrOf<DurationValue, std::chrono::nanoseconds>(name, set);
}

}  // namespace goflag
