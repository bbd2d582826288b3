/*
 * Exercises the lock tasks of the server end to end: requests are queued as tasks, Run() serves
 * the batch, and the test then reads back replies, the committed lock record, the sessions'
 * resource counts and their notifications. Replies and fetched results mean something only after
 * Run(), and reading a session's new notifications consumes them, so several tests read once just
 * to discard what came before. Fixed scenarios cover sequencers, sharing, watches, yields, size
 * limits and expiry, and a parameterized table covers which waiter is chosen. A seeded random test
 * compares the server with a small in-memory queue model and feeds exclusive requests to a history
 * checker. One last fixture runs the same path on the older notification format.
 */
#include "zentor/server/tasks/lock_tasks.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/tasks/testing/session_task_test.h"
#include "zentor/testing/history.h"

DECLARE_bool(zentor_server_enable_lock_priortizing);
DECLARE_bool(zentor_server_enable_avoid_lock_holders_priortization);
DECLARE_int32(zentor_server_max_lock_name_bytes);
DECLARE_int32(zentor_server_max_lock_data_bytes);

namespace tarvex::zentor::server {
namespace {

using Requester = LockRecord::LockRequester;
namespace history = ::tarvex::zentor::testing;

// Defaults describe a plain exclusive request. Zero or empty in node_id, priority and avoid means
// the field is left unset in the request, so these values can't be sent explicitly through this
// struct. data is optional instead, which keeps "no data" apart from data that is present but
// empty.
struct AcquireOptions {
  bool exclusive = true;
  bool force = false;
  bool persistent = false;
  bool can_crash = false;
  int64_t node_id = 0;
  int priority = 0;
  std::string avoid;
  std::optional<std::string> data;
  int64_t constituent_id = 0;
};

AcquireOptions Shared() {
  AcquireOptions o;
  o.exclusive = false;
  return o;
}

// A lock test: sessions 1 to 4 on a master whose database stores
// notifications by reference (the stored format of a current cluster).
class LockTasksTest : public testing::SessionTaskTest {
 protected:
  // Passing false selects the older format, where notifications are stored as copies;
  // LegacyNotificationLockTest is the fixture that does so.
  explicit LockTasksTest(bool refcounted_notifications = true) : SessionTaskTest(refcounted_notifications) {}

  // Each queues one request; Run() then serves everything queued.
  Call QueueAcquire(int64_t session_id, const std::string& lock, int64_t request_id, const AcquireOptions& o = {}) {
    auto* arg = NewArg<stub::AcquireLockArg>(session_id);
    arg->set_lock_name(lock);
    arg->set_request_id(request_id);
    // Without an explicit value the constituent id follows from the session, so session 1 sends
    // 100 and session 3 sends 300. Tests rely on this when they check who holds a lock.
    arg->set_constituent_id(o.constituent_id ? o.constituent_id : session_id * 100);
    arg->set_is_exclusive(o.exclusive);
    arg->set_force(o.force);
    // From here on fields are set only when they differ from the default, so a plain request
    // leaves them absent rather than explicitly false or zero.
    if (o.persistent) arg->set_persistent(true);
    if (o.can_crash) arg->set_can_crash(true);
    if (o.node_id) arg->set_node_id(o.node_id);
    if (o.priority) arg->set_priority_type(static_cast<LockPriority::PriorityType>(o.priority));
    if (!o.avoid.empty()) arg->set_avoid_holder_of_lock(o.avoid);
    if (o.data) arg->set_data(*o.data);
    Call call = NewCall();
    Queue(std::make_shared<Controller::AcquireLockTask>(t_.executor(), call.rpc.get(), arg, Done()));
    return call;
  }
  Call QueueRelease(int64_t session_id, const std::string& lock, int64_t request_id) {
    // The lock name and the request id go straight to the task's constructor; this argument only
    // supplies the session info.
    auto* arg = NewArg<stub::ReleaseLockArg>(session_id);
    Call call = NewCall();
    Queue(std::make_shared<Controller::ReleaseLockTask>(t_.executor(), lock, request_id, session_id, call.rpc.get(),
                                                        &arg->session_info(), Done()));
    return call;
  }
  Call QueueWatch(int64_t session_id, const std::string& lock, int64_t request_id) {
    auto* arg = NewArg<stub::WatchLockArg>(session_id);
    arg->set_lock_name(lock);
    arg->set_request_id(request_id);
    Call call = NewCall();
    Queue(std::make_shared<Controller::WatchLockTask>(t_.executor(), call.rpc.get(), arg, Done()));
    return call;
  }
  Call QueueCancelWatch(int64_t session_id, const std::string& lock, int64_t request_id) {
    auto* arg = NewArg<stub::CancelWatchLockArg>(session_id);
    Call call = NewCall();
    Queue(std::make_shared<Controller::CancelWatchLockTask>(t_.executor(), lock, request_id, session_id, call.rpc.get(),
                                                            &arg->session_info(), Done()));
    return call;
  }
  // The result pointer is handed out before the task has run, so its contents must not be read
  // until Run() has returned.
  std::pair<Call, stub::FetchLockHoldersResult*> QueueFetchHolders(int64_t session_id, const std::string& lock) {
    auto* arg = NewArg<stub::FetchLockHoldersArg>(session_id);
    arg->set_lock_name(lock);
    auto* result = NewMessage<stub::FetchLockHoldersResult>();
    Call call = NewCall();
    Queue(std::make_shared<Controller::FetchLockHoldersTask>(t_.executor(), call.rpc.get(), arg, result, Done()));
    return {call, result};
  }
  // The committed lock record, or nullopt.
  std::optional<LockRecord> Lock(const std::string& name) const {
    const auto value = t_.Lookup(DbUtils::GetDbKeyForLockRecord(name));
    if (!value) return std::nullopt;
    return value->lock_record();
  }
  // (session, request, held) of each requester, in queue order.
  std::vector<std::tuple<int64_t, int64_t, bool>> Requesters(const std::string& name) const {
    std::vector<std::tuple<int64_t, int64_t, bool>> out;
    // A missing record and a record without requesters both give an empty list. Tests that must
    // tell them apart ask Lock() as well.
    if (const auto record = Lock(name)) {
      for (const Requester& r : record->requesters()) out.emplace_back(r.session_id(), r.request_id(), r.is_held());
    }
    return out;
  }
  int64_t Generator() const {
    const auto value = t_.Lookup(DbUtils::GetDbKeyForNewLockSequencerGenerator());
    // The value -100 marks an absent generator. It can't be mistaken for 0, the first granted
    // sequencer, or for -1, which a record carries when it has only been watched.
    return value ? value->newlock_sequencer_generator() : -100;
  }
  void PutGenerator(int64_t sequencer) {
    auto value = std::make_shared<DbValue>();
    value->set_newlock_sequencer_generator(sequencer);
    // Writes to the store directly, without a task, so the value is already in place when the next
    // batch creates a record.
    t_.Put(DbUtils::GetDbKeyForNewLockSequencerGenerator(), value);
  }
};

// The sequencer is part of the match, so a grant for the right request with a stale or skipped
// sequencer doesn't count.
bool IsGrant(const stub::ClientNotification& n, const std::string& lock, int64_t request_id, int64_t sequencer) {
  return n.has_lock_acquired_notifications() && n.lock_acquired_notifications().lock_name() == lock &&
         n.lock_acquired_notifications().request_id() == request_id &&
         n.lock_acquired_notifications().sequencer() == sequencer;
}
bool IsYield(const stub::ClientNotification& n, const std::string& lock, int64_t request_id) {
  return n.has_lock_yield_notifications() && n.lock_yield_notifications().lock_name() == lock &&
         n.lock_yield_notifications().request_id() == request_id;
}
int CountYields(const std::vector<stub::ClientNotification>& list) {
  int n = 0;
  // Each has_ check adds 0 or 1. Lock and request are not looked at, so callers that care about
  // them also use IsYield().
  for (const auto& x : list) n += x.has_lock_yield_notifications();
  return n;
}

TEST_F(LockTasksTest, FirstGrantWithoutGeneratorCarriesZero) {
  AcquireOptions o;
  o.data = "d1";
  const Call call = QueueAcquire(1, "L", 5, o);
  Run();
  EXPECT_EQ(call.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(answered_, 1);
  const auto record = Lock("L");
  ASSERT_TRUE(record);
  // With no generator stored, a new record starts at -1 and the first grant adds one, which gives
  // 0.
  EXPECT_EQ(record->sequencer(), 0);
  ASSERT_EQ(record->requesters_size(), 1);
  EXPECT_TRUE(record->requesters(0).is_held());
  EXPECT_EQ(record->requesters(0).data(), "d1");
  EXPECT_EQ(record->requesters(0).constituent_id(), 100);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockRequest), 1);
  const auto notes = NewNotifications(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(IsGrant(notes[0], "L", 5, 0)) << notes[0].ShortDebugString();
}

TEST_F(LockTasksTest, SequencersGrowAcrossRecordDeletion) {
  // A record created now starts at 7, so its first grant carries 8.
  PutGenerator(7);
  QueueAcquire(1, "a", 1);
  Run();
  EXPECT_EQ(Lock("a")->sequencer(), 8);
  EXPECT_TRUE(IsGrant(NewNotifications(1).at(0), "a", 1, 8));

  // The only holder of a non-persistent lock leaves: the record goes and
  // the generator takes its sequencer.
  QueueRelease(1, "a", 1);
  Run();
  EXPECT_FALSE(Lock("a"));
  EXPECT_EQ(Generator(), 8);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockRequest), 0);

