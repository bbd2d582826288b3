#include "pellix/cloud/connectors/aws/ops/describe_kms_key_op.h"

#include <glog/logging.h>

#include <utility>

#include "aws/kms/KMSClient.h"
#include "aws/kms/model/DescribeKeyRequest.h"
#include "aws/kms/model/DescribeKeyResult.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::KMS::Model;

DescribeKMSKeyOp::DescribeKMSKeyOp(records::DescribeKMSKeyParams params)
    : StorageOp(params.base), params_(std::move(params)) {
  kms_client_ = GetKMSClient(params_.region_name);
  CHECK(kms_client_);
  result_ = std::make_shared<records::DescribeKMSKeyResult>();
}

DescribeKMSKeyOp::~DescribeKMSKeyOp() = default;

void DescribeKMSKeyOp::StartImpl() { GetKMSKeyDetails(); }

void DescribeKMSKeyOp::GetKMSKeyDetails() {
  Model::DescribeKeyRequest req;
  req.SetKeyId(params_.key_id);
  using Outcome = Model::DescribeKeyOutcome;
  kms_client_->DescribeKeyAsync(
      req,
      OnAnswer<Outcome>([this](const Outcome& outcome) {
        if (!outcome.IsSuccess()) {
          const int32_t type = ConvertAWSErrorToPellixError(outcome.GetError());
          SetError(type, StringPrintf("Error in DescribeKey call. Error: %d msg: %s", type,
                                      outcome.GetError().GetMessage().c_str()));
          if (!RetryLater("Retrying GetKMSKeyDetails", [this] { GetKMSKeyDetails(); })) {
            FinishOp();
          }
          return;
        }
        num_retries_ = 0;
        const auto& key = outcome.GetResult().GetKeyMetadata();
        VerboseLine(key.GetKeyId() + ", " + key.GetArn());
        result_->key_id = key.GetKeyId();
        result_->key_arn = key.GetArn();
        FinishOp();
      }),
      nullptr);
}

}  // namespace tarvex::pellix::cloud::aws
