/*
 * Checks the accumulators against published digests and against EVP_Digest as a second
 * implementation. The hashing tests loop over Impls(), cut pseudorandom streams into pieces, feed
 * them in and compare the digest of each lane with that of the uncut stream. Piece sizes centre on
 * the 64-byte block, where lanes move between buffering, lock-step compression and library calls.
 * Generators have fixed seeds, so a failing case can be repeated. The remaining tests cover the
 * choice of stream count, the hexadecimal conversions and the fatal checks.
 */
#include "open_util/base/sha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "open_util/base/machine_info.h"
#include "open_util/base/sha1_multi_buf.h"

namespace tarvex {
namespace {

// Independent reference: the library's EVP digest.
std::string RefSha1(const std::string& data) {
  unsigned char md[20];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(md), 20);
}

// Comparing hexadecimal text makes a failed expectation print readable digits. raw must hold at
// least 20 bytes.
std::string Hex(const std::string& raw) { return Sha1::ToAscii(raw.data()); }

// mt19937 yields the same sequence for a seed on every platform, so the lane and trial numbers in
// a failure message are enough to rebuild the stream.
std::string Pseudorandom(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Pairs a factory with its lane count; tests must pass exactly that many streams.
struct Impl {
  const char* name;
  int lanes;
  std::function<std::shared_ptr<Sha1>()> make;
};

// Every accumulator this processor can run.
std::vector<Impl> Impls() {
  std::vector<Impl> impls = {{"single", 1, [] { return Sha1::CreatePtr(1); }}};
  // The builds are made directly and not through CreatePtr(4), which would pick AVX where present
  // and leave the SSSE3 build untested on such processors.
  if (MachineInfo::HasCPUFlag(MachineInfo::kSSSE3)) {
    impls.push_back({"sse2x4", 4, NewSha1MultiBufSSE2});
  }
  if (MachineInfo::HasCPUFlag(MachineInfo::kAVX)) impls.push_back({"avx x4", 4, NewSha1MultiBufAVX});
  if (MachineInfo::HasCPUFlag(MachineInfo::kAVX2)) {
    impls.push_back({"avx2 x8", 8, NewSha1MultiBufAVX2});
  }
  return impls;
}

// Feeds stream i of `streams` in the pieces that `cuts` gives for that lane.
void FeedArrays(Sha1* sha, const std::vector<std::string>& streams,
                const std::vector<std::vector<size_t>>& pieces) {
  // One Accumulate call is made per round, as many as the longest list has. Lanes with fewer
  // pieces get length 0 in the later rounds, so they stand still while others run ahead.
  size_t rounds = 0;
  for (const auto& p : pieces) rounds = std::max(rounds, p.size());
  std::vector<size_t> pos(streams.size(), 0);
  for (size_t r = 0; r < rounds; ++r) {
    std::vector<const char*> data(streams.size());
    std::vector<int64_t> len(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
      const size_t n = r < pieces[i].size() ? pieces[i][r] : 0;
      data[i] = streams[i].data() + pos[i];
      len[i] = static_cast<int64_t>(n);
      pos[i] += n;
    }
    sha->Accumulate(data.data(), len.data());
  }
}

void ExpectDigests(Sha1* sha, const std::vector<std::string>& streams, const std::string& what) {
  const std::vector<std::string> got = sha->FetchChecksum();
  // A wrong count returns from this helper only, before the loop can index past the end of got;
  // the calling test goes on.
  ASSERT_EQ(got.size(), streams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(Hex(got[i]), Hex(RefSha1(streams[i]))) << what << " lane " << i;
  }
}

TEST(Sha1Test, PublishedDigests) {
  struct Case {
    std::string data;
    const char* hex;
  };
  // The 56-byte message leaves no room in its block for the padding byte and the 8-byte length, so
  // a second block is needed. The last case is exactly 15625 blocks, leaving nothing to buffer.
  const std::vector<Case> cases = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Sha1::ComputeChecksum(c.data.data(), c.data.size())), c.hex);
    for (const Impl& impl : Impls()) {
      std::shared_ptr<Sha1> sha = impl.make();
      std::vector<std::string> streams(impl.lanes, c.data);
      FeedArrays(sha.get(), streams, std::vector<std::vector<size_t>>(impl.lanes, {c.data.size()}));
      for (const std::string& d : sha->FetchChecksum()) EXPECT_EQ(Hex(d), c.hex) << impl.name;
    }
  }
}

