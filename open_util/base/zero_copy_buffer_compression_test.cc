/*
 * Exercises ZeroCopyBuffer compression with Snappy, zlib, LZ4 and Zstandard, from round trips to
 * the refusal of damaged or oversized input. Seeded pseudo-random data is scattered over pieces of
 * varying size, so a test can feed the same bytes in several layouts and compare the results with
 * direct library calls. Refused input is expected to yield a null pointer, or to end the process
 * when UnCompress is given true as its second argument. Some tests change process-wide flags and
 * set them again afterwards, because later tests in the same process see the same values.
 */
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/compression_types.pb.h"
#include "open_util/base/random.h"
#include "open_util/base/zero_copy_buffer.h"

DECLARE_int64(zero_copy_buffer_max_uncompressed_size);
DECLARE_bool(zero_copy_buffer_use_zstd_recommeneded_buffer_size);

namespace tarvex {
namespace {

using Type = CompressionProto::Type;
const Type kTypes[] = {CompressionProto::kSnappy, CompressionProto::kGZip,
                       CompressionProto::kLZ4, CompressionProto::kZSTD};

// Compressible but not trivial: random words.
std::string Text(int64_t len, int32_t seed) {
  ACMRandom rnd(seed);
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ",
                                       "epsilon ", "zeta "};
  std::string s;
  while (static_cast<int64_t>(s.size()) < len) {
    if (rnd.OneIn(7)) {
      s.push_back(static_cast<char>(rnd.Uniform(255)));
    } else {
      s += kWords[rnd.Uniform(5)];
    }
  }
  // The loop may overshoot by part of a word; cutting here makes the length exactly len, which the
  // block-boundary tests rely on.
  s.resize(len);
  return s;
}

// Splits 's' into pieces of random sizes up to 'max_piece'.
ZeroCopyBuffer::Ptr Split(const std::string& s, int32_t max_piece, int32_t seed) {
  ACMRandom rnd(seed);
  auto z = std::make_shared<ZeroCopyBuffer>();
  size_t i = 0;
  while (i < s.size()) {
    // Capping at the bytes left makes the last piece end exactly at the end of s. With a max_piece
    // of 1 << 30 the test data nearly always lands in one piece.
    const size_t n = std::min<size_t>(rnd.Uniform(1, max_piece), s.size() - i);
    z->Append(s.substr(i, n));
    i += n;
  }
  return z;
}

TEST(CompressionTest, RoundTripsPerCodecAndSplit) {
  // 65536 and 65537 sit on either side of the 64 KiB LZ4 block limit: the first fills one block,
  // the second needs another for a single byte.
  const int64_t sizes[] = {1, 100, 4096, 65536, 65537, 98304, 300000};
  const int32_t pieces[] = {1, 333, 70000, 1 << 30};
  for (Type type : kTypes) {
    for (int64_t size : sizes) {
      const std::string data = Text(size, static_cast<int32_t>(size));
      for (int32_t piece : pieces) {
        // One-byte pieces run for sizes 1, 100 and 4096; from 65536 up they would mean tens of
        // thousands of appends per codec.
        if (piece == 1 && size > 5000) continue;
        auto input = Split(data, piece, static_cast<int32_t>(size + piece));
        auto compressed = input->Compress(type);
        ASSERT_TRUE(compressed) << type;
        ASSERT_GT(compressed->size(), 0);
        // Decompress the compressed form also after re-splitting it.
        for (int32_t cpiece : {3, 1 << 30}) {
          auto resplit = Split(compressed->ToString(), cpiece, 5);
          auto restored = resplit->UnCompress(type);
          ASSERT_TRUE(restored) << type << " " << size << " " << piece;
          ASSERT_EQ(restored->size(), size);
          // Comparing to a bool keeps a failure from printing up to 300000 bytes of binary data.
          ASSERT_TRUE(restored->ToString() == data)
              << type << " " << size << " " << piece;
        }
      }
    }
  }
}

TEST(CompressionTest, EmptyInEmptyOut) {
  ZeroCopyBuffer empty;
  for (int t = 0; t < 6; ++t) {
    const Type type = static_cast<Type>(t);
    // Compress runs for values 0 to 3, since it is fatal on a type it does not know. An empty
    // buffer compresses to zero bytes, without even a header.
    if (t < 4) { EXPECT_EQ(empty.Compress(type)->size(), 0); }
    auto out = empty.UnCompress(type);
    // Null is the sign of failure, so empty input has to give a real buffer of size 0. This holds
    // for values 4 and 5 too.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 0);
  }
}

TEST(CompressionTest, ZstdRecommendedBlockSize) {
  // The flag stays on across both Compress and UnCompress, so both directions run with it.
  FLAGS_zero_copy_buffer_use_zstd_recommeneded_buffer_size = true;
  const std::string data = Text(500000, 9);
  auto restored = Split(data, 9000, 1)
                      ->Compress(CompressionProto::kZSTD, 3)
                      ->UnCompress(CompressionProto::kZSTD);
  // Reset before the assertion: ASSERT_TRUE returns from the test on failure and would otherwise
  // leave the flag on for later tests.
  FLAGS_zero_copy_buffer_use_zstd_recommeneded_buffer_size = false;
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->ToString() == data);
}

