/*
 * Turns protobuf messages into JSON and back through reflection, with keys and enumeration forms
 * taken from the InfoOf tables. For writing, a Writer walks the fields in declaration order and
 * calls itself for nested messages. Reading takes two passes: Checker goes over the syntax of the
 * whole text, then Reader walks it again with few bounds checks of its own, so it must be given
 * checked text only. Both keep the outermost message's binding for nested ones. Enumeration errors
 * end the reading at once, while the first type mismatch is held in mismatch_ and the reading goes
 * on.
 */
#include "util/proto/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <google/protobuf/reflection.h>

#include "util/proto/info.h"
#include "util/proto/names.h"
#include "util/record/base64.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/record/utf8.h"

namespace util::proto {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using util::errors::Error;

namespace {

// ---------------------------------------------------------------- writing

void AppendInt(std::string* out, int64_t v) {
  // The longest int64 takes 20 characters with its sign, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendUint(std::string* out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

// A map entry's key as the JSON form writes it, before escaping.
std::string KeyText(const google::protobuf::Message& e, const FieldDescriptor* k) {
  // Reader::Map uses this too, to tell whether two parsed keys are the same: for an integer key,
  // "7" and "07" both come out as "7".
  const Reflection* r = e.GetReflection();
  switch (k->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(e, k));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(e, k));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(e, k));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(e, k));
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(e, k) ? "true" : "false";
    default: return r->GetString(e, k);
  }
}

// Appends one message to out_ in compact form. The options are held by reference, so they must
// outlive the Writer. After an error out_ keeps what was written before it.
class Writer {
 public:
  // The document follows the binding of its outermost message.
  Writer(const JsonOptions& o, std::string* out, tarvex::proto::Binding binding)
      : o_(o), out_(out), binding_(binding) {}

  // Here first tells whether a comma is due, so a field that is left out must be skipped before
  // its comma and key are appended.
  Error Message(const google::protobuf::Message& m) {
    const MessageInfo& mi = InfoOf(m.GetDescriptor(), binding_);
    const Reflection* r = m.GetReflection();
    out_->push_back('{');
    bool first = true;
    for (const FieldInfo& f : mi.fields) {
      const FieldDescriptor* fd = f.fd;
      if (f.oneof) {
        // The group takes the place of its first member and is written even when no member is set.
        // Later members are passed over, as Group finds the set one by itself.
        if (!f.oneof_first) continue;
        if (!first) out_->push_back(',');
        first = false;
        if (Error e = Group(m, r, mi, f)) return e;
        continue;
      }
      if (fd->is_map()) {
        if (r->FieldSize(m, fd) == 0) continue;
        if (!first) out_->push_back(',');
        first = false;
        out_->append(f.quoted_key);
        if (Error e = Map(m, r, f)) return e;
        continue;
      }
      int n = 0;
      if (fd->is_repeated()) {
        n = r->FieldSize(m, fd);
        if (n == 0) continue;
      } else {
        // HasField decides for single values: a field with explicit presence is written even when
        // set to 0, while without it a zero counts as absent.
        if (!r->HasField(m, fd)) continue;
        // Go leaves out empty byte slices even when set.
        if (fd->type() == FieldDescriptor::TYPE_BYTES) {
          std::string scratch;
          if (r->GetStringReference(m, fd, &scratch).empty()) continue;
        }
      }
      if (!first) out_->push_back(',');
      first = false;
      out_->append(f.quoted_key);
      // Comes after the presence checks, so an unset secret has no key at all. A secret list
      // becomes one masked string in place of the array.
      if (f.secret && o_.mask_secrets) {
        out_->append("\"****\"");
        continue;
      }
      if (fd->is_repeated()) {
        out_->push_back('[');
        for (int i = 0; i < n; ++i) {
          if (i) out_->push_back(',');
          if (Error e = Value(m, r, f, i)) return e;
        }
        out_->push_back(']');
      } else if (Error e = Value(m, r, f, -1)) {
        return e;
      }
    }
    out_->push_back('}');
    return Error();
  }

 private:
  // A oneof of the plain binding: null, or an object holding the set member.
  Error Group(const google::protobuf::Message& m, const Reflection* r, const MessageInfo& mi, const FieldInfo& f) {
    out_->append(f.group_key);
    const FieldDescriptor* set = r->GetOneofFieldDescriptor(m, f.oneof);
    if (!set) {
      out_->append("null");
      return Error();
    }
    // The table has one entry per field in descriptor order, so the descriptor's index finds the
    // set member's entry.
    const FieldInfo& alt = mi.fields[set->index()];
    out_->push_back('{');
    out_->append(alt.alt_key);
    if (alt.secret && o_.mask_secrets) {
      out_->append("\"****\"");
    } else if (Error e = Value(m, r, alt, -1)) {
      return e;
    }
    out_->push_back('}');
    return Error();
  }

