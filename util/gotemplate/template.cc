/*
 * Parses templates written in Go's text/template language and runs them against a Value, giving
 * error texts in Go's form. Template::Parse lets Parser cut the source into items, turn each
 * action into tokens and build a tree of nodes in the Tree's arena. Template::Execute lets Exec
 * walk that tree with the current dot, a stack of variables and the function table, appending to
 * the output. The tree holds views into the source text, so both live together in one Tree.
 * WalkFieldChains goes over the same tree without data and reports which field paths it reads, so
 * it needs an earlier successful Parse.
 */
#include "util/gotemplate/template.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include "util/goflag/goflag.h"
#include "util/proto/info.h"
#include "util/proto/names.h"
#include "util/proto/text.h"
#include "util/record/query.h"
#include "util/record/text.h"
#include "util/record/utf8.h"

namespace gotemplate {

// ---- Values -----------------------------------------------------------------

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.b_ = b;
  return v;
}
Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = Kind::kInt;
  v.i_ = i;
  return v;
}
Value Value::Uint(uint64_t u) {
  Value v;
  v.kind_ = Kind::kUint;
  v.u_ = u;
  return v;
}
Value Value::Byte(uint8_t b) {
  Value v = Uint(b);
  v.byte_ = true;
  return v;
}
Value Value::Float(double f) {
  Value v;
  v.kind_ = Kind::kFloat;
  v.f_ = f;
  return v;
}
Value Value::Float32(float f) {
  Value v = Float(f);
  v.float32_ = true;
  return v;
}
Value Value::Complex(double re, double im) {
  Value v;
  v.kind_ = Kind::kComplex;
  v.f_ = re;
  // A complex value has no members of its own: the real part sits in f_ and the bits of the
  // imaginary part in u_, from which imag() must read them back. Code that reads u_ has to check
  // the kind first.
  v.u_ = std::bit_cast<uint64_t>(im);
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::kString;
  v.s_ = std::move(s);
  return v;
}
Value Value::List(std::vector<Value> l) {
  Value v;
  v.kind_ = Kind::kList;
  // The list is held const behind a shared pointer, so copying a Value shares the elements instead
  // of copying them, and no holder can change what another one sees. Map does the same.
  v.list_ = std::make_shared<const std::vector<Value>>(std::move(l));
  return v;
}
Value Value::Map(std::map<std::string, Value> m) {
  Value v;
  v.kind_ = Kind::kMap;
  v.map_ = std::make_shared<const std::map<std::string, Value>>(std::move(m));
  return v;
}

// Scalars and strings are read out of p at once and become plain kinds, so int8 and int64 both end
// up as kInt. Everything else keeps only t and p: nothing is copied, and the object behind p must
// outlive the Value. A null type or pointer gives the "no value" Value.
Value Value::Typed(const record::TypeInfo* t, const void* p) {
  using record::Kind;
  if (!t || !p) return Value();
  switch (t->kind) {
    case Kind::kBool: return Bool(*static_cast<const bool*>(p));
    case Kind::kInt8: return Int(*static_cast<const int8_t*>(p));
    case Kind::kInt16: return Int(*static_cast<const int16_t*>(p));
    case Kind::kInt32: return Int(*static_cast<const int32_t*>(p));
    case Kind::kInt64: return Int(*static_cast<const int64_t*>(p));
    case Kind::kInt: return Int(static_cast<const record::GoInt*>(p)->v);
    case Kind::kUint8: return Uint(*static_cast<const uint8_t*>(p));
    case Kind::kUint16: return Uint(*static_cast<const uint16_t*>(p));
    case Kind::kUint32: return Uint(*static_cast<const uint32_t*>(p));
    case Kind::kUint64: return Uint(*static_cast<const uint64_t*>(p));
    case Kind::kUint: return Uint(static_cast<const record::GoUint*>(p)->v);
    case Kind::kFloat32: return Float32(*static_cast<const float*>(p));
    case Kind::kFloat64: return Float(*static_cast<const double*>(p));
    case Kind::kString: return String(*static_cast<const std::string*>(p));
    default: break;
  }
  Value v;
  // The using declaration above makes a bare Kind mean record::Kind in this function, so the
  // Value's own kind has to be spelled out.
  v.kind_ = Value::Kind::kTyped;
  v.t_ = t;
  v.p_ = p;
  return v;
}

// Nil is possible here only for optionals, pointers, messages and record::Any values. A nil slice
// or map is not a nil pointer; it counts as an empty collection elsewhere.
bool Value::IsNilPointer() const {
  return kind_ == Kind::kTyped &&
         (t_->kind == record::Kind::kOptional || t_->kind == record::Kind::kPtr || t_->kind == record::Kind::kProto ||
          t_->kind == record::Kind::kAny) &&
         t_->is_nil(p_);
}

// Follows optionals and pointers until something else is reached, so a pointer to an optional
// string ends as a plain kString. A nil link stops the walk and is returned as it stands, still
// kTyped; callers that go on to use the result must therefore test IsNilPointer. Messages and Any
// values are not unwrapped.
Value Value::Indirect() const {
  Value v = *this;
  while (v.kind_ == Kind::kTyped && (v.t_->kind == record::Kind::kOptional || v.t_->kind == record::Kind::kPtr)) {
    const void* d = v.t_->deref(v.p_);
    if (!d) return v;
    v = Typed(v.t_->elem, d);
  }
  return v;
}

// Decides if, with, and, or and not. Zero numbers, empty texts and empty collections are false,
// and so are nil pointers. Kinds that reach the inner default, such as a record, are true even
// when all their fields are zero.
bool Value::Truth() const {
  switch (kind_) {
    case Kind::kNil: return false;
    case Kind::kBool: return b_;
    case Kind::kInt: return i_ != 0;
    case Kind::kUint: return u_ != 0;
    case Kind::kFloat: return f_ != 0;
    case Kind::kComplex: return f_ != 0 || imag() != 0;
    case Kind::kString: return !s_.empty();
    case Kind::kList: return !list_->empty();
    case Kind::kMap: return !map_->empty();
    case Kind::kTyped:
      switch (t_->kind) {
        case record::Kind::kOptional:
        case record::Kind::kPtr:
        case record::Kind::kProto: return !t_->is_nil(p_);
        case record::Kind::kSlice:
        case record::Kind::kBytes:
        // Only the size counts, so a nil slice and an empty one are both false.
        case record::Kind::kMap: return t_->size(p_) > 0;
        case record::Kind::kEnum: return record::LoadEnum(*t_->enm, p_) != 0;
        case record::Kind::kRaw:
        case record::Kind::kAny: return !t_->is_nil(p_);
        default: return true;
      }
  }
  return false;
}

std::string Value::KindName() const {
  switch (kind_) {
    case Kind::kNil: return "invalid";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kUint: return byte_ ? "uint8" : "uint";
    case Kind::kFloat: return float32_ ? "float32" : "float64";
    case Kind::kComplex: return "complex128";
    case Kind::kString: return "string";
    case Kind::kList: return "slice";
    case Kind::kMap: return "map";
    case Kind::kTyped: return record::KindName(*t_);
  }
  return "invalid";
}

std::string Value::Text() const {
  switch (kind_) {
    case Kind::kNil: return "<no value>";
    case Kind::kBool: return b_ ? "true" : "false";
    case Kind::kInt: return std::to_string(i_);
    case Kind::kUint: return std::to_string(u_);
    case Kind::kFloat: return record::FormatFloatG(f_, float32_ ? 32 : 64);
    case Kind::kComplex: {
      std::string im = record::FormatFloatG(imag(), 64);
      // The sign is added only when the imaginary text has none: 1 and 2 give "(1+2i)", 1 and -2
      // give "(1-2i)".
      return "(" + record::FormatFloatG(f_, 64) + (im[0] == '-' || im[0] == '+' ? "" : "+") + im + "i)";
    }
    case Kind::kString: return s_;
    case Kind::kList: {
      // fmt prints a nil element as <nil>; <no value> is only the template's
      // word for a missing value.
      std::string s = "[";
      for (size_t i = 0; i < list_->size(); ++i) {
        const Value& e = (*list_)[i];
        s += (i ? " " : "") + (e.kind_ == Kind::kNil ? std::string("<nil>") : e.Text());
      }
      return s + "]";
    }
    case Kind::kMap: {
      std::string s = "map[";
      bool first = true;
      // std::map iterates in key order, so the printed text is the same on every run, such as
      // "map[a:1 b:2]".
      for (auto& [k, v] : *map_) {
        s += (first ? "" : " ") + k + ":" + (v.kind_ == Kind::kNil ? std::string("<nil>") : v.Text());
        first = false;
      }
      return s + "]";
    }
    case Kind::kTyped: {
      Value d = Indirect();
      // Indirect may have reached a scalar, for example the string inside an optional, and that is
      // then printed by its own kind. The recursion stops there because such a value is no longer
      // kTyped.
      if (d.kind_ != Kind::kTyped) return d.Text();
      if (d.IsNilPointer()) return "<nil>";
      return record::FormatValue(*d.t_, d.p_, false);
    }
  }
  return "";
}

// ---- Syntax tree --------------------------------------------------------------

// The tree refers to the text it was parsed from (kept in the Tree) and its
// nodes, pipelines and operands live in the Tree's arena: a parse makes a
// few blocks instead of an object, a vector and strings per token and node.
// Everything in the arena is trivially destructible.

struct Pipe;

// One operand of a command. The type decides which members hold something: kInt uses i, kString
// uses s, kVar uses name and perhaps fields. The rest keep their defaults. The views point into
// the Tree's source or its owned strings, so an Arg is usable only as long as its Tree.
struct Arg {
  // kOverflow: a number that fits uint64 but not int (an error when run).
  enum Type { kDot, kField, kVar, kString, kInt, kFloat, kComplex, kOverflow, kBool, kNil, kIdent, kPipe } type = kDot;
  bool b = false;
  std::string_view name;                  // variable name or function name
  std::span<const std::string_view> fields;  // field chain after the operand
  std::string_view s;
  int64_t i = 0;
  double f = 0;     // kFloat; kComplex: the real part
  double imag = 0;  // kComplex
  const Pipe* pipe = nullptr;
  std::string_view text;  // source text, for messages
  std::string_view raw;   // the token as written (quotes kept; "(" of a kPipe), for error places
};

// The first argument is the function or the single operand, and the others are its arguments. The
// parser refuses an empty command, so args[0] can be read without a check.
struct Cmd {
  std::span<const Arg> args;
};

struct Pipe {
  const char* start = nullptr;  // its first token in the source, for error places
  std::span<const std::string_view> decls;
  bool assign = false;  // "=" rather than ":="
  std::span<const Cmd> cmds;
  std::string_view text;
};

// Nodes form linked lists through next, and a control holds its branches as separate kList nodes.
// A null else_body means there was no else; a null pipe on a kTemplate means the template is run
// with no value as dot.
struct Node {
  enum Type { kList, kText, kAction, kIf, kRange, kWith, kBreak, kContinue, kTemplate } type = kList;
  std::string_view text;  // kText: the text; kTemplate: the template's name
  std::string_view raw;   // kTemplate: the name as written, for error places
  const Pipe* pipe = nullptr;
  const Node* first = nullptr;  // kList: the first child; the others follow by next
  const Node* next = nullptr;
  const Node* body = nullptr;
  const Node* else_body = nullptr;
  int line = 1;
  // kAction whose text is known from the parse (a printf of literals only):
  // that text, printed as it stands.
  bool constant = false;
  std::string_view constant_text;
};

namespace {

// Hands out memory from growing blocks and gives it back only when the Arena itself goes. No
// destructor is run for the objects inside, which is why New and Copy insist on trivially
// destructible types. Blocks do not move when more are added, so pointers into them stay valid.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T>
  T* New() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Alloc(sizeof(T), alignof(T))) T();
  }
  // Copies n elements into the arena bytewise and returns a view of the copy. The source may be a
  // scratch vector that is cut or reused right afterwards. For n of 0 nothing is allocated and p
  // is not read.
  template <class T>
  std::span<const T> Copy(const T* p, size_t n) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (n == 0) return {};
    T* out = static_cast<T*>(Alloc(sizeof(T) * n, alignof(T)));
    std::memcpy(static_cast<void*>(out), p, sizeof(T) * n);
    return {out, n};
  }

 private:
  void* Alloc(size_t size, size_t align) {
    // The bytes to skip so that the address becomes a multiple of align: an address ending at 13
    // with align 8 has 13 % 8 = 5, so pad is 3. The outer remainder turns a full align into 0 when
    // the address already fits.
    size_t pad = (align - reinterpret_cast<uintptr_t>(cur_) % align) % align;
    if (pad + size > left_) {
      // A block has room for size plus align, so the object still fits after the padding is worked
      // out anew for the block's start. Without the extra align, a large request could overrun a
      // block of exactly its own size.
      size_t block = std::max(size + align, next_);
      // Blocks double from 4096 bytes up to 32768, so a small template costs one small block and a
      // large one only a few. What is left of the previous block is given up.
      next_ = std::min<size_t>(next_ * 2, 32 * 1024);
      blocks_.emplace_back(new char[block]);
      cur_ = blocks_.back().get();
      left_ = block;
      pad = (align - reinterpret_cast<uintptr_t>(cur_) % align) % align;
    }
    void* p = cur_ + pad;
    cur_ += pad + size;
    left_ -= pad + size;
    return p;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 4096;
};

}  // namespace

// Everything a parsed template needs to run. The nodes hold views into src and owned, so neither
// may change once parsing has begun, and the Tree is not copied: its Arena forbids it.
struct Tree {
  std::string src;
  Arena arena;
  std::deque<std::string> owned;  // literals whose value differs from their text
  const Node* root = nullptr;
  // Templates named by define and block.
  std::map<std::string, const Node*, std::less<>> defs;

  // The returned view stays valid because a deque does not move its elements when it grows at the
  // end. In a vector, short strings kept inside the string object would move and leave earlier
  // views dangling.
  std::string_view Own(std::string s) { return owned.emplace_back(std::move(s)); }
};

Template::~Template() = default;

Template& Template::Funcs(const FuncMap& funcs) {
  // A shared table belongs to the caller and must not be changed through this template, so it is
  // copied into funcs_ before the first addition. From then on later changes to the shared table
  // are not seen here.
  if (shared_funcs_) {
    funcs_ = *shared_funcs_;
    shared_funcs_ = nullptr;
  }
  // A later entry of the same name replaces an earlier one.
  for (auto& [k, v] : funcs) funcs_[k] = v;
  return *this;
}

Template& Template::SharedFuncs(const FuncMap* funcs) {
  // Functions added earlier through Funcs are dropped, not merged. Only the pointer is kept, so
  // the given map has to stay alive while this template parses and executes.
  funcs_.clear();
  shared_funcs_ = funcs;
  return *this;
}

// ---- Lexer and parser -------------------------------------------------------

namespace {

struct Item {
  // kError: the lexer stopped here with that message; the parser reports
  // it when it gets there, after any error in the items before it.
  enum Type { kText, kAction, kEOF, kError } type;
  std::string_view text;
  // For a kText item this is the line its text starts on; for a kAction it is the line the action
  // ends on. UnclosedAction, Tokenize and FailAt subtract newlines to get back to an earlier line.
  int line;
  bool partial = false;  // kAction: cut short by the end of the text
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)); }

int Newlines(std::string_view s) {
  int n = 0;
  for (const char *p = s.data(), *e = p + s.size(); (p = static_cast<const char*>(std::memchr(p, '\n', e - p))); ++p) ++n;
  return n;
}
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }


// The length of the identifier character (Go's isAlphaNumeric: '_', a
// letter or a digit, by Go 1.19's Unicode tables) at s[i]; 0 for none.
size_t IdentCharLen(std::string_view s, size_t i) {
  // An index past the end gives 0, so callers may ask about the position right after a token
  // without a bounds check of their own.
  if (i >= s.size()) return 0;
  unsigned char c = s[i];
  if (c < 0x80) return IsIdentChar(static_cast<char>(c)) ? 1 : 0;
  uint32_t r;
  size_t n = record::DecodeRune(s, i, &r);
  // Bytes that do not decode give 0 like any other character that is no letter or digit. A
  // two-byte letter such as U+00E9 gives 2, which callers add to their index.
  return n && record::IsGoLetterOrDigit(r) ? n : 0;
}

