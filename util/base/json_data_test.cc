/*
 * Checks the typed reads of a JSON document against one sample text that has comments and a member
 * of each JSON kind. The cases cover conversions between kinds, documents that do not parse, child
 * documents that outlive their parent, and partly converted arrays.
 */
#include "util/base/json_data.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

const char kDoc[] = R"({
  // a line comment
  "str": "5", /* a block comment */
  "num": 5,
  "real": 2.9,
  "negreal": -2.9,
  "null": null,
  "yes": true,
  "obj": {"k": "v"},
  "arr": ["a", 1, true],
  "badarr": ["a", {}],
  "big": 18446744073709551615
})";

// Reads every listed key as string, int64 and bool. For each read the table says whether it
// succeeds and what it yields; a failed read must leave the caller's variable alone.
TEST(JsonDataTest, ScalarConversions) {
  JsonData doc(kDoc);
  ASSERT_TRUE(doc.valid());
  struct Case {
    const char* key;
    bool string_ok;
    std::string string_value;
    bool int_ok;
    int64_t int_value;
    bool bool_ok;
    bool bool_value;
  } cases[] = {
      {"str", true, "5", false, 0, false, false},
      {"num", true, "5", true, 5, true, true},
      {"real", true, "2.8999999999999999", true, 2, true, true},
      {"negreal", true, "-2.8999999999999999", true, -2, true, true},
      {"null", true, "", true, 0, true, false},
      {"yes", true, "true", true, 1, true, true},
      {"obj", false, "", false, 0, false, false},
      {"arr", false, "", false, 0, false, false},
      {"big", true, "18446744073709551615", false, 0, true, true},
      {"missing", false, "", false, 0, false, false},
  };
  for (const Case& c : cases) {
    std::string s = "untouched";
    int64_t i = 77;
    bool b = false;
    EXPECT_EQ(doc.GetString(c.key, &s), c.string_ok) << c.key;
    EXPECT_EQ(s, c.string_ok ? c.string_value : "untouched") << c.key;
    EXPECT_EQ(doc.GetInt64(c.key, &i), c.int_ok) << c.key;
    EXPECT_EQ(i, c.int_ok ? c.int_value : 77) << c.key;
    // Starts as the opposite of the expected value, so a successful read passes only if GetBool
    // really wrote. In failing cases bool_value is false, so b starts as true and must stay true.
    b = !c.bool_value;
    bool expect_b = c.bool_ok ? c.bool_value : !c.bool_value;
    EXPECT_EQ(doc.GetBool(c.key, &b), c.bool_ok) << c.key;
    EXPECT_EQ(b, expect_b) << c.key;
  }
}

TEST(JsonDataTest, InvalidDocumentAnswersMissing) {
  // The text stops after a comma; even the member "a", complete before that point, must not be
  // readable.
  JsonData doc("{\"a\": 1,");
  EXPECT_FALSE(doc.valid());
  std::string s;
  JsonData::CPtr child;
  EXPECT_FALSE(doc.IsMember("a"));
  EXPECT_FALSE(doc.GetString("a", &s));
  EXPECT_FALSE(doc.At(0, child));
}

TEST(JsonDataTest, NestingBeyondTheReaderLimitIsInvalid) {
  JsonData doc(std::string(1001, '['));
  EXPECT_FALSE(doc.valid());
  JsonData::CPtr child;
  EXPECT_FALSE(doc.At(0, child));
}

TEST(JsonDataTest, ArraysAndChildren) {
  JsonData::CPtr arr;
  {
    JsonData doc(kDoc);
    EXPECT_FALSE(doc.GetArray("obj", arr));
    EXPECT_FALSE(doc.GetArray("null", arr));
    ASSERT_TRUE(doc.GetArray("arr", arr));
  }
  // The child outlives its parent.
  JsonData::CPtr e;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(arr->At(i, e)) << i;
  // The array has three elements, so 3 is the first index out of range.
  EXPECT_FALSE(arr->At(3, e));
  ASSERT_TRUE(arr->At(0, e));
  EXPECT_EQ(e->value().asString(), "a");
}

TEST(JsonDataTest, StringArrays) {
  JsonData doc(kDoc);
  // The two starting entries show that results are appended and do not replace what the vector
  // held.
  std::vector<std::string> v = {"x", "y"};
  EXPECT_TRUE(doc.GetStringArray("arr", v));
  EXPECT_EQ(v, (std::vector<std::string>{"x", "y", "a", "1", "true"}));
  v.clear();
  EXPECT_FALSE(doc.GetStringArray("badarr", v));
  EXPECT_EQ(v, (std::vector<std::string>{"a"}));
}

TEST(JsonDataTest, NonObjectRootHasNoMembers) {
  JsonData doc("[1, 2]");
  std::string s;
  EXPECT_FALSE(doc.IsMember("a"));
  EXPECT_FALSE(doc.GetString("a", &s));
}

TEST(JsonDataDeathTest, NullResultPointer) {
  JsonData doc(kDoc);
  // The check sits in the shared getter template, so one getter stands for the scalar reads.
  EXPECT_DEATH(doc.GetString("str", nullptr), "Check failed: value ");
}

}  // namespace
}  // namespace tarvex
