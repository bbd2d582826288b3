// The address-manager and peer-info schemas: defaults, required fields, the
// map's wire form and the service's methods and options, as peers and the
// endpoint file rely on them.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <string>

#include "open_util/net/protorpc.pb.h"
#include "zentor/server/address_manager/address_manager.pb.h"
#include "zentor/server/peer_info.pb.h"

namespace tarvex::zentor::server {
namespace {

// A default value does not make a required field present: cluster_id reads as -1 or 0 while
// IsInitialized is still false. PushIpInfoArg needs its map message as well as the cluster id.
TEST(AddressManagerProtoTest, DefaultsAndRequiredFields) {
  FetchIpInfoArg fetch;
  EXPECT_EQ(fetch.cluster_id(), -1);
  EXPECT_FALSE(fetch.IsInitialized());
  PushIpInfoArg push;
  EXPECT_EQ(push.cluster_id(), -1);
  push.set_cluster_id(3);
  EXPECT_FALSE(push.IsInitialized());
  push.mutable_endpoint_proto();  // an empty map is a complete one
  EXPECT_TRUE(push.IsInitialized());
  ProbeArg probe;
  EXPECT_EQ(probe.cluster_id(), 0);
  EXPECT_FALSE(probe.IsInitialized());
  ProbeResult probed;
  // The default is readable without the field being set, which is why ProbeForMasterOp tests for
  // presence before comparing.
  EXPECT_EQ(probed.zentor_master_incarnation_id(), -1);
  EXPECT_FALSE(probed.IsInitialized());
  probed.set_node_id(2);
  EXPECT_TRUE(probed.IsInitialized());
  EXPECT_TRUE(ZentorEndpointProto().IsInitialized());
  EXPECT_TRUE(FetchIpInfoResult().IsInitialized());
  EXPECT_TRUE(PushIpInfoResult().IsInitialized());

  PeerInfoProto peer;
  EXPECT_EQ(peer.liveness_namespace(), "zentor_server");
  EXPECT_FALSE(peer.IsInitialized());
  peer.set_node_id(1);
  peer.set_ip_addr_str("10.0.0.1");
  peer.set_port(22222);
  EXPECT_TRUE(peer.IsInitialized());
}

// Protobuf leaves the order of map entries open unless deterministic output is requested. The ids
// go in as 7, 3, 5 and must come out as 3, 5, 7.
TEST(AddressManagerProtoTest, MapWireFormIsFieldTwoInKeyOrderWhenDeterministic) {
  ZentorEndpointProto proto;
  for (int64_t id : {7, 3, 5}) (*proto.mutable_endpoint_map())[id] = "10.0.0." + std::to_string(id) + ":22222";
  std::string bytes;
  {
    // The inner scope matters: the coded stream returns its unused buffer space when destroyed,
    // and only then does 'bytes' have its exact length.
    google::protobuf::io::StringOutputStream out(&bytes);
    google::protobuf::io::CodedOutputStream coded(&out);
    coded.SetSerializationDeterministic(true);
    ASSERT_TRUE(proto.SerializeToCodedStream(&coded));
  }
  // Entry: tag 0x12, length, key (0x08 id), value (0x12 len text).
  std::string expected;
  for (int64_t id : {3, 5, 7}) {
    const std::string text = "10.0.0." + std::to_string(id) + ":22222";
    expected += std::string{'\x12', static_cast<char>(4 + text.size()), '\x08', static_cast<char>(id), '\x12',
                            static_cast<char>(text.size())} +
                text;
  }
  EXPECT_EQ(bytes, expected);
}

TEST(AddressManagerProtoTest, UnknownFieldsSurviveARoundTrip) {
  ZentorEndpointProto proto;
  (*proto.mutable_endpoint_map())[1] = "[::1]:22222";
  const std::string extra = "\x08\x2a";  // field 1 (unused), varint 42
  ZentorEndpointProto parsed;
  // A serialized message is a plain sequence of fields, so appending one gives valid input.
  ASSERT_TRUE(parsed.ParseFromString(proto.SerializeAsString() + extra));
  EXPECT_EQ(parsed.endpoint_map().at(1), "[::1]:22222");
  // The search cannot match the map entry by accident, as its key bytes are 08 01 and not 08 2a.
  EXPECT_NE(parsed.SerializeAsString().find(extra), std::string::npos);
}

// Methods are checked by index, so reordering them fails the test just as renaming does.
TEST(AddressManagerProtoTest, ServiceMethodsAndTimeoutOptions) {
  const google::protobuf::ServiceDescriptor* service = AddressManagerRpcService::descriptor();
  EXPECT_EQ(service->full_name(), "tarvex.zentor.server.AddressManagerRpcService");
  ASSERT_EQ(service->method_count(), 3);
  EXPECT_EQ(service->method(0)->name(), "FetchIpInfo");
  EXPECT_EQ(service->method(1)->name(), "PushIpInfo");
  EXPECT_EQ(service->method(2)->name(), "Probe");
  const google::protobuf::ServiceOptions& options = service->options();
  EXPECT_EQ(options.GetExtension(net::default_timeout_msecs), 500);
  // Presence is checked apart from the value, so the option has to be set to false explicitly, not
  // merely left at a default.
  EXPECT_TRUE(options.HasExtension(net::default_timeout_exponential_backoff));
  EXPECT_FALSE(options.GetExtension(net::default_timeout_exponential_backoff));
  // With no retries at the rpc level, repeating a call is up to the caller, as
  // FetchInfoFromAnotherNodeOp does with its own delay.
  EXPECT_EQ(options.GetExtension(net::default_timeout_max_retries), 0);
}

}  // namespace
}  // namespace tarvex::zentor::server