// True when s[i] is a '.' that starts a field name (".x", not ".5" or ". ").
bool AtFieldStart(std::string_view s, size_t i) {
  return i + 1 < s.size() && s[i] == '.' && !std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
         IdentCharLen(s, i + 1) > 0;
}

// The end of the identifier characters at s[i], and of the ".name" parts
// of a chain after them when dots.
size_t ScanIdent(std::string_view s, size_t i, bool dots) {
  for (;;) {
    // With dots set, "a.b.5" is read as far as "a.b": the second dot is followed by a digit, so
    // AtFieldStart refuses it. Without dots the scan ends after "a".
    if (size_t n = IdentCharLen(s, i)) {
      i += n;
    } else if (dots && AtFieldStart(s, i)) {
      ++i;
    } else {
      return i;
    }
  }
}

// fmt's %#U of the rune at s[i] (U+FFFD for an invalid byte).
std::string RuneHash(std::string_view s, size_t i) {
  uint32_t r;
  size_t n = record::DecodeRune(s, i, &r);
  if (n == 0) r = 0xFFFD;
  char buf[16];
  // At least four hex digits, more when needed: '!' comes out as U+0021 '!' with the character
  // shown because it is printable.
  std::snprintf(buf, sizeof buf, "U+%04X", r);
  std::string out = buf;
  if (record::IsGoPrint(r)) {
    out += " '";
    record::AppendRune(&out, r);
    out += "'";
  }
  return out;
}

// Go's lexer: a word ends at a blank, the end of the action, or one of
// . , | : ( ). A lone '}' is no end (the action's text stops before "}}").
bool AtTerminator(std::string_view s, size_t i) {
  return i >= s.size() || std::string_view(" \t\r\n.,|:()").find(s[i]) != std::string_view::npos;
}

// Nesting of parentheses and of if/range/with, so neither the parser nor the
// execution recurses without bound.
constexpr int kMaxDepth = 1000;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strconv.UnquoteChar: one character or escape of s at *i inside a literal
// quoted with q; the rune, or the raw byte (*byte_value) for \x and octal.
bool UnquoteChar(std::string_view s, size_t* i, char q, uint32_t* rune, bool* raw_byte) {
  *raw_byte = false;
  // The byte is read without a check, so *i must be inside s. On success *i is just past the
  // character or escape. On failure it may already have moved, and callers give up on the whole
  // literal.
  unsigned char c = s[*i];
  if (c == static_cast<unsigned char>(q) && (q == '\'' || q == '"')) return false;
  if (c >= 0x80) {
    size_t n = record::DecodeRune(s, *i, rune);
    if (n == 0) {
      *rune = 0xFFFD;
      // One bad byte counts as one replacement character, so the caller's loop moves on and the
      // following bytes are still decoded.
      n = 1;
    }
    *i += n;
    return true;
  }
  if (c != '\\') {
    *rune = c;
    ++*i;
    return true;
  }
  // A backslash as the last character has nothing to escape.
  if (*i + 1 >= s.size()) return false;
  char e = s[*i + 1];
  *i += 2;
  switch (e) {
    case 'a': *rune = '\a'; return true;
    case 'b': *rune = '\b'; return true;
    case 'f': *rune = '\f'; return true;
    case 'n': *rune = '\n'; return true;
    case 'r': *rune = '\r'; return true;
    case 't': *rune = '\t'; return true;
    case 'v': *rune = '\v'; return true;
    case '\\': *rune = '\\'; return true;
    case 'x':
    case 'u':
    case 'U': {
      // The digit count is fixed by the letter, with no shorter form. Eight digits fill the 32
      // bits of v exactly, so the shifts below lose nothing.
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (*i + n > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 0; k < n; ++k) {
        int h = HexDigit(s[*i + k]);
        if (h < 0) return false;
        v = v << 4 | h;
      }
      *i += n;
      if (e == 'x') {
        *rune = v;
        *raw_byte = true;
        return true;
      }
      // Surrogates and values above 10FFFF are no characters and have no UTF-8 form.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      *rune = v;
      return true;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      // Octal escapes have exactly three digits: \101 is 1, then 1*8+0 = 8, then 8*8+1 = 65, the
      // letter A. \400 would be 256, which fits no byte and is refused.
      uint32_t v = e - '0';
      for (int k = 0; k < 2; ++k) {
        if (*i >= s.size() || s[*i] < '0' || s[*i] > '7') return false;
        v = v * 8 + (s[(*i)++] - '0');
      }
      if (v > 255) return false;
      *rune = v;
      *raw_byte = true;
      return true;
    }
    default:
      // Only the literal's own quote may be escaped: \" is wrong in a character constant and \' is
      // wrong in a quoted string.
      if (e == q && (q == '\'' || q == '"')) {
        *rune = static_cast<unsigned char>(e);
        return true;
      }
      return false;
  }
}

// strconv.Unquote of the text between the quotes of a "..." literal.
bool UnquoteString(std::string_view body, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < body.size()) {
    uint32_t r;
    bool raw;
    // Each success moves i by at least one byte, so the loop ends. After a failure *out holds only
    // the part read so far.
    if (!UnquoteChar(body, &i, '"', &r, &raw)) return false;
    if (raw)
      out->push_back(static_cast<char>(r));
    else
      record::AppendRune(out, r);
  }
  return true;
}

// True when the body of a "..." literal is its own value: no escape and no
// byte outside ASCII (which UnquoteString would check as UTF-8).
bool IsPlainQuoted(std::string_view body) {
  for (char c : body)
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Go's number literal grammar as the template lexer scans it (scanNumber):
// sign, base prefix, digits and underscores, fraction, exponent, 'i'.
// Returns the end of the literal at s[i].
size_t ScanNumber(std::string_view s, size_t i) {
  // The scan only finds where the literal ends and does not prove it valid: "1__2" or a lone "-"
  // passes here. NumberArg judges the text later.
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  std::string_view digits = "0123456789_";
  bool hex = false;
  if (j + 1 < s.size() && s[j] == '0' && std::strchr("xXoObB", s[j + 1])) {
    char b = std::tolower(static_cast<unsigned char>(s[j + 1]));
    digits = b == 'x' ? "0123456789abcdefABCDEF_" : b == 'o' ? "01234567_" : "01_";
    hex = b == 'x';
    j += 2;
  }
  auto run = [&] {
    while (j < s.size() && digits.find(s[j]) != std::string_view::npos) ++j;
  };
  run();
  if (j < s.size() && s[j] == '.') {
    ++j;
    run();
  }
  // Decimal numbers take an 'e' exponent, hexadecimal ones a 'p'.
  bool decimal = digits.size() == 11;
  // Ten digits and the underscore make the decimal set 11 characters long, which sets it apart
  // from the hexadecimal, octal and binary ones. "1e5" and "0x1p-2" thus take an exponent, while
  // the 'e' in "0x1e5" was already consumed as a digit.
  if (j < s.size() && (decimal || hex) && std::strchr(hex ? "pP" : "eE", s[j])) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    digits = "0123456789_";
    run();
  }
  if (j < s.size() && s[j] == 'i') ++j;  // imaginary
  return j;
}

// A piece of one action. Text and raw are views, so tokens are cheap to copy. FailAt finds the
// token's line from where its view points into the source.
struct Token {
  // kChain: a field chain right after ")" (no blank between), which applies
  // to the parenthesised pipeline.
  // kComplex: a number with a signed imaginary part ("1+2i").
  enum Type { kPipeSym, kLParen, kRParen, kComma, kDeclare, kAssign, kString, kChar, kNumber, kComplex, kField, kChain,
              kVar, kIdent, kDot, kError, kEnd } type;
  std::string_view text;  // kError: the whole error text
  std::string_view raw = {};  // as written, when text is not (literals)
  bool spaced = false;  // a blank (or the action's start) before it
};

// C++20 has no operator for adding a string_view to a string. Taking the left side by value lets
// literals convert to it and lets a chain of additions reuse one buffer.
std::string operator+(std::string a, std::string_view b) { return a.append(b); }

// Recursive descent parser for one template. Lex first splits the whole source into items;
// ParseList then takes them in order, calls Tokenize for each action and ParsePipe or ParseControl
// for its content. Methods return false or null after writing the error, and callers pass that up
// at once. The state is not reset, so one Parser serves one Run, and the name and function map
// given to it must outlive it.
class Parser {
 public:
  Parser(const std::string& name, const FuncMap& funcs, Tree* tree) : name_(name), funcs_(funcs), tree_(tree) {}

  bool Run(std::string* err) {
    const std::string& src = tree_->src;
    items_.reserve(src.size() / 16 + 8);
    if (!Lex(src, err)) return false;
    pos_ = 0;
    std::string_view term;
    // An empty term means the text ran out, which is the right end only at this outermost level.
    const Node* list = ParseList(&term, err);
    if (!list) {
      // An action cut short fails where its tokens run out: Go's lexer has
      // the end of the text there and says so.
      static constexpr std::string_view kAtEnd[] = {"missing value for", "unclosed left paren", "\"}}\"",
                                                    "unexpected EOF"};
      // When the last action has no closing braces, the parser may stumble first over its missing
      // end. Messages of that sort are replaced by the lexer's own one; other errors inside the
      // cut-short action stay as they are.
      if (in_partial_)
        for (std::string_view e : kAtEnd)
          if (err->find(e) != std::string::npos) {
            line_ = items_.back().line;
            return Fail(err, UnclosedAction());
          }
      return false;
    }
    if (!term.empty()) return Fail(err, "unexpected {{" + std::string(term) + "}}");
    // A define of the template's own name stands for it when the text
    // outside definitions is blank.
    auto own = tree_->defs.find(name_);
    // For a template "t" whose text is only {{define "t"}}x{{end}}, the outer list is empty and
    // the define's body becomes the root. If both have content it is a double definition.
    if (own != tree_->defs.end() && !IsEmpty(own->second)) {
      if (!IsEmpty(list)) return Fail(err, "template: multiple definition of template " + record::GoQuote(name_));
      list = own->second;
    }
    tree_->root = list;
    return true;
  }

  // "unclosed action", naming the line the action started on when the text
  // ends on a later one.
  std::string UnclosedAction() const {
    // Lex adds a cut-short action and its error item as a pair at the end of the items, so the
    // action is the one before last. Call this only when that error was met.
    const Item& action = items_[items_.size() - 2];  // the cut-short action before the error
    int start = action.line - Newlines(action.text);
    if (start == items_.back().line) return "unclosed action";
    return "unclosed action started at " + name_ + ":" + std::to_string(start);
  }

  // Go's IsEmptyTree: nothing but blank text.
  static bool IsEmpty(const Node* list) {
    // Definitions and comments leave no node behind, so a text made only of these and blanks
    // counts as empty too.
    for (const Node* c = list->first; c; c = c->next) {
      if (c->type != Node::kText) return false;
      for (char ch : c->text)
        if (!IsSpace(ch)) return false;
    }
    return true;
  }

  // Go's item text in "unexpected X in Y": keywords in angle brackets,
  // other items quoted (cut to ten runes).
  static std::string ItemText(const Token& t) {
    static constexpr std::string_view kKeywords[] = {"block", "break", "continue", "define", "else", "end",
                                                     "if",    "nil",   "range",    "template", "with"};
    if (t.type == Token::kEnd) return "\"}}\"";
    if (t.type == Token::kDot) return "<.>";
    if (t.type == Token::kIdent)
      for (std::string_view k : kKeywords)
        if (t.text == k) return "<" + std::string(k) + ">";
    std::string_view v = t.raw.empty() ? t.text : t.raw;
    if (v.size() > 10) return record::GoQuote(v.substr(0, 10)) + "...";
    return record::GoQuote(v);
  }

  // Adds a define or block body: it replaces a blank one; two that are not
  // blank are an error; a blank one does not replace another.
  bool AddDef(std::string_view name, const Node* body, std::string* err) {
    auto it = tree_->defs.find(name);
    if (it == tree_->defs.end()) {
      // The map keeps its own copy of the name. The body pointer refers to the arena, which lives
      // in the same Tree.
      tree_->defs.emplace(std::string(name), body);
      return true;
    }
    if (IsEmpty(it->second)) {
      it->second = body;
      return true;
    }
    if (!IsEmpty(body)) return Fail(err, "template: multiple definition of template " + record::GoQuote(name));
    return true;
  }

  // The body of a define or block: its own variables and range depth.
  const Node* ParseBody(std::string_view context, std::string* err) {
    // The body starts with "$" as its single variable, so it cannot name those of the text around
    // it. At run time it is executed with a fresh variable stack as well.
    std::vector<std::string_view> vars = {"$"};
    vars.swap(vars_);
    int range_depth = range_depth_;
    bool in_define = in_define_;
    // A {{break}} in the body cannot leave a range that surrounds the definition, so the count
    // starts again at zero.
    range_depth_ = 0;
    in_define_ = true;
    // One level deeper gives the body its own token buffer, and the caller's tokens are not
    // overwritten.
    ++depth_;
    std::string_view term;
    const Node* body = ParseList(&term, err);
    --depth_;
    // The outer state comes back before any result is looked at, so the error returns below leave
    // it restored too.
    vars.swap(vars_);
    range_depth_ = range_depth;
    in_define_ = in_define;
    if (!body) return nullptr;
    if (term.empty()) {
      Fail(err, "unexpected EOF");
      return nullptr;
    }
    if (term != "end") {
      Fail(err, "unexpected {{else}} in " + std::string(context));
      return nullptr;
    }
    return body;
  }

 private:
  // Returns false so that callers can report and leave in one statement. The error pointer must
  // not be null here. The line comes from line_, which callers such as FailAt and LexError shift
  // for a moment to point elsewhere.
  bool Fail(std::string* err, const std::string& msg) {
    *err = "template: " + name_ + ":" + std::to_string(line_) + ": " + msg;
    return false;
  }

