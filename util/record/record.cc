#include "util/record/record.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/record/add_field.h"
#include "util/record/field_path.h"

namespace record {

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
  return "invalid";
}

const char* KindName(const TypeInfo& t) {
  if (t.kind == Kind::kProto && t.proto && t.proto->by_value) return "struct";
  return KindName(t.kind);
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Go's strings.ToLower on both sides: of the non-ASCII runes only the
  // Kelvin sign (U+212A) lowers to an ASCII letter.
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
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
  return i == a.size() && j == b.size();
}

const std::string* EnumInfo::NameOf(int64_t v) const {
  for (auto& [n, x] : values)
    if (x == v) return &n;
  return nullptr;
}

std::optional<int64_t> EnumInfo::ValueOf(std::string_view name) const {
  for (auto& [n, x] : values)
    if (n == name) return x;
  return std::nullopt;
}

int64_t LoadEnum(const EnumInfo& e, const void* p) {
  return e.bits == 64 ? *static_cast<const int64_t*>(p) : *static_cast<const int32_t*>(p);
}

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
    case Kind::kFloat64: return *static_cast<const double*>(v) == 0;
    case Kind::kString: return static_cast<const std::string*>(v)->empty();
    case Kind::kEnum: return LoadEnum(*t.enm, v) == 0;
    case Kind::kRecord: return false;
    case Kind::kOptional:
    case Kind::kPtr:
    case Kind::kRaw:
    case Kind::kProto:
    case Kind::kAny: return t.is_nil(v);
    case Kind::kSlice:
    case Kind::kBytes:
    case Kind::kMap: return t.size(v) == 0;
  }
  return false;
}

namespace {

// Go's breadth-first walk over embedding depth: at the first depth where the
// name appears it must appear exactly once.
std::optional<FieldPath> ResolveFieldPath(const RecordInfo& info, std::string_view go_name) {
  struct Item {
    const RecordInfo* info;
    std::vector<const FieldInfo*> via;
  };
  std::vector<Item> level{{&info, {}}};
  for (int depth = 0; depth < 16 && !level.empty(); ++depth) {
    std::optional<FieldPath> found;
    int matches = 0;
    std::vector<Item> next;
    for (const Item& it : level) {
      for (const FieldInfo& f : it.info->fields) {
        if (go_name == f.go_name) {
          ++matches;
          found = FieldPath{it.via, &f};
        }
        if (!f.embedded) continue;
        const TypeInfo* et = f.type();
        if (et->kind == Kind::kPtr) et = et->elem;
        if (et->kind != Kind::kRecord) continue;
        Item deeper{et->record, it.via};
        deeper.via.push_back(&f);
        next.push_back(std::move(deeper));
      }
    }
    if (matches == 1) return found;
    if (matches > 1) return std::nullopt;
    level.swap(next);
  }
  return std::nullopt;
}

// Per record type: every name asked for, with its path (null: none). Kept
// for the process: the paths point into the types' static tables.
using FieldPathTable = std::map<std::string, std::unique_ptr<FieldPath>, std::less<>>;
std::mutex field_paths_mu;
std::unordered_map<const RecordInfo*, FieldPathTable>& FieldPaths() {
  static auto* tables = new std::unordered_map<const RecordInfo*, FieldPathTable>();
  return *tables;
}

const FieldPath* LockedFindFieldPath(const RecordInfo& info, std::string_view go_name) {
  std::lock_guard<std::mutex> lock(field_paths_mu);
  FieldPathTable& table = FieldPaths()[&info];
  auto it = table.find(go_name);
  if (it == table.end()) {
    std::optional<FieldPath> p = ResolveFieldPath(info, go_name);
    it = table.emplace(std::string(go_name), p ? std::make_unique<FieldPath>(std::move(*p)) : nullptr).first;
  }
  return it->second.get();
}

}  // namespace

const FieldPath* FindFieldPath(const RecordInfo& info, std::string_view go_name) {
  // Recent answers of this thread, checked against the path they give (a
  // path answers for its type and its field's name only), so a slot taken
  // by another name is a miss, never a wrong answer.
  struct Recent {
    const RecordInfo* info = nullptr;
    const FieldPath* path = nullptr;
  };
  thread_local Recent recent[64];
  const size_t slot =
      (reinterpret_cast<uintptr_t>(&info) >> 4 ^ go_name.size() * 31 ^
       (go_name.empty() ? 0 : static_cast<unsigned char>(go_name.front()) * 7 +
                                  static_cast<unsigned char>(go_name.back()) * 13)) % std::size(recent);
  if (recent[slot].info == &info && go_name == recent[slot].path->field->go_name) return recent[slot].path;
  const FieldPath* found = LockedFindFieldPath(info, go_name);
  if (found) recent[slot] = {&info, found};
  return found;
}

FieldRef FollowFieldPath(const FieldPath& path, const void* rec) {
  const void* cur = rec;
  for (const FieldInfo* e : path.via) {
    if (!cur) break;
    const void* v = e->get(const_cast<void*>(cur));
    const TypeInfo* et = e->type();
    cur = et->kind == Kind::kPtr ? et->deref(v) : v;
  }
  const TypeInfo* t = path.field->type();
  if (!cur) return FieldRef{path.field, t, nullptr, true};
  return FieldRef{path.field, t, path.field->get(const_cast<void*>(cur)), false};
}

std::optional<FieldRef> FieldByName(const RecordInfo& info, const void* rec, std::string_view go_name) {
  const FieldPath* p = FindFieldPath(info, go_name);
  if (!p) return std::nullopt;
  return FollowFieldPath(*p, rec);
}

void AddField(RecordInfo* info, const FieldInfo& field) { info->fields.push_back(field); }

}  // namespace record
