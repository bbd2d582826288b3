/*
 * Runs the authorize op against a shell script that takes the place of gcloud, and checks the
 * arguments the child receives, the logged output and the error for each way the child can end.
 * The fixture writes the script into a temporary directory, and Run points the command flag at it
 * with a mode word as the first argument. The script leaves its arguments in a file beside itself,
 * which Args reads back after the run.
 */
#include "pellix/cloud/connectors/gcp/ops/gcp_authorize_op.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;

// A recording stand-in for gcloud: writes each argument on a line of its own
// to args.txt, prints to both streams, then ends as its first argument says.
class GcpAuthorizeOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = dir_.Path("gcloud");
    std::ofstream(stub_) << "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                            "echo activated; echo note >&2\n"
                            "case \"$1\" in ok) exit 0;; fail) exit 1;; kill) kill -9 $$;; esac\n";
    // A file made through ofstream has no execute permission, and the script is started directly
    // as a program.
    chmod(stub_.c_str(), 0755);
  }
  // The flag is global to the process, so a test's value would otherwise carry over into later
  // tests.
  void TearDown() override { FLAGS_pellix_cloud_gcp_gcloud_auth_cmd = "gcloud auth activate-service-account"; }

  std::pair<int32_t, std::string> Run(const std::string& mode, const std::string& key_path,
                                      std::vector<std::string>* reports) {
    // The two blanks before "auth" are deliberate: the exact argument list expected below shows
    // that they produce no empty argument.
    FLAGS_pellix_cloud_gcp_gcloud_auth_cmd = stub_ + " " + mode + "  auth activate-service-account";
    // connector_context stays null, which the op accepts because it builds no URL and sets no
    // request headers.
    GcpAuthorizeOp::Params p;
    p.op_context = connectors::MakeOpContext("gcp_authorize_test");
    p.progress_reporter = [reports](const std::string& t) { reports->push_back(t); };
    p.key_file_path = key_path;
    auto op = std::make_shared<GcpAuthorizeOp>(std::move(p));
    return connectors::RunOpToEnd(op, op->runner());
  }
  std::string Args() {
    std::ifstream in(dir_.Path("args.txt"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  tarvex::testing::ScopedTempDir dir_{"gcp_authorize_test"};
  std::string stub_;
};

TEST_F(GcpAuthorizeOpTest, TheKeyPathIsOneArgument) {
  util::misc::testing::LogCapture logs;
  std::vector<std::string> reports;
  // The name holds a blank, a command substitution, backticks and a semicolon, all of which a
  // shell would act on.
  const std::string key = dir_.Path("my key $(touch pwned) `id`;.json");
  auto [error, detail] = Run("ok", key, &reports);
  EXPECT_EQ(error, ErrorProto::kNoError) << detail;
  EXPECT_EQ(Args(), "ok\nauth\nactivate-service-account\n--key-file\n" + key + "\n");
  struct stat st;
  // Had a shell run the substitution, the file would appear in the working directory; the next
  // check covers the script's directory too.
  EXPECT_NE(stat("pwned", &st), 0);
  EXPECT_NE(stat(dir_.Path("pwned").c_str(), &st), 0);
  EXPECT_TRUE(reports.empty());
  const std::string log = logs.text();
  EXPECT_NE(log.find("GCP authorize op stdout: activated"), std::string::npos) << log;
  EXPECT_NE(log.find("GCP authorize op stderr: note"), std::string::npos) << log;
}

TEST_F(GcpAuthorizeOpTest, FailuresOfTheChild) {
  std::vector<std::string> reports;
  auto [error, detail] = Run("fail", "/k.json", &reports);
  EXPECT_EQ(error, ErrorProto::kCloudClusterCreateError);
  EXPECT_EQ(detail, "Subprocess failed, exit code: 1");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "GCP authorize op failed with error code: " +
                            std::to_string(ErrorProto::kCloudClusterCreateError) +
                            ", details: Subprocess failed, exit code: 1");

  // Run appends to the same vector, so without this the count below would be 2.
  reports.clear();
  std::tie(error, detail) = Run("kill", "/k.json", &reports);
  EXPECT_EQ(error, ErrorProto::kCloudClusterCreateError);
  // The script kills itself with signal 9, so there is no exit status and the detail comes from
  // the return code's own text.
  EXPECT_NE(detail.find("9"), std::string::npos) << detail;
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
