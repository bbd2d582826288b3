// Records that hold messages: the v1 entity record (a message of this
// package), the backup engine's restore object and the cloud credentials.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "morvane/base/entities/sql.pb.h"
#include "morvane/base/entities/vmware.pb.h"
#include "morvane/base/morvane.pb.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "qa/lib/swaggerConnector/models/entity.pb.h"
#include "qa/lib/swaggerConnector/models/models.rec.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace qa::lib::swaggerConnector::models {
namespace {

// What `protoc --decode_raw` makes of the bytes.
std::string DecodeRaw(const std::string& bytes) {
  tarvex::testing::ScopedTempDir dir("entity_test");
  const std::string path = dir.Path("entity.bin");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // protoc opens the file. Binary mode keeps the bytes as they are.
  std::ofstream(path, std::ios::binary) << bytes;
  std::string out;
  // This needs protoc on the PATH. Only its standard output is captured; a refusal of the bytes
  // shows as a nonzero exit status at pclose.
  FILE* p = popen(("protoc --decode_raw < " + path).c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  return out;
}

EntityProto TwoEntities() {
  EntityProto e;
  e.set_type(3);  // kSQL
  e.mutable_vmware_entity()->set_name("vm-1");
  e.mutable_sql_entity()->set_owner_id(42);
  e.set_id(7);
  // A zero set explicitly still counts as present: it must show up as "7: 0" on the wire and as
  // "parentId":0 in JSON.
  e.set_parent_id(0);
  e.set_display_name("db");
  // Field 99 is not part of the message, so it lands among the unknown fields. The wire form
  // carries it, while the JSON text expected below has no trace of it.
  e.mutable_unknown_fields()->AddVarint(99, 5);
  return e;
}

TEST(V1EntityProto, WireForm) {
  const std::string bytes = TwoEntities().SerializeAsString();
  // The raw decode knows no schema and prints field numbers, so this pins the numbers themselves:
  // renumbering a field breaks the test even if its name stays.
  EXPECT_EQ(DecodeRaw(bytes),
            "1: 3\n"
            "2 {\n  4: \"vm-1\"\n}\n"
            "3 {\n  3: 42\n}\n"
            "6: 7\n"
            "7: 0\n"
            "12: \"db\"\n"
            "99: 5\n");
  // Unknown bytes are kept through a parse.
  EntityProto back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_EQ(back.SerializeAsString(), bytes);
  EXPECT_EQ(back.sql_entity().owner_id(), 42);
}

TEST(V1EntityProto, JsonInRecords) {
  ResourcePoolResult r;
  r.Cluster.emplace() = TwoEntities();
  // A message that is present but has nothing set is written as {} and not left out.
  r.ResourcePool.emplace();
  const std::string text = record::ToJsonString(r);
  EXPECT_EQ(text,
            R"({"cluster":{"type":3,"vmwareEntity":{"name":"vm-1"},"sqlEntity":{"ownerId":42},"id":7,)"
            R"("parentId":0,"displayName":"db"},"resourcePool":{}})");
  ResourcePoolResult back;
  std::string err;
  ASSERT_TRUE(record::FromJson(text, &back, &err)) << err;
  EXPECT_EQ(record::ToJsonString(back), text);

  struct Case {
    const char* json;
    bool ok;
    int type;
  };
  // An enum is read by name or by number: "kVMware" becomes 1 and 6 stays 6. An unknown name fails
  // the whole read, with an error that names the enum type.
  for (const Case& c : {Case{R"({"cluster":{"type":"kVMware"}})", true, 1},
                        Case{R"({"cluster":{"type":6}})", true, 6},
                        Case{R"({"cluster":{"type":"kNoSuchEnv"}})", false, 0}}) {
    SCOPED_TRACE(c.json);
    ResourcePoolResult v;
    std::string e;
    EXPECT_EQ(record::FromJson(c.json, &v, &e), c.ok) << e;
    if (c.ok) {
      ASSERT_TRUE(v.Cluster);
      EXPECT_EQ(v.Cluster->type(), c.type);
    } else {
      EXPECT_NE(e.find("Environment"), std::string::npos) << e;
    }
  }
  // A list of them, with a null element; nothing of them is validated.
  SqlBackupParams p;
  // The null keeps its place as an empty holder, so the list has two elements and the entity with
  // id 1 sits at index 1.
  ASSERT_TRUE(record::FromJson(R"({"appEntityVec":[null,{"id":1}]})", &p, &err)) << err;
  ASSERT_EQ(p.AppEntityVec.size(), 2u);
  EXPECT_FALSE(p.AppEntityVec[0]);
  EXPECT_EQ(p.AppEntityVec[1]->id(), 1);
  EXPECT_FALSE(record::Validate(p));
}

TEST(MessageMembers, RestoreObjectsRoundTrip) {
  CloneArg arg;
  arg.Name = "clone";
  tarvex::morvane::RestoreObject o;
  o.mutable_entity()->set_id(11);
  o.set_view_name("v");
  o.set_start_time_usecs(1700000000000000);
  using Held = util::proto::MessagePtr<tarvex::morvane::RestoreObject>;
  // The second object has no field set. It must come back as a present, empty message, since the
  // last check of this test dereferences it.
  arg.Objects = {Held(o), Held(tarvex::morvane::RestoreObject())};
  const std::string text = record::ToJsonString(arg);
  CloneArg back;
  std::string err;
  ASSERT_TRUE(record::FromJson(text, &back, &err)) << err;
  EXPECT_EQ(record::ToJsonString(back), text);
  ASSERT_EQ(back.Objects.size(), 2u);
  EXPECT_EQ(back.Objects[0]->entity().id(), 11);
  EXPECT_EQ(back.Objects[0]->view_name(), "v");
  EXPECT_EQ(back.Objects[0]->start_time_usecs(), 1700000000000000);
  EXPECT_FALSE(back.Objects[1]->has_view_name());
}

TEST(MessageMembers, CloudCredentialsHeldByValue) {
  // Held by value: always written, also when empty.
  Credentials c;
  EXPECT_EQ(record::ToJsonString(c), R"({"cloudCredentials":{}})");
  c.Username = "u";
  c.Password = "p";
  // This only makes the nested message present, with no field set. That presence alone has to
  // survive the JSON round trip.
  c.CloudCredentials->mutable_aws_credentials();
  const std::string text = record::ToJsonString(c);
  Credentials back;
  std::string err;
  ASSERT_TRUE(record::FromJson(text, &back, &err)) << err;
  EXPECT_EQ(record::ToJsonString(back), text);
  EXPECT_TRUE(back.CloudCredentials->has_aws_credentials());
  // A null leaves it as it is; the record's secrets are masked on request.
  ASSERT_TRUE(record::FromJson(R"({"cloudCredentials":null})", &back, &err)) << err;
  EXPECT_TRUE(back.CloudCredentials->has_aws_credentials());
  std::string masked = record::ToJsonString(c, record::EncodeOptions{.mask_secrets = true});
  // The search includes the quotes, so it finds the value "p" but not the letter inside a key such
  // as "password".
  EXPECT_EQ(masked.find("\"p\""), std::string::npos) << masked;
  EXPECT_FALSE(record::Validate(c));
}

// The unsigned and signed limits, and what does not fit.
TEST(V1Json, IntegerLimits) {
  struct Case {
    const char* json;
    bool ok;
  };
  // The cookie is an unsigned 64-bit number: 2^64-1 fits and one more does not. A negative number
  // is refused, and so is 1e3, although it equals 1000.
  for (const Case& c : {Case{R"({"cookie":18446744073709551615})", true}, Case{R"({"cookie":18446744073709551616})", false},
                        Case{R"({"cookie":-1})", false}, Case{R"({"cookie":1e3})", false}}) {
    SCOPED_TRACE(c.json);
    ReadDirResult r;
    std::string err;
    EXPECT_EQ(record::FromJson(c.json, &r, &err), c.ok);
    // The largest value must be written back as the same plain digits, which would fail if it
    // passed through a floating-point number on the way.
    if (c.ok) { EXPECT_EQ(record::ToJsonString(r), c.json); }
  }
}

}  // namespace
}  // namespace qa::lib::swaggerConnector::models
