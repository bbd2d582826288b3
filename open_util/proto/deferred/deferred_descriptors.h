#pragma once

#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/message.h>

namespace tarvex::proto {

// Stands in for protobuf's registration of a generated file at start-up,
// which parses every linked file's descriptor before main. The file's table
// is only noted. The first reflection of any generated file (its messages'
// or enums' descriptors, on any thread) adds every noted file to the
// generated pool at once, or AddAllLinkedDescriptors does, as protobuf
// would have before main; a program that uses no reflection never parses
// them.
// All at once because protobuf's generated database and message factory
// take no lock that their readers take when a file is added: a file added
// while another thread looks one up can corrupt both. So the additions run
// inside one once that every reflection passes first, and nothing is added
// after it. Lookups by name in the generated pool before any reflection
// must call AddAllLinkedDescriptors first.
class DeferredDescriptors {
 public:
  explicit DeferredDescriptors(const google::protobuf::internal::DescriptorTable* table);
};

// Adds every linked file to the generated pool; thread-safe, runs once
// (other callers wait for it to finish).
void AddAllLinkedDescriptors();

// protobuf's AssignDescriptors, called by all generated code instead of
// protobuf's own (cmake/defer_descriptors.sed): AddAllLinkedDescriptors
// first.
void AssignDescriptors(const google::protobuf::internal::DescriptorTable* table, bool eager = false);
google::protobuf::Metadata AssignDescriptors(const google::protobuf::internal::DescriptorTable* (*table)(),
                                             google::protobuf::internal::once_flag* once,
                                             const google::protobuf::Metadata& metadata);

}  // namespace tarvex::proto
