/*
 * Checks JsonUtil against tables of inputs and expected results, for parsing, compact output,
 * protobuf conversion in both directions, object merges and file access. Several failure cases
 * look past the return value, at the log text gathered by LogCapture and at what is left in the
 * output object. Tests that touch the disk share a fixture that sets up a temporary directory
 * before each of them, and calls expected to stop the process run as death tests in a child
 * process. Much of the protobuf coverage uses protobuf's own descriptor messages, which supply
 * nested, repeated, enum, bytes and required fields.
 */
#include "util/base/json_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <glog/logging.h>
#include <google/protobuf/descriptor.pb.h>

#include "testing/base/scoped_temp_dir.h"
#include "util/base/universal_id.pb.h"

namespace tarvex {
namespace {

namespace pb = google::protobuf;

// Collects what glog emits while the object lives, so a test declares it before the call whose
// messages it wants. Both registration calls sit in the constructor and destructor bodies, so the
// mutex and the text exist for as long as glog can reach the sink.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    // glog calls this on whichever thread is logging, hence the lock. Logging from inside this
    // method would call back into the sink.
    std::lock_guard<std::mutex> l(mu_);
    // The message comes with a length and need not end in a null byte. The added line feed keeps a
    // search from matching across two messages.
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// gtest builds a new fixture object for each test, so files written by one test are not seen
// through another's dir_.
class JsonUtilFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("json_util_test");
    dir_ = tmp_dir_->path();
  }
  void TearDown() override { tmp_dir_.reset(); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to the code under test.
    std::ofstream(path) << text;
    return path;
  }
  // A file that cannot be opened yields an empty string, the same as an empty file, so callers
  // compare with the full expected text.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
};

// The root may be any JSON value, not just an object or array, and comments are accepted, while
// trailing commas, single quotes and empty text are not. An exception that escaped from the deeply
// nested rows would fail the test as well.
TEST(JsonUtilTest, ConvertStringToJson) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a": 1, "b": [true, null]})", true},
      {"// leading comment\n{\"a\": /* inline */ 1}", true},
      {"42", true},
      {R"("just a string")", true},
      {R"({"a": 1,})", false},
      {R"({"a" 1})", false},
      {R"({"a": [1, 2})", false},
      {"{'a': 1}", false},
      {"", false},
      {"nul", false},
      // Deeper than the reader allows: a parse error, not an exception.
      {std::string(1001, '['), false},
      {std::string(2000, '{'), false},
  };
  for (const auto& c : cases) {
    Json::Value v;
    EXPECT_EQ(JsonUtil::ConvertStringToJSON(c.text, v), c.ok) << c.text;
  }
}

TEST(JsonUtilTest, CompactStringHasNoBlanksOrLineFeed) {
  Json::Value v;
  ASSERT_TRUE(JsonUtil::ConvertStringToJSON(R"({"a": 1, "b": [true, null]})", v));
  EXPECT_EQ(JsonUtil::ToCompactString(v), R"({"a":1,"b":[true,null]})");
  // A blank inside a string value is data and stays; only the blanks between tokens go.
  EXPECT_EQ(JsonUtil::ToCompactString(Json::Value("x y")), R"("x y")");
}

