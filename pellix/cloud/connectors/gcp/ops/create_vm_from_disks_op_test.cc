#include "pellix/cloud/connectors/gcp/ops/create_vm_from_disks_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;
using Rec = GcpConnectorInterface;

const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kZone = kProject + "/zones/z1";
const std::string kVm = kZone + "/instances/vm1";

using Answers = std::vector<std::pair<int, std::string>>;

std::shared_ptr<Rec::VMDisk> Disk(const std::string& name, bool boot) {
  auto d = std::make_shared<Rec::VMDisk>();
  d->name = name;
  d->is_bootable = boot;
  d->source = "zones/z1/disks/" + name;
  d->device_name = boot ? "boot" : "data";
  d->mode = "READ_WRITE";
  d->auto_delete = boot;
  d->interface = "SCSI";
  return d;
}

std::shared_ptr<Rec::KeyValue> Item(const std::string& key, const std::string& value) {
  auto kv = std::make_shared<Rec::KeyValue>();
  kv->key = key;
  kv->value = value;
  return kv;
}

class CreateVMFromDisksOpTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  void TearDown() override {
    FLAGS_gcp_retry_all_errors_in_create_vm_from_disks = false;
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600;
  }

  void Script(const std::string& method, const std::string& path, const Answers& answers,
              bool repeat_last = false) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers, repeat_last));
  }

  // A restored VM: the data disk listed before the boot disk, every part set.
  Rec::CreateVMFromDisksParams Params() {
    Rec::CreateVMFromDisksParams p;
    p.op_context = op_context_;
    p.connector_context = MakeContext();
    p.progress_reporter = [](const std::string&) {};
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    p.description = "restored";
    p.zone = "z1";
    p.deletion_protection = true;
    p.machine_type = "n2-standard-4";
    p.restore_id = "r-77";
    auto nic = std::make_shared<Rec::VMNetworkInterface>();
    nic->name = "nic0";
    nic->network = "projects/proj-1/global/networks/n1";
    nic->subnetwork = "projects/proj-1/regions/r1/subnetworks/s1";
    nic->network_ip = "10.0.0.5";
    auto nat = std::make_shared<Rec::VMNetworkInterfaceAccessConfigs>();
    nat->type = "ONE_TO_ONE_NAT";
    nat->name = "External NAT";
    nat->network_tier = "PREMIUM";
    nic->access_configs.push_back(nat);
    p.network_interfaces.push_back(nic);
    p.disks = {Disk("vm1-data", false), Disk("vm1-boot", true)};
    p.metadata = std::make_shared<Rec::VMMetadata>();
    p.metadata->fingerprint = "fp-1";
    p.metadata->items = {Item(GcpConnectorBaseOp::kTarvexRestoreMetadataKey, "r-77"),
                         Item("role", "db")};
    p.tags = std::make_shared<Rec::VMTags>();
    p.tags->items = {"a", "b"};
    p.scheduling = std::make_shared<Rec::Scheduling>();
    auto account = std::make_shared<Rec::ServiceAccount>();
    account->email = "svc@proj-1.iam.example";
    account->scopes = {"scope-1", "scope-2"};
    p.service_accounts.push_back(account);
    p.labels = {{"env", "prod"}, {"app", "db"}};
    p.result = std::make_shared<Rec::CreateVMFromDisksResult>();
    return p;
  }

  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      out.push_back(r["method"].asString() + " " + path.substr(0, path.find('?')));
    }
    return out;
  }
  int Sent(const std::string& request) {
    const std::vector<std::string> sent = Sent();
    return static_cast<int>(std::count(sent.begin(), sent.end(), request));
  }
  std::vector<std::string> Bodies(const std::string& method, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == method && r["path"].asString() == path) {
        out.push_back(r["body"].asString());
      }
    }
    return out;
  }
};

