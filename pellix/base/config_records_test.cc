// The overlay and tenant-gateway configuration records as they are stored:
// zero values left out, open enumerations, the two JSON forms, map entries,
// reserved numbers and packed bitmaps.
#include <string>

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "pellix/base/tamble_config.pb.h"
#include "pellix/base/trevan_ipam_config.pb.h"
#include "pellix/base/trevan_vlan_config.pb.h"
#include "pellix/base/trevan_vm_config.pb.h"
#include "util/proto/json.h"
#include "util/proto/text.h"

namespace tarvex::pellix::base {
namespace {

std::string ProtobufJson(const google::protobuf::Message& m) {
  std::string out;
  EXPECT_TRUE(google::protobuf::util::MessageToJsonString(m, &out).ok());
  return out;
}

TEST(ConfigRecords, TambleConfigKeysInBothJsonForms) {
  TambleConfig zero;
  zero.set_num_nodes(0);
  zero.set_use_custom_interface_for_tunnel(false);
  zero.set_zentor_key("");
  EXPECT_EQ(zero.SerializeAsString(), "");
  EXPECT_EQ(util::proto::MarshalJson(zero).first, "{}");

  TambleConfig c;
  c.set_create_timestamp("t0");
  c.set_last_update_node_id(7);
  c.add_events()->set_resource_id("r");
  c.mutable_northbound_status()->set_create_timestamp("t1");
  EXPECT_EQ(ProtobufJson(c),
            R"({"create-timestamp":"t0","last-update-node-id":"7","events":[{"resources-id":"r"}],)"
            R"("northboundStatus":{"createTimestamp":"t1"}})");
  EXPECT_EQ(util::proto::MarshalJson(c).first,
            R"({"create_timestamp":"t0","last_update_node_id":7,"events":[{"resource_id":"r"}],)"
            R"("northbound_status":{"create_timestamp":"t1"}})");
}

TEST(ConfigRecords, NestedTypesOfTambleConfigInDeclarationOrder) {
  const auto* d = TambleConfig::descriptor();
  ASSERT_EQ(d->nested_type_count(), 4);
  EXPECT_EQ(d->nested_type(0)->name(), "Member");
  EXPECT_EQ(d->nested_type(1)->name(), "MembersStatusEntry");
  EXPECT_EQ(d->nested_type(2)->name(), "Event");
  EXPECT_EQ(d->nested_type(3)->name(), "RaftClusterStatus");
}

// Enumeration values without a name travel and print as their numbers.
TEST(ConfigRecords, UnnamedEnumerationNumbersAreKept) {
  TambleConfig::Event e;
  e.set_type(static_cast<TambleConfig::Event::Type>(50));
  TambleConfig::Event e_back;
  ASSERT_TRUE(e_back.ParseFromString(e.SerializeAsString()));
  EXPECT_EQ(e_back.type(), 50);
  EXPECT_EQ(util::proto::CompactText(e_back), "type:50 ");

  TrevanVlanVec::VlanConf v;
  v.set_state(static_cast<TrevanVlanVec::VlanConf::State>(3));
  TrevanVlanVec::VlanConf v_back;
  ASSERT_TRUE(v_back.ParseFromString(v.SerializeAsString()));
  EXPECT_EQ(v_back.state(), 3);
  EXPECT_EQ(util::proto::CompactText(v_back), "state:3 ");
  v.set_state(TrevanVlanVec::VlanConf::DELETING);
  EXPECT_EQ(v.SerializeAsString(), std::string("\xb0\x06\x04", 3));

  // INTERNAL and UNKNOWN are zero and not written; EXTERNAL is field 4 = 1.
  TrevanVlanVec::VlanConf kinds;
  kinds.set_type(TrevanVlanVec::VlanConf::INTERNAL);
  kinds.set_state(TrevanVlanVec::VlanConf::UNKNOWN);
  EXPECT_EQ(kinds.SerializeAsString(), "");
  kinds.set_type(TrevanVlanVec::VlanConf::EXTERNAL);
  EXPECT_EQ(kinds.SerializeAsString(), std::string("\x20\x01", 2));

  // A VM's state is a plain integer: no form writes the name ERROR.
  TrevanVmVec::VmConf vm;
  vm.set_state(TrevanVmVec::VmConf::ERROR);
  EXPECT_EQ(util::proto::CompactText(vm), "state:10 ");
  EXPECT_EQ(util::proto::MarshalJson(vm).first, R"({"state":10})");
  EXPECT_EQ(ProtobufJson(vm), R"({"state":"10"})");
  vm.set_state(7);
  TrevanVmVec::VmConf vm_back;
  ASSERT_TRUE(vm_back.ParseFromString(vm.SerializeAsString()));
  EXPECT_EQ(vm_back.state(), 7);
}

TEST(ConfigRecords, EmptyMemberEntryIsWritten) {
  TambleConfig c;
  (*c.mutable_members_status())[5];
  // Field 109 holding an entry of key 5 and an empty member.
  EXPECT_EQ(c.SerializeAsString(), std::string("\xea\x06\x04\x08\x05\x12\x00", 7));
  TambleConfig back;
  ASSERT_TRUE(back.ParseFromString(c.SerializeAsString()));
  ASSERT_EQ(back.members_status().count(5), 1u);
  EXPECT_EQ(back.members_status().at(5).node_id(), 0);
}

TEST(ConfigRecords, ReservedNumbersStayAsUnknownBytes) {
  struct {
    const char* what;
    google::protobuf::Message* m;
    std::string wire;
  } cases[] = {
      {"TrevanIpamVec 2", new TrevanIpamVec, std::string("\x12\x01x", 3)},
      {"VlanConf 101", new TrevanVlanVec::VlanConf, std::string("\xa8\x06\x09", 3)},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.m->ParseFromString(c.wire)) << c.what;
    EXPECT_EQ(c.m->GetReflection()->GetUnknownFields(*c.m).field_count(), 1) << c.what;
    EXPECT_EQ(c.m->SerializeAsString(), c.wire) << c.what;
    delete c.m;
  }
}

TEST(ConfigRecords, BitmapsArePacked) {
  TrevanIpamVec v;
  v.add_mac_bitset(0);
  v.clear_mac_bitset();
  EXPECT_EQ(v.SerializeAsString(), "");
  v.add_mac_bitset(1);
  v.add_mac_bitset(300);
  // Field 5, one length-delimited run: 1, then 300 as a two-byte varint.
  EXPECT_EQ(v.SerializeAsString(), std::string("\x2a\x03\x01\xac\x02", 5));
  TrevanIpamVec back;
  ASSERT_TRUE(back.ParseFromString(v.SerializeAsString()));
  ASSERT_EQ(back.mac_bitset_size(), 2);
  EXPECT_EQ(back.mac_bitset(1), 300u);
}

}  // namespace
}  // namespace tarvex::pellix::base
