// The connector's common start-and-report step: every operation reports
// once, on its own, through the connector's muter; one operation end to end
// against a local AWS.

#include "pellix/cloud/connectors/aws/aws_connector.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateSecurityGroupRequest.h"
#include "aws/ec2/model/CreateSecurityGroupResponse.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"
#include "testing/aws/moto_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using tarvex::testing::MotoServer;

constexpr char kRegion[] = "us-east-1";

// Every operation of the interface, once each.
#define TARVEX_ALL_OPERATIONS(X) \
  X(FetchIAMUserInfo) \
  X(FetchRegions) \
  X(FetchAvailabilityZones) \
  X(FetchInstanceTypes) \
  X(FetchKeyPairs) \
  X(FetchNetworkSecurityGroups) \
  X(FetchTransitGatewayMulticastDomains) \
  X(SearchTransitGatewayRoutes) \
  X(GetTransitGatewayRouteTableAssociations) \
  X(GetTransitGatewayRouteTablePropagations) \
  X(FetchTransitGatewayRouteTables) \
  X(FetchTransitGatewayAttachments) \
  X(FetchTransitGatewayVpcAttachments) \
  X(FetchTransitGateways) \
  X(FetchVpnConnections) \
  X(FetchVpnGateways) \
  X(FetchNetworkAcls) \
  X(FetchVpcEndpoints) \
  X(FetchVpcEndpointServices) \
  X(FetchManagedPrefixLists) \
  X(FetchDhcpOptions) \
  X(FetchEgressOnlyInternetGateways) \
  X(FetchCustomerGateways) \
  X(FetchNatGateways) \
  X(FetchCarrierGateways) \
  X(FetchInternetGateways) \
  X(FetchRouteTables) \
  X(FetchFlowLogs) \
  X(FetchSubnets) \
  X(FetchVpcAttribute) \
  X(FetchVpcClassicLinkDnsSupport) \
  X(FetchVPCs) \
  X(CreateVPC) \
  X(ModifyVpcAttribute) \
  X(CreateSubnet) \
  X(ModifySubnetAttribute) \
  X(CreateFlowLogs) \
  X(AssociateSubnetCidrBlock) \
  X(CreateRouteTable) \
  X(AssociateRouteTable) \
  X(CreateRoute) \
  X(CreateInternetGateway) \
  X(AttachInternetGateway) \
  X(CreateEgressOnlyInternetGateway) \
  X(CreateNatGateway) \
  X(CreateCarrierGateway) \
  X(CreateCustomerGateway) \
  X(CreateDhcpOptions) \
  X(AssociateDhcpOptions) \
  X(CreateVpnGateway) \
  X(AttachVpnGateway) \
  X(ReplaceNetworkAclAssociation) \
  X(CreateNetworkAcl) \
  X(CreateNetworkAclEntry) \
  X(CreateVpcEndpoint) \
  X(CreateTransitGateway) \
  X(CreateTransitGatewayVpcAttachment) \
  X(CreateTransitGatewayRouteTable) \
  X(CreateTransitGatewayRoute) \
  X(EnableTransitGatewayRouteTablePropagation) \
  X(DisassociateTransitGatewayRouteTable) \
  X(AssociateTransitGatewayRouteTable) \
  X(CreateTransitGatewayMulticastDomain) \
  X(FetchKMSKeyAliases) \
  X(FetchS3Buckets) \
  X(CreateS3Bucket) \
  X(ImportVM) \
  X(CreateVMInstance) \
  X(CreateImageFromInstance) \
  X(LaunchVMFromExportedImage) \
  X(ExportInstance) \
  X(GetExportTaskStatus) \
  X(FetchInstances) \
  X(FetchClusterInstance) \
  X(DeleteObject) \
  X(StartInstance) \
  X(StopInstance) \
  X(TerminateInstance) \
  X(GetSecurityGroupInfo) \
  X(DeregisterImage) \
  X(UpdateBucketAcl) \
  X(CreateVMImportRole) \
  X(CreateEBSSnapshot) \
  X(FetchEBSSnapshots) \
  X(GetEBSSnapshotStatus) \
  X(CreateEBSVolume) \
  X(AttachEBSVolume) \
  X(DeleteEBSVolume) \
  X(DetachEBSVolume) \
  X(DeleteSnapshot) \
  X(CopySnapshot) \
  X(CreateObject) \
  X(ImportSnapshot) \
  X(GetImportSnapshotTaskStatus) \
  X(CancelImportSnapshotTask) \
  X(CancelImportImageTask) \
  X(CancelExportTask) \
  X(RegisterImage) \
  X(DescribeEBSVolumes) \
  X(AssociateAddress) \
  X(CreateNetworkSecurityGroup) \
  X(AddEBSSnapshotPermissions) \
  X(ModifyInstanceSecurityGroup) \
  X(SSMSendCommand) \
  X(SSMGetCommandOutcome) \
  X(SetResourcesTags) \
  X(SetRoleTags) \
  X(SetS3BucketTags) \
  X(ListSnapshotBlocks) \
  X(GetSnapshotBlock) \
  X(StartSnapshot) \
  X(PutSnapshotBlock) \
  X(CompleteSnapshot) \
  X(DescribeKMSKey) \
  X(RefreshCredentials) \
  X(CreateInstanceProfile) \
  X(SearchInstanceProfile) \
  X(CreateRole) \
  X(SearchRole) \
  X(DescribeNetworkInterface) \
  X(CreateNetworkInterface) \
  X(DescribeInstanceTypes) \
  X(DescribeS3Buckets) \
  // end

