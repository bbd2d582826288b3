#include "util/netutils/netutils.h"

#include <gtest/gtest.h>

#include "util/netutils/nic_slot_info.rec.h"
#include "util/record/json.h"

namespace util::netutils {
namespace {

TEST(NetutilsTest, NicSlotInfoJson) {
  NicSlotInfo slot;
  EXPECT_EQ(record::ToJsonString(slot), "{}");
  slot.Slot = "Slot 1";
  slot.BondingPriority = "0";
  EXPECT_EQ(record::ToJsonString(slot), R"({"slot":"Slot 1","bondingPriority":"0"})");
  NicSlotInfo back;
  ASSERT_TRUE(record::FromJson(R"({"SLOT":"B","bondingpriority":"2"})", &back));
  EXPECT_EQ(back.Slot, "B");
  EXPECT_EQ(back.BondingPriority, "2");
}

TEST(NetutilsTest, IfaceNameAndVlanId) {
  struct Case {
    std::string in, name;
    int32_t vlan;
  } cases[] = {
      {"bond0.20", "bond0", 20}, {"bond0", "bond0", 0}, {"20", "", 20},      {"", "", 0},
      {"bond0.x", "bond0", 0},   {"a.b.c", "a", 0},     {"7.1.2", "", 7},    {"eth1.-3", "eth1", -3},
  };
  for (const auto& c : cases) {
    auto [name, vlan] = GetIfaceNameAndVlanId(c.in);
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(vlan, c.vlan) << c.in;
  }
}

TEST(NetutilsTest, InterfaceRole) {
  EXPECT_EQ(ConvertInterfaceRoleToProto("primary"), tarvex::configs::ClusterConfigProto::kInterfaceRolePrimary);
  EXPECT_EQ(ConvertInterfaceRoleToProto("secondary"),
            tarvex::configs::ClusterConfigProto::kInterfaceRoleSecondary);
  EXPECT_FALSE(ConvertInterfaceRoleToProto("Primary").has_value());
}

TEST(NetutilsTest, RouteTableId) {
  struct Case {
    std::string name;
    int64_t id;
    int32_t table;
    std::string err;
  } cases[] = {
      {"bond0", 5, 8192 + 5, ""},
      {"bond2", 1, 3 * 8192 + 1, ""},
      {"lo", 3, 262144 + 3, ""},
      {"3", 2, 3 * 8192 + 2, ""},
      {"bond0", 0, 8192, ""},
      {"bond1", 100, 16484, ""},
      {"0", 7, 7, ""},
      {"bond0.20", 1, 0, "Invalid interface name bond0.20 Interface can not be VLAN interface.\n"},
      {"eth0", 1, 0, "Invalid name eth0 Cannot convert to route table id.\n"},
      {"bondx", 1, 0, "Invalid name bondx Cannot convert to route table id.\n"},
      // "bond" anywhere picks the bond block; only a leading one is stripped.
      {"xbond1", 1, 0, "Invalid name xbond1 Cannot convert to route table id.\n"},
      {"lobond1", 1, 0, "Invalid name lobond1 Cannot convert to route table id.\n"},
      {"loop", 9, 262144 + 9, ""},
  };
  for (const auto& c : cases) {
    auto [table, err] = CalculateRouteTableId(c.name, c.id);
    EXPECT_EQ(table, c.table) << c.name;
    EXPECT_EQ(err.Message(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace util::netutils
