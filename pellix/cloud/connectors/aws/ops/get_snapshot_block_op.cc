#include "pellix/cloud/connectors/aws/ops/get_snapshot_block_op.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "aws/ebs/EBSClient.h"
#include "aws/ebs/model/GetSnapshotBlockRequest.h"
#include "aws/ebs/model/GetSnapshotBlockResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EBS::Model;

GetSnapshotBlockOp::GetSnapshotBlockOp(records::GetSnapshotBlockParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ebs_client_ = GetEBSClient(params_.region_name);
  CHECK(ebs_client_);
  CHECK(!params_.snapshot_id.empty());
  CHECK(!params_.token.empty());
  result_ = std::make_shared<records::GetSnapshotBlockResult>();
  result_->data_length = -1;
  CHECK_GE(params_.index, 0);
}

GetSnapshotBlockOp::~GetSnapshotBlockOp() = default;

void GetSnapshotBlockOp::StartImpl() { GetSnapshotBlock(); }

void GetSnapshotBlockOp::GetSnapshotBlock() {
  Model::GetSnapshotBlockRequest req;
  req.SetSnapshotId(params_.snapshot_id);
  req.SetBlockToken(params_.token);
  req.SetBlockIndex(static_cast<int>(params_.index));
  VerboseLine("Getting EBS snapshot block for snapshot: " + params_.snapshot_id +
              " , index: " + std::to_string(params_.index));
  using Outcome = Model::GetSnapshotBlockOutcome;
  ebs_client_->GetSnapshotBlockAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          const auto& r = outcome.GetResult();
          const int64_t length = r.GetDataLength();
          std::vector<char> bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
          Aws::IOStream& in = r.GetBlockData();
          in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
            // Never hand out bytes that were not read.
            SetError(ErrorProto::kRetry,
                     StringPrintf("Error fetching snapshot block data. Error: %d msg: %s",
                                  ErrorProto::kRetry, "the block arrived short"));
          } else {
            call_.ClearError();
            const std::string text = "Got EBS snapshot block for snapshot: " +
                                     params_.snapshot_id +
                                     " , index: " + std::to_string(params_.index);
            progress_reporter_(text);
            VerboseLine(text);
            result_->data_length = length;
            result_->checksum = r.GetChecksum();
            result_->checksum_algorithm = "SHA256";
            auto data = std::make_shared<ZeroCopyBuffer>();
            data->Insert(0, bytes.data(), static_cast<int64_t>(bytes.size()));
            result_->data = std::move(data);
            FinishOp();
            return;
          }
        } else {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error fetching snapshot block data. Error: %d msg: %s",
                                      type, outcome.GetError().GetMessage().c_str()));
        }
        int32_t retry_type = call_.error();
        if (call_.error() == ErrorProto::kNonExistent) {
          LOG(INFO) << "Received kNonExistent error, taking it as kRetry";
          Trace("Received kNonExistent error, taking it as kRetry");
          retry_type = ErrorProto::kRetry;
        }
        if (ShouldRetry(retry_type)) {
          call_.ScheduleRetry("Retrying GetSnapshotBlock", [this] { GetSnapshotBlock(); });
          return;
        }
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
