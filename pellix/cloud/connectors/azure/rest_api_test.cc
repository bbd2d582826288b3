/*
 * Pins the JSON contract of the Azure REST messages. Two tests walk the descriptors of the schema
 * file and compare its counts, special JSON keys, defaults and required fields with fixed lists.
 * Two table-driven tests build messages by name through NewMessage, one turning text format into
 * JSON and the other JSON into messages. The last two check reads of unset fields and the
 * redaction of secrets in debug text. A deliberate schema change therefore needs the matching
 * numbers or tables changed with it.
 */
#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "util/base/json_util.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

namespace pb = google::protobuf;

// Looks up a generated message by its name relative to the package, with dots for nesting, as in
// "CreateVMRequest.DiskProfile". Returns null for an unknown name, so callers assert on the result
// before using it. The caller owns the new, empty message.
std::unique_ptr<pb::Message> NewMessage(const std::string& type) {
  // Forces the schema to be linked and registered.
  (void)TokenResponse::default_instance();
  const pb::Descriptor* d =
      pb::DescriptorPool::generated_pool()->FindMessageTypeByName("tarvex.pellix.cloud.azure." + type);
  if (!d) return nullptr;
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Guards against messages or fields that are added or dropped unnoticed. The 61 messages are the
// top-level ones, while the 195 types include the nested ones, which leaves 134 nested types.
TEST(RestApiSchemaTest, FileShape) {
  const pb::FileDescriptor* f = TokenResponse::descriptor()->file();
  EXPECT_EQ(f->name(), "pellix/cloud/connectors/azure/rest_api.proto");
  EXPECT_EQ(f->message_type_count(), 61);
  int types = 0, fields = 0, required = 0;
  // Held in a std::function captured by reference so that the lambda can call itself for nested
  // types.
  std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* d) {
    ++types;
    fields += d->field_count();
    // is_required() is a bool, so each required field adds one and the others add zero.
    for (int i = 0; i < d->field_count(); ++i) required += d->field(i)->is_required();
    for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i));
  };
  for (int i = 0; i < f->message_type_count(); ++i) walk(f->message_type(i));
  EXPECT_EQ(types, 195);
  EXPECT_EQ(fields, 545);
  EXPECT_EQ(required, 2);
  // Counts enums declared at file level; one nested inside a message would not show up here.
  EXPECT_EQ(f->enum_type_count(), 0);
}

