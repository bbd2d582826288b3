/*
 * Tests the fan-out helper, then the operations that read, list, stop and delete VMs, and last the
 * one that makes SSH key pairs. The VM tests store JSON in a REST fake, script answers for single
 * paths where the store would answer otherwise, run one operation and compare result, error and
 * request log. Tables that count requests absolutely reset the fake for each row; the others start
 * from the log's former length. The key tests run a subprocess and steer it through PATH. Flags
 * and PATH are process-wide, so the fixtures restore them after each test.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/gcp/ops/delete_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/generate_ssh_keys_op.h"
#include "pellix/cloud/connectors/gcp/ops/stop_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using azure::FanOut;
using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeConfig;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";
// Full form used in the link fields of stored resources. Disk reads are nevertheless expected at
// the fake under kProject, so an operation has to take the disk's place and name from the link and
// must not call the link itself.
const std::string kLink = "https://www.googleapis.com/compute/v1/projects/proj-1";

// Items finish when the test says so; the fan-out must keep to its bound,
// start in order and report the first failure once.
TEST(FanOutBoundTest, KeepsToTheBoundAndEndsOnTheFirstFailure) {
  // Worked through for six items, bound 2 and item 1 failing: 0 and 1 start, 0 finishes and lets 2
  // start, then 1 fails and ends the step. Three items have started; 2 still reports later, but
  // starts nothing and must not end the step again.
  const struct {
    const char* name;
    int count;
    int bound;
    int failing;          // item that fails, -1 none
    int started_at_end;   // items started when the step ended
  } rows[] = {
      {"no bound", 5, 0, -1, 5},
      {"bound of three", 5, 3, -1, 5},
      {"bound of one", 4, 1, -1, 4},
      {"bound above the count", 2, 8, -1, 2},
      {"a failure stops the starts", 6, 2, 1, 3},
      {"no items", 0, 3, -1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The done callbacks are kept instead of called, so that items stay in flight until the loop
    // below finishes them.
    std::vector<FanOut::ItemDone> pending;
    std::vector<int> started;
    int in_flight = 0, max_in_flight = 0, ends = 0;
    base::Error result;
    FanOut::Run(
        r.count, FanOut::Policy::kEndOnFirstFailure,
        [&](int index, FanOut::ItemDone done) {
          started.push_back(index);
          max_in_flight = std::max(max_in_flight, ++in_flight);
          pending.push_back(std::move(done));
        },
        [&](const base::Error& e) {
          ++ends;
          result = e;
        },
        r.bound);
    // Finish items oldest first until nothing is pending.
    int next_to_finish = 0;
    int started_at_end = -1;
    // The size is read anew each time round, because a done call may start further items, which
    // append to pending.
    while (next_to_finish < static_cast<int>(pending.size())) {
      const int index = started[next_to_finish];
      // Copied out of the vector first: the call may append to pending, and a reallocation would
      // destroy the callback while it runs.
      auto done = pending[next_to_finish++];
      // Lowered before the call, since done may start the next item at once. With a bound of 3 the
      // count goes 3, 2, 3; lowered afterwards it would reach 4 and fail a correct fan-out.
      --in_flight;
      done(index == r.failing ? base::Error(ErrorProto::kRetry, "item failed")
                              : base::Error());
      // Notes the number of starts at the first end only; items still in flight after a failure
      // report later.
      if (ends && started_at_end < 0) started_at_end = static_cast<int>(started.size());
    }
    // With no items the loop never runs; the end must already have come from Run itself, as ends
    // is checked to be 1.
    if (r.count == 0) started_at_end = 0;
    EXPECT_EQ(ends, 1);
    if (r.bound > 0) {
      EXPECT_LE(max_in_flight, r.bound);
    }
    EXPECT_EQ(started_at_end, r.started_at_end);
    for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i], static_cast<int>(i));
    EXPECT_EQ(result.type(), r.failing >= 0 ? ErrorProto::kRetry : ErrorProto::kNoError);
  }
}

// Each item reports from inside its own start call, so further starts can happen within done.
// in_flight therefore drops before done is called. All seven items must start, the step must end
// once, and the two-item bound must hold.
TEST(FanOutBoundTest, ItemsThatReportAtOnceStillKeepToTheBound) {
  int in_flight = 0, max_in_flight = 0, started = 0, ends = 0;
  FanOut::Run(
      7, FanOut::Policy::kWaitForAll,
      [&](int, FanOut::ItemDone done) {
        ++started;
        max_in_flight = std::max(max_in_flight, ++in_flight);
        --in_flight;
        done(base::Error());
      },
      [&](const base::Error& e) {
        ++ends;
        EXPECT_TRUE(e.ok());
      },
      2);
  EXPECT_EQ(started, 7);
  EXPECT_EQ(ends, 1);
  EXPECT_LE(max_in_flight, 2);
}

// Instance reads on the Compute mode of the fake.
class InstanceOpsTest : public GcpOpTest {
 protected:
  // The fake is started once and shared by the suite; tables that need a clean store call Reset
  // themselves.
  static void SetUpTestSuite() { StartFake(true); }
  void TearDown() override {
    FLAGS_morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel = 3;
    FLAGS_pellix_cloud_gcp_proxy_vm_tag = "tarvex-fleet-instance";
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = wait_max_secs_;
  }
  // gtest builds a new fixture for each test, so this reads the flag before the test body changes
  // it, and TearDown can put it back.
  const int32_t wait_max_secs_ = FLAGS_pellix_cloud_gcp_resource_wait_max_secs;

  void Script(const std::string& method, const std::string& path,
              std::vector<std::pair<int, std::string>> answers) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers));
  }
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  // Returns the operation unstarted and gives the caller the result object it fills. That object
  // is never null; a read without a VM shows as a null vm_info inside it.
  std::shared_ptr<FetchVMInfoOp> Read(const std::string& name,
                                      std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult>* out) {
    GcpConnectorInterface::FetchVMInfoParams p;
    Base(&p);
    p.zone = "us-east1-b";
    p.project_id = "proj-1";
    p.instance_name = name;
    p.result = std::make_shared<GcpConnectorInterface::FetchVMInfoResult>();
    *out = p.result;
    return std::make_shared<FetchVMInfoOp>(p);
  }
  // Paths of the disk reads the fake saw, in order.
  std::vector<std::string> DiskReads() {
    std::vector<std::string> paths;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      // The closing slash leaves out a listing of a whole zone, whose path ends in /disks.
      if (path.find("/disks/") != std::string::npos) paths.push_back(path);
    }
    return paths;
  }
  // A VM with a zonal boot disk, a regional data disk and a local SSD.
  void PutVm() {
    // The attached disks carry no size, so sizes can come only from the disk resources stored
    // here. ssd0 has a source but no stored disk; a read of it would find nothing. sizeGb is a
    // string, the JSON form of 64-bit integers in Google APIs.
    const std::string zone = kProject + "/zones/us-east1-b";
    ASSERT_TRUE(ComputePut(fake_, zone + "/disks", Parse(R"({"name": "vm1-boot", "sizeGb": "10",
        "type": ")" + kLink + R"(/zones/us-east1-b/diskTypes/pd-ssd"})")));
    ASSERT_TRUE(ComputePut(fake_, kProject + "/regions/us-east1/disks", Parse(R"({"name": "vm1-data",
        "sizeGb": "200", "type": ")" + kLink + R"(/regions/us-east1/diskTypes/pd-balanced",
        "replicaZones": ["z-a", "z-b"]})")));
    ASSERT_TRUE(ComputePut(fake_, zone + "/instances", Parse(R"({
      "id": "42", "name": "vm1", "status": "RUNNING", "zone": ")" + kLink + R"(/zones/us-east1-b",
      "machineType": ")" + kLink + R"(/zones/us-east1-b/machineTypes/n2-standard-8",
      "deletionProtection": true,
      "networkInterfaces": [{"networkIP": "10.0.0.5", "name": "nic0",
        "network": ")" + kLink + R"(/global/networks/net1",
        "subnetwork": ")" + kLink + R"(/regions/us-east1/subnetworks/sub1",
        "accessConfigs": [{"type": "ONE_TO_ONE_NAT", "natIP": "34.1.2.3"}]}],
      "metadata": {"fingerprint": "fp1", "items": [{"key": "k", "value": "v"}]},
      "scheduling": {"onHostMaintenance": "TERMINATE"},
      "labels": {"team": "a"},
      "disks": [
        {"deviceName": "boot", "boot": true, "type": "PERSISTENT", "index": 0,
         "source": ")" + kLink + R"(/zones/us-east1-b/disks/vm1-boot"},
        {"deviceName": "ssd0", "type": "SCRATCH", "index": 1,
         "source": ")" + kLink + R"(/zones/us-east1-b/disks/ssd0"},
        {"deviceName": "data", "type": "PERSISTENT", "index": 2,
         "source": ")" + kLink + R"(/regions/us-east1/disks/vm1-data"}]})")));
  }

  std::vector<std::string> reports_;
};

TEST_F(InstanceOpsTest, ReadsTheInstanceAndItsPersistentDisks) {
  PutVm();
  std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult> result;
  auto op = Read("vm1", &result);
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_TRUE(result->vm_info);
  const auto& vm = *result->vm_info;
  EXPECT_EQ(vm.id, "42");
  // The stored value is a full link; only its last segment is expected.
  EXPECT_EQ(vm.machine_type, "n2-standard-8");
  // No region is passed in and the instance has no such field; us-east1 matches the zone
  // us-east1-b without its last part.
  EXPECT_EQ(vm.region, "us-east1");
  EXPECT_TRUE(vm.deletion_protection);
  ASSERT_EQ(vm.network_interfaces.size(), 1u);
  EXPECT_EQ(vm.network_interfaces[0]->network_ip, "10.0.0.5");
  ASSERT_EQ(vm.network_interfaces[0]->access_configs.size(), 1u);
  EXPECT_EQ(vm.network_interfaces[0]->access_configs[0]->nat_ip, "34.1.2.3");
  ASSERT_TRUE(vm.metadata);
  EXPECT_EQ(vm.metadata->fingerprint, "fp1");
  ASSERT_EQ(vm.metadata->items.size(), 1u);
  EXPECT_EQ(vm.metadata->items[0]->value, "v");
  // Absent blocks stay null, unlike the scheduling block below, which is present but lacks a
  // field.
  EXPECT_FALSE(vm.tags);
  // A present scheduling block without automaticRestart reads false.
  ASSERT_TRUE(vm.scheduling);
  EXPECT_FALSE(vm.scheduling->automatic_restart);
  EXPECT_EQ(vm.scheduling->on_host_maintenance, "TERMINATE");
  EXPECT_EQ(vm.labels.at("team"), "a");

  // The local SSD is skipped and never read.
  ASSERT_EQ(vm.disks.size(), 2u);
  const auto& boot = *vm.disks[0];
  EXPECT_EQ(boot.name, "vm1-boot");
  EXPECT_TRUE(boot.is_bootable);
  EXPECT_EQ(boot.type, "pd-ssd");
  EXPECT_EQ(boot.disk_size_gb, 10);
  // Empty for a zonal disk. The data disk's link has regions/us-east1 in place of a zone, so it
  // gets a region and its replica zones.
  EXPECT_TRUE(boot.region.empty());
  EXPECT_TRUE(boot.replica_zones.empty());
  const auto& data = *vm.disks[1];
  EXPECT_EQ(data.name, "vm1-data");
  EXPECT_EQ(data.type, "pd-balanced");
  EXPECT_EQ(data.disk_size_gb, 200);
  EXPECT_EQ(data.region, "us-east1");
  EXPECT_EQ(data.replica_zones, (std::vector<std::string>{"z-a", "z-b"}));
  EXPECT_EQ(DiskReads(), (std::vector<std::string>{kProject + "/zones/us-east1-b/disks/vm1-boot",
                                                   kProject + "/regions/us-east1/disks/vm1-data"}));
}

TEST_F(InstanceOpsTest, InstanceOutcomes) {
  const std::string vm = kProject + "/zones/us-east1-b/instances/vm2";
  // A scripted answer is used up before the store is asked: in the busy row the 503 comes first,
  // then the stored vm2 answers, which makes two reads. With nothing stored and nothing scripted
  // the fake gives not found.
  const struct {
    const char* name;
    std::string body;  // stored instance; empty: none
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    bool has_vm;
    int instance_reads;
  } rows[] = {
      {"not there", "", {}, ErrorProto::kNonExistent,
       "Fetching VM info of vm2 failed with error kNonExistent", false, 1},
      {"only local SSDs", R"({"name": "vm2", "disks": [{"deviceName": "s", "type": "SCRATCH",
         "source": "x/zones/z/disks/s"}]})", {}, ErrorProto::kNoError, "", true, 1},
      {"no disks", R"({"name": "vm2"})", {}, ErrorProto::kNoError, "", true, 1},
      {"a busy service, then the answer", R"({"name": "vm2"})", {{503, "{}"}},
       ErrorProto::kNoError, "", true, 2},
      {"forbidden", "", {{403, "{}"}}, ErrorProto::kPermissionDenied,
       "Fetching VM info of vm2 failed with error kPermissionDenied", false, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    if (!r.body.empty()) {
      ASSERT_TRUE(ComputePut(fake_, kProject + "/zones/us-east1-b/instances", Parse(r.body)));
    }
    if (!r.answers.empty()) Script("GET", vm, r.answers);
    std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult> result;
    auto op = Read("vm2", &result);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(static_cast<bool>(result->vm_info), r.has_vm);
    if (result->vm_info) {
      EXPECT_TRUE(result->vm_info->disks.empty());
    }
    int reads = 0;
    // Adds 1 for each request with exactly this path; the comparison yields 0 or 1.
    for (const auto& q : fake_->Requests()) reads += q["path"].asString() == vm;
    EXPECT_EQ(reads, r.instance_reads);
    EXPECT_TRUE(DiskReads().empty());
  }
}

TEST_F(InstanceOpsTest, AFailingDiskReadFailsTheRead) {
  PutVm();
  // The disk is stored, but the script answers first, so one read of two fails.
  Script("GET", kProject + "/zones/us-east1-b/disks/vm1-boot", {{403, "{}"}});
  util::misc::testing::LogCapture logs;
  std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult> result;
  auto op = Read("vm1", &result);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(op->error_detail(), "Fetching disk info of vm1-boot failed with error kPermissionDenied");
  EXPECT_NE(logs.text().find("One or more disks could not be queried. Error: kPermissionDenied"),
            std::string::npos);
  // The instance is returned; its disks lack what the reads would give.
  ASSERT_TRUE(result->vm_info);
  // Expected of vm1-data as well, although its own read is not scripted to fail: one failed read
  // leaves the sizes of the whole VM unset.
  for (const auto& d : result->vm_info->disks) EXPECT_EQ(d->disk_size_gb, -1);
}

// A failed disk read stops none of the others; the op ends with the error
// of the failed read that reported last.
TEST_F(InstanceOpsTest, EveryDiskIsReadPastAFailure) {
  const std::string zone = kProject + "/zones/us-east1-b";
  Json::Value vm = Parse(R"({"name": "vm4", "status": "RUNNING"})");
  for (int i = 0; i < 4; ++i) {
    const std::string name = "vm4-d" + std::to_string(i);
    ASSERT_TRUE(ComputePut(fake_, zone + "/disks", Parse(R"({"name": ")" + name + R"(", "sizeGb": "10"})")));
    Json::Value d;
    d["deviceName"] = name;
    d["type"] = "PERSISTENT";
    d["source"] = kLink + "/zones/us-east1-b/disks/" + name;
    vm["disks"].append(d);
  }
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm));
  Script("GET", zone + "/disks/vm4-d1", {{403, "{}"}});
  Script("GET", zone + "/disks/vm4-d3", {{404, "{}"}});
  // One read at a time fixes the order of the reports: d1 fails with 403, later d3 with 404. The
  // last failure sets the error, hence kNonExistent and d3 in the detail.
  FLAGS_morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel = 1;
  util::misc::testing::LogCapture logs;
  std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult> result;
  auto op = Read("vm4", &result);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(op->error_detail(), "Fetching disk info of vm4-d3 failed with error kNonExistent");
  EXPECT_EQ(DiskReads().size(), 4u);
  size_t lines = 0;
  // Counts the warning lines: the search resumes one character past each hit until none is left.
  // Two failed reads must give two lines.
  for (size_t at = logs.text().find("One or more disks could not be queried. Error: ");
       at != std::string::npos; at = logs.text().find("One or more disks could not be queried. Error: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
  ASSERT_TRUE(result->vm_info);
  // d0 and d2 have no failure scripted, yet their sizes are not filled in either.
  for (const auto& d : result->vm_info->disks) EXPECT_EQ(d->disk_size_gb, -1);
}

TEST_F(InstanceOpsTest, ManyDisksAreReadInOrderUnderEveryBound) {
  const std::string zone = kProject + "/zones/us-east1-b";
  Json::Value vm = Parse(R"({"name": "big", "status": "RUNNING"})");
  std::vector<std::string> expected;
  // Disk i gets size 10 + i, from 10 to 16, so a size put on the wrong disk shows in the last
  // check.
  for (int i = 0; i < 7; ++i) {
    const std::string name = "big-d" + std::to_string(i);
    ASSERT_TRUE(ComputePut(fake_, zone + "/disks",
                           Parse(R"({"name": ")" + name + R"(", "sizeGb": ")" +
                                 std::to_string(10 + i) + "\"}")));
    Json::Value d;
    d["deviceName"] = name;
    d["type"] = "PERSISTENT";
    d["source"] = kLink + "/zones/us-east1-b/disks/" + name;
    vm["disks"].append(d);
    expected.push_back(zone + "/disks/" + name);
  }
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm));
  // Bounds 0 and -2 must neither hang nor skip reads. Requests must come in attachment order even
  // when three run at once, and each result must land on its own disk whatever order the answers
  // take.
  for (int bound : {1, 3, 0, -2}) {
    SCOPED_TRACE(bound);
    FLAGS_morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel = bound;
    const Json::ArrayIndex before = fake_->Requests().size();
    std::shared_ptr<GcpConnectorInterface::FetchVMInfoResult> result;
    auto op = Read("big", &result);
    ASSERT_TRUE(RunToEnd(op));  // a bound below 1 still ends
    ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    std::vector<std::string> reads;
    const Json::Value requests = fake_->Requests();
    for (Json::ArrayIndex i = before; i < requests.size(); ++i) {
      const std::string path = requests[i]["path"].asString();
      if (path.find("/disks/") != std::string::npos) reads.push_back(path);
    }
    EXPECT_EQ(reads, expected);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(result->vm_info->disks[i]->disk_size_gb, 10 + i);
  }
}

// A zone with a cluster node, a fleet VM and three others, listed in pages.
TEST_F(InstanceOpsTest, ZoneListing) {
  const std::string zone = kProject + "/zones/z1";
  ASSERT_TRUE(ComputePut(fake_, zone + "/disks", Parse(R"({"name": "a-boot", "sizeGb": "10"})")));
  ASSERT_TRUE(ComputePut(fake_, zone + "/disks", Parse(R"({"name": "a-data", "sizeGb": "200"})")));
  ASSERT_TRUE(ComputePut(fake_, kProject + "/regions/r1/disks",
                         Parse(R"({"name": "b-data", "sizeGb": "30"})")));
  // The id doubles as the last part of the IP address. extra is pasted after the closing bracket,
  // so it must be empty or begin with a comma.
  auto vm = [](const std::string& id, const std::string& name, const std::string& extra) {
    return Parse(R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "status": "RUNNING",
      "networkInterfaces": [{"network": "n/net1", "subnetwork": "s/sub1", "networkIP": "10.0.0.)" +
                 id + R"("}])" + extra + "}");
  };
  // a's size is expected as 10 + 200 = 210: the stored sizes of its two persistent disks, with
  // nothing for the local SSD.
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm("1", "a", R"(, "tags": {"items": ["t"]},
      "labels": {"l": "v"}, "disks": [
        {"deviceName": "boot", "boot": true, "type": "PERSISTENT", "index": 0, "diskSizeGb": "10",
         "source": "x/zones/z1/disks/a-boot"},
        {"deviceName": "data", "type": "PERSISTENT", "index": 1, "autoDelete": true,
         "source": "x/zones/z1/disks/a-data"},
        {"deviceName": "ssd", "type": "SCRATCH", "index": 2, "source": "x/zones/z1/disks/ssd"}])")));
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm("2", "node", R"(, "metadata": {"items": [
      {"key": "tarvex-cluster-name", "value": "c1"}]})")));
  // The item without a key must not upset the search; the second marks a fleet VM by its key
  // alone, as its value is empty.
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm("3", "fleet", R"(, "metadata": {"items": [
      {"value": "no key"}, {"key": "tarvex-fleet-instance", "value": ""}]})")));
  // This text holds status twice, and the later TERMINATED counts: b is checked below as not
  // running.
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm("4", "b", R"(, "status": "TERMINATED",
      "metadata": {"fingerprint": "f", "items": [{"key": "other", "value": "x"}]},
      "disks": [{"type": "PERSISTENT", "source": "x/regions/r1/disks/b-data"}])")));
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances", vm("5", "c", "")));
  ASSERT_TRUE(ComputeConfig(fake_, 1, 2));
  // sizes is -1 where a disk's size is unknown, 0 where no disk is attached. In the row by ids, 4
  // is b, 2 is the cluster node and is dropped though asked for, and 9 does not exist. With
  // another fleet key the VM named fleet is no longer recognised and is listed.
  const struct {
    const char* name;
    std::string region;
    std::vector<std::string> ids;
    std::string tag;
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
  } rows[] = {
      // b's regional disk is unknown without the region.
      {"own VMs dropped", "", {}, "tarvex-fleet-instance", {"a", "b", "c"}, {210, -1, 0}},
      {"with the region", "r1", {}, "tarvex-fleet-instance", {"a", "b", "c"}, {210, 30, 0}},
      {"by ids", "r1", {"4", "2", "9"}, "tarvex-fleet-instance", {"b"}, {30}},
      {"an id not in the zone", "r1", {"9"}, "tarvex-fleet-instance", {}, {}},
      {"another fleet key", "r1", {}, "other", {"a", "fleet", "c"}, {210, 0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FLAGS_pellix_cloud_gcp_proxy_vm_tag = r.tag;
    const Json::ArrayIndex before = fake_->Requests().size();
    GcpConnectorInterface::FetchInstancesParams p;
    Base(&p);
    p.project_id = "proj-1";
    p.zone = "z1";
    p.region = r.region;
    p.instance_ids = r.ids;
    // Allocated by the caller: p keeps a pointer to the same vector, so the listing can be read
    // here after the run.
    p.instances = std::make_shared<std::vector<GcpConnectorInterface::Instance>>();
    auto op = std::make_shared<FetchInstancesOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    for (const auto& i : *p.instances) {
      names.push_back(i.name);
      sizes.push_back(i.size_gb);
    }
    EXPECT_EQ(names, r.names);
    EXPECT_EQ(sizes, r.sizes);
    // Five instances in pages of two: three instance requests.
    std::vector<std::string> pages;
    const Json::Value requests = fake_->Requests();
    for (Json::ArrayIndex i = before; i < requests.size(); ++i) {
      const std::string path = requests[i]["path"].asString();
      if (path.rfind(zone + "/instances", 0) == 0) pages.push_back(path.substr(zone.size()));
    }
    // The same three requests are expected in every row, also with ids given, so ids and tags are
    // sorted out on the answers and not in the query.
    EXPECT_EQ(pages, (std::vector<std::string>{"/instances", "/instances?pageToken=2",
                                               "/instances?pageToken=4"}));
  }
  // The record of the first row's first instance.
  FLAGS_pellix_cloud_gcp_proxy_vm_tag = "tarvex-fleet-instance";
  GcpConnectorInterface::FetchInstancesParams p;
  Base(&p);
  p.project_id = "proj-1";
  p.zone = "z1";
  p.region = "r1";
  p.instances = std::make_shared<std::vector<GcpConnectorInterface::Instance>>();
  auto op = std::make_shared<FetchInstancesOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  ASSERT_EQ(p.instances->size(), 3u);
  const auto& a = (*p.instances)[0];
  EXPECT_EQ(a.id, "1");
  EXPECT_EQ(a.network, "n/net1");
  EXPECT_EQ(a.subnetwork, "s/sub1");
  EXPECT_EQ(a.network_ip, "10.0.0.1");
  EXPECT_TRUE(a.is_running);
  EXPECT_FALSE(a.metadata);
  ASSERT_TRUE(a.tags);
  EXPECT_EQ(a.tags->items, std::vector<std::string>{"t"});
  EXPECT_EQ(a.labels.at("l"), "v");
  // Three as attached (no index, no name), then three by index.
  ASSERT_EQ(a.disks.size(), 6u);
  // The first three must show the unset values, -1, empty and false, even for the data disk whose
  // JSON has autoDelete true; entries 3 to 5 carry index 0 to 2 and take the device name as name.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.disks[i]->id, -1);
    EXPECT_TRUE(a.disks[i]->name.empty());
    EXPECT_FALSE(a.disks[i]->auto_delete);
    EXPECT_EQ(a.disks[3 + i]->id, i);
    EXPECT_EQ(a.disks[3 + i]->name, a.disks[3 + i]->device_name);
  }
  EXPECT_EQ(a.disks[0]->disk_size_gb, 10);
  EXPECT_EQ(a.disks[2]->type, "SCRATCH");
  // Entry 4 is 3 + 1: the data disk, whose index is 1.
  EXPECT_TRUE(a.disks[4]->auto_delete);
  const auto& b = (*p.instances)[1];
  EXPECT_FALSE(b.is_running);
  ASSERT_TRUE(b.metadata);
  EXPECT_EQ(b.metadata->fingerprint, "f");
}

TEST_F(InstanceOpsTest, ZoneListingFailures) {
  const std::string zone = kProject + "/zones/z1";
  // A refused disk listing leaves 0 instance requests, so the disks are listed first. An empty
  // detail means the text is not checked.
  const struct {
    const char* name;
    std::string path;
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    int instance_requests;
  } rows[] = {
      {"disk listing refused", zone + "/disks", {{403, "{}"}}, ErrorProto::kPermissionDenied, "", 0},
      {"instance listing refused", zone + "/instances", {{403, "{}"}},
       ErrorProto::kPermissionDenied, "Fetching instances in zone z1 failed with error kPermissionDenied", 1},
      {"busy once", zone + "/instances", {{503, "{}"}}, ErrorProto::kNoError, "", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("GET", r.path, r.answers);
    GcpConnectorInterface::FetchInstancesParams p;
    Base(&p);
    p.project_id = "proj-1";
    p.zone = "z1";
    p.instances = std::make_shared<std::vector<GcpConnectorInterface::Instance>>();
    auto op = std::make_shared<FetchInstancesOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    if (!r.detail.empty()) {
      EXPECT_EQ(op->error_detail(), r.detail);
    }
    int n = 0;
    // Compares the whole path, so a later page with its token in the query would not count.
    for (const auto& q : fake_->Requests()) n += q["path"].asString() == zone + "/instances";
    EXPECT_EQ(n, r.instance_requests);
  }
}

TEST_F(InstanceOpsTest, StopAndItsWait) {
  const std::string vm = kProject + "/zones/z1/instances/vm1";
  auto status = [](const std::string& s) {
    return std::make_pair(200, R"({"name": "vm1", "status": ")" + s + R"("})");
  };
  // Time passes in steps of 5 secs and the first read comes at once: three reads end after 10
  // secs. A VM that never stops is read at 0, 5, 10, 15 and 20 secs, five times, before the limit
  // of 20 is reported. A retried stop request also costs 5 secs.
  const struct {
    const char* name;
    bool wait;
    std::vector<std::pair<int, std::string>> stop;
    std::vector<std::pair<int, std::string>> reads;
    bool stays_running;  // the stored instance keeps running after the scripted reads
    ErrorProto::Type error;
    std::string detail;
    int stop_requests;
    int instance_reads;
    int64_t secs;
  } rows[] = {
      {"no wait", false, {{200, "{}"}}, {}, false, ErrorProto::kNoError, "", 1, 0, 0},
      {"stops on the third read", true, {{200, "{}"}},
       {status("RUNNING"), status("STOPPING"), status("TERMINATED")}, false,
       ErrorProto::kNoError, "", 1, 3, 10},
      {"already stopped", true, {{200, "{}"}}, {status("STOPPED")}, false, ErrorProto::kNoError,
       "", 1, 1, 0},
      {"letter case is not an end state", true, {{200, "{}"}},
       {status("terminated"), status("STOPPED")}, false, ErrorProto::kNoError, "", 1, 2, 5},
      {"a busy stop request is retried", false, {{503, "{}"}, {200, "{}"}}, {}, false,
       ErrorProto::kNoError, "", 2, 0, 5},
      {"no such instance", true, {{404, "{}"}}, {}, false, ErrorProto::kNonExistent,
       "Stopping instance vm1 failed with error kNonExistent", 1, 0, 0},
      {"gone during the wait", true, {{200, "{}"}}, {status("STOPPING"), {404, "{}"}}, false,
       ErrorProto::kNonExistent, "Fetching VM info of vm1 failed with error kNonExistent", 1, 2, 5},
      {"never stops", true, {{200, "{}"}}, {}, true, ErrorProto::kTimeout,
       "Waiting for instance vm1 to stop did not end within 20 secs", 1, 5, 20},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 20;
    Script("POST", vm + "/stop", r.stop);
    if (!r.reads.empty()) Script("GET", vm, r.reads);
    // No reads are scripted in that row; the stored VM answers RUNNING each time.
    if (r.stays_running) {
      ASSERT_TRUE(ComputePut(fake_, kProject + "/zones/z1/instances",
                             Parse(R"({"name": "vm1", "status": "RUNNING"})")));
    }
    reports_.clear();
    GcpConnectorInterface::StopInstanceParams p;
    Base(&p);
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    p.zone = "z1";
    p.wait_for_completion = r.wait;
    auto op = std::make_shared<StopInstanceOp>(p);
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(NowSecs() - start, r.secs);
    int stops = 0, reads = 0;
    for (const auto& q : fake_->Requests()) {
      const std::string path = q["path"].asString();
      if (path == vm + "/stop") {
        ++stops;
        EXPECT_EQ(q["method"].asString(), "POST");
        EXPECT_EQ(q["body"].asString(), "");
      }
      // The stop path is longer than vm, so a stop request is not taken for a read.
      reads += path == vm;
    }
    EXPECT_EQ(stops, r.stop_requests);
    EXPECT_EQ(reads, r.instance_reads);
    // Each status read is announced once, also the one that fails.
    EXPECT_EQ(std::count(reports_.begin(), reports_.end(), "Checking instance status"),
              r.instance_reads);
  }
}

TEST_F(InstanceOpsTest, DeletionReleasesProtectsDeletesAndWaits) {
  const std::string instances = kProject + "/zones/z1/instances";
  const std::string vm = instances + "/vm1";
  const std::string addresses = kProject + "/regions/r1/addresses";
  const std::string running = R"({"name": "vm1", "status": "RUNNING"})";
  // gone tells about the fake's store, not about the outcome. A scripted 404 for the deletion
  // leaves the stored VM there, so gone is false though the operation succeeds; a scripted 403
  // during the wait ends in an error although the VM has been removed.
  const struct {
    const char* name;
    bool exists;
    bool wait;
    std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> scripts;
    ErrorProto::Type error;
    std::string detail;
    int deletes;
    bool gone;
  } rows[] = {
      {"deleted and waited for", true, true, {}, ErrorProto::kNoError, "", 1, true},
      {"deleted without a wait", true, false, {}, ErrorProto::kNoError, "", 1, true},
      {"not there: nothing deleted", false, true, {}, ErrorProto::kNoError, "", 0, true},
      {"deletion answers not found", true, true, {{"DELETE " + vm, {{404, "{}"}}}},
       ErrorProto::kNoError, "", 1, false},
      {"a failed address release stays the outcome", true, true,
       {{"DELETE " + addresses + "/vm1", {{403, "{}"}}}, {"DELETE " + vm, {{503, "{}"}}}},
       ErrorProto::kPermissionDenied, "", 2, true},
      {"deletion refused", true, true, {{"DELETE " + vm, {{403, "{}"}}}},
       ErrorProto::kPermissionDenied, "Deleting instance vm1 failed with error kPermissionDenied",
       1, false},
      {"a read during the wait fails", true, true,
       {{"GET " + vm, {{403, "{}"}}}}, ErrorProto::kPermissionDenied,
       "Fetching VM info of vm1 failed with error kPermissionDenied", 1, true},
      {"never gone", true, true,
       {{"GET " + vm, {{200, running}, {200, running}, {200, running}, {200, running},
                      {200, running}, {200, running}}}},
       ErrorProto::kTimeout, "Waiting for instance vm1 to be deleted did not end within 20 secs", 1,
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 20;
    if (r.exists) {
      ASSERT_TRUE(ComputePut(fake_, instances,
                             Parse(R"({"name": "vm1", "status": "RUNNING", "deletionProtection": true})")));
      // The address bears the VM's name, which is how the release expected below can address it.
      ASSERT_TRUE(ComputePut(fake_, addresses, Parse(R"({"name": "vm1", "address": "10.0.0.9"})")));
    }
    for (const auto& [what, answers] : r.scripts) {
      // Each key is method, blank and path; the method has no blank, so the first one splits it.
      const auto blank = what.find(' ');
      Script(what.substr(0, blank), what.substr(blank + 1), answers);
    }
    GcpConnectorInterface::DeleteInstanceParams p;
    Base(&p);
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    p.region = "r1";
    p.zone = "z1";
    p.wait_for_completion = r.wait;
    auto op = std::make_shared<DeleteInstanceOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    // In the address row the release fails with 403, and the deletion still goes on: its first
    // request gets 503, the second succeeds, hence 2 deletes. The early error must survive the
    // later success.
    EXPECT_EQ(op->error(), r.error);
    if (!r.detail.empty()) {
      EXPECT_EQ(op->error_detail(), r.detail);
    }
    // Address, then protection, then the deletion.
    std::vector<std::string> steps;
    int deletes = 0;
    for (const auto& q : fake_->Requests()) {
      const std::string path = q["path"].asString();
      const std::string method = q["method"].asString();
      if (method == "DELETE" && path == vm) ++deletes;
      // A request repeated directly after itself is kept once, so a retried deletion does not
      // shift the order. Reads are left out.
      if (method != "GET" && (steps.empty() || steps.back() != method + " " + path)) {
        steps.push_back(method + " " + path);
      }
    }
    EXPECT_EQ(deletes, r.deletes);
    // Even for a missing VM the address and the protection are tried, so two steps are expected in
    // every row; the indexing below needs them.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "DELETE " + addresses + "/vm1");
    EXPECT_EQ(steps[1], "POST " + vm + "/setDeletionProtection?deletionProtection=false");
    const Json::Value dump = ComputeDump(fake_);
    // Once the VM is deleted, a collection that is absent and one that is empty both count as
    // gone.
    EXPECT_EQ(dump[instances].isNull() || dump[instances].empty(), r.gone) << dump.toStyledString();
  }
}

// Gives empty text for a file that cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Key pairs made by the real ssh-keygen in a temporary directory; the failing
// rows put a stand-in of that name first on the search path.
class SshKeysTest : public ::testing::Test {
 protected:
  // Points the key directory at a temporary one, and remembers PATH, which one test replaces.
  void SetUp() override {
    FLAGS_gcp_restore_ssh_keys_filepath = dir_.path();
    path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  }
  void TearDown() override {
    FLAGS_gcp_restore_ssh_keys_filepath = "/home/tarvex/software/sprall/conf";
    setenv("PATH", path_.c_str(), 1);
  }
  std::pair<int32_t, std::string> Run(const std::string& user, const std::string& file) {
    GcpConnectorInterface::GenerateSSHKeysParams p;
    p.op_context = connectors::MakeOpContext("ssh_keys_test");
    // Failure texts only (the context has no op-id issuer to refresh with).
    p.progress_reporter = [this](const std::string& t) {
      if (t.rfind("SSH key generation failed", 0) == 0) reports_.push_back(t);
    };
    p.username = user;
    p.key_file_name = file;
    auto op = std::make_shared<GenerateSSHKeysOp>(std::move(p));
    return connectors::RunOpToEnd(op, op->runner());
  }

  tarvex::testing::ScopedTempDir dir_{"ssh_keys_test"};
  std::string path_;
  std::vector<std::string> reports_;
};

TEST_F(SshKeysTest, MakesAPairForAnyUserName) {
  if (system("command -v ssh-keygen >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ssh-keygen";
  // Old files of the name are replaced.
  std::ofstream(dir_.Path("id_user")) << "old";
  std::ofstream(dir_.Path("id_user.pub")) << "old";
  // Contains blanks and shell syntax. If a shell read it, the touch would create the file ran,
  // which is checked below to be missing.
  const std::string user = "Ann Lee $(touch " + dir_.Path("ran") + ") `id` ; x";
  auto [error, detail] = Run(user, "id_user");
  ASSERT_EQ(error, ErrorProto::kNoError) << detail;
  EXPECT_TRUE(reports_.empty());
  const std::string pub = ReadFile(dir_.Path("id_user.pub"));
  EXPECT_EQ(pub.rfind("ssh-rsa ", 0), 0u) << pub;
  // The comment is the user name exactly; nothing in it ran.
  EXPECT_EQ(pub.substr(pub.size() - user.size() - 1), user + "\n");
  struct stat st;
  ASSERT_EQ(stat(dir_.Path("ran").c_str(), &st), -1);
  ASSERT_EQ(stat(dir_.Path("id_user").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 leaves the private key to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_NE(ReadFile(dir_.Path("id_user")).find("PRIVATE KEY"), std::string::npos);
}

TEST_F(SshKeysTest, FailuresAndRefusedNames) {
  tarvex::testing::ScopedTempDir bin("ssh_keys_bin");
  // Fails or kills itself by the file name at the end of its fourth argument, which is the key
  // path; other names end with 0 without making a file.
  std::ofstream(bin.Path("ssh-keygen")) << "#!/bin/sh\necho nope >&2\n"
                                           "case \"$4\" in */fail) exit 1;; */kill) kill -9 $$;; esac\n"
                                           "exit 0\n";
  chmod(bin.Path("ssh-keygen").c_str(), 0755);
  tarvex::testing::ScopedTempDir empty("ssh_keys_empty");
  // Where ssh-keygen is looked for: the real one, the stand-in, or nowhere.
  enum Search { kReal, kStub, kNone };
  const struct {
    const char* name;
    std::string file;
    Search search;
    int32_t error;
    std::string detail;
  } rows[] = {
      // The exit status is the error code: 1 reads as kRetry.
      {"a failing run", "fail", kStub, ErrorProto::kRetry, "Subprocess exit code: 1"},
      {"no program on the search path", "id", kNone, 127, "Subprocess exit code: 127"},
      {"a killed run", "kill", kStub, ErrorProto::kCloudInternalError, ""},
      {"a slash", "a/b", kReal, ErrorProto::kInvalidRequest, "Invalid ssh key file name: a/b"},
      {"a parent", "..", kReal, ErrorProto::kInvalidRequest, "Invalid ssh key file name: .."},
      {"dots inside", "a..b", kReal, ErrorProto::kInvalidRequest, "Invalid ssh key file name: a..b"},
      {"empty", "", kReal, ErrorProto::kInvalidRequest, "Invalid ssh key file name: "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    reports_.clear();
    const std::string search = r.search == kStub   ? bin.path() + ":" + path_
                               : r.search == kNone ? empty.path()
                                                   : path_;
    setenv("PATH", search.c_str(), 1);
    auto [error, detail] = Run("u", r.file);
    EXPECT_EQ(error, r.error);
    if (!r.detail.empty()) {
      EXPECT_EQ(detail, r.detail);
    }
    // Exactly one failure text is expected, also for a refused name, and it repeats the code and
    // detail of the result.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], "SSH key generation failed with error code: " +
                               std::to_string(r.error) + ", details: " + detail);
  }
  // The killed run names its signal.
  setenv("PATH", (bin.path() + ":" + path_).c_str(), 1);
  // Run again, since the table leaves the detail of this row open. 9 is the number of SIGKILL.
  auto [error, detail] = Run("u", "kill");
  EXPECT_NE(detail.find("9"), std::string::npos) << detail;
}

TEST_F(SshKeysTest, AKeyPathThatCannotBeFreedRunsNothing) {
  // A directory occupies the key path. The operation must stop at it, and the missing .pub file
  // below shows that no key was made.
  ASSERT_EQ(mkdir(dir_.Path("taken").c_str(), 0700), 0);
  auto [error, detail] = Run("u", "taken");
  EXPECT_EQ(error, ErrorProto::kCloudInternalError);
  EXPECT_EQ(detail, "Cannot remove the old ssh key file: " + dir_.Path("taken"));
  struct stat st;
  EXPECT_EQ(stat(dir_.Path("taken.pub").c_str(), &st), -1);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
