/*
 * Drives the create-VM op against a fake Compute REST service and checks what can be seen from
 * outside: the requests sent, their order and bodies, the seconds passed, the progress reports,
 * the log text, the final error and the result holder. The fixture builds a complete set of
 * parameters, and most tests are tables whose rows alter those parameters or script the service's
 * answers, then run the op to its end. Only the insert body is checked without running anything.
 * Flags, the fake and the collected reports outlive a table row, so a loop has to reset those its
 * checks depend on before it sets up the next row.
 */
#include "pellix/cloud/connectors/gcp/ops/create_vm_from_image_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "util/base/json_util.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;

// Order matters here: constants in one source file are initialised from top to bottom, and kZone
// is built from kProject, so kProject has to stay above it.
const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kZone = kProject + "/zones/z1";
// The end of this name, key-42, is what the end-to-end test searches for in logs and reports. If
// the key name changes, that search text must change with it, or the check passes without testing
// anything.
const std::string kKmsKey = "projects/proj-1/locations/us/keyRings/ring-7/cryptoKeys/key-42";

using Answers = std::vector<std::pair<int, std::string>>;

// Holds the baseline that the tests vary: one parameter set, one set of flag values and the list
// of progress reports. Helpers read back the requests recorded by the fake, so that expectations
// can be written as plain "METHOD path" strings and JSON bodies.
class CreateVMFromImageOpTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  // Puts every flag that these tests change back to the baseline. Two table tests also call it by
  // hand between rows, so a flag newly changed by a row must be added here, or it leaks into later
  // rows and tests. Nothing in this fixture sets the flags before the first test, which therefore
  // runs with the values they already had.
  void TearDown() override {
    FLAGS_pellix_cloud_gcp_vm_use_external_nat = false;
    FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status = true;
    FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm = true;
    FLAGS_pellix_cloud_gcp_proxy_vm_tag = "tarvex-fleet-instance";
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 3600;
    FLAGS_v = 0;
  }

  // ASSERT_TRUE returns from this helper only. When scripting fails, the test is marked as failed,
  // but the caller goes on to its next statement. With repeat_last the final answer serves all
  // further requests, which is how a single STAGING listing can answer five checks.
  void Script(const std::string& method, const std::string& path, const Answers& answers,
              bool repeat_last = false) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers, repeat_last));
  }

  // A proxy VM in zone z1 of region r1, every fleet field filled.
  GcpConnectorInterface::CreateVMFromImageParams Params() {
    GcpConnectorInterface::CreateVMFromImageParams p;
    p.op_context = op_context_;
    p.connector_context = MakeContext();
    // The callback captures the fixture and appends to its reports_, so it must not be called
    // after the fixture is gone.
    p.progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
    p.instance_name = "vm1";
    p.region = "r1";
    p.zone = "z1";
    p.project_id = "proj-1";
    p.machine_type = "e2-medium";
    p.image_name = "proxy-img";
    p.image_project_id = "img-proj";
    p.network = "net-a";
    p.subnetwork = "sub-a";
    p.is_fleet_instance = true;
    p.startup_script = "#!/bin/sh\necho ready";
    p.tags = {"web", "proxy"};
    p.service_account = "svc@proj-1.iam.example";
    p.kms_key_name = kKmsKey;
    // Each call makes a new, empty holder. Rows can thus tell an untouched result from a filled
    // one without seeing values left by an earlier row.
    p.result = std::make_shared<GcpConnectorInterface::CreateVMFromImageResult>();
    return p;
  }

  // "METHOD path" of every request so far, without the query.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      // Without a query, find returns npos and substr keeps the whole path. With one,
      // "/a/instances?x=1" is cut to "/a/instances".
      out.push_back(r["method"].asString() + " " + path.substr(0, path.find('?')));
    }
    return out;
  }
  // Returns the body of the first matching request, so a repeated request to the same path is not
  // seen. Without a match it records a non-fatal failure and returns a null value, and the
  // caller's comparison still runs.
  Json::Value BodyOf(const std::string& method, const std::string& path) {
    for (const auto& r : fake_->Requests()) {
      const std::string p = r["path"].asString();
      if (r["method"].asString() == method && p.substr(0, p.find('?')) == path) {
        return Parse(r["body"].asString());
      }
    }
    ADD_FAILURE() << "no " << method << " " << path;
    return Json::Value();
  }
  int Count(const std::string& text) const {
    // Counts reports equal to the whole text, not those containing it, so a changed full stop or
    // elapsed time gives 0.
    return static_cast<int>(std::count(reports_.begin(), reports_.end(), text));
  }
  std::string Url(const std::string& path) const { return "https://" + fake_->host() + path; }

  // Reports in the order received, added by the callback that Params() installs. Nothing empties
  // the list between runs within one test, so a loop that counts reports must clear it for each
  // row.
  std::vector<std::string> reports_;
};

