/*
 * Applies a change to the map in memory first and to the log second. A change waits for its keys
 * in locker_, alters map_ under lock_, and adds a delta record; when the log reports that record
 * written, the keys are released and done runs. Lookups pass through the same key locks. When
 * deltas have piled up relative to the entries, CheckPointShard and WriteShard take turns writing
 * the map out, one shard per step, with the event driver between steps. The constructor blocks
 * until the log has been replayed or reset.
 */
#pragma once

// In-memory sharded hash map whose every change is made durable through a
// write-ahead log, and which rebuilds itself from that log at construction.
// A changed key stays locked until its record is durable.
//
// A failure of the log (recovery included: a damaged or incomplete log never
// yields a partial map) ends the process with the log's error.

#include <arpa/inet.h>
#include <glog/logging.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/id_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_id.h"
#include "open_util/thread/trigger.h"
#include "util/storage/durable_sharded_hash_map.pb.h"
#include "util/storage/sharded_hash_map.h"

namespace tarvex::storage {

// Two locks cover different spans: locker_ holds single keys across the asynchronous log write,
// while lock_ guards map_ just for the memory access. These methods take the key lock first and do
// not hold lock_ while asking for one. V must be default-constructible and copyable, because
// Lookup hands out a copy.
template <typename K, typename V>
class DurableShardedHashMap {
 public:
  using KeySerializer = std::function<ZeroCopyBuffer::Ptr(const K&)>;
  using KeyDeserializer = std::function<K(ZeroCopyBuffer::PtrConst)>;
  using ValueSerializer = std::function<ZeroCopyBuffer::PtrConst(const V&)>;
  using ValueDeserializer = std::function<V(ZeroCopyBuffer::PtrConst)>;
  using Map = ShardedHashMap<K, V>;
  using Header = DurableShardedHashMapLogRecordHeader;

  DurableShardedHashMap(std::shared_ptr<thread::EventDriver> ed,
                        std::shared_ptr<WriteAheadLog> wal, bool reset, KeySerializer key_ser,
                        KeyDeserializer key_deser, ValueSerializer value_ser,
                        ValueDeserializer value_deser, int64_t target_entries_per_shard)
      : ed_(std::move(ed)),
        wal_(std::move(wal)),
        locker_(std::make_shared<thread::IDSetLocker<K>>(ed_, 10, &ApproxMonotonicTime::NowUsecs)),
        key_ser_(std::move(key_ser)),
        key_deser_(std::move(key_deser)),
        value_ser_(std::move(value_ser)),
        value_deser_(std::move(value_deser)),
        map_(std::make_shared<Map>(target_entries_per_shard)) {
    // The callbacks below refer to these locals, which is valid only because the constructor waits
    // for ready before leaving.
    thread::Trigger ready;
    WriteAheadLog::Error recovery_error = WriteAheadLog::kNoError;
    if (reset) {
      // A reset finalizes a checkpoint that has no records, so the log starts over empty and
      // nothing is replayed.
      wal_->StartCheckpoint(false, nullptr);
      wal_->FinalizeCheckpoint(
          [&ready](WriteAheadLog::Error err) {
            CHECK(err == WriteAheadLog::kNoError);
            ready.Invoke();
          },
          true);
    } else {
      wal_->InitiateRecovery(
          [this](ZeroCopyBuffer::PtrConst record, bool) { RecoveryCallback(record); },
          [&ready, &recovery_error](WriteAheadLog::Error err) {
            recovery_error = err;
            ready.Invoke();
          });
    }
    ready.Wait(1);
    CHECK(recovery_error == WriteAheadLog::kNoError)
        << "Recovery of the durable map's write-ahead log failed: "
        << WriteAheadLog::ErrorToString(recovery_error);
  }

  ~DurableShardedHashMap() {
    // The wrapped callbacks hold a bare this. They are muted and the running ones awaited before
    // any member goes away.
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
  }

  // done(found, value); value is default-constructed when not found.
  void Lookup(K key, std::function<void(bool, V)> done) {
    std::function<void()> granted = [this, key, done = std::move(done)]() {
      bool found = false;
      V value{};
      {
        // The copy is made under a shared hold of lock_, since a change to another key may resize
        // the shards at the same time.
        thread::ScopedSpinLocker l(&lock_, true);
        auto it = map_->Lookup(key, false);
        if (!it->AtEnd()) {
          found = true;
          value = it->value();
        }
      }
      // The key is released before done runs, so done is called with neither lock held.
      locker_->Release(key);
      if (done) done(found, std::move(value));
    };
    muter_.Wrap(&granted);
    locker_->Acquire({key}, {}, std::move(granted), false, thread::IDSetLocker<K>::kEquivalenceClassA);
  }

