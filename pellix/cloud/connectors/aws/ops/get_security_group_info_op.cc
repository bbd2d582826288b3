#include "pellix/cloud/connectors/aws/ops/get_security_group_info_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeSecurityGroupsRequest.h"
#include "aws/ec2/model/DescribeSecurityGroupsResponse.h"
#include "pellix/base/error.h"

namespace tarvex::pellix::cloud::aws {

GetSecurityGroupInfoOp::GetSecurityGroupInfoOp(GetSecurityGroupInfoParams params)
    : AwsConnectorBaseOp(params.base),
      params_(std::move(params)) {}

GetSecurityGroupInfoOp::~GetSecurityGroupInfoOp() = default;

void GetSecurityGroupInfoOp::StartImpl() {
  TracePrintf(false, "StartImpl");
  ec2_client_ = GetEC2Client(params_.region_name);
  CHECK(ec2_client_);
  Aws::EC2::Model::DescribeSecurityGroupsRequest request;
  request.AddGroupIds(params_.security_group_id);
  using Outcome = Aws::EC2::Model::DescribeSecurityGroupsOutcome;
  ec2_client_->DescribeSecurityGroupsAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = outcome.GetError().GetMessage();
          LOG(ERROR) << "Invalid security group id: " << params_.security_group_id
                     << " provided. Error: " << base::Error::ToString(error_)
                     << ", message: " << error_detail_;
          Finish();
          return;
        }
        for (const auto& group : outcome.GetResult().GetSecurityGroups()) {
          if (group.GetGroupId() == params_.security_group_id) {
            LOG(INFO) << "Found Security Group: " << params_.security_group_id;
            Finish();
            return;
          }
        }
        error_ = base::ErrorProto::kNonExistent;
        error_detail_ = "Invalid security group id: " + params_.security_group_id;
        LOG(ERROR) << error_detail_;
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
