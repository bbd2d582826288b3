/*
 * Drives the notification queue through real batches on a task test controller and then reads the
 * stored session and shared records back to check them. Changes made by the code under test run as
 * tasks that finish before the next step, so each assertion sees the state left by the preceding
 * batches. Setup records are put straight into the store. Expected ids depend on order: shared
 * records and session-local ids both count up from 1, so the first event queued by reference on a
 * fresh controller is shared record 1.
 */
#include "zentor/server/notification_utils.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <string>
#include <vector>

#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/key_data_obfuscator.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::LambdaTask;
using testing::TaskTestController;
using Watchers = google::protobuf::RepeatedPtrField<KeyRecord::KeyWatcher>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Access to the deprecated list goes through this function and the next one, so the warning stays
// disabled for these two alone. The result refers into the session passed in; with a temporary
// such as Legacy(Session(1)) it must be used within the same expression.
const google::protobuf::RepeatedPtrField<stub::ClientNotification>& Legacy(const SessionRecord& session) {
  return session.legacy_unacked_notifications_deprecated();
}
// Appends the copy exactly as given. The caller must set the notification id and raise the
// session's highest id to match, because nothing here numbers it.
void AddLegacyCopy(SessionRecord* session, const stub::ClientNotification& notification) {
  *session->add_legacy_unacked_notifications_deprecated() = notification;
}
#pragma GCC diagnostic pop

// The value is derived from the version, so version 5 carries "v5" and a delivered value shows
// which event it came from. Request id and notification id stay unset; the code under test stamps
// them per recipient.
stub::ClientNotification KeyWatch(const std::string& key, int64_t version) {
  stub::ClientNotification n;
  n.mutable_key_watch_notification()->set_key(key);
  n.mutable_key_watch_notification()->set_version(version);
  n.mutable_key_watch_notification()->set_value("v" + std::to_string(version));
  return n;
}

stub::ClientNotification LockWatch(const std::string& lock, int64_t constituent_id) {
  stub::ClientNotification n;
  auto* w = n.mutable_lock_watch_notifications();
  w->set_lock_name(lock);
  w->set_constituent_id(constituent_id);
  // Session 9 is only payload of the notification. The recipients come from the watcher list
  // passed when queueing.
  w->set_session_id(9);
  w->set_sequencer(3);
  w->set_is_exclusive(true);
  w->set_is_acquired(true);
  return n;
}

stub::ClientNotification NsWatch(const std::string& ns, int64_t constituent_id) {
  stub::ClientNotification n;
  auto* w = n.mutable_ns_watch_notifications();
  w->set_ns(ns);
  w->set_constituent_id(constituent_id);
  w->set_session_id(9);
  w->set_is_alive(true);
  return n;
}

// Lock grants are never deduplicated, which makes them useful wherever a test needs every queued
// event to stay a separate entry.
stub::ClientNotification LockAcquired(const std::string& lock) {
  stub::ClientNotification n;
  n.mutable_lock_acquired_notifications()->set_lock_name(lock);
  n.mutable_lock_acquired_notifications()->set_sequencer(4);
  return n;
}

// Each pair is {session id, request id}. Order and repeated sessions are kept, since queueing
// works through the list in order and makes one entry per listing.
Watchers MakeWatchers(const std::vector<std::pair<int64_t, int64_t>>& pairs) {
  Watchers watchers;
  for (const auto& [session_id, request_id] : pairs) {
    KeyRecord::KeyWatcher* w = watchers.Add();
    w->set_session_id(session_id);
    w->set_request_id(request_id);
  }
  return watchers;
}

class NotificationUtilsTest : public ::testing::Test {
 protected:
  // Reference-counted notifications on, as on a new cluster.
  void EnableRefcounted() {
    // Can also be called halfway through a test, to switch a database that already holds legacy
    // copies over to references.
    auto value = std::make_shared<DbValue>();
    value->mutable_data_format_record()->set_use_refcounted_notifications(true);
    t_.Put(DbUtils::GetDbKeyForDataFormatRecord(), value);
  }

