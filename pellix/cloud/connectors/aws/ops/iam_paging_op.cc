/*
 * Ends an operation whose IAM request or listing failed: the error type is set, the detail is
 * built from the caller's format and logged, and the operation finishes without a retry.
 */
#include "pellix/cloud/connectors/aws/ops/iam_paging_op.h"

#include <glog/logging.h>

#include "aws/iam/IAMClient.h"
#include "open_util/base/string_util.h"

namespace tarvex::pellix::cloud::aws {

void IamPagingOp::FailIamCall(const Aws::Client::AWSError<Aws::IAM::IAMErrors>& error,
                                     const char* format) {
  call_.set_error(ConvertAWSErrorToPellixError(error));
  // The type must already be set, because the format prints it from call_.error().
  call_.set_error_detail(StringPrintf(format, call_.error(), error.GetMessage().c_str()));
  LOG(ERROR) << call_.error_detail();
  Finish();
}

void IamPagingOp::FailIamPageLimit(const char* format) {
  call_.set_error(base::ErrorProto::kCloudInternalError);
  call_.set_error_detail(
      StringPrintf(format, call_.error(),
                   StringPrintf("the listing has more than %d pages", kMaxIamListPages).c_str()));
  LOG(ERROR) << call_.error_detail();
  Finish();
}

}  // namespace tarvex::pellix::cloud::aws
