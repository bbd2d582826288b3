/*
 * Writes records to JSON and reads them back by walking type tables, following the rules of Go's
 * encoding/json. BuildFields works out once per record type which members it has, and Encoder and
 * Decoder share that list. Encoder appends text by the kind of each type; Decoder walks the nodes
 * of a JsonDoc and stores into the record, going on after a type mismatch but stopping at a
 * reader's error. Composites are handed to functions in the internal namespace. JsonListReader
 * gives the elements of a list one at a time and needs Start before Next.
 */
#include "util/record/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "util/record/base64.h"
#include "util/record/json_doc.h"
#include "util/record/json_fields.h"
#include "util/record/json_internal.h"
#include "util/record/text.h"

namespace record {

// ---- Field resolution (Go's typeFields) -------------------------------------

namespace {

// Go exports names that start with an upper-case letter. Here just A to Z count, and an empty name
// is not exported.
bool IsExported(const char* go_name) { return go_name[0] >= 'A' && go_name[0] <= 'Z'; }

// Looks through one pointer, since Go promotes the fields of an embedded *T as it does those of T.
// Null when the type is not a record.
const RecordInfo* EmbeddedRecord(const FieldInfo& f) {
  const TypeInfo* t = f.type();
  if (t->kind == Kind::kPtr) t = t->elem;
  return t->kind == Kind::kRecord ? t->record : nullptr;
}

// Walks the embedded records level by level, so the fields of one depth are collected before
// deeper ones, then keeps for each JSON name the field that Go would pick, if there is one.
std::vector<JsonField> BuildFields(const RecordInfo& top) {
  // path holds the embedding fields to pass through from the top record, index their positions.
  // They grow together, so the length of index is the depth and its order is the declaration
  // order.
  struct Pending {
    const RecordInfo* rec;
    std::vector<const FieldInfo*> path;
    std::vector<int> index;
  };
  std::vector<JsonField> fields;
  std::vector<Pending> next{{&top, {}, {}}};
  // How often a record type is embedded at the current level and at the next. A type is queued
  // once per level, so the count is the sole trace of a second embedding.
  std::map<const RecordInfo*, int> count, next_count{{&top, 1}};
  std::map<const RecordInfo*, bool> visited;
  while (!next.empty()) {
    std::vector<Pending> current;
    current.swap(next);
    count.swap(next_count);
    next_count.clear();
    for (const Pending& p : current) {
      // A type met at a shallower level has already given its fields, which would win over these.
      // The check also ends the walk for a type that embeds itself through a pointer.
      if (visited[p.rec]) continue;
      visited[p.rec] = true;
      const bool twice = count[p.rec] > 1;
      for (size_t i = 0; i < p.rec->fields.size(); ++i) {
        const FieldInfo& f = p.rec->fields[i];
        const RecordInfo* emb = f.embedded ? EmbeddedRecord(f) : nullptr;
        if (f.embedded) {
          // An embedded record with an unexported name is still walked, because its exported
          // fields are promoted. Other unexported fields are dropped.
          if (!IsExported(f.go_name) && !emb) continue;
        } else if (!IsExported(f.go_name)) {
          continue;
        }
        // Fields marked part do not become members here, so Record neither writes nor reads them;
        // composites go through EncodeComposite and DecodeComposite instead.
        if (f.skip || f.part) continue;
        const bool tagged = f.json_name && *f.json_name;
        // An embedded record with a JSON name of its own is an ordinary member; without one it is
        // queued for the next level and its fields appear in the outer object.
        if (tagged || !f.embedded || !emb) {
          JsonField jf;
          jf.tagged = tagged;
          jf.name = tagged ? f.json_name : f.go_name;
          jf.path.reserve(p.path.size() + 1);
          jf.path = p.path;
          jf.path.push_back(&f);
          jf.index.reserve(p.index.size() + 1);
          jf.index = p.index;
          jf.index.push_back(static_cast<int>(i));
          // The second copy stands for the other embedding of this type at the same depth. The two
          // tie in name, depth and tag, so neither can win the name.
          if (twice) fields.push_back(jf);  // annihilated below
          fields.push_back(std::move(jf));
          continue;
        }
        if (++next_count[emb] == 1) {
          Pending np{emb, p.path, p.index};
          np.path.push_back(&f);
          np.index.push_back(static_cast<int>(i));
          next.push_back(std::move(np));
        }
      }
    }
  }
  // Sorted by name, then depth, tagged first, then index; the fields
  // themselves move only once, into the result.
  std::vector<size_t> order(fields.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&fields](size_t x, size_t y) {
    const JsonField& a = fields[x];
    const JsonField& b = fields[y];
    if (a.name != b.name) return a.name < b.name;
    if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
    if (a.tagged != b.tagged) return a.tagged;
    return a.index < b.index;
  });
  std::vector<size_t> kept;
  for (size_t i = 0; i < order.size();) {
    const JsonField& first = fields[order[i]];
    size_t j = i + 1;
    while (j < order.size() && fields[order[j]].name == first.name) ++j;
    // The first of a name group wins unless the second ties with it in depth and tag. Index
    // lengths 1 and 2: the field of length 1 is kept. Lengths 2 and 2 with one tagged: the tagged
    // one. Lengths 2 and 2, both untagged: the name is dropped, and a deeper field does not take
    // its place.
    bool dominant = !(j - i > 1 && first.index.size() == fields[order[i + 1]].index.size() &&
                      first.tagged == fields[order[i + 1]].tagged);
    if (dominant) kept.push_back(order[i]);
    i = j;
  }
  // Back to declaration order, which is the order of members in the output: index {0,1} comes
  // before {1}. This has to happen before the fields are moved out below, as the comparison reads
  // them.
  std::sort(kept.begin(), kept.end(), [&fields](size_t x, size_t y) { return fields[x].index < fields[y].index; });
  std::vector<JsonField> out;
  out.reserve(kept.size());
  for (size_t k : kept) {
    JsonField& f = out.emplace_back(std::move(fields[k]));
    // Lower-case copy of the name for Decoder::Record, which falls back to it when no name matches
    // exactly.
    f.fold.resize(f.name.size());
    std::transform(f.name.begin(), f.name.end(), f.fold.begin(),
                   [](unsigned char c) { return std::tolower(c); });
  }
  return out;
}

std::mutex fields_mu;

}  // namespace

