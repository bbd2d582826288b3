// The ticket approval list that follows the node's file, and the approval
// rule over tickets and overrides, through enablers against the in-process
// coordination server.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gflags/gflags.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "pellix/base/feature_enabler.h"
#include "pellix/base/testing/constituents_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix {
namespace {

using testing::ConstituentsTest;
using testing::Flag;
using testing::kLegacyFeature;
using testing::kStrictFeature;
using testing::kTicketFeature;
using zentor::ErrorProto;
using Constituent = ConstituentsTest::Constituent;

// Key of the one approval record that all tests here share with the enabler. It is also the
// default text of the record's own feature_flag_state_key field.
constexpr char kKey[] = "feature_flag_state_key";

// A text that does not parse fails the test without stopping it, since a function that returns a
// value cannot use ASSERT. The caller then goes on with whatever was parsed.
FeatureApprovalState Approval(const std::string& text) {
  FeatureApprovalState state;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &state)) << text;
  return state;
}

class TicketApprovalTest : public ConstituentsTest {
 protected:
  // The fixture writes the file here, and the log checks below expect this same path inside the
  // message, so both must come from this method.
  std::string FilePath() const { return dir_.Path("sprall/bin/ticket_approval_list.json"); }
  // Replaces earlier contents, because an ofstream truncates by default. The temporary stream is
  // closed at the end of the statement, so an enabler started afterwards sees the whole file.
  void WriteFile(const std::string& contents) {
    std::filesystem::create_directories(dir_.Path("sprall/bin"));
    std::ofstream(FilePath()) << contents;
  }
  // Any lookup error gives nullopt, not only a missing record. Bytes that do not parse fail the
  // test but still return a state, so nullopt means that the lookup itself gave no record.
  std::optional<FeatureApprovalState> Stored() {
    auto [error, bytes, version] = Lookup(kKey);
    if (error != ErrorProto::kNoError) return std::nullopt;
    FeatureApprovalState state;
    EXPECT_TRUE(state.ParseFromString(bytes));
    return state;
  }
  // Polls until the stored record's cluster_software_version is 'version'.
  std::optional<FeatureApprovalState> WaitForStoredVersion(const std::string& version) {
    // The limit uses the steady clock so that a change of the wall clock can neither cut the wait
    // short nor prolong it.
    const auto end = std::chrono::steady_clock::now() + testing::kLimit;
    while (std::chrono::steady_clock::now() < end) {
      auto stored = Stored();
      // Existence alone is not enough: ARefreshKeepsTheOverrides starts with a record for 6.7,
      // which must be passed over until the one for 6.8 replaces it.
      if (stored && stored->cluster_software_version() == version) return stored;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The failure is recorded without ending the test, so callers assert on the returned optional
    // before they dereference it.
    ADD_FAILURE() << "no record for version " << version;
    return std::nullopt;
  }
};

// One file for several rules at once: JSON names and field names mixed, unknown members at both
// levels, and ENG-172237 twice with opposite answers. It converts to three tickets, as duplicates
// are kept; tests below count on that number and on the order.
constexpr char kTickets[] = R"({
  "ticketApprovalList": [
    {"jiraEpicId": "ENG-172237", "isRmaForEnablement": true, "modifiedBy": "ana",
     "timestampSecs": 1700000000, "notes": "approved", "unknownMember": 3},
    {"jira_epic_id": "ENG-99954", "modified_by": "bo"},
    {"jiraEpicId": "ENG-172237", "isRmaForEnablement": false, "modifiedBy": "later"}
  ],
  "alsoUnknown": {"x": 1}
})";