#define TARVEX_ONE(name) +sizeof(&AwsConnector::name) / sizeof(&AwsConnector::name)
static_assert(0 TARVEX_ALL_OPERATIONS(TARVEX_ONE) == 123);
#undef TARVEX_ONE

// An op that records its start and finishes when told to.
class HeldOp : public AwsConnectorBaseOp {
 public:
  explicit HeldOp(const AWSConnectorBase::AWSBaseParams& base) : AwsConnectorBaseOp(base) {}

  void FinishWith(int32_t error, std::string detail) {
    runner_->Add([this, error, detail = std::move(detail)] {
      call_.SetError(error, detail);
      Finish();
    });
  }

  std::atomic<bool> start_impl_ran{false};

 protected:
  void StartImpl() override { start_impl_ran = true; }
};

class AwsConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = MotoServer::Start(&why_).release();
    if (server_) setenv("AWS_ENDPOINT_URL", server_->info().endpoint.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // Kept for the whole run: a finished op may let go of its runner on a
    // worker thread, where the driver must not be destroyed.
    static auto* const driver = new std::shared_ptr<thread::EventDriver>(
        std::make_shared<thread::EventDriver>(2, "connector_test"));
    auto component = (*driver)->CreateComponent(1, false, "ops");
    auto ctx = std::make_shared<misc::BaseOp::Context>();
    ctx->closure_runner = thread::EventDriver::EncapsulateComponent(*driver, component, true);
    ctx->mem_tracer_component = "connector_test";
    op_context_ = ctx;
    AwsCredentials creds;
    creds.set_access_key_id(server_ ? server_->info().access_key : "AKIDEXAMPLE");
    creds.set_secret_access_key(server_ ? server_->info().secret_key : "unused");
    connector_context_ = std::make_shared<AwsConnectorContext>(
        "", -1, 0, nullptr, std::make_shared<AwsCredentials>(creds), "", -1, "", "", false,
        false);
    connector_ = std::make_unique<AwsConnector>();
  }
  void TearDown() override {
    connector_.reset();
    connector_context_.reset();
    op_context_.reset();
  }

  AWSConnectorBase::AWSBaseParams Base() {
    return {op_context_, connector_context_, -1, [](const std::string&) {}};
  }

  // Runs 'fn' on the operations' runner and waits for it.
  void OnRunner(std::function<void()> fn) {
    std::promise<void> done;
    op_context_->closure_runner->Add([&] {
      fn();
      done.set_value();
    });
    ASSERT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::seconds(30)));
  }
  // Returns once every closure queued on the runner before it has run.
  void Drain() {
    OnRunner([] {});
  }

  static MotoServer* server_;
  static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::unique_ptr<AwsConnector> connector_;
};

MotoServer* AwsConnectorTest::server_ = nullptr;
std::string AwsConnectorTest::why_;

// Counts the reports of one call and keeps the last error.
struct Reports {
  std::mutex mu;
  int count = 0;
  base::Error last;
  std::promise<void> first;