  // Runs `body` inside one batch.
  void InBatch(std::function<void(const NotificationUtils::DbWrapperPtr&)> body) {
    // The body runs to completion before this returns, so callers may capture their locals by
    // reference. Pointers obtained from the wrapper belong to the batch and must not leave the
    // body.
    auto task = std::make_shared<LambdaTask>(
        t_.executor(),
        [body = std::move(body)](LambdaTask*, const NotificationUtils::DbWrapperPtr& db_wrapper) { body(db_wrapper); });
    t_.Queue(task);
    t_.RunUntilIdle();
    // A failed assertion here leaves only this helper, not the calling test; without the check, a
    // body that never ran would show up merely as puzzling mismatches later.
    ASSERT_TRUE(task->ran());
  }

  void Queue(const stub::ClientNotification& notification, const Watchers& watchers) {
    InBatch([&](const NotificationUtils::DbWrapperPtr& db_wrapper) {
      NotificationUtils::QueueNotifications(notification, watchers, db_wrapper);
    });
  }

  // Returns a copy, so a session read earlier does not follow later batches; tests read it again
  // after each change. A missing record fails the test but yields an empty record instead of
  // dereferencing null.
  SessionRecord Session(int64_t session_id) {
    auto value = t_.Lookup(DbUtils::GetDbKeyForSessionRecord(session_id));
    EXPECT_TRUE(value && value->has_session_record());
    return value ? value->session_record() : SessionRecord();
  }

  // Null when no such record exists, which is how tests check that a record was deleted or never
  // created.
  std::shared_ptr<const DbValue> Shared(int64_t id) {
    return t_.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(id));
  }

  TaskTestController t_;
};

TEST_F(NotificationUtilsTest, RefcountedRecipientsShareOneRecordLegacyOnesGetCopies) {
  EnableRefcounted();
  for (int64_t s : {1, 2, 3}) t_.AddSession(s);
  // Session 2 still has an unacknowledged legacy copy: it stays on that list.
  auto two = std::make_shared<DbValue>(*t_.Lookup(DbUtils::GetDbKeyForSessionRecord(2)));
  stub::ClientNotification old = KeyWatch("k", 0);
  old.set_notification_id(4);
  old.mutable_key_watch_notification()->set_request_id(12);
  AddLegacyCopy(two->mutable_session_record(), old);
  // The next id is taken from this field, not from the list, so it has to agree with the copy
  // added above: 4 here makes the next notification 5.
  two->mutable_session_record()->set_highest_notification_id(4);
  t_.Put(DbUtils::GetDbKeyForSessionRecord(2), two);

  Queue(KeyWatch("k", 1), MakeWatchers({{1, 11}, {2, 12}, {3, 13}}));

  const SessionRecord s2 = Session(2);
  ASSERT_EQ(Legacy(s2).size(), 2);
  EXPECT_EQ(Legacy(s2)[1].notification_id(), 5);
  EXPECT_EQ(Legacy(s2)[1].key_watch_notification().request_id(), 12);
  EXPECT_EQ(Legacy(s2)[1].key_watch_notification().version(), 1);
  EXPECT_EQ(s2.highest_notification_id(), 5);
  EXPECT_EQ(s2.unacked_queued_notification_vec_size(), 0);

  for (auto [s, r] : std::vector<std::pair<int64_t, int64_t>>{{1, 11}, {3, 13}}) {
    const SessionRecord session = Session(s);
    ASSERT_EQ(session.unacked_queued_notification_vec_size(), 1) << s;
    EXPECT_EQ(session.unacked_queued_notification_vec(0).active_notification_record_id(), 1);
    EXPECT_EQ(session.unacked_queued_notification_vec(0).session_local_id(), 1);
    EXPECT_EQ(session.unacked_queued_notification_vec(0).request_id(), r);
    EXPECT_EQ(session.highest_notification_id(), 1);
  }
  auto shared = Shared(1);
  ASSERT_TRUE(shared);
  // Session 1 creates the record and session 3 adds the second reference. Session 2 received a
  // full copy, so it does not count.
  EXPECT_EQ(shared->active_notification_record().ref_count(), 2);
  // The request ids 11 and 13 differ between the sharers, so they live in each session's reference
  // and the shared notification must carry none.
  EXPECT_FALSE(shared->active_notification_record().client_notification().key_watch_notification().has_request_id());
  EXPECT_FALSE(shared->active_notification_record().client_notification().has_notification_id());
  EXPECT_EQ(t_.Lookup(DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator())
                ->active_notification_record_id_generator(),
            1);
}

