/*
 * Checks the conversion tables against literal schema numbers, and checks which texts the REST
 * enumeration types accept. Describe flattens a validation result into one string, so a row of the
 * case table compares name, location, value and allowed list at once. Table lookups go through
 * at(), which throws on an absent key, so a dropped entry fails the test.
 */
#include "pellix/tamble/constants/constants.h"

#include <gtest/gtest.h>

#include "util/record/validate.h"

namespace pellix::tamble::constants {
namespace {

// "ok", or name|value|allowed values of an enumeration error.
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  // A bare enumeration value has no field name, which is why the expected texts begin with a bar:
  // "V4" gives "|body|V4|v4,v6".
  std::string s = e->name + "|" + e->in + "|" + e->value + "|";
  for (size_t i = 0; i < e->values.size(); ++i) s += (i ? "," : "") + e->values[i];
  return s;
}

// Matching is exact: case counts, a partial text such as "node-facing" is refused, and so is the
// empty Status.
TEST(TambleModelsTest, EnumerationsValidate) {
  struct Case {
    std::optional<record::ValidationError> got;
    const char* want;
  } cases[] = {
      {record::Validate(models::IPVersion("v4")), "ok"},
      {record::Validate(models::IPVersion("V4")), "|body|V4|v4,v6"},
      {record::Validate(models::IPVersion("ipv4")), "|body|ipv4|v4,v6"},
      {record::Validate(models::SegmentType("trevan:node-facing")), "ok"},
      {record::Validate(models::SegmentType("node-facing")), "|body|node-facing|normal,trevan:node-facing,trevan:tenant-facing"},
      {record::Validate(models::Status("")), "|body||active,down,error,build,unknown,updating,deleting"},
      {record::Validate(models::IPAMType("trevan:node-facing:serviceaccess")), "ok"},
      {record::Validate(models::SystemStatusType("disabled")), "ok"},
      {record::Validate(models::Health("disabled")), "|body|disabled|healthy,degraded,error,unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.got), c.want);
  EXPECT_EQ(models::PortType::List().values.size(), 7u);
  EXPECT_EQ(models::IPProtocol::List().values.back(), "icmpv6");
}

// Each table against the schema enumeration's numbers, and the pairs that
// must read back the other way.
TEST(TambleConstantsTest, ConversionTables) {
  EXPECT_EQ(ACLActionToProto().at(""), -1);
  EXPECT_EQ(ACLActionToProto().at("allow-related"), 1);
  // Walks the four-entry table because the empty text in ACLActionToProto has no entry to read
  // back from.
  for (const auto& [proto, action] : ProtoToACLAction()) {
    EXPECT_EQ(ACLActionToProto().at(action), proto) << action;
    EXPECT_EQ(ProtoToOVNAction().at(proto), action);
  }
  EXPECT_EQ(ProtoToACLAction().size(), 4u);
  EXPECT_EQ(ProtoToOVNAction().at(base::SecurityGroupRule_ACLAction_REJECT), "reject");

  EXPECT_EQ(RestIPAMTypeMap().count(base::UNDEFINED), 0u);
  EXPECT_EQ(RestIPAMTypeMap().size(), 6u);
  // Casting raw numbers pins the schema's numbering, so renumbering an enumerator fails here even
  // if its name is unchanged.
  EXPECT_EQ(RestIPAMTypeMap().at(static_cast<base::IPAMType>(7)), "test");
  EXPECT_EQ(RestIPAMTypeMap().at(static_cast<base::IPAMType>(3)), "rindle");
  // Together with the size check below, this shows the mapping is one to one; a text shared by two
  // numbers would break one of the pairs.
  for (const auto& [proto, rest] : RestIPAMTypeMap()) EXPECT_EQ(ModelToProtoIPAMTypeMap().at(rest), proto);
  EXPECT_EQ(ModelToProtoIPAMTypeMap().size(), 6u);

  for (const auto& [proto, rest] : RestNetworkTypeMap()) EXPECT_EQ(ModelToProtoNetworkTypeMap().at(rest), proto);
  EXPECT_EQ(ModelToProtoNetworkTypeMap().at("provider"), 1);
  EXPECT_EQ(RestSegmentTypeMap().at(static_cast<base::Network_Provider_Segment_SubType>(2)), "trevan:tenant-facing");
  EXPECT_EQ(ProtoToNodeBindTypeMap().at(static_cast<base::Port_PortNodeBindingType>(0)), "unbound");
  EXPECT_EQ(ProtoToNodeBindTypeMap().at(static_cast<base::Port_PortNodeBindingType>(3)), "serviceaccess");
  EXPECT_EQ(RestServiceAccessTypeMap().at(static_cast<base::ServiceAccessConfig_Type>(1)), "trevan");

  // Every REST value a table yields is one its type accepts.
  for (const auto& [p, v] : ProtoToACLAction()) EXPECT_FALSE(record::Validate(v)) << v;
  // Validate returns an empty optional for an accepted value, hence EXPECT_FALSE.
  for (const auto& [p, v] : RestIPAMTypeMap()) EXPECT_FALSE(record::Validate(v)) << v;
  for (const auto& [p, v] : ProtoToNodeBindTypeMap()) EXPECT_FALSE(record::Validate(v)) << v;
  for (const auto& [p, v] : RestSegmentTypeMap()) EXPECT_FALSE(record::Validate(v)) << v;
}

}  // namespace
}  // namespace pellix::tamble::constants
