// The transactional view of the coordination database through which one
// batch of request tasks (or the master-state initialisation) reads and
// changes records. Within a batch a task sees the changes of the tasks
// before it; nothing reaches the database before Flush, which writes every
// change and deletion as one database update and calls back once the update
// is durable.
//
// Quorum reads: a batch that read anything from the database also rewrites
// a dummy key record (--zentor_enable_quorum_reads), so a read-only batch
// goes through the replicated log before its answers leave; a server that
// lost mastership cannot answer from stale state.
//
// Threads: one thread at a time, the holder of the controller's global lock
// (every call but construction, destruction and GetKeyForQuorumReader; a
// caller without the lock is a fatal programming error). The flush
// completion runs later on `runner_`, possibly while the next batch holds
// the lock.
//
// Callbacks: the completion is wrapped by the controller's muter and by
// `runner_`'s (never run inline, except when there is nothing to write);
// after either is muted it is dropped. Destroying an unflushed view drops
// its changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <gflags/gflags_declare.h>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"

DECLARE_bool(zentor_enable_quorum_reads);

namespace tarvex::zentor::server {

class Controller::DbWrapper {
 public:
  using Ptr = std::shared_ptr<DbWrapper>;

  // One value handed out for change or creation during the batch.
  struct DbCacheEntry {
    std::shared_ptr<DbValue> value;
    // The value's encoding when it entered the cache (empty for a new value);
    // the entry is dirty when the current encoding differs.
    std::string serialized_at_entry;
    int64_t approx_size_bytes = 0;
    bool size_stale = true;
  };

  DbWrapper(Controller* owner, std::shared_ptr<thread::ClosureRunner> runner);
  ~DbWrapper();

  DbWrapper(const DbWrapper&) = delete;
  DbWrapper& operator=(const DbWrapper&) = delete;

  // The value as the batch sees it, or null: the batch's own value when it
  // holds one for change, else a copy of the stored one (the key is not
  // cached). Read only.
  std::shared_ptr<const DbValue> LookupDbValue(const std::string& key);
  // The batch's own copy of the value, to change in place, or null when the
  // key has no value. Written by Flush when it differs from the stored one.
  std::shared_ptr<DbValue> MutableDbValue(const std::string& key);
  // A new empty value for a key without one in the batch's view (fatal
  // otherwise). Written by Flush unless left empty.
  std::shared_ptr<DbValue> CreateNewDbValue(const std::string& key);
  // Deletes the key at the flush, dropping the batch's changes to it.
  void DeleteDbValue(const std::string& key);

  // Whether a flush would write or delete anything (not counting the
  // quorum-read record); for one key.
  bool IsDirty() const;
  bool IsDirty(const std::string& key) const;

  // Deleted keys' lengths plus the encoded sizes of the values held for
  // change (recomputed only for values handed out since the last call).
  int64_t ApproxMutationSizeBytes();

  // Writes the batch's changes; `done` runs once they are durable, on
  // `runner_` (inline when there is nothing to write). After it the view
  // takes no change. Once only.
  void Flush(std::function<void()> done);

  // The key name of the quorum-read record (its database key is "Key:"
  // followed by it).
  static std::string GetKeyForQuorumReader();

  bool flushed() const { return flushed_; }
  bool read_from_db() const { return read_from_db_; }

 private:
  std::shared_ptr<DbValue> LookupDbValueInternal(const std::string& key, bool keep_in_cache);
  std::shared_ptr<DbValue> MutableDbValueInternal(const std::string& key, bool create_new);
  // Fatal when the caller does not hold the global lock in that mode.
  void AssertExclusiveLockHeld() const;
  void AssertSharedLockHeld() const;
  static bool EntryDirty(const DbCacheEntry& entry);

  Controller* const owner_;
  const std::shared_ptr<thread::ClosureRunner> runner_;
  std::unordered_map<std::string, std::shared_ptr<DbCacheEntry>> mutable_db_cache_;
  std::unordered_set<std::string> deleted_keys_;
  bool flushed_ = false;
  bool read_from_db_ = false;
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::zentor::server
