#include "quelby/cli/context/record_fill.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "glog/glog.h"
#include "util/record/field_path.h"

namespace quelby::cli::context {

namespace {

using record::Kind;
using record::TypeInfo;

FieldFaultHook& FaultHook() {
  static FieldFaultHook hook;
  return hook;
}

void Fault(const ExecutionContext* ec, const Param& p, const std::string& fault) {
  if (const auto& hook = FaultHook()) return hook(ec->Op.Name, p.Name, fault);
  static std::mutex mu;
  static std::set<std::tuple<std::string, std::string>> logged;
  {
    std::lock_guard<std::mutex> l(mu);
    if (!logged.emplace(ec->Op.Name, p.Name).second) return;
  }
  glog::Errorf("operation %s: parameter %s: %s", ec->Op.Name, p.Name, fault);
}

bool IsInt(Kind k) {
  switch (k) {
    case Kind::kInt: case Kind::kInt8: case Kind::kInt16: case Kind::kInt32: case Kind::kInt64:
    case Kind::kUint: case Kind::kUint8: case Kind::kUint16: case Kind::kUint32: case Kind::kUint64:
      return true;
    default:
      return false;
  }
}

// A pointer to a record on the way: made when rec is given and it is nil,
// unless make is false; then rec becomes null.
const TypeInfo* Enter(const TypeInfo* t, void** rec, bool make) {
  if (t->kind != Kind::kPtr) return t;
  if (*rec) {
    if (!t->is_nil(*rec)) *rec = const_cast<void*>(t->deref(*rec));
    else *rec = make ? t->emplace(*rec) : nullptr;
  }
  return t->elem;
}

// Walks the Go field path from a record of type root (at rec, or only the
// types when rec is null) to its field: its type and, with rec, its place
// (null when make is false and a pointer on the way is nil).
std::string Walk(const TypeInfo& root, std::string_view path, void* rec, bool make, const TypeInfo** type,
                 void** at) {
  const TypeInfo* t = &root;
  const bool placed = rec != nullptr;
  size_t from = 0;
  while (true) {
    const size_t dot = path.find('.', from);
    const std::string_view name = path.substr(from, (dot == std::string_view::npos ? path.size() : dot) - from);
    t = Enter(t, &rec, make);
    if (t->kind != Kind::kRecord)
      return "the field path " + std::string(path) + " goes through a " + t->go_name;
    const record::FieldPath* fp = record::FindFieldPath(*t->record, name);
    if (!fp) return "the record " + std::string(t->record->name) + " has no field " + std::string(name);
    for (const record::FieldInfo* via : fp->via) {
      if (rec) rec = via->get(rec);
      t = Enter(via->type(), &rec, make);
    }
    if (rec) rec = fp->field->get(rec);
    t = fp->field->type();
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  *type = t;
  *at = placed ? rec : nullptr;
  return "";
}

// The path of the row's field in a record of that type: the one entry of
// the blank-separated list that names the record ("ViewBox:Name"), or
// (unless named is set) an entry that names none; empty when the row fills
// no field of it.
std::string_view PathIn(const TypeInfo& type, const std::string& field, bool named = false) {
  const std::string_view own = type.kind == Kind::kRecord ? std::string_view(type.record->name) : std::string_view();
  std::string_view rest = field;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    std::string_view entry = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
      if (!named) return entry;
      continue;
    }
    if (entry.substr(0, colon) == own) return entry.substr(colon + 1);
  }
  return {};
}

bool IsList(ParamType t) {
  return t == ParamType::KStringSlice || t == ParamType::KInt64Slice || t == ParamType::KInt32Slice ||
         t == ParamType::KUint32Slice;
}

// Why the parameter cannot fill a field of that type; "" when it can: a
// list fills a list of texts or integers, a text a text, a bool a bool, an
// integer any integer (each also through a pointer), and a text read by
// display names an enumeration.
std::string Mismatch(const Param& p, const TypeInfo& field) {
  const ParamType pt = p.Type;
  bool ok = false;
  const TypeInfo& v = field.kind == Kind::kOptional ? *field.elem : field;
  if (p.FillFlags & kFillClears) {
    ok = pt == ParamType::KBool && field.set_nil;
    if (!ok) return "a " + String(pt) + " parameter cannot clear a field of type " + field.go_name;
  } else if (IsList(pt)) {
    const Kind e = field.kind == Kind::kSlice ? field.elem->kind : Kind::kRaw;
    ok = !p.ByName && (pt == ParamType::KStringSlice ? e == Kind::kString : IsInt(e));
  } else if (p.ByName) {
    ok = v.kind == Kind::kEnum && (pt == ParamType::KString || pt == ParamType::KRawString);
  } else {
    switch (pt) {
      case ParamType::KString: case ParamType::KRawString: case ParamType::KFilePath:
        ok = v.kind == Kind::kString;
        break;
      case ParamType::KBool: ok = v.kind == Kind::kBool; break;
      case ParamType::KInt32: case ParamType::KInt64: case ParamType::KUint32: case ParamType::KUint64:
        ok = IsInt(v.kind);
        break;
      case ParamType::KFloat64: ok = v.kind == Kind::kFloat64; break;
      default: break;
    }
  }
  if (p.FillFlags & kFillMergeList) {
    if (ok && IsList(pt)) return "";
    return "a " + String(pt) + " parameter cannot merge into a field of type " + field.go_name;
  }
  if (ok) return "";
  return "a " + String(pt) + (p.ByName ? " parameter read by display names" : " parameter") +
         " cannot fill a field of type " + field.go_name;
}

// Stores an integer into an integer field of that kind.
void StoreInt(Kind k, void* at, int64_t v) {
  switch (k) {
    case Kind::kInt: *static_cast<record::GoInt*>(at) = v; break;
    case Kind::kInt8: *static_cast<int8_t*>(at) = static_cast<int8_t>(v); break;
    case Kind::kInt16: *static_cast<int16_t*>(at) = static_cast<int16_t>(v); break;
    case Kind::kInt32: *static_cast<int32_t*>(at) = static_cast<int32_t>(v); break;
    case Kind::kInt64: *static_cast<int64_t*>(at) = v; break;
    case Kind::kUint: *static_cast<record::GoUint*>(at) = static_cast<uint64_t>(v); break;
    case Kind::kUint8: *static_cast<uint8_t*>(at) = static_cast<uint8_t>(v); break;
    case Kind::kUint16: *static_cast<uint16_t*>(at) = static_cast<uint16_t>(v); break;
    case Kind::kUint32: *static_cast<uint32_t*>(at) = static_cast<uint32_t>(v); break;
    case Kind::kUint64: *static_cast<uint64_t*>(at) = static_cast<uint64_t>(v); break;
    default: break;
  }
}

// The integer in an integer field of that kind.
int64_t LoadInt(Kind k, const void* at) {
  switch (k) {
    case Kind::kInt: return *static_cast<const record::GoInt*>(at);
    case Kind::kInt8: return *static_cast<const int8_t*>(at);
    case Kind::kInt16: return *static_cast<const int16_t*>(at);
    case Kind::kInt32: return *static_cast<const int32_t*>(at);
    case Kind::kInt64: return *static_cast<const int64_t*>(at);
    case Kind::kUint: return static_cast<int64_t>(*static_cast<const record::GoUint*>(at));
    case Kind::kUint8: return *static_cast<const uint8_t*>(at);
    case Kind::kUint16: return *static_cast<const uint16_t*>(at);
    case Kind::kUint32: return *static_cast<const uint32_t*>(at);
    case Kind::kUint64: return static_cast<int64_t>(*static_cast<const uint64_t*>(at));
    default: return 0;
  }
}

// The parameter's value as its type reads it; none when it has none.
using Scalar = std::variant<std::monostate, std::string, bool, int64_t, double>;
Scalar Read(const ExecutionContext* ec, const Param& p) {
  if ((p.FillFlags & kFillGivenOnly) && !ec->IsGiven(p.Name)) return {};
  auto of = [](const auto& o) -> Scalar { return o ? Scalar(*o) : Scalar(); };
  const std::string& n = p.Name;
  switch (p.Type) {
    case ParamType::KBool: return of(ec->GetBoolPtr(n));
    case ParamType::KInt32: { auto v = ec->GetInt32Ptr(n); return v ? Scalar(int64_t{*v}) : Scalar(); }
    case ParamType::KInt64: return of(ec->GetInt64Ptr(n));
    case ParamType::KUint32: { auto v = ec->GetUint32Ptr(n); return v ? Scalar(int64_t{*v}) : Scalar(); }
    case ParamType::KUint64: {
      auto v = ec->GetUint64Ptr(n);
      return v ? Scalar(static_cast<int64_t>(*v)) : Scalar();
    }
    case ParamType::KFloat64: return of(ec->GetFloat64(n));
    case ParamType::KRawString: return of(ec->GetRawStringPtr(n));
    default: return of(ec->GetStringPtr(n));
  }
}

void Store(const TypeInfo& t, void* at, const Scalar& v) {
  if (t.kind == Kind::kString) {
    *static_cast<std::string*>(at) = std::get<std::string>(v);
  } else if (t.kind == Kind::kBool) {
    *static_cast<bool*>(at) = std::get<bool>(v);
  } else if (t.kind == Kind::kFloat64) {
    *static_cast<double*>(at) = std::get<double>(v);
  } else {
    StoreInt(t.kind, at, std::get<int64_t>(v));
  }
}

// The items of a list parameter, given or default.
std::vector<Scalar> ReadList(const ExecutionContext* ec, const Param& p) {
  std::vector<Scalar> items;
  if ((p.FillFlags & kFillGivenOnly) && !ec->IsGiven(p.Name)) return items;
  switch (p.Type) {
    case ParamType::KStringSlice:
      for (std::string& s : ec->GetStringSlice(p.Name)) items.emplace_back(std::move(s));
      break;
    case ParamType::KInt32Slice:
      for (int32_t x : ec->GetInt32Slice(p.Name)) items.emplace_back(int64_t{x});
      break;
    case ParamType::KUint32Slice:
      for (uint32_t x : ec->GetUint32Slice(p.Name)) items.emplace_back(int64_t{x});
      break;
    default:
      for (int64_t x : ec->GetInt64Slice(p.Name)) items.emplace_back(x);
      break;
  }
  return items;
}

}  // namespace

