// The declared services of the schema set and the generated-code rules on
// the backup engine's external API records: presence of proto2 wrappers in
// proto3 records, open enumerations, packed and unpacked lists, maps and
// unknown fields.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "hollin/mr/stub/grpc_service.pb.h"
#include "morvane/api/common/additional_entity_info.pb.h"
#include "morvane/api/enum_wrappers.pb.h"
#include "morvane/api/enums.pb.h"
#include "morvane/api/grpc_service.pb.h"
#include "morvane/api/morvane_external.pb.h"
#include "morvane/api/morvane_external_base.pb.h"
#include "morvane/api/morvane_failover.pb.h"
#include "open_util/net/protorpc.pb.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/proto/json.h"
#include "util/proto/names.h"
#include "util/proto/text.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace tarvex::morvane::api {
namespace {

using google::protobuf::DescriptorPool;

// protoc --decode_raw from one file into another; the exit status.
int DecodeRaw(const std::string& in, const std::string& out) {
  // The child takes the two files as its standard input and output and then becomes protoc, found
  // through PATH. No shell is involved, so the paths need no quoting.
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0) _exit(127);
    execlp("protoc", "protoc", "--decode_raw", static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit rather than exit keeps the child from running the test
    // process's exit handlers or flushing its copied stdio buffers. 127 is the code shells use for
    // a command not found.
    _exit(127);
  }
  int status = 0;
  // The result is -1 for a failed fork, a failed wait or a child ended by a signal, so 0 means
  // that protoc ran and succeeded.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Services are looked up by name: every linked file must be in the pool.
const DescriptorPool* Pool() {
  tarvex::proto::AddAllLinkedDescriptors();
  return DescriptorPool::generated_pool();
}

TEST(ExternalApiTest, EveryDeclaredServiceIsRegisteredWithItsMethods) {
  // Each row pins a service by its method count and by the names at both ends. A method inserted
  // in the middle changes the count, and one added at either end changes a name as well.
  struct {
    const char* name;
    int methods;
    const char* first;
    const char* last;
  } cases[] = {
      {"tarvex.morvane.api.GRpcService", 44, "LocateMaster", "ExternallyTriggeredKeepAlive"},
      {"tarvex.lanthor.pipe.LanthorServerService", 35, "SendQuelbyCollectorData", "GetDravikKmsCredentials"},
      {"tarvex.ca.api.GRpcService", 4, "NewCert", "RegisterDiscoveredCertificate"},
      {"fqyx.v1.CertApi", 10, "CreateZelvaasClusterCerts", "FetchCorvathClaimToken"},
      {"tarvex.ostrel.nas_dr_orchestrator.GRpcService", 5, "PerformDROperation", "GetTrackingViewId"},
      {"tarvex.hollin.mr.stub.GRpcService", 8, "GetStorageDomainStorageStats", "GetStorageDomainDistributions"},
  };
  for (const auto& c : cases) {
    const auto* s = Pool()->FindServiceByName(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    // Has to be an ASSERT: the checks below index methods 0 and c.methods - 1, which must exist.
    ASSERT_EQ(s->method_count(), c.methods) << c.name;
    EXPECT_EQ(s->method(0)->name(), c.first) << c.name;
    EXPECT_EQ(s->method(c.methods - 1)->name(), c.last) << c.name;
    // Declared only: no generic service classes, and no method streams.
    EXPECT_FALSE(s->file()->options().cc_generic_services()) << c.name;
    for (int i = 0; i < s->method_count(); ++i) {
      EXPECT_FALSE(s->method(i)->client_streaming() || s->method(i)->server_streaming()) << s->method(i)->full_name();
    }
  }
}

TEST(ExternalApiTest, RequestsAndResultsCarryTheirBase) {
  const auto* s = Pool()->FindServiceByName("tarvex.morvane.api.GRpcService");
  ASSERT_NE(s, nullptr);
  // Method 0 takes ArgumentBase itself instead of a request that wraps it. The loop therefore
  // skips its input check, while its result is checked like the others.
  EXPECT_EQ(s->method(0)->input_type()->full_name(), "tarvex.morvane.api.ArgumentBase");
  for (int i = 0; i < s->method_count(); ++i) {
    const auto* m = s->method(i);
    if (i > 0) {
      const auto* base = m->input_type()->FindFieldByNumber(1);
      ASSERT_NE(base, nullptr) << m->name();
      EXPECT_EQ(base->name(), "base") << m->name();
      // Comparing descriptor pointers is enough, because the generated pool holds one descriptor
      // for each message type.
      EXPECT_EQ(base->message_type(), ArgumentBase::descriptor()) << m->name();
    }
    const auto* base = m->output_type()->FindFieldByNumber(1);
    ASSERT_NE(base, nullptr) << m->name();
    EXPECT_EQ(base->name(), "base") << m->name();
    EXPECT_EQ(base->message_type(), ResultBase::descriptor()) << m->name();
    // Neither of these two argument types may be the request of a method in this service.
    EXPECT_NE(m->input_type()->name(), "CloneRefreshArg");
    EXPECT_NE(m->input_type()->name(), "FinalizeTenantFailoverArg");
  }
}

TEST(ExternalApiTest, OnlyCancelPipelineCarriesCallOptions) {
  const auto* s = Pool()->FindServiceByName("tarvex.hollin.mr.stub.GRpcService");
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < s->method_count(); ++i) {
    const auto& o = s->method(i)->options();
    const bool cancel = s->method(i)->name() == "CancelPipeline";
    // The check works in both directions: the option must be present on CancelPipeline and absent
    // from the other methods.
    EXPECT_EQ(o.HasExtension(tarvex::net::timeout_msecs), cancel) << s->method(i)->name();
    if (cancel) {
      // Five minutes, in milliseconds.
      EXPECT_EQ(o.GetExtension(tarvex::net::timeout_msecs), 300000);
      // Presence is checked before the value, because an unset extension could also read as 0.
      // Only the two checks together show that zero retries was written down.
      EXPECT_TRUE(o.HasExtension(tarvex::net::timeout_max_retries));
      EXPECT_EQ(o.GetExtension(tarvex::net::timeout_max_retries), 0);
    }
  }
  EXPECT_FALSE(s->options().HasExtension(tarvex::net::default_timeout_msecs));
}

// A proto2 wrapper keeps its presence and its first-declared default inside
// the proto3 records.
TEST(ExternalApiTest, WrappersKeepPresenceAndDefaults) {
  EnvironmentProto env;
  EXPECT_EQ(env.type(), 1);  // kVMware
  EXPECT_EQ(env.SerializeAsString(), "");
  // Presence, not the value, decides what is written. Setting 1, which is also the default, gives
  // 08 01, and setting 0 below gives 08 00; a proto3 field without presence would drop that zero.
  env.set_type(1);
  EXPECT_EQ(env.SerializeAsString(), std::string("\x08\x01", 2));
  HostEnvProto host;
  host.set_type(0);
  EXPECT_EQ(host.SerializeAsString(), std::string("\x08\x00", 2));
  EXPECT_EQ(api::common::AdditionalEntityInfo().env(), 1);
  // Getters through an absent record give the defaults.
  EXPECT_EQ(ObjectProto().environment().type(), 1);
  EXPECT_EQ(CloneSummaryInfoProto().environment().type(), 1);

  // MergeFrom copies a field only if the source has it set. The 3 from sql replaces the 4 in view,
  // but the empty message changes nothing, although its type() reads 1.
  EnvironmentProto sql, view;
  sql.set_type(3);
  view.set_type(4);
  view.MergeFrom(sql);
  EXPECT_EQ(view.type(), 3);
  view.MergeFrom(EnvironmentProto());
  EXPECT_EQ(view.type(), 3);
}

// An undeclared number stays in its field (not among the unknown fields) and
// is written back; its text form is the number.
TEST(ExternalApiTest, UndeclaredEnumNumbersStayInTheirField) {
  struct {
    google::protobuf::Message* m;
    std::string bytes;
    const char* text;
  } cases[] = {
      {new PublicStatusProto, std::string("\x08\x09", 2), "status:9 "},
      {new NasProtocol, std::string("\x08\x07", 2), "type:7 "},
  };
  for (auto& c : cases) {
    // The table rows hold raw pointers from new. Each is taken over here before the first check
    // can leave the loop.
    std::unique_ptr<google::protobuf::Message> m(c.m);
    ASSERT_TRUE(m->ParseFromString(c.bytes));
    // No unknown fields means that the number sits in the enum field itself. A closed proto2
    // enumeration would have moved it to the unknown fields.
    EXPECT_EQ(m->GetReflection()->GetUnknownFields(*m).field_count(), 0);
    EXPECT_EQ(m->SerializeAsString(), c.bytes);
    EXPECT_EQ(::util::proto::CompactText(*m), c.text);
  }
  // A listed number gives its name; 9 has none in this enumeration, so its digits come back
  // instead.
  EXPECT_EQ(::util::proto::EnumString(RunInfoType::Type_descriptor(), 3), "kVuzuvAziz");
  EXPECT_EQ(::util::proto::EnumString(RunInfoType::Type_descriptor(), 9), "9");
}

TEST(ExternalApiTest, PackedAndUnpackedListsBothDecode) {
  GetProtectionGroupRunsArg packed, unpacked;
  // 0x3a is field 7 as a length-delimited value (7 * 8 + 2) and 04 is the payload length. The
  // elements are 1, 2 and ac 02, which is 0x2c + 2 * 128 = 300.
  ASSERT_TRUE(packed.ParseFromString(std::string("\x3a\x04\x01\x02\xac\x02", 6)));
  // The same list unpacked: 0x38 is field 7 as a single varint (7 * 8 + 0), so the tag is repeated
  // before each element.
  ASSERT_TRUE(unpacked.ParseFromString(std::string("\x38\x01\x38\x02\x38\xac\x02", 7)));
  ASSERT_EQ(packed.object_id_vec_size(), 3);
  EXPECT_EQ(packed.object_id_vec(2), 300);
  // The writer uses the packed form whatever form was read, so data in the older form changes its
  // bytes on the way through, though not its meaning.
  EXPECT_EQ(packed.SerializeAsString(), unpacked.SerializeAsString());
  EXPECT_EQ(unpacked.SerializeAsString(), std::string("\x3a\x04\x01\x02\xac\x02", 6));
}

TEST(ExternalApiTest, NameAndNumberOfOneValueReadAlike) {
  EnvironmentProto by_name, by_number;
  // UnmarshalJson returns an error object that tests false on success, hence ASSERT_FALSE on the
  // calls that have to work.
  ASSERT_FALSE(::util::proto::UnmarshalJson(R"({"type":"kSQL"})", &by_name));
  ASSERT_FALSE(::util::proto::UnmarshalJson(R"({"type":3})", &by_number));
  EXPECT_TRUE(by_name.has_type());
  EXPECT_EQ(by_name.SerializeAsString(), by_number.SerializeAsString());
  // Names are matched with their case, so "ksql" is not taken for kSQL. The message gives the
  // generated type name, Environment_Type, not the dotted schema name.
  auto err = ::util::proto::UnmarshalJson(R"({"type":"ksql"})", &by_name);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), R"(unrecognized enum Environment_Type value "ksql")");
}