// Builds the list on first use and keeps it in the type's table. It is not freed, so the reference
// stays good after the lock is released. One mutex serves all types and is not recursive, so
// BuildFields must not call back into this function.
const std::vector<JsonField>& JsonFieldsOf(const RecordInfo& info) {
  std::lock_guard<std::mutex> l(fields_mu);
  if (!info.json_fields) info.json_fields = new std::vector<JsonField>(BuildFields(info));
  return *static_cast<const std::vector<JsonField>*>(info.json_fields);
}

// ---- Writing -----------------------------------------------------------------

namespace {

std::string EnumTypeName(const EnumInfo& e, bool pointer) {
  return std::string(pointer ? "*" : "") + e.go_package + "." + e.name;
}

// Writes the name of an enum value; false with the writer's error.
bool EnumName(const EnumInfo& e, int64_t v, std::string* name, std::string* err) {
  // A custom writer answers for known and unknown values alike; the name table and write_outside
  // are not asked.
  if (e.custom_write) return e.custom_write(v, name, err);
  if (const std::string* n = e.NameOf(v)) {
    *name = *n;
    return true;
  }
  // A value without a name: under kDecimal 9 becomes the text 9, which the caller then puts in
  // quotes; the other setting that does not fail gives an empty string.
  if (e.write_outside != EnumInfo::Outside::kFail) {
    *name = e.write_outside == EnumInfo::Outside::kDecimal ? std::to_string(v) : std::string();
    return true;
  }
  *err = GoSprintf(e.write_error, {FmtArg(v)});
  return false;
}

// Appends to the caller's string and keeps the options by reference, so both must outlive it. When
// a method returns false, err has the reason and the string may end in the middle of a value;
// EncodeJson therefore works on a buffer.
class Encoder {
 public:
  Encoder(std::string* out, const EncodeOptions& o) : out_(out), opts_(o) {}
  std::string err;

