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
  if (static_cast<int64_t>(result_->blocks.size()) >= params_.max_results) {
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
    call_.ClearError();
    ListSnapshotBlocks();
    return;
  }
  if (ShouldRetry(retry_type)) {
    call_.ScheduleRetry(changed ? "Retrying ListChangedBlocks" : "Retrying ListSnapshotBlocks",
                        [this, changed] {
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

template <typename Request>
void ListSnapshotBlocksOp::StartPage(const char* what, Request* req) {
  const std::string text = "Task id: " + std::to_string(params_.base.caller_tag) + " " + what;
  LOG(INFO) << text;
  Trace(text);
  req->SetMaxResults(PageSize());
  if (!next_token_.empty()) {
    req->SetNextToken(next_token_);
  } else if (!params_.next_token.empty()) {
    req->SetNextToken(params_.next_token);
  } else {
    req->SetStartingBlockIndex(static_cast<int>(params_.starting_block_index));
  }
}

template <typename Outcome, typename Page>
void ListSnapshotBlocksOp::TakePage(const Outcome& outcome, const char* fail_format, bool changed,
                                    Page page, const std::function<void()>& next) {
  call_.KeepAlive();
  call_.ClearError();
  if (!outcome.IsSuccess()) {
    Failed(fail_format, outcome.GetError(), changed);
    return;
  }
  const auto& r = outcome.GetResult();
  const auto& blocks = page.Blocks(r);
  VerboseLine("Fetched " + std::to_string(blocks.size()) + " blocks for snapshot " +
              params_.snapshot_id);
  for (const auto& block : blocks) {
    result_->blocks.push_back({block.GetBlockIndex(), page(block)});
  }
  if (result_->block_size_bytes <= 0) {
    result_->block_size_bytes = r.GetBlockSize();
    result_->volume_size_gib = r.GetVolumeSize();
    result_->expiry_time = r.GetExpiryTime().ToGmtString(Aws::Utils::DateFormat::ISO_8601);
  }
  next_token_ = r.GetNextToken();
  Paged(next);
}

namespace {

// The blocks of a changed-blocks page, each with the later snapshot's token.
struct ChangedBlockTokens {
  static const auto& Blocks(const Model::ListChangedBlocksResult& r) {
    return r.GetChangedBlocks();
  }
  std::string operator()(const Model::ChangedBlock& b) const { return b.GetSecondBlockToken(); }
};

// The blocks of a snapshot's page with their tokens.
struct SnapshotBlockTokens {
  static const auto& Blocks(const Model::ListSnapshotBlocksResult& r) { return r.GetBlocks(); }
  std::string operator()(const Model::Block& b) const { return b.GetBlockToken(); }
};

}  // namespace

void ListSnapshotBlocksOp::ListChangedBlocks() {
  Model::ListChangedBlocksRequest req;
  StartPage("ListChangedBlocks", &req);
  req.SetFirstSnapshotId(params_.base_snapshot_id);
  req.SetSecondSnapshotId(params_.snapshot_id);
  using Outcome = Model::ListChangedBlocksOutcome;
  ebs_client_->ListChangedBlocksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        TakePage(outcome, "Error fetching changed blocks. Error: %d msg: %s", true,
                 ChangedBlockTokens(), [this] { ListChangedBlocks(); });
      }),
      nullptr);
}

void ListSnapshotBlocksOp::ListSnapshotBlocks() {
  Model::ListSnapshotBlocksRequest req;
  StartPage("ListSnapshotBlocks", &req);
  req.SetSnapshotId(params_.snapshot_id);
  using Outcome = Model::ListSnapshotBlocksOutcome;
  ebs_client_->ListSnapshotBlocksAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        TakePage(outcome, "Error fetching snapshot blocks. Error: %d msg: %s", false,
                 SnapshotBlockTokens(), [this] { ListSnapshotBlocks(); });
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