TEST_F(NotificationUtilsTest, WithoutRefcountedFormatEverySessionGetsLegacyCopies) {
  for (bool with_record : {false, true}) {
    SCOPED_TRACE(with_record ? "data format off" : "no data format");
    // A controller per round, hiding nothing from the previous one: both a missing format record
    // and one with the setting off must lead to the legacy path from an empty start.
    TaskTestController t;
    if (with_record) {
      auto format = std::make_shared<DbValue>();
      format->mutable_data_format_record()->set_use_refcounted_notifications(false);
      t.Put(DbUtils::GetDbKeyForDataFormatRecord(), format);
    }
    t.AddSession(1);
    t.Queue(std::make_shared<LambdaTask>(t.executor(), [](LambdaTask*, const NotificationUtils::DbWrapperPtr& db) {
      NotificationUtils::QueueNotifications(KeyWatch("k", 0), MakeWatchers({{1, 5}, {1, 6}}), db);
    }));
    t.RunUntilIdle();
    const SessionRecord s1 = t.Lookup(DbUtils::GetDbKeyForSessionRecord(1))->session_record();
    ASSERT_EQ(Legacy(s1).size(), 2);
    EXPECT_EQ(Legacy(s1)[0].notification_id(), 1);
    EXPECT_EQ(Legacy(s1)[0].key_watch_notification().request_id(), 5);
    EXPECT_EQ(Legacy(s1)[1].notification_id(), 2);
    EXPECT_EQ(Legacy(s1)[1].key_watch_notification().request_id(), 6);
    // Not even the id generator may appear, because it is created only when a shared record is.
    EXPECT_FALSE(t.Lookup(DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator()));
    EXPECT_FALSE(t.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(1)));
  }
}

TEST_F(NotificationUtilsTest, LegacySessionMovesToReferencesOnceAcknowledged) {
  t_.AddSession(1);
  // Queued before the format is switched on, so this becomes legacy copy 1 and keeps the session
  // on the legacy path afterwards.
  Queue(KeyWatch("k", 0), MakeWatchers({{1, 5}}));
  EnableRefcounted();
  // Still holding a legacy copy: the next one is a copy too.
  Queue(LockAcquired("l"), MakeWatchers({{1, 6}}));
  ASSERT_EQ(Legacy(Session(1)).size(), 2);
  EXPECT_EQ(Session(1).unacked_queued_notification_vec_size(), 0);
  InBatch([](const NotificationUtils::DbWrapperPtr& db_wrapper) {
    SessionRecord* session =
        db_wrapper->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(1))->mutable_session_record();
    // Acknowledging up to 2 removes both copies, ids 1 and 2. Only an empty legacy list lets the
    // next notification be stored as a reference.
    NotificationUtils::RemoveNotificationsFromSession(session, 2, db_wrapper);
  });
  Queue(LockAcquired("m"), MakeWatchers({{1, 7}}));
  const SessionRecord s1 = Session(1);
  EXPECT_EQ(Legacy(s1).size(), 0);
  ASSERT_EQ(s1.unacked_queued_notification_vec_size(), 1);
  // Numbering goes on from the legacy ids.
  EXPECT_EQ(s1.unacked_queued_notification_vec(0).session_local_id(), 3);
  EXPECT_EQ(s1.highest_notification_id(), 3);
}