// Every field whose JSON key is neither its name nor its lower-camel-case
// form, every declared default and every required field of the file.
TEST(RestApiSchemaTest, DistinctKeysDefaultsAndRequiredFields) {
  const pb::FileDescriptor* f = TokenResponse::descriptor()->file();
  // The trailing dot is part of the prefix cut off below, so that full names shrink to the form
  // used in the expected lists, such as "VMInfo.DiskInfoProto".
  const std::string package = f->package() + ".";
  std::set<std::string> keys, defaults, required;
  std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* d) {
    const std::string type = d->full_name().substr(package.size());
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* field = d->field(i);
      std::string camel;
      // Rebuilds the lower-camel-case form: an underscore is dropped and the character after it
      // upper-cased, while the others are kept as they are. So next_url becomes nextUrl and
      // disk_size_GB becomes diskSizeGB. An underscore at the very end stays, as nothing follows
      // it.
      for (size_t k = 0; k < field->name().size(); ++k) {
        if (field->name()[k] == '_' && k + 1 < field->name().size()) {
          camel += static_cast<char>(std::toupper(static_cast<unsigned char>(field->name()[++k])));
        } else {
          camel += field->name()[k];
        }
      }
      const std::string at = type + "." + field->name();
      // Only keys set by hand in the schema get through: next_url with key nextLink matches
      // neither next_url nor nextUrl and is recorded, while disk_size_GB with key diskSizeGB is
      // not.
      if (field->json_name() != field->name() && field->json_name() != camel) keys.insert(at + " " + field->json_name());
      // True for a declared default even if it equals the type's implicit one, which is why the
      // expected list holds entries ending in "false".
      if (field->has_default_value()) {
        // Every declared default of the file is a bool's.
        const bool is_bool = field->cpp_type() == pb::FieldDescriptor::CPPTYPE_BOOL;
        // The type is tested before default_value_bool(), which may be called on bool fields only.
        // A default of another type is recorded as "not a bool" and so breaks the comparison
        // below.
        defaults.insert(at + " " + (!is_bool ? "not a bool" : field->default_value_bool() ? "true" : "false"));
      }
      if (field->is_required()) required.insert(at);
    }
    for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i));
  };
  for (int i = 0; i < f->message_type_count(); ++i) walk(f->message_type(i));
  // Comparing whole sets catches both a lost special key and a new one that nobody listed.
  EXPECT_EQ(keys, (std::set<std::string>{
                      "ResourceGroupResponse.next_url nextLink",
                      "StorageAccountResponse.next_url nextLink",
                      "NetworkSecurityGroupResponse.next_url nextLink",
                      "VirtualNetworkResponse.next_url nextLink",
                      "SubnetResponse.next_url nextLink",
                      "AvailabilitySetsResponse.next_url nextLink",
                      "CreateClonedVMRequest.Properties.Parameters.managed_os_disk_name managedOSDiskName",
                      "CreateClonedVMRequest.Properties.Parameters.os_disk_sku osDiskSKU",
                      "CreateClonedVMRequest.Properties.Parameters.list_managed_data_disk_sku listManagedDataDiskSKU",
                      "CreateClonedVMRequest.Properties.Parameters.max_no_of_data_disks_supported "
                      "maxNumberOfDataDisksSupported",
                      "ListServiceSASRequest.canonicalized_resource_path canonicalizedResource",
                      "PrivateLinkServiceConnections.Properties.connection_status privateLinkServiceConnectionState",
                      "PrivateEndpointConnections.Properties.connection_status privateLinkServiceConnectionState",
                      "CreateDnsRecordConfig.Properties.ARecords.ip_addresses ipv4Address",
                      // Azure's own key for a configuration's public address.
                      "NetworkInterfaceProperties.IPConfigurations.Properties.public_ip publicIPAddress",
                  }));
  EXPECT_EQ(defaults, (std::set<std::string>{
                          "CreateStorageAccountRequest.Properties.supportsHttpsTrafficOnly true",
                          "VMInfo.DiskInfoProto.is_bootable false",
                          "DiskOrSnapshotInfo.Properties.incremental false",
                          "CreateSnapshotRequest.Properties.incremental false",
                          "NetworkInterfaceProperties.enable_accelerated_networking false",
                          "NetworkInterfaceProperties.primary false",
                          "NetworkInterfaceProperties.IPConfigurations.Properties.primary false",
                      }));
  // These two fields decide whether a GetSASUrlRequest parses at all; ReadsAzureBodies shows a
  // body with access alone being refused.
  EXPECT_EQ(required,
            (std::set<std::string>{"GetSASUrlRequest.access", "GetSASUrlRequest.duration_in_seconds"}));
}

// One printing case: the message is built from text and must serialize to exactly json.
struct PrintCase {
  const char* type;
  const char* text;  // text format of the message
  const char* json;
};

