// Compress and UnCompress of ZeroCopyBuffer with snappy, zlib, LZ4 (own
// framing) and zstd. The input is fed to the codecs piece by piece; output
// blocks become buckets of the result.

#include <lz4.h>
#include <snappy-sinksource.h>
#include <snappy.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/compression_types.pb.h"
#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"

DECLARE_int32(zero_copy_buffer_snappy_alloc_size);
DECLARE_bool(zero_copy_buffer_use_zstd_recommeneded_buffer_size);

DEFINE_int64(zero_copy_buffer_max_uncompressed_size, 1073741824,
             "Largest uncompressed length of any compressed payload: LZ4 and "
             "snappy announcements beyond it are refused before anything is "
             "allocated, and zlib and zstd output stops with an error there.");

namespace tarvex {

namespace {

// ------------------------------------------------------------------- zstd

// Each thread keeps one compression and one decompression context and
// resets it for every call, instead of building a new one.
ZSTD_CCtx* ThreadZstdCompressor() {
  // The pointer handed out is borrowed: the thread's unique_ptr frees the context when the thread
  // ends. Settings and half-finished state survive between calls, so a caller has to reset it
  // before use.
  thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(),
                                                                      ZSTD_freeCCtx);
  return cctx.get();
}

// The window log for compressing 'size' bytes at 'level': the level's own,
// widened to hold the whole input when that stays within kMaxWindowLog.
// The streaming compressor keeps a window plus one block of input; input
// that outgrows it wraps around, and everything after the wrap is matched
// against a detached history, which costs a sixth more time at level 1 on
// 1 MiB. Decoders accept windows up to 2^27 bytes by default.
int ZstdWindowLog(int level, int64_t size) {
  // 2^23 is 8 MiB, well inside what decoders accept by default. The cap limits the widening alone;
  // a level whose own log is larger keeps it.
  constexpr int kMaxWindowLog = 23;
  const int own = ZSTD_getCParams(level, size, 0).windowLog;
  // Finds the smallest log whose window covers the input: 1 MiB gives 20, one byte more gives 21,
  // and 100 MiB stops at 23.
  int wanted = ZSTD_WINDOWLOG_MIN;
  while (wanted < kMaxWindowLog && (int64_t{1} << wanted) < size) ++wanted;
  return std::max(own, wanted);
}

// The size of the first output block for decompressing 'input_size' bytes
// whose first region is 'first': the content size the frame header
// declares, when it does and it is plausible for the input (zstd reaches
// far higher ratios only on runs, which take the block-by-block path);
// otherwise 0.
int64_t ZstdFirstBlockSize(const std::pair<char*, int64_t>& first, int64_t input_size) {
  // Up to 1 MiB is accepted for any input, and beyond that 64 times the input. A 10,000-byte input
  // may declare 1 MiB, a 100,000-byte one 6,400,000 bytes.
  constexpr int64_t kAlwaysPlausible = 1 << 20;
  constexpr int64_t kPlausibleRatio = 64;
  const unsigned long long declared =
      ZSTD_getFrameContentSize(first.first, static_cast<size_t>(first.second));
  // A first region too short to hold the frame header also ends here, and decoding then goes block
  // by block.
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) return 0;
  const int64_t limit = std::min<int64_t>(FLAGS_zero_copy_buffer_max_uncompressed_size,
                                          std::max(kAlwaysPlausible, kPlausibleRatio * input_size));
  // Compared as unsigned before the cast, so a huge declared size cannot turn into a negative one.
  // The value sizes a block; the real output is still counted while decoding.
  return declared <= static_cast<unsigned long long>(limit) ? static_cast<int64_t>(declared) : 0;
}

ZSTD_DCtx* ThreadZstdDecompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(),
                                                                      ZSTD_freeDCtx);
  return dctx.get();
}

// ------------------------------------------------------------------ snappy

class ZeroCopyBufferSnappySource : public snappy::Source {
 public:
  // Keeps pointers into the buffer's memory, so the buffer must outlive the source. `available`
  // has to be the sum of the region lengths.
  ZeroCopyBufferSnappySource(std::vector<iovec> iov, int64_t available)
      : iov_(std::move(iov)), available_(available) {}
  ~ZeroCopyBufferSnappySource() override = default;

