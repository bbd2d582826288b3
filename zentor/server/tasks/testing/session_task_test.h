// A gtest fixture for the tests of tasks that sessions register with (locks,
// liveness): sessions 1 to 4 on a task-test controller, requests queued with
// RPCs kept alive as the RPC layer keeps them, the notifications queued to
// a session read back (either stored form), and the server's expiry of a
// session.
//
// Threads: the test's thread only; tasks run inside Run().
#ifndef ZENTOR_SERVER_TASKS_TESTING_SESSION_TASK_TEST_H_
#define ZENTOR_SERVER_TASKS_TESTING_SESSION_TASK_TEST_H_

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/notification_utils.h"
#include "zentor/server/tasks/expire_session_task.h"
#include "zentor/server/testing/task_test_controller.h"

// The legacy notification list that older databases keep is read here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tarvex::zentor::server::testing {

class SessionTaskTest : public ::testing::Test {
 protected:
  // 'refcounted_notifications': the database stores notifications by
  // reference (a current cluster's format), else as legacy copies.
  explicit SessionTaskTest(bool refcounted_notifications = true) {
    // Watch notifications of one constituent may replace each other; the
    // tests count every one.
    FLAGS_zentor_dedup_notifications = false;
    if (refcounted_notifications) {
      auto data_format = std::make_shared<DbValue>();
      data_format->mutable_data_format_record()->set_use_refcounted_notifications(true);
      t_.Put(DbUtils::GetDbKeyForDataFormatRecord(), data_format);
    }
    for (int64_t s = 1; s <= 4; ++s) t_.AddSession(s);
  }

  // The RPC of a queued request and its answer once run.
  struct Call {
    net::ProtoRpc::Ptr rpc;
    int32_t app_error() const { return rpc->response().AppError(); }
    std::string detail() const { return rpc->response().ErrorDetail(); }
  };

  // A message that lives until the test ends; an argument carries the
  // session info of 'session_id'.
  template <typename Message>
  Message* NewMessage() {
    auto message = std::make_shared<Message>();
    messages_.push_back(message);
    return message.get();
  }
  template <typename Arg>
  Arg* NewArg(int64_t session_id) {
    Arg* arg = NewMessage<Arg>();
    *arg->mutable_session_info() = t_.MakeSessionInfo(session_id);
    return arg;
  }
  // Kept, as the RPC layer keeps an RPC, until the test ends.
  Call NewCall() { return Call{rpcs_.emplace_back(t_.MakeRpc())}; }
  std::function<void()> Done() {
    return [this] { ++answered_; };
  }
  void Queue(std::shared_ptr<Controller::TaskInterface> task) { t_.Queue(std::move(task)); }
  void Run() { t_.RunUntilIdle(); }

  // The server's expiry of the session (its internal ExpireSessionTask):
  // every registration undone in one batch, the record deleted.
  void QueueExpire(int64_t session_id) {
    t_.Queue(std::make_shared<Controller::ExpireSessionTask>(t_.executor(), nullptr, nullptr, session_id, nullptr));
  }

  // Every notification queued to the session so far, each with its request
  // id, in queue order.
  std::vector<stub::ClientNotification> Notifications(int64_t session_id) const {
    std::vector<stub::ClientNotification> out;
    const auto value = t_.Lookup(DbUtils::GetDbKeyForSessionRecord(session_id));
    if (!value) return out;
    const SessionRecord& session = value->session_record();
    for (const auto& n : session.legacy_unacked_notifications_deprecated()) out.push_back(n);
    for (const auto& queued : session.unacked_queued_notification_vec()) {
      const auto shared =
          t_.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(queued.active_notification_record_id()));
      EXPECT_TRUE(shared) << "session " << session_id << " refers to a missing notification record";
      if (!shared) continue;
      stub::ClientNotification n = shared->active_notification_record().client_notification();
      NotificationUtils::SetRequestId(queued.request_id(), &n);
      out.push_back(std::move(n));
    }
    return out;
  }
  // The notifications queued since the last call of this for the session.
  std::vector<stub::ClientNotification> NewNotifications(int64_t session_id) {
    std::vector<stub::ClientNotification> all = Notifications(session_id);
    size_t& seen = seen_notifications_[session_id];
    std::vector<stub::ClientNotification> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                                all.end());
    seen = all.size();
    return fresh;
  }

  // The session's resources of 'type'.
  int Resources(int64_t session_id, SessionRecord::RegisteredRequest::Type type) const {
    const auto value = t_.Lookup(DbUtils::GetDbKeyForSessionRecord(session_id));
    int n = 0;
    if (value) {
      for (const auto& r : value->session_record().resources()) n += r.type() == type;
    }
    return n;
  }

  gflags::FlagSaver flag_saver_;
  TaskTestController t_;
  int64_t answered_ = 0;

 private:
  // The argument and result messages and the RPCs live as long as the test.
  std::deque<std::shared_ptr<google::protobuf::Message>> messages_;
  std::deque<net::ProtoRpc::Ptr> rpcs_;
  std::map<int64_t, size_t> seen_notifications_;
};

}  // namespace tarvex::zentor::server::testing

#pragma GCC diagnostic pop

#endif  // ZENTOR_SERVER_TASKS_TESTING_SESSION_TASK_TEST_H_