TEST_F(CreateVMFromDisksOpTest, CreatesARestoredVMFromEndToEnd) {
  for (const char* disk : {"vm1-boot", "vm1-data"}) {
    Json::Value d = Parse(R"({"status": "READY", "sizeGb": "20", "type": "zones/z1/diskTypes/pd-ssd"})");
    d["name"] = disk;
    ASSERT_TRUE(ComputePut(fake_, kZone + "/disks", d));
  }
  util::misc::testing::LogCapture logs;
  auto p = Params();
  auto op = std::make_shared<CreateVMFromDisksOp>(p);
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // PROVISIONING, STAGING, RUNNING: every read also reads the two disks.
  std::vector<std::string> expected = {"POST " + kZone + "/instances"};
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), {"GET " + kVm, "GET " + kZone + "/disks/vm1-boot",
                                     "GET " + kZone + "/disks/vm1-data"});
  }
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(NowSecs() - start, 10);

  const std::vector<std::string> bodies = Bodies("POST", kZone + "/instances");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Parse(bodies[0]), Parse(R"({
    "name": "vm1", "description": "restored",
    "machineType": "zones/z1/machineTypes/n2-standard-4",
    "deletionProtection": true, "canIpForward": false,
    "disks": [
      {"type": "PERSISTENT", "mode": "READ_WRITE", "boot": true, "source": "zones/z1/disks/vm1-boot",
       "deviceName": "boot", "autoDelete": true, "interface": "SCSI"},
      {"type": "PERSISTENT", "mode": "READ_WRITE", "boot": false, "source": "zones/z1/disks/vm1-data",
       "deviceName": "data", "autoDelete": false, "interface": "SCSI"}],
    "networkInterfaces": [{"network": "projects/proj-1/global/networks/n1", "networkIP": "10.0.0.5",
                           "subnetwork": "projects/proj-1/regions/r1/subnetworks/s1",
                           "accessConfigs": [{"type": "ONE_TO_ONE_NAT", "name": "External NAT",
                                              "networkTier": "PREMIUM"}]}],
    "tags": {"items": ["a", "b"]},
    "metadata": {"items": [{"key": "tarvex-restore-id", "value": "r-77"},
                           {"key": "role", "value": "db"}]},
    "scheduling": {"automaticRestart": true, "onHostMaintenance": "MIGRATE", "preemptible": false},
    "serviceAccounts": [{"email": "svc@proj-1.iam.example", "scopes": ["scope-1", "scope-2"]}],
    "labels": {"app": "db", "env": "prod"}})"));

  const Json::Value vms = ComputeDump(fake_)[kZone + "/instances"];
  ASSERT_EQ(vms.size(), 1u);
  EXPECT_EQ(p.result->id, vms[0]["id"].asString());
  EXPECT_EQ(p.result->name, "vm1");
  const std::string text = logs.text();
  EXPECT_NE(text.find("Creating VM from disks. VM name: vm1"), std::string::npos);
  // The body without its metadata values.
  EXPECT_NE(text.find("BODY: " + MaskedMetadataForLog(bodies[0])), std::string::npos);
  EXPECT_EQ(text.find("r-77"), std::string::npos);
  EXPECT_NE(text.find("Checking creation status of VM: vm1"), std::string::npos);
}

