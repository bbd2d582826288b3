#include "pellix/cloud/connectors/aws/ops/fetch_instance_types_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeReservedInstancesOfferingsRequest.h"
#include "aws/ec2/model/DescribeReservedInstancesOfferingsResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

FetchInstanceTypesOp::FetchInstanceTypesOp(records::FetchInstanceTypesParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (!params_.result) params_.result = std::make_shared<std::set<std::string>>();
}

FetchInstanceTypesOp::~FetchInstanceTypesOp() = default;

void FetchInstanceTypesOp::StartImpl() {
  if (params_.availability_zone.empty()) {
    // Callers always name the zone; a request without one would list every zone.
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = "Availability zone should be provided.";
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  FetchNextInstanceList(std::string());
}

void FetchInstanceTypesOp::FetchNextInstanceList(std::string next_token) {
  Model::DescribeReservedInstancesOfferingsRequest request;
  request.SetAvailabilityZone(params_.availability_zone);
  request.SetIncludeMarketplace(false);
  request.SetProductDescription(Model::RIProductDescription::Linux_UNIX);
  request.SetInstanceTenancy(Model::Tenancy::default_);
  if (!next_token.empty()) request.SetNextToken(next_token);
  using Outcome = Model::DescribeReservedInstancesOfferingsOutcome;
  ec2_client_->DescribeReservedInstancesOfferingsAsync(
      request, OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching instance types. Error: %d msg: %s", error_,
                                       outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          Finish();
          return;
        }
        for (const auto& offering : outcome.GetResult().GetReservedInstancesOfferings()) {
          params_.result->insert(
              Model::InstanceTypeMapper::GetNameForInstanceType(offering.GetInstanceType()));
        }
        const std::string& token = outcome.GetResult().GetNextToken();
        if (!token.empty()) {
          FetchNextInstanceList(token);
          return;
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
