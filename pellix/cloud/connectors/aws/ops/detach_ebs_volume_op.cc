/*
 * Asks EC2 to detach a volume, then polls the volume until it shows no attachment or a detached
 * one. DetachEBSVolume sends the request; once that is accepted, or refused as an invalid state,
 * CheckVolumeStatus describes the volume and decides from its first attachment. The check finishes
 * through Detached, schedules itself again or sends the detach again, so the two methods loop
 * through their callbacks. Failed calls draw on the retry budget of call_, while three state
 * counters bound the loop when the calls themselves succeed.
 */
#include "pellix/cloud/connectors/aws/ops/detach_ebs_volume_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeVolumesRequest.h"
#include "aws/ec2/model/DescribeVolumesResponse.h"
#include "aws/ec2/model/DetachVolumeRequest.h"
#include "aws/ec2/model/DetachVolumeResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

// Also the wait before the detach request is sent again when the volume still shows as attached.
DEFINE_int32(ebs_volume_status_check_retry_delay_msecs, 10000,
             "Retry delay in msecs to check the ebs volume status.");
// Limits two separate counters, one for detaching and one for attached. With 5, the first five
// sightings of a state each wait and go on, and the sixth fails: about 50 seconds of waiting per
// state at the default delay.
DEFINE_int32(detach_ebs_volume_max_retry_count, 5,
             "Max retry count for detaching EBS volume while we keep finding it in attached or "
             "detaching state.");
// Read only when a forced detach finds the volume busy. The comparison is a less-than, so 5 gives
// four more checks and the fifth sighting fails.
DEFINE_int32(detach_ebs_volume_force_detach_check_retry_count, 5,
             "Max retry count for checking status of EBS volume when doing a force detach");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

// The base class is initialised before params_, so params.base is read before params is moved
// from.
DetachEBSVolumeOp::DetachEBSVolumeOp(records::DetachEBSVolumeParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

DetachEBSVolumeOp::~DetachEBSVolumeOp() = default;

void DetachEBSVolumeOp::StartImpl() {
  Trace("StartImpl");
  // Taken here and not in DetachEBSVolume, so the time Detached reports includes repeated
  // requests.
  start_time_msecs_ = WallTime::NowUsecs() / 1000;
  DetachEBSVolume();
}

void DetachEBSVolumeOp::DetachEBSVolume() {
  Trace("DetachEBSVolume");
  const std::string text = StringPrintf("Detaching volume: %s in region %s",
                                        params_.volume_id.c_str(), params_.region_name.c_str());
  LOG(INFO) << text;
  Trace(text);
  CHECK(!params_.volume_id.empty());
  Model::DetachVolumeRequest req;
  req.SetVolumeId(params_.volume_id);
  req.SetForce(params_.force_detach);
  using Outcome = Model::DetachVolumeOutcome;
  ec2_client_->DetachVolumeAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          // The polling starts with a fresh retry budget, whatever the detach call used up.
          call_.ResetRetries();
          CheckVolumeStatus();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        if (type == ErrorProto::kInvalidState) {
          // Not attached any more (or never): the volume's state decides.
          call_.ResetRetries();
          CheckVolumeStatus();
          return;
        }
        // Set before RetryOrFinish, so that the op has this error to report if no retry is left.
        call_.SetError(type, StringPrintf("Error in detaching EBS volume. Error: %d msg: %s", type,
                                          outcome.GetError().GetMessage().c_str()));
        LOG(INFO) << call_.error_detail();
        Trace(call_.error_detail());
        call_.RetryOrFinish("Retrying DetachEBSVolume", [this] { DetachEBSVolume(); });
      }),
      nullptr);
}

void DetachEBSVolumeOp::Detached() {
  const std::string text =
      StringPrintf("Volume: %s detached in %ld msecs.", params_.volume_id.c_str(),
                   static_cast<long>(WallTime::NowUsecs() / 1000 - start_time_msecs_));
  LOG(INFO) << text;
  Trace(text);
  Finish();
}

void DetachEBSVolumeOp::CheckVolumeStatus() {
  Trace("CheckVolumeStatus");
  call_.KeepAlive();
  Model::DescribeVolumesRequest req;
  req.AddVolumeIds(params_.volume_id);
  using Outcome = Model::DescribeVolumesOutcome;
  ec2_client_->DescribeVolumesAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error in detaching EBS volume %s. Error: %d msg: %s",
                                      params_.volume_id.c_str(), type,
                                      outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying CheckVolumeStatus", [this] { CheckVolumeStatus(); });
          return;
        }
        // Only failed look-ups in a row add up. The state counters are not reset here, so they
        // still bound the loop.
        call_.ResetRetries();
        const auto& volumes = outcome.GetResult().GetVolumes();
        // One id was asked for, so any other count ends the op without a retry; volumes[0] below
        // relies on this.
        if (volumes.size() != 1) {
          SetError(ErrorProto::kInvalidState,
                   StringPrintf("Expected one volume %s, AWS listed %zu",
                                params_.volume_id.c_str(), volumes.size()));
          Finish();
          return;
        }
        const auto& attachments = volumes[0].GetAttachments();
        if (attachments.empty()) {
          Detached();
          return;
        }
        const int32_t delay = FLAGS_ebs_volume_status_check_retry_delay_msecs;
        const std::string failed = "Failed to detach EBS volume: " + params_.volume_id +
                                   ". It may happen because instance is in invalid state for "
                                   "detaching ebs volume.";
        const Model::VolumeAttachmentState state = attachments[0].GetState();
        switch (state) {
          case Model::VolumeAttachmentState::detached:
            Detached();
            return;
          case Model::VolumeAttachmentState::detaching:
            // The count is reported before it is raised, so the first message shows 0.
            progress_reporter_("In detaching state. Retrying: " +
                               std::to_string(detaching_state_count_));
            if (++detaching_state_count_ > FLAGS_detach_ebs_volume_max_retry_count) {
              call_.SetError(ErrorProto::kInvalidState, failed);
              Finish();
              return;
            }
            After(delay, [this] { CheckVolumeStatus(); });
            return;
          // The request itself is sent again, not just the check. Its callback leads back here
          // with the counter kept, so this branch repeats it at most five times by default.
          case Model::VolumeAttachmentState::attached:
            if (++attached_state_count_ <= FLAGS_detach_ebs_volume_max_retry_count) {
              After(delay, [this] { DetachEBSVolume(); });
              return;
            }
            call_.SetError(ErrorProto::kInvalidState, failed);
            Finish();
            return;
          case Model::VolumeAttachmentState::busy:
            // The counter is raised only for a forced detach; without force the first busy answer
            // fails the op.
            if (params_.force_detach &&
                ++busy_state_count_ < FLAGS_detach_ebs_volume_force_detach_check_retry_count) {
              progress_reporter_("In busy state. Retrying...");
              After(delay, [this] { CheckVolumeStatus(); });
              return;
            }
            SetError(ErrorProto::kCloudInternalError,
                     "Volume: " + params_.volume_id +
                         " stuck in busy state, unable to detach the volume.");
            Finish();
            return;
          // An attachment that is still attaching lands here too and ends the op at once.
          default:
            SetError(ErrorProto::kInvalidState,
                     "Unexpected state seen while detaching the volume " + params_.volume_id +
                         ", attachment state: " +
                         Model::VolumeAttachmentStateMapper::GetNameForVolumeAttachmentState(state));
            Finish();
            return;
        }
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
