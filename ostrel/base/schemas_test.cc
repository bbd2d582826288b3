// The liveness, request-context and service error schemas.
#include <gtest/gtest.h>

#include "durrik_util/base/error.pb.h"
#include "ostrel/base/liveness.pb.h"
#include "ostrel/base/request_context.pb.h"
#include "ostrel/base/testing/run_program.h"
#include "trevan/base/error.pb.h"
#include "vantor/base/error.pb.h"

namespace tarvex::ostrel {
namespace {

using testing::DecodeRaw;

// Walks one record from empty to complete, checking at each stage whether its required fields are
// met.
TEST(LivenessSchemaTest, RequiredFieldsDefaultsAndOrder) {
  LivenessProto l;
  EXPECT_FALSE(l.IsInitialized());
  EXPECT_EQ(l.ostrel_namespace(), "ostrel");
  EXPECT_EQ(l.ostrel_disk_namespace(), "ostrel_disk");
  EXPECT_EQ(l.ostrel_proxy_namespace(), "ostrel_proxy");
  // Reading a default does not set the field, so presence stays false.
  EXPECT_FALSE(l.has_ostrel_namespace());
#pragma GCC diagnostic push
// Deprecated but still required: an initialized record carries it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  l.set_ip("");
#pragma GCC diagnostic pop
  l.set_port(1);
  l.set_node_id(2);
  EXPECT_TRUE(l.IsInitialized());
  l.add_network_interface_vec()->set_ip("10.0.0.1");
  // A nested entry without its speed makes the whole record incomplete, although the outer
  // required fields are set.
  EXPECT_FALSE(l.IsInitialized());
  l.mutable_network_interface_vec(0)->set_speed_mbps(1000);
  l.add_network_interface_vec()->set_ip("10.0.0.2");
  l.mutable_network_interface_vec(1)->set_speed_mbps(25000);
  EXPECT_TRUE(l.IsInitialized());
  l.set_ostrel_proxy_port(9);
  // Field 10 is declared second but written after field 9.
  EXPECT_EQ(DecodeRaw(l),
            "1: \"\"\n2: 1\n3: 2\n9: 9\n10 {\n  1: \"10.0.0.1\"\n  2: 1000\n}\n"
            "10 {\n  1: \"10.0.0.2\"\n  2: 25000\n}\n");
  // The index counts declarations, so position 1 holds field number 10.
  EXPECT_EQ(LivenessProto::descriptor()->field(1)->number(), 10);
  l.set_ostrel_namespace("other");
  // Clearing brings back the declared default, not an empty string.
  l.Clear();
  EXPECT_EQ(l.ostrel_namespace(), "ostrel");
  EXPECT_EQ(LivenessProto::descriptor()->FindFieldByName("node_id")->json_name(), "nodeId");
}

TEST(RequestContextSchemaTest, DefaultsUnknownWorkloadAndRequiredPrincipal) {
  RequestContextProto r;
  EXPECT_EQ(r.request_trace_id_high(), -1);
  EXPECT_EQ(r.request_trace_id_low(), -1);
  // The -1 defaults are known to the reader and not written, so an untouched message takes no
  // bytes.
  EXPECT_EQ(r.ByteSizeLong(), 0u);
  r.set_request_trace_id_low(7);
  r.Clear();
  EXPECT_EQ(r.request_trace_id_low(), -1);
  // workload_type 11 (not a value) and an unknown field 16.
  const std::string wire = std::string("\xa0\x01\x0b\x80\x01\x05", 6);
  // The tag bytes a0 01 decode to 160, which is field 20 as a varint, and 80 01 to 128, which is
  // field 16.
  ASSERT_TRUE(r.ParseFromString(wire));
  EXPECT_FALSE(r.has_workload_type());
  EXPECT_EQ(r.workload_type(), kUnknown);
  // Both fields are held as unknown here and come out in order of arrival, hence 20 before 16.
  EXPECT_EQ(DecodeRaw(r), "20: 11\n16: 5\n");
  ASSERT_TRUE(r.ParseFromString(std::string("\xa0\x01\x0a", 3)));
  EXPECT_EQ(r.workload_type(), kHealer);
  EXPECT_FALSE(WorkloadType_IsValid(11));
  auto* p = r.mutable_qos_principal();
  p->set_id(1);
  p->set_name("n");
  p->set_priority(0);
  // Id, name and priority are not enough: the principal still lacks a required field, which holds
  // back the whole request.
  EXPECT_FALSE(r.IsInitialized());
  // The principal itself is optional, so dropping it completes the request again.
  r.clear_qos_principal();
  EXPECT_TRUE(r.IsInitialized());
  auto* attrs = r.mutable_workload_attrs();
  attrs->add_tags_vec()->set_tag("a");
  // A second tag entry is left without its text, which is required in each entry.
  attrs->add_tags_vec();
  EXPECT_FALSE(r.IsInitialized());
  attrs->mutable_tags_vec(1)->set_tag("b");
  RequestContextProto back;
  ASSERT_TRUE(back.ParseFromString(r.SerializeAsString()));
  EXPECT_EQ(back.workload_attrs().tags_vec(1).tag(), "b");
  EXPECT_EQ(RequestContextProto::descriptor()->FindFieldByName("is_morvane_request")->json_name(),
            "isMorvaneRequest");
}

TEST(ServiceErrorSchemasTest, TypesOutsideTheEnumerationAreKept) {
  durrik_util::ErrorProto d;
  EXPECT_EQ(d.ByteSizeLong(), 0u);
  d.set_type(durrik_util::ErrorProto::kNoError);
  // An explicitly set zero is still written. The length argument matters because the literal
  // contains a zero byte.
  EXPECT_EQ(d.SerializeAsString(), std::string("\x08\x00", 2));
  // Hex 12 is 18, a listed value; the 22 sent further down is not listed, so it moves to the
  // unknown fields and the type reads as unset.
  ASSERT_TRUE(d.ParseFromString(std::string("\x08\x12", 2)));
  EXPECT_EQ(d.type(), durrik_util::ErrorProto::kExpectedError);
  // The index is the place in the declaration, not the number: kExpectedError is second but
  // numbered 18.
  EXPECT_EQ(durrik_util::ErrorProto_Type_descriptor()->value(1)->name(), "kExpectedError");
  ASSERT_TRUE(d.ParseFromString(std::string("\x08\x16", 2)));
  EXPECT_FALSE(d.has_type());
  EXPECT_EQ(DecodeRaw(d), "1: 22\n");
  // The key-management and tenant-gateway types are open numbers.
  vantor::ErrorProto v;
  ASSERT_TRUE(v.ParseFromString(std::string("\x08\x15\x12\x01m", 5)));
  // Here 21 stays readable as a plain number, although the enumeration checked below does not list
  // it.
  EXPECT_EQ(v.type(), 21);
  EXPECT_EQ(DecodeRaw(v), "1: 21\n2: \"m\"\n");
  EXPECT_TRUE(vantor::ErrorProto_Type_IsValid(16));
  EXPECT_FALSE(vantor::ErrorProto_Type_IsValid(21));
  EXPECT_EQ(vantor::ErrorProto_Type_descriptor()->value(6)->name(), "kNonExistentVault");
  trevan::ErrorProto t;
  t.mutable_detailed_error_msg()->set_message_guid("4-19-2");
  // Clearing must drop the nested message too, leaving nothing to write.
  t.Clear();
  EXPECT_FALSE(t.has_detailed_error_msg());
  EXPECT_EQ(t.ByteSizeLong(), 0u);
  EXPECT_TRUE(trevan::ErrorProto_Type_IsValid(31));
  EXPECT_FALSE(trevan::ErrorProto_Type_IsValid(32));
}

}  // namespace
}  // namespace tarvex::ostrel
