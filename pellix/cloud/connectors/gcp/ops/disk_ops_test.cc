#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/delete_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class DiskOpsTest : public GcpOpTest {
 protected:
  void TearDown() override {
    FLAGS_wait_until_disk_deletion = true;
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600;
  }
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  void Script(const std::string& method, const std::string& path,
              std::vector<std::pair<int, std::string>> answers, bool repeat_last = false) {
    Json::Value list(Json::arrayValue);
    for (const auto& [status, body] : answers) list.append(CloudRestFake::Answer(status, body));
    if (repeat_last) list[list.size() - 1]["repeat"] = true;
    ASSERT_TRUE(fake_->Script(method, path, list));
  }
  size_t Count(const std::string& method) {
    size_t n = 0;
    for (const auto& r : fake_->Requests()) n += r["method"].asString() == method;
    return n;
  }
  std::vector<std::string> reports_;
  const std::string kZonal = "/compute/v1/projects/proj-1/zones/z1/disks/d1";
  const std::string kRegional = "/compute/v1/projects/proj-1/regions/r1/disks/d1";
  const std::string kSnapshot = "/compute/v1/projects/proj-1/global/snapshots/s1";
};

TEST_F(DiskOpsTest, FetchDiskInfo) {
  // The regional form wins over a zone; a 503 is asked again after 5 s.
  Script("GET", kRegional, {{503, ""}, {200, R"({"name":"d1","sizeGb":"200","status":"READY"})"}});
  GcpConnectorInterface::FetchDiskInfoParams p;
  Base(&p);
  p.zone = "z1";
  p.region = "r1";
  p.disk_name = "d1";
  p.result = std::make_shared<GcpConnectorInterface::FetchDiskInfoResult>();
  auto result = p.result;
  auto op = std::make_shared<FetchDiskInfoOp>(p);
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_TRUE(result->disk_info);
  EXPECT_EQ(result->disk_info->size_gb(), 200);
  EXPECT_EQ(runner_->now_usecs() - start, 5000000);
  EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "Fetching info of disk d1"), 2);

  // A missing disk costs one request and leaves the holder as it was.
  ASSERT_TRUE(fake_->Reset());
  Script("GET", kZonal, {{404, R"({"error":{"code":404}})"}});
  p.region = "";
  auto kept = result->disk_info;
  auto missing = std::make_shared<FetchDiskInfoOp>(p);
  ASSERT_TRUE(RunToEnd(missing));
  EXPECT_EQ(missing->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(missing->error_detail(), "Fetching disk info of d1 failed with error kNonExistent");
  EXPECT_EQ(result->disk_info, kept);
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(DiskOpsTest, NamesThatCannotStandInAPathAreRefused) {
  for (const char* name : {"", "a/b", "a?b", "a#b", "%2e%2e", ".."}) {
    GcpConnectorInterface::DeleteDiskParams p;
    Base(&p);
    p.zone = "z1";
    p.disk_name = name;
    auto op = std::make_shared<DeleteDiskOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest) << name;
  }
  GcpConnectorInterface::FetchDiskInfoParams f;
  Base(&f);
  f.disk_name = "d1";  // and no zone
  f.result = std::make_shared<GcpConnectorInterface::FetchDiskInfoResult>();
  auto op = std::make_shared<FetchDiskInfoOp>(f);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

TEST_F(DiskOpsTest, DeleteDisk) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> deletes;
    std::vector<std::pair<int, std::string>> reads;
    bool wait;
    ErrorProto::Type error;
    std::string detail;
    size_t delete_sends, read_sends;
  } rows[] = {
      {"gone already", {{404, ""}}, {{404, ""}}, true, ErrorProto::kNoError, "", 1, 1},
      {"waits until gone", {{200, "{}"}}, {{200, "{}"}, {200, "{}"}, {404, ""}}, true,
       ErrorProto::kNoError, "", 1, 3},
      {"no wait", {{200, "{}"}}, {}, false, ErrorProto::kNoError, "", 1, 0},
      {"403 retried whatever the body", {{403, "{}"}}, {}, true, ErrorProto::kPermissionDenied,
       "Deleting disk d1 failed with error kPermissionDenied", 8, 0},
      {"409 not retried", {{409, "{}"}}, {}, true, ErrorProto::kAlreadyExists,
       "Deleting disk d1 failed with error kAlreadyExists", 1, 0},
      {"read fails", {{200, "{}"}}, {{400, "{}"}}, true, ErrorProto::kPermissionDenied,
       "Fetching disk info of d1 failed with error kPermissionDenied", 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_wait_until_disk_deletion = r.wait;
    Script("DELETE", kZonal, r.deletes, true);
    if (!r.reads.empty()) Script("GET", kZonal, r.reads, true);
    GcpConnectorInterface::DeleteDiskParams p;
    Base(&p);
    p.zone = "z1";
    p.disk_name = "d1";
    auto op = std::make_shared<DeleteDiskOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Count("DELETE"), r.delete_sends);
    EXPECT_EQ(Count("GET"), r.read_sends);
  }
}

TEST_F(DiskOpsTest, AWaitThatNeverEndsTimesOut) {
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 20;
  Script("DELETE", kRegional, {{200, "{}"}});
  Script("GET", kRegional, {{200, "{}"}}, true);
  GcpConnectorInterface::DeleteDiskParams p;
  Base(&p);
  p.region = "r1";
  p.disk_name = "d1";
  auto op = std::make_shared<DeleteDiskOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout);
  EXPECT_EQ(Count("GET"), 5u);  // at 0, 5, 10, 15 and 20 s
}

TEST_F(DiskOpsTest, Snapshots) {
  Script("GET", kSnapshot,
         {{200, R"({"id":"9","name":"s1","status":"READY","sourceDisk":"projects/p/zones/z/disks/d7",
                  "diskSizeGb":"10","labels":{"a":"1"}})"}});
  GcpConnectorInterface::FetchSnapshotInfoParams f;
  Base(&f);
  f.snapshot_name = "s1";
  f.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
  f.result->labels = {{"old", "x"}};
  auto result = f.result;
  auto read = std::make_shared<FetchSnapshotInfoOp>(f);
  ASSERT_TRUE(RunToEnd(read));
  EXPECT_EQ(read->error(), ErrorProto::kNoError) << read->error_detail();
  EXPECT_EQ(result->source_disk, "d7");
  EXPECT_EQ(result->disk_size_gb, 10);
  EXPECT_EQ(result->labels, (std::map<std::string, std::string>{{"a", "1"}}));

  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> deletes, reads;
    ErrorProto::Type error;
    std::string detail;
    size_t delete_sends, read_sends;
  } rows[] = {
      {"missing", {{404, ""}}, {}, ErrorProto::kNonExistent,
       "Deleting snapshot s1 failed with error kNonExistent", 1, 0},
      {"503 three times", {{503, ""}, {503, ""}, {503, ""}, {200, "{}"}}, {{200, "{}"}, {404, ""}},
       ErrorProto::kNoError, "", 4, 2},
      {"read refused", {{200, "{}"}}, {{403, "{}"}}, ErrorProto::kPermissionDenied,
       "Fetching snapshot info of s1 failed with error kPermissionDenied", 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("DELETE", kSnapshot, r.deletes);
    if (!r.reads.empty()) Script("GET", kSnapshot, r.reads, true);
    GcpConnectorInterface::DeleteSnapshotParams p;
    Base(&p);
    p.snapshot_name = "s1";
    auto op = std::make_shared<DeleteSnapshotOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Count("DELETE"), r.delete_sends);
    EXPECT_EQ(Count("GET"), r.read_sends);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