  // v must point to the C++ type that belongs to t.kind, as the casts check nothing. in_map is
  // passed on through pointers and optionals but not to list elements, and it changes the result
  // for enums alone.
  bool Value(const TypeInfo& t, const void* v, bool in_map = false) {
    switch (t.kind) {
      case Kind::kBool: *out_ += *static_cast<const bool*>(v) ? "true" : "false"; return true;
      case Kind::kInt8: *out_ += std::to_string(*static_cast<const int8_t*>(v)); return true;
      case Kind::kInt16: *out_ += std::to_string(*static_cast<const int16_t*>(v)); return true;
      case Kind::kInt32: *out_ += std::to_string(*static_cast<const int32_t*>(v)); return true;
      case Kind::kInt64: *out_ += std::to_string(*static_cast<const int64_t*>(v)); return true;
      case Kind::kInt: *out_ += std::to_string(static_cast<const GoInt*>(v)->v); return true;
      case Kind::kUint8: *out_ += std::to_string(*static_cast<const uint8_t*>(v)); return true;
      case Kind::kUint16: *out_ += std::to_string(*static_cast<const uint16_t*>(v)); return true;
      case Kind::kUint32: *out_ += std::to_string(*static_cast<const uint32_t*>(v)); return true;
      case Kind::kUint64: *out_ += std::to_string(*static_cast<const uint64_t*>(v)); return true;
      case Kind::kUint: *out_ += std::to_string(static_cast<const GoUint*>(v)->v); return true;
      case Kind::kFloat32:
      case Kind::kFloat64: {
        int bits = t.kind == Kind::kFloat32 ? 32 : 64;
        double d = bits == 32 ? *static_cast<const float*>(v) : *static_cast<const double*>(v);
        if (!std::isfinite(d)) {
          err = "json: unsupported value: " + (std::isnan(d) ? std::string("NaN")
                                                              : std::string(d > 0 ? "+Inf" : "-Inf"));
          return false;
        }
        *out_ += FormatJsonFloat(d, bits);
        return true;
      }
      case Kind::kString: AppendJsonString(out_, *static_cast<const std::string*>(v)); return true;
      case Kind::kEnum: {
        const EnumInfo& e = *t.enm;
        int64_t n = LoadEnum(e, v);
        // A map value is not addressable in Go, so a MarshalJSON with a pointer receiver is not
        // called for it and the plain number is written.
        if (e.as_number || (in_map && !e.value_receiver)) {
          *out_ += std::to_string(n);
          return true;
        }
        std::string name, werr;
        if (!EnumName(e, n, &name, &werr)) {
          err = "json: error calling MarshalJSON for type " + EnumTypeName(e, !e.value_receiver) +
                ": " + werr;
          return false;
        }
        AppendJsonString(out_, name);
        return true;
      }
      case Kind::kRecord:
        if (t.record->composite) {
          std::string text;
          if (!internal::EncodeComposite(*t.record, v, &text, &err, opts_)) return false;
          *out_ += text;
          return true;
        }
        return Record(*t.record, v);
      case Kind::kOptional:
      case Kind::kPtr: {
        const void* p = t.deref(v);
        if (!p) {
          *out_ += "null";
          return true;
        }
        return Value(*t.elem, p, in_map);
      }
      case Kind::kSlice: {
        if (t.is_nil(v)) {
          *out_ += "null";
          return true;
        }
        out_->push_back('[');
        size_t n = t.size(v);
        for (size_t i = 0; i < n; ++i) {
          if (i) out_->push_back(',');
          if (!Value(*t.elem, t.at(v, i))) return false;
        }
        out_->push_back(']');
        return true;
      }
      case Kind::kBytes: {
        auto* b = static_cast<const Bytes*>(v);
        if (b->IsNil()) {
          *out_ += "null";
          return true;
        }
        out_->push_back('"');
        *out_ += Base64Encode(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
        out_->push_back('"');
        return true;
      }
      case Kind::kMap: {
        if (t.is_nil(v)) {
          *out_ += "null";
          return true;
        }
        // The callback is a plain function without captures, so its state travels through ctx. It
        // has no way to stop map_each; after a failure, ok makes it pass over the remaining
        // entries.
        struct Ctx {
          Encoder* self;
          const TypeInfo* elem;
          bool first = true;
          bool ok = true;
        } ctx{this, t.elem};
        out_->push_back('{');
        t.map_each(
            v,
            [](void* c, const std::string& k, const void* val) {
              auto* x = static_cast<Ctx*>(c);
              if (!x->ok) return;
              if (!x->first) x->self->out_->push_back(',');
              x->first = false;
              AppendJsonString(x->self->out_, k);
              x->self->out_->push_back(':');
              x->ok = x->self->Value(*x->elem, val, /*in_map=*/true);
            },
            &ctx);
        out_->push_back('}');
        return ctx.ok;
      }
      case Kind::kProto:
        if (t.is_nil(v)) {
          *out_ += "null";
          return true;
        }
        return t.proto->encode(v, out_, &err, opts_.printed_answer);
      case Kind::kRaw:
      case Kind::kAny: {
        auto* r = static_cast<const Raw*>(v);
        if (r->IsNil()) {
          *out_ += "null";
          return true;
        }
        JsonDoc doc;
        std::string perr;
        // The held text can come from a caller's assignment, so it is parsed before use. Text that
        // is not JSON, such as [1 without its end, fails the encoding instead of landing in the
        // output.
        if (!doc.Parse(r->json, &perr)) {
          err = "json: error calling MarshalJSON for type json.RawMessage: " + perr;
          return false;
        }
        if (t.kind == Kind::kRaw) {
          *out_ += CompactRawJson(r->json);
        } else {
          std::string bad;
          JsonWriteMode mode;
          mode.as_interface = true;
          if (!WriteJsonDoc(doc, doc.root(), out_, mode, &bad)) {
            err = "json: unsupported value: " + bad;
            return false;
          }
        }
        return true;
      }
    }
    return true;
  }

  bool Record(const RecordInfo& info, const void* rec) {
    out_->push_back('{');
    bool first = true;
    for (const JsonField& jf : JsonFieldsOf(info)) {
      const void* v = rec;
      bool nil = false;
      for (size_t i = 0; i + 1 < jf.path.size(); ++i) {
        const FieldInfo* step = jf.path[i];
        v = step->get(const_cast<void*>(v));
        const TypeInfo* st = step->type();
        if (st->kind == Kind::kPtr) {
          v = st->deref(v);
          if (!v) {
            nil = true;
            break;
          }
        }
      }
      // A promoted field behind a nil embedded pointer has no storage, so its member is left out
      // rather than written as null.
      if (nil) continue;
      const FieldInfo& f = *jf.path.back();
      const TypeInfo& ft = *f.type();
      const void* fv = f.get(const_cast<void*>(v));
      if (f.omitempty && IsEmptyValue(ft, fv)) continue;
      // The comma waits until the member is known to be written, so fields left out above leave no
      // stray comma.
      if (!first) out_->push_back(',');
      first = false;
      AppendJsonString(out_, jf.name);
      out_->push_back(':');
      // Comes after the omitempty check, so an empty secret can still be left out. Otherwise the
      // mask replaces a value of whatever type, null included, and the value itself is not
      // encoded.
      if (opts_.mask_secrets && f.secret) {
        *out_ += "\"****\"";
        continue;
      }
      // The value is encoded on its own and the result written as a JSON string: 5 becomes "5",
      // and the string a becomes "\"a\"". Null stays bare.
      if (f.as_string && Quotable(ft)) {
        std::string inner;
        Encoder sub(&inner, opts_);
        if (!sub.Value(ft, fv)) {
          err = sub.err;
          return false;
        }
        if (inner == "null") {
          *out_ += inner;
        } else {
          AppendJsonString(out_, inner);
        }
        continue;
      }
      if (!Value(ft, fv)) return false;
    }
    out_->push_back('}');
    return true;
  }

  // Scalars, also behind one optional, can be written inside a string; for other kinds the option
  // has no effect. The decoder asks this same function, so both directions agree on which fields
  // are quoted.
  static bool Quotable(const TypeInfo& t) {
    const TypeInfo* x = t.kind == Kind::kOptional ? t.elem : &t;
    switch (x->kind) {
      case Kind::kBool: case Kind::kInt: case Kind::kInt8: case Kind::kInt16: case Kind::kInt32:
      case Kind::kInt64: case Kind::kUint: case Kind::kUint8: case Kind::kUint16:
      case Kind::kUint32: case Kind::kUint64: case Kind::kFloat32: case Kind::kFloat64:
      case Kind::kString:
        return true;
      default:
        return false;
    }
  }

 private:
  std::string* out_;
  const EncodeOptions& opts_;
};

// ---- Reading -----------------------------------------------------------------

using Node = JsonDoc::Node;
using internal::JsonDom;

const char* JsonKindWord(const Node& j) {
  switch (j.type) {
    case JsonDoc::kString: return "string";
    case JsonDoc::kTrue:
    case JsonDoc::kFalse: return "bool";
    case JsonDoc::kArray: return "array";
    case JsonDoc::kObject: return "object";
    case JsonDoc::kNull: return "null";
    default: return "number";
  }
}

bool IsIntegerLiteral(std::string_view s) { return s.find_first_of(".eE") == std::string_view::npos; }

// Gives Mismatch the name float64 for a number inside an untyped value, where no type of the
// record applies.
const TypeInfo* Float64Type() {
  static const TypeInfo t{Kind::kFloat64, "float64"};
  return &t;
}

// Keeps two sorts of error. A mismatch fills first_error if it is still empty and returns true, so
// later members are still read, as in Go. A reader's error fills fatal and returns false, which
// ends the walk. Callers must look at both, and the target may be partly filled in either case.
class Decoder {
 public:
  explicit Decoder(const JsonDoc& doc) : doc_(&doc) {}
  std::string first_error;  // first type mismatch (decoding goes on)
  std::string fatal;        // a reader's error (decoding stops)

