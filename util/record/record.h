// Runtime of the generated records: value types for Go-style fields (nil-able
// slices and maps, optional scalars, deep-copying record pointers, raw JSON)
// and the type/field tables the generator emits for every record and enum.
// JSON, query strings, text forms and field lookup all walk these tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace record {

// Element of a []bool (std::vector<bool> has no addressable elements).
struct BoolElem {
  bool v = false;
  BoolElem() = default;
  BoolElem(bool b) : v(b) {}
  operator bool() const { return v; }
};

template <class T>
using SliceElem = std::conditional_t<std::is_same_v<T, bool>, BoolElem, T>;

// A Go slice: empty but non-nil ("[]") differs from nil ("null").
template <class T>
class Slice : public std::vector<SliceElem<T>> {
 public:
  using std::vector<SliceElem<T>>::vector;
  Slice() = default;
  Slice(std::initializer_list<SliceElem<T>> l) : std::vector<SliceElem<T>>(l), non_nil_(true) {}
  static Slice Empty() {
    Slice s;
    s.non_nil_ = true;
    return s;
  }
  bool IsNil() const { return this->empty() && !non_nil_; }
  void SetNil() {
    this->clear();
    non_nil_ = false;
  }
  void MakeNonNil() { non_nil_ = true; }

 private:
  bool non_nil_ = false;
};

// A Go []byte.
using Bytes = Slice<uint8_t>;

// A Go map with text keys; nil differs from empty. Keys iterate sorted, as
// Go's encoder writes them.
template <class V>
class Map : public std::map<std::string, V> {
 public:
  using std::map<std::string, V>::map;
  Map() = default;
  Map(std::initializer_list<std::pair<const std::string, V>> l)
      : std::map<std::string, V>(l), non_nil_(true) {}
  bool IsNil() const { return this->empty() && !non_nil_; }
  void SetNil() {
    this->clear();
    non_nil_ = false;
  }
  void MakeNonNil() { non_nil_ = true; }

 private:
  bool non_nil_ = false;
};

// A Go pointer to a record, with value semantics (copies deep-copy). Works
// with incomplete types, so records may point at each other.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  explicit Ptr(T v) : p_(new T(std::move(v))), ops_(&OpsFor) {}
  Ptr(const Ptr& o) : p_(o.p_ ? static_cast<T*>(o.ops_->clone(o.p_)) : nullptr), ops_(o.ops_) {}
  Ptr(Ptr&& o) noexcept : p_(o.p_), ops_(o.ops_) { o.p_ = nullptr; }
  Ptr& operator=(const Ptr& o) {
    if (this != &o) {
      Ptr t(o);
      swap(t);
    }
    return *this;
  }
  Ptr& operator=(Ptr&& o) noexcept {
    Ptr t(std::move(o));
    swap(t);
    return *this;
  }
  ~Ptr() {
    if (p_) ops_->destroy(p_);
  }
  void swap(Ptr& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(ops_, o.ops_);
  }
  T& emplace() {
    Ptr t{T()};
    swap(t);
    return *p_;
  }
  void reset() { Ptr().swap(*this); }
  T* get() const { return p_; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  struct Ops {
    void* (*clone)(const void*);
    void (*destroy)(void*);
  };
  static inline const Ops OpsFor = {
      [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); },
      [](void* p) { delete static_cast<T*>(p); }};
  T* p_ = nullptr;
  const Ops* ops_ = nullptr;
};

template <class T>
Ptr<T> MakePtr(T v) {
  return Ptr<T>(std::move(v));
}

// A JSON value kept as text: Go's json.RawMessage ("raw", the exact bytes it
// was decoded from) or interface{} ("any", kept as Go re-encodes it: members
// sorted, numbers as float64).
struct Raw {
  std::string json;  // empty means nil
  bool IsNil() const { return json.empty(); }
  bool operator==(const Raw& o) const { return json == o.json; }
};
struct Any : Raw {};

enum class Kind {
  kBool, kInt, kInt8, kInt16, kInt32, kInt64, kUint, kUint8, kUint16, kUint32, kUint64,
  kFloat32, kFloat64, kString, kEnum, kRecord,
  kOptional,  // *scalar or *enum
  kPtr,       // *Record
  kSlice, kBytes, kMap, kRaw, kAny,
  kProto,     // Message of a message schema, by pointer or value (see ProtoOps)
};

