/*
 * Runs the configuration and node id readers against files in a scratch directory. The fixture
 * points the process-wide Paths() there and puts the old value back afterwards, so a test is free
 * to change the paths. Shell scripts written by Tool act as the dump tool: one copies a valid
 * configuration, one fails and one writes bytes that do not decode. DumpFiles then checks that the
 * temporary dump is gone after success and failure alike.
 */
#include "util/utils/cluster_config.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "configs/cluster_config.pb.h"
#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/node_paths.h"

namespace util::utils {
namespace {

class ClusterConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("ccfg");
    dir_ = tmp_dir_->path();
    // A full copy, since Paths() hands out the one object that the code under test reads.
    saved_ = Paths();
    Paths().node_id_file = dir_ + "/node_id.json";
    Paths().cached_cluster_config = dir_ + "/cached.protobin";
    // The slash is needed because GetClusterConfig appends the file name directly to dump_dir.
    Paths().dump_dir = dir_ + "/";
  }
  void TearDown() override {
    Paths() = saved_;
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  // Counts names that start with ccdump: rfind from position 0 can match only at the start.
  int DumpFiles() {
    int n = 0;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) n += std::string(e->d_name).rfind("ccdump", 0) == 0;
    closedir(d);
    return n;
  }
  std::string Tool(const std::string& body) {
    std::string p = dir_ + "/gt.sh";
    // The unnamed stream closes at the end of this statement, so the script is complete before it
    // is run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  NodePaths saved_;
};

TEST_F(ClusterConfigTest, NodeId) {
  struct Case {
    std::string content;
    int64_t id;
    std::string err;
  } cases[] = {
      {"{\"id\": 0}", 0, ""},
      {"{\"id\": 42, \"extra\": [1]}", 42, ""},
      {"{}", 0, "Node id not found in config file"},
      {"{\"id\": null}", 0, "Node id not found in config file"},
  };
  for (const auto& c : cases) {
    // Opening truncates the file, so nothing of the previous case remains.
    std::ofstream(Paths().node_id_file) << c.content;
    auto [id, err] = ReadNodeId();
    EXPECT_EQ(id, c.id) << c.content;
    EXPECT_EQ(err.Message(), c.err) << c.content;
  }
  std::ofstream(Paths().node_id_file) << "not json";
  EXPECT_TRUE(ReadNodeId().second);
  unlink(Paths().node_id_file.c_str());
  EXPECT_TRUE(ReadNodeId().second);
}

TEST_F(ClusterConfigTest, DumpAndCachedConfig) {
  tarvex::configs::ClusterConfigProto written;
  written.set_cluster_id(11);
  written.set_cluster_incarnation_id(12);
  auto* node = written.add_node_vec();
  node->set_id(5);
  node->set_node_incarnation_id(1);
  node->set_ip("10.0.0.5");
  const std::string cfg = written.SerializeAsString();
  std::ofstream(dir_ + "/written.bin") << cfg;
  // The path is the script's fifth argument, after fetch, cluster_config, --raw and
  // --output_bin_file.
  Paths().dump_tool = Tool("cp '" + dir_ + "/written.bin' \"$5\"");
  auto [view, err] = GetClusterConfig();
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(view->node_vec_size(), 1);
  EXPECT_EQ(view->node_vec(0).id(), 5);
  EXPECT_EQ(view->node_vec(0).ip(), "10.0.0.5");
  EXPECT_EQ(view->cluster_id(), 11);
  EXPECT_EQ(DumpFiles(), 0);

  Paths().dump_tool = Tool("exit 3");
  ::testing::internal::CaptureStderr();
  auto [none, ferr] = GetClusterConfig();
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ferr);
  // The match ends at ccdump because random digits follow.
  EXPECT_NE(out.find("Failed to run " + Paths().dump_tool + " fetch cluster_config --raw --output_bin_file " + dir_ +
                     "/ccdump"),
            std::string::npos)
      << out;
  EXPECT_EQ(DumpFiles(), 0);

  Paths().dump_tool = Tool("printf 'garbage\\377' > \"$5\"");
  EXPECT_EQ(GetClusterConfig().second.Message().rfind("Error while unmarshalling file contents", 0), 0u);
  EXPECT_EQ(DumpFiles(), 0);

  EXPECT_EQ(ParseCachedClusterConfigFromDataZentorDir().second.Message(),
            "Could not read file " + Paths().cached_cluster_config + "\n");
  std::ofstream(Paths().cached_cluster_config) << cfg;
  EXPECT_EQ(ParseCachedClusterConfigFromDataZentorDir().first->node_vec_size(), 1);
  // A record without its required ids is refused, as the decoder reports it.
  written.clear_cluster_id();
  // SerializeAsString expects the required fields to be set, so the partial form writes this
  // record.
  std::ofstream(Paths().cached_cluster_config) << written.SerializePartialAsString();
  EXPECT_EQ(ParseCachedClusterConfigFromDataZentorDir().second.Message(),
            "Error while unmarshalling file contents proto: required field \"{Unknown}\" not set\n");
}

}  // namespace
}  // namespace util::utils