  bool Value(const Node& j, const TypeInfo& t, void* v) {
    // A deferred element is parsed first and then comes back into Value as a full node.
    if (j.deferred) return Deferred(j, t, v);
    // null: pointers, slices, maps, raw become nil; other values stay.
    if (j.type == JsonDoc::kNull) {
      switch (t.kind) {
        case Kind::kOptional: case Kind::kPtr: case Kind::kSlice: case Kind::kBytes:
        case Kind::kMap: case Kind::kAny: case Kind::kProto:
          t.set_nil(v);
          return true;
        case Kind::kRaw:
          // A Raw takes the literal text null here and is not set to nil.
          static_cast<Raw*>(v)->json = "null";
          return true;
        case Kind::kEnum:
          // What null means depends on the kind of enum; a delegating one stores 0, for example.
          return Enum(j, *t.enm, v);
        case Kind::kRecord:
          // A composite's own reader sees the null too, and empties its parts.
          if (t.record->composite) return Composite(j, *t.record, v);
          return true;
        default:
          return true;
      }
    }
    switch (t.kind) {
      case Kind::kBool:
        if (j.type != JsonDoc::kTrue && j.type != JsonDoc::kFalse) return Mismatch(JsonKindWord(j), t);
        *static_cast<bool*>(v) = j.type == JsonDoc::kTrue;
        return true;
      case Kind::kInt: case Kind::kInt8: case Kind::kInt16: case Kind::kInt32: case Kind::kInt64:
        return SignedInt(j, t, v);
      case Kind::kUint: case Kind::kUint8: case Kind::kUint16: case Kind::kUint32:
      case Kind::kUint64:
        return UnsignedInt(j, t, v);
      case Kind::kFloat32:
      case Kind::kFloat64: {
        if (j.type != JsonDoc::kNumber) return Mismatch(JsonKindWord(j), t);
        double d;
        if (!ParseJsonFloat(doc_->Number(j), t.kind == Kind::kFloat32 ? 32 : 64, &d))
          return Mismatch("number " + std::string(doc_->Number(j)), t);
        if (t.kind == Kind::kFloat32)
          *static_cast<float*>(v) = static_cast<float>(d);
        else
          *static_cast<double*>(v) = d;
        return true;
      }
      case Kind::kString:
        if (j.type != JsonDoc::kString) return Mismatch(JsonKindWord(j), t);
        *static_cast<std::string*>(v) = j.str;
        return true;
      case Kind::kEnum: return Enum(j, *t.enm, v);
      case Kind::kRecord:
        if (t.record->composite) return Composite(j, *t.record, v);
        if (j.type != JsonDoc::kObject) return Mismatch(JsonKindWord(j), t);
        return Record(j, *t.record, v);
      case Kind::kOptional:
      case Kind::kPtr: {
        // Go allocates before decoding; on a mismatch the pointee stays zero.
        void* p = t.emplace(v);
        return Value(j, *t.elem, p);
      }
      case Kind::kSlice: {
        if (j.type != JsonDoc::kArray) return Mismatch(JsonKindWord(j), t);
        // The input replaces the old list. Making it non-nil right after the reset lets [] read as
        // an empty list rather than a nil one.
        t.set_nil(v);
        t.make_non_nil(v);
        if (t.reserve) t.reserve(v, j.count);
        bool ok = true;
        doc_->ForEachChild(j, [&](const Node& e) {
          // An item is added before it is read, so a mismatched one stays in the list with its
          // zero value and later items keep their positions. After a reader's error the remaining
          // children are passed over.
          if (ok) ok = Value(e, *t.elem, t.emplace(v));
        });
        return ok;
      }
      case Kind::kBytes: {
        if (j.type != JsonDoc::kString) return Mismatch(JsonKindWord(j), t);
        std::string raw, err;
        // Bad base64 counts as a mismatch: the error is noted, the old bytes stay and decoding
        // goes on.
        if (!Base64Decode(j.str, &raw, &err)) {
          if (first_error.empty()) first_error = err;
          return true;
        }
        auto* b = static_cast<Bytes*>(v);
        b->assign(raw.begin(), raw.end());
        b->MakeNonNil();
        return true;
      }
      case Kind::kMap: {
        if (j.type != JsonDoc::kObject) return Mismatch(JsonKindWord(j), t);
        // Unlike a list, a map is not set to nil first; entries are put in by key, as Go adds to a
        // map that is already there.
        t.make_non_nil(v);
        bool ok = true;
        doc_->ForEachChild(j, [&](const Node& e) {
          if (ok) ok = Value(e, *t.elem, t.map_insert(v, std::string(e.key)));
        });
        return ok;
      }
      case Kind::kProto: {
        std::string e;
        if (j.type != JsonDoc::kObject) {
          // As Go: a nil pointer is given an empty message, and the error
          // names the message type.
          t.proto->decode("{}", v, &e);
          const std::string& name = t.go_name;
          return Mismatch(JsonKindWord(j), name[0] == '*' ? name.substr(1) : name);
        }
        // The message layer reads the value's own text by its rules.
        if (!t.proto->decode(doc_->Source(j), v, &e)) {
          fatal = e;
          return false;
        }
        // The message layer can succeed and still report an error. That is treated as a mismatch,
        // so the first one noted is kept.
        if (!e.empty() && first_error.empty()) first_error = e;
        return true;
      }
      case Kind::kRaw:
        // A RawMessage keeps the exact bytes of the value.
        static_cast<Raw*>(v)->json = std::string(doc_->Source(j));
        return true;
      case Kind::kAny: {
        // interface{}: what Go's map[string]interface{} / float64 re-encode to.
        std::string out, bad;
        JsonWriteMode mode;
        mode.as_interface = true;
        // Storage behind w when the value has to be parsed again, so it is declared first and
        // lives as long as w.
        std::optional<JsonDoc> whole;
        const JsonDom w = Whole(j, &whole);
        if (!WriteJsonDoc(w.doc, w.node, &out, mode, &bad)) return Mismatch("number " + bad, *Float64Type());
        static_cast<Raw*>(v)->json = std::move(out);
        return true;
      }
    }
    return true;
  }

