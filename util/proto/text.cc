/*
 * Renders a protobuf message as one line of text through reflection. CompactText starts Write,
 * which walks the field list that InfoOf supplies and passes each present value to Value; for a
 * sub-message Value calls Write again, so nesting follows the message tree. After the declared
 * fields Write appends the unknown fields and then the extensions. The helpers share one output
 * string, append to it and return nothing, so the order of the calls is the order of the text.
 */
#include "util/proto/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include "util/proto/info.h"
#include "util/proto/names.h"
#include "util/record/text.h"

namespace util::proto {

using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

namespace {

// Bytes are read as unsigned char so that values from 0x80 up compare as greater than 0x7e and
// take the escape branch. Byte 0xe9, for example, comes out as \351.
void Octal(std::string* out, std::string_view s) {
  out->push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '\t': out->append("\\t"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      default:
        if (c < 0x20 || c > 0x7e) {
          // The longest result is a backslash, three octal digits and the terminating NUL, five
          // bytes in all.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out->append(buf);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// Sorts indices instead of the set itself, which is const. The sort is stable, so values that
// share a field number keep the order in which they were stored.
void Unknown(std::string* out, const UnknownFieldSet& set) {
  std::vector<int> order(set.field_count());
  for (int i = 0; i < set.field_count(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return set.field(a).number() < set.field(b).number(); });
  for (int i : order) {
    const UnknownField& f = set.field(i);
    out->append(std::to_string(f.number()));
    switch (f.type()) {
      case UnknownField::TYPE_VARINT:
        // With no descriptor the sign is unknown, so the value prints as unsigned: an int32 of -1
        // shows as 18446744073709551615.
        out->append(":" + std::to_string(f.varint()));
        break;
      case UnknownField::TYPE_FIXED32:
        out->append(":" + std::to_string(f.fixed32()));
        break;
      case UnknownField::TYPE_FIXED64:
        out->append(":" + std::to_string(f.fixed64()));
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED:
        out->append(":" + record::GoQuote(f.length_delimited()));
        break;
      case UnknownField::TYPE_GROUP:
        // A group takes braces and no colon. Field 3 holding a group whose field 1 is 5 prints as
        // 3 {1:5 } with the usual blank after it.
        out->append(" {");
        Unknown(out, f.group());
        out->append("}");
        break;
    }
    out->push_back(' ');
  }
}

void Write(std::string* out, const google::protobuf::Message& m);

// NaN and the infinities are written here, so FormatFloatG receives finite values. The bits
// argument passes on the width of the source field, since a float arrives widened to double.
void Float(std::string* out, double v, int bits) {
  if (std::isnan(v)) {
    out->append("nan");
  } else if (std::isinf(v)) {
    out->append(v > 0 ? "inf" : "-inf");
  } else {
    out->append(record::FormatFloatG(v, bits));
  }
}

// A map field's entries in the order of their keys, one per key.
std::vector<int> MapOrder(const google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* fd) {
  int n = r->FieldSize(m, fd);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  // In a map entry message the first field is the key.
  const FieldDescriptor* k = fd->message_type()->field(0);
  auto less = [&](int a, int b) {
    const auto& ea = r->GetRepeatedMessage(m, fd, a);
    const auto& eb = r->GetRepeatedMessage(m, fd, b);
    const Reflection* er = ea.GetReflection();
    switch (k->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: return er->GetInt32(ea, k) < er->GetInt32(eb, k);
      case FieldDescriptor::CPPTYPE_INT64: return er->GetInt64(ea, k) < er->GetInt64(eb, k);
      case FieldDescriptor::CPPTYPE_UINT32: return er->GetUInt32(ea, k) < er->GetUInt32(eb, k);
      case FieldDescriptor::CPPTYPE_UINT64: return er->GetUInt64(ea, k) < er->GetUInt64(eb, k);
      case FieldDescriptor::CPPTYPE_BOOL: return er->GetBool(ea, k) < er->GetBool(eb, k);
      // Protobuf allows integral, bool and string map keys, so string is what remains here.
      default: return er->GetString(ea, k) < er->GetString(eb, k);
    }
  };
  std::stable_sort(order.begin(), order.end(), less);
  // An entry stored twice under one key (reflection can add them) is shown
  // once, with its last value, as the map reads.
  size_t kept = 0;
  // After the sort, an entry that is not greater than the last kept one has the same key. Entries
  // 0, 1 and 2 with keys 7, 3 and 7 sort to 1, 0, 2 and leave 1, 2.
  for (size_t i = 0; i < order.size(); ++i) {
    if (kept && !less(order[kept - 1], order[i]))
      order[kept - 1] = order[i];
    else
      order[kept++] = order[i];
  }
  order.resize(kept);
  return order;
}

// A negative i reads a singular field; otherwise i is the index of an element of a repeated field.
void Value(std::string* out, const google::protobuf::Message& m, const Reflection* r, const FieldInfo& f, int i) {
  const FieldDescriptor* fd = f.fd;
  bool rep = i >= 0;
  // Tested before the type switch, so numbers and whole sub-messages are masked as well as
  // strings.
  if (f.secret) {
    out->append("\"****\"");
    return;
  }
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      int32_t v = rep ? r->GetRepeatedInt32(m, fd, i) : r->GetInt32(m, fd);
      // An int32 field can carry an enum descriptor in its FieldInfo, and its number is then
      // rendered through EnumString.
      out->append(f.enum_desc ? EnumString(f.enum_desc, v) : std::to_string(v));
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM:
      // The raw number is fetched because an open enum may hold a value that has no declared name.
      out->append(EnumString(fd->enum_type(), rep ? r->GetRepeatedEnumValue(m, fd, i) : r->GetEnumValue(m, fd)));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out->append(std::to_string(rep ? r->GetRepeatedInt64(m, fd, i) : r->GetInt64(m, fd)));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out->append(std::to_string(rep ? r->GetRepeatedUInt32(m, fd, i) : r->GetUInt32(m, fd)));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out->append(std::to_string(rep ? r->GetRepeatedUInt64(m, fd, i) : r->GetUInt64(m, fd)));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      out->append((rep ? r->GetRepeatedBool(m, fd, i) : r->GetBool(m, fd)) ? "true" : "false");
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      Float(out, rep ? r->GetRepeatedDouble(m, fd, i) : r->GetDouble(m, fd), 64);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      Float(out, rep ? r->GetRepeatedFloat(m, fd, i) : r->GetFloat(m, fd), 32);
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // Reflection may build the string in scratch when the field is not stored as a std::string,
      // so scratch has to outlive the Octal call.
      std::string scratch;
      Octal(out, rep ? r->GetRepeatedStringReference(m, fd, i, &scratch) : r->GetStringReference(m, fd, &scratch));
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      out->push_back('<');
      Write(out, rep ? r->GetRepeatedMessage(m, fd, i) : r->GetMessage(m, fd));
      out->push_back('>');
      break;
  }
}

void Write(std::string* out, const google::protobuf::Message& m) {
  const MessageInfo& mi = InfoOf(m.GetDescriptor());
  const Reflection* r = m.GetReflection();
  for (const FieldInfo& f : mi.fields) {
    const FieldDescriptor* fd = f.fd;
    if (fd->is_repeated()) {
      int n = r->FieldSize(m, fd);
      if (fd->is_map()) {
        // Map storage has no fixed order; sorting by key makes equal messages give equal text.
        for (int i : MapOrder(m, r, fd)) {
          out->append(fd->name());
          out->push_back(':');
          Value(out, m, r, f, i);
          out->push_back(' ');
        }
        continue;
      }
      for (int i = 0; i < n; ++i) {
        out->append(fd->name());
        out->push_back(':');
        Value(out, m, r, f, i);
        out->push_back(' ');
      }
    } else if (r->HasField(m, fd)) {
      // HasField is valid for singular fields alone, hence the separate branch. A field without
      // presence tracking is skipped while it holds its default value.
      out->append(fd->name());
      out->push_back(':');
      Value(out, m, r, f, -1);
      out->push_back(' ');
    }
  }
  Unknown(out, r->GetUnknownFields(m));
  // Extensions last, in ascending number, under their full names.
  if (m.GetDescriptor()->extension_range_count() == 0) return;
  // ListFields also returns the ordinary fields that were written above, so the extensions are
  // filtered out of its result.
  std::vector<const FieldDescriptor*> set;
  r->ListFields(m, &set);
  std::vector<const FieldDescriptor*> exts;
  for (const FieldDescriptor* fd : set)
    if (fd->is_extension()) exts.push_back(fd);
  std::stable_sort(exts.begin(), exts.end(),
                   [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
  for (const FieldDescriptor* fd : exts) {
    // Value reads the descriptor, the enum and the secret flag, so the name members can stay
    // empty.
    FieldInfo f{fd, "", "", "", EnumOf(fd), false, IsSecret(fd)};
    std::string head = "[" + fd->full_name() + "]:";
    if (fd->is_repeated()) {
      for (int i = 0, n = r->FieldSize(m, fd); i < n; ++i) {
        out->append(head);
        Value(out, m, r, f, i);
        out->push_back(' ');
      }
    } else {
      out->append(head);
      Value(out, m, r, f, -1);
      out->push_back(' ');
    }
  }
}

}  // namespace

std::string CompactText(const google::protobuf::Message& m) {
  std::string out;
  Write(&out, m);
  return out;
}

std::string CompactText(const google::protobuf::Message* m) { return m ? CompactText(*m) : "<nil>"; }

}  // namespace util::proto
