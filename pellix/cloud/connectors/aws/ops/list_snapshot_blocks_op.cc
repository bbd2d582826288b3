#include "pellix/cloud/connectors/aws/ops/list_snapshot_blocks_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "aws/ebs/EBSClient.h"
#include "aws/ebs/EBSErrors.h"
#include "aws/ebs/model/ListChangedBlocksRequest.h"
#include "aws/ebs/model/ListChangedBlocksResult.h"
#include "aws/ebs/model/ListSnapshotBlocksRequest.h"
#include "aws/ebs/model/ListSnapshotBlocksResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

DEFINE_int64(pellix_aws_list_snaphot_block_max_results, 100000,
             "Maximum number of blocks to fetch in diff API calls, can usepagination. This "
             "should be less than 100000.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EBS::Model;

ListSnapshotBlocksOp::ListSnapshotBlocksOp(records::ListSnapshotBlocksParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ebs_client_ = GetEBSClient(params_.region_name);
  CHECK(ebs_client_);
  result_ = std::make_shared<records::ListSnapshotBlocksResult>();
  result_->volume_size_gib = -1;
  result_->block_size_bytes = -1;
  CHECK(!params_.snapshot_id.empty());
  CHECK_GE(params_.starting_block_index, 0);
  CHECK_GE(params_.max_results, records::kMinimumValueForMaxResults);
  CHECK_LE(params_.max_results, FLAGS_pellix_aws_list_snaphot_block_max_results);
}

ListSnapshotBlocksOp::~ListSnapshotBlocksOp() = default;

void ListSnapshotBlocksOp::StartImpl() {
  if (mem_tracer()) {
    mem_tracer()->SetAttr("snapshot_id", params_.snapshot_id);
    mem_tracer()->SetAttr("base_snapshot_id", params_.base_snapshot_id);
  }
  if (!params_.base_snapshot_id.empty()) {
    ListChangedBlocks();
  } else {
    ListSnapshotBlocks();
  }
}

int ListSnapshotBlocksOp::PageSize() const {
  const int64_t left = params_.max_results - static_cast<int64_t>(result_->blocks.size());
  return static_cast<int>(std::clamp<int64_t>(left, records::kMinimumValueForMaxResults,
                                               kMaxPageSize));
}

void ListSnapshotBlocksOp::Paged(const std::function<void()>& next) {
  if (next_token_.empty()) {
    FinishOp();
    return;
  }
  if (static_cast<int64_t>(result_->blocks.size()) == params_.max_results) {
    result_->next_token = next_token_;
    FinishOp();
    return;
  }
  next();
}

void ListSnapshotBlocksOp::Failed(const std::string& what,
                                  const Aws::Client::AWSError<Aws::EBS::EBSErrors>& error,
                                  bool changed) {
  const int32_t type = ConvertAWSErrorToPellixError(error);
  SetError(type, StringPrintf(what.c_str(), type, error.GetMessage().c_str()));
  int32_t retry_type = type;
  if (type == ErrorProto::kNonExistent) {
    LOG(INFO) << "Received kNonExistent error, taking it as kRetry";
    Trace("Received kNonExistent error, taking it as kRetry");
    retry_type = ErrorProto::kRetry;
  } else if (changed && type == ErrorProto::kInvalidState) {
    LOG(INFO) << "Received kInvalidState error, retrying without base snapshot.";
    Trace("Received kInvalidState error, retrying without base snapshot.");
    params_.base_snapshot_id.clear();
    error_ = ErrorProto::kNoError;
    error_detail_.clear();
    ListSnapshotBlocks();
    return;
  }
  if (ShouldRetry(retry_type)) {
    MaybeRefreshOperationId(30, false);
    progress_reporter_(changed ? "Retrying ListChangedBlocks" : "Retrying ListSnapshotBlocks");
    After(GetRetryDelayMsecs(num_retries_), [this, changed] {
      if (changed) {
        ListChangedBlocks();
      } else {
        ListSnapshotBlocks();
      }
    });
    return;
  }
  FinishOp();
}

void ListSnapshotBlocksOp::ListChangedBlocks() {
  const std::string text =
      "Task id: " + std::to_string(params_.base.caller_tag) + " ListChangedBlocks";
  LOG(INFO) << text;
  Trace(text);
  Model::ListChangedBlocksRequest req;
  req.SetFirstSnapshotId(params_.base_snapshot_id);
  req.SetSecondSnapshotId(params_.snapshot_id);
  req.SetMaxResults(PageSize());
  if (!next_token_.empty()) {
    req.SetNextToken(next_token_);
  } else if (!params_.next_token.empty()) {
    req.SetNextToken(params_.next_token);
  } else {
    req.SetStartingBlockIndex(static_cast<int>(params_.starting_block_index));
  }
  using Outcome = Model::ListChangedBlocksOutcome;
  ebs_client_->ListChangedBlocksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        MaybeRefreshOperationId(30, false);
        error_ = ErrorProto::kNoError;
        error_detail_.clear();
        if (!outcome.IsSuccess()) {
          Failed("Error fetching changed blocks. Error: %d msg: %s", outcome.GetError(), true);
          return;
        }
        const auto& r = outcome.GetResult();
        VerboseLine("Fetched " + std::to_string(r.GetChangedBlocks().size()) +
                    " blocks for snapshot " + params_.snapshot_id);
        for (const auto& block : r.GetChangedBlocks()) {
          result_->blocks.push_back({block.GetBlockIndex(), block.GetSecondBlockToken()});
        }
        if (result_->block_size_bytes <= 0) {
          result_->block_size_bytes = r.GetBlockSize();
          result_->volume_size_gib = r.GetVolumeSize();
          result_->expiry_time = r.GetExpiryTime().ToGmtString(Aws::Utils::DateFormat::ISO_8601);
        }
        next_token_ = r.GetNextToken();
        Paged([this] { ListChangedBlocks(); });
      }),
      nullptr);
}

