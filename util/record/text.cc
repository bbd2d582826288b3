/*
 * Writes values as text the way Go's fmt package does. FormatValue walks a value by its TypeInfo
 * and gives the %v or %+v form, masking secret fields on request. GoSprintf reads a format string
 * one directive at a time, stores flags, width and precision in a single Printer and hands the
 * argument to PrintArg, which picks the writer for its type and verb; table-typed arguments go
 * back through FormatValue. The Printer's state lasts for one directive, so it is cleared at each
 * percent sign, and a helper that switches a flag for its own use puts it back. Mistakes in a
 * format don't fail the call but appear in the result as %!... marks.
 */
#include <cctype>
#include "util/record/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/record/json_doc.h"
#include "util/record/utf8.h"

namespace record {

// Starts from the shortest digits that read back as the same number, in exponent form, and uses
// that exponent to choose the layout. 123456 has exponent 5 and stays 123456; 1234567 has exponent
// 6 and becomes 1.234567e+06.
std::string FormatFloatG(double f, int bits) {
  // A float64 outside the float32 range rounds to an infinity.
  if (bits == 32 && std::isfinite(f) && std::isinf(static_cast<float>(f))) f = static_cast<float>(f);
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // A 32-bit value must go through the float overload: 0.1f would otherwise show the digits of its
  // double, 0.10000000149011612, and not 0.1.
  auto sci = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f), std::chars_format::scientific)
                        : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  size_t e = s.find('e');
  int exp = std::stoi(s.substr(e + 1));
  if (exp < -4 || exp >= 21) return s;
  if (exp >= 6) return s;  // shortest %g switches to %e at precision 6
  // Only exponents from -4 to 5 get here, so the plain form is short and fits the buffer.
  auto fix = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f), std::chars_format::fixed)
                        : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, fix.ptr);
}

namespace {

// %v of an interface{} value held as canonical JSON (members sorted).
void FormatAny(const JsonDoc& doc, const JsonDoc::Node& top, std::string* out) {
  // One open array or object. An explicit stack of these replaces recursion, so deep nesting
  // doesn't use up the call stack. next is the child still to be written, and kNone means the
  // container can be closed.
  struct Frame {
    const JsonDoc::Node* node;
    uint32_t next;
    bool first = true;
  };
  std::vector<Frame> stack;
  auto leaf = [&](const JsonDoc::Node& n) {
    switch (n.type) {
      case JsonDoc::kNull: *out += "<nil>"; break;
      case JsonDoc::kTrue: *out += "true"; break;
      case JsonDoc::kFalse: *out += "false"; break;
      case JsonDoc::kString: *out += n.str; break;
      case JsonDoc::kNumber: {
        double d = 0;
        // The number is read as a float64 and written anew, so 1000000 in the JSON comes out as
        // 1e+06.
        ParseJsonFloat(doc.Number(n), 64, &d);
        *out += FormatFloatG(d, 64);
        break;
      }
      default: break;
    }
  };
  auto open = [&](const JsonDoc::Node& n) {
    *out += n.type == JsonDoc::kObject ? "map[" : "[";
    stack.push_back({&n, n.first});
  };
  if (top.type != JsonDoc::kArray && top.type != JsonDoc::kObject) return leaf(top);
  open(top);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == JsonDoc::kNone) {
      *out += "]";
      stack.pop_back();
      continue;
    }
    const JsonDoc::Node& c = doc.node(f.next);
    // Step to the next sibling before opening the child: open pushes onto the stack, which may
    // move its storage and leave f dangling. Nothing may use f after that call.
    f.next = c.next;
    if (!f.first) *out += " ";
    f.first = false;
    if (f.node->type == JsonDoc::kObject) {
      out->append(c.key);
      out->push_back(':');
    }
    if (c.type == JsonDoc::kArray || c.type == JsonDoc::kObject)
      open(c);
    else
      leaf(c);
  }
}