TEST_F(TicketApprovalTest, TheFileReplacesTheTicketListForANewTargetVersion) {
  struct Case {
    const char* what;
    const char* file;
    const char* want;  // the stored record's ticket list, text format
    bool ticket_feature_enabled;
  } cases[] = {
      {"with approvals", kTickets,
       R"(ticket_approval_list { jira_epic_id: "ENG-172237" is_rma_for_enablement: true modified_by: "ana"
            timestamp_secs: 1700000000 notes: "approved" }
          ticket_approval_list { jira_epic_id: "ENG-99954" modified_by: "bo" }
          ticket_approval_list { jira_epic_id: "ENG-172237" is_rma_for_enablement: false
            modified_by: "later" })",
       true},
      {"without approvals", "{}", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use version 6.8, so a record left over from the first would end the second's wait
    // at once and be compared with the wrong list.
    Reset();
    // The file has to be in place before the enabler starts, because an enabler refreshes only
    // once and would not come back for a file written later.
    WriteFile(c.file);
    WriteClusterConfig(ClusterConfig(1, false, "6.8"));
    Constituent* a = NewConstituent(1, {kTicketFeature, kLegacyFeature});
    auto stored = WaitForStoredVersion("6.8");
    ASSERT_TRUE(stored);
    // The comparison below cannot tell an absent list from an empty one, since the getter returns
    // a default message for both. Presence therefore needs a check of its own.
    ASSERT_TRUE(stored->has_ticket_approval_list()) << "present also when empty";
    TicketApprovalListProto want;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.want, &want));
    // Equals distinguishes an explicit false from an unset field. The third ticket must carry
    // is_rma_for_enablement: false, while the second, whose JSON omits it, must not have it at
    // all.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(stored->ticket_approval_list(), want))
        << stored->ShortDebugString();
    EXPECT_TRUE(stored->backend_feature_override_list().empty());

    // The first ticket of an id decides.
    ASSERT_TRUE(WaitForFlag(kLegacyFeature));
    // In the first case ENG-172237 comes first as true and later as false, and the feature is
    // expected on; were the last entry to decide, it would stay off.
    if (c.ticket_feature_enabled) {
      EXPECT_TRUE(WaitForFlag(kTicketFeature));
    } else {
      // Absence cannot be polled for. The wait for kLegacyFeature has shown that passes run, and
      // the pause leaves time for a wrong approval to appear.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(Flag(StoredList()->first, kTicketFeature));
    }
    EXPECT_TRUE(a->initialized->WaitFor(1).size() == 1);
  }
}

// The refresh waits for a configuration without an upgrade and runs once per
// enabler: a later configuration with a new target version starts none.
TEST_F(TicketApprovalTest, RefreshedOnceAtTheFirstConfigurationWithoutAnUpgrade) {
  // With the file there from the start, the missing record further down can only come from the
  // upgrade and not from an unreadable file.
  WriteFile(kTickets);
  WriteClusterConfig(ClusterConfig(1, /*upgrade=*/true, "6.8"));
  NewConstituent(1, {kLegacyFeature});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Stored()) << "nothing during an upgrade";

  WriteClusterConfig(ClusterConfig(1, false, "6.8"));
  ASSERT_TRUE(WaitForStoredVersion("6.8"));
  ASSERT_TRUE(WaitForFlag(kLegacyFeature));
  // Only the target version differs from the previous configuration. A second refresh would store
  // 6.9 within the pause that follows.
  WriteClusterConfig(ClusterConfig(1, false, "6.9"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->cluster_software_version(), "6.8") << "started once only";
  // A record created with expected version -1 gets version 0, so 0 here means that it was written
  // exactly once.
  EXPECT_EQ(std::get<2>(Lookup(kKey)), 0);
}