  // j must be an object, which the callers check. Members are taken in input order, so when a name
  // is repeated the later value is read into the same field.
  bool Record(const Node& j, const RecordInfo& info, void* rec) {
    const std::vector<JsonField>& fields = JsonFieldsOf(info);
    const size_t n = fields.size();
    size_t next = 0;  // members mostly come in field order: look there first
    for (uint32_t i = j.first; i != JsonDoc::kNone; i = doc_->node(i).next) {
      const Node& member = doc_->node(i);
      const std::string_view key = member.key;
      const JsonField* match = nullptr;
      for (size_t k = 0; k < n; ++k) {
        // Starts at the expected field and wraps around: with 4 fields and next at 2 the order is
        // 2, 3, 0, 1. Input in field order thus matches on the first try.
        const size_t at = next + k < n ? next + k : next + k - n;
        if (fields[at].name == key) {
          match = &fields[at];
          next = at + 1 == n ? 0 : at + 1;
          break;
        }
      }
      // Reached when no name matches exactly, so an exact name wins over one that differs in case,
      // wherever it stands. Among the latter the first in field order is taken; the letters A to Z
      // are folded.
      if (!match) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        for (auto& f : fields) {
          if (f.fold.size() != key.size()) continue;
          size_t k = 0;
          while (k < key.size() && f.fold[k] == lower(key[k])) ++k;
          if (k == key.size()) {
            match = &f;
            break;
          }
        }
      }
      if (!match) continue;  // unknown keys are ignored
      void* v = rec;
      for (size_t k = 0; k + 1 < match->path.size(); ++k) {
        const FieldInfo* step = match->path[k];
        v = step->get(v);
        const TypeInfo* st = step->type();
        // The embedded record behind a pointer must exist before its promoted field can be stored.
        if (st->kind == Kind::kPtr) v = st->emplace(v);
      }
      const FieldInfo& f = *match->path.back();
      // The names serve the text built in Mismatch. They are popped before ok is looked at, so the
      // stacks stay level on failure too.
      struct_stack_.push_back(info.name);
      field_stack_.push_back(match->name);
      bool ok;
      // Null goes to Value instead, matching the encoder, which writes null without quotes.
      if (f.as_string && Encoder::Quotable(*f.type()) && member.type != JsonDoc::kNull) {
        ok = Quoted(member, *f.type(), f.get(v));
      } else {
        ok = Value(member, *f.type(), f.get(v));
      }
      struct_stack_.pop_back();
      field_stack_.pop_back();
      if (!ok) return false;
    }
    return true;
  }

 private:
  // An element of a list, parsed now: its nodes live while it is read.
  bool Deferred(const Node& j, const TypeInfo& t, void* v) {
    // The whole text was checked, so this parse does not fail; an element
    // holds no deferred nodes, so element_ is free here.
    const JsonDoc* outer = doc_;
    // One document serves the elements in turn. Parsing the next replaces the nodes of the last,
    // so no node of an element may be kept once it has been read.
    if (!element_) element_.emplace();
    element_->Parse(outer->Source(j), nullptr);
    // Node lookups go through doc_, so it has to point to the element's document during the read
    // and back to the outer one before the next sibling.
    doc_ = &*element_;
    const bool ok = Value(element_->root(), t, v);
    doc_ = outer;
    return ok;
  }

