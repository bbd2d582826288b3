// Decoding of Google Cloud answers into the REST schema, as the operations'
// one decoding step does it.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>

#include "pellix/cloud/base/redact.h"
#include "pellix/cloud/connectors/gcp/gcp_entities.pb.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

// Thin wrapper, so that a test reads as body in, message out. With the third argument true, keys
// the schema lacks, such as "unknown" and "kind" below, are passed over and do not fail the
// decoding.
template <typename M>
bool Decode(const std::string& json, M* out) {
  return tarvex::JsonUtil::JsonStringToProto(json, out, true);
}

TEST(GcpRestApiTest, KeysNumbersAndPresence) {
  VMInfo vm;
  ASSERT_TRUE(Decode(R"({"name":"c1-vm-0","labels":{"a":"1","b":"2"},"unknown":{"x":[1]},
      "networkInterfaces":[{"networkIP":"10.0.0.5","accessConfigs":[{"natIP":"1.2.3.4"}]}],
      "disks":[{"boot":true,"index":1,"diskSizeGb":"200"},{"diskSizeGb":200,"isBootable":true}],
      "metadata":{"items":[{"key":"k","value":"1"},{"key":"k","value":"2"}]}})",
                     &vm));
  EXPECT_EQ(vm.labels_map().size(), 2u);
  EXPECT_EQ(vm.network_interfaces(0).network_ip(), "10.0.0.5");
  EXPECT_EQ(vm.network_interfaces(0).access_configs(0).nat_ip(), "1.2.3.4");
  EXPECT_TRUE(vm.disks(0).is_bootable());
  EXPECT_EQ(vm.disks(0).id(), 1);
  // An integer is taken from a JSON string as well as from a JSON number: "200" and 200 both give
  // 200.
  EXPECT_EQ(vm.disks(0).disk_size_gb(), 200);
  EXPECT_EQ(vm.disks(1).disk_size_gb(), 200);
  EXPECT_FALSE(vm.disks(1).has_is_bootable());  // neither the JSON key nor the field name
  ASSERT_EQ(vm.metadata().items_size(), 2);
  EXPECT_EQ(vm.metadata().items(1).value(), "2");
  EXPECT_FALSE(vm.has_tags());
  EXPECT_FALSE(vm.has_scheduling());

  VMInfo lower;
  ASSERT_TRUE(Decode(R"({"networkInterfaces":[{"networkIp":"10.0.0.5"}]})", &lower));
  // Keys match by exact case: the schema's key is networkIP, so networkIp is passed over as
  // unknown and the field stays unset, although the body as a whole decodes.
  EXPECT_FALSE(lower.network_interfaces(0).has_network_ip());

  ProjectMetadata project;
  ASSERT_TRUE(Decode(R"({"projectId":"p","lifecycleState":"ACTIVE"})", &project));
  EXPECT_EQ(project.lifecycle_state(), ACTIVE);
  ASSERT_TRUE(Decode(R"({"lifecycleState":1,"labels_map":{"t":"x"}})", &project));
  EXPECT_EQ(project.lifecycle_state(), ACTIVE);
  EXPECT_EQ(project.labels_map().at("t"), "x");  // the field's own name as a second try

  tarvex::pellix::cloud::DiskInfo disk;
  ASSERT_TRUE(Decode(R"({"name":"d1","sizeGb":"200","type":"projects/p1/zones/z1/diskTypes/pd-ssd",
      "selfLink":"s","labels":{"team":"a"},"lastAttachTimestamp":"t1","last_detach_timestamp":"t2",
      "replicaZones":["z1","z2"],"kind":"compute#disk"})",
                     &disk));
  EXPECT_EQ(disk.size_gb(), 200);
  EXPECT_EQ(disk.disk_type(), "projects/p1/zones/z1/diskTypes/pd-ssd");
  EXPECT_EQ(disk.selflink(), "s");
  EXPECT_EQ(disk.lastattachtimestamp(), "t1");
  // The body spells this key with underscores, which matches neither the field's JSON key nor its
  // own name. The accessor does not show that name's spelling, as generated C++ accessors are
  // lower-cased.
  EXPECT_FALSE(disk.has_lastdetachtimestamp());
  EXPECT_EQ(disk.replica_zones_size(), 2);
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so this holds only while
  // size_gb is wider than that. SnapshotInfo's disk_size_gb refuses the same number further down.
  ASSERT_TRUE(Decode(R"({"sizeGb":3000000000})", &disk));
  EXPECT_EQ(disk.size_gb(), 3000000000);

  GetOperationStatusResult op;
  ASSERT_TRUE(Decode(R"({"status":"DONE","error":{"errors":[{"code":"C","message":"m","location":"l"}]}})", &op));
  EXPECT_EQ(op.error().errors(0).code(), "C");
  // Decoded into the message that still holds the first answer's error. That has_error() is false
  // afterwards shows that decoding replaces the old content and does not merge into it.
  ASSERT_TRUE(Decode(R"({"status":"RUNNING"})", &op));
  EXPECT_FALSE(op.has_error());
}

