// The master's enumerations: registered names through nested scopes, value
// tables with gaps and out-of-order values, and JSON errors naming them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvane/master/base/agent_actions.pb.h"
#include "morvane/master/base/enums.pb.h"
#include "morvane/master/base/master_standby.pb.h"
#include "morvane/master/base/master.pb.h"
#include "util/proto/json.h"
#include "util/proto/names.h"
#include "util/proto/registry.h"

namespace tarvex::morvane::master {
namespace {

using ::util::proto::Enums;

// Returns a conversion failure as text, so a comparison with the expected JSON fails and shows the
// message.
std::string J(const google::protobuf::Message& m) {
  auto [text, err] = ::util::proto::MarshalJson(m);
  return err ? "error: " + err.Message() : text;
}

TEST(MasterEnumsTest, RegisteredTables) {
  // Registered names join nested message scopes with underscores after the package; the dotted
  // form of the same name is looked up below and must not be found.
  const auto* e = Enums().Find("tarvex.morvane.master.RetrieveArchiveInfo_RetrievedEntity_Status");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->value_count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->value(i)->number(), i);
  EXPECT_EQ(Enums().Find("tarvex.morvane.master.RetrieveArchiveInfo.RetrievedEntity.Status"), nullptr);

  const auto* summary = Enums().Find("tarvex.morvane.master.GetSummaryArg_Type");
  ASSERT_NE(summary, nullptr);
  // This table has no entry for zero, so a lookup by that number must give null, not the first
  // value.
  EXPECT_EQ(summary->FindValueByNumber(0), nullptr);
  EXPECT_EQ(Enums().Value("tarvex.morvane.master.GetSummaryArg_Type", "kRestore"), 4);
  EXPECT_EQ(Enums().Value("tarvex.morvane.master.APIRequestAttr_Type", "kLanthor"), 5);
  EXPECT_EQ(Enums().Value("tarvex.morvane.master.GetProtectionPoliciesArg_PolicyOrigin", "kLanthor"), 2);

  // value(0) is the first declared entry, not the entry numbered 0: here it is
  // kWaitingForSnapshot, whose number is 5. A number without an entry, such as 7, is printed as
  // its digits.
  const auto* status = BackupJobTaskStatus_descriptor();
  EXPECT_EQ(status->value(0)->name(), "kWaitingForSnapshot");
  EXPECT_EQ(::util::proto::EnumString(status, 5), "kWaitingForSnapshot");
  EXPECT_EQ(::util::proto::EnumString(status, 7), "7");
  // Without a zero, the first declared value is what an unset field reads.
  EXPECT_EQ(StandbyState::State_descriptor()->value(0)->number(), 1);
  EXPECT_EQ(StandbyState::StateIntent::StandbyIntent_descriptor()->value(0)->number(), 1);
  EXPECT_EQ(O365ActionType::Type_descriptor()->value(0)->number(), 1);
}

// The run-record file registers its fifteen enumerations in file order.
TEST(MasterEnumsTest, RegistrationOrderOfTheRunRecordFile) {
  const std::vector<std::string> expected = {
      "APIRequestAttr_Type", "CopyBackupSubTaskStateProto_Status", "CopyBackupRunTaskStateProto_Status",
      "CopyBackupRunTaskStateProto_CopyTaskType", "CopyBackupRunStateProto_Status",
      "GetProtectionPoliciesArg_PolicyOrigin", "RetrieveArchiveInfo_RetrievedEntity_Status",
      "RetrieveArchiveTaskStateProto_Status", "UpdateCDPComponentsArg_OpType", "ProtectionStatus_Type",
      "GetSummaryArg_Type", "ExecuteRunbookActionArg_Action", "GetMorvaneHttpRpcEncryptionCapabilityArg_EncryptionType",
      "GetMorvaneHttpRpcEncryptionCapabilityResult_EncryptionStatus", "GetSfdcRecordsArg_MutationType"};
  // Names() is walked in the order it returns, and names from other files are dropped, so the
  // vector comparison checks order as well as content. Moving an enumeration within the file
  // changes the result.
  std::vector<std::string> got;
  for (const std::string& name : Enums().Names())
    if (Enums().Find(name)->file() == BackupJobRunsProto::descriptor()->file())
      got.push_back(name.substr(std::string("tarvex.morvane.master.").size()));
  EXPECT_EQ(got, expected);
}

// The five enumerations that type record fields are written as numbers and
// read by name or number; a name they lack fails naming the enumeration.
TEST(MasterEnumsTest, JsonOfTheRecordEnumerations) {
  // Each row gives a message, the JSON key of its enumeration field, one value by name and number,
  // and the registered name that the error must contain.
  struct {
    std::unique_ptr<google::protobuf::Message> m;
    const char* key;
    const char* name;
    int number;
    const char* registered;
  } cases[] = {
      {std::make_unique<BackupJobTaskStateBaseProto>(), "status", "kCancelled", 3, "BackupJobTaskStatus"},
      {std::make_unique<BackupTaskStateProto>(), "slaveTaskStateInWendleSetting", "kEnabled", 1, "TaskStateInWendleSetting"},
      {std::make_unique<BackupJobTaskStateBaseProto::EntityIdsToCancelEntry>(), "value", "kLateRetry", 3, "CancellationReason_Type"},
      {std::make_unique<BackupJobTaskStateBaseProto::PauseState>(), "status", "kPaused", 2, "PauseStatus_Type"},
      {std::make_unique<BackupJobRunStateProto>(), "blackoutWindowAction", "kPause", 2, "BlackoutWindowAction_Type"},
  };
  // Taken by reference because a row owns its message through a unique_ptr and can't be copied.
  for (auto& c : cases) {
    const std::string key = c.key;
    // The returned error tests true on failure, so ASSERT_FALSE means the read succeeded.
    ASSERT_FALSE(::util::proto::UnmarshalJson("{\"" + key + "\":\"" + c.name + "\"}", c.m.get())) << key;
    const std::string by_name = J(*c.m);
    EXPECT_EQ(by_name, "{\"" + key + "\":" + std::to_string(c.number) + "}");
    // Without clearing, the value left by the read by name would hide a read by number that stored
    // nothing.
    c.m->Clear();
    ASSERT_FALSE(::util::proto::UnmarshalJson("{\"" + key + "\":" + std::to_string(c.number) + "}", c.m.get()));
    EXPECT_EQ(J(*c.m), by_name);
    // A number outside the table is accepted and written back unchanged, unlike an unknown name.
    ASSERT_FALSE(::util::proto::UnmarshalJson("{\"" + key + "\":99}", c.m.get()));
    EXPECT_EQ(J(*c.m), "{\"" + key + "\":99}");
    // The field still holds 99 here, which lets the last check tell an untouched field from one
    // that was cleared or set to a default.
    auto err = ::util::proto::UnmarshalJson("{\"" + key + "\":\"kNoSuchValue\"}", c.m.get());
    ASSERT_TRUE(err) << key;
    EXPECT_EQ(err.Message(), std::string("unrecognized enum ") + c.registered + " value \"kNoSuchValue\"");
    // The failed read leaves the field as it was.
    EXPECT_EQ(J(*c.m), "{\"" + key + "\":99}");
  }
}

}  // namespace
}  // namespace tarvex::morvane::master
