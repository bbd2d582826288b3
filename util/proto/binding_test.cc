// The plain binding's JSON, the text form's extensions and special floats,
// the extension and file registries, and message fields in templates.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "util/gotemplate/template.h"
#include "util/proto/json.h"
#include "util/proto/record_message.h"
#include "util/proto/registry.h"
#include "util/proto/testdata/documents.pb.h"
#include "util/proto/testdata/extended.pb.h"
#include "util/proto/testdata/plain_holder.pb.h"
#include "util/proto/testdata/plain.pb.h"
#include "util/proto/text.h"
#include "util/proto/wire.h"

namespace util::proto {
namespace {

using tarvex::proto::testdata::Extended;
using tarvex::proto::testdata::Outer;
using tarvex::proto::testdata::Plain;
using tarvex::proto::testdata::PlainHolder;

Plain Filled() {
  Plain p;
  p.set_debug_info("d");
  p.set_big(9007199254740993);
  p.set_color(tarvex::proto::testdata::kRed);
  (*p.mutable_labels())["zeta"] = "z";
  (*p.mutable_labels())["alpha"] = "a";
  p.mutable_target_leaf()->set_name("t");
  p.add_ids(0);
  p.add_ids(3);
  (*p.mutable_leaves())[10].set_name("ten");
  (*p.mutable_leaves())[9].set_name("nine");
  return p;
}

TEST(PlainBinding, DeclaredNamesZeroValuesLeftOutMapsSortedOneofUnderItsGroup) {
  auto [json, err] = MarshalJson(Filled());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(json,
            R"({"debug_info":"d","big":9007199254740993,"color":1,"labels":{"alpha":"a","zeta":"z"},)"
            R"("Target":{"TargetLeaf":{"name":"t"}},"ids":[0,3],"leaves":{"10":{"name":"ten"},"9":{"name":"nine"}}})");
  // An empty message still names its oneof, as null.
  EXPECT_EQ(MarshalJson(Plain()).first, R"({"Target":null})");
  Plain path;
  path.set_target_path("p");
  path.mutable_leaf();
  EXPECT_EQ(MarshalJson(path).first, R"({"Target":{"TargetPath":"p"},"leaf":{}})");
}

TEST(PlainBinding, ReadsItsOwnFormBackAndMatchesKeysInOtherCase) {
  Plain p = Filled();
  std::string json = MarshalJson(p).first;
  Plain back;
  ASSERT_FALSE(UnmarshalJson(json, &back)) << json;
  EXPECT_EQ(MarshalJson(back).first, json);
  EXPECT_EQ(back.leaves().at(9).name(), "nine");

  Plain q;
  ASSERT_FALSE(UnmarshalJson(R"({"DEBUG_INFO":"x","target":{"targetpath":"p"},"color":"kRed","debugInfo":"no"})", &q));
  EXPECT_EQ(q.debug_info(), "x");
  EXPECT_EQ(q.target_path(), "p");
  EXPECT_EQ(q.color(), tarvex::proto::testdata::kRed);
  // null clears the oneof; a number the enumeration lacks is kept.
  ASSERT_FALSE(UnmarshalJson(R"({"Target":null,"color":42})", &q));
  EXPECT_EQ(q.target_case(), Plain::TARGET_NOT_SET);
  EXPECT_EQ(static_cast<int>(q.color()), 42);
  EXPECT_EQ(MarshalJson(q).first, R"({"debug_info":"x","color":42,"Target":null})");

  Plain bad;
  EXPECT_EQ(UnmarshalJson(R"({"leaves":{"x":{}}})", &bad).Message(),
            "json: cannot unmarshal number x into Go value of type int32");
}

TEST(TextForm, ExtensionsByFullNameSpecialFloatsMapsInKeyOrderAndNil) {
  Extended e;
  e.set_ratio(std::numeric_limits<double>::infinity());
  e.set_level(-std::numeric_limits<float>::infinity());
  e.SetExtension(tarvex::proto::testdata::note, "n");
  e.MutableExtension(tarvex::proto::testdata::extra)->set_n(2);
  EXPECT_EQ(CompactText(e),
            R"(ratio:inf level:-inf [tarvex.proto.testdata.extra]:<n:2 > [tarvex.proto.testdata.note]:"n" )");
  e.set_ratio(std::nan(""));
  EXPECT_EQ(CompactText(e).substr(0, 10), "ratio:nan ");
  // Extensions are never written to JSON.
  e.clear_level();
  e.clear_ratio();
  EXPECT_EQ(MarshalJson(e).first, "{}");
  // An extension in an unknown range of the reader stays as unknown bytes.
  std::string bytes = Marshal(e).first;
  Extended back;
  ASSERT_FALSE(Unmarshal(bytes, &back));
  EXPECT_EQ(Marshal(back).first, bytes);

  const Extended* none = nullptr;
  EXPECT_EQ(CompactText(none), "<nil>");
  EXPECT_EQ(CompactText(Filled()).substr(0, 61),
            R"(debug_info:"d" big:9007199254740993 color:kRed labels:<key:"a)");
}

TEST(Registries, FilledFromTheLinkedSchemaFiles) {
  (void)Plain::descriptor();
  (void)Extended::descriptor();
  EXPECT_NE(Enums().Find("tarvex.proto.testdata.Color"), nullptr);
  EXPECT_EQ(Enums().Find("tarvex.proto.Binding"), Enums().Find("tarvex.proto.Binding"));
  const auto* ext = Extensions().Find("tarvex.proto.testdata.Extended", 150);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->full_name(), "tarvex.proto.testdata.extra");
  EXPECT_EQ(Extensions().Find("tarvex.proto.testdata.Extended", 152), nullptr);
  EXPECT_NE(Extensions().Find("google.protobuf.FieldOptions", 51001), nullptr);
  // Only plain-binding files are found by bare name.
  EXPECT_EQ(Files().Find("plain.proto"), Plain::descriptor()->file());
  EXPECT_EQ(Files().Find("extended.proto"), nullptr);
  // Every file comes after the files it imports.
  const auto& files = LinkedSchemaFiles();
  auto at = [&](const std::string& n) {
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i]->name() == n) return i;
    return files.size();
  };
  EXPECT_LT(at("util/proto/options.proto"), at("util/proto/testdata/plain.proto"));
  EXPECT_EQ(at("google/protobuf/descriptor.proto"), files.size());
}