  size_t Available() const override { return available_; }

  const char* Peek(size_t* len) override {
    // Shows what is left of the current region: after skipping 2 bytes of a 5-byte region, 3
    // remain. Peek does not advance; Skip does.
    if (available_ > 0 && index_ < iov_.size()) {
      *len = iov_[index_].iov_len - offset_;
      return static_cast<const char*>(iov_[index_].iov_base) + offset_;
    }
    *len = 0;
    return nullptr;
  }

  // Crosses at most one region edge, so n must not exceed the length the last Peek gave.
  void Skip(size_t n) override {
    available_ -= n;
    offset_ += n;
    // Steps on as soon as a region is used up; otherwise the next Peek would return zero bytes
    // while input is still available.
    if (index_ < iov_.size() && offset_ == iov_[index_].iov_len) {
      ++index_;
      offset_ = 0;
    }
  }

 private:
  std::vector<iovec> iov_;
  size_t index_ = 0;
  size_t offset_ = 0;
  size_t available_;
};

// Writes snappy's output straight into blocks that are already part of the result. A new block is
// inserted at its full capacity, so until the tail is erased the result's size counts capacity_ -
// used_ bytes not yet written. The data_, capacity_ and used_ fields describe the last block.
// Finish must be called at the end to drop the tail.
class ZeroCopyBufferSnappySink : public snappy::Sink {
 public:
  explicit ZeroCopyBufferSnappySink(ZeroCopyBuffer* zcbuf) : zcbuf_(zcbuf) {}
  ~ZeroCopyBufferSnappySink() override = default;

  void Append(const char* bytes, size_t n) override {
    if (n == 0) return;
    // The bytes were written in the space that GetAppendBuffer handed out, so counting them is
    // enough; other bytes have to be copied.
    if (data_ != nullptr && bytes == data_ + used_) {
      used_ += n;
      return;
    }
    MaybeExtendZCBuf(n);
    memcpy(data_ + used_, bytes, n);
    used_ += n;
  }

  char* GetAppendBuffer(size_t len, char* scratch) override {
    // The space comes from the last block and not from scratch, which lets the following Append
    // skip its copy.
    MaybeExtendZCBuf(len);
    return data_ + used_;
  }

  char* GetAppendBufferVariable(size_t min_size, size_t desired_size_hint,
                                char* scratch, size_t scratch_size,
                                size_t* allocated_size) override {
    // Provides the full desired size and reports just that, even if the block has more room;
    // min_size and scratch are not used.
    MaybeExtendZCBuf(desired_size_hint);
    *allocated_size = desired_size_hint;
    return data_ + used_;
  }

  // Ensures `len` bytes in one piece after used_. With 90 of 100 bytes used, a request for 20
  // erases the last 10 and adds a block of 20. The contents of earlier blocks stay in place.
  void MaybeExtendZCBuf(int64_t len) {
    if (len <= 0) len = 1;
    if (zcbuf_->size() > 0 && capacity_ - used_ >= len) return;
    // Has to come before the insert: the tail is cut from the end of the buffer, which would then
    // be the new block.
    EraseUnusedTail();
    auto cbuf = ContiguousBuffer::Create(len);
    // Read before the block is moved into the buffer, which keeps the memory alive from then on.
    data_ = cbuf->data();
    capacity_ = len;
    used_ = 0;
    zcbuf_->Insert(zcbuf_->size(), std::move(cbuf), 0, len);
  }

  void Finish() { EraseUnusedTail(); }

 private:
  void EraseUnusedTail() {
    const int64_t unused = capacity_ - used_;
    if (zcbuf_->size() > 0 && data_ != nullptr && unused > 0) {
      zcbuf_->Erase(zcbuf_->size() - unused, unused);
    }
    // Marks the block as full, so a second call erases nothing.
    capacity_ = used_;
  }

  ZeroCopyBuffer* zcbuf_;
  char* data_ = nullptr;
  int64_t capacity_ = 0;
  int64_t used_ = 0;
};

// -------------------------------------------------------------------- LZ4

constexpr int64_t kLZ4ChunkSize = 65536;
// Equals LZ4Bound(65536) = 65536 + 257 + 16, the largest compressed size of one chunk. The decoder
// sizes its scratch by it.
constexpr int64_t kLZ4MaxBlockBound = 65809;

