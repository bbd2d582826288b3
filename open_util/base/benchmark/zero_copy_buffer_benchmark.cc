// ZeroCopyBuffer against its peers measured in the same run: appends against
// std::string, compression against the codec's one-shot call on contiguous
// memory, descriptor I/O against plain read/write of one contiguous block.
// Each peer pair shares a name; the peer carries the suffix "_Peer".

#include <fcntl.h>
#include <lz4.h>
#include <snappy.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "open_util/base/compression_types.pb.h"
#include "open_util/base/random.h"
#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {
namespace {

constexpr int64_t kTotal = 1 << 20;

std::string Data(int64_t len) {
  ACMRandom rnd(1);
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ",
                                       "epsilon ", "zeta ", "eta ", "theta "};
  std::string s;
  while (static_cast<int64_t>(s.size()) < len) {
    if (rnd.OneIn(5)) {
      s.push_back(static_cast<char>(rnd.Uniform(255)));
    } else {
      s += kWords[rnd.Uniform(7)];
    }
  }
  s.resize(len);
  return s;
}

const std::string& Input() {
  static const std::string* data = new std::string(Data(kTotal));
  return *data;
}

// The input as a buffer of 4 KiB pages, as reads and appends build it.
ZeroCopyBuffer::Ptr PagedInput() {
  auto z = std::make_shared<ZeroCopyBuffer>();
  z->Insert(0, Input().data(), Input().size());
  return z;
}

// ---------------------------------------------------------------- append

// The appended piece, placed at the same offset within a cache line as the
// side's destination: for large copies glibc's memcpy uses rep movsb, which
// on this machine runs about 15 times slower when the destination lies 8 to
// 16 bytes past the source within a page (measured 365-565 us per MiB
// against 27-40 us at other offsets). Where two heap blocks fall is chance,
// so neither side is left to meet it: the buffer's page bytes start on a
// line, the string's wherever malloc put them.
class Piece {
 public:
  explicit Piece(int64_t len) : storage_(len + kLine, 'x'), len_(len) {}
  const char* For(const void* dst) const {
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    const uintptr_t want = reinterpret_cast<uintptr_t>(dst) % kLine;
    return storage_.data() + (want - base % kLine + kLine) % kLine;
  }
  int64_t size() const { return len_; }

 private:
  static constexpr uintptr_t kLine = 64;
  std::string storage_;
  int64_t len_;
};

