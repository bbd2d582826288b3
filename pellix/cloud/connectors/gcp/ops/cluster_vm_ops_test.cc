// The cluster-wide VM steps: waiting for every VM of a cluster to reach a
// state, and creating a batch of node VMs a bounded number at a time, on the
// Compute mode of the cloud REST fake.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/batch_create_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/wait_for_vms_state_op.h"
#include "testing/cloud_rest/compute_fake.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::ComputeDump;

// Both paths are built during static initialisation; kZone reads kProject, so kProject has to stay
// above it. The tests compare request paths with kZone, and its last piece must equal the zone
// given to the wait op, "us-east1-b".
const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kZone = kProject + "/zones/us-east1-b";

// A listing answer: one VM per (name, status).
std::string Listing(const std::vector<std::pair<std::string, std::string>>& vms) {
  Json::Value body(Json::objectValue);
  Json::Value items(Json::arrayValue);
  int n = 2;
  for (const auto& [name, status] : vms) {
    Json::Value vm;
    vm["name"] = name;
    vm["status"] = status;
    vm["networkInterfaces"][0]["networkIP"] = "10.0.0." + std::to_string(n++);
    items.append(vm);
  }
  // With no VMs the "items" key is left out altogether and the body is just {}, so the "nothing
  // listed" row checks that a missing field is taken as an empty listing.
  if (!vms.empty()) body["items"] = items;
  return Json::FastWriter().write(body);
}

