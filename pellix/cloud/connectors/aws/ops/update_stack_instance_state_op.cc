/*
 * Looks up the EC2 instances of a stack, asks EC2 to start or stop them all, then polls their
 * status until none is left to wait for. StartImpl gets the clients and the instance list and
 * branches to StartInstances or StopInstances; either one fills pending_instance_ids_ once its
 * request is accepted. WaitForDesiredState removes instances from that set as they arrive, and
 * calls itself again until the set is empty, the time limit is near or the retries end. Work moves
 * from one asynchronous callback to the next, with errors recorded in call_.
 */
#include "pellix/cloud/connectors/aws/ops/update_stack_instance_state_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstanceStatusRequest.h"
#include "aws/ec2/model/DescribeInstanceStatusResponse.h"
#include "aws/ec2/model/StartInstancesRequest.h"
#include "aws/ec2/model/StartInstancesResponse.h"
#include "aws/ec2/model/StopInstancesRequest.h"
#include "aws/ec2/model/StopInstancesResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/list_stack_instances_nano_op.h"

// Also counted in the timeout test, as whole seconds: 10000 counts as 10, and anything below 1000
// as 0.
DEFINE_int32(pellix_cloud_aws_instance_status_check_interval_msecs, 10000,
             "Interval in milliseconds with which to check the status of EC2 instances when "
             "updating their state.");
// Any negative value turns the limit off, not just -1. The limit is tested between polls, before
// the next delay begins.
DEFINE_int64(pellix_cloud_aws_instance_state_wait_timeout_secs, 3600,
             "Longest wait for the instances of a stack to be started or stopped; -1 waits "
             "without limit.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
using Aws::EC2::Model::InstanceStateName;
using Aws::EC2::Model::SummaryStatus;

namespace {

// The first few of 'ids' in id order, for a message.
std::string FirstIds(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  std::string names;
  for (size_t i = 0; i < ids.size() && i < 10; ++i) {
    names += (i ? ", " : "") + ids[i];
  }
  if (ids.size() > 10) names += ", ...";
  return names;
}

}  // namespace

UpdateStackInstanceStateOp::UpdateStackInstanceStateOp(Params params)
    : AwsConnectorBaseOp(params.base.context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  // Tests the member, because the argument has been moved from by now. An empty region or stack
  // name is a caller's mistake and aborts the process instead of failing the op.
  CHECK(!params_.region.empty());
  CHECK(!params_.stack_name.empty());
}

UpdateStackInstanceStateOp::~UpdateStackInstanceStateOp() = default;

void UpdateStackInstanceStateOp::StartImpl() {
  TracePrintf(false, "stack_name: %s", params_.stack_name.c_str());
  cf_client_ = GetCloudFormationClient(params_.region);
  CHECK(cf_client_);
  ec2_client_ = GetEC2Client(params_.region);
  CHECK(ec2_client_);
  ListStackInstancesNanoOp::Params list;
  list.base = params_.base;
  list.cf_client = cf_client_;
  list.stack_name = params_.stack_name;
  auto op = std::make_shared<ListStackInstancesNanoOp>(std::move(list));
  // The result is handled in a step queued on runner_, not directly in the callback. Both lambdas
  // hold op, which keeps the list operation alive until its error and ids have been read.
  op->Start(Wrap([this, op] {
              runner_->Add(Wrap([this, op] {
                if (op->error() != ErrorProto::kNoError) {
                  call_.SetError(op->error(), op->error_detail());
                  LOG(ERROR) << "Failed to get the list of instances associated with "
                             << "stack: " << params_.stack_name << " with error: " << call_.error();
                  // A wrong name or region reads as a stack that "does not exist":
                  // the region it was looked for in is named.
                  if (op->error() == ErrorProto::kInvalidRequest &&
                      op->error_detail().find("does not exist") != std::string::npos) {
                    // Only the log gains the region; the error in call_ stays as the list
                    // operation gave it.
                    LOG(ERROR) << "No cluster named " << params_.stack_name
                               << " exists in the region " << params_.region;
                  }
                  Finish();
                  return;
                }
                instance_ids_ = op->instance_ids();
                // A null list and an empty one are treated alike. Going on would send EC2 a start
                // or stop request without ids, which it does not accept.
                if (!instance_ids_ || instance_ids_->empty()) {
                  call_.SetError(ErrorProto::kInvalidRequest,
                                 "No instances found in the stack: " + params_.stack_name);
                  LOG(ERROR) << call_.error_detail();
                  Finish();
                  return;
                }
                if (params_.start_instances) {
                  StartInstances();
                } else {
                  StopInstances();
                }
              }));
            }),
            true);
}

// Names all instances in a single request. Success means only that EC2 accepted it, not that
// anything is running yet, so the wait follows. A retry runs the whole method again with the same
// ids.
void UpdateStackInstanceStateOp::StartInstances() {
  TracePrintf(false, "StartInstances");
  Aws::EC2::Model::StartInstancesRequest request;
  request.SetInstanceIds(*instance_ids_);
  using Outcome = Aws::EC2::Model::StartInstancesOutcome;
  ec2_client_->StartInstancesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      // Clears the count so that failures of this request are not charged to the polling that
      // follows.
      call_.ResetRetries();
      // Filled only after acceptance, so a failed attempt leaves nothing to wait for. Being a set,
      // it also drops repeated ids, which keeps the size comparisons in WaitForDesiredState exact.
      pending_instance_ids_.insert(instance_ids_->begin(), instance_ids_->end());
      WaitForDesiredState();
      return;
    }
    call_.SetError(
        ConvertAWSErrorToPellixError(outcome.GetError()),
        StringPrintf("Failed to start the instances associated with stack: %s with error: %s",
                     params_.stack_name.c_str(), outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying...", [this] { StartInstances(); }, false);
  }));
}

