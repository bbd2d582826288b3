#include "pellix/cloud/connectors/aws/ops/fetch_key_pairs_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeKeyPairsRequest.h"
#include "aws/ec2/model/DescribeKeyPairsResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

FetchKeyPairsOp::FetchKeyPairsOp(records::FetchKeyPairsParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (!params_.result) params_.result = std::make_shared<std::set<std::string>>();
}

FetchKeyPairsOp::~FetchKeyPairsOp() = default;

void FetchKeyPairsOp::StartImpl() { DescribeKeyPairs(); }

void FetchKeyPairsOp::DescribeKeyPairs() {
  using Outcome = Model::DescribeKeyPairsOutcome;
  ec2_client_->DescribeKeyPairsAsync(
      Model::DescribeKeyPairsRequest(), OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching key pairs. Error: %d msg: %s", error_,
                                       outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          if (RetryLater("Retrying...", [this] { DescribeKeyPairs(); }, false)) return;
          Finish();
          return;
        }
        for (const auto& pair : outcome.GetResult().GetKeyPairs()) {
          params_.result->insert(pair.GetKeyName());
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