// Go's reflect kind word ("int64", "ptr", "slice", "struct", ...).
const char* KindName(Kind k);
struct TypeInfo;
// The same of a type: a message held by value is a "struct".
const char* KindName(const TypeInfo& t);

struct RecordInfo;
struct EnumInfo;

// What the runtime needs of a message-schema field; the message layer fills
// it (util/proto/record_message.h). A holder is nil when is_nil says so.
struct ProtoOps {
  // JSON of a non-nil holder; printed answers mask secrets and write
  // unnamed numbers of name-writing enumerations as numbers.
  bool (*encode)(const void* holder, std::string* out, std::string* err, bool printed_answer);
  // False (with *err) stops the reading; true with *err set is a type
  // mismatch reported once the rest has been read.
  bool (*decode)(std::string_view json, void* holder, std::string* err);
  // The message's text form (its String).
  std::string (*text)(const void* holder);
  // The google::protobuf::Message held, null when nil.
  const void* (*message)(const void* holder);
  // Held by value (a struct, never nil) rather than by pointer.
  bool by_value = false;
};
struct FieldRules;

// How a field is written as a URL query parameter (URL builders).
enum class QueryKind {
  kNone,
  kStringList,      // []string: non-empty items joined with ","
  kInt64List,       // []int64: items joined with ","
  kOptionalBool,    // *bool
  kOptionalInt64,   // *int64
  kOptionalInt32,   // *int32
  kOptionalString,  // *string: not written when empty
  kString,          // string: not written when empty
};

// An allowed-value list, filled once at start from its JSON array text
// (see value_list.h) and read-only afterwards.
struct ValueList {
  const char* name;
  std::vector<std::string> values;
  bool Contains(std::string_view v) const;
};

struct TypeInfo {
  Kind kind;
  std::string go_name;  // Go spelling of the type, for messages: "*string", "[]User"
  const TypeInfo* elem = nullptr;       // kOptional, kPtr, kSlice, kMap
  const RecordInfo* record = nullptr;   // kRecord
  const EnumInfo* enm = nullptr;        // kEnum
  // Pointers and containers.
  bool (*is_nil)(const void*) = nullptr;
  void (*set_nil)(void*) = nullptr;
  const void* (*deref)(const void*) = nullptr;  // kOptional/kPtr: pointee or null
  void* (*emplace)(void*) = nullptr;  // kOptional/kPtr: make pointee; kSlice: append; returns element
  size_t (*size)(const void*) = nullptr;           // kSlice, kBytes, kMap
  const void* (*at)(const void*, size_t) = nullptr;  // kSlice
  void (*make_non_nil)(void*) = nullptr;           // kSlice, kMap, kBytes
  void (*reserve)(void*, size_t) = nullptr;        // kSlice, kBytes: room for that many elements
  void (*map_each)(const void*, void (*)(void*, const std::string&, const void*), void*) = nullptr;
  void* (*map_insert)(void*, const std::string&) = nullptr;
  const ProtoOps* proto = nullptr;  // kProto
  // A string type restricted to an allowed-value list (kString).
  const ValueList* enum_list = nullptr;
};

struct FieldInfo {
  const char* go_name;
  const char* json_name;  // tag name; empty: the Go name
  const char* tag;        // whole json tag text as Go would hold it ("" when none)
  bool omitempty;
  bool skip;       // tag "-"
  bool embedded;   // anonymous field
  bool secret;     // masked in logs and text forms
  bool as_string;  // ",string" option
  const TypeInfo* (*type)();
  void* (*get)(void*);
  const char* cmd = nullptr;  // command-line tag text; null when none
  const FieldRules* rules = nullptr;  // validation rules; null when none
  // Composite records: the field is one part (a record by value or an untyped
  // value); the other fields form the record's own part.
  bool part = false;
  // Moves this field from the second record into the first.
  void (*move)(void* dst_rec, void* src_rec) = nullptr;
  // A URL query parameter: its kind and key (kNone: not one).
  QueryKind query_kind = QueryKind::kNone;
  const char* query_key = nullptr;
};

