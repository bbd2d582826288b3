// Test helpers for the coordination database: the after-batch invariant
// check, and TestDb, a Db over a WriteAheadLog over a MemoryRecordStore on
// a FakeRunner, recovered and ready.
//
// Threads: TestDb belongs to the test's thread, which drives the fake
// runner; the Db's closures run only inside runner().RunReady/Advance.
#ifndef ZENTOR_SERVER_DB_TESTING_DB_TEST_UTIL_H_
#define ZENTOR_SERVER_DB_TESTING_DB_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/storage/write_ahead_log.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/testing/memory_record_store.h"

namespace tarvex::zentor::server::testing {

// Empty when every record of `db` holds the invariants that recovery
// checks (every value, the cross-record references, the notification
// reference counts), else the failure text. Call it after every batch:
// EXPECT_EQ(CheckDbInvariants(db), "").
std::string CheckDbInvariants(const Db& db);

class TestDb {
 public:
  // Recovers from `store` (a fresh empty one by default).
  explicit TestDb(MemoryRecordStore::Ptr store = nullptr);
  ~TestDb();

  // Applies one batch and runs the runner until it is durable (or, while
  // the store holds, until nothing is left to run); true when `done` ran.
  bool Update(const Db::Updates& updates, const Db::Deletes& deletes = {});
  // A crash and a restart: the Db and its log go, and a new pair recovers
  // from what the store made durable.
  void Restart();

  misc::testing::FakeRunner& runner() { return *runner_; }
  Db& db() { return *db_; }
  MemoryRecordStore& store() { return *store_; }
  storage::WriteAheadLog& wal() { return *wal_; }
  // The session records the last recovery handed over.
  const std::vector<SessionRecord>& recovered_sessions() const { return recovered_sessions_; }

 private:
  void Open();

  std::shared_ptr<misc::testing::FakeRunner> runner_;
  MemoryRecordStore::Ptr store_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::unique_ptr<Db> db_;
  std::vector<SessionRecord> recovered_sessions_;
  bool recovered_ = false;
};

}  // namespace tarvex::zentor::server::testing

#endif  // ZENTOR_SERVER_DB_TESTING_DB_TEST_UTIL_H_