// A zstd frame whose header declares a content size other than what it
// holds is refused, whether it lies in one region or in many.
TEST(CompressionTest, ZstdDeclaredSizeMustMatch) {
  const std::string data = Text(5000, 11);
  std::string frame(ZSTD_compressBound(data.size()), '\0');
  // ZSTD_compressBound gives the worst-case capacity; the outer resize trims the string to the
  // length actually written.
  frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 1));
  ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), data.size());
  // Level 1 on 5000 bytes writes a single-segment header with a two-byte
  // size field holding the size minus 256.
  const unsigned char descriptor = static_cast<unsigned char>(frame[4]);
  ASSERT_EQ(descriptor >> 6, 1);
  ASSERT_TRUE(descriptor & 0x20);
  // Returns a copy of the frame with just the declared size changed, low byte first. For 5000 the
  // stored value is 4744, or 0x1288, so f[5] becomes 0x88 and f[6] 0x12.
  auto declaring = [&](unsigned size) {
    std::string f = frame;
    f[5] = static_cast<char>((size - 256) & 0xff);
    f[6] = static_cast<char>((size - 256) >> 8);
    return f;
  };
  // Control case: writing the true size back must still decode, which shows that the refusals
  // below come from the declared size and not from the patching.
  ASSERT_TRUE(ZeroCopyBuffer::FromString(declaring(5000))->UnCompress(CompressionProto::kZSTD));
  // Two sizes too small and two too large, so both a content overrun and a shortfall are covered,
  // by one byte and by a wide margin.
  for (unsigned declared : {4999u, 4000u, 5001u, 60000u}) {
    const std::string f = declaring(declared);
    EXPECT_EQ(ZeroCopyBuffer::FromString(f)->UnCompress(CompressionProto::kZSTD), nullptr)
        << declared;
    EXPECT_EQ(Split(f, 7, 2)->UnCompress(CompressionProto::kZSTD), nullptr) << declared;
  }
}

TEST(CompressionTest, AgreesWithOneShotLibraryCalls) {
  const std::string data = Text(200000, 3);
  auto input = Split(data, 5000, 3);

  // Ours decoded by the libraries.
  std::string out;
  // The data pointer comes from a temporary string that lives until the end of this full
  // expression. The size comes from a second compression, so both runs must produce the same
  // length.
  ASSERT_TRUE(snappy::Uncompress(
      input->Compress(CompressionProto::kSnappy)->ToString().data(),
      input->Compress(CompressionProto::kSnappy)->size(), &out));
  EXPECT_TRUE(out == data);

  const std::string z = input->Compress(CompressionProto::kGZip, 6)->ToString();
  EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78);  // zlib header, not gzip
  std::string inflated(data.size(), '\0');
  uLongf inflated_len = inflated.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_len,
                       reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  EXPECT_TRUE(inflated == data);

  const std::string zs = input->Compress(CompressionProto::kZSTD, 1)->ToString();
  std::string unzstd(data.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(unzstd.data(), unzstd.size(), zs.data(), zs.size()),
            data.size());
  EXPECT_TRUE(unzstd == data);

  // Library output decoded by ours.
  std::string snappy_out;
  snappy::Compress(data.data(), data.size(), &snappy_out);
  EXPECT_TRUE(ZeroCopyBuffer::FromString(snappy_out)
                  ->UnCompress(CompressionProto::kSnappy)
                  ->ToString() == data);
  std::string zlib_out(compressBound(data.size()), '\0');
  // zlib_len goes in as the capacity and comes back as the length written. The string is cut to it
  // below because UnCompress refuses trailing bytes.
  uLongf zlib_len = zlib_out.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlib_out.data()), &zlib_len,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  zlib_out.resize(zlib_len);
  EXPECT_TRUE(Split(zlib_out, 1000, 1)->UnCompress(CompressionProto::kGZip)->ToString() ==
              data);
  std::string zstd_out(ZSTD_compressBound(data.size()), '\0');
  zstd_out.resize(ZSTD_compress(zstd_out.data(), zstd_out.size(), data.data(),
                                data.size(), 3));
  EXPECT_TRUE(Split(zstd_out, 1000, 1)->UnCompress(CompressionProto::kZSTD)->ToString() ==
              data);
}

