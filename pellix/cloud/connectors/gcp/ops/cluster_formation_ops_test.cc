// The steps of a cluster creation around its VMs: the subnet lookup on the
// scripted fake, and the two outside programs (the cluster creator and the
// target registration) run through recording stand-ins.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/common/testing/recording_stub.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_subnet_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_register_target_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/misc/testing/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using connectors::testing::RecordingStub;

const std::string kProject = "/compute/v1/projects/proj-1";
// SetUp puts this in the password flag, and the tests then look for it in program arguments, in
// the environment record and in the logs.
constexpr char kPassword[] = "Gcp-Cluster-pw-9";

// Holds what the tests share: a temporary directory, one recording program for each of the two
// outside programs, and the progress messages received. Subnet lookups run on the context of the
// base fixture, while tests that start a program use a context with a real runner.
class ClusterFormationOpsTest : public GcpOpTest {
 protected:
  void SetUp() override {
    GcpOpTest::SetUp();
    // The base set-up may skip the test. Returning here leaves the pointers null, which is fine
    // because the test body then doesn't run.
    if (IsSkipped()) return;
    dir_ = std::make_unique<tarvex::testing::ScopedTempDir>("cluster_formation");
    creator_ = std::make_unique<RecordingStub>(dir_->path(), "creator");
    register_ = std::make_unique<RecordingStub>(dir_->path(), "register");
    // The operations find their programs through these flags, so pointing them at the recording
    // programs is enough to divert each run. saver_ already exists at this point and holds the
    // earlier values.
    FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path = creator_->path();
    FLAGS_tarvex_gcp_register_target_bin_path = register_->path();
    FLAGS_gcp_cluster_password = kPassword;
    // Registration retries run in real time, so a delay of 10 ms keeps the retry test short.
    FLAGS_tarvex_gcp_register_external_target_retry_delay_ms = 10;
    FLAGS_v = 2;
  }
  // Fills the part common to the operations' parameters. Passing real_runner gives the operation a
  // fresh context instead of the fixture's, and the tests that start a program ask for this.
  template <typename P>
  void Base(P* p, bool real_runner = false) {
    p->op_context = real_runner ? connectors::MakeOpContext("gcp_test") : op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) {
      // The lock lets a report arrive from a runner's thread while the test reads the list through
      // Reports.
      std::lock_guard<std::mutex> l(mu_);
      // Refresh messages are dropped so that the rows can compare the complete list of messages
      // about the operation's own outcome.
      if (t.rfind("Auto refresh", 0) != 0) reports_.push_back(t);
    };
  }
  // The rows start from this cluster and change single fields. The replication factor of 3 is what
  // gives the expected fault tolerance of 2.
  static CloudClusterInfo Cluster() {
    CloudClusterInfo c;
    c.set_name("c1");
    c.set_type(CloudClusterInfo::kLarge);
    c.set_dns_server("10.0.0.53");
    c.set_ntp_servers("ntp1,ntp2");
    // The blank and the command substitution are deliberate: a shell would split the value and run
    // the command. The tests expect it to reach the program as one unchanged argument.
    c.set_domain_name("corp example.com $(touch pwned)");
    c.set_replication_factor(3);
    auto* g = c.mutable_provider_cluster_info()->mutable_gcp_cluster_info();
    g->set_region("us-east1");
    auto* t = g->mutable_external_target();
    t->set_target_name("tgt");
    t->set_bucket_name("bkt");
    t->set_project_id("proj-2");
    t->set_client_email_id("svc@proj-2.example");
    t->set_client_private_key_file_path("/keys/svc.json");
    t->set_tier_type("kNearline");
    return c;
  }
  // The cluster is passed on as a bare pointer and has to outlive the operation. The default
  // runner is enough where a test reads only CreatorArgs and starts nothing.
  std::shared_ptr<IssueClusterCreateRequestOp> Creation(const CloudClusterInfo* c,
                                                         std::vector<std::string> ips,
                                                         bool real_runner = false) {
    IssueClusterCreateRequestOp::Params p;
    Base(&p, real_runner);
    p.cloud_cluster_info = c;
    p.node_ips = std::move(ips);
    p.subnet_mask = "255.255.240.0";
    p.subnet_gateway = "10.0.0.1";
    return std::make_shared<IssueClusterCreateRequestOp>(p);
  }
  // Copies the cluster into shared ownership, so a caller may pass a temporary, as the retry test
  // does. next_gen switches the expected usage type from cloud-spill to archival.
  std::shared_ptr<IssueRegisterTargetRequestOp> Registration(const CloudClusterInfo& c, bool next_gen) {
    IssueRegisterTargetRequestOp::Params p;
    Base(&p, true);
    p.cloud_cluster_info_ptr = std::make_shared<const CloudClusterInfo>(c);
    p.node_ips = {"10.0.0.2", "10.0.0.3"};
    p.is_next_gen = next_gen;
    return std::make_shared<IssueRegisterTargetRequestOp>(p);
  }
  // Returns a copy made under the lock, so the comparison doesn't read the vector while a report
  // is being added.
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> l(mu_);
    return reports_;
  }

  // Being the first member, it is destroyed last, and the flags go back to their old values after
  // the recording programs and their directory are gone.
  gflags::FlagSaver saver_;
  // Declared before the recording programs because they are created in this directory, which
  // therefore outlives them.
  std::unique_ptr<tarvex::testing::ScopedTempDir> dir_;
  std::unique_ptr<RecordingStub> creator_;
  std::unique_ptr<RecordingStub> register_;
  std::mutex mu_;
  std::vector<std::string> reports_;
};

