// The word-rule binding on the indexing, statistics, eventing and alert
// schemas: defaults of unset fields, keys, name-writing enumerations,
// extension ranges and work-item extensions.
#include <string>
#include <vector>

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "alerts/base/alert.pb.h"
#include "alerts/base/global_err.pb.h"
#include "calvex/base/calvex.pb.h"
#include "calvex/base/error.pb.h"
#include "calvex/base/reports.pb.h"
#include "calvex/util/work_item.pb.h"
#include "hollin/mr/infra/stats/mr_stats_config.pb.h"
#include "morvane/api/worm.pb.h"
#include "nerix/base/event.pb.h"
#include "stats/base/entity_schema.pb.h"
#include "util/proto/json.h"
#include "util/proto/names.h"
#include "util/proto/registry.h"
#include "util/proto/text.h"

namespace {

using ::util::proto::MarshalJson;
using ::util::proto::UnmarshalJson;

std::string J(const google::protobuf::Message& m) {
  auto [text, err] = MarshalJson(m);
  return err ? "error: " + err.Message() : text;
}

TEST(BindingsTest, UnsetFieldsReadTheirDefaultsAndStayUnwritten) {
  tarvex::alerts::GlobalErrnoProto errno_proto;
  EXPECT_EQ(errno_proto.type(), tarvex::alerts::GlobalErrnoProto::kNoError);

  tarvex::stats::StatsMessageOptionsProto options;
  EXPECT_EQ(options.ids_value_type(), 0);  // kInt64
  EXPECT_EQ(J(options), "{}");
  EXPECT_EQ(options.SerializeAsString(), "");
  options.set_ids_value_type(2);  // kString
  EXPECT_EQ(::util::proto::CompactText(options), "ids_value_type:kString ");
  EXPECT_EQ(J(options), R"({"idsValueType":2})");

  tarvex::hollin::mr::stats::SchemaNamesProto names;
  EXPECT_EQ(names.hollin_cluster_stats_schema_name(), "HollinV2ClusterStats");
  EXPECT_FALSE(names.has_hollin_cluster_stats_schema_name());
  EXPECT_EQ(J(names), "{}");
  EXPECT_EQ(names.SerializeAsString(), "");
  // Set to its default, it is written everywhere.
  names.set_hollin_cluster_stats_schema_name("HollinV2ClusterStats");
  EXPECT_EQ(J(names), R"({"hollinClusterStatsSchemaName":"HollinV2ClusterStats"})");
  EXPECT_NE(names.SerializeAsString(), "");

  tarvex::calvex::util::WorkItem item;
  EXPECT_EQ(item.id(), 0);
  EXPECT_EQ(item.partition_id(), "");
  EXPECT_EQ(J(item), "{}");
  tarvex::calvex::base::ScanBucketArg scan;
  EXPECT_EQ(scan.audit_type(), 1);  // kCluster, the first declared
  tarvex::calvex::base::ESMigrationWork migration;
  EXPECT_EQ(migration.control_item_type(), 1);  // kInitiator
}

TEST(BindingsTest, KeysOutsidePlainLowerCamelCase) {
  tarvex::calvex::base::AddSnapshotArg::KeyValuePair kv;
  kv.set__key("k");
  kv.set__value("v");
  EXPECT_EQ(J(kv), R"({"xKey":"k","xValue":"v"})");
  tarvex::calvex::CalvexReport report;
  report.set_deprecated_version(3);
  EXPECT_EQ(J(report), R"({"dEPRECATEDVersion":3})");
  tarvex::calvex::util::WorkItem item;
  item.set_deprecated_partition_id(4);
  EXPECT_EQ(J(item), R"({"dEPRECATEDPartitionId":4})");
  // Read back under the same keys, and in another case.
  tarvex::calvex::base::AddSnapshotArg::KeyValuePair back;
  ASSERT_FALSE(UnmarshalJson(R"({"XKEY":"k","xValue":"v"})", &back));
  EXPECT_EQ(back._key(), "k");
}

// The alert severity is one of the enumerations written by name.
TEST(BindingsTest, NameWritingSeverity) {
  struct {
    const char* json;
    int value;
    const char* error;
  } reads[] = {
      {R"({"severity":"kWarning"})", 1, ""},
      {R"({"severity":1})", 1, ""},
      {R"({"severity":99})", 99, ""},
      {R"({"severity":"kwarning"})", 0, R"(unrecognized enum AlertProto_Severity value "kwarning")"},
      {R"({"severity":1.5})", 0, "cannot unmarshal `1.5` into enum AlertProto_Severity"},
  };
  for (const auto& r : reads) {
    tarvex::alerts::AlertProto alert;
    auto err = UnmarshalJson(r.json, &alert);
    EXPECT_EQ(err ? err.Message() : "", r.error) << r.json;
    if (!*r.error) {
      EXPECT_EQ(alert.severity(), r.value) << r.json;
    }
  }
  EXPECT_EQ(::util::proto::EnumString(tarvex::alerts::AlertProto::Severity_descriptor(), 99), "99");

  tarvex::alerts::AlertProto alert;
  alert.set_severity(0);
  EXPECT_EQ(J(alert), R"({"severity":"kCritical"})");
  alert.set_severity(99);
  EXPECT_EQ(J(alert), "error: Unknown AlertProto_Severity Type 99");
  tarvex::morvane::api::WormRetentionProto worm;
  worm.set_policy_type(1);
  EXPECT_EQ(J(worm), R"({"policy_type":"kCompliance"})");
  worm.set_policy_type(7);
  EXPECT_EQ(J(worm), "error: Unknown WormRetentionProto_WormPolicyType Type 7");
  // Other enumerations are written as numbers (stats Value.Type here).
  tarvex::stats::StatsMessageOptionsProto options;
  options.set_ids_value_type(2);
  EXPECT_EQ(J(options), R"({"idsValueType":2})");
}

TEST(BindingsTest, ExtensionRangesKeepTheirFieldsAndUnknownsFollow) {
  // A data event: 150 lies in its extension range, 250 does not; both are
  // kept and written back after the declared fields.
  tarvex::nerix::DataEvent event;
  const std::string in("\xb2\x09\x01x" "\xd0\x0f\x05" "\x08\x07", 9);  // 150, 250, then data_size
  ASSERT_TRUE(event.ParseFromString(in));
  EXPECT_EQ(event.data_size(), 7);
  EXPECT_TRUE(event.GetDescriptor()->IsExtensionNumber(150));
  EXPECT_FALSE(event.GetDescriptor()->IsExtensionNumber(250));
  EXPECT_EQ(event.SerializeAsString(), std::string("\x08\x07" "\xb2\x09\x01x" "\xd0\x0f\x05", 9));

  // A work item carries an argument as extension 111, written as field 111;
  // JSON does not show it.
  tarvex::calvex::util::WorkItem item;
  item.set_id(5);
  const std::string plain_json = J(item);
  auto* arg = item.MutableExtension(tarvex::calvex::base::AddSnapshotArg::work_ext);
  arg->set_snapshot_timestamp_usecs(42);
  tarvex::calvex::base::AddSnapshotArg alone;
  alone.set_snapshot_timestamp_usecs(42);
  const std::string arg_bytes = alone.SerializePartialAsString();
  EXPECT_EQ(item.SerializePartialAsString(),
            std::string("\x10\x05\xfa\x06", 4) + static_cast<char>(arg_bytes.size()) + arg_bytes);
  EXPECT_EQ(J(item), plain_json);
  tarvex::calvex::util::WorkItem back;
  ASSERT_TRUE(back.ParsePartialFromString(item.SerializePartialAsString()));
  EXPECT_EQ(back.GetExtension(tarvex::calvex::base::AddSnapshotArg::work_ext).snapshot_timestamp_usecs(), 42);
  EXPECT_NE(::util::proto::CompactText(back).find("[tarvex.calvex.base.AddSnapshotArg.work_ext]:<"), std::string::npos)
      << ::util::proto::CompactText(back);

  // The number 111 names different extensions of the work item and of the
  // report envelope.
  const auto* on_item = ::util::proto::Extensions().Find("tarvex.calvex.util.WorkItem", 111);
  const auto* on_report = ::util::proto::Extensions().Find("tarvex.calvex.CalvexReport", 111);
  ASSERT_TRUE(on_item && on_report);
  EXPECT_EQ(on_item->message_type(), tarvex::calvex::base::AddSnapshotArg::descriptor());
  EXPECT_EQ(on_report->message_type(), tarvex::calvex::base::IndexingMetadataStats::descriptor());
  EXPECT_NE(on_report->containing_type(), tarvex::calvex::util::WorkItem::descriptor());
}

// The report bodies stand in the order the schema declares them, the
// envelope last: it fixes each message's index in the file descriptor and the
// order of the report extensions (101, 103, 102, then 104 to 110).
TEST(BindingsTest, ReportBodiesThenTheEnvelope) {
  const auto* f = tarvex::calvex::CalvexReport::descriptor()->file();
  std::vector<std::string> declared;
  std::vector<int> extensions;
  for (int i = 0; i < f->message_type_count(); ++i) {
    declared.push_back(f->message_type(i)->name());
    for (int j = 0; j < f->message_type(i)->extension_count(); ++j) {
      extensions.push_back(f->message_type(i)->extension(j)->number());
    }
  }
  EXPECT_EQ(declared, (std::vector<std::string>{"OSType", "TimestampedSize", "EntityUsageInfo", "ObjectTopFilesReport",
                                                "TopFilesReport", "CategoryUsageReport", "SourceGrowthReport",
                                                "ObjectReport", "OSTypeReport", "VolumeMappingReport",
                                                "VolumeIndexingInfo", "VMIndexingReport", "ObjectIndexReport",
                                                "DirectoryIndexingInfo", "SlowDirectoriesReport", "CalvexReport"}));
  EXPECT_EQ(extensions, (std::vector<int>{101, 103, 102, 104, 105, 106, 107, 108, 109, 110}));
}

// The indexing service's error codes: 50 values from 0 in declaration
// order; a code is written in JSON as its number and read from its name or
// its number, and a code without a name is kept.
TEST(BindingsTest, IndexingErrorCodes) {
  const char* const kNames[] = {
      "kNoError", "kTransportError", "kTimeout", "kRetry", "kNotLeader", "kInvalid", "kPending", "kParseError",
      "kServiceUnavailable", "kAccessDenied", "kUnknownError", "kCorrupt", "kNotFound", "kShardFailure",
      "kMountFailure", "kReadError", "kIOError", "kOperationNotPermittedError", "kJVMError", "kJNIError", "kFsError",
      "kCancelled", "kDuplicate", "kMissingBackup", "kBaseSnapshotNotFound", "kSnapshotExpired", "kConsumerError",
      "kNotIndexed", "kBaseSnapshotExpired", "kOutOfSpace", "kNoCrackedFileIndex", "kNoFsUuidFound",
      "kSlaveProcessingNotRequired", "kAbort", "kStaleSessionId", "kViewDeleted", "kReadOnly", "kAlreadyExists",
      "kBusy", "kParentPathNotFound", "kSnapshotNotFound", "kInvalidDocumentId", "kMissingObject", "kMissingTags",
      "kKelvoDisabled", "kNonIndexableEntity", "kTenantCloudConfigNotFound", "kInternalServerError",
      "kUnknownOstrelError", "kSecurityNotInitialized"};
  const auto* type = tarvex::calvex::ErrorProto::Type_descriptor();
  ASSERT_EQ(type->value_count(), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(type->value(i)->name(), kNames[i]);
    EXPECT_EQ(type->value(i)->number(), i);
  }
  tarvex::calvex::ErrorProto e;
  EXPECT_EQ(e.type(), tarvex::calvex::ErrorProto::kNoError);
  EXPECT_EQ(J(e), "{}");
  e.set_type(tarvex::calvex::ErrorProto::kNoError);
  EXPECT_EQ(J(e), R"({"type":0})");
  for (const char* json : {R"({"type":"kNotIndexed"})", R"({"type":27})"}) {
    tarvex::calvex::ErrorProto read;
    ASSERT_FALSE(UnmarshalJson(json, &read)) << json;
    EXPECT_EQ(read.type(), tarvex::calvex::ErrorProto::kNotIndexed) << json;
  }
  tarvex::calvex::ErrorProto unnamed;
  ASSERT_TRUE(unnamed.ParseFromString(std::string("\x08\x32", 2)));  // code 50
  EXPECT_EQ(unnamed.type(), 50);
  EXPECT_EQ(unnamed.SerializeAsString(), std::string("\x08\x32", 2));
}

// What the indexing error record makes of names and numbers outside its
// table, and of a record that sets only its text.
TEST(BindingsTest, IndexingErrorOutsideTheTable) {
  tarvex::calvex::ErrorProto read;
  auto err = UnmarshalJson(R"({"type":"kNoSuchCode"})", &read);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("ErrorProto_Type"), std::string::npos) << err.Message();