  // Any name created afterwards starts there, also within one batch that
  // deletes and re-creates the record.
  QueueAcquire(2, "a", 1);
  QueueRelease(2, "a", 1);
  QueueAcquire(3, "a", 1);
  QueueAcquire(4, "b", 1);
  Run();
  EXPECT_EQ(Lock("a")->sequencer(), 10);
  EXPECT_EQ(Lock("b")->sequencer(), 10);
  EXPECT_TRUE(IsGrant(NewNotifications(2).at(0), "a", 1, 9));
  EXPECT_TRUE(IsGrant(NewNotifications(3).at(0), "a", 1, 10));
}

TEST_F(LockTasksTest, PersistentRecordKeepsItsSequencer) {
  AcquireOptions o;
  o.persistent = true;
  QueueAcquire(1, "p", 1, o);
  Run();
  QueueRelease(1, "p", 1);
  Run();
  ASSERT_TRUE(Lock("p"));
  EXPECT_EQ(Lock("p")->sequencer(), 0);
  EXPECT_EQ(Lock("p")->requesters_size(), 0);
  // The surviving record still holds sequencer 0 itself, so nothing has to be handed to the
  // generator. The next grant continues from the record with 1.
  EXPECT_EQ(Generator(), -100);  // untouched
  QueueAcquire(2, "p", 1);
  Run();
  EXPECT_EQ(Lock("p")->sequencer(), 1);
  // The latest acquire decides: this one was not persistent.
  QueueRelease(2, "p", 1);
  Run();
  EXPECT_FALSE(Lock("p"));
  // The record is deleted this time, so its last sequencer, 1, moves to the generator.
  EXPECT_EQ(Generator(), 1);
}

