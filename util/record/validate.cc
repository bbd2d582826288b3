/*
 * Walks a value along its TypeInfo and checks it against the rules attached to its fields.
 * Validate picks the entry point by kind; for a record, Validator::Record sends each field through
 * Check and Value, which settle presence first and then hand over to Scalar, List or a nested
 * Record. A field yields at most one error, while a record gathers those of all its checked fields
 * into one composite. Errors from enumeration types start out nameless, and NameError adds the
 * path on the way up. DeepEqual serves the unique-items rule and can also be called on its own.
 */
#include "util/record/validate.h"

#include <map>
#include <memory>
#include <mutex>

#include <re2/re2.h>

#include "util/record/value_list.h"

namespace record {

namespace {

// "%s in %s <rest>", or "%s <rest>" without a location.
std::string Msg(const std::string& name, const std::string& in, const std::string& rest) {
  // With an empty name the text starts with a space, as in " in body should be one of [A B]".
  // NameError counts on that when it puts the path directly in front.
  return in.empty() ? name + " " + rest : name + " in " + in + " " + rest;
}

ValidationError Field(ErrorKind kind, int32_t code, const std::string& name, const std::string& in,
                      std::string message) {
  ValidationError e;
  e.kind = kind;
  e.code = code;
  e.name = name;
  e.in = in;
  e.message = std::move(message);
  return e;
}

}  // namespace

// Recurses without indentation, so a nested composite prints its own "validation failure list:"
// line followed by its entries. A composite without entries gives the bare message, with no colon.
std::string ValidationError::Text() const {
  if (!IsComposite() || errors.empty()) return message;
  std::string s = message + ":";
  for (const ValidationError& e : errors) s += "\n" + e.Text();
  return s;
}

ValidationError RequiredError(const std::string& name, const std::string& in) {
  return Field(ErrorKind::kRequired, kRequiredCode, name, in, Msg(name, in, "is required"));
}

ValidationError EnumError(const std::string& name, const std::string& in, const std::string& value,
                          const std::vector<std::string>& values) {
  ValidationError e = Field(ErrorKind::kEnum, kEnumCode, name, in,
                            Msg(name, in, "should be one of " + FormatValues(values)));
  e.has_value = true;
  e.value = value;
  e.values = values;
  return e;
}

ValidationError TooFewItemsError(const std::string& name, const std::string& in, int64_t min) {
  ValidationError e = Field(ErrorKind::kTooFewItems, kTooFewItemsCode, name, in,
                            Msg(name, in, "should have at least " + std::to_string(min) + " items"));
  e.bound = min;
  return e;
}

ValidationError PatternError(const std::string& name, const std::string& in, const std::string& pattern) {
  ValidationError e =
      Field(ErrorKind::kPattern, kPatternCode, name, in, Msg(name, in, "should match '" + pattern + "'"));
  e.pattern = pattern;
  return e;
}

ValidationError UniqueItemsError(const std::string& name, const std::string& in) {
  return Field(ErrorKind::kUniqueItems, kUniqueItemsCode, name, in,
               Msg(name, in, "shouldn't contain duplicates"));
}

ValidationError MinimumError(const std::string& name, const std::string& in, int64_t min) {
  ValidationError e = Field(ErrorKind::kMinimum, kMinimumCode, name, in,
                            Msg(name, in, "should be greater than or equal to " + std::to_string(min)));
  e.bound = min;
  return e;
}

ValidationError MaximumError(const std::string& name, const std::string& in, int64_t max) {
  ValidationError e = Field(ErrorKind::kMaximum, kMaximumCode, name, in,
                            Msg(name, in, "should be less than or equal to " + std::to_string(max)));
  e.bound = max;
  return e;
}

ValidationError InvalidTypeError(const std::string& name, const std::string& in, const std::string& type,
                                 const std::string& value) {
  // Only quotes and backslashes are escaped, so a"b is shown as "a\"b"; other bytes are copied as
  // they are.
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  ValidationError e = Field(ErrorKind::kInvalidType, kInvalidTypeCode, name, in,
                            Msg(name, in, "must be of type " + type + ": " + quoted));
  e.has_value = true;
  e.value = value;
  return e;
}

ValidationError ParseError(const std::string& name, const std::string& in, const std::string& value,
                           const std::string& reason) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  ValidationError e = Field(ErrorKind::kParse, kParseCode, name, in,
                            "parsing " + name + " " + in + " from " + quoted + " failed, because " + reason);
  e.has_value = true;
  e.value = value;
  return e;
}

