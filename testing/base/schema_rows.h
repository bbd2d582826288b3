// A message schema as a table of field rows, checked against the compiled
// descriptors of the generated pool: for schema tests that hold a message's
// fields (name, number, label, type, default) in declaration order
// (ExpectFields), or only its required fields and declared defaults
// (ExpectDefaults). Header only; any test thread may call it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "open_util/proto/deferred/deferred_descriptors.h"
#include "util/proto/options.pb.h"

namespace tarvex::testing {

// One field of a message, as the schema declares it.
//   label:   "required", "optional", "repeated" or "map".
//   type:    a scalar type name ("int32", "string", ...), or the full name of
//            a message or enumeration with the file's package left off when
//            it is the file's own ("ClusterConfigProto.Subnet"); an int32
//            field that names its enumeration (tarvex.proto.enum_type) counts
//            as that enumeration. A map is "key K, value V".
//   def:     the declared default as text: a number, "true"/"false", the
//            text of a string, an enumeration value's name; "*" for any
//            non-empty declared text. Empty when the schema declares none:
//            the field then reads zero, empty, false or, for an enumeration,
//            its first declared value.
struct FieldRow {
  const char* name;
  int number;
  const char* label;
  const char* type;
  const char* def;
};

// Every field of one message (full proto name), in declaration order.
struct MessageRows {
  const char* message;
  std::vector<FieldRow> fields;
};

namespace schema_rows_internal {

inline std::string Relative(const std::string& full, const std::string& package) {
  if (!package.empty() && full.rfind(package + ".", 0) == 0) return full.substr(package.size() + 1);
  return full;
}

inline const google::protobuf::EnumDescriptor* EnumOf(const google::protobuf::FieldDescriptor* f) {
  if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_ENUM) return f->enum_type();
  const std::string& named = f->options().GetExtension(tarvex::proto::enum_type);
  if (named.empty()) return nullptr;
  const auto* e = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(named);
  EXPECT_NE(e, nullptr) << f->full_name() << " names " << named;
  return e;
}

inline std::string TypeOf(const google::protobuf::FieldDescriptor* f, const std::string& package) {
  if (f->is_map()) {
    const auto* entry = f->message_type();
    return "key " + TypeOf(entry->map_key(), package) + ", value " + TypeOf(entry->map_value(), package);
  }
  if (const auto* e = EnumOf(f)) return Relative(e->full_name(), package);
  if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
    return Relative(f->message_type()->full_name(), package);
  }
  return f->type_name();
}

inline std::string LabelOf(const google::protobuf::FieldDescriptor* f) {
  if (f->is_map()) return "map";
  if (f->is_required()) return "required";
  return f->is_repeated() ? "repeated" : "optional";
}

// The shortest text that reads back as 'v', whole numbers without a point
// (90, 0.5, 1e-06).
inline std::string ShortestDouble(double v) {
  char buf[32];
  if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}
inline std::string ShortestFloat(float v) {
  if (static_cast<double>(v) == static_cast<double>(static_cast<long long>(v)) && v > -1e7f && v < 1e7f) {
    return ShortestDouble(v);
  }
  char buf[32];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

// The default the field reads while unset, as text; an enumeration's by the
// name of its value (the number where the enumeration has no such value).
inline std::string DefaultOf(const google::protobuf::FieldDescriptor* f) {
  using FD = google::protobuf::FieldDescriptor;
  if (const auto* e = EnumOf(f)) {
    int n = f->cpp_type() == FD::CPPTYPE_ENUM ? f->default_value_enum()->number() : f->default_value_int32();
    const auto* v = e->FindValueByNumber(n);
    return v ? v->name() : std::to_string(n);
  }
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32: return std::to_string(f->default_value_int32());
    case FD::CPPTYPE_INT64: return std::to_string(f->default_value_int64());
    case FD::CPPTYPE_UINT32: return std::to_string(f->default_value_uint32());
    case FD::CPPTYPE_UINT64: return std::to_string(f->default_value_uint64());
    case FD::CPPTYPE_BOOL: return f->default_value_bool() ? "true" : "false";
    case FD::CPPTYPE_DOUBLE: return ShortestDouble(f->default_value_double());
    case FD::CPPTYPE_FLOAT: return ShortestFloat(f->default_value_float());
    case FD::CPPTYPE_STRING: return f->default_value_string();
    default: return "";
  }
}

}  // namespace schema_rows_internal