// Both files: the JSON keys that are not the lower-camel-case form of their
// field's name; no field is required and none declares a default.
TEST(GcpRestApiTest, OwnJsonNamesAndNoDefaults) {
  namespace pb = google::protobuf;
  std::set<std::string> keys;
  int fields = 0;
  std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* d) {
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* field = d->field(i);
      ++fields;
      std::string camel;
      // Builds the lower-camel-case form: an underscore is dropped and the character after it goes
      // upper case. network_ip becomes networkIp; its JSON key is networkIP, so the field lands in
      // 'keys'. An underscore at the very end is kept.
      for (size_t k = 0; k < field->name().size(); ++k) {
        if (field->name()[k] == '_' && k + 1 < field->name().size()) {
          camel += static_cast<char>(std::toupper(static_cast<unsigned char>(field->name()[++k])));
        } else {
          camel += field->name()[k];
        }
      }
      if (field->json_name() != camel) keys.insert(field->full_name() + " " + field->json_name());
      EXPECT_FALSE(field->is_required()) << field->full_name();
      EXPECT_FALSE(field->has_default_value()) << field->full_name();
    }
    for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i));
  };
  for (const pb::FileDescriptor* f : {VMInfo::descriptor()->file(), DiskInfo::descriptor()->file()}) {
    for (int i = 0; i < f->message_type_count(); ++i) walk(f->message_type(i));
  }
  // Without a floor on the count, a walk that visited nothing would pass the checks inside it.
  EXPECT_GT(fields, 100);
  // Compared as a whole set: a new field with its own JSON key, or a key that falls back to the
  // derived form, fails here until the list is brought in line.
  EXPECT_EQ(keys, (std::set<std::string>{
                      "tarvex.pellix.cloud.gcp.ProjectMetadata.labels_map labels",
                      "tarvex.pellix.cloud.gcp.VMInfo.labels_map labels",
                      "tarvex.pellix.cloud.gcp.VMInfo.Disks.labels_map labels",
                      "tarvex.pellix.cloud.gcp.VMInfo.Disks.is_bootable boot",
                      "tarvex.pellix.cloud.gcp.VMInfo.Disks.id index",
                      "tarvex.pellix.cloud.gcp.VMInfo.NetworkInterface.network_ip networkIP",
                      "tarvex.pellix.cloud.gcp.VMInfo.NetworkInterface.AccessConfigs.nat_ip natIP",
                      "tarvex.pellix.cloud.DiskInfo.selflink selfLink",
                      "tarvex.pellix.cloud.DiskInfo.disk_type type",
                      "tarvex.pellix.cloud.DiskInfo.labels_map labels",
                      "tarvex.pellix.cloud.gcp.SnapshotInfo.labels_map labels",
                  }));
}

TEST(GcpRestApiTest, BodiesThatFailAsAWhole) {
  SnapshotInfo snapshot;
  ASSERT_TRUE(Decode(R"({"diskSizeGb":"10","kind":"compute#snapshot"})", &snapshot));
  EXPECT_EQ(snapshot.disk_size_gb(), 10);
  // One body for each kind of failure: a number above the signed 32-bit range, a string that is no
  // number, and JSON cut off in mid-object. Each fails the whole decoding, not just the one field.
  for (const char* bad : {R"({"diskSizeGb":3000000000})", R"({"diskSizeGb":"ten"})", R"({"name":)"}) {
    SnapshotInfo s;
    EXPECT_FALSE(Decode(bad, &s)) << bad;
  }
  GetVpcInfoResult vpc;
  Location location;
  ASSERT_TRUE(Decode(R"({"name":"n","id":"7"})", &vpc));
  ASSERT_TRUE(Decode(R"({"name":"n","id":"7"})", &location));
  EXPECT_EQ(vpc.id(), location.id());
  // Same JSON and same accessor, yet different bytes: JSON goes by keys, the wire form by field
  // numbers and types. Serialized bytes of one must not be parsed as the other.
  EXPECT_NE(vpc.SerializeAsString(), location.SerializeAsString());
}

TEST(GcpRestApiTest, RawKeysStayOutOfTextForms) {
  tarvex::pellix::cloud::DiskInfo disk;
  ASSERT_TRUE(Decode(R"({"diskEncryptionKey":{"rawKey":"KEY-MATERIAL","kmsKeyName":"k","sha256":"h"}})", &disk));
  EXPECT_EQ(disk.disk_encryption_key().raw_key(), "KEY-MATERIAL");
  // The key is readable through its accessor but must be missing from this text form. The search
  // for sha256 is needed as well, because an empty text would pass the first one.
  const std::string text = RedactedShortDebugString(disk);
  EXPECT_EQ(text.find("KEY-MATERIAL"), std::string::npos) << text;
  EXPECT_NE(text.find("sha256"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
