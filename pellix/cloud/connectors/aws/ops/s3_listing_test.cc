// S3 bucket listing and description against a local AWS of their own (the
// account's bucket set is what they report).

#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/create_s3_bucket_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_s3_buckets_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_s3_buckets_op.h"
#include "pellix/cloud/connectors/aws/ops/set_s3_bucket_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using Names = std::vector<std::string>;

constexpr char kRegion[] = "us-east-1";
// The leading space lets this be joined straight onto an element name, as in
// "<VersioningConfiguration" + kNs + ">".
const char kNs[] = " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";

// Runs the listing, description and creation ops against an account whose buckets outlast a single
// test. The order of the tests therefore matters: the first needs no buckets at all and the second
// expects exactly its own five, so a test that makes buckets must not be placed ahead of them.
class S3ListingTest : public MotoOpTest {
 protected:
  // The tests lower this process-wide flag to 2 and 1. Putting it back here rather than at the end
  // of a test also covers a test that a failed ASSERT leaves early.
  void TearDown() override {
    FLAGS_pellix_aws_s3_describe_buckets_concurrent_requests_size = 64;
    MotoOpTest::TearDown();
  }

  // The op shares ownership of the list, so a caller that keeps its own pointer can read the names
  // once Run has returned.
  std::pair<int32_t, std::string> Fetch(std::shared_ptr<Names> names) {
    records::FetchS3BucketsParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.result = std::move(names);
    return Run(std::make_shared<FetchS3BucketsOp>(std::move(p)));
  }
  std::pair<int32_t, std::string> Describe(std::shared_ptr<records::DescribeS3BucketsResult> out) {
    records::DescribeS3BucketsParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.result = std::move(out);
    return Run(std::make_shared<DescribeS3BucketsOp>(std::move(p)));
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  void MakeBucket(const std::string& name, const std::string& region) {
    records::CreateS3BucketParams p;
    p.base = Base();
    p.region_name = region;
    p.bucket_name = name;
    ASSERT_EQ(ErrorProto::kNoError, Run(std::make_shared<CreateS3BucketOp>(std::move(p))).first);
  }
  // Answers the bucket's requests whose query holds 'query' with 'body'.
  std::string BucketRule(const std::string& bucket, const std::string& query, int status,
                         const std::string& body, int times = 100) {
    // For "desc-3" and "versioning" the pieces join to {"method": "GET", "path_prefix": "/desc-3",
    // "query": "versioning"}. Nothing is escaped, so both values must be plain text. The path is a
    // prefix: a rule for "desc-1" would also catch "desc-10".
    return Rule(R"({"method": "GET", "path_prefix": "/)" + bucket + R"(", "query": ")" + query +
                    R"("})",
                status, body, times);
  }
};

// Runs first: the account has no bucket yet.
TEST_F(S3ListingTest, AnEmptyAccount) {
  // The two preset names show that an empty listing returns before the list is resized, instead of
  // clearing it.
  auto names = std::make_shared<Names>(Names{"kept", "as given"});
  auto r = Fetch(names);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ((Names{"kept", "as given"}), *names);
  auto out = std::make_shared<records::DescribeS3BucketsResult>();
  r = Describe(out);
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(0, out->s3_bucket_info_vec_size());
  EXPECT_EQ(0, logs_.Count("Fetching info of"));
}

TEST_F(S3ListingTest, ListingAndDescription) {
  const Names buckets = {"desc-0", "desc-1", "desc-2", "desc-3", "desc-4"};
  // One bucket lies outside the region the ops are called with, so the region reported below must
  // come from the bucket itself.
  for (const std::string& b : buckets) MakeBucket(b, b == "desc-1" ? "eu-west-1" : kRegion);
  ASSERT_TRUE(server_->ClearRules());
  records::SetS3BucketTagsParams tags;
  tags.base = Base();
  tags.bucket_name = "desc-2";
  tags.region_name = kRegion;
  tags.tags = {{"owner", "ops"}, {"env", "prod"}};
  ASSERT_EQ(ErrorProto::kNoError, Run(std::make_shared<SetS3BucketTagsOp>(std::move(tags))).first);

  // Longer and shorter lists both end as the bucket names.
  for (size_t given : {0, 2, 9}) {
    // Against five buckets, the resize grows the lists of 0 and 2 and cuts the list of 9; every
    // slot is then overwritten, so no "x" is left.
    auto names = std::make_shared<Names>(given, "x");
    auto r = Fetch(names);
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(buckets, *names);
  }

  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(server_->AddRules(BucketRule(
      "desc-3", "versioning", 200,
      std::string("<VersioningConfiguration") + kNs + "><Status>Enabled</Status></VersioningConfiguration>")));
  ASSERT_TRUE(server_->AddRules(BucketRule(
      "desc-3", "ownershipControls", 200,
      std::string("<OwnershipControls") + kNs +
          "><Rule><ObjectOwnership>BucketOwnerEnforced</ObjectOwnership></Rule></OwnershipControls>")));
  // Deleted after the listing: only the name and time remain.
  ASSERT_TRUE(server_->AddRules(
      BucketRule("desc-4", "location", 404, S3Error("NoSuchBucket", "gone"))));
  // Versioning may not be read: the rest still is.
  ASSERT_TRUE(server_->AddRules(
      BucketRule("desc-2", "versioning", 403, S3Error("AccessDenied", "no"))));
  // A limit below the five buckets makes the op hold some back; the log line checked below names
  // both numbers and must appear once.
  FLAGS_pellix_aws_s3_describe_buckets_concurrent_requests_size = 2;
  auto out = std::make_shared<records::DescribeS3BucketsResult>();
  auto r = Describe(out);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, logs_.Count("Fetching info of 2 buckets in parallel from 5 total number of buckets."));
  ASSERT_EQ(5, out->s3_bucket_info_vec_size());
  for (int i = 0; i < 5; ++i) {
    const auto& e = out->s3_bucket_info_vec(i).entity_proto();
    SCOPED_TRACE(e.name());
    EXPECT_EQ(buckets[i], e.name());
    // The bound also checks the unit: a present-day Unix time in seconds would fall far below it.
    EXPECT_GT(e.create_time_msecs(), 1500000000000);
    EXPECT_FALSE(e.has_type());
    EXPECT_FALSE(e.has_id());
    // The 404 on its location ends the work on this bucket without failing the op. The has_ checks
    // tell a field never set from one set to its default.
    if (i == 4) {
      EXPECT_FALSE(e.has_region_id());
      EXPECT_FALSE(e.has_versioning());
      EXPECT_FALSE(e.has_object_level_acls_enabled());
      continue;
    }
    EXPECT_EQ(i == 1 ? "eu-west-1" : "us-east-1", e.region_id());
    EXPECT_EQ(i == 2, !e.has_versioning());
    // Unset and kUnversioned differ: unset means the read was denied (desc-2), kUnversioned that
    // the bucket was read and has no versioning. Only desc-3 gets the canned Enabled answer.
    if (i != 2) { EXPECT_EQ(i == 3 ? morvane::s3::kEnabled : morvane::s3::kUnversioned, e.versioning()); }
    EXPECT_TRUE(e.has_object_level_acls_enabled());
    // BucketOwnerEnforced turns ACLs off in S3, so desc-3 alone reports false.
    EXPECT_EQ(i != 3, e.object_level_acls_enabled());
    // The tags of desc-2 arrive although its versioning read was denied, which shows that the
    // denial does not stop the later reads.
    EXPECT_EQ(i == 2 ? 2 : 0, out->s3_bucket_info_vec(i).bucket_tag_vec_size());
  }
  EXPECT_EQ("owner", out->s3_bucket_info_vec(2).bucket_tag_vec(0).key());
  EXPECT_EQ("prod", out->s3_bucket_info_vec(2).bucket_tag_vec(1).value());
  // The region is looked up before the versioning, so a bucket found missing there costs no
  // further request.
  EXPECT_EQ(0, CountQuery("GET", "/desc-4", "versioning"));
}

