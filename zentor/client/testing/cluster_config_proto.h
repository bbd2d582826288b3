// A small, valid cluster configuration (two nodes) for the tests that keep
// one in the coordination service; the name tells versions apart.
//
// Threads: any; each call builds a new message.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"

namespace tarvex::zentor::client::testing {

inline std::shared_ptr<configs::ClusterConfigProto> TwoNodeClusterConfigProto(const std::string& name) {
  constexpr char kConfig[] = R"(
    cluster_id: 1000
    cluster_incarnation_id: 7
    node_vec { id: 1 node_incarnation_id: 1 }
    node_vec { id: 2 node_incarnation_id: 1 }
  )";
  auto proto = std::make_shared<configs::ClusterConfigProto>();
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(kConfig, proto.get()));
  proto->set_cluster_name(name);
  return proto;
}

}  // namespace tarvex::zentor::client::testing
