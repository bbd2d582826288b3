// An operation that sends one ProtoRpc call, retries it after a delay when
// its outcome is the context's retry error, and hands error, detail and
// result to the caller.
#pragma once

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/service.h>
#include <google/protobuf/stubs/callback.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "open_util/base/type_name.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/base_op.h"
#include "open_util/net/function_closure.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"

namespace tarvex::misc {

// Each attempt passes through StartImpl, Send and RpcCompleted, and RpcCompleted either schedules
// StartImpl again or reports the outcome and finishes. rpc_ and result_ belong to the current
// attempt, while params_ and attempts_ span them all. Callbacks that capture this go through
// muter_, since they don't keep the operation alive. An ErrorType value that casts to 0 counts as
// success.
template <typename Arg, typename Result, typename ErrorType>
class ProtoRpcSenderOp : public BaseOp {
 public:
  using Ptr = std::shared_ptr<ProtoRpcSenderOp>;
  using AuthContext = void;
  using TokenCb = std::function<void(std::string)>;

  // send_fn and outcome_fn are called without a check, so both must be set. The progress, timing,
  // token fetcher and done callbacks may be empty. StartImpl runs again for a retry, so whatever
  // it needs a second time has to be copied out of here, not moved.
  struct Params {
    // Needed only once a retry is due; RpcCompleted then aborts the process if it is null.
    std::shared_ptr<thread::ClosureRunner> retry_runner;
    std::shared_ptr<const Arg> arg;
    ZeroCopyBuffer::PtrConst request_payload;
    // Receives raw pointers and the closure whose run leads to RpcCompleted. If that closure is
    // never run, the operation neither retries nor reports.
    std::function<void(net::ProtoRpc*, const Arg*, Result*, google::protobuf::Closure*)> send_fn;
    std::optional<CompressionProto::Type> compression_type;
    AESEncryptorInterface::Ptr encryptor;
    std::optional<std::string> encryption_key_locator;
    bool disable_encryption = false;
    int32_t timeout_msecs = -1;
    // Counts the sends after the first one, so 2 allows three sends in total.
    int32_t max_retries = 0;
    // Measured from the creation of the operation, not from the latest attempt, so slow attempts
    // use it up.
    int32_t retry_window_secs = 30;
    int32_t retry_delay_msecs = 150;
    std::function<std::pair<ErrorType, std::string>(const net::ProtoRpc::Ptr&)> outcome_fn;
    // Takes precedence over done_cb: when both are set, only this one is called.
    std::function<void(ErrorType, std::shared_ptr<std::string>, std::shared_ptr<Result>,
                       ZeroCopyBuffer::PtrConst)>
        payload_done_cb;
    std::function<void(ErrorType, std::shared_ptr<std::string>, std::shared_ptr<Result>)> done_cb;
    // This and the response count are written once retrying is over, so they give the frame sizes
    // of the last attempt alone.
    std::shared_ptr<int> request_transport_bytes;
    std::shared_ptr<int> response_transport_bytes;
    std::function<void()> progress_cb;
    int32_t min_progress_notification_interval_secs = 5;
    int32_t opid_refresh_interval_secs = 30;
    std::function<void()> opid_refresh_cb;
    std::function<void()> opid_refresh_expiry_cb;
    std::string sender_ip;
    // A negative value keeps sender_ip off the request, though a sender_ip that isn't empty is
    // still traced.
    int64_t sender_ip_epoch = -1;
    std::function<void(TokenCb)> auth_token_fetcher;
    std::function<void(std::shared_ptr<void>, TokenCb)> auth_token_fetcher_with_context;
    std::shared_ptr<void> auth_context;
    // Receives the time spent outside the server's execution and then the completion time, both in
    // microseconds. It runs for each attempt whose response carries server timing, including one
    // that is about to be retried.
    std::function<void(int64_t, int64_t)> timing_cb;
    std::function<void(int64_t)> server_exec_time_cb;
    std::optional<AESEncryptorMode> encryption_mode;
  };

  ProtoRpcSenderOp(Context::PtrConst context, Params params)
      : BaseOp(std::move(context)),
        params_(std::move(params)),
        result_(std::make_shared<Result>()) {}

  // The wrapped callbacks hold a raw this, so they are muted and waited for before the members
  // they use are destroyed.
  ~ProtoRpcSenderOp() override {
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
  }

