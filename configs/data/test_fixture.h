// The fixture cluster configuration of the tests, parsed from text format.
#ifndef CONFIGS_DATA_TEST_FIXTURE_H_
#define CONFIGS_DATA_TEST_FIXTURE_H_

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/hal/platform.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data::testing {

inline std::shared_ptr<ClusterConfigProto> ParseText(const std::string& text) {
  auto m = std::make_shared<ClusterConfigProto>();
  google::protobuf::TextFormat::Parser p;
  p.AllowPartialMessage(true);
  EXPECT_TRUE(p.ParseFromString(text, m.get()));
  return m;
}

inline std::shared_ptr<ClusterConfigProto> LoadFixture(const std::string& name = "cluster.textproto") {
  std::ifstream in("testdata/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseText(ss.str());
}

// Runs f and returns the text of the FatalError it raised ("" for none).
inline std::string RaisedFatal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ::util::utils::FatalError& e) {
    return e.what();
  }
  return "";
}

// While it lives, this node has the id and the platform names its primary
// and secondary interfaces. Make it before the configuration object, whose
// node view reads the id once.
class LocalNodeForTest {
 public:
  LocalNodeForTest(int64_t nodeId, const std::string& primaryIface,
                   const std::vector<std::string>& secondaryIfaces = {})
      : tmp_("local_node_test"), savedIdFile_(::util::utils::Paths().node_id_file) {
    std::ofstream(tmp_.Path("node_id.json")) << "{\"id\":" << nodeId << "}";
    std::ofstream(tmp_.Path("network_config.json")) << "{\"primaryInterface\":\"" << primaryIface << "\"}";
    ::util::utils::Paths().node_id_file = tmp_.Path("node_id.json");
    ::util::hal::SetNetworkConfigJsonFilePathForTest(tmp_.Path("network_config.json"));
    ::util::hal::SetSecondaryIfaceNamesForTest(secondaryIfaces);
  }
  ~LocalNodeForTest() {
    ::util::hal::SetSecondaryIfaceNamesForTest({});
    ::util::hal::SetNetworkConfigJsonFilePathForTest("");
    ::util::utils::Paths().node_id_file = savedIdFile_;
  }
  LocalNodeForTest(const LocalNodeForTest&) = delete;
  LocalNodeForTest& operator=(const LocalNodeForTest&) = delete;

 private:
  tarvex::testing::ScopedTempDir tmp_;
  std::string savedIdFile_;
};

}  // namespace tarvex::configs::data::testing

#endif  // CONFIGS_DATA_TEST_FIXTURE_H_
