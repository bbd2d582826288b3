// Round trips of the deployment tool's AWS operations against moto with signature checks on,
// and the failure answers of the shim in front of it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/cloudformation/model/CreateStackRequest.h"
#include "aws/cloudformation/model/CreateStackResult.h"
#include "aws/cloudformation/model/DeleteStackRequest.h"
#include "aws/cloudformation/model/DescribeStacksRequest.h"
#include "aws/cloudformation/model/DescribeStacksResult.h"
#include "aws/cloudformation/model/GetTemplateRequest.h"
#include "aws/cloudformation/model/GetTemplateResult.h"
#include "aws/cloudformation/model/ListStackResourcesRequest.h"
#include "aws/cloudformation/model/ListStackResourcesResult.h"
#include "aws/cloudformation/model/ValidateTemplateRequest.h"
#include "aws/cloudformation/model/ValidateTemplateResult.h"
#include "aws/core/client/RetryStrategy.h"
#include "aws/core/utils/HashingUtils.h"
#include "aws/core/utils/StringUtils.h"
#include "aws/ebs/EBSClient.h"
#include "aws/ebs/model/CompleteSnapshotRequest.h"
#include "aws/ebs/model/CompleteSnapshotResult.h"
#include "aws/ebs/model/GetSnapshotBlockRequest.h"
#include "aws/ebs/model/GetSnapshotBlockResult.h"
#include "aws/ebs/model/ListSnapshotBlocksRequest.h"
#include "aws/ebs/model/ListSnapshotBlocksResult.h"
#include "aws/ebs/model/PutSnapshotBlockRequest.h"
#include "aws/ebs/model/PutSnapshotBlockResult.h"
#include "aws/ebs/model/StartSnapshotRequest.h"
#include "aws/ebs/model/StartSnapshotResult.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/AuthorizeSecurityGroupIngressRequest.h"
#include "aws/ec2/model/AuthorizeSecurityGroupIngressResponse.h"
#include "aws/ec2/model/CreateSecurityGroupRequest.h"
#include "aws/ec2/model/CreateSecurityGroupResponse.h"
#include "aws/ec2/model/CreateSnapshotRequest.h"
#include "aws/ec2/model/CreateSnapshotResponse.h"
#include "aws/ec2/model/CreateSubnetRequest.h"
#include "aws/ec2/model/CreateSubnetResponse.h"
#include "aws/ec2/model/CreateTagsRequest.h"
#include "aws/ec2/model/CreateVolumeRequest.h"
#include "aws/ec2/model/CreateVolumeResponse.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/CreateVpcResponse.h"
#include "aws/ec2/model/DescribeImagesRequest.h"
#include "aws/ec2/model/DescribeImagesResponse.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "aws/ec2/model/DescribeRegionsRequest.h"
#include "aws/ec2/model/DescribeRegionsResponse.h"
#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "aws/ec2/model/DescribeSubnetsRequest.h"
#include "aws/ec2/model/DescribeSubnetsResponse.h"
#include "aws/ec2/model/DescribeVpcAttributeRequest.h"
#include "aws/ec2/model/DescribeVpcAttributeResponse.h"
#include "aws/ec2/model/DescribeVpcsRequest.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"
#include "aws/ec2/model/ModifyVpcAttributeRequest.h"
#include "aws/ec2/model/RunInstancesRequest.h"
#include "aws/ec2/model/RunInstancesResponse.h"
#include "aws/ec2/model/StopInstancesRequest.h"
#include "aws/ec2/model/StopInstancesResponse.h"
#include "aws/ec2/model/TerminateInstancesRequest.h"
#include "aws/ec2/model/TerminateInstancesResponse.h"
#include "aws/iam/IAMClient.h"
#include "aws/iam/model/AddRoleToInstanceProfileRequest.h"
#include "aws/iam/model/CreateInstanceProfileRequest.h"
#include "aws/iam/model/CreateInstanceProfileResult.h"
#include "aws/iam/model/CreateRoleRequest.h"
#include "aws/iam/model/CreateRoleResult.h"
#include "aws/iam/model/GetInstanceProfileRequest.h"
#include "aws/iam/model/GetInstanceProfileResult.h"
#include "aws/iam/model/GetRoleRequest.h"
#include "aws/iam/model/GetRoleResult.h"
#include "aws/iam/model/GetUserPolicyRequest.h"
#include "aws/iam/model/GetUserPolicyResult.h"
#include "aws/iam/model/GetUserRequest.h"
#include "aws/iam/model/GetUserResult.h"
#include "aws/iam/model/ListUserPoliciesRequest.h"
#include "aws/iam/model/ListUserPoliciesResult.h"
#include "aws/iam/model/TagRoleRequest.h"
#include "aws/identity-management/auth/STSAssumeRoleCredentialsProvider.h"
#include "aws/kms/KMSClient.h"
#include "aws/kms/model/DescribeKeyRequest.h"
#include "aws/kms/model/DescribeKeyResult.h"
#include "aws/kms/model/ListAliasesRequest.h"
#include "aws/kms/model/ListAliasesResult.h"
#include "aws/s3/S3Client.h"
#include "aws/s3/model/CreateBucketRequest.h"
#include "aws/s3/model/CreateBucketResult.h"
#include "aws/s3/model/DeleteObjectRequest.h"
#include "aws/s3/model/DeleteObjectResult.h"
#include "aws/s3/model/GetBucketLocationRequest.h"
#include "aws/s3/model/GetBucketLocationResult.h"
#include "aws/s3/model/GetBucketTaggingRequest.h"
#include "aws/s3/model/GetBucketTaggingResult.h"
#include "aws/s3/model/HeadObjectRequest.h"
#include "aws/s3/model/HeadObjectResult.h"
#include "aws/s3/model/ListBucketsRequest.h"
#include "aws/s3/model/ListBucketsResult.h"
#include "aws/s3/model/PutBucketTaggingRequest.h"
#include "aws/s3/model/PutObjectRequest.h"
#include "aws/s3/model/PutObjectResult.h"
#include "aws/ssm/SSMClient.h"
#include "aws/ssm/model/GetCommandInvocationRequest.h"
#include "aws/ssm/model/GetCommandInvocationResult.h"
#include "aws/ssm/model/ListCommandInvocationsRequest.h"
#include "aws/ssm/model/ListCommandInvocationsResult.h"
#include "aws/ssm/model/SendCommandRequest.h"
#include "aws/ssm/model/SendCommandResult.h"
#include "aws/sts/STSClient.h"
#include "aws/sts/model/GetCallerIdentityRequest.h"
#include "aws/sts/model/GetCallerIdentityResult.h"
#include "aws/core/http/EventDriverHttpClient.h"
#include "open_util/thread/event_driver.h"
#include "testing/aws/moto_fixture.h"
#include "util/net/curl/curl_new_http_client.h"

namespace {

using tarvex::testing::MotoServer;

// Fixture whose one server is shared by all tests of the suite through static members. Each test
// builds its own clients with Config and Good, and calls reach moto unless a rule added with
// AddRules matches and the shim answers instead.
class MotoTest : public ::testing::Test {
 protected:
  // The static pointer owns the server from here until TearDownTestSuite deletes it. When the
  // start fails the pointer is null and why_ holds the reason, which SetUp prints.
  static void SetUpTestSuite() { server_ = MotoServer::Start(&why_).release(); }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also holds when the server did not start.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Without a server the tests are skipped, not failed. This has to come before any use of
    // server_, which Config and Good dereference without a check of their own.
    if (!server_) GTEST_SKIP() << why_;
    // Rules live in the shared server, so one left by an earlier test could answer this test's
    // calls in place of moto.
    ASSERT_TRUE(server_->ClearRules());
  }

