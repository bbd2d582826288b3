// The record rules on the backup engine's base schemas: defaults through
// absent records, the enum reading errors, keys in another case, empty bytes,
// extension-only records, unknown fields, string escapes, and the entity,
// connector and agent schemas' maps held as lists of entries.
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "morvane/agents/base/agent.pb.h"
#include "morvane/api/common/additional_entity_info.pb.h"
#include "morvane/api/common/stats.pb.h"
#include "morvane/api/permissions_external.pb.h"
#include "morvane/base/credentials.pb.h"
#include "morvane/base/disk.pb.h"
#include "morvane/base/entity.pb.h"
#include "morvane/base/morvane.pb.h"
#include "morvane/base/nosql.pb.h"
#include "morvane/base/sfdc.pb.h"
#include "morvane/base/entities/ad.pb.h"
#include "morvane/base/entities/netapp.pb.h"
#include "morvane/base/error.pb.h"
#include "morvane/base/permissions.pb.h"
#include "morvane/base/san.pb.h"
#include "morvane/base/v2/internal_entity.pb.h"
#include "nerix/base/event.pb.h"
#include "open_util/proto/deferred/deferred_descriptors.h"
#include "util/proto/json.h"
#include "util/proto/registry.h"
#include "util/proto/text.h"
#include "util/proto/wire.h"

