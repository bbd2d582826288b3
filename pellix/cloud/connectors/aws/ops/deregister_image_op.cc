#include "pellix/cloud/connectors/aws/ops/deregister_image_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DeregisterImageRequest.h"
#include "aws/ec2/model/DeregisterImageResponse.h"
#include "open_util/base/string_util.h"
#include "pellix/base/error.pb.h"

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

DeregisterImageOp::DeregisterImageOp(records::DeregisterImageParams params)
    : StorageOp(params.base), params_(std::move(params)) {}

DeregisterImageOp::~DeregisterImageOp() = default;

void DeregisterImageOp::StartImpl() {
  if (params_.region_name.empty()) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = "AWS region is not provided";
    FinishOp();
    return;
  }
  if (params_.image_id.empty()) {
    error_ = ErrorProto::kInvalidRequest;
    error_detail_ = "Image id is not provided";
    FinishOp();
    return;
  }
  DeregisterImage();
}

void DeregisterImageOp::DeregisterImage() {
  ec2_client_ = GetEC2Client(params_.region_name);
  Model::DeregisterImageRequest req;
  req.SetImageId(params_.image_id);
  using Outcome = Model::DeregisterImageOutcome;
  ec2_client_->DeregisterImageAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (outcome.IsSuccess()) {
          FinishOp();
          return;
        }
        const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
        if (type == ErrorProto::kNonExistent) {
          LOG(WARNING) << "AMI: " << params_.image_id << " not found";
          FinishOp();
          return;
        }
        SetError(type,
                 StringPrintf("Failed to deregister the image. Error: %d msg: %s", type,
                              outcome.GetError().GetMessage().c_str()),
                 false);
        if (!RetryLater("Retrying DeregisterImage", [this] { DeregisterImage(); })) FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
