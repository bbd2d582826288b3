/*
 * Drives the view through a test controller whose record store can hold writes back. InBatch runs
 * a test's lambda on the runner under the exclusive global lock and then lets the runner go idle,
 * so a flush has completed by the time it returns unless the store holds. Expectations inside a
 * lambda see the batch's own view, while those after it read what reached the database.
 */
#include "zentor/server/db_wrapper.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "zentor/base/async_locker.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::TaskTestController;

// Spelled out instead of being built from GetKeyForQuorumReader, so a change to the stored name
// makes the tests below fail.
const char kQuorumKey[] = "Key:_zentor_inl_quorum_read";

std::shared_ptr<DbValue> KeyValue(const std::string& name, int64_t version) {
  auto value = std::make_shared<DbValue>();
  value->mutable_key_record()->set_key(name);
  value->mutable_key_record()->set_version(version);
  return value;
}

class DbWrapperTest : public ::testing::Test {
 protected:
  // Runs `fn` with a fresh view on the controller's runner while the global
  // lock is held, then gives the lock back (a flush completes later).
  void InBatch(const std::function<void(Controller::DbWrapper*)>& fn) {
    Controller* controller = t_.controller();
    std::shared_ptr<AsyncLocker> lock = controller->global_lock();
    // Capturing locals by reference works because RunUntilIdle below runs both closures before
    // this function returns.
    t_.runner()->Add([&, lock] {
      lock->ExclusiveAcquire([&, lock] {
        auto view = std::make_shared<Controller::DbWrapper>(controller, controller->encapsulated_component());
        fn(view.get());
        // The view lives on after the batch, so its destructor runs neither under the lock nor
        // ahead of a pending flush.
        views_.push_back(view);
        lock->ExclusiveRelease();
      });
    });
    t_.RunUntilIdle();
  }

  // Declared before views_ and so destroyed after it: the views hold a raw pointer to this
  // controller.
  TaskTestController t_;
  std::vector<std::shared_ptr<Controller::DbWrapper>> views_;
};

TEST_F(DbWrapperTest, EmptyNewValueIsNotWritten) {
  bool done_inline = false;
  InBatch([&](Controller::DbWrapper* view) {
    view->CreateNewDbValue("Key:empty");
    // An empty message encodes to an empty string, which equals the baseline of a new entry, so
    // the entry is clean.
    EXPECT_FALSE(view->IsDirty());
    bool done = false;
    view->Flush([&done] { done = true; });
    // Copied right after Flush returns, so it is true only if the callback ran inside the call.
    done_inline = done;
  });
  EXPECT_TRUE(done_inline);
  EXPECT_EQ(t_.Lookup("Key:empty"), nullptr);
}