// Fixture shared by the wait and batch tests. It fills in the parameters common to both ops,
// collects their progress texts, and turns the fake's request log into per-VM spans from which the
// tests work out how many creations overlapped.
class ClusterVmOpsTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  // Flags are process-wide, so a bound or time limit set by one row would leak into the next test.
  // A test that changes another flag has to restore it here too.
  void TearDown() override {
    FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel = 3;
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600;
  }
  // Works for any Params type with these three fields. The reporter captures the fixture, so an op
  // must not report after its test has ended.
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  static CloudClusterInfo Cluster(int num_vms) {
    CloudClusterInfo c = NodeCluster();
    c.set_num_vms(num_vms);
    return c;
  }
  // Only the pointer to the cluster goes into the params, so the caller keeps the cluster alive
  // until the op is done. A null cluster is allowed and is how the "no description" row is made.
  std::shared_ptr<BatchCreateVMInstancesOp> Batch(const CloudClusterInfo* cluster, int start) {
    BatchCreateVMInstancesOp::Params p;
    Base(&p);
    p.cloud_cluster_info = cluster;
    p.start_instance_num = start;
    return std::make_shared<BatchCreateVMInstancesOp>(p);
  }
  // For each VM number named by a request (path or body), the indexes of
  // its first and last request.
  std::map<int, std::pair<int, int>> Spans() {
    // If c1-vm-2 is named by requests 3, 5 and 7, its entry becomes {3, 7}; the indexes are
    // positions in the whole log, including requests that name no VM.
    std::map<int, std::pair<int, int>> spans;
    const Json::Value requests = fake_->Requests();
    const std::regex vm("c1-vm-([0-9]+)");
    for (Json::ArrayIndex i = 0; i < requests.size(); ++i) {
      std::smatch m;
      // The space keeps a path that ends in a VM number from running into digits at the start of
      // the body. Only the first VM name found in the joined text counts.
      const std::string text = requests[i]["path"].asString() + " " + requests[i]["body"].asString();
      if (!std::regex_search(text, m, vm)) continue;
      const int n = std::stoi(m[1]);
      const int at = static_cast<int>(i);
      // The first sighting sets both ends; later ones move only the end, which works because the
      // log is walked in order.
      if (!spans.count(n)) spans[n] = {at, at};
      spans[n].second = at;
    }
    return spans;
  }
  // The most VMs whose requests overlap at one point of the request log.
  static int MostInFlight(const std::map<int, std::pair<int, int>>& spans) {
    // The overlap can only grow where a span begins, so testing the start of each span is enough.
    // For {0,4}, {2,6} and {5,8} the starts give 1, 2 and 2, so the answer is 2. A span counts
    // itself, hence at least 1 unless the map is empty. Ends are inclusive: spans that share an
    // index overlap.
    int most = 0;
    for (const auto& [n, span] : spans) {
      int here = 0;
      for (const auto& [m, other] : spans) here += other.first <= span.first && span.first <= other.second;
      most = std::max(most, here);
    }
    return most;
  }
  size_t Count(const std::string& prefix) const {
    return std::count_if(reports_.begin(), reports_.end(),
                         [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
  }

  // Progress texts in the order they were reported, from all ops built through Base. A test that
  // checks them per row must clear this first, since one fixture serves all rows of a test.
  std::vector<std::string> reports_;
};

TEST_F(ClusterVmOpsTest, WaitsUntilEveryListedVmHasTheState) {
  // Each row scripts the listings the op receives and states what it must make of them. The
  // numbers hang together through a 5 second pause between listings: a row with n listings takes 5
  // * (n - 1) seconds and reports n - 1 progress texts. In the failure row last_listing is the
  // second listing, because a failed third one must not wipe out what was already known.
  const struct {
    const char* name;
    std::string desired;
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    size_t listings;
    std::vector<std::string> progress;  // "Waiting for the instances" texts
    int64_t secs;
    std::vector<std::string> last_listing;
  } rows[] = {
      {"all running at once", "RUNNING",
       {{200, Listing({{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}})}},
       ErrorProto::kNoError, "", 1, {}, 0, {"c1-vm-1", "c1-vm-2"}},
      {"nothing listed", "RUNNING", {{200, Listing({})}}, ErrorProto::kNoError, "", 1, {}, 0, {}},
      // A cluster named "c1-vm-2" in the zone: its VMs match the prefix but
      // are not c1's, and are neither waited for nor kept.
      {"a neighbour cluster c1-vm-2", "RUNNING",
       {{200, Listing({{"c1-vm-1", "RUNNING"}, {"c1-vm-2-vm-1", "STAGING"}, {"c1-vm-", "STAGING"},
                       {"c1-vm-2", "RUNNING"}, {"c1-vm-3x", "STAGING"}})}},
       ErrorProto::kNoError, "", 1, {}, 0, {"c1-vm-1", "c1-vm-2"}},
      {"one staging first", "RUNNING",
       {{200, Listing({{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "STAGING"}})},
        {200, Listing({{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}})}},
       ErrorProto::kNoError, "", 2,
       {"Waiting for the instances to be RUNNING. Elapsed time: 5 secs"}, 5, {"c1-vm-1", "c1-vm-2"}},
      {"stopping says STOPPED", "TERMINATED",
       {{200, Listing({{"c1-vm-1", "STOPPING"}})},
        {200, Listing({{"c1-vm-1", "STOPPING"}})},
        {200, Listing({{"c1-vm-1", "TERMINATED"}})}},
       ErrorProto::kNoError, "", 3,
       {"Waiting for the instances to be STOPPED. Elapsed time: 5 secs",
        "Waiting for the instances to be STOPPED. Elapsed time: 10 secs"},
       10, {"c1-vm-1"}},
      // Letter case counts; the wait ends at its limit (12 s here).
      {"other letter case never matches", "RUNNING",
       {{200, Listing({{"c1-vm-1", "running"}})}}, ErrorProto::kTimeout,
       "Waiting for the instances c1-vm-* to be RUNNING did not end within 12 secs", 4,
       {"Waiting for the instances to be RUNNING. Elapsed time: 5 secs",
        "Waiting for the instances to be RUNNING. Elapsed time: 10 secs",
        "Waiting for the instances to be RUNNING. Elapsed time: 15 secs"},
       15, {"c1-vm-1"}},
      {"the third listing fails", "RUNNING",
       {{200, Listing({{"c1-vm-1", "STAGING"}})},
        {200, Listing({{"c1-vm-1", "STAGING"}, {"c1-vm-2", "PROVISIONING"}})},
        {403, R"({"error": {"code": 403, "message": "no"}})"}},
       ErrorProto::kPermissionDenied, "Listing VM instances failed with error kPermissionDenied", 3,
       {"Waiting for the instances to be RUNNING. Elapsed time: 5 secs",
        "Waiting for the instances to be RUNNING. Elapsed time: 10 secs"},
       10, {"c1-vm-1", "c1-vm-2"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    reports_.clear();
    // With a limit of 12 the listings fall at 0, 5, 10 and 15 seconds. At 10 the limit is not yet
    // reached, so the timeout comes only at 15, while its text still names the configured 12.
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 12;
    // The letter case row scripts a single answer yet expects four listings, so it depends on the
    // last scripted answer being served again.
    ASSERT_TRUE(ScriptAnswers("GET", kZone + "/instances", r.answers, true));

    WaitForVMsStateOp::Params p;
    Base(&p);
    p.zone = "us-east1-b";
    p.name_prefix = "c1-vm-";
    p.desired_state = r.desired;
    auto op = std::make_shared<WaitForVMsStateOp>(p);
    // Time is read from the runner's clock in microseconds, the clock the op waits on, and divided
    // down to whole seconds below.
    const int64_t start = runner_->now_usecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), r.listings);
    for (const auto& request : requests) {
      // Decoded, the filter reads "name eq c1-vm-.*". It is only a prefix match, so names such as
      // c1-vm-2-vm-1 can come back and the op has to drop them itself.
      EXPECT_EQ(request["path"].asString(), kZone + "/instances?filter=name%20eq%20c1-vm-.%2A");
    }
    std::vector<std::string> waits;
    for (const auto& t : reports_) {
      // rfind with position 0 matches only at the start of the text, which makes it a prefix test.
      // Other progress texts are left out of the comparison.
      if (t.rfind("Waiting for the instances", 0) == 0) waits.push_back(t);
    }
    EXPECT_EQ(waits, r.progress);
    EXPECT_EQ((runner_->now_usecs() - start) / 1000000, r.secs);
    std::vector<std::string> names;
    // A null list and an empty one both count as no VMs here.
    if (op->vm_list()) {
      for (const auto& vm : *op->vm_list()) names.push_back(vm->name());
    }
    EXPECT_EQ(names, r.last_listing);
  }
}

TEST_F(ClusterVmOpsTest, BatchNamesNumbersAndAddresses) {
  // Numbering runs upwards from start: 3 VMs from 4 give c1-vm-4 to c1-vm-6. In the second row the
  // pieces are trimmed and the two empty ones after the last address dropped, which leaves exactly
  // the two addresses that two VMs need.
  const struct {
    const char* name;
    int num_vms;
    int start;
    std::string addresses;
    std::vector<std::string> vms;  // names, in creation order
    std::vector<std::string> ips;  // requested networkIP of each, "" for none
  } rows[] = {
      {"from a start number", 3, 4, "", {"c1-vm-4", "c1-vm-5", "c1-vm-6"}, {"", "", ""}},
      {"listed addresses, blanks and empty pieces", 2, 1, " 10.0.0.5 ,10.0.0.6,,",
       {"c1-vm-1", "c1-vm-2"}, {"10.0.0.5", "10.0.0.6"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    CloudClusterInfo cluster = Cluster(r.num_vms);
    cluster.set_vm_ip_addresses(r.addresses);
    auto op = Batch(&cluster, r.start);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(op->error_detail(), "");
    std::vector<std::string> names;
    std::vector<std::string> ips;
    for (const auto& request : fake_->Requests()) {
      // Only a POST to the instances collection is a creation; the op's other requests are in the
      // same log and are skipped.
      if (request["method"].asString() != "POST" || request["path"].asString() != kZone + "/instances") {
        continue;
      }
      const Json::Value body = Parse(request["body"].asString());
      names.push_back(body["name"].asString());
      // A missing field reads as "" in jsoncpp, which is why rows without addresses expect empty
      // strings.
      ips.push_back(body["networkInterfaces"][0]["networkIP"].asString());
    }
    EXPECT_EQ(names, r.vms);
    EXPECT_EQ(ips, r.ips);
    const Json::Value vms = ComputeDump(fake_)[kZone + "/instances"];
    EXPECT_EQ(vms.size(), r.vms.size());
    // Each VM carries its number in its metadata.
    for (const auto& vm : vms) {
      // The expected number is whatever follows the last dash, so "c1-vm-5" must carry "5".
      const std::string name = vm["name"].asString();
      // Without this flag a VM that lacks the instance-num item would pass, as the comparison
      // inside the loop would never run.
      bool found = false;
      for (const auto& item : vm["metadata"]["items"]) {
        if (item["key"].asString() == "instance-num") {
          found = true;
          EXPECT_EQ(item["value"].asString(), name.substr(name.rfind('-') + 1)) << name;
        }
      }
      EXPECT_TRUE(found) << name;
    }
  }
}

TEST_F(ClusterVmOpsTest, BatchRefusesWhatItCannotCreate) {
  // An address list must have one entry per VM, but an empty list is no mismatch: it means that no
  // address is requested, as in the first row of the test above.
  const struct {
    const char* name;
    int num_vms;
    std::string addresses;
    bool description;
    std::string detail;
  } rows[] = {
      {"fewer addresses than VMs", 2, "10.0.0.5", true, "1 VM IP addresses given for 2 VMs"},
      {"more addresses than VMs", 1, "10.0.0.5,10.0.0.6", true, "2 VM IP addresses given for 1 VMs"},
      {"no VM", 0, "", true, "Invalid number of VMs to create: 0"},
      {"a negative count", -2, "", true, "Invalid number of VMs to create: -2"},
      {"no description", 1, "", false, "No cluster description given"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    CloudClusterInfo cluster = Cluster(r.num_vms);
    cluster.set_vm_ip_addresses(r.addresses);
    auto op = Batch(r.description ? &cluster : nullptr, 1);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), r.detail);
    // The refusal has to come before anything is sent; otherwise a bad request could leave some
    // VMs behind.
    EXPECT_EQ(fake_->Requests().size(), 0u);
  }
}

TEST_F(ClusterVmOpsTest, BatchKeepsItsBoundOfCreationsInFlight) {
  // Bounds of 0 and -4 behave as 1, since a batch that may start nothing would never end. A bound
  // of 10 shows only 5 because the batch has just 5 VMs.
  const struct {
    int bound;
    int most;  // seen in flight at once
  } rows[] = {{3, 3}, {1, 1}, {0, 1}, {-4, 1}, {10, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bound);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel = r.bound;
    const CloudClusterInfo cluster = Cluster(5);
    auto op = Batch(&cluster, 1);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const auto spans = Spans();
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(MostInFlight(spans), r.most);
    // Creations begin in batch order.
    int previous = -1;
    // The map iterates by VM number, so strictly growing first indexes mean that c1-vm-1 was begun
    // before c1-vm-2 and so on. Starting at -1 lets the first request have index 0.
    for (const auto& [n, span] : spans) {
      EXPECT_GT(span.first, previous) << n;
      previous = span.first;
    }
    EXPECT_EQ(ComputeDump(fake_)[kZone + "/instances"].size(), 5u);
  }
}

TEST_F(ClusterVmOpsTest, TheFirstFailedVmEndsTheBatchAtOnce) {
  const std::string refused = R"({"error": {"code": 403, "message": "quota"}})";
  const std::string unscripted = "unscripted";  // served by the Compute model
  // The n-th creation request gets the n-th entry of instance_posts, which ties entries to VMs
  // because creations begin in batch order. running_at_report depends on the bound: side by side,
  // no VM is up yet when the refusal arrives; one at a time, VM 1 was finished before VM 2 was
  // even requested.
  const struct {
    const char* name;
    int bound;
    std::vector<std::pair<int, std::string>> instance_posts;  // in order
    std::string detail;
    size_t running_at_report;
    std::vector<std::string> made;  // VMs that exist once everything has run
  } rows[] = {
      // VM 2 fails while 1 and 3 are still being made; they go on.
      {"the second of three, side by side", 3,
       {{404, unscripted}, {403, refused}, {404, unscripted}},
       "Creating instance c1-vm-2 failed with error kPermissionDenied", 0, {"c1-vm-1", "c1-vm-3"}},
      // One at a time: after VM 2 fails, VM 3 is never started.
      {"the second of three, one at a time", 1,
       {{404, unscripted}, {403, refused}, {404, unscripted}},
       "Creating instance c1-vm-2 failed with error kPermissionDenied", 1, {"c1-vm-1"}},
      // Two fail: only the first is reported.
      {"two failures", 3, {{403, refused}, {403, refused}, {404, unscripted}},
       "Creating instance c1-vm-1 failed with error kPermissionDenied", 0, {"c1-vm-3"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel = r.bound;
    ASSERT_TRUE(ScriptAnswers("POST", kZone + "/instances", r.instance_posts));
    const CloudClusterInfo cluster = Cluster(3);
    auto op = Batch(&cluster, 1);
    int done_calls = 0;
    // Started by hand so that the test can stop at the very moment the op reports, and count the
    // reports. Running on past that point would hide which VMs were still being made.
    op->Start([&done_calls] { ++done_calls; }, true, nullptr);
    ASSERT_TRUE(runner_->RunUntil([&done_calls] { return done_calls > 0; }, [] { return false; }));
    ASSERT_EQ(done_calls, 1);
    EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
    EXPECT_EQ(op->error_detail(), r.detail);
    // Reported while the others were still on their way.
    size_t running = 0;
    // This snapshot must be taken before the clock is advanced, or the creations under way would
    // already show as RUNNING.
    const Json::Value at_report = ComputeDump(fake_)[kZone + "/instances"];
    for (const auto& vm : at_report) {
      running += vm["status"].asString() == "RUNNING";
    }
    EXPECT_EQ(running, r.running_at_report);
    // The creations under way end by themselves; nothing is reported again
    // and nothing is removed.
    runner_->Advance(int64_t{300} * 1000000);
    EXPECT_EQ(done_calls, 1);
    std::vector<std::string> made;
    const Json::Value after = ComputeDump(fake_)[kZone + "/instances"];
    for (const auto& vm : after) made.push_back(vm["name"].asString());
    // Sorted so that the comparison does not depend on the order in which the dump lists the VMs.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, r.made);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