// The sequencer advances once per change of holders, not once per request: sessions 1 and 2 share
// 0, session 3 gets 1 and session 4 gets 2.
TEST_F(LockTasksTest, SharedGrantsStopAtTheFirstExclusiveRequest) {
  QueueAcquire(1, "L", 1, Shared());
  QueueAcquire(2, "L", 1, Shared());
  QueueAcquire(3, "L", 1);
  // This request is compatible with the current holders, yet it has to wait behind the exclusive
  // one. Letting it pass would allow a stream of shared requests to starve session 3.
  QueueAcquire(4, "L", 1, Shared());
  Run();
  using Q = std::vector<std::tuple<int64_t, int64_t, bool>>;
  EXPECT_EQ(Requesters("L"), (Q{{1, 1, true}, {2, 1, true}, {3, 1, false}, {4, 1, false}}));
  EXPECT_TRUE(IsGrant(NewNotifications(1).at(0), "L", 1, 0));
  EXPECT_TRUE(IsGrant(NewNotifications(2).at(0), "L", 1, 0));

  auto [holders_call, holders] = QueueFetchHolders(4, "L");
  Run();
  EXPECT_FALSE(holders_call.rpc->response().HasErrorDetail());
  ASSERT_EQ(holders->lock_holders_size(), 2);
  EXPECT_FALSE(holders->is_exclusive());
  EXPECT_EQ(holders->lock_holders(0).session_id(), 1);
  EXPECT_EQ(holders->lock_holders(1).session_id(), 2);
  EXPECT_EQ(holders->lock_holders(1).sequencer(), 0);

  QueueRelease(1, "L", 1);
  Run();
  // One shared holder is still left, so the exclusive waiter can't be granted yet.
  EXPECT_TRUE(NewNotifications(3).empty());
  QueueRelease(2, "L", 1);
  Run();
  EXPECT_EQ(Requesters("L"), (Q{{3, 1, true}, {4, 1, false}}));
  EXPECT_TRUE(IsGrant(NewNotifications(3).at(0), "L", 1, 1));
  EXPECT_TRUE(NewNotifications(4).empty());
  QueueRelease(3, "L", 1);
  Run();
  EXPECT_EQ(Requesters("L"), (Q{{4, 1, true}}));
  EXPECT_TRUE(IsGrant(NewNotifications(4).at(0), "L", 1, 2));

  // Shared requests join a shared grant at once, with its sequencer.
  QueueAcquire(1, "L", 2, Shared());
  Run();
  EXPECT_TRUE(IsGrant(NewNotifications(1).at(0), "L", 2, 2));
}

TEST_F(LockTasksTest, RequestIdsAreCheckedPerSessionAndLock) {
  QueueAcquire(1, "L", 1);
  QueueAcquire(1, "L", 2);  // the same session may wait behind itself
  QueueAcquire(2, "L", 1);
  QueueAcquire(1, "M", 1);
  Run();
  using Q = std::vector<std::tuple<int64_t, int64_t, bool>>;
  // Session 2 may reuse id 1 on the same lock, and session 1 may reuse it on "M", because an id
  // only has to be unique within one session and one lock.
  EXPECT_EQ(Requesters("L"), (Q{{1, 1, true}, {1, 2, false}, {2, 1, false}}));
  const LockRecord before = *Lock("L");

  // The duplicate differs in mode from the waiting request 2, which shows that the id alone
  // decides the refusal.
  const Call dup = QueueAcquire(1, "L", 2, Shared());
  Run();
  EXPECT_EQ(dup.app_error(), ErrorProto::kNotificationIdAlreadyExists);
  EXPECT_EQ(dup.detail(), "Acquire request 2 already exists.");
  // Comparing the serialized bytes catches a change to any field of the record, not just to the
  // queue.
  EXPECT_EQ(Lock("L")->SerializeAsString(), before.SerializeAsString());
  // Three resources belong to session 1: requests 1 and 2 on "L" and request 1 on "M". The refused
  // duplicate must not add a fourth.
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockRequest), 3);
}

// Both limits are inclusive: with limits of 8 and 4, an 8-byte name and 4 bytes of data pass,
// while 9 and 5 bytes are refused. The name limit also applies to the lock named in avoid.
TEST_F(LockTasksTest, OversizedNamesAndDataNeverReachTheLog) {
  FLAGS_zentor_server_max_lock_name_bytes = 8;
  FLAGS_zentor_server_max_lock_data_bytes = 4;
  struct Case {
    std::string lock;
    std::string avoid;
    std::optional<std::string> data;
    bool refused;
  };
  const Case cases[] = {
      {"12345678", "abcdefgh", "1234", false},
      {"123456789", "", std::nullopt, true},
      {"L", "123456789", std::nullopt, true},
      {"L", "", "12345", true},
  };
  int64_t request_id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock + "/" + c.avoid);
    AcquireOptions o;
    o.avoid = c.avoid;
    o.data = c.data;
    const Call acquire = QueueAcquire(1, c.lock, ++request_id, o);
    Run();
    EXPECT_EQ(acquire.app_error(), c.refused ? ErrorProto::kCriticalError : ErrorProto::kNoError);
    EXPECT_EQ(Lock(c.lock).has_value(), !c.refused);
    // Undoes the accepted case, so that the resource count at the end can be zero. After a refused
    // acquire there is nothing to release, and the reply is deliberately not checked.
    QueueRelease(1, c.lock, request_id);
    Run();
  }
  const Call watch = QueueWatch(1, "123456789", 1);
  Run();
  EXPECT_EQ(watch.app_error(), ErrorProto::kCriticalError);
  EXPECT_EQ(watch.detail(), "The lock name has 9 bytes, more than the limit of 8 bytes.");
  EXPECT_FALSE(Lock("123456789"));
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockRequest), 0);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockWatch), 0);
}

TEST_F(LockTasksTest, ReleaseOfUnknownRequestIsRefused) {
  QueueAcquire(1, "L", 1);
  Run();
  struct Case {
    int64_t session;
    std::string lock;
    int64_t request;
  };
  // The three cases miss in different ways: a wrong id on a held lock, a right id from the wrong
  // session, and a lock without a record. The reply is the same for each.
  for (const Case& c : {Case{1, "L", 2}, Case{2, "L", 1}, Case{1, "nolock", 1}}) {
    const Call call = QueueRelease(c.session, c.lock, c.request);
    Run();
    EXPECT_EQ(call.app_error(), ErrorProto::kRequestIdNotFound) << c.lock;
    EXPECT_EQ(call.detail(), "Lock request with id " + std::to_string(c.request) + " not found.");
  }
  // A failed release must not leave an empty record behind.
  EXPECT_FALSE(Lock("nolock"));
  EXPECT_TRUE(std::get<2>(Requesters("L").at(0)));
}

TEST_F(LockTasksTest, ReleasingAWaiterChangesNothingElse) {
  QueueWatch(3, "L", 9);
  QueueAcquire(1, "L", 1);
  QueueAcquire(2, "L", 1);
  Run();
  // Discards the watch notification of the first grant, so the emptiness check at the end speaks
  // only about the waiter's release.
  NewNotifications(3);
  const int64_t sequencer = Lock("L")->sequencer();
  QueueRelease(2, "L", 1);
  Run();
  using Q = std::vector<std::tuple<int64_t, int64_t, bool>>;
  EXPECT_EQ(Requesters("L"), (Q{{1, 1, true}}));
  EXPECT_EQ(Lock("L")->sequencer(), sequencer);
  EXPECT_EQ(Resources(2, SessionRecord::RegisteredRequest::kLockRequest), 0);
  EXPECT_TRUE(NewNotifications(3).empty());
}