  // Each round handles the text up to the next "{{" and then one comment or action. Comments leave
  // no item. Faults do not make the function return false: they become a kError item, so mistakes
  // earlier in the source are reported first.
  bool Lex(std::string_view src, std::string* err) {
    size_t i = 0;
    int line = 1;
    while (i < src.size()) {
      size_t open = src.find("{{", i);
      std::string_view text = src.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i);
      // The dash trims only when a blank follows it, so "{{- 3}}" trims and prints 3, while
      // "{{-3}}" is the number -3.
      bool trim_left = open != std::string_view::npos && open + 3 < src.size() && src[open + 2] == '-' &&
                       IsSpace(src[open + 3]);
      if (trim_left) {
        size_t e = text.find_last_not_of(" \t\r\n");
        text = e == std::string_view::npos ? std::string_view() : text.substr(0, e + 1);
      }
      if (!text.empty()) items_.push_back({Item::kText, text, line});
      // Newlines are counted over the untrimmed text. Counting after the trim would make every
      // later line number too small.
      line += Newlines(src.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
      if (open == std::string_view::npos) break;
      size_t start = open + (trim_left ? 3 : 2);
      size_t end;
      bool trim_right;
      size_t comment = start + (trim_left ? 1 : 0);  // after the trim marker's blank
      // The index is at most the length of the source: the plain start follows the two braces just
      // found, and the trimmed one needs four characters to exist. A larger index would make
      // compare throw.
      if (src.compare(comment, 2, "/*") == 0) {
        // A comment starts right after the delimiter (and its trim marker)
        // and ends right before the closing one, as Go's lexer wants.
        size_t close = src.find("*/", comment + 2);
        if (close == std::string_view::npos) {
          items_.push_back({Item::kError, "unclosed comment", line});
          return true;
        }
        end = close + 2;
        trim_right = src.compare(end, 4, " -}}") == 0 || src.compare(end, 4, "\t-}}") == 0 ||
                     src.compare(end, 4, "\n-}}") == 0 || src.compare(end, 4, "\r-}}") == 0;
        // Skips the blank and the dash, so that end points at the closing braces in both cases.
        if (trim_right) end += 2;
        line += Newlines(src.substr(start, end - start));
        if (src.compare(end, 2, "}}") != 0) {
          items_.push_back({Item::kError, "comment ends before closing delimiter", line});
          return true;
        }
      } else {
        // Find the closing delimiter outside quotes.
        size_t j = start;
        char quote = 0;
        for (; j < src.size(); ++j) {
          char c = src[j];
          if (quote) {
            // A backslash hides the next character except in raw quotes, so {{print "\"}}"}} ends
            // at the last braces. A newline ends a normal quote; otherwise one missing quote would
            // swallow the rest of the source, and Tokenize could not report it in its own action.
            if (c == '\\' && quote != '`' && j + 1 < src.size() && src[j + 1] != '\n') ++j;
            else if (c == quote || (c == '\n' && quote != '`')) quote = 0;
            continue;
          }
          if (c == '"' || c == '`' || c == '\'') quote = c;
          else if (c == '}' && j + 1 < src.size() && src[j + 1] == '}') break;
        }
        // The partial action goes in before the error item, in this order, because UnclosedAction
        // expects them as the last two.
        if (j >= src.size()) {
          // What there is of the action is read first: its own errors
          // come before this one, as Go's lexer gives them.
          std::string_view action = src.substr(start);
          line += Newlines(action);
          items_.push_back({Item::kAction, action, line, true});
          items_.push_back({Item::kError, "unclosed action", line});
          return true;
        }
        end = j;
        // The closing dash trims only after a blank, like the opening one. The dash is cut from
        // the action's text, the blank stays.
        trim_right = end >= 2 && src[end - 1] == '-' && IsSpace(src[end - 2]);
        std::string_view action = src.substr(start, (trim_right ? end - 1 : end) - start);
        line += Newlines(action);
        items_.push_back({Item::kAction, action, line});
      }
      i = end + 2;
      if (trim_right) {
        // Blanks eaten by the trim marker still count for the line numbers.
        while (i < src.size() && IsSpace(src[i])) {
          line += src[i] == '\n';
          ++i;
        }
      }
    }
    // Each way out of Lex leaves a kEOF or kError item last. ParseList does not step past either,
    // which keeps its index in range.
    items_.push_back({Item::kEOF, {}, line});
    return true;
  }