  // The value with all its nodes: itself, or parsed again into *whole when
  // parts of it were deferred.
  JsonDom Whole(const Node& j, std::optional<JsonDoc>* whole) const {
    // A scalar has no children that could be deferred, so it is used as it stands.
    if (!doc_->has_deferred() || (j.type != JsonDoc::kArray && j.type != JsonDoc::kObject)) return {*doc_, j};
    whole->emplace().Parse(doc_->Source(j), nullptr);
    return {**whole, (*whole)->root()};
  }

  // A composite reads its value itself; its error ends the decoding.
  bool Composite(const Node& j, const RecordInfo& info, void* v) {
    std::string e;
    std::optional<JsonDoc> whole;
    if (internal::DecodeComposite(Whole(j, &whole), info, v, &e)) return true;
    fatal = e;
    return false;
  }

  // Reads a value that was written inside a string: the text of the string is parsed as JSON of
  // its own, so "5" gives the number 5.
  bool Quoted(const Node& j, const TypeInfo& t, void* v) {
    if (j.type != JsonDoc::kString) {
      return Fail("json: invalid use of ,string struct tag, trying to unmarshal unquoted value into " +
                  t.go_name);
    }
    const TypeInfo& base = t.kind == Kind::kOptional ? *t.elem : t;
    JsonDoc inner;
    bool parsed = inner.Parse(j.str, nullptr);
    // A string field needs a second pair of quotes inside the string, and the other kinds must not
    // have one: "\"5\"" suits a string field and is refused for an integer.
    if (!parsed || (base.kind == Kind::kString ? inner.root().type != JsonDoc::kString
                                               : inner.root().type == JsonDoc::kString)) {
      return Fail("json: invalid use of ,string struct tag, trying to unmarshal " + GoQuote(j.str) +
                  " into " + base.go_name);
    }
    // The inner value has a document of its own and thus needs its own decoder. It gets copies of
    // the name stacks so that a mismatch inside still names the full path.
    Decoder sub(inner);
    sub.struct_stack_ = struct_stack_;
    sub.field_stack_ = field_stack_;
    bool ok = sub.Value(inner.root(), t, v);
    if (first_error.empty()) first_error = sub.first_error;
    if (!ok) fatal = sub.fatal;
    return ok;
  }

  bool Fail(const std::string& e) {
    if (first_error.empty()) first_error = e;
    return true;
  }

  bool Mismatch(const std::string& what, const TypeInfo& t) { return Mismatch(what, t.go_name); }
  bool Mismatch(const std::string& what, const std::string& type) {
    if (first_error.empty()) {
      if (struct_stack_.empty()) {
        first_error = "json: cannot unmarshal " + what + " into Go value of type " + type;
      } else {
        // The path joins the field names from the outside in, but the record named is the
        // innermost. A mismatch in field b of record R, reached through field a, is reported as
        // R.a.b.
        std::string path;
        for (std::string_view f : field_stack_) {
          if (!path.empty()) path += ".";
          path.append(f);
        }
        first_error = "json: cannot unmarshal " + what + " into Go struct field " +
                      std::string(struct_stack_.back()) + "." + path + " of type " + type;
      }
    }
    return true;
  }

