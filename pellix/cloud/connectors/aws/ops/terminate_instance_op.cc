/*
 * Terminates one EC2 instance through a chain of asynchronous calls, each continuing from the
 * handler of the one before. StartImpl checks the input and creates the client, then goes straight
 * to TerminateInstance or first searches the image's instances page by page. TerminateInstance may
 * schedule itself again after a failure, and on success may wait for the terminated state. Each
 * path must reach Finish once, so a handler that hands over to another step returns without
 * calling it.
 */
#include "pellix/cloud/connectors/aws/ops/terminate_instance_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstancesRequest.h"
#include "aws/ec2/model/DescribeInstancesResponse.h"
#include "aws/ec2/model/InstanceStateName.h"
#include "aws/ec2/model/TerminateInstancesRequest.h"
#include "aws/ec2/model/TerminateInstancesResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

// The base class is initialised before params_, so its fields are read from 'params' before the
// move empties it.
TerminateInstanceOp::TerminateInstanceOp(records::TerminateInstanceParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {}

TerminateInstanceOp::~TerminateInstanceOp() = default;

void TerminateInstanceOp::StartImpl() {
  if (params_.region_name.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "AWS region is not provided");
    Finish();
    return;
  }
  if (params_.instance_id.empty() && params_.ami_id.empty()) {
    call_.SetError(ErrorProto::kInvalidRequest, "Instance id and AMI id are not provided");
    Finish();
    return;
  }
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  // An instance id takes precedence; an AMI id given with it is ignored.
  if (!params_.instance_id.empty()) {
    TerminateInstance(params_.instance_id);
  } else {
    // An empty token asks for the first page.
    FindInstanceIdUsingAMIId(std::string());
  }
}

void TerminateInstanceOp::FindInstanceIdUsingAMIId(const std::string& next_token) {
  TracePrintf(false, "FindInstanceIdUsingAMIId");
  using Outcome = Model::DescribeInstancesOutcome;
  auto handler = OnRunner<Outcome>([this](const Outcome& outcome) {
    // A failed lookup ends the operation at once; only the termination call is retried here.
    if (!outcome.IsSuccess()) {
      call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
      call_.set_error_detail(StringPrintf("Failed to get EC2 instances. Error: %d msg: %s",
                                          call_.error(), outcome.GetError().GetMessage().c_str()));
      LOG(ERROR) << call_.error_detail();
      Finish();
      return;
    }
    // Takes the first instance of the first reservation that has one and leaves the rest alone.
    // For reservations {}, {i-1, i-2}, {i-3} only i-1 is terminated.
    for (const auto& reservation : outcome.GetResult().GetReservations()) {
      if (reservation.GetInstances().empty()) continue;
      TerminateInstance(reservation.GetInstances().front().GetInstanceId());
      return;
    }
    // A page without instances may still have a successor, so the search gives up only when no
    // token is left.
    if (!outcome.GetResult().GetNextToken().empty()) {
      FindInstanceIdUsingAMIId(outcome.GetResult().GetNextToken());
      return;
    }
    // No error is set, so having nothing to terminate counts as success.
    LOG(INFO) << "Instance associated with the AMI: " << params_.ami_id << " is not found";
    Finish();
  });
  Model::DescribeInstancesRequest request;
  Model::Filter filter;
  filter.SetName("image-id");
  filter.AddValues(params_.ami_id);
  request.AddFilters(filter);
  if (!next_token.empty()) request.SetNextToken(next_token);
  ec2_client_->DescribeInstancesAsync(request, handler);
}

void TerminateInstanceOp::TerminateInstance(const std::string& instance_id) {
  TracePrintf(false, "TerminateInstance");
  using Outcome = Model::TerminateInstancesOutcome;
  // The id is captured by value because the caller's string may belong to a describe result that
  // is gone when the answer arrives.
  auto handler = OnRunner<Outcome>([this, instance_id](const Outcome& outcome) {
    if (outcome.IsSuccess()) {
      call_.ResetRetries();
      // Without the wait, an accepted request is enough, and the instance may still be shutting
      // down when the operation finishes.
      if (!params_.wait_for_termination) {
        Finish();
        return;
      }
      WaitForInstanceState(ec2_client_, instance_id, Model::InstanceStateName::terminated,
                           [this](const base::Error& error) {
                             if (!error.ok()) {
                               call_.set_error(error.type());
                               call_.set_error_detail(StringPrintf(
                                   "EC2 instance failed to reach terminated state. Error: %d, "
                                   "Error msg: %s",
                                   error.type(), call_.error_detail().c_str()));
                               LOG(ERROR) << call_.error_detail();
                             }
                             Finish();
                           });
      return;
    }
    const ErrorProto::Type type = ConvertAWSErrorToPellixError(outcome.GetError());
    // Tested before any error is stored, so an instance that is already gone neither fails the
    // operation nor causes a retry.
    if (type == ErrorProto::kNonExistent) {
      LOG(WARNING) << "EC2 instance: " << instance_id << " is not found ";
      Finish();
      return;
    }
    // Stored before the retry is tried, so that when RetryLater returns false Finish ends with
    // this error in place. When it returns true, the scheduled call takes over and this handler
    // must not finish.
    call_.SetError(
        type, StringPrintf("Failed to terminate the instance %s, error: %d msg: %s",
                           instance_id.c_str(), type, outcome.GetError().GetMessage().c_str()));
    LOG(ERROR) << call_.error_detail();
    if (call_.RetryLater("Retrying...",
                         [this, instance_id] { TerminateInstance(instance_id); }, false)) {
      return;
    }
    Finish();
  });
  Model::TerminateInstancesRequest request;
  request.AddInstanceIds(instance_id);
  ec2_client_->TerminateInstancesAsync(request, handler);
}

}  // namespace tarvex::pellix::cloud::aws
