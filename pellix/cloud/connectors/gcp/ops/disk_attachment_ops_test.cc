/*
 * Runs the attach and detach disk operations end to end against a fake Compute service. A table
 * row resets the fake, puts a fresh VM with its disks, may script answers to the POST, runs one
 * op, and then compares the op's error, the recorded requests, the log or progress lines and the
 * devices the VM holds at the end. Scripted answers are used up before the fake acts on its own,
 * so a scripted success changes nothing on the VM; that is how a wait is made to run out. The fake
 * and the flags outlive a row, so the reset, the fleet, the script and the flags must all come
 * before the op runs.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/gcp/ops/attach_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/detach_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;
using Answers = std::vector<std::pair<int, std::string>>;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
// Built from kZone during static initialization, which follows definition order within a file, so
// kZone has to stay above it.
const std::string kInstance = kZone + "/instances/vm1";

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Attachment and detachment on the Compute mode of the fake: vm1 holds its
// boot disk, and the disk "data-1" of its zone is free.
class DiskAttachmentOpsTest : public GcpOpTest {
 protected:
  // One fake serves the whole suite, which is why each table row calls Reset before it puts its
  // own fleet.
  static void SetUpTestSuite() { StartFake(true); }
  // The rows write to process-wide flags; without this, the values of the last row would carry
  // over into the next test.
  void TearDown() override {
    FLAGS_gcp_ops_max_retries = 7;
    FLAGS_gcp_retry_all_errors_while_attach_disk = false;
    FLAGS_mem_tracer_pellix_verbosity = 0;
  }

  // The VM's disks and the expected request bodies both use this absolute form with the fake's
  // host, so the two can be compared as plain strings.
  std::string Link(const std::string& path) const { return "https://" + fake_->host() + path; }
  // vm1 with its boot disk and 'attached' (device name, disk) besides.
  void PutFleet(const std::vector<std::pair<std::string, std::string>>& attached) {
    Json::Value vm = Parse(R"({"name":"vm1","status":"RUNNING","disks":[]})");
    Json::Value boot(Json::objectValue);
    boot["deviceName"] = "boot";
    boot["type"] = "PERSISTENT";
    boot["source"] = Link(kZone + "/disks/vm1-boot");
    vm["disks"].append(boot);
    for (const auto& [device, disk] : attached) {
      Json::Value d(Json::objectValue);
      d["deviceName"] = device;
      d["type"] = "PERSISTENT";
      d["source"] = Link(kZone + "/disks/" + disk);
      vm["disks"].append(d);
    }
    ASSERT_TRUE(ComputePut(fake_, kZone + "/instances", vm));
    // These are the only disks in the zone. A row that names another one, such as "nope", gets the
    // fake's own 404 without any script.
    for (const char* disk : {"vm1-boot", "data-1", "data-2"}) {
      Json::Value d = Parse(R"({"sizeGb":"10","status":"READY"})");
      d["name"] = disk;
      ASSERT_TRUE(ComputePut(fake_, kZone + "/disks", d));
    }
  }
  // Turns a rejected script into a test failure. ASSERT returns only from this helper, so the
  // calling test carries on with the failure recorded.
  void Script(const std::string& method, const std::string& path, const Answers& answers) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers));
  }
  // Parameters that are valid for vm1, with progress lines collected in reports_. A row then
  // overwrites single fields, for example with an empty project, to reach its case.
  template <typename P>
  P Base() {
    P p = OnTestContexts<P>(&reports_);
    p.zone = "us-east1-b";
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    return p;
  }
  // "METHOD path" of every request.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const Json::Value& r : fake_->Requests()) {
      out.push_back(r["method"].asString() + " " + r["path"].asString());
    }
    return out;
  }
  // Compares the whole "GET path" string, so reads of another instance are not counted; Detaches
  // does its own count because some of its rows use vm9.
  int Reads() {
    int n = 0;
    for (const std::string& r : Requests()) n += r == "GET " + kInstance;
    return n;
  }
  // Device names vm1 holds in the fake.
  std::string Devices() {
    std::string out;
    // The dump is const so that looking up a missing key gives a null value, and hence an empty
    // result, instead of inserting one. Index 0 is vm1, the only instance PutFleet stores.
    const Json::Value dump = ComputeDump(fake_);
    for (const Json::Value& d : dump[kZone + "/instances"][0]["disks"]) {
      out += (out.empty() ? "" : ",") + d["deviceName"].asString();
    }
    return out;
  }

  std::vector<std::string> reports_;
};

// A POST asks for the attachment, then the instance is read until it lists the device. The device
// name sent is the part after the last dash, so "data-disk-2" is stored and looked for as "2".
TEST_F(DiskAttachmentOpsTest, Attaches) {
  const struct {
    const char* name;
    std::string disk = "data-1";
    std::string device = "data-disk-2";
    std::string project = "proj-1";
    bool wait = true;
    Answers posts;  // scripted answers of the POST, before the fake's own
    // Bounds both phases, but counts differently: with 7, a POST that keeps failing is sent 8
    // times (one try and seven retries), while the instance is read 7 times in all.
    int32_t max_retries = 7;
    bool retry_all = false;
    ErrorProto::Type error = ErrorProto::kNoError;
    std::string detail;
    int posts_sent = 1;
    int reads = 1;
    // A line is reported for each wait between two reads, so there is one fewer than the reads: 7
    // reads give 6 lines, and a single read gives none.
    int waiting_lines = 0;
    std::string devices = "boot,2";  // what vm1 holds at the end
  } rows[] = {
      {"attached and listed at the first read"},
      {"not waited for", "data-1", "data-disk-2", "proj-1", false, {}, 7, false,
       ErrorProto::kNoError, "", 1, 0},
      {"a device name without dashes is sent whole", "data-1", "data2", "proj-1", false, {}, 7,
       false, ErrorProto::kNoError, "", 1, 0, 0, "boot,data2"},
      {"an empty project: nothing sent", "data-1", "data-disk-2", "", true, {}, 7, false,
       ErrorProto::kInvalidRequest,
       "Invalid attach disk request with some missing required parameter. Device Name: "
       "data-disk-2, Source Disk Name: data-1, VM Name: vm1, Zone: us-east1-b, Project ID: ",
       0, 0, 0, "boot"},
      {"a device name of dashes only gives an empty one: the service names it", "data-1", "---",
       "proj-1", false, {}, 7, false, ErrorProto::kNoError, "", 1, 0, 0, "boot,data-1"},
      {"a missing disk (404) is not retried", "nope", "data-disk-2", "proj-1", true, {}, 7, false,
       ErrorProto::kNonExistent, "Attaching disk nope failed with error kNonExistent", 1, 0, 0,
       "boot"},
      {"... unless every error is retried", "nope", "data-disk-2", "proj-1", true, {}, 7, true,
       ErrorProto::kNonExistent, "Attaching disk nope failed with error kNonExistent", 8, 0, 0,
       "boot"},
      {"a 503 is retried", "data-1", "data-disk-2", "proj-1", true, {{503, "{}"}}, 7, false,
       ErrorProto::kNoError, "", 2, 1},
      {"the instance never lists the disk", "data-1", "data-disk-2", "proj-1", true,
       {{200, "{}"}}, 7, false, ErrorProto::kTimeout,
       "Attaching disk data-1: instance vm1 did not list it after 7 reads", 1, 7, 6, "boot"},
      {"one read allowed", "data-1", "data-disk-2", "proj-1", true, {{200, "{}"}}, 1, false,
       ErrorProto::kTimeout, "Attaching disk data-1: instance vm1 did not list it after 1 reads",
       1, 1, 0, "boot"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutFleet({});
    // Without a script the fake really attaches the disk. A scripted 503 is used up by the first
    // POST and the second one attaches; a scripted 200 reports success but leaves vm1 with only
    // its boot disk.
    if (!r.posts.empty()) Script("POST", kInstance + "/attachDisk", r.posts);
    FLAGS_gcp_ops_max_retries = r.max_retries;
    FLAGS_gcp_retry_all_errors_while_attach_disk = r.retry_all;
    reports_.clear();
    auto p = Base<GcpConnectorInterface::AttachDiskParams>();
    p.project_id = r.project;
    p.disk_name = r.disk;
    p.device_name = r.device;
    p.type = "PERSISTENT";
    p.mode = "READ_WRITE";
    p.wait_until_attached = r.wait;
    util::misc::testing::LogCapture logs;
    const int64_t started = NowSecs();
    auto op = std::make_shared<AttachDiskOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    int posts = 0;
    for (const Json::Value& q : fake_->Requests()) {
      if (q["method"].asString() != "POST") continue;
      ++posts;
      EXPECT_EQ(q["path"].asString(), kInstance + "/attachDisk");
      // Always the six members, the device name's last token.
      Json::Value want(Json::objectValue);
      want["source"] = Link(kZone + "/disks/" + r.disk);
      want["type"] = "PERSISTENT";
      want["mode"] = "READ_WRITE";
      want["boot"] = false;
      want["autoDelete"] = false;
      // For "---" nothing follows the last dash, and the member is still sent, as an empty string.
      // The fake then falls back to the disk's name, hence "boot,data-1" in that row.
      want["deviceName"] = r.device == "data2" ? "data2" : r.device == "---" ? "" : "2";
      // Parsed values are compared, so the order of members is free, but an extra or a missing
      // member fails the row.
      EXPECT_EQ(Parse(q["body"].asString()), want);
    }
    EXPECT_EQ(posts, r.posts_sent);
    EXPECT_EQ(Reads(), r.reads);
    int waiting = 0;
    for (const std::string& t : reports_) {
      // rfind with position 0 tests for a prefix only; the elapsed time that follows is left
      // unchecked.
      waiting += t.rfind("Waiting for the disk to get attached. Elapsed time: ", 0) == 0;
    }
    EXPECT_EQ(waiting, r.waiting_lines);
    // Only the row with seven reads has six waits. They add up to 5 + 8 + 16 + 30 + 30 + 30 = 119
    // seconds, the lower bound checked here.
    if (r.waiting_lines == 6) {
      // Reads 5, 8, 16, 30, 30 and 30 seconds apart.
      EXPECT_GE(NowSecs() - started, 119);
      EXPECT_EQ(Count(logs.text(), "Attaching disk: data-1 failed after 7 retries for task -1"), 1);
    }
    EXPECT_EQ(Devices(), r.devices);
  }
}

// The device goes into the query of a POST without a body, and the wait ends once the instance no
// longer lists it. A VM that does not exist counts as detached, both for the POST and for the
// read.
TEST_F(DiskAttachmentOpsTest, Detaches) {
  const struct {
    const char* name;
    std::string device = "data-disk-2";
    std::string instance = "vm1";
    std::string project = "proj-1";
    bool wait = true;
    Answers posts;
    int32_t verbosity = 0;
    ErrorProto::Type error = ErrorProto::kNoError;
    std::string detail;
    std::string post_path = kInstance + "/detachDisk?deviceName=2";  // empty: none sent
    int reads = 1;
    // A '*' stands for text that differs between runs, such as the host and port of the fake.
    std::string log;  // a line the op logs
    std::string devices = "boot";
  } rows[] = {
      {"detached and gone at the first read", "data-disk-2", "vm1", "proj-1", true, {}, 0,
       ErrorProto::kNoError, "", kInstance + "/detachDisk?deviceName=2", 1,
       "Disk detached successfully.", "boot,a b"},
      {"not waited for", "data-disk-2", "vm1", "proj-1", false, {}, 0, ErrorProto::kNoError, "",
       kInstance + "/detachDisk?deviceName=2", 0, "", "boot,a b"},
      {"a token escaped in the query, compared unescaped", "x-a b", "vm1", "proj-1", true, {}, 0,
       ErrorProto::kNoError, "", kInstance + "/detachDisk?deviceName=a%20b", 1,
       "Disk detached successfully.", "boot,2"},
      {"a VM that is gone: the POST's 404 is done", "data-disk-2", "vm9", "proj-1", false, {}, 0,
       ErrorProto::kNoError, "", kZone + "/instances/vm9/detachDisk?deviceName=2", 0, "",
       "boot,2,a b"},
      {"... and so is the read's", "data-disk-2", "vm9", "proj-1", true, {}, 0,
       ErrorProto::kNoError, "", kZone + "/instances/vm9/detachDisk?deviceName=2", 1,
       "No need to detach disk as VM doesn't exist.", "boot,2,a b"},
      {"refused: not retried, the type as a number in the log", "data-disk-2", "vm1", "proj-1",
       true, {{403, "denied"}}, 0, ErrorProto::kPermissionDenied,
       "Detaching disk data-disk-2 failed with error kPermissionDenied",
       kInstance + "/detachDisk?deviceName=2", 0,
       "Detaching disk: data-disk-2 failed. Curl rpc: *, error: 16, error detail: denied",
       "boot,2,a b"},
      {"the device never goes away", "data-disk-2", "vm1", "proj-1", true, {{200, "{}"}}, 0,
       ErrorProto::kTimeout, "Detaching disk data-disk-2 failed after 7 retries.",
       kInstance + "/detachDisk?deviceName=2", 7, "retry attempt: 6", "boot,2,a b"},
      {"an empty project: refused and logged", "data-disk-2", "vm1", "", true, {}, 0,
       ErrorProto::kInvalidRequest,
       "Invalid detach disk request with some missing required parameter. Device Name: "
       "data-disk-2, VM Name: vm1, Zone: us-east1-b, Project ID: ",
       "", 0,
       "Invalid detach disk request with some missing required parameter. Device Name: "
       "data-disk-2, VM Name: vm1, Zone: us-east1-b, Project ID: ",
       "boot,2,a b"},
      {"verbose: the URL logged, never the headers", "data-disk-2", "vm1", "proj-1", false,
       {{503, ""}}, 2, ErrorProto::kNoError, "", kInstance + "/detachDisk?deviceName=2", 0,
       "URL for detach: https://*" + kInstance + "/detachDisk?deviceName=2", "boot,a b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // Two devices are attached so that a row can show that only the named one goes: removing "2"
    // has to leave "boot,a b".
    PutFleet({{"2", "data-1"}, {"a b", "data-2"}});
    // The script is keyed by the path without its query, yet it answers requests that carry
    // "?deviceName=2".
    if (!r.posts.empty()) Script("POST", kInstance + "/detachDisk", r.posts);
    FLAGS_mem_tracer_pellix_verbosity = r.verbosity;
    auto p = Base<GcpConnectorInterface::DetachDiskParams>();
    p.instance_name = r.instance;
    p.project_id = r.project;
    p.device_name = r.device;
    p.wait_until_detached = r.wait;
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<DetachDiskOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    std::vector<std::string> posts;
    for (const Json::Value& q : fake_->Requests()) {
      if (q["method"].asString() != "POST") continue;
      posts.push_back(q["path"].asString());
      EXPECT_EQ(q["body"].asString(), "");
      // With no body, the zero length must still be sent as an explicit header.
      EXPECT_EQ(q["headers"]["Content-Length"][0].asString(), "0");
    }
    if (r.post_path.empty()) {
      EXPECT_TRUE(posts.empty());
    } else {
      ASSERT_FALSE(posts.empty());
      // A retried POST has to repeat the same URL, so every recorded path is compared, not just
      // the first.
      for (const std::string& path : posts) EXPECT_EQ(path, r.post_path);
    }
    int reads = 0;
    for (const std::string& q : Requests()) {
      reads += q == "GET " + kZone + "/instances/" + r.instance;
    }
    EXPECT_EQ(reads, r.reads);
    const std::string text = logs.text();
    if (!r.log.empty()) {
      // With no '*' the position is npos, and substr(0, npos) yields the whole line, so one search
      // covers both forms.
      const size_t star = r.log.find('*');
      const std::string head = r.log.substr(0, star);
      const size_t at = text.find(head);
      ASSERT_NE(at, std::string::npos) << text;
      if (star != std::string::npos) {
        // The search for the tail starts at the head's position, so a tail that occurs only
        // earlier in the log does not count.
        EXPECT_NE(text.find(r.log.substr(star + 1), at), std::string::npos) << text;
      }
    }
    // The one verbose row scripts a single 503, so there are two attempts and two URL lines. The
    // authorization header's "Bearer" must not reach the log even at this verbosity.
    if (r.verbosity > 1) {
      EXPECT_EQ(Count(text, "URL for detach: "), 2);  // once for each attempt
      EXPECT_EQ(text.find("Bearer"), std::string::npos);
    }
    // Seven reads have six waits between them, and the retry line is logged once for each wait.
    if (r.error == ErrorProto::kTimeout) {
      EXPECT_EQ(Count(text, "retry attempt: "), 6);
    }
    EXPECT_EQ(Devices(), r.devices);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
