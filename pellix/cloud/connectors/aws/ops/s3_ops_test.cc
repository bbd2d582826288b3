// S3 bucket and object operations against the local AWS; failures moto does
// not give come from the shim in front of it.

#include <string>
#include <vector>

#include "aws/s3/S3Client.h"
#include "aws/s3/model/GetBucketLocationRequest.h"
#include "aws/s3/model/GetBucketLocationResult.h"
#include "aws/s3/model/HeadObjectRequest.h"
#include "aws/s3/model/HeadObjectResult.h"
#include "pellix/cloud/connectors/aws/ops/create_object_op.h"
#include "pellix/cloud/connectors/aws/ops/create_s3_bucket_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_object_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

constexpr char kRegion[] = "us-east-1";

// Wraps the three ops so that each returns its error type and detail. The helpers assert nothing
// themselves, because many tests here expect a failure.
class S3OpsTest : public MotoOpTest {
 protected:
  std::pair<int32_t, std::string> CreateBucket(const std::string& name,
                                               const std::string& region = kRegion) {
    records::CreateS3BucketParams p;
    p.base = Base();
    p.region_name = region;
    p.bucket_name = name;
    return Run(std::make_shared<CreateS3BucketOp>(std::move(p)));
  }
  // The region comes before the bucket here and in Delete. All arguments are strings, so a swapped
  // pair would still compile.
  std::pair<int32_t, std::string> Put(const std::string& region, const std::string& bucket,
                                      const std::string& key, const std::string& content) {
    records::CreateObjectParams p;
    p.base = Base();
    p.bucket_name = bucket;
    p.region_name = region;
    p.object_key = key;
    p.object_content = content;
    return Run(std::make_shared<CreateObjectOp>(std::move(p)));
  }
  std::pair<int32_t, std::string> Delete(const std::string& region, const std::string& bucket,
                                         const std::string& key) {
    records::DeleteObjectParams p;
    p.base = Base();
    p.region_name = region;
    p.bucket_name = bucket;
    p.object_key = key;
    return Run(std::make_shared<DeleteObjectOp>(std::move(p)));
  }
};

// Follows one object through upload, deletion and repeated deletion, then tries both ops on a
// bucket that does not exist.
TEST_F(S3OpsTest, ObjectUploadAndDeletion) {
  ASSERT_EQ(ErrorProto::kNoError, CreateBucket("objects-1").first);
  ASSERT_TRUE(server_->ClearRules());

  const std::string body(70000, 'x');
  auto r = Put(kRegion, "objects-1", "cftemplate123", body);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // One PUT for the whole body: the upload is not split into parts.
  EXPECT_EQ(1, Count("PUT", "/objects-1/cftemplate123"));
  // A client separate from the ops reads the state back, so the checks do not rest on what the ops
  // report about themselves.
  Aws::S3::S3Client s3(Keys(), Config());
  auto head = s3.HeadObject(
      Aws::S3::Model::HeadObjectRequest().WithBucket("objects-1").WithKey("cftemplate123"));
  ASSERT_TRUE(head.IsSuccess()) << head.GetError().GetMessage();
  EXPECT_EQ(70000, head.GetResult().GetContentLength());
  // Deleting it, then deleting it again: both succeed.
  r = Delete(kRegion, "objects-1", "cftemplate123");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  r = Delete(kRegion, "objects-1", "cftemplate123");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // Both deletions reach the server. The op does not look for the key first; S3 itself answers the
  // deletion of a missing key with success.
  EXPECT_EQ(2, Count("DELETE", "/objects-1/cftemplate123"));
  EXPECT_FALSE(s3.HeadObject(Aws::S3::Model::HeadObjectRequest()
                                 .WithBucket("objects-1")
                                 .WithKey("cftemplate123"))
                   .IsSuccess());

  // A bucket that does not exist counts as deleted, with a warning naming the key.
  r = Delete(kRegion, "no-such-bucket-1", "k1");
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(1, logs_.Count("WARNING: Object key: k1 not found"));
  // Uploading into it fails with the S3 error.
  r = Put(kRegion, "no-such-bucket-1", "k1", "text");
  EXPECT_EQ(ErrorProto::kNonExistent, r.first);
  // Only the start is compared, because the text after "msg: " is the server's own wording.
  EXPECT_EQ(0u, r.second.rfind("Create Object in S3 bucket no-such-bucket-1 failed. Error: 17 "
                               "ExceptionName: NoSuchBucket msg: ",
                               0))
      << r.second;
}