  // The tokens of one action. An error ends them with a kError token, which
  // fails the parse only when the parser reaches it: Go's parser takes the
  // lexer's items one by one, so an error in what comes before is first.
  void Tokenize(std::string_view s, std::vector<Token>* out) {
    size_t i = 0;
    // Here line_ is the line the action ends on, so the newlines inside lead back to its first
    // line.
    action_line_ = line_ - Newlines(s);
    bool spaced = true;
    // A token records whether a blank came before it, and the flag is then cleared until the next
    // blank. ParsePipe uses it to refuse operands that touch, such as "a""b".
    auto push = [out, &spaced](Token::Type t, std::string_view text) {
      out->push_back({t, text});
      out->back().spaced = spaced;
      spaced = false;
    };
    while (i < s.size()) {
      char c = s[i];
      if (IsSpace(c)) {
        spaced = true;
        ++i;
        continue;
      }
      if (c == '|') { push(Token::kPipeSym, s.substr(i, 1)); ++i; continue; }
      if (c == '(') { push(Token::kLParen, s.substr(i, 1)); ++i; continue; }
      if (c == ')') {
        push(Token::kRParen, s.substr(i, 1));
        ++i;
        // A field chain on a parenthesised pipeline.
        if (AtFieldStart(s, i)) {
          size_t j = ScanIdent(s, i, true);
          if (!AtTerminator(s, j)) return LexError(out, "bad character " + RuneHash(s, j), Newlines(s.substr(j)));
          push(Token::kChain, s.substr(i, j - i));
          i = j;
        }
        continue;
      }
      if (c == ',') { push(Token::kComma, s.substr(i, 1)); ++i; continue; }
      // A colon without "=" falls through all cases to the last error.
      if (c == ':' && i + 1 < s.size() && s[i + 1] == '=') { push(Token::kDeclare, s.substr(i, 2)); i += 2; continue; }
      if (c == '=') { push(Token::kAssign, s.substr(i, 1)); ++i; continue; }
      if (c == '"' || c == '\'') {
        size_t j = i + 1;
        for (; j < s.size() && s[j] != c && s[j] != '\n'; ++j)
          if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] != '\n') ++j;
        // The search stops at a newline, so a quoted string or character constant cannot span
        // lines. Only raw quotes can.
        if (j >= s.size() || s[j] == '\n')
          return LexError(out, c == '"' ? "unterminated quoted string" : "unterminated character constant",
                          Newlines(s.substr(i)));
        std::string_view body = s.substr(i + 1, j - i - 1);
        if (c == '"') {
          // A literal that needs no unquoting stays a view of the source. Otherwise the new text
          // needs storage of its own in the Tree.
          if (IsPlainQuoted(body)) {
            push(Token::kString, body);
          } else {
            std::string v;
            if (!UnquoteString(body, &v)) return LexError(out, "invalid syntax");
            push(Token::kString, tree_->Own(std::move(v)));
          }
          out->back().raw = s.substr(i, j - i + 1);
        } else {
          size_t k = 0;
          uint32_t r;
          bool raw;
          // The constant must be exactly one character: 'ab' leaves k at 1 with a body of 2 bytes
          // and fails, and so does an empty one.
          if (body.empty() || !UnquoteChar(body, &k, '\'', &r, &raw) || k != body.size())
            return LexError(out, "malformed character constant: " + std::string(s.substr(i, j - i + 1)));
          // The token carries the rune as decimal text, so 'a' becomes "97", which ParsePipe reads
          // back as an integer. The written form stays in raw for messages.
          push(Token::kChar, tree_->Own(std::to_string(r)));
          out->back().raw = s.substr(i, j - i + 1);
        }
        i = j + 1;
        continue;
      }
      if (c == '`') {
        // Raw quotes take everything up to the next backquote, including newlines and backslashes.
        size_t j = s.find('`', i + 1);
        if (j == std::string_view::npos) return LexError(out, "unterminated raw quoted string");
        push(Token::kString, s.substr(i + 1, j - i - 1));
        out->back().raw = s.substr(i, j - i + 1);
        i = j + 1;
        continue;
      }
      auto digit_at = [&s](size_t k) { return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); };
      // A sign always starts a number (which may then be no number).
      if (digit_at(i) || (c == '.' && digit_at(i + 1)) || c == '-' || c == '+') {
        // Go's lexNumber: a number, then a signed imaginary part ending in
        // 'i' for a complex one; no letter or digit right after either.
        auto bad = [&](size_t j) {
          return LexError(out, "bad number syntax: " + record::GoQuote(s.substr(i, j + IdentCharLen(s, j) - i)),
                          Newlines(s.substr(i)));
        };
        size_t j = ScanNumber(s, i);
        // "12ab" scans as "12" with a letter right after it. The message quotes the text up to and
        // including that first letter, "12a".
        if (IdentCharLen(s, j)) return bad(j);
        Token::Type type = Token::kNumber;
        // "1+2i" is one complex token. "1+2" also enters here and fails because its second part
        // does not end in 'i'; a blank before the sign would make two operands.
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
          size_t k = ScanNumber(s, j);
          if (IdentCharLen(s, k)) return bad(k);
          // The second scan starts on a sign, so k is at least one past j and the character before
          // it exists.
          if (s[k - 1] != 'i') return bad(k);
          j = k;
          type = Token::kComplex;
        }
        push(type, s.substr(i, j - i));
        i = j;
        continue;
      }
      if (c == '.') {
        size_t j = i + 1;
        // ".5" was taken as a number above, so what remains is the dot itself, which must stand
        // before a terminator.
        if (!AtFieldStart(s, i)) {
          if (!AtTerminator(s, j)) return LexError(out, "bad character " + RuneHash(s, j), Newlines(s.substr(j)));
          push(Token::kDot, s.substr(i, 1));
          i = j;
          continue;
        }
        j = ScanIdent(s, j, true);
        if (!AtTerminator(s, j)) return LexError(out, "bad character " + RuneHash(s, j), Newlines(s.substr(j)));
        push(Token::kField, s.substr(i, j - i));
        i = j;
        continue;
      }
      if (c == '$') {
        // Covers "$", "$x", "$x.A" and "$.A". ParsePipe later splits the name from the fields at
        // the first dot.
        size_t j = ScanIdent(s, i + 1, true);
        if (!AtTerminator(s, j)) return LexError(out, "bad character " + RuneHash(s, j), Newlines(s.substr(j)));
        push(Token::kVar, s.substr(i, j - i));
        i = j;
        continue;
      }
      // A character outside ASCII may start a word only when it is a letter or digit by
      // IdentCharLen; ScanIdent then moves past it.
      if (static_cast<unsigned char>(c) >= 0x80 && ScanIdent(s, i, false) == i) {
        return LexError(out, "unrecognized character in action: " + RuneHash(s, i), Newlines(s.substr(i)));
      }
      if (IsIdentChar(c) || static_cast<unsigned char>(c) >= 0x80) {
        size_t j = ScanIdent(s, i, false);
        if (!AtTerminator(s, j)) return LexError(out, "bad character " + RuneHash(s, j), Newlines(s.substr(j)));
        push(Token::kIdent, s.substr(i, j - i));
        i = j;
        continue;
      }
      // Reported on the line of the character, as Go's lexer does.
      return LexError(out, std::string("unexpected \"") + c + "\" in command", Newlines(s.substr(i)), false);
    }
    // The tokens end in kEnd here, as they do after an error in LexError. The parser relies on
    // this to look at the token after one that is not kEnd without checking the size.
    push(Token::kEnd, "");
  }

  // Ends the tokens with an error reported `back` lines above the action's
  // end; lexer's errors (not the parser's) name where the action started.
  void LexError(std::vector<Token>* out, const std::string& msg, int back = 0, bool lexer = true) {
    std::string e;
    // line_ moves up only while the message is built and is put back afterwards, because the
    // tokens before the error still have to be reported on their own lines.
    line_ -= back;
    // Go names the action's first line when the error is on another.
    std::string where;
    if (lexer && line_ != action_line_) {
      where = " in action started at " + name_ + ":" + std::to_string(action_line_);
      if (msg.ends_with(" action")) where.erase(0, std::string_view(" in action").size());
    }
    Fail(&e, msg + where);
    line_ += back;
    out->push_back({Token::kError, tree_->Own(std::move(e))});
    out->push_back({Token::kEnd, ""});
  }

  // Fails with msg on the line of token t, as Go names the line of the
  // item its parser stopped at (the action's last line for its end).
  bool FailAt(const Token& t, std::string* err, const std::string& msg) {
    std::string_view v = t.raw.empty() ? t.text : t.raw;
    const int line = line_;
    if (!v.empty() && v.data() >= tree_->src.data() && v.data() < action_end_)
      line_ -= Newlines(std::string_view(v.data(), action_end_ - v.data()));
    Fail(err, msg);
    line_ = line;
    return false;
  }

  // Fails with msg, or with the lexer's error when t is one.
  bool Unexpected(const Token& t, const std::string& msg, std::string* err) {
    // The text of a kError token is already a full message with its place, so it is passed on
    // without another prefix.
    if (t.type != Token::kError) return FailAt(t, err, msg);
    *err = std::string(t.text);
    return false;
  }

  // The names of ".A.B" ("." parts without a name are skipped).
  std::span<const std::string_view> SplitChain(std::string_view s) {
    // Up to 16 names are gathered on the stack. Only a longer chain moves them to the vector,
    // which then holds all of them in order.
    std::string_view parts[16];
    std::vector<std::string_view> more;
    size_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
      // The text starts with a dot. For ".A.B" the first search finds the dot at 2 and yields "A";
      // the next one finds none and yields "B".
      size_t j = s.find('.', i + 1);
      std::string_view part = s.substr(i + 1, j == std::string_view::npos ? std::string_view::npos : j - i - 1);
      if (!part.empty()) {
        if (n < std::size(parts)) {
          parts[n] = part;
        } else {
          if (more.empty()) more.assign(parts, parts + n);
          more.push_back(part);
        }
        ++n;
      }
      if (j == std::string_view::npos) break;
      i = j;
    }
    return tree_->arena.Copy(more.empty() ? parts : more.data(), n);
  }

  // Go's newNumber and idealConstant: the value of a number (or a complex
  // number's) token, or false with the parse error. A number that fits
  // only uint64 fails when it runs ("overflows int"), as in Go.
  bool NumberArg(const Token& tok, Arg* a, std::string* err) {
    std::string_view text = tok.text;
    auto perr = [&](const std::string& msg) { return FailAt(tok, err, msg); };
    auto float_error = [&](std::string_view num, const std::string& e) {
      return perr("strconv.ParseFloat: parsing " + record::GoQuote(num) + ": " +
                  (e == "value out of range" ? "value out of range" : "invalid syntax"));
    };
    if (tok.type == Token::kComplex) {
      // fmt.Sscan of a complex128: a float, a sign, a float, 'i'.
      size_t k = 0;
      // Takes one float from k onward and leaves k behind it. It accepts characters greedily and
      // leaves the check of the result to ParseFloat.
      auto float_token = [&] {
        size_t start = k;
        auto accept = [&](const char* set) {
          if (k < text.size() && std::strchr(set, text[k])) return ++k, true;
          return false;
        };
        accept("+-");
        if (accept("iI") && accept("nN") && accept("fF")) return text.substr(start, k - start);
        const char* digits = "0123456789_";
        const char* exp = "eEpP";
        if (accept("0") && accept("xX")) digits = "0123456789aAbBcCdDeEfF_", exp = "pP";
        while (accept(digits)) {}
        if (accept(".")) while (accept(digits)) {}
        if (accept(exp)) {
          accept("+-");
          while (accept("0123456789_")) {}
        }
        return text.substr(start, k - start);
      };
      std::string_view re = float_token();
      if (k >= text.size() || (text[k] != '+' && text[k] != '-')) return perr("syntax error scanning complex number");
      // The sign belongs to the second float, so "1-2i" is read as "1" and "-2", with the 'i' left
      // for the test below.
      std::string_view im = float_token();
      if (k >= text.size() || text[k] != 'i') return perr("syntax error scanning complex number");
      double r = 0, m = 0;
      std::string e;
      if (!goflag::ParseFloat(re, &r, &e)) return float_error(re, e);
      if (!goflag::ParseFloat(im, &m, &e)) return float_error(im, e);
      a->type = Arg::kComplex;
      a->f = r;
      a->imag = m;
      return true;
    }
    // A lone imaginary number such as "3i" has a real part of 0.
    if (text.back() == 'i') {
      double m;
      if (goflag::ParseFloat(text.substr(0, text.size() - 1), &m, nullptr)) {
        a->type = Arg::kComplex;
        a->f = 0;
        a->imag = m;
        return true;
      }
    }
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
    // The text is tried as unsigned, signed and floating in turn, since the written form alone
    // does not settle the type. "18446744073709551615" fits only the unsigned one and becomes
    // kOverflow.
    bool is_uint = goflag::ParseUint(text, 64, &u, nullptr);
    bool is_int = goflag::ParseInt(text, 64, &i, nullptr);
    bool is_float = is_int || is_uint;
    if (is_int) f = static_cast<double>(i);
    else if (is_uint) f = static_cast<double>(u);
    else if (goflag::ParseFloat(text, &f, nullptr)) {
      // "99999999999999999999" fits neither 64-bit type and has no point or exponent, so it was
      // meant as an integer and is not quietly turned into a float.
      if (text.find_first_of(".eEpP") == std::string_view::npos)
        return perr("integer overflow: " + record::GoQuote(text));
      is_float = true;
      // The range is checked before the cast, because converting a double outside int64 is
      // undefined. The upper bound is strict: 2^63 itself no longer fits.
      if (f >= -9223372036854775808.0 && f < 9223372036854775808.0 && std::trunc(f) == f) {
        is_int = true;
        i = static_cast<int64_t>(f);
      }
    }
    if (!is_int && !is_uint && !is_float) return perr("illegal number syntax: " + record::GoQuote(text));
    // In a hexadecimal integer an 'e' is a digit. Without this test "0x1E" would be taken for a
    // float because of its E instead of the integer 30.
    bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   text.find_first_of("pP") == std::string_view::npos;
    // A point or exponent decides for float even when the value is whole: "1e3" is the float 1000,
    // not the integer.
    if (is_float && !hex_int && text.find_first_of(".eEpP") != std::string_view::npos) {
      a->type = Arg::kFloat;
      a->f = f;
    } else if (is_int) {
      a->type = Arg::kInt;
      a->i = i;
    } else {
      a->type = Arg::kOverflow;
    }
    return true;
  }

  // Go's checkPipeline: a command after the first cannot start with a
  // value that takes no argument.
  static bool Executable(const Arg& a) {
    switch (a.type) {
      case Arg::kBool:
      case Arg::kDot:
      case Arg::kNil:
      case Arg::kInt:
      case Arg::kFloat:
      case Arg::kComplex:
      case Arg::kOverflow:
      case Arg::kString: return !a.fields.empty();
      // Fields, variables, functions and parentheses pass here. Whether they can take the piped
      // value is found out only when the command runs.
      default: return true;
    }
  }

  // Go's String() of a literal term, for "unexpected . after term".
  static std::string TermText(const Arg& a) {
    switch (a.type) {
      case Arg::kDot: return ".";
      case Arg::kNil: return "nil";
      case Arg::kBool: return a.b ? "true" : "false";
      default: return std::string(a.raw);
    }
  }

  // pipeline := [decl] command { "|" command }; context names it in errors
  // ("command", "if", "range", "with", "template clause", ...).
  Pipe* ParsePipe(const std::vector<Token>& t, size_t* p, std::string_view context, std::string* err) {
    // On success *p is left on the kEnd or kRParen that ended the pipeline, and the caller checks
    // that it is the one it needs.
    Pipe* pipe = tree_->arena.New<Pipe>();
    pipe->start = t[*p].raw.empty() ? t[*p].text.data() : t[*p].raw.data();
    const bool allow_decl = context != "parenthesized pipeline";
    if (allow_decl) {
      // Looks ahead without moving *p, because "$x" may as well be the first operand. Only when
      // ":=" or "=" follows are the names taken as declared.
      size_t q = *p;
      size_t vars = 0;
      while (t[q].type == Token::kVar && t[q].text.find('.', 1) == std::string_view::npos) {
        ++vars;
        ++q;
        if (t[q].type == Token::kComma) {
          // Only range declares two; a third is one too many.
          if (context != "range" || vars >= 2) {
            FailAt(t[q], err, "too many declarations in " + std::string(context));
            return nullptr;
          }
          ++q;
          if (t[q].type != Token::kVar && t[q].type != Token::kEnd && t[q].type != Token::kRParen) {
            FailAt(t[q], err, "range can only initialize variables");
            return nullptr;
          }
          continue;
        }
        break;
      }
      if (vars && (t[q].type == Token::kDeclare || t[q].type == Token::kAssign)) {
        std::vector<std::string_view> names;
        // Names and commas alternate, hence the step of two: for "$i, $e := .L" the names are
        // tokens 0 and 2 of the pipeline.
        for (size_t k = *p; names.size() < vars; k += 2) names.push_back(t[k].text);
        pipe->decls = tree_->arena.Copy(names.data(), names.size());
        pipe->assign = t[q].type == Token::kAssign;
        // ":=" declares the names for the rest of the enclosing block; "="
        // must name declared ones.
        for (std::string_view n : names) {
          // The names are in scope from here on, before the commands are read. In {{$x := $x}}
          // with no earlier $x the parser accepts the right side, and Exec fails on it when it
          // runs.
          if (!pipe->assign) vars_.push_back(n);
          else if (!Declared(n)) {
            Fail(err, "undefined variable \"" + n + "\"");
            return nullptr;
          }
        }
        *p = q + 1;
      }
    }
    // The scratch vectors work as stacks: this call owns the part above the base it notes here. A
    // nested pipeline pushes and removes its own entries on top, so what lies below must not be
    // touched.
    const size_t cmds_base = cmds_.size();
    for (;;) {
      if (t[*p].type == Token::kPipeSym) {
        Unexpected(t[*p], "unexpected \"|\" in " + std::string(context), err);
        return nullptr;
      }
      // A pipeline may end right after a "|".
      if (cmds_.size() > cmds_base && (t[*p].type == Token::kEnd || t[*p].type == Token::kRParen)) break;
      const size_t args_base = args_.size();
      while (t[*p].type != Token::kEnd && t[*p].type != Token::kPipeSym && t[*p].type != Token::kRParen) {
        const Token& tok = t[*p];
        // Operands are separated by blanks.
        if (args_.size() > args_base && !tok.spaced) {
          const Arg& prev = args_.back();
          // A field glued to a literal or to the dot, as in "x".Y, has no meaning, and the term is
          // named in the message.
          if (tok.type == Token::kField && prev.fields.empty() &&
              (prev.type == Arg::kString || prev.type == Arg::kInt || prev.type == Arg::kFloat ||
               prev.type == Arg::kComplex || prev.type == Arg::kOverflow || prev.type == Arg::kBool ||
               prev.type == Arg::kNil || prev.type == Arg::kDot)) {
            FailAt(tok, err, "unexpected . after term " + record::GoQuote(TermText(prev)));
            return nullptr;
          }
          Unexpected(tok, "unexpected " + ItemText(tok) + " in operand", err);
          return nullptr;
        }
        Arg a;
        a.text = tok.text;
        a.raw = tok.raw.empty() ? tok.text : tok.raw;
        switch (tok.type) {
          case Token::kDot: a.type = Arg::kDot; break;
          case Token::kField: a.type = Arg::kField; a.fields = SplitChain(tok.text); break;
          case Token::kVar: {
            a.type = Arg::kVar;
            size_t d = tok.text.find('.', 1);
            a.name = tok.text.substr(0, d);
            if (!Declared(a.name)) {
              FailAt(tok, err, "undefined variable \"" + a.name + "\"");
              return nullptr;
            }
            // The part from the dot onward is passed, since SplitChain skips the first character
            // as the leading dot.
            if (d != std::string_view::npos) a.fields = SplitChain(tok.text.substr(d));
            break;
          }
          case Token::kString: a.type = Arg::kString; a.s = tok.text; break;
          case Token::kChar:
            a.type = Arg::kInt;
            // Tokenize wrote this text itself from a rune value, so the conversion cannot fail.
            a.i = std::stoll(std::string(tok.text));
            break;
          case Token::kNumber:
          case Token::kComplex:
            if (!NumberArg(tok, &a, err)) return nullptr;
            break;
          case Token::kIdent:
            if (tok.text == "true" || tok.text == "false") {
              a.type = Arg::kBool;
              a.b = tok.text == "true";
            } else if (tok.text == "nil") {
              a.type = Arg::kNil;
            } else {
              a.type = Arg::kIdent;
              a.name = tok.text;
              // An unknown function already fails the parse, so the functions have to be
              // registered before Parse is called.
              if (!IsBuiltin(tok.text) && !funcs_.count(std::string(tok.text))) {
                FailAt(tok, err, "function \"" + tok.text + "\" not defined");
                return nullptr;
              }
            }
            break;
          case Token::kLParen: {
            // Parentheses and controls share one depth counter, so a mix of both is limited to
            // kMaxDepth levels.
            if (depth_ >= kMaxDepth) {
              Fail(err, "max expression depth exceeded");
              return nullptr;
            }
            ++*p;
            ++depth_;
            const Pipe* sub = ParsePipe(t, p, "parenthesized pipeline", err);
            --depth_;
            if (!sub) return nullptr;
            if (t[*p].type != Token::kRParen) {
              Fail(err, "unclosed left paren");
              return nullptr;
            }
            a.type = Arg::kPipe;
            a.pipe = sub;
            // A chain token follows only directly after ")". *p moves onto it here, and the common
            // step at the end of the loop moves past it.
            if (t[*p + 1].type == Token::kChain) {
              ++*p;
              a.fields = SplitChain(t[*p].text);
            }
            break;
          }
          default:
            Unexpected(tok, "unexpected \"" + tok.text + "\" in operand", err);
            return nullptr;
        }
        args_.push_back(a);
        ++*p;
      }
      // Reached by {{if}}, {{}} and an empty pair of parentheses: no operand came before the end.
      if (args_.size() == args_base) {
        FailAt(t[*p], err, "missing value for " + std::string(context));
        return nullptr;
      }
      // The finished arguments go to the arena before the scratch stack is cut back, since the
      // command keeps only a view.
      cmds_.push_back(Cmd{tree_->arena.Copy(args_.data() + args_base, args_.size() - args_base)});
      args_.resize(args_base);
      if (t[*p].type != Token::kPipeSym) break;
      ++*p;
    }
    pipe->cmds = tree_->arena.Copy(cmds_.data() + cmds_base, cmds_.size() - cmds_base);
    cmds_.resize(cmds_base);
    // The first stage is free to be a plain value. In {{.X | 3}} the second one is a number that
    // cannot take .X, and the message says stage 2.
    for (size_t k = 1; k < pipe->cmds.size(); ++k)
      if (!Executable(pipe->cmds[k].args[0])) {
        FailAt(t[*p], err, "non executable command in pipeline stage " + std::to_string(k + 1));
        return nullptr;
      }
    return pipe;
  }

  // Exec::Call handles each of these names before it looks at the function map, so an entry of the
  // same name there is not reached. A name added here needs a branch in Call as well.
  static bool IsBuiltin(std::string_view n) {
    static constexpr std::string_view kNames[] = {"and",   "or",     "not",     "len",  "index", "eq",      "ne",
                                                  "lt",    "le",     "gt",      "ge",   "print", "printf",  "println",
                                                  "html",  "js",     "urlquery", "slice", "call"};
    for (std::string_view k : kNames)
      if (n == k) return true;
    return false;
  }

  Node* NewNode(Node::Type type) {
    Node* n = tree_->arena.New<Node>();
    n->type = type;
    return n;
  }

  // Parses nodes up to {{end}}, {{else...}} or the end; *term names it.
  const Node* ParseList(std::string_view* term, std::string* err) {
    Node* list = NewNode(Node::kList);
    // tail points at the link to be filled next: first the list's own first, then the next of the
    // last node. Appending thus needs neither a search nor a special case for the empty list.
    const Node** tail = &list->first;
    auto append = [&tail](Node* n) {
      *tail = n;
      tail = &n->next;
    };
    *term = {};
    // The tokens of one action at a time; a nested list has its own buffer.
    if (depth_ >= static_cast<int>(token_buffers_.size())) token_buffers_.resize(depth_ + 1);
    std::vector<Token>& toks = token_buffers_[depth_];
    for (;;) {
      const Item& it = items_[pos_];
      // Errors start from the line the item is filed under, which for an action is its last one.
      // FailAt corrects this where it knows the token.
      line_ = it.line;
      if (it.type == Item::kEOF) return list;
      if (it.type == Item::kError) {
        Fail(err, it.text == "unclosed action" ? UnclosedAction() : std::string(it.text));
        return nullptr;
      }
      ++pos_;
      if (it.type == Item::kText) {
        Node* n = NewNode(Node::kText);
        n->text = it.text;
        append(n);
        continue;
      }
      toks.clear();
      // FailAt counts newlines up to this pointer, so it must be set before any token of the
      // action is parsed. A nested list leaves it pointing at a later action.
      action_end_ = it.text.data() + it.text.size();
      Tokenize(it.text, &toks);
      in_partial_ = it.partial;
      // Keywords count only as the first word of an action. Elsewhere they are looked up as
      // functions, apart from true, false and nil.
      if (toks[0].type == Token::kIdent) {
        std::string_view kw = toks[0].text;
        if (kw == "end") {
          if (toks[1].type != Token::kEnd) {
            Unexpected(toks[1], "unexpected " + ItemText(toks[1]) + " in end", err);
            return nullptr;
          }
          *term = "end";
          return list;
        }
        if (kw == "else") {
          if (toks[1].type != Token::kEnd && (toks[1].type != Token::kIdent || toks[1].text != "if")) {
            Unexpected(toks[1], "unexpected " + ItemText(toks[1]) + " in else", err);
            return nullptr;
          }
          // The tokens after "else" are kept, with "if" in front, because this buffer is reused
          // for the next action. ParseControl picks them up when it sees the special term.
          if (toks[1].type == Token::kIdent && toks[1].text == "if") {
            // "else if": the rest is parsed as a nested control that ends
            // at the same {{end}}.
            pending_else_.assign(toks.begin() + 1, toks.end());
            *term = "else-chain";
          } else {
            *term = "else";
          }
          return list;
        }
        if (kw == "if" || kw == "range" || kw == "with") {
          if (depth_ >= kMaxDepth) {
            Fail(err, "max expression depth exceeded");
            return nullptr;
          }
          ++depth_;
          Node* n = ParseControl(kw, toks, 1, err);
          --depth_;
          if (!n) return nullptr;
          append(n);
          continue;
        }
        if (kw == "break" || kw == "continue") {
          if (toks[1].type != Token::kEnd) {
            Unexpected(toks[1], "unexpected " + ItemText(toks[1]) + " in {{" + kw + "}}", err);
            return nullptr;
          }
          if (range_depth_ == 0) {
            Fail(err, "{{" + kw + "}} outside {{range}}");
            return nullptr;
          }
          append(NewNode(kw == "break" ? Node::kBreak : Node::kContinue));
          continue;
        }
        if (kw == "define") {
          // Definitions are allowed only at the top level, not inside a control or another body.
          if (depth_ != 0 || in_define_) {
            Fail(err, "unexpected <define> in command");
            return nullptr;
          }
          if (toks[1].type != Token::kString) {
            Unexpected(toks[1], "unexpected " + ItemText(toks[1]) + " in define clause", err);
            return nullptr;
          }
          if (toks[2].type != Token::kEnd) {
            Unexpected(toks[2], "unexpected " + ItemText(toks[2]) + " in define clause", err);
            return nullptr;
          }
          std::string_view name = toks[1].text;
          const Node* body = ParseBody("define clause", err);
          // The body goes to the Tree's definitions and no node is appended, so a define prints
          // nothing where it stands.
          if (!body || !AddDef(name, body, err)) return nullptr;
          continue;
        }
        if (kw == "template" || kw == "block") {
          std::string context = std::string(kw) + " clause";
          if (toks[1].type != Token::kString) {
            Unexpected(toks[1], "unexpected " + ItemText(toks[1]) + " in " + context, err);
            return nullptr;
          }
          // A block is a define and a template call in one: the body is filed under the name, and
          // this node runs it at this place. If a define of the same name with content came first,
          // a blank block body leaves that one in force.
          Node* n = NewNode(Node::kTemplate);
          n->text = toks[1].text;
          n->raw = toks[1].raw;
          n->line = it.line;
          size_t p = 2;
          // {{template "x"}} may do without a pipeline, and the named body then has no value as
          // its dot. A block has to name one.
          if (toks[2].type != Token::kEnd) {
            if (toks[2].type == Token::kPipeSym) {
              Fail(err, "unexpected \"|\" in " + context);
              return nullptr;
            }
            Pipe* pipe = ParsePipe(toks, &p, context, err);
            if (!pipe) return nullptr;
            if (toks[p].type != Token::kEnd) {
              Unexpected(toks[p], "unexpected " + ItemText(toks[p]) + " in " + context, err);
              return nullptr;
            }
            n->pipe = pipe;
          } else if (kw == "block") {
            Fail(err, "missing value for block clause");
            return nullptr;
          }
          if (kw == "block") {
            const Node* body = ParseBody(context, err);
            if (!body || !AddDef(n->text, body, err)) return nullptr;
          }
          append(n);
          continue;
        }
      }
      // Everything that is no keyword is a pipeline. An empty action also lands here and fails
      // with "missing value for command".
      size_t p = 0;
      Pipe* pipe = ParsePipe(toks, &p, "command", err);
      if (!pipe) return nullptr;
      if (toks[p].type != Token::kEnd) {
        Unexpected(toks[p], "unexpected \"" + toks[p].text + "\" in command", err);
        return nullptr;
      }
      pipe->text = it.text;
      Node* n = NewNode(Node::kAction);
      n->pipe = pipe;
      n->line = it.line;
      // The text is computed once at parse time, so the walk only has to append it.
      if (std::optional<std::string> text = ConstantPrintf(*pipe)) {
        n->constant = true;
        n->constant_text = tree_->Own(std::move(*text));
      }
      append(n);
    }
  }

  // The text of a printf whose arguments are all text and integer literals
  // (labels: {{printf "%-30s:" "NAME"}}), as its execution makes it; the
  // builtin printf cannot be replaced by the function map.
  static std::optional<std::string> ConstantPrintf(const Pipe& p) {
    // A declaration must bind its variable and print nothing, and a further stage would change the
    // result, so neither can be replaced by fixed text.
    if (!p.decls.empty() || p.cmds.size() != 1) return std::nullopt;
    const std::span<const Arg> args = p.cmds[0].args;
    if (args.size() < 2 || args[0].type != Arg::kIdent || args[0].name != "printf" || args[1].type != Arg::kString ||
        !args[1].fields.empty())
      return std::nullopt;
    std::vector<record::FmtArg> values;
    for (size_t k = 2; k < args.size(); ++k) {
      const Arg& a = args[k];
      if (!a.fields.empty()) return std::nullopt;
      if (a.type == Arg::kString) values.emplace_back(std::string(a.s));
      else if (a.type == Arg::kInt) values.emplace_back(static_cast<long long>(a.i));
      else return std::nullopt;
    }
    return record::GoSprintf(args[1].s, values);
  }

  // Parses the pipeline from token start, the body and the else branch, and consumes the closing
  // {{end}}. The caller has already raised depth_, so the lists parsed here use another token
  // buffer than toks.
  Node* ParseControl(std::string_view kw, const std::vector<Token>& toks, size_t start, std::string* err) {
    // Variables declared from here on end with the control.
    struct Scope {
      std::vector<std::string_view>* vars;
      size_t mark;
      // The destructor cuts the variables back on every way out, so names declared in the pipeline
      // or directly in the branches vanish with the control.
      ~Scope() { vars->resize(mark); }
    } scope{&vars_, vars_.size()};
    Node* n = NewNode(kw == "if" ? Node::kIf : kw == "range" ? Node::kRange : Node::kWith);
    n->line = line_;
    size_t p = start;
    const Pipe* pipe = ParsePipe(toks, &p, kw, err);
    if (!pipe) return nullptr;
    if (toks[p].type != Token::kEnd) {
      Unexpected(toks[p], "unexpected \"" + toks[p].text + "\" in " + kw, err);
      return nullptr;
    }
    n->pipe = pipe;
    std::string_view term;
    // Only the body counts as inside the range. A {{break}} in its else branch belongs to an outer
    // range, and without one it is refused.
    range_depth_ += kw == "range";
    n->body = ParseList(&term, err);
    range_depth_ -= kw == "range";
    if (!n->body) return nullptr;
    if (term == "else") {
      n->else_body = ParseList(&term, err);
      if (!n->else_body) return nullptr;
      if (term != "end") {
        Fail(err, "expected end; found " + std::string(term.empty() ? std::string_view("EOF") : term));
        return nullptr;
      }
    } else if (term == "else-chain") {
      // Only an if takes "else if"; elsewhere the "if" is left over.
      if (kw != "if") {
        FailAt(pending_else_[0], err, "unexpected <if> in input");
        return nullptr;
      }
      // A copy is needed because the nested control may meet an "else if" of its own and overwrite
      // pending_else_ while these tokens are still in use.
      std::vector<Token> rest = pending_else_;
      // Each "else if" nests one level deeper, so a long chain counts against the depth limit as
      // well.
      if (depth_ >= kMaxDepth) {
        Fail(err, "max expression depth exceeded");
        return nullptr;
      }
      ++depth_;
      Node* nested = ParseControl(rest[0].text, rest, 1, err);
      --depth_;
      if (!nested) return nullptr;
      // {{if a}}A{{else if b}}B{{end}} becomes an if whose else list holds a second if. The nested
      // one has consumed the single {{end}}, so no terminator is expected here.
      Node* list = NewNode(Node::kList);
      list->first = nested;
      n->else_body = list;
    } else if (term != "end") {
      Fail(err, "unexpected EOF");
      return nullptr;
    }
    return n;
  }

  const std::string& name_;
  const FuncMap& funcs_;
  Tree* tree_;
  std::vector<Item> items_;
  // Operands and commands of the pipelines being parsed (a nested pipeline
  // stacks its own above them); each finished list moves to the arena.
  std::vector<Arg> args_;
  std::vector<Cmd> cmds_;
  std::deque<std::vector<Token>> token_buffers_;  // by depth (stable on growth)
  size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
  int range_depth_ = 0;  // bodies of range being parsed ({{break}} and {{continue}} need one)
  bool in_define_ = false;  // in the body of a define or block
  bool in_partial_ = false;  // the action being parsed is cut short
  const char* action_end_ = nullptr;  // the end of the action being parsed, in the source
  int action_line_ = 1;  // the line the action being tokenized starts on
  std::vector<std::string_view> vars_ = {"$"};  // variables in scope
  std::vector<Token> pending_else_;

  bool Declared(std::string_view name) const {
    // Parsing only needs to know whether the name is in scope, so the order of search does not
    // matter; Exec has to look for the newest one.
    return std::find(vars_.begin(), vars_.end(), name) != vars_.end();
  }
};

}  // namespace

