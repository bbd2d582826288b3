/*
 * Pins the stored bytes of the feature approval record and the JSON reading of the ticket list it
 * contains. Expected bytes are written as hex and compared in both directions: a filled record
 * must serialize to them, and they must parse back to the same values. Hand-built records then
 * show which missing fields make a parse fail, and that unknown fields survive a change. The JSON
 * cases use the same ticket message, so its required fields apply there too.
 */
#include <gtest/gtest.h>

#include <string>

#include <google/protobuf/util/json_util.h>

#include "open_util/base/string_util.h"
#include "pellix/base/feature_flag_state.pb.h"
#include "pellix/base/ticket_approval_list.pb.h"

namespace tarvex::pellix {
namespace {

using Ticket = TicketApprovalListProto::TicketApproval;

// Bad hex fails the test without stopping it, and the caller continues with whatever was decoded.
std::string Unhex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(HexToBinary(hex, &out)) << hex;
  return out;
}

TEST(FeatureApprovalState, FreshRecord) {
  const FeatureApprovalState state;
  // The key is a field default: it can be read from an empty record but is neither present nor
  // serialized, which is why the record below is zero bytes long.
  EXPECT_EQ(state.feature_flag_state_key(), "feature_flag_state_key");
  EXPECT_FALSE(state.has_feature_flag_state_key());
  EXPECT_FALSE(state.has_ticket_approval_list());
  EXPECT_EQ(state.ticket_approval_list().ticket_approval_list_size(), 0);
  EXPECT_EQ(state.ui_feature_override_list_size(), 0);
  EXPECT_EQ(state.backend_feature_override_list_size(), 0);
  EXPECT_EQ(state.cluster_software_version(), "");
  // The record itself has no required fields. Those of tickets and overrides count only once such
  // an entry exists.
  EXPECT_TRUE(state.IsInitialized());
  EXPECT_EQ(state.SerializeAsString(), "");

  const FeatureFlagOverrideState override_state;
  EXPECT_FALSE(override_state.is_approved());
  const Ticket ticket;
  EXPECT_FALSE(ticket.is_rma_for_enablement());
}

// The stored form: every field number and wire type of both records.
TEST(FeatureApprovalState, StoredForm) {
  FeatureApprovalState state;
  Ticket* ticket = state.mutable_ticket_approval_list()->add_ticket_approval_list();
  ticket->set_jira_epic_id("E");
  ticket->set_is_rma_for_enablement(true);
  ticket->set_modified_by("m");
  ticket->set_timestamp_secs(7);
  ticket->set_notes("n");
  FeatureFlagOverrideState* ui = state.add_ui_feature_override_list();
  ui->set_feature_name("u");
  FeatureFlagOverrideState* backend = state.add_backend_feature_override_list();
  backend->set_feature_name("f");
  backend->set_is_approved(true);
  backend->set_reason("r");
  backend->set_timestamp_secs(3);
  state.set_cluster_software_version("v");
  // Each tag is the field number times eight plus the wire type. 12 is field 2 with a length, 0f
  // gives 15 bytes, and inside it 0a0d is one ticket of 13 bytes: 3+2+3+2+3. The overrides are
  // fields 3 and 5, the version is field 6. Field 1, the key, is unset and so missing.
  const std::string stored =
      "120f" "0a0d" "0a0145" "1001" "1a016d" "2007" "2a016e"  // the ticket list
      "1a03" "0a0175"                                        // a UI override
      "2a0a" "0a0166" "1001" "1a0172" "2003"                 // a backend override
      "320176";                                              // the version
  EXPECT_EQ(HexString(state.SerializeAsString()), stored);

  FeatureApprovalState back;
  ASSERT_TRUE(back.ParseFromString(Unhex(stored)));
  EXPECT_EQ(back.ticket_approval_list().ticket_approval_list(0).notes(), "n");
  EXPECT_TRUE(back.backend_feature_override_list(0).is_approved());
  EXPECT_EQ(back.cluster_software_version(), "v");
}

// Field 4 is reserved: a record that carries it keeps it through a change.
TEST(FeatureApprovalState, KeepsUnknownFields) {
  FeatureApprovalState state;
  // 20 is field 4 as a varint, with value 5. The tag b806 is 56 + 6*128 = 824 = 103*8, so field
  // 103, with value 1.
  ASSERT_TRUE(state.ParseFromString(Unhex("2005" "b80601")));  // fields 4 and 103
  state.set_cluster_software_version("v");
  // The known field is written first and the unknown bytes follow in the order they came.
  EXPECT_EQ(HexString(state.SerializeAsString()), "320176" "2005" "b80601");
}

TEST(FeatureApprovalState, RequiredFields) {
  const struct {
    const char* what;
    const char* ticket_hex;  // one TicketApproval, or "" for none
    const char* override_hex;
    bool initialized;
  } kCases[] = {
      {"complete", "0a0145" "1a016d", "0a0166", true},
      {"ticket without modified_by", "0a0145", "0a0166", false},
      {"ticket without jira_epic_id", "1a016d", "0a0166", false},
      {"override without feature_name", "0a0145" "1a016d", "1001", false},
      {"empty strings count", "0a00" "1a00", "0a00", true},
  };
  // The record is assembled by hand because the cases need bytes with required fields missing. One
  // length byte is enough as long as each part stays below 128 bytes; the longest list here has 8.
  for (const auto& c : kCases) {
    const std::string ticket = Unhex(c.ticket_hex), over = Unhex(c.override_hex);
    std::string list;  // TicketApprovalListProto
    list += '\x0a';
    list += static_cast<char>(ticket.size());
    list += ticket;
    std::string state;  // FeatureApprovalState
    state += '\x12';
    state += static_cast<char>(list.size());
    state += list;
    state += '\x2a';
    state += static_cast<char>(over.size());
    state += over;
    FeatureApprovalState parsed;
    EXPECT_EQ(parsed.ParseFromString(state), c.initialized) << c.what;
    // The partial parse accepts the same bytes, so a failure of the full parse comes from a
    // missing required field and not from malformed input.
    EXPECT_TRUE(parsed.ParsePartialFromString(state)) << c.what;
    EXPECT_EQ(parsed.IsInitialized(), c.initialized) << c.what;
  }
}

// The local ticket file: the JSON mapping of the list, all or nothing.
TEST(TicketApprovalList, JsonFile) {
  const struct {
    const char* what;
    const char* json;
    bool ok;
    int tickets;
  } kCases[] = {
      {"json names",
       R"({"ticketApprovalList": [{"jiraEpicId": "ENG-1", "isRmaForEnablement": true, "modifiedBy": "a",
           "timestampSecs": "5", "notes": "n"}, {"jiraEpicId": "ENG-2", "modifiedBy": "b"}]})",
       true, 2},
      {"field names", R"({"ticket_approval_list": [{"jira_epic_id": "ENG-1", "modified_by": "a"}]})", true, 1},
      {"no tickets", "{}", true, 0},
      {"without modifiedBy",
       R"({"ticketApprovalList": [{"jiraEpicId": "ENG-1", "modifiedBy": "a"}, {"jiraEpicId": "ENG-2"}]})", false,
       0},
      {"without jiraEpicId", R"({"ticketApprovalList": [{"modifiedBy": "a"}]})", false, 0},
      {"not JSON", R"({"ticketApprovalList": [)", false, 0},
  };
  for (const auto& c : kCases) {
    TicketApprovalListProto list;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = true;
    EXPECT_EQ(google::protobuf::util::JsonStringToMessage(c.json, &list, options).ok(), c.ok) << c.what;
    // The count is compared only for accepted input; the message's contents after a failure are
    // not part of this check.
    if (c.ok) {
      EXPECT_EQ(list.ticket_approval_list_size(), c.tickets) << c.what;
    }
  }

  TicketApprovalListProto list;
  // The first case has no unknown members, so it also converts with the default options.
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(kCases[0].json, &list).ok());
  EXPECT_TRUE(list.ticket_approval_list(0).is_rma_for_enablement());
  // The JSON has "5" in quotes: the protobuf JSON mapping accepts a 64-bit integer as a string or
  // as a number.
  EXPECT_EQ(list.ticket_approval_list(0).timestamp_secs(), 5);
  // A member missing from the JSON stays unset and is not filled in as false.
  EXPECT_FALSE(list.ticket_approval_list(1).has_is_rma_for_enablement());
}

}  // namespace
}  // namespace tarvex::pellix