TEST_F(CreateVMFromDisksOpTest, InsertBodyVariants) {
  const struct {
    const char* name;
    std::function<void(Rec::CreateVMFromDisksParams*)> change;
    std::string expected;  // members looked at; null: absent
  } rows[] = {
      {"nothing optional",
       [](auto* p) {
         p->description.clear();
         p->network_interfaces.clear();
         p->metadata = nullptr;
         p->tags = nullptr;
         p->scheduling = nullptr;
         p->service_accounts.clear();
         p->labels.clear();
         p->deletion_protection = false;
         p->can_ip_forward = true;
       },
       R"({"description": "", "networkInterfaces": [], "metadata": null, "tags": null,
           "scheduling": null, "serviceAccounts": null, "labels": null,
           "deletionProtection": false, "canIpForward": true})"},
      {"an interface without address or access configs, a config without NAT address",
       [](auto* p) {
         auto nic = std::make_shared<Rec::VMNetworkInterface>();
         nic->name = "nic1";
         nic->network = "n2";
         nic->subnetwork = "s2";
         p->network_interfaces[0]->network_ip.clear();
         p->network_interfaces.push_back(nic);
       },
       R"({"networkInterfaces": [
             {"network": "projects/proj-1/global/networks/n1",
              "subnetwork": "projects/proj-1/regions/r1/subnetworks/s1",
              "accessConfigs": [{"type": "ONE_TO_ONE_NAT", "name": "External NAT",
                                 "networkTier": "PREMIUM"}]},
             {"network": "n2", "subnetwork": "s2", "accessConfigs": []}]})"},
      {"a NAT address, empty metadata and tags, other scheduling",
       [](auto* p) {
         p->network_interfaces[0]->access_configs[0]->nat_ip = "34.1.2.3";
         p->metadata->items.clear();
         p->tags->items.clear();
         p->scheduling->automatic_restart = false;
         p->scheduling->on_host_maintenance = "TERMINATE";
         p->scheduling->preemptible = true;
       },
       R"({"networkInterfaces": [{"network": "projects/proj-1/global/networks/n1",
                                  "networkIP": "10.0.0.5",
                                  "subnetwork": "projects/proj-1/regions/r1/subnetworks/s1",
                                  "accessConfigs": [{"type": "ONE_TO_ONE_NAT",
                                                     "name": "External NAT", "natIP": "34.1.2.3",
                                                     "networkTier": "PREMIUM"}]}],
           "metadata": {"items": []}, "tags": {"items": []},
           "scheduling": {"automaticRestart": false, "onHostMaintenance": "TERMINATE",
                          "preemptible": true}})"},
      {"the boot disk first, the others in their order",
       [](auto* p) { p->disks.insert(p->disks.begin(), Disk("vm1-logs", false)); },
       R"({"disks": [
             {"type": "PERSISTENT", "mode": "READ_WRITE", "boot": true,
              "source": "zones/z1/disks/vm1-boot", "deviceName": "boot", "autoDelete": true,
              "interface": "SCSI"},
             {"type": "PERSISTENT", "mode": "READ_WRITE", "boot": false,
              "source": "zones/z1/disks/vm1-logs", "deviceName": "data", "autoDelete": false,
              "interface": "SCSI"},
             {"type": "PERSISTENT", "mode": "READ_WRITE", "boot": false,
              "source": "zones/z1/disks/vm1-data", "deviceName": "data", "autoDelete": false,
              "interface": "SCSI"}]})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto p = Params();
    r.change(&p);
    const Json::Value body = CreateVMFromDisksOp(p).InstanceBody();
    const Json::Value expected = Parse(r.expected);
    for (const std::string& key : expected.getMemberNames()) {
      SCOPED_TRACE(key);
      EXPECT_EQ(body.isMember(key), !expected[key].isNull());
      if (!expected[key].isNull()) {
        EXPECT_EQ(body[key], expected[key]);
      }
    }
  }
}