// Validation rules of one field (see validate.h).
struct FieldRules {
  bool required = false;
  const ValueList* values = nullptr;  // the value must be one of these
  const ValueList* items = nullptr;   // each list item must be one of these
  int64_t min_items = -1;
  bool unique_items = false;
  const char* pattern = nullptr;  // RE2, must match the whole text
  bool has_minimum = false, has_maximum = false;
  int64_t minimum = 0, maximum = 0;
  bool nested = true;  // nested records and list elements are validated
};

struct RecordInfo {
  const char* name;        // C++/Go record name
  const char* go_package;  // Go package name, for messages
  std::vector<FieldInfo> fields;
  // Optional Stringer (Go String/Error method) used by %v.
  std::string (*text)(const void*) = nullptr;
  // Resolved JSON field list (built lazily, see json.cc).
  mutable const void* json_fields = nullptr;
  // Composite: written as the merge of its parts' objects, each part reading
  // the whole input (see composite.h).
  bool composite = false;
  // Fresh records and whole-record moves (the binary form and composites).
  void* (*create)() = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*move_assign)(void* dst, void* src) = nullptr;
  // The name its checks report under: the prefix, a full stop and the key
  // (records standing for the inline part of an outer record's member).
  const char* check_prefix = nullptr;
  // Makes the value lists its checks read; run before every check (it must
  // be cheap and safe for concurrent first use).
  void (*prepare_lists)() = nullptr;
};

template <class T>
void* CreateRecord() {
  return new T();
}
template <class T>
void DestroyRecord(void* p) {
  delete static_cast<T*>(p);
}
template <class T>
void MoveAssignRecord(void* dst, void* src) {
  *static_cast<T*>(dst) = std::move(*static_cast<T*>(src));
}

enum class EnumKind {
  kDelegating,  // schema enumeration's own reader and writer
  kTable,       // own reader/writer texts over the name tables
  kMixed,       // delegating reader, table writer
  kLenient,     // table writer; unknown names read as -1
  kOwn,         // own table, "Invalid <Type> %s/%d"
  kCustom,      // reader/writer functions given by the schema
};

struct EnumInfo {
  const char* name;        // C++ type name
  const char* go_package;
  const char* proto_name;  // schema enumeration's type name for messages
  EnumKind kind;
  int bits;  // 32 or 64
  std::vector<std::pair<std::string, int64_t>> values;  // declaration order
  const char* read_error;   // table kinds: format with %s
  const char* write_error;  // format with %d
  bool value_receiver = false;  // writer works on the value (written by name even in maps)
  bool as_number = false;       // written and read as its number (a plain Go integer type)
  // A number outside the table is written (never an error) as its decimal
  // digits or as the empty text, in a JSON string.
  enum class Outside { kFail, kDecimal, kEmpty } write_outside = Outside::kFail;
  // kCustom (the writer may also replace another kind's).
  bool (*custom_read)(std::string_view raw, int64_t* v, std::string* err) = nullptr;
  bool (*custom_write)(int64_t v, std::string* name, std::string* err) = nullptr;
  // The enumeration's own text form (Go's String method), used by %v and
  // templates in place of the value name.
  std::string (*text)(int64_t v) = nullptr;

  const std::string* NameOf(int64_t v) const;
  std::optional<int64_t> ValueOf(std::string_view name) const;
};

int64_t LoadEnum(const EnumInfo& e, const void* p);

// The value name of an enum value, or its number in decimal.
template <class E>
std::string EnumString(E v) {
  const std::string* n = EnumInfoFor(E{}).NameOf(static_cast<int64_t>(v));
  return n ? *n : std::to_string(static_cast<int64_t>(v));
}
void StoreEnum(const EnumInfo& e, void* p, int64_t v);

// Equal once both are lowered as Go lowers them (display tables): ASCII
// letters, and the Kelvin sign as k.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// ---- TypeOf<T>(): the TypeInfo of a field type ----------------------------

template <class T, class = void>
struct TypeTraits;

template <class T>
const TypeInfo* TypeOf() {
  static const TypeInfo info = TypeTraits<T>::Make();
  return &info;
}

namespace internal {
template <Kind K>
struct Scalar {
  static TypeInfo Make(const char* n) {
    TypeInfo t{K, n};
    return t;
  }
};
}  // namespace internal

