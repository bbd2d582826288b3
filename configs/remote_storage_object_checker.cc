#include "configs/remote_storage_object_checker.h"

#include <gflags/gflags.h>

DEFINE_int64(config_remote_storage_checker_delay_secs, 300,
             "Remote storage will be updated in the memory every 30 seconds.");

namespace tarvex::configs {

RemoteStorageObjectChecker* RemoteStorageObjectChecker::Singleton() {
  static RemoteStorageObjectChecker* const checker = new RemoteStorageObjectChecker();
  return checker;
}

void RemoteStorageObjectChecker::GetRemoteStorageInfo(StorageInfo* info) const {
  if (!info) return;
  thread::ScopedSpinLocker locker(&lock_);
  *info = storage_info_;
}

bool RemoteStorageObjectChecker::GetRemoteStorageDiskInfo(int64_t disk_id, DiskInfo* info) const {
  if (!info) return false;
  thread::ScopedSpinLocker locker(&lock_);
  auto it = disk_map_.find(disk_id);
  if (it == disk_map_.end()) return false;
  *info = it->second;
  return true;
}

void RemoteStorageObjectChecker::Replace(const StorageInfo& info, DiskMap disks) {
  {
    thread::ScopedSpinLocker locker(&lock_);
    storage_info_ = info;
    disk_map_.swap(disks);
  }
  // The old table is freed here, outside the lock.
}

}  // namespace tarvex::configs