ValidationError CompositeError(std::vector<ValidationError> errors) {
  // Kind and code keep their defaults, which already describe a composite with code 422.
  ValidationError e;
  e.message = "validation failure list";
  e.errors = std::move(errors);
  return e;
}

ValidationError NameError(ValidationError e, const std::string& path) {
  // A composite has no name to fill and a named field error keeps its own, so this can be applied
  // at each level without doubling a path.
  if (e.IsComposite() || !e.name.empty()) return e;
  e.name = path;
  e.message = path + e.message;
  return e;
}

// Compiles each pattern once per process. The cache is keyed by the pointer, not the text, so a
// pattern must stay at its address with unchanged content for the life of the process; string
// literals do. PartialMatch searches within the text, so a whole-text check needs ^ and $ in the
// pattern itself.
bool MatchesPattern(const char* pattern, const std::string& text) {
  static std::mutex mu;
  // Allocated once and not freed, so the cache stays usable while other static objects are being
  // destroyed.
  static std::map<const char*, std::unique_ptr<re2::RE2>>* cache =
      new std::map<const char*, std::unique_ptr<re2::RE2>>();
  const re2::RE2* re;
  {
    std::lock_guard<std::mutex> l(mu);
    auto& slot = (*cache)[pattern];
    if (!slot) {
      re2::RE2::Options o;
      o.set_log_errors(false);
      slot = std::make_unique<re2::RE2>(pattern, o);
    }
    // Stays valid after the lock is released: the RE2 object lives on the heap, and entries are
    // neither replaced nor erased. Matching can then run outside the lock, since a const RE2 may
    // be shared between threads.
    re = slot.get();
  }
  // A pattern that fails to compile stays in the cache and rejects every text.
  if (!re->ok()) return false;
  // RE2's $ matches only at the very end, so "abc\n" does not match ^abc$.
  return re2::RE2::PartialMatch(text, *re);
}

namespace {

constexpr const char* kBody = "body";

const std::string* StringOf(const TypeInfo& t, const void* v) {
  return t.kind == Kind::kString ? static_cast<const std::string*>(v) : nullptr;
}

// Widens integer kinds to one type, so that bounds and equality need no case per width. False
// means the kind is no integer and *out was not written; Scalar then goes on to the string rules.
bool IntOf(const TypeInfo& t, const void* v, int64_t* out) {
  switch (t.kind) {
    case Kind::kInt8: *out = *static_cast<const int8_t*>(v); return true;
    case Kind::kInt16: *out = *static_cast<const int16_t*>(v); return true;
    case Kind::kInt32: *out = *static_cast<const int32_t*>(v); return true;
    case Kind::kInt64: *out = *static_cast<const int64_t*>(v); return true;
    case Kind::kInt: *out = static_cast<const GoInt*>(v)->v; return true;
    case Kind::kUint8: *out = *static_cast<const uint8_t*>(v); return true;
    case Kind::kUint16: *out = *static_cast<const uint16_t*>(v); return true;
    case Kind::kUint32: *out = *static_cast<const uint32_t*>(v); return true;
    case Kind::kUint64: *out = static_cast<int64_t>(*static_cast<const uint64_t*>(v)); return true;
    case Kind::kUint: *out = static_cast<int64_t>(static_cast<const GoUint*>(v)->v); return true;
    default: return false;
  }
}

class Validator {
 public:
  explicit Validator(const Formats* f) : formats_(f) {}
  const Formats* formats() const { return formats_; }

