/*
 * Builds lookup tables over the protobuf descriptors linked into the program and answers queries
 * from them. LinkedSchemaFiles turns the generated pool into one list with imports first, and
 * Enums, Extensions and Files each run that list through their own RegisterFile on the first call.
 * The tables are heap objects that are never deleted, so references to them stay valid even during
 * static destruction. They store pointers to descriptors that the pool owns. A clash of
 * enumeration names or extension numbers ends the program, while bare file names may repeat.
 */
#include "util/proto/registry.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <google/protobuf/descriptor_database.h>

#include "util/proto/names.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace util::proto {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

[[noreturn]] void Panic(const std::string& what) {
  std::fprintf(stderr, "panic: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void NestedEnums(EnumRegistry* r, const Descriptor* d) {
  for (int i = 0; i < d->enum_type_count(); ++i) r->Register(RegisteredName(d->enum_type(i)), d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) NestedEnums(r, d->nested_type(i));
}

void NestedExtensions(ExtensionRegistry* r, const Descriptor* d) {
  for (int i = 0; i < d->extension_count(); ++i) r->Register(d->extension(i));
  for (int i = 0; i < d->nested_type_count(); ++i) NestedExtensions(r, d->nested_type(i));
}

// Emits a file after its imports, once. If a imports b and c, and both import d, the output is d,
// b, c, a: the mark set on the first visit stops d from appearing again.
void Visit(const FileDescriptor* f, std::set<const FileDescriptor*>* seen, std::vector<const FileDescriptor*>* out) {
  if (!seen->insert(f).second) return;
  for (int i = 0; i < f->dependency_count(); ++i) Visit(f->dependency(i), seen, out);
  // The prefix test comes after the recursion, so a protobuf file is marked and its imports are
  // walked, but it is not emitted itself.
  if (f->name().rfind("google/protobuf/", 0) != 0) out->push_back(f);
}

std::string BareName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void EnumRegistry::Register(const std::string& name, const EnumDescriptor* e) {
  // emplace keeps the first entry and reports the clash. Panic does not return, so order_ and
  // by_name_ hold the same names.
  if (!by_name_.emplace(name, e).second) Panic("proto: duplicate enum registered: " + name);
  order_.push_back(name);
}

void EnumRegistry::RegisterFile(const FileDescriptor* f) {
  for (int i = 0; i < f->enum_type_count(); ++i) Register(RegisteredName(f->enum_type(i)), f->enum_type(i));
  for (int i = 0; i < f->message_type_count(); ++i) NestedEnums(this, f->message_type(i));
}

const EnumDescriptor* EnumRegistry::Find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

// An unknown enumeration and an unknown value both give nullopt; a value numbered 0 is still a
// found one.
std::optional<int> EnumRegistry::Value(std::string_view enum_name, std::string_view value_name) const {
  const EnumDescriptor* e = Find(enum_name);
  if (!e) return std::nullopt;
  const auto* v = e->FindValueByName(std::string(value_name));
  if (!v) return std::nullopt;
  return v->number();
}

void ExtensionRegistry::Register(const FieldDescriptor* ext) {
  auto key = std::make_pair(ext->containing_type()->full_name(), ext->number());
  if (!by_key_.emplace(key, ext).second)
    Panic("proto: duplicate extension registered: " + key.first + " " + std::to_string(key.second));
}

void ExtensionRegistry::RegisterFile(const FileDescriptor* f) {
  for (int i = 0; i < f->extension_count(); ++i) Register(f->extension(i));
  for (int i = 0; i < f->message_type_count(); ++i) NestedExtensions(this, f->message_type(i));
}

const FieldDescriptor* ExtensionRegistry::Find(std::string_view extended, int number) const {
  auto it = by_key_.find(std::make_pair(std::string(extended), number));
  return it == by_key_.end() ? nullptr : it->second;
}

void FileRegistry::RegisterFile(const FileDescriptor* f) {
  if (!PlainBinding(f)) return;
  std::string bare = BareName(f->name());
  // With x/a.proto followed by y/a.proto, Find("a.proto") gives the second file, while Names lists
  // "a.proto" once, at its first position.
  auto [it, fresh] = by_name_.insert_or_assign(bare, f);
  if (fresh) order_.push_back(bare);
}

const FileDescriptor* FileRegistry::Find(std::string_view bare_name) const {
  auto it = by_name_.find(bare_name);
  return it == by_name_.end() ? nullptr : it->second;
}

const std::vector<const FileDescriptor*>& LinkedSchemaFiles() {
  static const auto* files = [] {
    // Must run before the names are listed: the list is built once, and descriptors added later
    // would not be picked up.
    tarvex::proto::AddAllLinkedDescriptors();
    std::vector<std::string> names;
    google::protobuf::DescriptorPool::internal_generated_database()->FindAllFileNames(&names);
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    std::set<const FileDescriptor*> seen;
    auto* out = new std::vector<const FileDescriptor*>();
    for (const std::string& n : names)
      if (const FileDescriptor* f = pool->FindFileByName(n)) Visit(f, &seen, out);
    return out;
  }();
  return *files;
}

const EnumRegistry& Enums() {
  static const EnumRegistry* r = [] {
    auto* reg = new EnumRegistry();
    for (const FileDescriptor* f : LinkedSchemaFiles()) reg->RegisterFile(f);
    return reg;
  }();
  return *r;
}

const ExtensionRegistry& Extensions() {
  static const ExtensionRegistry* r = [] {
    auto* reg = new ExtensionRegistry();
    for (const FileDescriptor* f : LinkedSchemaFiles()) reg->RegisterFile(f);
    return reg;
  }();
  return *r;
}

const FileRegistry& Files() {
  static const FileRegistry* r = [] {
    auto* reg = new FileRegistry();
    for (const FileDescriptor* f : LinkedSchemaFiles()) reg->RegisterFile(f);
    return reg;
  }();
  return *r;
}

}  // namespace util::proto
