// Protobuf descriptor pools read at run time from FileDescriptorSet files.
#pragma once

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string>

namespace tarvex::storage {

class ProtoDescriptorPoolLoader {
 public:
  // A pool over the FileDescriptorSet stored in `file_path`; types are built
  // on first lookup.
  static std::shared_ptr<google::protobuf::DescriptorPool> Load(const std::string& file_path);
};

}  // namespace tarvex::storage