  // Builds the client settings used across the suite. The region still matters although all
  // clients talk to one address; the S3 bucket test passes another one.
  static Aws::Client::ClientConfiguration Config(const std::string& region = "us-east-1") {
    Aws::Client::ClientConfiguration c;
    c.region = region;
    // One address serves all the services, so each client is pointed at the same endpoint instead
    // of the host its region would resolve to.
    c.endpointOverride = server_->info().endpoint;
    c.requestTimeoutMs = 20000;
    // Retries without waiting.
    c.retryStrategy = std::make_shared<Aws::Client::DefaultRetryStrategy>(2, 0);
    return c;
  }
  // The key pair the server accepts. Tests that want a refusal change the secret, the key id or
  // both.
  static Aws::Auth::AWSCredentials Good() {
    return {server_->info().access_key, server_->info().secret_key};
  }

  // Picks the first image the server lists, with a fixed id to fall back on when the list is
  // empty. It uses EXPECT because the fatal ASSERT macros return without a value and so cannot be
  // used in a function that returns a string.
  static std::string ImageId(const Aws::EC2::EC2Client& ec2) {
    auto images = ec2.DescribeImages(Aws::EC2::Model::DescribeImagesRequest());
    EXPECT_TRUE(images.IsSuccess()) << images.GetError().GetMessage();
    return images.GetResult().GetImages().empty()
               ? std::string("ami-12c6146b")
               : images.GetResult().GetImages()[0].GetImageId();
  }

  // Null means no server is running, and SetUp skips each test on that.
  static MotoServer* server_;
  static std::string why_;
};

MotoServer* MotoTest::server_ = nullptr;
std::string MotoTest::why_;

// One signed call per service: (success, exception name, error number).
struct Probe {
  // On success the name and message are empty and the type is -1, a value that is not among the
  // error numbers.
  bool ok;
  std::string name;
  int type;
  std::string message;
};

// Each service has its own outcome type with its own error enum. This flattens them to one struct,
// casting the enum to int, so a single table can compare them all.
template <typename O>
Probe ToProbe(const O& o) {
  return {o.IsSuccess(), o.IsSuccess() ? "" : o.GetError().GetExceptionName(),
          o.IsSuccess() ? -1 : static_cast<int>(o.GetError().GetErrorType()),
          o.IsSuccess() ? "" : o.GetError().GetMessage()};
}

TEST_F(MotoTest, SignatureChecksPerService) {
  using Creds = Aws::Auth::AWSCredentials;
  // Each row holds one call that needs a valid signature, plus the refusals expected for two kinds
  // of bad credentials. The name and the number are checked separately, as EC2 gives AuthFailure
  // with the unspecific 100 for both, while the others distinguish the cases, for example 22 and 3
  // for IAM.
  struct Service {
    const char* name;
    std::function<Probe(const Creds&)> call;
    // Wrong secret, then unknown key: expected exception name and error number.
    const char* bad_secret_name;
    int bad_secret_type;
    const char* unknown_key_name;
    int unknown_key_type;
  };
  // Declared before the table because its lambdas capture cfg by reference and run later, in the
  // loop.
  auto cfg = Config();
  const Service services[] = {
      {"ec2",
       [&](const Creds& c) {
         return ToProbe(Aws::EC2::EC2Client(c, cfg).DescribeVpcs({}));
       },
       "AuthFailure", 100, "AuthFailure", 100},
      {"iam",
       [&](const Creds& c) { return ToProbe(Aws::IAM::IAMClient(c, cfg).GetUser({})); },
       "SignatureDoesNotMatch", 22, "InvalidClientTokenId", 3},
      {"sts",
       [&](const Creds& c) {
         return ToProbe(Aws::STS::STSClient(c, cfg).GetCallerIdentity({}));
       },
       "SignatureDoesNotMatch", 22, "InvalidClientTokenId", 3},
      {"cloudformation",
       [&](const Creds& c) {
         return ToProbe(Aws::CloudFormation::CloudFormationClient(c, cfg).DescribeStacks({}));
       },
       "SignatureDoesNotMatch", 22, "InvalidClientTokenId", 3},
      {"s3",
       [&](const Creds& c) { return ToProbe(Aws::S3::S3Client(c, cfg).ListBuckets({})); },
       "SignatureDoesNotMatch", 22, "InvalidAccessKeyId", 23},
      {"ssm",
       [&](const Creds& c) {
         // This call needs a filled request, where the other rows get by with an empty one.
         Aws::SSM::Model::SendCommandRequest r;
         r.SetDocumentName("AWS-RunShellScript");
         r.AddParameters("commands", {"true"});
         return ToProbe(Aws::SSM::SSMClient(c, cfg).SendCommand(r));
       },
       "SignatureDoesNotMatch", 22, "InvalidClientTokenId", 3},
      {"kms",
       [&](const Creds& c) { return ToProbe(Aws::KMS::KMSClient(c, cfg).ListAliases({})); },
       "SignatureDoesNotMatch", 22, "InvalidClientTokenId", 3},
  };
  for (const Service& s : services) {
    SCOPED_TRACE(s.name);
    // The good call comes first as the control: if it fails, the two refusals below say nothing
    // about signatures.
    const Probe good = s.call(Good());
    EXPECT_TRUE(good.ok) << good.name << ": " << good.message;
    // A known key id with a wrong secret gets as far as comparing signatures, and that is where it
    // must be refused.
    const Probe bad = s.call(Creds(server_->info().access_key, "not-the-secret"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.name, s.bad_secret_name) << bad.message;
    EXPECT_EQ(bad.type, s.bad_secret_type);
    // A key id the server does not know, so there is no secret to compare with. Most services name
    // this differently from a wrong signature.
    const Probe unknown = s.call(Creds("AKIAUNKNOWNKEY000000", "whatever"));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.name, s.unknown_key_name) << unknown.message;
    EXPECT_EQ(unknown.type, s.unknown_key_type);
  }
}

