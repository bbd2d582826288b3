// The shape shared by the GCP resource operations: one request step whose
// departures (method, URL, body, what counts as done, how it is retried, its
// texts) are data, and a bounded status-polling loop.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_RESOURCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_RESOURCE_OP_H_

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/gcp_connector_interface.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

DECLARE_int32(pellix_cloud_gcp_resource_wait_max_secs);

namespace tarvex::pellix::cloud::gcp {

// A sub-operation's argument record with the contexts and the reporter of
// 'of', its other fields at their defaults.
template <typename P, typename From>
P SubOpParams(const From& of) {
  P p;
  p.op_context = of.op_context;
  p.connector_context = of.connector_context;
  p.progress_reporter = of.progress_reporter;
  return p;
}

class GcpResourceOp : public GcpConnectorBaseOp {
 public:
  // How a failed request is retried.
  enum class Retry {
    kGeneral,   // ShouldRetryOp with retry_all false
    kErrorSet,  // only the types of 'retried', counted against the same bound
    kNone,      // never
  };

  struct Call {
    const char* step = "";                  // trace name (none when empty)
    util::net::TypeProto method = util::net::kGet;
    std::string url;
    std::string body;                       // JSON text for POST, PUT and PATCH
    std::set<base::ErrorProto::Type> done;  // counted as success besides kNoError
    Retry retry = Retry::kGeneral;
    std::function<bool()> retry_all;        // kGeneral: every type retried while it answers true
    std::set<base::ErrorProto::Type> retried;
    std::string failure_format;             // "%s ... %s": resource, enumerator name
    bool resource_in_detail = true;         // else the format has the enumerator alone
    std::string resource;
    std::string failed_words;               // error log: words, resource, " failed. ..."
    std::string retry_log;                  // informational line before the counter
    bool retry_traced = false;              // and "Retry attempt: N" in the trace
    std::function<void(int32_t)> on_retry;  // in place of that line, with the counter
    bool error_number_in_log = false;       // the failure line names the type by number
                                            // and goes to the trace too
    std::vector<std::pair<std::string, std::string>> headers;  // besides the common ones
    int32_t timeout_msecs = -1;             // -1: the HTTP client's own time-out
    std::function<void()> before_send;      // log and progress lines of every attempt
  };
  using OnSuccess =
      std::function<void(const std::shared_ptr<util::net::CurlHttpRpc>&, base::ErrorProto::Type)>;

  ~GcpResourceOp() override;

  // False (with kInvalidRequest recorded) for a name that may not stand in a
  // URL path: empty, holding "?", "#", "%" or a ".." segment, or, unless
  // 'slashes' is set (object names), a "/".
  bool CheckPathName(const std::string& name, const char* what, bool slashes = false);

  // A name of an argument record that goes into a URL path; an optional
  // one may be empty (the credentials' project then).
  struct PathName {
    const std::string& value;
    const char* what;
    bool optional = false;
  };
  // False, and finished with kInvalidRequest, for a missing result holder
  // ('no_result' the detail) or a name that may not stand in a URL path.
  bool AcceptsRecord(bool has_result, std::initializer_list<PathName> names,
                     const char* no_result = "No result holder");

 protected:
  GcpResourceOp(misc::BaseOp::Context::PtrConst context,
                std::shared_ptr<ConnectorContext> connector_context,
                ProgressReporter progress_reporter);

  // Sends the call; on success (kNoError or a type of 'done') runs
  // 'on_success' on this runner, else retries or finishes with the failure.
  void SendCall(std::shared_ptr<const Call> call, OnSuccess on_success);
  // Runs 'poll' again after the status-check interval, or finishes with
  // kTimeout once the wait has lasted --pellix_cloud_gcp_resource_wait_max_secs.
  void PollAgain(const std::string& what, Callback poll);
  // After a read of a resource being deleted: gone (kNonExistent) finishes
  // with success, a failed read finishes with its error, else 'poll' runs
  // again after the status-check interval.
  void OnReadOfDeleted(const misc::BaseOp& read, const std::string& kind, const std::string& name,
                       Callback poll);
  // After a change answered with an operation ('rpc', of the success
  // 'type'): reads the operation (zonal, regional or global) every
  // status-check interval until it is DONE, within
  // --pellix_cloud_gcp_resource_wait_max_secs, then runs 'done'. A DONE
  // operation that carries errors finishes this one with "<what> failed: "
  // and their text. Another success (a resource there already) or an answer
  // naming no operation runs 'done' at once.
  void WaitForOperation(const std::shared_ptr<util::net::CurlHttpRpc>& rpc, base::ErrorProto::Type type,
                        const std::string& what, const std::string& project_id, Callback done);
  // Whole seconds since this operation was made.
  int64_t ElapsedSecs() const { return (NowUsecs() - creation_usecs_) / 1000000; }
  // True, and finished with the failure of 'sub', when 'sub' failed.
  bool EndedByFailureOf(const misc::BaseOp& sub);
  // Starts a sub-operation; 'done' runs on this runner, never once muted.
  void StartSubOp(const std::shared_ptr<misc::BaseOp>& sub, Callback done);
  // A listing's GET of 'url', retried with "Retrying fetching <noun>. Retry
  // count: N" at verbosity 1 and to the reporter.
  std::shared_ptr<Call> ListingCall(std::string url, const std::string& noun);
  // A listing: sends 'call', decodes each page into a new message of the
  // type of 'prototype' (as ReadAnswer does), hands it to 'on_page', and
  // follows the page's next_page_token ("pageToken=" after "?" or "&") until
  // a page has none; then runs 'done'. A page that fails or does not decode
  // finishes this operation with that failure.
  using PageHandler = std::function<void(const google::protobuf::Message&)>;
  void SendListing(std::shared_ptr<const Call> call,
                   std::shared_ptr<const google::protobuf::Message> prototype, PageHandler on_page,
                   Callback done);
  // A successful answer: the retry count back to 0, the body's size at
  // verbosity 1 after "JSON output is ", decoded into 'answer' (a failure
  // recorded), and its debug text without secret fields at verbosity 1.
  void ReadAnswer(const std::shared_ptr<util::net::CurlHttpRpc>& rpc,
                  google::protobuf::Message* answer);

 private:
  void JudgeOperation(const GetOperationStatusResult& op, const std::string& what,
                      const std::string& project_id, Callback done);

  int64_t wait_started_usecs_ = -1;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_RESOURCE_OP_H_
