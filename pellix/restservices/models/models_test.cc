/*
 * Checks how the REST model records validate and how they are written and read as JSON. Describe
 * flattens a validation error to one line, so that code, place, value and allowed values are
 * compared at once. The JSON test separates a null list from an empty one, and a field that is
 * unset from one that is set.
 */
#include <gtest/gtest.h>

#include "pellix/restservices/models/models.rec.h"
#include "util/record/composite.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace pellix::restservices::models {
namespace {

// code|name|value|allowed values, or "ok"; a composite as [entries].
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  // A composite is printed by recursion, so a record's field errors stand in brackets, as in
  // "[606|protocol|body|TCP|tcp,udp]"; an error from a bare value has none.
  if (e->IsComposite()) {
    std::string s = "[";
    for (size_t i = 0; i < e->errors.size(); ++i) s += (i ? "; " : "") + Describe(e->errors[i]);
    return s + "]";
  }
  std::string s = std::to_string(e->code) + "|" + e->name + "|" + e->in + "|" + e->value + "|";
  for (size_t i = 0; i < e->values.size(); ++i) s += (i ? "," : "") + e->values[i];
  return s;
}

TEST(ModelsTest, Validation) {
  SyslogServer s;
  EXPECT_EQ(Describe(record::Validate(s)), "ok");
  s.Protocol = "TCP";
  EXPECT_EQ(Describe(record::Validate(s)), "[606|protocol|body|TCP|tcp,udp]");
  s.Protocol = "udp";
  EXPECT_EQ(Describe(record::Validate(s)), "ok");

  UpdateResetState u;
  EXPECT_EQ(Describe(record::Validate(u)), "ok");
  // Set to empty is not the same as unset: the value is checked and refused, and the text shows
  // nothing between "body|" and the allowed list.
  u.Operation = "";
  EXPECT_EQ(Describe(record::Validate(u)), "[606|operation|body||network-reset,restore]");
  u.Operation = "restore";
  EXPECT_EQ(Describe(record::Validate(u)), "ok");

  // The name part stays empty because these types are checked on their own, not as a record's
  // field.
  struct Case {
    std::string value;
    std::string want;
  } cases[] = {{"healthy", "ok"}, {"unknown", "ok"}, {"Healthy", "606||body|Healthy|healthy,degraded,error,disabled,unknown"},
               {"", "606||body||healthy,degraded,error,disabled,unknown"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(record::Validate(EtcdStatusType(c.value))), c.want) << c.value;
    EXPECT_EQ(Describe(record::Validate(SystemServicesStatusType(c.value))), c.want) << c.value;
  }
  // A held value is checked through the optional.
  std::optional<EtcdStatusType> ref = EtcdStatusType("gone");
  EXPECT_EQ(Describe(record::Validate(ref)), "606||body|gone|healthy,degraded,error,disabled,unknown");
  EXPECT_EQ(Describe(record::Validate(NodeResetState{})), "ok");
  EXPECT_EQ(Describe(record::Validate(SyslogServerStatus{})), "ok");
  EXPECT_EQ(lists::nodePowerOperationTypeOperationPropEnum.values, (std::vector<std::string>{"poweroff", "reboot"}));
}

TEST(ModelsTest, Json) {
  EXPECT_EQ(record::ToJsonString(SyslogServer{}),
            R"({"facilityList":null,"msgPatternList":null,"programNameList":null,"rawMsgPatternList":null})");
  SyslogServer s;
  s.Enabled = false;
  // Set but empty, so it is written as [] where the untouched lists give null.
  s.FacilityList = record::Slice<std::string>::Empty();
  s.ID = 3;
  s.IP = "10.0.0.9";
  s.Port = 514;
  s.Protocol = "udp";
  s.WithTarvexAudits = true;
  EXPECT_EQ(record::ToJsonString(s),
            R"({"enabled":false,"facilityList":[],"id":3,"ip":"10.0.0.9","msgPatternList":null,"port":514,)"
            R"("programNameList":null,"protocol":"udp","rawMsgPatternList":null,"withTarvexAudits":true})");
  EXPECT_EQ(record::ToJsonString(UpdateResetState{}), "{}");
  EXPECT_EQ(record::ToJsonString(SysctlSetting{}), "{}");
  EXPECT_EQ(record::ToJsonString(SysctlSetting{"vm.swappiness", "10"}), R"({"key":"vm.swappiness","value":"10"})");

  // UnmarshalBinary replaces the record: a key left out becomes unset.
  NodeResetState n;
  n.State = "kReset";
  n.NodeID = 4;
  ASSERT_TRUE(record::UnmarshalBinary(R"({"nodeIp":"10.0.0.1"})", &n));
  EXPECT_FALSE(n.State);
  EXPECT_FALSE(n.NodeID);
  EXPECT_EQ(*n.NodeIP, "10.0.0.1");
  // A string for the numeric nodeId fails, and the address from the earlier decoding is still
  // there.
  EXPECT_FALSE(record::UnmarshalBinary(R"({"nodeId":"4"})", &n));
  EXPECT_EQ(*n.NodeIP, "10.0.0.1");
  std::string bytes;
  ASSERT_TRUE(record::MarshalBinary(&n, &bytes));
  EXPECT_EQ(bytes, R"({"nodeIp":"10.0.0.1"})");
  // A null record succeeds and replaces the earlier bytes with an empty text, not with "null".
  ASSERT_TRUE(record::MarshalBinary(static_cast<const NodeResetState*>(nullptr), &bytes));
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace pellix::restservices::models
