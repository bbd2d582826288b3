/*
 * Drives the disk and snapshot operations against a fake of the Compute REST service that answers
 * from a script. A test scripts answers for a method and path, fills the parameters through Base
 * and its own fields, runs the op to its end, and then checks the error, the detail text, the
 * result holder and the requests the fake recorded. Differences on the runner's clock pin down the
 * delays between attempts exactly. The fake's request record and scripts last until Reset, so a
 * test with several cases resets before it scripts the next one.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_snapshot_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_disk_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_disks_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_disks_state_op.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class DiskOpsTest : public GcpOpTest {
 protected:
  // Tests switch the deletion waits off and shorten the wait limit through process-wide flags, so
  // they are put back here for whichever test runs next.
  void TearDown() override {
    FLAGS_wait_until_disk_deletion = true;
    FLAGS_wait_until_snapshot_deletion = true;
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600;
  }
  // Fills in only what every op needs; the location and the names are left to the test. The
  // reporter captures the fixture, so an op must not report after the test has ended.
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  // With repeat_last the final answer serves every further request, which is what a test of
  // retries or of an endless wait needs: one scripted 404 can answer seven reads.
  void Script(const std::string& method, const std::string& path,
              std::vector<std::pair<int, std::string>> answers, bool repeat_last = false) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers, repeat_last));
  }
  // Counts every request of the method since the last Reset, whatever its path, retries included.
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
  // The params are copied into the op, but the holder is shared, so the test reads the outcome
  // through its own pointer.
  auto result = p.result;
  auto op = std::make_shared<FetchDiskInfoOp>(p);
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_TRUE(result->disk_info);
  EXPECT_EQ(result->disk_info->size_gb(), 200);
  // One failed attempt means one delay, and the exact match shows that nothing else added time.
  EXPECT_EQ(runner_->now_usecs() - start, 5000000);
  // The progress line is reported for each attempt, not once for the op: the 503 and the success
  // make two.
  EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "Fetching info of disk d1"), 2);

  // A missing disk costs one request and leaves the holder as it was.
  ASSERT_TRUE(fake_->Reset());
  Script("GET", kZonal, {{404, R"({"error":{"code":404}})"}});
  // With the region cleared, the same params fall back to the zonal path. They still share the
  // holder that the first read filled.
  p.region = "";
  auto kept = result->disk_info;
  auto missing = std::make_shared<FetchDiskInfoOp>(p);
  ASSERT_TRUE(RunToEnd(missing));
  EXPECT_EQ(missing->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(missing->error_detail(), "Fetching disk info of d1 failed with error kNonExistent");
  // Compares the pointer, not the contents: a failed read must leave the earlier object in place,
  // not clear it or swap in an empty one.
  EXPECT_EQ(result->disk_info, kept);
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

// A name goes into the URL path as a segment, so separators, query and fragment marks, percent
// escapes and ".." could change which resource is addressed. Such names are refused before
// anything is sent.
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
  // There is no Reset in this test, so the zero covers all the refused deletions as well as the
  // read without a location.
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

// A deletion has two phases: the DELETE with its retries, then reads until a 404 says the disk is
// gone. A 404 to the DELETE itself also counts as success, and the read that follows confirms it.
TEST_F(DiskOpsTest, DeleteDisk) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> deletes;
    std::vector<std::pair<int, std::string>> reads;
    bool wait;
    ErrorProto::Type error;
    std::string detail;
    // A retried DELETE is sent 8 times, the first try and seven retries; an outcome that is not
    // retried, such as the 409, is sent once.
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
    // The last answer repeats so that every retry of the 403 meets the same refusal; with a script
    // that ran out, the count of 8 would not be down to the op alone.
    Script("DELETE", kZonal, r.deletes, true);
    // Rows without reads expect no GET at all, either because the DELETE failed or because waiting
    // is off.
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
  // Polls come 5 s apart, and the limit is checked after a read. The read at exactly 20 s is
  // therefore still made, and the wait gives up after it.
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

// Shows which fields a read overwrites. A success replaces the whole record, also with empty
// values; a failure leaves it as the caller had it.
TEST_F(DiskOpsTest, SnapshotReadOutcomes) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    size_t sends;
    std::string source_disk;
    // An answer without a size sets 0, while the -1 of a new record survives a failed read, so the
    // two cases can be told apart.
    int disk_size_gb;
    size_t labels;
  } rows[] = {
      {"a bare source disk name, no size, no labels", {{200, R"({"name":"s1","sourceDisk":"d9"})"}},
       ErrorProto::kNoError, "", 1, "d9", 0, 0},
      {"missing: one request, record kept", {{404, ""}}, ErrorProto::kNonExistent,
       "Fetching snapshot info of s1 failed with error kNonExistent", 1, "kept", -1, 1},
      {"eight 503s: seven retries", {{503, ""}}, ErrorProto::kRetry,
       "Fetching snapshot info of s1 failed with error kRetry", 8, "kept", -1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("GET", kSnapshot, r.answers, true);
    util::misc::testing::LogCapture logs;
    GcpConnectorInterface::FetchSnapshotInfoParams f;
    Base(&f);
    f.snapshot_name = "s1";
    f.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
    // Values put in beforehand make it visible whether the op touched the record: "kept" and one
    // label must survive the 404 and the 503s.
    f.result->source_disk = "kept";
    f.result->labels = {{"old", "x"}};
    auto result = f.result;
    auto op = std::make_shared<FetchSnapshotInfoOp>(f);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Count("GET"), r.sends);
    EXPECT_EQ(result->source_disk, r.source_disk);
    EXPECT_EQ(result->disk_size_gb, r.disk_size_gb);
    EXPECT_EQ(result->labels.size(), r.labels);
    // Retries are numbered from 1, so 8 sends log 1 to 7. The check after the loop makes sure
    // there is no line for an eighth, or for a first one when a single request was sent.
    for (size_t i = 1; i < r.sends; ++i) {
      EXPECT_NE(logs.text().find("Retrying FetchSnapshotInfoOp: " + std::to_string(i)), std::string::npos) << i;
    }
    EXPECT_EQ(logs.text().find("Retrying FetchSnapshotInfoOp: " + std::to_string(r.sends)), std::string::npos);
  }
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
  // Only the last segment of the source path is kept: "projects/p/zones/z/disks/d7" becomes "d7".
  EXPECT_EQ(result->source_disk, "d7");
  EXPECT_EQ(result->disk_size_gb, 10);
  // Labels are replaced, not merged, so the "old" entry set before the read is gone.
  EXPECT_EQ(result->labels, (std::map<std::string, std::string>{{"a", "1"}}));

  // Unlike a disk, a snapshot that is already missing makes its deletion fail with kNonExistent,
  // and no read follows.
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
    // Each answer is scripted singly here: three 503s and then a 200 mean four DELETEs, after
    // which the reads take over.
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

  // Not waited for: done once the deletion is accepted, nothing read.
  ASSERT_TRUE(fake_->Reset());
  Script("DELETE", kSnapshot, {{200, "{}"}});
  // Set after the table because its rows with reads depend on waiting; TearDown switches it on
  // again.
  FLAGS_wait_until_snapshot_deletion = false;
  GcpConnectorInterface::DeleteSnapshotParams p;
  Base(&p);
  p.snapshot_name = "s1";
  auto op = std::make_shared<DeleteSnapshotOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(Count("DELETE"), 1u);
  EXPECT_EQ(Count("GET"), 0u);
}

// The zone is listed to its last page before the region is. Sizes build up over all pages, while
// result() holds just the page read last.
TEST_F(DiskOpsTest, ListDisksPageByPage) {
  const std::string zonal = "/compute/v1/projects/proj-1/zones/z1/disks";
  const std::string regional = "/compute/v1/projects/proj-1/regions/r1/disks";
  Json::Value pages(Json::arrayValue);
  pages.append(CloudRestFake::Answer(200, R"({"items":[{"name":"c1-vm-0-hdd-0","sizeGb":"100"}],"nextPageToken":"t+1"})"));
  // A 503 in the middle of paging must repeat the same page token, not start over; this is why the
  // second and third expected queries are equal.
  pages.append(CloudRestFake::Answer(503, ""));
  pages.append(CloudRestFake::Answer(200, R"({"items":[{"name":"c1-vm-0-hdd-1","sizeGb":"200"}]})"));
  ASSERT_TRUE(fake_->Script("GET", zonal, pages));
  Script("GET", regional, {{200, R"({"items":[{"name":"c1-vm-0-hdd-0","sizeGb":"999"},{"name":"r","sizeGb":"5"}]})"}});
  ListDisksOp::Params p;
  Base(&p);
  p.name_prefix = "c1-vm-";
  p.zone = "z1";
  p.region = "r1";
  p.collect_disk_sizes = true;
  auto op = std::make_shared<ListDisksOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // The first size seen for a name stands: "c1-vm-0-hdd-0" stays at 100 from the zone although the
  // region says 999. The disk "r" is included although it lacks the prefix, as the regional
  // listing is sent without a filter.
  EXPECT_EQ(*op->disk_sizes(), (std::unordered_map<std::string, int64_t>{
                                   {"c1-vm-0-hdd-0", 100}, {"c1-vm-0-hdd-1", 200}, {"r", 5}}));
  ASSERT_TRUE(op->result());
  EXPECT_EQ(op->result()->items_size(), 2);  // the last page read
  std::vector<std::string> queries;
  for (const auto& r : fake_->Requests()) queries.push_back(r["path"].asString());
  // The filter is "name eq c1-vm-.*" in escaped form. In the token "t+1" the plus has to become
  // %2B, since a bare plus in a query can be read as a space.
  EXPECT_EQ(queries, (std::vector<std::string>{
                         zonal + "?filter=name%20eq%20c1-vm-.%2A",
                         zonal + "?filter=name%20eq%20c1-vm-.%2A&pageToken=t%2B1",
                         zonal + "?filter=name%20eq%20c1-vm-.%2A&pageToken=t%2B1",
                         regional}));

  ASSERT_TRUE(fake_->Reset());
  Script("GET", zonal, {{403, "{}"}});
  p.region = "";
  auto refused = std::make_shared<ListDisksOp>(p);
  ASSERT_TRUE(RunToEnd(refused));
  EXPECT_EQ(refused->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(refused->error_detail(), "Listing disks failed with error kPermissionDenied");
  // No page was read successfully, so there is no result to hand out.
  EXPECT_FALSE(refused->result());
}

// Covers the creation of a snapshot and the wait after it, in which a 404 means "not visible yet"
// and is read again up to a limit, and an unfinished status is polled.
TEST_F(DiskOpsTest, CreateSnapshot) {
  const std::string create = "/compute/v1/projects/proj-1/zones/z1/disks/d1/createSnapshot";
  // A name taken already counts as created; then reads until READY.
  Script("POST", create, {{409, "{}"}});
  Script("GET", kSnapshot, {{404, ""}, {404, ""}, {200, R"({"id":"5","name":"s1","status":"CREATING"})"},
                            {200, R"({"id":"5","name":"s1","description":"d","status":"READY"})"}});
  GcpConnectorInterface::CreateSnapshotParams p;
  Base(&p);
  // The zone may be given as a full URL; the path of the scripted POST shows that only its last
  // segment, "z1", is used.
  p.zone = "https://h/compute/v1/projects/proj-1/zones/z1";
  p.disk_name = "d1";
  p.snapshot_name = "s1";
  p.wait_until_ready = true;
  p.labels = {{"team", "a"}};
  p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
  auto result = p.result;
  auto op = std::make_shared<CreateSnapshotOp>(p);
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(result->id, "5");
  EXPECT_EQ(result->status, "READY");
  EXPECT_EQ(result->description, "d");
  // The not-found waits grow, 5 s and then 8 s, while the poll after CREATING waits a flat 5 s,
  // which makes 18 s in all.
  EXPECT_EQ(runner_->now_usecs() - start, (5000 + 8000 + 5000) * 1000LL);  // two not-found waits, one poll
  // The POST is the first request recorded. The body is compared as text, so the sorted keys, the
  // compact form and the empty description that is still sent are all part of the check.
  EXPECT_EQ(fake_->Requests()[0]["body"].asString(),
            R"({"description":"","labels":{"team":"a"},"name":"s1"})");

  // Seven reads that never find it.
  ASSERT_TRUE(fake_->Reset());
  Script("POST", create, {{200, "{}"}});
  Script("GET", kSnapshot, {{404, ""}}, true);
  auto never = std::make_shared<CreateSnapshotOp>(p);
  ASSERT_TRUE(RunToEnd(never));
  EXPECT_EQ(never->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(never->error_detail(), "Fetching snapshot info of s1 failed with error kNonExistent");
  // A snapshot that is never found ends as kNonExistent, the outcome of the last read, and not as
  // a timeout.
  EXPECT_EQ(Count("GET"), 7u);

  // No location at all sends nothing.
  ASSERT_TRUE(fake_->Reset());
  p.zone = "";
  auto nowhere = std::make_shared<CreateSnapshotOp>(p);
  ASSERT_TRUE(RunToEnd(nowhere));
  EXPECT_EQ(nowhere->error(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(nowhere->error_detail(), "Create snapshot from disk d1 failed as zone and region are empty.");
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

// Checks how the source, size, type and location of a new disk turn into the request body,
// compared character by character.
TEST_F(DiskOpsTest, CreateDiskBodies) {
  const std::string zonal = "/compute/v1/projects/proj-1/zones/z1/disks";
  const std::string regional = "/compute/v1/projects/proj-1/regions/r1/disks";
  const std::string zone_url = "https://" + fake_->host() + "/compute/v1/projects/proj-1/zones/";
  const struct {
    const char* name;
    // The sign decides the source. A negative size selects the snapshot and leaves sizeGb out;
    // zero or more sends sizeGb, as a string, and uses the image if one is named. The snapshot is
    // then ignored, as in the row of size 0, which gives a blank disk.
    int32_t size_gb;
    const char* image;
    const char* snapshot;
    const char* region;
    // The path serves twice, as the key of the scripted answer and as the path the request must
    // have.
    std::string path, body;
  } rows[] = {
      {"snapshot wins when the size is negative", -1, "img", "snap", "", zonal,
       R"({"description":"","name":"d1",)"
       R"("sourceSnapshot":"projects/src/global/snapshots/snap","type":"zones/z1/diskTypes/pd-ssd"})"},
      {"image when sized", 10, "img", "snap", "", zonal,
       R"({"description":"","name":"d1","sizeGb":"10",)"
       R"("sourceImage":"projects/src/global/images/img","type":"zones/z1/diskTypes/pd-ssd"})"},
      {"blank of size 0", 0, "", "snap", "", zonal,
       R"({"description":"","name":"d1","sizeGb":"0",)"
       R"("type":"zones/z1/diskTypes/pd-ssd"})"},
      // No key: no diskEncryptionKey (Compute refuses an empty key name).
      {"regional: a regional disk type, no zone key", 10, "", "", "r1", regional,
       R"({"description":"","name":"d1",)"
       R"("replicaZones":[")" + zone_url + R"(z2",")" + zone_url + R"(z1"],"sizeGb":"10",)"
       R"("type":"regions/r1/diskTypes/pd-ssd"})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("POST", r.path, {{200, "{}"}});
    GcpConnectorInterface::CreateDiskParams p;
    Base(&p);
    p.disk_name = "d1";
    p.disk_type = "pd-ssd";
    p.size_gb = r.size_gb;
    p.zone = "z1";
    // The zone stays set in the regional row too, so that row shows that a region takes precedence
    // over it.
    p.region = r.region;
    // Set in every row, but only the regional body carries them, as full URLs and in the order
    // given, z2 before z1. Zonal bodies leave them out.
    p.replica_zones = {"z2", "z1"};
    p.source_project_id = "src";
    p.image_name = r.image;
    p.snapshot_name = r.snapshot;
    auto op = std::make_shared<CreateDiskOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), r.path);
    EXPECT_EQ(requests[0]["body"].asString(), r.body);
  }

  // Labels, licenses, features and a key; empty lists leave their keys out
  // (above), these put them in.
  GcpConnectorInterface::CreateDiskParams p;
  Base(&p);
  p.disk_name = "d1";
  p.disk_type = "pd-standard";
  p.size_gb = 5;
  p.zone = "z1";
  p.description = "data";
  p.labels = {{"b", "2"}, {"a", "1"}};
  p.licenses = {"l1", "l2"};
  p.guest_os_features = {"UEFI_COMPATIBLE"};
  p.kms_key_name = "projects/k/keyRings/r/cryptoKeys/c";
  // Body() is called directly, with no request made. Labels come out sorted by key, a before b
  // although given the other way round, whereas licenses keep their order.
  EXPECT_EQ(CreateDiskOp(p).Body(),
            R"({"description":"data","diskEncryptionKey":{"kmsKeyName":"projects/k/keyRings/r/cryptoKeys/c"},)"
            R"("guestOsFeatures":[{"type":"UEFI_COMPATIBLE"}],"labels":{"a":"1","b":"2"},"licenses":["l1","l2"],)"
            R"("name":"d1","sizeGb":"5","type":"zones/z1/diskTypes/pd-standard"})");
}

// Follows a creation through its wait: polling while the disk is being created, rereading while it
// is not found, and the cases in which no wait or no request takes place.
TEST_F(DiskOpsTest, CreateDiskWaits) {
  const std::string zonal = "/compute/v1/projects/proj-1/zones/z1/disks";
  GcpConnectorInterface::CreateDiskParams p;
  Base(&p);
  p.disk_name = "d1";
  p.disk_type = "pd-ssd";
  p.size_gb = 10;
  p.zone = "z1";
  p.wait_until_ready = true;
  p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
  auto result = p.result;

  // A disk that exists already (409) is waited for like a new one.
  Script("POST", zonal, {{409, "{}"}});
  // The two CREATING answers cost two waits of 5 s, hence the 10 s and the three reads checked
  // below.
  Script("GET", kZonal, {{200, R"({"id":"7","name":"d1","status":"CREATING"})"},
                         {200, R"({"id":"7","name":"d1","status":"CREATING"})"},
                         {200, R"({"id":"7","name":"d1","description":"x","status":"READY"})"}});
  auto op = std::make_shared<CreateDiskOp>(p);
  int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(runner_->now_usecs() - start, 10000000);
  EXPECT_EQ(Count("GET"), 3u);
  EXPECT_EQ(result->id, "7");
  EXPECT_EQ(result->description, "x");
  EXPECT_EQ(result->status, "READY");

  // Seven reads that never find it, after 5, 8, 16, 30, 30 and 30 s.
  ASSERT_TRUE(fake_->Reset());
  *result = {};
  Script("POST", zonal, {{200, "{}"}});
  Script("GET", kZonal, {{404, ""}}, true);
  auto never = std::make_shared<CreateDiskOp>(p);
  // The start is taken anew because the runner's clock goes on from the first op.
  start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(never));
  EXPECT_EQ(never->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(never->error_detail(), "Fetching disk info of d1 failed with error kNonExistent");
  EXPECT_EQ(Count("GET"), 7u);
  EXPECT_EQ(runner_->now_usecs() - start, (5 + 8 + 16 + 30 + 30 + 30) * 1000000LL);
  // The holder was cleared before this run, so an empty status shows that a wait which never finds
  // the disk writes nothing into it.
  EXPECT_TRUE(result->status.empty());

  // A refused creation, and a rate limit retried until it passes.
  const struct {
    const char* name;
    // Two 403s with different outcomes: the reason in the body tells them apart.
    // "rateLimitExceeded" is retried and passes on the second POST, while a 403 without a reason
    // fails at once.
    std::vector<std::pair<int, std::string>> posts;
    ErrorProto::Type error;
    std::string detail;
    size_t sends;
  } rows[] = {
      {"plain 403", {{403, R"({"error":{"code":403}})"}}, ErrorProto::kPermissionDenied,
       "Creating disk d1 failed with error kPermissionDenied", 1},
      {"rate limit, then created",
       {{403, R"({"error":{"errors":[{"domain":"usageLimits","reason":"rateLimitExceeded"}]}})"},
        {200, "{}"}},
       ErrorProto::kNoError, "", 2},
  };
  // With waiting off the op ends with the POST, so GET is expected zero times in both rows.
  p.wait_until_ready = false;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("POST", zonal, r.posts);
    auto create = std::make_shared<CreateDiskOp>(p);
    ASSERT_TRUE(RunToEnd(create));
    EXPECT_EQ(create->error(), r.error);
    EXPECT_EQ(create->error_detail(), r.detail);
    EXPECT_EQ(Count("POST"), r.sends);
    EXPECT_EQ(Count("GET"), 0u);
  }

  // Requests that cannot be made send nothing.
  ASSERT_TRUE(fake_->Reset());
  // Each bad request starts as a fresh copy of the valid params, so a refusal can come only from
  // the fields changed here.
  GcpConnectorInterface::CreateDiskParams bad = p;
  bad.region = "r1";  // and no replica zones
  auto regional = std::make_shared<CreateDiskOp>(bad);
  ASSERT_TRUE(RunToEnd(regional));
  EXPECT_EQ(regional->error(), ErrorProto::kInvalidRequest);
  bad = p;
  bad.wait_until_ready = true;
  // Waiting needs a holder to put the disk's record in; without one the op is refused before the
  // disk is created.
  bad.result = nullptr;
  auto no_holder = std::make_shared<CreateDiskOp>(bad);
  ASSERT_TRUE(RunToEnd(no_holder));
  EXPECT_EQ(no_holder->error(), ErrorProto::kInvalidRequest);
  // Checked once at the end, so it covers both refused creations.
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

// A wait judges every listed disk of the prefix, compares the status
// exactly and takes a failed listing's outcome.
TEST_F(DiskOpsTest, DiskStateWait) {
  // Listings are 5 s apart. At 10 s the limit of 12 is not reached yet, at 15 s it is passed, so a
  // wait that never succeeds makes 4 listings with 3 waits between them.
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 12;
  const std::string zonal = "/compute/v1/projects/proj-1/zones/z1/disks";
  const struct {
    const char* name;
    // A listing without disks succeeds at once, as no disk is in another state. With two disks, a
    // single one still creating is enough to go on waiting.
    std::vector<std::pair<int, std::string>> listings;
    ErrorProto::Type error;
    size_t listings_sent;
    int waiting_lines;
  } rows[] = {
      {"all ready", {{200, R"({"items":[{"name":"n1-a","status":"READY"},{"name":"n1-b","status":"READY"}]})"}},
       ErrorProto::kNoError, 1, 0},
      {"nothing listed", {{200, "{}"}}, ErrorProto::kNoError, 1, 0},
      {"second one creating, then ready",
       {{200, R"({"items":[{"name":"n1-a","status":"READY"},{"name":"n1-b","status":"CREATING"}]})"},
        {200, R"({"items":[{"name":"n1-a","status":"READY"},{"name":"n1-b","status":"READY"}]})"}},
       ErrorProto::kNoError, 2, 1},
      {"case matters", {{200, R"({"items":[{"name":"n1-a","status":"ready"}]})"}}, ErrorProto::kTimeout, 4, 3},
      {"listing refused", {{403, "{}"}}, ErrorProto::kPermissionDenied, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    reports_.clear();
    // The last listing repeats, so the row whose status is "ready" in lower case keeps seeing it
    // until the time runs out.
    Script("GET", zonal, r.listings, true);
    util::misc::testing::LogCapture logs;
    WaitForDisksStateOp::Params p;
    Base(&p);
    p.zone = "z1";
    p.name_prefix = "n1-";
    p.target_state = "READY";
    auto op = std::make_shared<WaitForDisksStateOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(Count("GET"), r.listings_sent);
    EXPECT_EQ(std::count_if(reports_.begin(), reports_.end(),
                            [](const std::string& t) {
                              return t.rfind("Waiting for disk to go to state READY. Elapsed time: ", 0) == 0;
                            }),
              r.waiting_lines);
    // The first line already reads 5 seconds, so the time includes the first wait. The elapsed
    // times of later lines are not checked.
    if (r.waiting_lines > 0) {
      EXPECT_NE(std::find(reports_.begin(), reports_.end(),
                          "Waiting for disk to go to state READY. Elapsed time: 5 secs"),
                reports_.end());
    }
    // Compares two truth values, so the check works both ways: the log line must appear for the
    // refused listing and must be absent in the other rows, the timeout included.
    EXPECT_EQ(logs.text().find("Query disks failed") != std::string::npos,
              r.error == ErrorProto::kPermissionDenied);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
