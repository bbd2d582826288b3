// Per-message tables the JSON and text forms walk, built once per
// descriptor and kept for the life of the program.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "util/proto/options.pb.h"

namespace util::proto {

struct FieldInfo {
  const google::protobuf::FieldDescriptor* fd;
  std::string json_key;
  std::string record_name;              // field name on the record
  std::string quoted_key;               // "jsonKey": ready to append
  const google::protobuf::EnumDescriptor* enum_desc;  // null unless an enumeration
  bool writes_names;                    // enumeration written by name
  bool secret;
  // Plain binding: the oneof the field belongs to, whether it is the group's
  // first member (where the group is written), the group's quoted key and
  // the field's key inside the group's object.
  const google::protobuf::OneofDescriptor* oneof = nullptr;
  bool oneof_first = false;
  std::string group_key;
  std::string alt_key;
};

struct MessageInfo {
  const google::protobuf::Descriptor* desc;
  std::string record_name;
  std::vector<FieldInfo> fields;        // declaration order
  std::vector<const FieldInfo*> by_number;
  std::unordered_map<std::string, const FieldInfo*> exact;  // JSON key
  std::unordered_map<std::string, const FieldInfo*> folded; // lower-cased key
  tarvex::proto::Binding binding;       // of the document it serves
  bool plain = false;                   // plain binding
  // Plain binding: the oneof groups by lower-cased group key, and their
  // members by lower-cased key inside the group's object.
  std::unordered_map<std::string, const google::protobuf::OneofDescriptor*> groups;
  std::unordered_map<std::string, const FieldInfo*> alternatives;
};

// The tables of d (built on first use; safe from any thread), in its own
// file's binding or in the binding of the document it stands in.
const MessageInfo& InfoOf(const google::protobuf::Descriptor* d);
const MessageInfo& InfoOf(const google::protobuf::Descriptor* d, tarvex::proto::Binding document);

// ASCII lower case.
std::string Fold(std::string_view s);

}  // namespace util::proto
