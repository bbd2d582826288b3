#include "pellix/cloud/connectors/aws/ops/start_snapshot_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ebs/EBSClient.h"
#include "aws/ebs/EBSErrors.h"
#include "aws/ebs/model/StartSnapshotRequest.h"
#include "aws/ebs/model/StartSnapshotResult.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/delete_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_kms_key_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"
#include "pellix/cloud/connectors/aws/util.h"

DEFINE_int32(morvane_aws_start_snapshot_delay_msecs, 10000,
             "Time (in msec) to wait before finishing the start snapshot op if snapshot is "
             "successfully started.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EBS::Model;

StartSnapshotOp::StartSnapshotOp(records::StartSnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ebs_client_ = GetEBSClient(params_.region_name);
  CHECK(ebs_client_);
  start_snapshot_result_ = std::make_shared<records::StartSnapshotResult>();
}

StartSnapshotOp::~StartSnapshotOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

std::string StartSnapshotOp::KeyAliasOf(const std::string& kms_key_arn) {
  const std::vector<std::string> parts = Split(kms_key_arn, ":");
  if (parts.size() < 2) return kms_key_arn;
  if (parts.size() >= 6 && HasPrefix(parts[5], "alias/")) return parts[5];
  // A key ARN names the key itself; a reference of two to five parts is
  // sent as the caller gave it.
  return "";
}

std::function<void(const std::string&)> StartSnapshotOp::ProgressRelay() {
  std::function<void(const std::string&)> relay = [this](const std::string& text) {
    runner_->Add(Wrap([this, text] {
      if (params_.base.progress_reporter) params_.base.progress_reporter(text);
      call_.KeepAlive();
    }));
  };
  muter_.Wrap(&relay);
  return relay;
}

void StartSnapshotOp::StartImpl() {
  const std::string text = StringPrintf(
      "Creating snapshot, parent_id: %s, size_gb: %ld, encrypted: %s",
      params_.parent_snapshot_id.c_str(), static_cast<long>(params_.volume_size_gib),
      params_.encrypted ? "true" : "false");
  LOG(INFO) << text;
  Trace(text);
  if (!params_.encrypted) {
    StartSnapshot();
    return;
  }
  CHECK(!params_.kms_key_arn.empty());
  LOG(INFO) << "KMS key arn from request: " << params_.kms_key_arn;
  Trace("KMS key arn from request: " + params_.kms_key_arn);
  kms_key_alias_ = KeyAliasOf(params_.kms_key_arn);
  VerboseLine("KMS key alias: " + kms_key_alias_);
  if (!kms_key_alias_.empty()) {
    FetchKMSKeyDetails();
  } else {
    StartSnapshot();
  }
}

void StartSnapshotOp::FetchKMSKeyDetails() {
  TracePrintf(true, "FetchKMSKeyDetails %ld", static_cast<long>(WallTime::NowUsecs()));
  records::DescribeKMSKeyParams key;
  key.base = SubBase(params_.base);
  key.region_name = params_.region_name;
  key.key_id = kms_key_alias_;
  auto op = std::make_shared<DescribeKMSKeyOp>(std::move(key));
  RunSubOp(op, [this, op] {
    if (op->error() != ErrorProto::kNoError) {
      const base::Error e(static_cast<ErrorProto::Type>(op->error()), op->error_detail());
      SetError(op->error(), StringPrintf("Error in DescribeKey call. Error: %d msg: %s",
                                         op->error(), e.ToString().c_str()));
      call_.RetryOrFinish("Retrying FetchKMSKeyDetails", [this] { FetchKMSKeyDetails(); });
      return;
    }
    params_.kms_key_arn = op->result()->key_arn;
    VerboseLine("Final Key ARN: " + params_.kms_key_arn);
    StartSnapshot();
  });
}

void StartSnapshotOp::StartSnapshot() {
  TracePrintf(true, "StartSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
  Model::StartSnapshotRequest req;
  req.SetVolumeSize(params_.volume_size_gib);
  if (!params_.description.empty()) req.SetDescription(params_.description);
  if (params_.timeout_minutes > 0) req.SetTimeout(static_cast<int>(params_.timeout_minutes));
  if (!params_.client_token.empty()) req.SetClientToken(params_.client_token);
  if (!params_.parent_snapshot_id.empty()) {
    req.SetParentSnapshotId(params_.parent_snapshot_id);
  } else if (params_.encrypted) {
    req.SetEncrypted(true);
    if (!params_.kms_key_arn.empty()) req.SetKmsKeyArn(params_.kms_key_arn);
  }
  Aws::Vector<Model::Tag> tags;
  for (const records::Tag& tag : params_.tags) {
    if (HasPrefix(tag.key, "aws:")) continue;
    Model::Tag t;
    t.SetKey(tag.key);
    t.SetValue(tag.value);
    tags.push_back(std::move(t));
  }
  if (!tags.empty()) req.SetTags(std::move(tags));
  using Outcome = Model::StartSnapshotOutcome;
  ebs_client_->StartSnapshotAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          const std::string id = outcome.GetResult().GetSnapshotId();
          LOG(INFO) << "Created snapshot: " << id;
          Trace("Created snapshot: " + id);
          CheckEBSSnapshot(id);
          return;
        }
        const auto& error = outcome.GetError();
        const int32_t type = ConvertAWSErrorToPellixError(error);
        const std::string text =
            StringPrintf("Error in StartSnapshot call. Error: %d msg: %s: %s", type,
                         error.GetExceptionName().c_str(), error.GetMessage().c_str());
        if (static_cast<int>(error.GetErrorType()) ==
                static_cast<int>(Aws::EBS::EBSErrors::CONCURRENT_LIMIT_EXCEEDED) &&
            call_.CountRetry() <= FLAGS_aws_ops_max_long_retries) {
          LOG(INFO) << text << ", retrying...";
          Trace(text + ", retrying...");
          After(FLAGS_aws_connector_retry_interval_msecs, [this] { StartSnapshot(); });
          return;
        }
        SetError(type, text);
        call_.RetryOrFinish("Retrying StartSnapshot", [this] { StartSnapshot(); });
      }),
      nullptr);
}

