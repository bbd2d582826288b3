#include "pellix/cloud/connectors/aws/ops/put_snapshot_block_op.h"

#include <glog/logging.h>

#include <sstream>
#include <utility>

#include "aws/ebs/EBSClient.h"
#include "aws/ebs/model/PutSnapshotBlockRequest.h"
#include "aws/ebs/model/PutSnapshotBlockResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EBS::Model;

PutSnapshotBlockOp::PutSnapshotBlockOp(records::PutSnapshotBlockParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ebs_client_ = GetEBSClient(params_.region_name);
  CHECK(ebs_client_);
}

PutSnapshotBlockOp::~PutSnapshotBlockOp() = default;

void PutSnapshotBlockOp::StartImpl() { PutSnapshotBlock(); }

void PutSnapshotBlockOp::PutSnapshotBlock() {
  CHECK(params_.data);
  Model::PutSnapshotBlockRequest req;
  req.SetSnapshotId(params_.snapshot_id);
  req.SetBlockIndex(static_cast<int>(params_.block_index));
  req.SetChecksum(params_.checksum);
  req.SetDataLength(static_cast<int>(params_.data_length));
  req.SetChecksumAlgorithm(Model::ChecksumAlgorithm::SHA256);
  req.SetBody(std::make_shared<std::stringstream>(params_.data->ToString()));
  using Outcome = Model::PutSnapshotBlockOutcome;
  ebs_client_->PutSnapshotBlockAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ClearError();
          const std::string text = "Put EBS snapshot block for snapshot: " + params_.snapshot_id +
                                   " , index: " + std::to_string(params_.block_index);
          progress_reporter_(text);
          VerboseLine(text);
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        SetError(type, StringPrintf("Error putting data to snapshot. Error: %d msg: %s", type,
                                    outcome.GetError().GetMessage().c_str()));
        int32_t retry_type = type;
        if (type == ErrorProto::kNonExistent) {
          LOG(INFO) << "Received kNonExistent error, taking it as kRetry";
          Trace("Received kNonExistent error, taking it as kRetry");
          retry_type = ErrorProto::kRetry;
        }
        if (ShouldRetry(retry_type)) {
          call_.ScheduleRetry("Retrying PutSnapshotBlock", [this] { PutSnapshotBlock(); });
          return;
        }
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
