#include "pellix/cloud/connectors/aws/ops/describe_instance_types_op.h"

#include <glog/logging.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeInstanceTypesRequest.h"
#include "aws/ec2/model/DescribeInstanceTypesResponse.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

DescribeInstanceTypesOp::DescribeInstanceTypesOp(records::DescribeInstanceTypesParams params)
    : AwsConnectorBaseOp(params.base.base_op_context, params.base.connector_context,
                         params.base.progress_reporter),
      params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
  if (!params_.result) {
    params_.result = std::make_shared<std::shared_ptr<records::InstanceTypeInfo>>();
  }
}

DescribeInstanceTypesOp::~DescribeInstanceTypesOp() = default;

void DescribeInstanceTypesOp::StartImpl() {
  if (params_.instance_type.empty()) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = "Instance type should be provided.";
    LOG(ERROR) << error_detail_;
    Finish();
    return;
  }
  DescribeInstanceTypes();
}

void DescribeInstanceTypesOp::DescribeInstanceTypes() {
  TracePrintf(false, "%s: Instance type: %s", "DescribeInstanceTypes",
              params_.instance_type.c_str());
  call_.KeepAlive();
  Model::DescribeInstanceTypesRequest request;
  request.AddInstanceTypes(Model::InstanceTypeMapper::GetInstanceTypeForName(params_.instance_type));
  using Outcome = Model::DescribeInstanceTypesOutcome;
  ec2_client_->DescribeInstanceTypesAsync(
      request, OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          error_ = ConvertAWSErrorToPellixError(outcome.GetError());
          error_detail_ = StringPrintf("Error fetching instance types. Error: %d msg: %s", error_,
                                       outcome.GetError().GetMessage().c_str());
          LOG(ERROR) << error_detail_;
          if (RetryLater("Retrying DescribeInstanceTypes",
                         [this] { DescribeInstanceTypes(); })) {
            return;
          }
          Finish();
          return;
        }
        auto info = std::make_shared<records::InstanceTypeInfo>();
        const auto& types = outcome.GetResult().GetInstanceTypes();
        // A type AWS does not list gets an empty description.
        if (!types.empty()) {
          for (const auto mode : types.front().GetSupportedBootModes()) {
            info->add_supported_boot_modes_vec(Model::BootModeTypeMapper::GetNameForBootModeType(mode));
          }
        }
        *params_.result = std::move(info);
        Finish();
      }));
}

}  // namespace tarvex::pellix::cloud::aws
