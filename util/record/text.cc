#include <cctype>
#include "util/record/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/record/json.h"
#include "util/record/json_doc.h"
#include "util/record/utf8.h"

namespace record {

std::string FormatFloatG(double f, int bits) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f), std::chars_format::scientific)
                        : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  size_t e = s.find('e');
  int exp = std::stoi(s.substr(e + 1));
  if (exp < -4 || exp >= 21) return s;
  if (exp >= 6) return s;  // shortest %g switches to %e at precision 6
  auto fix = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(f), std::chars_format::fixed)
                        : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, fix.ptr);
}

namespace {

// strconv's appendQuotedWith: s between quote characters, escaped as Go does.
std::string Quoted(std::string_view s, char quote) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(1, quote);
  for (size_t i = 0; i < s.size();) {
    uint32_t r;
    size_t n = DecodeRune(s, i, &r);
    if (n == 0) {
      unsigned char c = s[i++];
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    if (r == static_cast<uint32_t>(quote) || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (IsGoPrint(r)) {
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

}  // namespace

std::string GoQuote(std::string_view s) { return Quoted(s, '"'); }

namespace {

// %v of an interface{} value held as canonical JSON (members sorted).
void FormatAny(const JsonDoc& doc, const JsonDoc::Node& top, std::string* out) {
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
      for (size_t i = 0; i < b->size(); ++i) *out += (i ? " " : "") + std::to_string((*b)[i]);
      *out += "]";
      return;
    }
    case Kind::kMap: {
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

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first n runes of s.
std::string RunePrefix(const std::string& s, size_t n) {
  size_t i = 0, runes = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (runes == n) break;
      ++runes;
    }
    ++i;
  }
  return s.substr(0, i);
}

}  // namespace

std::string GoSprintf(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    ++i;
    bool plus = false, minus = false, zero = false, space = false, sharp = false;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '+') plus = true;
      else if (f == '-') minus = true;
      else if (f == '0') zero = true;
      else if (f == ' ') space = true;
      else if (f == '#') sharp = true;
      else break;
    }
    // Widths and precisions above a million are refused as Go refuses them:
    // a literal one ends the format ("%!(NOVERB)"), one taken from an
    // argument prints %!(BADWIDTH) / %!(BADPREC).
    constexpr int64_t kMaxNum = 1000000;
    auto parse_num = [&](int* num) -> bool {
      int64_t n = 0;
      bool any = false;
      for (; i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])); ++i) {
        if (n > kMaxNum) {
          i = format.size();
          return false;
        }
        n = n * 10 + (format[i] - '0');
        any = true;
      }
      if (any) *num = static_cast<int>(n);
      return true;
    };
    auto star_arg = [&](int* num) -> bool {
      if (next >= args.size()) return false;
      const FmtArg& a = args[next++];
      int64_t n;
      if (a.type == FmtArg::kInt) {
        n = a.i;
      } else if (a.type == FmtArg::kUint && a.u <= static_cast<uint64_t>(kMaxNum)) {
        n = static_cast<int64_t>(a.u);
      } else {
        return false;
      }
      if (n > kMaxNum || n < -kMaxNum) return false;
      *num = static_cast<int>(n);
      return true;
    };
    int width = -1, prec = -1;
    if (i < format.size() && format[i] == '*') {
      ++i;
      if (!star_arg(&width)) {
        out += "%!(BADWIDTH)";
        width = -1;
      } else if (width < 0) {
        minus = true;
        width = -width;
      }
    } else if (!parse_num(&width)) {
      width = -1;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      prec = 0;
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (!star_arg(&prec)) {
          out += "%!(BADPREC)";
          prec = -1;
        } else if (prec < 0) {
          prec = -1;
        }
      } else if (!parse_num(&prec)) {
        prec = -1;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    const FmtArg& a = args[next++];
    bool numeric = a.type == FmtArg::kInt || a.type == FmtArg::kUint || a.type == FmtArg::kFloat;
    std::string text;
    switch (a.type) {
      case FmtArg::kText: text = a.s; break;
      case FmtArg::kInt: text = std::to_string(a.i); break;
      case FmtArg::kUint: text = std::to_string(a.u); break;
      case FmtArg::kFloat: text = FormatFloatG(a.f, 64); break;
      case FmtArg::kBool: text = a.b ? "true" : "false"; break;
      case FmtArg::kValue: text = FormatValue(*a.t, a.v, plus); break;
    }
    std::string piece;
    switch (verb) {
      case 's':
      case 'v':
        piece = prec >= 0 && a.type == FmtArg::kText ? RunePrefix(text, prec) : text;
        break;
      case 'q':
        if (a.type == FmtArg::kInt || a.type == FmtArg::kUint) {
          // strconv.QuoteRune; values that are no rune quote as U+FFFD.
          uint64_t r = a.type == FmtArg::kInt ? static_cast<uint64_t>(a.i) : a.u;
          if (a.type == FmtArg::kInt && a.i < 0) r = 0xFFFD;
          std::string ch;
          AppendRune(&ch, r > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(r));
          piece = Quoted(ch, '\'');
        } else {
          piece = GoQuote(prec >= 0 ? RunePrefix(text, prec) : text);
        }
        break;
      case 'd':
        if (a.type == FmtArg::kFloat) piece = "%!d(float64=" + text + ")";
        else if (plus && a.type == FmtArg::kInt && a.i >= 0) piece = "+" + text;
        else if (space && a.type == FmtArg::kInt && a.i >= 0) piece = " " + text;
        else piece = text;
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'g': {
        double f = a.type == FmtArg::kFloat ? a.f : a.type == FmtArg::kInt ? static_cast<double>(a.i)
                                                                           : static_cast<double>(a.u);
        if (!numeric) {
          piece = std::string("%!") + verb + "(" + text + ")";
          break;
        }
        if (verb == 'g' && prec < 0) {
          piece = FormatFloatG(f, 64);
        } else {
          std::string spec = std::string("%") + (plus ? "+" : "") + "." + std::to_string(prec < 0 ? 6 : prec) +
                             (verb == 'F' ? 'f' : verb);
          int n = std::snprintf(nullptr, 0, spec.c_str(), f);
          piece.assign(n > 0 ? n : 0, '\0');
          if (n > 0) std::snprintf(piece.data(), n + 1, spec.c_str(), f);
        }
        break;
      }
      case 't': piece = text; break;
      case 'x':
      case 'X': {
        static const char kLow[] = "0123456789abcdef", kUp[] = "0123456789ABCDEF";
        const char* hex = verb == 'x' ? kLow : kUp;
        if (a.type == FmtArg::kInt || a.type == FmtArg::kUint) {
          bool neg = a.type == FmtArg::kInt && a.i < 0;
          uint64_t u = a.type == FmtArg::kInt ? (neg ? 0 - static_cast<uint64_t>(a.i) : a.i) : a.u;
          std::string digits;
          do {
            digits.insert(digits.begin(), hex[u & 15]);
            u >>= 4;
          } while (u);
          piece = (neg ? "-" : "") + std::string(sharp ? (verb == 'x' ? "0x" : "0X") : "") + digits;
        } else {
          for (unsigned char ch : text) {
            piece += hex[ch >> 4];
            piece += hex[ch & 15];
          }
        }
        break;
      }
      default: piece = std::string("%!") + verb + "(" + text + ")";
    }
    size_t len = RuneCount(piece);
    if (width >= 0 && len < static_cast<size_t>(width)) {
      size_t pad = width - len;
      if (minus) {
        piece += std::string(pad, ' ');
      } else if (zero && numeric && verb != 's' && verb != 'q') {
        size_t sign = !piece.empty() && (piece[0] == '-' || piece[0] == '+') ? 1 : 0;
        piece.insert(sign, std::string(pad, '0'));
      } else {
        piece.insert(0, std::string(pad, ' '));
      }
    }
    out += piece;
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].type == FmtArg::kText ? "string=" + args[k].s : "int=" + std::to_string(args[k].i);
    }
    out += ")";
  }
  return out;
}

}  // namespace record