TEST(ExternalApiTest, DiscardingUnknownFieldsReachesEveryDepth) {
  GetProtectionGroupRunsResult r;
  auto* run = r.add_protection_group_runs();
  run->mutable_basic_run_info();  // nested record
  // One undeclared field is planted at each of three depths: the result, a run inside it, and the
  // record inside that run.
  r.GetReflection()->MutableUnknownFields(&r)->AddVarint(900, 1);
  run->GetReflection()->MutableUnknownFields(run)->AddVarint(901, 2);
  run->mutable_basic_run_info()->GetReflection()->MutableUnknownFields(run->mutable_basic_run_info())->AddVarint(902, 3);
  // The trip through bytes shows that unknown fields survive parsing at each depth, so the discard
  // below works on fields that a parser put there.
  GetProtectionGroupRunsResult back;
  ASSERT_TRUE(back.ParseFromString(r.SerializeAsString()));
  EXPECT_EQ(back.SerializeAsString(), r.SerializeAsString());
  back.DiscardUnknownFields();
  EXPECT_EQ(back.GetReflection()->GetUnknownFields(back).field_count(), 0);
  const auto& nested = back.protection_group_runs(0);
  EXPECT_EQ(nested.GetReflection()->GetUnknownFields(nested).field_count(), 0);
  EXPECT_EQ(nested.basic_run_info().GetReflection()->GetUnknownFields(nested.basic_run_info()).field_count(), 0);
  // Each planted field takes three bytes: a two-byte tag, since 900 * 8 = 7200 is above 127 and
  // below 16384, and one byte of value. The length prefixes of the small nested records are one
  // byte with or without them, so the sizes differ by exactly 9.
  EXPECT_EQ(back.ByteSizeLong() + 3 * 3, r.ByteSizeLong());
}