// Contents that are missing, empty or not JSON are reported as unreadable, while valid JSON that
// does not fit the message is reported as unparsable. In both cases the enabler logs, leaves the
// record alone and continues.
TEST_F(TicketApprovalTest, AFileThatDoesNotReadOrConvertWritesNothing) {
  struct Case {
    const char* what;
    // nullopt leaves the file out altogether, which differs from the case with an empty string,
    // where a file of length zero exists.
    std::optional<std::string> file;
    const char* log;
  } cases[] = {
      {"no file", std::nullopt, "Unable to read ticket approval list at"},
      {"not JSON", "{\"ticketApprovalList\": [", "Unable to read ticket approval list at"},
      {"empty", "", "Unable to read ticket approval list at"},
      {"a ticket without modifiedBy", R"({"ticketApprovalList": [{"jiraEpicId": "ENG-1"}]})",
       "Unable to parse ticket approval list at"},
      {"a wrong type", R"({"ticketApprovalList": {"jiraEpicId": 5}})",
       "Unable to parse ticket approval list at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ::tarvex::testing::LogCapture log;
    if (c.file) WriteFile(*c.file);
    WriteClusterConfig(ClusterConfig(1, false, "6.8"));
    NewConstituent(1, {kLegacyFeature});
    // The whole message is matched, including the path, which follows the prefix with no space
    // between. The log capture is made anew for each case, so an equal line from an earlier case
    // cannot satisfy the search.
    const std::string line = std::string(c.log) + FilePath() + " Ignore updating to zentor.";
    const auto end = std::chrono::steady_clock::now() + testing::kLimit;
    while (log.text().find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    // This is checked only after the log line has been awaited. Before that, a missing record
    // would merely show that the refresh had not got so far.
    EXPECT_FALSE(Stored()) << "nothing written";
    EXPECT_TRUE(WaitForFlag(kLegacyFeature)) << "the enabler goes on";
  }
}

TEST_F(TicketApprovalTest, AnUpToDateRecordIsLeftAsItIs) {
  // Same version: the file is not read (it does not exist here).
  ::tarvex::testing::LogCapture log;
  // Expected version -1 creates the record, here already at the version that the configuration
  // below names as its target.
  ASSERT_EQ(Update(kKey, Approval(R"(cluster_software_version: "6.8")").SerializeAsString(), -1),
            ErrorProto::kNoError);
  WriteClusterConfig(ClusterConfig(1, false, "6.8"));
  NewConstituent(1, {kLegacyFeature});
  ASSERT_TRUE(WaitForFlag(kLegacyFeature));
  const auto end = std::chrono::steady_clock::now() + testing::kLimit;
  while (log.text().find("Ticket approval state is already latest in zentor.") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log.text().find("Ticket approval state is already latest in zentor."), std::string::npos);
  // The file does not exist, so any attempt to read it would have left this message in the log.
  EXPECT_EQ(log.text().find("Unable to read ticket approval list"), std::string::npos);
  // Still version 0, the one from the test's own write, so the enabler did not rewrite the record.
  EXPECT_EQ(std::get<2>(Lookup(kKey)), 0);
}

TEST_F(TicketApprovalTest, ARefreshKeepsTheOverrides) {
  // An older record with both kinds of override and an old ticket. The "b" override has an
  // explicit false and a timestamp, so a refresh that dropped fields or normalized them would show
  // in the comparison.
  const FeatureApprovalState before = Approval(R"(
      ticket_approval_list {
        ticket_approval_list { jira_epic_id: "ENG-OLD" is_rma_for_enablement: true modified_by: "x" }
      }
      ui_feature_override_list { feature_name: "a" is_approved: true reason: "ui" }
      backend_feature_override_list { feature_name: "b" is_approved: false timestamp_secs: 5 }
      cluster_software_version: "6.7")");
  ASSERT_EQ(Update(kKey, before.SerializeAsString(), -1), ErrorProto::kNoError);
  WriteFile(kTickets);
  WriteClusterConfig(ClusterConfig(1, false, "6.8"));
  NewConstituent(1, {});
  auto after = WaitForStoredVersion("6.8");
  ASSERT_TRUE(after);
  // Three and not four: the list from the file replaces the stored one, so ENG-OLD is gone instead
  // of being merged with the new tickets.
  EXPECT_EQ(after->ticket_approval_list().ticket_approval_list_size(), 3);
  EXPECT_EQ(after->ticket_approval_list().ticket_approval_list(0).jira_epic_id(), "ENG-172237");
  // The two fields a refresh may change are cleared on both sides; whatever else the record holds
  // must be equal.
  FeatureApprovalState kept = *after;
  kept.clear_ticket_approval_list();
  kept.clear_cluster_software_version();
  FeatureApprovalState want = before;
  want.clear_ticket_approval_list();
  want.clear_cluster_software_version();
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(kept, want)) << kept.ShortDebugString();
}

TEST_F(TicketApprovalTest, TwoNodesRefreshingAtOnceWriteOnce) {
  ::tarvex::testing::LogCapture log;
  WriteFile(kTickets);
  WriteClusterConfig(ClusterConfig(2, false, "6.8"));
  // Both writes have to be under way with expected version -1. Without the hold, one node could
  // finish first and the other would find 6.8 recorded and not write, so no stale answer would
  // occur.
  HoldWrites(kKey, 2, -1);
  NewConstituents({1, 2}, {});
  ASSERT_TRUE(WaitForAnsweredWrites(kKey, 2));
  // The write that arrives first creates the record at version 0. The other still expects -1,
  // which no longer matches, and is answered kStale.
  EXPECT_EQ(CountWrites(kKey, ErrorProto::kNoError), 1);
  EXPECT_EQ(CountWrites(kKey, ErrorProto::kStale), 1);
  // The loser reads the record again and finds its version recorded.
  const auto end = std::chrono::steady_clock::now() + testing::kLimit;
  while (log.text().find("Ticket approval state is already latest in zentor.") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log.text().find("Ticket approval state is already latest in zentor."), std::string::npos);
  EXPECT_EQ(std::get<2>(Lookup(kKey)), 0);
  // Counted again after the loser has read the record: the total is still two, so the stale answer
  // did not lead to another write.
  EXPECT_EQ(CountWrites(kKey, ErrorProto::kNoError) + CountWrites(kKey, ErrorProto::kStale), 2);
}

TEST_F(TicketApprovalTest, AnOverrideDecidesBothWays) {
  // kStrictFeature needs no ticket, kTicketFeature's ticket is missing: the
  // overrides decide.
  ASSERT_EQ(Update(kKey, Approval(R"(
      backend_feature_override_list { feature_name: "pellix_feature_enabler_unit_test_strict_versions_mode" }
      backend_feature_override_list { feature_name: "morvane_aws_enable_ebs_exclusion" is_approved: true }
      ui_feature_override_list { feature_name: "pellix_feature_enabler_unit_test_strict_versions_mode"
                                 is_approved: true })")
                       .SerializeAsString(),
                   -1),
            ErrorProto::kNoError);
  WriteClusterConfig(ClusterConfig(1));
  NewConstituent(1, {kStrictFeature, kTicketFeature});
  // The feature is on only because of its override, so this wait also proves that a pass has run
  // with the record in force. The missing strict feature is then a decision and not a delay.
  ASSERT_TRUE(WaitForFlag(kTicketFeature));
  const FeatureListProto list = StoredList()->first;
  // The UI list approves the same feature, yet the backend entry, whose unset is_approved reads as
  // false, decides.
  EXPECT_FALSE(Flag(list, kStrictFeature)) << "an override without is_approved refuses";
  EXPECT_EQ(list.feature_state_map().count(testing::Tag(kStrictFeature)), 0u) << "not even recorded";

  // The changed record is taken from the watch and schedules a pass.
  ASSERT_EQ(Update(kKey, Approval(R"(
      backend_feature_override_list { feature_name: "pellix_feature_enabler_unit_test_strict_versions_mode"
                                      is_approved: true })")
                       .SerializeAsString(),
                   0),
            ErrorProto::kNoError);
  // Nothing else has changed since the refusal: no new configuration and no restart. The new
  // record alone must bring the feature on.
  EXPECT_TRUE(WaitForFlag(kStrictFeature));
}

TEST_F(TicketApprovalTest, NoPassDecidesBeforeTheApprovalStateIsRead) {
  // The refusing override is stored before the enabler starts, but reaches
  // it late: the first pass must wait for it rather than take the
  // ticketless feature as approved.
  ASSERT_EQ(Update(kKey, Approval(R"(
      backend_feature_override_list { feature_name: "pellix_feature_enabler_unit_test_strict_versions_mode" }
      backend_feature_override_list { feature_name: "morvane_aws_enable_ebs_exclusion" is_approved: true })")
                       .SerializeAsString(),
                   -1),
            ErrorProto::kNoError);
  // Delays the answers to reads of this key, which opens a window in which an enabler that did not
  // wait would run its first pass without the overrides.
  AnswerReadsLate(kKey, 500);
  WriteClusterConfig(ClusterConfig(1));
  NewConstituent(1, {kStrictFeature, kTicketFeature});
  // The same record approves this feature and refuses the strict one. Once this flag is on the
  // record has been read, and a strict feature approved by an earlier pass would already be in the
  // list.
  ASSERT_TRUE(WaitForFlag(kTicketFeature));
  EXPECT_FALSE(Flag(StoredList()->first, kStrictFeature));
}

// Each 0xff byte has the varint continuation bit set, so the first tag never ends and the parse
// fails.
TEST_F(TicketApprovalTest, AnUnparsableApprovalStateHoldsNothingBack) {
  // Stored before the enabler starts, read as nothing: the ticketless
  // feature is approved and passes go on.
  ASSERT_EQ(Update(kKey, std::string("\xff\xff\xff"), -1), ErrorProto::kNoError);
  WriteClusterConfig(ClusterConfig(1));
  NewConstituent(1, {kStrictFeature});
  EXPECT_TRUE(WaitForFlag(kStrictFeature));
}

// Calls the file reader directly, without an enabler or a server, to tell apart its three results.
TEST(TicketApprovalFileTest, ReadsAnyContentsWithoutEndingTheProcess) {
  ::tarvex::testing::ScopedTempDir dir;
  const std::string path = dir.Path("list.json");
  using Result = FeatureEnabler::UpdateTicketApprovalListOp::FileResult;
  // "[]" is valid JSON, but a message needs an object, hence kUnparsable. The 100000 opening
  // brackets are a very deep nest that never closes; the reader has to return kUnreadable for them
  // instead of exhausting the stack.
  struct Case {
    std::string contents;
    Result want;
  } cases[] = {
      {kTickets, Result::kOk},
      {"[]", Result::kUnparsable},
      {"{\"ticketApprovalList\": [{\"jiraEpicId\": \"E\", \"modifiedBy\": 7}]}", Result::kUnparsable},
      {std::string(100000, '['), Result::kUnreadable},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters go into the trace, as the last case would otherwise print
    // 100000 brackets.
    SCOPED_TRACE(c.contents.substr(0, 40));
    std::ofstream(path, std::ios::trunc) << c.contents;
    TicketApprovalListProto list;
    EXPECT_EQ(FeatureEnabler::UpdateTicketApprovalListOp::ReadTicketApprovalListFile(path, &list), c.want);
    // A failed read leaves no partial result: the ticket with the numeric modifiedBy has a valid
    // jiraEpicId before the error, yet no entry may remain in the list.
    if (c.want != Result::kOk) {
      EXPECT_EQ(list.ticket_approval_list_size(), 0);
    }
  }
}

}  // namespace
}  // namespace tarvex::pellix