TEST_F(LockTasksTest, WatchersSeeReleaseThenGrantInOrder) {
  QueueWatch(3, "L", 7);
  QueueWatch(3, "L", 8);
  Run();
  ASSERT_TRUE(Lock("L"));  // the watch made the record
  EXPECT_EQ(Lock("L")->sequencer(), -1);
  AcquireOptions o;
  o.data = "one";
  QueueAcquire(1, "L", 1, o);
  QueueAcquire(2, "L", 4, Shared());
  Run();
  auto watch = NewNotifications(3);
  // Session 2 only waits at this point, and waiting is not reported to watchers. Both
  // notifications are about the grant to session 1.
  ASSERT_EQ(watch.size(), 2u);  // one per watch, each with its own id
  EXPECT_EQ(watch[0].lock_watch_notifications().request_id(), 7);
  EXPECT_EQ(watch[1].lock_watch_notifications().request_id(), 8);
  for (const auto& n : watch) {
    EXPECT_TRUE(n.lock_watch_notifications().is_acquired());
    EXPECT_EQ(n.lock_watch_notifications().session_id(), 1);
    EXPECT_EQ(n.lock_watch_notifications().data(), "one");
    EXPECT_TRUE(n.lock_watch_notifications().is_exclusive());
    EXPECT_EQ(n.lock_watch_notifications().sequencer(), 0);
  }

  // The cancel is queued before the release in the same batch, so watch 8 is already gone when the
  // lock changes hands. The two notifications that follow both belong to watch 7.
  QueueCancelWatch(3, "L", 8);
  QueueRelease(1, "L", 1);
  Run();
  watch = NewNotifications(3);
  ASSERT_EQ(watch.size(), 2u);
  EXPECT_FALSE(watch[0].lock_watch_notifications().is_acquired());
  EXPECT_EQ(watch[0].lock_watch_notifications().session_id(), 1);
  // The release is reported with the sequencer under which the lock was held, 0, and the grant
  // after it carries the next one, 1.
  EXPECT_EQ(watch[0].lock_watch_notifications().sequencer(), 0);
  EXPECT_TRUE(watch[1].lock_watch_notifications().is_acquired());
  EXPECT_EQ(watch[1].lock_watch_notifications().session_id(), 2);
  EXPECT_FALSE(watch[1].lock_watch_notifications().has_data());
  EXPECT_FALSE(watch[1].lock_watch_notifications().is_exclusive());
  EXPECT_EQ(watch[1].lock_watch_notifications().sequencer(), 1);
  EXPECT_EQ(watch[1].lock_watch_notifications().request_id(), 7);
  EXPECT_TRUE(IsGrant(NewNotifications(2).at(0), "L", 4, 1));
}

TEST_F(LockTasksTest, WatchErrorsAndRecordLifetime) {
  QueueWatch(1, "W", 1);
  Run();
  const Call dup = QueueWatch(1, "W", 1);
  const Call missing = QueueCancelWatch(1, "W", 2);
  const Call no_record = QueueCancelWatch(1, "none", 1);
  Run();
  EXPECT_EQ(dup.app_error(), ErrorProto::kNotificationIdAlreadyExists);
  EXPECT_EQ(dup.detail(), "Watch with app request id 1 already exists. ");
  EXPECT_EQ(missing.app_error(), ErrorProto::kRequestIdNotFound);
  EXPECT_EQ(missing.detail(), "Watch with app request id 2 not found.");
  EXPECT_EQ(no_record.app_error(), ErrorProto::kRequestIdNotFound);
  // Cancelling a watch on an unknown lock creates no record, unlike placing a watch on it.
  EXPECT_FALSE(Lock("none"));
  EXPECT_EQ(Lock("W")->watchers_size(), 1);
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockWatch), 1);

  // A record with a requester outlives its last watch; one without goes.
  QueueAcquire(2, "W", 1);
  QueueCancelWatch(1, "W", 1);
  Run();
  EXPECT_TRUE(Lock("W"));
  EXPECT_EQ(Resources(1, SessionRecord::RegisteredRequest::kLockWatch), 0);
  // Watch and requester swap roles here: the new watch is placed before session 2 releases, so the
  // record always has a reason to stay until the last cancel.
  QueueWatch(1, "W", 3);
  QueueRelease(2, "W", 1);
  Run();
  EXPECT_TRUE(Lock("W"));
  QueueCancelWatch(1, "W", 3);
  Run();
  EXPECT_FALSE(Lock("W"));
  // Session 2's grant raised the sequencer from -1 to 0. The record kept that value after the
  // release and passed it to the generator when the last watch went.
  EXPECT_EQ(Generator(), 0);
}

TEST_F(LockTasksTest, FetchHolders) {
  auto [absent_call, absent] = QueueFetchHolders(1, "nolock");
  QueueWatch(2, "watched", 1);
  Run();
  // An unknown lock is not an error for this call: the code stays kNoError and only the detail
  // text says that nothing was found.
  EXPECT_EQ(absent_call.app_error(), ErrorProto::kNoError);
  EXPECT_EQ(absent_call.detail(), "Lock nolock not found.");
  EXPECT_EQ(absent->lock_holders_size(), 0);
  EXPECT_FALSE(absent->is_exclusive());

  auto [watched_call, watched] = QueueFetchHolders(1, "watched");
  AcquireOptions o = Shared();
  for (int64_t s = 1; s <= 3; ++s) {
    o.data = "d" + std::to_string(s);
    QueueAcquire(s, "shared", 1, o);
  }
  QueueAcquire(4, "shared", 1);
  QueueAcquire(4, "excl", 1);
  // Queued behind the acquires of the same batch, so it has to see their effect before anything is
  // read back from the committed state.
  auto [shared_call, shared] = QueueFetchHolders(1, "shared");
  auto [excl_call, excl] = QueueFetchHolders(1, "excl");
  Run();
  EXPECT_FALSE(watched_call.rpc->response().HasErrorDetail());
  EXPECT_EQ(watched->lock_holders_size(), 0);
  // Session 4 is queued exclusively behind the three shared holders and must not be listed.
  ASSERT_EQ(shared->lock_holders_size(), 3);
  EXPECT_FALSE(shared->is_exclusive());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shared->lock_holders(i).session_id(), i + 1);
    EXPECT_EQ(shared->lock_holders(i).constituent_id(), (i + 1) * 100);
    EXPECT_EQ(shared->lock_holders(i).sequencer(), 0);
    EXPECT_EQ(shared->lock_holders(i).data(), "d" + std::to_string(i + 1));
  }
  ASSERT_EQ(excl->lock_holders_size(), 1);
  EXPECT_TRUE(excl->is_exclusive());
  EXPECT_FALSE(excl->lock_holders(0).has_data());
}

