// The overlay objects of tamble.proto as they travel: field numbers, state
// bits and the wire rules the node-management service relies on.
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "pellix/base/tamble.pb.h"

namespace tarvex::pellix::base {
namespace {

namespace pb = google::protobuf;

std::vector<int> Numbers(const pb::Descriptor* d) {
  std::vector<int> out;
  for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i)->number());
  return out;
}

TEST(TambleObjects, FieldNumbersInDeclarationOrder) {
  EXPECT_EQ(Numbers(PortProfile::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 101, 102, 103, 201, 202, 203}));
  EXPECT_EQ(Numbers(Router::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 101, 102, 103, 201, 202}));
  EXPECT_EQ(Numbers(RouterAttachment::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 6, 101, 102, 103}));
  EXPECT_EQ(Numbers(LoadBalancer::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 101, 102, 103, 201, 202}));
  EXPECT_EQ(Router::descriptor()->FindFieldByName("tenant_id")->number(), 11);
  EXPECT_EQ(PortProfile::descriptor()->FindFieldByName("ports")->label(), pb::FieldDescriptor::LABEL_REPEATED);
}

TEST(TambleObjects, StateBits) {
  EXPECT_EQ(PortProfile::UPDATING_METADATA, 128);
  EXPECT_EQ(PortProfile::CLEANING_ON_ERROR, 536870912);
  EXPECT_EQ(Router::UPDATING_NAME, 16);
  EXPECT_EQ(RouterAttachment::UPDATING_ATTACHMENT, 4);
  EXPECT_EQ(LoadBalancer::UPDATING_IPADDRESSES, 8);
  EXPECT_EQ(LoadBalancer_State_descriptor()->full_name(), "tarvex.pellix.base.LoadBalancer.State");
  // Only the load balancer has no name for the clean-up bit; the number stays.
  EXPECT_EQ(LoadBalancer_State_descriptor()->FindValueByNumber(536870912), nullptr);
  EXPECT_NE(Router_State_descriptor()->FindValueByNumber(536870912), nullptr);
  LoadBalancer lb;
  lb.set_state(536870912);
  LoadBalancer back;
  ASSERT_TRUE(back.ParseFromString(lb.SerializeAsString()));
  EXPECT_EQ(back.state(), 536870912);
}

TEST(TambleObjects, WireRules) {
  Router r;
  r.add_attachments()->set_id("a1");
  r.add_attachments();  // all zero, still written
  r.mutable_attachments(0)->set_state(RouterAttachment::CREATED);
  const std::string wire = r.SerializeAsString();
  EXPECT_EQ(wire.substr(wire.size() - 2), std::string("\x2a\x00", 2));
  Router back;
  ASSERT_TRUE(back.ParseFromString(wire));
  ASSERT_EQ(back.attachments_size(), 2);
  EXPECT_EQ(back.attachments(0).id(), "a1");
  EXPECT_EQ(back.attachments(0).state(), RouterAttachment::CREATED);

  // 203 is try_update_recovery of a port profile; a router keeps it as it came.
  PortProfile p;
  p.set_try_update_recovery(true);
  Router with_unknown;
  ASSERT_TRUE(with_unknown.ParseFromString(p.SerializeAsString()));
  EXPECT_EQ(with_unknown.SerializeAsString(), p.SerializeAsString());

  PortProfile zero_vlan;
  zero_vlan.set_vlan_id(0);
  EXPECT_EQ(zero_vlan.ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace tarvex::pellix::base
