#include "configs/remote_storage_object_checker.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/value.h>

#include <algorithm>
#include <climits>

#include "configs/node_config.pb.h"
#include "open_util/thread/event_driver.h"
#include "util/base/json_util.h"

DEFINE_int64(config_remote_storage_checker_delay_secs, 300,
             "Remote storage will be updated in the memory every 30 seconds.");

namespace tarvex::configs {

namespace {

// A member as a signed 64-bit integer; missing (or not a number) is -1.
int64_t Int64Member(const Json::Value& object, const char* key) {
  if (!object.isObject() || !object.isMember(key)) return -1;
  const Json::Value& v = object[key];
  return v.isInt64() ? v.asInt64() : -1;
}

}  // namespace

RemoteStorageObjectChecker* RemoteStorageObjectChecker::Singleton() {
  static RemoteStorageObjectChecker* const checker = new RemoteStorageObjectChecker();
  return checker;
}

RemoteStorageObjectChecker::RemoteStorageObjectChecker()
    : ed_(std::make_shared<thread::EventDriver>(1, "remote_storage_object_checker_event_driver.")),
      path_(NodeConfigProto().remote_storage_config_filepath()) {
  scheduler_ = [ed = ed_](std::function<void()> fn, int delay_msecs) {
    ed->Add(std::move(fn), delay_msecs);
  };
  AlarmHandler();
}

RemoteStorageObjectChecker::RemoteStorageObjectChecker(std::string path, Scheduler scheduler)
    : scheduler_(std::move(scheduler)), path_(std::move(path)) {
  AlarmHandler();
}

RemoteStorageObjectChecker::~RemoteStorageObjectChecker() { muter_.MuteCallbacks(); }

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

void RemoteStorageObjectChecker::UpdateDiskMap() {
  if (path_.empty()) {
    LOG(ERROR) << "Remote storage filepath not set in NodeConfigProto. Path: " << path_;
    return;
  }
  Json::Value root;
  if (!JsonUtil::ReadFile(path_, &root)) {
    LOG(ERROR) << "Failed to load remote storage info from file.";
    return;
  }
  StorageInfo totals;
  totals.total_capacity = Int64Member(root, "totalCapacity");
  totals.total_usage = Int64Member(root, "totalUsage");
  totals.cluster_provisioned = Int64Member(root, "clusterProvisioned");
  totals.cluster_usage = Int64Member(root, "clusterUsage");
  const Json::Value stats = root.isObject() ? root.get("fileSystemsStats", Json::Value())
                                            : Json::Value();
  if (stats.isNull()) {
    LOG(ERROR) << "Remote storage info does not contain file system stats. Path: " << path_;
    return;
  }
  if (!stats.isArray()) {
    LOG(ERROR) << "Remote storage info is of incorrect format. Path: " << path_;
    return;
  }
  DiskMap disks;
  for (const Json::Value& fs : stats) {
    if (!fs.isObject()) continue;
    DiskInfo d;
    d.disk_id = Int64Member(fs, "diskId");
    if (d.disk_id < 0) continue;
    if (!fs.isMember("name") || fs["name"].isNull()) continue;
    d.physical_capacity = Int64Member(fs, "physicalCapacity");
    d.provisioned_capacity = Int64Member(fs, "provisionedCapacity");
    d.physical_usage = Int64Member(fs, "physicalUsage");
    d.logical_usage = Int64Member(fs, "logicalUsage");
    if (d.physical_capacity < 0 || d.provisioned_capacity < 0 || d.physical_usage < 0 ||
        d.logical_usage < 0) {
      continue;
    }
    disks[d.disk_id] = d;
  }
  Replace(totals, std::move(disks));
}

void RemoteStorageObjectChecker::AlarmHandler() {
  std::function<void()> next = [this] { AlarmHandler(); };
  muter_.Wrap(&next);
  UpdateDiskMap();
  if (!scheduler_) return;
  const int64_t secs = FLAGS_config_remote_storage_checker_delay_secs;
  // The delay travels as 32-bit milliseconds.
  const int64_t msecs = std::clamp<int64_t>(secs, 0, INT32_MAX / 1000) * 1000;
  scheduler_(std::move(next), static_cast<int>(msecs));
}

}  // namespace tarvex::configs
