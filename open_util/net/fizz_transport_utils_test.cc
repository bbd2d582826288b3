// The TLS transports' frame: the written header, and the extractor over
// streams cut at every byte, several frames per read and malformed headers.
#include "open_util/net/fizz_transport_utils.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <vector>

DECLARE_int32(sunrpc_max_message_size);

namespace tarvex::net {
namespace {

// Goes through the real writer, which does not hold the payload to the size limit, so oversized
// frames can be made with it; Header below makes the malformed ones.
std::string Frame(int64_t id, const std::string& payload) {
  return FizzTransportCommon::ConstructIOBufForWritingToWire(id, ZeroCopyBuffer::FromString(payload))
      ->ToString();
}

// A header written by hand: version, id, size, magic.
std::string Header(uint8_t version, uint64_t id, uint32_t size, uint32_t magic_le = 0xFFAABCDD) {
  std::string h(1, static_cast<char>(version));
  for (int i = 0; i < 8; ++i) h += static_cast<char>(id >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) h += static_cast<char>(size >> (24 - 8 * i));
  // Low byte first: the default 0xFFAABCDD comes out as DD BC AA FF, the order of kMagic.
  for (int i = 0; i < 4; ++i) h += static_cast<char>(magic_le >> (8 * i));
  return h;
}

// Feeds the pieces, draining after each; returns (id, payload) pairs and
// whether the stream broke.
std::pair<std::vector<std::pair<int64_t, std::string>>, bool> Feed(
    const std::vector<std::string>& pieces, bool skip_oversized = false) {
  // One extractor takes all the pieces, and feeding goes on after an error, so a case can show
  // that a later good frame does not revive the stream.
  PayloadExtractor ex;
  ex.set_skip_oversized(skip_oversized);
  std::vector<std::pair<int64_t, std::string>> out;
  bool broken = false;
  for (const std::string& piece : pieces) {
    ex.Append(std::move(*ZeroCopyBuffer::FromString(piece)));
    for (;;) {
      auto [id, payload, error] = ex.ExtractNextRpc();
      if (error) {
        broken = true;
        break;
      }
      // An id of -1 with no payload means more bytes are needed; a null payload with a real id is
      // a skipped frame, and the loop goes on.
      if (!payload && id < 0) break;
      // A skipped oversized frame shows as its id with "(skipped)".
      out.emplace_back(id, payload ? payload->ToString() : "(skipped)");
    }
  }
  return {out, broken};
}

TEST(FizzFrameTest, HeaderGolden) {
  const std::string f = Frame(1, "hello");
  // The length 17 is given because the literal holds zero bytes that would end it early: 1
  // version, 8 id, 4 size and 4 magic bytes.
  EXPECT_EQ(f.substr(0, 17), std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0\x05\xDD\xBC\xAA\xFF", 17));
  EXPECT_EQ(f.substr(17), "hello");
  EXPECT_EQ(Frame(0x0102030405060708, "x").substr(0, 17),
            Header(1, 0x0102030405060708, 1));
}

TEST(FizzFrameTest, StreamSplitAtEveryByte) {
  const std::string stream = Frame(7, "first frame") + Frame(9, std::string(300, 'z'));
  const std::vector<std::pair<int64_t, std::string>> want = {{7, "first frame"},
                                                             {9, std::string(300, 'z')}};
  // The stream is 17 + 11 + 17 + 300 = 345 bytes. Cuts 0 and 345 leave one piece empty; 28 falls
  // between the frames.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    auto [got, broken] = Feed({stream.substr(0, cut), stream.substr(cut)});
    EXPECT_FALSE(broken) << cut;
    EXPECT_EQ(got, want) << cut;
  }
  // Byte by byte.
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(Feed(bytes).first, want);
}

TEST(FizzFrameTest, Table) {
  // Taken from the flag, so the two size cases sit at the limit and one above it whatever its
  // value.
  const int32_t max = FLAGS_sunrpc_max_message_size;
  // The cut lengths count from a frame's start: 16 is one byte short of a header, 20 brings 3 of 6
  // payload bytes, and 18 brings 1 of 3.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::pair<int64_t, std::string>> frames;
    bool broken;
  } cases[] = {
      {"16 bytes: nothing yet", {Frame(1, "abc").substr(0, 16)}, {}, false},
      {"header and part of the payload", {Frame(1, "abcdef").substr(0, 20)}, {}, false},
      {"two frames in one read", {Frame(1, "a") + Frame(2, "bb")}, {{1, "a"}, {2, "bb"}}, false},
      {"two and a half", {Frame(1, "a") + Frame(2, "bb") + Frame(3, "ccc").substr(0, 18)},
       {{1, "a"}, {2, "bb"}}, false},
      {"bad magic breaks for good",
       {Header(1, 1, 1, 0xFFAABCDE) + "x", Frame(2, "later")}, {}, true},
      {"bad magic after a good frame", {Frame(1, "ok") + Header(1, 2, 1, 0) + "x" + Frame(3, "no")},
       {{1, "ok"}}, true},
      {"version mismatch", {Header(2, 1, 1) + "x"}, {}, true},
      {"version checked before magic", {Header(0, 1, 1, 0) + "x"}, {}, true},
      {"payload_size 0", {Header(1, 1, 0), Frame(2, "later")}, {}, true},
      {"negative id", {Header(1, 0x8000000000000000ull, 1) + "x"}, {}, true},
      {"id all ones", {Header(1, ~0ull, 1) + "x" + Frame(2, "later")}, {}, true},
      {"largest id", {Frame(INT64_MAX, "m")}, {{INT64_MAX, "m"}}, false},
      {"size above the maximum", {Header(1, 1, static_cast<uint32_t>(max) + 1)}, {}, true},
      {"size at the maximum waits", {Header(1, 1, static_cast<uint32_t>(max))}, {}, false},
  };
  for (const Case& c : cases) {
    auto [got, broken] = Feed(c.pieces);
    EXPECT_EQ(got, c.frames) << c.name;
    EXPECT_EQ(broken, c.broken) << c.name;
  }
}

TEST(FizzFrameTest, PayloadsAreSlicesOfTheReceivedBuffer) {
  FLAGS_sunrpc_max_message_size = 64;
  const std::string big(64, 'q');
  auto [got, broken] = Feed({Frame(5, big)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, big);
  // One byte more, 65 against a limit of 64, breaks the stream; 64 itself passed above.
  EXPECT_TRUE(Feed({Frame(6, big + "q")}).second);
  // The flag is process-wide; 134217728 is 128 MiB.
  FLAGS_sunrpc_max_message_size = 134217728;
}

TEST(FizzFrameTest, AReaderOfResponsesSkipsOversizedFrames) {
  gflags::FlagSaver saver;
  FLAGS_sunrpc_max_message_size = 64;
  const std::string stream = Frame(1, "a") + Frame(2, std::string(200, 'o')) + Frame(3, "c");
  const std::vector<std::pair<int64_t, std::string>> want = {
      {1, "a"}, {2, "(skipped)"}, {3, "c"}};
  // Whole, cut anywhere, and byte by byte.
  EXPECT_EQ(Feed({stream}, true), std::make_pair(want, false));
  // The frames are 18, 217 and 18 bytes, 253 in all. The cut at 35 ends the first piece right
  // after the second header, so the skip starts with all 200 bytes still to come.
  for (size_t cut = 0; cut <= stream.size(); cut += 7) {
    EXPECT_EQ(Feed({stream.substr(0, cut), stream.substr(cut)}, true), std::make_pair(want, false))
        << cut;
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(Feed(bytes, true), std::make_pair(want, false));
  // A reader of requests still breaks.
  EXPECT_TRUE(Feed({stream}).second);
}

// CHECK aborts the process, so this needs a death test; "zcbuf" is matched against the text the
// CHECK logs.
TEST(FizzFrameDeathTest, NullPayload) {
  EXPECT_DEATH(FizzTransportCommon::ConstructIOBufForWritingToWire(1, nullptr), "zcbuf");
}

}  // namespace
}  // namespace tarvex::net
