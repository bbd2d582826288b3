// Files enter the generated pool late; an extension declared in another file
// must still be found by reflection of the message it extends, although
// nothing named the extension's file before.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

#include "open_util/proto/deferred/testdata/base.pb.h"
#include "open_util/proto/deferred/testdata/ext.pb.h"

namespace tarvex::proto {
namespace {

using deferred_test::Base;

TEST(DeferredDescriptorsTest, ReflectionOfTheExtendeeFindsExtensionsOfOtherFiles) {
  Base b;
  b.set_name("n");
  b.SetExtension(deferred_test::note, "hello");
  b.MutableExtension(deferred_test::detail)->set_level(3);

  // The first reflection in this process is the extendee's.
  const std::string text = b.DebugString();
  EXPECT_NE(text.find("[tarvex.proto.deferred_test.note]: \"hello\""), std::string::npos) << text;
  EXPECT_NE(text.find("[tarvex.proto.deferred_test.detail] {"), std::string::npos) << text;

  std::vector<const google::protobuf::FieldDescriptor*> fields;
  b.GetReflection()->ListFields(b, &fields);
  ASSERT_EQ(fields.size(), 3u);
  for (const auto* f : fields) ASSERT_NE(f, nullptr);

  Base parsed;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &parsed));
  EXPECT_EQ(parsed.GetExtension(deferred_test::detail).level(), 3);
}

}  // namespace
}  // namespace tarvex::proto