// Appends one value and calls itself for fields, elements and pointees. depth is 0 only for the
// value the caller passed in; it decides whether a pointer is marked with an ampersand. plus adds
// field names, and mask hides secret fields.
void Format(const TypeInfo& t, const void* v, bool plus, bool mask, int depth, std::string* out) {
  switch (t.kind) {
    case Kind::kBool: *out += *static_cast<const bool*>(v) ? "true" : "false"; return;
    case Kind::kInt8: *out += std::to_string(*static_cast<const int8_t*>(v)); return;
    case Kind::kInt16: *out += std::to_string(*static_cast<const int16_t*>(v)); return;
    case Kind::kInt32: *out += std::to_string(*static_cast<const int32_t*>(v)); return;
    case Kind::kInt64: *out += std::to_string(*static_cast<const int64_t*>(v)); return;
    case Kind::kInt: *out += std::to_string(static_cast<const GoInt*>(v)->v); return;
    case Kind::kUint8: *out += std::to_string(*static_cast<const uint8_t*>(v)); return;
    case Kind::kUint16: *out += std::to_string(*static_cast<const uint16_t*>(v)); return;
    case Kind::kUint32: *out += std::to_string(*static_cast<const uint32_t*>(v)); return;
    case Kind::kUint64: *out += std::to_string(*static_cast<const uint64_t*>(v)); return;
    case Kind::kUint: *out += std::to_string(static_cast<const GoUint*>(v)->v); return;
    case Kind::kFloat32: *out += FormatFloatG(*static_cast<const float*>(v), 32); return;
    case Kind::kFloat64: *out += FormatFloatG(*static_cast<const double*>(v), 64); return;
    case Kind::kString: *out += *static_cast<const std::string*>(v); return;
    case Kind::kEnum: {
      int64_t n = LoadEnum(*t.enm, v);
      // The enumeration's own text wins over the name table, and a number with no name is written
      // in decimal.
      if (t.enm->text) {
        *out += t.enm->text(n);
        return;
      }
      const std::string* name = t.enm->NameOf(n);
      *out += name ? *name : std::to_string(n);
      return;
    }
    case Kind::kRecord: {
      const RecordInfo& info = *t.record;
      // A record with its own text function is written by that alone; its field table is not
      // walked.
      if (info.text) {
        *out += info.text(v);
        return;
      }
      *out += "{";
      bool first = true;
      for (const FieldInfo& f : info.fields) {
        if (!first) *out += " ";
        first = false;
        if (plus) *out += std::string(f.go_name) + ":";
        const TypeInfo& ft = *f.type();
        const void* fv = f.get(const_cast<void*>(v));
        // An empty secret is still written as it is, so a reader can tell an unset one from a
        // masked one.
        if (mask && f.secret && !IsEmptyValue(ft, fv)) {
          *out += "****";
          continue;
        }
        Format(ft, fv, plus, mask, depth + 1, out);
      }
      *out += "}";
      return;
    }
    case Kind::kOptional:
    case Kind::kPtr: {
      const void* p = t.deref(v);
      if (!p) {
        *out += "<nil>";
        return;
      }
      // Only an outermost record pointer gets the mark: a pointer to a record prints as &{...},
      // while one held in a field prints as {...}. Optionals never get it.
      if (depth == 0 && t.kind == Kind::kPtr) *out += "&";
      Format(*t.elem, p, plus, mask, depth + 1, out);
      return;
    }
    case Kind::kSlice: {
      *out += "[";
      size_t n = t.size(v);
      for (size_t i = 0; i < n; ++i) {
        if (i) *out += " ";
        Format(*t.elem, t.at(v, i), plus, mask, depth + 1, out);
      }
      *out += "]";
      return;
    }
    case Kind::kBytes: {
      auto* b = static_cast<const Bytes*>(v);
      *out += "[";
      // Bytes are written as decimal numbers: the two bytes of "ab" give [97 98].
      for (size_t i = 0; i < b->size(); ++i) *out += (i ? " " : "") + std::to_string((*b)[i]);
      *out += "]";
      return;
    }
    case Kind::kMap: {
      // map_each takes a plain function pointer, which can't capture, so the state travels through
      // this struct. first lives here because it must last from one entry to the next.
      struct Ctx {
        std::string* out;
        const TypeInfo* elem;
        bool plus, mask;
        int depth;
        bool first = true;
      } ctx{out, t.elem, plus, mask, depth};
      *out += "map[";
      t.map_each(
          v,
          [](void* c, const std::string& k, const void* val) {
            auto* x = static_cast<Ctx*>(c);
            if (!x->first) *x->out += " ";
            x->first = false;
            *x->out += k + ":";
            Format(*x->elem, val, x->plus, x->mask, x->depth + 1, x->out);
          },
          &ctx);
      *out += "]";
      return;
    }
    case Kind::kProto:
      *out += t.is_nil(v) ? "<nil>" : t.proto->text(v);
      return;
    // Raw JSON is a byte slice in Go, so it is written as byte numbers and not as its text: the
    // JSON 1 gives [49], and nil gives []. The cast to unsigned char keeps bytes above 127 from
    // turning negative where char is signed.
    case Kind::kRaw: {
      auto* r = static_cast<const Raw*>(v);
      *out += "[";
      for (size_t i = 0; i < r->json.size(); ++i)
        *out += (i ? " " : "") + std::to_string(static_cast<unsigned char>(r->json[i]));
      *out += "]";
      return;
    }
    case Kind::kAny: {
      auto* r = static_cast<const Raw*>(v);
      if (r->IsNil()) {
        *out += "<nil>";
        return;
      }
      JsonDoc doc;
      // Text that doesn't parse is written unchanged.
      if (doc.Parse(r->json, nullptr))
        FormatAny(doc, doc.root(), out);
      else
        *out += r->json;
      return;
    }
  }
}

}  // namespace

std::string FormatValue(const TypeInfo& t, const void* v, bool plus, bool mask_secrets) {
  std::string out;
  Format(t, v, plus, mask_secrets, 0, &out);
  return out;
}

namespace {

// utf8.RuneCountInString: an invalid byte counts as one rune.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    uint32_t r;
    size_t w = DecodeRune(s, i, &r);
    // A width of 0 marks a byte that doesn't decode. It must still move i by one, or the loop
    // would never end.
    i += w ? w : 1;
  }
  return n;
}

// Index 16 holds the letter of the 0x or 0X prefix, so a digit table also fixes the case of its
// prefix.
const char kLowerDigits[] = "0123456789abcdefx";
const char kUpperDigits[] = "0123456789ABCDEFX";