// Inputs larger than the level's own window, in pages: every frame decodes
// with the library and with a decoder that accepts no window beyond 8 MiB.
TEST(CompressionTest, ZstdLargeInputsStayWithinModestWindows) {
  struct Case {
    int level;
    int64_t size;
  };
  // The sizes are just over 1 MiB, exactly 1 MiB, more than 8 MiB and 2.5 MiB, paired with a
  // negative level, level 1 and level 3.
  const Case cases[] = {{-5, (1 << 20) + 1}, {1, 1 << 20}, {1, (9 << 20) + 7},
                        {3, (5 << 20) / 2}};
  const std::string text = Text(9 << 20, 11);
  for (const Case& c : cases) {
    const std::string data = text.substr(0, c.size);
    const std::string zs =
        Split(data, 4096, 4)->Compress(CompressionProto::kZSTD, c.level)->ToString();
    EXPECT_LT(zs.size(), data.size() / 2) << c.level << " " << c.size;

    // The spare byte lets a frame that decodes one byte too long show up as a wrong count rather
    // than as a full output buffer.
    std::string out(data.size() + 1, '\0');
    EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), zs.data(), zs.size()),
              data.size());
    out.resize(data.size());
    EXPECT_TRUE(out == data) << c.level << " " << c.size;

    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(),
                                                           ZSTD_freeDCtx);
    // 23 is a base-2 logarithm: 1 << 23 is 8 MiB. The decoder reports an error for a frame that
    // asks for a larger window.
    ASSERT_EQ(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, 23), 0u);
    // Output in small steps, so the decoder keeps a window of its own.
    std::string limited;
    ZSTD_inBuffer in = {zs.data(), zs.size(), 0};
    size_t ret = 1;
    // A return of 0 means that the frame is complete and flushed. The size test ends the loop if
    // the decoder produces more than the original data.
    while (ret != 0 && limited.size() <= data.size()) {
      char step[65536];
      ZSTD_outBuffer o = {step, sizeof(step), 0};
      ret = ZSTD_decompressStream(dctx.get(), &o, &in);
      ASSERT_FALSE(ZSTD_isError(ret)) << ZSTD_getErrorName(ret) << " " << c.size;
      // A step that yields no output after the input has run out would repeat forever, so it fails
      // the test instead.
      ASSERT_TRUE(ret == 0 || o.pos > 0 || in.pos < in.size) << "no progress";
      limited.append(step, o.pos);
    }
    EXPECT_EQ(ret, 0u);
    EXPECT_TRUE(limited == data) << c.level << " " << c.size;

    EXPECT_TRUE(ZeroCopyBuffer::FromString(zs)
                    ->UnCompress(CompressionProto::kZSTD)
                    ->ToString() == data)
        << c.level << " " << c.size;
  }
}

// Pins down the LZ4 layout: a 4-byte little-endian total of the uncompressed size, then for each
// block a 4-byte compressed length and the block itself. Blocks are cut by position in the data,
// not at piece boundaries.
TEST(CompressionTest, LZ4FramingIsIndependentOfSplit) {
  const std::string data = Text(65537, 4);
  const std::string a = Split(data, 1 << 30, 1)->Compress(CompressionProto::kLZ4)->ToString();
  const std::string b = Split(data, 777, 2)->Compress(CompressionProto::kLZ4)->ToString();
  EXPECT_EQ(a, b);
  auto le32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t comes first because a char of 0xff may be negative and would fill the
    // upper bits with ones when widened.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
  };
  EXPECT_EQ(le32(a, 0), 65537u);
  // Two blocks: the second decodes to one byte.
  const uint32_t first = le32(a, 4);
  // 8 skips the total and the first block's own length word.
  const size_t second_at = 8 + first;
  const uint32_t second = le32(a, second_at);
  EXPECT_EQ(second_at + 4 + second, a.size());
  char one[8];
  // The target has room for 8 bytes, so a result of 1 shows that the block itself holds one byte:
  // 65537 - 65536.
  EXPECT_EQ(LZ4_decompress_safe(a.data() + second_at + 4, one, second, sizeof(one)), 1);
  EXPECT_EQ(one[0], data.back());

  const std::string single = Split(Text(65536, 5), 1000, 1)->Compress(CompressionProto::kLZ4)->ToString();
  EXPECT_EQ(8 + le32(single, 4), single.size());
}

