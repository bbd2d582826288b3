#include "zentor/client/ops/op_clock_ops.h"

#include <glog/logging.h>

#include "zentor/base/error.h"

namespace tarvex::zentor::client {

using server::stub::StubInterface;
namespace stub = server::stub;

namespace {

constexpr thread::WrapOptions kCallerWrap{false, false, true};

template <class Result>
std::shared_ptr<std::vector<OpClock>> OpClocksOf(const Result& result) {
  return std::make_shared<std::vector<OpClock>>(result.op_clocks().begin(),
                                                result.op_clocks().end());
}

}  // namespace

Client::RecordOpClockOp::RecordOpClockOp(BaseOp::Context::PtrConst context, Client* owner,
                                         const OpClock& op_clock)
    : ClientBaseOp(std::move(context), owner, true), op_clock_(op_clock) {
  CHECK_GE(op_clock_.constituent_id(), 0);
  CHECK_GE(op_clock_.incarnation_id(), 0);
  CHECK_GE(op_clock_.operation_id(), 0);
}

Client::RecordOpClockOp::~RecordOpClockOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::RecordOpClockOp::StartWork() {
  auto arg = std::make_shared<stub::RecordOpClockArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  *arg->mutable_op_clock() = op_clock_;
  SendRpc(&StubInterface::RecordOpClock, std::shared_ptr<const stub::RecordOpClockArg>(std::move(arg)),
          [this](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<stub::RecordOpClockResult>) {
            RecordOpClockRpcDoneCb(error, detail);
          });
}

void Client::RecordOpClockOp::RecordOpClockRpcDoneCb(ErrorProto::Type error,
                                                     std::shared_ptr<std::string> detail) {
  if (HandleCommonErrorCodes(error, detail, true)) return;
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  Finish();
}

Client::RemoveOpClockOp::RemoveOpClockOp(BaseOp::Context::PtrConst context, Client* owner,
                                         int64_t constituent_id)
    : ClientBaseOp(std::move(context), owner, true), constituent_id_arg_(constituent_id) {
  CHECK_GE(constituent_id_arg_, 0);
}

Client::RemoveOpClockOp::~RemoveOpClockOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::RemoveOpClockOp::StartWork() {
  auto arg = std::make_shared<stub::RemoveOpClockArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  arg->set_constituent_id(constituent_id_arg_);
  SendRpc(&StubInterface::RemoveOpClock, std::shared_ptr<const stub::RemoveOpClockArg>(std::move(arg)),
          [this](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<stub::RemoveOpClockResult>) {
            RemoveOpClockRpcDoneCb(error, detail);
          });
}

void Client::RemoveOpClockOp::RemoveOpClockRpcDoneCb(ErrorProto::Type error,
                                                     std::shared_ptr<std::string> detail) {
  if (HandleCommonErrorCodes(error, detail, true)) return;
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  Finish();
}

Client::FetchOpClocksOp::FetchOpClocksOp(BaseOp::Context::PtrConst context, Client* owner,
                                         int64_t cookie, FetchOpClocksCb fetch_cb)
    : ClientBaseOp(std::move(context), owner, true), cookie_(cookie), fetch_cb_(std::move(fetch_cb)) {
  CHECK_GE(cookie_, 0);
  CHECK(fetch_cb_);
}

Client::FetchOpClocksOp::~FetchOpClocksOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::FetchOpClocksOp::StartWork() {
  auto arg = std::make_shared<stub::FetchOpClocksArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  arg->set_cookie(cookie_);
  SendRpc(&StubInterface::FetchOpClocks, std::shared_ptr<const stub::FetchOpClocksArg>(std::move(arg)),
          [this](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<stub::FetchOpClocksResult> result) {
            FetchOpClocksRpcDoneCb(error, detail, result);
          });
}

void Client::FetchOpClocksOp::FetchOpClocksRpcDoneCb(
    ErrorProto::Type error, std::shared_ptr<std::string> detail,
    std::shared_ptr<stub::FetchOpClocksResult> result) {
  if (HandleCommonErrorCodes(error, detail, true)) return;
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  fetch_cb_(result->next_cookie(), OpClocksOf(*result));
  Finish();
}

Client::FetchCachedOpClocksOp::FetchCachedOpClocksOp(BaseOp::Context::PtrConst context,
                                                     Client* owner, int64_t cookie,
                                                     int64_t duration_secs, FetchOpClocksCb fetch_cb)
    : ClientBaseOp(std::move(context), owner, true),
      cookie_(cookie),
      duration_secs_(duration_secs),
      fetch_cb_(std::move(fetch_cb)) {
  CHECK_GE(cookie_, 0);
  CHECK(fetch_cb_);
}

Client::FetchCachedOpClocksOp::~FetchCachedOpClocksOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void Client::FetchCachedOpClocksOp::StartWork() {
  auto arg = std::make_shared<stub::FetchCachedOpClocksArg>();
  owner_->SetSessionInfo(arg->mutable_session_info());
  arg->set_cookie(cookie_);
  arg->set_duration_secs(duration_secs_);
  SendRpc(&StubInterface::FetchCachedOpClocks, std::shared_ptr<const stub::FetchCachedOpClocksArg>(std::move(arg)),
          [this](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                 std::shared_ptr<stub::FetchCachedOpClocksResult> result) {
            FetchCachedOpClocksRpcDoneCb(error, detail, result);
          });
}

void Client::FetchCachedOpClocksOp::FetchCachedOpClocksRpcDoneCb(
    ErrorProto::Type error, std::shared_ptr<std::string> detail,
    std::shared_ptr<stub::FetchCachedOpClocksResult> result) {
  if (HandleCommonErrorCodes(error, detail, false)) return;
  if (error == ErrorProto::kMethodError) {
    fetch_cb_(-1, std::make_shared<std::vector<OpClock>>());
  } else {
    fetch_cb_(result->next_cookie(), OpClocksOf(*result));
  }
  Finish();
}

void Client::RecordLatestContiguousCompletedOpClock(const OpClock& op_clock,
                                                    std::function<void()> done_cb) {
  if (done_cb) cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op = std::make_shared<RecordOpClockOp>(op_context_, this, op_clock);
  op->Start(std::move(done_cb), true, op);
}

void Client::RemoveLatestContiguousCompletedOpClock(int64_t constituent_id) {
  auto op = std::make_shared<RemoveOpClockOp>(op_context_, this, constituent_id);
  op->Start(nullptr, true, op);
}

void Client::FetchLatestContiguousCompletedOpClocks(int64_t cookie, FetchOpClocksCb fetch_cb) {
  CHECK(fetch_cb);
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = std::make_shared<FetchOpClocksOp>(op_context_, this, cookie, std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

void Client::FetchCachedCompletedOpClocksOlderThan(int64_t cookie, int64_t age_secs,
                                                   FetchOpClocksCb fetch_cb) {
  if (age_secs <= 0) {
    FetchLatestContiguousCompletedOpClocks(cookie, fetch_cb);
    return;
  }
  CHECK(fetch_cb);
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = std::make_shared<FetchCachedOpClocksOp>(op_context_, this, cookie, age_secs,
                                                    std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

}  // namespace tarvex::zentor::client