void BM_Append(benchmark::State& state) {
  const int64_t chunk = state.range(0);
  const Piece piece(chunk);
  const char* const data = piece.For(nullptr);  // page bytes start on a line
  for (auto _ : state) {
    ZeroCopyBuffer z;
    for (int64_t done = 0; done < kTotal; done += chunk) {
      z.Insert(z.size(), data, chunk);
    }
    benchmark::DoNotOptimize(z.size());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Append_Peer(benchmark::State& state) {
  const int64_t chunk = state.range(0);
  const Piece piece(chunk);
  for (auto _ : state) {
    // A careful user who knows the final size reserves it.
    std::string s;
    s.reserve(kTotal);
    const char* const data = piece.For(s.data());
    for (int64_t done = 0; done < kTotal; done += chunk) {
      s.append(data, chunk);
    }
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

BENCHMARK(BM_Append)->Arg(16)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Append_Peer)->Arg(16)->Arg(64)->Arg(1024)->Arg(65536);

// ----------------------------------------------------------- compression

// One-shot library calls on contiguous memory. Like the buffer, each call
// gets a freshly allocated output (not zero-filled).
size_t OneShotCompress(int type, const std::string& in,
                       std::unique_ptr<char[]>* out) {
  switch (type) {
    case CompressionProto::kSnappy: {
      out->reset(new char[snappy::MaxCompressedLength(in.size())]);
      size_t len = 0;
      snappy::RawCompress(in.data(), in.size(), out->get(), &len);
      return len;
    }
    case CompressionProto::kGZip: {
      uLongf len = compressBound(in.size());
      out->reset(new char[len]);
      compress2(reinterpret_cast<Bytef*>(out->get()), &len,
                reinterpret_cast<const Bytef*>(in.data()), in.size(),
                Z_DEFAULT_COMPRESSION);
      return len;
    }
    case CompressionProto::kLZ4: {
      // The same 64 KiB blocks as the buffer's framing.
      out->reset(new char[4 + (in.size() / 65536 + 1) * (LZ4_compressBound(65536) + 4)]);
      char* o = out->get();
      const uint32_t total = in.size();
      memcpy(o, &total, 4);
      size_t at = 4;
      for (size_t i = 0; i < in.size(); i += 65536) {
        const int n = std::min<size_t>(65536, in.size() - i);
        const int c = LZ4_compress_default(in.data() + i, o + at + 4, n,
                                           LZ4_compressBound(n));
        memcpy(o + at, &c, 4);
        at += 4 + c;
      }
      return at;
    }
    case CompressionProto::kZSTD: {
      const size_t bound = ZSTD_compressBound(in.size());
      out->reset(new char[bound]);
      return ZSTD_compress(out->get(), bound, in.data(), in.size(), 1);
    }
  }
  return 0;
}

size_t OneShotUncompress(int type, const std::string& in,
                         std::unique_ptr<char[]>* out) {
  out->reset(new char[kTotal]);
  char* o = out->get();
  switch (type) {
    case CompressionProto::kSnappy:
      snappy::RawUncompress(in.data(), in.size(), o);
      return kTotal;
    case CompressionProto::kGZip: {
      uLongf len = kTotal;
      uncompress(reinterpret_cast<Bytef*>(o), &len,
                 reinterpret_cast<const Bytef*>(in.data()), in.size());
      return len;
    }
    case CompressionProto::kLZ4: {
      size_t at = 4, produced = 0;
      while (at < in.size()) {
        int c;
        memcpy(&c, in.data() + at, 4);
        produced += LZ4_decompress_safe(in.data() + at + 4, o + produced, c,
                                        kTotal - produced);
        at += 4 + c;
      }
      return produced;
    }
    case CompressionProto::kZSTD:
      return ZSTD_decompress(o, kTotal, in.data(), in.size());
  }
  return 0;
}

std::string OneShotCompressed(int type) {
  std::unique_ptr<char[]> out;
  const size_t n = OneShotCompress(type, Input(), &out);
  return std::string(out.get(), n);
}

int ZstdLevel(int type) { return type == CompressionProto::kZSTD ? 1 : -1; }

// Input in 4 KiB pages (arg 1 = 0) or as one block (arg 1 = 1).
ZeroCopyBuffer::Ptr BenchInput(int64_t flat) {
  return flat ? ZeroCopyBuffer::FromString(Input()) : PagedInput();
}

void BM_Compress(benchmark::State& state) {
  const auto type = static_cast<CompressionProto_Type>(state.range(0));
  auto input = BenchInput(state.range(1));
  for (auto _ : state) {
    auto out = input->Compress(type, ZstdLevel(type));
    benchmark::DoNotOptimize(out->size());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_Compress_Peer(benchmark::State& state) {
  const int type = state.range(0);
  for (auto _ : state) {
    std::unique_ptr<char[]> out;
    benchmark::DoNotOptimize(OneShotCompress(type, Input(), &out));
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_UnCompress(benchmark::State& state) {
  const auto type = static_cast<CompressionProto_Type>(state.range(0));
  auto compressed = BenchInput(state.range(1))->Compress(type, ZstdLevel(type));
  if (state.range(1)) compressed = ZeroCopyBuffer::FromString(compressed->ToString());
  for (auto _ : state) {
    auto out = compressed->UnCompress(type);
    benchmark::DoNotOptimize(out->size());
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_UnCompress_Peer(benchmark::State& state) {
  const int type = state.range(0);
  const std::string compressed = OneShotCompressed(type);
  for (auto _ : state) {
    std::unique_ptr<char[]> out;
    benchmark::DoNotOptimize(OneShotUncompress(type, compressed, &out));
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

#define CODECS ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
BENCHMARK(BM_Compress) CODECS;
BENCHMARK(BM_Compress_Peer) CODECS;
BENCHMARK(BM_UnCompress) CODECS;
BENCHMARK(BM_UnCompress_Peer) CODECS;

// --------------------------------------------------------- descriptor I/O

int TempFile() {
  char path[] = "/dev/shm/zcbuf_bench.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    char fallback[] = "/tmp/zcbuf_bench.XXXXXX";
    fd = mkstemp(fallback);
    unlink(fallback);
  } else {
    unlink(path);
  }
  return fd;
}

void BM_WriteToDescriptor(benchmark::State& state) {
  const int fd = TempFile();
  auto input = PagedInput();
  for (auto _ : state) {
    benchmark::DoNotOptimize(input->WriteToDescriptor(fd, 0));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_WriteToDescriptor_Peer(benchmark::State& state) {
  const int fd = TempFile();
  const std::string& data = Input();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pwrite(fd, data.data(), data.size(), 0));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_ReadFromDescriptor(benchmark::State& state) {
  const int fd = TempFile();
  pwrite(fd, Input().data(), kTotal, 0);
  for (auto _ : state) {
    ZeroCopyBuffer z;
    z.ReadFromDescriptor(fd, kTotal, 0);
    benchmark::DoNotOptimize(z.size());
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_ReadFromDescriptor_Peer(benchmark::State& state) {
  const int fd = TempFile();
  pwrite(fd, Input().data(), kTotal, 0);
  for (auto _ : state) {
    // Like the buffer, a fresh destination each time.
    std::unique_ptr<char[]> buf(new char[kTotal]);
    benchmark::DoNotOptimize(pread(fd, buf.get(), kTotal, 0));
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kTotal);
}

BENCHMARK(BM_WriteToDescriptor);
BENCHMARK(BM_WriteToDescriptor_Peer);
BENCHMARK(BM_ReadFromDescriptor);
BENCHMARK(BM_ReadFromDescriptor_Peer);

}  // namespace
}  // namespace tarvex

BENCHMARK_MAIN();
