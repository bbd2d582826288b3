// Test fixtures of the cluster configuration wrapper: configurations from
// protobuf-text files and a node identity whose answers a test sets.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_identity.h"

namespace tarvex::configs::testing {

// Text form, missing required fields allowed; the process stops on a
// malformed text.
inline std::shared_ptr<ClusterConfigProto> ParseConfig(const std::string& text) {
  auto proto = std::make_shared<ClusterConfigProto>();
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  CHECK(parser.ParseFromString(text, proto.get())) << text;
  return proto;
}

// A file of configs/testdata (tests run in the configs source directory).
inline std::string ReadFixture(const std::string& name) {
  std::ifstream in("testdata/" + name);
  CHECK(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FakeNodeIdentity : public NodeIdentity {
 public:
  int64_t node_id = 1;
  std::string helper_name;
  std::string non_vip_ip;
  bool not_in_reset = true;
  std::shared_ptr<net::NetInterfaceInfo::InterfaceMap> map =
      std::make_shared<net::NetInterfaceInfo::InterfaceMap>();

  int64_t GetCurrentNodeId() override { return node_id; }
  std::string GetPrimaryInterfaceNameFromProductHelper() override { return helper_name; }
  std::string GetNonVipIpAddress() override { return non_vip_ip; }
  bool IsNetworkInPreRebootStateOrNotInResetState() override { return not_in_reset; }
  std::shared_ptr<const net::NetInterfaceInfo::InterfaceMap> GetInterfaceMap() override {
    return map;
  }
};

}  // namespace tarvex::configs::testing