TEST_F(ClusterFormationOpsTest, SubnetLookup) {
  const std::string subnet = R"({"id": "7", "name": "sub1", "gatewayAddress": "10.0.0.1",
                                 "ipCidrRange": "10.0.0.0/20", "network": "n", "purpose": "PRIVATE"})";
  const std::string e503 = R"({"error": {"code": 503, "message": "later"}})";
  const struct {
    const char* name;
    // A plain name is looked up in the credentials' project. In "host-project/shared-subnet" the
    // part before the slash replaces that project in the request path.
    std::string subnet;
    std::string region;
    std::string path;  // scripted and expected
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    // Counts the retries too. It is 0 for malformed subnet names, which are refused before a
    // request is sent.
    size_t requests;
    // The waits between requests, in seconds. One retry takes 5, and the row that gets 503 each
    // time adds up to 5 + 8 + 16 + 4 * 30 = 149.
    int64_t secs;
    // Tells whether a result object exists, which is not the same as success: the body that isn't
    // JSON ends in an error and still leaves one behind.
    bool result;
  } rows[] = {
      {"in the credentials' project", "default", "us-central1",
       kProject + "/regions/us-central1/subnetworks/default", {{200, subnet}}, ErrorProto::kNoError,
       "", 1, 0, true},
      {"of another project", "host-project/shared-subnet", "us-east1",
       "/compute/v1/projects/host-project/regions/us-east1/subnetworks/shared-subnet",
       {{200, subnet}}, ErrorProto::kNoError, "", 1, 0, true},
      {"503 then 200", "sub1", "r1", kProject + "/regions/r1/subnetworks/sub1",
       {{503, e503}, {200, subnet}}, ErrorProto::kNoError, "", 2, 5, true},
      {"not found is not retried", "sub1", "r1", kProject + "/regions/r1/subnetworks/sub1",
       {{404, "{}"}}, ErrorProto::kNonExistent, "GetSubnetInfo failed with error kNonExistent", 1, 0,
       false},
      // Seven retries, 5, 8, 16 and then 30 s apart.
      {"503 every time", "sub1", "r1", kProject + "/regions/r1/subnetworks/sub1",
       {{503, e503}}, ErrorProto::kRetry, "GetSubnetInfo failed with error kRetry", 8,
       5 + 8 + 16 + 30 * 4, false},
      {"a body that is not JSON", "sub1", "r1", kProject + "/regions/r1/subnetworks/sub1",
       {{200, "<html>"}}, ErrorProto::kCloudInternalError, "Unable to parse authentication response.",
       1, 0, true},
      {"a project without a name", "/sub1", "r1", "", {}, ErrorProto::kInvalidRequest,
       "Invalid subnet: '/sub1'", 0, 0, false},
      {"a name that leaves the path", "..", "r1", "", {}, ErrorProto::kInvalidRequest,
       "Invalid subnet: '..'", 0, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // The refused names have nothing to script. In the row that fails each time, the one 503
    // listed has to answer all eight requests.
    if (!r.answers.empty()) ASSERT_TRUE(ScriptAnswers("GET", r.path, r.answers, true));
    GetSubnetInfoOp::Params p;
    Base(&p);
    p.subnet = r.subnet;
    p.region = r.region;
    auto op = std::make_shared<GetSubnetInfoOp>(p);
    // The clock runs on from row to row, so the time taken is measured as a difference from here.
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), r.requests);
    // Retries have to repeat the same path, including the project taken from the subnet name.
    for (const auto& q : requests) EXPECT_EQ(q["path"].asString(), r.path);
    EXPECT_EQ(NowSecs() - start, r.secs);
    EXPECT_EQ(op->result() != nullptr, r.result);
    // The fields are compared only after a success, because the result left by an unparsable body
    // carries no subnet values to check.
    if (r.error == ErrorProto::kNoError) {
      EXPECT_EQ(op->result()->gateway_address(), "10.0.0.1");
      EXPECT_EQ(op->result()->ip_cidr_range(), "10.0.0.0/20");
    }
  }
}