// fmt's printer state for one verb: its flags, width and precision, and the
// writes of fmt/format.go.
struct Printer {
  std::string* out;
  bool plus = false, minus = false, zero = false, space = false, sharp = false;
  // GoSprintf moves plus and sharp here for the verb v. The number writers look at plus and sharp,
  // so %+v doesn't put a sign on them.
  bool plus_v = false, sharp_v = false;
  // Presence is kept apart from the number because a precision of 0 differs from none: %.0s writes
  // nothing, %s the whole text.
  bool wid_present = false, prec_present = false;
  int wid = 0, prec = 0;

  void ClearFlags() {
    plus = minus = zero = space = sharp = plus_v = sharp_v = wid_present = prec_present = false;
    wid = prec = 0;
  }

  // A zero or negative count writes nothing, so callers may pass width minus length without a
  // check.
  void WritePadding(int n) {
    if (n > 0) out->append(n, zero ? '0' : ' ');
  }
  void Pad(std::string_view s) {
    if (!wid_present || wid == 0) {
      out->append(s);
      return;
    }
    // Width counts runes, not bytes: a two-byte é in width 4 gets three fill characters.
    int width = wid - static_cast<int>(RuneCount(s));
    if (!minus) {
      WritePadding(width);
      out->append(s);
    } else {
      out->append(s);
      WritePadding(width);
    }
  }

  // Cuts the text to prec runes without splitting one. With prec 2 and "abc", n goes 1, 0, -1, and
  // the cut falls at index 2, leaving "ab".
  std::string Truncate(std::string_view s) const {
    if (prec_present) {
      int n = prec;
      for (size_t i = 0; i < s.size();) {
        if (--n < 0) return std::string(s.substr(0, i));
        uint32_t r;
        size_t w = DecodeRune(s, i, &r);
        i += w ? w : 1;
      }
    }
    return std::string(s);
  }

  void FmtS(std::string_view s) { Pad(Truncate(s)); }

  // Builds the number back to front: digits from the lowest up, then zeros, prefix and sign, and
  // reverses it at the end. 255 in base 16 with sharp collects "ff", then "x0", and turns into
  // 0xff.
  void FmtInteger(uint64_t u, int base, bool is_signed, char verb, const char* digits) {
    bool negative = is_signed && static_cast<int64_t>(u) < 0;
    // The negation is done unsigned, so the lowest int64 gives 2^63 without signed overflow.
    if (negative) u = 0 - u;
    int p = 0;
    if (prec_present) {
      p = prec;
      // Precision 0 with value 0 writes no digit at all, just the width in spaces.
      if (p == 0 && u == 0) {
        bool old = zero;
        zero = false;
        WritePadding(wid);
        zero = old;
        return;
      }
    } else if (zero && wid_present) {
      // Zero fill is turned into a minimum digit count, less one for a sign, so the zeros land
      // after the sign: %05d of -42 gives -0042.
      p = wid;
      if (negative || plus || space) --p;
    }
    std::string buf;
    do {
      buf.push_back(digits[u % base]);
      u /= base;
    } while (u);
    while (static_cast<int>(buf.size()) < p) buf.push_back('0');
    if (sharp) {
      // Prefixes are added reversed. Octal gets its 0 only when the number doesn't already start
      // with one.
      if (base == 2) buf += "b0";
      else if (base == 8 && buf.back() != '0') buf.push_back('0');
      else if (base == 16) buf += std::string(1, digits[16]) + "0";
    }
    if (verb == 'O') buf += "o0";
    if (negative) buf.push_back('-');
    else if (plus) buf.push_back('+');
    else if (space) buf.push_back(' ');
    std::string s(buf.rbegin(), buf.rend());
    bool old = zero;
    // Any zeros wanted are already in the digits, so the rest of the width is filled with spaces:
    // %08.3d of 7 gives five spaces and 007.
    zero = false;
    Pad(s);
    zero = old;
  }

  void FmtC(uint64_t c) {
    std::string s;
    // The range is tested on all 64 bits before the cast; 0x100000041 would otherwise be cut down
    // to 0x41 and print as A.
    AppendRune(&s, c > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(c));
    Pad(s);
  }

  void FmtQc(uint64_t c) {
    std::string ch;
    AppendRune(&ch, c > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(c));
    Pad(GoQuoteWith(ch, '\'', plus));
  }

  void FmtUnicode(uint64_t u) {
    // Four hex digits at least, more if the precision asks for them. Each digit written lowers p,
    // and what is left becomes leading zeros: 0x41 leaves 2 and gives U+0041. With sharp and a
    // printable character, the character follows in quotes.
    int p = prec_present && prec > 4 ? prec : 4;
    std::string tail;
    uint32_t r;
    if (sharp && u <= 0x10FFFF && IsGoPrint(static_cast<uint32_t>(u))) {
      r = static_cast<uint32_t>(u);
      tail = " '";
      AppendRune(&tail, r);
      tail += "'";
    }
    std::string hex;
    do {
      hex.insert(hex.begin(), kUpperDigits[u & 15]);
      u >>= 4;
      --p;
    } while (u);
    if (p > 0) hex.insert(0, p, '0');
    bool old = zero;
    zero = false;
    Pad("U+" + hex + tail);
    zero = old;
  }

