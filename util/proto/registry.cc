#include "util/proto/registry.h"

#include <cstdio>
#include <cstdlib>

#include "util/proto/names.h"

namespace util::proto {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;

namespace {

void Nested(EnumRegistry* r, const Descriptor* d) {
  for (int i = 0; i < d->enum_type_count(); ++i) r->Register(RegisteredName(d->enum_type(i)), d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) Nested(r, d->nested_type(i));
}

// Files in the order their code starts: each after the files it imports.
constexpr const char* kSchemaFiles[] = {
    "util/base/op_clock.proto",
    "util/base/universal_id.proto",
    "open_util/base/aes_encryptor.proto",
    "configs/service_auth_config.proto",
    "configs/node_network.proto",
    "configs/cluster_network.proto",
    "configs/node_config.proto",
    "configs/support_service_config.proto",
    "configs/system_service.proto",
    "configs/cluster_logs.proto",
    "configs/corvath_transient_config.proto",
    "configs/cluster_config.proto",
    "configs/form/form_config.proto",
    "configs/vyx/vyx_configs.proto",
};

}  // namespace

void EnumRegistry::Register(const std::string& name, const EnumDescriptor* e) {
  if (!by_name_.emplace(name, e).second) {
    std::fprintf(stderr, "panic: proto: duplicate enum registered: %s\n", name.c_str());
    std::fflush(stderr);
    std::abort();
  }
  order_.push_back(name);
}

void EnumRegistry::RegisterFile(const google::protobuf::FileDescriptor* f) {
  for (int i = 0; i < f->enum_type_count(); ++i) Register(RegisteredName(f->enum_type(i)), f->enum_type(i));
  for (int i = 0; i < f->message_type_count(); ++i) Nested(this, f->message_type(i));
}

const EnumDescriptor* EnumRegistry::Find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

std::optional<int> EnumRegistry::Value(std::string_view enum_name, std::string_view value_name) const {
  const EnumDescriptor* e = Find(enum_name);
  if (!e) return std::nullopt;
  const auto* v = e->FindValueByName(std::string(value_name));
  if (!v) return std::nullopt;
  return v->number();
}

const EnumRegistry& Enums() {
  static const EnumRegistry* r = [] {
    auto* reg = new EnumRegistry();
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const char* name : kSchemaFiles)
      if (const auto* f = pool->FindFileByName(name)) reg->RegisterFile(f);
    return reg;
  }();
  return *r;
}

}  // namespace util::proto
