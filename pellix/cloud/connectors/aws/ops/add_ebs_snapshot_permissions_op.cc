#include "pellix/cloud/connectors/aws/ops/add_ebs_snapshot_permissions_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/ModifySnapshotAttributeRequest.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

AddEBSSnapshotPermissionsOp::AddEBSSnapshotPermissionsOp(
    records::AddEBSSnapshotPermissionsParams params)
    : StorageOp(params.base, params.region_name), params_(std::move(params)) {}

AddEBSSnapshotPermissionsOp::~AddEBSSnapshotPermissionsOp() = default;

void AddEBSSnapshotPermissionsOp::StartImpl() { ModifySnapshotAttribute(); }

void AddEBSSnapshotPermissionsOp::ModifySnapshotAttribute() {
  LOG(INFO) << "ModifySnapshotAttribute";
  Trace("ModifySnapshotAttribute");
  call_.KeepAlive();
  Model::ModifySnapshotAttributeRequest req;
  req.SetAttribute(Model::SnapshotAttributeName::createVolumePermission);
  req.SetOperationType(Model::OperationType::add);
  req.SetSnapshotId(params_.snapshot_id);
  req.AddUserIds(params_.account_id);
  if (VerboseOn()) {
    const std::string body = req.SerializePayload();
    LOG(INFO) << body;
    if (FLAGS_mem_tracer_pellix_verbosity > 0) Trace(body);
  }
  using Outcome = Model::ModifySnapshotAttributeOutcome;
  ec2_client_->ModifySnapshotAttributeAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type,
                 "Error in modifying permissions for snapshot id: " + params_.snapshot_id +
                     ". Error: " + std::to_string(type) + " msg: " + outcome.GetError().GetMessage(),
                 false);
        if (!RetryLater("Retrying ModifySnapshotAttribute", [this] { ModifySnapshotAttribute(); },
                        false)) {
          FinishOp();
        }
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