bool Template::Parse(const std::string& text, std::string* err) {
  auto tree = std::make_shared<Tree>();
  // The text is copied first, since each node will point into this copy and not into the caller's
  // string.
  tree->src = text;
  Parser p(name_, Table(), tree.get());
  std::string e;
  if (!p.Run(&e)) {
    if (err) *err = e;
    return false;
  }
  // The new tree replaces the old one only after success. A failed Parse leaves a template that
  // was parsed before as it was.
  tree_ = std::move(tree);
  parsed_ = true;
  return true;
}

// ---- Execution --------------------------------------------------------------

namespace {

// Messages of the message schemas: fields by their record names (the word
// rule), an absent field is nil, enumerations print their names.
const record::TypeInfo* BareMessageType() {
  // Built on first use and kept for the life of the program, since Values hold plain pointers to
  // it. The encode and decode hooks only report an error, because messages are just read here.
  static const record::TypeInfo* t = [] {
    static const record::ProtoOps ops{
        [](const void*, std::string*, std::string* err, bool) {
          *err = "template: a message is not encoded here";
          return false;
        },
        [](std::string_view, void*, std::string* err) {
          *err = "template: a message is not decoded here";
          return false;
        },
        [](const void* h) { return util::proto::CompactText(*static_cast<const google::protobuf::Message*>(h)); },
        [](const void* h) { return h; },
    };
    auto* info = new record::TypeInfo{record::Kind::kProto, "*proto.Message"};
    info->proto = &ops;
    info->is_nil = [](const void*) { return false; };
    return info;
  }();
  return t;
}

Value NilMessage() {
  static const record::TypeInfo* t = [] {
    auto* info = new record::TypeInfo(*BareMessageType());
    info->is_nil = [](const void*) { return true; };
    return info;
  }();
  // Value::Typed turns a null pointer into "no value", which would lose the type. The dummy gives
  // it an address, and is_nil answers true without reading it.
  static const char dummy = 0;
  return Value::Typed(t, &dummy);
}

// Stands for an absent scalar field of any type. It is an empty optional, so it is false in a
// condition and prints as <nil>. The string inside has no bearing on the field's real type.
Value NilField() {
  static const std::optional<std::string> none;
  return Value::Typed(record::TypeOf<std::optional<std::string>>(), &none);
}

Value MessageScalar(const google::protobuf::Message& m, const util::proto::FieldInfo& f, int i) {
  using google::protobuf::FieldDescriptor;
  const auto* r = m.GetReflection();
  const FieldDescriptor* fd = f.fd;
  // An index of 0 or more picks an element of a repeated field, and -1 reads a single one.
  // Reflection has separate getters for the two, and using the wrong one is a fatal usage error.
  bool rep = i >= 0;
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      int32_t v = rep ? r->GetRepeatedInt32(m, fd, i) : r->GetInt32(m, fd);
      // An int32 field may carry an enumeration in its field info, and then the name is printed in
      // place of the number.
      return f.enum_desc ? Value::String(util::proto::EnumString(f.enum_desc, v)) : Value::Int(v);
    }
    case FieldDescriptor::CPPTYPE_ENUM:
      return Value::String(
          util::proto::EnumString(fd->enum_type(), rep ? r->GetRepeatedEnumValue(m, fd, i) : r->GetEnumValue(m, fd)));
    case FieldDescriptor::CPPTYPE_INT64: return Value::Int(rep ? r->GetRepeatedInt64(m, fd, i) : r->GetInt64(m, fd));
    case FieldDescriptor::CPPTYPE_UINT32: return Value::Uint(rep ? r->GetRepeatedUInt32(m, fd, i) : r->GetUInt32(m, fd));
    case FieldDescriptor::CPPTYPE_UINT64: return Value::Uint(rep ? r->GetRepeatedUInt64(m, fd, i) : r->GetUInt64(m, fd));
    case FieldDescriptor::CPPTYPE_DOUBLE: return Value::Float(rep ? r->GetRepeatedDouble(m, fd, i) : r->GetDouble(m, fd));
    case FieldDescriptor::CPPTYPE_FLOAT: return Value::Float32(rep ? r->GetRepeatedFloat(m, fd, i) : r->GetFloat(m, fd));
    case FieldDescriptor::CPPTYPE_BOOL: return Value::Bool(rep ? r->GetRepeatedBool(m, fd, i) : r->GetBool(m, fd));
    case FieldDescriptor::CPPTYPE_STRING:
      return Value::String(rep ? r->GetRepeatedString(m, fd, i) : r->GetString(m, fd));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // The message is not copied. The Value points into m, so the outer message has to stay alive
      // and unchanged for the whole run.
      return Value::Typed(BareMessageType(), rep ? &r->GetRepeatedMessage(m, fd, i) : &r->GetMessage(m, fd));
  }
  return Value();
}

bool MessageField(const google::protobuf::Message& m, std::string_view name, Value* out) {
  const util::proto::MessageInfo& mi = util::proto::InfoOf(m.GetDescriptor());
  for (const auto& f : mi.fields) {
    if (f.record_name != name) continue;
    const auto* r = m.GetReflection();
    // Repeated fields come first because HasField may not be called on them. An empty one gives an
    // empty list, not nil. Map fields count as repeated in protobuf and come out as a list of
    // entry messages.
    if (f.fd->is_repeated()) {
      std::vector<Value> l;
      for (int i = 0, n = r->FieldSize(m, f.fd); i < n; ++i) l.push_back(MessageScalar(m, f, i));
      *out = Value::List(std::move(l));
    } else {
      // Without presence tracking, HasField is false for a scalar that holds its default, so such
      // a zero comes out as nil and not as 0.
      if (r->HasField(m, f.fd)) *out = MessageScalar(m, f, -1);
      else *out = f.fd->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE ? NilMessage() : NilField();
    }
    return true;
  }
  return false;
}


// Thrown by Exec::Fail and caught in Template::Execute, which turns it into the error string. It
// carries the finished message with its place.
struct ExecError {
  std::string msg;
};
// Thrown from Walk to get out of any depth of nested lists and conditions, and caught in
// RangeStep. The parser has made sure that a range body surrounds the action.
struct BreakSignal {};
struct ContinueSignal {};

// Runs one tree once. Walk follows the nodes with dot as a parameter, EvalPipe chains the
// commands, and EvalCmd and EvalArg turn operands into Values or hand over to Call. The variables
// form one stack that each scope cuts back to the size it found, and any failure leaves through
// Fail as an exception.
class Exec {
 public:
  Exec(const std::string& name, const FuncMap& funcs, const Tree& tree, std::string* out)
      : name_(name), funcs_(funcs), src_(tree.src), tree_(tree), out_(out), executing_(name) {}

  void Run(const Node& root, const Value& data) {
    // "$" is the bottom entry, so a search from the top finds it last and it keeps the initial
    // data throughout.
    vars_.push_back({"$", data});
    Walk(root, data);
  }

 private:
  // The node an error is reported at, as Go's state.at: the last operand,
  // command or pipeline evaluation reached.
  void At(const Arg& a) { at_arg_ = &a, at_cmd_ = nullptr, at_pipe_ = nullptr, at_template_ = nullptr; }
  // Each of these setters clears the other three pointers. Fail looks at them in a fixed order, so
  // a stale one would name the wrong place.
  void At(const Cmd& c) { at_arg_ = nullptr, at_cmd_ = &c, at_pipe_ = nullptr, at_template_ = nullptr; }
  void At(const Pipe& p) { at_arg_ = nullptr, at_cmd_ = nullptr, at_pipe_ = &p, at_template_ = nullptr; }
  void AtTemplate(const Node& n) { at_arg_ = nullptr, at_cmd_ = nullptr, at_pipe_ = nullptr, at_template_ = &n; }

  // Go's String() of the nodes, for the error context.
  static std::string ArgText(const Arg& a) {
    switch (a.type) {
      case Arg::kString:
      case Arg::kInt:
      case Arg::kFloat:
      case Arg::kComplex:
      case Arg::kOverflow: return std::string(a.raw);
      case Arg::kPipe: {
        std::string s = "(" + PipeText(*a.pipe) + ")";
        for (std::string_view f : a.fields) s += "." + std::string(f);
        return s;
      }
      default: return std::string(a.text);
    }
  }
  static std::string CmdText(const Cmd& c) {
    std::string s;
    for (size_t i = 0; i < c.args.size(); ++i) s += (i ? " " : "") + ArgText(c.args[i]);
    return s;
  }
  static std::string PipeText(const Pipe& p) {
    std::string s;
    for (size_t i = 0; i < p.decls.size(); ++i) s += (i ? ", " : "") + std::string(p.decls[i]);
    if (!p.decls.empty()) s += " := ";
    for (size_t i = 0; i < p.cmds.size(); ++i) s += (i ? " | " : "") + CmdText(p.cmds[i]);
    return s;
  }

  // Does not return: callers rely on this and go on as if the checked condition held. The place is
  // worked out only now, from the address of the node's text, which costs nothing while a template
  // runs well.
  [[noreturn]] void Fail(const std::string& msg) {
    const char* at = at_arg_ ? at_arg_->raw.data()
                     : at_cmd_ ? at_cmd_->args[0].raw.data()
                     : at_pipe_ ? at_pipe_->start
                     : at_template_ ? at_template_->raw.data()
                                : nullptr;
    // Go places a chain at its first added field: ".a.b" at ".b", "$x.a" at ".a".
    if (at_arg_ && at_arg_->type == Arg::kField && at_arg_->fields.size() >= 2) at = at_arg_->fields[1].data() - 1;
    // A view of a field name starts after its dot, hence the step back by one.
    if (at_arg_ && at_arg_->type == Arg::kVar && !at_arg_->fields.empty()) at = at_arg_->fields[0].data() - 1;
    std::string ctx = at_arg_ ? ArgText(*at_arg_) : at_cmd_ ? CmdText(*at_cmd_) : at_pipe_ ? PipeText(*at_pipe_) : "";
    if (at_template_)
      ctx = "{{template " + record::GoQuote(at_template_->text) +
            (at_template_->pipe ? " " + PipeText(*at_template_->pipe) : std::string()) + "}}";
    std::string place = name_ + ":" + std::to_string(line_);
    // The offset makes sense only for text inside the source. For anything else just the line of
    // the current action is given.
    if (at && at >= src_.data() && at <= src_.data() + src_.size()) {
      // line:column (bytes since the line's start) of the node.
      std::string_view before(src_.data(), at - src_.data());
      size_t nl = before.rfind('\n');
      size_t col = nl == std::string_view::npos ? before.size() : before.size() - nl - 1;
      place = name_ + ":" + std::to_string(1 + std::count(before.begin(), before.end(), '\n')) + ":" +
              std::to_string(col);
    }
    throw ExecError{"template: " + place + ":" +
                    (at ? " executing \"" + executing_ + "\" at <" + ctx + ">:" : std::string()) + " " + msg};
  }