  // Collects errors in a local vector, so nested calls on the same Validator do not mix their
  // entries. In a composite record the parts are validated as records of their own, and the
  // remaining fields together form the own part.
  std::optional<ValidationError> Record(const RecordInfo& info, const void* rec) {
    if (info.prepare_lists) info.prepare_lists();
    std::vector<ValidationError> entries;
    bool own_done = false;
    for (const FieldInfo& f : info.fields) {
      if (f.skip) continue;
      const void* fv = f.get(const_cast<void*>(rec));
      if (info.composite && f.part) {
        const TypeInfo& t = *f.type();
        // A part that is not a record, such as raw JSON, is passed over. A part without rules is
        // still entered; only rules with nested unset stop it.
        if (t.kind != Kind::kRecord || (f.rules && !f.rules->nested)) continue;
        // Called directly rather than through Check, so a part gets neither a key nor a required
        // check, and its composite becomes one entry.
        if (auto e = Record(*t.record, fv)) entries.push_back(std::move(*e));
        continue;
      }
      // The loop below covers all own fields at the first one. With own a, part P, own b, the
      // entries come out as a, b, P, and b is skipped when the outer loop reaches it.
      if (info.composite && own_done) continue;
      if (info.composite) {
        // The own part: its fields in order, at the place of the first one.
        own_done = true;
        for (const FieldInfo& g : info.fields)
          if (!g.part && !g.skip)
            if (auto e = Check(info, g, g.get(const_cast<void*>(rec)))) entries.push_back(std::move(*e));
        continue;
      }
      if (auto e = Check(info, f, fv)) entries.push_back(std::move(*e));
    }
    // Success is nullopt rather than an empty composite, so a composite returned from here has at
    // least one entry.
    if (entries.empty()) return std::nullopt;
    return CompositeError(std::move(entries));
  }

  // A string type with its own list: the nameless enumeration error.
  static std::optional<ValidationError> EnumType(const TypeInfo& t, const void* v) {
    // Callers must have checked that the kind is a string and that enum_list is set; neither is
    // tested here.
    const std::string& s = *static_cast<const std::string*>(v);
    if (t.enum_list->Contains(s)) return std::nullopt;
    return EnumError("", kBody, s, t.enum_list->values);
  }

 private:
  std::optional<ValidationError> Check(const RecordInfo& info, const FieldInfo& f, const void* v) {
    static const FieldRules kNone;
    const FieldRules& r = f.rules ? *f.rules : kNone;
    // A null or empty JSON name falls back to the Go name. With a prefix "p", the field "name" is
    // reported as "p.name".
    std::string key = f.json_name && *f.json_name ? f.json_name : f.go_name;
    if (info.check_prefix) key = std::string(info.check_prefix) + "." + key;
    return Value(key, *f.type(), v, r);
  }

  // Decides first whether the value is set, since an unset one can only fail the required rule.
  // What counts as unset depends on the kind: a missing target for optionals and pointers, nil for
  // lists, bytes, maps and raw JSON, and emptiness for plain values.
  std::optional<ValidationError> Value(const std::string& key, const TypeInfo& t, const void* v,
                                       const FieldRules& r) {
    switch (t.kind) {
      case Kind::kOptional: {
        const void* p = t.deref(v);
        if (!p) return Unset(key, r);
        // A set optional skips the emptiness test: "" satisfies required but must still pass the
        // pattern and the value lists.
        return Scalar(key, *t.elem, p, r);
      }
      case Kind::kPtr: {
        const void* p = t.deref(v);
        if (!p) return Unset(key, r);
        // Comes after the presence check, so a required pointer is reported when missing even if
        // its contents are not validated.
        if (!r.nested) return std::nullopt;
        if (auto e = Record(*t.elem->record, p)) return NameError(std::move(*e), key);
        return std::nullopt;
      }
      case Kind::kRecord:
        if (!r.nested) return std::nullopt;
        if (auto e = Record(*t.record, v)) return NameError(std::move(*e), key);
        return std::nullopt;
      case Kind::kSlice:
        // Only a nil list is unset. An empty one satisfies required and goes on to List, where it
        // may fail the item count.
        if (t.is_nil(v)) return Unset(key, r);
        return List(key, t, v, r);
      case Kind::kBytes:
      case Kind::kMap:
      case Kind::kRaw:
      case Kind::kAny:
        if (t.is_nil(v)) return Unset(key, r);
        return std::nullopt;
      default:
        // A plain value: empty counts as not set.
        if (IsEmptyValue(t, v)) return Unset(key, r);
        return Scalar(key, t, v, r);
    }
  }