TEST_F(MotoTest, CloudFormationStackLifecycle) {
  Aws::CloudFormation::CloudFormationClient cf(Good(), Config());
  using namespace Aws::CloudFormation::Model;
  // A template with a single VPC, so the resource list further down must have exactly one entry,
  // and the address range serves as a mark to look for in the returned template.
  const std::string body =
      R"({"Resources":{"Net":{"Type":"AWS::EC2::VPC","Properties":{"CidrBlock":"10.9.0.0/16"}}}})";
  auto valid = cf.ValidateTemplate(ValidateTemplateRequest().WithTemplateBody(body));
  ASSERT_TRUE(valid.IsSuccess()) << valid.GetError().GetMessage();

  CreateStackRequest create;
  create.SetStackName("cluster-1");
  create.SetTemplateBody(body);
  create.AddTags(Tag().WithKey("owner").WithValue("test"));
  auto created = cf.CreateStack(create);
  ASSERT_TRUE(created.IsSuccess()) << created.GetError().GetMessage();
  // The stack id is made up by the server, but it contains the stack name, which is all that can
  // be checked about it.
  EXPECT_NE(created.GetResult().GetStackId().find("cluster-1"), std::string::npos);

  auto described = cf.DescribeStacks(DescribeStacksRequest().WithStackName("cluster-1"));
  ASSERT_TRUE(described.IsSuccess());
  ASSERT_EQ(described.GetResult().GetStacks().size(), 1u);
  // Read once with no polling: the test relies on moto having finished the stack by the time
  // CreateStack has returned.
  EXPECT_EQ(described.GetResult().GetStacks()[0].GetStackStatus(),
            StackStatus::CREATE_COMPLETE);

  auto resources = cf.ListStackResources(ListStackResourcesRequest().WithStackName("cluster-1"));
  ASSERT_TRUE(resources.IsSuccess());
  ASSERT_EQ(resources.GetResult().GetStackResourceSummaries().size(), 1u);
  EXPECT_EQ(resources.GetResult().GetStackResourceSummaries()[0].GetResourceType(),
            "AWS::EC2::VPC");

  auto tmpl = cf.GetTemplate(GetTemplateRequest().WithStackName("cluster-1"));
  ASSERT_TRUE(tmpl.IsSuccess());
  // Searches for the address range instead of comparing whole texts, so a template that comes back
  // formatted differently still passes.
  EXPECT_NE(tmpl.GetResult().GetTemplateBody().find("10.9.0.0/16"), std::string::npos);

  ASSERT_TRUE(cf.DeleteStack(DeleteStackRequest().WithStackName("cluster-1")).IsSuccess());
  // Two answers count as deleted. Either the stack is still listed with DELETE_COMPLETE, or the
  // name is no longer found, which CloudFormation reports as ValidationError, number 14, and not
  // as a not-found error.
  auto gone = cf.DescribeStacks(DescribeStacksRequest().WithStackName("cluster-1"));
  if (gone.IsSuccess()) {
    ASSERT_EQ(gone.GetResult().GetStacks().size(), 1u);
    EXPECT_EQ(gone.GetResult().GetStacks()[0].GetStackStatus(), StackStatus::DELETE_COMPLETE);
  } else {
    EXPECT_EQ(gone.GetError().GetExceptionName(), "ValidationError");
    EXPECT_EQ(static_cast<int>(gone.GetError().GetErrorType()), 14);
  }
}

// Walks from an empty network to running machines. The order matters, as each step uses an id from
// an earlier one: the VPC id goes to the subnet and the security group, the subnet id to the
// instances, and the volume id to the snapshot.
TEST_F(MotoTest, Ec2NetworkAndInstanceRoad) {
  Aws::EC2::EC2Client ec2(Good(), Config());
  using namespace Aws::EC2::Model;
  CreateVpcRequest cv;
  cv.SetCidrBlock("10.1.0.0/16");
  // The tag travels inside the create call, so the describe below also shows whether the nested
  // tag specification was encoded in a form the server understands.
  cv.AddTagSpecifications(TagSpecification().WithResourceType(ResourceType::vpc).AddTags(
      Tag().WithKey("Name").WithValue("road vpc")));
  auto vpc = ec2.CreateVpc(cv);
  ASSERT_TRUE(vpc.IsSuccess()) << vpc.GetError().GetMessage();
  const std::string vpc_id = vpc.GetResult().GetVpc().GetVpcId();
  // Stops here on an empty id, since the filters and the create calls below would otherwise carry
  // an empty value and fail in a less obvious place.
  ASSERT_FALSE(vpc_id.empty());

  // Filtered by id, as the server may hold other VPCs; the count of one would not be reliable on
  // the full list.
  auto vpcs = ec2.DescribeVpcs(
      DescribeVpcsRequest().AddFilters(Filter().WithName("vpc-id").AddValues(vpc_id)));
  ASSERT_TRUE(vpcs.IsSuccess());
  ASSERT_EQ(vpcs.GetResult().GetVpcs().size(), 1u);
  EXPECT_EQ(vpcs.GetResult().GetVpcs()[0].GetCidrBlock(), "10.1.0.0/16");
  ASSERT_EQ(vpcs.GetResult().GetVpcs()[0].GetTags().size(), 1u);
  EXPECT_EQ(vpcs.GetResult().GetVpcs()[0].GetTags()[0].GetValue(), "road vpc");

  // The value is wrapped in its own AttributeBooleanValue structure, both when it is set here and
  // when it is read back.
  ModifyVpcAttributeRequest mod;
  mod.SetVpcId(vpc_id);
  mod.SetEnableDnsHostnames(AttributeBooleanValue().WithValue(true));
  ASSERT_TRUE(ec2.ModifyVpcAttribute(mod).IsSuccess());
  // The answer is about the one attribute named in the request, so only its getter is looked at.
  auto attr = ec2.DescribeVpcAttribute(DescribeVpcAttributeRequest().WithVpcId(vpc_id).WithAttribute(
      VpcAttributeName::enableDnsHostnames));
  ASSERT_TRUE(attr.IsSuccess());
  EXPECT_TRUE(attr.GetResult().GetEnableDnsHostnames().GetValue());

  auto subnet = ec2.CreateSubnet(
      CreateSubnetRequest().WithVpcId(vpc_id).WithCidrBlock("10.1.1.0/24"));
  ASSERT_TRUE(subnet.IsSuccess()) << subnet.GetError().GetMessage();
  const std::string subnet_id = subnet.GetResult().GetSubnet().GetSubnetId();
  auto subnets = ec2.DescribeSubnets(
      DescribeSubnetsRequest().AddFilters(Filter().WithName("vpc-id").AddValues(vpc_id)));
  ASSERT_TRUE(subnets.IsSuccess());
  ASSERT_EQ(subnets.GetResult().GetSubnets().size(), 1u);

  // The group is created inside the new VPC, and the rule added below refers to it by the returned
  // group id, not by its name.
  auto sg = ec2.CreateSecurityGroup(CreateSecurityGroupRequest()
                                        .WithGroupName("cluster")
                                        .WithDescription("cluster nodes")
                                        .WithVpcId(vpc_id));
  ASSERT_TRUE(sg.IsSuccess()) << sg.GetError().GetMessage();
  AuthorizeSecurityGroupIngressRequest ingress;
  ingress.SetGroupId(sg.GetResult().GetGroupId());
  // From and to are the two ends of a port range, so equal values open the single port 443. The
  // nested list of address ranges exercises two levels of numbering in the query encoding.
  ingress.AddIpPermissions(IpPermission().WithIpProtocol("tcp").WithFromPort(443).WithToPort(443)
                               .AddIpRanges(IpRange().WithCidrIp("10.0.0.0/8")));
  auto authorized = ec2.AuthorizeSecurityGroupIngress(ingress);
  ASSERT_TRUE(authorized.IsSuccess()) << authorized.GetError().GetMessage();

  RunInstancesRequest run;
  run.SetImageId(ImageId(ec2));
  run.SetInstanceType(InstanceType::t3_micro);
  // With minimum and maximum both 2 the call either starts two instances or fails, so the size
  // check below can be exact.
  run.SetMinCount(2);
  run.SetMaxCount(2);
  run.SetSubnetId(subnet_id);
  auto ran = ec2.RunInstances(run);
  ASSERT_TRUE(ran.IsSuccess()) << ran.GetError().GetMessage();
  ASSERT_EQ(ran.GetResult().GetInstances().size(), 2u);
  // From here on the test follows the first of the two instances; the second stays as it was
  // started.
  const std::string instance_id = ran.GetResult().GetInstances()[0].GetInstanceId();

  ASSERT_TRUE(ec2.CreateTags(CreateTagsRequest().AddResources(instance_id).AddTags(
                                 Tag().WithKey("Name").WithValue("node-1")))
                  .IsSuccess());
  // Instances come grouped in reservations. Asking for one id leaves one reservation, and the
  // instance is then read from inside it.
  auto described = ec2.DescribeInstances(DescribeInstancesRequest().AddInstanceIds(instance_id));
  ASSERT_TRUE(described.IsSuccess());
  ASSERT_EQ(described.GetResult().GetReservations().size(), 1u);
  // A reference into the outcome held by described, so that variable must live as long as inst is
  // used.
  const Instance& inst = described.GetResult().GetReservations()[0].GetInstances()[0];
  // Like the stack status above, this is read once without waiting for the state to change.
  EXPECT_EQ(inst.GetState().GetName(), InstanceStateName::running);
  EXPECT_EQ(inst.GetSubnetId(), subnet_id);
  ASSERT_FALSE(inst.GetTags().empty());

  auto stopped = ec2.StopInstances(StopInstancesRequest().AddInstanceIds(instance_id));
  ASSERT_TRUE(stopped.IsSuccess());
  // The reply to a stop request lists the instances whose state is changing, so one requested id
  // gives one entry.
  ASSERT_EQ(stopped.GetResult().GetStoppingInstances().size(), 1u);

  // The zone has to belong to the region of the client, here us-east-1, which is the default of
  // Config.
  auto volume = ec2.CreateVolume(
      CreateVolumeRequest().WithAvailabilityZone("us-east-1a").WithSize(8).WithVolumeType(
          VolumeType::gp3));
  ASSERT_TRUE(volume.IsSuccess()) << volume.GetError().GetMessage();
  EXPECT_EQ(volume.GetResult().GetSize(), 8);
  auto snap = ec2.CreateSnapshot(
      CreateSnapshotRequest().WithVolumeId(volume.GetResult().GetVolumeId()).WithDescription("s"));
  ASSERT_TRUE(snap.IsSuccess()) << snap.GetError().GetMessage();
  auto snaps = ec2.DescribeSnapshots(
      DescribeSnapshotsRequest().AddSnapshotIds(snap.GetResult().GetSnapshotId()));
  ASSERT_TRUE(snaps.IsSuccess());
  ASSERT_EQ(snaps.GetResult().GetSnapshots().size(), 1u);
  // The snapshot request names no size; the 8 comes from the volume it was taken of, which ties
  // the two calls together.
  EXPECT_EQ(snaps.GetResult().GetSnapshots()[0].GetVolumeSize(), 8);

  auto terminated =
      ec2.TerminateInstances(TerminateInstancesRequest().AddInstanceIds(instance_id));
  ASSERT_TRUE(terminated.IsSuccess());

  auto regions = ec2.DescribeRegions(DescribeRegionsRequest());
  ASSERT_TRUE(regions.IsSuccess());
  // A lower bound instead of an exact count, so a list with added regions does not break the test.
  EXPECT_GT(regions.GetResult().GetRegions().size(), 10u);

  // A service error with its number.
  auto missing = ec2.DescribeInstances(
      DescribeInstancesRequest().AddInstanceIds("i-0123456789abcdef0"));
  // The id is well formed but names no instance, so the refusal is about a missing instance and
  // not about bad syntax. The name and number are the pair that the EC2 error mapping gives.
  ASSERT_FALSE(missing.IsSuccess());
  EXPECT_EQ(missing.GetError().GetExceptionName(), "InvalidInstanceID.NotFound");
  EXPECT_EQ(static_cast<int>(missing.GetError().GetErrorType()), 183);
}