TEST_F(CreateVMFromImageOpTest, CreatesAFleetVMFromEndToEnd) {
  FLAGS_v = 1;
  util::misc::testing::LogCapture logs;
  auto p = Params();
  auto op = std::make_shared<CreateVMFromImageOp>(p);
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();

  // The insert, its zone operation (pending, running, done), the instance
  // (provisioning, staging, running), the address.
  const std::vector<std::string> sent = Sent();
  // Fatal on purpose: the checks below index up to sent[7] and would read past the end of a
  // shorter list.
  ASSERT_EQ(sent.size(), 8u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], "POST " + kZone + "/instances");
  for (int i = 1; i <= 3; ++i) {
    // The operation's name ends in a part the test does not know, so only the beginning is
    // compared. rfind with position 0 can match at the start of the string only, which makes it a
    // prefix test.
    EXPECT_EQ(sent[i].rfind("GET " + kZone + "/operations/operation-", 0), 0u) << sent[i];
  }
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(sent[i], "GET " + kZone + "/instances");
  EXPECT_EQ(sent[7], "POST " + kProject + "/regions/r1/addresses");
  // 5 + 8 s for the operation, two status checks of 5 s.
  EXPECT_EQ(NowSecs() - start, 23);

  // The whole body is compared, so an additional member fails as much as an absent one. Machine
  // type, disk type and subnetwork are relative paths here, unlike the full URL that the address
  // reservation below carries.
  EXPECT_EQ(BodyOf("POST", kZone + "/instances"), Parse(R"({
    "name": "vm1",
    "machineType": "zones/z1/machineTypes/e2-medium",
    "deletionProtection": true,
    "disks": [{"type": "PERSISTENT", "boot": true, "mode": "READ_WRITE", "autoDelete": true,
               "deviceName": "vm1",
               "initializeParams": {"sourceImage": "projects/img-proj/global/images/proxy-img",
                                    "diskType": "zones/z1/diskTypes/pd-standard"},
               "diskEncryptionKey": {"kmsKeyName": ")" + kKmsKey + R"("}}],
    "networkInterfaces": [{"network": "global/networks/net-a",
                           "subnetwork": "regions/r1/subnetworks/sub-a"}],
    "metadata": {"items": [{"key": "tarvex-fleet-instance", "value": "True"},
                           {"key": "startup-script", "value": "#!/bin/sh\necho ready"}]},
    "serviceAccounts": [{"email": "svc@proj-1.iam.example"}],
    "tags": {"items": ["web", "proxy"]}})"));

  // The test did not choose the address, so it is read from the stored instance and then expected
  // in both the reservation and the result. The size check keeps vms[0] from being read when no
  // instance was stored.
  const Json::Value vms = ComputeDump(fake_)[kZone + "/instances"];
  ASSERT_EQ(vms.size(), 1u);
  const std::string ip = vms[0]["networkInterfaces"][0]["networkIP"].asString();
  ASSERT_FALSE(ip.empty());
  EXPECT_EQ(BodyOf("POST", kProject + "/regions/r1/addresses"),
            Parse(R"({"name": "vm1", "address": ")" + ip + R"(", "addressType": "INTERNAL",
                      "subnetwork": ")" + Url(kProject + "/regions/r1/subnetworks/sub-a") + R"("})"));
  EXPECT_EQ(p.result->instance_name, "vm1");
  EXPECT_EQ(p.result->ip_address, ip);

  EXPECT_EQ(Count("Creating virtual machine: vm1 from image: proxy-img"), 1);
  // Elapsed time includes the wait for the operation: that took 5 + 8 = 13 s, so the first status
  // check reports 13 and the second 18. The third, at 23 s, finds the instance running and adds no
  // such report, although all three checks announce themselves.
  EXPECT_EQ(Count("Retrying CheckVMStatus. Waiting for VM: vm1 to be running. Elapsed time: 13 secs"),
            1);
  EXPECT_EQ(Count("Retrying CheckVMStatus. Waiting for VM: vm1 to be running. Elapsed time: 18 secs"),
            1);
  EXPECT_EQ(Count("Checking creation status of VM: vm1"), 3);
  EXPECT_EQ(Count("Promoting ephemeral IP to static internal IP"), 1);

  // The key name stays out of the logs and the reports, also at verbosity 1.
  const std::string text = logs.text();
  // These two positive matches show that the capture really holds the op's lines. Without them,
  // the search for the key name would also succeed on an empty log.
  EXPECT_NE(text.find("URL: https://" + fake_->host() + kZone + "/instances"), std::string::npos);
  EXPECT_NE(text.find("Waiting for VM: vm1 to be running"), std::string::npos);
  EXPECT_EQ(text.find("key-42"), std::string::npos) << text;
  for (const std::string& r : reports_) EXPECT_EQ(r.find("key-42"), std::string::npos) << r;
}

