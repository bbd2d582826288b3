// Inserts that the cloud fails, on the Compute mode of the fake: an operation
// that ends DONE with errors, and a resource that ends FAILED, end the
// waiting operation at once with the cloud's text instead of waiting out the
// resource wait.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_snapshot_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_disks_state_op.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::ComputeFail;
using tarvex::testing::ComputePut;

// The fake's disk paths and the selfLink of the source disk are both built from this, so the link
// names the place where the disk was put.
const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";

// The row lambdas call the builders through a FailedOperationsTest pointer, but the test body
// belongs to a class derived from it. Protected builders would not compile there, so they are
// public.
class FailedOperationsTest : public GcpOpTest {
 protected:
  // Runs once for the suite, so both tests share one fake; the table test calls Reset between its
  // rows for that reason.
  static void SetUpTestSuite() { StartFake(true); }

 public:  // the table rows make operations

  // A regional disk gets a region and two replica zones and no zone; a zonal one gets just its
  // zone.
  std::shared_ptr<misc::BaseOp> Disk(bool regional) {
    auto p = OnTestContexts<GcpConnectorInterface::CreateDiskParams>(nullptr);
    p.disk_name = "d1";
    p.disk_type = "pd-ssd";
    p.size_gb = 10;
    if (regional) {
      p.region = "us-east1";
      p.replica_zones = {"us-east1-b", "us-east1-c"};
    } else {
      p.zone = "us-east1-b";
    }
    // Asks the operation to go on waiting for the disk after the insert, which is the wait that a
    // failure must cut short.
    p.wait_until_ready = true;
    p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
    return std::make_shared<CreateDiskOp>(p);
  }
  std::shared_ptr<misc::BaseOp> Image() {
    auto p = OnTestContexts<CreateImageOp::Params>(nullptr);
    p.bucket_name = "bkt";
    p.object_name = "images/node.tar.gz";
    p.image_name = "img1";
    return std::make_shared<CreateImageOp>(p);
  }
  // The source disk is put into the fake as READY first, so that the injected fault is what fails
  // the snapshot and not a source that isn't there. Call it after Reset.
  std::shared_ptr<misc::BaseOp> Snapshot() {
    Json::Value disk;
    disk["name"] = "d1";
    disk["status"] = "READY";
    disk["selfLink"] = "https://www.googleapis.com" + kZone + "/disks/d1";
    // EXPECT and not ASSERT, because a gtest ASSERT returns void and cannot stand in a function
    // that returns a value.
    EXPECT_TRUE(ComputePut(fake_, kZone + "/disks", disk));
    auto p = OnTestContexts<GcpConnectorInterface::CreateSnapshotParams>(nullptr);
    p.zone = "us-east1-b";
    p.disk_name = "d1";
    p.snapshot_name = "s1";
    p.wait_until_ready = true;
    p.result = std::make_shared<GcpConnectorInterface::FetchSnapshotInfoResult>();
    return std::make_shared<CreateSnapshotOp>(p);
  }
  std::shared_ptr<misc::BaseOp> ClusterVm() {
    auto p = OnTestContexts<CreateVMInstanceOp::Params>(nullptr);
    p.instance_name = "c1-vm-1";
    p.cluster_info = &cluster_;
    p.node_ip = "10.128.0.9";
    p.instance_num = 1;
    return std::make_shared<CreateVMInstanceOp>(p);
  }

  // The VM parameters point at this, so it is a member of the fixture; a local of ClusterVm()
  // would leave the pointer dangling on return.
  const CloudClusterInfo cluster_ = NodeCluster();
};