  AwsConnector::DoneCb Callback() {
    return [this](base::Error error) { Add(std::move(error)); };
  }
  void Add(base::Error error) {
    std::lock_guard<std::mutex> l(mu);
    last = std::move(error);
    if (++count == 1) first.set_value();
  }
  bool Wait() {
    return first.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
  int Count() {
    std::lock_guard<std::mutex> l(mu);
    return count;
  }
};

TEST_F(AwsConnectorTest, AnAnswerIsDroppedOnceTheConnectorIsGone) {
  Reports reports;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  op_context_->closure_runner->Add([released] { released.wait(); });  // holds the runner
  connector_->DeregisterImage({Base()}, reports.Callback());  // refused without a call
  connector_.reset();
  release.set_value();
  Drain();
  EXPECT_EQ(0, reports.Count());
}

TEST_F(AwsConnectorTest, StartsAtOnceOnTheOpsRunnerAndQueuesFromElsewhere) {
  // On the runner: started before StartOp returns.
  auto inline_op = std::make_shared<HeldOp>(Base());
  Reports inline_reports;
  bool started_at_once = false;
  OnRunner([&] {
    connector_->StartOp(inline_op, inline_reports.Callback());
    started_at_once = inline_op->start_impl_ran;
  });
  EXPECT_TRUE(started_at_once);

  // From this thread while the runner is busy: queued behind it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  op_context_->closure_runner->Add([released] { released.wait(); });
  auto queued_op = std::make_shared<HeldOp>(Base());
  Reports queued_reports;
  connector_->StartOp(queued_op, queued_reports.Callback());
  EXPECT_FALSE(queued_op->start_impl_ran);
  release.set_value();
  Drain();
  EXPECT_TRUE(queued_op->start_impl_ran);

  // Each reports its own error, once.
  EXPECT_EQ(0, inline_reports.Count());
  inline_op->FinishWith(ErrorProto::kRetry, "busy");
  queued_op->FinishWith(ErrorProto::kNoError, "");
  ASSERT_TRUE(inline_reports.Wait());
  ASSERT_TRUE(queued_reports.Wait());
  Drain();
  EXPECT_EQ(1, inline_reports.Count());
  EXPECT_EQ(1, queued_reports.Count());
  EXPECT_EQ(ErrorProto::kRetry, inline_reports.last.type());
  EXPECT_EQ("busy", inline_reports.last.error_detail());
  EXPECT_TRUE(queued_reports.last.ok());
}

TEST_F(AwsConnectorTest, DestroyedConnectorNeverReportsARunningOp) {
  auto op = std::make_shared<HeldOp>(Base());
  std::weak_ptr<HeldOp> weak = op;
  Reports reports;
  connector_->StartOp(op, reports.Callback());
  op.reset();  // the running op keeps itself
  Drain();
  {
    auto held = weak.lock();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->start_impl_ran.load());
  }
  connector_.reset();  // returns although the op still runs
  weak.lock()->FinishWith(ErrorProto::kNoError, "");
  Drain();
  Drain();
  EXPECT_EQ(0, reports.Count());
  EXPECT_TRUE(weak.expired());  // let go once finished
}

TEST_F(AwsConnectorTest, CredentialRefreshReportsItsOpsError) {
  gflags::FlagSaver saver;
  FLAGS_pellix_data_dir_path = "/nonexistent-data-dir/";
  AwsCredentials creds;
  creds.set_subscription_type(kAWSC2S);
  C2SCAPServerInfo* cap = creds.mutable_c2s_server_cap_info();
  cap->set_agency("a");
  cap->set_mission("m");
  cap->set_role("r");
  cap->set_base_url("127.0.0.1:1");
  cap->set_decrypted_password("pw");
  cap->set_server_ca_certificate("ca");
  cap->set_client_certificate("cert");
  cap->set_client_private_key("key");
  auto context = std::make_shared<AwsConnectorContext>(
      "", -1, 0, nullptr, std::make_shared<AwsCredentials>(creds), "", -1, "", "", false, false);
  Reports reports;
  connector_->RefreshCredentials({op_context_, context, -1, nullptr}, reports.Callback());
  ASSERT_TRUE(reports.Wait());
  Drain();
  EXPECT_EQ(1, reports.Count());
  EXPECT_EQ(ErrorProto::kPermissionDenied, reports.last.type());
  EXPECT_EQ("Could not create AWS C2S certificate directory.", reports.last.error_detail());
}

TEST_F(AwsConnectorTest, TwoSecurityGroupLookupsReportEachTheirOwnOutcome) {
  if (!server_) GTEST_SKIP() << why_;
  Aws::Client::ClientConfiguration config;
  config.region = kRegion;
  Aws::EC2::EC2Client ec2(
      Aws::Auth::AWSCredentials(server_->info().access_key, server_->info().secret_key), config);
  Aws::EC2::Model::CreateSecurityGroupRequest request;
  request.SetGroupName("connector-test");
  request.SetDescription("cluster");
  auto outcome = ec2.CreateSecurityGroup(request);
  ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
  const std::string group = outcome.GetResult().GetGroupId();

  Reports found, missing;
  connector_->GetSecurityGroupInfo({Base(), kRegion, group}, found.Callback());
  connector_->GetSecurityGroupInfo({Base(), kRegion, "sg-0123456789abcdef0"},
                                   missing.Callback());
  ASSERT_TRUE(found.Wait());
  ASSERT_TRUE(missing.Wait());
  Drain();
  EXPECT_EQ(1, found.Count());
  EXPECT_EQ(1, missing.Count());
  EXPECT_TRUE(found.last.ok()) << found.last.ToString();
  EXPECT_EQ(ErrorProto::kNonExistent, missing.last.type()) << missing.last.ToString();
}

TEST_F(AwsConnectorTest, RunCommandResultComesThroughTheCallersRecord) {
  if (!server_) GTEST_SKIP() << why_;
  AwsConnectorInterface::SSMSendCommandParams p{Base(), kRegion};
  p.instance_ids = {"i-0123456789abcdef0"};
  p.document_name = "AWS-RunShellScript";
  p.parameters["commands"] = {"true"};
  p.result = std::make_shared<AwsConnectorInterface::SSMSendCommandResult>();
  auto result = p.result;
  Reports reports;
  connector_->SSMSendCommand(std::move(p), reports.Callback());
  ASSERT_TRUE(reports.Wait());
  EXPECT_TRUE(reports.last.ok()) << reports.last.ToString();
  EXPECT_FALSE(result->command_id.empty());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
