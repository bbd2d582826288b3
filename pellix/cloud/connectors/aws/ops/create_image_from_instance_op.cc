#include "pellix/cloud/connectors/aws/ops/create_image_from_instance_op.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CreateImageRequest.h"
#include "aws/ec2/model/CreateImageResponse.h"
#include "aws/ec2/model/DescribeImagesRequest.h"
#include "aws/ec2/model/DescribeImagesResponse.h"
#include "open_util/base/string_util.h"

DEFINE_int64(aws_connector_create_image_wait_limit_secs, 6 * 3600,
             "Time in seconds after which the wait for a new image to become available gives "
             "up; the image is kept.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;
namespace Model = Aws::EC2::Model;

CreateImageFromInstanceOp::CreateImageFromInstanceOp(records::CreateImageFromInstanceParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  ec2_client_ = GetEC2Client(params_.region_name);
}

CreateImageFromInstanceOp::~CreateImageFromInstanceOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

ErrorProto::Type CreateImageFromInstanceOp::ValidateRequest() const {
  if (params_.instance_id.empty()) {
    LOG(ERROR) << "Instance id is not provided with the create image request";
    return ErrorProto::kInvalidRequest;
  }
  if (params_.image_name.empty()) {
    LOG(ERROR) << "Image name must be provided with the create image request for instance: "
               << params_.instance_id;
    return ErrorProto::kInvalidRequest;
  }
  if (!params_.result) {
    LOG(ERROR) << "Result parameter is not set in the create image request. Instance: "
               << params_.instance_id;
    return ErrorProto::kInvalidRequest;
  }
  return ErrorProto::kNoError;
}

void CreateImageFromInstanceOp::StartImpl() {
  call_.set_error(ValidateRequest());
  if (call_.error() != ErrorProto::kNoError) {
    Finish();
    return;
  }
  FetchImageDescription("", params_.image_name, [this](std::shared_ptr<const Model::Image> image) {
    call_.KeepAlive();
    if (image) {
      image_id_ = image->GetImageId();
      progress_reporter_(StringPrintf("Image already exists with name: %s, id: %s for instance: %s",
                                      params_.image_name.c_str(), image_id_.c_str(),
                                      params_.instance_id.c_str()));
      WaitForCompletion();
      return;
    }
    FetchSourceInstance();
  });
}

void CreateImageFromInstanceOp::FetchImageDescription(const std::string& image_id,
                                                      const std::string& image_name,
                                                      ImageCb done) {
  Trace("FetchImageDescription");
  Model::DescribeImagesRequest req;
  req.AddOwners("self");
  if (!image_id.empty()) {
    req.AddImageIds(image_id);
  } else {
    CHECK(!image_name.empty());
    req.AddFilters(MakeFilter("name", image_name));
  }
  const std::string what = image_id.empty() ? image_name : image_id;
  VLOG(2) << "Getting information of the image: " << what;
  using Outcome = Model::DescribeImagesOutcome;
  ec2_client_->DescribeImagesAsync(
      req,
      OnAnswer<Outcome>([this, done, what](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Failed to get images. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()),
                   false);
          Finish();
          return;
        }
        const auto& images = outcome.GetResult().GetImages();
        if (images.empty()) {
          LOG(INFO) << "Requested image doesn't exist. Image: " << what;
          done(nullptr);
          return;
        }
        done(std::make_shared<const Model::Image>(images[0]));
      }),
      nullptr);
}

void CreateImageFromInstanceOp::FetchSourceInstance() {
  Trace("FetchSourceInstance");
  progress_reporter_(StringPrintf("Getting info of the instance: %s", params_.instance_id.c_str()));
  DescribeOneInstance(
      params_.instance_id, [](int32_t type) { return std::to_string(type); },
      [this](const Model::Instance& instance) { CreateImage(instance); });
}

void CreateImageFromInstanceOp::CreateImage(const Model::Instance& instance) {
  Trace("CreateImage");
  Model::CreateImageRequest req;
  req.SetInstanceId(params_.instance_id);
  req.SetName(params_.image_name);
  if (!params_.description.empty()) req.SetDescription(params_.description);
  req.SetNoReboot(true);
  for (const auto& mapping : instance.GetBlockDeviceMappings()) {
    if (mapping.GetDeviceName() == instance.GetRootDeviceName()) continue;
    // Keeps the data device out of the image.
    Model::BlockDeviceMapping out;
    out.SetDeviceName(mapping.GetDeviceName());
    out.SetNoDevice("");
    req.AddBlockDeviceMappings(out);
  }
  progress_reporter_(StringPrintf("Creating image with name: %s, for instance: %s",
                                  params_.image_name.c_str(), params_.instance_id.c_str()));
  using Outcome = Model::CreateImageOutcome;
  ec2_client_->CreateImageAsync(
      req,
      OnRunner<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type,
                   StringPrintf("Failed to create image for instance: %s. Error: %d msg: %s",
                                params_.instance_id.c_str(), type,
                                outcome.GetError().GetMessage().c_str()),
                   false);
          Finish();
          return;
        }
        image_id_ = outcome.GetResult().GetImageId();
        progress_reporter_(StringPrintf("Created image with id: %s", image_id_.c_str()));
        WaitForCompletion();
      }),
      nullptr);
}

void CreateImageFromInstanceOp::WaitForCompletion() {
  Trace("WaitForCompletion");
  if (wait_start_usecs_ < 0) wait_start_usecs_ = NowUsecs();
  FetchImageDescription(image_id_, "", [this](std::shared_ptr<const Model::Image> image) {
    call_.KeepAlive();
    auto poll_again = [this] {
      if (WaitTimedOut(wait_start_usecs_, FLAGS_aws_connector_create_image_wait_limit_secs,
                       "image " + image_id_ + " to become available")) {
        Finish();
        return;
      }
      ++retry_count_;
      After(FLAGS_aws_connector_retry_interval_msecs, [this] { WaitForCompletion(); });
    };
    if (!image) {
      progress_reporter_(StringPrintf("Image %s not found in the result. Retrying.", image_id_.c_str()));
      poll_again();
      return;
    }
    switch (image->GetState()) {
      case Model::ImageState::available: {
        progress_reporter_(StringPrintf("Image %s successfully completed", image_id_.c_str()));
        std::string root_snapshot;
        for (const auto& m : image->GetBlockDeviceMappings()) {
          if (m.EbsHasBeenSet() && m.GetDeviceName() == "/dev/sda1" &&
              !m.GetEbs().GetSnapshotId().empty()) {
            root_snapshot = m.GetEbs().GetSnapshotId();
          }
        }
        params_.result->image_id = image_id_;
        params_.result->root_snapshot_id = root_snapshot;
        Finish();
        return;
      }
      case Model::ImageState::pending:
        progress_reporter_(StringPrintf(
            "Image: %s creation for instance: %s is in progress. Retrying. retry_count %d",
            image_id_.c_str(), params_.instance_id.c_str(), retry_count_));
        poll_again();
        return;
      default: {
        const std::string detail = StringPrintf(
            "Failed to create image: %s for instance: %s with state: %d, status code: %s, status "
            "msg: %s",
            image_id_.c_str(), params_.instance_id.c_str(), static_cast<int>(image->GetState()),
            image->GetStateReason().GetCode().c_str(), image->GetStateReason().GetMessage().c_str());
        progress_reporter_(detail);
        SetError(ErrorProto::kCloudInternalError, detail, false);
        Finish();
        return;
      }
    }
  });
}

}  // namespace tarvex::pellix::cloud::aws