  static std::optional<ValidationError> Unset(const std::string& key, const FieldRules& r) {
    if (r.required) return RequiredError(key, kBody);
    return std::nullopt;
  }

  // Returns the first failure only. For strings the type's own list comes before the field's
  // pattern and allowed values, so a value breaking several rules reports the type's error.
  static std::optional<ValidationError> Scalar(const std::string& key, const TypeInfo& t, const void* v,
                                               const FieldRules& r) {
    int64_t n;
    if (IntOf(t, v, &n)) {
      // The flags are needed because 0 is a usable bound. Both bounds are inclusive: with 1 to
      // 365, 0 and 366 fail.
      if (r.has_minimum && n < r.minimum) return MinimumError(key, kBody, r.minimum);
      if (r.has_maximum && n > r.maximum) return MaximumError(key, kBody, r.maximum);
      return std::nullopt;
    }
    if (const std::string* s = StringOf(t, v)) {
      if (t.enum_list) {
        if (auto e = EnumType(t, v)) return NameError(std::move(*e), key);
      }
      if (r.pattern && !MatchesPattern(r.pattern, *s)) return PatternError(key, kBody, r.pattern);
      if (r.values && !r.values->Contains(*s)) return EnumError(key, kBody, *s, r.values->values);
    }
    return std::nullopt;
  }

  // Checks the count, then duplicates, then the elements in order, and stops at the first failure.
  // A list that is too short is therefore not searched for duplicates.
  std::optional<ValidationError> List(const std::string& key, const TypeInfo& t, const void* v,
                                      const FieldRules& r) {
    size_t n = t.size(v);
    // A negative min_items means there is no lower limit.
    if (r.min_items >= 0 && static_cast<int64_t>(n) < r.min_items)
      return TooFewItemsError(key, kBody, r.min_items);
    const TypeInfo& et = *t.elem;
    // Compares each element with all earlier ones, n(n-1)/2 comparisons at worst. Absent elements
    // take part, so two nulls count as duplicates.
    if (r.unique_items) {
      for (size_t i = 1; i < n; ++i)
        for (size_t k = 0; k < i; ++k)
          if (DeepEqual(et, t.at(v, i), t.at(v, k))) return UniqueItemsError(key, kBody);
    }
    for (size_t i = 0; i < n; ++i) {
      const void* ev = t.at(v, i);
      std::string path = key + "." + std::to_string(i);
      // Follows the element through an optional or pointer, so the checks below see the type of
      // the value ev points to.
      const TypeInfo* st = &et;
      if (et.kind == Kind::kOptional || et.kind == Kind::kPtr) {
        ev = et.deref(ev);
        if (!ev) continue;  // absent elements are skipped
        st = et.elem;
      }
      if (st->kind == Kind::kRecord) {
        if (!r.nested) continue;
        // NameError returns a composite unchanged, so the index path does not appear for record
        // elements.
        if (auto e = Record(*st->record, ev)) return NameError(std::move(*e), path);
        continue;
      }
      if (const std::string* s = StringOf(*st, ev)) {
        if (st->enum_list) {
          if (auto e = EnumType(*st, ev)) return NameError(std::move(*e), path);
        }
        if (r.pattern && !MatchesPattern(r.pattern, *s)) return PatternError(path, kBody, r.pattern);
        // Elements are held against r.items, while r.values applies to a single string in Scalar.
        if (r.items && !r.items->Contains(*s)) return EnumError(path, kBody, *s, r.items->values);
      }
    }
    return std::nullopt;
  }