TEST_F(MotoTest, IamReadsAndRoleCreation) {
  Aws::IAM::IAMClient iam(Good(), Config());
  using namespace Aws::IAM::Model;
  // A request without a user name asks about the caller, so the answer depends on the credentials
  // that signed it: the server's key pair belongs to "tester".
  auto user = iam.GetUser({});
  ASSERT_TRUE(user.IsSuccess());
  EXPECT_EQ(user.GetResult().GetUser().GetUserName(), "tester");
  auto names = iam.ListUserPolicies(ListUserPoliciesRequest().WithUserName("tester"));
  ASSERT_TRUE(names.IsSuccess());
  ASSERT_EQ(names.GetResult().GetPolicyNames().size(), 1u);
  auto doc = iam.GetUserPolicy(
      GetUserPolicyRequest().WithUserName("tester").WithPolicyName("admin"));
  ASSERT_TRUE(doc.IsSuccess());
  // IAM hands policy documents back URL-encoded, so the quotes around the star can be found only
  // after decoding.
  EXPECT_NE(Aws::Utils::StringUtils::URLDecode(doc.GetResult().GetPolicyDocument()).find("\"*\""),
            std::string::npos);

  // Created with one tag on purpose; TagRole adds another below, and the final count of two shows
  // that it adds to the tags and does not replace them.
  auto role = iam.CreateRole(CreateRoleRequest()
                                 .WithRoleName("vm-import")
                                 .WithAssumeRolePolicyDocument(R"({"Version":"2012-10-17"})")
                                 .AddTags(Tag().WithKey("a").WithValue("b")));
  ASSERT_TRUE(role.IsSuccess()) << role.GetError().GetMessage();
  // Same name a second time. The call must fail with the service's own number, which lets a caller
  // treat an existing role as fine and carry on.
  auto again = iam.CreateRole(CreateRoleRequest()
                                  .WithRoleName("vm-import")
                                  .WithAssumeRolePolicyDocument(R"({"Version":"2012-10-17"})"));
  ASSERT_FALSE(again.IsSuccess());
  EXPECT_EQ(static_cast<int>(again.GetError().GetErrorType()), 136);  // ENTITY_ALREADY_EXISTS
  ASSERT_TRUE(
      iam.TagRole(TagRoleRequest().WithRoleName("vm-import").AddTags(Tag().WithKey("c").WithValue(
                      "d")))
          .IsSuccess());
  auto got = iam.GetRole(GetRoleRequest().WithRoleName("vm-import"));
  ASSERT_TRUE(got.IsSuccess());
  EXPECT_EQ(got.GetResult().GetRole().GetTags().size(), 2u);
  // The counterpart of the duplicate: a role that does not exist has its own number, so a caller
  // can decide to create it.
  auto absent = iam.GetRole(GetRoleRequest().WithRoleName("no-such-role"));
  ASSERT_FALSE(absent.IsSuccess());
  EXPECT_EQ(static_cast<int>(absent.GetError().GetErrorType()), 147);  // NO_SUCH_ENTITY

  ASSERT_TRUE(iam.CreateInstanceProfile(
                     CreateInstanceProfileRequest().WithInstanceProfileName("vm-profile"))
                  .IsSuccess());
  // The role and the profile are separate objects and both must exist before they can be joined;
  // reading the profile back then shows the role inside it.
  ASSERT_TRUE(iam.AddRoleToInstanceProfile(AddRoleToInstanceProfileRequest()
                                               .WithInstanceProfileName("vm-profile")
                                               .WithRoleName("vm-import"))
                  .IsSuccess());
  auto profile =
      iam.GetInstanceProfile(GetInstanceProfileRequest().WithInstanceProfileName("vm-profile"));
  ASSERT_TRUE(profile.IsSuccess());
  ASSERT_EQ(profile.GetResult().GetInstanceProfile().GetRoles().size(), 1u);
  EXPECT_EQ(profile.GetResult().GetInstanceProfile().GetRoles()[0].GetRoleName(), "vm-import");
}

