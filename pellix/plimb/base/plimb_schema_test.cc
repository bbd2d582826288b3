// The compatibility records' forms: declaration order in JSON, number order
// on the wire, and the required names.
#include <string>

#include <gtest/gtest.h>

#include "pellix/plimb/base/plimb.pb.h"
#include "util/proto/json.h"
#include "util/proto/wire.h"

namespace tarvex::pellix::plimb {
namespace {

using Hardware = CompatibilityProto::HardwareCompatibility;
using Upgrade = CompatibilityProto::UpgradeCompatibility;

TEST(CompatibilityRecords, JsonFollowsDeclarationWireFollowsNumbers) {
  Upgrade u;
  u.set_upgrade_version("7.1");
  u.add_stop_the_world_service_vec("s");
  u.set_stop_the_world_source_version_constraints("c");
  EXPECT_EQ(util::proto::MarshalJson(u).first,
            R"({"upgradeVersion":"7.1","stopTheWorldServiceVec":["s"],"stopTheWorldSourceVersionConstraints":"c"})");
  auto [wire, err] = util::proto::Marshal(u);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(wire, std::string("\x0a\x03" "7.1" "\x22\x01" "c" "\x2a\x01" "s", 11));

  Hardware h;
  h.set_hardware_model("M1");
  EXPECT_FALSE(util::proto::Marshal(h).second);
  EXPECT_EQ(util::proto::MarshalJson(h).first, R"({"hardwareModel":"M1"})");
}

TEST(CompatibilityRecords, MissingNamesFailBothWays) {
  struct {
    google::protobuf::Message* m;
    const char* err;
  } cases[] = {
      {new Hardware, R"(proto: required field "HardwareModel" not set)"},
      {new Upgrade, R"(proto: required field "UpgradeVersion" not set)"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(util::proto::Marshal(*c.m).second.Message(), c.err);
    // A record that carries only a list still lacks its name when read.
    EXPECT_EQ(util::proto::Unmarshal(std::string("\x12\x01v", 3), c.m).Message(),
              R"(proto: required field "{Unknown}" not set)");
    delete c.m;
  }
}

}  // namespace
}  // namespace tarvex::pellix::plimb
