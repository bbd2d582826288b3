// The shared request step of the Azure Resource Manager operations: one call
// described as data (method, URL, body, sends, headers) sent through the
// retry helper, the common ways an answer ends (refused, polled through its
// Location or its asynchronous-operation status, paged through nextLink),
// sub-operations on this operation's runner, and delayed steps bounded by the
// overall wait limit.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_REST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_REST_OP_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "open_util/base/zero_copy_buffer.h"
#include "ostrel/vault/util/azure_request_signer.h"
#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

class AzureRestOp : public AzureConnectorBaseOp {
 public:
  using Rpc = std::shared_ptr<util::net::CurlHttpRpc>;
  using RpcDone = std::function<void(const Rpc&)>;

  // One request. The body is built anew before every send; a body that
  // cannot be built (nothing, from JsonBody) ends the op with
  // kInvalidRequest before the first send, and a re-send whose body cannot
  // be built sends the last one again.
  struct Call {
    util::net::TypeProto method = util::net::kGet;
    std::string url;
    std::function<std::optional<std::string>()> body;
    // Sends of the retry helper; a status poll sends once.
    int32_t max_sends = 10;
    // False: the send does not wait for a slot of the request throttle.
    bool throttled = true;
    // Logged at info level and traced before every send, when set.
    std::string log_line;
    // Logged at verbose level 'vlog_level' before every send, when set.
    std::string vlog_line;
    int vlog_level = 2;
    bool common_headers = true;
    std::vector<std::pair<std::string, std::string>> headers;
    // A body sent as it is, without a copy (instead of 'body').
    ZeroCopyBuffer::PtrConst body_buf;
    // Blob service: signed last, anew at every send.
    std::shared_ptr<const ostrel::vault::util::AzureRequestSigner> signer;
    ostrel::vault::util::AzureRequestSigningParams signing;
  };
  using Signer = std::shared_ptr<const ostrel::vault::util::AzureRequestSigner>;

  ~AzureRestOp() override;

 protected:
  AzureRestOp(const AzureConnectorInterface::BaseParams& base, std::string resource_group);

  // "<endpoint>subscriptions/<subscription>/<path>?api-version=<version>".
  std::string ArmUrl(const std::string& path, const std::string& api_version) const;
  // 'stack' on an Azure Stack subscription, else 'other'.
  std::string ApiVersion(const char* stack, const char* other) const;

  // Ends the op with kInvalidRequest, nothing sent, when a name bound for a
  // URL path is not a plain name. True when every name passes.
  bool CheckNames(std::initializer_list<std::pair<const std::string*, const char*>> names);

  void Send(Call call, RpcDone done);

  // A Shared Key signer for a storage account; null, with the op ended with
  // kInvalidRequest, when the key is empty or not Base64.
  Signer BlobSigner(const std::string& account, const std::string& key);
  // A Blob service request: no bearer headers, signed with 'signer' (when
  // set), the service version written by the signer when 'set_version'.
  static Call BlobCall(util::net::TypeProto method, std::string url, Signer signer, bool set_version = true);
  // "https://<account>.blob.<suffix>", or "https://<blob endpoint>/<account>"
  // when the blob endpoint setting names a local Blob service.
  std::string BlobServiceUrl(const std::string& account) const;
  // Ends the op with kInvalidRequest when a blob URL given by the caller is
  // not an https URL; true when it is.
  bool CheckBlobUrl(const std::string& url, const char* what);
  static std::string WithoutQuery(const std::string& url);
  // Ends the op with kInvalidRequest when a blob name is empty or holds "?",
  // "#", "%" or a ".." segment; account and container names as CheckNames.
  bool CheckBlobNames(const std::string& account, const std::string& container, const std::string& blob);
  // The answer of a blob request: false, with the op finished, when the
  // exchange failed or the status line is a failure ('label' and the status).
  bool BlobAnswerOk(const Rpc& rpc, const std::string& label);
  // Percent-escapes all but the unreserved characters (query values).
  static std::string QueryEscape(const std::string& value);

  // The texts of the nodes that each XPath selects in the XML 'body', in
  // document order (an empty list where none matches); false when the body
  // is not XML.
  static bool XmlTexts(const std::string& body, const std::vector<const char*>& xpaths,
                       std::vector<std::vector<std::string>>* out);

  // A Blob service listing, page after page through NextMarker: each page
  // is sent through the retry helper, signed anew, and its names are handed
  // to 'on_name' in document order. A page without names, or without a
  // next marker, ends the op without an error.
  struct MarkerListing {
    std::string url;  // first page; "&marker=" and the marker follow
    Signer signer;
    std::string url_log;      // verbose: followed by the URL
    std::string account_log;  // verbose, once per page
    std::string trace_line;   // traced once per page when set
    const char* names_xpath = nullptr;
    std::string parse_error;  // kRetry detail of a body that is not XML
    std::string none_found;
    // True when a failed page ends the listing as a success.
    std::function<bool(base::ErrorProto::Type)> tolerated;
    std::string tolerated_log;
    std::function<void(const std::string& name)> on_name;
  };
  void ListMarkerPages(std::shared_ptr<const MarkerListing> listing, std::string marker);