// Compares the JSON as a whole string, so key spelling, key order and the absence of spaces are
// all pinned.
TEST(RestApiSchemaTest, PrintsAzureBodies) {
  // Presence decides what is printed, not the value: an unset status gives {}, but a status set to
  // the empty string gives "status":"" and a count set to 0 is printed as 0. An empty element of a
  // repeated field is kept too, as the second script line shows.
  const PrintCase cases[] = {
      {"StatusResponse", "", "{}"},
      {"StatusResponse", "status: '' properties {}", R"({"status":"","properties":{}})"},
      {"AvailabilitySet", "properties { platform_fault_domain_count: 0 }",
       R"({"properties":{"platformFaultDomainCount":0}})"},
      {"CreateSnapshotRequest.Properties", "disk_size_GB: 128", R"({"diskSizeGB":128})"},
      {"CreateVMRequest.DiskProfile", "disk_size_GB: 1023", R"({"diskSizeGB":1023})"},
      // Keys follow the field numbers, not the declaration order.
      {"CreateDeploymentRequest.Properties",
       "templateLink { uri: 'u' } template: 't' mode: 'Incremental' debugSetting { detailLevel: 'none' } "
       "parameters {}",
       R"({"templateLink":{"uri":"u"},"mode":"Incremental","parameters":{},"template":"t","debugSetting":{"detailLevel":"none"}})"},
      // A declared default is not printed while unset, and is once set.
      {"CreateStorageAccountRequest.Properties", "accessTier: 'Hot'", R"({"accessTier":"Hot"})"},
      {"CreateStorageAccountRequest.Properties", "supportsHttpsTrafficOnly: true",
       R"({"supportsHttpsTrafficOnly":true})"},
      {"RunCommandRequest", "commandId: 'RunShellScript' script: '#!/bin/sh' script: ''",
       R"({"commandId":"RunShellScript","script":["#!/bin/sh",""]})"},
      {"AvailabilitySetsResponse", "next_url: 'https://m/next'", R"({"nextLink":"https://m/next"})"},
      {"ListServiceSASRequest", "canonicalized_resource_path: '/blob/a/c'",
       R"({"canonicalizedResource":"/blob/a/c"})"},
      {"CreateDnsRecordConfig.Properties.ARecords", "ip_addresses: '10.0.0.4'", R"({"ipv4Address":"10.0.0.4"})"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, as all cases share the same assertions.
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    auto m = NewMessage(c.type);
    // An ASSERT ends the whole test at the first broken case, because the lines after it
    // dereference the message. The final EXPECT only records a mismatch and lets the next case
    // run.
    ASSERT_TRUE(m);
    ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, m.get()));
    std::string json;
    ASSERT_TRUE(JsonUtil::ProtoToJsonString(*m, &json, false));
    EXPECT_EQ(json, c.json);
  }
}

// One parsing case. When ok is false, text is not used and the log is checked instead.
struct ReadCase {
  const char* type;
  const char* json;
  bool ok;
  const char* text;  // expected content when ok
};

// Covers what the parser accepts, what it skips without complaint and what it refuses with a
// logged reason.
TEST(RestApiSchemaTest, ReadsAzureBodies) {
  // A field is read under its JSON key or its schema name, so nextLink and next_url both fill
  // next_url. nextUrl counts as unknown, because the explicit key replaces the camel-case one, and
  // unknown keys are skipped. A null leaves the field unset. Quoted numbers are accepted for
  // integer fields, but 3.5 is refused, as is 4294967296, which is 2^32 and does not fit in 32
  // bits. A bare number is refused for a string field, which is why expiresIn with 3599 fails
  // while "3599" works.
  const ReadCase cases[] = {
      {"AvailabilitySetsResponse", R"({"nextLink":"a"})", true, "next_url: 'a'"},
      {"AvailabilitySetsResponse", R"({"next_url":"a"})", true, "next_url: 'a'"},
      {"AvailabilitySetsResponse", R"({"nextUrl":"a"})", true, ""},
      {"AvailabilitySetsResponse",
       R"({"value":[{"id":"i","etag":"e","extra":{"deep":[1,{"x":null}]},"properties":{"platformFaultDomainCount":"2"}}]})",
       true, "value { id: 'i' properties { platform_fault_domain_count: 2 } }"},
      {"StatusResponse", R"({"status":null,"name":"n"})", true, "name: 'n'"},
      {"AvailabilitySet.Properties", R"({"platformFaultDomainCount":3})", true, "platform_fault_domain_count: 3"},
      {"AvailabilitySet.Properties", R"({"platformFaultDomainCount":"3"})", true, "platform_fault_domain_count: 3"},
      {"CreateSnapshotRequest.Properties", R"({"diskSizeGB":128})", true, "disk_size_GB: 128"},
      {"CreateSnapshotRequest.Properties", R"({"diskSizeGB":"128"})", true, "disk_size_GB: 128"},
      {"AvailabilitySet.Properties", R"({"platformFaultDomainCount":3.5})", false, ""},
      {"AvailabilitySet.Properties", R"({"platformFaultDomainCount":4294967296})", false, ""},
      {"StatusResponse", R"({"status":3})", false, ""},
      {"StatusResponse", R"([1])", false, ""},
      {"StatusResponse", R"({"status":)", false, ""},
      {"GetSASUrlRequest", R"({"access":"Read"})", false, ""},
      {"GetSASUrlRequest", R"({"access":"Read","durationInSeconds":"3600"})", true,
       "access: 'Read' duration_in_seconds: 3600"},
      {"TokenResponse", R"({"token_type":"Bearer","expires_in":"3599"})", true,
       "token_type: 'Bearer' expires_in: '3599'"},
      {"TokenResponse", R"({"expiresIn":3599})", false, ""},
      {"GetNicAddressResponse", R"({"value":[],"nextLink":"n"})", true, ""},
      {"GetNicAddressResponse",
       R"({"value":[{"name":"nic0","location":"x","properties":{"ipConfigurations":[{"name":"c",)"
       R"("properties":{"privateIPAddress":"10.0.0.4","primary":true,"subnet":{"id":"s"},)"
       R"("loadBalancerBackendAddressPools":[{"id":"p1"},{"id":"p2"}]}}]}},{"id":"n2"}]})",
       true,
       "value { name: 'nic0' properties { ipConfigurations { name: 'c' properties { privateIPAddress: "
       "'10.0.0.4' subnet { id: 's' } loadBalancerBackendAddressPools { id: 'p1' } "
       "loadBalancerBackendAddressPools { id: 'p2' } } } } } value { id: 'n2' }"},
      {"GetSpecificNicAddressResponse",
       R"({"name":"nic0","properties":{"provisioningState":null,"ipConfigurations":[{"id":"c"}]}})", true,
       "name: 'nic0' properties { ipConfigurations { id: 'c' } }"},
      {"GetSpecificNicAddressResponse", R"({"properties":{"ipConfigurations":[{"properties":{"privateIPAddress":4}}]}})",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.json);
    auto m = NewMessage(c.type);
    ASSERT_TRUE(m);
    // Earlier content is replaced, not merged into.
    m->GetReflection()->MutableUnknownFields(m.get())->AddVarint(999, 1);
    // Has to exist before the parse to catch its message. A new capture for each case keeps the
    // log of an earlier failure from satisfying the check below.
    util::misc::testing::LogCapture logs;
    const bool ok = JsonUtil::JsonStringToProto(c.json, m.get(), true);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      // The expectation goes through the text parser rather than the JSON one, so an error in JSON
      // reading cannot appear on both sides and cancel out.
      auto want = NewMessage(c.type);
      ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, want.get()));
      // Serialized bytes include unknown fields, so the planted field 999 would show up here if
      // the parse had merged into the old content instead of replacing it.
      EXPECT_EQ(m->SerializeAsString(), want->SerializeAsString()) << m->ShortDebugString();
    } else {
      // The log line must carry the full type name, which tells a reader which message failed to
      // parse. The reason after "due to" is left open.
      EXPECT_NE(logs.text().find("Failed to convert JSON to tarvex.pellix.cloud.azure." + std::string(c.type) +
                                 " due to "),
                std::string::npos)
          << logs.text();
    }
  }
}

