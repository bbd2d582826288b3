// The session road on the task-test controller: establishment, keep-alives
// held and answered, notification delivery, expiry, and the tracker's
// alarms and health probes, all in fake time.
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/http_rpc.h"
#include "testing/base/log_capture.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/keep_alive_rpc_context.h"
#include "zentor/server/session_tracker.h"
#include "zentor/server/tasks/expire_session_task.h"
#include "zentor/server/tasks/keep_alive_tasks.h"
#include "zentor/server/tasks/key_tasks.h"
#include "zentor/server/tasks/liveness_tasks.h"
#include "zentor/server/tasks/lock_tasks.h"
#include "zentor/server/tasks/session_establishment_tasks.h"
#include "zentor/server/testing/task_test_controller.h"

// Sessions of the older format keep full notification copies in the
// deprecated list; these tasks still read it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tarvex::zentor::server {
namespace {

using testing::TaskTestController;

// The fake clock counts in microseconds while records and RPC fields use milliseconds, so the
// tests multiply by this for Advance and divide NowUsecs by it.
constexpr int64_t kMs = 1000;

// One RPC with its messages and a count of its answers.
template <class Arg, class Result>
struct Call {
  net::ProtoRpc::Ptr rpc;
  Arg arg;
  Result result;
  int answers = 0;
  std::function<void()> done() {
    // The callback keeps a raw pointer to this object, and the task gets raw pointers to its
    // messages. A Call must therefore stay at the same address until the queue has been run; a
    // copy made in between would not see the answers counted.
    return [this] { ++answers; };
  }
  int32_t error() const { return rpc->response().AppError(); }
};

class SessionTasksTest : public ::testing::Test {
 protected:
  Controller* controller() { return t().controller(); }
  Controller::SessionTracker* tracker() { return controller()->session_tracker().get(); }

  // Establishes a session through the task, as a client would.
  int64_t Establish(int64_t session_id = 0, int64_t timeout_ms = -1) {
    Call<stub::EstablishSessionArg, stub::EstablishSessionResult> c;
    c.rpc = t().MakeRpc();
    c.arg.set_master_incarnation_id(controller()->master_incarnation_id());
    c.arg.set_client_name("client");
    c.arg.set_session_id(session_id);
    if (timeout_ms > 0) c.arg.set_client_session_timeout_msecs(timeout_ms);
    t().Queue(std::make_shared<Controller::EstablishSessionTask>(t().executor(), c.rpc.get(), &c.arg,
                                                                &c.result, c.done()));
    t().RunUntilIdle();
    EXPECT_EQ(c.answers, 1);
    EXPECT_EQ(c.error(), ErrorProto::kNoError);
    return c.result.session_id();
  }

  // A keep-alive held by the tracker (or refused).
  struct KeepAlive {
    // The context built in SendKeepAlive points straight at rpc, arg and result. Whoever gets the
    // KeepAlive must keep it for as long as an answer can still be written through that context.
    net::ProtoRpc::Ptr rpc;
    stub::KeepAliveArg arg;
    stub::KeepAliveResult result;
    int answers = 0;
    Controller::KeepAliveRpcContext::Ptr context;
  };
  // Builds the messages and the context by hand, then queues the task. With run set to false the
  // task stays in the queue, so that a test can put another task beside it in the same batch. An
  // answers count of 0 after a run means that the tracker is holding the call.
  std::shared_ptr<KeepAlive> SendKeepAlive(int64_t session_id, int64_t ack, int64_t hold_ms,
                                           bool run = true) {
    auto k = std::make_shared<KeepAlive>();
    k->rpc = t().MakeRpc();
    *k->arg.mutable_session_info() = t().MakeSessionInfo(session_id);
    k->arg.set_highest_processed_notification_id(ack);
    k->arg.set_max_keepalive_hold_time_ms(hold_ms);
    k->context = std::make_shared<Controller::KeepAliveRpcContext>();
    k->context->protorpc = k->rpc.get();
    k->context->arg = &k->arg;
    k->context->result = &k->result;
    // The callback captures a plain pointer because the KeepAlive owns the context and the context
    // owns the callback. A shared pointer here would close that ring and nothing in it would ever
    // be freed.
    KeepAlive* raw = k.get();
    k->context->done_cb = [raw] { ++raw->answers; };
    t().Queue(std::make_shared<Controller::KeepAliveTask>(t().executor(), k->context));
    if (run) t().RunUntilIdle();
    return k;
  }

  // A missing record comes back as an empty one, whose numbers read as 0 and whose lists are
  // empty. Tests that must tell a missing record from an empty one use HasRecord instead.
  SessionRecord Record(int64_t session_id) {
    auto v = t().Lookup(DbUtils::GetDbKeyForSessionRecord(session_id));
    return v ? v->session_record() : SessionRecord();
  }
  bool HasRecord(int64_t session_id) {
    return t().Lookup(DbUtils::GetDbKeyForSessionRecord(session_id)) != nullptr;
  }
  // Adds legacy notification copies with these ids to the session's record.
  void QueueLegacy(int64_t session_id, const std::vector<int64_t>& ids) {
    // Works on a copy and writes the whole record back with Put. A change that a queued task makes
    // between the read and the Put would be lost, so callers run the controller idle first.
    auto v = std::make_shared<DbValue>();
    *v->mutable_session_record() = Record(session_id);
    for (int64_t id : ids) {
      auto* n = v->mutable_session_record()->add_legacy_unacked_notifications_deprecated();
      n->set_notification_id(id);
      auto* k = n->mutable_key_watch_notification();
      k->set_key("k" + std::to_string(id));
      k->set_version(id);
      k->set_request_id(1);
    }
    // The last id becomes the highest one generated, so the ids must be given in ascending order:
    // {5, 6, 7} stores 7. The old value is overwritten, not compared, and an empty list sets it
    // back to 0.
    v->mutable_session_record()->set_highest_notification_id(ids.empty() ? 0 : ids.back());
    t().Put(DbUtils::GetDbKeyForSessionRecord(session_id), v);
  }