TEST(RegistriesDeathTest, ADuplicateExtensionEndsTheProgram) {
  EXPECT_DEATH(
      {
        ExtensionRegistry r;
        r.RegisterFile(Extended::descriptor()->file());
        r.Register(Extended::descriptor()->file()->FindExtensionByName("extra"));
      },
      "proto: duplicate extension registered: tarvex.proto.testdata.Extended 150");
}

}  // namespace
}  // namespace util::proto

namespace util::proto {
namespace {

// A key read twice, or twice but for invalid UTF-8 (read as U+FFFD, as Go
// reads it), is one entry with the last value; what is written reads back.
TEST(PlainBinding, MapKeysGivenTwiceKeepTheLastValue) {
  struct {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"labels":{"a":"1","b":"x","a":"2"}})", R"({"labels":{"a":"2","b":"x"},"Target":null})"},
      {"{\"labels\":{\"b\xff\":\"3\",\"b\xfe\":\"4\"}}", "{\"labels\":{\"b\xEF\xBF\xBD\":\"4\"},\"Target\":null}"},
      {R"({"leaves":{"7":{"name":"x"},"07":{},"7":{"name":"y"}}})", R"({"Target":null,"leaves":{"7":{"name":"y"}}})"},
      {"{\"debug_info\":\"\xc3(\xe2\x82\xac\"}", "{\"debug_info\":\"\xEF\xBF\xBD(\xE2\x82\xAC\",\"Target\":null}"},
  };
  for (const auto& c : cases) {
    Plain p;
    ASSERT_FALSE(UnmarshalJson(c.json, &p)) << c.json;
    auto [json, err] = MarshalJson(p);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(json, c.want) << c.json;
    Plain back;
    ASSERT_FALSE(UnmarshalJson(json, &back));
    EXPECT_EQ(MarshalJson(back).first, json);
  }
}

TEST(PlainBinding, MapEntriesAddedTwiceThroughReflectionAreWrittenOnce) {
  Plain p;
  const auto* fd = Plain::descriptor()->FindFieldByName("labels");
  for (const char* v : {"1", "2"}) {
    auto* e = p.GetReflection()->AddMessage(&p, fd);
    e->GetReflection()->SetString(e, e->GetDescriptor()->field(0), "a");
    e->GetReflection()->SetString(e, e->GetDescriptor()->field(1), v);
  }
  EXPECT_EQ(MarshalJson(p).first, R"({"labels":{"a":"2"},"Target":null})");
  EXPECT_EQ(CompactText(p), R"(labels:<key:"a" value:"2" > )");
}

