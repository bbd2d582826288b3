#include "util/hal/product_functions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/product_models.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/node_switches.h"
#include "util/utils/setup.h"
#include "util/utils/testing/recording_runner.h"

namespace util::hal {
namespace {

namespace fs = std::filesystem;
using util::utils::Paths;
using util::utils::Tools;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProductModelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHalStartupFlags();  // as at start-up, before the paths move
    saved_paths_ = Paths();
    saved_tools_ = Tools();
    Paths().database_dir = dir_.Path("db");
    Tools().sudo_wrapper = dir_.Path("none");
    Tools().sudo = "/bin/true";  // the node file writer's chown
    runner_.Allow(Tools().chown);
    ResetProductModelDBForTest();
    SetMockProductModelIdForTest(-1);
  }
  void TearDown() override {
    Paths() = saved_paths_;
    Tools() = saved_tools_;
    ResetProductModelDBForTest();
    SetMockProductModelIdForTest(-1);
    util::utils::QaFlagInt::SetBuildTypeForTest(std::nullopt);
  }
  std::string File() { return Paths().database_dir + "/product_model.json"; }
  void Write(const std::string& text) {
    fs::create_directories(Paths().database_dir);
    std::ofstream(File()) << text;
  }
  tarvex::testing::ScopedTempDir dir_{"product_functions_test"};
  util::utils::testing::RecordingRunner runner_;
  util::utils::NodePaths saved_paths_;
  util::utils::ToolPaths saved_tools_;
};

TEST_F(ProductModelFileTest, CreateWritesTheIdentityAndKeepsAnExistingFile) {
  ::testing::internal::CaptureStdout();
  CreateProductModelIDFile(58, true);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slurp(File()),
            "{\n \"productModelId\": 58,\n \"productModelName\": \"Compute Node\",\n \"productIsVirtual\": false,\n"
            " \"productModelType\": \"AppNode\"\n}");
  EXPECT_NE(out.find("Successfuly created product_model file for product id &{"), std::string::npos) << out;
  Write("{\"productModelId\": 328}");
  ::testing::internal::CaptureStdout();
  CreateProductModelIDFile(58, false);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "File already exists. Not Overriding " + File() + "\n");
  EXPECT_EQ(Slurp(File()), "{\"productModelId\": 328}");
  ::testing::internal::CaptureStdout();
  CreateProductModelIDFile(101, true);
  ::testing::internal::GetCapturedStdout();
  auto [id, err] = GetProductModelIdDefFromJsonFile();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(id.Name, "Virtual ROBO");
  EXPECT_TRUE(id.IsVirtual);
}

TEST_F(ProductModelFileTest, AnIdWithoutRowWritesNull) {
  ::testing::internal::CaptureStdout();
  CreateProductModelIDFile(15, true);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slurp(File()), "null");
  auto [id, err] = GetProductModelIdDefFromJsonFile();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(static_cast<int32_t>(id.Id), 0);
  EXPECT_EQ(id.Name, "");
  EXPECT_EQ(id.Type, "");
}

TEST_F(ProductModelFileTest, Reading) {
  struct Case {
    std::string file;  // empty: no file
    int32_t id;
    std::string err;
  } cases[] = {
      {"", 0, "File " + File() + " does not exist!"},
      {R"({"productModelId": 58, "productModelName": "Compute Node"})", 58, ""},
      {R"({"productModelId": "kProductModelComputeNode", "productModelName": "Compute Node"})", 58, ""},
      {R"({"productModelId": "kNope"})", 0,
       R"(Failed to parse Json with err=unrecognized enum ClusterConfigProto_ProductModel value "kNope".)"},
      {R"({"productModelId": 4242})", 4242, ""},  // read as it stands
      {"{", 0, "Failed to parse Json with err="},
  };
  for (const auto& c : cases) {
    fs::remove(File());
    if (!c.file.empty()) Write(c.file);
    auto [id, err] = GetProductModelIdDefFromJsonFile();
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.file << ": " << err.Message();
      EXPECT_EQ(static_cast<int32_t>(id.Id), c.id) << c.file;
    } else {
      ASSERT_TRUE(err) << c.file;
      EXPECT_EQ(err.Message().substr(0, c.err.size()), c.err) << c.file;
    }
  }
}

TEST_F(ProductModelFileTest, CurrentRow) {
  auto [none, err] = GetCurrentProductModelDef();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "File " + File() + " does not exist!");
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(runner_.calls().empty());  // no identification
  Write(R"({"productModelId": 15, "productModelName": "Generic"})");
  auto [none2, err2] = GetCurrentProductModelDef();
  ASSERT_TRUE(err2);
  EXPECT_EQ(err2.Message(),
            "Can't find matching product model definitions. Product Id: kProductModelGenericHdd Product Name: Generic\n");
  Write(R"({"productModelId": 76})");
  auto [row, err3] = GetCurrentProductModelDef();
  ASSERT_FALSE(err3) << err3.Message();
  EXPECT_EQ(row, GetProductModelDef(76));
}