  // strconv.ParseInt / ParseUint of the literal; false when it does not fit.
  static bool ParseSigned(std::string_view s, int64_t* n) {
    // from_chars would stop at a point or an exponent, so such literals are refused first. It
    // reports overflow itself and then leaves *n alone, so callers must not use n after false.
    if (!IsIntegerLiteral(s)) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *n);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  }
  static bool ParseUnsigned(std::string_view s, uint64_t* n) {
    // A leading minus is refused for zero too: -0 does not read as unsigned, as with ParseUint.
    if (!IsIntegerLiteral(s) || s.empty() || s[0] == '-') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *n);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  }

  bool SignedInt(const Node& j, const TypeInfo& t, void* v) {
    if (j.type != JsonDoc::kNumber) return Mismatch(JsonKindWord(j), t);
    std::string_view lit = doc_->Number(j);
    int64_t n;
    if (!ParseSigned(lit, &n)) return Mismatch("number " + std::string(lit), t);
    int bits = t.kind == Kind::kInt8 ? 8 : t.kind == Kind::kInt16 ? 16 : t.kind == Kind::kInt32 ? 32 : 64;
    // For int8 this accepts -128 to 127 and reports 128. The 64-bit types skip it: ParseSigned has
    // checked their range, and the shift would not fit in int64_t.
    if (bits < 64 && (n < -(int64_t(1) << (bits - 1)) || n >= (int64_t(1) << (bits - 1))))
      return Mismatch("number " + std::string(lit), t);
    switch (t.kind) {
      case Kind::kInt8: *static_cast<int8_t*>(v) = n; break;
      case Kind::kInt16: *static_cast<int16_t*>(v) = n; break;
      case Kind::kInt32: *static_cast<int32_t*>(v) = n; break;
      case Kind::kInt: static_cast<GoInt*>(v)->v = n; break;
      default: *static_cast<int64_t*>(v) = n;
    }
    return true;
  }

  bool UnsignedInt(const Node& j, const TypeInfo& t, void* v) {
    if (j.type != JsonDoc::kNumber) return Mismatch(JsonKindWord(j), t);
    std::string_view lit = doc_->Number(j);
    uint64_t n;
    if (!ParseUnsigned(lit, &n)) return Mismatch("number " + std::string(lit), t);
    int bits = t.kind == Kind::kUint8 ? 8 : t.kind == Kind::kUint16 ? 16 : t.kind == Kind::kUint32 ? 32 : 64;
    // For uint8 the bound is 1 << 8, so 255 passes and 256 does not. The test for 64 comes first
    // because shifting by the full width is undefined.
    if (bits < 64 && n >= (uint64_t(1) << bits)) return Mismatch("number " + std::string(lit), t);
    switch (t.kind) {
      case Kind::kUint8: *static_cast<uint8_t*>(v) = n; break;
      case Kind::kUint16: *static_cast<uint16_t*>(v) = n; break;
      case Kind::kUint32: *static_cast<uint32_t*>(v) = n; break;
      case Kind::kUint: static_cast<GoUint*>(v)->v = n; break;
      default: *static_cast<uint64_t*>(v) = n;
    }
    return true;
  }

  // Makes a type for Mismatch, which uses its name at once. The next call on the same thread
  // overwrites it, so the pointer must not be kept.
  static const TypeInfo* TypeOfEnum(const EnumInfo& e) {
    static thread_local TypeInfo t{Kind::kEnum, ""};
    t.go_name = std::string(e.go_package) + "." + e.name;
    t.enm = &e;
    return &t;
  }

  // The enumeration readers; their errors stop decoding. They see the exact
  // bytes of the value, as Go's UnmarshalJSON methods do.
  bool Enum(const Node& j, const EnumInfo& e, void* v) {
    std::string raw(doc_->Source(j));
    // A delegating enum written as a number still reads names (Go's schema
    // enums: no MarshalJSON, an UnmarshalJSON that takes both).
    if (e.as_number && e.kind != EnumKind::kDelegating) {
      int64_t n;
      if (j.type != JsonDoc::kNumber || !ParseSigned(raw, &n))
        return Mismatch(j.type == JsonDoc::kNumber ? "number " + raw : JsonKindWord(j), *TypeOfEnum(e));
      StoreEnum(e, v, n);
      return true;
    }
    // Strips the quotes at both ends and decodes no escapes: "A" gives A, and a bare 3 stays 3.
    // The delegating and mixed kinds use the decoded string instead.
    auto stripped = [&raw]() {
      size_t b = 0, n = raw.size();
      while (b < n && raw[b] == '"') ++b;
      while (n > b && raw[n - 1] == '"') --n;
      return raw.substr(b, n - b);
    };
    switch (e.kind) {
      case EnumKind::kDelegating:
      case EnumKind::kMixed: {
        if (j.type == JsonDoc::kString) {
          auto val = e.ValueOf(j.str);
          if (!val) {
            fatal = std::string("unrecognized enum ") + e.proto_name + " value " + GoQuote(j.str);
            return false;
          }
          StoreEnum(e, v, *val);
          return true;
        }
        if (j.type == JsonDoc::kNull) {
          StoreEnum(e, v, 0);
          return true;
        }
        int64_t n;
        // A whole number within int32 is stored even when it has no name. One outside that range,
        // or with a fraction, falls through to the error below.
        if (j.type == JsonDoc::kNumber && ParseSigned(raw, &n) && n >= INT32_MIN && n <= INT32_MAX) {
          StoreEnum(e, v, n);
          return true;
        }
        fatal = "cannot unmarshal `" + raw + "` into enum " + e.proto_name;
        return false;
      }
      case EnumKind::kTable:
      case EnumKind::kOwn:
      case EnumKind::kLenient: {
        std::string s = stripped();
        auto val = e.ValueOf(s);
        if (val) {
          StoreEnum(e, v, *val);
          return true;
        }
        // A lenient enum stores -1 for a text it does not know instead of failing.
        if (e.kind == EnumKind::kLenient) {
          StoreEnum(e, v, -1);
          return true;
        }
        // A text without a verb is fixed (it does not repeat the input).
        fatal = std::strchr(e.read_error, '%') ? GoSprintf(e.read_error, {FmtArg(s)}) : e.read_error;
        return false;
      }
      case EnumKind::kCustom: {
        int64_t n = 0;
        std::string err;
        // The custom reader gets the value's text as it stands in the input, with the quotes of a
        // string, and also sees null.
        if (!e.custom_read(raw, &n, &err)) {
          fatal = err;
          return false;
        }
        StoreEnum(e, v, n);
        return true;
      }
    }
    return true;
  }

  // Not owned. While a list element is read it points to element_, otherwise to the document given
  // to the constructor.
  const JsonDoc* doc_;
  std::optional<JsonDoc> element_;  // the list element being read (see Deferred)
  // Names from the record tables, which live for the process.
  std::vector<std::string_view> struct_stack_;
  std::vector<std::string_view> field_stack_;
};

}  // namespace

namespace internal {

// Calls Record rather than Value, since Value would send a composite to EncodeComposite again. On
// failure *out may hold part of an object.
bool EncodeOwnFields(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                     const EncodeOptions& opts) {
  Encoder enc(out, opts);
  if (enc.Record(info, rec)) return true;
  *err = enc.err;
  return false;
}

// Success needs both error texts to be empty; when there are two, the reader's error is the one
// returned. err must not be null here, unlike in DecodeJson.
bool DecodeDom(const JsonDom& j, const TypeInfo& t, void* v, std::string* err) {
  Decoder d(j.doc);
  if (!d.Value(j.node, t, v)) {
    *err = d.fatal;
    return false;
  }
  if (!d.first_error.empty()) {
    *err = d.first_error;
    return false;
  }
  return true;
}

// Null succeeds and leaves the fields as they are. The other kinds are turned away here because
// Record takes the node for an object without looking.
bool DecodeOwnFields(const JsonDom& j, const RecordInfo& info, void* rec, std::string* err) {
  Decoder d(j.doc);
  if (j.node.type == JsonDoc::kNull) return true;
  if (j.node.type != JsonDoc::kObject) {
    *err = std::string("json: cannot unmarshal ") + JsonKindWord(j.node) + " into Go value of type " +
           info.go_package + "." + info.name;
    return false;
  }
  if (!d.Record(j.node, info, rec)) {
    *err = d.fatal;
    return false;
  }
  if (!d.first_error.empty()) {
    *err = d.first_error;
    return false;
  }
  return true;
}

}  // namespace internal