  void FmtFloat(double v, int size, char verb, int p) {
    // p is the verb's default, where -1 asks for the shortest exact digits; a precision in the
    // format replaces it.
    if (prec_present) p = prec;
    std::string num = "+" + StrconvFloat(v, verb, p, size);
    // From here on num[0] is always a sign: the plus put in front goes away when the number
    // brought its own.
    if (num[1] == '-' || num[1] == '+') num.erase(0, 1);
    if (space && num[0] == '+' && !plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      bool old = zero;
      // Infinities and NaN are never filled with zeros. An infinity keeps its sign even without
      // the plus flag, while NaN shows one only with plus or space.
      zero = false;
      if (num[1] == 'N' && !space && !plus) num.erase(0, 1);
      Pad(num);
      zero = old;
      return;
    }
    if (sharp && verb != 'b') {
      // sharp keeps the decimal point and trailing zeros. digits counts the significant digits
      // still owed: %#g of 1.5 starts at 6, uses up two and adds four zeros, giving 1.50000.
      int digits = 0;
      if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = p < 0 ? 6 : p;
      std::string tail;
      bool has_point = false, nonzero = false;
      for (size_t i = 1; i < num.size(); ++i) {
        char c = num[i];
        if (c == '.') {
          has_point = true;
        } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
          // The exponent is set aside so that the zeros go in before it, and is put back at the
          // end.
          tail = num.substr(i);
          num.resize(i);
          break;
        } else {
          // Leading zeros are not significant, so counting starts at the first other digit.
          if (c != '0') nonzero = true;
          if (nonzero) --digits;
        }
      }
      if (!has_point) {
        // A bare zero counts as one digit, so %#g of 0 gives 0.00000.
        if (num.size() == 2 && num[1] == '0') --digits;
        num.push_back('.');
      }
      while (digits-- > 0) num.push_back('0');
      num += tail;
    }
    if (plus || num[0] != '+') {
      if (zero && wid_present && wid > static_cast<int>(num.size())) {
        // The sign goes out before the zeros: %+08.2f of 3.14159 is +3.14 with three zeros to
        // place and gives +0003.14.
        out->push_back(num[0]);
        WritePadding(wid - static_cast<int>(num.size()));
        out->append(num, 1);
        return;
      }
      Pad(num);
      return;
    }
    // An unwanted plus sign is dropped here, before padding, so it takes up no width.
    Pad(std::string_view(num).substr(1));
  }

  // strconv.AppendFloat(v, verb, prec, size) for the verbs fmt passes on.
  static std::string StrconvFloat(double v, char verb, int p, int size) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    if (size == 32) v = static_cast<float>(v);
    switch (verb) {
      case 'b': return FloatB(v, size);
      case 'x':
      case 'X': return FloatX(v, p, verb, size);
      case 'g':
      case 'G':
        if (p < 0) {
          std::string s = FormatFloatG(v, size);
          if (verb == 'G')
            for (char& c : s) c = c == 'e' ? 'E' : c;
          return s;
        }
        return FloatG(v, p, verb);
      default: {
        if (p < 0) {
          // Shortest digits in %e or %f form.
          char buf[512];
          auto r = std::to_chars(buf, buf + sizeof buf, v,
                                 verb == 'f' ? std::chars_format::fixed : std::chars_format::scientific);
          std::string s(buf, r.ptr);
          if (verb != 'f') return FixExponent(s, verb);
          return s;
        }
        std::string conv = std::string("%.") + std::to_string(p) + (verb == 'F' ? 'f' : verb);
        // The first call only measures. The second writes n characters, and its terminating zero
        // falls on the one the string already has.
        int n = std::snprintf(nullptr, 0, conv.c_str(), v);
        std::string s(n, '\0');
        std::snprintf(s.data(), n + 1, conv.c_str(), v);
        return s;
      }
    }
  }

  // At least two exponent digits, as strconv writes them.
  static std::string FixExponent(std::string s, char verb) {
    size_t e = s.find_first_of("eE");
    if (e == std::string::npos) return s;
    s[e] = verb == 'E' || verb == 'G' ? 'E' : 'e';
    size_t d = e + 1;
    if (s[d] != '+' && s[d] != '-') s.insert(d, "+");
    if (s.size() - (d + 1) < 2) s.insert(d + 1, "0");
    return s;
  }

  // %g with a precision: significant digits, %e when the exponent is below
  // -4 or at least the precision (the digits' count when they are fewer).
  static std::string FloatG(double v, int p, char verb) {
    if (p == 0) p = 1;
    // One digit stands before the point, so p - 1 decimals give p significant digits, already
    // rounded. The layout below only rearranges them.
    int n = std::snprintf(nullptr, 0, "%.*e", p - 1, v);
    std::string s(n, '\0');
    std::snprintf(s.data(), n + 1, "%.*e", p - 1, v);
    // The sign is read from the text and not from v, so negative zero keeps it.
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    size_t e = s.find('e');
    int exp = std::stoi(s.substr(e + 1));
    std::string digits;
    for (size_t i = 0; i < e; ++i)
      if (s[i] != '.') digits.push_back(s[i]);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (v == 0) digits = "0";
    int nd = static_cast<int>(digits.size());
    // dp is the place of the decimal point within digits. 12.5 has digits 125 and dp 2; 0.05 has
    // digit 5 and dp -1, which means one zero between the point and the 5.
    int dp = exp + 1;
    int eprec = p;
    if (eprec > nd && nd >= dp) eprec = nd;
    std::string r;
    if (exp < -4 || exp >= eprec) {
      r = digits.substr(0, 1);
      if (nd > 1) r += "." + digits.substr(1);
      char eb[16];
      std::snprintf(eb, sizeof eb, "%c%c%02d", verb == 'G' ? 'E' : 'e', exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
      r += eb;
    } else if (dp <= 0) {
      r = "0." + std::string(-dp, '0') + digits;
    } else if (dp >= nd) {
      r = digits + std::string(dp - nd, '0');
    } else {
      r = digits.substr(0, dp) + "." + digits.substr(dp);
    }
    return (neg ? "-" : "") + r;
  }

  // The float's mantissa (with its leading bit) and binary exponent as
  // strconv splits them: v = mant * 2^(exp - mantbits).
  static void Split(double v, int size, uint64_t* mant, int* exp, int* mantbits) {
    uint64_t bits;
    int expbits;
    if (size == 32) {
      float f = static_cast<float>(v);
      uint32_t b32;
      std::memcpy(&b32, &f, sizeof b32);
      bits = b32, *mantbits = 23, expbits = 8;
    } else {
      std::memcpy(&bits, &v, sizeof bits);
      *mantbits = 52, expbits = 11;
    }
    int bias = -((1 << (expbits - 1)) - 1);
    *exp = static_cast<int>(bits >> *mantbits) & ((1 << expbits) - 1);
    *mant = bits & ((uint64_t{1} << *mantbits) - 1);
    // An exponent field of 0 marks zero and subnormals: they have no implied leading bit and share
    // the scale of field 1. Other values get the leading bit added. For the double 1.0 the result
    // is mant 2^52 and exp 0.
    if (*exp == 0) ++*exp;
    else *mant |= uint64_t{1} << *mantbits;
    *exp += bias;
  }

  static std::string FloatB(double v, int size) {
    uint64_t mant;
    int exp, mantbits;
    Split(v, size, &mant, &exp, &mantbits);
    // The mantissa is written as a whole number, so the exponent drops by its bit count: 1.0 gives
    // 4503599627370496p-52.
    exp -= mantbits;
    return (std::signbit(v) ? "-" : "") + std::to_string(mant) + "p" + (exp >= 0 ? "+" : "") + std::to_string(exp);
  }

  // strconv's %x: -0x1.yyyyp±dd.
  static std::string FloatX(double v, int p, char verb, int size) {
    uint64_t mant;
    int exp, mantbits;
    bool neg = std::signbit(v);
    Split(v, size, &mant, &exp, &mantbits);
    if (mant == 0) exp = 0;
    // Puts the leading bit at bit 60, with 15 hex digits below it. The loop then shifts subnormals
    // up until they have a leading bit there too.
    mant <<= 60 - mantbits;
    while (mant != 0 && (mant & (1ull << 60)) == 0) {
      mant <<= 1;
      --exp;
    }
    // Rounds to p hex digits. From 15 digits up nothing would be cut off, so the step is skipped.
    if (p >= 0 && p < 15) {
      unsigned shift = p * 4;
      uint64_t extra = (mant << shift) & ((1ull << 60) - 1);
      mant >>= 60 - shift;
      // Half rounds to even: exactly half passes the test only when the last kept bit is 1. With p
      // 0, 1.5 is such a tie on an odd 1, so it goes up to 2.
      if ((extra | (mant & 1)) > (1ull << 59)) ++mant;
      mant <<= 60 - shift;
      // Rounding up may carry past the leading digit; halving brings it back to 1 and the exponent
      // takes the factor. 1.5 with p 0 so ends as 0x1p+01.
      if (mant & (1ull << 61)) {
        mant >>= 1;
        ++exp;
      }
    }
    const char* hex = verb == 'X' ? kUpperDigits : kLowerDigits;
    std::string s = neg ? "-" : "";
    s += '0';
    s += verb;
    s += static_cast<char>('0' + ((mant >> 60) & 1));
    // Drops the leading digit off the top, so that bits 60 to 63 hold the next hex digit on each
    // turn.
    mant <<= 4;
    if (p < 0 && mant != 0) {
      s += '.';
      for (; mant != 0; mant <<= 4) s += hex[(mant >> 60) & 15];
    } else if (p > 0) {
      s += '.';
      for (int i = 0; i < p; ++i, mant <<= 4) s += hex[(mant >> 60) & 15];
    }
    s += verb == 'X' ? 'P' : 'p';
    s += exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    std::string e = std::to_string(exp);
    if (e.size() < 2) e.insert(0, "0");
    return s + e;
  }

  void FmtSbx(std::string_view s, const char* digits) {
    int length = static_cast<int>(s.size());
    // Precision counts bytes here, not runes as in Truncate.
    if (prec_present && prec < length) length = prec;
    // The length is worked out beforehand because the output is written straight to out. Three
    // bytes with both space and sharp give 6, then 12, then 14, as in 0x61 0x62 0x63.
    int width = 2 * length;
    if (width > 0) {
      if (space) {
        if (sharp) width *= 2;
        width += length - 1;
      } else if (sharp) {
        width += 2;
      }
    } else {
      // Empty input gets no 0x prefix, only the fill.
      if (wid_present) WritePadding(wid);
      return;
    }
    if (wid_present && wid > width && !minus) WritePadding(wid - width);
    if (sharp) *out += std::string("0") + digits[16];
    for (int i = 0; i < length; ++i) {
      if (space && i > 0) {
        out->push_back(' ');
        if (sharp) *out += std::string("0") + digits[16];
      }
      unsigned char c = s[i];
      out->push_back(digits[c >> 4]);
      out->push_back(digits[c & 15]);
    }
    if (wid_present && wid > width && minus) WritePadding(wid - width);
  }

  // Whether the text can stand between backquotes as it is. Control characters other than tab, a
  // backquote, DEL, a byte order mark and invalid encoding rule it out, and so does a line break.
  static bool CanBackquote(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      uint32_t r;
      size_t w = DecodeRune(s, i, &r);
      if (w == 0) return false;
      i += w;
      if (w > 1) {
        if (r == 0xFEFF) return false;
        continue;
      }
      if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
    }
    return true;
  }

  void FmtQ(std::string_view in) {
    // The cut comes before the quoting, so precision counts runes of the text and not quotes or
    // escapes: %.2q of abc gives "ab".
    std::string s = Truncate(in);
    if (sharp && CanBackquote(s)) {
      Pad("`" + s + "`");
      return;
    }
    Pad(GoQuoteWith(s, '"', plus));
  }

  // An explicit type_name wins. For kValue the pointer belongs to the argument's TypeInfo and is
  // good only as long as that lives.
  static const char* TypeName(const FmtArg& a) {
    if (a.type_name) return a.type_name;
    switch (a.type) {
      case FmtArg::kText: return "string";
      case FmtArg::kInt: return "int";
      case FmtArg::kUint: return "uint";
      case FmtArg::kFloat: return "float64";
      case FmtArg::kComplex: return "complex128";
      case FmtArg::kBool: return "bool";
      case FmtArg::kValue: return a.t->go_name.c_str();
      case FmtArg::kNil: return "<nil>";
      case FmtArg::kList: return "[]interface {}";
      case FmtArg::kMap: return "map[string]interface {}";
    }
    return "";
  }

  void BadVerb(const FmtArg& a, char32_t verb) {
    *out += "%!";
    AppendRune(out, verb);
    *out += "(";
    if (a.type == FmtArg::kNil) {
      *out += "<nil>";
    } else {
      *out += TypeName(a);
      *out += "=";
      // Every argument type accepts v, so this call back into PrintArg can't end in BadVerb again.
      // The directive's width and flags still apply to the value.
      PrintArg(a, 'v');
    }
    *out += ")";
  }

  // Signed values arrive as their two's complement bits, and is_signed tells FmtInteger to read
  // them back as signed.
  void FmtIntegerVerb(const FmtArg& a, uint64_t v, bool is_signed, char32_t verb) {
    switch (verb) {
      case 'v':
        // Under %#v an unsigned number is written in hex with its prefix, so 255 gives 0xff; sharp
        // is switched on just for that call.
        if (sharp_v && !is_signed) {
          bool old = sharp;
          sharp = true;
          FmtInteger(v, 16, false, 'v', kLowerDigits);
          sharp = old;
        } else {
          FmtInteger(v, 10, is_signed, 'v', kLowerDigits);
        }
        break;
      case 'd': FmtInteger(v, 10, is_signed, 'd', kLowerDigits); break;
      case 'b': FmtInteger(v, 2, is_signed, 'b', kLowerDigits); break;
      case 'o':
      case 'O': FmtInteger(v, 8, is_signed, static_cast<char>(verb), kLowerDigits); break;
      case 'x': FmtInteger(v, 16, is_signed, 'x', kLowerDigits); break;
      case 'X': FmtInteger(v, 16, is_signed, 'X', kUpperDigits); break;
      case 'c': FmtC(v); break;
      case 'q': FmtQc(v); break;
      case 'U': FmtUnicode(v); break;
      default: BadVerb(a, verb);
    }
  }

  // A float64 (or a float32 of size 32) by one of the float verbs; false
  // (nothing written) for another.
  bool FloatVerb(double f, char32_t verb, int size = 64) {
    switch (verb) {
      case 'v': FmtFloat(f, size, 'g', -1); return true;
      case 'b': case 'g': case 'G': case 'x': case 'X': FmtFloat(f, size, static_cast<char>(verb), -1); return true;
      case 'f': case 'e': case 'E': FmtFloat(f, size, static_cast<char>(verb), 6); return true;
      case 'F': FmtFloat(f, size, 'f', 6); return true;
      default: return false;
    }
  }

  void PrintArg(const FmtArg& a, char32_t verb) {
    // Nil comes first since it has no value to read. It takes only T and v, and T is settled next
    // for every other type.
    if (a.type == FmtArg::kNil) {
      if (verb == 'T' || verb == 'v') Pad("<nil>");
      else BadVerb(a, verb);
      return;
    }
    if (verb == 'T') {
      FmtS(TypeName(a));
      return;
    }
    switch (a.type) {
      case FmtArg::kBool:
        if (verb == 't' || verb == 'v') Pad(a.b ? "true" : "false");
        else BadVerb(a, verb);
        break;
      case FmtArg::kInt: FmtIntegerVerb(a, static_cast<uint64_t>(a.i), true, verb); break;
      case FmtArg::kUint: FmtIntegerVerb(a, a.u, false, verb); break;
      case FmtArg::kFloat:
        // A float named "float32" keeps its own shortest digits.
        if (!FloatVerb(a.f, verb, a.type_name && std::strcmp(a.type_name, "float32") == 0 ? 32 : 64)) BadVerb(a, verb);
        break;
      // Verbs from 128 up are refused before they are narrowed to char, and verb 0 because strchr
      // would match the string's terminator.
      case FmtArg::kComplex: {
        // fmt's fmtComplex: each part by the verb, the imaginary one signed.
        if (verb >= 128 || !verb || !std::strchr("vbgGxXfFeE", static_cast<char>(verb))) {
          BadVerb(a, verb);
          break;
        }
        out->push_back('(');
        FloatVerb(a.f, verb);
        bool old_plus = plus;
        // The imaginary part always shows its sign, as it follows the real part directly: 1 and 2
        // give (1+2i). Width applies to each part separately.
        plus = true;
        FloatVerb(a.imag, verb);
        plus = old_plus;
        *out += "i)";
        break;
      }
      case FmtArg::kText:
        switch (verb) {
          case 'v':
            if (sharp_v) FmtQ(a.s);
            else FmtS(a.s);
            break;
          case 's': FmtS(a.s); break;
          case 'x': FmtSbx(a.s, kLowerDigits); break;
          case 'X': FmtSbx(a.s, kUpperDigits); break;
          case 'q': FmtQ(a.s); break;
          default: BadVerb(a, verb);
        }
        break;
      case FmtArg::kValue: {
        // The whole value becomes text first, so width and precision act on the finished text and
        // not on each field.
        std::string text = FormatValue(*a.t, a.v, plus_v);
        switch (verb) {
          case 'v':
          case 's': FmtS(text); break;
          case 'q': FmtQ(text); break;
          default: BadVerb(a, verb);
        }
        break;
      }
      case FmtArg::kNil: break;
      case FmtArg::kList:
      case FmtArg::kMap: PrintComposite(a, verb); break;
    }
  }

  // printValue of a slice or map of interface{}: the verb applies to each
  // element; a nil element is <nil> (interface {}(nil) under %#v).
  void PrintComposite(const FmtArg& a, char32_t verb) {
    // A map keeps keys and values in turn in one list, so the list must have an even length.
    // Entries are written in the order given.
    const auto& e = *a.elems;
    bool is_map = a.type == FmtArg::kMap;
    auto elem = [&](const FmtArg& x) {
      // Nil elements are handled here and not in PrintArg, which would report a bad verb for them
      // under %d. Other elements take the full directive, so %3d of 1 and 2 gives [  1   2].
      if (x.type != FmtArg::kNil) PrintArg(x, verb);
      else if (sharp_v) *out += "interface {}(nil)";
      else Pad("<nil>");
    };
    if (sharp_v) *out += TypeName(a), out->push_back('{');
    else *out += is_map ? "map[" : "[";
    size_t step = is_map ? 2 : 1;
    for (size_t i = 0; i < e.size(); i += step) {
      if (i) *out += sharp_v ? ", " : " ";
      if (is_map) {
        PrintArg(e[i], verb);
        out->push_back(':');
        elem(e[i + 1]);
      } else {
        elem(e[i]);
      }
    }
    out->push_back(sharp_v ? '}' : ']');
  }
};

