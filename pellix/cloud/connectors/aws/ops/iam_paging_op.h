// The base of the operations that read IAM listings: every page of a
// listing through its Marker, and the ending of a failed IAM request.
// Runs on the operation's runner; nothing runs once the operation is muted.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PAGING_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PAGING_OP_H_

#include <utility>

#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class IamPagingOp : public AwsConnectorBaseOp {
 protected:
  using AwsConnectorBaseOp::AwsConnectorBaseOp;

  // Ends the operation with a failed IAM request's error and 'format' (with
  // %d for the type and %s for the message) as the detail, which it logs.
  void FailIamCall(const Aws::Client::AWSError<Aws::IAM::IAMErrors>& error, const char* format);

  // Most pages one IAM listing may take before it counts as failed.
  static constexpr int kMaxIamListPages = 1000;

  // Reads every page of an IAM listing, following the answer's Marker while
  // it says it is truncated. 'send(request, handler)' sends one page;
  // 'on_page' gets each page's result on the runner, 'on_done' runs after
  // the last. A failed page, or more than kMaxIamListPages, ends the
  // operation through FailIamCall with 'format'.
  template <typename Outcome, typename Request, typename Send, typename OnPage, typename OnDone>
  void ListAllIamPages(Request request, Send send, OnPage on_page, OnDone on_done,
                       const char* format, int page = 1) {
    auto handler = OnRunner<Outcome>([this, request, send, on_page, on_done, format,
                                      page](const Outcome& outcome) mutable {
      if (!outcome.IsSuccess()) {
        FailIamCall(outcome.GetError(), format);
        return;
      }
      const auto& result = outcome.GetResult();
      on_page(result);
      if (!result.GetIsTruncated() || result.GetMarker().empty()) {
        on_done();
        return;
      }
      if (page >= kMaxIamListPages) {
        FailIamPageLimit(format);
        return;
      }
      request.SetMarker(result.GetMarker());
      ListAllIamPages<Outcome>(std::move(request), std::move(send), std::move(on_page),
                               std::move(on_done), format, page + 1);
    });
    send(request, std::move(handler));
  }
  void FailIamPageLimit(const char* format);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IAM_PAGING_OP_H_