void StartSnapshotOp::CheckEBSSnapshot(std::string snapshot_id) {
  TracePrintf(true, "CheckEBSSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
  CHECK(!snapshot_id.empty());
  records::FetchEBSSnapshotsParams fetch;
  fetch.base = SubBase(params_.base);
  fetch.base.progress_reporter = ProgressRelay();
  fetch.region_name = params_.region_name;
  fetch.snapshot_ids = {snapshot_id};
  auto found = std::make_shared<records::FetchEBSSnapshotsResult>();
  fetch.result = found;
  auto op = std::make_shared<FetchEBSSnapshotsOp>(std::move(fetch));
  RunSubOp(op, [this, op, found, snapshot_id] {
    if (op->error() == ErrorProto::kNonExistent && ShouldRetry(ErrorProto::kRetry)) {
      progress_reporter_("Retrying CheckEBSSnapshot.");
      After(call_.BackoffMsecs(), [this, snapshot_id] { CheckEBSSnapshot(snapshot_id); });
      return;
    }
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(), "Failed to fetch started snapshot: " + op->error_detail());
      Finish();
      return;
    }
    if (found->snapshot_vec.empty()) {
      SetError(ErrorProto::kNonExistent, "Failed to fetch started snapshot: " + snapshot_id +
                                             " is not listed");
      Finish();
      return;
    }
    const records::EBSSnapshotState state = found->snapshot_vec.front().state;
    if (state != records::EBSSnapshotState::kPending) {
      const std::string text =
          StringPrintf("Snapshot is not in pending state: %d", static_cast<int>(state));
      if (ShouldRetry(ErrorProto::kRetry)) {
        LOG(INFO) << text;
        Trace(text);
        After(call_.BackoffMsecs(),
              [this, snapshot_id] { CheckEBSSnapshot(snapshot_id); });
        return;
      }
      SetError(ErrorProto::kInvalidState, text);
      DeleteSnapshot(snapshot_id);
      return;
    }
    call_.ResetRetries();
    start_snapshot_result_->snapshot_id = snapshot_id;
    After(FLAGS_morvane_aws_start_snapshot_delay_msecs, [this] { Finish(); });
  });
}

void StartSnapshotOp::DeleteSnapshot(std::string snapshot_id) {
  TracePrintf(true, "DeleteSnapshot %ld", static_cast<long>(WallTime::NowUsecs()));
  CHECK(!snapshot_id.empty());
  records::DeleteSnapshotParams del;
  del.base = SubBase(params_.base);
  del.base.progress_reporter = ProgressRelay();
  del.snapshot_id = snapshot_id;
  del.region_name = params_.region_name;
  auto op = std::make_shared<DeleteSnapshotOp>(std::move(del));
  RunSubOp(op, [this, op] {
    if (op->error() != ErrorProto::kNoError) {
      LOG(ERROR) << "Failed to delete snapshot: " << op->error_detail();
      Trace("Failed to delete snapshot: " + op->error_detail());
    } else {
      call_.ResetRetries();
    }
    Finish();
  });
}

}  // namespace tarvex::pellix::cloud::aws