// A map entry is written with both members even when both are zero, as an
// independent decoder sees it.
TEST(ExternalApiTest, MapEntriesWithZerosWriteBothMembers) {
  InitiateFailoverRxResult r;
  (*r.mutable_rx_tx_entity_id_map())[0] = 0;
  const std::string bytes = r.SerializeAsString();
  // 0x1a is field 3, length-delimited, with 4 bytes to follow: 08 00 is the key 0 and 10 00 the
  // value 0. Outside a map, proto3 fields without presence would leave out both zeros.
  EXPECT_EQ(bytes, std::string("\x1a\x04\x08\x00\x10\x00", 6));

  tarvex::testing::ScopedTempDir dir;
  const std::string in = dir.Path("map.bin"), out = dir.Path("map.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc opens it.
  std::ofstream(in, std::ios::binary) << bytes;
  ASSERT_EQ(DecodeRaw(in, out), 0);
  std::ifstream decoded(out);
  std::string text((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>());
  // protoc has no schema in this mode, so it prints field numbers: the entry as 3, its key as 1
  // and its value as 2.
  EXPECT_EQ(text, "3 {\n  1: 0\n  2: 0\n}\n");
}

// Top-level messages stand in the order the schema declares them, which
// fixes each one's index in its file descriptor: the telemetry pipe file
// whole, and the externally triggered backup messages' run of the external
// API file.
TEST(ExternalApiTest, MessagesStandInTheirDeclaredOrder) {
  // With whole set, names must equal the file's complete list of top-level messages. Without it,
  // names is an unbroken run that may start anywhere in the file, so messages added before or
  // after the run do no harm.
  struct {
    const char* file;
    bool whole;
    std::vector<std::string> names;
  } cases[] = {
      {"tarvex/ludmo/pipe/lanthorServerStub/lanthor_server_service.proto",
       true,
       {"SendMorvaneStateArg", "SendMorvaneStateResult", "GetMorvaneStateCookieArg", "GetMorvaneStateCookieResult",
        "SendIndexingStatsArg", "SendIndexingStatsResult", "SendTagUpdatesArg", "SendTagUpdatesResult",
        "SendVulscanMetadataArg", "SendVulscanMetadataResult", "SendDataClassificationUpdatesArg",
        "SendDataClassificationUpdatesResult", "UnregisterArg", "UnregisterResult", "SetCorvathMaintenanceModeArg",
        "SetCorvathMaintenanceModeResult", "UpdateClusterTenantArgs", "UpdateClusterTenantResult",
        "UpdateClusterMultiTenancyInfoArgs", "UpdateClusterMultiTenancyInfoResult", "UpdateTenantAssignmentArgs",
        "UpdateTenantAssignmentResult", "CleanupUnregisteredClustersArg", "CleanupUnregisteredClustersResult",
        "UpdateObjectProtectionRunNowArg", "UpdateObjectProtectionRunNowResult", "AuthenticateAwsRoleRequest",
        "AuthenticateAwsRoleResult", "GetCorvathS3EndpointArg", "GetCorvathS3EndpointResult", "BringUpCorvathArg",
        "BringUpCorvathResult", "GetVelmorS3CredentialsRequest", "GetVelmorS3CredentialsResponse", "ErrorResponse",
        "GetVelmorKmsCredentialsRequest", "GetVelmorKmsCredentialsResponse"}},
      {"morvane/api/morvane_external.proto",
       false,
       {"CancelObjectSnapshotArg", "CancelObjectSnapshotResult", "UpdateEntityProvenanceEdgesArg",
        "UpdateEntityProvenanceEdgesResult", "PauseProtectionGroupRunsArg", "PauseProtectionGroupRunsResult",
        "ResumeProtectionGroupRunsArg", "ResumeProtectionGroupRunsResult", "StartExternallyTriggeredBackupArg",
        "StartExternallyTriggeredBackupResult", "EndExternallyTriggeredBackupArg", "EndExternallyTriggeredBackupResult",
        "ExternallyTriggeredKeepAliveArg", "ExternallyTriggeredKeepAliveResult"}},
  };
  tarvex::proto::AddAllLinkedDescriptors();  // looked up by file name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto* f = Pool()->FindFileByName(c.file);
    ASSERT_NE(f, nullptr);
    std::vector<std::string> declared;
    for (int i = 0; i < f->message_type_count(); ++i) declared.push_back(f->message_type(i)->name());
    if (c.whole) {
      EXPECT_EQ(declared, c.names);
      continue;
    }
    const auto first = std::find(declared.begin(), declared.end(), c.names.front());
    ASSERT_NE(first, declared.end());
    // Keeps the range below within bounds: first + size may not pass the end when the file stops
    // before the run is complete.
    ASSERT_GE(declared.end() - first, static_cast<std::ptrdiff_t>(c.names.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + c.names.size()), c.names);
  }
}

// Reserved numbers take no field; input that carries one keeps it as an
// unknown field and writes it back.
TEST(ExternalApiTest, ReservedNumbersTakeNoField) {
  struct {
    const char* message;
    std::vector<int> numbers;
  } cases[] = {
      {"tarvex.morvane.api.EntitySizeInfo", {2}},
      {"tarvex.morvane.api.EntityBackupStats", {3}},
      {"tarvex.morvane.api.AdditionalProtectionInfo", {2, 3}},
      {"tarvex.morvane.api.CommonBackupParamsProto", {13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto* d = Pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr);
    for (int n : c.numbers) {
      // Both checks are needed. The first shows that the schema sets the number aside, so that no
      // later field can take it, and the second that no field has it now.
      EXPECT_TRUE(d->IsReservedNumber(n)) << n;
      EXPECT_EQ(d->FindFieldByNumber(n), nullptr) << n;
    }
  }
  const std::string reserved_field("\x10\x07", 2);  // field 2, varint 7
  // EntitySizeInfo reserves 2, so the tag 0x10 (2 * 8 + 0) matches no field. The value 7 goes to
  // the unknown fields and comes out again as the same two bytes.
  EntitySizeInfo info;
  ASSERT_TRUE(info.ParseFromString(reserved_field));
  EXPECT_EQ(info.GetReflection()->GetUnknownFields(info).field_count(), 1);
  EXPECT_EQ(info.SerializeAsString(), reserved_field);
}

// The application blocks of the clone records, the environment parameters
// of a clone request and the result of the telemetry pipe's Velmor
// credential answers are oneofs: one member at most, the later one read
// wins, and the case names the member that is set.
TEST(ExternalApiTest, CloneOneofsHoldOneMember) {
  // first_bytes and second_bytes encode an empty message in the oneof's first and second member.
  // The tag aa 06 is 0x2a + 6 * 128 = 810 = 101 * 8 + 2, so field 101, and b2 06 is 818, field
  // 102. The closing 00 is the length of the empty message.
  struct {
    const char* message;
    const char* oneof;
    std::string first_bytes;
    std::string second_bytes;
  } cases[] = {
      {"tarvex.morvane.api.CloneSummaryInfoProto", "ExtendedInfo", std::string("\xaa\x06\x00", 3),
       std::string("\xb2\x06\x00", 3)},
      {"tarvex.morvane.api.OperationOnCloneSpecProto", "ExtendedInfo", std::string("\xaa\x06\x00", 3),
       std::string("\xb2\x06\x00", 3)},
      {"tarvex.morvane.api.OperationOnCloneStatusProto", "ExtendedInfo", std::string("\xaa\x06\x00", 3),
       std::string("\xb2\x06\x00", 3)},
      {"tarvex.morvane.api.CreateCloneArg.EnvironmentParams", "env_params_oneof", std::string("\x0a\x00", 2),
       std::string("\x12\x00", 2)},
      {"tarvex.lanthor.pipe.GetVelmorS3CredentialsResponse", "result", std::string("\x0a\x00", 2),
       std::string("\x12\x00", 2)},
      {"tarvex.lanthor.pipe.GetVelmorKmsCredentialsResponse", "result", std::string("\x0a\x00", 2),
       std::string("\x12\x00", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto* d = Pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr);
    const auto* oneof = d->FindOneofByName(c.oneof);
    ASSERT_NE(oneof, nullptr);
    // Guards field(0) and field(1) below, and makes a third member fail here until the table
    // covers it.
    ASSERT_EQ(oneof->field_count(), 2);
    const auto* first = oneof->field(0);
    const auto* second = oneof->field(1);
    // The type is known only by name, so the object comes from the generated prototype. New()
    // hands ownership to the caller, which the unique_ptr takes.
    std::unique_ptr<google::protobuf::Message> m(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
    const auto* r = m->GetReflection();
    EXPECT_EQ(r->GetOneofFieldDescriptor(*m, oneof), nullptr);
    EXPECT_EQ(m->SerializeAsString(), "");
    // Asking for the mutable member is enough to set it. It stays empty but counts as present, and
    // is written as a tag with length zero.
    r->MutableMessage(m.get(), first);
    EXPECT_EQ(r->GetOneofFieldDescriptor(*m, oneof), first);
    EXPECT_EQ(m->SerializeAsString(), c.first_bytes);
    // Selecting the second member clears the first, so a pointer obtained for the first must not
    // be used after this call.
    r->MutableMessage(m.get(), second);
    EXPECT_FALSE(r->HasField(*m, first));
    EXPECT_EQ(r->GetOneofFieldDescriptor(*m, oneof), second);
    EXPECT_EQ(m->SerializeAsString(), c.second_bytes);
    // The second member comes first in this input, so the winner is decided by position in the
    // bytes and not by field number.
    ASSERT_TRUE(m->ParseFromString(c.second_bytes + c.first_bytes));
    EXPECT_EQ(r->GetOneofFieldDescriptor(*m, oneof), first);
    EXPECT_FALSE(r->HasField(*m, second));
  }

  // The same rule through the generated accessors: the case starts as not set and follows each
  // mutable_ call.
  CloneSummaryInfoProto summary;
  EXPECT_EQ(summary.ExtendedInfo_case(), CloneSummaryInfoProto::EXTENDEDINFO_NOT_SET);
  summary.mutable_sql_info();
  EXPECT_EQ(summary.ExtendedInfo_case(), CloneSummaryInfoProto::kSqlInfo);
  summary.mutable_oracle_info();
  EXPECT_FALSE(summary.has_sql_info());
  EXPECT_EQ(summary.ExtendedInfo_case(), CloneSummaryInfoProto::kOracleInfo);
  CloneSummaryInfoProto merged;
  merged.mutable_sql_info();
  merged.MergeFrom(summary);  // a set member replaces the other member
  EXPECT_EQ(merged.ExtendedInfo_case(), CloneSummaryInfoProto::kOracleInfo);

  CreateCloneArg::EnvironmentParams params;
  params.mutable_sql_params();
  // Replaces the SQL parameters set just before. In the bytes below, 0a 02 is field 1 with two
  // bytes of content, and 30 01 inside it is field 6 set to true.
  params.mutable_oracle_params()->set_no_open_mode(true);
  EXPECT_FALSE(params.has_sql_params());
  EXPECT_EQ(params.env_params_oneof_case(), CreateCloneArg::EnvironmentParams::kOracleParams);
  EXPECT_EQ(params.SerializeAsString(), std::string("\x0a\x02\x30\x01", 4));
}

// Field numbers and presence of the clone records on the wire.
TEST(ExternalApiTest, CloneRecordsOnTheWire) {
  // The setters run in another order than the field numbers. The writer sorts them: name is field
  // 3 (1a), post_script field 9 (4a) and username field 10 (52). post_script is present but empty,
  // so it appears as 4a 00.
  CreateCloneArg create;
  create.set_username("u");
  create.mutable_post_script();
  create.set_name("n");
  // username (10) is declared fourth and written last.
  EXPECT_EQ(create.SerializeAsString(), std::string("\x1a\x01n\x4a\x00\x52\x01u", 8));
  // A parser accepts the fields in any order. After reading them backwards, the message is written
  // in ascending order again.
  CreateCloneArg reversed;
  ASSERT_TRUE(reversed.ParseFromString(std::string("\x52\x01u\x4a\x00\x1a\x01n", 8)));
  EXPECT_EQ(reversed.SerializeAsString(), create.SerializeAsString());

  CloneSummaryInfoProto summary;
  EXPECT_EQ(summary.SerializeAsString(), "");  // kUnknown is not written
  summary.set_status(PublicStatusProto::kCanceled);
  // 0x20 is field 4 as a varint, and 5 is the number of kCanceled.
  EXPECT_EQ(summary.SerializeAsString(), std::string("\x20\x05", 2));
  summary.clear_status();
  // Creating the record sets nothing inside it, so the true read below is a declared default and
  // not a stored value.
  summary.mutable_created_by_user();
  EXPECT_TRUE(summary.created_by_user().include_subtenant_objects());

  FetchClonesSummaryArg::Filters filters, unpacked;
  filters.add_status(PublicStatusProto::kScheduled);
  filters.add_status(PublicStatusProto::kFailed);
  // 0x1a is field 3 as a packed list of two bytes, 1 for kScheduled and 4 for kFailed. The input
  // below carries the same values unpacked, each behind its own tag 0x18.
  EXPECT_EQ(filters.SerializeAsString(), std::string("\x1a\x02\x01\x04", 4));
  ASSERT_TRUE(unpacked.ParseFromString(std::string("\x18\x01\x18\x04", 4)));
  EXPECT_EQ(unpacked.SerializeAsString(), filters.SerializeAsString());

  // An absent filters record and an empty one are different on the wire: nothing against 12 00,
  // field 2 with length zero. Code that reads the request can tell them apart through
  // has_filters().
  FetchClonesSummaryArg fetch, back;
  ASSERT_TRUE(back.ParseFromString(fetch.SerializeAsString()));
  EXPECT_FALSE(back.has_filters());
  fetch.mutable_filters();
  EXPECT_EQ(fetch.SerializeAsString(), std::string("\x12\x00", 2));
  ASSERT_TRUE(back.ParseFromString(fetch.SerializeAsString()));
  EXPECT_TRUE(back.has_filters());
}

// Generated private keys, claim tokens, pass phrases and temporary cloud and
// KMS credentials never show in the text form or a masked JSON form.
TEST(ExternalApiTest, SecretsAreMaskedInTextAndLogs) {
  struct {
    const char* message;
    const char* field;
  } cases[] = {
      {"tarvex.ca.api.GetCsrResult", "private_key"},
      {"tarvex.ca.api.NewCertResult", "private_key"},
      {"fqyx.v1.Certificate", "private_key"},
      {"fqyx.v1.Certificate", "passphrase"},
      {"fqyx.v1.CreateClaimTokenResp", "token"},
      {"fqyx.v1.ValidateTokenReq", "token"},
      {"fqyx.v1.FetchCorvathTokenResp", "token"},
      {"tarvex.lanthor.dravik.AwsTemporaryCredentialsResult", "aws_access_secret"},
      {"tarvex.lanthor.dravik.AwsTemporaryCredentialsResult", "aws_token"},
      {"tarvex.lanthor.dravik.AzureTemporaryObjectStoreCredentialsResult", "bearer_token"},
      {"tarvex.lanthor.dravik.AzureTemporaryKmsCredentialsResult", "bearer_token"},
  };
  for (const auto& c : cases) {
    const auto* d = Pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr) << c.message;
    const auto* f = d->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.message << "." << c.field;
    std::unique_ptr<google::protobuf::Message> m(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
    // The fields have to be singular string or bytes fields, because SetString aborts on other
    // kinds. The value is a marker that is easy to search for in the output.
    m->GetReflection()->SetString(m.get(), f, "s3cr3t");
    const std::string text = ::util::proto::CompactText(*m);
    // The whole text is compared, which also pins the mask at four stars for a value of six
    // characters, so the length does not show either.
    EXPECT_EQ(text, std::string(c.field) + ":\"****\" ") << c.message;
    // JSON masks only on request here, while the text form above did so without an option. The
    // check asks only that the value is absent, not what stands in its place.
    auto [json, err] = ::util::proto::MarshalJson(*m, {.mask_secrets = true});
    ASSERT_FALSE(err);
    EXPECT_EQ(json.find("s3cr3t"), std::string::npos) << c.message << " " << json;
  }
}

}  // namespace
}  // namespace tarvex::morvane::api