// Each row leaves out a required field and expects its message. The first row leaves out all of
// them and reports the region, so that check comes first; the third lacks both key and content and
// reports the key, so the key is checked before the content.
TEST_F(S3OpsTest, ObjectFieldChecksSendNothing) {
  struct Case {
    bool upload;
    // The rows fill these in declaration order. Deletion rows leave the content empty, as Delete
    // takes none.
    std::string region, bucket, key, content, detail;
  } cases[] = {
      {true, "", "", "", "", "AWS region is not provided"},
      {true, kRegion, "", "k", "c", "Bucket name is not provided"},
      {true, kRegion, "b", "", "", "Object key is not provided"},
      {true, kRegion, "b", "k", "", "Object content is empty"},
      {false, "", "b", "k", "", "AWS region is not provided"},
      {false, kRegion, "", "k", "", "Bucket name is not provided"},
      {false, kRegion, "b", "", "", "Object key is not provided"},
  };
  for (const Case& c : cases) {
    auto r = c.upload ? Put(c.region, c.bucket, c.key, c.content)
                      : Delete(c.region, c.bucket, c.key);
    EXPECT_EQ(ErrorProto::kInvalidRequest, r.first) << c.detail;
    EXPECT_EQ(c.detail, r.second);
  }
  // Checked once after the loop, so it covers every row. The log is a JSON array and its first two
  // characters are "[]" only if it holds no request; whatever follows the array is ignored.
  EXPECT_EQ("[]", server_->RequestLog().substr(0, 2));
}

// Even errors reported as kRetry come from a single request; trying again is left to the caller.
TEST_F(S3OpsTest, ObjectFailuresAreNotRetried) {
  struct Case {
    bool upload;
    std::string code;
    // The throttling row uses 400 and still expects kRetry, so the type follows the error code
    // rather than the HTTP status alone.
    int status;
    int32_t want;
    std::string detail;
  } cases[] = {
      {true, "RequestLimitExceeded", 400, ErrorProto::kRetry,
       "Create Object in S3 bucket b1 failed. Error: 1 ExceptionName: RequestLimitExceeded msg: "
       "slow down"},
      {true, "AccessDenied", 403, ErrorProto::kPermissionDenied,
       "Create Object in S3 bucket b1 failed. Error: 16 ExceptionName: AccessDenied msg: "
       "slow down"},
      {false, "AccessDenied", 403, ErrorProto::kPermissionDenied,
       "Failed to delete the object: k1. Error: 16 msg: slow down"},
      {false, "OperationAborted", 409, ErrorProto::kRetry,
       "Failed to delete the object: k1. Error: 1 msg: slow down"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server_->ClearRules());
    // No method is given, so the same rule answers both PUT and DELETE. It lasts for 100 requests,
    // so a repeated try would get the same error and show up in the count below.
    ASSERT_TRUE(server_->AddRules(Rule(R"({"path_prefix": "/b1/k1"})", c.status,
                                       S3Error(c.code, "slow down"), 100)));
    auto r = c.upload ? Put(kRegion, "b1", "k1", "x") : Delete(kRegion, "b1", "k1");
    EXPECT_EQ(c.want, r.first) << c.code;
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(1, Count(c.upload ? "PUT" : "DELETE", "/b1/k1")) << c.code;
  }
}