TEST_F(MotoTest, SsmSendAndPoll) {
  // A command needs a machine to run on, so the test starts an instance with EC2 first and hands
  // its id to SSM.
  Aws::EC2::EC2Client ec2(Good(), Config());
  Aws::EC2::Model::RunInstancesRequest run;
  run.SetImageId(ImageId(ec2));
  run.SetMinCount(1);
  run.SetMaxCount(1);
  auto ran = ec2.RunInstances(run);
  ASSERT_TRUE(ran.IsSuccess()) << ran.GetError().GetMessage();
  const std::string instance = ran.GetResult().GetInstances()[0].GetInstanceId();

  Aws::SSM::SSMClient ssm(Good(), Config());
  using namespace Aws::SSM::Model;
  SendCommandRequest send;
  send.SetDocumentName("AWS-RunShellScript");
  send.AddInstanceIds(instance);
  send.AddParameters("commands", {"echo hello"});
  auto sent = ssm.SendCommand(send);
  ASSERT_TRUE(sent.IsSuccess()) << sent.GetError().GetMessage();
  const std::string command_id = sent.GetResult().GetCommand().GetCommandId();
  // The id is put into the canned listing and into two further requests, so an empty one has to
  // stop the test here.
  ASSERT_FALSE(command_id.empty());
  // moto has no ListCommandInvocations; the shim answers it.
  const std::string listing = "{\\\"CommandInvocations\\\": [{\\\"CommandId\\\": \\\"" +
                              command_id + "\\\", \\\"Status\\\": \\\"InProgress\\\"}]}";
  // The reply body is JSON carried as a string inside the JSON of the rule. Its quotes therefore
  // need a backslash in the rule text, which is why each is written with three backslashes in the
  // C++ literal: one escaped backslash and one escaped quote.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"target": "AmazonSSM.ListCommandInvocations"}, "body": ")" + listing +
      R"("}])"));
  auto invocations = ssm.ListCommandInvocations(
      ListCommandInvocationsRequest().WithCommandId(command_id).WithDetails(true));
  ASSERT_TRUE(invocations.IsSuccess()) << invocations.GetError().GetMessage();
  ASSERT_EQ(invocations.GetResult().GetCommandInvocations().size(), 1u);
  // This status is the one planted in the rule. The next call is answered by moto itself and
  // reports Success, so the two do not have to agree.
  EXPECT_EQ(invocations.GetResult().GetCommandInvocations()[0].GetStatus(),
            CommandInvocationStatus::InProgress);
  // A single invocation is addressed by both ids, as one command may run on several instances.
  auto outcome = ssm.GetCommandInvocation(
      GetCommandInvocationRequest().WithCommandId(command_id).WithInstanceId(instance));
  ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
  EXPECT_EQ(outcome.GetResult().GetStatus(), CommandInvocationStatus::Success);
}

TEST_F(MotoTest, S3BucketAndObjects) {
  // Works in a region other than us-east-1, so signing and the location constraint are checked
  // with a value that is not the default.
  Aws::S3::S3Client s3(Good(), Config("eu-west-1"),
                       Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy::Never, true);
  using namespace Aws::S3::Model;
  CreateBucketRequest cb;
  cb.SetBucket("tarvex-templates");
  // Outside us-east-1 S3 wants the bucket's region spelled out in the request body, and it has to
  // be the region the request is sent to.
  cb.SetCreateBucketConfiguration(CreateBucketConfiguration().WithLocationConstraint(
      BucketLocationConstraint::eu_west_1));
  auto created = s3.CreateBucket(cb);
  ASSERT_TRUE(created.IsSuccess()) << created.GetError().GetMessage();
  // The same owner asking again gets 130, a different number from 129, which means that the name
  // is taken. A caller can accept the first and must not accept the second.
  auto again = s3.CreateBucket(cb);
  ASSERT_FALSE(again.IsSuccess());
  EXPECT_EQ(static_cast<int>(again.GetError().GetErrorType()), 130);  // OWNED_BY_YOU

  auto loc = s3.GetBucketLocation(GetBucketLocationRequest().WithBucket("tarvex-templates"));
  ASSERT_TRUE(loc.IsSuccess());
  // The reply is turned into an enumerator, so this covers the mapping from the text eu-west-1 as
  // well as the request.
  EXPECT_EQ(loc.GetResult().GetLocationConstraint(), BucketLocationConstraint::eu_west_1);

  PutObjectRequest put;
  put.SetBucket("tarvex-templates");
  // The space in the key has to be encoded the same way in the path that is sent and in the one
  // that is signed, or the request is refused. The later head and delete calls use the same key.
  put.SetKey("stacks/a b.json");
  put.SetContentType("application/json");
  put.SetBody(std::make_shared<std::stringstream>("{\"k\": 1}"));
  auto put_out = s3.PutObject(put);
  ASSERT_TRUE(put_out.IsSuccess()) << put_out.GetError().GetMessage();
  EXPECT_FALSE(put_out.GetResult().GetETag().empty());

  auto head = s3.HeadObject(
      HeadObjectRequest().WithBucket("tarvex-templates").WithKey("stacks/a b.json"));
  ASSERT_TRUE(head.IsSuccess()) << head.GetError().GetMessage();
  // {"k": 1} is eight characters long, and a HEAD reply has no body, so the length must come from
  // the header.
  EXPECT_EQ(head.GetResult().GetContentLength(), 8);

  PutBucketTaggingRequest tag;
  tag.SetBucket("tarvex-templates");
  // The ampersand must be escaped in the XML that goes out and unescaped in the XML that comes
  // back; the value read below has passed through both.
  tag.SetTagging(Tagging().AddTagSet(Tag().WithKey("owner").WithValue("x&y")));
  ASSERT_TRUE(s3.PutBucketTagging(tag).IsSuccess());
  auto tags = s3.GetBucketTagging(GetBucketTaggingRequest().WithBucket("tarvex-templates"));
  ASSERT_TRUE(tags.IsSuccess());
  ASSERT_EQ(tags.GetResult().GetTagSet().size(), 1u);
  EXPECT_EQ(tags.GetResult().GetTagSet()[0].GetValue(), "x&y");

  ASSERT_TRUE(s3.DeleteObject(
                    DeleteObjectRequest().WithBucket("tarvex-templates").WithKey(
                        "stacks/a b.json"))
                  .IsSuccess());
  auto gone = s3.HeadObject(
      HeadObjectRequest().WithBucket("tarvex-templates").WithKey("stacks/a b.json"));
  ASSERT_FALSE(gone.IsSuccess());
  // A HEAD reply carries no error document, so the HTTP status is what tells that the object is
  // gone.
  EXPECT_EQ(gone.GetError().GetResponseCode(), 404);
  auto buckets = s3.ListBuckets({});
  ASSERT_TRUE(buckets.IsSuccess());
  EXPECT_FALSE(buckets.GetResult().GetBuckets().empty());
  // A bucket that does not exist must be reported as such, even when the question is about its
  // tags.
  auto missing = s3.GetBucketTagging(GetBucketTaggingRequest().WithBucket("no-such-bucket-1"));
  ASSERT_FALSE(missing.IsSuccess());
  EXPECT_EQ(static_cast<int>(missing.GetError().GetErrorType()), 132);  // NO_SUCH_BUCKET
}

