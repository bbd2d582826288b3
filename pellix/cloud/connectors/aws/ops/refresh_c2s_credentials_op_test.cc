#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "aws/core/auth/AWSCredentials.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"

DECLARE_bool(crash_injector_enabled);
DECLARE_string(error_injection_setting);

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The credential service stand-in of testing/cap_server.py.
class CapServer {
 public:
  static std::unique_ptr<CapServer> Start(std::string* why) {
    const char* root = std::getenv("TARVEX_SOURCE_DIR");
    const std::string script = std::string(root ? root : ".") +
                               "/pellix/cloud/connectors/aws/ops/testing/cap_server.py";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return nullptr;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", script.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    auto s = std::unique_ptr<CapServer>(new CapServer);
    s->pid_ = pid;
    s->stdin_fd_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(line.data(), line.data() + line.size(), &s->info_, &errors) ||
        !s->info_.isMember("port")) {
      *why = "credential service stand-in did not start: " + line;
      return nullptr;
    }
    return s;
  }
  ~CapServer() {
    close(stdin_fd_);
    int status;
    waitpid(pid_, &status, 0);
  }
  int port() const { return info_["port"].asInt(); }
  std::string file(const char* name) const { return ReadFile(info_[name].asString()); }

 private:
  CapServer() = default;
  Json::Value info_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

class RefreshC2SCredentialsOpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = CapServer::Start(&why_).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    char tmpl[] = "/tmp/c2s_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    data_dir_ = std::string(tmpl) + "/";
    FLAGS_pellix_data_dir_path = data_dir_;
    FLAGS_pellix_aws_connector_min_curl_delay_ms = 1;
    FLAGS_pellix_aws_connector_max_curl_delay_ms = 5;
    FLAGS_pellix_cloud_aws_fetch_c2s_credentials_timeout_msecs = 10000;
    // Kept for the whole run: finished operations may drop the last reference to
    // their runner on a worker thread, where the driver must not be destroyed.
    static auto* const driver = new std::shared_ptr<thread::EventDriver>(
        std::make_shared<thread::EventDriver>(2, "c2s_test"));
    ed_ = *driver;
    auto ctx = std::make_shared<misc::BaseOp::Context>();
    ctx->closure_runner = thread::EventDriver::EncapsulateComponent(
        ed_, ed_->CreateComponent(1, true, "ops"), true);
    ctx->mem_tracer_component = "c2s_test";
    op_context_ = ctx;
  }

  void TearDown() override {
    ed_.reset();
    std::filesystem::remove_all(data_dir_);
    FLAGS_pellix_data_dir_path = "/home/tarvex/data/";
    FLAGS_pellix_c2s_url_prefix = "/api/v1/credentials";
    FLAGS_pellix_aws_connector_min_curl_delay_ms = 30000;
    FLAGS_pellix_aws_connector_max_curl_delay_ms = 60000;
    FLAGS_pellix_cloud_aws_fetch_c2s_credentials_timeout_msecs = 60000;
  }

  std::shared_ptr<AwsConnectorContext> Context(const std::string& agency,
                                               const std::string& mission,
                                               const std::string& password = "secret") {
    AwsCredentials c;
    c.set_subscription_type(kAWSC2S);
    C2SCAPServerInfo* cap = c.mutable_c2s_server_cap_info();
    cap->set_base_url("127.0.0.1:" + std::to_string(server_->port()));
    cap->set_agency(agency);
    cap->set_mission(mission);
    cap->set_role("r");
    cap->set_decrypted_password(password);
    cap->set_server_ca_certificate(server_->file("ca"));
    cap->set_client_certificate(server_->file("client_cert"));
    cap->set_client_private_key(server_->file("client_key"));
    return std::make_shared<AwsConnectorContext>("", -1, 0, nullptr,
                                                 std::make_shared<AwsCredentials>(c), "", -1, "",
                                                 "", false, false);
  }

  std::pair<int32_t, std::string> Run(const std::shared_ptr<AwsConnectorContext>& cc) {
    auto op = std::make_shared<RefreshC2SCredentialsOp>(
        AwsConnectorBaseOp::BaseParams{op_context_, cc, nullptr});
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    op_context_->closure_runner->Add([op, done] { op->Start([done] { done->set_value(); }); });
    EXPECT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(30)));
    return {op->error(), op->error_detail()};
  }

  int FilesUnder(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      n += e.is_regular_file();
    }
    return n;
  }

  static CapServer* server_;
  static std::string why_;
  std::string data_dir_;
  std::shared_ptr<thread::EventDriver> ed_;
  misc::BaseOp::Context::Ptr op_context_;
};