  // done runs once the change is durable.
  void Update(K key, V value, std::function<void()> done) {
    std::function<void()> granted = [this, key, value = std::move(value),
                                     done = std::move(done)]() mutable {
      // The map changes before the record is added. A checkpoint step that reads this shard after
      // the record went to the log therefore finds the new value.
      ApplyUpdate(key, value);
      LogRecord(MakeUpdateLogRecord(key, value), [this, key, done = std::move(done)]() {
        locker_->Release(key);
        if (done) done();
      });
    };
    muter_.Wrap(&granted);
    locker_->Acquire({}, {key}, std::move(granted), false, thread::IDSetLocker<K>::kEquivalenceClassA);
  }

  // Removes all the keys, absent ones included, as one record.
  void Erase(std::vector<K> key_vec, std::function<void()> done) {
    CHECK(!key_vec.empty());
    std::function<void()> granted = [this, key_vec, done = std::move(done)]() {
      ApplyErase(key_vec);
      // One key uses the plain erase record; several share one record, so recovery sees the whole
      // batch or none of it.
      ZeroCopyBuffer::Ptr record = key_vec.size() == 1 ? MakeEraseLogRecord(key_vec[0])
                                                       : MakeMultiEraseLogRecord(key_vec);
      LogRecord(record, [this, key_vec, done]() {
        locker_->Release(key_vec);
        if (done) done();
      });
    };
    muter_.Wrap(&granted);
    locker_->Acquire({}, key_vec, std::move(granted), false, thread::IDSetLocker<K>::kEquivalenceClassA);
  }

  // The shards under a shared hold of the map lock, released with the last
  // copy of the locker.
  std::pair<std::shared_ptr<thread::ScopedSpinLocker>, std::shared_ptr<Map>>
  AcquireShardedHashMap() {
    // While a copy of the locker lives, ApplyUpdate and ApplyErase wait on lock_, so hold it
    // briefly.
    return {std::make_shared<thread::ScopedSpinLocker>(&lock_, true), map_};
  }

 private:
  // Called with lock_ held exclusively. The value -1 equals no real shard count, so a running
  // checkpoint notices a resize even if the count later returns to its old number, say 8 to 16 and
  // back to 8.
  void NoteResize(int64_t shards_before) {
    if (map_->num_shards() != shards_before) checkpoint_shard_count_ = -1;
  }

  void ApplyUpdate(const K& key, const V& value) {
    thread::ScopedSpinLocker l(&lock_);
    const int64_t before = map_->num_shards();
    // With true the lookup creates a missing entry, so inserting and overwriting are the same
    // step.
    map_->Lookup(key, true)->value() = value;
    NoteResize(before);
  }

  void ApplyErase(const std::vector<K>& keys) {
    thread::ScopedSpinLocker l(&lock_);
    for (const K& key : keys) {
      // Compared for each key, because shards could shrink and grow back within one batch.
      const int64_t before = map_->num_shards();
      map_->Erase(key);
      NoteResize(before);
    }
  }

  // Record layout: four bytes of header length in network order, the header, then the body parts a
  // and b. A 10-byte header with an 8-byte key and an 8-byte value makes 4 + 10 + 16 = 30 bytes.
  // RecoveryCallback reads the same layout, so the two must change together.
  static ZeroCopyBuffer::Ptr Assemble(const Header& header, const ZeroCopyBuffer* a,
                                      const ZeroCopyBuffer* b) {
    auto record = std::make_shared<ZeroCopyBuffer>(0);
    const std::string hdr = header.SerializeAsString();
    const uint32_t be = htonl(static_cast<uint32_t>(hdr.size()));
    record->Append(std::string(reinterpret_cast<const char*>(&be), 4));
    record->Append(hdr);
    if (a) record->Append(*a, 0, -1);
    if (b) record->Append(*b, 0, -1);
    return record;
  }

  ZeroCopyBuffer::Ptr MakeUpdateLogRecord(const K& key, const V& value) const {
    ZeroCopyBuffer::Ptr k = key_ser_(key);
    ZeroCopyBuffer::PtrConst v = value_ser_(value);
    Header header;
    header.set_record_type(Header::kUpdateKey);
    header.set_key_size(k->size());
    header.set_value_size(v->size());
    return Assemble(header, k.get(), v.get());
  }

  ZeroCopyBuffer::Ptr MakeEraseLogRecord(const K& key) const {
    ZeroCopyBuffer::Ptr k = key_ser_(key);
    Header header;
    header.set_record_type(Header::kEraseKey);
    header.set_key_size(k->size());
    return Assemble(header, k.get(), nullptr);
  }

