// Writing and reading of v2 records: "always" and "when set", composites and
// their merge, the untyped part, NUL trimming and the binary form.
#include "util/record/composite.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "util/record/json.h"
#include "util/record/testdata/v2.rec.h"

namespace record::v2test {
namespace {

// Checks the JSON and binary forms of records against text known in advance. Written text is
// compared with golden lines, looked up by name in a file below TARVEX_SOURCE_DIR or the current
// directory; a file that does not open gives an empty map, which the size check in the Goldens
// test catches. Reading is mostly checked by decoding a text and encoding the record again with
// Enc, so that a set field, a null and a missing member can be told apart in one string.
std::map<std::string, std::string> LoadGoldens() {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/util/record/testdata/v2_goldens.txt");
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    // The first tab ends the name, so further tabs belong to the expected text. A line without a
    // tab is skipped.
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

template <class T>
std::string Enc(const T& v, EncodeOptions o = {}) {
  std::string out, err;
  EXPECT_TRUE(ToJson(v, &out, &err, o)) << err;
  return out;
}

TEST(V2Json, Goldens) {
  std::map<std::string, std::function<std::string()>> cases = {
      {"tag_nothing_set", [] { return Enc(Tag{}); }},
      {"tag_empty_values", [] { return Enc(Tag{std::string(), std::string()}); }},
      {"tag_escapes", [] { return Enc(Tag{std::string("<a&b>\u2028\u2029\"\\\n"), std::nullopt}); }},
      {"grant_nothing_set", [] { return Enc(ACLGrant{}); }},
      {"grant_empty_lists",
       [] {
         // Empty() gives lists that are not nil. The writer tells the two apart, [] against null,
         // so this case needs another golden than grant_nothing_set.
         ACLGrant g;
         g.Permissions = Slice<std::string>::Empty();
         g.Tags = Slice<Ptr<Tag>>::Empty();
         g.Labels = Slice<std::string>::Empty();
         g.States = Slice<Health>::Empty();
         return Enc(g);
       }},
      {"grant_list_items",
       [] {
         ACLGrant g;
         g.Permissions = {"kRead", ""};
         g.Tags = {Ptr<Tag>(), MakePtr(Tag{std::string("t"), std::nullopt})};
         g.Labels = {"x"};
         return Enc(g);
       }},
      {"own_part_first_empty", [] { return Enc(Own{}); }},
      {"own_both_parts",
       [] {
         Own o;
         o.ID = 5;
         o.Kind = "A";
         o.Grant.Permissions = {"kRead"};
         return Enc(o);
       }},
      {"pair_two_parts",
       [] {
         Pair p;
         p.Tag.Name = "n";
         return Enc(p);
       }},
      {"request_untyped_absent",
       [] {
         Request r;
         r.Own.ID = 5;
         return Enc(r);
       }},
      {"request_untyped_echo",
       [] {
         Request r;
         std::string err;
         // Both parts read the same object: id goes to Own, and the untyped part keeps the text
         // with zzz for writing.
         EXPECT_TRUE(FromJson(R"({"id":7,"zzz":[1,"a"]})", &r, &err)) << err;
         return Enc(r);
       }},
      {"request_untyped_empty_object",
       [] {
         Request r;
         r.Own.ID = 7;
         r.RequestAllOf1.json = "{}";
         return Enc(r);
       }},
      {"plain_masked",
       [] {
         Plain p;
         p.Secret = "s3cret";
         return Enc(p, EncodeOptions{.mask_secrets = true});
       }},
      {"plain_clear",
       [] {
         Plain p;
         p.Secret = "s3cret";
         p.Code = "c";
         p.Count = 3;
         p.Names = {std::optional<std::string>("a"), std::nullopt};
         p.Grants = {Ptr<ACLGrant>(), MakePtr(ACLGrant{})};
         p.Flag = false;
         return Enc(p);
       }},
  };
  auto goldens = LoadGoldens();
  // Equal sizes and the lookup of each case name together make the two sets of names the same, so
  // a golden without a case fails too. The lookup also keeps goldens[name] from adding an empty
  // entry.
  ASSERT_EQ(goldens.size(), cases.size());
  for (auto& [name, make] : cases) {
    ASSERT_TRUE(goldens.count(name)) << name;
    EXPECT_EQ(make(), goldens[name]) << name;
  }
}

// Members are joined, not merged: a name found in two parts is written twice. Null and {} both add
// nothing, but differ when nothing else is there: two empty objects give {}, two nulls an empty
// string.
TEST(V2Json, ConcatJsonObjects) {
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  } cases[] = {
      {{"{}", "{}"}, "{}"},
      {{R"({"a":1})", "{}"}, R"({"a":1})"},
      {{"{}", R"({"b":2})"}, R"({"b":2})"},
      {{R"({"a":1})", "{}", R"({"c":3})"}, R"({"a":1,"c":3})"},
      {{R"({"a":1})", R"({"a":2})"}, R"({"a":1,"a":2})"},
      {{R"({"a":1})", "null"}, R"({"a":1})"},
      {{R"({"a":1})", "null", R"({"b":2})"}, R"({"a":1,"b":2})"},
      {{"null", R"({"b":2})", "{}"}, R"({"b":2})"},
      {{"null", "null"}, ""},
      {{R"({"a":1,"b":[1]})"}, R"({"a":1,"b":[1]})"},
  };
  for (auto& c : cases) EXPECT_EQ(ConcatJsonObjects(c.parts), c.want) << c.parts.size() << " " << c.want;
}

// A list has no members to join with those of Own, so the writer must fail and say why.
TEST(V2Json, UntypedPartMustBeAnObject) {
  Request r;
  r.RequestAllOf1.json = "[1]";
  std::string out, err;
  EXPECT_FALSE(ToJson(r, &out, &err));
  EXPECT_NE(err.find("not a JSON object"), std::string::npos) << err;
}

// The number cases sit at the edges: 9223372036854775808 is one more than int64 holds, 4294967296
// one more than uint32 holds, and 7e0 is refused although its value is whole, since integer fields
// take no fraction or exponent.
TEST(V2Json, Reading) {
  struct Case {
    const char* in;
    bool ok;
    const char* reencoded;  // when ok
  } cases[] = {
      {R"({"count":7})", true, R"({"count":7,"names":null,"grants":null})"},
      {R"({"COUNT":7,"ApiToken":"x"})", true, R"({"apiToken":"x","count":7,"names":null,"grants":null})"},
      {R"({"count":"7"})", false, nullptr},
      {R"({"count":1.5})", false, nullptr},
      {R"({"count":7e0})", false, nullptr},
      {R"({"count":9223372036854775808})", false, nullptr},
      {R"({"uns":-1})", false, nullptr},
      {R"({"uns":4294967296})", false, nullptr},
      {R"({"uns":4294967295})", true, R"({"names":null,"grants":null,"uns":4294967295})"},
      {R"({"code":7})", false, nullptr},
      {R"({"flag":"true"})", false, nullptr},
      {R"({"names":{}})", false, nullptr},
      {R"({"grants":[7]})", false, nullptr},
      {R"({"nothing":1})", true, R"({"names":null,"grants":null})"},
      {R"({"flag":null,"names":["a",null],"grants":[null,{}]})", true,
       R"({"names":["a",null],"grants":[null,{"permissions":null,"tags":null}]})"},
      {R"({"names":[]} x)", false, nullptr},
      {"", false, nullptr},
  };
  for (auto& c : cases) {
    Plain p;
    std::string err;
    EXPECT_EQ(FromJson(c.in, &p, &err), c.ok) << c.in << ": " << err;
    if (c.ok) { EXPECT_EQ(Enc(p), c.reencoded) << c.in; }
  }
}

// These items are plain strings with no state for null, so null leaves the new item empty. Plain's
// names are optional strings and keep their null.
TEST(V2Json, NullStringItemsReadAsEmpty) {
  ACLGrant g;
  ASSERT_TRUE(FromJson(R"({"permissions":["a",null]})", &g));
  EXPECT_EQ(Enc(g), R"({"permissions":["a",""],"tags":null})");
}

TEST(V2Json, CompositeReadsEveryPartFromTheWholeInput) {
  Pair p;
  std::string err;
  // The length is given because the literal contains NULs and would otherwise end at the first: 2
  // NULs, 36 characters of JSON and 1 NUL make 39.
  ASSERT_TRUE(UnmarshalJSON(std::string("\0\0{\"name\":\"n\",\"permissions\":[\"kRead\"]}\0", 39), &p, &err))
      << err;
  EXPECT_EQ(*p.Tag.Name, "n");
  EXPECT_EQ(p.Grant.Permissions.size(), 1u);
  // Nested as a list element too.
  Plain pl;
  ASSERT_TRUE(FromJson(R"({"grants":[{"permissions":["x"]}]})", &pl, &err)) << err;
  ASSERT_EQ(pl.Grants.size(), 1u);
  // Parts holding lists of records, and an untyped part, read the whole input.
  ASSERT_TRUE(FromJson(R"({"name":"n","permissions":["kRead"],"tags":[{"name":"t1"},{"name":"t2"}]})", &p, &err))
      << err;
  ASSERT_EQ(p.Grant.Tags.size(), 2u);
  EXPECT_EQ(*p.Grant.Tags[1]->Name, "t2");
  EXPECT_EQ(*p.Tag.Name, "n");
  Request r;
  ASSERT_TRUE(FromJson(R"({"id":1,"tags":[{"name":"t"}],"x":[{"b":1,"a":2}]})", &r, &err)) << err;
  // The untyped part holds the whole input, with the id and tags that Own has read too. It is
  // rewritten rather than copied: inside x, a now comes before b.
  EXPECT_EQ(r.RequestAllOf1.json, R"({"id":1,"tags":[{"name":"t"}],"x":[{"a":2,"b":1}]})");
  ASSERT_EQ(r.Own.Grant.Tags.size(), 1u);
}

TEST(V2Json, CompositeFailureKeepsEarlierParts) {
  Own o;
  o.ID = 1;
  o.Grant.Sid = "S-1-5";
  std::string err;
  EXPECT_FALSE(UnmarshalJSON(R"({"id":3,"kind":"B","sid":7})", &o, &err));
  EXPECT_NE(err.find("cannot unmarshal number"), std::string::npos) << err;
  EXPECT_EQ(*o.ID, 3);          // the own part came first and was replaced
  EXPECT_EQ(*o.Grant.Sid, "S-1-5");  // the failing part is unchanged
  // A failure in the first part changes nothing.
  EXPECT_FALSE(UnmarshalJSON(R"({"id":"x"})", &o, &err));
  EXPECT_EQ(*o.ID, 3);
}

// Null leaves a plain record as it is but resets a composite, so both values set here have to be
// gone.
TEST(V2Json, CompositeNullEmptiesItsParts) {
  Own o;
  o.ID = 1;
  o.Grant.Sid = "x";
  ASSERT_TRUE(FromJson("null", &o));
  EXPECT_FALSE(o.ID.has_value());
  EXPECT_FALSE(o.Grant.Sid.has_value());
}

TEST(V2Binary, Marshal) {
  // The old text shows that the output is replaced: a null record succeeds with an empty result.
  std::string out = "x", err;
  EXPECT_TRUE(MarshalBinary<Tag>(nullptr, &out, &err));
  EXPECT_EQ(out, "");
  Own o;
  o.ID = 2;
  EXPECT_TRUE(MarshalBinary(&o, &out, &err));
  EXPECT_EQ(out, R"({"id":2,"permissions":null,"tags":null})");
}

// Success replaces the whole record, failure leaves it as it was. So {} drops the old mode along
// with the name, while a bad name keeps both. Input of NULs alone counts as empty and fails.
TEST(V2Binary, Unmarshal) {
  struct Case {
    std::string in;
    bool ok;
    const char* after;
  } cases[] = {
      {"", false, R"({"name":"old","mode":"kRead"})"},
      {std::string("\0\0", 2), false, R"({"name":"old","mode":"kRead"})"},
      {R"({"name":)", false, R"({"name":"old","mode":"kRead"})"},
      {R"({"name":5})", false, R"({"name":"old","mode":"kRead"})"},
      {"null", true, R"({"name":null})"},
      {"{}", true, R"({"name":null})"},
      {R"({"name":"x"})", true, R"({"name":"x"})"},
      {std::string("\0{\"name\":\"y\"}\0\0", 15), true, R"({"name":"y"})"},
  };
  for (auto& c : cases) {
    Tag t{std::string("old"), std::string("kRead")};
    std::string err;
    EXPECT_EQ(UnmarshalBinary(c.in, &t, &err), c.ok) << c.in << ": " << err;
    EXPECT_EQ(Enc(t), c.after) << c.in;
  }
  // A composite through its own reader.
  Own o;
  o.Kind = "A";
  o.Grant.Sid = "S";
  ASSERT_TRUE(UnmarshalBinary(R"({"id":9})", &o));
  // Kind and Sid are gone though the input names neither: a successful read does not merge into
  // the old composite.
  EXPECT_EQ(Enc(o), R"({"id":9,"permissions":null,"tags":null})");
  EXPECT_FALSE(UnmarshalBinary(R"({"id":9,"sid":1})", &o));
  EXPECT_EQ(Enc(o), R"({"id":9,"permissions":null,"tags":null})");
}

}  // namespace
}  // namespace record::v2test