CapServer* RefreshC2SCredentialsOpTest::server_ = nullptr;
std::string RefreshC2SCredentialsOpTest::why_;

class ProbeOp : public AwsConnectorBaseOp {
 public:
  ProbeOp(misc::BaseOp::Context::PtrConst ctx, std::shared_ptr<ConnectorContext> cc)
      : AwsConnectorBaseOp(std::move(ctx), std::move(cc)) {}

 protected:
  void StartImpl() override { Finish(); }
};

TEST_F(RefreshC2SCredentialsOpTest, FetchesOverMutualTls) {
  auto cc = Context("a b", "m&x");
  auto probe = std::make_shared<ProbeOp>(op_context_, cc);
  probe->GetEC2Client("");
  ASSERT_EQ(1, cc->ec2_client_map()->Size());

  auto [type, detail] = Run(cc);
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;
  EXPECT_EQ("ASIATEMP", cc->c2s_access_key_id());
  EXPECT_EQ("temp-secret", cc->c2s_secret_access_key());
  // Query values are URL-encoded.
  EXPECT_EQ("token?agency=a%20b&mission=m%26x&role=r&duration=3600", cc->c2s_session_token());
  EXPECT_EQ(1893553445, cc->c2s_expiration_secs());
  EXPECT_EQ(0, cc->ec2_client_map()->Size());  // later clients use the new keys
  auto keys = probe->GetKeyBasedCredentials();
  ASSERT_TRUE(keys);
  EXPECT_EQ("ASIATEMP", keys->GetAWSAccessKeyId());
  // The key material does not stay on disk.
  EXPECT_EQ(0, FilesUnder(data_dir_));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir_ + "morvane/a b~m&x~r/certificates"));
}

TEST_F(RefreshC2SCredentialsOpTest, ServiceErrors) {
  FLAGS_pellix_c2s_url_prefix = "/denied";
  auto cc = Context("a", "m");
  auto [type, detail] = Run(cc);
  EXPECT_EQ(ErrorProto::kPermissionDenied, type);
  EXPECT_EQ("Failed to fetch aws token from CAP server with error: denied", detail);
  EXPECT_EQ("", cc->c2s_access_key_id());

  // A busy service is asked again.
  FLAGS_pellix_c2s_url_prefix = "/flaky";
  auto flaky = Run(cc);
  EXPECT_EQ(ErrorProto::kNoError, flaky.first) << flaky.second;
  EXPECT_EQ("ASIATEMP", cc->c2s_access_key_id());
}

TEST_F(RefreshC2SCredentialsOpTest, InjectedErrorLeavesTheContextUnchanged) {
  FLAGS_crash_injector_enabled = true;
  if (!thread::ModuleRegistry::HaveAllInitializersRun()) {
    thread::ModuleRegistry::RunAllInitializers();
  }
  FLAGS_error_injection_setting = "SET:morvane:inject_aws_c2s_fetch_credentials_error:1";
  auto cc = Context("a", "m");
  auto [type, detail] = Run(cc);
  FLAGS_error_injection_setting = "";
  EXPECT_EQ(ErrorProto::kCloudInternalError, type);
  EXPECT_EQ("Manual error injected.", detail);
  EXPECT_EQ("", cc->c2s_access_key_id());

  // Off again: the same fetch succeeds.
  auto [type2, detail2] = Run(cc);
  FLAGS_crash_injector_enabled = false;
  EXPECT_EQ(ErrorProto::kNoError, type2) << detail2;
  EXPECT_EQ("ASIATEMP", cc->c2s_access_key_id());
}

TEST_F(RefreshC2SCredentialsOpTest, ClientKeyThatCannotBeOpenedFails) {
  auto cc = Context("a", "m", "wrong pass phrase");
  auto [type, detail] = Run(cc);
  EXPECT_NE(ErrorProto::kNoError, type);
  EXPECT_EQ("", cc->c2s_access_key_id());
}

TEST_F(RefreshC2SCredentialsOpTest, UnsafeNamesAndMissingDataDir) {
  const std::pair<const char*, const char*> unsafe[] = {{"a/b", "m"}, {"a", ".."}, {"..", "m"}};
  for (const auto& [agency, mission] : unsafe) {
    auto [type, detail] = Run(Context(agency, mission));
    EXPECT_EQ(ErrorProto::kInvalidRequest, type) << agency << " " << mission << " " << detail;
  }
  EXPECT_EQ(0, FilesUnder(data_dir_));

  FLAGS_pellix_data_dir_path = data_dir_ + "missing/";
  auto [type, detail] = Run(Context("a", "m"));
  EXPECT_EQ(ErrorProto::kPermissionDenied, type);
  EXPECT_EQ("Could not create AWS C2S certificate directory.", detail);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
