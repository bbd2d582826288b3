/*
 * Builds URL query text from a record by following its type description instead of code written
 * for each record. The walk flattens embedded records into a list of leaves, each leaf is turned
 * into text according to its kind, and the texts gather in a map that is finally escaped and
 * joined. Unsupported kinds end the process through Fatal. The two hooks are process-wide plain
 * pointers without a lock, so they have to be set before other threads use this code.
 */
#include "util/record/query.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "util/record/json.h"
#include "util/record/text.h"

namespace record {
namespace {

FatalHandler fatal_handler = nullptr;
VerboseLogger verbose_logger = nullptr;

std::string Escape(std::string_view s, bool query) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so é becomes %C3%A9. The unsigned type keeps c >> 4 within the 16 entries of
  // kHex.
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~';
    // Path mode keeps six more characters, while '/', '?', ';' and ',' are still escaped.
    if (!query && !keep)
      keep = c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) {
      out.push_back(c);
    } else if (c == ' ' && query) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string Float64Text(double d) { return FormatFloatF(d, 64); }

// Owns neither pointer: the type description and the record must outlive the list.
struct Leaf {
  const FieldInfo* field;
  const void* value;
};

// Depth-first walk with a last-in-first-out work list; embedded records by
// value are expanded, everything else is a leaf.
std::vector<Leaf> FindFields(const RecordInfo& top, const void* rec) {
  struct Entry {
    const RecordInfo* info;
    const void* rec;
  };
  std::vector<Leaf> out;
  std::vector<Entry> work{{&top, rec}};
  while (!work.empty()) {
    Entry e = work.back();
    work.pop_back();
    for (const FieldInfo& f : e.info->fields) {
      const TypeInfo* t = f.type();
      const void* v = f.get(const_cast<void*>(e.rec));
      // Embedded records wait on the work list, so a record's own leaves come before those of its
      // embedded ones. With two embedded records, the later one is expanded first. This order
      // decides which value wins for a repeated name.
      if (f.embedded && t->kind == Kind::kRecord)
        work.push_back({t->record, v});
      else
        out.push_back({&f, v});
    }
  }
  return out;
}

// Takes the field's own type, not the result of ReflectKind, so an enum is loaded at its stored
// width and written as a number. BuildQueryParams screens kinds first and does not reach the
// default case.
std::string ScalarText(const TypeInfo& t, const void* v) {
  switch (t.kind) {
    case Kind::kBool: return *static_cast<const bool*>(v) ? "true" : "false";
    case Kind::kInt32: return std::to_string(*static_cast<const int32_t*>(v));
    case Kind::kInt64: return std::to_string(*static_cast<const int64_t*>(v));
    case Kind::kInt: return std::to_string(static_cast<const GoInt*>(v)->v);
    case Kind::kUint: return std::to_string(static_cast<const GoUint*>(v)->v);
    case Kind::kUint32: return std::to_string(*static_cast<const uint32_t*>(v));
    case Kind::kUint64: return std::to_string(*static_cast<const uint64_t*>(v));
    case Kind::kEnum: return std::to_string(LoadEnum(*t.enm, v));
    case Kind::kFloat64: return Float64Text(*static_cast<const double*>(v));
    case Kind::kString: return *static_cast<const std::string*>(v);
    default: return "";
  }
}

// Lets enums pass the kind checks as plain integers of their width, and error messages name them
// that way.
Kind ReflectKind(const TypeInfo& t) {
  if (t.kind == Kind::kEnum) return t.enm->bits == 64 ? Kind::kInt64 : Kind::kInt32;
  return t.kind;
}

}  // namespace

void SetFatalHandler(FatalHandler h) { fatal_handler = h; }
void SetVerboseLogger(VerboseLogger l) { verbose_logger = l; }

void Fatal(const std::string& message) {
  // If the handler returns, the default exit below still stops the program. _Exit runs no
  // destructors or atexit handlers, hence the explicit flush.
  if (fatal_handler) fatal_handler(message);
  std::fprintf(stderr, "panic: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(255);
}

std::string QueryEscape(std::string_view s) { return Escape(s, true); }
std::string PathEscape(std::string_view s) { return Escape(s, false); }

std::string BuildQueryParams(const RecordInfo& info, const void* rec) {
  // The map sorts the names, and each vector keeps its values in walk order.
  std::map<std::string, std::vector<std::string>> values;
  for (const Leaf& leaf : FindFields(info, rec)) {
    const FieldInfo& f = *leaf.field;
    std::string tag = f.tag ? f.tag : "";
    // The name ends at the first comma: "ids,omitempty" gives "ids". A blank name falls back to
    // go_name, and "-" leaves the field out.
    std::string name = tag.substr(0, tag.find(','));
    size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
    if (name.empty()) name = f.go_name;
    if (name == "-") continue;
    if (verbose_logger) verbose_logger(3, GoSprintf("Json tag: %s, param name: %s", {tag, name}));
    const TypeInfo& t = *f.type();
    const void* v = leaf.value;
    switch (ReflectKind(t)) {
      case Kind::kBool: case Kind::kInt32: case Kind::kInt64: case Kind::kFloat64: case Kind::kString:
        // Assignment replaces what an earlier leaf stored under this name, whereas the slice case
        // appends.
        values[name] = {ScalarText(t, v)};
        break;
      case Kind::kOptional: {
        // The element kind is checked before the value is looked at, so an unsupported optional
        // stops the program even when absent.
        switch (ReflectKind(*t.elem)) {
          case Kind::kBool: case Kind::kInt: case Kind::kInt32: case Kind::kInt64: case Kind::kUint:
          case Kind::kUint32: case Kind::kUint64: case Kind::kFloat64: case Kind::kString:
            break;
          default:
            Fatal(GoSprintf("Ptr of type %s is not supported.", {KindName(ReflectKind(*t.elem))}));
        }
        if (const void* p = t.deref(v)) values[name] = {ScalarText(*t.elem, p)};
        break;
      }
      // No break is needed because Fatal does not return.
      case Kind::kPtr: Fatal("Ptr of type struct is not supported.");
      case Kind::kSlice: {
        switch (ReflectKind(*t.elem)) {
          case Kind::kInt32: case Kind::kInt64: case Kind::kUint32: case Kind::kFloat64:
          case Kind::kString:
            break;
          default:
            Fatal(GoSprintf("Slices of type %s is not supported.", {KindName(ReflectKind(*t.elem))}));
        }
        // An empty list never touches the map, so its name does not appear in the output.
        for (size_t i = 0; i < t.size(v); ++i) values[name].push_back(ScalarText(*t.elem, t.at(v, i)));
        break;
      }
      case Kind::kBytes:
      case Kind::kRaw: Fatal("Slices of type uint8 is not supported.");
      default: Fatal(GoSprintf("Kind %s is not supported.", {KindName(t)}));
    }
  }
  std::string out;
  for (auto& [k, list] : values)
    for (auto& v : list) {
      if (!out.empty()) out.push_back('&');
      // Name and value are escaped separately, so the '=' and '&' added here stay the only
      // separators.
      out += QueryEscape(k) + "=" + QueryEscape(v);
    }
  return out;
}

}  // namespace record