// The rows run in order and build on one another: the second "new-east" row needs the bucket made
// by the first, and the last row needs "private-1" from the row before it. Moving or removing a
// row can change what later ones find.
TEST_F(S3OpsTest, BucketCreation) {
  Aws::S3::S3Client s3(Keys(), Config());
  // Uses EXPECT because ASSERT needs a function that returns void, and this lambda returns the
  // name.
  auto location = [&](const std::string& bucket) {
    auto o = s3.GetBucketLocation(Aws::S3::Model::GetBucketLocationRequest().WithBucket(bucket));
    EXPECT_TRUE(o.IsSuccess()) << bucket;
    return Aws::S3::Model::BucketLocationConstraintMapper::GetNameForBucketLocationConstraint(
        o.GetResult().GetLocationConstraint());
  };
  const std::string taken = S3Error("BucketAlreadyExists", "taken");
  struct Case {
    std::string name, region;
    // Value given to the public-access flag while the row's bucket is created.
    bool block;
    std::vector<std::string> rules;
    int32_t want;
    std::string detail;
    // Requests on the bucket's path. The GET is the look at whether the bucket is there; the PUTs
    // count both the creation and the write that blocks public access, which is why "private-1"
    // has 2 when it is created.
    int acl_gets, puts;
    // Expected retry reports in order, one for each repeated try. For "slow" the rule fails two
    // PUTs and the third goes through, which gives 3 PUTs and two reports.
    std::vector<std::string> progress;
  } cases[] = {
      // Created in the default region without a location constraint, elsewhere with one.
      {"new-east", kRegion, false, {}, ErrorProto::kNoError, "", 1, 1, {}},
      {"new-west", "eu-west-1", false, {}, ErrorProto::kNoError, "", 1, 1, {}},
      // Already there: nothing is created.
      {"new-east", kRegion, false, {}, ErrorProto::kNoError, "", 1, 0, {}},
      // Held by another account: unreadable, and creation says it is taken.
      // That bucket is not ours, with or without the public-access flag.
      {"theirs",
       kRegion,
       false,
       {Rule(R"({"path_prefix": "/theirs", "method": "GET"})", 403, S3Error("AccessDenied", "no"),
             1),
        Rule(R"({"path_prefix": "/theirs", "method": "PUT"})", 409, taken, 1)},
       ErrorProto::kAlreadyExists,
       "Error creating S3 bucket. Error: 20 msg: taken (the bucket belongs to another account)",
       1,
       1,
       {}},
      {"theirs",
       kRegion,
       true,
       {Rule(R"({"path_prefix": "/theirs", "method": "GET"})", 403, S3Error("AccessDenied", "no"),
             1),
        Rule(R"({"path_prefix": "/theirs", "method": "PUT"})", 409, taken, 1)},
       ErrorProto::kAlreadyExists,
       "Error creating S3 bucket. Error: 20 msg: taken (the bucket belongs to another account)",
       1,
       1,
       {}},
      // Ours already: creation says so, and the run goes on.
      {"mine",
       kRegion,
       false,
       {Rule(R"({"path_prefix": "/mine", "method": "GET"})", 403, S3Error("AccessDenied", "no"), 1),
        Rule(R"({"path_prefix": "/mine", "method": "PUT"})", 409,
             S3Error("BucketAlreadyOwnedByYou", "yours"), 1)},
       ErrorProto::kNoError,
       "",
       1,
       1,
       {}},
      // Throttled creation is tried again; a refusal is final.
      {"slow",
       kRegion,
       false,
       {Rule(R"({"path_prefix": "/slow", "method": "PUT"})", 503,
             S3Error("OperationAborted", "busy"), 2)},
       ErrorProto::kNoError,
       "",
       1,
       3,
       {"Retrying CreateS3Bucket", "Retrying CreateS3Bucket"}},
      {"refused",
       kRegion,
       false,
       {Rule(R"({"path_prefix": "/refused", "method": "PUT"})", 403,
             S3Error("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Error creating S3 bucket. Error: 16 msg: denied",
       1,
       1,
       {}},
      // With the flag: created, then public access blocked.
      {"private-1", kRegion, true, {}, ErrorProto::kNoError, "", 1, 2, {}},
      // An existing bucket whose public-access write is throttled once, then refused.
      {"private-1",
       kRegion,
       true,
       {Rule(R"({"path_prefix": "/private-1", "method": "PUT"})", 503,
             S3Error("OperationAborted", "busy"), 1),
        Rule(R"({"path_prefix": "/private-1", "method": "PUT"})", 403,
             S3Error("AccessDenied", "denied"), 1)},
       ErrorProto::kPermissionDenied,
       "Error blocking public access on the S3 bucket. Error: 16 msg: denied",
       1,
       2,
       {"Retrying MaybeBlockPublicAccessOnS3Bucket"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row's request counts from zero as well; without it the second "new-east" row
    // would still see the PUT of the first.
    ASSERT_TRUE(server_->ClearRules());
    // Added one by one because their order counts: in the last row the 503 must be used up before
    // the 403 is given, which makes two PUTs and one retry report.
    for (const std::string& rule : c.rules) ASSERT_TRUE(server_->AddRules(rule));
    progress_.clear();
    // The flag is global to the process, so it is on only around this one call and off again
    // before any check.
    FLAGS_pellix_aws_block_s3_bucket_public_access = c.block;
    auto r = CreateBucket(c.name, c.region);
    FLAGS_pellix_aws_block_s3_bucket_public_access = false;
    EXPECT_EQ(c.want, r.first);
    EXPECT_EQ(c.detail, r.second);
    EXPECT_EQ(c.acl_gets, Count("GET", "/" + c.name));
    EXPECT_EQ(c.puts, Count("PUT", "/" + c.name));
    EXPECT_EQ(c.progress, Progress());
  }
  // Asked after the loop, so these extra GETs stay out of the counts of the rows. A bucket in
  // us-east-1 has no location constraint, hence the empty name.
  EXPECT_EQ("", location("new-east"));
  EXPECT_EQ("eu-west-1", location("new-west"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
