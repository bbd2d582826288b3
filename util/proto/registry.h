// The process-wide tables of the schemas linked into the program: their
// enumerations by registered name ("tarvex.configs.GroupType", bare
// "ClusterLogsProto_Log_Type" for a schema without a package), their
// extensions by extended message and number, and the plain-binding files by
// bare file name ("tamble.proto"). Filled once, on first use, from every
// schema file linked in (each after the files it imports); read-only
// afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace util::proto {

class EnumRegistry {
 public:
  // Registers every enumeration of the file, top-level ones first, then
  // those nested in messages in declaration order.
  void RegisterFile(const google::protobuf::FileDescriptor* f);
  // Registering a name twice ends the program with
  // "proto: duplicate enum registered: " and the name.
  void Register(const std::string& name, const google::protobuf::EnumDescriptor* e);

  const google::protobuf::EnumDescriptor* Find(std::string_view name) const;
  // The value of a name in the enumeration's value table.
  std::optional<int> Value(std::string_view enum_name, std::string_view value_name) const;
  // Registered names in registration order.
  const std::vector<std::string>& Names() const { return order_; }

 private:
  std::map<std::string, const google::protobuf::EnumDescriptor*, std::less<>> by_name_;
  std::vector<std::string> order_;
};

class ExtensionRegistry {
 public:
  // Registers the extensions the file declares, at top level and inside
  // messages.
  void RegisterFile(const google::protobuf::FileDescriptor* f);
  // A second extension with the same extended message and number ends the
  // program with "proto: duplicate extension registered: ", the extended
  // message's full name, a blank and the number.
  void Register(const google::protobuf::FieldDescriptor* ext);

  // Null when none is registered.
  const google::protobuf::FieldDescriptor* Find(std::string_view extended, int number) const;
  size_t size() const { return by_key_.size(); }

 private:
  std::map<std::pair<std::string, int>, const google::protobuf::FieldDescriptor*, std::less<>> by_key_;
};

class FileRegistry {
 public:
  // Plain-binding files only; a later file with the same bare name replaces
  // the earlier one (several schemas share bare names).
  void RegisterFile(const google::protobuf::FileDescriptor* f);
  const google::protobuf::FileDescriptor* Find(std::string_view bare_name) const;
  const std::vector<std::string>& Names() const { return order_; }

 private:
  std::map<std::string, const google::protobuf::FileDescriptor*, std::less<>> by_name_;
  std::vector<std::string> order_;
};

// The schema files of the tree linked into this program, each after the
// files it imports (protobuf's own files are left out).
const std::vector<const google::protobuf::FileDescriptor*>& LinkedSchemaFiles();

const EnumRegistry& Enums();
const ExtensionRegistry& Extensions();
const FileRegistry& Files();

}  // namespace util::proto