namespace tarvex::morvane {
namespace {

using ::util::proto::CompactText;
using ::util::proto::Marshal;
using ::util::proto::MarshalJson;
using ::util::proto::Unmarshal;
using ::util::proto::UnmarshalJson;

// The expected values are declared schema defaults. A record with nothing set reads -1 or 1 here
// where a lost default would read 0, so this guards code that relies on those values without
// checking presence.
TEST(BackupEngineSchemas, DefaultsReadThroughAbsentRecords) {
  const DiskAreaListProto* none = nullptr;
  // With a null pointer the getter runs on the shared default instance, so nothing is dereferenced
  // through null and the caller still gets the declared default of -1.
  auto get = [&](auto f) { return none ? f(*none) : f(DiskAreaListProto::default_instance()); };
  EXPECT_EQ(get([](const DiskAreaListProto& d) { return d.max_disk_area_size(); }), -1);
  EXPECT_EQ(ad::ADDomain().domain_mode(), -1);                // kUnknownDomain, the first declared
  EXPECT_EQ(entity::InternalEntityProto().environment(), 1);  // kVMware
  EXPECT_EQ(api::common::AdditionalEntityInfo().env(), 1);
  EXPECT_EQ(ErrorProto().type(), ErrorProto::kNoError);
  // A readable default is not a present field. type() gives kNoError above, yet the record has no
  // member set and its JSON is an empty object.
  EXPECT_EQ(MarshalJson(ErrorProto()).first, "{}");
}

// A field set to its default is set: written in every form.
TEST(BackupEngineSchemas, AFieldSetToItsDefaultIsWrittenEverywhere) {
  DiskAreaListProto d;
  d.set_max_disk_area_size(-1);
  EXPECT_EQ(MarshalJson(d).first, R"({"maxDiskAreaSize":-1})");
  EXPECT_EQ(CompactText(d), "max_disk_area_size:-1 ");
  // 0x20 is field 4 with the varint wire type (4 * 8 + 0). A negative int32 is sign-extended to 64
  // bits before it is encoded, so -1 takes ten bytes: nine 0xff and a final 0x01.
  EXPECT_EQ(Marshal(d).first, std::string("\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
}

// Separates the two ways an enum can be odd in JSON. An unknown name, a number beyond 32 bits or a
// value of the wrong kind is an error, while a number that fits but has no name is accepted and
// kept.
TEST(BackupEngineSchemas, ErrorKindReadingErrorsAndUnnamedNumbers) {
  struct {
    const char* json;
    const char* err;
  } cases[] = {
      {R"({"type":"kNope"})", R"(unrecognized enum ErrorProto_Type value "kNope")"},
      {R"({"type":3000000000})", "cannot unmarshal `3000000000` into enum ErrorProto_Type"},
      {R"({"type":true})", "cannot unmarshal `true` into enum ErrorProto_Type"},
  };
  for (const auto& c : cases) {
    ErrorProto e;
    // The field starts as kRetry so that the check after the failed read can tell an untouched
    // field from one reset to its default of kNoError.
    e.set_type(ErrorProto::kRetry);
    EXPECT_EQ(UnmarshalJson(c.json, &e).Message(), c.err) << c.json;
    EXPECT_EQ(e.type(), ErrorProto::kRetry) << c.json;
  }
  ErrorProto e;
  // The returned error tests true on failure, so ASSERT_FALSE means the read succeeded. One object
  // covers three rules: 999 fits in 32 bits and is kept, ERRORMSG matches error_msg whatever its
  // case, and the undeclared key "nothing" is skipped.
  ASSERT_FALSE(UnmarshalJson(R"({"type":999,"ERRORMSG":"m","nothing":1})", &e));
  EXPECT_EQ(e.type(), 999);
  EXPECT_EQ(e.error_msg(), "m");
  // With no name to print, the text form falls back to the number. The JSON below writes numbers
  // as well, and uses errorMsg rather than the spelling that was read.
  EXPECT_EQ(CompactText(e), R"(type:999 error_msg:"m" )");
  EXPECT_EQ(MarshalJson(e).first, R"({"type":999,"errorMsg":"m"})");
  ErrorProto back;
  ASSERT_FALSE(Unmarshal(Marshal(e).first, &back));
  EXPECT_EQ(back.type(), 999);
}

// Both tellings of the error kinds: declared in this order, with these
// numbers (30 after 18; 89, 123, 124, 126 and 127 unnamed).
TEST(BackupEngineSchemas, ErrorKindsMatchTheSecondTelling) {
  // The list is in declaration order, not number order, because the loop below compares by
  // position. Index 19 holds number 30, and index 20 holds number 19. Numbers 0 to 128 less the
  // five unnamed ones make 124 entries, so a new error kind must be inserted here at its declared
  // place.
  const std::vector<std::pair<const char*, int>> kSecond = {
      {"kNoError", 0}, {"kTransportError", 1}, {"kTimeout", 2}, {"kStale", 3}, {"kExists", 4},
      {"kNonExistent", 5}, {"kRetry", 6}, {"kNotMaster", 7}, {"kInvalidLogin", 8}, {"kInvalidRequest", 9},
      {"kUnsupported", 10}, {"kVSphereError", 11}, {"kVixError", 12}, {"kOstrelError", 13}, {"kRejected", 14},
      {"kDuplicate", 15}, {"kVMHostMismatch", 16}, {"kGuestOperationsError", 17}, {"kAgentError", 18},
      {"kAgentErrorNotRetryable", 30}, {"kDatabaseBackupMismatch", 19}, {"kVolumeUtilError", 20},
      {"kCopyUtilError", 21}, {"kSqlRestoreError", 22}, {"kGrpcError", 23}, {"kCalvexError", 24},
      {"kDisabled", 25}, {"kScriptError", 26}, {"kMethodError", 27}, {"kUnknownError", 28}, {"kCancelled", 29},
      {"kIneligible", 31}, {"kPureError", 32}, {"kCloudError", 33}, {"kPellixError", 34}, {"kNetappError", 35},
      {"kDirectoryWalkerError", 36}, {"kWendleError", 37}, {"kAcropolisError", 38}, {"kFsError", 39},
      {"kVixTimeoutError", 40}, {"kIsilonError", 41}, {"kKvmError", 42}, {"kSchedulingError", 43},
      {"kAccessError", 44}, {"kInvalid", 45}, {"kNotLeader", 46}, {"kPending", 47}, {"kParseError", 48},
      {"kServiceUnavailable", 49}, {"kOracleRestoreError", 50}, {"kFlashbladeError", 51},
      {"kDbRestoreError", 52}, {"kCloudResourceLimitExceeded", 53}, {"kVCDError", 54}, {"kOutlookEwsError", 55},
      {"kHyperFlexError", 56}, {"kCloudProxyDiskError", 57}, {"kCloudProxyLaunchError", 58},
      {"kCloudResourceUnsupported", 59}, {"kSQLLogChainHoleFound", 60}, {"kSQLEntityLockingConflict", 61},
      {"kIncompleteHardlinkGroup", 62}, {"kCloudNetworkConnectionError", 63}, {"kTrevanError", 64},
      {"kWarning", 65}, {"kADRestoreError", 66}, {"kMSGraphError", 67}, {"kGPFSError", 68},
      {"kNotImplemented", 69}, {"kCimError", 70}, {"kKubernetesError", 71}, {"kIoFilterError", 72},
      {"kTagsError", 73}, {"kNotSynchronized", 74}, {"kNimbleError", 75}, {"kSANError", 76},
      {"kElastifileError", 77}, {"kOutOfSpace", 78}, {"kSQLMissingDifferentialBase", 79}, {"kUnauthorized", 80},
      {"kNerixError", 81}, {"kExchangeError", 82}, {"kCustomAttributesError", 83}, {"kMissingBackupsetRows", 84},
      {"kBelquaError", 85}, {"kInvalidEndTime", 86}, {"kInternalError", 87}, {"kSQLMissingFCIInstances", 88},
      {"kVolumeAttachmentFailed", 90}, {"kCloudResourceNotAvailable", 91}, {"kEncryptionKeyNotFound", 92},
      {"kEOF", 93}, {"kAutodiscoverError", 94}, {"kSourceEntityNotPresent", 95}, {"kSQLAAGRelationshipError", 96},
      {"kNoDbsDiscovered", 97}, {"kSharepointError", 98}, {"kGrevikFleetError", 99}, {"kZuziVovedoError", 100},
      {"kAlreadyTerminated", 101}, {"kVyxRestoreError", 102}, {"kVyxBackupError", 103}, {"kMDSError", 104},
      {"kMissingProvider", 105}, {"kMountFailure", 106}, {"kSFDCBackupError", 107}, {"kSSLCertificateError", 108},
      {"kSSLHandshakeError", 109}, {"kHostResolutionError", 110}, {"kSfdcError", 111},
      {"kLogFileNonExistent", 112}, {"kVMListPaginationError", 113}, {"kFullRecoveryInProgress", 114},
      {"kEmptyFile", 115}, {"kSkipped", 116}, {"kMSGraphEmptyResponseError", 117}, {"kViewBoxNotFound", 118},
      {"kSfdcCycleDetected", 119}, {"kGCPSubnetIPExhausted", 120}, {"kSfdcAwsError", 121},
      {"kResponseMalformed", 122}, {"kInvalidApiResponse", 125}, {"kOracleRestoreV2NotSupported", 128},
  };
  // The registry knows a nested enum by its outer message and its own name joined with an
  // underscore, under the full package name.
  const auto* d = ::util::proto::Enums().Find("tarvex.morvane.ErrorProto_Type");
  ASSERT_NE(d, nullptr);
  // This has to stop the test on a mismatch, since the loop runs to the descriptor's count and
  // would index past the end of kSecond if the enum were longer.
  ASSERT_EQ(d->value_count(), static_cast<int>(kSecond.size()));
  for (int i = 0; i < d->value_count(); ++i) {
    // value(i) goes by position in the declaration, so swapping two kinds in the schema fails here
    // even when both keep their numbers.
    EXPECT_EQ(d->value(i)->name(), kSecond[i].first) << i;
    EXPECT_EQ(d->value(i)->number(), kSecond[i].second) << i;
  }
}

TEST(BackupEngineSchemas, EmptyBytesExtensionsUnknownFieldsAndEscapes) {
  // A set empty bytes field: no JSON member, an empty quoted text, a zero-length field.
  SSLVerification s;
  s.set_server_sha256_key("");
  EXPECT_EQ(MarshalJson(s).first, "{}");
  EXPECT_EQ(CompactText(s), R"(server_sha256_key:"" )");
  // 0x1a is field 3, length-delimited (3 * 8 + 2), followed by length zero. The explicit size of 2
  // is needed because a plain C string would end at the zero byte.
  EXPECT_EQ(Marshal(s).first, std::string("\x1a\x00", 2));

  // Only an extension: {} in JSON, the full name in the text form.
  DiskProto disk;
  // Asking for the mutable extension creates it inside the disk record, so the disk has content
  // although none of its own fields is set.
  disk.MutableExtension(san::SanLogicalUnit::san_logical_unit)->set_name("lun0");
  EXPECT_EQ(MarshalJson(disk).first, "{}");
  EXPECT_EQ(CompactText(disk), R"([tarvex.morvane.san.SanLogicalUnit.san_logical_unit]:<name:"lun0" > )");

  // Unknown fields: in the text form and back on the wire, never in JSON.
  ErrorProto e;
  e.set_error_msg("a\n\xc3");
  // 0x38 0x07 is field 7, varint, value 7. It goes after the known field because unknown fields
  // are written back last, and only then can the final comparison with the input bytes hold.
  std::string bytes = Marshal(e).first + std::string("\x38\x07", 2);
  ErrorProto back;
  ASSERT_FALSE(Unmarshal(bytes, &back));
  EXPECT_EQ(CompactText(back), R"(error_msg:"a\n\303" 7:7 )");
  EXPECT_EQ(MarshalJson(back).first, R"({"errorMsg":"a\n\ufffd"})");
  EXPECT_EQ(Marshal(back).first, bytes);

  // The internal entity has two extension ranges: 100 and 101 up are extensions, 5 to 99 unknown.
  entity::InternalEntityProto ie;
  // The tags decode as 0xa0 0x06 = 800 = 100 * 8, 0xa8 0x06 = 808 = 101 * 8 and 0x28 = 5 * 8, so
  // fields 100, 101 and 5 carry the values 1, 2 and 3. All three end up in the unknown set.
  ASSERT_FALSE(Unmarshal(std::string("\xa0\x06\x01\xa8\x06\x02\x28\x03", 8), &ie));
  EXPECT_EQ(ie.GetReflection()->GetUnknownFields(ie).field_count(), 3);  // no extension registered yet
}

// The entity record: declaration order for JSON and text, number order on
// the wire, a size list that keeps duplicates, the v1 record as an extension.
TEST(BackupEngineSchemas, EntityRecordOrderSizeListAndExtension) {
  EXPECT_EQ(EntityProto().type(), 1);  // kVMware, although no member is set
  EntityProto e;
  e.set_id(7);
  // Calling the mutable accessor is enough to mark a sub-record present, even if it stays empty.
  // The setters run in a different order from the output to show that call order has no effect.
  e.mutable_vyx_entity();
  e.mutable_sfdc_entity();
  e.set_connector_group_id(9);
  EXPECT_EQ(CompactText(e), "vyx_entity:<> id:7 connector_group_id:9 sfdc_entity:<> ");
  EXPECT_EQ(MarshalJson(e).first, R"({"vyxEntity":{},"id":7,"connectorGroupId":9,"sfdcEntity":{}})");
  // The tags are field 6 (id), fields 39 and 41 (the two empty records, each with length zero) and
  // field 44 (the group id). So id leads here although vyx_entity is declared before it, and
  // sfdc_entity precedes connector_group_id.
  EXPECT_EQ(Marshal(e).first, std::string("\x30\x07\xba\x02\x00\xca\x02\x00\xe0\x02\x09", 11));

  EntityProto keys;
  keys.mutable_o365_entity();
  keys.mutable_generic_nas_entity();
  // A repeated field without entries is left out of the JSON, so one empty entry is added to make
  // its key appear.
  keys.add_additional_entity_info_vec();
  const std::string json = MarshalJson(keys).first;
  for (const char* key : {"\"o365Entity\"", "\"genericNasEntity\"", "\"additionalEntityInfoVec\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  }

  // Nothing ties the type to the member that is set; duplicate keys stay.
  EntityProto sizes;
  sizes.set_type(3);
  sizes.mutable_vmware_entity();
  // Two entries share key 1 and differ only in size, 10 and 20. A real map would keep just one of
  // them.
  for (int64_t bytes : {10, 20}) {
    auto* entry = sizes.add_size_info();
    entry->set_key(1);
    entry->mutable_value()->set_source_data_size_bytes(bytes);
  }
  const std::string sizes_json = MarshalJson(sizes).first;
  // The search covers both entries as one piece of text, which pins their order and that nothing
  // stands between them, while leaving the rest of the record free to change.
  EXPECT_NE(sizes_json.find(R"("sizeInfo":[{"key":1,"value":{"sourceDataSizeBytes":10}},)"
                            R"({"key":1,"value":{"sourceDataSizeBytes":20}}])"),
            std::string::npos)
      << sizes_json;
  EntityProto back;
  ASSERT_FALSE(UnmarshalJson(sizes_json, &back));
  EXPECT_EQ(back.type(), 3);
  EXPECT_TRUE(back.has_vmware_entity());
  ASSERT_EQ(back.size_info_size(), 2);
  // The second entry still reads 20 after the round trip, so the reader appended it instead of
  // merging it into the first entry with the same key.
  EXPECT_EQ(back.size_info(1).value().source_data_size_bytes(), 20);

  entity::InternalEntityProto internal;
  // The older entity travels inside the internal one as an extension. It is therefore visible in
  // the text form under its full name but absent from JSON, so an entity carried this way does not
  // survive a trip through JSON.
  internal.MutableExtension(EntityProto::v1_entity_proto)->set_id(5);
  EXPECT_EQ(CompactText(internal), "[tarvex.morvane.EntityProto.v1_entity_proto]:<id:5 > ");
  EXPECT_EQ(MarshalJson(internal).first, "{}");
}

// The host agent's record: defaults that are not the first declared value,
// and the endpoint keys with a capital after the digit.
TEST(BackupEngineSchemas, HostAgentDefaultsAndEndpointKeys) {
  agents::AgentInfoProto a;
  EXPECT_EQ(a.agent_type(), agents::AgentInfoProto::kLegacy);
  EXPECT_EQ(a.linux_agent_pkg_type(), agents::AgentInfoProto::kScript);
  EXPECT_EQ(a.allow_multiple_tarvex_clusters(), agents::AgentInfoProto::kUnset);
  EXPECT_EQ(agents::AgentInfoProto::InstalledSubcomponent().subcomponent(),
            agents::AgentInfoProto::InstalledSubcomponent::kWindowsVolumeCBT);

  agents::ClusterNetworkingInfo::Endpoint e;
  e.set_ipv4addr("10.0.0.1");
  e.set_ipv6addr("::1");
  e.set_subnet_ip4addr("10.0.0.0");
  // The accessors are all lower case after the digit, but the keys have a capital there, so the
  // key cannot be worked out from the accessor name.
  const char* kJson = R"({"ipv4Addr":"10.0.0.1","ipv6Addr":"::1","subnetIp4Addr":"10.0.0.0"})";
  EXPECT_EQ(MarshalJson(e).first, kJson);
  agents::ClusterNetworkingInfo::Endpoint back;
  // Key matching ignores case, as the ERRORMSG key in the error test shows. This read would
  // therefore also accept another spelling, and it is the write above that fixes the exact keys.
  ASSERT_FALSE(UnmarshalJson(kJson, &back));
  EXPECT_EQ(back.subnet_ip4addr(), "10.0.0.0");
}

// The restore object and its per-source parameters in the JSON form the v1
// records carry.
TEST(BackupEngineSchemas, RestoreMessagesInJson) {
  RestoreObject o;
  EXPECT_EQ(MarshalJson(o).first, "{}");
  // Unset does not read the same for all fields: the job id and hydration time give -1, the
  // point-in-time restore time gives 0. Setting the job id to -1 below changes only its presence,
  // which is enough to make it appear in JSON.
  EXPECT_EQ(o.job_id(), -1);
  EXPECT_EQ(o.hydration_time_usecs(), -1);
  EXPECT_EQ(o.point_in_time_restore_time_usecs(), 0);
  o.set_job_id(-1);
  EXPECT_EQ(MarshalJson(o).first, R"({"jobId":-1})");

  SfdcRestoreObjectParams sfdc;
  // The reader takes the enum by name but the writer gives the number back, so JSON text holding a
  // name is not reproduced as it was read.
  ASSERT_FALSE(UnmarshalJson(R"({"sfdcRestoreType":"kRestoreOrg"})", &sfdc));
  EXPECT_EQ(sfdc.sfdc_restore_type(), 4);
  EXPECT_EQ(MarshalJson(sfdc).first, R"({"sfdcRestoreType":4})");
  // The same record is reused, so the 9 replaces the 4 left by the previous read.
  ASSERT_FALSE(UnmarshalJson(R"({"sfdcRestoreType":9})", &sfdc));
  EXPECT_EQ(sfdc.sfdc_restore_type(), 9);
  // An unset sub-record is read through its default instance, so the chain works on an empty
  // object and reaches the default declared inside the sub-record.
  EXPECT_EQ(SfdcRestoreObject().restore_params().mutation_type(), 4);  // kAll

  // Only the Exchange restore type is written by name.
  RestoreExchangeParams ex;
  EXPECT_EQ(MarshalJson(ex).first, "{}");
  EXPECT_EQ(ex.type(), 0);
  ex.set_type(2);
  EXPECT_EQ(MarshalJson(ex).first, R"({"type":"kDatabase"})");
  // The setter takes a plain integer and accepts 5 without complaint. The failure appears when
  // JSON is written, because this type must be written by name and 5 has none. The error is the
  // second half of the returned pair.
  ex.set_type(5);
  EXPECT_EQ(MarshalJson(ex).second.Message(), "Unknown ExchangeRestoreType_Type Type 5");

  RestoreAcropolisVMParam::NetworkConfigInfo net;
  EXPECT_EQ(UnmarshalJson(R"({"networkStateChange":"kKeep"})", &net).Message(),
            R"(unrecognized enum RestoreAcropolisVMParam_NetworkConfigInfo_NetworkStateChange value "kKeep")");
  // An unlisted number is accepted where an unlisted name was just refused, because only names
  // have to be looked up.
  ASSERT_FALSE(UnmarshalJson(R"({"networkStateChange":7})", &net));
  EXPECT_EQ(net.network_state_change(), 7);

  // Used both as input and as expected output, so it must stay in the writer's exact form: no
  // spaces, and key before value in each entry.
  const char* kProps =
      R"({"objectRestorePropertiesMap":[{"key":"k","value":"1"},{"key":"k","value":"2"}]})";
  NoSqlRestoreObject nosql;
  ASSERT_FALSE(UnmarshalJson(kProps, &nosql));
  ASSERT_EQ(nosql.object_restore_properties_map_size(), 2);
  EXPECT_EQ(MarshalJson(nosql).first, kProps);
}

// The eventing data event keeps numbers 100 to 199 as extensions.
TEST(BackupEngineSchemas, DataEventExtensionRange) {
  const auto* d = nerix::DataEvent::descriptor();
  ASSERT_EQ(d->extension_range_count(), 1);
  EXPECT_EQ(d->extension_range(0)->start, 100);
  // The end of an extension range is exclusive, so 200 means that 199 is the last number in it.
  EXPECT_EQ(d->extension_range(0)->end, 200);
  api::common::SizeInfo size;
  ASSERT_FALSE(UnmarshalJson(R"({"computationMethod":7})", &size));
  EXPECT_EQ(CompactText(size), "computation_method:7 ");
}

// A user attribute's value in the master's records keeps every member that
// is set, in every form; the external API's value holds one alternative.
TEST(BackupEngineSchemas, UserAttributeValueKeepsEveryMember) {
  UserInformation u;
  auto* pair = u.add_kindel_attribute_vec();
  pair->set_key("tier");
  pair->mutable_value()->set_type(0);
  // In this schema both values are ordinary fields, so setting the string does not clear the
  // integer.
  pair->mutable_value()->mutable_data()->set_int64_value(5);
  pair->mutable_value()->mutable_data()->set_string_value("x");
  const char* kJson = R"({"kindelAttributeVec":[{"key":"tier","value":{"type":0,"data":{"int64Value":5,"stringValue":"x"}}}]})";
  EXPECT_EQ(MarshalJson(u).first, kJson);
  EXPECT_EQ(CompactText(u), R"(kindel_attribute_vec:<key:"tier" value:<type:kInt64 data:<int64_value:5 string_value:"x" > > > )");

  UserInformation from_wire;
  ASSERT_FALSE(Unmarshal(Marshal(u).first, &from_wire));
  UserInformation from_json;
  ASSERT_FALSE(UnmarshalJson(kJson, &from_json));
  // The copies from the wire and from JSON go through the same checks, so neither form may drop a
  // member the other keeps.
  for (const UserInformation* back : {&from_wire, &from_json}) {
    ASSERT_EQ(back->kindel_attribute_vec_size(), 1);
    const auto& data = back->kindel_attribute_vec(0).value().data();
    EXPECT_EQ(data.int64_value(), 5);
    EXPECT_EQ(data.string_value(), "x");
  }

  api::UserInformationProto api_user;
  // The master's bytes parse as the API record because the field numbers agree. There the members
  // form a oneof, where the last one on the wire wins: the string follows the integer and clears
  // it, so the integer reads 0.
  ASSERT_FALSE(Unmarshal(Marshal(u).first, &api_user));
  const auto& one = api_user.kindel_attribute_vec(0).value().data();
  EXPECT_EQ(one.oneof_data_case(), stats::Value::Data::kStringValue);
  EXPECT_EQ(one.int64_value(), 0);
}

// The entity, connector and agent schemas hold a map as a list of key and
// value entries: two entries with one key both stay, in the order read, and
// both are written back; JSON writes the list as an array of entry objects.
std::string Camel(const std::string& snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    out.push_back(up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    up = false;
  }
  return out;
}

TEST(BackupEngineSchemas, MapsOfEntityConnectorAndAgentSchemasAreListsOfEntries) {
  tarvex::proto::AddAllLinkedDescriptors();  // looked up by file name
  const char* const kFiles[] = {
      "morvane/agents/base/agent.proto",        "morvane/agents/windows/base/vss.proto",
      "morvane/base/entities/netapp.proto",     "morvane/base/entities/vmware.proto",
      "morvane/connectors/file/file.proto",     "morvane/connectors/ms_graph/graph.proto",
      "morvane/connectors/vmware/vmware.proto", "morvane/connectors/vmware/vmware_setup_restore_disks.proto",
  };
  int lists = 0;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr);
    std::vector<const google::protobuf::Descriptor*> todo;
    // The vector serves as a stack: top-level messages go in first, and each one popped adds its
    // nested types. The visiting order is arbitrary, which is fine because the loop only checks
    // and counts.
    for (int i = 0; i < file->message_type_count(); ++i) todo.push_back(file->message_type(i));
    while (!todo.empty()) {
      const auto* d = todo.back();
      todo.pop_back();
      for (int i = 0; i < d->nested_type_count(); ++i) todo.push_back(d->nested_type(i));
      for (int i = 0; i < d->field_count(); ++i) {
        const auto* f = d->field(i);
        EXPECT_FALSE(f->is_map()) << f->full_name();
        // A list counts as a map when it is a repeated message field whose type is nested directly
        // in the same message and is named after the field plus Entry. message_type() is null for
        // scalar fields, so it is tested before use.
        if (f->is_repeated() && f->message_type() && f->message_type()->containing_type() == d &&
            f->message_type()->name() == Camel(f->name()) + "Entry") {
          ++lists;
        }
      }
    }
  }
  // The total covers all eight files, so adding or removing such a list in any of them means
  // changing this number.
  EXPECT_EQ(lists, 44);  // every map of these files

  netapp::VolumeInfo volume;
  // 0x82 0x01 is field 16, length-delimited (130 = 16 * 8 + 2), with 6 bytes inside: key "q" and a
  // one-letter value. The literals are split before a and b because both are hex digits and would
  // otherwise be read as part of the \x01 escape.
  const std::string two =
      std::string("\x82\x01\x06\x0a\x01q\x12\x01" "a", 9) + std::string("\x82\x01\x06\x0a\x01q\x12\x01" "b", 9);
  // The partial parse and serialize calls skip the check for required fields, so the record can
  // hold nothing but the two entries.
  ASSERT_TRUE(volume.ParsePartialFromString(two));
  ASSERT_EQ(volume.qtree_info_map_size(), 2);
  EXPECT_EQ(volume.qtree_info_map(0).value(), "a");
  EXPECT_EQ(volume.qtree_info_map(1).value(), "b");
  EXPECT_EQ(volume.SerializePartialAsString(), two);
  EXPECT_EQ(MarshalJson(volume).first,
            R"({"qtreeInfoMap":[{"key":"q","value":"a"},{"key":"q","value":"b"}]})");
  netapp::VolumeInfo back;
  ASSERT_FALSE(UnmarshalJson(MarshalJson(volume).first, &back));
  EXPECT_EQ(back.SerializePartialAsString(), two);
}

}  // namespace
}  // namespace tarvex::morvane