// LZ4's own worst-case formula; inputs above the library's maximum give 0.
int64_t LZ4Bound(int64_t x) {
  return x > 2113929216 ? 0 : x + x / 255 + 16;
}

// Sizes an output block for r bytes still to compress. b is the worst case for one chunk plus its
// 4-byte length, and more is added only when at least half a chunk would follow. 65,536 bytes give
// 65,813; 131,072 give 65,813 + 32,768 = 98,581; 1 MiB reaches the cap of 4 * b = 263,252.
int64_t LZ4OutputBlockSize(int64_t r) {
  const int64_t m = std::min(r, kLZ4ChunkSize);
  const int64_t b = LZ4Bound(m) + 4;
  if (r < 3 * m / 2) return b;
  return b + std::min((r - m) / 2, 3 * b);
}

// Writes the lowest byte first whatever the host's byte order or the alignment of p: 0x01020304 is
// stored as 04 03 02 01.
void PutLE32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

uint32_t GetLE32(const char* p) {
  uint32_t v = 0;
  // The step through uint8_t stops a byte of 0x80 or more from being sign-extended over the higher
  // bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

}  // namespace

ZeroCopyBuffer::Ptr ZeroCopyBuffer::Compress(CompressionProto_Type type,
                                             int level) const {
  auto result = std::make_shared<ZeroCopyBuffer>();
  // Empty input gives an empty result with no header, and UnCompress maps empty back to empty.
  if (size_ == 0) return result;
  switch (type) {
    case CompressionProto::kSnappy: {
      ZeroCopyBufferSnappySink sink(result.get());
      // The first block never exceeds the worst case plus 3, however large the flag. If the flag
      // is zero or negative, no block is made here and the sink allocates on demand.
      const int64_t a =
          std::min<int64_t>(FLAGS_zero_copy_buffer_snappy_alloc_size,
                            snappy::MaxCompressedLength(size_) + 3);
      if (a > 0) sink.MaybeExtendZCBuf(a);
      ZeroCopyBufferSnappySource source(GetIOVecArray(0, -1), size_);
      const size_t bytes_written = snappy::Compress(&source, &sink);
      // Must precede the size check, since the unused tail still counts in result->size().
      sink.Finish();
      if (bytes_written > 0) {
        CHECK_EQ(bytes_written, static_cast<size_t>(result->size()));
      }
      return result;
    }
    case CompressionProto::kGZip: {
      z_stream stream;
      // Zeroed allocator fields make zlib use its default allocation functions.
      memset(&stream, 0, sizeof(stream));
      // Produces the zlib wrapper, not a gzip header; inflateInit in UnCompress expects the same
      // wrapper.
      CHECK_EQ(deflateInit(&stream, level), Z_OK);
      // A tenth of the input, between 3 bytes and 1 MiB: 1,000 bytes give blocks of 100.
      const int64_t block_size = std::clamp<int64_t>(size_ / 10, 3, 1048576);
      auto block = ContiguousBuffer::Create(block_size);
      stream.next_out = reinterpret_cast<Bytef*>(block->data());
      stream.avail_out = block_size;
      for (auto it = bucket_list_.begin(); it != bucket_list_.end(); ++it) {
        stream.next_in = reinterpret_cast<Bytef*>(it->cbuf_region.first);
        stream.avail_in = it->cbuf_region.second;
        // Z_FINISH on the last bucket makes zlib write out what it holds and its trailer. Given
        // earlier, it would end the stream before the remaining buckets.
        const int flush =
            std::next(it) == bucket_list_.end() ? Z_FINISH : Z_NO_FLUSH;
        while (true) {
          const int err = deflate(&stream, flush);
          // -2 is zlib's Z_STREAM_ERROR. Z_BUF_ERROR has to pass: it is what a further call
          // returns when the previous one filled the block exactly and nothing is left to do.
          CHECK_NE(err, (-2));
          // Room left over means that zlib has taken all the input and holds no output back for
          // this flush mode. A full block may hide more, so it is replaced and deflate runs again.
          if (stream.avail_out > 0) break;
          result->Append(std::move(block));
          block = ContiguousBuffer::Create(block_size);
          stream.next_out = reinterpret_cast<Bytef*>(block->data());
          stream.avail_out = block_size;
        }
        CHECK_EQ(stream.avail_in, 0U);
      }
      const int64_t used = block_size - stream.avail_out;
      if (used > 0) result->Insert(result->size(), std::move(block), 0, used);
      // Also confirms that the stream was finished: zlib returns an error when it is closed with
      // data pending.
      CHECK_EQ(deflateEnd(&stream), Z_OK);
      return result;
    }
    case CompressionProto::kLZ4: {
      // The layout is a 4-byte total length, then for each chunk a 4-byte compressed length and an
      // LZ4 block. Chunks hold 65,536 input bytes, the last one what remains.
      const int64_t chunk_size = std::min(size_, kLZ4ChunkSize);
      std::string staging(chunk_size, '\0');
      int64_t remaining_size = size_;
      // The extra 4 bytes hold the total length, which only the first block carries.
      int64_t block_size = LZ4OutputBlockSize(remaining_size) + 4;
      auto block = ContiguousBuffer::Create(block_size);
      PutLE32(block->data(), static_cast<uint32_t>(static_cast<int32_t>(size_)));
      int64_t used = 4;
      auto compress_chunk = [&](const char* src, int64_t p) {
        const int64_t max_compressed_size = LZ4Bound(p);
        // A chunk and its length always share one block. When the worst case no longer fits, the
        // block goes out with its used bytes and a new one is sized for the input still to come,
        // this chunk included.
        if (block_size - used < max_compressed_size + 4) {
          result->Insert(result->size(), std::move(block), 0, used);
          block_size = LZ4OutputBlockSize(remaining_size);
          const int64_t remaining_buffer_size = block_size;
          CHECK_GE(remaining_buffer_size, max_compressed_size + 4);
          block = ContiguousBuffer::Create(block_size);
          used = 0;
        }
        const int compressed_size =
            LZ4_compress_default(src, block->data() + used + 4,
                                 static_cast<int>(p),
                                 static_cast<int>(max_compressed_size));
        CHECK_GT(compressed_size, 0);
        // The length is known only after compression, so its 4 bytes were left free in front of
        // the data.
        PutLE32(block->data() + used, static_cast<uint32_t>(compressed_size));
        used += 4 + compressed_size;
        // Lowered last, because the sizing of a new block above must still count this chunk.
        remaining_size -= p;
      };
      // Counts the bytes of an unfinished chunk gathered in `staging`. With regions of 40,000 and
      // 60,000 bytes, 40,000 are staged, 25,536 complete the first chunk, and the last 34,464 are
      // compressed straight from the region.
      int64_t staged = 0;
      for (const Bucket& b : bucket_list_) {
        const char* piece = b.cbuf_region.first;
        int64_t left = b.cbuf_region.second;
        while (left > 0) {
          const int64_t want = std::min(chunk_size, remaining_size) - staged;
          // With nothing staged and a whole chunk in this region, the copy is avoided. Once bytes
          // are staged, the chunk must be completed there to keep the order.
          if (staged == 0 && left >= want) {
            compress_chunk(piece, want);
            piece += want;
            left -= want;
            continue;
          }
          const int64_t n = std::min(want, left);
          memcpy(staging.data() + staged, piece, n);
          staged += n;
          piece += n;
          left -= n;
          if (staged == std::min(chunk_size, remaining_size)) {
            compress_chunk(staging.data(), staged);
            staged = 0;
          }
        }
      }
      // Nothing can be left in `staging`, as the last chunk is due as soon as the staged bytes
      // equal the remaining ones.
      CHECK(!remaining_size);
      result->Insert(result->size(), std::move(block), 0, used);
      return result;
    }
    case CompressionProto::kZSTD: {
      // The reset below also clears parameters, since the window log set by the thread's previous
      // call would otherwise carry over. The size announced there lands in the frame header, where
      // ZstdFirstBlockSize finds it when decompressing.
      ZSTD_CStream* cstream = ThreadZstdCompressor();
      CHECK(cstream) << "ZSTD_createCStream() error.";
      // The stream starts afresh at `level`, told the input's size, with a
      // window that holds the input.
      CHECK(!ZSTD_isError(ZSTD_CCtx_reset(cstream, ZSTD_reset_session_and_parameters)) &&
            !ZSTD_isError(ZSTD_CCtx_setParameter(cstream, ZSTD_c_compressionLevel, level)) &&
            !ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cstream, size_)) &&
            !ZSTD_isError(ZSTD_CCtx_setParameter(cstream, ZSTD_c_windowLog,
                                                 ZstdWindowLog(level, size_))))
          << "ZSTD_initCStream() error.";
      const int64_t block_size =
          FLAGS_zero_copy_buffer_use_zstd_recommeneded_buffer_size
              ? ZSTD_CStreamOutSize()
              : 4096;
      ContiguousBuffer::Ptr block;
      ZSTD_outBuffer output = {nullptr, 0, 0};
      // Appends the current block whole, so it may be called only when there is none yet or the
      // block is full.
      auto new_block = [&](int64_t n) {
        if (block) result->Append(std::move(block));
        block = ContiguousBuffer::Create(n);
        output = {block->data(), static_cast<size_t>(n), 0};
      };
      for (const Bucket& b : bucket_list_) {
        ZSTD_inBuffer input = {b.cbuf_region.first,
                               static_cast<size_t>(b.cbuf_region.second), 0};
        while (input.pos < input.size) {
          if (!block || output.pos == output.size) new_block(block_size);
          const size_t ret = ZSTD_compressStream(cstream, &output, &input);
          if (ZSTD_isError(ret)) {
            LOG(FATAL) << "ZSTD_compressionStream() error: "
                       << ZSTD_getErrorName(ret);
          }
        }
        CHECK_EQ(input.pos, input.size);
      }
      // Returns the number of bytes zstd still has to write out, or an error code; 0 means that
      // the frame is complete.
      size_t to_flush = ZSTD_endStream(cstream, &output);
      while (to_flush > 0) {
        if (ZSTD_isError(to_flush)) {
          LOG(FATAL) << "ZSTD_endStream() error: " << ZSTD_getErrorName(to_flush);
        }
        // Guards the rule of new_block: a partly filled block would put unwritten bytes into the
        // middle of the result.
        if (block) CHECK_EQ(output.pos, output.size);
        // The block gets the size zstd asks for, so usually one more round is enough.
        new_block(to_flush);
        to_flush = ZSTD_endStream(cstream, &output);
      }
      if (block && output.pos > 0) {
        result->Insert(result->size(), std::move(block), 0, output.pos);
      }
      return result;
    }
    default:
      // Fatal regardless, as there is no flag here to ask for a null result as in UnCompress.
      LOG(FATAL) << "Unknown compression type: " << static_cast<int>(type);
  }
  return result;
}

