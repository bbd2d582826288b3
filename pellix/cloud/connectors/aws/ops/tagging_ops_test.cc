// Tagging of EC2 resources, IAM roles and S3 buckets against the local AWS.

#include <map>
#include <string>
#include <vector>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "aws/ec2/model/DescribeVpcsRequest.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"
#include "aws/iam/IAMClient.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "aws/s3/S3Client.h"
#include "aws/s3/model/GetBucketTaggingRequest.h"
#include "aws/s3/model/GetBucketTaggingResult.h"
#include "pellix/cloud/connectors/aws/ops/create_s3_bucket_op.h"
#include "pellix/cloud/connectors/aws/ops/set_resources_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/set_role_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/set_s3_bucket_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using Tags = std::vector<records::Tag>;
using TagMap = std::map<std::string, std::string>;

// The same region as the default of Config(), so the test's own clients look where the operations
// wrote.
constexpr char kRegion[] = "us-east-1";

// The Tag helpers run one operation to its end and return its error type and detail. The readers
// below them ask the server through separate blocking clients, so a check does not rely on the
// operation it judges. The server outlives each test, and SetUp clears its rules without deleting
// resources made earlier.
class TaggingOpsTest : public MotoOpTest {
 protected:
  // The region is a parameter here, unlike in the other two helpers, so that a case can leave it
  // empty.
  std::pair<int32_t, std::string> TagResources(const std::string& region,
                                               const std::vector<std::string>& ids,
                                               const Tags& tags) {
    records::SetResourcesTagsParams p;
    p.base = Base();
    p.region_name = region;
    p.resource_ids = ids;
    p.tags = tags;
    return Run(std::make_shared<SetResourcesTagsOp>(std::move(p)));
  }
  // An empty role makes the operation work out the name itself: bucket "bkt" gives vmimport-bkt,
  // and no bucket gives vmimport-tarvex-default.
  std::pair<int32_t, std::string> TagRole(const std::string& bucket, const std::string& role,
                                          const Tags& tags) {
    records::SetRoleTagsParams p;
    p.base = Base();
    p.bucket_name = bucket;
    p.region_name = kRegion;
    p.role_name = role;
    p.tags = tags;
    return Run(std::make_shared<SetRoleTagsOp>(std::move(p)));
  }
  std::pair<int32_t, std::string> TagBucket(const std::string& bucket, const Tags& tags) {
    records::SetS3BucketTagsParams p;
    p.base = Base();
    p.bucket_name = bucket;
    p.region_name = kRegion;
    p.tags = tags;
    return Run(std::make_shared<SetS3BucketTagsOp>(std::move(p)));
  }

  // EXPECT_TRUE does not stop the helper, so after a failed call the caller gets the id of an
  // empty result. Reusing one address range is fine because separate VPCs may overlap.
  std::string NewVpc() {
    Aws::EC2::EC2Client ec2(Keys(), Config());
    auto o = ec2.CreateVpc(Aws::EC2::Model::CreateVpcRequest().WithCidrBlock("10.1.0.0/16"));
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    return o.GetResult().GetVpc().GetVpcId();
  }
  // A map makes the comparison independent of the order in which the server lists the tags.
  TagMap VpcTags(const std::string& id) {
    Aws::EC2::EC2Client ec2(Keys(), Config());
    auto o = ec2.DescribeVpcs(Aws::EC2::Model::DescribeVpcsRequest().AddVpcIds(id));
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    TagMap tags;
    for (const auto& vpc : o.GetResult().GetVpcs()) {
      for (const auto& t : vpc.GetTags()) tags[t.GetKey()] = t.GetValue();
    }
    return tags;
  }
  TagMap RoleTags(const std::string& role) {
    Aws::IAM::IAMClient iam(Keys(), Config());
    auto o = iam.GetRole(Aws::IAM::Model::GetRoleRequest().WithRoleName(role));
    EXPECT_TRUE(o.IsSuccess()) << o.GetError().GetMessage();
    TagMap tags;
    for (const auto& t : o.GetResult().GetRole().GetTags()) tags[t.GetKey()] = t.GetValue();
    return tags;
  }
  // Returns a list rather than a map so that a key stored twice would show up in the size.
  Tags BucketTags(const std::string& bucket) {
    Aws::S3::S3Client s3(Keys(), Config());
    auto o = s3.GetBucketTagging(Aws::S3::Model::GetBucketTaggingRequest().WithBucket(bucket));
    Tags tags;
    // S3 answers with an error when a bucket has no tag set, so failure is read as no tags. A
    // missing bucket looks the same here.
    if (!o.IsSuccess()) return tags;
    for (const auto& t : o.GetResult().GetTagSet()) tags.push_back({t.GetKey(), t.GetValue()});
    return tags;
  }
};

