#include "pellix/cloud/connectors/aws/ops/delete_ebs_volume_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DeleteVolumeRequest.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/detach_ebs_volume_op.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

DeleteEBSVolumeOp::DeleteEBSVolumeOp(records::DeleteEBSVolumeParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.region_name.empty());
  ec2_client_ = GetEC2Client(params_.region_name);
}

DeleteEBSVolumeOp::~DeleteEBSVolumeOp() = default;

void DeleteEBSVolumeOp::StartImpl() {
  Trace("StartImpl");
  records::DetachEBSVolumeParams detach;
  detach.base = SubBase(params_.base);
  detach.volume_id = params_.volume_id;
  detach.region_name = params_.region_name;
  detach.force_detach = true;
  auto op = std::make_shared<DetachEBSVolumeOp>(std::move(detach));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  RunSubOp(op, [this, op] {
    call_.KeepAlive();
    if (op->error() == ErrorProto::kNoError) {
      progress_reporter_(StringPrintf("Volume: %s detached", params_.volume_id.c_str()));
      DeleteVolume();
      return;
    }
    if (op->error() == ErrorProto::kNonExistent) {
      FinishOp();
      return;
    }
    SetError(op->error(),
             StringPrintf("Failed to detach EBS volume: %s", params_.volume_id.c_str()), false);
    Finish();
  });
}

void DeleteEBSVolumeOp::DeleteVolume() {
  Trace("DeleteVolume");
  CHECK(!params_.volume_id.empty());
  Model::DeleteVolumeRequest req;
  req.SetVolumeId(params_.volume_id);
  using Outcome = Model::DeleteVolumeOutcome;
  ec2_client_->DeleteVolumeAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          progress_reporter_(StringPrintf("Volume: %s deleted", params_.volume_id.c_str()));
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type,
                 StringPrintf("Error in deleting EBS volume. Error: %d msg: %s", type,
                              outcome.GetError().GetMessage().c_str()),
                 false);
        call_.RetryOrFinish("Retrying...", [this] { DeleteVolume(); }, false);
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