// Checks every row of m against the generated pool, and that the message
// declares no other field.
inline void ExpectFields(const MessageRows& m) {
  namespace in = schema_rows_internal;
  SCOPED_TRACE(m.message);
  tarvex::proto::AddAllLinkedDescriptors();
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(m.message);
  ASSERT_NE(d, nullptr);
  const std::string& package = d->file()->package();
  EXPECT_EQ(d->field_count(), static_cast<int>(m.fields.size()));
  for (size_t i = 0; i < m.fields.size(); ++i) {
    const FieldRow& r = m.fields[i];
    SCOPED_TRACE(r.name);
    const auto* f = d->FindFieldByName(r.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->index(), static_cast<int>(i)) << "declaration order";
    EXPECT_EQ(f->number(), r.number);
    EXPECT_EQ(in::LabelOf(f), r.label);
    EXPECT_EQ(in::TypeOf(f, package), r.type);
    const std::string want = r.def;
    if (f->is_repeated()) {
      EXPECT_EQ(want, "") << "a list has no default";
    } else if (want.empty()) {
      if (const auto* e = in::EnumOf(f)) {
        // An int32 field that names an enumeration declares the first value
        // as its default, so that it reads as a closed enumeration would.
        EXPECT_EQ(in::DefaultOf(f), e->value(0)->name());
        if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_ENUM) {
          EXPECT_FALSE(f->has_default_value());
        }
      } else {
        EXPECT_FALSE(f->has_default_value()) << "declares " << in::DefaultOf(f);
      }
    } else {
      EXPECT_TRUE(f->has_default_value());
      if (want == "*") {
        EXPECT_NE(in::DefaultOf(f), "");
      } else {
        EXPECT_EQ(in::DefaultOf(f), want);
      }
    }
  }
}

// The fields of one message that are required or declare a default, as the
// schema states them; every other field is optional or repeated and reads
// the zero of its type (an enumeration: its first value).
//   label: "required" or "optional".
//   def:   the declared default as for FieldRow; empty for none.
struct DefaultRow {
  const char* name;
  const char* label;
  const char* def;
};
struct MessageDefaults {
  const char* message;
  std::vector<DefaultRow> fields;
};

namespace schema_rows_internal {
// The default of a field that declares none.
inline std::string ZeroOf(const google::protobuf::FieldDescriptor* f) {
  using FD = google::protobuf::FieldDescriptor;
  if (const auto* e = EnumOf(f)) return e->value(0)->name();
  switch (f->cpp_type()) {
    case FD::CPPTYPE_BOOL: return "false";
    case FD::CPPTYPE_STRING:
    case FD::CPPTYPE_MESSAGE: return "";
    case FD::CPPTYPE_DOUBLE:
    case FD::CPPTYPE_FLOAT: return ShortestDouble(0.0);
    default: return "0";
  }
}
}  // namespace schema_rows_internal

// Checks the listed fields' labels and defaults against the generated pool,
// and that no other field of the message is required or reads anything but
// its zero while unset.
inline void ExpectDefaults(const MessageDefaults& m) {
  namespace in = schema_rows_internal;
  SCOPED_TRACE(m.message);
  tarvex::proto::AddAllLinkedDescriptors();
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(m.message);
  ASSERT_NE(d, nullptr);
  std::vector<bool> listed(d->field_count(), false);
  for (const DefaultRow& r : m.fields) {
    SCOPED_TRACE(r.name);
    const auto* f = d->FindFieldByName(r.name);
    ASSERT_NE(f, nullptr);
    listed[f->index()] = true;
    EXPECT_EQ(in::LabelOf(f), r.label);
    const std::string want = r.def;
    EXPECT_EQ(in::DefaultOf(f), want.empty() ? in::ZeroOf(f) : want);
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    if (listed[i] || f->is_repeated()) continue;
    SCOPED_TRACE(f->name());
    EXPECT_FALSE(f->is_required()) << "required but not listed";
    EXPECT_EQ(in::DefaultOf(f), in::ZeroOf(f)) << "declares a default but is not listed";
  }
}

}  // namespace tarvex::testing