// Holder H of "L", then the waiters, then H releases: who is granted.
struct ChoiceCase {
  // Becomes the suffix of the generated test name, so it may only use characters that gtest
  // accepts there.
  const char* name;
  bool prioritize;
  bool avoid;
  std::vector<AcquireOptions> waiters;  // sessions 2, 3, 4 in this order
  // Must name one of the waiters, from 2 up to waiters.size() + 1, because the test uses it minus
  // 2 as an index.
  int64_t granted_session;
};

class LockChoiceTest : public LockTasksTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The request stays exclusive, so releasing the lock grants exactly one waiter and the choice is
// visible.
AcquireOptions Waiter(int priority, int64_t node_id = 0, std::string avoid = "") {
  AcquireOptions o;
  o.priority = priority;
  o.node_id = node_id;
  o.avoid = std::move(avoid);
  return o;
}

TEST_P(LockChoiceTest, NextHolder) {
  const ChoiceCase& c = GetParam();
  FLAGS_zentor_server_enable_lock_priortizing = c.prioritize;
  FLAGS_zentor_server_enable_avoid_lock_holders_priortization = c.avoid;
  // "X" is held exclusively on node 5.
  AcquireOptions x;
  x.node_id = 5;
  // "X" is never released in this test, so its holder on node 5 is in place when the next holder
  // of "L" is chosen.
  QueueAcquire(1, "X", 1, x);
  QueueAcquire(1, "L", 1);
  for (size_t i = 0; i < c.waiters.size(); ++i) QueueAcquire(static_cast<int64_t>(i) + 2, "L", 1, c.waiters[i]);
  Run();
  QueueRelease(1, "L", 1);
  Run();
  const auto queue = Requesters("L");
  ASSERT_FALSE(queue.empty());
  EXPECT_EQ(std::get<0>(queue[0]), c.granted_session);
  EXPECT_TRUE(std::get<2>(queue[0]));
  // Session 1 held "L" with sequencer 0, so the chosen waiter gets 1.
  EXPECT_TRUE(IsGrant(NewNotifications(c.granted_session).at(0), "L", 1, 1));
  // Only the two swapped requesters moved.
  std::vector<int64_t> order;
  for (const auto& q : queue) order.push_back(std::get<0>(q));
  std::vector<int64_t> expected;
  for (size_t i = 0; i < c.waiters.size(); ++i) expected.push_back(static_cast<int64_t>(i) + 2);
  // The chosen waiter trades places with the front one; the others are not shifted. When session 4
  // is chosen from 2, 3, 4 the result is 4, 3, 2 and not 4, 2, 3. When session 2 is chosen the
  // swap changes nothing.
  std::swap(expected[0], expected[static_cast<size_t>(c.granted_session - 2)]);
  EXPECT_EQ(order, expected);
}