  // A map field of the plain binding: an object in the order of the keys'
  // texts. Entries stored twice under one key (reflection can add them) are
  // written once, with the last value, as the map reads.
  Error Map(const google::protobuf::Message& m, const Reflection* r, const FieldInfo& f) {
    const FieldDescriptor* fd = f.fd;
    // A map entry is itself a message, with the key as its first field and the value as its
    // second.
    const MessageInfo& entry = InfoOf(fd->message_type(), binding_);
    std::vector<std::pair<std::string, const google::protobuf::Message*>> items;
    for (int i = 0, n = r->FieldSize(m, fd); i < n; ++i) {
      const google::protobuf::Message& e = r->GetRepeatedMessage(m, fd, i);
      items.emplace_back(KeyText(e, entry.fields[0].fd), &e);
    }
    // Stable, so entries with the same key stay in stored order and the loop below can keep the
    // last. Keys are compared as text, which puts "10" before "9".
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t kept = 0;
    // Packs the items in place; kept is the number of distinct keys so far. With a:1, a:2, b:3 the
    // second a puts its value into slot 0, then b moves from slot 2 to slot 1 and kept ends at 2.
    // The comparison with i spares an item a move onto itself.
    for (size_t i = 0; i < items.size(); ++i) {
      if (kept && items[kept - 1].first == items[i].first)
        items[kept - 1].second = items[i].second;
      else if (kept++ != i)
        items[kept - 1] = std::move(items[i]);
    }
    items.resize(kept);
    // Invalid UTF-8 is written as U+FFFD, so two keys that differ only there
    // would give one key text twice, and a reader would keep one of them.
    std::unordered_map<std::string, const std::string*> written;
    out_->push_back('{');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out_->push_back(',');
      size_t at = out_->size();
      record::AppendJsonString(out_, items[i].first);
      if (items[i].first.size() != out_->size() - at - 2) {
        auto [it, fresh] = written.emplace(out_->substr(at), &items[i].first);
        if (!fresh)
          return Error::New("json: map keys " + record::GoQuote(*it->second) + " and " +
                            record::GoQuote(items[i].first) + " are written as the same key " + it->first);
      }
      out_->push_back(':');
      // In a secret map each value is masked, while the keys are written.
      if (f.secret && o_.mask_secrets) {
        out_->append("\"****\"");
      } else if (Error e = Value(*items[i].second, items[i].second->GetReflection(), entry.fields[1], -1)) {
        return e;
      }
    }
    out_->push_back('}');
    return Error();
  }


  // Writes one value: element i of a repeated field, or the single value when i is -1. Protobuf
  // ends the program when a repeated field is read with the call for a single one or the other way
  // round, so rep picks between them in each case.
  Error Value(const google::protobuf::Message& m, const Reflection* r, const FieldInfo& f, int i) {
    const FieldDescriptor* fd = f.fd;
    bool rep = i >= 0;
    switch (fd->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        // An int32 field can stand for an enumeration, so it goes the same way as a real enum
        // field.
        int32_t v = rep ? r->GetRepeatedInt32(m, fd, i) : r->GetInt32(m, fd);
        return EnumOrInt(f, v);
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        // Read as a number, because an open enumeration can hold one that has no declared value.
        int v = rep ? r->GetRepeatedEnumValue(m, fd, i) : r->GetEnumValue(m, fd);
        return EnumOrInt(f, v);
      }
      case FieldDescriptor::CPPTYPE_INT64:
        AppendInt(out_, rep ? r->GetRepeatedInt64(m, fd, i) : r->GetInt64(m, fd));
        return Error();
      case FieldDescriptor::CPPTYPE_UINT32:
        AppendUint(out_, rep ? r->GetRepeatedUInt32(m, fd, i) : r->GetUInt32(m, fd));
        return Error();
      case FieldDescriptor::CPPTYPE_UINT64:
        AppendUint(out_, rep ? r->GetRepeatedUInt64(m, fd, i) : r->GetUInt64(m, fd));
        return Error();
      case FieldDescriptor::CPPTYPE_BOOL:
        out_->append((rep ? r->GetRepeatedBool(m, fd, i) : r->GetBool(m, fd)) ? "true" : "false");
        return Error();
      case FieldDescriptor::CPPTYPE_DOUBLE:
      case FieldDescriptor::CPPTYPE_FLOAT: {
        bool dbl = fd->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
        double v = dbl ? (rep ? r->GetRepeatedDouble(m, fd, i) : r->GetDouble(m, fd))
                       : (rep ? r->GetRepeatedFloat(m, fd, i) : r->GetFloat(m, fd));
        // JSON has no number for NaN or the infinities, so they fail the call.
        if (std::isnan(v) || std::isinf(v))
          return Error::New("json: unsupported value: " + record::FormatFloatG(v, dbl ? 64 : 32));
        // The width keeps a float's own digits: 12.3f widened to double would print as
        // 12.300000190734863 instead of 12.3.
        out_->append(record::FormatJsonFloat(v, dbl ? 64 : 32));
        return Error();
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // The reference below may point into scratch, so scratch must live as long as s.
        std::string scratch;
        const std::string& s =
            rep ? r->GetRepeatedStringReference(m, fd, i, &scratch) : r->GetStringReference(m, fd, &scratch);
        if (fd->type() == FieldDescriptor::TYPE_BYTES) {
          out_->push_back('"');
          out_->append(record::Base64Encode(s));
          out_->push_back('"');
        } else {
          record::AppendJsonString(out_, s);
        }
        return Error();
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return Message(rep ? r->GetRepeatedMessage(m, fd, i) : r->GetMessage(m, fd));
    }
    return Error();
  }

  // With writes_names a declared number becomes its quoted name. One without a name fails, unless
  // unnamed_as_number lets it fall through to plain digits. With default options, shade 7 is thus
  // written as 7 in a service document and is an error in a plain one.
  Error EnumOrInt(const FieldInfo& f, int32_t v) {
    if (f.writes_names) {
      if (const auto* ev = f.enum_desc->FindValueByNumber(v)) {
        out_->push_back('"');
        out_->append(ev->name());
        out_->push_back('"');
        return Error();
      }
      if (!o_.unnamed_as_number)
        return Error::New("Unknown " + RecordName(f.enum_desc) + " Type " + std::to_string(v));
    }
    AppendInt(out_, v);
    return Error();
  }

  const JsonOptions& o_;
  std::string* out_;
  tarvex::proto::Binding binding_;
};