void ListSnapshotBlocksOp::ListSnapshotBlocks() {
  const std::string text =
      "Task id: " + std::to_string(params_.base.caller_tag) + " ListSnapshotBlocks";
  LOG(INFO) << text;
  Trace(text);
  Model::ListSnapshotBlocksRequest req;
  req.SetSnapshotId(params_.snapshot_id);
  req.SetMaxResults(PageSize());
  if (!next_token_.empty()) {
    req.SetNextToken(next_token_);
  } else if (!params_.next_token.empty()) {
    req.SetNextToken(params_.next_token);
  } else {
    req.SetStartingBlockIndex(static_cast<int>(params_.starting_block_index));
  }
  using Outcome = Model::ListSnapshotBlocksOutcome;
  ebs_client_->ListSnapshotBlocksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        MaybeRefreshOperationId(30, false);
        error_ = ErrorProto::kNoError;
        error_detail_.clear();
        if (!outcome.IsSuccess()) {
          Failed("Error fetching snapshot blocks. Error: %d msg: %s", outcome.GetError(), false);
          return;
        }
        const auto& r = outcome.GetResult();
        VerboseLine("Fetched " + std::to_string(r.GetBlocks().size()) + " blocks for snapshot " +
                    params_.snapshot_id);
        for (const auto& block : r.GetBlocks()) {
          result_->blocks.push_back({block.GetBlockIndex(), block.GetBlockToken()});
        }
        if (result_->block_size_bytes <= 0) {
          result_->block_size_bytes = r.GetBlockSize();
          result_->volume_size_gib = r.GetVolumeSize();
          result_->expiry_time = r.GetExpiryTime().ToGmtString(Aws::Utils::DateFormat::ISO_8601);
        }
        next_token_ = r.GetNextToken();
        Paged([this] { ListSnapshotBlocks(); });
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
