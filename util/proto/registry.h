// The process-wide table of enumerations by registered name
// ("tarvex.configs.GroupType", bare "ClusterLogsProto_Log_Type" for a schema
// without a package), filled from the schema descriptors once and read-only
// afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The schemas of the tree linked into this program, registered in import
// order on first use.
const EnumRegistry& Enums();

}  // namespace util::proto