// Keys set in code that differ only in invalid UTF-8 would be written as one
// key text twice: that is an error, not an object a reader takes half of.
TEST(PlainBinding, MapKeysThatWouldBeWrittenAlikeFailToEncode) {
  Plain p;
  (*p.mutable_labels())["b\xff"] = "3";
  (*p.mutable_labels())["b\xfe"] = "4";
  (*p.mutable_labels())["b\xfe!"] = "5";
  auto [json, err] = MarshalJson(p);
  EXPECT_EQ(err.Message(), "json: map keys \"b\\xfe\" and \"b\\xff\" are written as the same key \"b\\ufffd\"");
  // One such key alone is written, as U+FFFD.
  Plain one;
  (*one.mutable_labels())["b\xff"] = "3";
  EXPECT_EQ(MarshalJson(one).first, R"({"labels":{"b\ufffd":"3"},"Target":null})");
}

// A document keeps the binding of its outermost message throughout: keys,
// oneofs and the enumerations written by name follow it, also in messages
// of files bound otherwise. Each form reads back into what it was made from.
TEST(Documents, NestedMessagesFollowTheOutermostBinding) {
  Outer outer;
  outer.mutable_plain()->set_debug_info("d");
  outer.mutable_plain()->set_target_path("p");
  outer.mutable_plain()->add_ids(4);
  outer.set_shade(1);
  outer.set_tint_kind(1);
  PlainHolder holder;
  *holder.mutable_outer_doc() = outer;
  Plain plain;
  plain.mutable_leaf()->set_name("n");
  struct {
    const char* name;
    const google::protobuf::Message* m;
    const char* want;
  } cases[] = {
      // Service binding: word-rule keys, a oneof's members under their own
      // keys, only the enumerations marked for it by name.
      {"service document", &outer, R"({"plain":{"debugInfo":"d","targetPath":"p","ids":[4]},"shade":1,"tintKind":"kCool"})"},
      // Plain binding: declared names, the oneof under its group, marked
      // enumerations by name.
      {"plain document", &holder,
       R"({"outer_doc":{"plain":{"debug_info":"d","Target":{"TargetPath":"p"},"ids":[4]},"shade":"kLight","tint_kind":"kCool"}})"},
      {"plain alone", &plain, R"({"Target":null,"leaf":{"name":"n"}})"},
  };
  for (const auto& c : cases) {
    auto [json, err] = MarshalJson(*c.m);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(json, c.want) << c.name;
    std::unique_ptr<google::protobuf::Message> back(c.m->New());
    ASSERT_FALSE(UnmarshalJson(json, back.get())) << c.name;
    EXPECT_EQ(back->SerializeAsString(), c.m->SerializeAsString()) << c.name;
  }
}

// In a service document an enumeration written as a number keeps numbers it
// does not name; one marked for names still fails on them.
TEST(Documents, ServiceDocumentsWriteUnnamedNumbersOfNumberEnumerations) {
  Outer outer;
  outer.set_shade(7);
  EXPECT_EQ(MarshalJson(outer).first, R"({"shade":7})");
  PlainHolder holder;
  holder.mutable_outer_doc()->set_shade(7);
  EXPECT_EQ(MarshalJson(holder).second.Message(), "Unknown Shade_Type Type 7");
  outer.set_tint_kind(7);
  EXPECT_EQ(MarshalJson(outer).second.Message(), "Unknown Tint_Type Type 7");
  // Names and numbers both read, whatever the document writes.
  Outer back;
  ASSERT_FALSE(UnmarshalJson(R"({"shade":"kLight","tintKind":1})", &back));
  EXPECT_EQ(back.shade(), 1);
  EXPECT_EQ(back.tint_kind(), 1);
}

// A float field prints with its own shortest digits, as Go's float32 does.
TEST(Templates, FloatFieldsPrintWithTheirOwnDigits) {
  MessagePtr<Extended> m;
  m.emplace().set_level(12.3f);
  m->set_ratio(12.3);
  gotemplate::Template t("t");
  std::string out, err;
  ASSERT_TRUE(t.Parse(R"({{.Level}} {{printf "%v %T" .Level .Level}} {{.Ratio}})", &err)) << err;
  ASSERT_TRUE(t.Execute(&out, gotemplate::Value::Of(m), &err)) << err;
  EXPECT_EQ(out, "12.3 12.3 float32 12.3");
}

}  // namespace
}  // namespace util::proto