TEST(Sha1Test, LanesOfMixedLengthsInOneCall) {
  const std::vector<size_t> lengths = {0, 1, 63, 64, 65, 1000, 128, 4096};
  for (const Impl& impl : Impls()) {
    for (size_t rot = 0; rot < lengths.size(); ++rot) {
      std::vector<std::string> streams;
      std::vector<std::vector<size_t>> pieces;
      for (int i = 0; i < impl.lanes; ++i) {
        // Rotating the list puts every length in every lane. Eight lanes hold all eight lengths at
        // once; with four lanes, rot 0 gives 0, 1, 63 and 64.
        const size_t n = lengths[(i + rot) % lengths.size()];
        streams.push_back(Pseudorandom(n, 100 + i));
        pieces.push_back({n});
      }
      std::shared_ptr<Sha1> sha = impl.make();
      FeedArrays(sha.get(), streams, pieces);
      ExpectDigests(sha.get(), streams, std::string(impl.name) + " rot " + std::to_string(rot));
    }
  }
}

// Random piece sizes per lane over several calls, with continuation after
// full waiting blocks and lanes running far ahead of the others.
TEST(Sha1Test, RandomPiecesOverManyCalls) {
  std::mt19937 gen(42);
  for (const Impl& impl : Impls()) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<std::string> streams;
      std::vector<std::vector<size_t>> pieces(impl.lanes);
      const int calls = 1 + gen() % 6;
      for (int i = 0; i < impl.lanes; ++i) {
        size_t total = 0;
        for (int c = 0; c < calls; ++c) {
          // Sizes just below, at and above one and two blocks reach the full-buffer cases that
          // uniform random sizes would seldom hit. The modulus 11 below must match the number of
          // entries.
          static const size_t kSizes[] = {0, 1, 7, 63, 64, 65, 127, 128, 129, 640, 3000};
          const size_t n = (gen() % 3 == 0) ? gen() % 300 : kSizes[gen() % 11];
          pieces[i].push_back(n);
          total += n;
        }
        // Lanes number at most 8, so trial * 16 + i gives each lane of each trial its own seed.
        streams.push_back(Pseudorandom(total, trial * 16 + i));
      }
      std::shared_ptr<Sha1> sha = impl.make();
      FeedArrays(sha.get(), streams, pieces);
      ExpectDigests(sha.get(), streams, std::string(impl.name) + " trial " + std::to_string(trial));
    }
  }
}

TEST(Sha1Test, SegmentListsSplitDifferentlyPerLane) {
  std::mt19937 gen(7);
  for (const Impl& impl : Impls()) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<std::string> streams;
      for (int i = 0; i < impl.lanes; ++i) {
        // Makes lane 1 empty in the first trial, for the path where lock-step passes cannot start.
        const size_t total = (trial == 0 && i == 1) ? 0 : gen() % 2000;
        streams.push_back(Pseudorandom(total, 1000 + trial * 16 + i));
      }
      std::vector<std::vector<struct iovec>> input(impl.lanes);
      for (int i = 0; i < impl.lanes; ++i) {
        const size_t total = streams[i].size();
        size_t pos = 0;
        // Lane 1 of the first trial has no segments at all.
        while (pos < total || (input[i].empty() && !(trial == 0 && i == 1))) {
          // About a quarter of the segments are empty, so lanes meet zero-length entries between
          // real data.
          size_t n = gen() % 4 == 0 ? 0 : 1 + gen() % (gen() % 2 ? 70 : 700);
          n = std::min(n, total - pos);
          input[i].push_back({const_cast<char*>(streams[i].data() + pos), n});
          pos += n;
        }
      }
      std::shared_ptr<Sha1> sha = impl.make();
      if (impl.lanes == 1) {
        sha->Accumulate(input);
      } else {
        // Two calls: the segment lists cut at their middles.
        std::vector<std::vector<struct iovec>> first(impl.lanes), second(impl.lanes);
        for (int i = 0; i < impl.lanes; ++i) {
          // Cutting by segment count and not by bytes leaves the lanes at different positions
          // within a block when the second call starts. A list of one segment gives an empty first
          // half.
          const size_t half = input[i].size() / 2;
          first[i].assign(input[i].begin(), input[i].begin() + half);
          second[i].assign(input[i].begin() + half, input[i].end());
        }
        sha->Accumulate(first);
        sha->Accumulate(second);
      }
      ExpectDigests(sha.get(), streams, std::string(impl.name) + " trial " + std::to_string(trial));
    }
  }
}

