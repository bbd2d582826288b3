#include "open_util/base/adler32.h"

#include <glog/logging.h>
#include <immintrin.h>

#include <algorithm>

#include "open_util/base/machine_info.h"

namespace tarvex {
namespace {

constexpr uint32_t kBase = 65521;
// After this many blocks both halves are reduced; in between they stay below 2^32.
constexpr int64_t kBlocksPerReduction = 31;

}  // namespace

bool Adler32::UsesSSE() {
  return MachineInfo::HasCPUFlag(MachineInfo::kSSE2) &&
         MachineInfo::HasCPUFlag(MachineInfo::kSSSE3);
}

void Adler32::Accumulate(const struct iovec* iov, int64_t count) {
  for (int64_t i = 0; i < count; ++i) Accumulate(iov[i].iov_base, iov[i].iov_len);
}

void Adler32::Accumulate(const std::vector<struct iovec>& iovs) {
  Accumulate(iovs.data(), static_cast<int64_t>(iovs.size()));
}

__attribute__((target("sse2,ssse3"))) uint32_t Adler32::Adler32SSE(uint32_t adler,
                                                                  const void* data,
                                                                  int64_t len) {
  CHECK_EQ(0, len % kSSEBlockSize);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t a = adler & 0xffff;
  uint32_t b = adler >> 16;

  // Byte i of a 16-byte chunk weighs 16 - i within the chunk; each earlier
  // chunk of the run adds 16 per byte, carried by the prefix sums.
  const __m128i weights =
      _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();

  int64_t blocks = len / kSSEBlockSize;
  while (blocks > 0) {
    const int64_t run = blocks < kBlocksPerReduction ? blocks : kBlocksPerReduction;
    const int64_t run_bytes = run * kSSEBlockSize;
    __m128i v_sum = zero;       // sum of bytes, in two 64-bit lanes
    __m128i v_prefix = zero;    // sum over chunks of the bytes before them
    __m128i v_weighted = zero;  // in-chunk weighted sums, four 32-bit lanes
    for (int64_t k = 0; k < run_bytes; k += 16) {
      if ((k & (kSSEBlockSize - 1)) == 0) {
        _mm_prefetch(reinterpret_cast<const char*>(p + k + kSSEBlockSize), _MM_HINT_T0);
      }
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      v_prefix = _mm_add_epi32(v_prefix, v_sum);
      v_sum = _mm_add_epi32(v_sum, _mm_sad_epu8(bytes, zero));
      v_weighted = _mm_add_epi32(
          v_weighted, _mm_madd_epi16(_mm_maddubs_epi16(bytes, weights), ones));
    }
    alignas(16) uint32_t s[4], ps[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), v_sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(ps), v_prefix);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), v_weighted);
    const uint64_t sum = uint64_t{s[0]} + s[2];
    const uint64_t weighted =
        16 * (uint64_t{ps[0]} + ps[2]) + uint64_t{w[0]} + w[1] + w[2] + w[3];
    b = static_cast<uint32_t>((b + static_cast<uint64_t>(run_bytes) * a + weighted) % kBase);
    a = static_cast<uint32_t>((a + sum) % kBase);
    p += run_bytes;
    blocks -= run;
  }
  return (b << 16) | a;
}

}  // namespace tarvex
