#include "pellix/cloud/connectors/gcp/ops/start_stop_vms_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/log_capture.h"

DECLARE_int32(v);

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
const std::string kListing = kZone + "/instances?filter=name%20eq%20c1-vm-.%2A";
const std::string kToken = "ya29.start-stop-secret";

// Start and stop on the Compute mode of the fake: a started or stopped
// instance passes through STAGING or STOPPING as it is read.
class StartStopTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  void PutVMs(const NamedStatuses& vms) { PutInstances(kZone, vms); }
  std::shared_ptr<StartStopVMsOp> Op(bool start, const std::string& cluster = "c1",
                                     const std::string& prefix = "") {
    auto p = OnTestContexts<StartStopVMsOp::Params>(nullptr, kToken);
    p.cluster_name = cluster;
    p.instance_name_prefix = prefix;
    p.zone = "us-east1-b";
    p.start = start;
    return std::make_shared<StartStopVMsOp>(std::move(p));
  }
  // "METHOD path" of every request, the zone's part of the path cut off.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      std::string path = r["path"].asString();
      if (path.rfind(kZone, 0) == 0) path = path.substr(kZone.size());
      out.push_back(r["method"].asString() + " " + path);
    }
    return out;
  }
  std::map<std::string, std::string> Statuses() { return InstanceStatuses(kZone); }
};

TEST_F(StartStopTest, StartAndStopWaitForEveryVM) {
  using Names = std::vector<std::string>;
  const std::string listing = "GET /instances?filter=name%20eq%20c1-vm-.%2A";
  const struct {
    const char* name;
    bool start;
    NamedStatuses stored;
    Names sent;
    std::map<std::string, std::string> after;
  } rows[] = {
      {"start", true, {{"c1-vm-1", "TERMINATED"}, {"c1-vm-2", "TERMINATED"}, {"c2-vm-1", "TERMINATED"}},
       // the wait sees STAGING first, RUNNING at the next look
       {listing, "POST /instances/c1-vm-1/start", "POST /instances/c1-vm-2/start", listing, listing},
       {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}, {"c2-vm-1", "TERMINATED"}}},
      {"stop", false, {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}, {"c2-vm-1", "RUNNING"}},
       {listing, "POST /instances/c1-vm-1/stop", "POST /instances/c1-vm-2/stop", listing, listing},
       {{"c1-vm-1", "TERMINATED"}, {"c1-vm-2", "TERMINATED"}, {"c2-vm-1", "RUNNING"}}},
      {"no VM of the cluster: no request, no wait", false, {{"c2-vm-1", "RUNNING"}}, {listing},
       {{"c2-vm-1", "RUNNING"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs(r.stored);
    auto op = Op(r.start);
    util::misc::testing::LogCapture logs;
    FLAGS_v = 2;
    const int64_t began = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    FLAGS_v = 0;
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Statuses(), r.after);
    for (const auto& req : fake_->Requests()) {
      if (req["method"].asString() != "POST") continue;
      EXPECT_EQ(req["body"].asString(), "");
      EXPECT_EQ(req["headers"]["Content-Length"][0].asString(), "0");
      EXPECT_EQ(req["headers"]["Authorization"][0].asString(), "Bearer " + kToken);
    }
    if (r.sent.size() > 1) {
      // The op's listing is the wait's last one: every VM in the wanted state.
      ASSERT_TRUE(op->vm_list());
      ASSERT_EQ(op->vm_list()->size(), 2u);
      for (const auto& vm : *op->vm_list()) EXPECT_EQ(vm->status(), r.start ? "RUNNING" : "TERMINATED");
      EXPECT_GE(NowSecs() - began, 5);  // one pause between the wait's two looks
    }
    EXPECT_EQ(logs.text().find(kToken), std::string::npos);
  }
}

TEST_F(StartStopTest, AFailedRequestEndsTheOpAfterTheOthersWithoutAWait) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    std::map<std::string, int> refused;  // VM -> status of its stop request
    ErrorProto::Type error;
    std::string detail;
    size_t failure_lines;
  } rows[] = {
      {"the second refused", {{"c1-vm-2", 404}}, ErrorProto::kNonExistent,
       "Stopping VM c1-vm-2 failed with error type kNonExistent, details: {\"gone\": 2}", 1},
      {"two refused: the first handled counts", {{"c1-vm-1", 403}, {"c1-vm-3", 404}},
       ErrorProto::kPermissionDenied,
       "Stopping VM c1-vm-1 failed with error type kPermissionDenied, details: {\"gone\": 1}", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs({{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}, {"c1-vm-3", "RUNNING"}});
    for (const auto& [vm, status] : r.refused) {
      const std::string body = "{\"gone\": " + vm.substr(vm.size() - 1) + "}";
      ASSERT_TRUE(ScriptAnswers("POST", kZone + "/instances/" + vm + "/stop", {{status, body}}));
    }
    auto op = Op(false);
    util::misc::testing::LogCapture logs;
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    const std::string listing = "GET /instances?filter=name%20eq%20c1-vm-.%2A";
    EXPECT_EQ(Sent(), (Names{listing, "POST /instances/c1-vm-1/stop", "POST /instances/c1-vm-2/stop",
                             "POST /instances/c1-vm-3/stop"}));
    const std::string text = logs.text();
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("Failed tp start/stop VM instance: ", at)) != std::string::npos; ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, r.failure_lines);
  }
}

TEST_F(StartStopTest, ThePrefixAndItsChecks) {
  const struct {
    const char* name;
    std::string cluster, prefix;
    int listing_status;  // 0: the fake's own answer
    ErrorProto::Type error;
    std::string detail;
    std::vector<std::string> sent;
  } rows[] = {
      {"a prefix without a cluster name is used unchanged", "", "c1-vm-", 0, ErrorProto::kNoError, "",
       {"GET /instances?filter=name%20eq%20c1-vm-.%2A", "POST /instances/c1-vm-1/start",
        "GET /instances?filter=name%20eq%20c1-vm-.%2A", "GET /instances?filter=name%20eq%20c1-vm-.%2A"}},
      {"the prefix wins over the cluster name", "c9", "c1-vm-", 0, ErrorProto::kNoError, "",
       {"GET /instances?filter=name%20eq%20c1-vm-.%2A", "POST /instances/c1-vm-1/start",
        "GET /instances?filter=name%20eq%20c1-vm-.%2A", "GET /instances?filter=name%20eq%20c1-vm-.%2A"}},
      {"neither: refused before any request", "", "", 0, ErrorProto::kInvalidRequest,
       "Neither a VM name prefix nor a cluster name is given", {}},
      {"a failed listing", "c1", "", 403, ErrorProto::kPermissionDenied,
       "Listing VM instances failed with error kPermissionDenied",
       {"GET /instances?filter=name%20eq%20c1-vm-.%2A"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs({{"c1-vm-1", "TERMINATED"}});
    if (r.listing_status) {
      ASSERT_TRUE(ScriptAnswers("GET", kZone + "/instances", {{r.listing_status, "{}"}}));
    }
    auto op = Op(true, r.cluster, r.prefix);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(Sent(), r.sent);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