  const Formats* formats_;
};

}  // namespace

std::optional<ValidationError> Validate(const TypeInfo& t, const void* v, const Formats* formats) {
  if (t.kind == Kind::kRecord) return Validator(formats).Record(*t.record, v);
  if ((t.kind == Kind::kOptional || t.kind == Kind::kPtr)) {
    const void* p = t.deref(v);
    // Without a field there is no required rule, so an absent value passes.
    if (!p) return std::nullopt;
    return Validate(*t.elem, p, formats);
  }
  if (t.kind == Kind::kString && t.enum_list) return Validator::EnumType(t, v);
  if (t.kind == Kind::kSlice) {
    // A list type: the first failing element gives the result, a nameless
    // error named by its index alone; no composite of its own.
    for (size_t i = 0; i < t.size(v); ++i) {
      if (auto e = Validate(*t.elem, t.at(v, i), formats)) return NameError(std::move(*e), std::to_string(i));
    }
  }
  return std::nullopt;
}

// Both pointers must refer to values of type t; the kind alone decides how they are read.
bool DeepEqual(const TypeInfo& t, const void* a, const void* b) {
  switch (t.kind) {
    case Kind::kOptional:
    case Kind::kPtr: {
      const void* pa = t.deref(a);
      const void* pb = t.deref(b);
      // Two absent values are equal, an absent and a present one are not.
      if (!pa || !pb) return !pa && !pb;
      return DeepEqual(*t.elem, pa, pb);
    }
    case Kind::kSlice: {
      if (t.is_nil(a) != t.is_nil(b)) return false;
      size_t n = t.size(a);
      if (n != t.size(b)) return false;
      for (size_t i = 0; i < n; ++i)
        if (!DeepEqual(*t.elem, t.at(a, i), t.at(b, i))) return false;
      return true;
    }
    case Kind::kRecord:
      // Compares all fields, including those that validation skips.
      for (const FieldInfo& f : t.record->fields)
        if (!DeepEqual(*f.type(), f.get(const_cast<void*>(a)), f.get(const_cast<void*>(b)))) return false;
      return true;
    case Kind::kString: return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
    case Kind::kBool: return *static_cast<const bool*>(a) == *static_cast<const bool*>(b);
    case Kind::kRaw:
    // Compares the JSON text, so the same data with different spacing counts as different.
    case Kind::kAny: return static_cast<const Raw*>(a)->json == static_cast<const Raw*>(b)->json;
    case Kind::kEnum: return LoadEnum(*t.enm, a) == LoadEnum(*t.enm, b);
    // Ordinary floating-point equality: NaN differs from itself, and 0.0 equals -0.0.
    case Kind::kFloat32: return *static_cast<const float*>(a) == *static_cast<const float*>(b);
    case Kind::kFloat64: return *static_cast<const double*>(a) == *static_cast<const double*>(b);
    case Kind::kBytes: {
      auto* x = static_cast<const Bytes*>(a);
      auto* y = static_cast<const Bytes*>(b);
      // The nil flag is compared separately because the vector comparison sees only the contents.
      return x->IsNil() == y->IsNil() && static_cast<const std::vector<uint8_t>&>(*x) ==
                                             static_cast<const std::vector<uint8_t>&>(*y);
    }
    case Kind::kMap: return false;  // no rule compares maps
    default: {
      int64_t x, y;
      if (IntOf(t, a, &x) && IntOf(t, b, &y)) return x == y;
      return false;
    }
  }
}

}  // namespace record