namespace {

// Logs one uncompression failure: fatal or as a warning.
ZeroCopyBuffer::Ptr Fail(bool fatal_on_failure, const std::string& fatal_text,
                         const std::string& warning_text) {
  if (fatal_on_failure) {
    LOG(FATAL) << fatal_text;
  }
  LOG(WARNING) << warning_text;
  // A null pointer means failure, in contrast to the empty buffer returned for empty input.
  return nullptr;
}

// The fatal text is the bare detail; the warning adds the number of the compression type.
ZeroCopyBuffer::Ptr FailTyped(bool fatal_on_failure, int type,
                              const std::string& detail) {
  return Fail(fatal_on_failure, detail,
              StringPrintf("Uncompress failed (compression type: %d): %s", type,
                           detail.c_str()));
}

std::string LengthLimitText(int64_t length) {
  return StringPrintf("uncompressed_size: %ld exceeds the limit of %ld",
                      length, FLAGS_zero_copy_buffer_max_uncompressed_size);
}

}  // namespace

// Reverses Compress. On bad input it either ends the process or logs a warning and returns null,
// as fatal_on_failure says; output decoded so far is then dropped with `result`.
ZeroCopyBuffer::Ptr ZeroCopyBuffer::UnCompress(CompressionProto_Type type,
                                               bool fatal_on_failure) const {
  auto result = std::make_shared<ZeroCopyBuffer>();
  if (size_ == 0) return result;
  switch (type) {
    case CompressionProto::kSnappy: {
      uint32_t announced = 0;
      {
        // Reading the length uses up part of this source, so the decoding below starts over with a
        // fresh one.
        ZeroCopyBufferSnappySource probe(GetIOVecArray(0, -1), size_);
        if (!snappy::GetUncompressedLength(&probe, &announced)) {
          return Fail(fatal_on_failure, "Snappy::Uncompress failure.",
                      "Snappy::Uncompress failure.");
        }
      }
      // Has to run before the decoder, which asks the sink for space according to this length.
      if (announced > FLAGS_zero_copy_buffer_max_uncompressed_size) {
        return FailTyped(fatal_on_failure, 0, LengthLimitText(announced));
      }
      ZeroCopyBufferSnappySink sink(result.get());
      ZeroCopyBufferSnappySource source(GetIOVecArray(0, -1), size_);
      if (!snappy::Uncompress(&source, &sink)) {
        return Fail(fatal_on_failure, "Snappy::Uncompress failure.",
                    "Snappy::Uncompress failure.");
      }
      sink.Finish();
      return result;
    }
    case CompressionProto::kGZip: {
      z_stream stream;
      memset(&stream, 0, sizeof(stream));
      CHECK_EQ(inflateInit(&stream), Z_OK);
      const int64_t block_size = std::clamp<int64_t>(size_ / 5, 3, 1048576);
      auto block = ContiguousBuffer::Create(block_size);
      stream.next_out = reinterpret_cast<Bytef*>(block->data());
      stream.avail_out = block_size;
      // Builds the message from the stream first and then releases zlib's state.
      auto inflate_failure = [&](const char* what, int code) {
        const std::string text =
            StringPrintf("zlib::%s failure. err: %d, stream.msg: %s", what,
                         code, stream.msg ? stream.msg : "");
        inflateEnd(&stream);
        return Fail(fatal_on_failure, text, text);
      };
      // Declared outside the loops because the value of the very last inflate call decides below
      // whether the stream was complete.
      int err = Z_OK;
      for (const Bucket& b : bucket_list_) {
        const std::pair<char*, int64_t>& region = b.cbuf_region;
        CHECK_GT(region.second, 0L);
        stream.next_in = reinterpret_cast<Bytef*>(region.first);
        stream.avail_in = region.second;
        while (true) {
          err = inflate(&stream, Z_NO_FLUSH);
          // Z_BUF_ERROR is not in the list: after an exactly filled block, the next call may find
          // no input left and make no progress, which is normal.
          if (err == Z_STREAM_ERROR || err == Z_NEED_DICT ||
              err == Z_DATA_ERROR || err == Z_MEM_ERROR) {
            return inflate_failure("inflate", err);
          }
          // Counts finished blocks plus the filled part of the current one: 300 bytes in the
          // result and 60 of a 100-byte block give 360. Checking after each call keeps any excess
          // within one block.
          const int64_t produced = result->size() + block_size - stream.avail_out;
          if (produced > FLAGS_zero_copy_buffer_max_uncompressed_size) {
            inflateEnd(&stream);
            return FailTyped(fatal_on_failure, 1, LengthLimitText(produced));
          }
          if (stream.avail_out > 0) break;
          result->Append(std::move(block));
          block = ContiguousBuffer::Create(block_size);
          stream.next_out = reinterpret_cast<Bytef*>(block->data());
          stream.avail_out = block_size;
        }
        // inflate stopped with output room and input left, so the stream ended early. Extra bytes
        // after it are refused, in this bucket or in a later one.
        if (stream.avail_in > 0) {
          const uInt left = stream.avail_in;
          inflateEnd(&stream);
          return FailTyped(fatal_on_failure, 1,
                           StringPrintf("stream.avail_in: %u", left));
        }
      }
      // The input ran out before the end of the stream.
      if (err != Z_STREAM_END) {
        inflateEnd(&stream);
        return FailTyped(fatal_on_failure, 1, StringPrintf("err: %d", err));
      }
      const int64_t used = block_size - stream.avail_out;
      if (used > 0) result->Insert(result->size(), std::move(block), 0, used);
      const int end_err = inflateEnd(&stream);
      if (end_err != Z_OK) {
        const std::string text =
            StringPrintf("zlib::inflateEnd failure. err: %d, stream.msg: %s",
                         end_err, stream.msg ? stream.msg : "");
        return Fail(fatal_on_failure, text, text);
      }
      return result;
    }
    case CompressionProto::kLZ4: {
      Accessor ac(this);
      // Describes the region at the cursor at the time of the call, for input too short to hold
      // what comes next.
      auto input_failure = [&]() {
        const auto& view = ac.Peek();
        std::ostringstream addr;
        addr << static_cast<const void*>(view.first);
        return Fail(fatal_on_failure,
                    StringPrintf("input_buffer: %s, buffer_size: %ld",
                                 addr.str().c_str(), view.second),
                    StringPrintf("Uncompress failed (compression type: 2): "
                                 "input_buffer : %s, buffer_size: %ld",
                                 addr.str().c_str(), view.second));
      };
      if (size_ < 4) return input_failure();
      std::string scratch_word;
      // FetchData does not move the cursor, so a Seek follows. scratch_word is filled only when
      // the 4 bytes span buckets.
      const uint32_t total = GetLE32(ac.FetchData(4, &scratch_word));
      ac.Seek(4);
      if (total > FLAGS_zero_copy_buffer_max_uncompressed_size) {
        return FailTyped(fatal_on_failure, 2, LengthLimitText(total));
      }
      // LZ4 expands at most about 255 times: an announcement beyond what the
      // input can hold allocates nothing.
      if (total > (size_ - 4) * 255 + kLZ4ChunkSize) {
        // For a 100-byte input the bound is 96 * 255 + 65,536 = 90,016 bytes.
        return FailTyped(fatal_on_failure, 2,
                         StringPrintf("uncompressed_size: %u exceeds what %ld bytes can hold",
                                      total, static_cast<long>(size_)));
      }
      // Holds one compressed chunk whose bytes span buckets. A chunk cannot be longer than the
      // input, so a small input needs less.
      const int64_t scratch_size = std::min(size_, kLZ4MaxBlockBound);
      std::string scratch(scratch_size, '\0');
      // The whole output is one block, so chunks are decoded in place, one behind the other.
      // out_data stays usable after the move because the result then owns the block.
      auto out = ContiguousBuffer::Create(total);
      char* const out_data = out->data();
      result->Append(std::move(out));
      // Output bytes still missing; the next chunk goes to total - room.
      int64_t room = total;
      while (true) {
        const int64_t left = size_ - ac.Tell();
        if (left == 0) {
          // Input may end only between chunks, and then the announced length must have been
          // reached exactly.
          if (room != 0) {
            return FailTyped(fatal_on_failure, 2,
                             StringPrintf("output_size: %ld", room));
          }
          return result;
        }
        if (left < 4) return input_failure();
        const int32_t compressed_size =
            static_cast<int32_t>(GetLE32(ac.FetchData(4, &scratch_word)));
        ac.Seek(ac.Tell() + 4);
        // Lengths of 2^31 and more turn negative in the cast and are refused here. The upper bound
        // keeps the copy below within scratch.
        if (compressed_size > scratch_size || compressed_size <= 0) {
          return FailTyped(fatal_on_failure, 2,
                           StringPrintf("compressed_size: %d", compressed_size));
        }
        const auto& view = ac.Peek();
        if (view.second == 0) return input_failure();
        const char* src;
        // The chunk continues in the next bucket or is cut off; the check below tells the two
        // apart before anything is copied.
        if (view.second < compressed_size) {
          if (size_ - ac.Tell() < compressed_size) {
            std::ostringstream addr;
            addr << static_cast<const void*>(scratch.data());
            return FailTyped(fatal_on_failure, 2,
                             StringPrintf("scratch_input: %s, compressed_size: %d",
                                          addr.str().c_str(), compressed_size));
          }
          // Moves the cursor past the chunk itself, whereas the direct path has to Seek.
          ac.CopyToBuffer(scratch.data(), compressed_size);
          src = scratch.data();
        } else {
          src = view.first;
          ac.Seek(ac.Tell() + compressed_size);
        }
        // The remaining room bounds the write, so a chunk that decodes to more than was announced
        // fails. The value is capped because LZ4 takes an int.
        const int decoded =
            LZ4_decompress_safe(src, out_data + (total - room), compressed_size,
                                static_cast<int>(std::min<int64_t>(room, INT_MAX)));
        if (decoded < 0) {
          return Fail(fatal_on_failure, "LZ4_decompress_safe failure.",
                      "LZ4_decompress_safe failure.");
        }
        room -= decoded;
      }
    }
    case CompressionProto::kZSTD: {
      ZSTD_DStream* dstream = ThreadZstdDecompressor();
      CHECK(dstream) << "ZSTD_createDStream() error.";
      // Drops a frame that an earlier failed call on this thread may have left half read.
      CHECK(!ZSTD_isError(ZSTD_DCtx_reset(dstream, ZSTD_reset_session_only)))
          << "ZSTD_initDStream() error.";
      const int64_t block_size =
          FLAGS_zero_copy_buffer_use_zstd_recommeneded_buffer_size
              ? ZSTD_DStreamOutSize()
              : 4096;
      // The first block holds the whole output when the frame says how
      // large that is; zstd then decodes a frame whose input lies in one
      // region in a single pass.
      const int64_t first_size = ZstdFirstBlockSize(bucket_list_.front().cbuf_region, size_);
      // Never smaller than the normal block, also when no usable size was declared and first_size
      // is 0.
      ContiguousBuffer::Ptr block = ContiguousBuffer::Create(std::max(first_size, block_size));
      ZSTD_outBuffer output = {block->data(), static_cast<size_t>(block->size()), 0};
      bool frame_complete = false;
      // Moves just the filled bytes into the result. Afterwards `output` still refers to the old
      // block, so a new one must be set up before decoding goes on.
      auto flush_block = [&]() {
        if (output.pos > 0) {
          result->Insert(result->size(), std::move(block), 0, output.pos);
        }
        block.reset();
      };
      for (const Bucket& b : bucket_list_) {
        const std::pair<char*, int64_t>& region = b.cbuf_region;
        CHECK_GT(region.second, 0);
        ZSTD_inBuffer input = {region.first, static_cast<size_t>(region.second), 0};
        // Another bucket after the end of the frame is refused; a single frame is accepted.
        if (frame_complete) {
          return FailTyped(fatal_on_failure, 3,
                           StringPrintf("input.pos: %zuinput.size: %zu",
                                        input.pos, input.size));
        }
        while (true) {
          const size_t ret = ZSTD_decompressStream(dstream, &output, &input);
          if (ZSTD_isError(ret)) {
            return Fail(fatal_on_failure,
                        std::string("ZSTD_decompressStream() error: ") +
                            ZSTD_getErrorName(ret),
                        std::string("Uncompress failed (compression type: 3): "
                                    "ZSTD_decompressStream() error : ") +
                            ZSTD_getErrorName(ret));
          }
          const int64_t produced = result->size() + static_cast<int64_t>(output.pos);
          if (produced > FLAGS_zero_copy_buffer_max_uncompressed_size) {
            return FailTyped(fatal_on_failure, 3, LengthLimitText(produced));
          }
          // Zero means that the frame is decoded and fully written out. Tested before the
          // full-block case, so a frame that ends exactly at the block's end allocates no further
          // block.
          if (ret == 0) {
            flush_block();
            frame_complete = true;
            break;
          }
          if (output.pos == output.size) {
            // Full: the decoder may hold more even when the input is used up.
            flush_block();
            block = ContiguousBuffer::Create(block_size);
            output = {block->data(), static_cast<size_t>(block_size), 0};
            continue;
          }
          // There is output room but no input left, so decoding continues with the next bucket.
          if (input.pos == input.size) break;
        }
        // Bytes behind the frame in the same bucket are refused just like further buckets.
        if (frame_complete && input.pos < input.size) {
          return FailTyped(fatal_on_failure, 3,
                           StringPrintf("input.pos: %zuinput.size: %zu",
                                        input.pos, input.size));
        }
      }
      if (!frame_complete) {
        // The input ended inside the frame.
        return FailTyped(fatal_on_failure, 3, "incomplete zstd frame");
      }
      return result;
    }
    default:
      // An unknown type counts as a failed input here, so the caller can choose a null result.
      return Fail(fatal_on_failure,
                  StringPrintf("Unknown compression type: %d",
                               static_cast<int>(type)),
                  StringPrintf("Uncompress failed: Unknown compression type: %d",
                               static_cast<int>(type)));
  }
}

}  // namespace tarvex
