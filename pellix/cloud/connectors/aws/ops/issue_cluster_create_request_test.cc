// The creator run: its exact arguments, secrets kept out of the log, and the
// exit status as the error. A recording script stands in for the creator.

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "open_util/base/walltime.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace fs = std::filesystem;
using base::ErrorProto;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class IssueClusterCreateRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("creator_test." + std::to_string(getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // The creator gets little of this process's environment: its paths are
    // written into it, and how it ends is read from the file "exit".
    const fs::path script = dir_ / "fake_creator";
    const std::string out = "'" + (dir_ / "args").string();
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > "
                          << out << "'\n"
                          << "printf '%s' \"$TARVEX_CLUSTER_PASSWORD\" > " << out << ".password'\n"
                          << "cat /proc/$$/cmdline > " << out << ".cmdline'\n"
                          << "cat /proc/$$/environ > " << out << ".environ'\n"
                          << "end=$(cat '" << (dir_ / "exit").string() << "' 2>/dev/null)\n"
                          << "[ \"$end\" = kill ] && kill -9 $$\n"
                             "[ \"$end\" = hang ] && exec sleep 60\n"
                             "exit \"${end:-0}\"\n";
    fs::permissions(script, fs::perms::owner_all);
    path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + path_).c_str(), 1);
    FLAGS_tarvex_aws_cloud_cluster_creator_bin_path = "fake_creator";

    auto ctx = MakeOpContext("creator_test");
    ctx->clock = [] { return WallTime::NowUsecs(); };
    op_context_ = ctx;
    connector_context_ = MakeKeyContext("AKIDCREATORTEST", "unused");
    google::AddLogSink(&logs_);
  }
  void TearDown() override {
    google::RemoveLogSink(&logs_);
    // Let the runner drop what the finished operations left with it.
    for (int i = 0; i < 3; ++i) {
      std::promise<void> drained;
      op_context_->closure_runner->Add([&] { drained.set_value(); });
      drained.get_future().wait();
    }
    setenv("PATH", path_.c_str(), 1);
    FLAGS_tarvex_aws_cloud_cluster_creator_bin_path = "tarvex_cloud_cluster_creator";
    FLAGS_cluster_password = "qorvu";
    op_context_.reset();
    fs::remove_all(dir_);
  }

  static CloudClusterInfo Cluster() {
    CloudClusterInfo c;
    c.set_name("tv1");
    c.set_vm_ip_addresses("10.0.1.11,10.0.1.12,10.0.1.13");
    c.set_dns_server("10.0.0.2");
    c.set_ntp_servers("0.pool.ntp.org,1.pool.ntp.org");
    c.set_domain_name("corp.example");
    c.set_host_name("tv1.corp.example");
    c.set_replication_factor(2);
    c.set_type(CloudClusterInfo::kLarge);
    c.mutable_provider_cluster_info()->mutable_aws_cluster_info();
    return c;
  }

  // Runs the op; its error type and detail. The creator's arguments land in
  // 'args' (program name first).
  std::pair<int32_t, std::string> Run(const CloudClusterInfo& info,
                                      std::vector<std::string>* args = nullptr) {
    IssueClusterCreateRequestOp::Params p;
    p.base = {op_context_, connector_context_, [this](const std::string& t) {
                std::lock_guard<std::mutex> l(mu_);
                progress_.push_back(t);
              }};
    p.cloud_cluster_info = &info;
    p.subnet_ip = "10.0.1.0";
    p.subnet_mask = "255.255.255.0";
    p.subnet_gateway = "10.0.1.1";
    auto op = std::make_shared<IssueClusterCreateRequestOp>(std::move(p));
    auto r = RunOpToEnd(op, op_context_->closure_runner, 20);
    if (args) {
      std::ifstream in(dir_ / "args");
      std::string a;
      args->clear();
      while (std::getline(in, a, '\0')) args->push_back(a);
    }
    return r;
  }

  // How the stand-in ends: an exit status, "kill" or "hang".
  void CreatorEnds(const std::string& end) { std::ofstream(dir_ / "exit") << end; }

  fs::path dir_;
  std::string path_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  std::mutex mu_;
  std::vector<std::string> progress_;
  LogText logs_;
};

TEST_F(IssueClusterCreateRequestTest, CreatorGetsExactlyTheArguments) {
  setenv("AWS_SECRET_ACCESS_KEY", "planted-secret", 1);
  setenv("AWS_SESSION_TOKEN", "planted-token", 1);
  std::vector<std::string> args;
  auto r = Run(Cluster(), &args);
  unsetenv("AWS_SECRET_ACCESS_KEY");
  unsetenv("AWS_SESSION_TOKEN");
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  const std::vector<std::string> want = {
      (dir_ / "fake_creator").string(),
      "-cluster_name=tv1",
      "-node_ips=10.0.1.11,10.0.1.12,10.0.1.13",
      "-subnet_gateway=10.0.1.1",
      "-subnet_mask=255.255.255.0",
      "-dns_server=10.0.0.2",
      "-ntp_servers=0.pool.ntp.org,1.pool.ntp.org",
      "-domain_name=corp.example",
      "-host_name=tv1.corp.example",
      "-metadata_fault_tolerance=1",
      "-cluster_size=large",
      "-quelby_cli_file_path=quelby_cli",
      "-enable_encryption=false",
      "-cluster_username=admin",
      "-skip_password_prompt=true",
      "-skip_force_password_change=true",
  };
  EXPECT_EQ(want, args);
  EXPECT_TRUE(progress_.empty());
  EXPECT_EQ(std::string::npos, logs_.text().find("qorvu")) << logs_.text();
  EXPECT_EQ("qorvu", ReadFile(dir_ / "args.password"));
  // Its environment: what it needs, not the tool's AWS secrets.
  const std::string environ_text = ReadFile(dir_ / "args.environ");
  EXPECT_EQ(std::string::npos, environ_text.find("planted-")) << environ_text;
  EXPECT_NE(std::string::npos, environ_text.find("PATH=" + dir_.string())) << environ_text;
}

