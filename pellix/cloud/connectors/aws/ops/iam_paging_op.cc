#include "pellix/cloud/connectors/aws/ops/iam_paging_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

void IamPagingOp::FailIamCall(const Aws::Client::AWSError<Aws::IAM::IAMErrors>& error,
                                     const char* format) {
  error_ = ConvertAWSErrorToPellixError(error);
  error_detail_ = StringPrintf(format, error_, error.GetMessage().c_str());
  LOG(ERROR) << error_detail_;
  Finish();
}

void IamPagingOp::FailIamPageLimit(const char* format) {
  error_ = base::ErrorProto::kCloudInternalError;
  error_detail_ = StringPrintf(format, error_,
                               StringPrintf("the listing has more than %d pages",
                                            kMaxIamListPages).c_str());
  LOG(ERROR) << error_detail_;
  Finish();
}

}  // namespace tarvex::pellix::cloud::aws
