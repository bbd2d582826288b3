// The overlay objects of tamble.proto as they travel: field numbers, state
// bits and the wire rules the node-management service relies on.
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "pellix/base/tamble.pb.h"
#include "util/proto/text.h"

namespace tarvex::pellix::base {
namespace {

namespace pb = google::protobuf;

// Lists the numbers in the order of declaration, so the comparisons below also fail when a field
// is moved, added or removed, not only when one is renumbered.
std::vector<int> Numbers(const pb::Descriptor* d) {
  std::vector<int> out;
  for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i)->number());
  return out;
}

TEST(TambleObjects, FieldNumbersInDeclarationOrder) {
  // The gaps are part of the expectation, such as the missing 7 here and the missing 6 of a
  // router: a field that took one of these numbers would fail the comparison.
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
  // Bit 29, that is 2 to the power of 29.
  EXPECT_EQ(PortProfile::CLEANING_ON_ERROR, 536870912);
  EXPECT_EQ(Router::UPDATING_NAME, 16);
  EXPECT_EQ(RouterAttachment::UPDATING_ATTACHMENT, 4);
  EXPECT_EQ(LoadBalancer::UPDATING_IPADDRESSES, 8);
  EXPECT_EQ(LoadBalancer_State_descriptor()->full_name(), "tarvex.pellix.base.LoadBalancer.State");
  // Only the load balancer has no name for the clean-up bit; the number stays.
  EXPECT_EQ(LoadBalancer_State_descriptor()->FindValueByNumber(536870912), nullptr);
  EXPECT_NE(Router_State_descriptor()->FindValueByNumber(536870912), nullptr);
  LoadBalancer lb;
  // The setter takes a plain number, so a bit without a name in this enumeration can be set, sent
  // and read back unchanged.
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
  // Tag 2a is field 5 with a length, here 0: an element of a repeated field is written even when
  // it is empty, or the count would change on the way. The explicit length 2 is needed because the
  // literal contains a zero byte.
  EXPECT_EQ(wire.substr(wire.size() - 2), std::string("\x2a\x00", 2));
  Router back;
  ASSERT_TRUE(back.ParseFromString(wire));
  ASSERT_EQ(back.attachments_size(), 2);
  EXPECT_EQ(back.attachments(0).id(), "a1");
  EXPECT_EQ(back.attachments(0).state(), RouterAttachment::CREATED);

  // 203 is try_update_recovery of a port profile; a router keeps it as it came.
  PortProfile p;
  // The only field set, so the serialized port profile consists of nothing that a router has a
  // field for; the numbers of a router end at 202.
  p.set_try_update_recovery(true);
  Router with_unknown;
  ASSERT_TRUE(with_unknown.ParseFromString(p.SerializeAsString()));
  EXPECT_EQ(with_unknown.SerializeAsString(), p.SerializeAsString());

  PortProfile zero_vlan;
  zero_vlan.set_vlan_id(0);
  // The field has no presence: setting vlan_id to 0 is the same as not setting it, and a reader
  // cannot tell the two apart.
  EXPECT_EQ(zero_vlan.ByteSizeLong(), 0u);
}

// StateRange names each class of state bits; its aliases parse to their
// numbers and each number prints its first name.
TEST(TambleObjects, StateRangeNamesAndMasks) {
  struct {
    const char* name;
    int number;
    const char* first;
  } aliases[] = {
      {"PROGRESS_START", 1, "CREATING"},
      {"PROGRESS_END", 2048, "UPDATING_END"},
      {"COMPLETION_START", 4096, "CREATED"},
      {"SPECIAL_END", 1073741824, "ERROR"},
  };
  for (const auto& a : aliases) {
    StateRange v;
    ASSERT_TRUE(StateRange_Parse(a.name, &v)) << a.name;
    EXPECT_EQ(v, a.number) << a.name;
    // PROGRESS_START, for example, parses to 1, and 1 prints as CREATING. Text that is parsed and
    // printed again may therefore change its name but not its number.
    EXPECT_EQ(StateRange_Name(v), a.first) << a.name;
  }
  // The count includes the aliases, so it is larger than the number of distinct values.
  EXPECT_EQ(StateRange_descriptor()->value_count(), 21);

  const int64_t progress = PROGRESS_MASK, completion = COMPLETION_MASK, special = SPECIAL_MASK;
  EXPECT_EQ(progress & completion, 0);
  EXPECT_EQ(progress & special, 0);
  EXPECT_EQ(completion & special, 0);
  // 2147483647 has bits 0 to 30 set. With the three checks above, each of these bits belongs to
  // exactly one of the masks.
  EXPECT_EQ(progress | completion | special, 2147483647);
  // Creating and deleting count as progress but not as updating; code that masks with
  // UPDATING_MASK does not see them.
  EXPECT_EQ(UPDATING_MASK | CREATING | DELETING, PROGRESS_MASK);
}