#define RECORD_SCALAR(T, K, N)                                             \
  template <>                                                              \
  struct TypeTraits<T> {                                                   \
    static TypeInfo Make() { return internal::Scalar<Kind::K>::Make(N); } \
  };
RECORD_SCALAR(bool, kBool, "bool")
RECORD_SCALAR(int8_t, kInt8, "int8")
RECORD_SCALAR(int16_t, kInt16, "int16")
RECORD_SCALAR(int32_t, kInt32, "int32")
RECORD_SCALAR(uint8_t, kUint8, "uint8")
RECORD_SCALAR(uint16_t, kUint16, "uint16")
RECORD_SCALAR(uint32_t, kUint32, "uint32")
RECORD_SCALAR(float, kFloat32, "float32")
RECORD_SCALAR(double, kFloat64, "float64")
RECORD_SCALAR(std::string, kString, "string")
RECORD_SCALAR(BoolElem, kBool, "bool")
#undef RECORD_SCALAR

// Go's int/int64 and uint/uint64 are both 64 bits here; the generator picks
// the wrapper so the kind word stays right.
struct GoInt {
  int64_t v = 0;
  GoInt() = default;
  GoInt(int64_t x) : v(x) {}
  operator int64_t() const { return v; }
};
struct GoUint {
  uint64_t v = 0;
  GoUint() = default;
  GoUint(uint64_t x) : v(x) {}
  operator uint64_t() const { return v; }
};
template <>
struct TypeTraits<int64_t> {
  static TypeInfo Make() { return internal::Scalar<Kind::kInt64>::Make("int64"); }
};
template <>
struct TypeTraits<uint64_t> {
  static TypeInfo Make() { return internal::Scalar<Kind::kUint64>::Make("uint64"); }
};
template <>
struct TypeTraits<GoInt> {
  static TypeInfo Make() { return internal::Scalar<Kind::kInt>::Make("int"); }
};
template <>
struct TypeTraits<GoUint> {
  static TypeInfo Make() { return internal::Scalar<Kind::kUint>::Make("uint"); }
};
template <>
struct TypeTraits<Raw> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kRaw, "json.RawMessage"};
    t.is_nil = [](const void* p) { return static_cast<const Raw*>(p)->IsNil(); };
    t.set_nil = [](void* p) { static_cast<Raw*>(p)->json.clear(); };
    return t;
  }
};
template <>
struct TypeTraits<Any> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kAny, "interface {}"};
    t.is_nil = [](const void* p) { return static_cast<const Any*>(p)->IsNil(); };
    t.set_nil = [](void* p) { static_cast<Any*>(p)->json.clear(); };
    return t;
  }
};

namespace internal {
template <class T, class = void>
struct HasInfo : std::false_type {};
template <class T>
struct HasInfo<T, std::void_t<decltype(T::Info())>> : std::true_type {};
template <class T, class = void>
struct HasList : std::false_type {};
template <class T>
struct HasList<T, std::void_t<decltype(T::List())>> : std::true_type {};
}  // namespace internal

// Records: the generator gives each record a static Info(). (Two partial
// specializations on void_t of different expressions are one to clang.)
template <class T>
struct TypeTraits<T, std::enable_if_t<internal::HasInfo<T>::value>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kRecord, std::string(T::Info().go_package) + "." + T::Info().name};
    t.record = &T::Info();
    return t;
  }
};

// A string type whose value must be one of a list: the generator derives
// it from std::string and gives it a static List().
template <class T>
struct TypeTraits<T, std::enable_if_t<internal::HasList<T>::value>> {
  static TypeInfo Make() {
    static_assert(std::is_base_of_v<std::string, T> && sizeof(T) == sizeof(std::string));
    TypeInfo t{Kind::kString, std::string(T::kGoPackage) + "." + T::kName};
    t.enum_list = &T::List();
    return t;
  }
};

// Enums: the generator defines EnumInfoFor(E) next to each enum (found by ADL).
template <class T>
struct TypeTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kEnum, std::string(EnumInfoFor(T{}).go_package) + "." + EnumInfoFor(T{}).name};
    t.enm = &EnumInfoFor(T{});
    return t;
  }
};

