#include "pellix/cloud/connectors/aws/ops/attach_ebs_volume_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/AttachVolumeRequest.h"
#include "aws/ec2/model/AttachVolumeResponse.h"
#include "aws/ec2/model/DescribeVolumesRequest.h"
#include "aws/ec2/model/DescribeVolumesResponse.h"
#include "aws/ec2/model/EbsInstanceBlockDeviceSpecification.h"
#include "aws/ec2/model/InstanceBlockDeviceMappingSpecification.h"
#include "aws/ec2/model/ModifyInstanceAttributeRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

DEFINE_int64(aws_connector_attach_ebs_volume_wait_limit_secs, 6 * 3600,
             "Time in seconds after which the wait for an EBS volume to be attached gives up; "
             "the attachment is kept.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

AttachEBSVolumeOp::AttachEBSVolumeOp(records::AttachEBSVolumeParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  CHECK(!params_.volume_id.empty());
  CHECK(!params_.instance_id.empty());
  CHECK(!params_.device_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

AttachEBSVolumeOp::~AttachEBSVolumeOp() = default;

void AttachEBSVolumeOp::StartImpl() {
  LOG(INFO) << "StartImpl";
  Trace("StartImpl");
  Model::DescribeVolumesRequest req;
  req.AddVolumeIds(params_.volume_id);
  using Outcome = Model::DescribeVolumesOutcome;
  ec2_client_->DescribeVolumesAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error getting status of EBS volume. Error: %d msg: %s",
                                      type, outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying...", [this] { StartImpl(); }, false);
          return;
        }
        call_.ResetRetries();
        const auto& volumes = outcome.GetResult().GetVolumes();
        if (volumes.size() != 1) {
          SetError(ErrorProto::kInvalidState,
                   StringPrintf("Expected one volume %s, AWS listed %zu",
                                params_.volume_id.c_str(), volumes.size()));
          FinishOp();
          return;
        }
        start_time_msecs_ = WallTime::NowUsecs() / 1000;
        const auto& attachments = volumes[0].GetAttachments();
        if (attachments.empty()) {
          AttachVolume();
          return;
        }
        const Model::VolumeAttachment& a = attachments[0];
        if (attachments.size() > 1 || a.GetInstanceId() != params_.instance_id ||
            a.GetDevice() != params_.device_name) {
          SetError(ErrorProto::kInvalidRequest,
                   StringPrintf("Error attaching EBS volume. Error: %d msg: Volume already "
                                "attached to instance: %s with device name: %s.",
                                ErrorProto::kInvalidRequest, a.GetInstanceId().c_str(),
                                a.GetDevice().c_str()));
          FinishOp();
          return;
        }
        if (a.GetState() == Model::VolumeAttachmentState::attached) {
          LOG(INFO) << "Volume already attached to the required instance.";
          Trace("Volume already attached to the required instance.");
          Attached();
          return;
        }
        WaitForVolumeAttachmentCompletion();
      }),
      nullptr);
}

void AttachEBSVolumeOp::Attached() {
  if (params_.delete_on_termination) {
    SetDeleteOnTermination();
    return;
  }
  FinishOp();
}

void AttachEBSVolumeOp::AttachVolume() {
  LOG(INFO) << "AttachVolume";
  Trace("AttachVolume");
  call_.KeepAlive();
  const std::string text = "Attaching volume: " + params_.volume_id + " to instance: " +
                           params_.instance_id + " in region: " + params_.region_name;
  LOG(INFO) << text;
  Trace(text);
  Model::AttachVolumeRequest req;
  req.SetVolumeId(params_.volume_id);
  req.SetInstanceId(params_.instance_id);
  req.SetDevice(params_.device_name);
  using Outcome = Model::AttachVolumeOutcome;
  ec2_client_->AttachVolumeAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          WaitForVolumeAttachmentCompletion();
          return;
        }
        // Whatever AWS answered: never retried.
        SetError(ErrorProto::kVolumeAttachmentFailed,
                 "Error in attaching EBS volume. Error: " +
                     std::to_string(ErrorProto::kVolumeAttachmentFailed) +
                     " msg: " + outcome.GetError().GetMessage());
        call_.RetryOrFinish("Retrying AttachVolume", [this] { AttachVolume(); });
      }),
      nullptr);
}