  const net::ProtoRpc::Ptr& rpc() const { return rpc_; }
  // Number of retries begun, not of sends: it is still 0 while the first call is in flight.
  int32_t attempts() const { return attempts_; }

 protected:
  void StartImpl() override {
    // A new result per attempt keeps fields filled in by a failed call out of the next one. The
    // earlier closure holds its own reference to the old object.
    result_ = std::make_shared<Result>();
    if (mem_tracer_) {
      if (!params_.sender_ip.empty()) mem_tracer_->SetAttr("sender_ip", params_.sender_ip);
      if (params_.sender_ip_epoch >= 0) {
        mem_tracer_->SetAttr("sender_ip_epoch", std::to_string(params_.sender_ip_epoch));
      }
    }
    rpc_ = net::ProtoRpc::CreatePtr(false);
    net::ProtoRpc::Request* req = rpc_->mutable_request();
    if (params_.compression_type) req->EnableCompression(*params_.compression_type);
    if (params_.encryptor) {
      req->EnableEncryption(params_.encryptor, params_.encryption_key_locator.value_or(""));
    }
    if (params_.encryption_mode) req->OverrideEncryptionMode(*params_.encryption_mode);
    if (params_.disable_encryption) req->DisableEncryption();
    if (params_.progress_cb) {
      // The lambda holds copies and no this, so it doesn't need muter_. The copy also leaves
      // params_.progress_cb in place for the next attempt's rpc.
      rpc_->set_progress_cb([cb = params_.progress_cb, refresh = GetOpIdRefreshCallback(30)]() {
        cb();
        if (refresh) refresh();
      });
    }
    req->SetMinProgressNotificationIntervalSecs(params_.min_progress_notification_interval_secs);
    // A positive flag wins over the caller's value: with the flag at 500 and timeout_msecs at 2000
    // the request gets 500. With the flag at 0 and timeout_msecs at -1 no timeout is set here.
    if (FLAGS_protorpc_override_request_timeout_msecs > 0) {
      req->SetTimeoutMsecs(FLAGS_protorpc_override_request_timeout_msecs);
    } else if (params_.timeout_msecs >= 0) {
      req->SetTimeoutMsecs(params_.timeout_msecs);
    }
    // Limited to the first attempt because the two callbacks are moved out of params_; a second
    // pass would hand over moved-from functions.
    if (attempts_ == 0 && runner_ && context_->op_id_func && params_.timeout_msecs >= 0) {
      AutoRefreshOperationId(params_.opid_refresh_interval_secs,
                             std::move(params_.opid_refresh_cb),
                             std::move(params_.opid_refresh_expiry_cb), RenewalMaximumSecs());
    }
    if (params_.sender_ip_epoch >= 0) req->SetSenderIpInfo(params_.sender_ip, params_.sender_ip_epoch);
    if (params_.request_payload) {
      // The request gets a clone, and params_ keeps the original for later attempts and for the
      // size traced at the end.
      req->set_arg_payload(params_.request_payload->MakeClone(int64_t{0}, int64_t{-1}));
    }
    if (mem_tracer_) {
      std::function<void(const net::ProtoRpcClient*)> observer =
          [this](const net::ProtoRpcClient* client) {
            if (mem_tracer_) {
              mem_tracer_->SetAttr("server", client->GetTransport()->ServerDescription());
            }
          };
      muter_.Wrap(&observer);
      req->set_send_observer(std::move(observer));
      // Captures the tracer instead of this, so no wrapping is needed. The text is passed as an
      // argument to "%s", so percent signs in it are not read as a format.
      rpc_->set_trace_cb([tracer = mem_tracer_](const char* text) {
        tracer->PrintfHelper(true, 0, "%s", text);
      });
    }
    // The fetcher may answer later and from another thread, so sending is moved to runner_ when
    // there is one. An empty token sends the request without EnableAuthentication.
    TokenCb token_cb = [this](std::string token) {
      std::function<void()> send = [this, token = std::move(token)]() {
        if (!token.empty()) rpc_->mutable_request()->EnableAuthentication(token);
        Send();
      };
      muter_.Wrap(&send);
      if (runner_) {
        runner_->ExecuteOrAdd(std::move(send));
      } else {
        send();
      }
    };
    muter_.Wrap(&token_cb);
    // The fetcher with context is used only when a context is set, and the plain one only when
    // none is. Any other combination sends at once without asking for a token.
    if (params_.auth_context && params_.auth_token_fetcher_with_context) {
      params_.auth_token_fetcher_with_context(params_.auth_context, std::move(token_cb));
    } else if (!params_.auth_context && params_.auth_token_fetcher) {
      params_.auth_token_fetcher(std::move(token_cb));
    } else {
      Send();
    }
  }