  // 'msg' as JSON under its JSON names (its field names when
  // 'preserve_proto_field_names'); nothing, logged, when it cannot be
  // written: a required field unset, or text that is not valid UTF-8.
  static std::optional<std::string> JsonBody(const google::protobuf::Message& msg,
                                             bool preserve_proto_field_names = false);
  // An answer of Azure for an error text: its JSON, or its redacted text
  // form when that cannot be written.
  static std::string AnswerText(const google::protobuf::Message& msg);

  // Sets the error, logs it at error level, traces it and finishes.
  void FailOp(base::ErrorProto::Type type, const std::string& detail);
  // The checks of an answer in their order: a failed exchange, then (when
  // 'require_body') an empty body, then the parse into 'msg' (when given).
  // False, with the error set, at the first that fails.
  bool AnswerOk(const Rpc& rpc, google::protobuf::Message* msg, bool require_body = false);
  static int Status(const Rpc& rpc);
  static std::string Header(const Rpc& rpc, const char* name);

  // Follows the Location of a 202 through GetOperationStatusOp; 'done' runs
  // on the runner with the poll's error copied into this op.
  void FollowLocation(const std::string& location, int try_after_secs, std::function<void()> done,
                      std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> body = nullptr);

  // Polls an asynchronous-operation status URL (one send each, no throttle)
  // every 'interval_msecs' while the status is "InProgress", then hands the
  // last parsed status to 'done'. Each answer reports 'progress'; each
  // "InProgress" logs 'in_progress_log'. A URL off the management endpoint,
  // a failed or unparsable poll, or the overall limit passing, ends the op
  // with its error. An unparsable answer is logged as 'parse_error_log'
  // followed by the error detail, and also traced when 'trace_parse_error'.
  void PollStatus(const std::string& url, int interval_msecs, const std::string& progress,
                  const std::string& in_progress_log, std::function<void(const StatusResponse&)> done,
                  const std::string& parse_error_log = "Error in parsing status response.",
                  bool trace_parse_error = false);

  // The common part of a sub-operation's record: this op's contexts and a
  // progress reporter that only logs.
  AzureConnectorInterface::BaseParams ChildBaseParams() const;
  // Starts 'child'; 'done' runs on this op's runner after it finished.
  void StartChild(std::shared_ptr<misc::BaseOp> child, std::function<void()> done);

  // Runs 'fn' on the runner after 'delay_msecs'; muted with the op.
  void After(int64_t delay_msecs, std::function<void()> fn);
  // Ends the op with kTimeout when it has been waiting on Azure for longer
  // than the overall limit; true then.
  bool PastWaitLimit(const std::string& what);

  // GETs 'url' and then each page's next link (on the management endpoint
  // only), parsing each page into a new Page. 'on_page' sees each page and
  // calls 'more' when it is done with it; after the last page 'done' runs.
  // 'next' reads a page's next link. A 'fetch_line' is logged, followed by
  // the page's URL, at verbose level 'fetch_vlog' before each send.
  template <typename Page>
  void ListPages(const std::string& url, std::string (*next)(const Page&),
                 std::function<void(const Page&, std::function<void()> more)> on_page,
                 std::function<void()> done, const std::string& fetch_line = "", int fetch_vlog = 2) {
    auto page = std::make_shared<Page>();
    Call call;
    call.url = url;
    if (!fetch_line.empty()) {
      call.vlog_line = fetch_line + url;
      call.vlog_level = fetch_vlog;
    }
    Send(std::move(call), [this, page, next, on_page, done, fetch_line, fetch_vlog](const Rpc& rpc) {
      if (!AnswerOk(rpc, page.get(), true)) {
        CleanupAndFinishOp();
        return;
      }
      on_page(*page, [this, page, next, on_page, done, fetch_line, fetch_vlog] {
        const std::string link = next(*page);
        if (link.empty()) {
          done();
          return;
        }
        if (!SameOrigin(link, azure_connector_context_->management_endpoint())) {
          FailOp(base::ErrorProto::kInvalidRequest, "Next page link is not on the management endpoint.");
          return;
        }
        ListPages<Page>(link, next, on_page, done, fetch_line, fetch_vlog);
      });
    });
  }

 private:
  std::shared_ptr<CurlRPCRetryHelper> helper_;
  std::shared_ptr<misc::BaseOp> child_;
  int64_t first_wait_secs_ = -1;
};

// Fills a map field from key/value pairs in order; a later key wins.
template <typename Map, typename Pairs>
void SetTags(Map* map, const Pairs& pairs) {
  for (const auto& pair : pairs) {
    if (pair) (*map)[pair->first] = pair->second;
  }
}

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_AZURE_REST_OP_H_