// state is a plain int64: a bit set of any value travels and prints as its
// number; zero is not written.
TEST(TambleObjects, StateAndErrorOnTheWire) {
  Network n;
  // CREATED is 4096 and PORT_ATTACHING is 4, which gives 4100. A completed state and a running
  // operation can be set together, and the masks below separate them again.
  n.set_state(Network::CREATED | Network::PORT_ATTACHING);
  Network back;
  ASSERT_TRUE(back.ParseFromString(n.SerializeAsString()));
  EXPECT_EQ(back.state(), 4100);
  // The expected text ends with a space, which is part of the compact form.
  EXPECT_EQ(util::proto::CompactText(back), "state:4100 ");
  EXPECT_EQ(back.state() & COMPLETION_MASK, CREATED);
  EXPECT_EQ(back.state() & UPDATING_MASK, 4);

  Port zero;
  zero.set_state(0);
  zero.set_ipam_type(UNDEFINED);
  EXPECT_EQ(zero.SerializeAsString(), "");

  // An empty error record is still present: field 102, length 0.
  Subnet with_error;
  with_error.mutable_error();
  // The tag b206 is 50 + 6*128 = 818 = 102*8 + 2, so field 102 with a length, followed by length
  // 0.
  EXPECT_EQ(with_error.SerializeAsString(), std::string("\xb2\x06\x00", 3));
  Subnet read;
  ASSERT_TRUE(read.ParseFromString(with_error.SerializeAsString()));
  EXPECT_TRUE(read.has_error());
  Subnet none;
  ASSERT_TRUE(none.ParseFromString(""));
  EXPECT_FALSE(none.has_error());
  // Reading an absent error yields the default message without creating it, so code 0 alone does
  // not say whether an error record was sent.
  EXPECT_EQ(none.error().code(), 0);
  EXPECT_EQ(none.error().summary(), "");

  // IPAMType has no name for 2; the number is kept.
  Port p;
  // The enumeration is open: a number without a name stays in the field itself and is printed as a
  // number, instead of moving to the unknown fields.
  p.set_ipam_type(static_cast<IPAMType>(2));
  Port p_back;
  ASSERT_TRUE(p_back.ParseFromString(p.SerializeAsString()));
  EXPECT_EQ(p_back.ipam_type(), 2);
  EXPECT_EQ(util::proto::CompactText(p_back), "ipam_type:2 ");
}
// What networks, subnets and ports write, and that it reads back the same.
TEST(TambleObjects, NetworkSubnetAndPortWireForms) {
  struct Case {
    const char* what;
    // Held through the base class so that one loop can check messages of different types.
    std::unique_ptr<pb::Message> m;
    std::string wire;
  };
  std::vector<Case> cases;
  auto net = std::make_unique<Network>();
  net->mutable_provider();
  // 6a is field 13 with a length: an empty provider is still written, since presence of a message
  // field is recorded.
  cases.push_back({"provider without segments", std::move(net), std::string("\x6a\x00", 2)});
  auto seg = std::make_unique<Network::Provider::Segment>();
  seg->set_type(Network::Provider::Segment::VLAN);
  seg->set_sub_type(Network::Provider::Segment::VLAN_NORMAL);
  cases.push_back({"VLAN and VLAN_NORMAL are zero", std::move(seg), ""});
  auto subnet = std::make_unique<Subnet>();
  subnet->set_ovn_dhcp_config_id("d");
  subnet->set_version(5);
  subnet->set_dhcp_enabled(true);
  // 48 01 is field 9, ca 0c is 74 + 12*128 = 1610 = field 201 with a length, and d0 0c is 1616 =
  // field 202 as a varint. The literal is split before "d" because d is a hex digit and would
  // otherwise be taken into the \x01 escape.
  cases.push_back({"subnet numbers 201 and 202", std::move(subnet),
                   std::string("\x48\x01\xca\x0c\x01" "d" "\xd0\x0c\x05", 9)});
  auto port = std::make_unique<Port>();
  port->set_type(Port::SERVICEACCESS);
  // Node 0 and UNBOUND are zero values and leave no bytes. Only the type, 100 as 50 64, and the
  // two dynamic flags in fields 204 and 205 are written.
  port->set_bind_node_id(0);
  port->set_bind_node_type(Port::UNBOUND);
  port->set_is_dynamic_mac(true);
  port->set_is_dynamic_ip(true);
  cases.push_back({"service access, unbound, dynamic", std::move(port),
                   std::string("\x50\x64\xe0\x0c\x01\xe8\x0c\x01", 8)});
  auto peers = std::make_unique<Port>();
  peers->mutable_peer_port()->mutable_peer_port()->set_id("p");
  peers->mutable_peer_port()->set_type(static_cast<Port::Type>(6));
  // The outer 32 07 is field 6 with 7 bytes: the inner peer 32 03 with its id, then 50 06 for type
  // 6. This case must remain the last one, since the check after the loop takes its bytes from
  // cases.back().
  cases.push_back({"nested peers, unnamed type", std::move(peers), std::string("\x32\x07\x32\x03\x0a\x01p\x50\x06", 9)});
  for (const Case& c : cases) {
    EXPECT_EQ(c.m->SerializeAsString(), c.wire) << c.what;
    // New creates an empty message of the same concrete type, so the bytes are parsed by the type
    // that wrote them.
    std::unique_ptr<pb::Message> back(c.m->New());
    ASSERT_TRUE(back->ParseFromString(c.wire)) << c.what;
    EXPECT_EQ(back->SerializeAsString(), c.wire) << c.what;
  }
  Network with_provider;
  ASSERT_TRUE(with_provider.ParseFromString(std::string("\x6a\x00", 2)));
  EXPECT_TRUE(with_provider.has_provider());
  EXPECT_FALSE(Network().has_provider());
  Subnet dhcp_only;
  ASSERT_TRUE(dhcp_only.ParseFromString(std::string("\x48\x01", 2)));
  // The DHCP flag, field 9, is independent of the configuration message: a subnet can have DHCP
  // enabled without a dhcp_conf.
  EXPECT_FALSE(dhcp_only.has_dhcp_conf());
  Port nested;
  ASSERT_TRUE(nested.ParseFromString(cases.back().wire));
  EXPECT_EQ(nested.peer_port().peer_port().id(), "p");
  EXPECT_EQ(nested.peer_port().type(), 6);

  // The reserved number 3 of a segment is kept as unknown bytes.
  Network::Provider::Segment reserved;
  // 18 07 is field 3 with value 7, and 20 0a is field 4 with value 10.
  ASSERT_TRUE(reserved.ParseFromString(std::string("\x18\x07\x20\x0a", 4)));
  EXPECT_EQ(reserved.segmentation_id(), 10);
  // The order changes: known fields are written first and the unknown field 3 after them.
  // Comparing stored bytes after a round trip would therefore report a difference although nothing
  // was lost.
  EXPECT_EQ(reserved.SerializeAsString(), std::string("\x20\x0a\x18\x07", 4));
}