  tarvex::calvex::ErrorProto unnamed;
  unnamed.set_type(50);
  EXPECT_EQ(::util::proto::CompactText(unnamed), "type:50 ");

  tarvex::calvex::ErrorProto text_only;
  text_only.set_error_msg("m");
  EXPECT_EQ(text_only.SerializeAsString(), std::string("\x12\x01m", 3));
  EXPECT_EQ(J(text_only), R"({"errorMsg":"m"})");
}

// Deprecated fields carry the mark in the descriptor only: they are written
// and read like any other field.
TEST(BindingsTest, DeprecatedAlertFieldsAreMarkedAndStillCarried) {
  struct Row {
    const google::protobuf::Descriptor* message;
    const char* field;
  } rows[] = {
      {tarvex::alerts::AlertProto::descriptor(), "notification_email_list"},
      {tarvex::alerts::AlertsDataProto::Data::descriptor(), "notification_email_list"},
      {tarvex::alerts::DeliveryRuleProto::descriptor(), "tenant_id"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    const auto* f = r.message->FindFieldByName(r.field);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->options().deprecated());
  }
  tarvex::alerts::AlertsDataProto::Data data;
  data.GetReflection()->AddString(&data, rows[1].message->FindFieldByName("notification_email_list"), "a@b");
  tarvex::alerts::AlertsDataProto::Data back;
  ASSERT_TRUE(back.ParseFromString(data.SerializeAsString()));
  EXPECT_EQ(back.GetReflection()->GetRepeatedString(back, rows[1].message->FindFieldByName("notification_email_list"), 0),
            "a@b");
}

TEST(BindingsTest, RepeatedEnumerationsAreNotPacked) {
  tarvex::calvex::base::AddSnapshotArg arg;
  arg.add_nas_backup_type_vec(1);
  arg.add_nas_backup_type_vec(5);
  EXPECT_EQ(arg.SerializePartialAsString(), std::string("\x90\x02\x01\x90\x02\x05", 6));
}

}  // namespace