TEST_F(ProductModelFileTest, MockIdOnlyInQaBuilds) {
  std::string err;
  util::utils::QaFlagInt::SetBuildTypeForTest("release");
  EXPECT_FALSE(goflag::CommandLine().Set("mock_product_model_id", "58", &err));
  EXPECT_NE(err.find("Flag can only be set for QA builds."), std::string::npos) << err;
  EXPECT_EQ(MockProductModelId(), -1);
  util::utils::QaFlagInt::SetBuildTypeForTest("qa");
  ASSERT_TRUE(goflag::CommandLine().Set("mock_product_model_id", "58", &err)) << err;
  EXPECT_EQ(MockProductModelId(), 58);
  auto [id, e1] = GetProductModelIdDefFromJsonFile();  // no file: never read
  ASSERT_FALSE(e1) << e1.Message();
  EXPECT_EQ(id.Name, "Compute Node");
  EXPECT_EQ(id.Type, "AppNode");
  SetMockProductModelIdForTest(17);
  auto [none, e2] = GetProductModelIdDefFromJsonFile();
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2.Message(), "Can't find matching product model definition for mock product ID 17\n");
}

TEST_F(ProductModelFileTest, DatabaseDirMovesTheCatalogueFilesOnly) {
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("database_dir", dir_.Path("elsewhere"), &err)) << err;
  EXPECT_EQ(Paths().database_dir, dir_.Path("elsewhere"));
  EXPECT_EQ(File(), dir_.Path("elsewhere") + "/product_model.json");
  EXPECT_EQ(GetDiskTierJsonFilePath(), "/home/tarvex/data/pellix/disk_tiers.json");
  EXPECT_EQ(GetDiskConfigJsonFilePath(), "/home/tarvex/data/pellix/disk_config.json");
  ::testing::internal::CaptureStdout();
  CreateProductModelIDFile(328, true);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(dir_.Path("elsewhere/product_model.json")));
}

TEST_F(ProductModelFileTest, ParentProcessLinesStopAtTheFirstFailure) {
  std::string ppid = std::to_string(::getppid());
  printParentProcessDetails();
  EXPECT_EQ(runner_.CallLines(), (std::vector<std::string>{"timeout=180 ps -p " + ppid + " -o comm="}));
  runner_.ClearCalls();
  runner_.Answer({"ps", "-p", ppid, "-o", "comm="}, "make\n");
  runner_.Answer({"ps", "ho", "ppid", ppid}, " 4242\n");
  printParentProcessDetails();
  EXPECT_EQ(runner_.CallLines(),
            (std::vector<std::string>{"timeout=180 ps -p " + ppid + " -o comm=", "timeout=180 ps ho ppid " + ppid,
                                      "timeout=180 ps -p 4242 -o comm="}));
  runner_.ClearCalls();
  runner_.Answer({"ps", "-p", "4242", "-o", "comm="}, "init\n");
  runner_.AnswerPipe({{"ps", "aef"}, {"grep", ppid}}, "a line\n");
  printParentProcessDetails();
  auto lines = runner_.CallLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].substr(0, 5), "pipe ");
  EXPECT_NE(lines[3].find("ps aef"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("grep " + ppid), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("grep 4242"), std::string::npos) << lines[4];
}

TEST(CatalogFlags, Defaults) {
  RegisterHalStartupFlags();
  struct Case {
    const char* name;
    std::string def;
  } cases[] = {{"debug_mode", "false"},
               {"generic_product_model_test_mode", "false"},
               {"config_dir", "/home/tarvex/software/sprall/conf"},
               {"platform_gflags_dir", "/home/tarvex/bin"},
               {"platform_gflags_file", "platform_gflags.proto.txt"},
               {"enable_disk_tier_ve", "true"},
               {"max_hdd_ssd_ratio_ve", "21"},
               {"skip_strong_ipmi_password_check", "false"},
               {"database_dir", "/home/tarvex/data/pellix"},
               {"mock_product_model_id", "-1"},
               {"default_app_node_minimum_cpu_core_count", "32"},
               {"default_app_node_minimum_system_disk_size_in_byte", "240057409536"},
               {"max_cfg_size_mb", "16000"}};
  for (const auto& c : cases) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->def_value, c.def) << c.name;
  }
}

}  // namespace
}  // namespace util::hal
