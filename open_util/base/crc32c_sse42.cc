/*
 * Computes CRC-32C in three interchangeable ways: by lookup tables, by the SSE4.2 crc32
 * instruction, and by three interleaved instruction streams merged with carry-less multiplication.
 * Extend calls through the pointer ChosenExtend, which Choose sets from the processor's features
 * during static initialisation or on an earlier first call. Each form complements the CRC on entry
 * and again on exit, so a result from one can be continued by another. The tables and folding
 * constants are computed at compile time.
 */
#include "open_util/base/crc32c_sse42.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstring>

namespace tarvex {
namespace crc32c {
namespace {

using ExtendFn = uint32_t (*)(uint32_t, const char*, uint64_t);

constexpr uint32_t kPoly = 0x82F63B78;  // reflected Castagnoli polynomial

using Table = std::array<uint32_t, 256>;

// Entry i is the register left after byte i is shifted out bit by bit. For i = 128, seven plain
// shifts give 1 and the eighth gives kPoly itself.
constexpr Table MakeTable0() {
  Table t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[i] = c;
  }
  return t;
}

// Entry i of the next table: the byte i followed by one more zero byte.
constexpr Table MakeNextTable(const Table& prev, const Table& t0) {
  Table t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = (prev[i] >> 8) ^ t0[prev[i] & 0xff];
  return t;
}

// Table k takes a byte past k further bytes, so four tables together can consume a 4-byte word in
// one step.
constexpr Table table0_ = MakeTable0();
constexpr Table table1_ = MakeNextTable(table0_, table0_);
constexpr Table table2_ = MakeNextTable(table1_, table0_);
constexpr Table table3_ = MakeNextTable(table2_, table0_);
static_assert(table0_[1] == 0xF26B8303);

// Pair b (index b - 1) serves blocks of b words per stream: the low member
// moves stream 0's CRC past 2b words, the high member stream 1's past b words.
// Each is x^e mod P (P = 0x11EDC6F41), bit-reversed over 33 bits.
struct ClmulPair {
  uint64_t low;
  uint64_t high;
};
constexpr int kMaxBlockWords = 128;

// Bit i moves to bit 32 - i, so 1 becomes 1 << 32 and bit 0 of the result stays clear.
constexpr uint64_t Reverse33(uint32_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 32; ++i) {
    if (v & (1u << i)) r |= uint64_t{1} << (32 - i);
  }
  return r;
}

// Walks v through the powers of x and stores it at the exponents needed: 64b - 32 for the high
// member and 128b - 32 for the low one. The missing 32 is supplied by the crc32 instruction that
// later absorbs the product. For b = 1, high is x^32 mod P, which is 0x1EDC6F41 before reversal.
constexpr std::array<ClmulPair, kMaxBlockWords> MakeClmulConstants() {
  std::array<ClmulPair, kMaxBlockWords> out{};
  uint64_t v = 1;  // x^e mod P, normal bit order
  for (int e = 0; e <= 128 * kMaxBlockWords - 32; ++e) {
    if (e >= 32 && (e + 32) % 64 == 0) {
      const int w = (e + 32) / 64;
      if (w <= kMaxBlockWords) out[w - 1].high = Reverse33(static_cast<uint32_t>(v));
      if (w % 2 == 0) out[w / 2 - 1].low = Reverse33(static_cast<uint32_t>(v));
    }
    v <<= 1;
    // Once bit 32 is set, subtracting P (an xor) brings v back under 32 bits.
    if (v & (uint64_t{1} << 32)) v ^= 0x11EDC6F41ULL;
  }
  return out;
}

constexpr std::array<ClmulPair, kMaxBlockWords> clmul_constants = MakeClmulConstants();
static_assert(clmul_constants[0].low == 0x14CD00BD6ULL);
static_assert(clmul_constants[0].high == 0x105EC76F0ULL);
static_assert(clmul_constants[1].low == 0xBA4FC28EULL);

// memcpy permits any alignment; the value comes out in the processor's little-endian order, which
// the CRC steps rely on.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}

inline void ByteStep(uint64_t* l, const uint8_t** p) {
  *l = table0_[(*l ^ **p) & 0xff] ^ (*l >> 8);
  ++*p;
}

// Takes 8 bytes as two 4-byte halves, so it can stand in for Fast_CRC32 as a Step. The first byte
// in memory has three bytes after it in its half and therefore uses table3_.
inline void Slow_CRC32(uint64_t* l, const uint8_t** p) {
  for (int half = 0; half < 2; ++half) {
    const uint32_t c = static_cast<uint32_t>(*l) ^ Load32(*p);
    *p += 4;
    *l = table3_[c & 0xff] ^ table2_[(c >> 8) & 0xff] ^ table1_[(c >> 16) & 0xff] ^
         table0_[c >> 24];
  }
}

__attribute__((target("sse4.2"))) inline void Fast_CRC32(uint64_t* l,
                                                                        const uint8_t** p) {
  *l = _mm_crc32_u64(*l, Load64(*p));
  *p += 8;
}

// Single-stream form: bytes up to a 16-byte boundary, then 8-byte steps.
template <void (*Step)(uint64_t*, const uint8_t**)>
__attribute__((always_inline)) inline uint32_t ExtendImpl(uint32_t crc, const char* buf,
                                                          uint64_t size) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buf);
  const uint8_t* e = p + size;
  uint64_t l = crc ^ 0xffffffffu;

  // For short input the boundary x can lie beyond e; the alignment loop is then skipped and the
  // loops below take all the bytes.
  const uint8_t* x = reinterpret_cast<const uint8_t*>(
      (reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
  if (x <= e) {
    while (p != x) ByteStep(&l, &p);
  }
  while (e - p >= 16) {
    Step(&l, &p);
    Step(&l, &p);
  }
  while (e - p >= 8) Step(&l, &p);
  while (p != e) ByteStep(&l, &p);
  return static_cast<uint32_t>(l) ^ 0xffffffffu;
}

// Consumes the low three bits of len as 4 + 2 + 1 bytes and ignores higher bits, so callers must
// have len below 8.
__attribute__((target("sse4.2"), always_inline)) inline uint64_t Tail(uint64_t c,
                                                                      const uint8_t* p,
                                                                      uint64_t len) {
  if (len & 4) {
    c = _mm_crc32_u32(static_cast<uint32_t>(c), Load32(p));
    p += 4;
  }
  if (len & 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    c = _mm_crc32_u16(static_cast<uint32_t>(c), v);
    p += 2;
  }
  if (len & 1) c = _mm_crc32_u8(static_cast<uint32_t>(c), *p);
  return c;
}

ExtendFn Choose();

uint32_t ExtendFirstUse(uint32_t crc, const char* data, uint64_t len);

// Constant-initialised, so a call from another unit's static initialiser
// still finds an implementation.
ExtendFn ChosenExtend = ExtendFirstUse;

// Replaces the pointer before forwarding, so later calls go straight to the chosen form.
uint32_t ExtendFirstUse(uint32_t crc, const char* data, uint64_t len) {
  ChosenExtend = Choose();
  return ChosenExtend(crc, data, len);
}

bool CpuidEcxBit(int bit) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx >> bit) & 1;
}

