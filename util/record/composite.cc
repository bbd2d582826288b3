/*
 * Writes and reads records made of ordered parts. PartsOf derives the part list from the field
 * table, and both directions walk it: encoding turns the parts into separate JSON texts and
 * splices them into one object, while decoding offers the same parsed document to each part in
 * turn. Decoding fills a scratch record first and moves finished parts to the target. The binary
 * functions add a second scratch record around that, so their target changes only as a whole.
 */
#include "util/record/composite.h"

#include <memory>

#include "util/record/json_internal.h"

namespace record {

namespace {

enum class PartKind { kRecord, kOwn, kUntyped };

struct Part {
  PartKind kind;
  // Points into the record's field table, so adding fields while a Part is in use may leave it
  // dangling.
  const FieldInfo* field;  // null for the own part
};

// The parts in order; the own fields stand where the first of them is declared.
std::vector<Part> PartsOf(const RecordInfo& info) {
  std::vector<Part> parts;
  bool own = false;
  for (const FieldInfo& f : info.fields) {
    if (f.part) {
      parts.push_back({f.type()->kind == Kind::kRecord ? PartKind::kRecord : PartKind::kUntyped, &f});
    } else if (!own && !f.skip) {
      own = true;
      parts.push_back({PartKind::kOwn, nullptr});
    }
  }
  return parts;
}

std::string TypeName(const RecordInfo& info) {
  return std::string("*") + info.go_package + "." + info.name;
}

// Owns a scratch record for one scope, so the early error returns destroy it too. It keeps a
// reference to the info, which must outlive it.
struct Fresh {
  const RecordInfo& info;
  void* p;
  explicit Fresh(const RecordInfo& i) : info(i), p(i.create()) {}
  ~Fresh() { info.destroy(p); }
};

}  // namespace

std::string_view TrimNul(std::string_view text) {
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

std::string ConcatJsonObjects(const std::vector<std::string>& parts) {
  auto is_null = [](const std::string& b) { return b.empty() || b == "null"; };
  if (parts.empty()) return "";
  int last = static_cast<int>(parts.size()) - 1;
  // Finding the last non-null part first matters because only that part supplies the closing
  // bracket below.
  while (is_null(parts[last])) {
    if (--last < 0) return "";
  }
  if (last == 0) return parts[0];
  char opening = 0, closing = 0;
  int added = 0;
  std::string buf;
  for (int i = 0; i <= last; ++i) {
    const std::string& b = parts[i];
    if (is_null(b)) continue;
    if (opening == 0) {
      opening = b[0];
      closing = opening == '{' ? '}' : opening == '[' ? ']' : 0;
    }
    if (opening != '{' && opening != '[') continue;
    // An empty object adds no members. As the last part it must still close the buffer, because
    // the parts before it were copied without their closing bracket: {"a":1} and {} give {"a":1
    // and then }.
    if (b.size() < 3) {
      if (i == last && added > 0) buf.push_back(closing);
      continue;
    }
    size_t idx = 0;
    if (added > 0) {
      buf.push_back(',');
      idx = 1;
    }
    // With {"a":1} and {"b":2}, the first adds {"a":1 and the second, its opening brace replaced
    // by a comma, adds ,"b":2}.
    if (i != last)
      buf.append(b, idx, b.size() - 1 - idx);
    else
      buf.append(b, idx, std::string::npos);
    ++added;
  }
  // Reached with several parts when none had members, such as {} and {}, which merge to {}.
  if (buf.empty()) {
    buf.push_back(opening);
    buf.push_back(closing);
  }
  return buf;
}

namespace internal {

bool EncodeComposite(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                     const EncodeOptions& opts) {
  std::vector<std::string> texts;
  for (const Part& p : PartsOf(info)) {
    std::string text;
    switch (p.kind) {
      case PartKind::kOwn:
        if (!EncodeOwnFields(info, rec, &text, err, opts)) return false;
        break;
      case PartKind::kRecord:
      case PartKind::kUntyped: {
        const void* v = p.field->get(const_cast<void*>(rec));
        if (!EncodeJson(*p.field->type(), v, &text, err, opts)) return false;
        // An untyped value may hold any JSON, such as a number or an array, which cannot be
        // spliced into an object; null passes and is dropped by the merge.
        if (p.kind == PartKind::kUntyped && text != "null" && text[0] != '{') {
          *err = "json: error calling MarshalJSON for type " + TypeName(info) + ": part " +
                 p.field->go_name + " is not a JSON object";
          return false;
        }
        break;
      }
    }
    texts.push_back(std::move(text));
  }
  std::string merged = ConcatJsonObjects(texts);
  // Empty means there were no parts or all of them wrote null. *out is assigned only after this
  // check, so a failure leaves it as it was.
  if (merged.empty()) {
    *err = "json: error calling MarshalJSON for type " + TypeName(info) +
           ": unexpected end of JSON input";
    return false;
  }
  *out = std::move(merged);
  return true;
}

bool DecodeComposite(const JsonDom& j, const RecordInfo& info, void* rec, std::string* err) {
  Fresh fresh(info);
  for (const Part& p : PartsOf(info)) {
    if (p.kind == PartKind::kOwn) {
      if (!DecodeOwnFields(j, info, fresh.p, err)) return false;
      // Only the record's own unskipped fields move; skipped ones keep the target's values, and
      // parts move on their own turn.
      for (const FieldInfo& f : info.fields)
        if (!f.part && !f.skip) f.move(rec, fresh.p);
      continue;
    }
    if (!DecodeDom(j, *p.field->type(), p.field->get(fresh.p), err)) return false;
    p.field->move(rec, fresh.p);
  }
  return true;
}

}  // namespace internal

bool MarshalComposite(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                      const EncodeOptions& opts) {
  return internal::EncodeComposite(info, rec, out, err, opts);
}

bool UnmarshalComposite(std::string_view text, const RecordInfo& info, void* rec, std::string* err) {
  JsonDoc doc;
  if (!doc.Parse(TrimNul(text), err)) return false;
  return internal::DecodeComposite({doc, doc.root()}, info, rec, err);
}

bool MarshalBinary(const TypeInfo& t, const void* rec, std::string* out, std::string* err) {
  // An absent record succeeds with empty text, not "null".
  if (!rec) {
    out->clear();
    return true;
  }
  return EncodeJson(t, rec, out, err);
}

bool UnmarshalBinary(std::string_view text, const TypeInfo& t, void* rec, std::string* err) {
  // Checked before Fresh is built, since its constructor calls create at once and the last step
  // needs move_assign.
  if (t.kind != Kind::kRecord || !t.record->create || !t.record->move_assign) {
    *err = "record: " + t.go_name + " has no binary form";
    return false;
  }
  const RecordInfo& info = *t.record;
  // DecodeComposite replaces its target part by part, so it is given this scratch record; a
  // failure halfway through then never reaches rec.
  Fresh fresh(info);
  text = TrimNul(text);
  if (info.composite) {
    if (!UnmarshalComposite(text, info, fresh.p, err)) return false;
  } else if (!DecodeJson(text, t, fresh.p, err)) {
    return false;
  }
  info.move_assign(rec, fresh.p);
  return true;
}

}  // namespace record
