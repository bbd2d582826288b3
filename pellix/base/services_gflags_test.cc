/*
 * Pins the stored form of the per-service gflags record: its bytes, defaults, required fields and
 * enumeration numbers. Records are built through the generated setters and compared with hex, or
 * parsed from hex and written again. Two rules run through the cases: an entry lacking a required
 * field fails a full parse but passes a partial one, and numbers outside an enumeration are
 * carried along as unknown fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "open_util/base/string_util.h"
#include "pellix/base/services_gflags.pb.h"

namespace tarvex::pellix::base {
namespace {

using Service = ServicesGflagsProto_ServiceProto;
using Gflag = ServicesGflagsProto_ServiceProto_Gflag;
using configs::ClusterConfigProto;

// Invalid hex is reported as a failure, but the test goes on with the decoded part.
std::string Unhex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(HexToBinary(hex, &out)) << hex;
  return out;
}

// The stored form: every field number and wire type of the record.
TEST(ServicesGflags, StoredForm) {
  ServicesGflagsProto record;
  EXPECT_TRUE(record.IsInitialized());
  EXPECT_EQ(record.SerializeAsString(), "");

  Service* service = record.add_services_gflags_vec();
  service->set_service_type(Service::kZentor);
  Gflag* flag = service->add_gflags_vec();
  flag->set_name("n");
  flag->set_value("v");
  // 0a0a is one service of 10 bytes: 0811 sets service_type to 17, and 1206 is a gflag of 6 bytes
  // holding the name and the value.
  EXPECT_EQ(HexString(record.SerializeAsString()), "0a0a" "0811" "1206" "0a016e" "120176");

  flag->set_reason("r");
  flag->set_timestamp(5);
  flag->set_product_model(ClusterConfigProto::kProductModelC2100);
  flag->set_for_parent_process(true);
  // The four optional fields add 9 bytes, so the gflag grows from 6 to 15 (0f) and the service
  // from 10 to 19 (13). Both lengths have to change together.
  const std::string full = "0a13" "0811" "120f" "0a016e" "120176" "1a0172" "2005" "2801" "3001";
  EXPECT_EQ(HexString(record.SerializeAsString()), full);

  ServicesGflagsProto back;
  ASSERT_TRUE(back.ParseFromString(Unhex(full)));
  EXPECT_EQ(back.services_gflags_vec(0).gflags_vec(0).product_model(), ClusterConfigProto::kProductModelC2100);
  EXPECT_TRUE(back.services_gflags_vec(0).gflags_vec(0).for_parent_process());
}

TEST(ServicesGflags, AbsentFieldsReadAsDefaults) {
  const Gflag flag;
  EXPECT_EQ(flag.reason(), "");
  EXPECT_EQ(flag.timestamp(), 0);
  EXPECT_EQ(flag.product_model(), ClusterConfigProto::kProductModelUnknown);
  EXPECT_FALSE(flag.for_parent_process());
  const Service service;
  EXPECT_FALSE(service.has_service_type());
  // An unset enum reads as the first value declared, and here that is not zero: 0 is not a valid
  // service type. Callers need has_service_type to tell unset from kHollin.
  EXPECT_EQ(service.service_type(), Service::kHollin);
}

TEST(ServicesGflags, RequiredFields) {
  struct Case {
    bool name, value, type;
  };
  // One complete case, then each required field left out once.
  for (const Case c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true},
                       Case{true, true, false}}) {
    ServicesGflagsProto record;
    Service* service = record.add_services_gflags_vec();
    if (c.type) service->set_service_type(Service::kTarvexCa);
    Gflag* flag = service->add_gflags_vec();
    if (c.name) flag->set_name("");  // an empty text counts as present
    if (c.value) flag->set_value("");
    const bool complete = c.name && c.value && c.type;
    EXPECT_EQ(record.IsInitialized(), complete);
    ServicesGflagsProto back;
    // The partial serializer is needed because SerializeAsString expects a message with its
    // required fields set.
    EXPECT_EQ(back.ParseFromString(record.SerializePartialAsString()), complete);
  }
}

TEST(ServicesGflags, ServiceTypesAreOneToFortyThree) {
  const auto* type = Service::ServiceType_descriptor();
  ASSERT_EQ(type->value_count(), 43);
  // Checks declaration order as well as the numbers: index 0 must be number 1 and index 42 number
  // 43, without gaps or aliases.
  for (int i = 0; i < 43; ++i) EXPECT_EQ(type->value(i)->number(), i + 1);
  EXPECT_FALSE(Service::ServiceType_IsValid(0));
  EXPECT_FALSE(Service::ServiceType_IsValid(44));
  EXPECT_EQ(Service::ServiceType_Name(Service::kHollin), "kHollin");
  EXPECT_EQ(Service::ServiceType_Name(Service::kZentor), "kZentor");
  EXPECT_EQ(Service::ServiceType_Name(Service::kTarvexCa), "kTarvexCa");
  EXPECT_EQ(type->full_name(), "tarvex.pellix.base.ServicesGflagsProto.ServiceProto.ServiceType");
  // Comparing descriptor pointers shows that the field uses the cluster configuration's own
  // enumeration and not a copy with equal names.
  EXPECT_EQ(Gflag::descriptor()->FindFieldByName("product_model")->enum_type(),
            ClusterConfigProto::ProductModel_descriptor());
}

// Numbers the enumerations do not define stay out of the fields but are
// kept and written back.
TEST(ServicesGflags, UndefinedNumbersKeptAsUnknown) {
  for (const char* hex : {"0a02" "0800", "0a02" "082c"}) {  // service_type 0, 44
    const std::string bytes = Unhex(hex);
    ServicesGflagsProto record;
    // The undefined number does not count as a value, so the required service_type is missing and
    // the full parse fails.
    EXPECT_FALSE(record.ParseFromString(bytes)) << hex;
    ASSERT_TRUE(record.ParsePartialFromString(bytes));
    EXPECT_FALSE(record.services_gflags_vec(0).has_service_type());
    EXPECT_EQ(record.SerializePartialAsString(), bytes);
  }
  // product_model 500 (f4 03).
  ASSERT_FALSE(configs::ClusterConfigProto_ProductModel_IsValid(500));
  // The number follows the tag 28 as f403: 0x74 + 3*128 = 116 + 384 = 500. The gflag has 9 bytes
  // and the service 13. As product_model is optional, the full parse succeeds here, unlike with
  // the undefined service types above.
  const std::string bytes = Unhex("0a0d" "0811" "1209" "0a016e" "120176" "28f403");
  ServicesGflagsProto record;
  ASSERT_TRUE(record.ParseFromString(bytes));
  EXPECT_FALSE(record.services_gflags_vec(0).gflags_vec(0).has_product_model());
  EXPECT_EQ(record.SerializeAsString(), bytes);
}

TEST(ServicesGflags, MergeAppendsEntries) {
  ServicesGflagsProto a, b;
  a.add_services_gflags_vec()->set_service_type(Service::kZentor);
  b.add_services_gflags_vec()->set_service_type(Service::kZentor);
  // Repeated entries are appended without matching them by service type, so two entries for
  // kZentor remain side by side. Whoever reads a merged record has to expect duplicates.
  a.MergeFrom(b);
  ASSERT_EQ(a.services_gflags_vec_size(), 2);
  EXPECT_EQ(a.services_gflags_vec(1).service_type(), Service::kZentor);
}

}  // namespace
}  // namespace tarvex::pellix::base
