// A test fixture whose node paths and tools point into a fresh directory,
// with a stand-in sudo that runs its command directly. Header only.

#ifndef UTIL_UTILS_TESTING_SCRATCH_NODE_TEST_H_
#define UTIL_UTILS_TESTING_SCRATCH_NODE_TEST_H_

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"

namespace util::utils::testing {

class ScratchNodeTest : public ::testing::Test {
 protected:
  // The directory is named "<prefix>.XXXXXX".
  explicit ScratchNodeTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>(prefix_);
    dir_ = tmp_dir_->path();
    saved_tools_ = Tools();
    saved_paths_ = Paths();
    Tools().sudo_wrapper = dir_ + "/none";
    Tools().sudo = Script("sudo", "shift\nexec \"$@\"");
  }

  void TearDown() override {
    Tools() = saved_tools_;
    Paths() = saved_paths_;
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }

  // An executable shell script 'name' in the directory; its path.
  std::string Script(const std::string& name, const std::string& body) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }

  std::string dir_;

 private:
  std::string prefix_;
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  ToolPaths saved_tools_;
  NodePaths saved_paths_;
};

}  // namespace util::utils::testing

#endif  // UTIL_UTILS_TESTING_SCRATCH_NODE_TEST_H_
