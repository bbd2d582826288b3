// An int32 field that names its enumeration by option finds it by name at run
// time; a program that links only the schema files it uses has the field's
// file and its imports, so the named enumeration must be in one of them.
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "util/proto/options.pb.h"
#include "util/proto/registry.h"

namespace util::proto {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

void AddWithImports(const FileDescriptor* f, std::set<const FileDescriptor*>* out) {
  if (!out->insert(f).second) return;
  for (int i = 0; i < f->dependency_count(); ++i) AddWithImports(f->dependency(i), out);
}

void AddFields(const Descriptor* d, std::vector<const FieldDescriptor*>* out) {
  for (int i = 0; i < d->field_count(); ++i) out->push_back(d->field(i));
  for (int i = 0; i < d->extension_count(); ++i) out->push_back(d->extension(i));
  for (int i = 0; i < d->nested_type_count(); ++i) AddFields(d->nested_type(i), out);
}

TEST(EnumOptionImports, NamedEnumerationsAreInTheFieldsFileOrItsImports) {
  int named = 0;
  for (const FileDescriptor* f : LinkedSchemaFiles()) {
    std::vector<const FieldDescriptor*> fields;
    for (int i = 0; i < f->message_type_count(); ++i) AddFields(f->message_type(i), &fields);
    for (int i = 0; i < f->extension_count(); ++i) fields.push_back(f->extension(i));
    std::set<const FileDescriptor*> reach;
    AddWithImports(f, &reach);
    for (const FieldDescriptor* fd : fields) {
      if (!fd->options().HasExtension(tarvex::proto::enum_type)) continue;
      ++named;
      const std::string& name = fd->options().GetExtension(tarvex::proto::enum_type);
      const auto* e = f->pool()->FindEnumTypeByName(name);
      ASSERT_NE(e, nullptr) << fd->full_name() << " names " << name;
      EXPECT_TRUE(reach.count(e->file())) << fd->full_name() << " names " << name << " of " << e->file()->name()
                                          << ", which " << f->name() << " does not import";
    }
  }
  // The schemas name hundreds; none found means the walk saw nothing.
  EXPECT_GT(named, 100);
}

}  // namespace
}  // namespace util::proto
