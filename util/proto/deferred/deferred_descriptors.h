#pragma once

#include <google/protobuf/generated_message_reflection.h>

namespace tarvex::proto {

// Stands in for protobuf's registration of a generated file at start-up,
// which parses every linked file's descriptor before main. The file's table
// is only noted; the file enters the generated pool when its messages' or
// enums' reflection is first used (protobuf adds it, with its imports, then),
// or when AddAllLinkedDescriptors runs. Lookups by name in the generated pool
// of files nothing has touched must call AddAllLinkedDescriptors first.
class DeferredDescriptors {
 public:
  explicit DeferredDescriptors(const google::protobuf::internal::DescriptorTable* table);
};

// Adds every linked file to the generated pool; thread-safe, runs once.
void AddAllLinkedDescriptors();

}  // namespace tarvex::proto