// Two roles in a row: the base keys assume the control plane role, and the credentials of that
// role assume the deploy role. Each provider gets its credentials through the STS client passed to
// it, so the chain is built from the inside out.
TEST_F(MotoTest, AssumedRoleChainedThroughControlPlaneRole) {
  auto cfg = Config();
  auto sts = std::make_shared<Aws::STS::STSClient>(Good(), cfg);
  auto cp = std::make_shared<Aws::Auth::STSAssumeRoleCredentialsProvider>(
      server_->info().cp_role_arn, "", "", 3600, sts);
  // This client signs with whatever cp provides, so the second role is requested in the name of
  // the first and not of the base user.
  auto chained_sts = std::make_shared<Aws::STS::STSClient>(cp, cfg);
  auto role = std::make_shared<Aws::Auth::STSAssumeRoleCredentialsProvider>(
      server_->info().role_arn, "", "", 3600, chained_sts);
  // Asks the outer provider directly, which shows a failure of the chain here instead of later, as
  // a refused service call.
  Aws::Auth::AWSCredentials creds = role->GetAWSCredentials();
  ASSERT_FALSE(creds.GetAWSAccessKeyId().empty());
  EXPECT_FALSE(creds.GetSessionToken().empty());
  // Temporary credentials come with a session token and their own key id; getting the base key
  // back would mean that no role was assumed.
  EXPECT_NE(creds.GetAWSAccessKeyId(), server_->info().access_key);

  Aws::STS::STSClient as_role(role, cfg);
  auto who = as_role.GetCallerIdentity({});
  ASSERT_TRUE(who.IsSuccess()) << who.GetError().GetMessage();
  // Asks the server who it thinks is calling. The ARN must name the last role of the chain, not
  // the control plane role in between.
  EXPECT_NE(who.GetResult().GetArn().find("deploy-role"), std::string::npos);
  Aws::EC2::EC2Client ec2(role, cfg);
  EXPECT_TRUE(ec2.DescribeVpcs({}).IsSuccess());
}

// A role that cannot be assumed fails the call with the cause, instead of
// sending it unsigned.
TEST_F(MotoTest, RoleThatCannotBeAssumedFailsTheCallWithItsCause) {
  auto cfg = Config();
  // Two ways for the STS call to fail: keys with a wrong secret, which the server refuses, and no
  // keys at all.
  struct Row {
    Aws::Auth::AWSCredentials sts_keys;
    std::string role_arn;
  } rows[] = {
      {Aws::Auth::AWSCredentials(server_->info().access_key, "wrong-secret"),
       server_->info().role_arn},
      {Aws::Auth::AWSCredentials(), server_->info().role_arn},
  };
  // Everything is built anew for each row, so no credentials held by a provider carry over from
  // one row to the next.
  for (const Row& row : rows) {
    auto sts = std::make_shared<Aws::STS::STSClient>(row.sts_keys, cfg);
    auto role = std::make_shared<Aws::Auth::STSAssumeRoleCredentialsProvider>(row.role_arn, "",
                                                                              "", 3600, sts);
    Aws::EC2::EC2Client ec2(role, cfg);
    auto outcome = ec2.DescribeVpcs({});
    ASSERT_FALSE(outcome.IsSuccess());
    // The EC2 call itself gets the error, as number 8, so a caller needs no separate check of the
    // provider.
    EXPECT_EQ(static_cast<int>(outcome.GetError().GetErrorType()), 8);  // MISSING_AUTHENTICATION_TOKEN
    // rfind with position 0 matches only at the start, so this tests for a prefix. What follows
    // the colon is the cause, whose text differs between the rows and is printed on failure.
    EXPECT_EQ(outcome.GetError().GetMessage().rfind(
                  "Failed to assume the IAM role " + row.role_arn + ": ", 0),
              0u)
        << outcome.GetError().GetMessage();
    // Marked as not retryable, so the retry strategy and callers that look at this flag do not
    // repeat the call.
    EXPECT_FALSE(outcome.GetError().ShouldRetry());
  }
}

TEST_F(MotoTest, KmsAliasesAndMissingKey) {
  Aws::KMS::KMSClient kms(Good(), Config());
  ASSERT_TRUE(kms.ListAliases({}).IsSuccess());
  // A well-formed id that belongs to no key, so the server answers "not found" and not
  // "malformed".
  auto missing = kms.DescribeKey(
      Aws::KMS::Model::DescribeKeyRequest().WithKeyId("11111111-2222-3333-4444-555555555555"));
  ASSERT_FALSE(missing.IsSuccess());
  EXPECT_EQ(static_cast<int>(missing.GetError().GetErrorType()), 160);  // NOT_FOUND
}

TEST_F(MotoTest, EbsDirectBlocks) {
  Aws::EBS::EBSClient ebs(Good(), Config());
  using namespace Aws::EBS::Model;
  // The size counts in GiB, and one is enough to hold a block with index 3: 4 blocks of 512 KiB
  // make 2 MiB.
  auto started = ebs.StartSnapshot(StartSnapshotRequest().WithVolumeSize(1).WithDescription("d"));
  ASSERT_TRUE(started.IsSuccess()) << started.GetError().GetMessage();
  const std::string snap = started.GetResult().GetSnapshotId();
  // 512 * 1024 = 524288 bytes, one full block. The listing planted below gives the same number as
  // its block size.
  const std::string block(512 * 1024, 'z');
  PutSnapshotBlockRequest put;
  put.SetSnapshotId(snap);
  put.SetBlockIndex(3);
  put.SetDataLength(static_cast<int>(block.size()));
  // The service wants the Base64 form of the raw 32 bytes of the digest, not of its hexadecimal
  // text. It is computed over the same data as is sent in the body.
  put.SetChecksum(Aws::Utils::HashingUtils::Base64Encode(
      Aws::Utils::HashingUtils::CalculateSHA256(block)));
  put.SetChecksumAlgorithm(ChecksumAlgorithm::SHA256);
  put.SetBody(std::make_shared<std::stringstream>(block));
  // Sent before the rules are added, so it goes to moto with its signature and its checksum
  // headers.
  auto stored = ebs.PutSnapshotBlock(put);
  ASSERT_TRUE(stored.IsSuccess()) << stored.GetError().GetMessage();
  // moto refuses every signature on the reads and on CompleteSnapshot (botocore's as well),
  // so the shim answers those three with what moto would.
  ASSERT_TRUE(server_->AddRules(R"([
    {"match": {"path_prefix": "/snapshots/completion/"}, "status": 202,
     "body": "{\"Status\": \"completed\"}"},
    {"match": {"path_prefix": "/snapshots/", "method": "GET"}, "times": 1,
     "body": "{\"Blocks\": [{\"BlockIndex\": 3, \"BlockToken\": \"tok-3\"}], \"BlockSize\": 524288, \"VolumeSize\": 1}"},
    {"match": {"path_prefix": "/snapshots/", "method": "GET"}, "times": 1,
     "headers": {"x-amz-Data-Length": "5", "x-amz-Checksum": "c2hh", "x-amz-Checksum-Algorithm": "SHA256"},
     "body": "bytes"}])"));
  auto done = ebs.CompleteSnapshot(CompleteSnapshotRequest().WithSnapshotId(snap)
                                       .WithChangedBlocksCount(1));
  ASSERT_TRUE(done.IsSuccess()) << done.GetError().GetMessage();
  EXPECT_EQ(done.GetResult().GetStatus(), Status::completed);
  // The listing must come before the block read. The two GET rules match the same requests and
  // each answers once, so they are used up in order: the first GET gets the listing and the second
  // gets the block.
  auto listed = ebs.ListSnapshotBlocks(ListSnapshotBlocksRequest().WithSnapshotId(snap));
  ASSERT_TRUE(listed.IsSuccess()) << listed.GetError().GetMessage();
  ASSERT_EQ(listed.GetResult().GetBlocks().size(), 1u);
  EXPECT_EQ(listed.GetResult().GetBlocks()[0].GetBlockIndex(), 3);
  // A block is read with the token from the listing, as a real caller would do, so the decoded
  // token is used again in a request.
  auto read = ebs.GetSnapshotBlock(GetSnapshotBlockRequest()
                                       .WithSnapshotId(snap)
                                       .WithBlockIndex(3)
                                       .WithBlockToken(listed.GetResult().GetBlocks()[0]
                                                           .GetBlockToken()));
  ASSERT_TRUE(read.IsSuccess()) << read.GetError().GetMessage();
  // Length, checksum and algorithm come from the reply's headers and the data from its body. The
  // length 5 is that of "bytes".
  EXPECT_EQ(read.GetResult().GetDataLength(), 5);
  EXPECT_EQ(read.GetResult().GetChecksum(), "c2hh");
  EXPECT_EQ(read.GetResult().GetChecksumAlgorithm(), ChecksumAlgorithm::SHA256);
  // The block data is a stream, so it is copied through its buffer into a string before it can be
  // compared.
  std::stringstream data;
  data << read.GetResult().GetBlockData().rdbuf();
  EXPECT_EQ(data.str(), "bytes");
  // The block upload itself went to moto.
  EXPECT_NE(server_->RequestLog().find("/blocks/3"), std::string::npos);
}

