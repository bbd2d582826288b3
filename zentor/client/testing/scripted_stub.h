// A scripted coordination service as the client's stubs see it, for tests
// on a fake runner: every stub the client makes (one per endpoint) answers
// from one ScriptedService, which records each call (method, endpoint,
// argument, time on the runner's clock) and answers it as the test's
// handler for that method says: an error type, a filled result, a delay,
// or never. Keep-alives are held until the test queues notifications or
// the hold time passes.
//
// Threads: everything runs on the fake runner the service is given;
// answers are closures on it. Stubs may outlive the service only if the
// client is gone first (answers then reach muted callbacks).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "open_util/misc/testing/fake_runner.h"
#include "zentor/client/client.h"
#include "zentor/server/stub/stub.h"

namespace tarvex::zentor::client::testing {

class ScriptedService : public std::enable_shared_from_this<ScriptedService> {
 public:
  using ErrorType = ErrorProto::Type;
  struct Call {
    std::string method;
    std::string endpoint;
    std::shared_ptr<const google::protobuf::Message> arg;
    int64_t at_usecs = 0;
  };
  // Fills *result and returns the answer's error type. *delay_ms starts at
  // 0; a negative delay means the call is never answered.
  using Handler = std::function<ErrorType(const google::protobuf::Message& arg,
                                          google::protobuf::Message* result, int64_t* delay_ms)>;

  explicit ScriptedService(std::shared_ptr<misc::testing::FakeRunner> runner)
      : runner_(std::move(runner)) {}

  void SetHandler(const std::string& method, Handler handler) {
    handlers_[method] = std::move(handler);
  }
  // Answers the next calls of a method with these errors, one each, then
  // with the handler (or success).
  void QueueErrors(const std::string& method, std::vector<ErrorType> errors) {
    for (ErrorType e : errors) queued_errors_[method].push_back(e);
  }
  // Notifications for the next keep-alive answers, in the order given.
  void QueueNotifications(std::vector<server::stub::ClientNotification> notifications) {
    for (auto& n : notifications) notifications_.push_back(std::move(n));
    MaybeAnswerHeldKeepAlive();
  }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> CallsOf(const std::string& method) const {
    std::vector<Call> out;
    for (const Call& c : calls_) {
      if (c.method == method) out.push_back(c);
    }
    return out;
  }
  int64_t master_incarnation_id = 5;
  std::string master_ip = "::1";
  int32_t master_port = 22222;
  int64_t next_session_id = 101;

  // The stub of one endpoint; the creator for Client::Environment.
  std::shared_ptr<server::stub::StubInterface> MakeStub(
      std::shared_ptr<const net::TcpEndpoint> endpoint);
  // A client's environment on this service's runner: its component, its
  // callback runner, its clock, and stubs of this service.
  Client::Environment Environment();

  template <typename Result>
  void Answer(const std::string& method, std::shared_ptr<const google::protobuf::Message> arg,
              const std::string& endpoint,
              std::function<void(ErrorType, std::shared_ptr<std::string>, std::shared_ptr<Result>)>
                  done) {
    calls_.push_back(Call{method, endpoint, arg, runner_->now_usecs()});
    auto result = std::make_shared<Result>();
    int64_t delay_ms = 0;
    ErrorType error = ErrorProto::kNoError;
    auto queued = queued_errors_.find(method);
    if (queued != queued_errors_.end() && !queued->second.empty()) {
      error = queued->second.front();
      queued->second.erase(queued->second.begin());
    } else if (auto h = handlers_.find(method); h != handlers_.end() && h->second) {
      error = h->second(*arg, result.get(), &delay_ms);
    } else {
      error = DefaultAnswer(method, *arg, result.get());
    }
    if (delay_ms < 0) return;
    runner_->Add([done, error, result] { done(error, nullptr, result); },
                 static_cast<int>(delay_ms));
  }

  void KeepAlive(std::shared_ptr<const server::stub::KeepAliveArg> arg, const std::string& endpoint,
                 std::function<void(ErrorType, std::shared_ptr<std::string>,
                                    std::shared_ptr<server::stub::KeepAliveResult>)>
                     done);

 private:
  ErrorType DefaultAnswer(const std::string& method, const google::protobuf::Message& arg,
                          google::protobuf::Message* result);
  void MaybeAnswerHeldKeepAlive();

  std::shared_ptr<misc::testing::FakeRunner> runner_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::vector<ErrorType>> queued_errors_;
  std::vector<Call> calls_;
  std::vector<server::stub::ClientNotification> notifications_;
  // The held keep-alive: its answer and the event id of its hold's end.
  std::function<void(ErrorType, std::shared_ptr<std::string>,
                     std::shared_ptr<server::stub::KeepAliveResult>)>
      held_done_;
  int64_t held_event_ = -1;
};

}  // namespace tarvex::zentor::client::testing
