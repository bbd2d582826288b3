// The typed statistics value: its data is one choice of four members, each
// written exactly like an optional field of its number, the last one read
// winning; type and data are required and never compared.
#include <gtest/gtest.h>

#include <string>

#include "stats/base/stats_types.pb.h"

namespace tarvex::stats {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(StatsValueTest, EachMemberIsWrittenAsItsOwnField) {
  struct Case {
    const char* name;
    void (*set)(Value::Data*);
    Value::Data::OneofDataCase which;
    std::string wire;
  } cases[] = {
      {"int64 zero", [](Value::Data* d) { d->set_int64_value(0); }, Value::Data::kInt64Value, Bytes({0x08, 0x00})},
      {"int64 -1", [](Value::Data* d) { d->set_int64_value(-1); }, Value::Data::kInt64Value,
       Bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"double 1.0", [](Value::Data* d) { d->set_double_value(1.0); }, Value::Data::kDoubleValue,
       Bytes({0x11, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
      {"string abc", [](Value::Data* d) { d->set_string_value("abc"); }, Value::Data::kStringValue,
       Bytes({0x1a, 0x03, 'a', 'b', 'c'})},
      {"empty string", [](Value::Data* d) { d->set_string_value(""); }, Value::Data::kStringValue,
       Bytes({0x1a, 0x00})},
      {"bytes", [](Value::Data* d) { d->set_bytes_value("z"); }, Value::Data::kBytesValue, Bytes({0x22, 0x01, 'z'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value::Data data;
    c.set(&data);
    EXPECT_EQ(data.oneof_data_case(), c.which);
    EXPECT_EQ(data.SerializeAsString(), c.wire);
    Value::Data back;
    ASSERT_TRUE(back.ParseFromString(c.wire));
    EXPECT_EQ(back.oneof_data_case(), c.which);
  }
  EXPECT_EQ(Value::Data().SerializeAsString(), "");
  EXPECT_EQ(Value::Data().oneof_data_case(), Value::Data::ONEOF_DATA_NOT_SET);
}

TEST(StatsValueTest, OneMemberAtATimeAndTheLastReadWins) {
  Value::Data data;
  data.set_int64_value(5);
  data.set_string_value("x");
  EXPECT_FALSE(data.has_int64_value());
  EXPECT_EQ(data.int64_value(), 0);
  EXPECT_EQ(data.SerializeAsString(), Bytes({0x1a, 0x01, 'x'}));

  // Field 1, then field 3: only the string remains.
  Value::Data read;
  ASSERT_TRUE(read.ParseFromString(Bytes({0x08, 0x07, 0x1a, 0x01, 'y'})));
  EXPECT_EQ(read.oneof_data_case(), Value::Data::kStringValue);
  EXPECT_EQ(read.string_value(), "y");
  EXPECT_EQ(read.int64_value(), 0);
  read.clear_oneof_data();
  EXPECT_EQ(read.oneof_data_case(), Value::Data::ONEOF_DATA_NOT_SET);
}

TEST(StatsValueTest, TypeAndDataAreRequiredButNotCompared) {
  Value empty;
  EXPECT_EQ(empty.type(), Value::kInt64);
  EXPECT_FALSE(empty.has_data());
  EXPECT_FALSE(empty.IsInitialized());
  EXPECT_EQ(empty.InitializationErrorString(), "type, data");

  Value mismatched;
  mismatched.set_type(Value::kDouble);
  mismatched.mutable_data()->set_string_value("s");
  std::string wire;
  ASSERT_TRUE(mismatched.SerializeToString(&wire));
  Value back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.type(), Value::kDouble);
  EXPECT_EQ(back.data().string_value(), "s");

  KeyValuePair pair;
  pair.set_key("k");
  EXPECT_FALSE(pair.IsInitialized());
  *pair.mutable_value() = mismatched;
  EXPECT_TRUE(pair.IsInitialized());
}

}  // namespace
}  // namespace tarvex::stats
