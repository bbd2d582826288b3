// A scripted coordination server for tests of the stub and the client.
// Per method it answers, errs, delays or never answers, as the test
// scripts it; keep-alives are held like the master holds them and carry
// the notifications the test chooses (queued like the master's, or an
// exact list: out of order, duplicated); every call is recorded.
//
// Without a script a method answers success: GetMaster the configured
// master, ReserveSessionId and EstablishSession fresh session ids,
// KeepAlive after its hold time (or at once with pending notifications),
// the others a result whose required fields hold their defaults (a
// `next_cookie` reads -1, so listings end).
//
// Threads: the ProtoRpc server calls the methods on its threads; the test
// may script, inspect and deliver from any thread. Delays and hold times
// run on the timer runner given at construction (an EventDriver for real
// time, a FakeRunner for virtual time). Stop() (and the destructor)
// answers every held call empty and drops the pending timers' answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/stub/stub_methods.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor::testing {

class FakeRpcService : public server::stub::RpcService {
 public:
  // One call as it arrived.
  struct Call {
    std::string method;
    std::shared_ptr<google::protobuf::Message> arg;
    // From the request header: the time-out (-1 when none) and the call id
    // "<incarnation>:<request>", the key on which a server de-duplicates.
    int32_t timeout_msecs = -1;
    std::string call_id;
    // The connection it came on; -1 in process.
    int64_t connection_id = -1;
  };

  // How one call is answered.
  struct Answer {
    ErrorProto::Type error = ErrorProto::kNoError;
    std::string detail;
    // Copied into the response; none gives the default result.
    std::shared_ptr<const google::protobuf::Message> result;
    // Send the result with an error too.
    bool result_with_error = false;
    // Answer after this long on the timer runner.
    int delay_msecs = 0;
    // Never answer (until Stop).
    bool never = false;
  };
  using Script = std::function<Answer(const google::protobuf::Message& arg)>;

  explicit FakeRpcService(std::shared_ptr<thread::ClosureRunner> timer_runner);
  ~FakeRpcService() override;

  // Every later call of 'method' is answered by 'script'.
  void SetScript(const std::string& method, Script script);
  // The next call of 'method' gets 'answer' (before any script); queued.
  void PushAnswer(const std::string& method, Answer answer);
  // What GetMaster answers by default.
  void SetMaster(const std::string& ip, int32_t port, int64_t incarnation_id);

  // Queues a notification as the master does: the next id of the session
  // of the keep-alives, sent with every answer until a keep-alive
  // acknowledges it. Answers a held keep-alive at once.
  void QueueNotification(server::stub::ClientNotification notification);
  // The next keep-alive answer carries exactly these (ids as given).
  // Answers a held keep-alive at once.
  void DeliverNotifications(std::vector<server::stub::ClientNotification> notifications);
  // Hold keep-alives past their hold time, until released or answered.
  void set_hold_keepalives_forever(bool forever);
  // Answers every held keep-alive now (with what is pending).
  void ReleaseKeepAlives();
  int held_keepalives() const;

  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& method) const;
  int CallCount(const std::string& method) const;
  // Waits in real time until 'method' has had 'count' calls.
  bool WaitForCalls(const std::string& method, int count,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  void Stop();

  // Sets every unset required field to its default, recursively (a
  // `next_cookie` to -1): the default result, and complete test arguments.
  static void FillRequiredFields(google::protobuf::Message* msg);

#define ZENTOR_FAKE_DECLARE(name, kind)                                              \
  void name(google::protobuf::RpcController* controller,                            \
            const server::stub::name##Arg* request, server::stub::name##Result* response, \
            google::protobuf::Closure* done) override;
  ZENTOR_STUB_METHODS(ZENTOR_FAKE_DECLARE)
#undef ZENTOR_FAKE_DECLARE

 private:
  struct HeldKeepAlive {
    int64_t id = 0;
    google::protobuf::RpcController* controller = nullptr;
    server::stub::KeepAliveResult* response = nullptr;
    google::protobuf::Closure* done = nullptr;
  };
  struct Pending {
    google::protobuf::RpcController* controller = nullptr;
    google::protobuf::Message* response = nullptr;
    google::protobuf::Closure* done = nullptr;
  };

  void Handle(const std::string& method, google::protobuf::RpcController* controller,
              const google::protobuf::Message& request, google::protobuf::Message* response,
              google::protobuf::Closure* done);
  Answer DefaultAnswer(const std::string& method, const google::protobuf::Message& request);
  void HandleKeepAlive(const Call& call, google::protobuf::RpcController* controller,
                       const server::stub::KeepAliveArg& request,
                       server::stub::KeepAliveResult* response, google::protobuf::Closure* done);
  // Answers the held keep-alive 'id' (any when -1) with what is pending.
  void AnswerHeld(int64_t id);
  // Fills the answer of a keep-alive; holds mu_.
  void FillKeepAliveLocked(server::stub::KeepAliveResult* response);
  static void Respond(google::protobuf::RpcController* controller,
                      google::protobuf::Message* response, const Answer& answer,
                      google::protobuf::Closure* done);

  const std::shared_ptr<thread::ClosureRunner> timer_runner_;
  thread::CallbackMuter muter_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopped_ = false;
  std::vector<Call> calls_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::map<std::string, Script> scripts_;
  std::string master_ip_ = "127.0.0.1";
  int32_t master_port_ = 0;
  int64_t master_incarnation_id_ = 1;
  int64_t last_session_id_ = 0;
  // Keep-alives.
  bool hold_forever_ = false;
  int64_t next_held_id_ = 0;
  std::map<int64_t, HeldKeepAlive> held_;
  int64_t highest_notification_id_ = 0;
  std::deque<server::stub::ClientNotification> pending_notifications_;
  std::vector<std::vector<server::stub::ClientNotification>> exact_deliveries_;
  // Answers of delayed and never-answered calls, for Stop.
  int64_t next_pending_id_ = 0;
  std::map<int64_t, Pending> delayed_;
};

}  // namespace tarvex::zentor::testing