  // The name is worked out once per template instantiation. EchoArg gives "Echo", while a type
  // called just "Arg" keeps its name, because the size must exceed 3.
  std::string GetOpNameSuffix() const override {
    static const std::string suffix = []() {
      std::string name = TypeName::GetDemangledBase(TypeName::GetDemangled(typeid(Arg).name()), "", 0);
      if (name.size() > 3 && name.compare(name.size() - 3, 3, "Arg") == 0) {
        name.resize(name.size() - 3);
      }
      return name;
    }();
    return suffix;
  }

 private:
  // Upper bound in seconds handed to AutoRefreshOperationId: the larger of the time for the
  // retries and one timeout plus the retry window. With a timeout of 2000, a delay of 150 and 20
  // retries, a is 2150 * 20 / 1000 = 43 and b is 2 + 30 = 32, so the result is 43. A timeout of 0
  // or the int32 maximum gives the int32 maximum.
  int32_t RenewalMaximumSecs() const {
    // Held as 64 bits so that the sum and product below are not computed in 32 bits; the result is
    // clamped before the cast back.
    const int64_t t = params_.timeout_msecs;
    if (t == 0 || t == 2147483647) return 2147483647;
    const int64_t a = (params_.retry_delay_msecs + t) * params_.max_retries / 1000;
    const int64_t b = t / 1000 + params_.retry_window_secs;
    return static_cast<int32_t>(std::min<int64_t>(std::max(a, b), 2147483647));
  }

  void Send() {
    std::function<void()> completed = [this]() { RpcCompleted(); };
    muter_.Wrap(&completed);
    if (runner_) {
      completed = [runner = runner_, inner = std::move(completed)]() {
        // The lambda's call operator is const, so inner can't be changed in place; Wrap needs a
        // copy that it may modify.
        std::function<void()> fn = inner;
        runner->muter()->Wrap(&fn);
        runner->ExecuteOrAdd(std::move(fn));
      };
    }
    // The closure keeps the argument and result alive for the call; a call
    // dropped unrun (its client or transport gone) frees them with it.
    google::protobuf::Closure* done = new net::FunctionClosure(
        [completed = std::move(completed), arg = params_.arg, result = result_]() { completed(); });
    params_.send_fn(rpc_.get(), params_.arg.get(), result_.get(), done);
  }