TEST_F(CreateVMFromImageOpTest, InsertBodyVariants) {
  // The boot disk without a key.
  const std::string kBootDisk = R"([{"type": "PERSISTENT", "boot": true, "mode": "READ_WRITE",
      "autoDelete": true, "deviceName": "vm1",
      "initializeParams": {"sourceImage": "projects/img-proj/global/images/proxy-img",
                           "diskType": "zones/z1/diskTypes/pd-standard"}}])";
  // Members looked at in each row; null: the member is absent.
  const struct {
    const char* name;
    // Applied to a fresh Params() just before the body is built. A row may set flags here too,
    // since the body depends on both.
    std::function<void(GcpConnectorInterface::CreateVMFromImageParams*)> change;
    std::string expected;
  } rows[] = {
      {"not a fleet instance: the fleet fields stay out",
       [](auto* p) { p->is_fleet_instance = false; },
       R"({"metadata": null, "serviceAccounts": null, "tags": null, "deletionProtection": true,
           "disks": )" + kBootDisk + "}"},
      {"a fleet instance without its optional fields",
       [](auto* p) {
         p->startup_script.clear();
         p->tags.clear();
         p->service_account.clear();
         p->kms_key_name.clear();
       },
       R"({"metadata": {"items": [{"key": "tarvex-fleet-instance", "value": "True"}]},
           "serviceAccounts": null, "tags": null, "disks": )" + kBootDisk + "}"},
      {"another fleet key, no protection, external NAT",
       [](auto* p) {
         FLAGS_pellix_cloud_gcp_proxy_vm_tag = "my-fleet";
         FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm = false;
         // This flag adds accessConfigs to the network interface. If it stayed on, the two network
         // rows below would fail, because they compare the whole networkInterfaces member.
         FLAGS_pellix_cloud_gcp_vm_use_external_nat = true;
         p->startup_script.clear();
       },
       R"({"metadata": {"items": [{"key": "my-fleet", "value": "True"}]},
           "deletionProtection": null,
           "networkInterfaces": [{"network": "global/networks/net-a",
                                  "subnetwork": "regions/r1/subnetworks/sub-a",
                                  "accessConfigs": [{"name": "External NAT",
                                                     "type": "ONE_TO_ONE_NAT"}]}]})"},
      {"a network path takes both members unchanged",
       [](auto* p) {
         // The form of the network decides for both members. Here it is a path, so the subnetwork
         // goes out as plain "sub-a"; beside a network that is a name, the same value becomes
         // "regions/r1/subnetworks/sub-a".
         p->network = "projects/host/global/networks/shared";
         p->subnetwork = "sub-a";
       },
       R"({"networkInterfaces": [{"network": "projects/host/global/networks/shared",
                                  "subnetwork": "sub-a"}]})"},
      {"a subnetwork path beside a network name is formatted like a name",
       [](auto* p) { p->subnetwork = "projects/host/regions/r1/subnetworks/s"; },
       R"({"networkInterfaces": [{"network": "global/networks/net-a",
                                  "subnetwork": "regions/r1/subnetworks/projects/host/regions/r1/subnetworks/s"}]})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Has to come before r.change: it undoes the flags set by the previous row, and called
    // afterwards it would wipe out those this row has just set.
    TearDown();
    auto p = Params();
    r.change(&p);
    // InstanceBody() needs only the parameters and flags, so the op can be a temporary that is
    // never started and sends no request.
    const Json::Value body = CreateVMFromImageOp(p).InstanceBody();
    const Json::Value expected = Parse(r.expected);
    for (const std::string& key : expected.getMemberNames()) {
      SCOPED_TRACE(key);
      // A null in the expected JSON stands for absence. Expecting "tags": null demands that the
      // body has no such member at all, not that it has one holding null.
      EXPECT_EQ(body.isMember(key), !expected[key].isNull());
      if (!expected[key].isNull()) {
        EXPECT_EQ(body[key], expected[key]);
      }
    }
    // Nothing beyond the members of the insert.
    for (const std::string& key : body.getMemberNames()) {
      EXPECT_TRUE(key == "name" || key == "machineType" || key == "deletionProtection" ||
                  key == "disks" || key == "networkInterfaces" || key == "metadata" ||
                  key == "serviceAccounts" || key == "tags")
          << key;
    }
  }
}

