// MemoryRecordStore: a record store for WriteAheadLog that keeps its
// records in memory, for tests of the database and of the request tasks.
//
// Recovery yields the records of the last finalized checkpoint, then every
// delta written since that checkpoint started. A batch is performed and
// answered when it is queued, or, while the store holds (set_hold), only
// when the test releases it: until then its writes are not durable and a
// copy of the store (DurableCopy, a restart) does not have them.
//
// Threads: any thread may call every member; `done` callbacks run on the
// thread that queues or releases the batch, outside the store's lock. A
// store destroyed with held batches drops them without their callbacks.
#ifndef ZENTOR_SERVER_DB_TESTING_MEMORY_RECORD_STORE_H_
#define ZENTOR_SERVER_DB_TESTING_MEMORY_RECORD_STORE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "open_util/storage/write_ahead_log.h"

namespace tarvex::zentor::server::testing {

class MemoryRecordStore : public storage::WriteAheadLog::RecordStore {
 public:
  using Ptr = std::shared_ptr<MemoryRecordStore>;
  using OpQueue = storage::WriteAheadLog::OpQueue;

  void Queue(std::shared_ptr<const OpQueue> batch, std::function<void()> done) override;

  // While set, batches wait for Release; clearing it does not release them.
  void set_hold(bool hold);
  // Performs and answers the oldest held batch; false when none is held.
  bool Release();
  void ReleaseAll();
  size_t num_held() const;

  // A new store holding only what this one made durable: a restart after
  // a crash, held batches lost.
  Ptr DurableCopy() const;
  // Loses the index-th delta record that recovery would yield, as a log
  // that lost a synced record: the chain of timestamps breaks there.
  void DropDeltaRecord(size_t index);

  // Counts of what recovery would yield.
  size_t num_checkpoint_records() const;
  size_t num_delta_records() const;
  int64_t num_finalized_checkpoints() const;

 private:
  struct Held {
    std::shared_ptr<const OpQueue> batch;
    std::function<void()> done;
  };

  void PerformLocked(const OpQueue& batch);

  mutable std::mutex mu_;
  bool hold_ = false;
  std::deque<Held> held_;
  // The last finalized checkpoint and the deltas since its start.
  std::vector<std::string> checkpoint_;
  std::vector<std::string> deltas_;
  // The checkpoint being written, and the deltas since its start.
  bool checkpointing_ = false;
  std::vector<std::string> next_checkpoint_;
  std::vector<std::string> next_deltas_;
  int64_t finalized_checkpoints_ = 0;
  // What a running recovery has yet to yield: (is_checkpoint, record).
  std::deque<std::pair<bool, std::string>> to_read_;
};

}  // namespace tarvex::zentor::server::testing

#endif  // ZENTOR_SERVER_DB_TESTING_MEMORY_RECORD_STORE_H_
