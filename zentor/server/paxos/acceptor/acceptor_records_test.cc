// The acceptor's persisted records, byte for byte, and what decoding refuses.
#include <gtest/gtest.h>

#include <string>

#include "zentor/server/paxos/acceptor/acceptor.h"

namespace tarvex::zentor::server_paxos::acceptor {
namespace {

// Reading each byte as unsigned char keeps c >> 4 within 0 to 15; a signed 0xff would shift to a
// negative index. One byte gives two lowercase digits, so 'V' becomes "56".
std::string Hex(const ZeroCopyBuffer& buf) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf.ToString()) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes two digits per byte and drops a last unpaired digit. std::stoi throws if a pair does not
// start with a hex digit.
ZeroCopyBuffer::Ptr FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return ZeroCopyBuffer::FromString(bytes);
}

Acceptor::InstanceState::PtrConst Record(bool chosen, int64_t instance, int64_t local_num,
                                         int64_t node_id, const std::string& value) {
  auto state = std::make_shared<Acceptor::InstanceState>();
  state->header.set_is_chosen(chosen);
  state->header.set_instance(instance);
  state->header.mutable_proposal()->set_local_num(local_num);
  state->header.mutable_proposal()->set_node_id(node_id);
  state->serialized_paxos_value = ZeroCopyBuffer::FromString(value);
  return state;
}

// In the first case 0000000a is the big-endian header length, 10. The header follows: 0801
// is_chosen, 1001 instance 1, 1a04 a four-byte proposal with 1001 and 1803. The value is what
// remains, 56. In the second, instance 300 takes two varint bytes, ac02 (44 + 2 * 128), so the
// length is 11.
TEST(InstanceStateTest, GoldenBytes) {
  struct Case {
    const char* name;
    Acceptor::InstanceState::PtrConst record;
    const char* hex;
  } cases[] = {
      {"chosen instance 1, proposal (1, 3)", Record(true, 1, 1, 3, "V"),
       "0000000a08011001" "1a0410011803" "56"},
      {"accepted instance 300, proposal (2, 5), empty value", Record(false, 300, 2, 5, ""),
       "0000000b080010ac021a0410021805"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeroCopyBuffer::Ptr bytes = Acceptor::InstanceState::Serializer(c.record);
    EXPECT_EQ(Hex(*bytes), c.hex);
    Acceptor::InstanceState::PtrConst back = Acceptor::InstanceState::DeSerializer(bytes);
    EXPECT_EQ(back->header.SerializeAsString(), c.record->header.SerializeAsString());
    // An empty value must come back as an empty buffer and not as null, since the next check
    // dereferences it.
    ASSERT_TRUE(back->serialized_paxos_value);
    EXPECT_EQ(back->serialized_paxos_value->ToString(),
              c.record->serialized_paxos_value->ToString());
  }
}

TEST(InstanceStateTest, SchemaDefaults) {
  InstanceStateHeader header;
  EXPECT_FALSE(header.is_chosen());
  // Minus one stands for no instance, so a new record compares lower than any real instance.
  // CatchupPuller::ScheduleCatchup relies on this when it creates its first MaxDiscoveredInstance.
  EXPECT_EQ(header.instance(), -1);
  EXPECT_EQ(MaxDiscoveredInstance().instance(), -1);
}

// Peer bytes are refused with a reason; the fatal decoder, for our own
// records, ends the process on the same bytes.
TEST(InstanceStateTest, DecodingRefusals) {
  // The inputs fail at successive checks. 80000000 has the sign bit set, and its fifth byte gets
  // it past the size check. 0000000a asks for 14 bytes where 6 are present. The fatal_text is a
  // regular expression, hence the escaped parentheses and plus sign.
  struct Case {
    const char* name;
    const char* hex;
    const char* fatal_text;
  } cases[] = {
      {"four bytes, length 0", "00000000", "record->size\\(\\) > 4"},
      {"negative header length", "80000000ff", "hdr_size >= 0"},
      {"header length past the end", "0000000a0801", "record->size\\(\\) >= hdr_size \\+ 4"},
      {"header without proposal", "0000000408011001", "ParseFromZeroCopyStream"},
      {"header bytes that do not parse", "00000002ffff", "ParseFromZeroCopyStream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_EQ(Acceptor::InstanceState::TryDeSerializer(FromHex(c.hex), &reason), nullptr);
    EXPECT_FALSE(reason.empty());
    // The death statement runs in a child process, so the loop goes on to the next case.
    EXPECT_DEATH(Acceptor::InstanceState::DeSerializer(FromHex(c.hex)), c.fatal_text);
  }
}

TEST(InstanceStateTest, TryDeSerializerAcceptsAWellFormedRecord) {
  std::string reason;
  auto back = Acceptor::InstanceState::TryDeSerializer(FromHex("0000000a080110011a041001180356"),
                                                       &reason);
  ASSERT_NE(back, nullptr) << reason;
  EXPECT_TRUE(back->header.is_chosen());
  EXPECT_EQ(back->serialized_paxos_value->ToString(), "V");
}

// The two may not be equal: (3, 4) is accepted, (4, 4) ends the process.
TEST(CheckpointInfoTest, FinalizeMustFollowStart) {
  Acceptor::CheckpointInfo ok(3, 4);
  EXPECT_EQ(ok.start, 3);
  EXPECT_DEATH(Acceptor::CheckpointInfo(4, 4), "finalize > start");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor
