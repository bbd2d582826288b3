// The process-wide copy of the remote storage's capacity and usage figures,
// per disk, that the configuration wrapper reads for disks on remote storage
// that compresses by itself. The figures come from the remote storage
// capacity file, reloaded on a timer on the checker's own one-thread event
// driver. Any thread may read; a reload swaps totals and disks together
// under the checker's lock, so readers see the old or the new figures,
// never a mix. A failed reload keeps what was there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int64(config_remote_storage_checker_delay_secs);

namespace tarvex::thread {
class EventDriver;
}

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
  // Runs 'fn' after 'delay_msecs' on the checker's thread.
  using Scheduler = std::function<void(std::function<void()> fn, int delay_msecs)>;

  // Made on first use, with the first load done before it returns (on the
  // calling thread); lives until the process exits. Reads the file that
  // NodeConfigProto's remote_storage_config_filepath names by default.
  static RemoteStorageObjectChecker* Singleton();

  // A checker of its own file whose timer goes through 'scheduler' (tests
  // pass one on a fake clock). Loads once before returning. Closures still
  // scheduled when it is destroyed do nothing.
  RemoteStorageObjectChecker(std::string path, Scheduler scheduler);
  ~RemoteStorageObjectChecker();

  // Null 'info' does nothing.
  void GetRemoteStorageInfo(StorageInfo* info) const;
  // False (and 'info' untouched) for a null 'info' or an unknown disk.
  bool GetRemoteStorageDiskInfo(int64_t disk_id, DiskInfo* info) const;
  // Replaces totals and disks together.
  void Replace(const StorageInfo& info, DiskMap disks);

  // One reload of the file; runs on the timer.
  void UpdateDiskMap();
  // One timer cycle: a reload, then the next cycle after
  // config_remote_storage_checker_delay_secs.
  void AlarmHandler();

 private:
  RemoteStorageObjectChecker();

  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  Scheduler scheduler_;
  const std::string path_;
  mutable thread::SpinLock lock_;
  StorageInfo storage_info_;
  DiskMap disk_map_;
};

}  // namespace tarvex::configs