// Compares the argument list alone; the operation is built but not started, so the creator doesn't
// run.
TEST_F(ClusterFormationOpsTest, TheCreatorsFlags) {
  // The empty second entry keeps the slot for -node_ips, whose value differs by row. Once the
  // program's path is put in front, that slot is want[2].
  const std::vector<std::string> fixed = {
      "-cluster_name=c1", "", "-subnet_gateway=10.0.0.1", "-subnet_mask=255.255.240.0",
      "-dns_server=10.0.0.53", "-ntp_servers=ntp1,ntp2",
      "-domain_name=corp example.com $(touch pwned)"};
  const struct {
    const char* name;
    // Applied to a fresh Cluster() in each row, so a change made for one row doesn't reach the
    // next.
    std::function<void(CloudClusterInfo*)> change;
    std::vector<std::string> ips;
    // The host is the cluster's host name if set, otherwise the first node's address. The fault
    // tolerance is the replication factor less one: 3 gives 2, and a cleared factor counts as 0
    // and gives -1.
    std::string node_ips, host, fault_tolerance, size;
    // The two apps flags are expected only as a pair; a subnet without its mask, or a mask without
    // its subnet, adds neither.
    std::vector<std::string> apps;
  } rows[] = {
      {"large", [](CloudClusterInfo*) {}, {"10.0.0.2", "10.0.0.3"}, "10.0.0.2,10.0.0.3",
       "10.0.0.2", "2", "large", {}},
      {"xlarge reads large, one node", [](CloudClusterInfo* c) { c->set_type(CloudClusterInfo::kXLarge); },
       {"10.0.0.2"}, "10.0.0.2", "10.0.0.2", "2", "large", {}},
      {"small with its host name", [](CloudClusterInfo* c) {
         c->set_type(CloudClusterInfo::kSmall);
         c->set_host_name("h1");
       }, {"10.0.0.2"}, "10.0.0.2", "h1", "2", "small", {}},
      {"medium, no factor", [](CloudClusterInfo* c) {
         c->set_type(CloudClusterInfo::kMedium);
         c->clear_replication_factor();
       }, {"10.0.0.2"}, "10.0.0.2", "10.0.0.2", "-1", "medium", {}},
      {"next generation with both apps settings", [](CloudClusterInfo* c) {
         c->set_type(CloudClusterInfo::kNextGen);
         c->set_apps_subnet("192.168.0.0");
         c->set_apps_subnet_mask("255.255.0.0");
       }, {"10.0.0.2"}, "10.0.0.2", "10.0.0.2", "2", "nextGen",
       {"-apps_subnet=192.168.0.0", "-apps_subnet_mask=255.255.0.0"}},
      {"only the apps subnet", [](CloudClusterInfo* c) { c->set_apps_subnet("192.168.0.0"); },
       {"10.0.0.2"}, "10.0.0.2", "10.0.0.2", "2", "large", {}},
      {"only the apps mask", [](CloudClusterInfo* c) { c->set_apps_subnet_mask("255.255.0.0"); },
       {"10.0.0.2"}, "10.0.0.2", "10.0.0.2", "2", "large", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CloudClusterInfo c = Cluster();
    r.change(&c);
    auto op = Creation(&c, r.ips);
    std::vector<std::string> want = {creator_->path()};
    want.insert(want.end(), fixed.begin(), fixed.end());
    want[2] = "-node_ips=" + r.node_ips;
    for (const std::string& s : {"-host_name=" + r.host, "-metadata_fault_tolerance=" + r.fault_tolerance,
                                 "-cluster_size=" + r.size, std::string("-quelby_cli_file_path=quelby_cli"),
                                 std::string("-enable_encryption=false"), std::string("-cluster_username=admin"),
                                 std::string("-skip_password_prompt=true"),
                                 std::string("-skip_force_password_change=true"),
                                 std::string("-issue_quelby_cli_timeout_minutes=10"),
                                 std::string("-wait_cluster_creation_timeout_minutes=30"),
                                 std::string("-wait_node_reachable_timeout_seconds=1200")}) {
      want.push_back(s);
    }
    want.insert(want.end(), r.apps.begin(), r.apps.end());
    // Comparing whole vectors catches a missing flag, an extra one and a change of order alike.
    EXPECT_EQ(op->CreatorArgs(), want);
  }
}

// Runs the creator in a real subprocess and checks how each way of ending is turned into an error,
// a detail and progress messages.
TEST_F(ClusterFormationOpsTest, TheCreatorsEnd) {
  const std::string failed = "Cluster creation failed with error code: ";
  const struct {
    const char* name;
    std::string code;  // of the stand-in; "missing": no such program
    // A plain integer, since it may hold the program's own exit code as well as an ErrorProto
    // type: exit 13 is reported as 13, while death by a signal has no exit code and becomes
    // kCloudClusterCreateError.
    int32_t error;
    std::string detail;
    std::vector<std::string> progress;
  } rows[] = {
      {"success", "0", 0, "", {}},
      {"exit 13", "13", 13, "Subprocess failed, exit code: 13",
       {failed + "13, details: Subprocess failed, exit code: 13. Proceeding with garbage collection.",
        "Please contact Tarvex support."}},
      {"killed", "kill", ErrorProto::kCloudClusterCreateError, "killed by signal 9",
       {failed + "22, details: killed by signal 9 . Proceeding with garbage collection.",
        "Please contact Tarvex support."}},
      {"not found", "missing", 127, "Subprocess failed, exit code: 127",
       {failed + "127, details: Subprocess failed, exit code: 127. Proceeding with garbage collection.",
        "Please contact Tarvex support."}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The fixture lives through all the rows, so messages from the row before would otherwise be
    // counted in this one.
    reports_.clear();
    util::misc::testing::LogCapture logs;
    creator_->SetEnds({r.code});
    // Set again in each row because one row points the flag at a file that doesn't exist.
    FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path =
        r.code == "missing" ? dir_->Path("no-such-creator") : creator_->path();
    const CloudClusterInfo c = Cluster();
    auto op = Creation(&c, {"10.0.0.2", "10.0.0.3"}, true);
    // The recording program keeps its records across rows, so a run is recognised by the count
    // growing by one.
    const size_t runs_before = creator_->Runs().size();
    const auto [error, detail] = connectors::RunOpToEnd(op, op->runner());
    EXPECT_EQ(error, r.error);
    // Only the start is compared: the detail for a killed program ends in a blank, which shows up
    // before the full stop in the expected progress text.
    EXPECT_EQ(detail.rfind(r.detail, 0), 0u) << detail;
    EXPECT_EQ(Reports(), r.progress);
    // A program that wasn't found records nothing, and the last record would then belong to an
    // earlier row.
    if (r.code != "missing") {
      const auto runs = creator_->Runs();
      // This must stop the row on a mismatch, since the lines below read the latest record and
      // would otherwise inspect a run from another row.
      ASSERT_EQ(runs.size(), runs_before + 1);
      // Each value is one argument, however it is written; the password
      // is only in the environment.
      const auto& args = runs.back();
      EXPECT_NE(std::find(args.begin(), args.end(), "-domain_name=corp example.com $(touch pwned)"),
                args.end());
      for (const auto& a : args) EXPECT_EQ(a.find(kPassword), std::string::npos) << a;
      EXPECT_EQ(creator_->Passwords().back(), kPassword);
      EXPECT_FALSE(std::ifstream(dir_->Path("pwned")).good());
    }
    // The command has to be logged, and the check after it makes sure the password isn't part of
    // what was logged.
    EXPECT_NE(logs.text().find("Issuing the following command: "), std::string::npos);
    EXPECT_EQ(logs.text().find(kPassword), std::string::npos);
  }
  // No host name and no node to take it from: refused, nothing runs.
  FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path = creator_->path();
  // Cluster() sets no host name, so with an empty address list there is nothing left to derive one
  // from.
  const CloudClusterInfo c = Cluster();
  const size_t runs = creator_->Runs().size();
  auto op = Creation(&c, {}, true);
  const auto [error, detail] = connectors::RunOpToEnd(op, op->runner());
  EXPECT_EQ(error, ErrorProto::kInvalidRequest);
  EXPECT_EQ(detail, "No host name and no node address to form the cluster on");
  // An unchanged count shows that the request was refused before the program was started.
  EXPECT_EQ(creator_->Runs().size(), runs);
}

// Checks the registration's arguments for both usages without running the program. The two lists
// share their beginning and middle and differ in the usage type and in the flags at the end.
TEST_F(ClusterFormationOpsTest, TheRegistrationsFlags) {
  const CloudClusterInfo c = Cluster();
  const std::vector<std::string> common = {
      register_->path(), "-vault_type=Google", "-node_ips=10.0.0.2,10.0.0.3",
      "-external_target_name=tgt"};
  const std::vector<std::string> middle = {
      "-compression_enabled=true", "-encryption_enabled=true", "-bucket_name=bkt",
      "-goog_project_id=proj-2", "-goog_client_email=svc@proj-2.example",
      "-goog_client_private_key_file_loc=/keys/svc.json", "-tier_type=kNearline",
      "-quelby_cli_file_path=quelby_cli", "-cluster_username=admin",
      std::string("-cluster_password=") + kPassword, "-skip_password_prompt=true",
      "-skip_force_password_change=true", "-issue_quelby_cli_timeout_minutes=10"};
  std::vector<std::string> tiering = common;
  tiering.push_back("-usage_type=cloud-spill");
  tiering.insert(tiering.end(), middle.begin(), middle.end());
  tiering.push_back("-created_associated_viewbox=false");
  EXPECT_EQ(Registration(c, false)->RegisterArgs(), tiering);
  // Guards the expected list itself: 4 common entries, the usage type, 13 in the middle and 1 at
  // the end make 19.
  EXPECT_EQ(tiering.size(), 19u);
  std::vector<std::string> archival = common;
  archival.push_back("-usage_type=archival");
  archival.insert(archival.end(), middle.begin(), middle.end());
  for (const char* s : {"-created_associated_viewbox=true", "-forever_incremental_enabled=true",
                        "-dedup_enabled=true", "-view_box_name=DefaultStorageDomain"}) {
    archival.push_back(s);
  }
  EXPECT_EQ(Registration(c, true)->RegisterArgs(), archival);
  // The archival list ends in four flags instead of one, so 4 + 1 + 13 + 4 makes 22.
  EXPECT_EQ(archival.size(), 22u);
  // Without an external target every target value is empty.
  CloudClusterInfo bare = c;
  // Works on a copy, leaving c and its target as they were for the comparisons above.
  bare.mutable_provider_cluster_info()->mutable_gcp_cluster_info()->clear_external_target();
  const auto args = Registration(bare, false)->RegisterArgs();
  // Flags for unset values are still passed, with nothing after the equals sign, so the positions
  // don't shift: index 3 is the last common entry and index 7 the third of the middle part.
  EXPECT_EQ(args[3], "-external_target_name=");
  EXPECT_EQ(args[7], "-bucket_name=");
}

// Checks that a failed registration is run again until it succeeds or its retries are used up, and
// that each failure is reported together with what follows from it.
TEST_F(ClusterFormationOpsTest, TheRegistrationIsRetried) {
  const std::string failed3 = "Cluster creation failed with error code: 3, details: Subprocess failed, exit code: 3.";
  const std::string retrying = "Retrying the registration of external target.";
  const std::string unable = "Unable to register external target. Pleasecontact Tarvex support.";
  const struct {
    const char* name;
    // Counts the runs after the first, so 2 allows three runs in all and 0 allows just one.
    int max_retries;
    // How the runs end, in order. The last row lists a single code for three runs, so the last
    // code has to hold for the later runs as well.
    std::vector<std::string> codes;
    size_t runs;
    int32_t error;
    // Each failure adds two messages: the failure itself, then either the notice of a retry or,
    // after the last run, that registration was given up. Three failures therefore give six.
    std::vector<std::string> progress;
  } rows[] = {
      {"first run", 10, {"0"}, 1, 0, {}},
      {"a failure, then success", 10, {"3", "0"}, 2, 0, {failed3, retrying}},
      {"no retries", 0, {"3"}, 1, 3, {failed3, unable}},
      {"failing past its retries", 2, {"3"}, 3, 3,
       {failed3, retrying, failed3, retrying, failed3, unable}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    reports_.clear();
    util::misc::testing::LogCapture logs;
    // Each row gets its own recording program, named by the row's index from register_0 to
    // register_3, so the number of runs can be compared directly instead of as a difference.
    RecordingStub stub(dir_->path(), std::string("register_") + std::to_string(&r - rows));
    FLAGS_tarvex_gcp_register_target_bin_path = stub.path();
    FLAGS_tarvex_gcp_max_retries_to_register_external_target = r.max_retries;
    stub.SetEnds(r.codes);
    auto op = Registration(Cluster(), true);
    const auto [error, detail] = connectors::RunOpToEnd(op, op->runner());
    EXPECT_EQ(error, r.error);
    // A success after a failed run must leave no trace of the earlier error in the detail.
    EXPECT_EQ(detail, r.error ? "Subprocess failed, exit code: 3" : "");
    EXPECT_EQ(stub.Runs().size(), r.runs);
    EXPECT_EQ(Reports(), r.progress);
    // The password is among this program's arguments, so logging the command unchanged would show
    // it. The check covers the retries too, as the capture spans the whole row.
    EXPECT_EQ(logs.text().find(kPassword), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