TEST_F(CreateVMFromImageOpTest, PathsAndRefusals) {
  const std::string instances = kZone + "/instances";
  const std::string addresses = kProject + "/regions/r1/addresses";
  // A takeover depends on both the project and the image named in the boot disk's link. This
  // prefix plus "proxy-img" is accepted, while another image, the same image name under project p2
  // and the bare text "proxy-img" are each refused.
  const std::string image_link = "https://www.googleapis.com/compute/v1/projects/img-proj/global/images/";
  // An instance of that name, running at 10.0.0.7.
  const std::string running =
      R"({"name": "vm1", "status": "RUNNING", "networkInterfaces": [{"networkIP": "10.0.0.7"}]})";
  // The reason given in this body does not alter the outcome: a 403 on the insert ends as
  // kPermissionDenied, and no second insert is sent.
  const std::string rate_limited =
      R"({"error": {"errors": [{"domain": "usageLimits", "reason": "rateLimitExceeded"}]}})";
  const struct {
    const char* name;
    std::function<void(GcpConnectorInterface::CreateVMFromImageParams*)> change;
    bool existing;            // the instance is there before the insert
    std::string boot_source;  // its boot disk's source image; none when empty
    // Pairs of path and answers. A path not listed here is left to the fake's own handling, as
    // with the insert in the takeover rows.
    std::vector<std::pair<std::string, Answers>> posts;  // scripted POST answers
    std::string operation;    // scripted answer of every operation read
    ErrorProto::Type error;
    // Compared as a prefix, because some details continue with text that varies, such as the
    // operation's generated name. An empty string therefore checks nothing.
    std::string detail;       // its beginning
    std::vector<std::string> sent;
    std::string log;
    std::string result_ip;    // "-": the result stays untouched
  } rows[] = {
      {"a busy insert is not retried", nullptr, false, "", {{instances, {{503, "{}"}}}}, "",
       ErrorProto::kRetry, "Creating instance vm1 failed with error kRetry",
       {"POST " + instances}, "Creating VM vm1 failed. Curl rpc: ", "-"},
      {"a rate-limited insert is not retried", nullptr, false, "",
       {{instances, {{403, rate_limited}}}}, "", ErrorProto::kPermissionDenied,
       "Creating instance vm1 failed with error kPermissionDenied", {"POST " + instances},
       ", error: kPermissionDenied, error detail: ", "-"},
      {"an instance made from the same image is taken over", nullptr, true,
       image_link + "proxy-img", {}, "", ErrorProto::kNoError, "",
       {"POST " + instances, "GET " + kZone + "/disks/vm1", "GET " + instances, "POST " + addresses},
       "", "10.0.0.7"},
      {"an instance from another image is refused", nullptr, true, image_link + "other-img", {},
       "", ErrorProto::kCloudInternalError, "VM not created from image specified.",
       {"POST " + instances, "GET " + kZone + "/disks/vm1"},
       "VM contains incorrect source image Expected img-proj/proxy-imgFound: other-img/img-proj",
       "-"},
      {"an instance from the image of another project is refused", nullptr, true,
       "https://www.googleapis.com/compute/v1/projects/p2/global/images/proxy-img", {}, "",
       ErrorProto::kCloudInternalError, "VM not created from image specified.",
       {"POST " + instances, "GET " + kZone + "/disks/vm1"}, "Found: proxy-img/p2", "-"},
      {"a source image that is no link is refused", nullptr, true, "proxy-img", {}, "",
       ErrorProto::kCloudInternalError, "VM not created from image specified.",
       {"POST " + instances, "GET " + kZone + "/disks/vm1"}, "Found: proxy-img/", "-"},
      {"a boot disk that cannot be read", nullptr, true, "", {}, "", ErrorProto::kNonExistent,
       "Fetching disk info of vm1 failed", {"POST " + instances, "GET " + kZone + "/disks/vm1"},
       "Error fetching details of boot disk vm1Could not validate boot image.", "-"},
      {"an insert answer naming no operation", nullptr, true, "",
       {{instances, {{200, "{}"}}}}, "", ErrorProto::kNoError, "",
       {"POST " + instances, "GET " + instances, "POST " + addresses},
       "No Operation ID received. Checking VM Status.", "10.0.0.7"},
      {"the operation check switched off",
       [](auto*) { FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status = false; }, false, "",
       {}, "", ErrorProto::kNoError, "",
       {"POST " + instances, "GET " + instances, "GET " + instances, "GET " + instances,
        "POST " + addresses},
       "", ""},
      {"the insert's operation fails", nullptr, false, "", {},
       R"({"status": "DONE", "error": {"errors": [{"code": "IP_SPACE_EXHAUSTED",
                                                  "message": " no address left"}]}})",
       ErrorProto::kGCPSubnetIPExhausted, "Get Operation Status failed for operation ID: operation-",
       {"POST " + instances, "GET " + kZone + "/operations/*"},
       "Creating VM vm1 from image failed.. error: ", "-"},
      {"the address reservation fails", nullptr, true, "",
       {{instances, {{200, "{}"}}}, {addresses, {{400, "{}"}}}}, "", ErrorProto::kPermissionDenied,
       "Creating static internal ip 10.0.0.7 failed with error kPermissionDenied",
       {"POST " + instances, "GET " + instances, "POST " + addresses},
       "Error promoting ephemeral IP of VM vm1", "10.0.0.7"},
      {"a subnetwork path too short for a reservation",
       [](auto* p) {
         // The slash makes "host/net" count as a path, so "host/sub" is taken unchanged too. It is
         // too short to name a subnetwork for the reservation, so the op ends with kInvalidRequest
         // after the instance is found running, and no address request goes out.
         p->network = "host/net";
         p->subnetwork = "host/sub";
       },
       true, "", {{instances, {{200, "{}"}}}}, "", ErrorProto::kInvalidRequest,
       "Could not reserve the address of instance vm1: subnetwork host/sub is not a subnetwork path.",
       {"POST " + instances, "GET " + instances}, "Error promoting ephemeral IP of VM vm1",
       "10.0.0.7"},
      {"an instance name that cannot stand in a path", [](auto* p) { p->instance_name = "a/../b"; },
       false, "", {}, "", ErrorProto::kInvalidRequest, "Invalid instance name: 'a/../b'", {}, "", "-"},
      {"no region", [](auto* p) { p->region.clear(); }, false, "", {}, "",
       ErrorProto::kInvalidRequest, "Invalid region: ''", {}, "", "-"},
      {"no result holder", [](auto* p) { p->result = nullptr; }, false, "", {}, "",
       ErrorProto::kInvalidRequest, "No result holder", {}, "", "-"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Comes before any seeding or scripting of the row. Sent() reads the recorded requests from
    // the beginning, and each row expects a list that starts with its own insert.
    ASSERT_TRUE(fake_->Reset());
    TearDown();
    // Must follow TearDown(), which sets the verbosity back to 0.
    FLAGS_v = 1;
    // With no scripted insert answer, the seeded instance makes the insert meet a name already in
    // use, which leads to the boot disk check. With a scripted 200 answer, it is simply the
    // instance that the status check finds running.
    if (r.existing) {
      ASSERT_TRUE(ComputePut(fake_, instances, Parse(running)));
    }
    // The disk is seeded apart from the instance and bears the instance's name, since the op reads
    // it at disks/vm1. Leaving it out is what makes that read end in kNonExistent.
    if (!r.boot_source.empty()) {
      Json::Value disk = Parse(R"({"name": "vm1", "status": "READY", "sizeGb": "10"})");
      disk["sourceImage"] = r.boot_source;
      ASSERT_TRUE(ComputePut(fake_, kZone + "/disks", disk));
    }
    for (const auto& [path, answers] : r.posts) Script("POST", path, answers);
    if (!r.operation.empty()) Script("GET", kZone + "/operations/*", {{200, r.operation}}, true);
    auto p = Params();
    // Rows that change nothing hold nullptr, and calling an empty std::function throws
    // std::bad_function_call.
    if (r.change) r.change(&p);
    // Taken after the row's change, so it is null in the row without a result holder, and both
    // branches of the result check are then skipped.
    auto result = p.result;
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateVMFromImageOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail().substr(0, r.detail.size()), r.detail) << op->error_detail();
    std::vector<std::string> sent = Sent();
    for (std::string& s : sent) {
      if (s.rfind("GET " + kZone + "/operations/", 0) == 0) s = "GET " + kZone + "/operations/*";
    }
    // Merges neighbouring reads of the operation into one, so rows need not say how often it was
    // polled: three reads, all rewritten to end in "*", leave one entry. Instance listings are not
    // merged, and the row with the operation check switched off expects all three of them.
    sent.erase(std::unique(sent.begin(), sent.end(),
                           [](const std::string& a, const std::string& b) {
                             return a == b && a.find("/operations/") != std::string::npos;
                           }),
               sent.end());
    EXPECT_EQ(sent, r.sent);
    if (!r.log.empty()) {
      EXPECT_NE(logs.text().find(r.log), std::string::npos) << logs.text();
    }
    if (result && r.result_ip == "-") {
      EXPECT_EQ(result->instance_name, "");
      EXPECT_EQ(result->ip_address, "");
    } else if (result) {
      EXPECT_EQ(result->instance_name, "vm1");
      if (!r.result_ip.empty()) {
        EXPECT_EQ(result->ip_address, r.result_ip);
      }
      EXPECT_FALSE(result->ip_address.empty());
    }
  }
}

