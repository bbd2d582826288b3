// The schema's numbering and defaults, read back through an independent
// decoder of the wire bytes.
#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"
#include "testing/base/decode_raw.h"
#include "zentor/server/paxos/base/paxos.pb.h"
#include "zentor/server/peer_info.pb.h"

namespace tarvex::zentor::server_paxos {
namespace {

// AcceptArg has the instance range as field 4 and the instance number as field 5; PrepareArg has
// them the other way round. Making the two messages alike would change the wire format and break
// exchange with nodes that use the present numbering.
TEST(PaxosProtoTest, AcceptAndPrepareNumberTheRangeAndInstanceInReverse) {
  AcceptArg accept;
  accept.set_sender_node_id(1);
  accept.set_receiver_node_id(2);
  // Inside the proposal id, local_num is field 2 and node_id is field 3, so the values 3 and 1
  // decode as "2: 3" and "3: 1".
  accept.mutable_proposal_id()->set_local_num(3);
  accept.mutable_proposal_id()->set_node_id(1);
  accept.mutable_proposer_instance_range()->set_min_chosen_instance(10);
  accept.mutable_proposer_instance_range()->set_max_chosen_instance(20);
  accept.set_instance_num(21);
  accept.set_sender_cluster_id(99);
  EXPECT_EQ(tarvex::testing::DecodeRaw(accept.SerializeAsString()),
            "1: 1\n2: 2\n3 {\n  2: 3\n  3: 1\n}\n4 {\n  1: 10\n  2: 20\n}\n5: 21\n6: 99\n");

  PrepareArg prepare;
  prepare.set_sender_node_id(1);
  prepare.set_receiver_node_id(2);
  *prepare.mutable_proposal_id() = accept.proposal_id();
  *prepare.mutable_proposer_instance_range() = accept.proposer_instance_range();
  prepare.set_instance_num(21);
  // The same proposal and range as in the accept message, yet 21 now appears under 4 and the range
  // under 5.
  EXPECT_EQ(tarvex::testing::DecodeRaw(prepare.SerializeAsString()),
            "1: 1\n2: 2\n3 {\n  2: 3\n  3: 1\n}\n4: 21\n5 {\n  1: 10\n  2: 20\n}\n");

  MarkChosenArg mark;
  mark.set_sender_cluster_id(7);
  mark.set_value_sha1_checksum("ab");
  // The partial form skips the check for required fields, so two fields are enough here. They come
  // out in order of field number, not in the order they were set.
  EXPECT_EQ(tarvex::testing::DecodeRaw(mark.SerializePartialAsString()), "6: \"ab\"\n7: 7\n");
}

// Without a default in the schema an unset number reads as 0, so each -1 here depends on an
// explicit default. Code that reads an unset field relies on these values.
TEST(PaxosProtoTest, Defaults) {
  const InstanceRange range;
  EXPECT_EQ(range.min_chosen_instance(), -1);
  EXPECT_EQ(range.max_chosen_instance(), -1);
  EXPECT_EQ(range.unchosen_instance(), -1);
  EXPECT_EQ(range.finalize_checkpoint(), -1);
  EXPECT_EQ(range.start_checkpoint(), -1);
  const ProposalId proposal;
  EXPECT_EQ(proposal.local_num(), 0);
  EXPECT_EQ(proposal.node_id(), 0);
  // -1 is what a reader gets for a view without a spare; has_spare_node_id() tells that from a
  // spare explicitly set to -1.
  EXPECT_EQ(ViewDescriptor().spare_node_id(), -1);
  const PaxosValueHeader header;
  EXPECT_EQ(header.value_type(), PaxosValueHeader::kUnknownType);
  EXPECT_EQ(header.client_value_type(), PaxosValueHeader::kUnknownClientValueType);
  EXPECT_EQ(header.start_checkpoint_instance(), -1);
  EXPECT_EQ(header.gc_until_instance(), -1);
  EXPECT_EQ(server::PeerInfoProto().liveness_namespace(), "zentor_server");
  EXPECT_EQ(PaxosValueHeader::kNumValueTypes, 5);
  EXPECT_EQ(PaxosValueHeader::kNumClientValueTypes, 5);
}

// The gap matters to the RPC conversion, which treats a peer's 16 as undefined and its 17 as
// kEncryptionRequired.
TEST(PaxosProtoTest, ErrorTypesSkipSixteen) {
  EXPECT_FALSE(PaxosErrorProto_Type_IsValid(16));
  EXPECT_EQ(PaxosErrorProto::kEncryptionRequired, 17);
  EXPECT_EQ(PaxosErrorProto::Type_MAX, 17);
}

TEST(PaxosProtoTest, ServiceMethodsAndTimeOuts) {
  const auto* service = PaxosRpcService::descriptor();
  EXPECT_EQ(service->full_name(), "tarvex.zentor.server_paxos.PaxosRpcService");
  const struct {
    const char* name;
    int32_t timeout;
  } kMethods[] = {{"Prepare", 5000}, {"Accept", 5000}, {"MarkChosen", 5000},
                  {"PullChosenInstance", 3000}, {"GarbageCollect", 5000}};
  // Stops the test before the loop and the lookups below use fixed indexes into the service.
  ASSERT_EQ(service->method_count(), 5);
  for (int i = 0; i < 5; ++i) {
    // Compared by position, so reordering the methods in the schema fails the test even if no name
    // changes.
    EXPECT_EQ(service->method(i)->name(), kMethods[i].name);
    EXPECT_EQ(net::ProtoRpc::GetMethodTimeoutMsecs(service->method(i)), kMethods[i].timeout);
  }
  // The generated stub's prototypes follow the index.
  class Service : public PaxosRpcService {};
  Service impl;
  // Index 3 is PullChosenInstance and index 4 is GarbageCollect. Addresses are compared because a
  // message type has a single default instance, so equality proves the exact type.
  EXPECT_EQ(&impl.GetRequestPrototype(service->method(3)), &PullChosenInstanceArg::default_instance());
  EXPECT_EQ(&impl.GetResponsePrototype(service->method(4)), &GarbageCollectResult::default_instance());
}

// The lookup by full name finds the message when its generated code is linked in and registered,
// whether or not a field of it is used.
TEST(PaxosProtoTest, PeerInfoIsRegistered) {
  EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
                "tarvex.zentor.server.PeerInfoProto"),
            nullptr);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
