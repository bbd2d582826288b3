/*
 * Answers basic questions about described types: what a kind is called, whether two names match
 * without case, how an enum maps between name, number and memory, and whether a value counts as
 * empty. The functions get an untyped pointer plus a type description and cast according to the
 * kind, so the two must belong together. No state is kept, and only StoreEnum writes through its
 * pointer.
 */
#include "util/record/record.h"

#include <cstdint>
#include <string>

namespace record {

// An enum is named int32 whatever its width; the query builder maps 64-bit enums to kInt64 before
// asking.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kInt8: return "int8";
    case Kind::kInt16: return "int16";
    case Kind::kInt32: return "int32";
    case Kind::kInt64: return "int64";
    case Kind::kUint: return "uint";
    case Kind::kUint8: return "uint8";
    case Kind::kUint16: return "uint16";
    case Kind::kUint32: return "uint32";
    case Kind::kUint64: return "uint64";
    case Kind::kFloat32: return "float32";
    case Kind::kFloat64: return "float64";
    case Kind::kString: return "string";
    case Kind::kEnum: return "int32";
    case Kind::kRecord: return "struct";
    case Kind::kOptional:
    case Kind::kPtr:
    case Kind::kProto: return "ptr";
    case Kind::kSlice:
    case Kind::kBytes:
    case Kind::kRaw: return "slice";
    case Kind::kMap: return "map";
    case Kind::kAny: return "interface";
  }
  // Reached only for a value outside the listed kinds. Without a default label, compilers can warn
  // when a new kind is not handled.
  return "invalid";
}

const char* KindName(const TypeInfo& t) {
  // A message held by value is a struct to Go; without a proto description the name stays "ptr".
  if (t.kind == Kind::kProto && t.proto && t.proto->by_value) return "struct";
  return KindName(t.kind);
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Go's strings.ToLower on both sides: of the non-ASCII runes only the
  // Kelvin sign (U+212A) lowers to an ASCII letter.
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  // Returns one folded unit and moves the index past it, by three bytes for the Kelvin sign and
  // one otherwise. Since "k" can match three bytes, the lengths of a and b cannot be compared up
  // front.
  auto next = [](std::string_view s, size_t* i) -> int {
    if (s.substr(*i, kKelvin.size()) == kKelvin) {
      *i += kKelvin.size();
      return 'k';
    }
    unsigned char c = s[(*i)++];
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (next(a, &i) != next(b, &j)) return false;
  // Both sides must be used up, so "ab" does not match "abc".
  return i == a.size() && j == b.size();
}

// The result points into values and lives only as long as the table. When two names share a
// number, the first one wins.
const std::string* EnumInfo::NameOf(int64_t v) const {
  for (auto& [n, x] : values)
    if (x == v) return &n;
  return nullptr;
}

// Exact, case-sensitive match.
std::optional<int64_t> EnumInfo::ValueOf(std::string_view name) const {
  for (auto& [n, x] : values)
    if (n == name) return x;
  return std::nullopt;
}

// The memory at p must have the width given by bits. Any width other than 64 is read as a signed
// 32-bit value, so -1 stays -1.
int64_t LoadEnum(const EnumInfo& e, const void* p) {
  return e.bits == 64 ? *static_cast<const int64_t*>(p) : *static_cast<const int32_t*>(p);
}

// With 32-bit storage, v has to fit int32_t to keep its value through the cast.
void StoreEnum(const EnumInfo& e, void* p, int64_t v) {
  if (e.bits == 64)
    *static_cast<int64_t*>(p) = v;
  else
    *static_cast<int32_t*>(p) = static_cast<int32_t>(v);
}

bool IsEmptyValue(const TypeInfo& t, const void* v) {
  switch (t.kind) {
    case Kind::kBool: return !*static_cast<const bool*>(v);
    case Kind::kInt8: return *static_cast<const int8_t*>(v) == 0;
    case Kind::kInt16: return *static_cast<const int16_t*>(v) == 0;
    case Kind::kInt32: return *static_cast<const int32_t*>(v) == 0;
    case Kind::kInt64: return *static_cast<const int64_t*>(v) == 0;
    case Kind::kInt: return static_cast<const GoInt*>(v)->v == 0;
    case Kind::kUint8: return *static_cast<const uint8_t*>(v) == 0;
    case Kind::kUint16: return *static_cast<const uint16_t*>(v) == 0;
    case Kind::kUint32: return *static_cast<const uint32_t*>(v) == 0;
    case Kind::kUint64: return *static_cast<const uint64_t*>(v) == 0;
    case Kind::kUint: return static_cast<const GoUint*>(v)->v == 0;
    case Kind::kFloat32: return *static_cast<const float*>(v) == 0;
    // Negative zero compares equal to 0 and is empty; NaN is not.
    case Kind::kFloat64: return *static_cast<const double*>(v) == 0;
    case Kind::kString: return static_cast<const std::string*>(v)->empty();
    case Kind::kEnum: return LoadEnum(*t.enm, v) == 0;
    // A record is never empty, even when all its fields are zero.
    case Kind::kRecord: return false;
    case Kind::kOptional:
    case Kind::kPtr:
    case Kind::kRaw:
    case Kind::kProto:
    // These kinds are judged by is_nil alone, so a present optional holding false or 0 is not
    // empty.
    case Kind::kAny: return t.is_nil(v);
    case Kind::kSlice:
    case Kind::kBytes:
    case Kind::kMap: return t.size(v) == 0;
  }
  return false;
}

}  // namespace record