FieldFaultHook SetFieldFaultHook(FieldFaultHook hook) { return std::exchange(FaultHook(), std::move(hook)); }

namespace {

std::string FaultAt(const TypeInfo& type, std::string_view path, const Param& param) {
  if (path.empty()) return "";
  const TypeInfo* t = nullptr;
  void* at = nullptr;
  std::string fault = Walk(type, path, nullptr, true, &t, &at);
  return fault.empty() ? Mismatch(param, *t) : fault;
}

void Fill(const ExecutionContext* ec, const TypeInfo& type, void* rec, bool named) {
  std::vector<std::pair<const Param*, std::string_view>> clears;
  for (const auto& [name, p] : ec->Op.Params) {
    const std::string_view path = PathIn(type, p.Field, named);
    if (path.empty()) continue;
    if (std::string fault = FaultAt(type, path, p); !fault.empty()) {
      Fault(ec, p, fault);
      continue;
    }
    if (p.FillFlags & kFillClears) {
      clears.emplace_back(&p, path);
      continue;
    }
    const bool make = !(p.FillFlags & kFillIntoExisting);
    const TypeInfo* t = nullptr;
    void* at = nullptr;
    if (IsList(p.Type)) {
      // A given list (or a default) replaces the field's items; an empty
      // one leaves the field, or with kFillNonNilList makes it [].
      std::vector<Scalar> items = ReadList(ec, p);
      if (items.empty() && !(p.FillFlags & kFillNonNilList)) continue;
      Walk(type, path, rec, make, &t, &at);
      if (!at) continue;
      if ((p.FillFlags & kFillMergeList) && !items.empty()) {
        // The field's items first, then the given ones; each value once.
        std::vector<Scalar> merged;
        const size_t n = t->size(at);
        for (size_t i = 0; i < n + items.size(); ++i) {
          Scalar v = i < n ? (t->elem->kind == Kind::kString
                                  ? Scalar(*static_cast<const std::string*>(t->at(at, i)))
                                  : Scalar(LoadInt(t->elem->kind, t->at(at, i))))
                           : items[i - n];
          if (std::find(merged.begin(), merged.end(), v) == merged.end()) merged.push_back(std::move(v));
        }
        items = std::move(merged);
      }
      t->set_nil(at);
      t->make_non_nil(at);
      for (const Scalar& v : items) Store(*t->elem, t->emplace(at), v);
      continue;
    }
    const Scalar v = Read(ec, p);
    if (std::holds_alternative<std::monostate>(v)) continue;
    Walk(type, path, rec, make, &t, &at);
    if (!at) continue;
    if (p.ByName) {
      // An unknown name clears a field that can be nil and leaves another.
      const std::optional<int64_t> value = p.ByName(std::get<std::string>(v));
      if (t->kind == Kind::kOptional) {
        if (!value) {
          t->set_nil(at);
          continue;
        }
        at = t->emplace(at);
        t = t->elem;
      }
      if (value) record::StoreEnum(*t->enm, at, *value);
      continue;
    }
    if (t->kind == Kind::kOptional) {
      at = t->emplace(at);
      t = t->elem;
    }
    Store(*t, at, v);
  }
  // A clearing parameter wins over a value another one gave the field; a
  // nil record on its way has nothing to clear.
  for (const auto& [p, path] : clears) {
    const Scalar v = Read(ec, *p);
    if (!std::holds_alternative<bool>(v) || !std::get<bool>(v)) continue;
    const TypeInfo* t = nullptr;
    void* at = nullptr;
    Walk(type, path, rec, false, &t, &at);
    if (at) t->set_nil(at);
  }
}

}  // namespace

std::string FieldFault(const TypeInfo& type, const Param& param) { return FaultAt(type, PathIn(type, param.Field), param); }

void FillRecord(const ExecutionContext* ec, const TypeInfo& type, void* rec) { Fill(ec, type, rec, false); }

void FillNamedRecord(const ExecutionContext* ec, const TypeInfo& type, void* rec) { Fill(ec, type, rec, true); }

}  // namespace quelby::cli::context
