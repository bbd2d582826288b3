/*
 * Requests the EC2 regions in a single call and appends their names to the caller's vector. On
 * failure the error is recorded first and StartImpl is then run again for as long as RetryLater
 * accepts; otherwise the op finishes with that error.
 */
#include "pellix/cloud/connectors/aws/ops/fetch_regions_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeRegionsRequest.h"
#include "aws/ec2/model/DescribeRegionsResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

FetchRegionsOp::FetchRegionsOp(records::FetchRegionsParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(std::string());
  // A caller may pass no vector; the names then go into one made here.
  if (!params_.result) params_.result = std::make_shared<std::vector<std::string>>();
}

FetchRegionsOp::~FetchRegionsOp() = default;

void FetchRegionsOp::StartImpl() {
  using Outcome = Model::DescribeRegionsOutcome;
  ec2_client_->DescribeRegionsAsync(
      Model::DescribeRegionsRequest(), OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching regions. Error: %d msg: %s", error_,
                                       outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          if (RetryLater("Retrying StartImpl", [this] { StartImpl(); })) return;
          Finish();
          return;
        }
        for (const auto& region : outcome.GetResult().GetRegions()) {
          // Only a successful answer gets this far, so a retry cannot add names twice. Entries the
          // caller already had stay in front.
          params_.result->push_back(region.GetRegionName());
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
