#include "pellix/cloud/connectors/aws/ops/fetch_availability_zones_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeAvailabilityZonesRequest.h"
#include "aws/ec2/model/DescribeAvailabilityZonesResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

FetchAvailabilityZonesOp::FetchAvailabilityZonesOp(records::FetchAvailabilityZonesParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (!params_.result) params_.result = std::make_shared<std::vector<std::string>>();
}

FetchAvailabilityZonesOp::~FetchAvailabilityZonesOp() = default;

void FetchAvailabilityZonesOp::StartImpl() { DescribeAvailabilityZones(); }

void FetchAvailabilityZonesOp::DescribeAvailabilityZones() {
  Model::DescribeAvailabilityZonesRequest request;
  Model::Filter region;
  region.SetName("region-name");
  region.AddValues(params_.region_name);
  request.AddFilters(region);
  Model::Filter state;
  state.SetName("state");
  state.AddValues("available");
  request.AddFilters(state);
  using Outcome = Model::DescribeAvailabilityZonesOutcome;
  ec2_client_->DescribeAvailabilityZonesAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching availability zones. Error: %d msg: %s",
                                       error_, outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          if (RetryLater("Retrying DescribeAvailabilityZones",
                         [this] { DescribeAvailabilityZones(); })) {
            return;
          }
          Finish();
          return;
        }
        for (const auto& zone : outcome.GetResult().GetAvailabilityZones()) {
          params_.result->push_back(zone.GetZoneName());
        }
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
