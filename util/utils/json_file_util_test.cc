#include "util/utils/json_file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/testdata/node_files.rec.h"

namespace util::utils {
namespace {

using testdata::ServiceIdentity;

class JsonFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("jsonfile");
    dir_ = tmp_dir_->path();
    saved_ = Tools();
    Tools().sudo_wrapper = dir_ + "/none";
    Tools().sudo = Script("sudo", "shift\nexec \"$@\"");
    Tools().chown = Script("chown", "exit 0");
  }
  void TearDown() override {
    Tools() = saved_;
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }
  std::string Write(const std::string& name, const std::string& body) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << body;
    return p;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  ToolPaths saved_;
};

TEST_F(JsonFileTest, ReadsAndVerifiesRecords) {
  ServiceIdentity si;
  std::string exact = Write("exact.json", "{\n  \"globalEnabled\": true,\n  \"disabledPorts\": [\n    22\n  ]\n}");
  EXPECT_FALSE(ReadProtoFromJsonFile(&si, exact, true));
  EXPECT_TRUE(si.GlobalEnabled);
  std::string extra = Write("extra.json", "{\"globalEnabled\": true, \"unknown\": 1}");
  EXPECT_EQ(ReadProtoFromJsonFile(&si, extra, true).Message(), "Unrecognized field in " + extra + "\n");
  EXPECT_FALSE(ReadProtoFromJsonFile(&si, extra, false));
  std::string zero = Write("zero.json", "{\"globalEnabled\": true, \"disabledPorts\": []}");
  EXPECT_TRUE(ReadProtoFromJsonFile(&si, zero, true)) << "a zero value the record leaves out";
  EXPECT_EQ(ReadProtoFromJsonFile(&si, dir_ + "/missing", false).Message(), "Could not read file " + dir_ + "/missing\n");
  std::string bad = Write("bad.json", "{nope");
  EXPECT_EQ(ReadProtoFromJsonFile(&si, bad, false).Message().rfind("Error while unmarshalling package contents ", 0), 0u);
  EXPECT_EQ(ReadDataFromJsonFile(dir_ + "/missing", &si).Message(), "File " + dir_ + "/missing does not exist!");
  EXPECT_EQ(ReadDataFromJsonFile(bad, &si).Message().rfind("Failed to parse Json with err=", 0), 0u);
}

TEST_F(JsonFileTest, WritesIndentedRecord) {
  ServiceIdentity si;
  si.GlobalEnabled = true;
  std::string path = dir_ + "/out.json";
  ASSERT_FALSE(WriteDataToJsonFile(path, si));
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "{\n \"globalEnabled\": true\n}");
  ServiceIdentity back;
  EXPECT_FALSE(ReadDataFromJsonFile(path, &back));
  EXPECT_TRUE(back.GlobalEnabled);
  Tools().chown = Script("chown", "exit 1");
  EXPECT_EXIT(WriteDataToJsonFile(path, si), ::testing::ExitedWithCode(255), "Failed to execute");
}

}  // namespace
}  // namespace util::utils