TEST(TambleObjects, SecurityGroupsAndRules) {
  EXPECT_EQ(Numbers(SecurityGroupRule::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 101, 102, 103, 201,
                              202, 203}));
  EXPECT_EQ(Numbers(SecurityGroup::descriptor()), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 101, 102, 103, 201, 202, 203}));
  EXPECT_EQ(SecurityGroupRule_State_Name(SecurityGroupRule::UPDATING_METADATA), "UPDATING_METADATA");
  // Bit 20, far from the 128 that PortProfile uses for the same name. State bits must be read with
  // the enumeration of their own object.
  EXPECT_EQ(SecurityGroupRule::UPDATING_METADATA, 1048576);
  EXPECT_EQ(SecurityGroup::UPDATING_SECURITY_RULE, 4);

  struct Case {
    const char* what;
    SecurityGroupRule rule;
    std::string wire;
  };
  std::vector<Case> cases;
  // Builds a rule from a lambda that sets only the fields of interest, so that each case can stand
  // in one expression.
  auto rule = [](auto set) {
    SecurityGroupRule r;
    set(r);
    return r;
  };
  // 48 is field 9 as a varint. The enumeration values equal the IP protocol numbers, 6 for TCP and
  // 1 for ICMP.
  cases.push_back({"tcp is 6", rule([](auto& r) { r.set_proto(SecurityGroupRule::TCP); }), std::string("\x48\x06", 2)});
  cases.push_back({"icmp is 1", rule([](auto& r) { r.set_proto(SecurityGroupRule::ICMP); }), std::string("\x48\x01", 2)});
  // These values are all zero on the wire, so a rule that allows any incoming traffic equals one
  // in which nothing was set.
  cases.push_back({"any protocol, allow, ingress and zero ports are not written", rule([](auto& r) {
                     r.set_proto(SecurityGroupRule::ANY);
                     r.set_action(SecurityGroupRule::ALLOW);
                     r.set_direction(SecurityGroupRule::INGRESS);
                     r.set_port_min(0);
                     r.set_port_max(0);
                   }),
                   ""});
  // No range is enforced by the message. f0 a2 04 is 112 + 34*128 + 4*16384 = 70000, so a reader
  // has to check the port itself.
  cases.push_back({"a port past 65535 is kept", rule([](auto& r) { r.set_port_max(70000); }),
                   std::string("\x38\xf0\xa2\x04", 4)});
  // The tag a806 is 808 = 101*8, field 101. The value 80 a0 40 is 0 + 32*128 + 64*16384 = 4096 +
  // 1048576 = 1052672. Keep this case last, because the check at the end parses cases.back().
  cases.push_back({"metadata update with created", rule([](auto& r) {
                     r.set_state(SecurityGroupRule::UPDATING_METADATA | SecurityGroupRule::CREATED);
                   }),
                   std::string("\xa8\x06\x80\xa0\x40", 5)});
  for (const Case& c : cases) {
    EXPECT_EQ(c.rule.SerializeAsString(), c.wire) << c.what;
    SecurityGroupRule back;
    ASSERT_TRUE(back.ParseFromString(c.wire)) << c.what;
    EXPECT_EQ(back.SerializeAsString(), c.wire) << c.what;
  }
  SecurityGroupRule stored;
  ASSERT_TRUE(stored.ParseFromString(cases.back().wire));
  EXPECT_EQ(stored.state(), 1052672);
}

}  // namespace
}  // namespace tarvex::pellix::base