TEST_F(NotificationUtilsTest, TwoWatchesOfOneSessionGetTwoReferences) {
  EnableRefcounted();
  t_.AddSession(1);
  // Both entries point at the same record, yet the second does not replace the first: request ids
  // 5 and 6 mark them as different watches.
  Queue(KeyWatch("k", 0), MakeWatchers({{1, 5}, {1, 6}}));
  const SessionRecord s1 = Session(1);
  ASSERT_EQ(s1.unacked_queued_notification_vec_size(), 2);
  EXPECT_EQ(s1.unacked_queued_notification_vec(0).session_local_id(), 1);
  EXPECT_EQ(s1.unacked_queued_notification_vec(1).session_local_id(), 2);
  EXPECT_EQ(s1.unacked_queued_notification_vec(1).request_id(), 6);
  EXPECT_EQ(Shared(1)->active_notification_record().ref_count(), 2);
  // Nothing to queue to: no record.
  Queue(KeyWatch("k", 1), Watchers());
  EXPECT_FALSE(Shared(2));
}

// Two notifications queued to one session, one batch each: whether the
// second replaces the first.
struct DedupCase {
  const char* name;
  stub::ClientNotification first;
  stub::ClientNotification second;
  // The first notification is always queued with request id 7, so any other value here stands for
  // a second watch.
  int64_t second_request_id;
  bool first_sent;
  bool dedup_flag;
  bool replaced;
};

TEST_F(NotificationUtilsTest, DeduplicationOfTheLastUnsentNotification) {
  // The first row is the key-watch baseline, where version 6 directly follows 5 and replaces it.
  // The rows after it break one condition or try another kind; for example 5 to 9 is not one
  // version apart, so both stay queued.
  const DedupCase cases[] = {
      {"key watch, next version", KeyWatch("k", 5), KeyWatch("k", 6), 7, false, true, true},
      {"key watch, already sent", KeyWatch("k", 5), KeyWatch("k", 6), 7, true, true, false},
      {"key watch, dedup off", KeyWatch("k", 5), KeyWatch("k", 6), 7, false, false, false},
      {"other watch of the key", KeyWatch("k", 5), KeyWatch("k", 6), 8, false, true, false},
      {"lock watch, same constituent", LockWatch("l", 1), LockWatch("l", 1), 7, false, true, true},
      {"lock watch, other constituent", LockWatch("l", 1), LockWatch("l", 2), 7, false, true, false},
      {"namespace watch, same constituent", NsWatch("n", 1), NsWatch("n", 1), 7, false, true, true},
      {"namespace watch, other constituent", NsWatch("n", 1), NsWatch("n", 2), 7, false, true, false},
      {"lock grants", LockAcquired("l"), LockAcquired("l"), 7, false, true, false},
      // One request id for watches of different things, or again after a
      // cancel: not one watch.
      {"same id, other key", KeyWatch("k", 5), KeyWatch("j", 6), 7, false, true, false},
      {"same id, versions apart", KeyWatch("k", 5), KeyWatch("k", 9), 7, false, true, false},
      {"same id, other kind", LockWatch("l", 1), KeyWatch("l", 1), 7, false, true, false},
      {"same id, other lock", LockWatch("l", 1), LockWatch("m", 1), 7, false, true, false},
      {"same id, other namespace", NsWatch("n", 1), NsWatch("o", 1), 7, false, true, false},
  };
  for (const DedupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Record ids must restart for every case, since the checks below expect the two events to be
    // records 1 and 2.
    TaskTestController t;
    auto format = std::make_shared<DbValue>();
    format->mutable_data_format_record()->set_use_refcounted_notifications(true);
    t.Put(DbUtils::GetDbKeyForDataFormatRecord(), format);
    t.AddSession(1);
    // Restores the flag at the end of each iteration, so one case's setting cannot reach the next
    // case or another test.
    gflags::FlagSaver flags;
    FLAGS_zentor_dedup_notifications = c.dedup_flag;
    auto run = [&t](std::function<void(const NotificationUtils::DbWrapperPtr&)> body) {
      t.Queue(std::make_shared<LambdaTask>(
          t.executor(), [body](LambdaTask*, const NotificationUtils::DbWrapperPtr& db_wrapper) { body(db_wrapper); }));
      t.RunUntilIdle();
    };
    run([&](const NotificationUtils::DbWrapperPtr& db_wrapper) {
      NotificationUtils::QueueNotifications(c.first, MakeWatchers({{1, 7}}), db_wrapper);
      // The first notification has local id 1, so a highest sent id of 1 marks it as sent.
      // Replacing it then would reuse an id the client may already have received for different
      // content.
      if (c.first_sent) {
        db_wrapper->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(1))
            ->mutable_session_record()
            ->set_highest_notification_id_sent_to_client(1);
      }
    });
    run([&](const NotificationUtils::DbWrapperPtr& db_wrapper) {
      NotificationUtils::QueueNotifications(c.second, MakeWatchers({{1, c.second_request_id}}), db_wrapper);
    });

    const SessionRecord s = t.Lookup(DbUtils::GetDbKeyForSessionRecord(1))->session_record();
    const auto& queue = s.unacked_queued_notification_vec();
    if (c.replaced) {
      // The second event still gets its own record 2, which takes over the queue entry with local
      // id 1, so the highest id stays 1. Record 1 loses its only reference and is deleted.
      ASSERT_EQ(queue.size(), 1);
      EXPECT_EQ(queue[0].session_local_id(), 1);
      EXPECT_EQ(queue[0].active_notification_record_id(), 2);
      EXPECT_EQ(s.highest_notification_id(), 1);
      EXPECT_FALSE(t.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(1)));
    } else {
      ASSERT_EQ(queue.size(), 2);
      EXPECT_EQ(queue[0].active_notification_record_id(), 1);
      EXPECT_EQ(queue[1].active_notification_record_id(), 2);
      EXPECT_EQ(queue[1].session_local_id(), 2);
      EXPECT_EQ(s.highest_notification_id(), 2);
      EXPECT_TRUE(t.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(1)));
    }
    EXPECT_EQ(t.Lookup(DbUtils::GetDbKeyForActiveNotificationRecord(2))->active_notification_record().ref_count(), 1);
  }
}