  ZeroCopyBuffer::Ptr MakeMultiEraseLogRecord(const std::vector<K>& keys) const {
    Header header;
    header.set_record_type(Header::kMultiEraseKey);
    ZeroCopyBuffer body(0);
    // Keys are joined without separators and the header lists their lengths in the same order.
    // Three 8-byte keys give lengths 8, 8, 8 and a 24-byte body.
    for (const K& key : keys) {
      ZeroCopyBuffer::Ptr k = key_ser_(key);
      header.add_multi_erase_key_length(k->size());
      body.Append(*k, 0, -1);
    }
    return Assemble(header, &body, nullptr);
  }

  void LogRecord(ZeroCopyBuffer::Ptr record, std::function<void()> done) {
    // Muted with the map: a write that completes once the map is gone (the
    // log may outlive it) touches nothing of it.
    WriteAheadLog::DoneCb logged = [done = std::move(done)](WriteAheadLog::Error err) {
      CHECK(err == WriteAheadLog::kNoError)
          << "Writing a durable map record failed: " << WriteAheadLog::ErrorToString(err);
      done();
    };
    muter_.Wrap(&logged);
    wal_->AddDeltaRecord(record, std::move(logged), true);
    thread::ScopedSpinLocker l(&lock_, true);
    // A checkpoint needs more than 100 deltas and more deltas than half the entries. With 1000
    // entries it starts at 501 deltas, with 150 entries at 101. This keeps the cost of rewriting
    // the map in proportion to the log it replaces.
    if (wal_->GetDeltaCount() > 100 && map_->num_entries() / 2 < wal_->GetDeltaCount() &&
        !wal_->checkpointing()) {
      // The shared hold taken above is still in place, so the step is told not to take the lock
      // again.
      CheckPointShard(0, false);
    }
  }

  // One step of the checkpoint. Shard 0 starts it, a later index writes that shard, and an index
  // equal to the shard count finalizes it. A resize since the last step sends it back to the first
  // shard.
  void CheckPointShard(int64_t shard, bool take_lock) {
    std::shared_ptr<thread::ScopedSpinLocker> hold;
    if (take_lock) hold = std::make_shared<thread::ScopedSpinLocker>(&lock_, true);
    CHECK(lock_.IsAcquired());
    const int64_t current = map_->num_shards();
    if (shard == 0) {
      // Several threads can pass the test in LogRecord together; the log lets one start and the
      // others return here.
      if (!wal_->StartCheckpoint(true, nullptr)) {
        LOG(INFO) << thread::ThreadId::KernelVal() << " Didn't start competing StartCheckpoint(). ";
        return;
      }
      CHECK_EQ(num_active_checkpoints_.fetch_add(1) + 1, 1);
      checkpoint_shard_count_ = current;
      WriteShard(0, 1);
      return;
    }
    if (checkpoint_shard_count_ == current) {
      if (shard < current) {
        WriteShard(shard, shard + 1);
      } else {
        // The count drops before the log is finalized, so a checkpoint that starts right
        // afterwards finds it at zero.
        CHECK_EQ(num_active_checkpoints_.fetch_sub(1) - 1, 0);
        wal_->FinalizeCheckpoint(nullptr, true);
      }
      return;
    }
    // After a resize entries may sit in other shards, so going on could miss some. The checkpoint
    // starts afresh with the new count; it is still the same active one, so the counter stays at
    // 1.
    LOG(INFO) << "Current shard_vec_ size : " << current
              << " didn't match with shard_vec_, we started checkpoint with"
              << " : " << checkpoint_shard_count_;
    CHECK_EQ(num_active_checkpoints_.load(), 1);
    wal_->StartCheckpoint(false, nullptr);
    checkpoint_shard_count_ = current;
    WriteShard(0, 1);
  }