TEST(Sha1Test, OneBytePiecesAndFetchResets) {
  for (const Impl& impl : Impls()) {
    std::vector<std::string> streams;
    std::vector<std::vector<size_t>> pieces(impl.lanes);
    for (int i = 0; i < impl.lanes; ++i) {
      // Lengths of 200, 237, 274 and so on make the lanes stop at different times. Lane 0 ends
      // with 8 bytes buffered after three blocks, while lane 2 fills its buffer at byte 256, must
      // wait, and goes to the library with the next byte.
      streams.push_back(Pseudorandom(200 + 37 * i, i));
      pieces[i].assign(streams[i].size(), 1);
    }
    std::shared_ptr<Sha1> sha = impl.make();
    FeedArrays(sha.get(), streams, pieces);
    std::string raw(20 * impl.lanes, '\0');
    sha->FetchChecksum(raw.data());
    for (int i = 0; i < impl.lanes; ++i) {
      EXPECT_EQ(Hex(raw.substr(20 * i, 20)), Hex(RefSha1(streams[i]))) << impl.name << " " << i;
    }
    // The fetch reset every stream: the next digest is the empty message's.
    ExpectDigests(sha.get(), std::vector<std::string>(impl.lanes), impl.name);
    // Reset drops accumulated bytes.
    FeedArrays(sha.get(), streams, pieces);
    // Partly filled buffers and bit counts must go too, or the digest would differ from that of
    // the empty message.
    sha->Reset();
    ExpectDigests(sha.get(), std::vector<std::string>(impl.lanes), impl.name);
  }
}

TEST(Sha1Test, CreatePtrAndIdealStreamCounts) {
  // These counts have no implementation on any processor, unlike 8, which depends on AVX2.
  for (uint32_t n : {0u, 2u, 3u, 5u, 16u}) EXPECT_EQ(Sha1::CreatePtr(n), nullptr) << n;
  EXPECT_NE(Sha1::CreatePtr(1), nullptr);
  EXPECT_NE(Sha1::CreatePtr(4), nullptr);
  const bool avx = MachineInfo::HasCPUFlag(MachineInfo::kAVX);
  const bool avx2 = MachineInfo::HasCPUFlag(MachineInfo::kAVX2);
  const bool ssse3 = MachineInfo::HasCPUFlag(MachineInfo::kSSSE3);
  EXPECT_EQ(Sha1::CreatePtr(8) != nullptr, avx2);
  EXPECT_EQ(Sha1::NumIdealStreams(1), 1);
  EXPECT_EQ(Sha1::NumIdealStreams(2), avx ? 4 : 1);
  EXPECT_EQ(Sha1::NumIdealStreams(5), avx2 ? 8 : (avx || ssse3) ? 4 : 1);
  // Whatever count is suggested must be one that CreatePtr can make on this processor.
  for (int32_t n = 1; n <= 10; ++n) {
    EXPECT_NE(Sha1::CreatePtr(Sha1::NumIdealStreams(n)), nullptr) << n;
  }
}

TEST(Sha1Test, HexConversions) {
  const std::string raw = RefSha1("abc");
  const std::string hex = Sha1::ToAscii(raw.data());
  EXPECT_EQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1::ToRaw(hex), raw);
  EXPECT_EQ(Sha1::ToRaw("A9993E364706816ABA3E25717850C26C9CD0D89D"), raw);
  std::string out(20, '\0');
  Sha1::ToRaw(hex.c_str(), out.data());
  EXPECT_EQ(out, raw);
  for (int seed = 0; seed < 20; ++seed) {
    // Random bytes take the round trip through values above 0x7F, where a signed char could go
    // wrong.
    const std::string r = Pseudorandom(20, seed);
    EXPECT_EQ(Sha1::ToRaw(Sha1::ToAscii(r.data())), r);
  }
  EXPECT_EQ(Sha1::ConvertToHex(9), '9');
  EXPECT_EQ(Sha1::ConvertToHex(10), 'a');
  EXPECT_EQ(Sha1::ConvertFromHex('F'), 15);
}

TEST(Sha1DeathTest, CallerErrorsAreFatal) {
  EXPECT_DEATH(Sha1::ConvertFromHex('g'), "Check failed: hex_char <= '9'");
  EXPECT_DEATH(Sha1::ConvertFromHex(' '), "Check failed: '0' <= hex_char");
  // The string ends after four digits, and its terminating null lies below '0', which gives this
  // message.
  EXPECT_DEATH(Sha1::ToRaw(std::string("abcd")), "Check failed: '0' <= hex_char");
  EXPECT_DEATH(
      {
        std::shared_ptr<Sha1> sha = Sha1::CreatePtr(1);
        sha->Accumulate(std::vector<std::vector<struct iovec>>(2));
      },
      "Check failed: input.size\\(\\) == 1ULL \\(2 vs. 1\\)");
  // The pattern repeats the text of the CHECK_EQ expression, so rewording that check in the header
  // breaks this test even if the behaviour stays the same.
  EXPECT_DEATH(
      {
        std::shared_ptr<Sha1> sha = Sha1::CreatePtr(4);
        sha->Accumulate(std::vector<std::vector<struct iovec>>(3));
      },
      "Check failed: input.size\\(\\) == static_cast<uint32>\\(4\\)");
}

}  // namespace
}  // namespace tarvex