  void Walk(const Node& n, const Value& dot) {
    switch (n.type) {
      case Node::kList:
        for (const Node* c = n.first; c; c = c->next) Walk(*c, dot);
        break;
      case Node::kText: *out_ += n.text; break;
      case Node::kAction: {
        line_ = n.line;
        if (n.constant) {
          *out_ += n.constant_text;
          break;
        }
        Value v = EvalPipe(*n.pipe, dot);
        // A declaration or assignment is run for its effect and prints nothing.
        if (!n.pipe->decls.empty()) break;
        if (v.kind() == Value::Kind::kString) *out_ += v.s();
        else *out_ += Printable(v);
        break;
      }
      case Node::kIf:
      case Node::kWith: {
        line_ = n.line;
        size_t mark = vars_.size();
        Value v = EvalPipe(*n.pipe, dot);
        // with makes the value its body's dot, if leaves dot alone. The else branch keeps the
        // outer dot for both.
        if (v.Truth()) Walk(*n.body, n.type == Node::kWith ? v : dot);
        else if (n.else_body) Walk(*n.else_body, dot);
        // Variables of the pipeline are visible in both branches and end here. If a break or
        // continue passes through instead, RangeStep does the cutting.
        vars_.resize(mark);
        break;
      }
      case Node::kRange: Range(n, dot); break;
      case Node::kBreak: throw BreakSignal{};
      case Node::kContinue: throw ContinueSignal{};
      case Node::kTemplate: RunTemplate(n, dot); break;
    }
  }

  // {{template "name" pipeline}}: the named body with the pipeline's value
  // as dot and $, and no other variables.
  void RunTemplate(const Node& n, const Value& dot) {
    // Go allows 100000 nested calls; a smaller bound keeps the stack.
    constexpr int kMaxTemplateDepth = 1000;
    AtTemplate(n);
    // Looked up at run time, so a template may be called before the place in the text where it is
    // defined.
    auto it = tree_.defs.find(n.text);
    if (it == tree_.defs.end()) Fail("template " + record::GoQuote(n.text) + " not defined");
    if (template_depth_ >= kMaxTemplateDepth)
      Fail("exceeded maximum template depth (" + std::to_string(kMaxTemplateDepth) + ")");
    // The pipeline still runs with the caller's variables. Only afterwards are they swapped for a
    // stack that holds "$" alone.
    Value d = n.pipe ? EvalPipe(*n.pipe, dot) : Value();
    std::vector<std::pair<std::string_view, Value>> vars = {{"$", d}};
    vars.swap(vars_);
    std::string executing(it->first);
    executing.swap(executing_);
    ++template_depth_;
    Walk(*it->second, d);
    // Plain statements are enough to restore the state: a break cannot leave the body, as the
    // parser allows it only inside a range of the same body, and a failure ends the whole run.
    --template_depth_;
    executing.swap(executing_);
    vars.swap(vars_);
  }

  std::string Printable(const Value& v) {
    if (v.kind() == Value::Kind::kTyped && v.IsNilPointer()) return "<nil>";
    return v.Text();
  }

  static Value NilInterface() {
    static const record::Any nil;
    return Value::Of(nil);
  }
  // A nil interface{} (JSON null held as a value).
  static bool IsNilInterface(const Value& v) {
    return v.kind() == Value::Kind::kTyped && v.type()->kind == record::Kind::kAny && v.type()->is_nil(v.ptr());
  }

  void Range(const Node& n, const Value& dot) {
    line_ = n.line;
    size_t mark = vars_.size();
    // The declared variables are bound per element, not to the pipeline.
    std::span<const std::string_view> decls = n.pipe->decls;
    // The value is not bound here, since the names belong to the elements. Pointers are followed
    // first, so a pointer to a slice is ranged over like the slice.
    Value v = EvalPipe(*n.pipe, dot, false).Indirect();
    std::vector<std::pair<Value, Value>> items;
    switch (v.kind()) {
      case Value::Kind::kNil: break;
      case Value::Kind::kList:
        // Elements are marked as held in an interface, as in Go's []interface{}. Slice later
        // refuses such a value as an index.
        for (size_t i = 0; i < v.list().size(); ++i) items.push_back({Value::Int(i), v.list()[i].Boxed()});
        break;
      case Value::Kind::kMap:
        for (auto& [k, e] : v.map()) items.push_back({Value::String(k), e.Boxed()});
        break;
      case Value::Kind::kInt: {
        // Counted, not listed: the count may come from the data.
        if (v.i() <= 0) break;
        // A count of 3 runs the body with 0, 1 and 2, each as both index and element.
        for (int64_t i = 0; i < v.i(); ++i)
          if (!RangeStep(n, decls, mark, Value::Int(i), Value::Int(i))) break;
        // Returns here because the items are empty in this case too, and the code below would take
        // that for an empty range and run the else branch. Counts of 0 or less do go there.
        vars_.resize(mark);
        return;
      }
      case Value::Kind::kTyped: {
        const record::TypeInfo* t = v.type();
        if (t->kind == record::Kind::kSlice || t->kind == record::Kind::kBytes) {
          size_t size = t->size(v.ptr());
          for (size_t i = 0; i < size; ++i)
            items.push_back({Value::Int(i), Value::Typed(t->elem, t->at(v.ptr(), i))});
        } else if (t->kind == record::Kind::kMap) {
          struct Ctx {
            std::vector<std::pair<Value, Value>>* items;
            const record::TypeInfo* elem;
          } ctx{&items, t->elem};
          // The callback is a lambda without captures, so its state has to travel through the
          // context pointer.
          t->map_each(
              v.ptr(),
              [](void* c, const std::string& k, const void* e) {
                auto* x = static_cast<Ctx*>(c);
                x->items->push_back({Value::String(k), Value::Typed(x->elem, e)});
              },
              &ctx);
        } else {
          // A nil pointer ends up here and fails, while a missing value is simply empty and takes
          // the else branch.
          Fail("range can't iterate over " + (v.IsNilPointer() ? std::string("<nil>") : v.Text()));
        }
        break;
      }
      default: Fail("range can't iterate over " + v.Text());
    }
    if (items.empty()) {
      // The else branch sees the declared variables holding the pipeline's value.
      for (std::string_view d : decls) vars_.push_back({d, v});
      if (n.else_body) Walk(*n.else_body, dot);
      vars_.resize(mark);
      return;
    }
    for (auto& [k, e] : items)
      if (!RangeStep(n, decls, mark, k, e)) break;
    vars_.resize(mark);
  }

  // One pass of a range body; false after {{break}}.
  bool RangeStep(const Node& n, std::span<const std::string_view> decls, size_t mark, const Value& k,
                 const Value& e) {
    // One name gets the element, two get the index or key and the element. Dot is the element in
    // either case.
    if (decls.size() == 1) vars_.push_back({decls[0], e});
    if (decls.size() >= 2) {
      vars_.push_back({decls[0], k});
      vars_.push_back({decls[1], e});
    }
    try {
      Walk(*n.body, e);
    } catch (const BreakSignal&) {
      vars_.resize(mark);
      return false;
    } catch (const ContinueSignal&) {
    }
    // Also reached after a continue, which may have skipped the cuts of inner scopes. Without
    // this, variables of one pass would pile up and be seen in the next.
    vars_.resize(mark);
    return true;
  }