TEST_F(DbWrapperTest, ChangedBackIsNotWritten) {
  t_.Put("Key:a", KeyValue("a", 1));
  bool done = false;
  InBatch([&](Controller::DbWrapper* view) {
    auto value = view->MutableDbValue("Key:a");
    value->mutable_key_record()->set_version(2);
    EXPECT_TRUE(view->IsDirty("Key:a"));
    EXPECT_EQ(view->LookupDbValue("Key:a")->key_record().version(), 2);
    value->mutable_key_record()->set_version(1);
    EXPECT_FALSE(view->IsDirty());
    EXPECT_FALSE(view->IsDirty("Key:a"));
    // The value is clean again, but fetching it read the database, so the quorum record is still
    // written and the callback comes later. That is why done lives outside the lambda.
    view->Flush([&done] { done = true; });
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(t_.Lookup("Key:a")->key_record().version(), 1);
}

TEST_F(DbWrapperTest, DeleteDropsChangesAndCreateMakesItFresh) {
  t_.Put("Key:a", KeyValue("a", 1));
  InBatch([&](Controller::DbWrapper* view) {
    view->MutableDbValue("Key:a")->mutable_key_record()->set_version(5);
    view->DeleteDbValue("Key:a");
    // The stored record still has version 1 at this point; the batch's deletion hides it.
    EXPECT_EQ(view->LookupDbValue("Key:a"), nullptr);
    EXPECT_TRUE(view->IsDirty("Key:a"));
    // Allowed because the deletion made the key absent in this view. The new value starts blank,
    // with neither the stored version 1 nor the dropped 5.
    auto fresh = view->CreateNewDbValue("Key:a");
    EXPECT_FALSE(fresh->has_key_record());
    fresh->mutable_key_record()->set_key("a");
    fresh->mutable_key_record()->set_version(9);
    view->Flush([] {});
  });
  ASSERT_NE(t_.Lookup("Key:a"), nullptr);
  EXPECT_EQ(t_.Lookup("Key:a")->key_record().version(), 9);
}

TEST_F(DbWrapperTest, DeleteWithoutRecreateRemovesTheKey) {
  t_.Put("Key:a", KeyValue("a", 1));
  InBatch([&](Controller::DbWrapper* view) {
    // The key is deleted without being loaded first, so nothing was read and the update carries
    // the deletion alone.
    view->DeleteDbValue("Key:a");
    view->Flush([] {});
  });
  EXPECT_EQ(t_.Lookup("Key:a"), nullptr);
}

TEST_F(DbWrapperTest, LookupHandsOutACopy) {
  t_.Put("Key:a", KeyValue("a", 1));
  InBatch([&](Controller::DbWrapper* view) {
    // The cast lets the test edit a value that is meant to be read only, to show that the edit
    // goes nowhere.
    auto copy = std::const_pointer_cast<DbValue>(view->LookupDbValue("Key:a"));
    copy->mutable_key_record()->set_version(7);
    EXPECT_FALSE(view->IsDirty());
    // A plain lookup is not cached, so this one fetches another copy and sees 1, not 7.
    EXPECT_EQ(view->LookupDbValue("Key:a")->key_record().version(), 1);
    view->Flush([] {});
  });
  EXPECT_EQ(t_.Lookup("Key:a")->key_record().version(), 1);
}

TEST_F(DbWrapperTest, ReadOnlyBatchWritesTheQuorumRecordFirst) {
  for (const bool quorum_reads : {true, false}) {
    // Puts the flag back at the end of each round, so other tests see its former value.
    gflags::FlagSaver saver;
    FLAGS_zentor_enable_quorum_reads = quorum_reads;
    // Each round has its own controller; with a shared one, the quorum record from the first round
    // would still be there in the second.
    TaskTestController t;
    t.Put("Key:a", KeyValue("a", 1));
    // Set after Put, so that the record to be read is in place and just the batch's write is held.
    t.store()->set_hold(true);
    bool done = false;
    Controller* controller = t.controller();
    auto lock = controller->global_lock();
    std::shared_ptr<Controller::DbWrapper> view;
    t.runner()->Add([&] {
      lock->ExclusiveAcquire([&] {
        view = std::make_shared<Controller::DbWrapper>(controller, controller->encapsulated_component());
        view->LookupDbValue("Key:a");
        view->LookupDbValue("Key:missing");
        view->Flush([&done] { done = true; });
        lock->ExclusiveRelease();
      });
    });
    t.RunUntilIdle();
    // With quorum reads the answer waits for the write.
    EXPECT_EQ(done, !quorum_reads) << quorum_reads;
    // The hold is cleared first so that later batches pass straight through. The runner must then
    // run once more, because the completion is posted to it.
    t.store()->set_hold(false);
    t.store()->ReleaseAll();
    t.RunUntilIdle();
    EXPECT_TRUE(done);
    auto quorum = t.Lookup(kQuorumKey);
    ASSERT_EQ(quorum != nullptr, quorum_reads);
    if (quorum) {
      EXPECT_EQ(quorum->key_record().key(), "_zentor_inl_quorum_read");
      EXPECT_EQ(quorum->key_record().value(), "dummy_value");
      EXPECT_EQ(quorum->key_record().version(), 0);
    }
  }
}

TEST_F(DbWrapperTest, BatchChangingTheQuorumKeyKeepsItsChange) {
  // Written by the batch: the batch's value stays, no dummy over it.
  InBatch([&](Controller::DbWrapper* view) {
    // This read makes the batch a candidate for the dummy record; without it the test would pass
    // even if Flush ignored the batch's own change. A dummy written over it would show version 0
    // instead of 3.
    view->LookupDbValue("Key:other");
    *view->CreateNewDbValue(kQuorumKey) = *KeyValue("_zentor_inl_quorum_read", 3);
    view->Flush([] {});
  });
  ASSERT_NE(t_.Lookup(kQuorumKey), nullptr);
  EXPECT_EQ(t_.Lookup(kQuorumKey)->key_record().version(), 3);
  // Deleted by the batch: it stays deleted.
  InBatch([&](Controller::DbWrapper* view) {
    view->LookupDbValue("Key:other");
    // The key is now in deleted_keys_ and not among the updates, so this covers the other half of
    // Flush's condition.
    view->DeleteDbValue(kQuorumKey);
    view->Flush([] {});
  });
  EXPECT_EQ(t_.Lookup(kQuorumKey), nullptr);
}

TEST_F(DbWrapperTest, OwnValuesOnlyCompleteAtOnce) {
  bool done_inline = false;
  InBatch([&](Controller::DbWrapper* view) {
    view->CreateNewDbValue("Key:mine");
    // Answered from the batch's own cache, so read_from_db_ stays false and no quorum record is
    // due.
    EXPECT_NE(view->LookupDbValue("Key:mine"), nullptr);
    bool done = false;
    view->Flush([&done] { done = true; });
    done_inline = done;
  });
  EXPECT_TRUE(done_inline);
  EXPECT_EQ(t_.Lookup(kQuorumKey), nullptr);
}

TEST_F(DbWrapperTest, MutationSize) {
  InBatch([&](Controller::DbWrapper* view) {
    view->DeleteDbValue("Key:abc");  // seven bytes
    EXPECT_EQ(view->ApproxMutationSizeBytes(), 7);
    auto value = view->CreateNewDbValue("Key:new");
    // The new value is empty and adds 0 bytes. This call also clears size_stale, which is why the
    // edits below go unnoticed.
    EXPECT_EQ(view->ApproxMutationSizeBytes(), 7);
    value->mutable_key_record()->set_key("new");
    value->mutable_key_record()->set_version(1);
    // The size of a value handed out before is only refreshed when it is
    // handed out again.
    EXPECT_EQ(view->ApproxMutationSizeBytes(), 7);
    // Called for its side effect of marking the size stale; it returns the same object as value.
    view->MutableDbValue("Key:new");
    EXPECT_EQ(view->ApproxMutationSizeBytes(), 7 + static_cast<int64_t>(value->ByteSizeLong()));
    view->Flush([] {});
  });
}

TEST_F(DbWrapperTest, WrittenSessionRecordsAreCollected) {
  // The session's record and a key record: the completion runs once the
  // write is durable.
  t_.AddSession(12);
  // Held from here on, after the session has been added, so that the batch's write is the one that
  // waits.
  t_.store()->set_hold(true);
  bool done = false;
  InBatch([&](Controller::DbWrapper* view) {
    // The key of this update yields session 12, so the completion goes through the keep-alive call
    // before it reaches done.
    view->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(12))->mutable_session_record()->set_client_name("x");
    *view->CreateNewDbValue("Key:k") = *KeyValue("k", 1);
    view->Flush([&done] { done = true; });
  });
  EXPECT_FALSE(done);
  t_.store()->set_hold(false);
  t_.store()->ReleaseAll();
  t_.RunUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_EQ(t_.Lookup(DbUtils::GetDbKeyForSessionRecord(12))->session_record().client_name(), "x");
}

using DbWrapperDeathTest = DbWrapperTest;

TEST_F(DbWrapperDeathTest, MisuseEndsTheProcess) {
  // The death check runs its statement in a child process and matches the text the failed CHECK
  // prints. The first Flush has nothing to write, yet it already sets flushed_.
  EXPECT_DEATH(InBatch([](Controller::DbWrapper* view) {
                 view->Flush([] {});
                 view->Flush([] {});
               }),
               "!flushed_");
  EXPECT_DEATH(InBatch([](Controller::DbWrapper* view) {
                 view->Flush([] {});
                 view->MutableDbValue("Key:a");
               }),
               "!flushed_");
  EXPECT_DEATH(InBatch([](Controller::DbWrapper* view) {
                 view->CreateNewDbValue("Key:a");
                 view->CreateNewDbValue("Key:a");
               }),
               "Trying to create an already existing or previously created value.");
  // Without the global lock.
  Controller::DbWrapper view(t_.controller(), t_.controller()->encapsulated_component());
  // Nobody holds the lock, so the probe succeeds in taking it and the check fails with the message
  // matched here.
  EXPECT_DEATH(view.LookupDbValue("Key:a"), "TryExclusiveAcquire");
}

}  // namespace
}  // namespace tarvex::zentor::server