  void RpcCompleted() {
    // The server's execution time and the time it picked the call up; a
    // response without them carries no server timing.
    const auto& response_header = rpc_->response().header();
    const bool server_timing = response_header.has_app_exec_time_usecs() &&
                               response_header.has_server_recv_time_usecs();
    const int64_t exec_usecs = response_header.app_exec_time_usecs();
    if (server_timing) {
      const int64_t now = WallTime::NowUsecs();
      const int64_t pickup_usecs = response_header.server_recv_time_usecs();
      const int64_t send_usecs = rpc_->request().ClientSendTimeUsecs();
      // Suppose the call is sent at 1000, picked up at 1400, executes for 300 and completes at
      // 2000. The callback gets 2000 - 300 - 1000 = 700, which the trace below splits into 400
      // before pickup and 300 after execution. The pickup time cancels out of the total, so a
      // server clock that is off skews the two parts but not their sum.
      if (params_.timing_cb) params_.timing_cb(now - exec_usecs - send_usecs, now);
      TracePrintf(false,
                  "%s: server_exec_time_usecs=%ld Time to pick event by server: %ld, Time to "
                  "pick response by client: %ld",
                  "RpcCompleted", static_cast<long>(exec_usecs),
                  static_cast<long>(pickup_usecs - send_usecs),
                  static_cast<long>(now - exec_usecs - pickup_usecs));
    } else {
      TracePrintf(false, "RpcCompleted");
    }
    auto [error, detail] = params_.outcome_fn(rpc_);
    error_ = static_cast<int32_t>(error);
    error_detail_ = detail;
    if (error_ == 0 && server_timing && params_.server_exec_time_cb) {
      params_.server_exec_time_cb(exec_usecs);
    }
    // The window check follows the context's clock if it has one, whereas the server timing above
    // uses WallTime.
    const int64_t now = context_->clock ? context_->clock() : WallTime::NowUsecs();
    // All three conditions must hold. The window comparison is strict, so a window of 0 rules out
    // a retry as soon as the clock has reached the creation time.
    if (static_cast<int32_t>(error) == context_->retry_error && attempts_ < params_.max_retries &&
        now < creation_usecs_ + static_cast<int64_t>(params_.retry_window_secs) * 1000000) {
      ++attempts_;
      TracePrintf(false, "Encountered error %d. Retrying after %d msecs", static_cast<int>(error),
                  params_.retry_delay_msecs);
      // Shared by all operations of this template instantiation and never decreased, so it counts
      // retries begun. A frequency of 100 logs the 100th, the 200th and so on; the test for a
      // positive frequency also prevents a modulo by zero.
      static std::atomic<int64_t> retries_in_process{0};
      const int64_t n = retries_in_process.fetch_add(1) + 1;
      if (FLAGS_protorpc_log_retried_rpc_arg_frequency > 0 &&
          n % FLAGS_protorpc_log_retried_rpc_arg_frequency == 0) {
        LOG(INFO) << " Retrying rpc with arg " << params_.arg->ShortDebugString()
                  << " with retry_count: " << attempts_;
      }
      MaybeRefreshOperationId(30, false);
      std::function<void()> again = [this]() { StartImpl(); };
      muter_.Wrap(&again);
      // The delay elapses on retry_runner, so the restart has to hop back to runner_ when the two
      // differ.
      if (runner_ && runner_ != params_.retry_runner) {
        again = [runner = runner_, inner = std::move(again)]() { runner->ExecuteOrAdd(inner); };
      }
      CHECK(params_.retry_runner) << "retries need a retry runner";
      params_.retry_runner->Add(std::move(again), params_.retry_delay_msecs);
      // Leaves before any done callback is moved out of params_, so the final attempt still has it
      // to call.
      return;
    }
    if (params_.request_transport_bytes) {
      *params_.request_transport_bytes = rpc_->request().request_frame_size();
    }
    if (params_.response_transport_bytes) {
      *params_.response_transport_bytes = rpc_->response().response_frame_size();
    }
    const auto& payload = rpc_->response().result_payload();
    TracePrintf(false, "request: payload_size=%ld , transport_bytes=%d",
                params_.request_payload ? params_.request_payload->size() : 0L,
                rpc_->request().request_frame_size());
    TracePrintf(false, "response: payload_size=%ld , transport_bytes=%d, error = %d",
                payload ? payload->size() : 0L, rpc_->response().response_frame_size(),
                static_cast<int>(error));
    // An empty detail is reported as a null pointer, so callers must test it before reading.
    std::shared_ptr<std::string> shared_detail =
        detail.empty() ? nullptr : std::make_shared<std::string>(detail);
    std::shared_ptr<Result> result = std::move(result_);
    std::function<void()> report;
    if (params_.payload_done_cb) {
      // The callback and the payload pointer are taken into the lambda because params_ and rpc_
      // may be gone when it runs; payload above is only a reference into the response. error needs
      // an init capture since C++17 lambdas can't capture a structured binding by name.
      report = [cb = std::move(params_.payload_done_cb), error = error, shared_detail, result,
                payload = ZeroCopyBuffer::PtrConst(payload)]() {
        cb(error, shared_detail, result, payload);
      };
    } else if (params_.done_cb) {
      report = [cb = std::move(params_.done_cb), error = error, shared_detail, result]() {
        cb(error, shared_detail, result);
      };
    }
    if (error_ != 0) {
      if (error_detail_.empty()) {
        TracePrintf(false, "error=%d", error_);
      } else {
        TracePrintf(false, "error=%d, error_detail=%s", error_, error_detail_.c_str());
      }
    }
    // Finishing may destroy this operation; the report runs after it and
    // touches nothing of it.
    muter_.UntrackOutermost();
    Finish();
    if (report) report();
  }

  Params params_;
  net::ProtoRpc::Ptr rpc_;
  std::shared_ptr<Result> result_;
  int32_t attempts_ = 0;
};

}  // namespace tarvex::misc
