#include "pellix/cloud/connectors/aws/ops/copy_snapshot_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/core/http/URI.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CopySnapshotRequest.h"
#include "aws/ec2/model/CopySnapshotResponse.h"
#include "aws/ec2/model/DescribeSnapshotsRequest.h"
#include "aws/ec2/model/DescribeSnapshotsResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/ops/get_ebs_snapshot_status_op.h"

DEFINE_int32(aws_connector_presigned_url_validity_secs, 86400,
             "Time in seconds for which the presigned URL is valid in AWS");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

CopySnapshotOp::CopySnapshotOp(records::CopySnapshotParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  CHECK(!params_.source_region.empty());
  if (!params_.result) params_.result = std::make_shared<std::string>();
  source_ec2_client_ = GetEC2Client(params_.source_region);
  dest_ec2_client_ = GetEC2Client(DestRegion());
}

CopySnapshotOp::~CopySnapshotOp() = default;

const std::string& CopySnapshotOp::DestRegion() const {
  return params_.destination_region.empty() ? params_.source_region : params_.destination_region;
}

void CopySnapshotOp::Dump(const std::string& payload) {
  if (!VerboseOn()) return;
  LOG(INFO) << payload;
  if (FLAGS_mem_tracer_pellix_verbosity >= 1) Trace(payload);
}

void CopySnapshotOp::StartImpl() {
  CHECK(!params_.source_region.empty());
  if (!params_.description.empty()) {
    CheckSnapshotExists();
  } else {
    DescribeSourceSnapshot();
  }
}

void CopySnapshotOp::Copied() {
  if (params_.wait_for_completion) {
    WaitForSnapshotCompletion();
    return;
  }
  LOG(INFO) << "Snapshot Id: " << params_.source_snapshot_id << " copied to " << *params_.result;
  FinishOp();
}

void CopySnapshotOp::CheckSnapshotExists() {
  LOG(INFO) << "CheckSnapshotExists";
  Trace("CheckSnapshotExists");
  Model::DescribeSnapshotsRequest req;
  req.AddFilters(MakeFilter("description", params_.description));
  Dump(req.SerializePayload());
  using Outcome = Model::DescribeSnapshotsOutcome;
  dest_ec2_client_->DescribeSnapshotsAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error while getting details of snapshots. Error: %d msg: %s",
                                      type, outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying CheckSnapshotExists", [this] { CheckSnapshotExists(); });
          return;
        }
        call_.ResetRetries();
        const auto& snapshots = outcome.GetResult().GetSnapshots();
        if (snapshots.empty()) {
          DescribeSourceSnapshot();
          return;
        }
        *params_.result = snapshots[0].GetSnapshotId();
        Copied();
      }),
      nullptr);
}

void CopySnapshotOp::DescribeSourceSnapshot() {
  LOG(INFO) << "DescribeSourceSnapshot";
  Trace("DescribeSourceSnapshot");
  Model::DescribeSnapshotsRequest req;
  req.AddSnapshotIds(params_.source_snapshot_id);
  Dump(req.SerializePayload());
  using Outcome = Model::DescribeSnapshotsOutcome;
  source_ec2_client_->DescribeSnapshotsAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error while getting details of snapshot. Error: %d msg: %s",
                                      type, outcome.GetError().GetMessage().c_str()));
          call_.RetryOrFinish("Retrying DescribeSourceSnapshot",
                              [this] { DescribeSourceSnapshot(); });
          return;
        }
        call_.ResetRetries();
        if (outcome.GetResult().GetSnapshots().empty()) {
          call_.SetError(ErrorProto::kNonExistent,
                         "Source snapshot " + params_.source_snapshot_id + " not found");
          FinishOp();
          return;
        }
        CopySnapshot();
      }),
      nullptr);
}

void CopySnapshotOp::CopySnapshot() {
  const std::string text = "Copying " + params_.source_snapshot_id + " from " +
                           params_.source_region + " to " + DestRegion();
  LOG(INFO) << text;
  Trace(text);
  CHECK(!params_.source_snapshot_id.empty());
  Model::CopySnapshotRequest req;
  req.SetSourceSnapshotId(params_.source_snapshot_id);
  req.SetSourceRegion(params_.source_region);
  std::vector<records::Tag> tags;
  for (const records::Tag& tag : params_.tags) {
    if (tag.key == "Name") {
      LOG(INFO) << "Skipping tags " << tag.key << " : " << tag.value;
      continue;
    }
    LOG(INFO) << "Setting tags " << tag.key << " : " << tag.value;
    tags.push_back(tag);
  }
  const std::string name = !params_.snapshot_name.empty() ? params_.snapshot_name
                           : !params_.description.empty() ? params_.description
                                                          : "copy-snapshot";
  Model::TagSpecification tagging;
  tagging.SetResourceType(Model::ResourceType::snapshot);
  tagging.SetTags(FilteredTags("Name", name, tags));
  req.AddTagSpecifications(std::move(tagging));
  req.SetDestinationRegion(DestRegion());
  if (!params_.description.empty()) req.SetDescription(params_.description);
  // The dump never holds the presigned URL: it is a credential while valid.
  Dump(req.SerializePayload());
  if (params_.encrypted) {
    Aws::Http::URI uri(source_ec2_client_->GetEndpoint());
    uri.SetPath("/");
    req.DumpBodyToUrl(uri);
    VLOG(1) << "URI for presigned url " << uri.GetURIString();
    req.SetPresignedUrl(source_ec2_client_->GeneratePresignedUrl(
        uri, Aws::Http::HttpMethod::HTTP_GET, FLAGS_aws_connector_presigned_url_validity_secs));
    req.SetEncrypted(true);
    req.SetKmsKeyId(params_.kms_key_id);
  }
  using Outcome = Model::CopySnapshotOutcome;
  dest_ec2_client_->CopySnapshotAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          call_.ResetRetries();
          *params_.result = outcome.GetResult().GetSnapshotId();
          Copied();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        std::string detail = StringPrintf("Error in copying snapshot. Error: %d msg: %s.", type,
                                          outcome.GetError().GetMessage().c_str());
        if (type == ErrorProto::kInvalidRequest && params_.encrypted) {
          detail += " Please create a CMK with alias " + params_.kms_key_id + " at https://" +
                    DestRegion() + ".console.aws.amazon.com/kms/home?region=" + DestRegion() +
                    "#/kms/keys/create";
        }
        SetError(type, std::move(detail), false);
        call_.RetryOrFinish("Retrying CopySnapshot", [this] { CopySnapshot(); });
      }),
      nullptr);
}

void CopySnapshotOp::WaitForSnapshotCompletion() {
  LOG(INFO) << "WaitForSnapshotCompletion";
  Trace("WaitForSnapshotCompletion");
  records::GetEBSSnapshotStatusParams status;
  status.base = SubBase(params_.base);
  status.region_name = DestRegion();
  status.snapshot_id = *params_.result;
  status.wait_for_completion = true;
  status.result = std::make_shared<records::GetEBSSnapshotStatusResult>();
  auto op = std::make_shared<GetEBSSnapshotStatusOp>(std::move(status));
  op->AddOpIdRefreshListener(GetOpIdRefreshCallback(30));
  RunSubOp(op, [this, op] {
    if (op->error() != ErrorProto::kNoError) {
      SetError(op->error(), op->error_detail(), false);
      FinishOp();
      return;
    }
    LOG(INFO) << "Snapshot Id: " << params_.source_snapshot_id << " copied to " << *params_.result;
    FinishOp();
  });
}

}  // namespace tarvex::pellix::cloud::aws