// The first two rows show that both the lowerCamelCase and the original field name are accepted.
// The two "unknownMember" rows differ only in the flag, which decides between skipping the member
// and failing. A number or boolean is not turned into text for a string field.
TEST(JsonUtilTest, JsonStringToProto) {
  struct Case {
    std::string json;
    bool ignore_unknown;
    bool ok;
    std::string name;         // expected name on success
    int message_types;        // expected message_type entries on success
  } cases[] = {
      {R"({"name": "a.proto", "messageType": [{"name": "M"}]})", false, true, "a.proto", 1},
      {R"({"name": "a.proto", "message_type": [{"name": "M"}, {}]})", false, true, "a.proto", 2},
      {R"({"name": "a.proto", "unknownMember": 1})", true, true, "a.proto", 0},
      {R"({"name": "a.proto", "unknownMember": 1})", false, false, "", 0},
      {R"({"name": 5})", true, false, "", 0},
      {R"({"name": ["a"]})", true, false, "", 0},
      {R"({"publicDependency": ["x"]})", true, false, "", 0},
      {R"({"name": true})", true, false, "", 0},
      {R"({"name": "a.proto")", true, false, "", 0},
      {R"([1, 2])", true, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Declared inside the loop so that a message logged by an earlier row cannot satisfy the
    // search of a later one.
    LogCapture logs;
    pb::FileDescriptorProto msg;
    // The JSON never mentions this field, so it shows what happens to old content: success
    // replaces the whole message and clears it, failure leaves it in place.
    msg.set_package("kept.on.failure");
    pb::util::Status status;
    EXPECT_EQ(JsonUtil::JsonStringToProto(c.json, &msg, c.ignore_unknown, &status), c.ok);
    EXPECT_EQ(status.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(msg.name(), c.name);
      EXPECT_EQ(msg.message_type_size(), c.message_types);
      EXPECT_FALSE(msg.has_package());
    } else {
      EXPECT_EQ(msg.package(), "kept.on.failure");
      EXPECT_NE(logs.text().find("Failed to convert JSON to google.protobuf.FileDescriptorProto due to "),
                std::string::npos);
    }
  }
}

TEST(JsonUtilTest, Int64FieldsAcceptNumbersAndStrings) {
  UniversalIdProto id;
  ASSERT_TRUE(JsonUtil::JsonStringToProto(
      R"({"clusterId": "9007199254740993", "cluster_incarnation_id": 2, "objectId": 3})", &id));
  // This value is 2^53 + 1, which a double cannot hold; a conversion through double would give
  // 9007199254740992. The quoted form must therefore be read as an integer.
  EXPECT_EQ(id.cluster_id(), 9007199254740993LL);
  EXPECT_EQ(id.cluster_incarnation_id(), 2);
  EXPECT_EQ(id.object_id(), 3);
  // Text that is not a number and a number with a fraction are both refused for an integer field.
  EXPECT_FALSE(JsonUtil::JsonStringToProto(R"({"clusterId": "x"})", &id));
  EXPECT_FALSE(JsonUtil::JsonStringToProto(R"({"clusterId": 1.5})", &id));
}

TEST(JsonUtilTest, ProtoToJsonString) {
  pb::FileDescriptorProto msg;
  std::string out;
  ASSERT_TRUE(JsonUtil::ProtoToJsonString(msg, &out));
  EXPECT_EQ(out, "{}");
  msg.set_name("a.proto");
  msg.add_message_type()->set_name("M");
  msg.mutable_options()->set_optimize_for(pb::FileOptions::CODE_SIZE);
  // Cleared before the next call, so the comparison holds whether the converter appends to the
  // string or replaces it.
  out.clear();
  ASSERT_TRUE(JsonUtil::ProtoToJsonString(msg, &out));
  EXPECT_EQ(out, R"({"name":"a.proto","messageType":[{"name":"M"}],"options":{"optimizeFor":"CODE_SIZE"}})");
  out.clear();
  ASSERT_TRUE(JsonUtil::ProtoToJsonString(msg, &out, true));
  EXPECT_EQ(out, R"({"name":"a.proto","message_type":[{"name":"M"}],"options":{"optimize_for":"CODE_SIZE"}})");

  // A message that misses a required field is refused, not converted.
  LogCapture logs;
  // NamePart has two required fields, and with only name_part set the log has to name the other
  // one.
  pb::UninterpretedOption::NamePart part;
  part.set_name_part("x");
  out.clear();
  EXPECT_FALSE(JsonUtil::ProtoToJsonString(part, &out));
  EXPECT_NE(logs.text().find("missing required fields: is_extension"), std::string::npos)
      << logs.text();
  // False is also the value read from an unset field; the conversion now passes because presence
  // counts, not the value.
  part.set_is_extension(false);
  EXPECT_TRUE(JsonUtil::ProtoToJsonString(part, &out));
}

// Text that is not UTF-8, in a field at any depth, is refused rather than
// written with its bad bytes dropped; bytes fields hold any bytes.
TEST(JsonUtilTest, ProtoToJsonStringRefusesTextThatIsNotUtf8) {
  // The refused rows each break a different UTF-8 rule. For example, c0 af spells "/" in two bytes
  // where one is enough, ed a0 80 decodes to U+D800, and f4 90 80 80 decodes to U+110000, one past
  // the last code point.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},  // e-acute, euro sign, an emoji
      {"west\xffus", false},
      {"\xc3", false},                 // cut short
      {"\xc0\xaf", false},             // overlong
      {"\xed\xa0\x80", false},         // a surrogate
      {"\xf4\x90\x80\x80", false},     // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok);
    // The same text is placed in a plain field, in the second entry of a repeated field, in a
    // field two messages down and in a bytes field, so a check that stops at the top level or at
    // the first entry would be caught.
    pb::FileDescriptorProto top, listed, deep, raw;
    top.set_name(c.text);
    listed.add_dependency("a.proto");
    listed.add_dependency(c.text);
    deep.add_message_type()->add_field()->set_json_name(c.text);
    raw.mutable_options()->add_uninterpreted_option()->set_string_value(c.text);
    for (const pb::FileDescriptorProto* msg : {&top, &listed, &deep}) {
      std::string out;
      EXPECT_EQ(JsonUtil::ProtoToJsonString(*msg, &out), c.ok) << out;
    }
    std::string out;
    // Bytes become base64 in JSON, so even the malformed rows have to convert here.
    EXPECT_TRUE(JsonUtil::ProtoToJsonString(raw, &out));
  }
}