// ---------------------------------------------------------------- reading

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Shows a byte as the error texts need it, in single quotes; bytes outside printable ASCII come
// out in hex, a newline as '\x0a'.
std::string Quoted(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", static_cast<unsigned char>(c));
    return buf;
  }
  return std::string("'") + c + "'";
}

// Checks the whole text first, so that a syntax error reads nothing (as
// Go's decoder does). Nesting is limited so hostile input cannot exhaust
// the stack.
class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  // Exactly one value may stand in the text, with white space around it: in {} {} the second
  // opening brace is the error.
  Error Check() {
    Ws();
    if (Error e = Value(0)) return e;
    Ws();
    if (i_ < s_.size()) return Bad("after top-level value");
    return Error();
  }

 private:
  // Bounds the recursion here and, since Reader gets only text that passed, the depth of
  // Reader::Message as well.
  static constexpr int kMaxDepth = 10000;

  Error Bad(const char* context) {
    // Running out of text gives the same error whatever was expected, so callers that can fail
    // only in that way pass an empty context.
    if (i_ >= s_.size()) return Error::New("unexpected end of JSON input");
    return Error::New("invalid character " + Quoted(s_[i_]) + " " + context);
  }
  void Ws() {
    while (i_ < s_.size() && Space(s_[i_])) ++i_;
  }
  // Steps over one value and leaves i_ just behind it. The depth is the number of objects and
  // arrays around the value, 0 at the top.
  Error Value(int depth) {
    if (depth > kMaxDepth) return Error::New("exceeded max depth");
    if (i_ >= s_.size()) return Bad("");
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      Ws();
      // An empty object must end here, because the loop below asks for a key on each round. That
      // also makes the trailing comma in {"a":1,} an error.
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return Error();
      }
      for (;;) {
        Ws();
        if (i_ >= s_.size() || s_[i_] != '"') return Bad("looking for beginning of object key string");
        if (Error e = String()) return e;
        Ws();
        if (i_ >= s_.size() || s_[i_] != ':') return Bad("after object key");
        ++i_;
        Ws();
        if (Error e = Value(depth + 1)) return e;
        Ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return Error();
        }
        return Bad("after object key:value pair");
      }
    }
    if (c == '[') {
      ++i_;
      Ws();
      // As with objects, only an empty array may close here; in [1,] the loop looks for a value
      // after the comma and finds the bracket.
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return Error();
      }
      for (;;) {
        Ws();
        if (Error e = Value(depth + 1)) return e;
        Ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return Error();
        }
        return Bad("after array element");
      }
    }
    if (c == '"') return String();
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    for (std::string_view w : {"true", "false", "null"}) {
      if (s_.substr(i_, w.size()) == w) {
        i_ += w.size();
        return Error();
      }
      // The word did not match as a whole, so the loop is bound to return, at the end of the text
      // or at the first wrong letter. For nul1 it reports the 1 and says that an l was expected.
      if (c == w[0]) {
        for (size_t k = 1; k < w.size(); ++k) {
          ++i_;
          if (i_ >= s_.size()) return Bad("");
          if (s_[i_] != w[k]) return Bad((std::string("in literal ") + std::string(w) + " (expecting " + Quoted(w[k]) + ")").c_str());
        }
      }
    }
    return Bad("looking for beginning of value");
  }
  // Starts on the opening quote. Bytes from 0x80 up pass unexamined, since Reader::String deals
  // with invalid UTF-8 when it decodes.
  Error String() {
    ++i_;
    while (i_ < s_.size()) {
      unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        return Error();
      }
      if (c < 0x20) return Bad("in string literal");
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return Bad("");
        char e = s_[i_];
        if (e == 'u') {
          // All four digits have to be there, as Reader::Hex4 takes them without looking. Whether
          // surrogates pair up is left to Reader::String.
          for (int k = 0; k < 4; ++k) {
            ++i_;
            if (i_ >= s_.size()) return Bad("");
            if (!std::isxdigit(static_cast<unsigned char>(s_[i_]))) return Bad("in \\u hexadecimal character escape");
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return Bad("in string escape code");
        }
      }
      ++i_;
    }
    return Bad("");
  }
  Error Number() {
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return Bad("");
    // A leading 0 stands alone: in 01 the number ends after the 0, and the caller reports the 1 as
    // out of place.
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    } else {
      return Bad("in numeric literal");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return Bad("");
      if (!std::isdigit(static_cast<unsigned char>(s_[i_]))) return Bad("after decimal point in numeric literal");
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return Bad("");
      if (!std::isdigit(static_cast<unsigned char>(s_[i_]))) return Bad("in exponent of numeric literal");
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    return Error();
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Encodes a code point in one to four bytes; U+20AC gives e2 82 ac. It does not look for
// surrogates, which String has joined or replaced before the call.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Reads checked text into messages.
class Reader {
 public:
  // The document follows the binding of its outermost message.
  Reader(std::string_view s, tarvex::proto::Binding binding) : s_(s), binding_(binding) {}

  // Stops at an enumeration error; keeps the first type mismatch in mismatch_.
  Error Message(google::protobuf::Message* m, const std::string& path) {
    Ws();
    if (Peek() == 'n') {  // null at the top: nothing to do
      i_ += 4;
      return Error();
    }
    // Only the outermost call can meet anything but an object, since Scalar looks for the brace
    // before it calls down.
    if (Peek() != '{') {
      Mismatch(Kind(), m->GetDescriptor(), path);
      Skip();
      return Error();
    }
    const MessageInfo& mi = InfoOf(m->GetDescriptor(), binding_);
    ++i_;
    Ws();
    if (Peek() == '}') {
      ++i_;
      return Error();
    }
    // Relies on the checked syntax: key, colon, value, then a comma or the closing brace, with
    // white space allowed between them. Fields that the text does not name keep the values they
    // had.
    for (;;) {
      Ws();
      std::string key = String();
      Ws();
      ++i_;  // ':'
      Ws();
      const FieldInfo* f = Find(mi, key);
      const google::protobuf::OneofDescriptor* group = nullptr;
      // Group keys are tried only when no ordinary field takes the key. A key that matches neither
      // is skipped without an error.
      if (!f && mi.plain) {
        auto g = mi.groups.find(Fold(key));
        if (g != mi.groups.end()) group = g->second;
      }
      if (group) {
        if (Error e = Group(m, mi, group, path)) return e;
      } else if (!f) {
        Skip();
      } else if (Error e = Field(m, mi, *f, path)) {
        return e;
      }
      Ws();
      // Takes the comma and goes on, or takes the closing brace and ends; checked text has nothing
      // else at this place.
      if (s_[i_++] == '}') return Error();
    }
  }

  // Does not stop the reading, so UnmarshalJson returns it only after the rest of the document has
  // been stored.
  Error mismatch_;

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void Ws() {
    while (i_ < s_.size() && Space(s_[i_])) ++i_;
  }

  static const FieldInfo* Find(const MessageInfo& mi, const std::string& key) {
    // The exact key wins, so two fields whose keys differ only in case can both be reached; the
    // folded table serves other spellings.
    auto it = mi.exact.find(key);
    if (it != mi.exact.end()) return it->second;
    auto jt = mi.folded.find(Fold(key));
    return jt == mi.folded.end() ? nullptr : jt->second;
  }

  // Names the value at i_ without moving past it. A number brings its text along, as in "number
  // 1.5".
  std::string Kind() const {
    switch (Peek()) {
      case '{': return "object";
      case '[': return "array";
      case '"': return "string";
      case 't':
      case 'f': return "bool";
      case 'n': return "null";
      default: return "number " + std::string(RawNumber());
    }
  }

  std::string_view RawNumber() const {
    size_t j = i_;
    while (j < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[j])) || s_[j] == '-' || s_[j] == '+' ||
                             s_[j] == '.' || s_[j] == 'e' || s_[j] == 'E'))
      ++j;
    return s_.substr(i_, j - i_);
  }

  // Gives the type name for mismatch texts. A message or enumeration gets the last part of its
  // package before its record name, so package a.b yields "b." and the name; without a package the
  // name stands alone.
  static std::string GoType(const FieldInfo& f) {
    const FieldDescriptor* fd = f.fd;
    std::string t;
    if (f.enum_desc) {
      t = f.enum_desc->file()->package();
      auto dot = t.rfind('.');
      t = (dot == std::string::npos ? t : t.substr(dot + 1));
      t = (t.empty() ? "" : t + ".") + RecordName(f.enum_desc);
    } else {
      switch (fd->type()) {
        case FieldDescriptor::TYPE_INT32: case FieldDescriptor::TYPE_SINT32: case FieldDescriptor::TYPE_SFIXED32: t = "int32"; break;
        case FieldDescriptor::TYPE_INT64: case FieldDescriptor::TYPE_SINT64: case FieldDescriptor::TYPE_SFIXED64: t = "int64"; break;
        case FieldDescriptor::TYPE_UINT32: case FieldDescriptor::TYPE_FIXED32: t = "uint32"; break;
        case FieldDescriptor::TYPE_UINT64: case FieldDescriptor::TYPE_FIXED64: t = "uint64"; break;
        case FieldDescriptor::TYPE_DOUBLE: t = "float64"; break;
        case FieldDescriptor::TYPE_FLOAT: t = "float32"; break;
        case FieldDescriptor::TYPE_BOOL: t = "bool"; break;
        case FieldDescriptor::TYPE_STRING: t = "string"; break;
        case FieldDescriptor::TYPE_BYTES: t = "[]uint8"; break;
        default: {
          const auto* md = fd->message_type();
          std::string pkg = md->file()->package();
          auto dot = pkg.rfind('.');
          pkg = dot == std::string::npos ? pkg : pkg.substr(dot + 1);
          t = (pkg.empty() ? "" : pkg + ".") + RecordName(md);
        }
      }
    }
    return t;
  }

  // Keeps the first mismatch and ignores later ones. Without f the error names the whole message;
  // with f it names the field by its path from the top, so key b inside a shows as a.b behind the
  // record name of the message that holds b. whole_list puts [] before the type, for a list field
  // that was given something other than an array.
  void Mismatch(const std::string& kind, const google::protobuf::Descriptor* d, const std::string& path,
                const FieldInfo* f = nullptr, bool whole_list = false) {
    if (mismatch_) return;
    if (!f) {
      mismatch_ = Error::New("json: cannot unmarshal " + kind + " into Go value of type " + RecordName(d));
      return;
    }
    std::string type = (whole_list ? "[]" : "") + GoType(*f);
    mismatch_ = Error::New("json: cannot unmarshal " + kind + " into Go struct field " + RecordName(d) + "." +
                           path + (path.empty() ? "" : ".") + f->json_key + " of type " + type);
  }

  // Skips one checked value.
  void Skip() {
    Ws();
    char c = Peek();
    if (c == '"') {
      String();
      return;
    }
    if (c == '{' || c == '[') {
      int depth = 0;
      // Counts brackets until the first one opened is closed. Strings go through String, so that a
      // brace inside quotes is not counted; continue jumps to the loop's test, which holds because
      // depth is at least 1 by then.
      do {
        char d = s_[i_];
        if (d == '"') {
          String();
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        ++i_;
      } while (depth > 0);
      return;
    }
    while (i_ < s_.size() && !Space(s_[i_]) && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
  }

  // Decodes the checked string at i_.
  std::string String() {
    std::string out;
    ++i_;
    for (;;) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') {
        // Plain ASCII is copied in runs. A run ends at a quote, a backslash or a byte from 0x80
        // up; the last is handled just below, the others on the next round.
        size_t j = i_;
        while (j < s_.size() && s_[j] != '"' && s_[j] != '\\' && static_cast<unsigned char>(s_[j]) < 0x80) ++j;
        out.append(s_.substr(i_, j - i_));
        i_ = j;
        if (j < s_.size() && static_cast<unsigned char>(s_[j]) >= 0x80) {
          // As Go reads: a byte that starts no valid UTF-8 sequence is U+FFFD.
          uint32_t rune;
          size_t len = record::DecodeRune(s_, i_, &rune);
          if (len == 0) {
            out.append("\xEF\xBF\xBD");
            ++i_;
          } else {
            out.append(s_.substr(i_, len));
            i_ += len;
          }
        }
        continue;
      }
      char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = Hex4();
          // A high surrogate counts only with a low one right behind it: d83d and de00 give
          // 0x10000 + (0x3d << 10) + 0x200 = U+1F600. If the next escape is no low surrogate, i_
          // goes back so that it is decoded by itself, and the first becomes U+FFFD.
          if (cp >= 0xd800 && cp < 0xdc00 && s_.substr(i_, 2) == "\\u") {
            size_t save = i_;
            i_ += 2;
            uint32_t lo = Hex4();
            if (lo >= 0xdc00 && lo < 0xe000) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            } else {
              i_ = save;
              cp = 0xfffd;
            }
          } else if (cp >= 0xd800 && cp < 0xe000) {
            // A surrogate without its partner has no valid UTF-8 form.
            cp = 0xfffd;
          }
          AppendUtf8(&out, cp);
          break;
        }
        // The quote, the backslash and the slash stand for themselves; Checker has turned away
        // other letters.
        default: out.push_back(e);
      }
    }
  }

  uint32_t Hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      // Setting bit 0x20 turns A-F into a-f, so F and f both give 15.
      v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }

  // The raw text of the checked value at i_, which is skipped.
  std::string_view Raw() {
    size_t start = i_;
    Skip();
    return s_.substr(start, i_ - start);
  }

  static std::string GoBackquote(std::string_view raw) {
    // Text holding a backquote, or a control character other than tab, cannot stand between
    // backquotes and is quoted with escapes instead.
    bool ok = raw.find('`') == std::string_view::npos;
    for (unsigned char c : raw)
      if ((c < 0x20 && c != '\t') || c == 0x7f) ok = false;
    if (ok) return "`" + std::string(raw) + "`";
    return record::GoQuote(raw);
  }

  // An enumeration value: a quoted name or any int32 number.
  Error Enum(const FieldInfo& f, int32_t* v) {
    const std::string name = RecordName(f.enum_desc);
    // A quoted value must be a declared name, so the string "1" is not taken as the number 1. An
    // unknown name is returned as an error, which ends the reading.
    if (Peek() == '"') {
      std::string s = String();
      const auto* ev = f.enum_desc->FindValueByName(s);
      if (!ev) return Error::New("unrecognized enum " + name + " value " + record::GoQuote(s));
      *v = ev->number();
      return Error();
    }
    std::string_view raw = Raw();
    if (raw == "null") {
      *v = 0;
      return Error();
    }
    // The whole text must be an int32: 1.5, true and 2147483648 are errors that end the reading.
    // The number need not be declared in the enumeration.
    int32_t n = 0;
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), n);
    if (r.ec != std::errc() || r.ptr != raw.data() + raw.size())
      return Error::New("cannot unmarshal " + GoBackquote(raw) + " into enum " + name);
    *v = n;
    return Error();
  }

  template <class T>
  bool Integer(T* v) {
    // Moves past the number whether or not it fits, so on failure the caller has nothing left to
    // skip. 1.5 and 1e2 fail because text is left over, and -1 fails for the unsigned types.
    std::string_view raw = RawNumber();
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), *v);
    i_ += raw.size();
    return r.ec == std::errc() && r.ptr == raw.data() + raw.size();
  }

  // One value of field f (element of a list when rep); null is handled by
  // the caller. Returns an error only to stop.
  Error Scalar(google::protobuf::Message* m, const google::protobuf::Descriptor* d, const FieldInfo& f,
               const std::string& path, bool rep) {
    const Reflection* r = m->GetReflection();
    const FieldDescriptor* fd = f.fd;
    char c = Peek();
    // Comes before the switch on the C++ type, because an int32 field that stands for an
    // enumeration takes names as well.
    if (f.enum_desc) {
      int32_t v = 0;
      if (Error e = Enum(f, &v)) return e;
      // Stored by number, so an open enumeration keeps one it does not declare, such as 42.
      if (fd->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
        rep ? r->AddEnumValue(m, fd, v) : r->SetEnumValue(m, fd, v);
      } else {
        rep ? r->AddInt32(m, fd, v) : r->SetInt32(m, fd, v);
      }
      return Error();
    }
    // For a value of the wrong kind: notes it, steps over it and returns no error, so the reading
    // goes on. A single field keeps the value it had, and a list gets no element for it.
    auto mismatch = [&](std::string kind) {
      Mismatch(kind, d, path, &f);
      Skip();
      return Error();
    };
    switch (fd->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        if (c != '{') return mismatch(Kind());
        // A sub-message that is already there is reused, so an object given twice for the same
        // field is merged.
        google::protobuf::Message* sub = rep ? r->AddMessage(m, fd) : r->MutableMessage(m, fd);
        return Message(sub, path + (path.empty() ? "" : ".") + f.json_key);
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        if (c != '"') return mismatch(Kind());
        std::string s = String();
        if (fd->type() == FieldDescriptor::TYPE_BYTES) {
          std::string bytes, err;
          // The string has been read by now, so there is nothing to skip; the decoder's own text
          // becomes the mismatch.
          if (!record::Base64Decode(s, &bytes, &err)) {
            if (!mismatch_) mismatch_ = Error::New(err);
            return Error();
          }
          s = std::move(bytes);
        }
        rep ? r->AddString(m, fd, std::move(s)) : r->SetString(m, fd, std::move(s));
        return Error();
      }
      case FieldDescriptor::CPPTYPE_BOOL: {
        if (c != 't' && c != 'f') return mismatch(Kind());
        bool v = c == 't';
        // Checker has seen the whole word, so its first letter is enough to know its length.
        i_ += v ? 4 : 5;
        rep ? r->AddBool(m, fd, v) : r->SetBool(m, fd, v);
        return Error();
      }
      default:
        break;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) return mismatch(Kind());
    // Taken before the number is read, because Kind looks at i_ and the reading moves it.
    std::string kind = Kind();
    switch (fd->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        int32_t v;
        if (!Integer(&v)) return (Mismatch(kind, d, path, &f), Error());
        rep ? r->AddInt32(m, fd, v) : r->SetInt32(m, fd, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64: {
        int64_t v;
        if (!Integer(&v)) return (Mismatch(kind, d, path, &f), Error());
        rep ? r->AddInt64(m, fd, v) : r->SetInt64(m, fd, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT32: {
        uint32_t v;
        if (!Integer(&v)) return (Mismatch(kind, d, path, &f), Error());
        rep ? r->AddUInt32(m, fd, v) : r->SetUInt32(m, fd, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT64: {
        uint64_t v;
        if (!Integer(&v)) return (Mismatch(kind, d, path, &f), Error());
        rep ? r->AddUInt64(m, fd, v) : r->SetUInt64(m, fd, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE:
      case FieldDescriptor::CPPTYPE_FLOAT: {
        std::string raw(RawNumber());
        i_ += raw.size();
        char* end = nullptr;
        double v = std::strtod(raw.c_str(), &end);
        bool dbl = fd->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
        // A number too large for the field is a mismatch and is not stored: 1e400 for a double, or
        // 1e39 for a float, whose largest value is about 3.4e38.
        if (std::isinf(v) || (!dbl && std::isinf(static_cast<float>(v)))) return (Mismatch(kind, d, path, &f), Error());
        if (dbl) {
          rep ? r->AddDouble(m, fd, v) : r->SetDouble(m, fd, v);
        } else {
          rep ? r->AddFloat(m, fd, static_cast<float>(v)) : r->SetFloat(m, fd, static_cast<float>(v));
        }
        break;
      }
      default:
        break;
    }
    return Error();
  }

  // Adds the zero value of a list element (JSON null in a list).
  static void AddZero(google::protobuf::Message* m, const FieldDescriptor* fd) {
    // Keeps later elements in their places: [1,null,3] reads as 1, 0, 3.
    const Reflection* r = m->GetReflection();
    switch (fd->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(m, fd, false); break;
      case FieldDescriptor::CPPTYPE_ENUM: r->AddEnumValue(m, fd, 0); break;
      case FieldDescriptor::CPPTYPE_STRING: r->AddString(m, fd, ""); break;
      case FieldDescriptor::CPPTYPE_MESSAGE: r->AddMessage(m, fd); break;
    }
  }

  // A oneof of the plain binding: null clears it; an object sets the member
  // it names (the last one read wins).
  Error Group(google::protobuf::Message* m, const MessageInfo& mi, const google::protobuf::OneofDescriptor* g,
              const std::string& path) {
    const Reflection* r = m->GetReflection();
    if (Peek() == 'n') {
      i_ += 4;
      r->ClearOneof(m, g);
      return Error();
    }
    if (Peek() != '{') {
      // Mismatch needs a field to name, and a group has only its oneof, so the text is put
      // together here under the same rule that the first one is kept.
      if (!mismatch_)
        mismatch_ = Error::New("json: cannot unmarshal " + Kind() + " into Go struct field " + mi.record_name + "." +
                               path + (path.empty() ? "" : ".") + WordRule(g->name()) + " of type " +
                               RecordName(mi.desc) + "_" + WordRule(g->name()));
      Skip();
      return Error();
    }
    ++i_;
    for (;;) {
      Ws();
      if (Peek() == '}') {
        ++i_;
        return Error();
      }
      std::string key = String();
      Ws();
      ++i_;  // ':'
      Ws();
      auto a = mi.alternatives.find(Fold(key));
      // One table serves the oneofs of the whole message, so a member found there must also belong
      // to this group. Other keys are skipped.
      if (a == mi.alternatives.end() || a->second->oneof != g) {
        Skip();
      } else if (Error e = Field(m, mi, *a->second, path)) {
        return e;
      }
      Ws();
      if (Peek() == ',') ++i_;
    }
  }

  // A map field of the plain binding, from an object.
  Error Map(google::protobuf::Message* m, const MessageInfo& mi, const FieldInfo& f, const std::string& path) {
    const Reflection* r = m->GetReflection();
    const FieldDescriptor* fd = f.fd;
    if (Peek() != '{') {
      Mismatch(Kind(), mi.desc, path, &f);
      Skip();
      return Error();
    }
    // The object replaces the whole map, while a value of another kind, turned away above, leaves
    // the old entries.
    r->ClearField(m, fd);
    const MessageInfo& entry = InfoOf(fd->message_type(), binding_);
    // A key given twice (also as another text of the same number) keeps its
    // last value, in the first one's place.
    std::unordered_map<std::string, int> seen;
    ++i_;
    for (;;) {
      Ws();
      if (Peek() == '}') {
        ++i_;
        return Error();
      }
      std::string key = String();
      Ws();
      ++i_;  // ':'
      Ws();
      // Each key gets a new entry, filled before duplicates are looked for, so the value of a
      // repeated key is not merged with the earlier one.
      google::protobuf::Message* e = r->AddMessage(m, fd);
      // A key that does not parse is noted as a mismatch, and its value is still read to keep i_
      // in step with the text.
      if (!SetKey(e, entry.fields[0].fd, key) && !mismatch_)
        mismatch_ = Error::New("json: cannot unmarshal number " + key + " into Go value of type " +
                               GoType(entry.fields[0]));
      // The entry stays, with its value at the default.
      if (Peek() == 'n') {
        i_ += 4;
      } else if (Error err = Scalar(e, entry.desc, entry.fields[1], path, false)) {
        return err;
      }
      int last = r->FieldSize(*m, fd) - 1;
      // Compares parsed keys. With "7", "07", "7" for an integer key, the second and third entries
      // also come out as "7": each is swapped into slot 0, and the entry it replaces is then the
      // last and can be removed. No other index in seen changes.
      auto [at, fresh] = seen.emplace(KeyText(*e, entry.fields[0].fd), last);
      if (!fresh) {
        r->SwapElements(m, fd, at->second, last);
        r->RemoveLast(m, fd);
      }
      Ws();
      if (Peek() == ',') ++i_;
    }
  }

  static bool SetKey(google::protobuf::Message* e, const FieldDescriptor* k, const std::string& text) {
    const Reflection* r = e->GetReflection();
    const char* b = text.data();
    const char* end = b + text.size();
    // A number key must be used up to its last character, so "7x" and an empty key both fail.
    auto whole = [&](auto res) { return res.ec == std::errc() && res.ptr == end; };
    switch (k->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: { int32_t v; if (!whole(std::from_chars(b, end, v))) return false; r->SetInt32(e, k, v); return true; }
      case FieldDescriptor::CPPTYPE_INT64: { int64_t v; if (!whole(std::from_chars(b, end, v))) return false; r->SetInt64(e, k, v); return true; }
      case FieldDescriptor::CPPTYPE_UINT32: { uint32_t v; if (!whole(std::from_chars(b, end, v))) return false; r->SetUInt32(e, k, v); return true; }
      case FieldDescriptor::CPPTYPE_UINT64: { uint64_t v; if (!whole(std::from_chars(b, end, v))) return false; r->SetUInt64(e, k, v); return true; }
      case FieldDescriptor::CPPTYPE_BOOL:
        if (text != "true" && text != "false") return false;
        r->SetBool(e, k, text == "true");
        return true;
      default: r->SetString(e, k, text); return true;
    }
  }

  Error Field(google::protobuf::Message* m, const MessageInfo& mi, const FieldInfo& f, const std::string& path) {
    const Reflection* r = m->GetReflection();
    const FieldDescriptor* fd = f.fd;
    if (Peek() == 'n') {  // null: absent (a list becomes empty)
      i_ += 4;
      r->ClearField(m, fd);
      return Error();
    }
    // Has to come before the list path, because protobuf counts a map field as repeated and it
    // would be read as an array.
    if (fd->is_map()) return Map(m, mi, f, path);
    if (!fd->is_repeated()) return Scalar(m, mi.desc, f, path, false);
    if (Peek() != '[') {
      Mismatch(Kind(), mi.desc, path, &f, true);
      Skip();
      return Error();
    }
    // A list is replaced, not added to: when the key occurs twice with [1] and then [2], only 2 is
    // left.
    r->ClearField(m, fd);
    ++i_;
    Ws();
    if (Peek() == ']') {
      ++i_;
      return Error();
    }
    for (;;) {
      Ws();
      if (Peek() == 'n') {
        i_ += 4;
        AddZero(m, fd);
      } else if (Error e = Scalar(m, mi.desc, f, path, true)) {
        return e;
      }
      Ws();
      if (s_[i_++] == ']') return Error();
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  tarvex::proto::Binding binding_;
};

}  // namespace

Error AppendJson(const google::protobuf::Message& m, std::string* out, const JsonOptions& o) {
  std::string compact;
  // Indenting needs the finished text, so it is gathered in compact and out is touched only on
  // success. Otherwise the Writer appends straight to out, and a failed call leaves the part
  // already written there.
  Writer w(o, o.indent ? &compact : out, FileBinding(m.GetDescriptor()->file()));
  if (Error e = w.Message(m)) return e;
  if (o.indent) out->append(record::IndentJson(compact));
  return Error();
}

util::errors::Result<std::string> MarshalJson(const google::protobuf::Message& m, const JsonOptions& o) {
  std::string out;
  Error e = AppendJson(m, &out, o);
  // Drops whatever was written before the error, so a caller gets either a whole document or an
  // empty string.
  if (e) return {"", e};
  return {std::move(out), Error()};
}

Error UnmarshalJson(std::string_view text, google::protobuf::Message* m, bool* stopped) {
  // Stays true after a syntax error, when m is untouched, and after an enumeration error, when m
  // may be filled in part. It becomes false once the whole text has been read, even if a type
  // mismatch is returned.
  if (stopped) *stopped = true;
  if (Error e = Checker(text).Check()) return e;
  Reader r(text, FileBinding(m->GetDescriptor()->file()));
  if (Error e = r.Message(m, "")) return e;
  if (stopped) *stopped = false;
  return r.mismatch_;
}

}  // namespace util::proto
