// The process-wide copy of the remote storage's capacity and usage figures,
// per disk, that the configuration wrapper reads for disks on remote storage
// that compresses by itself. Any thread may read; Replace swaps the whole
// table under the checker's lock, so readers see the old or the new figures,
// never a mix.
#pragma once

#include <cstdint>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "open_util/thread/spin_lock.h"

DECLARE_int64(config_remote_storage_checker_delay_secs);

namespace tarvex::configs {

class RemoteStorageObjectChecker {
 public:
  // Cluster-wide totals.
  struct StorageInfo {
    int64_t total_capacity = 0;
    int64_t total_usage = 0;
    int64_t cluster_provisioned = 0;
    int64_t cluster_usage = 0;
  };
  // One disk, all figures in one unit.
  struct DiskInfo {
    int64_t disk_id = -1;
    int64_t physical_capacity = -1;
    int64_t provisioned_capacity = -1;
    int64_t logical_usage = -1;
    int64_t physical_usage = -1;
  };
  using DiskMap = std::unordered_map<int64_t, DiskInfo>;

  // Made on first use; lives until the process exits.
  static RemoteStorageObjectChecker* Singleton();

  // Null 'info' does nothing.
  void GetRemoteStorageInfo(StorageInfo* info) const;
  // False (and 'info' untouched) for a null 'info' or an unknown disk.
  bool GetRemoteStorageDiskInfo(int64_t disk_id, DiskInfo* info) const;
  // Replaces totals and disks together.
  void Replace(const StorageInfo& info, DiskMap disks);

 private:
  RemoteStorageObjectChecker() = default;

  mutable thread::SpinLock lock_;
  StorageInfo storage_info_;
  DiskMap disk_map_;
};

}  // namespace tarvex::configs
