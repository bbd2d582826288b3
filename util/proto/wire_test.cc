/*
 * Pins the exact bytes, text and error messages of Marshal, Unmarshal and CompactText on small
 * messages.
 */
#include "util/proto/wire.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "configs/node_network.pb.h"
#include "open_util/base/aes_encryptor.pb.h"
#include "util/proto/text.h"

namespace util::proto {
namespace {

using tarvex::configs::ClusterConfigProto;

TEST(ProtoWire, UnknownFieldsReturnAfterTheKnownOnes) {
  // Field 100 (unknown to NodeGroup) first, then id = 5.
  const std::string in("\xa0\x06\x2a\x08\x05", 5);
  // Bytes a0 06 are the tag of field 100 as a varint, 100 * 8 + 0 = 800, and 2a is its value 42.
  tarvex::configs::NodeGroup g;
  ASSERT_FALSE(Unmarshal(in, &g));
  EXPECT_EQ(g.id(), 5);
  auto [out, err] = Marshal(g);
  EXPECT_FALSE(err);
  EXPECT_EQ(out, std::string("\x08\x05\xa0\x06\x2a", 5));
  EXPECT_EQ(CompactText(g), "id:5 100:42 ");
  g.Clear();
  EXPECT_EQ(Marshal(g).first, "");
}

TEST(ProtoWire, TextFollowsDeclarationOrderAndWireFollowsNumbers) {
  tarvex::configs::NodeConfigProto n;
  n.set_kostrel_tracked_io_log_dir_relative_path("b");       // 83
  n.set_ostrel_nfs_auth_kerberos_relative_path("a");        // 269, declared before 83
  EXPECT_EQ(CompactText(n), R"(ostrel_nfs_auth_kerberos_relative_path:"a" kostrel_tracked_io_log_dir_relative_path:"b" )");
  // The literals are split because b and a are hex digits and would otherwise extend the \x01
  // escape before them.
  EXPECT_EQ(Marshal(n).first, std::string("\x9a\x05\x01" "b" "\xea\x10\x01" "a", 8));
}

TEST(ProtoWire, Fixed32IsFourLittleEndianBytes) {
  tarvex::EncryptHeader h;
  h.set_iv("v");
  h.set_morphed_data_length(1);
  // The explicit length is needed because the bytes contain NULs, at which a plain C string would
  // end.
  EXPECT_EQ(Marshal(h).first, std::string("\x0a\x01v\x15\x01\x00\x00\x00", 8));
}

TEST(ProtoWire, MissingRequiredFieldErrsButKeepsTheRest) {
  ClusterConfigProto c;
  c.set_cluster_incarnation_id(2);
  c.set_cluster_name("n");
  auto [bytes, err] = Marshal(c);
  EXPECT_EQ(err.Message(), R"(proto: required field "ClusterId" not set)");
  // With the cluster id set, the first gap lies inside the repeated whitelist entry.
  c.set_cluster_id(1);
  c.add_client_subnet_whitelist()->set_gateway("g");
  EXPECT_EQ(Marshal(c).second.Message(), R"(proto: required field "ClientSubnetWhitelist.Ip" not set)");

  ClusterConfigProto back;
  EXPECT_EQ(Unmarshal(bytes, &back).Message(), R"(proto: required field "{Unknown}" not set)");
  EXPECT_EQ(back.cluster_incarnation_id(), 2);
  EXPECT_EQ(back.cluster_name(), "n");
  // A lone ff has its continuation bit set with no byte after it, so no tag can be read.
  EXPECT_EQ(Unmarshal("\xff", &back).Message(), "proto: cannot parse invalid wire-format data");
}

}  // namespace
}  // namespace util::proto
