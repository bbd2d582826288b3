/*
 * Runs the batch deletion against a fake Compute service and judges it by the requests the fake
 * recorded and the VMs it still stores. Each test stores some VMs, runs the operation on the
 * fixture's runner and compares the DELETEs sent, the VMs left and the reported error. The tests
 * cover the choice of VMs, the bound on parallel deletions, the report of the first failure and a
 * listing that fails. Table rows share one fake, so each row resets it before storing its own VMs.
 */
#include "pellix/cloud/connectors/gcp/ops/batch_delete_vm_instances_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/log_capture.h"

DECLARE_int32(v);

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
// The selection test searches the captured log for this text, so it has to be distinctive enough
// not to turn up there by chance.
const std::string kToken = "ya29.batch-delete-secret";

// Batch deletion on the Compute mode of the fake: the VMs stored there are
// listed and deleted as the service would.
class BatchDeleteTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }
  // The tests change this process-wide flag, and the bound test leaves it at 8. It is put back to
  // its default of 3 so that the next test doesn't inherit it.
  void TearDown() override { FLAGS_pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel = 3; }

  static CloudClusterInfo Cluster(std::vector<std::string> vm_vec = {}) {
    CloudClusterInfo c = NodeCluster();
    for (const auto& n : vm_vec) c.add_vm_vec(n);
    return c;
  }
  void PutVMs(const std::vector<std::string>& names) {
    NamedStatuses vms;
    for (const auto& n : names) vms.emplace_back(n, "RUNNING");
    PutInstances(kZone, vms);
  }
  // The operation keeps the bare pointer, so a test has to declare its cluster before the
  // operation and keep it until the operation is gone.
  std::shared_ptr<BatchDeleteVMInstancesOp> Op(const CloudClusterInfo* cluster) {
    auto p = OnTestContexts<BatchDeleteVMInstancesOp::Params>(nullptr, kToken);
    p.cloud_cluster_info = cluster;
    return std::make_shared<BatchDeleteVMInstancesOp>(std::move(p));
  }
  // The VMs still stored by the fake.
  std::vector<std::string> Remaining() {
    std::vector<std::string> out;
    for (const auto& [name, status] : InstanceStatuses(kZone)) out.push_back(name);
    return out;
  }
  // The VMs whose instance DELETE was sent, in sending order.
  std::vector<std::string> DeletesSent() {
    std::vector<std::string> out;
    const std::string prefix = kZone + "/instances/";
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      // Matching the instance path from its start leaves out DELETEs sent for other resources,
      // such as a VM's address.
      if (r["method"].asString() == "DELETE" && path.rfind(prefix, 0) == 0) {
        out.push_back(path.substr(prefix.size()));
      }
    }
    return out;
  }
  // The VM a request is about: the address or instance it names.
  static std::string VMOf(const std::string& path) {
    for (const std::string coll : {"/addresses/", "/instances/"}) {
      const size_t at = path.find(coll);
      if (at == std::string::npos) continue;
      const std::string rest = path.substr(at + coll.size());
      return rest.substr(0, rest.find_first_of("/?"));
    }
    return "";
  }
  // The most deletions seen under way at once: a VM's deletion is under way
  // from its first request to its instance DELETE, the last one it sends.
  int MostUnderWay() {
    std::map<std::string, bool> open;
    int most = 0;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      const std::string vm = VMOf(path);
      if (vm.empty()) continue;
      // Only a VM's first request opens it, so a later request for a VM already closed doesn't
      // count it again.
      if (!open.count(vm)) open[vm] = true;
      const bool last = r["method"].asString() == "DELETE" && path.find("/instances/") != std::string::npos;
      int now = 0;
      for (const auto& [name, under_way] : open) now += under_way ? 1 : 0;
      // The count is taken before the VM is closed, so a deletion made up of a single request
      // still counts as one under way.
      most = std::max(most, now);
      if (last) open[vm] = false;
    }
    return most;
  }
};

