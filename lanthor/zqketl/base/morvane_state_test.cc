// The state envelope: its fields as the schema declares them, and how the
// zero values and unknown enumeration numbers travel on the wire.
#include <gtest/gtest.h>

#include <string>

#include "lanthor/zqketl/base/morvane_state.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::lanthor::morvanestate {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

TEST(MorvaneStateKafkaMessageSchema, FieldsAndEnumerations) {
  ExpectFields(MessageRows{"tarvex.lanthor.morvanestate.MorvaneStateKafkaMessage",
                           {
                               {"cluster_id", 1, "optional", "bytes", ""},
                               {"morvane_state_object", 2, "optional", "bytes", ""},
                               {"is_compressed", 3, "optional", "bool", ""},
                               {"is_unregistered", 4, "optional", "bool", ""},
                               {"source_type", 5, "optional", "MorvaneStateKafkaMessage.SourceType", ""},
                               {"object_type", 6, "optional", "MorvaneStateKafkaMessage.ObjectType", ""},
                               {"is_batched", 7, "optional", "bool", ""},
                           }});
  // The two counts make a new nested message or a third enumeration fail here, so the table below
  // has to grow together with the schema.
  const auto* d = MorvaneStateKafkaMessage::descriptor();
  EXPECT_EQ(d->nested_type_count(), 0);
  ASSERT_EQ(d->enum_type_count(), 2);
  const struct {
    const char* enumeration;
    std::vector<std::string> names;
  } kEnums[] = {
      {"SourceType", {"kLudmo", "kQuelby"}},
      {"ObjectType",
       {"kRegisteredSource", "kLeafEntity", "kEntity", "kJob", "kProtectionJobRun", "kCopyRun",
        "kProtectedObject", "kProtectedObjectRun", "kRestoreTask", "kRestoreObject", "kPolicy"}},
  };
  for (const auto& c : kEnums) {
    SCOPED_TRACE(c.enumeration);
    const auto* e = d->FindEnumTypeByName(c.enumeration);
    ASSERT_NE(e, nullptr);
    // This must stop the test on a mismatch: the loop below indexes c.names by the descriptor's
    // count and would otherwise read past the vector.
    ASSERT_EQ(e->value_count(), static_cast<int>(c.names.size()));
    for (int i = 0; i < e->value_count(); ++i) {
      EXPECT_EQ(e->value(i)->name(), c.names[i]);
      // The position in the list is also the expected number, so values have to run from 0 without
      // gaps. kPolicy, eleventh in the list, must be 10.
      EXPECT_EQ(e->value(i)->number(), i);
    }
  }
}

TEST(MorvaneStateKafkaMessageWire, ZeroValuesAreNotWritten) {
  MorvaneStateKafkaMessage empty;
  EXPECT_EQ(empty.SerializeAsString(), "");

  // Setting a field to its zero value leaves no trace in the bytes. A reader therefore cannot tell
  // a source type set to kLudmo from one that was never set.
  MorvaneStateKafkaMessage m;
  m.set_source_type(MorvaneStateKafkaMessage::kLudmo);
  m.set_object_type(MorvaneStateKafkaMessage::kRegisteredSource);
  m.set_cluster_id("");
  m.set_morvane_state_object("");
  EXPECT_EQ(m.SerializeAsString(), "");

  // Empty input is a valid message: parsing succeeds and the getters give the zero values, which
  // for the enumerations are the first listed names.
  MorvaneStateKafkaMessage back;
  ASSERT_TRUE(back.ParseFromString(""));
  EXPECT_EQ(back.source_type(), MorvaneStateKafkaMessage::kLudmo);
  EXPECT_EQ(back.object_type(), MorvaneStateKafkaMessage::kRegisteredSource);
  EXPECT_FALSE(back.is_compressed() || back.is_unregistered() || back.is_batched());
}

TEST(MorvaneStateKafkaMessageWire, ObjectTypeIsAVarintAndKeepsUnknownNumbers) {
  MorvaneStateKafkaMessage m;
  m.set_object_type(MorvaneStateKafkaMessage::kPolicy);
  // 0x30 is the tag of field 6 as a varint (6 * 8 + 0) and 0x0a is 10, the number of kPolicy.
  EXPECT_EQ(m.SerializeAsString(), std::string("\x30\x0a", 2));

  // Object type 11 is no listed value; it is kept and written back as is.
  const std::string wire("\x28\x01\x30\x0b", 4);
  // The input reads as field 5 (0x28) with value 1, kQuelby, then field 6 (0x30) with value 11.
  // The fields stand in ascending order because the writer emits them so, and the last check
  // compares the bytes exactly.
  MorvaneStateKafkaMessage back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.source_type(), MorvaneStateKafkaMessage::kQuelby);
  EXPECT_EQ(static_cast<int>(back.object_type()), 11);
  EXPECT_EQ(back.SerializeAsString(), wire);
}

}  // namespace
}  // namespace tarvex::lanthor::morvanestate