// fmt's parsenum: digits at s[*i]; false (and *i at the end) past a million.
bool ParseNum(std::string_view s, size_t* i, int* num, bool* present) {
  *num = 0;
  *present = false;
  for (; *i < s.size() && s[*i] >= '0' && s[*i] <= '9'; ++*i) {
    // Tested before the multiplication, so num never exceeds 10000009 and can't overflow. Moving
    // *i to the end makes GoSprintf report a missing verb.
    if (*num > 1000000 || *num < -1000000) {
      *num = 0;
      *present = false;
      *i = s.size();
      return false;
    }
    *num = *num * 10 + (s[*i] - '0');
    *present = true;
  }
  return true;
}

}  // namespace

// Each pass of the main loop copies plain text up to the next percent sign and then reads one
// directive in fixed order: flags, argument index, width, precision, index, verb. The three
// lambdas and ParseNum move the read position forward.
std::string GoSprintf(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  Printer p{&out};
  // The next argument to use. An explicit index moves it, and later directives carry on from
  // there.
  size_t arg_num = 0;
  // Once set it stays set for the whole format, and the check for unused arguments at the end is
  // then skipped.
  bool reordered = false;
  const size_t end = format.size();
  const size_t nargs = args.size();
  bool good_arg_num = true;

  // An explicit argument index "[n]" at format[*i].
  auto arg_number = [&](size_t* i, bool* found) {
    *found = false;
    if (*i >= end || format[*i] != '[') return;
    reordered = true;
    std::string_view f = format.substr(*i);
    bool ok = false;
    int index = 0;
    // How much to skip. Without a closing bracket only the opening one is passed over; otherwise
    // everything through the closing one.
    size_t wid = 1;
    if (f.size() >= 3) {
      for (size_t k = 1; k < f.size(); ++k) {
        if (f[k] != ']') continue;
        size_t j = 1;
        int n;
        bool present;
        ParseNum(f.substr(0, k), &j, &n, &present);
        // j stops at the first character that isn't a digit, so j == k means there were only
        // digits between the brackets. [3] gives index 2 and wid 3.
        if (!present || j != k) {
          wid = k + 1;
        } else {
          index = n - 1;
          wid = k + 1;
          ok = true;
        }
        break;
      }
    }
    if (ok && index >= 0 && static_cast<size_t>(index) < nargs) {
      arg_num = index;
      *i += wid;
      *found = true;
      return;
    }
    // The directive will print BADINDEX. found is still true for a well-formed number that is out
    // of range, as the index was read.
    good_arg_num = false;
    *i += wid;
    *found = ok;
  };
  // A width or precision taken from an argument.
  auto int_from_arg = [&](int* num, bool* is_int) {
    *num = 0;
    *is_int = false;
    if (arg_num >= nargs) return;
    const FmtArg& a = args[arg_num];
    // Casting back to 64 bits shows whether the value fits: 4294967301 would turn into 5 and is
    // refused.
    if (a.type == FmtArg::kInt) {
      *num = static_cast<int>(a.i);
      *is_int = static_cast<int64_t>(*num) == a.i;
      if (!*is_int) *num = 0;
    } else if (a.type == FmtArg::kUint && a.u <= static_cast<uint64_t>(INT32_MAX)) {
      *num = static_cast<int>(a.u);
      *is_int = true;
    }
    // The argument is used up even when it is no usable number, so the verb takes the one after
    // it.
    ++arg_num;
    if (*num > 1000000 || *num < -1000000) {
      *num = 0;
      *is_int = false;
    }
  };

  for (size_t i = 0; i < end;) {
    good_arg_num = true;
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) out.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;
    p.ClearFlags();
    for (; i < end; ++i) {
      char c = format[i];
      // Zero fill applies only to the left, so minus cancels it whichever of the two flags comes
      // first.
      if (c == '#') p.sharp = true;
      else if (c == '0') p.zero = !p.minus;
      else if (c == '+') p.plus = true;
      else if (c == '-') p.minus = true, p.zero = false;
      else if (c == ' ') p.space = true;
      else break;
    }
    bool after_index;
    arg_number(&i, &after_index);
    if (i < end && format[i] == '*') {
      ++i;
      int_from_arg(&p.wid, &p.wid_present);
      if (!p.wid_present) out += "%!(BADWIDTH)";
      // A negative width from an argument means left-aligned: -5 acts as width 5 with the minus
      // flag.
      if (p.wid < 0) {
        p.wid = -p.wid;
        p.minus = true;
        p.zero = false;
      }
      after_index = false;
    } else {
      ParseNum(format, &i, &p.wid, &p.wid_present);
      // An index must stand right before a star or the verb, so a written-out width after it, as
      // in %[2]5d, makes the directive bad.
      if (after_index && p.wid_present) good_arg_num = false;
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num = false;
      arg_number(&i, &after_index);
      if (i < end && format[i] == '*') {
        ++i;
        int_from_arg(&p.prec, &p.prec_present);
        // A negative precision counts as none given and so ends in the BADPREC mark.
        if (p.prec < 0) {
          p.prec = 0;
          p.prec_present = false;
        }
        if (!p.prec_present) out += "%!(BADPREC)";
        after_index = false;
      } else {
        ParseNum(format, &i, &p.prec, &p.prec_present);
        // A point without digits means precision 0, so %.f rounds to a whole number.
        if (!p.prec_present) {
          p.prec = 0;
          p.prec_present = true;
        }
      }
    }
    // Reads the index in front of the verb, as in %5[2]d, unless one was just read and nothing has
    // used it.
    if (!after_index) arg_number(&i, &after_index);
    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }
    char32_t verb = static_cast<unsigned char>(format[i]);
    size_t size = 1;
    if (verb >= 0x80) {
      uint32_t r;
      size = DecodeRune(format, i, &r);
      // A byte that doesn't decode stands for U+FFFD and is passed over as one byte.
      verb = size ? r : 0xFFFD;
      if (!size) size = 1;
    }
    i += size;
    // Tested before the argument checks, so %% uses no argument and can't report one as missing.
    if (verb == '%') {
      out.push_back('%');
    } else if (!good_arg_num) {
      out += "%!";
      AppendRune(&out, verb);
      out += "(BADINDEX)";
    } else if (arg_num >= nargs) {
      out += "%!";
      AppendRune(&out, verb);
      out += "(MISSING)";
    } else {
      if (verb == 'v') {
        // For v these two flags choose the form of the whole value, so they move to their own
        // fields and the number writers don't see them.
        p.sharp_v = p.sharp;
        p.sharp = false;
        p.plus_v = p.plus;
        p.plus = false;
      }
      p.PrintArg(args[arg_num], verb);
      ++arg_num;
    }
  }
  if (!reordered && arg_num < nargs) {
    // Clears what the last directive left, or its width and flags would shape the leftovers too.
    // The format %d with 1 and the text a gives 1%!(EXTRA string=a).
    p.ClearFlags();
    out += "%!(EXTRA ";
    for (size_t k = arg_num; k < nargs; ++k) {
      if (k > arg_num) out += ", ";
      if (args[k].type == FmtArg::kNil) {
        out += "<nil>";
      } else {
        out += Printer::TypeName(args[k]);
        out += "=";
        p.PrintArg(args[k], 'v');
      }
    }
    out += ")";
  }
  return out;
}

}  // namespace record
