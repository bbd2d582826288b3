/*
 * Runs node additions against a fake Compute service and judges them by the operation's error, the
 * fake's request log and the instance states left behind. Each table row resets the fake, stores
 * its instances, runs one operation to its end and then reads the log through the helpers. The log
 * and the instances are shared by the whole suite, so the reset has to come first in a row. The
 * number parsing is checked on its own, without the fake.
 */
#include "pellix/cloud/connectors/gcp/ops/add_nodes_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
// Decoded, the filter reads "name eq c1-vm-.*". ClusterListings compares the whole path, so this
// must match the request's query string character for character.
const std::string kClusterListing = kZone + "/instances?filter=name%20eq%20c1-vm-.%2A";

// Node addition on the Compute mode of the fake, which creates disks and
// instances and moves them through their states as they are read.
class AddNodesTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }
  // The failure test lowers this process-wide flag. Restoring it here also works when an ASSERT
  // leaves the test early.
  void TearDown() override { FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600; }

  // num_vms is the number of VMs to add, not the size to reach: three stored VMs and a value of 2
  // end as five.
  static CloudClusterInfo Cluster(int num_vms) {
    CloudClusterInfo c = NodeCluster();
    c.set_num_vms(num_vms);
    return c;
  }
  void PutVMs(const NamedStatuses& vms) { PutInstances(kZone, vms); }
  // The operation keeps the bare pointer, so the tests declare the cluster before the operation
  // and it is destroyed after it.
  std::shared_ptr<AddNodesOp> Op(const CloudClusterInfo* cluster) {
    auto p = OnTestContexts<AddNodesOp::Params>(nullptr);
    p.cloud_cluster_info = cluster;
    return std::make_shared<AddNodesOp>(std::move(p));
  }
  // The names of the instances created, in order.
  std::vector<std::string> Created() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      // Disks are created by a POST too, but to another path, so comparing the full path keeps
      // them out.
      if (r["method"].asString() != "POST" || r["path"].asString() != kZone + "/instances") continue;
      Json::Value body;
      std::istringstream in(r["body"].asString());
      Json::CharReaderBuilder b;
      std::string errors;
      // A body that does not parse adds no name, so it shows up as a missing entry in the
      // comparison.
      if (Json::parseFromStream(b, in, &body, &errors)) out.push_back(body["name"].asString());
    }
    return out;
  }
  int ClusterListings() {
    int n = 0;
    for (const auto& r : fake_->Requests()) n += r["path"].asString() == kClusterListing ? 1 : 0;
    return n;
  }
  std::map<std::string, std::string> Statuses() { return InstanceStatuses(kZone); }
};

TEST_F(AddNodesTest, NewVMsAreNumberedAfterTheHighestInUse) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    NamedStatuses stored;
    int num_vms;
    Names created;
  } rows[] = {
      {"after a gap", {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}, {"c1-vm-7", "RUNNING"}}, 2,
       {"c1-vm-8", "c1-vm-9"}},
      {"numbers compared as numbers", {{"c1-vm-9", "RUNNING"}, {"c1-vm-10", "RUNNING"}}, 1, {"c1-vm-11"}},
      {"no number in use", {{"c1-vm-old", "RUNNING"}}, 2, {"c1-vm-1", "c1-vm-2"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this, the names and listings counted below would include those of earlier rows.
    ASSERT_TRUE(fake_->Reset());
    PutVMs(r.stored);
    const CloudClusterInfo cluster = Cluster(r.num_vms);
    auto op = Op(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(Created(), r.created);
    // Listed once for the numbers, then at least once by the final wait.
    EXPECT_GE(ClusterListings(), 2);
    for (const auto& [name, status] : Statuses()) EXPECT_EQ(status, "RUNNING") << name;
    // Together with the status loop this shows that the old VMs are still there and no extra ones
    // appeared: 3 stored and 2 created must give 5.
    EXPECT_EQ(Statuses().size(), r.stored.size() + r.created.size());
  }
}

TEST_F(AddNodesTest, FailuresAndWhatIsLeft) {
  const struct {
    const char* name;
    NamedStatuses stored;
    int listing_status;   // 0: the fake's own answer
    int disk_status;      // 0: the fake's own answer
    ErrorProto::Type error;
    std::string detail;   // empty: not compared
    size_t created;
    // Exactly 1 means only the numbering read took place and the final wait was not reached; -1
    // asks for more than 2 instead.
    int listings;
  } rows[] = {
      {"no VM of the cluster", {{"c2-vm-1", "RUNNING"}}, 0, 0, ErrorProto::kNonExistent,
       "Cluser c1 does not exist. Could not add node.", 0, 1},
      {"the listing fails", {{"c1-vm-1", "RUNNING"}}, 403, 0, ErrorProto::kPermissionDenied,
       "Listing VM instances failed with error kPermissionDenied", 0, 1},
      {"a new VM cannot be made: no wait", {{"c1-vm-1", "RUNNING"}}, 0, 403,
       ErrorProto::kPermissionDenied, "", 0, 1},
      {"an old VM never runs: the wait ends at its limit", {{"c1-vm-1", "TERMINATED"}}, 0, 0,
       ErrorProto::kTimeout, "", 1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs(r.stored);
    // Keeps the last row short: its TERMINATED VM stays under the prefix, so the wait can end only
    // by running out.
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 60;
    if (r.listing_status) {
      ASSERT_TRUE(ScriptAnswers("GET", kZone + "/instances", {{r.listing_status, "{}"}}));
    }
    if (r.disk_status) {
      // This row expects no created instance, which holds because the disk request comes before
      // the instance request.
      ASSERT_TRUE(ScriptAnswers("POST", kZone + "/disks", {{r.disk_status, "{}"}}));
    }
    const CloudClusterInfo cluster = Cluster(1);
    auto op = Op(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    if (!r.detail.empty()) {
      EXPECT_EQ(op->error_detail(), r.detail);
    }
    // In the timeout row this is 1: the new VM was made before the wait failed, and it stays.
    EXPECT_EQ(Created().size(), r.created);
    if (r.listings >= 0) {
      EXPECT_EQ(ClusterListings(), r.listings);
    } else {
      // One listing finds the numbers and the rest come from the wait, so more than 2 proves that
      // it polled repeatedly. The exact count depends on the polling pace.
      EXPECT_GT(ClusterListings(), 2);
    }
    // Nothing is removed on a failure.
    for (const auto& [name, status] : r.stored) EXPECT_EQ(Statuses().count(name), 1u) << name;
  }
}

// HighestVMNumber is static and sends no request, so a plain TEST without the fixture is enough.
TEST(AddNodesNumberTest, HighestVMNumber) {
  const struct {
    std::vector<std::string> names;
    int32_t highest;
  } rows[] = {
      {{}, 0},
      {{"c1-vm-3", "c1-vm-12", "c1-vm-4"}, 12},
      {{"c1-vm-old", "c1-vm-2x"}, 0},
      {{"c1-vm-99999999999"}, 0},  // does not fit: counts 0
      {{"c1-vm- 5 "}, 5},
  };
  for (const auto& r : rows) {
    ListVirtualMachinesOp::VMInfoVec vms;
    for (const auto& n : r.names) {
      // Each entry must point to a VMInfo, as HighestVMNumber dereferences it without a null
      // check.
      auto vm = std::make_shared<VMInfo>();
      vm->set_name(n);
      vms.push_back(vm);
    }
    EXPECT_EQ(AddNodesOp::HighestVMNumber(vms), r.highest);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
