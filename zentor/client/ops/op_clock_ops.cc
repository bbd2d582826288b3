/*
 * Records, removes and fetches op clocks, one RPC per call. Each client method wraps the caller's
 * callback if there is one, builds the operation and starts it; no registry is involved, so the
 * answer completes the call. A fetch hands its callback the server's next cookie with the clocks
 * of that answer, and the caller passes a cookie in for each fetch. Recording, removing and the
 * plain fetch accept no error in OnAnswer, while the cached fetch reports kMethodError to the
 * caller as cookie -1.
 */
#include "zentor/client/ops/op_clock_ops.h"

#include <glog/logging.h>

#include "zentor/base/error.h"

namespace tarvex::zentor::client {

namespace {

// Positional flags, used for the done and fetch callbacks alike.
constexpr thread::WrapOptions kCallerWrap{false, false, true};

// Copies the clocks into a vector of their own, so the callback may keep them after the result is
// gone. A template because the two fetches have different result types; no clocks gives an empty
// vector, not null.
template <class Result>
std::shared_ptr<std::vector<OpClock>> OpClocksOf(const Result& result) {
  return std::make_shared<std::vector<OpClock>>(result.op_clocks().begin(),
                                                result.op_clocks().end());
}

}  // namespace

Client::RecordOpClockOp::RecordOpClockOp(BaseOp::Context::PtrConst context, Client* owner,
                                         const OpClock& op_clock)
    : RpcOp(std::move(context), owner), op_clock_(op_clock) {
  // Zero is valid for all three ids; a negative one ends the process before anything is sent.
  CHECK_GE(op_clock_.constituent_id(), 0);
  CHECK_GE(op_clock_.incarnation_id(), 0);
  CHECK_GE(op_clock_.operation_id(), 0);
}

void Client::RecordOpClockOp::FillArg(Arg* arg) { *arg->mutable_op_clock() = op_clock_; }

void Client::RecordOpClockOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                       const std::shared_ptr<Result>& /*result*/) {
  // Unlike the lock operations, no duplicate error is passed over: anything but kNoError that gets
  // here is fatal.
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  Finish();
}

Client::RemoveOpClockOp::RemoveOpClockOp(BaseOp::Context::PtrConst context, Client* owner,
                                         int64_t constituent_id)
    : RpcOp(std::move(context), owner), constituent_id_arg_(constituent_id) {
  CHECK_GE(constituent_id_arg_, 0);
}

void Client::RemoveOpClockOp::FillArg(Arg* arg) { arg->set_constituent_id(constituent_id_arg_); }

void Client::RemoveOpClockOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                       const std::shared_ptr<Result>& /*result*/) {
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  Finish();
}

Client::FetchOpClocksOp::FetchOpClocksOp(BaseOp::Context::PtrConst context, Client* owner,
                                         int64_t cookie, FetchOpClocksCb fetch_cb)
    : RpcOp(std::move(context), owner), cookie_(cookie), fetch_cb_(std::move(fetch_cb)) {
  // The lowest cookie allowed is 0, so the -1 a cached fetch may report cannot be passed back in.
  CHECK_GE(cookie_, 0);
  CHECK(fetch_cb_);
}

void Client::FetchOpClocksOp::FillArg(Arg* arg) { arg->set_cookie(cookie_); }

void Client::FetchOpClocksOp::OnAnswer(ErrorType error, const std::shared_ptr<std::string>& detail,
                                       const std::shared_ptr<Result>& result) {
  CHECK_EQ(error, ErrorProto::kNoError) << "Unexpected error " << Error::ToString(error, detail);
  fetch_cb_(result->next_cookie(), OpClocksOf(*result));
  Finish();
}

Client::FetchCachedOpClocksOp::FetchCachedOpClocksOp(BaseOp::Context::PtrConst context,
                                                     Client* owner, int64_t cookie,
                                                     int64_t duration_secs,
                                                     FetchOpClocksCb fetch_cb)
    : RpcOp(std::move(context), owner),
      cookie_(cookie),
      duration_secs_(duration_secs),
      fetch_cb_(std::move(fetch_cb)) {
  // duration_secs is not checked here; the client method below builds this operation only for
  // values above 0.
  CHECK_GE(cookie_, 0);
  CHECK(fetch_cb_);
}

void Client::FetchCachedOpClocksOp::FillArg(Arg* arg) {
  arg->set_cookie(cookie_);
  arg->set_duration_secs(duration_secs_);
}

void Client::FetchCachedOpClocksOp::OnAnswer(ErrorType error,
                                             const std::shared_ptr<std::string>& /*detail*/,
                                             const std::shared_ptr<Result>& result) {
  if (error == ErrorProto::kMethodError) {
    // The failure reaches the caller as an ordinary call with cookie -1 and an empty, non-null
    // list, so callers must test the cookie to tell it from a fetch that found nothing.
    fetch_cb_(-1, std::make_shared<std::vector<OpClock>>());
  } else {
    fetch_cb_(result->next_cookie(), OpClocksOf(*result));
  }
  Finish();
}

void Client::RecordLatestContiguousCompletedOpClock(const OpClock& op_clock,
                                                    std::function<void()> done_cb) {
  // done_cb is optional; an empty one is passed to Start unwrapped.
  if (done_cb) cb_runner_->Wrap(&done_cb, kCallerWrap);
  auto op = NewRpcOp<RecordOpClockOp>(op_clock);
  op->Start(std::move(done_cb), true, op);
}

// Takes no callback, so the caller is not told when the removal is done.
void Client::RemoveLatestContiguousCompletedOpClock(int64_t constituent_id) {
  auto op = NewRpcOp<RemoveOpClockOp>(constituent_id);
  op->Start(nullptr, true, op);
}

void Client::FetchLatestContiguousCompletedOpClocks(int64_t cookie, FetchOpClocksCb fetch_cb) {
  CHECK(fetch_cb);
  // Wrapped before the move, since the operation calls its copy directly from OnAnswer.
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = NewRpcOp<FetchOpClocksOp>(cookie, std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

void Client::FetchCachedCompletedOpClocksOlderThan(int64_t cookie, int64_t age_secs,
                                                   FetchOpClocksCb fetch_cb) {
  // An age of 0 or less sets no minimum age, so the plain fetch serves it. The callback is passed
  // on before it is wrapped here, because the other method wraps it itself; testing the age after
  // Wrap would wrap it twice.
  if (age_secs <= 0) {
    FetchLatestContiguousCompletedOpClocks(cookie, fetch_cb);
    return;
  }
  CHECK(fetch_cb);
  cb_runner_->Wrap(&fetch_cb, kCallerWrap);
  auto op = NewRpcOp<FetchCachedOpClocksOp>(cookie, age_secs, std::move(fetch_cb));
  op->Start(nullptr, true, op);
}

}  // namespace tarvex::zentor::client
