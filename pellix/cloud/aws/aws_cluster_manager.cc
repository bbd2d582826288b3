/*
 * Runs cluster commands on AWS as asynchronous ops whose result reaches the caller's DoneCb.
 * Initialize has to call back before a command is given, because its callback stores the connector
 * context that is handed to each op built here. Validation, creation and destruction start their
 * op directly. Adding or removing VMs, and starting or stopping instances, first describe the
 * CloudFormation stack and go on only if its state brings no refusal. A restart is a stop and then
 * a start, each with its own look at the stack.
 */
#include "pellix/cloud/aws/aws_cluster_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/aws/ops/cloudformation_stack.h"
#include "pellix/cloud/connectors/aws/ops/create_cluster_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_aws_cf_stack_op.h"
#include "pellix/cloud/connectors/aws/ops/destroy_cluster_op.h"
#include "pellix/cloud/connectors/aws/ops/expand_cluster_op.h"
#include "pellix/cloud/connectors/aws/ops/remove_nodes_op.h"
#include "pellix/cloud/connectors/aws/ops/update_stack_instance_state_op.h"
#include "pellix/cloud/connectors/aws/ops/validate_cluster_create_op.h"

// Read when a manager is constructed, so a later change affects only managers made after it.
DEFINE_int32(pellix_cloud_aws_cluster_manager_eventdriver_threads, 2,
             "Total number of threads to be used in AWS cluster manager's event driver.");

