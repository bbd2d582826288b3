// The service authorization schema: wire and JSON forms of its map, and
// what the generated classes accept.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configs/service_auth_config.pb.h"
#include "testing/base/decode_raw.h"

namespace tarvex::configs {
namespace {

using ::tarvex::testing::DecodeRaw;

std::string Deterministic(const ServiceAuthConfigProto& m) {
  std::string bytes;
  google::protobuf::io::StringOutputStream raw(&bytes);
  {
    google::protobuf::io::CodedOutputStream out(&raw);
    out.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&out);
  }
  return bytes;
}

TEST(ServiceAuthConfigTest, MapOnTheWireAndInJson) {
  ServiceAuthConfigProto empty;
  EXPECT_EQ(empty.SerializeAsString(), "");
  EXPECT_TRUE(empty.IsInitialized());

  ServiceAuthConfigProto m;
  (*m.mutable_client_component_2_acl_mask_map())[ServiceAuthConfigProto::kOstrel] =
      ServiceAuthConfigProto::kRead | ServiceAuthConfigProto::kWrite;
  EXPECT_EQ(DecodeRaw(m.SerializeAsString()), "1 {\n  1: 3\n  2: 3\n}\n");
  ServiceAuthConfigProto back;
  ASSERT_TRUE(back.ParseFromString(m.SerializeAsString()));
  EXPECT_EQ(back.client_component_2_acl_mask_map().at(3), 3);
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(m, &json).ok());
  EXPECT_EQ(json, R"({"clientComponent2AclMaskMap":{"3":3}})");

  // Keys and masks outside the enumerations are kept; deterministic bytes
  // order the entries by key.
  ServiceAuthConfigProto odd;
  (*odd.mutable_client_component_2_acl_mask_map())[42] = 7;
  (*odd.mutable_client_component_2_acl_mask_map())[-1] = 0;
  ASSERT_TRUE(back.ParseFromString(Deterministic(odd)));
  EXPECT_EQ(back.client_component_2_acl_mask_map().at(42), 7);
  EXPECT_EQ(DecodeRaw(Deterministic(odd)),
            "1 {\n  1: 18446744073709551615\n  2: 0\n}\n1 {\n  1: 42\n  2: 7\n}\n");

  // A repeated key on the wire: the later value wins.
  const std::string twice = std::string("\x0a\x04\x08\x03\x10\x01\x0a\x04\x08\x03\x10\x02", 12);
  ASSERT_TRUE(back.ParseFromString(twice));
  EXPECT_EQ(back.client_component_2_acl_mask_map().size(), 1u);
  EXPECT_EQ(back.client_component_2_acl_mask_map().at(3), 2);
}

TEST(ServiceAuthConfigTest, NamesAndInitialization) {
  EXPECT_EQ(ServiceAuthConfigProto::descriptor()->full_name(), "tarvex.configs.ServiceAuthConfigProto");
  const auto* entry = ServiceAuthConfigProto::descriptor()->FindNestedTypeByName("ClientComponent2AclMaskMapEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->options().map_entry());
  EXPECT_EQ(ServiceAuthConfigProto::descriptor()->nested_type(0), entry);
  EXPECT_EQ(ServiceAuthConfigProto::descriptor()->nested_type(1)->full_name(),
            "tarvex.configs.ServiceAuthConfigProto.ClientID");
  // kRead, the first declared value, is the default of the access-right type.
  EXPECT_EQ(ServiceAuthConfigProto_ACLPermissionType_descriptor()->value(0)->number(), 1);

  ServiceAuthConfigProto::ClientID id;
  EXPECT_TRUE(id.IsInitialized());
  id.mutable_id()->set_cluster_id(1);
  id.mutable_id()->set_cluster_incarnation_id(2);
  EXPECT_FALSE(id.IsInitialized());
  id.mutable_id()->set_object_id(3);
  EXPECT_TRUE(id.IsInitialized());
}

}  // namespace
}  // namespace tarvex::configs