TEST_F(CreateVMFromDisksOpTest, RecordsThatSendNothing) {
  const std::string boot_error = CreateVMFromDisksOp::kBootDiskError;
  const struct {
    const char* name;
    std::function<void(Rec::CreateVMFromDisksParams*)> change;
    std::string detail;
  } rows[] = {
      {"no disks", [](auto* p) { p->disks.clear(); }, boot_error},
      {"no boot disk", [](auto* p) { p->disks = {Disk("vm1-data", false)}; }, boot_error},
      {"two boot disks", [](auto* p) { p->disks.push_back(Disk("vm1-boot2", true)); }, boot_error},
      {"an empty disk entry", [](auto* p) { p->disks.push_back(nullptr); },
       "Creating VM vm1: the record holds an empty disk"},
      {"an empty metadata item", [](auto* p) { p->metadata->items.push_back(nullptr); },
       "Creating VM vm1: the record holds an empty metadata item"},
      {"a name that cannot stand in a path", [](auto* p) { p->instance_name = "../vm1"; },
       "Invalid instance name: '../vm1'"},
      {"no result holder", [](auto* p) { p->result = nullptr; }, "No result holder"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    auto p = Params();
    r.change(&p);
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateVMFromDisksOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_TRUE(Sent().empty());
    if (r.detail == boot_error) {
      EXPECT_NE(logs.text().find(boot_error), std::string::npos);
    }
  }
}

TEST_F(CreateVMFromDisksOpTest, AnInstanceOfTheSameNameIsOursOnlyWithTheRestoreId) {
  const std::string taken = "Creating VM vm1 failed with error kAlreadyExists";
  const struct {
    const char* name;
    std::string metadata;  // of the instance already there; empty: none
    Answers reads;         // scripted reads of the instance; none: the fake's
    ErrorProto::Type error;
    std::string detail;
    int reads_sent;
    std::string log;
  } rows[] = {
      {"the same restore id, in the second item of its key",
       R"({"items": [{"key": "tarvex-restore-id", "value": "r-1"},
                     {"key": "tarvex-restore-id", "value": "r-77"}]})",
       {}, ErrorProto::kNoError, "", 2, ""},
      {"another restore id", R"({"items": [{"key": "tarvex-restore-id", "value": "r-1"}]})", {},
       ErrorProto::kAlreadyExists, taken, 1, "VM Already Exists but unique id did not match."},
      {"the value under another key", R"({"items": [{"key": "restore", "value": "r-77"}]})", {},
       ErrorProto::kAlreadyExists, taken, 1, "VM Already Exists but unique id did not match."},
      {"no metadata", "", {}, ErrorProto::kAlreadyExists, taken, 1,
       "VM Already Exists but unique id did not match."},
      {"the instance cannot be read", "", {{403, "{}"}}, ErrorProto::kPermissionDenied, "", 1,
       "Unable to fetch information about VM. 16"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value vm = Parse(R"({"name": "vm1", "id": "900", "status": "RUNNING"})");
    if (!r.metadata.empty()) vm["metadata"] = Parse(r.metadata);
    ASSERT_TRUE(ComputePut(fake_, kZone + "/instances", vm));
    if (!r.reads.empty()) Script("GET", kVm, r.reads);
    auto p = Params();
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateVMFromDisksOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Sent("POST " + kZone + "/instances"), 1);
    EXPECT_EQ(Sent("GET " + kVm), r.reads_sent);
    if (!r.log.empty()) {
      EXPECT_NE(logs.text().find(r.log), std::string::npos) << logs.text();
    }
    EXPECT_EQ(p.result->id, r.error == ErrorProto::kNoError ? "900" : "");
  }
}

