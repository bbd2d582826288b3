/*
 * Makes test cases for templates, fmt, JSON and flags, and runs them through the C++ counterparts
 * of Go's packages. A case is a list of strings whose first field is a letter for its area;
 * Generate draws one from a seed and an index, Table gives fixed ones, and Ours picks the runner
 * by that letter. The generators and the runners share the layout of the remaining fields, such as
 * tagged fmt arguments and separator-joined flag definitions, so both sides must change together.
 * EncodeLine and DecodeLine carry such a list as one line of text.
 */
#include "testing/goref/cases.h"

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/goflag/goflag.h"
#include "util/gotemplate/template.h"
#include "util/record/json.h"
#include "util/record/record.h"
#include "util/record/text.h"

namespace goref {

const char* AreaName(Area a) {
  switch (a) {
    case Area::kTemplate: return "template";
    case Area::kFmt: return "fmt";
    case Area::kJson: return "json";
    case Area::kFlag: return "flag";
  }
  return "?";
}

// ---- Exchange format ----------------------------------------------------------

std::string EncodeLine(const std::vector<std::string>& fields) {
  // Two hex digits per byte keep tabs and line feeds inside a field from looking like separators:
  // the fields "a\t" and "é" become "6109", a tab and "c3a9".
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back('\t');
    // The byte must be unsigned here: a negative char would give a negative index into kHex.
    for (unsigned char c : fields[i]) {
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool DecodeLine(const std::string& line, std::vector<std::string>* fields) {
  // Starting with one empty field makes an empty line decode to one empty field. An empty list
  // encodes to the same empty line, so it does not survive the round trip. On failure, fields
  // keeps what was decoded so far.
  fields->assign(1, "");
  auto nibble = [](char c) {
    // Only lower-case digits count, as EncodeLine writes them; "C3" is refused.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\t') {
      fields->emplace_back();
      ++i;
      continue;
    }
    // Catches a half byte at the end of the line. A half byte before a tab fails below instead,
    // because a tab is no hex digit.
    if (i + 1 >= line.size()) return false;
    int hi = nibble(line[i]), lo = nibble(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    fields->back().push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return true;
}

std::string Show(const std::vector<std::string>& fields) {
  std::string s;
  for (size_t i = 0; i < fields.size(); ++i) s += (i ? " " : "") + record::GoQuote(fields[i]);
  return s;
}

namespace {

// ---- Randomness ---------------------------------------------------------------------

uint64_t Mix(uint64_t x) {
  // The SplitMix64 step: shifts and multiplications spread each input bit over the word, so that
  // neighbouring seeds and indices start unrelated streams. Overflow is meant to wrap, which
  // unsigned arithmetic guarantees.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Random source of a single case, set up from area, seed and index alone. The factor 4 keeps the
// areas apart as long as Area's values stay within 0 to 3: index 5 with area value 2 gives 22,
// which no other pair gives. Below needs n of at least 1, since n - 1 would wrap at 0. The
// standard leaves the algorithm of uniform_int_distribution open, so another standard library may
// draw other cases from the same seed.
class Rng {
 public:
  Rng(Area area, uint64_t seed, uint64_t index)
      : g_(Mix(Mix(seed) ^ Mix(index * 4 + static_cast<uint64_t>(area)))) {}
  // 0 <= result < n.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(g_); }
  // Below(100) gives 0 to 99, so Chance(15) holds for the 15 values 0 to 14.
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
  template <class T, size_t N>
  const T& Pick(const T (&a)[N]) {
    return a[Below(N)];
  }
  uint64_t Bits() { return g_(); }

 private:
  std::mt19937_64 g_;
};

// ---- Templates ------------------------------------------------------------------------

const char* const kKeys[] = {"a", "b", "l", "m", "n", "s", "x", "é"};

// dump() throws on invalid UTF-8, so this is for the fixed keys and strings of GenData; bytes that
// may be invalid go through RawJsonString.
std::string JsonString(const std::string& s) {
  return nlohmann::json(s).dump();
}

// A JSON string literal that keeps bytes outside ASCII as they are, valid
// UTF-8 or not.
std::string RawJsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Writes a JSON value as text, which OursTemplate needs to be well formed. Number literals sit
// under two picks and so come up twice as often as any other kind.
std::string GenData(Rng& r, int depth) {
  static const char* const kStrings[] = {"", "a", "b", "é", "日本", "<b>&amp;'\"", "x y", "\u2028", "\n", "10", "\t",
                                         "\u0870", "\U0001FAE0"};
  static const char* const kNumbers[] = {"0", "1", "2", "-3", "7", "1.5", "-0.25", "1e3", "9223372036854775807",
                                         "-9223372036854775808", "18446744073709551615", "-0", "0.1", "1e21"};
  // Picks 5 and 6 are the array and the object. Beyond depth 2 only 0 to 4 can be drawn, so
  // containers open at depths 0 to 2 and the recursion ends.
  size_t pick = r.Below(depth > 2 ? 5 : 7);
  switch (pick) {
    case 0: return r.Pick(kNumbers);
    case 1: return JsonString(r.Pick(kStrings));
    case 2: return r.Chance(50) ? "true" : "false";
    case 3: return "null";
    case 4: return r.Pick(kNumbers);
    case 5: {
      std::string s = "[";
      for (size_t i = 0, n = r.Below(4); i < n; ++i) s += (i ? "," : "") + GenData(r, depth + 1);
      return s + "]";
    }
    default: {
      std::string s = "{";
      for (size_t i = 0, n = r.Below(4); i < n; ++i)
        s += (i ? "," : "") + JsonString(r.Pick(kKeys)) + ":" + GenData(r, depth + 1);
      return s + "}";
    }
  }
}

// Writes template text by recursive descent: List strings Items together, Items hold Pipelines,
// and Pipelines hold Operands and Calls that may nest further Pipelines. The depth argument
// switches off the nesting choices once it grows. Most output is well formed, with a few per cent
// of deliberate errors mixed in. The Rng is held by reference and must outlive the generator.
class TemplateGen {
 public:
  explicit TemplateGen(Rng& r) : r_(r) {}

  std::string Text() {
    // Later draws index vars_ by its size, so it must hold at least "$" before List runs.
    vars_ = {"$"};
    return List(0);
  }

 private:
  std::string List(int depth) {
    std::string s;
    // The top level gets 1 to 5 items, a nested list 0 to 2, so inner bodies may be empty.
    for (size_t i = 0, n = r_.Below(depth ? 3 : 5) + (depth ? 0 : 1); i < n; ++i) s += Item(depth);
    return s;
  }

  // A trim marker counts only with white space between it and the action's content, hence the
  // blank inside "{{- " and " -}}".
  std::string Open() { return r_.Chance(15) ? "{{- " : "{{"; }
  std::string Close() { return r_.Chance(15) ? " -}}" : "}}"; }

  // A body of its own (define, block): fresh variables, no template calls,
  // so no recursion.
  std::string Body() {
    std::vector<std::string> vars = {"$"};
    // The swap parks the caller's variables in the local vector while the body is drawn, and the
    // second swap brings them back. A template body in Go sees only its own "$", so names from
    // outside would not parse.
    vars.swap(vars_);
    bool in_body = in_body_;
    in_body_ = true;
    std::string s = List(1);
    in_body_ = in_body;
    vars.swap(vars_);
    return s;
  }

  std::string Item(int depth) {
    static const char* const kTexts[] = {"x", " ", "\n", "é", "<&>", "  y ", "-", "}", "{", "\xff"};
    static const char* const kNames[] = {"\"a\"", "\"b\"", "`a`"};
    // Go accepts define only at the top level of a template, hence the test of depth. Body passes
    // depth 1 to List and sets in_body_, so a define cannot hold another.
    if (depth == 0 && !in_body_ && r_.Chance(8)) return "{{define " + std::string(r_.Pick(kNames)) + "}}" + Body() + "{{end}}";
    if (!in_body_ && r_.Chance(6)) {
      if (r_.Chance(30))
        return Open() + "block " + r_.Pick(kNames) + " " + Pipeline(depth, false) + Close() + Body() + "{{end}}";
      // No define or block here uses "c", so one call in ten names a template that cannot exist.
      std::string name = r_.Chance(10) ? "\"c\"" : r_.Pick(kNames);
      return Open() + "template " + name + (r_.Chance(60) ? " " + Pipeline(depth, false) : "") + Close();
    }
    // Beyond depth 2 only text, output actions and comments remain; control structures and
    // declarations need 4 to 7.
    size_t k = r_.Below(depth > 2 ? 4 : 8);
    switch (k) {
      case 0:
      case 1: return r_.Pick(kTexts);
      case 2: return Open() + Pipeline(depth, true) + Close();
      case 3: {
        static const char* const kComments[] = {"{{/* c */}}", "{{- /* c\n */ -}}", "{{/**/}}"};
        if (r_.Chance(70)) return Open() + Pipeline(depth, false) + Close();
        return r_.Pick(kComments);
      }
      case 4: return Control("if", depth);
      case 5: return Control("with", depth);
      case 6: return Range(depth);
      default: {
        // The name comes from the number of variables in scope: with only "$" there it is $v1. It
        // is pushed after its pipeline is drawn, so the pipeline cannot refer to the variable it
        // declares.
        std::string v = "$v" + std::to_string(vars_.size());
        std::string s = Open() + v + " := " + Pipeline(depth, false) + Close();
        vars_.push_back(v);
        if (r_.Chance(30)) s += "{{" + vars_[r_.Below(vars_.size())] + " = " + Pipeline(depth, false) + "}}";
        return s;
      }
    }
  }

  // Shared by if and with. The variables of each branch are cut back to mark before the next is
  // drawn, since Go's parser refuses a name whose scope has ended.
  std::string Control(const char* kw, int depth) {
    size_t mark = vars_.size();
    std::string pipe = Pipeline(depth, false);
    // Deliberate parse errors: a missing pipeline, or two declared variables, which Go allows only
    // in range. $w and $z stay out of vars_, so later text does not use them.
    if (r_.Chance(3)) pipe = "";
    else if (r_.Chance(3)) pipe = "$w, $z := " + pipe;
    std::string s = Open() + kw + " " + pipe + Close() + List(depth + 1);
    vars_.resize(mark);
    if (r_.Chance(30)) {
      // Go 1.19 knows "else if" but not "else with".
      s += Open() + "else if " + Pipeline(depth, false) + Close() + List(depth + 1);
      vars_.resize(mark);
    }
    if (r_.Chance(40)) {
      s += Open() + "else" + Close() + List(depth + 1);
      vars_.resize(mark);
    }
    return s + Open() + "end" + Close();
  }

  std::string Range(int depth) {
    size_t mark = vars_.size();
    std::string decl;
    // Usually 0 to 2 variables; the rare third one is an error that Go's parser reports.
    size_t nv = r_.Chance(4) ? 3 : r_.Below(3);
    for (size_t k = 0; k < nv; ++k) {
      std::string a = "$v" + std::to_string(vars_.size());
      // Pushed before the body is drawn, so that the body can use the loop variables. Each push
      // also moves the next name on, from $v1 to $v2.
      vars_.push_back(a);
      decl += (k ? ", " : "") + a;
    }
    if (nv) decl += " := ";
    ++loops_;
    std::string body = List(depth + 1);
    // Go's parser takes break and continue only inside a range, so they are added here and not
    // drawn as ordinary items.
    if (r_.Chance(20)) body += r_.Chance(50) ? "{{break}}" : "{{continue}}";
    --loops_;
    std::string s = Open() + "range " + decl + (r_.Chance(3) ? "" : Pipeline(depth, false)) + Close() + body;
    // Loop variables end with the body; the else branch drawn next must not name them.
    vars_.resize(mark);
    if (r_.Chance(30)) s += "{{else}}" + List(depth + 1);
    vars_.resize(mark);
    return s + Open() + "end" + Close();
  }

  std::string Field() {
    // Keys come from the same kKeys that name the members in GenData, so chains have a fair chance
    // of finding a value. Each further step has a 25% chance.
    std::string s = std::string(".") + r_.Pick(kKeys);
    while (r_.Chance(25)) s += std::string(".") + r_.Pick(kKeys);
    // A bare dot at the end makes the chain malformed.
    if (r_.Chance(2)) s += ".";
    return s;
  }

  std::string Literal() {
    // Escapes such as "\\xff" reach the template as a backslash sequence for its own lexer to
    // resolve, unlike the raw byte in Item's texts.
    static const char* const kLits[] = {"1", "0", "-1", "2", "3.5", "1e3", "0x10", "'a'", "\"\"", "\"a\"", "\"b\"",
                                        "`raw`", "true", "false", "nil", "\"é\"", "\"\\xff\"", "\"<a&b>\"",
                                        "9223372036854775807", "-2.5", "\"%d\"", "\"10\"", "1_000", "0o17",
                                        // Numbers Go's parser checks or takes as complex, quotes cut by a line feed.
                                        "1e400", "1i", "-2.5i", "1+2i", "1-0i", "08", "0x", "1.2.3", "1+2", "--1",
                                        "18446744073709551615", "0x1p-2", "\"a\nb\"", "'\n'", "\"\\u0870\"", "0x870"};
    return r_.Pick(kLits);
  }

  std::string Operand(int depth) {
    // Above depth 3 the choices 6 to 8, a parenthesised pipeline or a nested call, drop out. Both
    // pass depth + 1, so nesting comes to an end.
    switch (r_.Below(depth > 3 ? 6 : 9)) {
      case 0:
      case 1: return Field();
      case 2: return ".";
      case 3: return Literal();
      case 4: {
        // The reference stays valid because Field does not touch vars_.
        const std::string& v = vars_[r_.Below(vars_.size())];
        return r_.Chance(40) ? v + Field() : v;
      }
      case 5: return Literal();
      case 6: return "(" + Pipeline(depth + 1, false) + ")" + (r_.Chance(30) ? Field() : "");
      default: return Call(depth + 1, true);
    }
  }

  // A function call; in parentheses when it is an argument.
  std::string Call(int depth, bool paren) {
    static const char* const kFuncs[] = {"eq", "ne", "lt", "le", "gt", "ge", "and", "or", "not", "len", "index",
                                         "slice", "print", "printf", "println", "html", "js", "urlquery"};
    std::string f = r_.Pick(kFuncs);
    size_t nargs = r_.Below(4);
    // Nine times in ten the count is set to what the function expects. Otherwise the drawn 0 to 3
    // stays, to reach the errors for wrong argument counts.
    if (f == "not" || f == "len") nargs = r_.Chance(90) ? 1 : nargs;
    if (f == "eq" || f == "ne" || f == "lt" || f == "le" || f == "gt" || f == "ge") nargs = r_.Chance(90) ? 2 : nargs;
    std::string s = f;
    if (f == "printf") {
      static const char* const kFormats[] = {"\"%v\"", "\"%d\"", "\"%s\"", "\"%q\"", "\"%5.1f\"", "\"%x\"",
                                             "\"%v-%v\"", "\"%T\"", "\"%+v\"", "\"[%-4v]\"", "\"%+q\"", "\"%#U\""};
      // The format comes on top of nargs and ignores it, so "%v-%v" may meet a single argument and
      // bring out fmt's text for a missing one.
      s += std::string(" ") + r_.Pick(kFormats);
    }
    for (size_t i = 0; i < nargs; ++i) s += " " + Operand(depth);
    // Without parentheses an inner call would fall apart into arguments of the outer one: "eq (len
    // .a) 1" has two arguments, "eq len .a 1" three.
    return paren ? "(" + s + ")" : s;
  }

  std::string Pipeline(int depth, bool /*top*/) {
    std::string s = r_.Chance(50) ? Operand(depth) : Call(depth, false);
    if (r_.Chance(3)) s += " " + Operand(depth + 1);  // an argument to what may be no function
    while (r_.Chance(20)) {
      // Go refuses a literal or a dot after the first command when it parses.
      static const char* const kTails[] = {"print", "len", "not", "printf \"%v\"", "eq 1", "html", "js", "urlquery",
                                           "index .", "println", "and 1", "or 0", "3", "\"x\"", ".", "nil", ".a",
                                           "$"};
      // A piped value becomes the last argument of the next command, so "eq 1" compares 1 with it
      // and "index ." uses it as the index.
      s += std::string(" | ") + r_.Pick(kTails);
    }
    return s;
  }

  Rng& r_;
  // Variables in scope, innermost last. Entry 0 is "$", and each scope that ends cuts the list
  // back to the length it had at its start.
  std::vector<std::string> vars_;
  int loops_ = 0;
  // True while Body draws its list; Item then writes no define, block or template call.
  bool in_body_ = false;
};

gotemplate::Value FromJson(const nlohmann::json& j) {
  using gotemplate::Value;
  static const record::Any kNull;  // null in an interface{}, as Go's decoder leaves it
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value::Of(kNull);
    case nlohmann::json::value_t::boolean: return Value::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value::Int(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      // nlohmann parses numbers without a sign as unsigned, so a plain 2 arrives here and must
      // become an Int. Only values above INT64_MAX turn into Uint: 9223372036854775807 is still an
      // Int, 18446744073709551615 is not.
      return u <= static_cast<uint64_t>(INT64_MAX) ? Value::Int(static_cast<int64_t>(u)) : Value::Uint(u);
    }
    case nlohmann::json::value_t::number_float: return Value::Float(j.get<double>());
    case nlohmann::json::value_t::string: return Value::String(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> l;
      for (const auto& e : j) l.push_back(FromJson(e));
      return Value::List(std::move(l));
    }
    case nlohmann::json::value_t::object: {
      std::map<std::string, Value> m;
      for (auto it = j.begin(); it != j.end(); ++it) m[it.key()] = FromJson(it.value());
      return Value::Map(std::move(m));
    }
    default: return Value();
  }
}

// The first field tells the stage that failed: "perr" for parsing, "xerr" for execution. Output
// written before an execution error is dropped. The data must be valid JSON, because nlohmann's
// parse throws otherwise.
Answer OursTemplate(const std::string& text, const std::string& data) {
  gotemplate::Template t("t");
  std::string err;
  if (!t.Parse(text, &err)) return {"perr", err};
  std::string out;
  // Data that is null is no value at all, as Go's reflect.ValueOf(nil).
  nlohmann::json j = nlohmann::json::parse(data);
  gotemplate::Value v = j.is_null() ? gotemplate::Value() : FromJson(j);
  if (!t.Execute(&out, v, &err)) return {"xerr", err};
  return {"ok", out};
}

// ---- fmt ----------------------------------------------------------------------------

std::string FloatArg(double d) {
  // The bit pattern in hex carries NaN, infinities and the sign of -0.0 without rounding: 1.0
  // becomes "f:3ff0000000000000" and -0.0 "f:8000000000000000".
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(bits));
  return std::string("f:") + buf;
}

// Takes the digits without the "f:" that FloatArg puts in front.
double FloatOf(const std::string& hex) {
  uint64_t bits = std::strtoull(hex.c_str(), nullptr, 16);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// An argument is a type letter, a colon and the value as text; OursFmt takes it apart by position,
// so the tag must stay two characters long.
std::string GenFmtArg(Rng& r) {
  static const char* const kInts[] = {"0", "1", "-1", "5", "42", "-42", "255", "65", "9223372036854775807",
                                      "-9223372036854775808", "1000000", "128512", "1114112", "-65"};
  static const char* const kUints[] = {"0", "7", "255", "18446744073709551615", "9223372036854775808", "65"};
  static const double kFloats[] = {0.0, -0.0, 1.0, -1.5, 3.14159, 1e21, 1e20, 1e-7, 1e-5, 123456.789, 5e-324,
                                   2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 100, -2.5e-10};
  static const char* const kStrings[] = {"", "a", "hello", "é", "日本語", "\xff", "a\xffz", "\"q\"", "<&>", "\n\t",
                                         "\u2028", "`", "x y", "\x7f", "\xe2\x82"};
  switch (r.Below(6)) {
    case 0: return std::string("i:") + r.Pick(kInts);
    case 1: return std::string("u:") + r.Pick(kUints);
    case 2: {
      // kFloats has 16 entries, so k runs from 0 to 18, and 16, 17 and 18 stand for NaN and the
      // two infinities.
      size_t k = r.Below(std::size(kFloats) + 3);
      if (k == std::size(kFloats)) return FloatArg(std::nan(""));
      if (k == std::size(kFloats) + 1) return FloatArg(HUGE_VAL);
      if (k == std::size(kFloats) + 2) return FloatArg(-HUGE_VAL);
      return FloatArg(kFloats[k]);
    }
    case 3: return std::string("s:") + r.Pick(kStrings);
    case 4: return r.Chance(50) ? "b:true" : "b:false";
    // With the second half of this case, integers make up a quarter of the arguments and nil a
    // twelfth.
    default: return r.Chance(50) ? "n:" : std::string("i:") + r.Pick(kInts);
  }
}

// Joins one to three directives, each built in the order fmt reads them: flags, argument index,
// width, precision, verb.
std::string GenFormat(Rng& r, size_t nargs) {
  static const char kVerbs[] = "vvvdsqxXobcUeEfFgGtT%";
  static const char* const kTexts[] = {"", "a", " ", "=", "é"};
  std::string f;
  for (size_t i = 0, n = 1 + r.Below(3); i < n; ++i) {
    f += r.Pick(kTexts);
    f += '%';
    for (char fl : std::string("+-# 0"))
      if (r.Chance(12)) f += fl;
    // The index runs from 1 to nargs + 1, so with two arguments [3] can point past the last one.
    if (r.Chance(8)) f += "[" + std::to_string(1 + r.Below(nargs + 1)) + "]";
    // A star takes its width from the argument list, which shifts the arguments left for the
    // verbs.
    if (r.Chance(30)) f += r.Chance(15) ? "*" : std::to_string(r.Below(12));
    if (r.Chance(25)) {
      f += '.';
      // In the remaining fifth the point stands alone, which fmt reads as precision 0.
      if (r.Chance(80)) f += r.Chance(15) ? "*" : std::to_string(r.Below(8));
    }
    // The subtraction leaves out the string's terminating zero. The repeated v makes it three
    // times as likely as another verb.
    f += kVerbs[r.Below(sizeof kVerbs - 1)];
  }
  // A percent sign at the very end has no verb, an error fmt reports inside its output.
  if (r.Chance(10)) f += "%";
  return f;
}

Answer OursFmt(const Case& c) {
  std::vector<record::FmtArg> args;
  for (size_t i = 2; i < c.size(); ++i) {
    const std::string& a = c[i];
    // Drops the type letter and colon. An argument shorter than two characters would make substr
    // throw; "n:" leaves an empty value, and the default branch below ignores it.
    std::string v = a.substr(2);
    switch (a[0]) {
      case 'i': args.emplace_back(static_cast<long long>(std::strtoll(v.c_str(), nullptr, 10))); break;
      case 'u': args.emplace_back(static_cast<unsigned long long>(std::strtoull(v.c_str(), nullptr, 10))); break;
      case 'f': args.emplace_back(FloatOf(v)); break;
      case 's': args.emplace_back(v); break;
      case 'b': args.emplace_back(v == "true"); break;
      default: args.emplace_back(nullptr); break;
    }
  }
  return {record::GoSprintf(c[1], args)};
}

// ---- JSON -----------------------------------------------------------------------------

std::string GenJsonString(Rng& r) {
  // Holds characters that Go's encoder escapes although JSON does not ask for it, such as < and
  // U+2028, and bytes that are not valid UTF-8. The result may therefore go into a document only
  // through RawJsonString.
  static const char* const kPieces[] = {"a", "é", "<", ">", "&", "\u2028", "\u2029", "\"", "\\", "/", "\x7f",
                                        "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "日", "\U0001F600",
                                        "\xef\xbf\xbd", " "};
  std::string s;
  for (size_t i = 0, n = r.Below(5); i < n; ++i) {
    // The control character may be a zero byte, which push_back stores like any other.
    if (r.Chance(30)) s.push_back(static_cast<char>(r.Below(0x20)));
    else s += r.Pick(kPieces);
  }
  return s;
}

double GenFloat(Rng& r) {
  switch (r.Below(5)) {
    case 0: {
      // Any 64 bits, so NaN and infinities turn up too, for which JSON has no number.
      uint64_t bits = r.Bits();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 1: {
      static const double kEdges[] = {1e21, 1e20, 9.999999999999999e20, 1e-6, 1e-7, 9.99e-7, 0, -0.0, 5e-324,
                                      1.7976931348623157e308, 3.4028234663852886e38, 3.5e38, 1.4e-45, 1e-46, 0.1,
                                      100, 123456789012345678.0, 1e300};
      return r.Pick(kEdges);
    }
    // An integer from -1000000 to 999999 over a divisor from 1 to 1000. The cast to signed comes
    // before the subtraction; in unsigned arithmetic 5 - 1000000 would wrap instead of giving
    // -999995.
    case 2: return static_cast<double>(static_cast<int64_t>(r.Bits() % 2000000) - 1000000) / (1 + r.Below(1000));
    // The shift leaves 53 bits, as many as a double holds exactly; the exponent then runs from
    // -150 to 49.
    case 3: return std::ldexp(static_cast<double>(r.Bits() >> 11), static_cast<int>(r.Below(200)) - 150);
    default: return std::pow(10.0, static_cast<int>(r.Below(60)) - 30) * (r.Chance(50) ? 1 : -1);
  }
}

std::string GenJsonDoc(Rng& r, const std::string& type, int depth);

std::string GenJsonNumber(Rng& r) {
  // Mixes valid numbers with ones outside the target's range, such as 9223372036854775808 for
  // int64, and with text that JSON does not accept as a number, such as 01, .5 and 1e.
  static const char* const kNums[] = {"0", "-0", "1", "-1", "1.5", "1e3", "1E+2", "9223372036854775807",
                                      "9223372036854775808", "-9223372036854775809", "1e400", "-1e400", "0.1e-400",
                                      "01", "1.", ".5", "-", "1e", "2.5e-3", "18446744073709551616"};
  return r.Pick(kNums);
}

// Writes a document meant to decode into the named Go type. Only "any" recurses, and beyond depth
// 2 it yields scalars alone; the other types have a fixed shape and ignore depth.
std::string GenJsonDoc(Rng& r, const std::string& type, int depth) {
  auto key = [&] { return JsonString(r.Pick(kKeys)); };
  std::string s;
  if (type == "any") {
    switch (r.Below(depth > 2 ? 4 : 6)) {
      case 0: return GenJsonNumber(r);
      case 1: return RawJsonString(GenJsonString(r));
      case 2: return r.Chance(50) ? "true" : "null";
      case 3: return GenJsonNumber(r);
      case 4: {
        s = "[";
        for (size_t i = 0, n = r.Below(4); i < n; ++i) s += (i ? "," : "") + GenJsonDoc(r, type, depth + 1);
        return s + "]";
      }
      default: {
        s = "{";
        for (size_t i = 0, n = r.Below(4); i < n; ++i) s += (i ? "," : "") + key() + ":" + GenJsonDoc(r, type, depth + 1);
        return s + "}";
      }
    }
  }
  if (type == "map[string]int64" || type == "map[string][]float64") {
    s = "{";
    for (size_t i = 0, n = r.Below(4); i < n; ++i) {
      s += (i ? "," : "") + key() + ":";
      if (type == "map[string]int64") {
        // A string in place of a number, to reach the decoder's type errors; the []string branch
        // does the reverse with a bare 1.
        s += r.Chance(10) ? "\"1\"" : GenJsonNumber(r);
      } else {
        s += "[";
        for (size_t k = 0, m = r.Below(3); k < m; ++k) s += (k ? "," : "") + GenJsonNumber(r);
        s += r.Chance(10) ? "]" : "]";
      }
    }
    return s + "}";
  }
  s = "[";  // []string
  for (size_t i = 0, n = r.Below(4); i < n; ++i) s += (i ? "," : "") + (r.Chance(10) ? "1" : RawJsonString(GenJsonString(r)));
  return s + "]";
}

Case GenJson(Rng& r) {
  switch (r.Below(4)) {
    case 0: return {"j", "string", GenJsonString(r)};
    // The "f:" is cut off because OursJson hands the field straight to FloatOf.
    case 1: return {"j", "float64", FloatArg(GenFloat(r)).substr(2)};
    // Rounded to float first and then widened, which is exact, so OursJson gets the same float
    // back when it narrows.
    case 2: return {"j", "float32", FloatArg(static_cast<double>(static_cast<float>(GenFloat(r)))).substr(2)};
    default: {
      static const char* const kTypes[] = {"any", "map[string]int64", "map[string][]float64", "[]string"};
      std::string type = r.Pick(kTypes);
      // The cut below keeps 0 to size - 1 bytes, so it shortens the text every time and may split
      // a UTF-8 character. Of the two endings, " x" leaves trailing data, while a single blank is
      // still valid JSON.
      std::string doc = GenJsonDoc(r, type, 0);
      // Damage: cut short, or a trailing word.
      if (r.Chance(15) && !doc.empty()) doc.resize(r.Below(doc.size()));
      else if (r.Chance(5)) doc += r.Chance(50) ? " x" : " ";
      return {"j", type, doc};
    }
  }
}

// Decodes the text into T and encodes the result, so the answer shows what the decoder kept and
// how the encoder writes it. Both steps report "err"; only the message tells them apart.
template <class T>
Answer DecodeEncode(const std::string& text) {
  T v{};
  std::string err;
  if (!record::FromJson(text, &v, &err)) return {"err", err};
  std::string out;
  if (!record::ToJson(v, &out, &err)) return {"err", err};
  return {"ok", out};
}

Answer OursJson(const Case& c) {
  const std::string& type = c[1];
  std::string out, err;
  if (type == "string") {
    record::AppendJsonString(&out, c[2]);
    return {"ok", out};
  }
  if (type == "float64" || type == "float32") {
    double d = FloatOf(c[2]);
    bool ok;
    // The static type decides how many digits are needed: 0.1 as a float has a short form, but the
    // same value widened to double needs many more digits to be exact.
    if (type == "float64") ok = record::ToJson(d, &out, &err);
    else ok = record::ToJson(static_cast<float>(d), &out, &err);
    return ok ? Answer{"ok", out} : Answer{"err", err};
  }
  if (type == "any") return DecodeEncode<record::Any>(c[2]);
  if (type == "map[string]int64") return DecodeEncode<record::Map<int64_t>>(c[2]);
  if (type == "map[string][]float64") return DecodeEncode<record::Map<record::Slice<double>>>(c[2]);
  // Takes "[]string" and any name not matched above, so a type added to kTypes in GenJson needs
  // its own line before this one.
  return DecodeEncode<record::Slice<std::string>>(c[2]);
}

// ---- Flags ------------------------------------------------------------------------------

struct FlagKind {
  const char* type;
  const char* defs[3];
  const char* values[6];
};
// Every row must fill its 3 defaults and 6 values, since a shorter list leaves null pointers that
// Pick could return. Defaults must parse, because DefineFlags ignores parse errors; the values are
// partly bad on purpose.
const FlagKind kFlagKinds[] = {
    {"bool", {"false", "true", "false"}, {"true", "false", "1", "0", "T", "yes"}},
    {"int", {"0", "7", "-9223372036854775808"}, {"9223372036854775807", "-1", "0x10", "2147483648", "-9223372036854775809", "x"}},
    {"int64", {"0", "42", "-1"}, {"12", "-9223372036854775808", "0o17", "1e3", "", "077"}},
    {"uint64", {"0", "1", "18446744073709551615"}, {"3", "-1", "18446744073709551616", "0b101", "0x", "1_000"}},
    {"float64", {"0", "1.5", "-2"}, {"2.5", "1e400", "inf", "-0", "0x1p-2", "abc"}},
    {"string", {"", "dflt", "a b"}, {"v", "", "-x", "é", "--", "a=b"}},
    {"duration", {"0s", "1s", "1h30m"}, {"5m", "1.5h", "-2s", "1", "3us", "bad"}},
};

Case GenFlag(Rng& r) {
  static const char* const kNames[] = {"a", "b", "v", "name", "x-y", "help", "h"};
  static const char* const kUsage[] = {"set the `value` of it", "a flag", "number of things", "", "it\nspans lines"};
  std::string defs;
  std::vector<std::pair<std::string, const FlagKind*>> flags;
  for (size_t i = 0, n = r.Below(4); i < n; ++i) {
    std::string name = r.Pick(kNames);
    bool dup = false;
    for (auto& f : flags) dup |= f.first == name;
    // Go's flag package panics when a name is defined twice, so a repeated name is skipped and
    // fewer than n flags may result.
    if (dup) continue;
    const FlagKind& k = r.Pick(kFlagKinds);
    flags.push_back({name, &k});
    // Unit separators part the four fields and a record separator ends each flag, since usage
    // texts contain blanks and line feeds. A flag reads v, int, 7, "a flag" with \x1f between the
    // fields and \x1e at the end.
    defs += name + "\x1f" + k.type + "\x1f" + r.Pick(k.defs) + "\x1f" + r.Pick(kUsage) + "\x1e";
  }
  Case c = {"g", defs};
  for (size_t i = 0, n = r.Below(5); i < n; ++i) {
    std::string dash = r.Chance(70) ? "-" : "--";
    size_t k = r.Below(10);
    // Six arguments in ten use a defined flag. If none is defined, everything comes from kOther.
    if (k < 6 && !flags.empty()) {
      const auto& f = flags[r.Below(flags.size())];
      if (r.Chance(40)) {
        c.push_back(dash + f.first + "=" + r.Pick(f.second->values));
      } else {
        c.push_back(dash + f.first);
        // A bool flag does not take the next argument, so there the value becomes the first plain
        // argument and ends flag parsing. With no value added, another flag may swallow whatever
        // follows.
        if (r.Chance(70)) c.push_back(r.Pick(f.second->values));
      }
    } else {
      static const char* const kOther[] = {"--", "-", "word", "-nope", "---a", "-=x", "-h", "-help", "--help", ""};
      c.push_back(r.Pick(kOther));
    }
  }
  return c;
}

std::unique_ptr<goflag::FlagSet> DefineFlags(const std::string& defs) {
  // Continue-on-error lets a bad command line come back from Parse as an error that OursFlag can
  // put in its answer.
  auto fs = std::make_unique<goflag::FlagSet>("prog", goflag::ErrorHandling::kContinueOnError);
  std::istringstream in(defs);
  std::string line;
  while (std::getline(in, line, '\x1e')) {
    if (line.empty()) continue;
    // Relies on three unit separators in each record, as GenFlag writes them; the usage is
    // whatever follows the third.
    size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1), d = line.find('\x1f', b + 1);
    std::string name = line.substr(0, a), type = line.substr(a + 1, b - a - 1), def = line.substr(b + 1, d - b - 1);
    std::string usage = line.substr(d + 1);
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
    std::chrono::nanoseconds dur{};
    std::string e;
    // In the branches with a comma the parse on the left finishes before the call on the right
    // reads its result. The final branch treats every other type name as a duration.
    if (type == "bool") fs->Bool(name, def == "true", usage);
    else if (type == "int") (goflag::ParseInt(def, 64, &i, &e), fs->Int(name, i, usage));
    else if (type == "int64") (goflag::ParseInt(def, 64, &i, &e), fs->Int64(name, i, usage));
    else if (type == "uint64") (goflag::ParseUint(def, 64, &u, &e), fs->Uint64(name, u, usage));
    else if (type == "float64") (goflag::ParseFloat(def, &f, &e), fs->Float64(name, f, usage));
    else if (type == "string") fs->String(name, def, usage);
    else (goflag::ParseDuration(def, &dur, &e), fs->Duration(name, dur, usage));
  }
  return fs;
}

// Answers with five fields: status, error, printed text, flag values and remaining arguments. The
// values are read after a failed Parse too, so they show what was set before the bad argument.
Answer OursFlag(const Case& c) {
  auto fs = DefineFlags(c[1]);
  std::ostringstream out;
  fs->SetOutput(&out);
  std::string err;
  bool ok = fs->Parse(std::vector<std::string>(c.begin() + 2, c.end()), &err);
  std::string vals, rest;
  // VisitAll also covers flags that were not set, which show their defaults. An empty vals marks
  // the first entry, because each entry has at least its "=".
  fs->VisitAll([&](const goflag::Flag& f) { vals += (vals.empty() ? "" : "\n") + f.name + "=" + f.value->String(); });
  // The first argument may be an empty string, so an empty rest would not prove that nothing was
  // added; its address does. The arguments "" and "a" give a line feed and "a".
  for (const auto& a : fs->Args()) rest += (&a == &fs->Args()[0] ? "" : "\n") + a;
  return {ok ? "ok" : "err", ok ? "" : err, out.str(), vals, rest};
}

}  // namespace

Case Generate(Area area, uint64_t seed, uint64_t index) {
  // Each case gets its own Rng, so a single one can be made again from area, seed and index
  // without going through those before it.
  Rng r(area, seed, index);
  switch (area) {
    case Area::kTemplate: {
      TemplateGen g(r);
      std::string text = g.Text();
      // Mostly a map at the top, so field chains find something.
      std::string data = GenData(r, 0);
      if (r.Chance(80)) {
        data = "{";
        // Gives 2 to 5 members, though keys may repeat. The values start at depth 1, as they would
        // inside an object that GenData opened.
        for (size_t i = 0, n = 2 + r.Below(4); i < n; ++i)
          data += (i ? "," : "") + JsonString(r.Pick(kKeys)) + ":" + GenData(r, 1);
        data += "}";
      }
      return {"t", text, data};
    }
    case Area::kFmt: {
      std::vector<std::string> args;
      for (size_t i = 0, n = r.Below(4); i < n; ++i) args.push_back(GenFmtArg(r));
      Case c = {"f", GenFormat(r, args.size())};
      // Added after the format was drawn for the smaller count, so there is often an argument left
      // over, which fmt reports as extra.
      if (r.Chance(10)) args.push_back(GenFmtArg(r));
      c.insert(c.end(), args.begin(), args.end());
      return c;
    }
    case Area::kJson: return GenJson(r);
    case Area::kFlag: return GenFlag(r);
  }
  // Reached only for a value outside the enumerators. The empty case must not go to Ours, which
  // reads the first field.
  return {};
}

std::vector<Case> Table(Area area) {
  // The keys fit the templates below: .a.b finds 1 and .日本 finds "j", while .n.x asks a number for
  // a field.
  const std::string data = R"({"a":{"b":1,"c":"x"},"s":"str","n":2,"l":[1,2],"é":1,"日本":"j","m":{"k":"v"}})";
  auto t = [&data](std::string text) { return Case{"t", std::move(text), data}; };
  switch (area) {
    case Area::kTemplate:
      return {
          // Checked by Go's parser when it parses.
          t("{{.a.}}"), t("{{.a . }}"), t("{{.a | 3}}"), t("{{.a | \"x\"}}"), t("{{.a | .}}"), t("{{.a | nil}}"),
          t("{{.a | true}}"), t("{{.a | .b}}"), t("{{.a | $}}"), t("{{.a | (print)}}"),
          t("{{range $x, $y, $z := .l}}{{end}}"), t("{{range $x, $y := .l}}{{$x}}{{$y}}{{end}}"),
          t("{{with $x, $y := .l}}{{end}}"), t("{{$x, $y := .l}}"),
          t("{{\"a\nb\"}}"), t("{{'\n'}}"), t("{{\"a\\\nb\"}}"), t("{{`a\nb`}}"),
          t("{{1e400}}"), t("{{-1e400}}"), t("{{1e-400}}"), t("{{0x1p2000}}"),
          // Accepted by Go: field names from a non-ASCII letter, complex constants.
          t("{{.é}}"), t("{{.日本}}"), t("{{$é := 1}}{{$é}}"), t("{{.a.é}}"),
          t("{{1i}}"), t("{{2.5i}}"), t("{{1+2i}}"), t("{{-1-2i}}"), t("{{0i}}"), t("{{1+0i}}"), t("{{print 1i 2}}"),
          t("{{printf \"%v %T\" 1i 1i}}"), t("{{eq 1i 1i}}"), t("{{if 0i}}y{{else}}n{{end}}"), t("{{1+2}}"),
          t("{{1i|print}}"), t("{{len 1i}}"), t("{{lt 1i 2i}}"), t("{{0x1i}}"), t("{{1e3i}}"), t("{{1_0i}}"),
          t("{{1+2i+3}}"), t("{{1-i}}"),
          // Go's texts: missing values, number syntax, non-functions given arguments.
          t("{{if}}{{end}}"), t("{{range}}{{end}}"), t("{{with}}{{end}}"), t("{{}}"), t("{{if|}}{{end}}"),
          t("{{0x}}"), t("{{1.2.3}}"), t("{{0b2}}"), t("{{08}}"), t("{{1e}}"), t("{{1__0}}"), t("{{0x_1}}"),
          t("{{.5.}}"), t("{{1e+}}"), t("{{0o8}}"), t("{{-}}"), t("{{+}}"), t("{{+1}}"), t("{{--1}}"), t("{{0x.p1}}"),
          t("{{1 2}}"), t("{{. 1}}"), t("{{\"x\" 1}}"), t("{{nil 1}}"), t("{{true 1}}"), t("{{.a 1}}"), t("{{.a.b 1}}"),
          t("{{$ 1}}"), t("{{$x := 1}}{{$x 2}}"), t("{{(1) 2}}"), t("{{(.a) 2}}"), t("{{.s | .a}}"),
          t("{{1 | print | .a}}"), t("{{.n.x 1}}"), t("{{.s.x}}"), t("{{.n.x}}"), t("{{nil}}"),
          t("{{print | .a.b}}"), t("{{$.a 1}}"), t("{{$.a.b 1}}"), t("{{(.a).b 1}}"), t("{{.a | $.a}}"),
          // Printable or a letter by Go 1.19's tables (Unicode 13), not by later ones.
          t("{{printf \"%q %+q %#U\" \"\\u0870\" \"\\u0870\" 0x870}}"), t("{{js \"\\u0870\\u08be\\u1fa7\\u0e3a\"}}"),
          t("{{printf \"%q\" \"\\U0001FAE0\\U0001F6DD\\u2e53\\u0c5d\"}}"), t("{{printf \"%#U\" 0x1FAE0}}"),
          t("{{printf \"%q\" '\\u0870'}}"), t("{{printf \"%+q\" \"\\u08be\"}}"),
          t("{{.\u0870}}"), t("{{.\u08be}}"), t("{{.\u0c5d}}"), t("{{.\U0001e4d0}}"), t("{{.x\u0870}}"),
          // Parse errors name the line of the token they stop at; run errors the whole pipeline.
          t("{{if 1.2.3\n}}{{end}}"), t("{{print 1\n1+2}}"), t("{{with 1}}{{else if\n1}}{{end}}"),
          t("{{print\n.a | 3}}"), t("{{range $x := (1) 2}}{{end}}"), t("{{gt 1i 1}}"), t("{{ge 1i 2i}}"),
          t("{{18446744073709551615}}"), t("{{print 1 .x.y 2}}{{.x.y 2}}"),
      };
    case Area::kFmt:
      // Arguments use the tags of GenFmtArg. The number 2160 is 0x870, so %q meets the same
      // character once as a string and once as an integer.
      return {
          {"f", "%q", "s:\u0870"}, {"f", "%+q", "s:\u0870\u08be"}, {"f", "%#U", "i:2160"}, {"f", "%#U", "i:129760"},
          {"f", "%q", "i:2160"}, {"f", "%+q", "i:2160"}, {"f", "%#q", "s:\u0870"}, {"f", "%x", "s:\u0870"},
          {"f", "%q", "s:\U0001F6DD\u2e53\U00011F00"}, {"f", "%v", "s:\u0870"},
      };
    default: return {};
  }
}

// Flag cases carry "g", since "f" belongs to fmt, and land in the default branch like any unknown
// letter. The case needs a non-empty first field, and template and JSON cases need three fields.
Answer Ours(const Case& c) {
  switch (c[0][0]) {
    case 't': return OursTemplate(c[1], c[2]);
    case 'f': return OursFmt(c);
    case 'j': return OursJson(c);
    default: return OursFlag(c);
  }
}

}  // namespace goref