// The reservation is posted under the instance's project proj-1 in both rows, while the subnetwork
// in its body follows the path's project: p1 in the second row, although the address itself is
// still created in proj-1.
TEST_F(CreateVMFromImageOpTest, ReservesTheAddressInTheSubnetworkOfAPath) {
  const struct {
    const char* name;
    std::string network;
    std::string subnetwork;
    std::string address_subnetwork;
  } rows[] = {
      {"a name: the instance's project", "net-a", "s1", kProject + "/regions/r1/subnetworks/s1"},
      {"a path: its own project", "projects/p1/global/networks/n1",
       "projects/p1/regions/r1/subnetworks/s1",
       "/compute/v1/projects/p1/regions/r1/subnetworks/s1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // Skips the polling of the insert's operation, which has no bearing on the reservation. The
    // fixture's TearDown() turns the check on again after the test.
    FLAGS_pellix_cloud_gcp_check_vmcreation_operation_status = false;
    auto p = Params();
    p.network = r.network;
    p.subnetwork = r.subnetwork;
    auto op = std::make_shared<CreateVMFromImageOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const Json::Value address = BodyOf("POST", kProject + "/regions/r1/addresses");
    EXPECT_EQ(address["name"].asString(), "vm1");
    EXPECT_EQ(address["subnetwork"].asString(), Url(r.address_subnetwork));
  }
}

// Feeds the status check one scripted listing after another. Only the first listed instance
// counts: vm10 ahead of a running vm1 ends the op at once. Finding nothing uses up a budget of six
// retries, a state on the way to running leads to another check after 5 s, and the other states
// tried here end the op at the check that sees them.
TEST_F(CreateVMFromImageOpTest, StatusWait) {
  const std::string instances = kZone + "/instances";
  auto listed = [](const std::string& name, const std::string& status, bool nic = true) {
    Json::Value vm(Json::objectValue);
    vm["name"] = name;
    vm["status"] = status;
    if (nic) vm["networkInterfaces"][0]["networkIP"] = "10.0.0.9";
    Json::Value list(Json::objectValue);
    list["items"].append(vm);
    return std::make_pair(200, JsonUtil::ToCompactString(list));
  };
  // A 404 and an empty list both mean that no instance was found and draw on the same budget, but
  // they end differently. The answer that exhausts the budget decides: kNonExistent after a 404,
  // kTimeout after an empty list, even when 404s came before it.
  const std::pair<int, std::string> missing{404, "{}"};
  const std::pair<int, std::string> none{200, "{}"};
  auto times = [](int n, const std::pair<int, std::string>& a) { return Answers(n, a); };
  auto then = [](Answers a, const Answers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Written for 404 answers only; an empty list is reported in other words. The check that
  // exhausts the budget writes none, so seven 404s give six reports, and three 404s followed by
  // four empty lists give three.
  const std::string not_found = "Retrying CheckVMStatus. Instance: vm1 is in kNonExistent state.";
  const struct {
    const char* name;
    Answers listings;
    bool repeat_last;
    ErrorProto::Type error;
    std::string detail;
    int listings_sent;
    int64_t secs;
    int not_found_reports;
  } rows[] = {
      {"provisioning, staging, running",
       {listed("vm1", "PROVISIONING"), listed("vm1", "STAGING"), listed("vm1", "RUNNING")}, false,
       ErrorProto::kNoError, "", 3, 10, 0},
      // The six delays: 5, 8, 16, 30, 30, 30 s.
      {"six times not found, then running", then(times(6, missing), {listed("vm1", "RUNNING")}),
       false, ErrorProto::kNoError, "", 7, 119, 6},
      {"seven times not found", times(7, missing), false, ErrorProto::kNonExistent,
       "Listing VM instances failed with error kNonExistent", 7, 119, 6},
      {"seven empty lists", times(7, none), false, ErrorProto::kTimeout,
       "Timeout while creating instance vm1. Check GCP quotas.", 7, 119, 0},
      {"not found and empty lists share one budget", then(times(3, missing), times(4, none)), false,
       ErrorProto::kTimeout, "Timeout while creating instance vm1. Check GCP quotas.", 7, 119, 3},
      {"another instance listed first",
       {{200, R"({"items": [{"name": "vm10", "status": "RUNNING"}, {"name": "vm1",
                                                                     "status": "RUNNING"}]})"}},
       false, ErrorProto::kNonExistent,
       "Could not proceed as instance vm10 is different from the requested instance: vm1.", 1, 0, 0},
      {"terminated", {listed("vm1", "TERMINATED")}, false, ErrorProto::kCloudInternalError,
       "Could not proceed as instance vm1 is in TERMINATED state. Please verify the networking "
       "information provided.",
       1, 0, 0},
      {"suspended after staging", {listed("vm1", "STAGING"), listed("vm1", "SUSPENDED")}, false,
       ErrorProto::kCloudInternalError,
       "Could not proceed as instance vm1 is in SUSPENDED state. Please verify the networking "
       "information provided.",
       2, 5, 0},
      {"a state neither table names", {listed("vm1", "STOPPED")}, false, ErrorProto::kInvalidState,
       "Could not proceed as instance vm1 is in state: STOPPED", 1, 0, 0},
      {"no state", {listed("vm1", "")}, false, ErrorProto::kInvalidState,
       "Could not proceed as instance vm1 is in state: ", 1, 0, 0},
      {"running without a network interface", {listed("vm1", "RUNNING", false)}, false,
       ErrorProto::kCloudInternalError,
       "Could not proceed as instance vm1 runs without an internal address.", 1, 0, 0},
      {"a refused listing", {{403, "{}"}}, false, ErrorProto::kPermissionDenied,
       "Listing VM instances failed with error kPermissionDenied", 1, 0, 0},
      // Checks at 0, 5, 10, 15 and 20 s; the limit is 20 s.
      {"staging for ever ends at the wait limit", {listed("vm1", "STAGING")}, true,
       ErrorProto::kTimeout, "Waiting for instance vm1 to be running did not end within 20 secs", 5,
       20, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // Far below the 119 s that six not-found retries take, yet the row that finds the instance
    // running after them still succeeds. The limit ends the wait for an instance that exists but
    // does not reach RUNNING, not the retries for one that is not found.
    FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 20;
    reports_.clear();
    // An answer that names no operation sends the op straight to the status check, so the seconds
    // measured below belong to that check alone.
    Script("POST", instances, {{200, "{}"}});
    Script("GET", instances, r.listings, r.repeat_last);
    auto p = Params();
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateVMFromImageOp>(p);
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(NowSecs() - start, r.secs);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET " + instances), r.listings_sent);
    EXPECT_EQ(Count(not_found), r.not_found_reports);
    // The not-found texts go to both logs.
    EXPECT_EQ(logs.text().find("Instance: vm1 is in kNonExistent state.") != std::string::npos,
              r.not_found_reports > 0);
    // The holder is expected to stay empty in every failing row, including the one whose instance
    // runs without an address: RUNNING alone is not enough to fill it.
    if (r.error == ErrorProto::kNoError) {
      EXPECT_EQ(p.result->instance_name, "vm1");
      EXPECT_EQ(p.result->ip_address, "10.0.0.9");
    } else {
      EXPECT_EQ(p.result->instance_name, "");
    }
  }
}

TEST_F(CreateVMFromImageOpTest, WaitReportsCarryTheMethodName) {
  const std::string instances = kZone + "/instances";
  Script("POST", instances, {{200, "{}"}});
  // The staging entry needs no network interface, because an address is required only once the
  // instance is running.
  Script("GET", instances,
         {{200, "{}"},
          {200, R"({"items": [{"name": "vm1", "status": "STAGING"}]})"},
          {200, R"({"items": [{"name": "vm1", "status": "RUNNING",
                                "networkInterfaces": [{"networkIP": "10.0.0.9"}]}]})"}});
  FLAGS_v = 1;
  util::misc::testing::LogCapture logs;
  auto op = std::make_shared<CreateVMFromImageOp>(Params());
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // The empty list waits 5 s (first retry), the staging instance 5 s.
  EXPECT_EQ(Count("Retrying CheckVMStatus. Waiting for instance: vm1 to be created. Elapsed time: 0 "
                  "secs."),
            1);
  EXPECT_EQ(Count("Retrying CheckVMStatus. Waiting for VM: vm1 to be running. Elapsed time: 5 secs"),
            1);
  // Twice in the log (verbosity 1 and information), without the prefix.
  const std::string text = logs.text();
  const std::string wait = "Waiting for VM: vm1 to be running. Elapsed time: 5 secs\n";
  size_t n = 0;
  // Moving on by one character after each hit finds every occurrence. The newline at the end of
  // the search text ties the match to the end of a log line.
  for (size_t at = text.find(wait); at != std::string::npos; at = text.find(wait, at + 1)) ++n;
  EXPECT_EQ(n, 2u) << text;
  EXPECT_EQ(text.find("Retrying CheckVMStatus"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