TEST_F(BatchDeleteTest, DeletesAllOrTheListedVMsOfTheCluster) {
  using Names = std::vector<std::string>;
  // Another cluster "c1-vm-2" has VMs whose names begin with "c1-vm-" too.
  const Names stored = {"c1-vm-3", "c1-vm-1", "c2-vm-1", "c1-vm-2", "c1-vm-2-vm-1"};
  const struct {
    const char* name;
    Names stored;
    Names vm_vec;
    Names deleted;  // in sending order
    Names remaining;
    bool nothing_to_delete;
  } rows[] = {
      {"all, in listing order", stored, {}, {"c1-vm-3", "c1-vm-1", "c1-vm-2"},
       {"c1-vm-2-vm-1", "c2-vm-1"}, false},
      {"the listed ones, in their order; strangers skipped", stored,
       {"c1-vm-2", "c9-vm-1", "c1-vm-3", "c1-vm-2-vm-1"}, {"c1-vm-2", "c1-vm-3"},
       {"c1-vm-1", "c1-vm-2-vm-1", "c2-vm-1"}, false},
      {"only unknown names", stored, {"c1-vm-7"}, {}, {"c1-vm-1", "c1-vm-2", "c1-vm-2-vm-1", "c1-vm-3", "c2-vm-1"},
       true},
      {"no VM of the cluster", {"c2-vm-1"}, {}, {}, {"c2-vm-1"}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The checks below take request 0 as this row's listing and count requests from there, so
    // nothing from an earlier row may remain.
    ASSERT_TRUE(fake_->Reset());
    PutVMs(r.stored);
    const CloudClusterInfo cluster = Cluster(r.vm_vec);
    auto op = Op(&cluster);
    util::misc::testing::LogCapture logs;
    // Verbose logging is switched on for the run so that the token check below also covers the
    // detailed messages.
    FLAGS_v = 2;
    ASSERT_TRUE(RunToEnd(op));
    FLAGS_v = 0;
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(DeletesSent(), r.deleted);
    EXPECT_EQ(op->vms_to_delete(), r.deleted);
    EXPECT_EQ(Remaining(), r.remaining);
    EXPECT_EQ(logs.text().find("No VMs to delete.") != std::string::npos, r.nothing_to_delete);
    if (r.nothing_to_delete) {
      EXPECT_EQ(fake_->Requests().size(), 1u);  // the listing alone
    }
    const auto listing = fake_->Requests()[0];
    // Decoded, the filter is "name eq c1-vm-.*", which also matches "c1-vm-2-vm-1". The
    // operation's own name check, not the service's filter, is what spares that VM.
    EXPECT_EQ(listing["path"].asString(), kZone + "/instances?filter=name%20eq%20c1-vm-.%2A");
    EXPECT_EQ(logs.text().find(kToken), std::string::npos);
  }
}

TEST_F(BatchDeleteTest, KeepsToTheBound) {
  const std::vector<std::string> five = {"c1-vm-1", "c1-vm-2", "c1-vm-3", "c1-vm-4", "c1-vm-5"};
  const struct {
    int bound;
    int most;
  } rows[] = {{3, 3}, {1, 1}, {0, 1}, {-4, 1}, {8, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bound);
    ASSERT_TRUE(fake_->Reset());
    PutVMs(five);
    FLAGS_pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel = r.bound;
    const CloudClusterInfo cluster = Cluster();
    auto op = Op(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(MostUnderWay(), r.most);
    // The DELETEs are expected in listing order at each bound, even where several deletions
    // overlap.
    EXPECT_EQ(DeletesSent(), five);
    EXPECT_TRUE(Remaining().empty());
  }
}

TEST_F(BatchDeleteTest, TheFirstFailureIsReportedWhileTheOthersRun) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    std::map<std::string, int> refused;  // VM -> status of its instance DELETE
    ErrorProto::Type error;
    std::string detail;
  } rows[] = {
      {"one refused", {{"c1-vm-1", 403}}, ErrorProto::kPermissionDenied,
       "Deleting instance c1-vm-1 failed with error kPermissionDenied"},
      {"two refused: the first to end counts", {{"c1-vm-1", 403}, {"c1-vm-2", 409}},
       ErrorProto::kPermissionDenied, "Deleting instance c1-vm-1 failed with error kPermissionDenied"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs({"c1-vm-1", "c1-vm-2", "c1-vm-3", "c1-vm-4"});
    for (const auto& [vm, status] : r.refused) {
      ASSERT_TRUE(ScriptAnswers("DELETE", kZone + "/instances/" + vm, {{status, "{}"}}));
    }
    // With two at a time, VMs 1 and 2 start together while 3 and 4 wait, so a failure of VM 1 must
    // keep both waiting ones from starting.
    FLAGS_pellix_cloud_gcp_max_vm_deletion_reqs_in_parallel = 2;
    const CloudClusterInfo cluster = Cluster();
    auto op = Op(&cluster);
    util::misc::testing::LogCapture logs;
    int done_calls = 0;
    // The runner is stepped by hand, since the test has to stop at the moment of the report, while
    // the second deletion may still be under way. The limit of 100 rounds keeps a lost callback
    // from hanging the test.
    runner_->Add([&] { op->Start([&] { ++done_calls; }); });
    for (int i = 0; i < 100 && done_calls == 0; ++i) runner_->RunReady();
    ASSERT_EQ(done_calls, 1);
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    // The deletion already under way runs to its end; none starts after the
    // report, and nothing reports twice.
    for (int i = 0; i < 20; ++i) runner_->RunReady();
    EXPECT_EQ(done_calls, 1);
    EXPECT_EQ(DeletesSent(), (Names{"c1-vm-1", "c1-vm-2"}));
    // VM 2 disappears only in the row that doesn't refuse its DELETE. Where it is refused as well,
    // all four VMs remain.
    EXPECT_EQ(Remaining(), (r.refused.count("c1-vm-2") ? Names{"c1-vm-1", "c1-vm-2", "c1-vm-3", "c1-vm-4"}
                                                        : Names{"c1-vm-1", "c1-vm-3", "c1-vm-4"}));
    const std::string text = logs.text();
    size_t lines = 0;
    // The operation logs the error type as a number, and both rows end with kPermissionDenied, so
    // one text serves both. A single match shows that the second refusal is not logged as another
    // batch failure.
    for (size_t at = 0; (at = text.find("One or more VMs could not be deleted. Error: 16", at)) !=
                        std::string::npos;
         ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u);
  }
}

TEST_F(BatchDeleteTest, AFailedListingDeletesNothing) {
  PutVMs({"c1-vm-1"});
  ASSERT_TRUE(ScriptAnswers("GET", kZone + "/instances", {{403, "{}"}}));
  const CloudClusterInfo cluster = Cluster();
  auto op = Op(&cluster);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(op->error_detail(), "Listing VM instances failed with error kPermissionDenied");
  // The one request is the listing itself, so no deletion was attempted on the strength of a
  // failed answer.
  EXPECT_EQ(fake_->Requests().size(), 1u);
  EXPECT_EQ(Remaining(), std::vector<std::string>{"c1-vm-1"});
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
