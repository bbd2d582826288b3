/*
 * Runs a Db over a log and an in-memory store entirely through RunReady calls on one fake runner,
 * so that opening, updating and restarting finish within the call that the test makes, unless the
 * store holds an update back.
 */
#include "zentor/server/db/testing/db_test_util.h"

#include <glog/logging.h>

#include <utility>

namespace tarvex::zentor::server::testing {

std::string CheckDbInvariants(const Db& db) { return db.CheckAllRecords(); }

TestDb::TestDb(MemoryRecordStore::Ptr store)
    : runner_(std::make_shared<misc::testing::FakeRunner>()),
      store_(store ? std::move(store) : std::make_shared<MemoryRecordStore>()) {
  Open();
}

TestDb::~TestDb() {
  db_.reset();
  wal_.reset();
}

void TestDb::Open() {
  wal_ = std::make_shared<storage::WriteAheadLog>(store_, storage::WriteAheadLog::Params());
  // Cleared before the Db is built, so that a flag left from an earlier recovery cannot satisfy
  // the CHECK below.
  recovered_ = false;
  db_ = std::make_unique<Db>(nullptr, runner_, wal_, [this](std::vector<SessionRecord> sessions) {
    recovered_sessions_ = std::move(sessions);
    recovered_ = true;
  });
  runner_->RunReady();
  CHECK(recovered_) << "recovery did not finish";
}

bool TestDb::Update(const Db::Updates& updates, const Db::Deletes& deletes) {
  bool done = false;
  db_->Update(updates, deletes, [&done] { done = true; });
  runner_->RunReady();
  return done;
}

// References taken earlier from db(), wal() or store() do not lead to the new objects.
void TestDb::Restart() {
  db_.reset();
  wal_.reset();
  // Closures of the old Db still queued do nothing once it is gone.
  runner_->RunReady();
  store_ = store_->DurableCopy();
  Open();
}

}  // namespace tarvex::zentor::server::testing