// A higher priority wins before nodes are considered, and ties go to the earlier waiter. In
// AvoidOnlyFlag session 2 sits on the node where X is held, session 3 gives no node and so isn't
// preferred, and session 4 on node 7 is taken. In NoNodeIdNeverPreferred nobody qualifies, so the
// choice falls back to queue order and session 2 gets the lock.
INSTANTIATE_TEST_SUITE_P(
    Rules, LockChoiceTest,
    ::testing::Values(ChoiceCase{"FlagsOffQueueOrder", false, false, {Waiter(1), Waiter(3)}, 2},
                      ChoiceCase{"HighestPriorityFirst", true, true, {Waiter(1), Waiter(3)}, 3},
                      ChoiceCase{"FirstOfHighestPriority", true, false, {Waiter(1), Waiter(2), Waiter(2)}, 3},
                      ChoiceCase{"PriorityOffQueueOrder", false, true, {Waiter(1), Waiter(3)}, 2},
                      // Session 2 would hold L on node 5 where X is held: passed over.
                      ChoiceCase{"AvoidHolderNode", true, true, {Waiter(0, 5, "X"), Waiter(0, 6, "X")}, 3},
                      ChoiceCase{"AvoidOnlyFlag", false, true, {Waiter(0, 5, "X"), Waiter(0, 0), Waiter(0, 7)}, 4},
                      ChoiceCase{"NoNodeIdNeverPreferred", true, true, {Waiter(0, 5, "X"), Waiter(0, 0)}, 2},
                      ChoiceCase{"AvoidLockFree", true, true, {Waiter(0, 0), Waiter(0, 5, "free")}, 3},
                      ChoiceCase{"PriorityBeatsAvoid", true, true, {Waiter(0, 6), Waiter(2, 5, "X")}, 3},
                      ChoiceCase{"AvoidFlagOffIgnoresNodes", true, false, {Waiter(0, 5, "X"), Waiter(0, 6)}, 2}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(LockTasksTest, CrashableHolderYieldsToABetterWaiter) {
  for (const bool can_crash : {true, false}) {
    SCOPED_TRACE(can_crash);
    const std::string lock = can_crash ? "crash" : "nocrash";
    AcquireOptions holder;
    holder.can_crash = can_crash;
    QueueAcquire(1, lock, 1, holder);
    Run();
    // Discards the grant, so that only yield requests remain to be counted.
    NewNotifications(1);
    QueueAcquire(2, lock, 1, Waiter(3));
    Run();
    QueueAcquire(3, lock, 1, Waiter(0));  // processed again: asked again
    Run();
    const auto notes = NewNotifications(1);
    // The holder is asked once when session 2 arrives and again when session 3's arrival processes
    // the queue. The second request comes from session 2 still waiting, since session 3 has
    // priority 0 itself. A holder that did not set can_crash is never asked here.
    EXPECT_EQ(CountYields(notes), can_crash ? 2 : 0);
    for (const auto& n : notes) EXPECT_TRUE(IsYield(n, lock, 1)) << n.ShortDebugString();
    QueueRelease(1, lock, 1);
    QueueRelease(2, lock, 1);
    QueueRelease(3, lock, 1);
    Run();
  }
}

TEST_F(LockTasksTest, ForceRequestsMakeEveryHolderYield) {
  QueueAcquire(1, "F", 1, Shared());
  QueueAcquire(2, "F", 1, Shared());
  Run();
  NewNotifications(1);
  NewNotifications(2);
  AcquireOptions force;
  force.force = true;
  QueueAcquire(3, "F", 1, force);
  QueueAcquire(4, "F", 1, force);
  // Two force requests arrive one after the other, and each arrival processes the queue, so each
  // shared holder receives two yields from a single batch.
  Run();
  // Each holder asked once per processing of the queue.
  EXPECT_EQ(CountYields(NewNotifications(1)), 2);
  EXPECT_EQ(CountYields(NewNotifications(2)), 2);
  QueueRelease(1, "F", 1);
  QueueRelease(2, "F", 1);
  Run();
  // Session 3 holds now, with another force request waiting: asked at once.
  const auto notes = NewNotifications(3);
  ASSERT_EQ(notes.size(), 2u);
  // The grant has to precede the yield, because a client can't give up a lock it hasn't been told
  // it holds.
  EXPECT_TRUE(IsGrant(notes[0], "F", 1, 1));
  EXPECT_TRUE(IsYield(notes[1], "F", 1));
  QueueRelease(3, "F", 1);
  Run();
  EXPECT_EQ(CountYields(NewNotifications(4)), 0);  // nobody waits with force
}

TEST_F(LockTasksTest, NewHolderAsksTheAvoidLockHolderOnItsNodeToYield) {
  // X: crashable holder on node 5, a waiter of higher priority.
  AcquireOptions x_holder;
  x_holder.node_id = 5;
  x_holder.can_crash = true;
  QueueAcquire(1, "X", 1, x_holder);
  Run();
  NewNotifications(1);
  // X's holder is already asked on the waiter's arrival; count what the
  // new holder of L adds.
  QueueAcquire(2, "X", 1, Waiter(3));
  Run();
  EXPECT_EQ(CountYields(NewNotifications(1)), 1);
  // A fresh lock name per node means session 3 is granted at once in both rounds. Node 6 is not
  // where X is held, so no yield is added; node 5 is, so the holder of X is asked once more. The
  // yield names X and its request, not the new lock.
  for (const auto& [node, expected] : std::vector<std::pair<int64_t, int>>{{6, 0}, {5, 1}}) {
    QueueAcquire(3, "L" + std::to_string(node), 1, Waiter(0, node, "X"));
    Run();
    const auto notes = NewNotifications(1);
    EXPECT_EQ(CountYields(notes), expected) << "node " << node;
    for (const auto& n : notes) EXPECT_TRUE(IsYield(n, "X", 1));
  }
}

TEST_F(LockTasksTest, ExpiredSessionReleasesEverything) {
  QueueAcquire(1, "A", 1);
  QueueAcquire(1, "A", 2, Shared());
  QueueAcquire(1, "B", 1, Shared());
  QueueWatch(1, "B", 3);
  QueueWatch(1, "C", 4);
  QueueAcquire(2, "A", 1);
  QueueAcquire(2, "B", 1, Shared());
  QueueWatch(3, "A", 1);
  Run();
  QueueExpire(1);
  Run();
  EXPECT_FALSE(t_.Lookup(DbUtils::GetDbKeyForSessionRecord(1)));
  using Q = std::vector<std::tuple<int64_t, int64_t, bool>>;
  EXPECT_EQ(Requesters("A"), (Q{{2, 1, true}}));
  EXPECT_EQ(Requesters("B"), (Q{{2, 1, true}}));
  EXPECT_EQ(Lock("B")->watchers_size(), 0);
  // Only the expired session's watch kept "C" alive, so the record goes with it.
  EXPECT_FALSE(Lock("C"));
  // Session 1's waiting shared request may have held "A" for a moment in the
  // batch; session 2 is granted after it, with the record's sequencer.
  EXPECT_TRUE(IsGrant(NewNotifications(2).back(), "A", 1, Lock("A")->sequencer()));
  // A lower bound is used because the number of grants in between depends on the order in which
  // the expiry releases the resources: session 1's request 2 may or may not take a sequencer of
  // its own.
  EXPECT_GE(Lock("A")->sequencer(), 1);
}

// Seeded mixes of acquires, releases, watches and expiries over a few locks,
// a few requests in each batch. After every batch: the queue invariants (at
// most one exclusive holder, never beside a shared one, holders before
// waiters), every exclusive grant's sequencer above the lock's earlier ones
// (shared grants may join the current one), and with both rules off the
// holders that plain queue order gives. The grants and releases of
// exclusive requests also go through the history checker.
class LockRandomTest : public LockTasksTest, public ::testing::WithParamInterface<uint32_t> {};

// Plain queue order (both rules off), with the session resources kept in
// the order the records keep them, so an expiry releases in the same order
// as the server does.
class QueueModel {
 public:
  using Entry = std::tuple<int64_t, int64_t, bool>;  // session, request, held

  void Acquire(int64_t session, const std::string& lock, int64_t id, bool exclusive) {
    locks_[lock].queue.push_back({session, id, exclusive});
    // Served at once, request by request, just as the server handles a batch in queue order.
    locks_[lock].Process();
    resources_[session].push_back({true, lock, id});
  }
  // Watches never affect the queue, but they take up a place in the resource list. Leaving them
  // out would change which resource an expiry removes next.
  void Watch(int64_t session, const std::string& lock, int64_t id) { resources_[session].push_back({false, lock, id}); }
  void Release(int64_t session, const std::string& lock, int64_t id) {
    auto& list = resources_[session];
    for (size_t i = 0; i < list.size(); ++i) {
      // Resolves the request to its position in the list, since removal there moves other entries.
      // The loop must stop after it, as the list has changed.
      if (list[i].is_request && list[i].lock == lock && list[i].id == id) {
        RemoveResource(session, i);
        return;
      }
    }
    ADD_FAILURE() << "model: no request " << id;
  }
  // Takes the first resource until none is left, as the expiry does.
  void Expire(int64_t session) {
    // The reference stays valid while RemoveResource() looks up the same key again, because
    // std::map doesn't move its elements. The entry is erased only after the loop.
    auto& list = resources_[session];
    while (!list.empty()) RemoveResource(session, 0);
    resources_.erase(session);
  }
  std::vector<Entry> Queue(const std::string& lock) {
    std::vector<Entry> out;
    // For a lock the model has not seen, operator[] creates an empty entry, which gives an empty
    // queue.
    const Lock& l = locks_[lock];
    for (size_t i = 0; i < l.queue.size(); ++i) out.emplace_back(l.queue[i].session, l.queue[i].id, i < l.held);
    return out;
  }

 private:
  struct Request {
    int64_t session;
    int64_t id;
    bool exclusive;
  };
  struct Lock {
    std::vector<Request> queue;
    // The holders are always the first held entries of the queue, so this count replaces a flag on
    // each request.
    size_t held = 0;
    // Grants the front if nobody holds, then extends a shared front over the shared requests right
    // behind it. For shared, shared, exclusive, shared this gives held = 2. With an exclusive
    // front held stays 1, and an empty queue keeps it at 0.
    void Process() {
      if (queue.empty()) return;
      if (held == 0) held = 1;
      if (!queue[0].exclusive) {
        while (held < queue.size() && !queue[held].exclusive) ++held;
      }
    }
  };
  struct Resource {
    bool is_request;
    std::string lock;
    int64_t id;
  };

  void RemoveResource(int64_t session, size_t index) {
    auto& list = resources_[session];
    // Copied, because the slot is overwritten in the next step and the list may shrink.
    const Resource r = list[index];
    // The last entry fills the gap, so the order changes: removing index 0 from a, b, c, d leaves
    // d, b, c. An expiry always takes index 0, so this order decides which waiters are briefly
    // granted and which sequencers are used up along the way. A removal that kept the order would
    // make the model drift from the server.
    list[index] = list.back();
    list.pop_back();
    if (!r.is_request) return;
    Lock& l = locks_[r.lock];
    for (size_t i = 0; i < l.queue.size(); ++i) {
      if (l.queue[i].session != session || l.queue[i].id != r.id) continue;
      l.queue.erase(l.queue.begin() + static_cast<std::ptrdiff_t>(i));
      // Only the departure of a holder triggers new grants. If an exclusive waiter leaves from
      // between a shared holder and a shared waiter, that waiter stays ungranted until the queue
      // is next processed, for instance by another acquire.
      if (i < l.held) {
        --l.held;
        l.Process();
      }
      return;
    }
  }

  std::map<std::string, Lock> locks_;
  std::map<int64_t, std::vector<Resource>> resources_;
};

TEST_P(LockRandomTest, NeverTwoExclusiveHoldersAndSequencersGrow) {
  const uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto one_in = [&](uint32_t n) { return rng() % n == 0; };
  // Odd seeds run with both choice rules on and even seeds with both off. Only the even ones can
  // be compared with QueueModel, which knows neither priorities nor nodes.
  const bool rules_on = seed % 2 == 1;
  FLAGS_zentor_server_enable_lock_priortizing = rules_on;
  FLAGS_zentor_server_enable_avoid_lock_holders_priortization = rules_on;
  const std::vector<std::string> locks = {"a", "b", "c"};

  struct Request {
    int64_t session;
    int64_t id;
    std::string lock;
  };
  std::vector<int64_t> sessions = {1, 2, 3, 4};
  int64_t next_session = 5;
  // One counter serves all sessions, requests and watches, so an id is unique in the whole run and
  // can serve alone as the key of the exclusive map.
  int64_t next_request = 1;
  std::vector<Request> live;          // acquired, not yet released
  std::map<int64_t, bool> exclusive;  // by request id
  std::map<std::string, int64_t> max_sequencer;
  QueueModel model;
  std::vector<history::HistoryEvent> history;
  // A made-up clock for the history. Operations of a batch are stamped now_ns to now_ns + 1, the
  // clock then advances by 10, and the grants are placed at now_ns - 5. For the first batch that
  // is 0 to 1 for operations and 5 for grants, before the next batch starts at 10.
  int64_t now_ns = 0;
  // Each request counts as its own client, such as "1.2" for request 2 of session 1, since one
  // session may hold a lock and wait for it at the same time.
  auto client = [](int64_t session, int64_t id) { return std::to_string(session) + "." + std::to_string(id); };
  auto released = [&](const Request& r) {
    // Shared requests stay out of the history, as several of them may hold a lock together.
    if (exclusive[r.id]) {
      history.push_back({client(r.session, r.id), history::HistoryOp::kRelease, now_ns, now_ns + 1,
                         history::HistoryResult::kOk, "", r.lock});
    }
  };

  for (int batch = 0; batch < 300; ++batch) {
    const int ops = 1 + static_cast<int>(rng() % 4);
    std::set<int64_t> expiring;
    for (int op = 0; op < ops; ++op) {
      // Values 0 to 4 acquire, 5 to 7 release, 8 watches and 9 expires the session one time in
      // three. When nothing is live, 5 to 7 fall through to the expiry branch as well. The draws
      // happen in a fixed order, so adding or moving one changes the scenario that each seed
      // produces.
      const uint32_t kind = rng() % 10;
      const int64_t session = sessions[rng() % sessions.size()];
      const std::string& lock = locks[rng() % locks.size()];
      // A session due to expire gets no further operations in this batch; the iteration is simply
      // used up.
      if (expiring.count(session)) continue;
      if (kind < 5) {
        AcquireOptions o;
        o.exclusive = !one_in(3);
        o.force = one_in(6);
        o.can_crash = one_in(2);
        o.priority = static_cast<int>(rng() % 4);
        o.node_id = static_cast<int64_t>(rng() % 3);
        if (one_in(2)) o.avoid = locks[rng() % locks.size()];
        const int64_t id = next_request++;
        QueueAcquire(session, lock, id, o);
        live.push_back({session, id, lock});
        exclusive[id] = o.exclusive;
        model.Acquire(session, lock, id, o.exclusive);
        if (o.exclusive) {
          history.push_back({client(session, id), history::HistoryOp::kAcquire, now_ns, now_ns + 1,
                             history::HistoryResult::kOk, "", lock});
        }
      } else if (kind < 8 && !live.empty()) {
        const size_t pick = rng() % live.size();
        const Request r = live[pick];
        // The picked request may belong to a different session than the one drawn above, so the
        // check has to be repeated for its owner.
        if (expiring.count(r.session)) continue;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        QueueRelease(r.session, r.lock, r.id);
        model.Release(r.session, r.lock, r.id);
        released(r);
      } else if (kind == 8) {
        const int64_t id = next_request++;
        QueueWatch(session, lock, id);
        model.Watch(session, lock, id);
      } else if (one_in(3)) {
        QueueExpire(session);
        model.Expire(session);
        expiring.insert(session);
        // The expiry releases these requests on the server without any release call, so the live
        // list and the history must be brought in line here.
        for (auto it = live.begin(); it != live.end();) {
          if (it->session != session) {
            ++it;
            continue;
          }
          released(*it);
          it = live.erase(it);
        }
      }
    }
    Run();
    now_ns += 10;
    for (const int64_t s : expiring) {
      EXPECT_FALSE(t_.Lookup(DbUtils::GetDbKeyForSessionRecord(s)));
      // Expired sessions are replaced under new ids, which keeps four sessions in play and never
      // reuses an id.
      sessions.erase(std::find(sessions.begin(), sessions.end(), s));
      t_.AddSession(next_session);
      sessions.push_back(next_session++);
    }

    // This batch's grants, ordered by lock and sequencer.
    std::vector<std::tuple<std::string, int64_t, int64_t, int64_t>> grants;  // lock, sequencer, session, id
    // Expired sessions are no longer in the list, so a grant made to one of them just before its
    // expiry is not seen here.
    for (const int64_t s : sessions) {
      for (const auto& n : NewNotifications(s)) {
        if (!n.has_lock_acquired_notifications()) continue;
        const auto& g = n.lock_acquired_notifications();
        grants.emplace_back(g.lock_name(), g.sequencer(), s, g.request_id());
      }
    }
    // Notifications were gathered session by session. Sorting by lock and then sequencer restores
    // the order in which the grants took place, which the comparison below depends on.
    std::sort(grants.begin(), grants.end());
    for (const auto& [lock, sequencer, s, id] : grants) {
      // The first grant seen for a lock only sets the baseline; there is nothing to compare it
      // with.
      auto [it, fresh] = max_sequencer.emplace(lock, sequencer);
      if (!fresh) {
        if (exclusive[id]) {
          EXPECT_GT(sequencer, it->second) << "lock " << lock << " batch " << batch;
        } else {
          EXPECT_GE(sequencer, it->second) << "lock " << lock << " batch " << batch;
        }
        it->second = std::max(it->second, sequencer);
      }
      if (exclusive[id]) {
        history::HistoryEvent grant{
            client(s, id), history::HistoryOp::kGrant, std::nullopt, now_ns - 5, history::HistoryResult::kOk, "", lock};
        // Grants of one batch share a single timestamp, so the sequencer is what tells their order
        // apart.
        grant.sequencer = sequencer;
        history.push_back(grant);
      }
    }

    for (const std::string& lock : locks) {
      const auto record = Lock(lock);
      if (!record) continue;
      // The lowest possible value, -1, belongs to a record that was created by a watch and has had
      // no grant.
      ASSERT_GE(record->sequencer(), -1);
      int exclusive_held = 0;
      int shared_held = 0;
      bool waiter_seen = false;
      for (const Requester& r : record->requesters()) {
        if (!r.is_held()) {
          waiter_seen = true;
          continue;
        }
        // Checked on the stored order: once a waiter has been passed, no holder may follow.
        ASSERT_FALSE(waiter_seen) << "holder behind a waiter on " << lock << " batch " << batch;
        (r.is_exclusive() ? exclusive_held : shared_held)++;
      }
      ASSERT_LE(exclusive_held, 1) << lock << " batch " << batch;
      ASSERT_TRUE(exclusive_held == 0 || shared_held == 0) << lock << " batch " << batch;
      if (record->requesters_size() > 0) {
        // A queue with requesters but no holder would be stuck, since nobody is left whose release
        // could move it on.
        ASSERT_GT(exclusive_held + shared_held, 0) << lock << " batch " << batch;
        // Not an equality, because the record also counts grants to sessions that expired within
        // the batch, which were not collected above.
        EXPECT_LE(max_sequencer[lock], record->sequencer());
      }
      if (!rules_on) {
        ASSERT_EQ(Requesters(lock), model.Queue(lock)) << lock << " batch " << batch;
      }
    }
  }
  const history::HistoryVerdict verdict = history::CheckHistory(history);
  // Guards against a run that passes only because the checker was given no locks to look at.
  EXPECT_GT(verdict.locks, 0);
  for (const auto& v : verdict.violations) ADD_FAILURE() << v.message;
}

// Range() leaves out its upper end, so the seeds are 1 to 8: four with the rules on and four with
// them off.
INSTANTIATE_TEST_SUITE_P(Seeds, LockRandomTest, ::testing::Range(1u, 9u));

// A database of an older format: every notification is a full copy in the
// session's own list.
class LegacyNotificationLockTest : public LockTasksTest {
 protected:
  LegacyNotificationLockTest() : LockTasksTest(false) {}
};

// The test reads the legacy list itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(LegacyNotificationLockTest, GrantsAndWatchesAreNumberedCopies) {
  QueueWatch(2, "L", 3);
  QueueAcquire(1, "L", 4);
  Run();
  const auto value = t_.Lookup(DbUtils::GetDbKeyForSessionRecord(2));
  // Refers into value, which therefore has to stay in scope while the list is read.
  const SessionRecord& session = value->session_record();
  ASSERT_EQ(session.legacy_unacked_notifications_deprecated_size(), 1);
  // Numbering within the session's own list starts at 1.
  EXPECT_EQ(session.legacy_unacked_notifications_deprecated(0).notification_id(), 1);
  EXPECT_EQ(session.legacy_unacked_notifications_deprecated(0).lock_watch_notifications().request_id(), 3);
  // The shared notification helper works on this format too, so the grant to session 1 is checked
  // in the same way as in the other tests.
  EXPECT_TRUE(IsGrant(NewNotifications(1).at(0), "L", 4, 0));
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace tarvex::zentor::server