void AttachEBSVolumeOp::WaitForVolumeAttachmentCompletion() {
  LOG(INFO) << "WaitForVolumeAttachmentCompletion";
  Trace("WaitForVolumeAttachmentCompletion");
  call_.KeepAlive();
  if (wait_start_usecs_ < 0) wait_start_usecs_ = NowUsecs();
  Model::DescribeVolumesRequest req;
  req.AddVolumeIds(params_.volume_id);
  using Outcome = Model::DescribeVolumesOutcome;
  ec2_client_->DescribeVolumesAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
          call_.set_error_detail(StringPrintf("Error attaching EBS volume. Error: %d msg: %s",
                                              call_.error(),
                                              outcome.GetError().GetMessage().c_str()));
          const std::string report = StringPrintf(" %s. Retrying...", call_.error_detail().c_str());
          if (call_.RetryLater(report, [this] { WaitForVolumeAttachmentCompletion(); }, false)) {
            return;
          }
          SetError(call_.error(), call_.error_detail());
          FinishOp();
          return;
        }
        call_.ResetRetries();
        const auto& volumes = outcome.GetResult().GetVolumes();
        if (volumes.size() != 1) {
          SetError(ErrorProto::kInvalidState,
                   StringPrintf("Expected one volume %s, AWS listed %zu",
                                params_.volume_id.c_str(), volumes.size()));
          FinishOp();
          return;
        }
        const auto& attachments = volumes[0].GetAttachments();
        const Model::VolumeAttachmentState state =
            attachments.empty() ? Model::VolumeAttachmentState::attaching
                                : attachments[0].GetState();
        switch (state) {
          case Model::VolumeAttachmentState::attaching:
            if (WaitTimedOut(wait_start_usecs_, FLAGS_aws_connector_attach_ebs_volume_wait_limit_secs,
                             "EBS volume " + params_.volume_id + " to be attached")) {
              FinishOp();
              return;
            }
            call_.SetRetries(1);
            After(GetRetryDelayMsecs(1), [this] { WaitForVolumeAttachmentCompletion(); });
            return;
          case Model::VolumeAttachmentState::attached: {
            const std::string text =
                "Volume: " + params_.volume_id + " attached in " +
                std::to_string(WallTime::NowUsecs() / 1000 - start_time_msecs_) + " msecs.";
            LOG(INFO) << text;
            Trace(text);
            Attached();
            return;
          }
          case Model::VolumeAttachmentState::busy:
            SetError(ErrorProto::kCloudInternalError,
                     "Volume: " + params_.volume_id +
                         "stuck in busy state, unable to attach the volume.");
            FinishOp();
            return;
          default:
            SetError(ErrorProto::kInvalidState,
                     StringPrintf("Unexpected state in attaching EBS Volume %s. Volume "
                                  "attachment state: %s",
                                  params_.volume_id.c_str(),
                                  Model::VolumeAttachmentStateMapper::
                                      GetNameForVolumeAttachmentState(state)
                                          .c_str()));
            FinishOp();
            return;
        }
      }),
      nullptr);
}

void AttachEBSVolumeOp::SetDeleteOnTermination() {
  LOG(INFO) << "SetDeleteOnTermination";
  Trace("SetDeleteOnTermination");
  call_.KeepAlive();
  Model::ModifyInstanceAttributeRequest req;
  req.SetInstanceId(params_.instance_id);
  Model::EbsInstanceBlockDeviceSpecification ebs;
  ebs.SetVolumeId(params_.volume_id);
  ebs.SetDeleteOnTermination(true);
  Model::InstanceBlockDeviceMappingSpecification mapping;
  mapping.SetDeviceName(params_.device_name);
  mapping.SetEbs(ebs);
  req.AddBlockDeviceMappings(mapping);
  using Outcome = Model::ModifyInstanceAttributeOutcome;
  ec2_client_->ModifyInstanceAttributeAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          FinishOp();
          return;
        }
        call_.set_error(ConvertAWSErrorToPellixError(outcome.GetError()));
        call_.set_error_detail(
            StringPrintf("Error setting delete on termination for EBS volume. Error: %d msg: %s",
                         call_.error(), outcome.GetError().GetMessage().c_str()));
        if (call_.RetryLater("Retrying...", [this] { SetDeleteOnTermination(); }, false)) return;
        SetError(call_.error(), call_.error_detail());
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