  // bind: the declared variables take the value (range binds them itself).
  Value EvalPipe(const Pipe& p, const Value& dot, bool bind = true) {
    At(p);
    // An empty optional means that no command came before. That differs from a command that
    // yielded no value, which is still passed on as an argument.
    std::optional<Value> final;
    for (const auto& c : p.cmds) {
      final = EvalCmd(c, dot, final);
      // Each command's value is unwrapped from interface{} for the next.
      if (final->boxed()) *final = final->Boxed(false);
      if (IsNilInterface(*final)) final = Value();
    }
    Value v = final ? std::move(*final) : Value();
    if (v.boxed()) v = v.Boxed(false);
    // A pipeline's value is unwrapped from interface{}: nil is then no value.
    if (IsNilInterface(v)) v = Value();
    if (bind && !p.decls.empty()) {
      if (p.assign) {
        // The newest entry of that name is changed in place. If it belongs to an outer scope, the
        // new value outlives the block that holds the assignment.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == p.decls[0]) {
            it->second = v;
            return v;
          }
        }
        Fail("undefined variable: " + std::string(p.decls[0]));
      }
      vars_.push_back({p.decls[0], v});
    }
    return v;
  }

  Value EvalCmd(const Cmd& c, const Value& dot, const std::optional<Value>& final) {
    const Arg& first = c.args[0];
    // A parenthesised pipeline sets its own place when it is evaluated. Until then the place of
    // the whole pipeline stays in force.
    if (first.type != Arg::kPipe) At(first);
    if (first.type == Arg::kIdent) return Call(first.name, c, dot, final);
    // The command has arguments or a piped value, but does not start with a function name, so
    // nothing here can take them.
    if (c.args.size() > 1 || final) {
      // A field chain takes the arguments to its last field, which refuses
      // them there; anything else is no function.
      if (!first.fields.empty()) return EvalArg(first, dot, true);
      if (first.type == Arg::kVar) EvalArg(first, dot);  // an undefined variable fails first
      Fail("can't give argument to non-function " +
           (first.type == Arg::kPipe ? PipeText(*first.pipe) : ArgText(first)));
    }
    if (first.type == Arg::kNil) Fail("nil is not a command");
    return EvalArg(first, dot);
  }

  // has_args: the operand starts a command with arguments.
  Value EvalArg(const Arg& a, const Value& dot, bool has_args = false) {
    At(a);
    switch (a.type) {
      case Arg::kDot: return dot;
      case Arg::kField: return Chain(dot, a.fields, has_args);
      case Arg::kVar: {
        // Searching from the end finds the innermost variable first, so an inner declaration hides
        // an outer one of the same name.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
          if (it->first == a.name) return Chain(it->second, a.fields, has_args);
        Fail("undefined variable: " + std::string(a.name));
      }
      case Arg::kString: return Value::String(std::string(a.s));
      case Arg::kInt: return Value::Int(a.i);
      case Arg::kFloat: return Value::Float(a.f);
      case Arg::kComplex: return Value::Complex(a.f, a.imag);
      case Arg::kOverflow: Fail(std::string(a.text) + " overflows int");
      case Arg::kBool: return Value::Bool(a.b);
      case Arg::kNil: return Value();
      case Arg::kIdent: {
        // A function name among the operands is called without arguments. The command built for it
        // lives only during this call; Call's guard puts the old place back before it is gone, so
        // no pointer to it remains.
        return Call(a.name, Cmd{std::span<const Arg>(&a, 1)}, dot, std::nullopt);
      }
      case Arg::kPipe: return Chain(EvalPipe(*a.pipe, dot), a.fields, has_args);
    }
    return Value();
  }

  Value Chain(Value v, std::span<const std::string_view> fields, bool has_args = false) {
    // Only the last field is told about the arguments: in ".A.B 1" they would belong to B, while A
    // is just read.
    for (size_t k = 0; k < fields.size(); ++k) v = Field(v, fields[k], has_args && k + 1 == fields.size());
    return v;
  }

  // has_args: arguments are given to this field, which Go refuses on a
  // struct field or a map key (a missing value ignores them).
  Value Field(const Value& in, std::string_view name, bool has_args = false) {
    Value v = in.Indirect();
    // A field of a missing value (an absent key, nil data) is missing too.
    if (v.kind() == Value::Kind::kNil) return Value();
    // Indirect stopped at a nil link, so in is typed as well and its type can be named.
    if (v.IsNilPointer()) Fail("nil pointer evaluating " + in.type()->go_name + "." + name);
    if (v.kind() == Value::Kind::kMap) {
      if (has_args) Fail(std::string(name) + " is not a method but has arguments");
      auto it = v.map().find(std::string(name));
      // An absent key is no error but gives no value, and the test above lets further fields of it
      // stay missing too. So ".M.a.b" prints <no value> when "a" is absent.
      return it == v.map().end() ? Value() : it->second.Boxed();
    }
    if (v.kind() == Value::Kind::kTyped) {
      const record::TypeInfo* t = v.type();
      if (t->kind == record::Kind::kProto) {
        const auto* m = static_cast<const google::protobuf::Message*>(t->proto->message(v.ptr()));
        Value out;
        if (!MessageField(*m, name, &out)) Fail("can't evaluate field " + name + " in type " + t->go_name);
        if (has_args) Fail(std::string(name) + " has arguments but cannot be invoked as function");
        return out;
      }
      if (t->kind == record::Kind::kRecord) {
        // FieldByName also reports when the way to the field leads through a nil pointer.
        // ref->value must not be used then, so this is tested before the value is built.
        auto ref = record::FieldByName(*t->record, v.ptr(), name);
        if (!ref) Fail("can't evaluate field " + name + " in type " + t->go_name);
        if (ref->through_nil) Fail("nil pointer evaluating " + t->go_name + "." + name);
        if (has_args) Fail(std::string(name) + " has arguments but cannot be invoked as function");
        return Value::Typed(ref->type, ref->value);
      }
      if (t->kind == record::Kind::kMap) {
        if (has_args) Fail(std::string(name) + " is not a method but has arguments");
        struct Ctx {
          const std::string_view* key;
          const void* found;
        } ctx{&name, nullptr};
        // Typed maps offer only a visit of all entries, so the lookup costs time in proportion to
        // their number.
        t->map_each(
            v.ptr(),
            [](void* c, const std::string& k, const void* e) {
              auto* x = static_cast<Ctx*>(c);
              if (k == *x->key) x->found = e;
            },
            &ctx);
        return ctx.found ? Value::Typed(t->elem, ctx.found) : Value();
      }
    }
    Fail("can't evaluate field " + name + " in type " + (in.boxed() ? std::string("interface {}") : TypeWord(v)));
  }

  std::vector<Value> Args(const Cmd& c, const Value& dot, const std::optional<Value>& final) {
    std::vector<Value> out;
    out.reserve(c.args.size() - 1 + (final ? 1 : 0));
    // Arguments are evaluated from left to right, and the piped value goes last: {{.X | printf
    // "%s"}} is the same as {{printf "%s" .X}}.
    for (size_t i = 1; i < c.args.size(); ++i) out.push_back(EvalArg(c.args[i], dot));
    if (final) out.push_back(*final);
    return out;
  }

  static Value Comparable(const Value& v) {
    if (IsNilInterface(v)) return Value();
    // Enumerations become their numbers, so they compare with integers. A nil pointer stays a
    // typed value.
    Value d = v.Indirect();
    if (d.kind() == Value::Kind::kTyped && d.type()->kind == record::Kind::kEnum)
      return Value::Int(record::LoadEnum(*d.type()->enm, d.ptr()));
    return d;
  }

  // -1, 0, 1; fails on kinds that do not compare.
  static bool IsPointer(const Value& v) {
    return v.kind() == Value::Kind::kTyped &&
           (v.type()->kind == record::Kind::kPtr || v.type()->kind == record::Kind::kOptional);
  }

  // fn names the builtin called, for the error texts.
  int Compare(const Value& x, const Value& y, bool ordered, std::string_view fn) {
    // Two pointers are equal when they are the same pointer (or both nil);
    // a pointer and nil when it is nil.
    if (!ordered && IsPointer(x) && (IsPointer(y) || y.kind() == Value::Kind::kNil)) {
      // Addresses are compared, not contents: two separate optionals holding the same text are
      // unequal. Against a plain text, the pointer is followed and the contents count.
      const void* px = x.type()->deref(x.ptr());
      const void* py = y.kind() == Value::Kind::kNil ? nullptr : y.type()->deref(y.ptr());
      if (y.kind() != Value::Kind::kNil && px && py && x.type()->go_name != y.type()->go_name)
        Fail("error calling " + fn + ": incompatible types for comparison");
      // Equality callers only test for 0, so 1 means "different" and says nothing about order.
      return px == py ? 0 : 1;
    }
    if (!ordered && IsPointer(y) && x.kind() == Value::Kind::kNil) return Compare(y, x, ordered, fn);
    // From here on both sides are plain values as far as pointers could be followed.
    Value a = Comparable(x), b = Comparable(y);
    using K = Value::Kind;
    auto num = [](const Value& v) { return v.kind() == K::kInt || v.kind() == K::kUint; };
    auto basic = [](const Value& v) {
      return v.kind() == K::kBool || v.kind() == K::kInt || v.kind() == K::kUint || v.kind() == K::kFloat ||
             v.kind() == K::kComplex || v.kind() == K::kString;
    };
    // Order needs basic kinds on both sides; equality a comparable first one.
    if (ordered && (!basic(a) || !basic(b))) Fail("error calling " + fn + ": invalid type for comparison");
    // Two lists or maps: Go's eq refuses their types.
    auto composite = [](const Value& v) { return v.kind() == K::kList || v.kind() == K::kMap; };
    if (!ordered && composite(a) && composite(b)) {
      if (a.kind() != b.kind())
        Fail("error calling " + fn + ": non-comparable types " + TextS(a) + ": " + TypeWord(a) + ", " + TypeWord(b) +
             ": " + b.Text());
      Fail("error calling " + fn + ": non-comparable type " + TextS(b) + ": " + TypeWord(b));
    }
    if (num(a) && num(b)) {
      if (a.kind() == K::kInt && b.kind() == K::kInt) return a.i() < b.i() ? -1 : a.i() > b.i();
      if (a.kind() == K::kUint && b.kind() == K::kUint) return a.u() < b.u() ? -1 : a.u() > b.u();
      // The sign is tested before the cast, since -1 as unsigned would be 18446744073709551615 and
      // look larger than anything.
      if (a.kind() == K::kInt) return a.i() < 0 || static_cast<uint64_t>(a.i()) < b.u() ? -1 : static_cast<uint64_t>(a.i()) > b.u();
      // The mirrored case: the left side is unsigned here, so it is greater than any negative
      // right side.
      return b.i() < 0 || a.u() > static_cast<uint64_t>(b.i()) ? 1 : a.u() < static_cast<uint64_t>(b.i()) ? -1 : 0;
    }
    if (a.kind() != b.kind()) {
      // For equality, no value on one side is just different and not an error. Other mixed kinds
      // are: {{eq 1 1.0}} compares an integer with a float and fails.
      if (!ordered && (a.kind() == K::kNil || b.kind() == K::kNil)) return a.kind() == b.kind() ? 0 : 1;
      Fail("error calling " + fn + ": incompatible types for comparison");
    }
    switch (a.kind()) {
      case K::kBool:
        if (ordered) Fail("error calling " + fn + ": invalid type for comparison");
        return a.b() == b.b() ? 0 : 1;
      case K::kFloat: return a.f() < b.f() ? -1 : a.f() > b.f();
      case K::kComplex:
        if (ordered) Fail("error calling " + fn + ": invalid type for comparison");
        return a.f() == b.f() && a.imag() == b.imag() ? 0 : 1;
      // Texts are ordered byte by byte, without regard to any language's rules.
      case K::kString: return a.s() < b.s() ? -1 : a.s() > b.s();
      case K::kNil: return 0;
      // Typed values that did not reduce to a scalar, such as two records, end here.
      default: Fail("error calling " + fn + ": non-comparable type");
    }
  }

  static record::FmtArg ToFmt(const Value& in) {
    Value v = in.Indirect();
    switch (v.kind()) {
      case Value::Kind::kBool: return record::FmtArg(v.b());
      case Value::Kind::kInt: return record::FmtArg(static_cast<long long>(v.i()));
      case Value::Kind::kUint: {
        record::FmtArg a(static_cast<unsigned long long>(v.u()));
        if (v.is_byte()) a.type_name = "uint8";
        return a;
      }
      case Value::Kind::kFloat: {
        record::FmtArg a(v.f());
        if (v.is_float32()) a.type_name = "float32";
        return a;
      }
      case Value::Kind::kComplex: return record::FmtArg::Complex(v.f(), v.imag());
      case Value::Kind::kString: return record::FmtArg(v.s());
      case Value::Kind::kTyped:
        if (IsNilInterface(v)) return record::FmtArg(nullptr);
        if (v.IsNilPointer()) return record::FmtArg("<nil>");
        return record::FmtArg(v.type(), v.ptr());
      case Value::Kind::kNil: return record::FmtArg(nullptr);
      case Value::Kind::kList: {
        std::vector<record::FmtArg> e;
        for (const Value& x : v.list()) e.push_back(ToFmt(x));
        return record::FmtArg::List(std::move(e));
      }
      case Value::Kind::kMap: {
        std::vector<record::FmtArg> e;
        for (const auto& [k, x] : v.map()) {
          // The formatter takes a map as one flat list in which each key is followed by its value.
          e.emplace_back(k);
          e.push_back(ToFmt(x));
        }
        return record::FmtArg::Map(std::move(e));
      }
      default: return record::FmtArg(v.Text());
    }
  }

  // fmt's %s of a value: texts as they are, other scalars as %!s(type=v).
  static std::string TextS(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::kNil: return "<nil>";
      case Value::Kind::kString: return v.s();
      case Value::Kind::kList: {
        std::string s = "[";
        for (size_t i = 0; i < v.list().size(); ++i) s += (i ? " " : "") + TextS(v.list()[i]);
        return s + "]";
      }
      case Value::Kind::kMap: {
        std::string s = "map[";
        bool first = true;
        for (const auto& [k, e] : v.map()) {
          s += (first ? "" : " ") + k + ":" + TextS(e);
          first = false;
        }
        return s + "]";
      }
      default:
        if (IsNilInterface(v)) return "<nil>";
        // The integer 3 comes out as "%!s(int=3)", fmt's form for a verb that does not suit the
        // type.
        return "%!s(" + TypeWord(v) + "=" + v.Text() + ")";
    }
  }

  static std::string Sprint(const std::vector<Value>& args, bool ln) {
    std::string s;
    for (size_t i = 0; i < args.size(); ++i) {
      bool str = args[i].kind() == Value::Kind::kString;
      bool prev_str = i > 0 && args[i - 1].kind() == Value::Kind::kString;
      // println always separates its operands, print only when neither neighbour is a string. So
      // print of 1, 2, "a" and 3 gives "1 2a3".
      if (i > 0 && (ln || (!str && !prev_str))) s += " ";
      s += args[i].kind() == Value::Kind::kNil ? "<nil>" : args[i].Text();
    }
    return ln ? s + "\n" : s;
  }

  // Gives the Go type as error texts spell it, so a list is "[]interface {}" here where KindName
  // says "slice".
  static std::string TypeWord(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::kBool: return "bool";
      case Value::Kind::kInt: return "int";
      case Value::Kind::kUint: return v.is_byte() ? "uint8" : "uint";
      case Value::Kind::kFloat: return v.is_float32() ? "float32" : "float64";
      case Value::Kind::kComplex: return "complex128";
      case Value::Kind::kString: return "string";
      case Value::Kind::kTyped: return v.type()->go_name;
      case Value::Kind::kList: return "[]interface {}";
      case Value::Kind::kMap: return "map[string]interface {}";
      default: return "<nil>";
    }
  }

  // template.HTMLEscapeString.
  static std::string HtmlEscape(const std::string& s) {
    std::string out;
    // Each source character is looked at once, so the '&' of an entity that was just added is not
    // escaped again.
    for (char c : s) {
      switch (c) {
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\0': out += "\uFFFD"; break;
        default: out.push_back(c);
      }
    }
    return out;
  }

  // template.JSEscapeString.
  static std::string JsEscape(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = s[i];
      if (c < 0x80) {
        switch (c) {
          case '\\': out += "\\\\"; break;
          case '\'': out += "\\'"; break;
          case '"': out += "\\\""; break;
          case '<': out += "\\u003C"; break;
          case '>': out += "\\u003E"; break;
          case '&': out += "\\u0026"; break;
          case '=': out += "\\u003D"; break;
          default:
            if (c < ' ') {
              out += "\\u00";
              out.push_back(kHex[c >> 4]);
              out.push_back(kHex[c & 15]);
            } else {
              out.push_back(c);
            }
        }
        ++i;
        continue;
      }
      uint32_t r;
      size_t n = record::DecodeRune(s, i, &r);
      if (n == 0) {  // U+FFFD is printable: the byte goes out as it is
        out.push_back(c);
        ++i;
        continue;
      }
      if (record::IsGoPrint(r)) {
        out.append(s, i, n);
      } else {
        std::string h;
        // The digits are taken from the low end and put in front, then padded to four places: AD
        // becomes 00AD.
        for (uint32_t x = r; x; x >>= 4) h.insert(h.begin(), kHex[x & 15]);
        while (h.size() < 4) h.insert(h.begin(), '0');
        out += "\\u" + h;
      }
      i += n;
    }
    return out;
  }

  // The builtin slice: x[i], x[i:j], x[i:j:k] of texts and lists.
  Value Slice(const std::vector<Value>& a) {
    if (a.empty()) Fail("wrong number of args for slice: want at least 1 got 0");
    // Pointers are followed, so a slice behind a pointer can be cut as well.
    Value x = a[0].Indirect();
    if (x.kind() == Value::Kind::kNil || IsNilInterface(a[0])) Fail("error calling slice: slice of untyped nil");
    if (a.size() > 4) Fail("error calling slice: too many slice indexes: " + std::to_string(a.size() - 1));
    bool is_text = x.kind() == Value::Kind::kString;
    size_t cap;
    if (is_text) {
      cap = x.s().size();
    } else if (x.kind() == Value::Kind::kList) {
      cap = x.list().size();
    } else if (x.kind() == Value::Kind::kTyped &&
               (x.type()->kind == record::Kind::kSlice || x.type()->kind == record::Kind::kBytes)) {
      cap = x.type()->size(x.ptr());
    } else {
      Fail("error calling slice: can't slice item of type " + TypeWord(x));
    }
    if (is_text && a.size() == 4) Fail("error calling slice: cannot 3-index slice a string");
    std::vector<int64_t> idx;
    for (size_t k = 1; k < a.size(); ++k) {
      // Go takes the indexes as they are: one held in an interface{} (a
      // list or map element) is refused.
      if (a[k].boxed() || IsNilInterface(a[k]))
        Fail("error calling slice: cannot index slice/array with type interface {}");
      Value v = Comparable(a[k]);
      int64_t n;
      if (v.kind() == Value::Kind::kNil) Fail("error calling slice: cannot index slice/array with nil");
      if (v.kind() == Value::Kind::kInt) n = v.i();
      else if (v.kind() == Value::Kind::kUint) n = static_cast<int64_t>(v.u());  // Go's int64(u): may be negative
      else Fail("error calling slice: cannot index slice/array with type " + TypeWord(v));
      // An index equal to the length is allowed, as it marks an empty rest or the end.
      if (n < 0 || static_cast<uint64_t>(n) > cap)
        Fail("error calling slice: index out of range: " + std::to_string(n));
      idx.push_back(n);
    }
    // Missing bounds default to the whole: {{slice "hello" 1 3}} has lo 1 and hi 3 and gives "el",
    // while {{slice "hello" 1}} has hi 5 and gives "ello".
    int64_t lo = idx.size() > 0 ? idx[0] : 0;
    int64_t hi = idx.size() > 1 ? idx[1] : static_cast<int64_t>(cap);
    // Neighbouring pairs are enough to prove that all indexes rise. A third index is checked here
    // and otherwise leaves the result unchanged, since these lists have no capacity.
    for (size_t k = 1; k < idx.size(); ++k)
      if (idx[k - 1] > idx[k])
        Fail("error calling slice: invalid slice index: " + std::to_string(idx[k - 1]) + " > " +
             std::to_string(idx[k]));
    // The bounds are byte offsets, so a cut may fall inside a character of several bytes.
    if (is_text) return Value::String(x.s().substr(lo, hi - lo));
    // The result is a new list, but elements of a typed slice still point into the original
    // storage.
    std::vector<Value> out;
    for (int64_t k = lo; k < hi; ++k)
      out.push_back(x.kind() == Value::Kind::kList ? x.list()[k] : Value::Typed(x.type()->elem, x.type()->at(x.ptr(), k)));
    return Value::List(std::move(out));
  }

  // The zero value of a map's element type, for index of an absent key.
  Value Zero(const record::TypeInfo* t) {
    using record::Kind;
    switch (t->kind) {
      case Kind::kBool: return Value::Bool(false);
      case Kind::kInt: case Kind::kInt8: case Kind::kInt16: case Kind::kInt32: case Kind::kInt64:
        return Value::Int(0);
      case Kind::kUint: case Kind::kUint8: case Kind::kUint16: case Kind::kUint32: case Kind::kUint64:
        return Value::Uint(0);
      case Kind::kFloat32: case Kind::kFloat64: return Value::Float(0);
      case Kind::kString: return Value::String("");
      case Kind::kEnum: {
        // The Value keeps only a pointer, so the zero has to outlive this call.
        static const int64_t zero = 0;
        return Value::Typed(t, &zero);
      }
      case Kind::kOptional:
      case Kind::kPtr: return NilField();
      case Kind::kSlice: case Kind::kBytes: case Kind::kRaw: return Value::List({});
      case Kind::kMap: return Value::Map({});
      case Kind::kRecord:
        if (t->record->create && t->record->destroy) {
          auto d = t->record->destroy;
          std::shared_ptr<void> p(t->record->create(), [d](void* x) { d(x); });
          // The Value does not own the record. Keeping it here lets it live until the run is over,
          // which is long enough because the output is written during the run.
          owned_.push_back(p);
          return Value::Typed(t, p.get());
        }
        return Value();
      default: return Value();
    }
  }

  // Works in a fixed order: and and or first, then the argument counts, then the evaluation of all
  // arguments, the builtins and at last the function map. The piped value counts as the last
  // argument throughout.
  Value Call(std::string_view fn, const Cmd& c, const Value& dot, const std::optional<Value>& final) {
    if (fn == "and" || fn == "or") {
      if (c.args.size() < 2 && !final) Fail("wrong number of args for " + fn + ": want at least 1 got 0");
      Value v;
      size_t n = c.args.size() - 1 + (final ? 1 : 0);
      for (size_t i = 0; i < n; ++i) {
        // One argument at a time, so what follows the deciding one is not evaluated and cannot
        // fail. This is why the two are handled before Args is called.
        v = i + 1 < c.args.size() ? EvalArg(c.args[i + 1], dot) : *final;
        // and stops at the first false value, or at the first true one, and that value itself is
        // the result: {{or 0 "" 3}} gives 3. If none decides, the last one is returned.
        if ((fn == "and") != v.Truth()) return v;
      }
      return v;
    }
    // The count is checked before the arguments are evaluated, and what
    // fails after that fails at the command.
    {
      size_t given = c.args.size() - 1, n = given + (final ? 1 : 0);
      int fixed = fn == "not" || fn == "len" ? 1 : fn == "ne" || fn == "lt" || fn == "le" || fn == "gt" || fn == "ge" ? 2 : 0;
      bool at_least_one = fn == "index" || fn == "slice" || fn == "eq" || fn == "printf" || fn == "call";
      if (fixed && n != static_cast<size_t>(fixed))
        Fail("wrong number of args for " + fn + ": want " + std::to_string(fixed) + " got " + std::to_string(n));
      if (at_least_one && n < 1) Fail("wrong number of args for " + fn + ": want at least 1 got " + std::to_string(given));
    }
    std::vector<Value> a = Args(c, dot, final);
    // A failing call is reported at its command; after a good one the place
    // stays at its last argument, as Go's evalCall leaves it.
    struct AtGuard {
      Exec* e;
      const Arg* arg;
      const Cmd* cmd;
      const Pipe* pipe;
      const Node* tmpl;
      ~AtGuard() { e->at_arg_ = arg, e->at_cmd_ = cmd, e->at_pipe_ = pipe, e->at_template_ = tmpl; }
    } guard{this, at_arg_, at_cmd_, at_pipe_, at_template_};
    // Set after the arguments have been evaluated, since each of them moves the place to itself.
    At(c);
    auto want = [&](size_t n) {
      if (a.size() != n)
        Fail("wrong number of args for " + fn + ": want " + std::to_string(n) + " got " + std::to_string(a.size()));
    };
    if (fn == "not") {
      want(1);
      return Value::Bool(!a[0].Truth());
    }
    if (fn == "len") {
      want(1);
      // Nil interfaces and nil pointers are turned into no value, so they reach the error cases
      // and their type's size is not asked for.
      Value v = IsNilInterface(a[0]) ? Value() : a[0].Indirect();
      if (a[0].IsNilPointer()) v = Value();
      switch (v.kind()) {
        // Counts bytes, not characters.
        case Value::Kind::kString: return Value::Int(v.s().size());
        case Value::Kind::kList: return Value::Int(v.list().size());
        case Value::Kind::kMap: return Value::Int(v.map().size());
        case Value::Kind::kTyped:
          if (v.type()->size) return Value::Int(v.type()->size(v.ptr()));
          [[fallthrough]];
        case Value::Kind::kNil:
          if (IsNilInterface(a[0]) || a[0].IsNilPointer()) Fail("error calling len: len of nil pointer");
          Fail("error calling len: reflect: call of reflect.Value.Type on zero Value");
        default: Fail("error calling len: len of type " + TypeWord(v));
      }
    }
    if (fn == "index") {
      if (a.empty()) Fail("wrong number of args for index: want at least 1 got 0");
      // Each further argument goes one level deeper: {{index .M "k" 2}} first takes the entry "k"
      // of the map and then element 2 of what it found. With no index the value itself is
      // returned.
      Value v = a[0];
      if (v.kind() == Value::Kind::kNil || IsNilInterface(v)) Fail("error calling index: index of untyped nil");
      // The position in a list or text of that length, as Go's indexArg.
      auto position = [&](const Value& key, size_t len, bool key_of_text = false) -> size_t {
        int64_t x;
        if (key.kind() == Value::Kind::kInt) x = key.i();
        else if (key.kind() == Value::Kind::kUint) x = static_cast<int64_t>(key.u());
        else if (key.kind() == Value::Kind::kNil) Fail("error calling index: cannot index slice/array with nil");
        else Fail("error calling index: cannot index slice/array with type " + TypeWord(key));
        // With a length of 3, index 4 fails here and index 3 fails below with another message; 0
        // to 2 pass.
        if (x < 0 || static_cast<uint64_t>(x) > len)
          Fail("error calling index: index out of range: " + std::to_string(x));
        // One past the end passes Go's check and fails in reflect.
        if (static_cast<uint64_t>(x) == len)
          Fail(std::string("error calling index: reflect: ") + (key_of_text ? "string" : "slice") +
               " index out of range");
        return static_cast<size_t>(x);
      };
      for (size_t k = 1; k < a.size(); ++k) {
        if (IsNilInterface(v) || v.IsNilPointer()) Fail("error calling index: index of nil pointer");
        Value d = v.Indirect();
        Value key = Comparable(a[k]);
        if (d.kind() == Value::Kind::kList) {
          v = d.list()[position(key, d.list().size())];
        } else if (d.kind() == Value::Kind::kString) {
          // A character of a text is a byte number, so {{index "abc" 0}} prints 97.
          v = Value::Byte(static_cast<uint8_t>(d.s()[position(key, d.s().size(), true)]));
        } else if (d.kind() == Value::Kind::kMap) {
          // Keys are strings; an absent one gives the element's zero value,
          // a nil interface{}.
          if (key.kind() == Value::Kind::kNil) Fail("error calling index: value is nil; should be of type string");
          if (key.kind() != Value::Kind::kString)
            Fail("error calling index: value has type " + TypeWord(key) + "; should be string");
          auto it = d.map().find(key.s());
          v = it == d.map().end() ? NilInterface() : it->second;
        } else if (d.kind() == Value::Kind::kTyped && d.type()->kind == record::Kind::kSlice) {
          v = Value::Typed(d.type()->elem, d.type()->at(d.ptr(), position(key, d.type()->size(d.ptr()))));
        } else if (d.kind() == Value::Kind::kTyped && d.type()->kind == record::Kind::kMap) {
          v = Field(d, key.Text());
          // For a typed map an absent key yields the zero of the element type. Field alone would
          // give no value, which prints differently.
          if (v.kind() == Value::Kind::kNil) v = Zero(d.type()->elem);
        } else {
          Fail("error calling index: can't index item of type " + TypeWord(d));
        }
      }
      return v;
    }
    if (fn == "eq") {
      if (a.size() < 2) Fail("error calling eq: missing argument for comparison");
      // The first argument is compared with each of the others until one matches. Later ones are
      // then not looked at, so their types cannot cause an error any more.
      for (size_t k = 1; k < a.size(); ++k)
        if (Compare(a[0], a[k], false, fn) == 0) return Value::Bool(true);
      return Value::Bool(false);
    }
    if (fn == "ne") {
      want(2);
      return Value::Bool(Compare(a[0], a[1], false, fn) != 0);
    }
    if (fn == "lt" || fn == "le" || fn == "gt" || fn == "ge") {
      want(2);
      int r = Compare(a[0], a[1], true, fn);
      bool res = fn == "lt" ? r < 0 : fn == "le" ? r <= 0 : fn == "gt" ? r > 0 : r >= 0;
      return Value::Bool(res);
    }
    if (fn == "print") return Value::String(Sprint(a, false));
    if (fn == "println") return Value::String(Sprint(a, true));
    if (fn == "printf") {
      if (a.empty()) Fail("wrong number of args for printf: want at least 1 got 0");
      // The format is a string parameter: literals of other kinds, nil and
      // values of other types are refused as Go's evalArg refuses them.
      if (c.args.size() > 1) {
        // Only a literal written directly as the first argument is judged by its form. A piped
        // format has no operand here and is covered by the value checks below.
        const Arg& f = c.args[1];
        At(f);
        if (f.type == Arg::kInt || f.type == Arg::kFloat || f.type == Arg::kBool)
          Fail("expected string; found " + ArgText(f));
        if (f.type == Arg::kNil) Fail("cannot assign nil to string");
      }
      if (a[0].kind() == Value::Kind::kNil) Fail("invalid value; expected string");
      if (a[0].Indirect().kind() != Value::Kind::kString)
        Fail("wrong type for value; expected string; got " + TypeWord(a[0]));
      At(c);
      std::vector<record::FmtArg> args;
      for (size_t k = 1; k < a.size(); ++k) args.push_back(ToFmt(a[k]));
      // Pointers to a text are accepted as the format, which is why it is unwrapped again here.
      return Value::String(record::GoSprintf(a[0].Indirect().Text(), args));
    }
    if (fn == "html" || fn == "js" || fn == "urlquery") {
      // evalArgs: one text as it stands, anything else through fmt.Sprint,
      // a missing or nil value as the text "<no value>".
      std::vector<Value> b = a;
      // Works on a copy of the arguments, so the replaced nil values are seen only by this
      // escaping.
      for (Value& v : b)
        if (v.kind() == Value::Kind::kNil || IsNilInterface(v)) v = Value::String("<no value>");
      std::string text = b.size() == 1 && b[0].Indirect().kind() == Value::Kind::kString ? b[0].Indirect().s()
                                                                                          : Sprint(b, false);
      if (fn == "html") return Value::String(HtmlEscape(text));
      if (fn == "js") return Value::String(JsEscape(text));
      return Value::String(record::QueryEscape(text));
    }
    if (fn == "slice") return Slice(a);
    if (fn == "call") {
      if (a.empty()) Fail("wrong number of args for call: want at least 1 got 0");
      if (a[0].kind() == Value::Kind::kNil) Fail("error calling call: call of nil");
      Fail("error calling call: non-function " + std::string(c.args.size() > 1 ? c.args[1].text : ".") +
           " of type " + TypeWord(a[0]));
    }
    // The map's keys are texts: the name is looked up through a reused one.
    thread_local std::string name;
    // One string per thread saves an allocation for each call. It is filled only after all
    // arguments have been evaluated, so no nested Call can change it before the lookup.
    name.assign(fn);
    auto it = funcs_.find(name);
    // The parser checked the name against the table it was given, but Execute asks for the table
    // again, and it may have changed since.
    if (it == funcs_.end()) Fail("function \"" + fn + "\" not defined");
    Value out;
    std::string err;
    // A function reports failure through its result and err. The message is then placed at this
    // command.
    if (!it->second(a, &out, &err)) Fail("error calling " + fn + ": " + err);
    return out;
  }

  std::string name_;
  const FuncMap& funcs_;
  const std::string& src_;
  const Tree& tree_;
  std::string* out_;
  std::string executing_;  // the template being run (a define's name inside one)
  int template_depth_ = 0;
  const Node* at_template_ = nullptr;
  std::vector<std::pair<std::string_view, Value>> vars_;
  std::vector<std::shared_ptr<void>> owned_;  // zero values made for index
  int line_ = 1;
  const Arg* at_arg_ = nullptr;
  const Cmd* at_cmd_ = nullptr;
  const Pipe* at_pipe_ = nullptr;
};

}  // namespace