// A getter on an unset field returns its declared default, true for supportsHttpsTrafficOnly,
// while the has_ accessor still reports it as unset.
TEST(RestApiSchemaTest, DefaultsReadWhileUnset) {
  EXPECT_TRUE(CreateStorageAccountRequest_Properties().supportshttpstrafficonly());
  EXPECT_FALSE(NetworkInterfaceProperties().has_primary());
  // Reading through submessages that were never set is allowed: each getter returns a default
  // instance, so the chain ends in an empty string.
  EXPECT_EQ(StatusResponse().properties().output().access_sas(), "");
}

// Fills one secret in each of four messages, each with its own distinct value, and checks that
// redacted debug text drops them. Two ordinary values sit next to the secrets to show that
// redaction works field by field.
TEST(RestApiSchemaTest, SecretsLeaveLoggedText) {
  TokenResponse token;
  token.set_access_token("tok-123");
  token.set_token_type("Bearer");
  CreateDeploymentRequest deployment;
  deployment.mutable_properties()->mutable_parameters()->mutable_adminpassword()->set_value("pw-456");
  deployment.mutable_properties()->mutable_parameters()->mutable_adminusername()->set_value("admin");
  ListStorageAccountKeyResponse keys;
  keys.add_keys()->set_value("key-789");
  StatusResponse status;
  status.mutable_properties()->mutable_output()->set_access_sas("https://a/b?sig=sas-000");
  // One joined string is enough, since the distinct values still tell which message leaked.
  const std::string text = RedactedShortDebugString(token) + RedactedShortDebugString(deployment) +
                           RedactedShortDebugString(keys) + RedactedShortDebugString(status);
  for (const char* secret : {"tok-123", "pw-456", "key-789", "sas-000"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  // Without these two checks, a redaction that blanked the whole message would pass.
  EXPECT_NE(text.find("Bearer"), std::string::npos);
  EXPECT_NE(text.find("admin"), std::string::npos);
  // The request body itself keeps the secret.
  std::string json;
  ASSERT_TRUE(JsonUtil::ProtoToJsonString(deployment, &json, false));
  // Redaction belongs to the debug text alone; a request sent with a masked password would set the
  // wrong one on the new machine.
  EXPECT_NE(json.find(R"("adminPassword":{"value":"pw-456"})"), std::string::npos) << json;
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
