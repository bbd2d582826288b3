// Names derived from message schemas: the word rule that turns schema names
// into record names, field names, getters and JSON keys, and the enumeration
// an int32 field holds.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "util/proto/options.pb.h"

namespace util::proto {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;

// The word rule: a leading "_" becomes "X"; an underscore before a lower-case
// letter is dropped; each other non-digit begins a word (lower case is raised)
// and takes the lower-case letters after it unchanged.
std::string WordRule(std::string_view s);

// WordRule with the first character lower-cased.
std::string JsonKeyOf(std::string_view schema_name);

// The record name of a message or enumeration: its path below the package
// joined with "_", then the word rule (BgpConfig.Peer is BgpConfig_Peer).
std::string RecordName(const Descriptor* d);
std::string RecordName(const EnumDescriptor* e);

// The record's field name (data_dirpath is DataDirpath) and JSON key.
std::string FieldName(const FieldDescriptor* f);
std::string JsonKey(const FieldDescriptor* f);

// Package (or the file's registered_package), ".", record name; the bare
// record name without a package.
std::string RegisteredName(const EnumDescriptor* e);

// The enumeration a field holds: its own enum type, or for an int32 field
// the one its enum_type option names. Null for other fields.
const EnumDescriptor* EnumOf(const FieldDescriptor* f);

// Whether JSON writes this enumeration's values by name (in a document of
// the given binding; without one, of the word-rule or plain binding).
bool WritesNames(const EnumDescriptor* e);
bool WritesNames(const EnumDescriptor* e, tarvex::proto::Binding document);

// The binding the file is marked for, and whether it is the plain one.
tarvex::proto::Binding FileBinding(const google::protobuf::FileDescriptor* f);
bool PlainBinding(const google::protobuf::FileDescriptor* f);

// Whether the field is marked secret.
bool IsSecret(const FieldDescriptor* f);

// The value's name (the first declared for its number), or the number in
// decimal when the enumeration has no name for it.
std::string EnumString(const EnumDescriptor* e, int value);

}  // namespace util::proto