TEST_F(MotoTest, ShimFailuresAreRetriedOrReported) {
  Aws::EC2::EC2Client ec2(Good(), Config());
  struct Case {
    const char* name;
    // Rules in the server's JSON form. One with "times" stops after that many answers, and one
    // without it goes on answering until the rules are cleared.
    const char* rules;
    bool ok;
    // Rows that expect success put 0 here, and it is not looked at.
    int type;  // error number when not ok
  };
  // One call makes up to three attempts, the first and two retries. In the first row two of them
  // meet the 503 and the third reaches moto. In the others the rule has no limit, so all attempts
  // fail and the last error is handed back: 270 for the service's InternalError, 99 for a
  // connection closed without an answer.
  const Case cases[] = {
      // Throttled twice, then moto answers: the retry strategy's two retries succeed.
      {"throttled then answered",
       R"([{"match": {"action": "DescribeVpcs"}, "times": 2, "status": 503, "body": "<Response><Errors><Error><Code>RequestLimitExceeded</Code><Message>slow down</Message></Error></Errors></Response>"}])",
       true, 0},
      {"internal errors exhaust retries",
       R"([{"match": {"action": "DescribeVpcs"}, "status": 500, "body": "<Response><Errors><Error><Code>InternalError</Code><Message>x</Message></Error></Errors></Response>"}])",
       false, 270},
      {"dropped connections", R"([{"match": {"action": "DescribeVpcs"}, "drop": true}])", false,
       99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second row's rule has no limit and would still be there to answer in the third row if it
    // were not cleared.
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(c.rules));
    auto out = ec2.DescribeVpcs({});
    EXPECT_EQ(out.IsSuccess(), c.ok) << out.GetError().GetMessage();
    if (!c.ok) {
      EXPECT_EQ(static_cast<int>(out.GetError().GetErrorType()), c.type);
      // The flag describes the kind of error, not what is left of the retries: it stays true after
      // they are used up, so a caller can choose to try again later.
      EXPECT_TRUE(out.GetError().ShouldRetry());
    }
  }
}

// A refused signature's message quotes the canonical request, session token
// and all: the error text holds no token.
TEST_F(MotoTest, ErrorMessagesHideTheSessionToken) {
  // A recognisable text in place of a real token, so any trace of it in a message can be found by
  // a plain search.
  const std::string token = "Planted-Session-T0ken";
  const Aws::Auth::AWSCredentials creds(server_->info().access_key, server_->info().secret_key,
                                        token);
  // The token appears twice, once behind its header name and once bare in parentheses. Removing
  // only what follows the header name would leave the second one in the message.
  const std::string quoted = "The Canonical String for this request should have been 'POST / "
                             "x-amz-security-token:" + token + "' (" + token + ")";
  // Covers both error formats, XML for EC2 and JSON for SSM, since each has its own path from the
  // reply to the error message.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeVpcs"}, "status": 403, "body": "<Response><Errors><Error><Code>SignatureDoesNotMatch</Code><Message>)" +
      quoted + R"(</Message></Error></Errors></Response>"},
          {"match": {"target": "AmazonSSM.GetCommandInvocation"}, "status": 400, "body": "{\"__type\": \"InvalidSignatureException\", \"message\": \")" +
      quoted + R"(\"}"}])"));
  Aws::EC2::EC2Client ec2(creds, Config());
  Aws::SSM::SSMClient ssm(creds, Config());
  // Each call returns a temporary outcome, and the message is copied into the array before that
  // outcome goes away.
  const std::string messages[] = {
      ec2.DescribeVpcs({}).GetError().GetMessage(),
      ssm.GetCommandInvocation(Aws::SSM::Model::GetCommandInvocationRequest()
                                   .WithCommandId("c")
                                   .WithInstanceId("i-1"))
          .GetError()
          .GetMessage()};
  for (const std::string& m : messages) {
    EXPECT_EQ(m.find(token), std::string::npos) << m;
    // The header name must still be there, with the mark in place of the value: the rest of the
    // message stays useful for finding out why a signature was refused.
    EXPECT_NE(m.find("x-amz-security-token:<redacted>"), std::string::npos) << m;
  }
}

// Replies no decoder can read fail their calls; numbers and dates beyond any
// range are clamped or left unset, without undefined behaviour.
TEST_F(MotoTest, HostileRepliesFailOrAreBounded) {
  Aws::SSM::SSMClient ssm(Good(), Config());
  using namespace Aws::SSM::Model;
  // The same 1001 opening brackets that the codec test gives to ParseJson directly, here arriving
  // as a whole reply.
  const std::string deep(1001, '[');
  ASSERT_TRUE(server_->ClearRules());
  // Three rules for the same call, each good for one answer, so the order of the calls below
  // decides which reply they get: deep nesting with success, deep nesting with status 400, then a
  // number too large. A retry of one call would use up the reply meant for the next.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"target": "AmazonSSM.GetCommandInvocation"}, "times": 1, "body": ")" + deep +
      R"("}, {"match": {"target": "AmazonSSM.GetCommandInvocation"}, "times": 1, "status": 400, "body": ")" +
      deep + R"("}, {"match": {"target": "AmazonSSM.GetCommandInvocation"}, "times": 1, "body": "{\"ResponseCode\":1e30,\"Status\":\"Success\"}"}])"));
  auto request = GetCommandInvocationRequest().WithCommandId("c").WithInstanceId("i-1");
  // A status of 200 does not make the call succeed when its body cannot be parsed.
  auto deep_reply = ssm.GetCommandInvocation(request);
  ASSERT_FALSE(deep_reply.IsSuccess());
  EXPECT_EQ(deep_reply.GetError().GetMessage(), "The response body is not valid JSON");
  // Here the unreadable body belongs to an error reply. There is no name or message to take from
  // it, so the HTTP status must still come through.
  auto deep_error = ssm.GetCommandInvocation(request);
  ASSERT_FALSE(deep_error.IsSuccess());
  EXPECT_EQ(deep_error.GetError().GetResponseCode(), 400);
  // A number its member cannot hold fails the call.
  auto big = ssm.GetCommandInvocation(request);
  // The Status next to the number is readable, but one bad field is enough to fail the whole
  // result; nothing is handed out with a clamped value in it.
  ASSERT_FALSE(big.IsSuccess());
  EXPECT_EQ(big.GetError().GetMessage(),
            "The response holds a value its field cannot take: a number out of the 64-bit "
            "range: 1e+30");
  // The status stays that of the reply, so a caller cannot take 200 as proof of success and has to
  // ask IsSuccess.
  EXPECT_EQ(big.GetError().GetResponseCode(), 200);
  EXPECT_FALSE(big.GetError().ShouldRetry());

  // An EC2 launch time with an hour far out of range.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeInstances"}, "times": 1, "body": "<DescribeInstancesResponse><reservationSet><item><instancesSet><item><instanceId>i-1</instanceId><launchTime>Tue, 01 Jan 2019 1070000:00:00 GMT</launchTime></item></instancesSet></item></reservationSet></DescribeInstancesResponse>"}])"));
  Aws::EC2::EC2Client ec2(Good(), Config());
  auto described = ec2.DescribeInstances({});
  // The same happens on the XML side. The part after the prefix is the problem text that
  // DecodeCheck records for such a date, so the wording is shared with the codec test.
  ASSERT_FALSE(described.IsSuccess());
  EXPECT_EQ(described.GetError().GetMessage(),
            "The response holds a value its field cannot take: a date that does not read: Tue, "
            "01 Jan 2019 1070000:00:00 GMT");
  ASSERT_TRUE(server_->ClearRules());
}