ZeroCopyBuffer::Ptr Corrupt(const std::string& s, size_t at) {
  std::string c = s;
  // XOR with a nonzero mask changes the byte whatever its value was. The index at must lie inside
  // s.
  c[at] = static_cast<char>(c[at] ^ 0x5a);
  return ZeroCopyBuffer::FromString(c);
}

TEST(CompressionTest, RefusesCorruptAndTruncatedInput) {
  const std::string data = Text(100000, 6);
  auto input = Split(data, 4000, 6);
  for (Type type : kTypes) {
    const std::string c = input->Compress(type)->ToString();
    // Truncated at several places.
    for (size_t keep : {c.size() - 1, c.size() / 2, size_t{3}, size_t{1}}) {
      auto truncated = Split(c.substr(0, keep), 500, 1);
      EXPECT_EQ(truncated->UnCompress(type), nullptr) << type << " keep " << keep;
    }
    // Trailing garbage.
    EXPECT_EQ(ZeroCopyBuffer::FromString(c + "xyzw")->UnCompress(type), nullptr) << type;
  }
  // Corruption inside the data of codecs that detect it.
  const std::string gz = input->Compress(CompressionProto::kGZip)->ToString();
  // Flips bits in the middle of the deflate data; even if that still decodes, the Adler-32
  // checksum at the end of a zlib stream covers it.
  EXPECT_EQ(Corrupt(gz, gz.size() / 2)->UnCompress(CompressionProto::kGZip), nullptr);
  const std::string zs = input->Compress(CompressionProto::kZSTD)->ToString();
  // Index 1 lies within the 4-byte magic number, so the input no longer starts as a Zstandard
  // frame.
  EXPECT_EQ(Corrupt(zs, 1)->UnCompress(CompressionProto::kZSTD), nullptr);
  EXPECT_EQ(ZeroCopyBuffer::FromString("\xff\xff\xff\xff\x0f garbage")
                ->UnCompress(CompressionProto::kSnappy),
            nullptr);
  // A gzip container is not the zlib form.
  const std::string gzip_file("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00"
                              "\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  EXPECT_EQ(ZeroCopyBuffer::FromString(gzip_file)->UnCompress(CompressionProto::kGZip),
            nullptr);
  // Without the fatal argument, an unknown type gives null just as bad data does.
  EXPECT_EQ(ZeroCopyBuffer::FromString("x")->UnCompress(static_cast<Type>(7)), nullptr);
}

// Builds the LZ4 layout by hand. The total is written as given and not compared with the blocks,
// which lets callers forge it.
std::string LZ4Frame(uint32_t total, const std::vector<std::string>& blocks) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(total >> (8 * i));
  for (const std::string& raw : blocks) {
    std::string c(LZ4_compressBound(raw.size()), '\0');
    const int n = LZ4_compress_default(raw.data(), c.data(), raw.size(), c.size());
    std::string len(4, '\0');
    for (int i = 0; i < 4; ++i) len[i] = static_cast<char>(n >> (8 * i));
    out += len + c.substr(0, n);
  }
  return out;
}

TEST(CompressionTest, LZ4TotalMustMatchBlocks) {
  const std::string good = LZ4Frame(6, {"abc", "def"});
  EXPECT_EQ(ZeroCopyBuffer::FromString(good)->UnCompress(CompressionProto::kLZ4)->ToString(),
            "abcdef");
  // The blocks hold 6 bytes, so 7 leaves one byte unfilled and 5 is overrun by one. Both must
  // fail.
  EXPECT_EQ(ZeroCopyBuffer::FromString(LZ4Frame(7, {"abc", "def"}))
                ->UnCompress(CompressionProto::kLZ4),
            nullptr);
  EXPECT_EQ(ZeroCopyBuffer::FromString(LZ4Frame(5, {"abc", "def"}))
                ->UnCompress(CompressionProto::kLZ4),
            nullptr);
  // A block length beyond the scratch area.
  std::string huge = good;
  // Bytes 4 and 5 are the low half of the first block's length. With the upper half zero it now
  // reads 65535, in a frame of 20 bytes.
  huge[4] = '\xff';
  huge[5] = '\xff';
  EXPECT_EQ(ZeroCopyBuffer::FromString(huge)->UnCompress(CompressionProto::kLZ4), nullptr);
}