namespace {

// Turns the escapes \u003c, \u003e and \u0026 of encoded JSON back into
// <, > and &; an escape whose backslash is itself escaped is text and stays.
std::string UnescapeHtml(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // An escape is 6 characters long, so the last one is at i + 5; skipping 5 and the loop's own
    // step move past it. Hex digits match in lower case only.
    if (i + 5 < json.size() && json.compare(i + 1, 4, "u003") == 0 &&
        (json[i + 5] == 'c' || json[i + 5] == 'e')) {
      out.push_back(json[i + 5] == 'c' ? '<' : '>');
      i += 5;
    } else if (i + 5 < json.size() && json.compare(i + 1, 5, "u0026") == 0) {
      out.push_back('&');
      i += 5;
    } else if (i + 1 < json.size()) {
      out.push_back(c);
      out.push_back(json[++i]);  // any other escape, "\\" among them
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Works in a buffer, so *out keeps its old text when the encoding fails. err may be null.
bool EncodeJson(const TypeInfo& t, const void* v, std::string* out, std::string* err,
                const EncodeOptions& opts) {
  std::string buf;
  Encoder enc(&buf, opts);
  if (!enc.Value(t, v)) {
    if (err) *err = enc.err;
    return false;
  }
  if (!opts.escape_html) buf = UnescapeHtml(buf);
  *out = std::move(buf);
  return true;
}

// A text that does not parse leaves v untouched. Later errors are found while v is being filled,
// so false can mean a partly changed value; a caller that must keep the old one has to decode into
// a copy.
bool DecodeJson(std::string_view text, const TypeInfo& t, void* v, std::string* err) {
  // The whole text is checked first, as Go does; list elements become nodes
  // one at a time while they are read.
  JsonDoc doc;
  std::string perr;
  if (!doc.Parse(text, &perr, /*defer_elements=*/true)) {
    if (err) *err = perr;
    return false;
  }
  Decoder d(doc);
  if (!d.Value(doc.root(), t, v)) {
    if (err) *err = d.fatal;
    return false;
  }
  if (!d.first_error.empty()) {
    if (err) *err = d.first_error;
    return false;
  }
  return true;
}

// The decoder points to doc, so the two live together in one heap object that stays in place. next
// is the node to give out next, kNone before Start and at the end.
struct JsonListReader::State {
  JsonDoc doc;
  std::optional<Decoder> decoder;
  uint32_t next = JsonDoc::kNone;
};

// Parses nothing yet. holder must be a list of the type slice describes; the reader uses it as
// storage for the current element and does not own it.
JsonListReader::JsonListReader(std::string_view text, const TypeInfo& slice, void* holder)
    : text_(text), slice_(slice), holder_(holder) {}

// Empties the holder, which must therefore still exist, and with it the last element given out by
// Next.
JsonListReader::~JsonListReader() {
  slice_.set_nil(holder_);
  delete state_;
}

bool JsonListReader::Start(std::string* err) {
  // Start may be called again; it parses afresh and goes back to the first element.
  delete state_;
  state_ = new State();
  size_ = 0;
  failed_ = false;
  std::string perr;
  if (!state_->doc.Parse(text_, &perr, /*defer_elements=*/true)) {
    if (err) *err = perr;
    failed_ = true;
    return false;
  }
  const JsonDoc::Node& root = state_->doc.root();
  // Null reads as a list without elements. There is no decoder then, but next is still kNone, so
  // Next returns before it would use one.
  if (root.type == JsonDoc::kNull) return true;
  if (root.type != JsonDoc::kArray || slice_.kind != Kind::kSlice) {
    failed_ = true;
    if (err) *err = Error();
    return false;
  }
  state_->decoder.emplace(state_->doc);
  state_->next = root.first;
  size_ = root.count;
  return true;
}

// Null stands for both the end of the list and a failure; failed_ tells them apart. After a
// failure it keeps returning null.
const void* JsonListReader::Next() {
  if (failed_ || !state_ || state_->next == JsonDoc::kNone) return nullptr;
  const JsonDoc::Node& node = state_->doc.node(state_->next);
  state_->next = node.next;
  // A fresh element, as the decoder makes one for each element of a slice.
  slice_.set_nil(holder_);
  slice_.make_non_nil(holder_);
  // The holder has just been emptied, so it has one element at a time and the pointer returned by
  // the previous call is no longer valid.
  void* elem = slice_.emplace(holder_);
  Decoder& d = *state_->decoder;
  // A mismatch ends the reading here although the decoder itself would go on, because an element
  // that is only partly read must not be given out.
  if (!d.Value(node, *slice_.elem, elem) || !d.first_error.empty()) {
    failed_ = true;
    slice_.set_nil(holder_);
    return nullptr;
  }
  return elem;
}

// Decodes the whole list again to get the same text as DecodeJson: a reader's error in a later
// element takes the place of the mismatch at which Next stopped. This uses the holder, so elements
// given out earlier are no longer valid, and it costs a full pass. A text that decodes gives an
// empty string.
std::string JsonListReader::Error() const {
  std::string err;
  if (!DecodeJson(text_, slice_, holder_, &err) && err.empty()) err = "json: the list does not decode";
  slice_.set_nil(holder_);
  return err;
}

}  // namespace record
