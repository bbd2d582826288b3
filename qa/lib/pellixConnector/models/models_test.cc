// The node-management models: JSON form (every zero left out but
// rindleInternal), reading, and Validate walking nested models only.
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "qa/lib/pellixConnector/models/models.rec.h"
#include "util/record/json.h"
#include "util/record/testing/sweep.h"
#include "util/record/validate.h"

namespace qa::lib::pellixConnector::models {
namespace {

TEST(NodeModels, Writing) {
  ClusterConfigProtoViewBox v;
  EXPECT_EQ(record::ToJsonString(v), "{}");
  // Explicit zeros change nothing in the output except for rindleInternal, which tells unset from
  // false: unset is left out above, false is written here.
  v.RindleInternal = false;
  v.BrickSize = 0;
  v.Name = "";
  v.AuditLogInternal = false;
  EXPECT_EQ(record::ToJsonString(v), R"({"rindleInternal":false})");
  v.CalvexInternal = true;
  // Bytes are written as base64: ff 00 61 becomes "/wBh". The list set to empty on the next line
  // is left out, and the keys follow the record's own order, not the order of these assignments.
  v.KmsUID = {0xff, 0x00, 'a'};
  v.OpclockVec = record::Slice<record::Ptr<OpClock>>::Empty();
  EXPECT_EQ(record::ToJsonString(v), R"({"kmsUid":"/wBh","calvexInternal":true,"rindleInternal":false})");

  ClusterConfigProtoSmbGUID g;
  // The largest 64-bit values are written as plain JSON numbers and must come back exactly. A
  // detour through double would round 18446744073709551615 up to 2^64.
  g.Data4 = std::numeric_limits<uint64_t>::max();
  ClusterConfigProtoViewBox big;
  big.ID = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(record::ToJsonString(g), R"({"data4":18446744073709551615})");
  EXPECT_EQ(record::ToJsonString(big), R"({"id":9223372036854775807})");
  ClusterConfigProtoSmbGUID g2;
  ClusterConfigProtoViewBox big2;
  ASSERT_TRUE(record::FromJson(record::ToJsonString(g), &g2));
  ASSERT_TRUE(record::FromJson(record::ToJsonString(big), &big2));
  EXPECT_EQ(g2.Data4, g.Data4);
  EXPECT_EQ(big2.ID, big.ID);
}

// Keys match regardless of case, so "ID" fills id; unknown keys are skipped, and null leaves a
// member unset. A number given as text, an object in place of a list and malformed base64 are
// refused. So are values one past the range: 2147483648 for a 32-bit member and
// 9223372036854775808 for a signed 64-bit one.
TEST(NodeModels, Reading) {
  struct Case {
    const char* json;
    bool ok;
    const char* back;
  };
  std::vector<Case> cases = {
      {R"({"ID":7,"Name":"vb","unknown":[1,2],"rindleInternal":null})", true, R"({"id":7,"name":"vb"})"},
      {R"({"rindleInternal":false,"s3BucketsAllowed":false})", true, R"({"rindleInternal":false})"},
      {R"({"opclockVec":[null,{}]})", true, R"({"opclockVec":[null,{}]})"},
      {R"({"brickSize":"4"})", false, nullptr},
      {R"({"brickSize":2147483648})", false, nullptr},
      {R"({"id":9223372036854775808})", false, nullptr},
      {R"({"opclockVec":{}})", false, nullptr},
      {R"({"kmsUid":"not base64!"})", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ClusterConfigProtoViewBox v;
    std::string err;
    bool ok = record::FromJson(c.json, &v, &err);
    EXPECT_EQ(ok, c.ok) << err;
    // The guard is needed because refused cases have a null back text.
    if (ok) { EXPECT_EQ(record::ToJsonString(v), c.back); }
  }
  ClusterConfigProtoSmbGUID g;
  // Probes both ends of the unsigned 64-bit range: one below zero and one above the maximum.
  EXPECT_FALSE(record::FromJson(R"({"data4":-1})", &g));
  EXPECT_FALSE(record::FromJson(R"({"data4":18446744073709551616})", &g));
}

// Masking is chosen per write and is not a state of the record: the same view box shows its key in
// the plain form and hides it in the masked one. The user name has to survive, so masking must
// work on single members.
TEST(NodeModels, SecretsMasked) {
  ClusterBringupReq r;
  r.IpmiPassword = "hunter2";
  r.IpmiUsername = "admin";
  std::string masked = record::ToJsonString(r, {.mask_secrets = true});
  EXPECT_EQ(masked.find("hunter2"), std::string::npos) << masked;
  EXPECT_NE(masked.find("admin"), std::string::npos);
  ClusterConfigProtoViewBox v;
  v.EncryptedDataEncryptionKey = {'k', 'e', 'y'};
  v.Name = "vb";
  EXPECT_EQ(record::ToJsonString(v), R"({"encryptedDataEncryptionKey":"a2V5","name":"vb"})");
  masked = record::ToJsonString(v, {.mask_secrets = true});
  // Byte members are written in base64, so the search has to be for the encoded text; the raw
  // bytes would not appear even without masking.
  EXPECT_EQ(masked.find("a2V5"), std::string::npos) << masked;
}

// Members of the same name differ in type. Location is bytes in the disk and node records and text
// in the system disk, so "r1" is written as "cjE=" for the first two and as "r1" for the third.
// Copying one to another needs a conversion.
TEST(NodeModels, LayoutLocationsAndIds) {
  ClusterConfigProtoDisk disk;
  disk.Location = {'r', '1'};
  ClusterConfigProtoNodeSystemDisk system;
  system.Location = "r1";
  ClusterConfigProtoNode node;
  node.Location = {'r', '1'};
  EXPECT_EQ(record::ToJsonString(disk), R"({"location":"cjE="})");
  EXPECT_EQ(record::ToJsonString(system), R"({"location":"r1"})");
  EXPECT_EQ(record::ToJsonString(node), R"({"location":"cjE="})");
  ClusterConfigProtoVlan vlan;
  // The id is a signed 32-bit member: 2147483648 is refused, and 2147483647 just fits.
  EXPECT_FALSE(record::FromJson(R"({"id":2147483648})", &vlan));
  ASSERT_TRUE(record::FromJson(R"({"id":2147483647})", &vlan));
  EXPECT_EQ(vlan.ID, 2147483647);
  // Absent nested models pass.
  EXPECT_FALSE(record::Validate(node));
}

TEST(NodeModels, ValidateWalksNestedOnly) {
  ClusterConfigProto c;
  record::testing::Fill(*record::TypeOf<ClusterConfigProto>(), &c, 4);
  EXPECT_FALSE(record::Validate(c));
  ClusterListGflagsResp r;
  // Null and present elements are mixed at two levels, so the walk has to step over null pointers
  // before it descends. The empty name is accepted as well.
  ASSERT_TRUE(record::FromJson(R"({"servicesGflags":[null,{"gflags":[null,{"name":""}]}]})", &r));
  EXPECT_FALSE(record::Validate(r));
}

// Reads 'json' into T, validates it and writes it back: "ok" or the failure.
template <class T>
std::string ReadValidateWrite(const char* json) {
  T v;
  std::string err;
  // Each failure begins with its stage, so a case can tell a refused read from a failed
  // validation.
  if (!record::FromJson(json, &v, &err)) return "read: " + err;
  if (auto e = record::Validate(v)) return "validate: " + e->Text();
  return record::ToJsonString(v);
}

// Each row names an instantiation of ReadValidateWrite, which lets one table cover several record
// types through a plain function pointer. A null out means the input must come back unchanged,
// which also fixes key spelling and the null list elements.
TEST(NodeModels, ClusterConfigForms) {
  struct Case {
    const char* what;
    std::string (*run)(const char*);
    const char* in;
    const char* out;  // nullptr: written back as read
  } cases[] = {
      {"empty configuration", ReadValidateWrite<ClusterConfigProto>, "{}", nullptr},
      {"absent list elements are skipped", ReadValidateWrite<ClusterConfigProto>,
       R"({"diskVec":[null],"nodeVec":[null,{}],"vaultVec":[null]})", nullptr},
      {"the underscored segment size key", ReadValidateWrite<ClusterConfigProtoFrimbleProperties>,
       R"({"idealSegmentSize_MB":64})", nullptr},
      {"the camel-case segment size key matches no member", ReadValidateWrite<ClusterConfigProtoFrimbleProperties>,
       R"({"idealSegmentSizeMb":64})", "{}"},
      {"schemeVec is one number", ReadValidateWrite<ClusterConfigProtoProxyServerConfig>, R"({"schemeVec":2})",
       nullptr},
      {"schemeVec is no array", ReadValidateWrite<ClusterConfigProtoProxyServerConfig>, R"({"schemeVec":[2]})",
       "read"},
      {"a fraction of a day", ReadValidateWrite<ClusterConfigProtoVault>, R"({"fullArchiveIntervalDays":0.5})",
       nullptr},
      {"a view box map entry without its value", ReadValidateWrite<ClusterConfigProtoRemoteCluster>,
       R"({"viewBoxMap":[{"key":4},null]})", nullptr},
      {"key material carried as it is", ReadValidateWrite<ClusterConfigProtoRemoteCluster>,
       R"({"encryptedPassword":"AAEC","keyEncryptionKey":"/w=="})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = c.run(c.in);
    // "read" is a marker, not an expected text: only the failure prefix is compared, so the
    // wording of the parser's message may change.
    if (c.out && std::string(c.out) == "read") {
      EXPECT_EQ(got.rfind("read: ", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.out ? c.out : c.in);
    }
  }
  // Checked while compiling: both configuration records must use the same type for this member, so
  // that it can be passed from one to the other without conversion.
  static_assert(std::is_same_v<decltype(ClusterConfigProtoKMSConfigAws::Amazon),
                               decltype(ClusterConfigProtoCloudCredentials::Amazon)>);
}

TEST(NodeModels, Sweep) {
  const auto& all = ModelsRecords();
  EXPECT_EQ(all.size(), 156u);
  // The sweep returns one text per problem, and each is reported as its own failure, so one run
  // shows them all.
  for (const std::string& p : record::testing::SweepRecords(all)) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace qa::lib::pellixConnector::models
