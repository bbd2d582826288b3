// A bucket's configuration as the JSON layer and the wire carry it.
#include <string>

#include <gtest/gtest.h>

#include "ostrel/s3_portal/base/s3_metadata.pb.h"
#include "util/proto/json.h"
#include "util/proto/wire.h"

namespace tarvex::ostrel::s3 {
namespace {

// A bucket's configuration: enumerations written as numbers, tag lists as
// arrays of entries in stored order, permissions one field each.
TEST(BucketConfigurationForms, JsonWireAndEnumerationReading) {
  S3BucketConfigProto unset;
  EXPECT_EQ(unset.protocol_type(), kS3);
  EXPECT_EQ(unset.acl().grant_vec_size(), 0);
  ACLProto::Grant absent;
  EXPECT_EQ(absent.grantee().type(), GranteeProto::kRegisteredUser);
  EXPECT_EQ(absent.grantee().group(), GroupProto::kAuthenticatedUsersGroup);

  S3BucketConfigProto b;
  b.set_versioning_state(S3BucketConfigProto::kVersioningEnabled);
  b.mutable_owner_info()->set_user_id("u");
  auto* grant = b.mutable_acl()->add_grant_vec();
  grant->mutable_grantee()->set_type(GranteeProto::kGroup);
  grant->add_permission_vec(ACLPermissionProto::kRead);
  grant->add_permission_vec(ACLPermissionProto::kWriteACP);
  for (const char* k : {"z", "a"}) {
    auto* t = b.add_tag_map();
    t->set_key(k);
    t->set_value(std::string("v") + k);
  }
  auto [json, err] = ::util::proto::MarshalJson(b);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(json, R"({"versioningState":1,"ownerInfo":{"userId":"u"},)"
                  R"("acl":{"grantVec":[{"grantee":{"type":3},"permissionVec":[1,4]}]},)"
                  R"("tagMap":[{"key":"z","value":"vz"},{"key":"a","value":"va"}]})");
  S3BucketConfigProto back;
  ASSERT_FALSE(::util::proto::UnmarshalJson(json, &back));
  ASSERT_EQ(back.tag_map_size(), 2);
  EXPECT_EQ(back.tag_map(0).key(), "z");
  EXPECT_EQ(back.tag_map(1).value(), "va");

  // Two occurrences of field 2 after the grantee, not one packed run.
  auto [grant_wire, grant_err] = ::util::proto::Marshal(*grant);
  ASSERT_FALSE(grant_err);
  EXPECT_EQ(grant_wire, std::string("\x0a\x02\x08\x03\x10\x01\x10\x04", 8));

  struct {
    const char* json;
    int state;
    const char* err;
  } reads[] = {
      {R"({"versioningState":1})", 1, ""},
      {R"({"versioningState":"kVersioningEnabled"})", 1, ""},
      {R"({"versioningState":7})", 7, ""},
      {R"({"versioningState":"kUnversioned"})", 0,
       R"(unrecognized enum S3BucketConfigProto_VersioningState value "kUnversioned")"},
  };
  for (const auto& r : reads) {
    S3BucketConfigProto v;
    EXPECT_EQ(::util::proto::UnmarshalJson(r.json, &v).Message(), r.err) << r.json;
    EXPECT_EQ(v.versioning_state(), r.state) << r.json;
  }
  // The required owner and ACL.
  EXPECT_EQ(::util::proto::Marshal(S3BucketConfigProto()).second.Message(),
            R"(proto: required field "OwnerInfo" not set)");
}

}  // namespace
}  // namespace tarvex::ostrel::s3