TEST_F(NotificationUtilsTest, ReplacedRecordSurvivesWhileOtherSessionsReferToIt) {
  EnableRefcounted();
  t_.AddSession(1);
  t_.AddSession(2);
  Queue(KeyWatch("k", 5), MakeWatchers({{1, 7}, {2, 8}}));
  // Record 1 starts with two references. Replacing session 1's entry releases one, and session 2's
  // reference keeps the record alive with a count of 1.
  Queue(KeyWatch("k", 6), MakeWatchers({{1, 7}}));
  EXPECT_EQ(Session(1).unacked_queued_notification_vec_size(), 1);
  auto first = Shared(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->active_notification_record().ref_count(), 1);
  EXPECT_EQ(Session(2).unacked_queued_notification_vec(0).active_notification_record_id(), 1);
}

TEST_F(NotificationUtilsTest, RemoveDropsTheAcknowledgedPrefix) {
  EnableRefcounted();
  t_.AddSession(1);
  t_.AddSession(2);
  // Three references of session 1; the first two records are shared with
  // session 2.
  Queue(LockAcquired("a"), MakeWatchers({{1, 1}, {2, 1}}));
  Queue(LockAcquired("b"), MakeWatchers({{1, 2}, {2, 2}}));
  Queue(LockAcquired("c"), MakeWatchers({{1, 3}}));
  auto remove = [this](int64_t session_id, int64_t max_id) {
    InBatch([=](const NotificationUtils::DbWrapperPtr& db_wrapper) {
      SessionRecord* session = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(session_id))
                                   ->mutable_session_record();
      NotificationUtils::RemoveNotificationsFromSession(session, max_id, db_wrapper);
    });
  };
  // Local ids start at 1, so acknowledging up to 0 drops nothing.
  remove(1, 0);
  EXPECT_EQ(Session(1).unacked_queued_notification_vec_size(), 3);
  // The limit is inclusive: ids 1 and 2 go and 3 stays. Records 1 and 2 each fall from two
  // references to one, held by session 2.
  remove(1, 2);
  ASSERT_EQ(Session(1).unacked_queued_notification_vec_size(), 1);
  EXPECT_EQ(Session(1).unacked_queued_notification_vec(0).session_local_id(), 3);
  EXPECT_EQ(Shared(1)->active_notification_record().ref_count(), 1);
  // The maximum value empties the queue. Records 1 and 2 lose their last reference, while record 3
  // is still held by session 1.
  remove(2, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Session(2).unacked_queued_notification_vec_size(), 0);
  EXPECT_FALSE(Shared(1));
  EXPECT_FALSE(Shared(2));
  EXPECT_TRUE(Shared(3));
  // Numbering goes on from the highest id, not from 1.
  Queue(LockAcquired("d"), MakeWatchers({{2, 4}}));
  EXPECT_EQ(Session(2).unacked_queued_notification_vec(0).session_local_id(), 3);

  // The legacy list the same way.
  t_.AddSession(3);
  auto three = std::make_shared<DbValue>(*t_.Lookup(DbUtils::GetDbKeyForSessionRecord(3)));
  for (int64_t id : {3, 4, 5}) {
    stub::ClientNotification copy = LockAcquired("l");
    copy.set_notification_id(id);
    copy.mutable_lock_acquired_notifications()->set_request_id(id);
    AddLegacyCopy(three->mutable_session_record(), copy);
  }
  three->mutable_session_record()->set_highest_notification_id(5);
  t_.Put(DbUtils::GetDbKeyForSessionRecord(3), three);
  // Of the copies 3, 4 and 5, those up to 4 are removed. Legacy copies have no shared record to
  // release.
  remove(3, 4);
  ASSERT_EQ(Legacy(Session(3)).size(), 1);
  EXPECT_EQ(Legacy(Session(3))[0].notification_id(), 5);
}