  // Writes every entry of `shard`; the next step is posted once its last
  // record is durable.
  void WriteShard(int64_t shard, int64_t next_shard) {
    std::function<void()> next = [this, next_shard]() { CheckPointShard(next_shard, true); };
    muter_.Wrap(&next);
    // Posting to the event driver lets the current step return and drop its lock before the next
    // begins. It holds its own reference to the driver and the muted next, so a late call does not
    // touch a destroyed map.
    std::function<void()> post = [ed = ed_, next = std::move(next)]() { ed->Add(next); };
    const auto& table = map_->shard_vec_[shard];
    const int64_t shard_size = table.size();
    // An empty shard has no last record to carry the callback, so the next step is posted
    // directly; otherwise the checkpoint would stall.
    if (shard_size == 0) {
      LOG(INFO) << "No data found while checkpointing shard " << shard;
      post();
      return;
    }
    int64_t processed = 0;
    for (const auto& [key, value] : table) {
      ++processed;
      WriteAheadLog::DoneCb cb;
      if (processed == shard_size) {
        cb = [post = std::move(post)](WriteAheadLog::Error err) {
          CHECK(err == WriteAheadLog::kNoError)
              << "Writing checkpoint " << " record failed: " << static_cast<int>(err);
          post();
        };
      }
      // Checkpoint entries have the form of update records, so recovery needs no separate path for
      // them.
      wal_->AddCheckpointRecord(MakeUpdateLogRecord(key, value), std::move(cb), -1);
    }
    CHECK_EQ(processed, shard_size);
  }

  // Undoes Assemble and applies the record to the map without logging it again. Every size is
  // checked before the bytes are used, and a mismatch ends the process.
  void RecoveryCallback(const ZeroCopyBuffer::PtrConst& record) {
    CHECK_GT(record->size(), 4);
    uint32_t be = 0;
    record->CopyToBuffer(&be, 0, 4);
    // A length above 0x7FFFFFFF turns negative here and fails the next check.
    const int32_t hdr_size = static_cast<int32_t>(ntohl(be));
    CHECK_GE(hdr_size, 0);
    CHECK_GE(record->size(), hdr_size + 4);
    Header header;
    std::string hdr_bytes(hdr_size, '\0');
    if (hdr_size > 0) record->CopyToBuffer(hdr_bytes.data(), 4, hdr_size);
    CHECK(header.ParseFromString(hdr_bytes));
    CHECK(header.unknown_fields().empty())
        << "Incompatible WAL record found. " << "Probably created by a newer version of the code.";
    const int64_t body_at = 4 + hdr_size;
    if (header.record_type() == Header::kMultiEraseKey) {
      CHECK_GT(header.multi_erase_key_length_size(), 0);
      // Walks the joined keys by their lengths. With a 6-byte header the body begins at 10, so
      // 8-byte keys start at 10 and 18. The walk must end exactly at the record's end.
      int64_t at = body_at;
      for (int64_t len : header.multi_erase_key_length()) {
        CHECK_LE(at + len, record->size());
        ApplyErase({key_deser_(record->MakeClone(at, len))});
        at += len;
      }
      CHECK_EQ(at, record->size());
      return;
    }
    // An exact match rejects both cut-off records and trailing bytes. An erase record leaves
    // value_size unset, which reads as 0.
    CHECK_EQ(record->size(), body_at + header.key_size() + header.value_size());
    K key = key_deser_(record->MakeClone(body_at, header.key_size()));
    if (header.record_type() == Header::kEraseKey) {
      CHECK_EQ(header.value_size(), 0);
      ApplyErase({key});
    } else if (header.record_type() == Header::kUpdateKey) {
      // The length -1 means the rest of the record, which the size check above has shown to be the
      // value.
      ApplyUpdate(key, value_deser_(record->MakeClone(body_at + header.key_size(), -1)));
    } else {
      LOG(FATAL) << "Control should never reach here. " << header.DebugString();
    }
  }

  // Declared first and so destroyed last, after the members whose callbacks it wraps.
  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<WriteAheadLog> wal_;
  // Built from ed_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::shared_ptr<thread::IDSetLocker<K>> locker_;
  KeySerializer key_ser_;
  KeyDeserializer key_deser_;
  ValueSerializer value_ser_;
  ValueDeserializer value_deser_;
  // Either 0 or 1; the checks around it end the process if two checkpoints ever overlap.
  std::atomic<int32_t> num_active_checkpoints_{0};
  std::shared_ptr<Map> map_;
  thread::SpinLock lock_{"durable_sharded_hash_map"};
  // Shard count the running checkpoint started with, or -1 once a resize has made it stale.
  int64_t checkpoint_shard_count_ = 0;
};

// Eight little-endian bytes per 64-bit integer, for keys and values.
inline ZeroCopyBuffer::Ptr Int64ToBuffer(const int64_t& v) {
  return ZeroCopyBuffer::FromString(std::string(reinterpret_cast<const char*>(&v), 8));
}
inline int64_t Int64FromBuffer(ZeroCopyBuffer::PtrConst buf) {
  int64_t v = 0;
  // Any other length ends the process instead of giving a number made from part of the bytes.
  CHECK_EQ(buf->size(), 8);
  buf->CopyToBuffer(&v, 0, 8);
  return v;
}

}  // namespace tarvex::storage