TEST_F(MotoTest, CannedAnswersStandInForMissingStates) {
  // An instance still pending, answered by the shim instead of moto.
  ASSERT_TRUE(server_->AddRules(
      R"([{"match": {"action": "DescribeInstances"}, "times": 1, "body": "<DescribeInstancesResponse><reservationSet><item><instancesSet><item><instanceId>i-1</instanceId><instanceState><code>0</code><name>pending</name></instanceState></item></instancesSet></item></reservationSet><nextToken>page-2</nextToken></DescribeInstancesResponse>"}])"));
  // The pending state passes quickly or does not appear at all with a real server, so it is
  // planted, in order that code waiting for it can be tested.
  Aws::EC2::EC2Client ec2(Good(), Config());
  auto out = ec2.DescribeInstances({});
  ASSERT_TRUE(out.IsSuccess());
  // The token comes from the canned reply as well, which gives a way to test paging without having
  // many instances.
  EXPECT_EQ(out.GetResult().GetNextToken(), "page-2");
  ASSERT_EQ(out.GetResult().GetReservations().size(), 1u);
  EXPECT_EQ(out.GetResult().GetReservations()[0].GetInstances()[0].GetState().GetName(),
            Aws::EC2::Model::InstanceStateName::pending);
}

TEST_F(MotoTest, AsyncCallsHandBackRequestOutcomeAndContext) {
  auto ec2 = std::make_shared<Aws::EC2::EC2Client>(Good(), Config());
  // Guards done, handler_thread, ok and uuid, which the handler writes on another thread and the
  // test reads.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread::id handler_thread;
  bool ok = false;
  std::string uuid;
  // The caller's own mark for the call. It is handed through untouched and read back in the
  // handler, which lets one handler tell several calls apart.
  auto context = std::make_shared<Aws::Client::AsyncCallerContext>("ctx-1");
  Aws::EC2::Model::DescribeVpcsRequest req;
  req.AddFilters(Aws::EC2::Model::Filter().WithName("vpc-id").AddValues("vpc-none"));
  // The handler captures local variables by reference, so these must still exist when it runs; the
  // wait below keeps them alive until it has finished.
  ec2->DescribeVpcsAsync(
      req,
      [&](const Aws::EC2::EC2Client* client, const Aws::EC2::Model::DescribeVpcsRequest& r,
          const Aws::EC2::Model::DescribeVpcsOutcome& o,
          const std::shared_ptr<const Aws::Client::AsyncCallerContext>& c) {
        // Held to the end of the handler, the notification included. The waiting test cannot go on
        // and destroy cv before the handler has released the lock.
        std::lock_guard<std::mutex> l(mu);
        handler_thread = std::this_thread::get_id();
        // Checks that the handler gets the very client the call was made on and a request that
        // still has its one filter.
        ok = o.IsSuccess() && client == ec2.get() && r.GetFilters().size() == 1;
        uuid = c ? c->GetUUID() : "";
        done = true;
        cv.notify_all();
      },
      context);
  std::unique_lock<std::mutex> l(mu);
  // The predicate covers a handler that ran before the wait began, as well as a wake-up without
  // cause. The limit of 30 seconds lies above the request timeout of 20.
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(uuid, "ctx-1");
  // The work must be done off the calling thread; an implementation that ran the call in place
  // would pass the checks above but fail here.
  EXPECT_NE(handler_thread, std::this_thread::get_id());
}

TEST_F(MotoTest, OverTheEventDriverCurlClient) {
  auto ed = std::make_shared<tarvex::thread::EventDriver>(2, "aws_transport");
  tarvex::util::net::CurlHttpClientInterface::Params params;
  params.num_executors = 2;
  auto curl = std::make_shared<tarvex::util::net::CurlNewHttpClient>(ed, params);
  auto cfg = Config();
  // Replaces the transport and leaves signing, decoding and retries to the clients. The timeout
  // equals the one in Config.
  cfg.httpClient = Aws::Http::CreateEventDriverHttpClient(curl, 20000);
  {
    // The clients live in this inner block, so they are gone before the test lets go of the curl
    // client and the driver.
    Aws::EC2::EC2Client ec2(Good(), cfg);
    auto vpcs = ec2.DescribeVpcs({});
    ASSERT_TRUE(vpcs.IsSuccess()) << vpcs.GetError().GetMessage();
    EXPECT_FALSE(vpcs.GetResult().GetVpcs().empty());
    // An error reply has to arrive whole over this transport too: the name AuthFailure is taken
    // from the body of a refused request.
    Aws::EC2::EC2Client wrong(Aws::Auth::AWSCredentials(server_->info().access_key, "x"), cfg);
    auto refused = wrong.DescribeVpcs({});
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetExceptionName(), "AuthFailure");

    Aws::S3::S3Client s3(Good(), cfg, Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy::Never,
                         true);
    using namespace Aws::S3::Model;
    // No location constraint here, because the client works in us-east-1, where S3 buckets are
    // created without one.
    ASSERT_TRUE(s3.CreateBucket(CreateBucketRequest().WithBucket("over-curl")).IsSuccess());
    PutObjectRequest put;
    put.SetBucket("over-curl");
    put.SetKey("k");
    // The text is twelve characters long, and the length reported for the object below must equal
    // that, so a body cut short or sent twice would show.
    put.SetBody(std::make_shared<std::stringstream>("twelve bytes"));
    auto put_out = s3.PutObject(put);
    ASSERT_TRUE(put_out.IsSuccess()) << put_out.GetError().GetMessage();
    auto head = s3.HeadObject(HeadObjectRequest().WithBucket("over-curl").WithKey("k"));
    ASSERT_TRUE(head.IsSuccess()) << head.GetError().GetMessage();
    EXPECT_EQ(head.GetResult().GetContentLength(), 12);

    // The rule has no limit, so the retries are dropped as well. The failure must end as the same
    // number 99 that the other transport gives, so callers need not know which one is in use.
    ASSERT_TRUE(server_->AddRules(R"([{"match": {"action": "DescribeVpcs"}, "drop": true}])"));
    auto dropped = ec2.DescribeVpcs({});
    ASSERT_FALSE(dropped.IsSuccess());
    EXPECT_EQ(static_cast<int>(dropped.GetError().GetErrorType()), 99);  // NETWORK_CONNECTION
  }
  // The test drops its references in the reverse order of creation, the curl client before the
  // driver it was built on.
  curl.reset();
  ed.reset();
}

}  // namespace