TEST_F(S3ListingTest, Failures) {
  MakeBucket("fail-0", kRegion);
  // A throttled region lookup is retried, then fails the whole description.
  ASSERT_TRUE(server_->ClearRules());
  // With one bucket at a time, the location requests counted below all belong to a single lookup.
  FLAGS_pellix_aws_s3_describe_buckets_concurrent_requests_size = 1;
  ASSERT_TRUE(server_->AddRules(
      Rule(R"({"method": "GET", "query": "location"})", 503, S3Error("RequestLimitExceeded", "slow"), 100)));
  auto out = std::make_shared<records::DescribeS3BucketsResult>();
  auto r = Describe(out);
  EXPECT_EQ(ErrorProto::kRetry, r.first);
  // Searching backwards from position 0 can only match at 0, so this is a "starts with" test.
  EXPECT_EQ(0u, r.second.rfind("Fetching region of bucket: ", 0)) << r.second;
  EXPECT_NE(r.second.find(" failed with error: kRetry  msg: slow"), std::string::npos) << r.second;
  Json::Value log;
  std::istringstream(server_->RequestLog()) >> log;
  int locations = 0;
  for (const Json::Value& e : log) locations += e["query"].asString().find("location") != std::string::npos;
  // The first request and seven more tries. The rule is good for 100 answers, so it is the op that
  // gives up, not the rule that runs out.
  EXPECT_EQ(8, locations);
  // The listed buckets are already in the result when the lookup fails, so a filled result does
  // not mean success.
  EXPECT_GT(out->s3_bucket_info_vec_size(), 0);

  // A refused listing.
  struct Case {
    bool describe;
    std::string detail;
  } cases[] = {
      {true, "Fetching S3 buckets failed with error: 16 msg: no"},
      {false, "Error fetching S3 buckets. Error: 16 msg: no"},
  };
  // The rule refuses one request only. If an op tried again, the second listing would succeed and
  // the expected error would be missing.
  for (const Case& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(
        Rule(R"({"method": "GET", "path_prefix": "/", "query": ""})", 403, S3Error("AccessDenied", "no"), 1)));
    auto names = std::make_shared<Names>(Names{"untouched"});
    r = c.describe ? Describe(std::make_shared<records::DescribeS3BucketsResult>()) : Fetch(names);
    EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(Names{"untouched"}, *names);
  }
}

// The throttled case still reports kRetry: the error type tells the caller that another try may
// help, while the op itself makes none.
TEST_F(S3ListingTest, BucketNamesAreNeverRetried) {
  struct Case {
    const char* name;
    std::string rule;
    int32_t type;
    std::string detail;  // its start
  } cases[] = {
      {"throttled",
       Rule(R"({"method": "GET", "path_prefix": "/", "query": ""})", 503, S3Error("RequestLimitExceeded", "slow"), 100),
       ErrorProto::kRetry, "Error fetching S3 buckets. Error: 1 msg: slow"},
      {"connection dropped", R"([{"match": {"method": "GET", "path_prefix": "/"}, "drop": true, "times": 100}])",
       ErrorProto::kInvalidRequest, "Error fetching S3 buckets. Error: 13 msg: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(c.rule));
    // Taken just before the call, so that the difference below counts this case's requests alone.
    const int before = Count("GET", "/");
    auto names = std::make_shared<Names>(Names{"untouched"});
    auto r = Fetch(names);
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
    EXPECT_EQ(1, Count("GET", "/") - before);
    EXPECT_EQ(Names{"untouched"}, *names);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
