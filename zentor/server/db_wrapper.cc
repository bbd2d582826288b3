/*
 * Collects one batch's record changes in memory and hands them to the database as a single update.
 * A lookup asks the batch's own values first, then its deletions, then the database, so earlier
 * changes hide what is stored. A key is in mutable_db_cache_ or in deleted_keys_ but not in both,
 * which Flush checks before it writes. Callers edit values in place through shared pointers, and
 * Flush finds the changed ones by comparing encodings. After Flush has started, further changes
 * are fatal.
 */
#include "zentor/server/db_wrapper.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <set>
#include <utility>

#include "zentor/base/async_locker.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"

DEFINE_bool(zentor_enable_quorum_reads, true,
            "Whether to enable quorum reads for read operations. This will avoid any rare consistency issues when "
            "a node loses mastership.");

namespace tarvex::zentor::server {

namespace {

std::string Encode(const DbValue& value) {
  // Partial: a value a task is still filling may lack a required field.
  std::string bytes;
  value.SerializePartialToString(&bytes);
  return bytes;
}

}  // namespace

Controller::DbWrapper::DbWrapper(Controller* owner, std::shared_ptr<thread::ClosureRunner> runner)
    : owner_(owner), runner_(std::move(runner)) {
  CHECK(owner_);
}

Controller::DbWrapper::~DbWrapper() {
  muter_.MuteCallbacks();
  // Flush takes out the dirty entries and the deletions, so a flushed view is silent here unless a
  // value it kept was edited afterwards.
  if (IsDirty()) {
    LOG(INFO) << "Destroying the db wrapper without flushing. This can happen "
              << "only from tests while destroying the server.";
  }
}

std::string Controller::DbWrapper::GetKeyForQuorumReader() { return "_zentor_inl_quorum_read"; }

// The probe takes the lock without waiting: success means the caller did
// not hold it. The hold so taken is given back at once.
void Controller::DbWrapper::AssertExclusiveLockHeld() const {
  AsyncLocker* lock = owner_->global_lock_.get();
  CHECK(lock);
  const bool acquired = lock->TryAcquire({}, {lock->id()});
  if (acquired) lock->Release(lock->id());
  CHECK(!acquired) << "!owner_->global_lock_->TryExclusiveAcquire() ";
}

void Controller::DbWrapper::AssertSharedLockHeld() const {
  AsyncLocker* lock = owner_->global_lock_.get();
  CHECK(lock);
  const bool acquired = lock->TryAcquire({lock->id()}, {});
  if (acquired) lock->Release(lock->id());
  CHECK(!acquired) << "!owner_->global_lock_->TrySharedAcquire() ";
}

// Comparing encodings catches edits made through a pointer handed out earlier, and lets a version
// set from 1 to 2 and back to 1 count as no change. The price is that each call encodes the whole
// value.
bool Controller::DbWrapper::EntryDirty(const DbCacheEntry& entry) {
  return Encode(*entry.value) != entry.serialized_at_entry;
}

std::shared_ptr<DbValue> Controller::DbWrapper::LookupDbValueInternal(const std::string& key, bool keep_in_cache) {
  AssertExclusiveLockHeld();
  auto it = mutable_db_cache_.find(key);
  if (it != mutable_db_cache_.end()) {
    CHECK(!deleted_keys_.count(key));
    return it->second->value;
  }
  // Must come before the database is asked, which still has the key until the flush.
  if (deleted_keys_.count(key)) return nullptr;
  CHECK(owner_->db_);
  std::shared_ptr<DbValue> copy = owner_->db_->Lookup(key);
  // Set before the null test, because "no such key" is also an answer taken from the database and
  // needs the quorum write just as a found value does.
  read_from_db_ = true;
  if (!copy) return nullptr;
  if (keep_in_cache) {
    auto entry = std::make_shared<DbCacheEntry>();
    entry->value = copy;
    // The baseline is taken before the caller gets the pointer. Entry and caller share the same
    // object, so later edits show up against it.
    entry->serialized_at_entry = Encode(*copy);
    mutable_db_cache_.emplace(key, std::move(entry));
  }
  return copy;
}

std::shared_ptr<const DbValue> Controller::DbWrapper::LookupDbValue(const std::string& key) {
  AssertExclusiveLockHeld();
  return LookupDbValueInternal(key, false);
}

std::shared_ptr<DbValue> Controller::DbWrapper::MutableDbValueInternal(const std::string& key, bool create_new) {
  CHECK(!flushed_);
  AssertExclusiveLockHeld();
  if (!create_new) return LookupDbValueInternal(key, true);
  CHECK(mutable_db_cache_.find(key) == mutable_db_cache_.end())
      << "Trying to create an already existing or previously created value.";
  // A key deleted earlier in the batch counts as absent, although the database still has it;
  // looking it up there would wrongly fail the check below.
  if (deleted_keys_.count(key)) {
    deleted_keys_.erase(key);
  } else {
    CHECK(owner_->db_);
    // Asks the database directly and leaves read_from_db_ alone, so a batch that just creates
    // values adds no quorum record.
    CHECK(!owner_->db_->Lookup(key));
  }
  auto entry = std::make_shared<DbCacheEntry>();
  entry->value = std::make_shared<DbValue>();
  std::shared_ptr<DbValue> value = entry->value;
  mutable_db_cache_.emplace(key, std::move(entry));
  return value;
}

std::shared_ptr<DbValue> Controller::DbWrapper::MutableDbValue(const std::string& key) {
  std::shared_ptr<DbValue> value = MutableDbValueInternal(key, false);
  auto it = mutable_db_cache_.find(key);
  // The caller may now edit the value, so its cached size no longer counts. There is no entry when
  // the key has no value.
  if (it != mutable_db_cache_.end()) it->second->size_stale = true;
  return value;
}

std::shared_ptr<DbValue> Controller::DbWrapper::CreateNewDbValue(const std::string& key) {
  return MutableDbValueInternal(key, true);
}

void Controller::DbWrapper::DeleteDbValue(const std::string& key) {
  CHECK(!flushed_);
  AssertSharedLockHeld();
  auto it = mutable_db_cache_.find(key);
  if (it != mutable_db_cache_.end()) {
    VLOG(1) << "Deleting the db value with key " << key << " after it has "
            << "been updated. This must happen only during session expiry or "
            << "lock garbage collection.";
    // Keeps the key out of the cache while it is in deleted_keys_. A pointer handed out earlier
    // stays valid, but edits through it no longer reach the flush.
    mutable_db_cache_.erase(it);
  }
  deleted_keys_.insert(key);
}

bool Controller::DbWrapper::IsDirty() const {
  if (!deleted_keys_.empty()) return true;
  for (const auto& [key, entry] : mutable_db_cache_) {
    if (EntryDirty(*entry)) return true;
  }
  return false;
}

bool Controller::DbWrapper::IsDirty(const std::string& key) const {
  if (deleted_keys_.count(key)) return true;
  auto it = mutable_db_cache_.find(key);
  return it != mutable_db_cache_.end() && EntryDirty(*it->second);
}

// Values fetched for change but left as they were are counted, and the keys of held values are
// not, so the total is an estimate of what Flush writes.
int64_t Controller::DbWrapper::ApproxMutationSizeBytes() {
  AssertExclusiveLockHeld();
  int64_t total = 0;
  for (const std::string& key : deleted_keys_) total += static_cast<int64_t>(key.size());
  for (auto& [key, entry] : mutable_db_cache_) {
    if (entry->size_stale) {
      entry->approx_size_bytes = static_cast<int64_t>(entry->value->ByteSizeLong());
      entry->size_stale = false;
    }
    total += entry->approx_size_bytes;
  }
  return total;
}

void Controller::DbWrapper::Flush(std::function<void()> done) {
  CHECK(!flushed_);
  flushed_ = true;
  for (const std::string& key : deleted_keys_) {
    CHECK(mutable_db_cache_.find(key) == mutable_db_cache_.end())
        << "Key " << key << " is present in both the caches.";
  }

  Db::Updates updates;
  for (auto it = mutable_db_cache_.begin(); it != mutable_db_cache_.end();) {
    if (!EntryDirty(*it->second)) {
      ++it;
      continue;
    }
    CHECK(updates.find(it->first) == updates.end());
    // Moving the value out leaves the entry with a null pointer, so it has to be erased before
    // anything calls EntryDirty on it again.
    updates.emplace(it->first, std::move(it->second->value));
    it = mutable_db_cache_.erase(it);
  }

  // A batch that changes the quorum key itself goes through the log anyway:
  // no dummy then (neither over the batch's value nor over its deletion).
  const std::string dummy_db_key = DbUtils::GetDbKeyForKeyRecord(GetKeyForQuorumReader());
  if (read_from_db_ && FLAGS_zentor_enable_quorum_reads && !updates.count(dummy_db_key) &&
      !deleted_keys_.count(dummy_db_key)) {
    auto dummy = std::make_shared<DbValue>();
    KeyRecord* record = dummy->mutable_key_record();
    record->set_key(GetKeyForQuorumReader());
    record->set_value("dummy_value");
    record->set_version(0);
    updates.emplace(dummy_db_key, std::move(dummy));
  }

  if (updates.empty() && deleted_keys_.empty()) {
    if (done) done();
    return;
  }
  // Checked after the early return, so a flush with nothing to write does not need the lock.
  AssertSharedLockHeld();

  // A set, so a session whose id is found in several updated keys is answered once. Deleted keys
  // are not looked at.
  std::set<int64_t> session_ids;
  for (const auto& [key, value] : updates) {
    int64_t session_id = -1;
    if (DbUtils::ExtractSessionIdFromDbKey(key, &session_id)) session_ids.insert(session_id);
  }

  // The completion captures the controller and not this view, which may be gone by the time the
  // update is durable.
  Controller* const owner = owner_;
  std::function<void()> completion = [owner, session_ids = std::move(session_ids), done = std::move(done)] {
    for (const int64_t session_id : session_ids) owner->RespondToKeepAliveIfNotificationsPresent(session_id);
    if (done) done();
  };
  // Wrapped by the muter before the runner, so whether the controller is muted is decided when the
  // completion runs, not when it is posted.
  owner_->muter_.Wrap(&completion);
  thread::WrapOptions options;
  options.mute_with_runner = true;
  runner_->Wrap(&completion, options);

  CHECK(owner_->db_);
  owner_->db_->Update(updates, deleted_keys_, std::move(completion));
  // Leaves the flushed view clean, so that its destructor does not report dropped changes.
  deleted_keys_.clear();
}

}  // namespace tarvex::zentor::server