// Each row sets up one fault, runs one operation to its end and compares the error type and the
// whole text. The text is built as what was created, then the cloud's error code, then its
// message.
TEST_F(FailedOperationsTest, AFailedInsertEndsAtOnceWithTheCloudsText) {
  // The subnet row uses this same message, so only the error code tells it from the quota rows and
  // selects its error type.
  const std::string quota = "Quota 'SSD_TOTAL_GB' exceeded.  Limit: 500.0 in region us-east1.";
  const struct {
    const char* name;
    const char* kind;
    // Where the fault shows: "operation" for the insert's operation, "resource" for the created
    // disk itself.
    const char* where;
    // A function and not a finished operation, because Snapshot() changes the fake and so has to
    // run after the Reset of its own row.
    std::function<std::shared_ptr<misc::BaseOp>(FailedOperationsTest*)> make;
    ErrorProto::Type error;
    std::string detail;
  } rows[] = {
      {"zonal disk, operation failed", "disks", "operation",
       [](FailedOperationsTest* t) { return t->Disk(false); }, ErrorProto::kCloudInternalError,
       "Creating disk d1 failed: QUOTA_EXCEEDED: " + quota},
      {"regional disk, operation failed", "disks", "operation",
       [](FailedOperationsTest* t) { return t->Disk(true); }, ErrorProto::kCloudInternalError,
       "Creating disk d1 failed: QUOTA_EXCEEDED: " + quota},
      {"disk FAILED, its operation with the error", "disks", "resource",
       [](FailedOperationsTest* t) { return t->Disk(false); }, ErrorProto::kCloudInternalError,
       "Creating disk d1 failed: QUOTA_EXCEEDED: " + quota},
      {"image, operation failed (global)", "images", "operation",
       [](FailedOperationsTest* t) { return t->Image(); }, ErrorProto::kCloudInternalError,
       "Creating image img1 failed: QUOTA_EXCEEDED: " + quota},
      {"snapshot, operation failed", "snapshots", "operation",
       [](FailedOperationsTest* t) { return t->Snapshot(); }, ErrorProto::kCloudInternalError,
       "Creating snapshot s1 failed: QUOTA_EXCEEDED: " + quota},
      {"cluster VM insert, operation failed", "instances", "operation",
       [](FailedOperationsTest* t) { return t->ClusterVm(); }, ErrorProto::kCloudInternalError,
       "Creating instance c1-vm-1 failed: QUOTA_EXCEEDED: " + quota},
      {"subnet exhausted keeps its own type", "instances", "operation",
       [](FailedOperationsTest* t) { return t->ClusterVm(); }, ErrorProto::kGCPSubnetIPExhausted,
       "Creating instance c1-vm-1 failed: IP_SPACE_EXHAUSTED: " + quota},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // The injected code follows from the expected error: kGCPSubnetIPExhausted gives
    // IP_SPACE_EXHAUSTED, and everything else gives QUOTA_EXCEEDED. A row with a third code needs
    // a change here.
    const bool exhausted = r.error == ErrorProto::kGCPSubnetIPExhausted;
    ASSERT_TRUE(ComputeFail(fake_, r.kind, r.where, exhausted ? "IP_SPACE_EXHAUSTED" : "QUOTA_EXCEEDED",
                            quota));
    auto op = r.make(this);
    // Read from the runner's clock in microseconds, so the limit of 120 * 1000000 below is 120
    // seconds.
    const int64_t start = runner_->now_usecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    // A few status-check intervals, not the hour of the resource wait.
    EXPECT_LT(runner_->now_usecs() - start, 120 * 1000000LL);
  }
}

// Here the disk is FAILED before anything starts. The creating operation and the separate wait
// must each report that state by the disk's name.
TEST_F(FailedOperationsTest, AFailedDiskEndsTheWaitAtOnce) {
  Json::Value disk;
  disk["name"] = "d1";
  disk["status"] = "FAILED";
  ASSERT_TRUE(ComputePut(fake_, kZone + "/disks", disk));
  // The insert finds the disk there (409) and reads it: FAILED.
  auto create = Disk(false);
  // Not taken again before the second run, so the 60 second limit at the end covers both
  // operations together.
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(create));
  EXPECT_EQ(create->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(create->error_detail(), "Disk d1 is in state FAILED");

  // Only the name changes and the status stays FAILED. The new name begins with the prefix
  // "c1-vm-1" given to the wait, while "d1" does not.
  disk["name"] = "c1-vm-1-hdd-1";
  ASSERT_TRUE(ComputePut(fake_, kZone + "/disks", disk));
  WaitForDisksStateOp::Params p;
  p.op_context = op_context_;
  p.connector_context = MakeContext();
  p.progress_reporter = [](const std::string&) {};
  p.zone = "us-east1-b";
  p.name_prefix = "c1-vm-1";
  p.target_state = "READY";
  auto wait = std::make_shared<WaitForDisksStateOp>(p);
  ASSERT_TRUE(RunToEnd(wait));
  EXPECT_EQ(wait->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(wait->error_detail(), "Disk c1-vm-1-hdd-1 is in state FAILED");
  EXPECT_LT(runner_->now_usecs() - start, 60 * 1000000LL);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