namespace tarvex::pellix::cloud::aws {

using base::Error;
using base::ErrorProto;

// The initialisers after the first read params_, since the argument has been moved from by then.
// Bad credentials fail a CHECK and end the process; no error is returned to the caller.
AwsClusterManager::AwsClusterManager(Params params)
    : params_(std::move(params)),
      core_(params_.event_driver, FLAGS_pellix_cloud_aws_cluster_manager_eventdriver_threads,
            "aws_cluster_manager", "AwsClusterManager"),
      component_context_(params_.component_context) {
  const std::shared_ptr<Credentials>& cloud_credentials = params_.cloud_credentials;
  CHECK(cloud_credentials);
  CHECK(cloud_credentials->has_aws_credentials());
  const AwsCredentials& aws_credentials = cloud_credentials->aws_credentials();
  // One of the three forms is enough, and more than one may be set. A role ARN passes with nothing
  // further asked, while the other two have companions that are checked below.
  CHECK(aws_credentials.has_access_key_id() || aws_credentials.has_iam_role_arn() ||
        aws_credentials.has_c2s_server_cap_info());
  if (aws_credentials.has_access_key_id()) CHECK(aws_credentials.has_secret_access_key());
  if (aws_credentials.has_c2s_server_cap_info()) {
    const C2SCAPServerInfo& c2s_server_cap_info = aws_credentials.c2s_server_cap_info();
    // Each of them set and not empty.
    CHECK(c2s_server_cap_info.has_agency() && !c2s_server_cap_info.agency().empty());
    // Both halves are needed: a protobuf string field can be set and still be empty, and
    // has_mission() alone would let that through.
    CHECK(c2s_server_cap_info.has_mission() && !c2s_server_cap_info.mission().empty());
    CHECK(c2s_server_cap_info.has_role() && !c2s_server_cap_info.role().empty());
    CHECK(c2s_server_cap_info.has_base_url() && !c2s_server_cap_info.base_url().empty());
    CHECK(c2s_server_cap_info.has_decrypted_password() && !c2s_server_cap_info.decrypted_password().empty());
    CHECK(c2s_server_cap_info.has_server_ca_certificate() && !c2s_server_cap_info.server_ca_certificate().empty());
    CHECK(c2s_server_cap_info.has_client_certificate() && !c2s_server_cap_info.client_certificate().empty());
    CHECK(c2s_server_cap_info.has_client_private_key() && !c2s_server_cap_info.client_private_key().empty());
  }
}

// Closures started here hold a bare 'this', so core_ is shut down in the body, while the members
// they use still exist.
AwsClusterManager::~AwsClusterManager() { core_.Shutdown(); }

// The context is stored before done_cb is called, so done_cb may itself start a command. It is
// stored on an error too, so the Error, not the member, tells whether the manager is ready.
void AwsClusterManager::Initialize(DoneCb done_cb) {
  core_.NewConnectorContext(&params_, [this, done_cb = std::move(done_cb)](
                                          std::shared_ptr<ConnectorContext> context, Error error) {
    connector_context_ = std::move(context);
    done_cb(std::move(error));
  });
}

void AwsClusterManager::RefreshAccessToken(DoneCb done_cb) {
  // AWS needs no access token.
  CHECK(done_cb);
}

// Answers kNotSupported through the closure runner instead of calling done_cb on the caller's
// stack. Only the pointer op_name is captured, so it must outlive the closure, as a string literal
// does.
void AwsClusterManager::StartClusterOp(const char* op_name, DoneCb done_cb) {
  DoneCb wrapped = std::move(done_cb);
  // Wrap works on the callback in place, so it has to come before the move into the closure.
  core_.Wrap(&wrapped);
  core_.closure_runner()->Add(
      [wrapped = std::move(wrapped), op_name]() {
        wrapped(Error(ErrorProto::kNotSupported,
                      std::string(op_name) + " is not available in this build"));
      },
      0);
}

// Fills the three fields common to the ops. BaseParams is either the nested base of an op's Params
// or, for validation, the Params itself.
template <typename BaseParams>
BaseParams AwsClusterManager::MakeBaseParams(ProgressCb progress_reporter) {
  BaseParams base;
  base.context = core_.op_context();
  // Copied when the op is built, so an op made before Initialize has called back does not get the
  // context it stores.
  base.connector_context = connector_context_;
  // This lambda is never empty, even around an empty reporter, so a missing one could not be
  // noticed later. That is why the commands CHECK progress_reporter before they get here.
  base.progress_reporter = [progress_reporter = std::move(progress_reporter)](
                               const std::string& text) { progress_reporter(text); };
  return base;
}

void AwsClusterManager::StartOp(std::shared_ptr<misc::BaseOp> op, DoneCb done_cb) {
  core_.StartOp(std::move(op), std::move(done_cb));
}

// Builds the op without starting it, so that a caller can keep it until the stack has been looked
// at. 'info' is passed on as a pointer and not copied here, so the caller must keep it alive for
// the op.
template <typename Op>
std::shared_ptr<Op> AwsClusterManager::MakeInfoOp(const CloudClusterInfo* info,
                                                  ProgressCb progress_reporter) {
  typename Op::Params params;
  params.base = MakeBaseParams<AwsConnectorBaseOp::BaseParams>(std::move(progress_reporter));
  params.cloud_cluster_info = info;
  return std::make_shared<Op>(std::move(params));
}

template <typename Op>
void AwsClusterManager::StartInfoOp(const CloudClusterInfo* info, ProgressCb progress_reporter,
                                    DoneCb done_cb) {
  // Checked before the moves below, which leave both callbacks unspecified.
  CHECK(done_cb);
  CHECK(progress_reporter);
  StartOp(MakeInfoOp<Op>(info, std::move(progress_reporter)), std::move(done_cb));
}

void AwsClusterManager::ValidateCloudTargetConfig(DoneCb done_cb) {
  CHECK(done_cb);
  // This command has no reporter from its caller, so progress goes to the log.
  ProgressCb reporter = [](std::string progress) { LOG(INFO) << "Progress: " << progress; };
  core_.Wrap(&reporter);
  auto params = MakeBaseParams<ValidateClusterCreateOp::Params>(std::move(reporter));
  StartOp(std::make_shared<ValidateClusterCreateOp>(std::move(params)), std::move(done_cb));
}

void AwsClusterManager::CreateCloudCluster(const CloudClusterInfo* info,
                                           ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<CreateClusterOp>(info, std::move(progress_reporter), std::move(done_cb));
}

void AwsClusterManager::GarbageCollectCloudCluster(const CloudClusterInfo* info,
                                                   ProgressCb progress_reporter, DoneCb done_cb) {
  StartInfoOp<DestroyClusterOp>(info, std::move(progress_reporter), std::move(done_cb));
}

void AwsClusterManager::ShutdownCloudCluster(const CloudClusterInfo* info,
                                             ProgressCb progress_reporter, DoneCb done_cb) {
  StartOrStopCluster(false, info, std::move(progress_reporter), std::move(done_cb));
}

void AwsClusterManager::StartupCloudCluster(const CloudClusterInfo* info,
                                            ProgressCb progress_reporter, DoneCb done_cb) {
  StartOrStopCluster(true, info, std::move(progress_reporter), std::move(done_cb));
}

// done_cb is called once: with the stop's error if that fails, in which case nothing is started,
// or else with the result of the start.
void AwsClusterManager::RestartCloudCluster(const CloudClusterInfo* info,
                                            ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  // Runs after this method has returned, yet still passes 'info' to the start, so the caller's
  // object must live until done_cb. The callbacks are captured by copy because the stop needs the
  // reporter as well.
  DoneCb stop_done = [this, info, progress_reporter, done_cb](Error error) {
    if (error.type() != ErrorProto::kNoError) {
      done_cb(std::move(error));
      return;
    }
    StartOrStopCluster(true, info, progress_reporter, done_cb);
  };
  core_.Wrap(&stop_done);
  StartOrStopCluster(false, info, progress_reporter, std::move(stop_done));
}

void AwsClusterManager::CreateTarvexVMs(const CloudClusterInfo* info,
                                        ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  // The reporter is copied here and moved only in the next call, as both the op and the look at
  // the stack report through it.
  auto op = MakeInfoOp<ExpandClusterOp>(info, progress_reporter);
  StartOpOnSettledStack(info, true, std::move(progress_reporter), std::move(op),
                        std::move(done_cb));
}

void AwsClusterManager::DeleteTarvexVMs(const CloudClusterInfo* info,
                                        ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  auto op = MakeInfoOp<RemoveNodesOp>(info, progress_reporter);
  StartOpOnSettledStack(info, true, std::move(progress_reporter), std::move(op),
                        std::move(done_cb));
}

// Describes the stack, then starts 'op' or answers done_cb with the reason not to. changes_stack
// is true for adding and removing VMs and false for starting and stopping instances; it goes to
// StackStateRefusal, which judges the state. 'info' is read only before the look starts, not in
// its callback.
void AwsClusterManager::StartOpOnSettledStack(const CloudClusterInfo* info, bool changes_stack,
                                              ProgressCb progress_reporter,
                                              std::shared_ptr<misc::BaseOp> op, DoneCb done_cb) {
  DescribeAWSCFStackOp::Params params;
  params.base = MakeBaseParams<AwsConnectorBaseOp::BaseParams>(std::move(progress_reporter));
  params.stack_name = info->name();
  params.region = info->physical_location();
  auto describe = std::make_shared<DescribeAWSCFStackOp>(std::move(params));
  // The callback holds 'describe' so that the stack it found can still be read once the op is
  // done.
  StartOp(describe, [this, describe, changes_stack, op = std::move(op),
                     done_cb = std::move(done_cb)](Error error) {
    // A stack of no such name is left to 'op', which says so; a failed look
    // ends the command, so that a lost endpoint is not waited for twice.
    if (error.type() != ErrorProto::kNoError && error.type() != ErrorProto::kNonExistent) {
      done_cb(std::move(error));
      return;
    }
    // A look that succeeds but yields no stack also skips the state check and leaves the answer to
    // 'op'.
    if (error.type() == ErrorProto::kNoError && describe->stack()) {
      int32_t type = ErrorProto::kNoError;
      const std::string refusal =
          StackStateRefusal(describe->stack()->GetStackName(),
                            describe->stack()->GetStackStatus(), changes_stack, &type);
      // An empty text means no objection. 'type' is used only with a refusal; it is filled in as a
      // plain int32_t, hence the cast back to the enum.
      if (!refusal.empty()) {
        LOG(ERROR) << refusal;
        done_cb(Error(static_cast<ErrorProto::Type>(type), refusal));
        return;
      }
    }
    // The lambda is not mutable, so its captures are const and are copied here, not moved.
    StartOp(op, done_cb);
  });
}

// Shared by shutdown, startup and both halves of a restart; only start_instances tells them apart.
// The op is complete before the stack is described, but is started only after that.
void AwsClusterManager::StartOrStopCluster(bool start, const CloudClusterInfo* info,
                                           ProgressCb progress_reporter, DoneCb done_cb) {
  CHECK(done_cb);
  CHECK(progress_reporter);
  UpdateStackInstanceStateOp::Params params;
  params.base = MakeBaseParams<AwsConnectorBaseOp::BaseParams>(progress_reporter);
  params.region = info->physical_location();
  params.stack_name = info->name();
  params.start_instances = start;
  auto op = std::make_shared<UpdateStackInstanceStateOp>(std::move(params));
  StartOpOnSettledStack(info, false, std::move(progress_reporter), std::move(op),
                        std::move(done_cb));
}

}  // namespace tarvex::pellix::cloud::aws