TEST_F(IssueClusterCreateRequestTest, SizeFaultToleranceAndAppsSubnet) {
  struct Case {
    int type;
    int replication_factor;
    std::string apps_subnet, apps_mask;
    std::string size;
    std::string fault_tolerance;
    size_t count;
  } cases[] = {
      {0, 1, "", "", "-cluster_size=small", "-metadata_fault_tolerance=0", 16},
      {3, 2, "10.5.0.0", "", "-cluster_size=xlarge", "-metadata_fault_tolerance=1", 16},
      {4, 3, "10.5.0.0", "255.255.0.0", "-cluster_size=nextGen", "-metadata_fault_tolerance=2",
       18},
      {7, 2, "", "255.255.0.0", "-cluster_size=large", "-metadata_fault_tolerance=1", 16},
  };
  for (const auto& c : cases) {
    CloudClusterInfo info = Cluster();
    info.set_type(static_cast<CloudClusterInfo::Type>(c.type));
    info.set_replication_factor(c.replication_factor);
    info.set_apps_subnet(c.apps_subnet);
    info.set_apps_subnet_mask(c.apps_mask);
    std::vector<std::string> args;
    ASSERT_EQ(ErrorProto::kNoError, Run(info, &args).first);
    ASSERT_EQ(c.count, args.size()) << c.type;  // program name included
    EXPECT_EQ(c.fault_tolerance, args[9]);
    EXPECT_EQ(c.size, args[10]);
    if (c.count == 18) {
      EXPECT_EQ("-apps_subnet=10.5.0.0", args[16]);
      EXPECT_EQ("-apps_subnet_mask=255.255.0.0", args[17]);
    }
  }
}

// The password travels in the creator's environment, unchanged, and is
// neither in its command line (which every local user can read) nor logged.
TEST_F(IssueClusterCreateRequestTest, AwkwardPasswordReachesTheEnvironmentOnly) {
  const std::string password = "pa ss$HOME'q\"x";
  FLAGS_cluster_password = password;
  CloudClusterInfo info = Cluster();
  info.set_domain_name("a b;$(touch x)");
  std::vector<std::string> args;
  ASSERT_EQ(ErrorProto::kNoError, Run(info, &args).first);
  ASSERT_EQ(16u, args.size());
  EXPECT_EQ("-domain_name=a b;$(touch x)", args[7]);
  EXPECT_EQ(password, ReadFile(dir_ / "args.password"));
  const std::string cmdline = ReadFile(dir_ / "args.cmdline");
  EXPECT_NE(std::string::npos, cmdline.find("-cluster_name=tv1")) << cmdline;
  EXPECT_EQ(std::string::npos, cmdline.find("pa ss")) << cmdline;
  EXPECT_EQ(std::string::npos, logs_.text().find("pa ss")) << logs_.text();
  EXPECT_EQ(std::string::npos, logs_.text().find("q\"x")) << logs_.text();
}

// A creator that never exits is stopped at the limit and the run fails.
TEST_F(IssueClusterCreateRequestTest, CreatorThatHangsIsStoppedAtTheLimit) {
  CreatorEnds("hang");
  FLAGS_tarvex_aws_cloud_cluster_creator_wait_timeout_secs = 1;
  const int64_t start = WallTime::NowUsecs();
  auto r = Run(Cluster());
  FLAGS_tarvex_aws_cloud_cluster_creator_wait_timeout_secs = 4 * 3600;
  EXPECT_LT(WallTime::NowUsecs() - start, 15 * 1000000);
  EXPECT_EQ(ErrorProto::kTimeout, r.first);
  EXPECT_EQ("The cluster creator did not finish within 1 secs and was stopped", r.second);
}

TEST_F(IssueClusterCreateRequestTest, ExitStatusBecomesTheError) {
  CreatorEnds("13");
  auto r = Run(Cluster());
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Subprocess failed, exit code: 13", r.second);
  EXPECT_EQ((std::vector<std::string>{
                "Please contact Tarvex support.",
                "Cluster creation failed with error code: 13, details: Subprocess failed, exit "
                "code: 13"}),
            progress_);

  progress_.clear();
  CreatorEnds("kill");
  r = Run(Cluster());
  EXPECT_EQ(ErrorProto::kCloudClusterCreateError, r.first);
  EXPECT_NE(std::string::npos, r.second.find("signal 9")) << r.second;
  ASSERT_EQ(1u, progress_.size());
  EXPECT_EQ(0u, progress_[0].rfind("Cluster creation failed with error code: 22, details: ", 0));

  // A creator that cannot be found.
  FLAGS_tarvex_aws_cloud_cluster_creator_bin_path = (dir_ / "missing").string();
  progress_.clear();
  r = Run(Cluster());
  EXPECT_EQ(127, r.first);
  EXPECT_EQ("Subprocess failed, exit code: 127", r.second);
  EXPECT_EQ(2u, progress_.size());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