  TaskTestController& t() { return *t_; }
  // A fresh controller and database.
  void Reset() {
    // The old controller is destroyed before its successor is built; the assignment alone would
    // have both alive for a moment. Session ids from before a Reset mean nothing afterwards, as
    // the new database starts empty and hands out ids from 1 again.
    t_.reset();
    t_ = std::make_unique<TaskTestController>();
  }

  // GoogleTest makes a new fixture object for each test, so this initializer gives each one its
  // own controller. Reset is needed just where one test runs several cases.
  std::unique_ptr<TaskTestController> t_ = std::make_unique<TaskTestController>();
};

TEST_F(SessionTasksTest, ReservedIdsGrowAndNeedAMaster) {
  for (int64_t expected : {1, 2}) {
    Call<stub::ReserveSessionIdArg, stub::ReserveSessionIdResult> c;
    c.rpc = t().MakeRpc();
    c.arg.set_master_incarnation_id(controller()->master_incarnation_id());
    t().Queue(std::make_shared<Controller::ReserveSessionIdTask>(t().executor(), c.rpc.get(), &c.arg,
                                                                &c.result, c.done()));
    t().RunUntilIdle();
    EXPECT_EQ(c.result.session_id(), expected);
  }
  // A stale incarnation gets no id and changes nothing.
  Call<stub::ReserveSessionIdArg, stub::ReserveSessionIdResult> stale;
  stale.rpc = t().MakeRpc();
  // One less than the current incarnation is enough to differ from it. The request carries no
  // session, so the refusal comes from the mastership check in the task's body.
  stale.arg.set_master_incarnation_id(controller()->master_incarnation_id() - 1);
  t().Queue(std::make_shared<Controller::ReserveSessionIdTask>(t().executor(), stale.rpc.get(),
                                                              &stale.arg, &stale.result,
                                                              stale.done()));
  t().RunUntilIdle();
  EXPECT_EQ(stale.answers, 1);
  EXPECT_EQ(stale.error(), ErrorProto::kIncarnationIdMismatch);
  // The generator record holds the last id handed out. Two successful calls leave 2; had the
  // refused call taken an id before its check, this would read 3.
  EXPECT_EQ(t().Lookup(DbUtils::GetDbKeyForSessionIdGenerator())->session_id_generator(), 2);
}

TEST_F(SessionTasksTest, EstablishCreatesTheRecordOnceAndTracksIt) {
  // Read before the establishment. The fake clock moves only when a test advances it, so running
  // the tasks takes no time and the expiry can be compared exactly.
  const int64_t start_ms = t().NowUsecs() / kMs;
  const int64_t a = Establish();
  EXPECT_EQ(a, 1);
  SessionRecord ra = Record(a);
  EXPECT_EQ(ra.client_name(), "client");
  // The request named no time-out, so the default of 30000 ms applies, and the stored expiry is
  // 125% of it: 30000 * 1.25 = 37500.
  EXPECT_EQ(ra.expiration_time_msec(), start_ms + 37500);
  EXPECT_FALSE(ra.has_tenant_id());
  EXPECT_FALSE(ra.has_client_ip_address());  // in-process: no connection
  EXPECT_TRUE(tracker()->IsTracked(a));
  EXPECT_TRUE(tracker()->GetPrincipal(a));

  const int64_t b = Establish(/*session_id=*/40, /*timeout_ms=*/10000);
  EXPECT_EQ(b, 40);
  // The client's own time-out is scaled in the same way: 10000 * 1.25 = 12500. The clock has not
  // moved since start_ms was read.
  EXPECT_EQ(Record(b).expiration_time_msec(), start_ms + 12500);

  // A retried establishment succeeds and leaves the record as it was.
  t().Advance(1000 * kMs);
  EXPECT_EQ(Establish(40, 10000), 40);
  EXPECT_EQ(Record(b).SerializeAsString(), Record(40).SerializeAsString());
  // The clock now stands at start_ms + 1000. Had the retry renewed the session, the expiry would
  // read start_ms + 13500.
  EXPECT_EQ(Record(40).expiration_time_msec(), start_ms + 12500);
}

TEST_F(SessionTasksTest, FindHealthySessionsKeepsOrderAndRepeats) {
  const int64_t me = Establish();
  t().AddSession(5);
  Call<stub::FindHealthySessionsArg, stub::FindHealthySessionsResult> c;
  c.rpc = t().MakeRpc();
  // The task receives a pointer to this message, so it has to stay in scope until the run below is
  // over.
  stub::SessionInfo info = t().MakeSessionInfo(me);
  for (int64_t id : {5, 7, 5}) c.arg.add_sessions(id);
  t().Queue(std::make_shared<Controller::FindHealthySessionsTask>(t().executor(), c.rpc.get(), &info,
                                                                 &c.arg, &c.result, c.done()));
  t().RunUntilIdle();
  // Session 7 has no record and drops out, while 5 is answered once for each time it was asked:
  // {5, 7, 5} gives {5, 5}. A caller can thus walk the result alongside its own list.
  ASSERT_EQ(c.result.healthy_sessions_size(), 2);
  EXPECT_EQ(c.result.healthy_sessions(0), 5);
  EXPECT_EQ(c.result.healthy_sessions(1), 5);

  // A caller without a session is refused before the body runs.
  Call<stub::FindHealthySessionsArg, stub::FindHealthySessionsResult> orphan;
  orphan.rpc = t().MakeRpc();
  stub::SessionInfo gone = t().MakeSessionInfo(99);
  orphan.arg.add_sessions(5);
  t().Queue(std::make_shared<Controller::FindHealthySessionsTask>(
      t().executor(), orphan.rpc.get(), &gone, &orphan.arg, &orphan.result, orphan.done()));
  t().RunUntilIdle();
  EXPECT_EQ(orphan.error(), ErrorProto::kClientSessionNotFound);
  EXPECT_EQ(orphan.result.healthy_sessions_size(), 0);
}

TEST_F(SessionTasksTest, AcknowledgementsAreValidated) {
  struct Row {
    int64_t ack;
    int32_t error;
    int remaining;  // notifications left after the keep-alive
    const char* detail;
    bool fresh = false;  // a new session: nothing queued, highest id 0
  };
  // The queue is 5, 6, 7. Ack 4 confirms everything before 5 and removes nothing; ack 6 removes 5
  // and 6 and leaves 7; -1 acknowledges nothing and is accepted. Ack 3 lies more than one below
  // the first pending id and is stale, and 8 was never generated. In a new session the highest id
  // is 0, so 0 passes and 1 is refused.
  const Row rows[] = {
      {4, ErrorProto::kNoError, 3, ""},
      {6, ErrorProto::kNoError, 1, ""},
      {-1, ErrorProto::kNoError, 3, ""},
      {3, ErrorProto::kStaleKeepAlive, 3, "Ack id in rpc: 3. Ack id lower bound: 5"},
      {8, ErrorProto::kCriticalError, 3,
       "AckId from client: 8, Highest notification generated by server: 7"},
      {-1, ErrorProto::kNoError, 0, "", true},
      {0, ErrorProto::kNoError, 0, "", true},
      {1, ErrorProto::kCriticalError, 0,
       "AckId from client: 1, Highest notification generated by server: 0", true},
  };
  for (const Row& row : rows) {
    // Accepted acknowledgements drop notifications and renew the expiry, so a row must not start
    // from the state that the one before it left behind.
    Reset();
    const int64_t s = Establish();
    if (!row.fresh) QueueLegacy(s, {5, 6, 7});
    const int64_t expiry_before = Record(s).expiration_time_msec();
    // Moving the clock 2000 ms makes a renewal visible. The old expiry is the establishment time +
    // 37500, a renewed one is 2000 ms later; without this step both would be equal and the expiry
    // checks below would prove nothing.
    t().Advance(2000 * kMs);
    auto k = SendKeepAlive(s, row.ack, /*hold_ms=*/60000);
    EXPECT_EQ(k->rpc->response().AppError(), row.error) << "ack " << row.ack;
    EXPECT_EQ(Record(s).legacy_unacked_notifications_deprecated_size(), row.remaining)
        << "ack " << row.ack;
    if (row.error == ErrorProto::kNoError) {
      // Held, then answered at once with what is still pending; with
      // nothing pending it stays held.
      EXPECT_EQ(k->answers, row.remaining > 0 ? 1 : 0);
      EXPECT_EQ(k->result.client_notifications_size(), row.remaining);
      EXPECT_EQ(Record(s).expiration_time_msec(), t().NowUsecs() / kMs + 37500);
    } else {
      EXPECT_EQ(k->answers, 1) << "answered at once";
      EXPECT_EQ(k->rpc->response().ErrorDetail(), row.detail);
      // A refused keep-alive must not prolong the session, otherwise a client with a broken
      // acknowledgement state could keep its locks by repeating the same bad call.
      EXPECT_EQ(Record(s).expiration_time_msec(), expiry_before);
    }
  }
}

TEST_F(SessionTasksTest, KeepAliveTaskWithoutItsRpcEndsTheProcess) {
  // In this style the child process runs the test binary afresh up to the death statement, instead
  // of going on from a bare fork, which is unreliable when the parent has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Controller::KeepAliveTask(t().executor(), nullptr), "Check failed: rpc_context_ ");
}

TEST_F(SessionTasksTest, HeldKeepAliveIsAnsweredOnceByEachRoad) {
  const int64_t s = Establish();
  // A newer keep-alive answers the held one at once, empty.
  auto first = SendKeepAlive(s, 0, 20000);
  // No time passes between the two calls, so the answer to the first can only come from the
  // arrival of the second. The tracker holds one keep-alive for a session at a time.
  auto second = SendKeepAlive(s, 0, 20000);
  EXPECT_EQ(first->answers, 1);
  EXPECT_EQ(first->rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_EQ(first->result.client_notifications_size(), 0);
  EXPECT_EQ(second->answers, 0);
  // The hold time ends: a forced response answers it empty.
  t().Advance(20000 * kMs);
  // The 20000 ms hold lies within the session's 37500 ms, so this is the end of the hold and not
  // an expiry, which would answer with an error.
  t().RunUntilIdle();
  EXPECT_EQ(second->answers, 1);
  EXPECT_EQ(second->result.client_notifications_size(), 0);
  // Both calls were sent at the same fake time with the same hold, so the first one's hold time
  // has ended now too. The count of 1 shows that being replaced also ended its alarm.
  EXPECT_EQ(first->answers, 1);
  // Notifications waiting: the response task hands them over through a
  // notify task once its batch is written.
  auto third = SendKeepAlive(s, 0, 20000);
  QueueLegacy(s, {1, 2});
  // Writing the record with Put wakes nobody, so the held call has to be prompted. The controller
  // method is run on the serial runner, where the tracker's state is used.
  t().runner()->Add([this, s] { controller()->RespondToKeepAliveIfNotificationsPresent(s); });
  t().RunUntilIdle();
  ASSERT_EQ(third->answers, 1);
  ASSERT_EQ(third->result.client_notifications_size(), 2);
  EXPECT_EQ(third->result.client_notifications(1).notification_id(), 2);
  // The sent mark moves with the delivery, but the copies stay in the record until the client
  // acknowledges them in its next keep-alive.
  EXPECT_EQ(Record(s).highest_notification_id_sent_to_client(), 2);
  // Acknowledged, they are dropped.
  auto fourth = SendKeepAlive(s, 2, 20000);
  EXPECT_EQ(Record(s).legacy_unacked_notifications_deprecated_size(), 0);
  EXPECT_EQ(fourth->answers, 0);
}

TEST_F(SessionTasksTest, BackloggedServerLeavesTheHeldKeepAliveToItsHoldTime) {
  // Puts the flags back when the test ends, however it ends. Without it the tests that run later
  // in this process would see a backlogged server.
  gflags::FlagSaver saver;
  FLAGS_zentor_server_test_forced_to_be_backlogged = true;
  const int64_t s = Establish();
  // The keep-alive must be held before the notification is queued. In the other order it would
  // find the notification waiting when it arrives, and the flush below would have no held call to
  // act on.
  auto held = SendKeepAlive(s, 0, 20000);
  QueueLegacy(s, {1});
  t().runner()->Add([this, s] { controller()->RespondToKeepAliveIfNotificationsPresent(s); });
  t().RunUntilIdle();
  EXPECT_EQ(held->answers, 0) << "a flush of a backlogged server answers nothing";
  // The hold time still ends the wait, with what is queued.
  t().runner()->Add([this, s] { controller()->ForceSendKeepAliveResponse(s); });
  t().RunUntilIdle();
  ASSERT_EQ(held->answers, 1);
  EXPECT_EQ(held->result.client_notifications_size(), 1);
}

TEST_F(SessionTasksTest, NotifyTaskDeliversUpToThePersistedIdAndNeverLowersTheSentMark) {
  // Ids above max_persisted stay back, so 1, 2, 3 with a limit of 2 gives {1, 2}. The sent mark
  // becomes the larger of its old value and the last id delivered: a delivery up to 7 over a mark
  // of 9 leaves 9. If nothing is deliverable the call is still answered, empty, and the mark
  // stays. With no held call the mark must stay at 0, as nothing was sent.
  const struct {
    const char* name;
    std::vector<int64_t> queued;
    int64_t max_persisted;
    int64_t sent_before;
    bool held;
    int want_answers;
    std::vector<int64_t> want_ids;
    int64_t want_sent;
  } rows[] = {
      {"up to the persisted id", {1, 2, 3}, 2, 0, true, 1, {1, 2}, 2},
      {"resent until acknowledged", {1, 2}, 2, 2, true, 1, {1, 2}, 2},
      {"a lower delivery keeps the mark", {5, 6, 7}, 7, 9, true, 1, {5, 6, 7}, 9},
      {"nothing deliverable answers empty", {4}, 3, 1, true, 1, {}, 1},
      {"no held keep-alive changes nothing", {1, 2}, 2, 0, false, 0, {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Reset();
    const int64_t s = Establish();
    std::shared_ptr<KeepAlive> held;
    // Sent while the queue is still empty, so that the tracker holds it and the NotifyTask below
    // is what answers it.
    if (r.held) held = SendKeepAlive(s, 0, 20000);
    QueueLegacy(s, r.queued);
    // Copies the stored value before changing it, so the object that Lookup returned is left
    // alone. This comes after QueueLegacy because Put replaces the whole record, and the mark has
    // to be part of the last version written.
    auto v = std::make_shared<DbValue>(*t().Lookup(DbUtils::GetDbKeyForSessionRecord(s)));
    v->mutable_session_record()->set_highest_notification_id_sent_to_client(r.sent_before);
    t().Put(DbUtils::GetDbKeyForSessionRecord(s), v);
    t().Queue(std::make_shared<Controller::NotifyTask>(t().executor(), s, r.max_persisted));
    t().RunUntilIdle();
    // In the row without a held call there is nothing to read answers from, and the record checks
    // below carry the test alone.
    if (held) {
      EXPECT_EQ(held->answers, r.want_answers);
      std::vector<int64_t> ids;
      for (const auto& n : held->result.client_notifications()) ids.push_back(n.notification_id());
      EXPECT_EQ(ids, r.want_ids);
    }
    EXPECT_EQ(Record(s).highest_notification_id_sent_to_client(), r.want_sent);
    // Delivery drops nothing: only an acknowledgement does.
    EXPECT_EQ(Record(s).legacy_unacked_notifications_deprecated_size(),
              static_cast<int>(r.queued.size()));
  }
}

TEST_F(SessionTasksTest, RecoveredSessionsKeepTheirExpiryButNoMoreThanOneTimeout) {
  const int64_t now_ms = t().NowUsecs() / kMs;
  // None of the three names a time-out, so the default of 37500 ms scaled applies. The first
  // expired 1 ms ago, near has 20000 ms left, and far claims an hour, which the tracker cuts to
  // 37500 ms from now.
  SessionRecord past, near, far;
  past.set_session_id(3);
  past.set_expiration_time_msec(now_ms - 1);
  far.set_session_id(4);
  far.set_expiration_time_msec(now_ms + 3600 * 1000);
  near.set_session_id(5);
  near.set_expiration_time_msec(now_ms + 20000);
  // The database records are added separately from the tracker's entries. The tracker takes the
  // expiry from the record passed to it below, and the expiry then removes the record stored here.
  t().AddSession(3);
  t().AddSession(4);
  t().AddSession(5);
  t().runner()->Add([&] {
    tracker()->AddRecoveredSession(past);
    tracker()->AddRecoveredSession(far);
    tracker()->AddRecoveredSession(near);
  });
  t().RunUntilIdle();
  EXPECT_FALSE(HasRecord(3)) << "an expiry in the past expires at once";
  EXPECT_TRUE(HasRecord(4));
  t().Advance(19999 * kMs);
  t().RunUntilIdle();
  EXPECT_TRUE(HasRecord(5)) << "expired before its stored expiry";
  t().Advance(1 * kMs);
  t().RunUntilIdle();
  EXPECT_FALSE(HasRecord(5)) << "alive past its stored expiry";
  // 20000 ms have passed, so this step reaches 37499, the last millisecond at which session 4 must
  // live. The next step of 1 ms makes 37500.
  t().Advance(17499 * kMs);
  t().RunUntilIdle();
  EXPECT_TRUE(HasRecord(4));
  t().Advance(1 * kMs);
  t().RunUntilIdle();
  EXPECT_FALSE(HasRecord(4)) << "expired after one scaled time-out";
  EXPECT_FALSE(tracker()->IsTracked(4));
}

// Expiries are stored in the wall-clock time of the master that wrote them:
// one whose clock was 120 s behind this node's wrote expiries that lie in
// the past by more than a time-out here. They still expire at once, and one
// error line names the skew.
TEST_F(SessionTasksTest, RecoveredExpiriesFromABehindClockAreNamedOnce) {
  const struct {
    const char* what;
    int64_t behind_ms;  // how far the writing master's clock was behind
    const char* error;  // empty: no error line
  } kCases[] = {
      {"clocks agree", 0, ""},
      {"writer 120 s behind",
       120000,
       "Recovered session expiries lie in the past by more than a session's time-out (3 of 3 sessions); their "
       "newest keep-alive was 121000 ms ago by this node's wall clock: either this clock is ahead of the previous "
       "master's by up to 121000 ms"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Reset();
    // The writer's last keep-alives, a second before the take-over, as its
    // clock read them; session 3 had run out by then.
    const int64_t writer_now_ms = t().NowUsecs() / kMs - c.behind_ms - 1000;
    std::vector<SessionRecord> records(3);
    for (int i = 0; i < 3; ++i) {
      records[i].set_session_id(3 + i);
      t().AddSession(3 + i);
    }
    // Run out on the writer's own clock. With agreeing clocks it lies just 1000 ms in the past,
    // less than a time-out, so it expires without an error line.
    records[0].set_expiration_time_msec(writer_now_ms);
    // For the slow writer this gives now - 121000 + 37500 = now - 83500, in the past by more than
    // 37500. Taking the time-out off again gives the last keep-alive, 121000 ms ago.
    records[1].set_expiration_time_msec(writer_now_ms + 37500);
    records[2].set_client_session_timeout_msecs(10000);
    // This session has its own time-out, so its keep-alive is found by taking off 12500 and not
    // 37500: now - 108500 - 12500 = now - 121000. Using one time-out for all sessions would yield
    // a wrong age in the message.
    records[2].set_expiration_time_msec(writer_now_ms + 12500);
    tarvex::testing::LogCapture errors(google::GLOG_ERROR);
    // All the records go in through one call, since the count "3 of 3" and the single line need
    // the sessions to be looked at together.
    t().runner()->Add([&] { tracker()->AddRecoveredSessions(records); });
    t().RunUntilIdle();
    const std::string text = errors.text();
    if (*c.error == '\0') {
      EXPECT_EQ(text, "");
      EXPECT_FALSE(HasRecord(3)) << "run out before the take-over";
      EXPECT_TRUE(HasRecord(4));
      EXPECT_TRUE(HasRecord(5));
      continue;
    }
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    EXPECT_NE(text.find("The nodes' clocks must agree."), std::string::npos) << text;
    // The first newline must be the last character of the text, so a second error line, for
    // instance one per session, fails here.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    for (int64_t id : {3, 4, 5}) EXPECT_FALSE(HasRecord(id)) << id << " expires at once, as its record says";
  }
}

TEST_F(SessionTasksTest, SilentSessionExpiresAndKeepAlivesKeepItAlive) {
  const int64_t quiet = Establish();
  const int64_t alive = Establish();
  // Four steps of 20000 ms make 80000. The quiet session runs out at 37500, during the second
  // step. The other is renewed at 0, 20000, 40000 and 60000, so its expiry stands at 97500 when
  // the loop ends.
  for (int i = 0; i < 4; ++i) {
    auto k = SendKeepAlive(alive, 0, 0);  // hold 0: answered at once
    t().RunUntilIdle();
    EXPECT_EQ(k->answers, 1);
    t().Advance(20000 * kMs);
    t().RunUntilIdle();
  }
  EXPECT_FALSE(HasRecord(quiet));
  EXPECT_FALSE(tracker()->IsTracked(quiet));
  EXPECT_TRUE(HasRecord(alive));
}

// A session lives one scaled time-out (125% of the client's) after it is
// established and after each keep-alive, never less: its client counts on
// it (and on the locks it holds) for its own time-out.
TEST_F(SessionTasksTest, SessionLivesOneScaledTimeOutAfterEachKeepAlive) {
  const int64_t id = Establish(0, 10000);
  // Each round stops 1 ms short of 12500 and then renews. The keep-alives fall at 12499, 24998 and
  // 37497, so the last expiry is 49997; the checks after the loop look at 49996 and 49997.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i == 0 ? "after the establishment" : "after a keep-alive");
    t().Advance(12499 * kMs);
    t().RunUntilIdle();
    ASSERT_TRUE(HasRecord(id)) << "expired before one scaled time-out";
    auto k = SendKeepAlive(id, 0, 0);
    EXPECT_EQ(k->answers, 1);
  }
  t().Advance(12499 * kMs);
  t().RunUntilIdle();
  EXPECT_TRUE(HasRecord(id));
  t().Advance(1 * kMs);
  t().RunUntilIdle();
  EXPECT_FALSE(HasRecord(id)) << "alive past one scaled time-out";
}

TEST_F(SessionTasksTest, HealthProbesExpireAfterTooManyFailures) {
  gflags::FlagSaver saver;
  FLAGS_zentor_server_max_consecutive_healthz_failures_allowed = 2;
  std::vector<bool> answers;  // true: healthy
  size_t probes = 0;
  tracker()->set_healthz_prober_for_testing(
      [&](const net::Ip6Address&, uint16_t port, int32_t, std::function<void(int32_t, int32_t)> done)
          -> std::shared_ptr<void> {
        EXPECT_EQ(port, 8080);
        // A probe beyond the end of the list counts as failed. The list is still empty when the
        // session is added and is filled before the first period.
        const bool ok = probes < answers.size() && answers[probes];
        ++probes;
        // Answers from inside the call, so the outcome is known before the prober returns, and the
        // null handle leaves the tracker with no running probe to keep.
        done(ok ? net::HttpRpc::kResponseParsed : net::HttpRpc::kNotDone, ok ? 200 : 0);
        return nullptr;
      });
  auto with_port = std::make_shared<DbValue>();
  SessionRecord* r = with_port->mutable_session_record();
  r->set_session_id(9);
  r->set_highest_notification_id(0);
  // A session established in-process has no client address, so this record is written by hand with
  // the address and port that a probe needs.
  r->set_client_ip_address("127.0.0.1");
  r->set_client_healthz_port(8080);
  // Ten minutes, for the time-out and the expiry alike, are meant to keep the ordinary expiry out
  // of the way, so that the probe failures decide when the session ends.
  r->set_client_session_timeout_msecs(10 * 60 * 1000);
  r->set_expiration_time_msec(t().NowUsecs() / kMs + 10 * 60 * 1000);
  t().Put(DbUtils::GetDbKeyForSessionRecord(9), with_port);
  t().runner()->Add([&] { tracker()->AddRecoveredSession(*r); });
  t().RunUntilIdle();
  // Two failures in a row are allowed. The count goes 1, 2, back to 0 on the success, then 1, 2,
  // and the sixth probe makes it 3, which is over the limit. Without the reset the fourth probe
  // would already have ended the session.
  answers = {false, false, true, false, false, false};
  auto period = [&] {
    t().Advance(FLAGS_zentor_session_tracker_alarm_interval_msecs * kMs);
    t().RunUntilIdle();
  };
  for (int i = 0; i < 5; ++i) period();  // fail, fail, ok, fail, fail
  // One probe for each period; adding the session started none.
  EXPECT_EQ(probes, 5u);
  EXPECT_TRUE(HasRecord(9));
  period();  // third failure in a row
  EXPECT_FALSE(HasRecord(9));
}

TEST_F(SessionTasksTest, CleanupAnswersTheHeldKeepAliveWithSessionNotFound) {
  const int64_t s = Establish();
  auto k = SendKeepAlive(s, 0, 60000);
  // Runs the tracker's cleanup by itself, with no expiry task before it, so the answer to the held
  // call is the tracker's own doing.
  t().runner()->Add([&] { tracker()->MaybeCleanupExpiredSession(s); });
  t().RunUntilIdle();
  EXPECT_EQ(k->answers, 1);
  EXPECT_EQ(k->rpc->response().AppError(), ErrorProto::kClientSessionNotFound);
  EXPECT_FALSE(tracker()->IsTracked(s));
  // The hold alarm was cancelled: nothing answers it again.
  t().Advance(60000 * kMs);
  t().RunUntilIdle();
  // The clock has reached the full 60000 ms hold, the moment at which an alarm left behind would
  // have answered a second time.
  EXPECT_EQ(k->answers, 1);
}

TEST_F(SessionTasksTest, KeepAliveRacingExpiryIsAnsweredExactlyOnce) {
  for (bool keep_alive_first : {true, false}) {
    Reset();
    const int64_t s = Establish();
    std::shared_ptr<KeepAlive> k;
    // This is the server's own expiry: with no RPC, no requesting session and no callback there is
    // nobody to reply to. A client's close, tested below, passes all three.
    auto expire = std::make_shared<Controller::ExpireSessionTask>(t().executor(), nullptr, nullptr,
                                                                  s, nullptr);
    // Both in one batch, in either order.
    if (keep_alive_first) k = SendKeepAlive(s, 0, 20000, /*run=*/false);
    // Neither task has run yet, so both wait in the queue together. If the keep-alive comes first
    // it must not stay held by a session that is going away; if it comes second it meets a session
    // already expired. The client must get the same single error either way.
    t().Queue(expire);
    if (!keep_alive_first) k = SendKeepAlive(s, 0, 20000, /*run=*/false);
    t().RunUntilIdle();
    EXPECT_EQ(k->answers, 1) << keep_alive_first;
    EXPECT_EQ(k->rpc->response().AppError(), ErrorProto::kClientSessionNotFound)
        << keep_alive_first;
    EXPECT_FALSE(HasRecord(s));
    EXPECT_FALSE(tracker()->IsTracked(s));
    t().Advance(60000 * kMs);
    t().RunUntilIdle();
    EXPECT_EQ(k->answers, 1) << "no second answer from the hold alarm";
  }
}

TEST_F(SessionTasksTest, CloseSessionNeedsALiveRequesterAndAnExistingTarget) {
  const int64_t me = Establish();
  const int64_t other = Establish();
  auto held = SendKeepAlive(other, 0, 60000);
  struct Close {
    net::ProtoRpc::Ptr rpc;
    stub::SessionInfo info;
    int answers = 0;
    bool tracked_at_answer = true;
  };
  // Runs one close request to its end and returns the messages for checking. The callback can use
  // a plain pointer because the queue is run empty before the local shared pointer is handed back.
  auto close = [&](int64_t requester, int64_t target) {
    auto c = std::make_shared<Close>();
    c->rpc = t().MakeRpc();
    c->info = t().MakeSessionInfo(requester);
    Close* raw = c.get();
    Controller::SessionTracker* tr = tracker();
    t().Queue(std::make_shared<Controller::ExpireSessionTask>(
        t().executor(), c->rpc.get(), &c->info, target, [raw, tr, target] {
          ++raw->answers;
          // The value has to be taken inside the callback. Once the run is over the tracker has
          // dropped the target, and the order of reply and cleanup could no longer be seen.
          raw->tracked_at_answer = tr->IsTracked(target);
        }));
    t().RunUntilIdle();
    return c;
  };
  auto missing = close(me, 77);
  EXPECT_EQ(missing->rpc->response().AppError(), ErrorProto::kSessionToCloseNotFound);
  EXPECT_EQ(missing->rpc->response().ErrorDetail(), "Session 77 not found.");
  // The target exists but the requester does not. The error names the caller's session and not the
  // target, which must survive a close that it was not entitled to.
  auto orphan = close(99, other);
  EXPECT_EQ(orphan->rpc->response().AppError(), ErrorProto::kClientSessionNotFound);
  EXPECT_TRUE(HasRecord(other));

  auto done = close(me, other);
  EXPECT_EQ(done->answers, 1);
  EXPECT_EQ(done->rpc->response().AppError(), ErrorProto::kNoError);
  EXPECT_TRUE(done->tracked_at_answer) << "the reply goes first, then the tracker forgets";
  EXPECT_FALSE(HasRecord(other));
  EXPECT_FALSE(tracker()->IsTracked(other));
  EXPECT_EQ(held->answers, 1);
  EXPECT_EQ(held->rpc->response().AppError(), ErrorProto::kClientSessionNotFound);
  EXPECT_TRUE(HasRecord(me));
}

TEST_F(SessionTasksTest, ExpiryReleasesEverythingTheSessionHeldInOneBatch) {
  const int64_t holder = Establish();
  const int64_t waiter = Establish();
  // Requests that live as long as the test: the messages stay valid.
  std::vector<std::shared_ptr<net::ProtoRpc>> rpcs;
  int answered = 0;
  auto acquire = [&](int64_t session, int64_t request_id) {
    auto arg = std::make_shared<stub::AcquireLockArg>();
    *arg->mutable_session_info() = t().MakeSessionInfo(session);
    arg->set_constituent_id(session);
    arg->set_is_exclusive(true);
    arg->set_lock_name("lock");
    arg->set_force(false);
    arg->set_request_id(request_id);
    rpcs.push_back(t().MakeRpc());
    // The task sees the message through a plain pointer, and the callback's shared copy keeps it
    // alive until the answer. The RPCs are kept in the vector, as their errors are read later.
    t().Queue(std::make_shared<Controller::AcquireLockTask>(t().executor(), rpcs.back().get(),
                                                            arg.get(), [&answered, arg] { ++answered; }));
    t().RunUntilIdle();
  };
  // The holder asks first and gets the exclusive lock; the waiter is queued behind it. Both
  // requests are answered without error, so a reply does not by itself mean that the lock is held.
  acquire(holder, 1);
  acquire(waiter, 2);
  auto watch = std::make_shared<stub::WatchKeyArg>();
  *watch->mutable_session_info() = t().MakeSessionInfo(holder);
  watch->set_key("watched");
  watch->set_request_id(3);
  auto watch_result = std::make_shared<stub::WatchKeyResult>();
  rpcs.push_back(t().MakeRpc());
  t().Queue(std::make_shared<Controller::WatchKeyTask>(
      t().executor(), rpcs.back().get(), watch.get(), watch_result.get(),
      [&answered, watch, watch_result] { ++answered; }));
  auto live = std::make_shared<stub::RegisterLivenessArg>();
  *live->mutable_session_info() = t().MakeSessionInfo(holder);
  live->set_name_space("ns");
  live->set_constituent_id(11);
  auto live_result = std::make_shared<stub::RegisterLivenessResult>();
  rpcs.push_back(t().MakeRpc());
  t().Queue(std::make_shared<Controller::RegisterLivenessTask>(
      t().executor(), rpcs.back().get(), live.get(), live_result.get(),
      [&answered, live, live_result] { ++answered; }));
  t().RunUntilIdle();
  // Two lock requests, one watch and one liveness registration.
  ASSERT_EQ(answered, 4);
  for (const auto& rpc : rpcs) ASSERT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
  // The session's record lists what it holds: the lock, the watched key and the liveness
  // registration. The expiry has to find all three to release them.
  ASSERT_EQ(Record(holder).resources_size(), 3);

  // Everything changes in the expiry's own batch.
  bool checked = false;
  // The hook may run again for later batches, so the flag limits the check to the first one.
  // Cleanup left to a follow-up batch would fail here, although it would pass the checks after the
  // run.
  t().OnBatchDone([&] {
    if (checked) return;
    checked = true;
    EXPECT_FALSE(HasRecord(holder));
    const auto lock = t().Lookup(DbUtils::GetDbKeyForLockRecord("lock"));
    EXPECT_TRUE(lock && lock->lock_record().requesters_size() == 1);
  });
  t().Queue(std::make_shared<Controller::ExpireSessionTask>(t().executor(), nullptr, nullptr,
                                                            holder, nullptr));
  t().RunUntilIdle();
  EXPECT_TRUE(checked);
  // Takes the hook away because its lambda refers to locals of this test.
  t().OnBatchDone(nullptr);
  EXPECT_FALSE(HasRecord(holder));
  const auto lock = t().Lookup(DbUtils::GetDbKeyForLockRecord("lock"));
  ASSERT_TRUE(lock);
  ASSERT_EQ(lock->lock_record().requesters_size(), 1);
  EXPECT_EQ(lock->lock_record().requesters(0).session_id(), waiter);
  // Removing the holder is not enough: the waiter must also be given the lock in its place, or it
  // would wait for a release that never comes.
  EXPECT_TRUE(lock->lock_record().requesters(0).is_held());
  const auto key = t().Lookup(DbUtils::GetDbKeyForKeyRecord("watched"));
  // The record of a key without watchers may be deleted or left empty, and both are accepted. The
  // namespace check below does the same.
  EXPECT_TRUE(!key || key->key_record().watchers_size() == 0);
  const auto ns = t().Lookup(DbUtils::GetDbKeyForNamespaceRecord("ns"));
  EXPECT_TRUE(!ns || ns->name_space_record().registered_constituents_size() == 0);
  EXPECT_FALSE(tracker()->IsTracked(holder));
}

TEST_F(SessionTasksTest, ExpiryMarksTheSessionsOpClocksDone) {
  const int64_t s = Establish();
  auto clocks = std::make_shared<DbValue>();
  auto* record = clocks->mutable_op_clock_record();
  struct C {
    int64_t constituent, incarnation, op;
  };
  // A clock belongs to the session when its incarnation id equals the session id. Constituents 1
  // and 2 carry s and must change; 3 carries s + 100 and must keep operation 4.
  for (C c : {C{1, s, 5}, C{2, s, 9}, C{3, s + 100, 4}}) {
    OpClock* oc = record->add_op_clocks();
    oc->set_constituent_id(c.constituent);
    oc->set_incarnation_id(c.incarnation);
    oc->set_operation_id(c.op);
  }
  t().Put(DbUtils::GetDbKeyForOpClockRecord(), clocks);
  t().Queue(std::make_shared<Controller::ExpireSessionTask>(t().executor(), nullptr, nullptr, s,
                                                            nullptr));
  t().RunUntilIdle();
  std::map<int64_t, std::pair<int64_t, int64_t>> got;
  const auto stored = t().Lookup(DbUtils::GetDbKeyForOpClockRecord());
  for (const OpClock& oc : stored->op_clock_record().op_clocks()) {
    // Keyed by constituent, so the test does not depend on the order of the clocks in the stored
    // record.
    got[oc.constituent_id()] = {oc.incarnation_id(), oc.operation_id()};
  }
  // The largest 64-bit value cannot be exceeded by any operation id, so a clock marked with it
  // counts every operation of that incarnation as finished.
  const int64_t kDone = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(got[1], std::make_pair(s, kDone));
  EXPECT_EQ(got[2], std::make_pair(s, kDone));
  EXPECT_EQ(got[3], std::make_pair(s + 100, int64_t{4}));
}

// The op-clock record is left exactly as it was when the setting is off, or
// when no clock belongs to the session.
TEST_F(SessionTasksTest, ExpiryLeavesOtherOrAllOpClocksAsTheyWere) {
  gflags::FlagSaver saver;
  for (bool fixup : {false, true}) {
    SCOPED_TRACE(fixup);
    FLAGS_zentor_fixup_opclocks_during_session_expiry = fixup;
    // The controller is not reset between the rounds, so the second round gets another session id,
    // and its Put replaces the clock record of the first.
    const int64_t s = Establish();
    auto clocks = std::make_shared<DbValue>();
    OpClock* oc = clocks->mutable_op_clock_record()->add_op_clocks();
    oc->set_constituent_id(1);
    // With the setting off the clock belongs to the session, so the setting alone protects it.
    // With the setting on it carries a foreign incarnation, so the mismatch must protect it.
    oc->set_incarnation_id(fixup ? s + 100 : s);
    oc->set_operation_id(5);
    // Taken before the value is stored, and compared as bytes at the end, so a change in any field
    // of the record shows up and not just one in the operation id.
    const std::string before = clocks->SerializeAsString();
    t().Put(DbUtils::GetDbKeyForOpClockRecord(), clocks);
    t().Queue(std::make_shared<Controller::ExpireSessionTask>(t().executor(), nullptr, nullptr, s,
                                                              nullptr));
    t().RunUntilIdle();
    const auto stored = t().Lookup(DbUtils::GetDbKeyForOpClockRecord());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->SerializeAsString(), before);
  }
}

}  // namespace
}  // namespace tarvex::zentor::server
