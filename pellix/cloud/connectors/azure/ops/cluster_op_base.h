// Base of the cluster deployment and cluster manager operations: several
// requests and sub-operations of one operation may be in flight at once,
// each reporting on the operation's runner.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_OP_BASE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_OP_BASE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellix/base/error.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/base/utils.h"
#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"
#include "util/misc/subprocess.h"
#include "util/misc/subprocess_op.h"

namespace tarvex::pellix::cloud::azure {

// The record of an operation over a caller's cluster description.
struct ClusterInfoOpParams {
  misc::BaseOp::Context::PtrConst op_context;
  std::shared_ptr<ConnectorContext> connector_context;
  // The caller's; it stays alive until the op has finished.
  const CloudClusterInfo* cloud_cluster_info = nullptr;
  std::function<void(const std::string&)> progress_reporter;
};

class ClusterOpBase : public AzureRestOp {
 public:
  using BaseParams = AzureConnectorBaseOp::BaseParams;
  using SubDone = std::function<void(const base::Error&)>;

  ~ClusterOpBase() override;

  static base::Error ErrorOf(const misc::BaseOp& op);

  // The base part of a record that holds op_context, connector_context and
  // progress_reporter, which are moved out of it.
  template <typename P>
  static BaseParams TakeBase(P& p, std::string resource_group) {
    BaseParams base;
    base.context = std::move(p.op_context);
    base.connector_context = std::move(p.connector_context);
    base.progress_reporter = std::move(p.progress_reporter);
    base.resource_group = std::move(resource_group);
    return base;
  }

  // Children of every op between their start and the moment their end has
  // been posted to the op's runner; tests move virtual time only while this
  // and the exchanges in flight are 0.
  static int64_t RunningChildren();

 protected:
  explicit ClusterOpBase(const BaseParams& base);
  ClusterOpBase(const AzureConnectorInterface::BaseParams& base, std::string resource_group);

  // The common part of a sub-operation's record: this op's contexts and a
  // copy of its progress reporter.
  AzureConnectorInterface::BaseParams SubBase() const;
  BaseParams SubOpBase(std::string resource_group) const;

  // Starts 'child' beside others; 'done' runs on this op's runner with the
  // child's outcome once it has finished.
  void StartSub(std::shared_ptr<misc::BaseOp> child, SubDone done);
  // Sends one request beside others of this op, through its own retry
  // helper ('call.max_sends' sends at most); a body that cannot be built
  // fails the op as Send does.
  void SendOne(Call call, RpcDone done);
  // Follows an accepted request's Location through a status poll started
  // beside others; 'done' gets the poll's outcome.
  void PollLocation(const std::string& location, int try_after_secs, SubDone done);

  // Runs a program from its argument vector on a driver of its own;
  // 'shown' is what the logs show of it (secrets masked). 'done' runs on
  // this op's runner with the child's end; when 'limit_secs' (above 0)
  // passes first, the child is killed and 'done' gets null once it has been
  // reaped.
  using ChildDone = std::function<void(std::shared_ptr<util::misc::ProcessReturnCode>)>;
  void RunChild(std::vector<std::string> argv, std::string shown, util::misc::SubprocessOp::OutputCallback out,
                util::misc::SubprocessOp::OutputCallback err, int64_t limit_secs, ChildDone done);

  // One GET, sent once and directly; 'on_answer' gets the parsed body, or
  // the op ends with the answer's error.
  template <typename Msg>
  void GetOnce(std::string url, const char* log_prefix, std::function<void(const Msg&)> on_answer) {
    Call call;
    call.url = std::move(url);
    call.max_sends = 1;
    call.throttled = false;
    VLOG(2) << log_prefix << call.url;
    SendOne(std::move(call), [this, on_answer = std::move(on_answer)](const Rpc& rpc) {
      Msg msg;
      if (!AnswerOk(rpc, &msg, true)) {
        EndOp();
        return;
      }
      on_answer(msg);
    });
  }

  // GETs a listing 'url' and every next page its "nextLink" names (on the
  // management endpoint only), each sent once, and hands the entries of all
  // pages ('value') to 'on_answer' as one message. A failed page ends the op.
  template <typename Msg>
  void GetAllPages(std::string url, const char* log_prefix, std::function<void(const Msg&)> on_answer,
                   std::shared_ptr<Msg> all = nullptr) {
    if (!all) all = std::make_shared<Msg>();
    Call call;
    call.url = std::move(url);
    call.max_sends = 1;
    call.throttled = false;
    VLOG(2) << log_prefix << call.url;
    SendOne(std::move(call), [this, log_prefix, on_answer = std::move(on_answer), all](const Rpc& rpc) {
      Msg page;
      if (!AnswerOk(rpc, &page, true)) {
        EndOp();
        return;
      }
      all->mutable_value()->MergeFrom(page.value());
      const std::string next = NextLink(FetchResponseStr(rpc));
      if (next.empty()) {
        on_answer(*all);
        return;
      }
      if (!SameOrigin(next, azure_connector_context_->management_endpoint())) {
        Fail(base::ErrorProto::kInvalidRequest, "Next page link is not on the management endpoint.");
        return;
      }
      GetAllPages<Msg>(next, log_prefix, on_answer, all);
    });
  }
  // The "nextLink" member of a listing page; empty when it has none.
  static std::string NextLink(const std::string& body);

  // The end of an accepted deletion: done at 200 or 204, else followed
  // through its Location (an answer without one fails the op).
  void FinishAcceptedDeletion(const Rpc& rpc);

  void TakeError(const base::Error& error) { SetError(error.type(), error.error_detail()); }
  // Sets the error and finishes, unless the op has finished already.
  void FinishWith(const base::Error& error);
  // Finishes with the error as it is, unless the op has finished already.
  void EndOp();
  // Sets the error, logs it at error level and finishes.
  void Fail(base::ErrorProto::Type type, const std::string& detail);
  bool finished_once() const { return finished_once_; }

 private:
  std::map<int64_t, std::shared_ptr<misc::BaseOp>> subs_;
  std::map<int64_t, std::shared_ptr<CurlRPCRetryHelper>> helpers_;
  int64_t next_id_ = 0;
  bool finished_once_ = false;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_OP_BASE_H_
