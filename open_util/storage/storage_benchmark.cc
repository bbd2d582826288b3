// Durable appends: the file store against SQLite in WAL mode with
// synchronous=FULL, the same record sizes in the same batches.

#include <benchmark/benchmark.h>
#include <gflags/gflags.h>
#include <sqlite3.h>

#include <cstdlib>
#include <future>
#include <string>

#include "open_util/storage/WAL_filesystem.h"

namespace tarvex::storage {
namespace {

constexpr int kRecordBytes = 256;

std::string TempDir() {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char tmpl[] = "/tmp/storage_benchmark.XXXXXX";
  return mkdtemp(tmpl);
}

void BM_WALFilesystemDurableAppend(benchmark::State& state) {
  const int batch_size = state.range(0);
  const std::string dir = TempDir();
  {
    // The inner scope destroys the store before its directory is removed below.
    WALFilesystem store(dir, WALFilesystem::Params());
    const std::string payload(kRecordBytes, 'r');
    for (auto _ : state) {
      // Building the batch and its records is inside the timed loop, so it counts towards the
      // result.
      auto batch = std::make_shared<WriteAheadLog::OpQueue>();
      for (int i = 0; i < batch_size; ++i) {
        auto op = std::make_shared<WriteAheadLog::RecordStoreOp>();
        op->record = ZeroCopyBuffer::FromString(payload);
        batch->push_back(op);
      }
      std::promise<void> done;
      store.Queue(batch, [&done]() { done.set_value(); });
      // Blocks until the store reports the batch done, so one batch is in flight at a time and
      // `done` outlives its use by reference in the callback.
      done.get_future().wait();
    }
  }
  std::system(("rm -rf " + dir).c_str());
  state.SetItemsProcessed(state.iterations() * batch_size);
}

void BM_SqliteWalFullSyncInsert(benchmark::State& state) {
  const int batch_size = state.range(0);
  const std::string dir = TempDir();
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/bench.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE r (id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO r (v) VALUES (?)", -1, &insert, nullptr);
  const std::string payload(kRecordBytes, 'r');
  for (auto _ : state) {
    // One transaction per batch: the sync cost falls on COMMIT, once for 100 rows with Arg(100),
    // as the file store gets 100 records in one Queue call.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < batch_size; ++i) {
      // SQLITE_STATIC makes SQLite use the buffer without copying it; `payload` outlives the
      // statement.
      sqlite3_bind_blob(insert, 1, payload.data(), payload.size(), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::system(("rm -rf " + dir).c_str());
  state.SetItemsProcessed(state.iterations() * batch_size);
}

// Wall time is measured because the thread mostly waits for the disk, which CPU time would not
// show.
BENCHMARK(BM_WALFilesystemDurableAppend)->Arg(1)->Arg(100)->UseRealTime();
BENCHMARK(BM_SqliteWalFullSyncInsert)->Arg(1)->Arg(100)->UseRealTime();

}  // namespace
}  // namespace tarvex::storage

// Benchmark options first, then the store's own flags.
int main(int argc, char** argv) {
  // Initialize removes the options it knows from argv; gflags would otherwise exit on them as
  // unknown flags.
  benchmark::Initialize(&argc, argv);
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
