#pragma once

#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/message.h>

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

// The same for a file that declares extensions. Reflection finds a set
// extension by number only when the extension's file is in the pool, so
// every such file is added before the first reflection of a generated
// message that can be extended (the AssignDescriptors below).
class DeferredExtensionDescriptors {
 public:
  explicit DeferredExtensionDescriptors(const google::protobuf::internal::DescriptorTable* table);
};

// Adds every linked file to the generated pool; thread-safe, runs once.
void AddAllLinkedDescriptors();

// protobuf's AssignDescriptors, called by the generated code of files with
// extendable messages instead of protobuf's own: first adds the linked
// files that declare extensions.
void AssignDescriptors(const google::protobuf::internal::DescriptorTable* table, bool eager = false);
google::protobuf::Metadata AssignDescriptors(const google::protobuf::internal::DescriptorTable* (*table)(),
                                             google::protobuf::internal::once_flag* once,
                                             const google::protobuf::Metadata& metadata);

}  // namespace tarvex::proto