TEST_F(NotificationUtilsTest, PopulateNumbersStampsAndClips) {
  gflags::FlagSaver flags;
  EnableRefcounted();
  t_.AddSession(1);
  t_.AddSession(2);
  auto two = std::make_shared<DbValue>(*t_.Lookup(DbUtils::GetDbKeyForSessionRecord(2)));
  two->mutable_session_record()->set_tenant_id("t1");
  t_.Put(DbUtils::GetDbKeyForSessionRecord(2), two);
  Queue(KeyWatch("k", 0), MakeWatchers({{1, 5}, {2, 6}}));
  // Request id 8 instead of 5 matters: version 1 directly follows version 0, so under the same
  // request id it could replace the first entry and leave only one to deliver.
  Queue(KeyWatch("k", 1), MakeWatchers({{1, 8}}));
  // Set after queueing, as clipping is applied when notifications are populated, not when they are
  // stored. The key "k" does not match this pattern.
  FLAGS_zentor_key_whitelist_for_tenants_iregex = "^shared_";

  auto populate = [this](int64_t session_id, int64_t max_id) {
    google::protobuf::RepeatedPtrField<stub::ClientNotification> out;
    InBatch([&](const NotificationUtils::DbWrapperPtr& db_wrapper) {
      auto session = db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(session_id));
      NotificationUtils::PopulateDeliveredNotifications(session->session_record(), max_id, &out, db_wrapper);
    });
    return out;
  };
  const auto one = populate(1, 2);
  ASSERT_EQ(one.size(), 2);
  EXPECT_EQ(one[0].notification_id(), 1);
  EXPECT_EQ(one[0].key_watch_notification().request_id(), 5);
  EXPECT_EQ(one[0].key_watch_notification().value(), "v0");
  EXPECT_EQ(one[1].notification_id(), 2);
  EXPECT_EQ(one[1].key_watch_notification().request_id(), 8);
  // The limit is inclusive here too. Populating removes nothing, so the first entry is delivered
  // again until it is acknowledged.
  EXPECT_EQ(populate(1, 1).size(), 1);
  // Clipped for the tenant of the session record: the key is outside the
  // tenant's whitelist.
  const auto clipped = populate(2, 1);
  ASSERT_EQ(clipped.size(), 1);
  // The notification is still delivered, with its value emptied. Session 1, for which the test
  // sets no tenant, received "v0" from the same shared record.
  EXPECT_EQ(clipped[0].key_watch_notification().value(), "");
  // The stored notification is untouched.
  EXPECT_EQ(Shared(1)->active_notification_record().client_notification().key_watch_notification().value(), "v0");
}

}  // namespace
}  // namespace tarvex::zentor::server
