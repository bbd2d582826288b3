/*
 * Walks a message's fields through reflection and collects a key and a text value for each scalar
 * that is set and for each element of a scalar list. QueryOf decides which fields and elements
 * count, and Text turns one value into its string. The first value that cannot be written ends the
 * walk.
 */
#include "util/proto/query.h"

#include <google/protobuf/reflection.h>

#include "util/proto/info.h"
#include "util/proto/names.h"
#include "util/record/base64.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace util::proto {

using google::protobuf::FieldDescriptor;
using util::errors::Error;

namespace {

// An index of 0 or more reads that element of a repeated field; -1 reads a singular one. On error
// *out is left untouched.
Error Text(const google::protobuf::Message& m, const FieldInfo& f, int i, std::string* out) {
  const auto* r = m.GetReflection();
  const FieldDescriptor* fd = f.fd;
  bool rep = i >= 0;
  auto enum_text = [&](int v) -> Error {
    if (f.writes_names) {
      const auto* ev = f.enum_desc->FindValueByNumber(v);
      if (!ev) return Error::New("Unknown " + RecordName(f.enum_desc) + " Type " + std::to_string(v));
      *out = ev->name();
      return Error();
    }
    *out = std::to_string(v);
    return Error();
  };
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      int32_t v = rep ? r->GetRepeatedInt32(m, fd, i) : r->GetInt32(m, fd);
      // An int32 with an enumeration attached goes the same way as a true enum field: by name if
      // f.writes_names is set, otherwise as a number.
      if (f.enum_desc) return enum_text(v);
      *out = std::to_string(v);
      return Error();
    }
    case FieldDescriptor::CPPTYPE_ENUM:
      return enum_text(rep ? r->GetRepeatedEnumValue(m, fd, i) : r->GetEnumValue(m, fd));
    case FieldDescriptor::CPPTYPE_INT64: *out = std::to_string(rep ? r->GetRepeatedInt64(m, fd, i) : r->GetInt64(m, fd)); break;
    case FieldDescriptor::CPPTYPE_UINT32: *out = std::to_string(rep ? r->GetRepeatedUInt32(m, fd, i) : r->GetUInt32(m, fd)); break;
    case FieldDescriptor::CPPTYPE_UINT64: *out = std::to_string(rep ? r->GetRepeatedUInt64(m, fd, i) : r->GetUInt64(m, fd)); break;
    case FieldDescriptor::CPPTYPE_BOOL: *out = (rep ? r->GetRepeatedBool(m, fd, i) : r->GetBool(m, fd)) ? "true" : "false"; break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      *out = record::FormatFloatG(rep ? r->GetRepeatedDouble(m, fd, i) : r->GetDouble(m, fd), 64);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      *out = record::FormatFloatG(rep ? r->GetRepeatedFloat(m, fd, i) : r->GetFloat(m, fd), 32);
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // The bytes 00 01 ff give AAH/; nothing is URL-escaped here, so the slash stays.
      std::string s = rep ? r->GetRepeatedString(m, fd, i) : r->GetString(m, fd);
      *out = fd->type() == FieldDescriptor::TYPE_BYTES ? record::Base64Encode(s) : s;
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: break;
  }
  return Error();
}

}  // namespace

util::errors::Result<QueryParams> QueryOf(const google::protobuf::Message& m) {
  const MessageInfo& mi = InfoOf(m.GetDescriptor());
  const auto* r = m.GetReflection();
  QueryParams out;
  for (const FieldInfo& f : mi.fields) {
    if (f.fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) continue;
    // Repeated fields are split off first because reflection does not allow HasField on them.
    if (f.fd->is_repeated()) {
      for (int i = 0, n = r->FieldSize(m, f.fd); i < n; ++i) {
        std::string v;
        // The pairs collected so far are dropped, so a caller never receives half a query.
        if (Error e = Text(m, f, i, &v)) return {QueryParams(), e};
        out.emplace_back(f.json_key, std::move(v));
      }
    } else if (r->HasField(m, f.fd)) {
      // Presence decides here, not the value: an optional field explicitly set to its default is
      // still included.
      std::string v;
      if (Error e = Text(m, f, -1, &v)) return {QueryParams(), e};
      out.emplace_back(f.json_key, std::move(v));
    }
  }
  return {std::move(out), Error()};
}

}  // namespace util::proto
