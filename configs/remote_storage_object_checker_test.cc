#include "configs/remote_storage_object_checker.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "testing/base/log_capture.h"

namespace tarvex::configs {
namespace {

// A timer on a fake clock: closures wait until Advance passes their time.
class FakeTimer {
 public:
  RemoteStorageObjectChecker::Scheduler scheduler() {
    return [this](std::function<void()> fn, int delay_msecs) {
      pending_.emplace(now_msecs_ + delay_msecs, std::move(fn));
    };
  }
  void Advance(int64_t msecs) {
    now_msecs_ += msecs;
    while (!pending_.empty() && pending_.begin()->first <= now_msecs_) {
      auto fn = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      fn();
    }
  }
  size_t pending() const { return pending_.size(); }

 private:
  int64_t now_msecs_ = 0;
  std::multimap<int64_t, std::function<void()>> pending_;
};

class RemoteStorageObjectCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/remote_storage_checkerXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/remote_storage_config.json";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  bool Disk(const RemoteStorageObjectChecker& c, int64_t id,
            RemoteStorageObjectChecker::DiskInfo* d) {
    return c.GetRemoteStorageDiskInfo(id, d);
  }

  std::string dir_, path_;
  FakeTimer timer_;
};

constexpr char kFile[] = R"({
  "totalCapacity": 1000, "totalUsage": 400, "clusterProvisioned": 800, "clusterUsage": 300,
  "fileSystemsStats": [
    {"diskId": 7, "name": "a", "physicalCapacity": 1, "provisionedCapacity": 2,
     "physicalUsage": 3, "logicalUsage": 4},
    {"diskId": 7, "name": "b", "physicalCapacity": 10, "provisionedCapacity": 20,
     "physicalUsage": 30, "logicalUsage": 40},
    {"diskId": 0, "name": "zero", "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5, "logicalUsage": 5},
    {"diskId": 8, "name": "neg", "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5, "logicalUsage": -1},
    {"diskId": 9, "name": "missing", "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5},
    {"diskId": 10, "name": null, "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5, "logicalUsage": 5},
    {"diskId": 11, "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5, "logicalUsage": 5},
    {"name": "noid", "physicalCapacity": 5, "provisionedCapacity": 5,
     "physicalUsage": 5, "logicalUsage": 5},
    "not an object"
  ]})";

TEST_F(RemoteStorageObjectCheckerTest, LoadsAtStartAndKeepsOnlyCompleteDisks) {
  RemoteStorageObjectChecker::DiskInfo d;
  {
    RemoteStorageObjectChecker empty(path_, timer_.scheduler());
    RemoteStorageObjectChecker::StorageInfo info{1, 1, 1, 1};
    empty.GetRemoteStorageInfo(&info);
    EXPECT_EQ(info.total_capacity, 0);
    EXPECT_EQ(info.cluster_usage, 0);
    EXPECT_FALSE(Disk(empty, 7, &d));
  }
  Write(kFile);
  RemoteStorageObjectChecker c(path_, timer_.scheduler());
  RemoteStorageObjectChecker::StorageInfo info;
  c.GetRemoteStorageInfo(&info);
  EXPECT_EQ(info.total_capacity, 1000);
  EXPECT_EQ(info.total_usage, 400);
  EXPECT_EQ(info.cluster_provisioned, 800);
  EXPECT_EQ(info.cluster_usage, 300);
  ASSERT_TRUE(Disk(c, 7, &d));
  EXPECT_EQ(d.physical_capacity, 10);
  EXPECT_EQ(d.provisioned_capacity, 20);
  EXPECT_EQ(d.physical_usage, 30);
  EXPECT_EQ(d.logical_usage, 40);
  EXPECT_TRUE(Disk(c, 0, &d));
  for (int64_t id : {8, 9, 10, 11, -1}) EXPECT_FALSE(Disk(c, id, &d)) << id;
  EXPECT_FALSE(c.GetRemoteStorageDiskInfo(7, nullptr));
  c.GetRemoteStorageInfo(nullptr);
}

TEST_F(RemoteStorageObjectCheckerTest, ReloadsOnTheTimerAndKeepsTheLastGoodFigures) {
  gflags::FlagSaver saver;
  FLAGS_config_remote_storage_checker_delay_secs = 2;
  Write(kFile);
  RemoteStorageObjectChecker c(path_, timer_.scheduler());
  RemoteStorageObjectChecker::DiskInfo d;
  ASSERT_TRUE(Disk(c, 0, &d));
  EXPECT_EQ(timer_.pending(), 1u);
  Write(R"({"totalCapacity": 5, "fileSystemsStats": [
      {"diskId": 3, "name": "c", "physicalCapacity": 1, "provisionedCapacity": 1,
       "physicalUsage": 1, "logicalUsage": 1}]})");
  timer_.Advance(1999);
  EXPECT_TRUE(Disk(c, 0, &d));
  timer_.Advance(1);
  EXPECT_FALSE(Disk(c, 0, &d));
  EXPECT_TRUE(Disk(c, 3, &d));
  RemoteStorageObjectChecker::StorageInfo info;
  c.GetRemoteStorageInfo(&info);
  EXPECT_EQ(info.total_capacity, 5);
  EXPECT_EQ(info.total_usage, -1);

  struct Row {
    const char* text;  // null: the file is removed
    const char* log;
  } failures[] = {
      {"{\"totalCapacity\": 9, \"fileSystemsStats\": [", "Failed to load remote storage info from file."},
      {nullptr, "Failed to load remote storage info from file."},
      {"{\"totalCapacity\": 9, \"fileSystemsStats\": {}}", "Remote storage info is of incorrect format. Path: "},
      {"{\"totalCapacity\": 9}", "Remote storage info does not contain file system stats. Path: "},
      {"{\"totalCapacity\": 9, \"fileSystemsStats\": null}", "does not contain file system stats"},
      {"[1, 2]", "does not contain file system stats"},
  };
  for (const Row& r : failures) {
    ::tarvex::util::misc::testing::LogCapture log;
    if (r.text) {
      Write(r.text);
    } else {
      std::remove(path_.c_str());
    }
    timer_.Advance(2000);
    EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
    EXPECT_TRUE(Disk(c, 3, &d)) << (r.text ? r.text : "removed");
    c.GetRemoteStorageInfo(&info);
    EXPECT_EQ(info.total_capacity, 5);
    EXPECT_EQ(timer_.pending(), 1u);
  }
  Write(R"({"fileSystemsStats": []})");
  timer_.Advance(2000);
  EXPECT_FALSE(Disk(c, 3, &d));
  c.GetRemoteStorageInfo(&info);
  EXPECT_EQ(info.total_capacity, -1);
}

TEST_F(RemoteStorageObjectCheckerTest, ClosuresOutlivingTheCheckerDoNothing) {
  Write(kFile);
  auto c = std::make_unique<RemoteStorageObjectChecker>(path_, timer_.scheduler());
  c.reset();
  timer_.Advance(int64_t{1000} * 1000 * 1000);
  EXPECT_EQ(timer_.pending(), 0u);
}

}  // namespace
}  // namespace tarvex::configs