TEST_F(TaggingOpsTest, ResourceTagsOnEveryId) {
  const std::string a = NewVpc(), b = NewVpc();
  // Of the four tags two survive: the "aws:" key is dropped, the second Name loses to the first,
  // and the long tag is cut from 200 to 128 key bytes and from 300 to 256 value bytes.
  auto r = TagResources(kRegion, {a, b},
                        {{"Name", "cluster"},
                         {"aws:reserved", "x"},
                         {std::string(200, 'k'), std::string(300, 'v')},
                         {"Name", "second"}});
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  const TagMap want = {{"Name", "cluster"}, {std::string(128, 'k'), std::string(256, 'v')}};
  EXPECT_EQ(want, VpcTags(a));
  EXPECT_EQ(want, VpcTags(b));
  // One request carries both ids; a call per resource would count 2.
  EXPECT_EQ(1, Count("", "CreateTags"));
  EXPECT_EQ(std::vector<std::string>{"Setting tags..."}, Progress());
}

TEST_F(TaggingOpsTest, ResourceTagFailures) {
  const std::string vpc = NewVpc();
  // 'times' is how many CreateTags requests the scripted error answers, with 0 for no rule, and
  // 'sends' is how many requests must arrive. The first three cases also fix the order of the
  // checks: region, then ids, then tags. The first case lacks both region and ids, yet must report
  // the region.
  struct Case {
    std::string name, region;
    std::vector<std::string> ids;
    Tags tags;
    std::string code;
    int times;
    int32_t want;
    std::string detail;
    int sends;
    std::vector<std::string> progress;
  } cases[] = {
      {"no region, no ids", "", {}, {{"k", "v"}}, "", 0, ErrorProto::kInvalidRequest,
       "AWS region is not provided", 0, {}},
      {"no ids, no tags", kRegion, {}, {}, "", 0, ErrorProto::kInvalidRequest,
       "Resource ids are not provided", 0, {}},
      {"no tags", kRegion, {vpc}, {}, "", 0, ErrorProto::kInvalidRequest,
       "Tags are not provided", 0, {}},
      {"throttled once", kRegion, {vpc}, {{"k", "v"}}, "RequestLimitExceeded", 1,
       ErrorProto::kNoError, "", 2,
       {"Setting tags...", "Retrying set tags...", "Setting tags..."}},
      {"throttled always", kRegion, {vpc}, {{"k", "v"}}, "RequestLimitExceeded", 100,
       ErrorProto::kRetry, "Error setting tags. Error: m", 8, {}},
      {"refused", kRegion, {vpc}, {{"k", "v"}}, "UnauthorizedOperation", 100,
       ErrorProto::kPermissionDenied, "Error setting tags. Error: m", 1,
       {"Setting tags..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected counts are per case, 8 being followed by 1, so the request log must start
    // afresh here along with the rules.
    ASSERT_TRUE(server_->ClearRules());
    if (c.times) {
      // With 'times' 1 the first request fails and the second reaches the real handler, hence 2
      // sends and no error. With 100 the rule outlasts the operation's 8 tries and the result is
      // kRetry. UnauthorizedOperation is also scripted 100 times but stops after 1 send, because
      // it is not retried.
      ASSERT_TRUE(server_->AddRules(
          Rule(R"({"action": "CreateTags"})", 400, Ec2Error(c.code, "m"), c.times)));
    }
    progress_.clear();
    auto r = TagResources(c.region, c.ids, c.tags);
    EXPECT_EQ(c.want, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(c.sends, Count("", "CreateTags"));
    // Eight sends marks the case that is always throttled; its list is left empty and its progress
    // lines are not compared.
    if (c.sends != 8) { EXPECT_EQ(c.progress, Progress()); }
  }
}

TEST_F(TaggingOpsTest, RoleTags) {
  // The role is not created in this test, so the server must already have it. The first "team"
  // wins over the repeat, and the "aws:" key is dropped.
  auto r = TagRole("", "deploy-role", {{"team", "a"}, {"aws:x", "1"}, {"team", "b"}});
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ((TagMap{{"team", "a"}}), RoleTags("deploy-role"));
  // Values of existing keys are overwritten.
  r = TagRole("", "deploy-role", {{"team", "c"}});
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ((TagMap{{"team", "c"}}), RoleTags("deploy-role"));

  // 'gets' and 'tags' count GetRole and TagRole requests. In the throttled case three lookups fail
  // and the fourth succeeds, then one tagging fails and the second succeeds, giving 4 and 2. The
  // count staying at 4 shows that a tagging retry does not repeat the lookup.
  struct Case {
    std::string name, bucket, role;
    std::vector<std::string> rules;
    int32_t want;
    std::string detail_prefix;
    int gets, tags;
    std::vector<std::string> progress;
  } cases[] = {
      {"import role of a bucket", "bkt", "", {}, ErrorProto::kNonExistent,
       "Unable to get role. Role: vmimport-bkt, Bucket: bkt, region: us-east-1 error: 17, msg: ",
       1, 0, {}},
      {"default import role", "", "", {}, ErrorProto::kNonExistent,
       "Unable to get role. Role: vmimport-tarvex-default, region: us-east-1 error: 17, msg: ", 1,
       0, {}},
      {"throttled lookup and tagging",
       "",
       "deploy-role",
       {Rule(R"({"action": "GetRole"})", 400, IamError("Throttling", "slow"), 3),
        Rule(R"({"action": "TagRole"})", 400, IamError("Throttling", "slow"), 1)},
       ErrorProto::kNoError,
       "",
       4,
       2,
       {"Retrying GetRoleAndSetTags...", "Retrying GetRoleAndSetTags...",
        "Retrying GetRoleAndSetTags...", "Retrying SetRoleTags..."}},
      {"refused tagging",
       "bkt",
       "deploy-role",
       {Rule(R"({"action": "TagRole"})", 403, IamError("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Unable to tag role. Role: deploy-role, Bucket: bkt, region: us-east-1 error: 16, msg: "
       "denied",
       1,
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    for (const std::string& rule : c.rules) ASSERT_TRUE(server_->AddRules(rule));
    progress_.clear();
    // Clearing here leaves only the last case's lines for the count after the loop.
    logs_.Clear();
    r = TagRole(c.bucket, c.role, {{"k", "v"}});
    EXPECT_EQ(c.want, r.first);
    // rfind from position 0 can match only at the start, so this is a prefix test. An empty prefix
    // matches any text, so the successful case does not check its detail.
    EXPECT_EQ(0u, r.second.rfind(c.detail_prefix, 0)) << r.second;
    EXPECT_EQ(c.gets, Count("", "GetRole"));
    EXPECT_EQ(c.tags, Count("", "TagRole"));
    EXPECT_EQ(c.progress, Progress());
  }
  // The last case names both role and bucket, so its one line comes from the second pattern.
  EXPECT_EQ(1, logs_.Count("AWS role: vmimport-tarvex-default, bucket: ") +
                   logs_.Count("AWS role: deploy-role, bucket: bkt"));
}

TEST_F(TaggingOpsTest, BucketTags) {
  // The bucket is kept through the whole test, and later steps build on the tags left by earlier
  // ones.
  records::CreateS3BucketParams create;
  create.base = Base();
  create.region_name = kRegion;
  create.bucket_name = "tagged";
  ASSERT_EQ(ErrorProto::kNoError, Run(std::make_shared<CreateS3BucketOp>(std::move(create))).first);

  // No tag set yet: the given tags alone.
  auto r = TagBucket("tagged", {{"owner", "ops"}, {"aws:x", "1"}});
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  Tags first = BucketTags("tagged");
  // Stops the test before first[0] is read from an empty list.
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ("owner", first[0].key);
  EXPECT_EQ("ops", first[0].value);
  // Added to what is there; a key the bucket has keeps its value.
  r = TagBucket("tagged", {{"owner", "me"}, {"env", "prod"}});
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  Tags now = BucketTags("tagged");
  // Two tags, not three: the "owner" given again is not added, and its old value stays. Roles
  // behave the other way and take the new value.
  ASSERT_EQ(2u, now.size());
  TagMap got;
  for (const auto& t : now) got[t.key] = t.value;
  EXPECT_EQ((TagMap{{"owner", "ops"}, {"env", "prod"}}), got);

  // 'gets' and 'puts' count requests on the bucket's path. The operation reads the present tags
  // before writing, so a missing bucket fails with 1 get and no put. The aborted write is sent
  // twice after a single read, so the retry reuses the merged tags, while AccessDenied ends after
  // one put.
  struct Case {
    std::string name, bucket;
    std::vector<std::string> rules;
    int32_t want;
    std::string detail;
    int gets, puts;
    std::vector<std::string> progress;
  } cases[] = {
      {"no bucket name", "", {}, ErrorProto::kInvalidRequest, "AWS S3 Bucket is not provided", 0,
       0, {}},
      {"missing bucket", "no-such-bucket", {}, ErrorProto::kNonExistent,
       "Error getting S3 bucket tags. Error: The specified bucket does not exist", 1, 0, {}},
      {"throttled write",
       "tagged",
       {Rule(R"({"path_prefix": "/tagged", "method": "PUT"})", 409,
             S3Error("OperationAborted", "busy"), 1)},
       ErrorProto::kNoError,
       "",
       1,
       2,
       {"Retrying SetS3BucketTags"}},
      {"refused write",
       "tagged",
       {Rule(R"({"path_prefix": "/tagged", "method": "PUT"})", 403,
             S3Error("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Error setting tags to S3 bucket. Error: kPermissionDenied msg: denied",
       1,
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also keeps the reads made by BucketTags above out of this case's GET count.
    ASSERT_TRUE(server_->ClearRules());
    for (const std::string& rule : c.rules) ASSERT_TRUE(server_->AddRules(rule));
    progress_.clear();
    r = TagBucket(c.bucket, {{"k", "v"}});
    EXPECT_EQ(c.want, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(c.gets, Count("GET", "/" + c.bucket));
    EXPECT_EQ(c.puts, Count("PUT", "/" + c.bucket));
    EXPECT_EQ(c.progress, Progress());
  }
  // The three are owner, env and k, the last stored by the second put of the throttled case. The
  // refused case offered the same k, so it could not change the count.
  EXPECT_EQ(3u, BucketTags("tagged").size());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