TEST_F(CreateVMFromDisksOpTest, StatusReads) {
  auto status = [](const std::string& s) {
    return std::make_pair(200, R"({"name": "vm1", "id": "42", "status": ")" + s + R"("})");
  };
  const std::pair<int, std::string> missing{404, "{}"};
  Answers six_missing_then_running(6, missing);
  six_missing_then_running.push_back(status("RUNNING"));
  const struct {
    const char* name;
    Answers reads;
    bool repeat_last;
    ErrorProto::Type error;
    std::string detail;
    int reads_sent;
    int64_t secs;
  } rows[] = {
      {"provisioning, staging, running",
       {status("PROVISIONING"), status("STAGING"), status("RUNNING")}, false, ErrorProto::kNoError,
       "", 3, 10},
      // Delays of 5, 8, 16, 30, 30 and 30 s.
      {"six times not found, then running", six_missing_then_running, false, ErrorProto::kNoError,
       "", 7, 119},
      {"seven times not found", Answers(7, missing), false, ErrorProto::kNonExistent,
       "Fetching VM info of vm1 failed with error kNonExistent", 7, 119},
      {"stopped is an end", {status("STOPPED")}, false, ErrorProto::kNoError, "", 1, 0},
      {"no state is an end", {status("")}, false, ErrorProto::kNoError, "", 1, 0},
      {"terminated", {status("STAGING"), status("TERMINATED")}, false,
       ErrorProto::kCloudInternalError, "Could not proceed as VM vm1 is in TERMINATED state.", 2, 5},
      {"suspended", {status("SUSPENDED")}, false, ErrorProto::kCloudInternalError,
       "Could not proceed as VM vm1 is in SUSPENDED state.", 1, 0},
      {"a refused read", {{403, "{}"}}, false, ErrorProto::kPermissionDenied,
       "Fetching VM info of vm1 failed with error kPermissionDenied", 1, 0},
      // Reads at 0, 5, 10, 15 and 20 s; the limit is 20 s.
      {"repairing for ever ends at the wait limit", {status("REPAIRING")}, true,
       ErrorProto::kTimeout, "Waiting for instance vm1 to be created did not end within 20 secs", 5,
       20},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 20;
    Script("POST", kZone + "/instances", {{200, "{}"}});
    Script("GET", kVm, r.reads, r.repeat_last);
    auto p = Params();
    auto op = std::make_shared<CreateVMFromDisksOp>(p);
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Sent("GET " + kVm), r.reads_sent);
    EXPECT_EQ(NowSecs() - start, r.secs);
    EXPECT_EQ(p.result->id, r.error == ErrorProto::kNoError ? "42" : "");
    EXPECT_EQ(p.result->name, r.error == ErrorProto::kNoError ? "vm1" : "");
  }
}

TEST_F(CreateVMFromDisksOpTest, InsertRetries) {
  const std::string rate_limited =
      R"({"error": {"errors": [{"domain": "usageLimits", "reason": "rateLimitExceeded"}]}})";
  const struct {
    const char* name;
    bool retry_all;
    Answers inserts;
    bool repeat_last;
    ErrorProto::Type error;
    std::string detail;
    int inserts_sent;
    int64_t secs;
  } rows[] = {
      {"refused, not retried", false, {{403, "{}"}}, false, ErrorProto::kPermissionDenied,
       "Creating VM vm1 failed with error kPermissionDenied", 1, 0},
      // Delays of 5, 8, 16, 30, 30, 30 and 30 s.
      {"refused, every failure retried", true, {{403, "{}"}}, true, ErrorProto::kPermissionDenied,
       "Creating VM vm1 failed with error kPermissionDenied", 8, 149},
      {"rate limited, then made", false, {{403, rate_limited}, {200, "{}"}}, false,
       ErrorProto::kNoError, "", 2, 5},
      {"busy, then made", false, {{503, "{}"}, {503, "{}"}, {200, "{}"}}, false,
       ErrorProto::kNoError, "", 3, 13},
      {"busy every time", false, {{503, "{}"}}, true, ErrorProto::kRetry,
       "Creating VM vm1 failed with error kRetry", 8, 149},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_gcp_retry_all_errors_in_create_vm_from_disks = r.retry_all;
    Script("POST", kZone + "/instances", r.inserts, r.repeat_last);
    Script("GET", kVm, {{200, R"({"name": "vm1", "id": "42", "status": "RUNNING"})"}});
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateVMFromDisksOp>(Params());
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(NowSecs() - start, r.secs);
    const std::vector<std::string> bodies = Bodies("POST", kZone + "/instances");
    ASSERT_EQ(static_cast<int>(bodies.size()), r.inserts_sent);
    // Every attempt sends the same body, built afresh.
    for (const std::string& b : bodies) EXPECT_EQ(b, bodies[0]);
    const std::string text = logs.text();
    EXPECT_EQ(text.find("Retry attempt: 1 creating restored VM: vm1") != std::string::npos,
              r.inserts_sent > 1);
    EXPECT_EQ(text.find("Creating VM: vm1 failed. Curl rpc: ") != std::string::npos,
              r.error != ErrorProto::kNoError);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
