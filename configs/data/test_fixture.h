// The fixture cluster configuration of the tests, parsed from text format.
#ifndef CONFIGS_DATA_TEST_FIXTURE_H_
#define CONFIGS_DATA_TEST_FIXTURE_H_

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"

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

}  // namespace tarvex::configs::data::testing

#endif  // CONFIGS_DATA_TEST_FIXTURE_H_
