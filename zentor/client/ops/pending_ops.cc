// Request slots whose operations are not built yet. Each definition here
// goes when its operation family lands; the file goes when it is empty.
#include <glog/logging.h>

#include "zentor/client/client.h"

namespace tarvex::zentor::client {

namespace {
// Every slot below ends here: the fatal log line names the request, then the process ends, so a
// caller gets neither an error answer nor a callback. The [[noreturn]] mark is what lets the slots
// that return int64_t, such as WatchKey, have no return statement.
[[noreturn]] void NotBuilt(const char* what) {
  LOG(FATAL) << "Coordination client: " << what << " is not built yet";
  // Keeps the [[noreturn]] promise in plain sight of the compiler, whatever it knows of the
  // LOG(FATAL) statement; returning from such a function would be undefined behaviour.
  abort();
}
}  // namespace

// These are ordinary non-inline definitions, so a real body added in another source must replace
// the one here in the same change: two definitions of one member clash at link time.
void ClientInterface::UpdateKey(const std::string&, Buffer, int64_t, ErrorCb, CASMode) {
  NotBuilt("UpdateKey");
}
void ClientInterface::RegisterUpdateKeyValidator(const std::string&, UpdateKeyValidator) {
  NotBuilt("RegisterUpdateKeyValidator");
}
void ClientInterface::AtomicIncrement(const std::string&, int64_t, std::function<void(int64_t)>) {
  NotBuilt("AtomicIncrement");
}
void ClientInterface::TransformKey(const std::string&, TransformKeyOperation::Type, Buffer,
                                   std::function<void(Buffer)>) {
  NotBuilt("TransformKey");
}

void Client::LookupKey(const std::string&, LookupKeyCb) { NotBuilt("LookupKey"); }
void Client::DeleteKey(const std::string&, int64_t, ErrorCb) { NotBuilt("DeleteKey"); }
int64_t Client::WatchKey(const std::string&, int64_t, KeyNotifyCb, bool) { NotBuilt("WatchKey"); }
void Client::CancelWatchKey(int64_t) { NotBuilt("CancelWatchKey"); }
// The message text is the same as that of the ClientInterface slot of this name, so the log line
// alone does not tell which of the two was called.
void Client::AtomicIncrement(const std::string&, int64_t, std::function<void(int64_t)>) {
  NotBuilt("AtomicIncrement");
}
void Client::TransformKey(const std::string&, TransformKeyOperation::Type, Buffer,
                          std::function<void(Buffer)>) {
  NotBuilt("TransformKey");
}
void Client::RegisterLiveness(const std::string&, int64_t, Buffer, std::function<void(bool)>, bool,
                              bool) {
  NotBuilt("RegisterLiveness");
}
int64_t Client::WatchLiveness(const std::string&, LivenessNotifyCb, DoneCb) {
  NotBuilt("WatchLiveness");
}
void Client::CancelWatchLiveness(int64_t) { NotBuilt("CancelWatchLiveness"); }
void Client::FetchLive(const std::string&, int64_t, FetchLiveCb) { NotBuilt("FetchLive"); }
void Client::LookupConstituentHealth(const std::string&, int64_t, HealthCb) {
  NotBuilt("LookupConstituentHealth");
}
void Client::LookupConstituentStats(const std::string&, std::vector<int64_t>, StatsCb) {
  NotBuilt("LookupConstituentStats");
}
// No lock id is ever handed out: the process ends before a value could reach the caller, and
// neither lock callback runs.
int64_t Client::AcquireLock(int64_t, bool, const std::string&, bool, LockAcquiredCb,
                            LockReleaseRequestCb, Buffer, bool, const LockPriorityParam&) {
  NotBuilt("AcquireLock");
}
void Client::ReleaseLock(int64_t) { NotBuilt("ReleaseLock"); }
void Client::FetchLockHolders(const std::string&, FetchLockHoldersCb) {
  NotBuilt("FetchLockHolders");
}
int64_t Client::WatchLock(const std::string&, LockNotifyCb, DoneCb) { NotBuilt("WatchLock"); }
void Client::CancelWatchLock(int64_t) { NotBuilt("CancelWatchLock"); }
void Client::RecordLatestContiguousCompletedOpClock(const OpClock&, DoneCb) {
  NotBuilt("RecordLatestContiguousCompletedOpClock");
}
void Client::RemoveLatestContiguousCompletedOpClock(int64_t) {
  NotBuilt("RemoveLatestContiguousCompletedOpClock");
}
void Client::FetchLatestContiguousCompletedOpClocks(int64_t, FetchOpClocksCb) {
  NotBuilt("FetchLatestContiguousCompletedOpClocks");
}
void Client::FetchCachedCompletedOpClocksOlderThan(int64_t, int64_t, FetchOpClocksCb) {
  NotBuilt("FetchCachedCompletedOpClocksOlderThan");
}
// The name in the message is a plain literal, not taken from the function, so a rename has to
// change both.
void Client::UpdateKeyInl(const std::string&, Buffer, int64_t, ErrorCb, CASMode) {
  NotBuilt("UpdateKeyInl");
}
void Client::WatchKeyInl(const std::string&, int64_t, KeyNotifyCb, bool, int64_t, DoneCb) {
  NotBuilt("WatchKeyInl");
}
void Client::CancelWatchKeyInl(int64_t) { NotBuilt("CancelWatchKeyInl"); }

}  // namespace tarvex::zentor::client
