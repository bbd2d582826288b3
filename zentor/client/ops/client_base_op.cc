#include "zentor/client/ops/client_base_op.h"

#include <glog/logging.h>

#include "zentor/base/error.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor::client {

Client::ClientBaseOp::ClientBaseOp(misc::BaseOp::Context::PtrConst context, Client* owner,
                                   bool wait_for_session)
    : misc::BaseOp(std::move(context), true), owner_(owner), wait_for_session_(wait_for_session) {
  pre_start_impl_cbs_.push_back([this] {
    if (mem_tracer_) mem_tracer_->SetAttr("OperationId", std::to_string(opid()));
  });
}

Client::ClientBaseOp::~ClientBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::ClientBaseOp::StartImpl() {
  if (!wait_for_session_) {
    // Only while the session is being established, when Start holds the
    // session lock exclusively.
    CHECK(!owner_->session_established_lock_->TryAcquire({}, {owner_->kSessionLockId}));
    StartWork();
    return;
  }
  Client* owner = owner_;
  finish_cbs_.push_back(
      [owner] { owner->session_established_lock_->Release(std::vector<int64_t>{kSessionLockId}); });
  std::function<void()> granted = [this] { StartWork(); };
  muter_.Wrap(&granted);
  owner_->session_established_lock_->Acquire(std::vector<int64_t>{kSessionLockId},
                                             std::vector<int64_t>{}, std::move(granted), false);
}

int64_t Client::ClientBaseOp::RetryDelayMs(ErrorType error, int64_t retry_delay_ms) {
  if (Utils::IsZentorInTestMode()) return 100;
  return error == ErrorProto::kEncryptionRequired ? 0 : retry_delay_ms;
}

bool Client::ClientBaseOp::HandleCommonErrorCodes(ErrorType error,
                                                  const std::shared_ptr<std::string>& detail,
                                                  bool retry_method_error) {
  if (error == ErrorProto::kMethodError && !retry_method_error) return false;
  switch (error) {
    case ErrorProto::kNoError:
      return false;
    case ErrorProto::kTransportError:
    case ErrorProto::kTimeout:
    case ErrorProto::kRetry:
    case ErrorProto::kIncarnationIdMismatch:
    case ErrorProto::kNotMaster:
    case ErrorProto::kMethodError:
    case ErrorProto::kEncryptionRequired:
    case ErrorProto::kAuthenticationError:
      Retry(error, detail);
      return true;
    case ErrorProto::kClientSessionNotFound:
      // Left pending: neither retried nor finished.
      owner_->NotifyUnhealthySession();
      return true;
    case ErrorProto::kCriticalError:
      LOG(FATAL) << "Critical error " << Error::ToString(error, detail);
      return true;
    case ErrorProto::kClusterIdMismatch:
      LOG(FATAL) << "Rpc sent to a node on a different cluster: "
                 << Error::ToString(error, detail);
      return true;
    default:
      return false;
  }
}

void Client::ClientBaseOp::Retry(ErrorType error, const std::shared_ptr<std::string>& detail) {
  const bool trace = mem_tracer_ && mem_tracer_->DesiredVerbosity() >= 0;
  if (VLOG_IS_ON(0) || trace) {
    const std::string text = "Rpc encountered error: " + Error::ToString(error, detail) +
                             ". Retrying " + *FetchDemangledOpName();
    VLOG(0) << text;
    if (trace) mem_tracer_->Print(0, text);
  }
  std::function<void()> again = [this] { StartWork(); };
  muter_.Wrap(&again);
  owner_->encapsulated_component_->Add(
      std::move(again), static_cast<int>(RetryDelayMs(error, owner_->retry_delay_ms_)));
}

}  // namespace tarvex::zentor::client