bool Template::Execute(std::string* out, const Value& data, std::string* err) const {
  if (!parsed_ || !tree_) {
    if (err) *err = "template: " + name_ + ": \"" + name_ + "\" is an incomplete or empty template";
    return false;
  }
  // Written in place; a failed run leaves *out as it was.
  const size_t mark = out->size();
  try {
    // All state of a run lives in this object, so the template itself stays unchanged and can be
    // executed again.
    Exec e(name_, Table(), *tree_, out);
    e.Run(*tree_->root, data);
  } catch (const ExecError& e) {
    out->resize(mark);
    if (err) *err = e.msg;
    return false;
  } catch (const BreakSignal&) {
  } catch (const ContinueSignal&) {
  } catch (...) {
    // An exception of another type, such as one from a registered function, also takes the partial
    // output with it before it travels on.
    out->resize(mark);
    throw;
  }
  return true;
}

// ---- Field chains ---------------------------------------------------------------

namespace {

// Where a value comes from: a path from the data, or unknown.
struct Origin {
  // When known is false the path means nothing. Known with an empty path stands for the data
  // itself.
  bool known = false;
  std::vector<DotStep> path;
};

// Takes its own copy of the origin, so the caller's path stays as it was. It does not look at
// known; callers test that first.
Origin Extend(Origin o, std::span<const std::string_view> fields) {
  for (std::string_view f : fields) o.path.push_back({DotStep::kField, std::string(f)});
  return o;
}

// Follows the tree as Exec does, but with origins in place of values, and so enters both branches
// of each condition. It is started on the root only; a template call has its pipeline visited, but
// the named body is not entered.
class ChainWalker {
 public:
  explicit ChainWalker(const std::function<void(const FieldChain&)>& visit) : visit_(visit) {}

  void Run(const Node& root) {
    Origin data{true, {}};
    vars_.push_back({"$", data});
    Walk(root, data);
  }

 private:
  void Walk(const Node& n, const Origin& dot) {
    switch (n.type) {
      case Node::kList:
        for (const Node* c = n.first; c; c = c->next) Walk(*c, dot);
        break;
      case Node::kAction: {
        Origin v = Pipe(*n.pipe, dot, n.line);
        Declare(*n.pipe, v, Origin{});
        break;
      }
      case Node::kIf:
      case Node::kWith: {
        size_t mark = vars_.size();
        // The pipeline comes first, so the chains are reported in source order and its variable is
        // in scope for the body and the else branch.
        Origin v = Pipe(*n.pipe, dot, n.line);
        Declare(*n.pipe, v, Origin{});
        Walk(*n.body, n.type == Node::kWith ? v : dot);
        if (n.else_body) Walk(*n.else_body, dot);
        vars_.resize(mark);
        break;
      }
      case Node::kRange: {
        size_t mark = vars_.size();
        Origin v = Pipe(*n.pipe, dot, n.line);
        Origin elem = v;
        // An unknown origin stays unknown. Otherwise ".Items" becomes the path Items plus one
        // element step, and a field of dot in the body is added after that.
        if (elem.known) elem.path.push_back({DotStep::kElement, ""});
        // One variable is the element; two are the index (or key) and it.
        if (n.pipe->decls.size() == 1) vars_.push_back({n.pipe->decls[0], elem});
        if (n.pipe->decls.size() >= 2) {
          // The index or key is not part of the data's fields, so it has no origin.
          vars_.push_back({n.pipe->decls[0], Origin{}});
          vars_.push_back({n.pipe->decls[1], elem});
        }
        Walk(*n.body, elem);
        vars_.resize(mark);
        if (n.else_body) Walk(*n.else_body, dot);
        vars_.resize(mark);
        break;
      }
      case Node::kTemplate:
        // The named body's dot is the pipeline's value, of no known path.
        if (n.pipe) Pipe(*n.pipe, dot, n.line);
        break;
      default: break;
    }
  }

  // The parameter type is written with its namespace because the member function Pipe hides the
  // struct of that name inside this class.
  void Declare(const gotemplate::Pipe& p, const Origin& v, const Origin& other) {
    if (p.decls.empty()) return;
    if (p.assign) {
      // "=" rebinds: the value is no longer known for certain.
      for (const auto& d : p.decls)
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
          if (it->first == d) {
            // The assignment may stand in a branch that does not run, so after it neither the old
            // path nor the new one is certain.
            it->second = Origin{};
            break;
          }
      return;
    }
    vars_.push_back({p.decls[0], v});
    for (size_t i = 1; i < p.decls.size(); ++i) vars_.push_back({p.decls[i], other});
  }

  // Visits the pipeline's chains; the origin of its value.
  Origin Pipe(const gotemplate::Pipe& p, const Origin& dot, int line) {
    Origin result;
    for (size_t c = 0; c < p.cmds.size(); ++c) {
      const Cmd& cmd = p.cmds[c];
      // Every operand is visited, whether or not the pipeline's own origin can be told.
      for (const Arg& a : cmd.args) Operand(a, dot, line);
      // A command that is one operand passes its value on; a call does not.
      if (p.cmds.size() == 1 && cmd.args.size() == 1) result = Of(cmd.args[0], dot);
    }
    return result;
  }

  Origin Var(std::string_view name) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) return it->second;
    return Origin{};
  }

  Origin Of(const Arg& a, const Origin& dot) {
    switch (a.type) {
      case Arg::kDot: return dot;
      // Fields of an unknown dot stay unknown, even though their names can be read.
      case Arg::kField: return dot.known ? Extend(dot, a.fields) : Origin{};
      case Arg::kVar: {
        Origin v = Var(a.name);
        return v.known ? Extend(v, a.fields) : Origin{};
      }
      default: return Origin{};
    }
  }

  void Operand(const Arg& a, const Origin& dot, int line) {
    Origin base;
    switch (a.type) {
      case Arg::kField: base = dot; break;
      case Arg::kVar: base = Var(a.name); break;
      // The inner pipeline reports its own chains first. The base stays unknown, so fields after
      // the parentheses are reported without a path.
      case Arg::kPipe: Pipe(*a.pipe, dot, line); break;
      default: return;
    }
    // A bare variable or parenthesis reads no field and is not reported.
    if (a.fields.empty()) return;
    FieldChain c;
    c.known = base.known;
    if (base.known) c.base = base.path;
    c.fields.assign(a.fields.begin(), a.fields.end());
    c.text = a.type == Arg::kPipe ? "(...)" : a.text;
    c.line = line;
    visit_(c);
  }

  // Only a reference is kept, so the callback must outlive the walker. WalkFieldChains creates the
  // walker and runs it within one statement.
  const std::function<void(const FieldChain&)>& visit_;
  std::vector<std::pair<std::string_view, Origin>> vars_;
};

}  // namespace

void Template::WalkFieldChains(const std::function<void(const FieldChain&)>& visit) const {
  // Without a successful Parse there is no tree, and the callback is not called.
  if (!tree_) return;
  ChainWalker(visit).Run(*tree_->root);
}

}  // namespace gotemplate