// The counterpart of StartInstances, with the same retry and hand-over. Only the ids are set, so
// this is an ordinary stop, not a forced one.
void UpdateStackInstanceStateOp::StopInstances() {
  TracePrintf(false, "StopInstances");
  Aws::EC2::Model::StopInstancesRequest request;
  request.SetInstanceIds(*instance_ids_);
  using Outcome = Aws::EC2::Model::StopInstancesOutcome;
  ec2_client_->StopInstancesAsync(request, OnRunner<Outcome>([this](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      pending_instance_ids_.insert(instance_ids_->begin(), instance_ids_->end());
      WaitForDesiredState();
      return;
    }
    call_.SetError(
        ConvertAWSErrorToPellixError(outcome.GetError()),
        StringPrintf("Failed to stop the instances associated with stack: %s, with error: %s",
                     params_.stack_name.c_str(), outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    call_.RetryOrFinish("Retrying...", [this] { StopInstances(); }, false);
  }));
}

// Runs one turn of polling. The answer leads to one of five ends: a retry after an error, Finish
// when nothing is pending, another turn at once, a timeout, or another turn after the delay.
// pending_instance_ids_ must not be empty on entry, since EC2 takes a status request without ids
// to mean all instances.
void UpdateStackInstanceStateOp::WaitForDesiredState() {
  TracePrintf(false, "WaitForDesiredState");
  Aws::EC2::Model::DescribeInstanceStatusRequest request;
  // The service takes at most 100 ids in one request: a larger cluster is
  // asked about in turns.
  std::vector<std::string> ids;
  // Takes whichever ids the unordered set yields first. Finished instances leave the set, which
  // makes room for the others in later turns.
  for (const std::string& id : pending_instance_ids_) {
    if (ids.size() == kMaxIdsPerStatusRequest) break;
    ids.push_back(id);
  }
  // Both sizes are taken now: ids is moved away just below, and the pending set shrinks while the
  // answer is read.
  const size_t asked = ids.size();
  const size_t pending_before = pending_instance_ids_.size();
  request.SetInstanceIds(std::move(ids));
  // By default EC2 reports only running instances. Without this, a stopped instance would be
  // missing from the answer and a stop would never be seen to complete.
  request.SetIncludeAllInstances(true);
  using Outcome = Aws::EC2::Model::DescribeInstanceStatusOutcome;
  ec2_client_->DescribeInstanceStatusAsync(
      request, OnAnswer<Outcome>([this, asked, pending_before](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          call_.SetError(
              ConvertAWSErrorToPellixError(outcome.GetError()),
              StringPrintf("Failed to get status for the instances associated with stack: %s, with "
                           "error: %s",
                           params_.stack_name.c_str(), outcome.GetError().GetMessage().c_str()));
          LOG(ERROR) << call_.error_detail();
          // The pending set is kept, so the retry does not ask again about instances already done.
          call_.RetryOrFinish("Retrying...", [this] { WaitForDesiredState(); }, false);
          return;
        }
        // Each good answer clears the count, so only failures in a row use up the retries, however
        // long the wait lasts.
        call_.ResetRetries();
        const bool start = params_.start_instances;
        // An instance missing from the answer is left pending and asked about again.
        for (const auto& status : outcome.GetResult().GetInstanceStatuses()) {
          const std::string& id = status.GetInstanceId();
          const InstanceStateName state = status.GetInstanceState().GetName();
          // Terminated is final. For a stop it counts as done; for a start the id is also noted
          // for the closing error. Testing the pending set before the erase keeps an id from being
          // noted twice.
          if (state == InstanceStateName::terminated) {
            VLOG(2) << "Instance: " << id << " is terminated";
            if (start && pending_instance_ids_.count(id)) terminated_ids_.push_back(id);
            pending_instance_ids_.erase(id);
          } else if (start && state == InstanceStateName::running) {
            VLOG(2) << "Instance: " << id << " is running";
            // Running is not enough: EC2 reports that state while its instance and system checks
            // are still under way, so both must be ok.
            if (status.GetInstanceStatus().GetStatus() == SummaryStatus::ok &&
                status.GetSystemStatus().GetStatus() == SummaryStatus::ok) {
              VLOG(2) << "Instance: " << id << " is running and " << "reachable";
              pending_instance_ids_.erase(id);
            } else {
              VLOG(2) << "Waiting for the instance: " << id << " to be reachable";
            }
          } else if (start) {
            VLOG(2) << "Waiting for the instance: " << id << " to be started";
          } else if (state == InstanceStateName::stopped) {
            VLOG(2) << "Instance: " << id << " is stopped";
            pending_instance_ids_.erase(id);
          } else {
            VLOG(2) << "Waiting for the instance: " << id << " to be stopped";
          }
        }
        if (pending_instance_ids_.empty()) {
          // No longer waited for, but not running either: the start failed for them.
          if (!terminated_ids_.empty()) {
            // Reported only once the other instances have come up, so the op fails with
            // kInvalidState even though the rest of the stack is running.
            call_.SetError(ErrorProto::kInvalidState,
                           StringPrintf("Terminated instances of stack: %s cannot be started "
                                        "(%zu): %s",
                                        params_.stack_name.c_str(), terminated_ids_.size(),
                                        FirstIds(terminated_ids_).c_str()));
            LOG(ERROR) << call_.error_detail();
          }
          Finish();
          return;
        }
        // Some were not asked about yet and this turn moved on: the next turn at once.
        if (asked < pending_before && pending_instance_ids_.size() < pending_before) {
          WaitForDesiredState();
          return;
        }
        const int delay = FLAGS_pellix_cloud_aws_instance_status_check_interval_msecs;
        // Counts the coming delay, so the op gives up before a wait that would pass the limit.
        // With the defaults, 3590 seconds elapsed still allows a turn (3590 + 10 is not above
        // 3600), while 3591 ends in a timeout.
        if (FLAGS_pellix_cloud_aws_instance_state_wait_timeout_secs >= 0 &&
            ElapsedSecs() + delay / 1000 > FLAGS_pellix_cloud_aws_instance_state_wait_timeout_secs) {
          // Name the instances still waited for (the first few, in id order).
          const std::string names = FirstIds(std::vector<std::string>(
              pending_instance_ids_.begin(), pending_instance_ids_.end()));
          call_.SetError(
              ErrorProto::kTimeout,
              StringPrintf(
                  "Timed out waiting for the instances of stack: %s to be %s, %zu still "
                  "pending: %s",
                  params_.stack_name.c_str(), start ? "started" : "stopped",
                  pending_instance_ids_.size(), names.c_str()));
          LOG(ERROR) << call_.error_detail();
          Finish();
          return;
        }
        // Progress is reported after the delay, just before the next poll, so the elapsed time
        // shown is current. Turns that follow at once report nothing.
        runner_->Add(Wrap([this, start] {
                       char buf[128];
                       snprintf(buf, sizeof(buf),
                                "Waiting for the instances to be %s. Elapsed time: %ld secs",
                                start ? "started" : "stopped", static_cast<long>(ElapsedSecs()));
                       progress_reporter_(buf);
                       WaitForDesiredState();
                     }),
                     delay);
      }));
}

}  // namespace tarvex::pellix::cloud::aws