// PCLMULQDQ is asked about only after SSE4.2, because the three-stream form needs both.
ExtendFn Choose() {
  if (!HasSSE42()) return ExtendTable;
  if (HasPCLMULQDQ()) return ExtendSSE42Pclmul3Way;
  return ExtendSSE42;
}

const bool kChosenAtStart = [] {
  ChosenExtend = Choose();
  return true;
}();

}  // namespace

uint32_t ExtendTable(uint32_t crc, const char* data, uint64_t len) {
  return ExtendImpl<Slow_CRC32>(crc, data, len);
}

__attribute__((target("sse4.2"), flatten)) uint32_t ExtendSSE42(uint32_t crc, const char* data,
                                                                uint64_t len) {
  return ExtendImpl<Fast_CRC32>(crc, data, len);
}

__attribute__((target("sse4.2,pclmul"))) uint32_t ExtendSSE42Pclmul3Way(uint32_t crc,
                                                                        const char* data,
                                                                        uint64_t len) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  uint64_t c0 = crc ^ 0xffffffffu;

  // Up to 216 bytes (nine 24-byte triplets) a single stream is used, without alignment or merging.
  if (len >= 8 && len <= 216) {
    for (; len >= 8; len -= 8, p += 8) c0 = _mm_crc32_u64(c0, Load64(p));
  } else if (len > 216) {
    // The outer mask turns 8 into 0 for an aligned start; an address ending in 5 gives 3 bytes.
    const uint64_t align = (8 - (reinterpret_cast<uintptr_t>(p) & 7)) & 7;
    c0 = Tail(c0, p, align);
    p += align;
    len -= align;

    uint64_t triplets = len / 24;
    len %= 24;
    // The odd-sized block goes first so that all later ones are full. With 10000 aligned bytes
    // there are 416 triplets: one block of 32, then three of 128, and 16 bytes left over.
    uint64_t b = triplets % kMaxBlockWords;
    if (b == 0) b = kMaxBlockWords;
    while (triplets > 0) {
      const uint8_t* s0 = p;
      const uint8_t* s1 = p + 8 * b;
      const uint8_t* s2 = p + 16 * b;
      // CRCs combine linearly, so streams 1 and 2 can start from zero while stream 0 alone carries
      // the earlier state.
      uint64_t c1 = 0, c2 = 0;
      for (uint64_t i = 0; i + 1 < b; ++i) {
        c0 = _mm_crc32_u64(c0, Load64(s0 + 8 * i));
        c1 = _mm_crc32_u64(c1, Load64(s1 + 8 * i));
        c2 = _mm_crc32_u64(c2, Load64(s2 + 8 * i));
      }
      // Stream 2 stops one word short here; its last word is held back to absorb the two folded
      // CRCs.
      c0 = _mm_crc32_u64(c0, Load64(s0 + 8 * (b - 1)));
      c1 = _mm_crc32_u64(c1, Load64(s1 + 8 * (b - 1)));
      const ClmulPair& k = clmul_constants[b - 1];
      const __m128i m0 = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(c0)),
                                              _mm_cvtsi64_si128(static_cast<int64_t>(k.low)), 0);
      const __m128i m1 = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(c1)),
                                              _mm_cvtsi64_si128(static_cast<int64_t>(k.high)), 0);
      // A 32-bit CRC times a 33-bit constant fits in 64 bits, so the low half holds the whole
      // product. Xored into the held-back word, both products pass through one crc32 step, which
      // also completes their shift.
      uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(m0, m1)));
      v ^= Load64(s2 + 8 * (b - 1));
      c0 = _mm_crc32_u64(c2, v);
      p += 24 * b;
      triplets -= b;
      b = kMaxBlockWords;
    }
    for (; len >= 8; len -= 8, p += 8) c0 = _mm_crc32_u64(c0, Load64(p));
  }
  c0 = Tail(c0, p, len);
  return static_cast<uint32_t>(c0) ^ 0xffffffffu;
}

uint32_t Extend(uint32_t crc, const char* data, uint64_t len) {
  return ChosenExtend(crc, data, len);
}

bool HasSSE42() { return CpuidEcxBit(20); }

bool HasPCLMULQDQ() { return CpuidEcxBit(1); }

std::string IsFastCrc32Supported() {
  return HasSSE42() ? std::string("Supported on ") + "x86" : std::string("Not supported on ") + "x86";
}

}  // namespace crc32c
}  // namespace tarvex