template <class T>
struct TypeTraits<std::optional<T>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kOptional, "*" + TypeOf<T>()->go_name};
    t.elem = TypeOf<T>();
    t.is_nil = [](const void* p) { return !static_cast<const std::optional<T>*>(p)->has_value(); };
    t.set_nil = [](void* p) { static_cast<std::optional<T>*>(p)->reset(); };
    t.deref = [](const void* p) -> const void* {
      auto* o = static_cast<const std::optional<T>*>(p);
      return o->has_value() ? &**o : nullptr;
    };
    t.emplace = [](void* p) -> void* {
      auto* o = static_cast<std::optional<T>*>(p);
      if (!o->has_value()) o->emplace();
      return &**o;
    };
    return t;
  }
};

template <class T>
struct TypeTraits<Ptr<T>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kPtr, "*" + TypeOf<T>()->go_name};
    t.elem = TypeOf<T>();
    t.is_nil = [](const void* p) { return !*static_cast<const Ptr<T>*>(p); };
    t.set_nil = [](void* p) { static_cast<Ptr<T>*>(p)->reset(); };
    t.deref = [](const void* p) -> const void* { return static_cast<const Ptr<T>*>(p)->get(); };
    t.emplace = [](void* p) -> void* {
      auto* o = static_cast<Ptr<T>*>(p);
      if (!*o) o->emplace();
      return o->get();
    };
    return t;
  }
};

template <class T>
struct TypeTraits<Slice<T>> {
  static TypeInfo Make() {
    constexpr bool kBytes = std::is_same_v<T, uint8_t>;
    TypeInfo t{kBytes ? Kind::kBytes : Kind::kSlice, "[]" + TypeOf<T>()->go_name};
    t.elem = TypeOf<SliceElem<T>>();
    t.is_nil = [](const void* p) { return static_cast<const Slice<T>*>(p)->IsNil(); };
    t.set_nil = [](void* p) { static_cast<Slice<T>*>(p)->SetNil(); };
    t.size = [](const void* p) { return static_cast<const Slice<T>*>(p)->size(); };
    t.at = [](const void* p, size_t i) -> const void* {
      return &(*static_cast<const Slice<T>*>(p))[i];
    };
    t.emplace = [](void* p) -> void* {
      auto* s = static_cast<Slice<T>*>(p);
      s->emplace_back();
      return &s->back();
    };
    t.make_non_nil = [](void* p) { static_cast<Slice<T>*>(p)->MakeNonNil(); };
    t.reserve = [](void* p, size_t n) { static_cast<Slice<T>*>(p)->reserve(n); };
    return t;
  }
};

template <class V>
struct TypeTraits<Map<V>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kMap, "map[string]" + TypeOf<V>()->go_name};
    t.elem = TypeOf<V>();
    t.is_nil = [](const void* p) { return static_cast<const Map<V>*>(p)->IsNil(); };
    t.set_nil = [](void* p) { static_cast<Map<V>*>(p)->SetNil(); };
    t.size = [](const void* p) { return static_cast<const Map<V>*>(p)->size(); };
    t.make_non_nil = [](void* p) { static_cast<Map<V>*>(p)->MakeNonNil(); };
    t.map_each = [](const void* p, void (*fn)(void*, const std::string&, const void*), void* ctx) {
      for (auto& [k, v] : *static_cast<const Map<V>*>(p)) fn(ctx, k, &v);
    };
    t.map_insert = [](void* p, const std::string& k) -> void* {
      auto* m = static_cast<Map<V>*>(p);
      m->MakeNonNil();
      return &(*m)[k];
    };
    return t;
  }
};

// ---- Field lookup for templates and the text forms --------------------------

struct FieldRef {
  const FieldInfo* field = nullptr;
  const TypeInfo* type = nullptr;
  const void* value = nullptr;  // null when reached through a nil embedded pointer
  bool through_nil = false;
};

// Go's FieldByName over the Go names: own fields first, then promoted fields
// of embedded records, shallowest unique match wins. Empty when not found or
// ambiguous.
std::optional<FieldRef> FieldByName(const RecordInfo& info, const void* rec, std::string_view go_name);

// Whether the value is Go's zero value for omitempty (false, 0, "", nil, empty).
bool IsEmptyValue(const TypeInfo& t, const void* v);

}  // namespace record
