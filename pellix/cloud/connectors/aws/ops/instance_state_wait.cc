// The instance-state wait of AwsConnectorBaseOp: a chain of
// DescribeInstanceStatus polls, each scheduling the next.

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstanceStatusRequest.h"
#include "aws/ec2/model/DescribeInstanceStatusResponse.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

using Aws::EC2::Model::InstanceStateName;
using base::ErrorProto;

int64_t AwsConnectorBaseOp::NowUsecs() const {
  return context_->clock ? context_->clock() : WallTime::NowUsecs();
}

void AwsConnectorBaseOp::WaitForInstanceState(std::shared_ptr<Aws::EC2::EC2Client> ec2_client,
                                              const std::string& instance_id,
                                              InstanceStateName state,
                                              InstanceStateDoneCb done_cb) {
  WaitForInstanceStateHelper(std::move(ec2_client), instance_id, state, std::move(done_cb),
                             NowUsecs() / 1000000);
}

void AwsConnectorBaseOp::WaitForInstanceStateHelper(
    std::shared_ptr<Aws::EC2::EC2Client> ec2_client, const std::string& instance_id,
    InstanceStateName state, InstanceStateDoneCb done_cb, int64_t start_secs) {
  using Outcome = Aws::EC2::Model::DescribeInstanceStatusOutcome;
  namespace Mapper = Aws::EC2::Model::InstanceStateNameMapper;
  Aws::EC2::Model::DescribeInstanceStatusRequest request;
  request.AddInstanceIds(instance_id);
  request.SetIncludeAllInstances(true);
  Aws::EC2::EC2Client* client = ec2_client.get();
  client->DescribeInstanceStatusAsync(
      request, OnRunner<Outcome>([this, ec2_client, instance_id, state, done_cb,
                                  start_secs](const Outcome& outcome) {
        const int64_t elapsed = NowUsecs() / 1000000 - start_secs;
        const char* id = instance_id.c_str();
        auto finish = [this, &done_cb] {
          done_cb(base::Error(
              static_cast<ErrorProto::Type>(call_.error()),
              call_.error() == ErrorProto::kNoError ? std::string() : call_.error_detail()));
        };
        auto fail = [this, &finish](ErrorProto::Type type, std::string text) {
          call_.SetError(type, std::move(text));
          LOG(ERROR) << call_.error_detail();
          TracePrintf(false, "%s", call_.error_detail().c_str());
          finish();
        };
        auto poll_later = [this, ec2_client, instance_id, state, done_cb, start_secs] {
          runner_->Add(Wrap([this, ec2_client, instance_id, state, done_cb, start_secs] {
                         WaitForInstanceStateHelper(ec2_client, instance_id, state, done_cb,
                                                    start_secs);
                       }),
                       FLAGS_aws_connector_retry_interval_msecs);
        };
        // A poll that got an answer: poll again unless the overall limit is up.
        auto poll_again = [&] {
          call_.ResetRetries();
          if (FLAGS_aws_connector_instance_wait_timeout_secs < 0 ||
              elapsed <= FLAGS_aws_connector_instance_wait_timeout_secs) {
            poll_later();
            return;
          }
          fail(ErrorProto::kTimeout,
               StringPrintf("Instance state did not change for instance %s. Waited %ld sec", id,
                            static_cast<long>(elapsed)));
        };

        if (!outcome.IsSuccess()) {
          const ErrorProto::Type type = ConvertAWSErrorToPellixError(outcome.GetError());
          const std::string text =
              StringPrintf("Failed to fetch instance state. Error: %d msg: %s", type,
                           outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << text;
          TracePrintf(false, "%s", text.c_str());
          if (ShouldRetry(type == ErrorProto::kNonExistent ? ErrorProto::kRetry : type)) {
            poll_later();
            return;
          }
          call_.SetError(type, text);
          finish();
          return;
        }
        const auto& statuses = outcome.GetResult().GetInstanceStatuses();
        if (statuses.empty()) {
          progress_reporter_(StringPrintf("Instance %s not found in the result. Retrying.", id));
          poll_again();
          return;
        }
        const auto& status = statuses.front();
        const InstanceStateName current = status.GetInstanceState().GetName();
        const std::string wanted_name = Mapper::GetNameForInstanceStateName(state);
        const std::string current_name = Mapper::GetNameForInstanceStateName(current);
        const std::string cannot_reach =
            StringPrintf("Instance: %s can't achieve the %s state, since it is in %s state.", id,
                         wanted_name.c_str(), current_name.c_str());
        if (current != state) {
          if (current == InstanceStateName::terminated) {
            if (ShouldRetry(ErrorProto::kRetry)) {
              progress_reporter_("Instance " + instance_id +
                                 " is in unexpected terminated state. Retrying to confirm the "
                                 "instance state.");
              poll_later();
              return;
            }
            fail(ErrorProto::kInvalidState, cannot_reach);
            return;
          }
          if ((current == InstanceStateName::running || current == InstanceStateName::stopped) &&
              FLAGS_aws_connector_instance_wait_timeout_secs > 0 &&
              elapsed > FLAGS_aws_connector_instance_wait_timeout_secs) {
            fail(ErrorProto::kInvalidState, cannot_reach);
            return;
          }
          if (current == InstanceStateName::pending && return_early_in_pending_state_ &&
              FLAGS_aws_connector_instance_pending_wait_timeout_secs >= 0 &&
              elapsed > FLAGS_aws_connector_instance_pending_wait_timeout_secs) {
            fail(ErrorProto::kRetry,
                 StringPrintf("Instance is still at Pending state for %s. Waited %ld sec", id,
                              static_cast<long>(elapsed)));
            return;
          }
          progress_reporter_(StringPrintf("Waiting on instance %s. Current state %s Target state %s,",
                                          id, current_name.c_str(), wanted_name.c_str()));
          poll_again();
          return;
        }
        using Aws::EC2::Model::SummaryStatus;
        const auto& instance_status = status.GetInstanceStatus();
        const auto& system_status = status.GetSystemStatus();
        if (state != InstanceStateName::running || !wait_for_status_check_ ||
            (instance_status.GetStatus() == SummaryStatus::ok &&
             system_status.GetStatus() == SummaryStatus::ok)) {
          finish();
          return;
        }
        using Aws::EC2::Model::StatusType;
        const auto& instance_details = instance_status.GetDetails();
        const auto& system_details = system_status.GetDetails();
        if (!instance_details.empty() && !system_details.empty() &&
            (instance_details.front().GetStatus() == StatusType::failed ||
             system_details.front().GetStatus() == StatusType::failed)) {
          namespace StatusMapper = Aws::EC2::Model::StatusTypeMapper;
          const std::string text = StringPrintf(
              "Status check failed for instance: %s, can't achieve the ok state, since its "
              "instance reachability is %s, and system reachability is %s.",
              id, StatusMapper::GetNameForStatusType(instance_details.front().GetStatus()).c_str(),
              StatusMapper::GetNameForStatusType(system_details.front().GetStatus()).c_str());
          if (FLAGS_pellix_aws_connector_keep_failed_status_instance) {
            LOG(WARNING) << text;
            finish();
            return;
          }
          fail(ErrorProto::kInvalidState, text);
          return;
        }
        progress_reporter_(StringPrintf("Waiting on the instance %s to be reachable", id));
        poll_again();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
