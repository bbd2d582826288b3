#include <cctype>
#include "util/record/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "util/record/json.h"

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

std::string GoQuote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c >= 0x80) {
      int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      bool ok = len && i + len <= s.size();
      for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(s.substr(i, len));
        i += len;
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
      }
      continue;
    }
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

namespace {

using Json = nlohmann::ordered_json;

void FormatAny(const Json& j, std::string* out) {
  switch (j.type()) {
    case Json::value_t::null: *out += "<nil>"; break;
    case Json::value_t::boolean: *out += j.get<bool>() ? "true" : "false"; break;
    case Json::value_t::string: *out += j.get<std::string>(); break;
    case Json::value_t::array: {
      *out += "[";
      bool first = true;
      for (auto& e : j) {
        if (!first) *out += " ";
        first = false;
        FormatAny(e, out);
      }
      *out += "]";
      break;
    }
    case Json::value_t::object: {
      std::map<std::string, const Json*> items;
      for (auto it = j.begin(); it != j.end(); ++it) items[it.key()] = &it.value();
      *out += "map[";
      bool first = true;
      for (auto& [k, v] : items) {
        if (!first) *out += " ";
        first = false;
        *out += k + ":";
        FormatAny(*v, out);
      }
      *out += "]";
      break;
    }
    default: *out += FormatFloatG(j.get<double>(), 64);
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
      try {
        FormatAny(Json::parse(r->json), out);
      } catch (const std::exception&) {
        *out += r->json;
      }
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
    int width = -1, prec = -1;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
      width = (width < 0 ? 0 : width) * 10 + (format[i++] - '0');
    if (i < format.size() && format[i] == '.') {
      ++i;
      prec = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
        prec = prec * 10 + (format[i++] - '0');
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
        if (verb == 'v' && plus && a.type == FmtArg::kInt && a.i >= 0) piece = "+" + piece;
        break;
      case 'q':
        if (a.type == FmtArg::kInt || a.type == FmtArg::kUint) {
          std::string ch;
          uint32_t r = static_cast<uint32_t>(a.type == FmtArg::kInt ? a.i : a.u);
          if (r < 0x80) ch = std::string(1, static_cast<char>(r));
          piece = "'" + ch + "'";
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
          char buf[512];
          std::string format = std::string("%") + (plus ? "+" : "") + "." + std::to_string(prec < 0 ? 6 : prec) +
                             (verb == 'F' ? 'f' : verb);
          std::snprintf(buf, sizeof buf, format.c_str(), f);
          piece = buf;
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
