/*
 * Fills values through their type tables and uses that to check records. SweepRecords makes two
 * fresh instances of a record, writes the first as JSON, reads that text into the second and
 * writes it again; both texts must agree. It does this once with an empty record and once with a
 * filled one, and the empty one is also validated. FillValue does the filling by calling itself
 * down the TypeInfo chain, with a depth that ends pointer cycles.
 */
#include "util/record/testing/sweep.h"

#include <cstdint>

#include "util/record/json.h"
#include "util/record/validate.h"

namespace record::testing {

namespace {

// The result keeps a pointer to info, which must outlive it. Its go_name stays empty.
TypeInfo RecordType(const RecordInfo& info) {
  TypeInfo t{Kind::kRecord};
  t.record = &info;
  return t;
}

template <class T>
void Set(void* v, int64_t number) {
  *static_cast<T*>(v) = static_cast<T>(number);
}

// Gives an empty string on failure, which no JSON text can be, so the caller tells the two apart
// by empty().
std::string Encode(const TypeInfo& t, const void* v, std::string* err) {
  std::string out;
  if (!EncodeJson(t, v, &out, err)) return "";
  return out;
}

// Depth is spent only by kPtr; records by value, lists, maps and optionals pass it on unchanged.
// With depth 1 a record that points at its own type gets one pointee, whose own pointer stays nil.
void FillValue(const TypeInfo& t, void* v, int depth, bool maps, int64_t number) {
  switch (t.kind) {
    case Kind::kBool: *static_cast<bool*>(v) = true; break;
    case Kind::kInt8: Set<int8_t>(v, number); break;
    case Kind::kInt16: Set<int16_t>(v, number); break;
    case Kind::kInt32: Set<int32_t>(v, number); break;
    case Kind::kInt64: Set<int64_t>(v, number); break;
    case Kind::kUint8: Set<uint8_t>(v, number); break;
    case Kind::kUint16: Set<uint16_t>(v, number); break;
    case Kind::kUint32: Set<uint32_t>(v, number); break;
    case Kind::kUint64: Set<uint64_t>(v, number); break;
    case Kind::kInt: static_cast<GoInt*>(v)->v = number; break;
    case Kind::kUint: static_cast<GoUint*>(v)->v = static_cast<uint64_t>(number); break;
    case Kind::kFloat32: *static_cast<float*>(v) = 1.5f; break;
    case Kind::kFloat64: *static_cast<double*>(v) = 1.5; break;
    case Kind::kString: *static_cast<std::string*>(v) = "x"; break;
    case Kind::kRecord:
      for (const FieldInfo& f : t.record->fields)
        if (!f.skip) FillValue(*f.type(), f.get(v), depth, maps, number);
      break;
    case Kind::kOptional: FillValue(*t.elem, t.emplace(v), depth, maps, number); break;
    case Kind::kPtr:
      if (depth > 0) FillValue(*t.elem, t.emplace(v), depth - 1, maps, number);
      break;
    case Kind::kSlice: {
      // Leave before emplace: at depth 0 it would append a nil pointer that nothing fills, and the
      // list would no longer be nil.
      if (t.elem->kind == Kind::kPtr && depth == 0) break;
      FillValue(*t.elem, t.emplace(v), depth, maps, number);
      break;
    }
    case Kind::kMap:
      if (maps && !(t.elem->kind == Kind::kPtr && depth == 0))
        FillValue(*t.elem, t.map_insert(v, "x"), depth, maps, number);
      break;
    case Kind::kBytes: static_cast<Bytes*>(v)->push_back('a'); break;
    case Kind::kRaw:
    case Kind::kAny: static_cast<Raw*>(v)->json = "1"; break;
    case Kind::kProto: {
      // A present, empty message.
      std::string err;
      if (t.proto && !t.proto->by_value) t.proto->decode("{}", v, &err);
      break;
    }
    default: break;
  }
}

}  // namespace

void Fill(const TypeInfo& t, void* v, int depth) { FillValue(t, v, depth, false, 1); }

void FillWithMaps(const TypeInfo& t, void* v, int depth, int64_t number) { FillValue(t, v, depth, true, number); }

std::vector<std::string> SweepRecords(const std::vector<const RecordInfo*>& all, int depth) {
  std::vector<std::string> problems;
  for (const RecordInfo* info : all) {
    std::string name = info->name;
    if (!info->create || !info->destroy) {
      problems.push_back(name + ": no create/destroy");
      continue;
    }
    TypeInfo t = RecordType(*info);
    for (bool filled : {false, true}) {
      void* a = info->create();
      void* b = info->create();
      if (filled) Fill(t, a, depth);
      std::string err;
      std::string first = Encode(t, a, &err);
      if (first.empty()) {
        problems.push_back(name + ": encode failed: " + err);
      } else if (!DecodeJson(first, t, b, &err)) {
        problems.push_back(name + ": read of " + first + " failed: " + err);
      } else {
        std::string second = Encode(t, b, &err);
        if (second != first) problems.push_back(name + ": " + first + " came back as " + second);
        // Two empty objects agree with each other, so a writer that drops every field is caught
        // only here.
        if (filled && first == "{}" && !info->fields.empty())
          problems.push_back(name + ": a filled record was written as {}");
      }
      if (!filled) {
        // Exactly the required members, in field order, under their check names.
        std::string want, got;
        for (const FieldInfo& f : info->fields) {
          if (!f.rules || !f.rules->required) continue;
          std::string key = f.json_name && *f.json_name ? f.json_name : f.go_name;
          if (info->check_prefix) key = std::string(info->check_prefix) + "." + key;
          want += key + ";";
        }
        if (auto e = Validate(t, a)) {
          for (const ValidationError& x : e->errors) {
            // Another code is put in front of the name, so the strings differ even when the name
            // is a required one.
            if (x.code != kRequiredCode) got += "(" + std::to_string(x.code) + ")";
            got += x.name + ";";
          }
        }
        if (want != got) problems.push_back(name + ": empty record failed on [" + got + "], want [" + want + "]");
      }
      info->destroy(a);
      info->destroy(b);
    }
  }
  return problems;
}

}  // namespace record::testing