TEST(CompressionTest, AnnouncedLengthBeyondBoundIsRefused) {
  const int64_t old = FLAGS_zero_copy_buffer_max_uncompressed_size;
  FLAGS_zero_copy_buffer_max_uncompressed_size = 1000;
  // The bound is inclusive: 1001 bytes are refused on decoding and 1000 accepted. Compress is
  // expected to work above the bound, or c could not be built.
  const std::string data = Text(1001, 8);
  for (Type type : {CompressionProto::kLZ4, CompressionProto::kSnappy}) {
    auto c = ZeroCopyBuffer::FromString(data)->Compress(type);
    EXPECT_EQ(c->UnCompress(type), nullptr) << type;
    auto small = ZeroCopyBuffer::FromString(data.substr(0, 1000))->Compress(type);
    EXPECT_TRUE(small->UnCompress(type)) << type;
  }
  // zlib and zstd carry no announcement: their output stops at the bound.
  // A bomb: a few kilobytes that inflate to 10 MB.
  FLAGS_zero_copy_buffer_max_uncompressed_size = 1 << 20;
  const std::string zeros(10 << 20, '\0');
  for (Type type : {CompressionProto::kGZip, CompressionProto::kZSTD}) {
    auto bomb = ZeroCopyBuffer::FromString(zeros)->Compress(type);
    ASSERT_LT(bomb->size(), 64 << 10) << type;
    EXPECT_EQ(bomb->UnCompress(type), nullptr) << type;
    // Exactly 1 MiB of zeros meets the bound and must decode in full, so the decoder has to tell a
    // full output from an exceeded one.
    auto fits = ZeroCopyBuffer::FromString(zeros.substr(0, 1 << 20))->Compress(type);
    auto out = fits->UnCompress(type);
    ASSERT_TRUE(out) << type;
    EXPECT_EQ(out->size(), 1 << 20) << type;
  }
  // The plausibility check passes LZ4's best ratio.
  FLAGS_zero_copy_buffer_max_uncompressed_size = old;
  auto lz4_zeros = ZeroCopyBuffer::FromString(zeros)->Compress(CompressionProto::kLZ4);
  auto lz4_out = lz4_zeros->UnCompress(CompressionProto::kLZ4);
  ASSERT_TRUE(lz4_out);
  EXPECT_EQ(lz4_out->size(), static_cast<int64_t>(zeros.size()));
  // An LZ4 announcement that the input cannot hold allocates nothing.
  EXPECT_EQ(ZeroCopyBuffer::FromString(LZ4Frame(1 << 20, {"abc"}))
                ->UnCompress(CompressionProto::kLZ4),
            nullptr);
  // A forged 4 GiB announcement allocates nothing.
  FLAGS_zero_copy_buffer_max_uncompressed_size = old;
  EXPECT_EQ(ZeroCopyBuffer::FromString(LZ4Frame(0xfffffff0u, {"abc"}))
                ->UnCompress(CompressionProto::kLZ4),
            nullptr);
}

// A true second argument turns the null result into a fatal log. Compress takes no such argument
// here and dies on an unknown type by itself. Each statement runs in a child process, so the test
// goes on afterwards.
TEST(CompressionDeathTest, FatalOnFailure) {
  auto bad = ZeroCopyBuffer::FromString("not compressed at all");
  EXPECT_DEATH(bad->UnCompress(CompressionProto::kGZip, true), "zlib::inflate failure");
  // 7 bytes are announced and the block supplies 3, which leaves the 4 that the message must
  // contain.
  EXPECT_DEATH(ZeroCopyBuffer::FromString(LZ4Frame(7, {"abc"}))
                   ->UnCompress(CompressionProto::kLZ4, true),
               "output_size: 4");
  EXPECT_DEATH(bad->UnCompress(static_cast<Type>(9), true), "Unknown compression type: 9");
  EXPECT_DEATH(bad->Compress(static_cast<Type>(9)), "Unknown compression type: 9");
}

}  // namespace
}  // namespace tarvex