// Entries are appended one by one and are not rolled back on failure. A string at index 1 leaves
// the one entry before it, while an object at index 1 with a bad member leaves two, because its
// own entry has already been added. The last three rows pass a valid empty array, so only the
// check of the field itself can fail.
TEST(JsonUtilTest, JsonArrayStringToProto) {
  struct Case {
    std::string json;
    std::string field;
    bool single;
    bool ok;
    int entries;
    std::string error;
  } cases[] = {
      {R"([{"name": "a"}, {"name": "b"}])", "message_type", false, true, 2, ""},
      {R"([])", "message_type", false, true, 0, ""},
      {R"({"name": "a"})", "message_type", true, true, 1, ""},
      {R"({"name": "a"})", "message_type", false, false, 0, "JSON input is not an array: "},
      {R"([{"name": "a"}, "__bad_value__"])", "message_type", false, false, 1,
       "Unable to parse JSON value at index 1:[{\"name\": \"a\"}, \"__bad_value__\"]"},
      {R"([{"name": "a"}, {"name": 7}])", "message_type", false, false, 2,
       "Failed to convert JSON to google.protobuf.DescriptorProto"},
      {R"([{"name": "a"})", "message_type", false, false, 0, "Unable to parse JSON array: "},
      {R"([])", "nope", false, false, 0, "Unable to find field nope in FileDescriptorProto"},
      {R"([])", "dependency", false, false, 0,
       "Field dependency is not of type message in FileDescriptorProto"},
      {R"([])", "options", false, false, 0,
       "Field options is not repeated in FileDescriptorProto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json + " " + c.field);
    LogCapture logs;
    pb::FileDescriptorProto msg;
    EXPECT_EQ(JsonUtil::JsonArrayStringToProto(c.json, c.field, &msg, c.single), c.ok);
    // Counts message_type whichever field the row names, so rows aimed at another field expect 0.
    EXPECT_EQ(msg.message_type_size(), c.entries);
    if (!c.error.empty()) { EXPECT_NE(logs.text().find(c.error), std::string::npos) << logs.text(); }
  }
}

// In the first row "a" is overwritten, "b" is added and "o" passes because both sides are equal.
// An array in 'dst' gives way to an object in 'src'; only two differing objects under one key
// conflict, and then 'dst' is unchanged. A root that is not an object on either side is refused.
TEST(JsonUtilTest, ConcatJsonObjects) {
  struct Case {
    std::string dst, src;
    bool ok;
    std::string result;
  } cases[] = {
      {R"({"a": 1, "o": {"x": 1}})", R"({"a": 2, "b": 3, "o": {"x": 1}})", true,
       R"({"a":2,"b":3,"o":{"x":1}})"},
      {R"({"a": [1]})", R"({"a": {"y": 1}})", true, R"({"a":{"y":1}})"},
      {R"({"a": 1, "o": {"x": 1}})", R"({"o": {"x": 2}})", false, R"({"a":1,"o":{"x":1}})"},
      {R"([1])", R"({"a": 1})", false, R"([1])"},
      {R"({"a": 1})", R"(3)", false, R"({"a":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dst + " + " + c.src);
    LogCapture logs;
    Json::Value dst, src;
    ASSERT_TRUE(JsonUtil::ConvertStringToJSON(c.dst, dst));
    ASSERT_TRUE(JsonUtil::ConvertStringToJSON(c.src, src));
    EXPECT_EQ(JsonUtil::ConcatJsonObjects(dst, src), c.ok);
    EXPECT_EQ(JsonUtil::ToCompactString(dst), c.result);
    // The conflict message is expected only when both roots are objects; the other failing rows
    // have no key to report.
    if (!c.ok && dst.isObject() && src.isObject()) {
      EXPECT_NE(logs.text().find("conflict key :owith value "), std::string::npos);
    }
  }
}

TEST_F(JsonUtilFileTest, ReadFile) {
  Json::Value v;
  // The fatal flag covers parse errors only: a missing file returns false even when it is set.
  EXPECT_FALSE(JsonUtil::ReadFile(dir_ + "/missing.json", &v, true));
  EXPECT_TRUE(JsonUtil::ReadFile(Write("c.json", "// note\n{\"a\": /* one */ 1}\n"), &v, true));
  EXPECT_EQ(v["a"].asInt(), 1);
  const std::string bad = Write("bad.json", "{\"a\": ");
  EXPECT_FALSE(JsonUtil::ReadFile(bad, &v, false));
  // The death test runs the call in a child process, so this test carries on afterwards. The
  // expected text is matched as a regular expression against the child's stderr.
  EXPECT_DEATH(JsonUtil::ReadFile(bad, &v, true), "Unable to read " + bad);
  const std::string deep = Write("deep.json", std::string(1001, '['));
  EXPECT_FALSE(JsonUtil::ReadFile(deep, &v, false));
}

TEST_F(JsonUtilFileTest, WriteFileReplacesThroughTemporary) {
  LogCapture logs;
  // A leftover with six characters after the last dot, the shape of a temporary name, has to be
  // removed by the next write. The ".old" file has only three there and must survive.
  Write("out.json.ab12CD", "stale");
  Write("out.json.old", "kept");
  Json::Value v;
  v["a"] = 1;
  v["o"]["x"] = "y";
  const std::string path = dir_ + "/out.json";
  ASSERT_TRUE(JsonUtil::WriteFile(path, v));
  EXPECT_NE(logs.text().find(" Removing file :out.json.ab12CD"), std::string::npos);
  struct stat st;
  EXPECT_NE(::stat((path + ".ab12CD").c_str(), &st), 0);
  EXPECT_EQ(Slurp(path + ".old"), "kept");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Read and write for the owner alone, with nothing for group or others; the renamed file keeps
  // the mode of the temporary one.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The exact layout is part of the check: tab indents, blanks around the colon, a nested object
  // opening on its own line and a final line feed.
  EXPECT_EQ(Slurp(path), "{\n\t\"a\" : 1,\n\t\"o\" : \n\t{\n\t\t\"x\" : \"y\"\n\t}\n}\n");
  Json::Value back;
  ASSERT_TRUE(JsonUtil::ReadFile(path, &back));
  EXPECT_EQ(back, v);
  int files = 0;
  // The comparison is evaluated before the addition, so each name that exists adds 1.
  for (const char* name : {"out.json", "out.json.old"}) files += ::stat((dir_ + "/" + name).c_str(), &st) == 0;
  EXPECT_EQ(files, 2);

  // The temporary file is created beside the target, so a missing directory already fails at that
  // step and the message carries the temporary name pattern.
  EXPECT_FALSE(JsonUtil::WriteFile(dir_ + "/no/such/dir/out.json", v));
  EXPECT_NE(logs.text().find("Unable to open file " + dir_ + "/no/such/dir/out.json.XXXXXX"),
            std::string::npos);
}

// LoadIdFromJsonFile answers -1 for a missing file, a missing id or an id of the wrong type,
// whereas ReadIdFromJson and ReadValueFromJson stop the process when they cannot deliver a value.
TEST_F(JsonUtilFileTest, IdAndValueReaders) {
  LogCapture logs;
  EXPECT_EQ(JsonUtil::LoadIdFromJsonFile(Write("id.json", R"({"id": 17})")), 17);
  EXPECT_EQ(JsonUtil::LoadIdFromJsonFile(Write("noid.json", R"({"x": 1})")), -1);
  EXPECT_NE(logs.text().find("Cannot read a valid id from " + dir_ +
                             "/noid.json. Override the appropriate flag when bringing up a test "
                             "server."),
            std::string::npos);
  EXPECT_EQ(JsonUtil::LoadIdFromJsonFile(dir_ + "/missing.json"), -1);
  EXPECT_EQ(JsonUtil::LoadIdFromJsonFile(Write("strid.json", R"({"id": "x"})")), -1);
  EXPECT_EQ(JsonUtil::ReadIdFromJson(dir_ + "/id.json"), 17);
  EXPECT_EQ(JsonUtil::ReadValueFromJson(Write("v.json", R"({"k": "v"})"), "k"), "v");

  // In this style the child runs the test again from its start up to the death statement, so it
  // creates its own directory and files. The patterns below therefore leave the directory out.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(JsonUtil::ReadIdFromJson(Write("neg.json", R"({"id": -3})")), "id >= 0");
  EXPECT_DEATH(JsonUtil::ReadIdFromJson(dir_ + "/missing.json"), "Error reading id from ");
  EXPECT_DEATH(JsonUtil::ReadValueFromJson(dir_ + "/v.json", "other"),
               "Error getting other from json file ");
  EXPECT_DEATH(JsonUtil::ReadValueFromJson(Write("arr.json", R"({"k": [1]})"), "k"),
               "Error getting k from json file ");
}

}  // namespace
}  // namespace tarvex
