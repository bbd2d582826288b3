// Multi-buffer SHA-1 over TARVEX_SHA1_LANES streams. Included once by each of
// the per-instruction-set sources, which define, before including it:
//   TARVEX_SHA1_NS      the namespace of this build
//   TARVEX_SHA1_LANES   4 or 8
//   TARVEX_SHA1_TARGET  the instruction set of the vector code ("ssse3", ...)
// Only the vector functions carry the target; everything else is plain code.

#include <glog/logging.h>
#include <immintrin.h>
#include <pthread.h>
#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "open_util/base/machine_info.h"
#include "open_util/base/openssl_api_wrapper.h"
#include "open_util/base/sha1.h"

namespace tarvex {
namespace TARVEX_SHA1_NS {

using uint32 = uint32_t;
using int64 = int64_t;

constexpr int kLanes = TARVEX_SHA1_LANES;
constexpr int kSizeOfSha1Block = Sha1::kSizeOfSha1Block;

// Inlining works only into functions that carry the same target, so the plain member functions of
// the class must not call these helpers directly.
#define TARVEX_VEC __attribute__((target(TARVEX_SHA1_TARGET), always_inline)) inline

#if TARVEX_SHA1_LANES == 8
typedef __m256i V;
// Faults unless p is 32-byte aligned. The constant tables and the rows of internal_hash_ are;
// caller data may not be and goes through VLoadU.
TARVEX_VEC V VLoad(const void* p) { return _mm256_load_si256(static_cast<const V*>(p)); }
TARVEX_VEC V VLoadU(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
TARVEX_VEC void VStore(void* p, V v) { _mm256_store_si256(static_cast<V*>(p), v); }
TARVEX_VEC V VAdd(V a, V b) { return _mm256_add_epi32(a, b); }
TARVEX_VEC V VXor(V a, V b) { return _mm256_xor_si256(a, b); }
TARVEX_VEC V VAnd(V a, V b) { return _mm256_and_si256(a, b); }
TARVEX_VEC V VOr(V a, V b) { return _mm256_or_si256(a, b); }
// Rotates each 32-bit lane left by n, which must be 1 to 31. The bits pushed out at the top return
// through the right shift: 0x80000001 rotated by 1 gives 0x00000003.
template <int n>
TARVEX_VEC V VRol(V a) {
  return _mm256_or_si256(_mm256_slli_epi32(a, n), _mm256_srli_epi32(a, 32 - n));
}
TARVEX_VEC V VShuffle(V a, V mask) { return _mm256_shuffle_epi8(a, mask); }
#else
// Four lanes fill 16 bytes, so consecutive rows of internal_hash_ are 16 bytes apart and each
// meets the alignment that VLoad and VStore need here.
typedef __m128i V;
TARVEX_VEC V VLoad(const void* p) { return _mm_load_si128(static_cast<const V*>(p)); }
TARVEX_VEC V VLoadU(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
TARVEX_VEC void VStore(void* p, V v) { _mm_store_si128(static_cast<V*>(p), v); }
TARVEX_VEC V VAdd(V a, V b) { return _mm_add_epi32(a, b); }
TARVEX_VEC V VXor(V a, V b) { return _mm_xor_si128(a, b); }
TARVEX_VEC V VAnd(V a, V b) { return _mm_and_si128(a, b); }
TARVEX_VEC V VOr(V a, V b) { return _mm_or_si128(a, b); }
template <int n>
TARVEX_VEC V VRol(V a) {
  return _mm_or_si128(_mm_slli_epi32(a, n), _mm_srli_epi32(a, 32 - n));
}
TARVEX_VEC V VShuffle(V a, V mask) { return _mm_shuffle_epi8(a, mask); }
#endif

// The SHA-1 constants and the byte-order mask, one value per lane, made once.
alignas(32) uint32 K1[kLanes];
alignas(32) uint32 K2[kLanes];
alignas(32) uint32 K3[kLanes];
alignas(32) uint32 K4[kLanes];
alignas(32) uint8_t kBigEndianShuffleMask[4 * kLanes];
pthread_once_t once_var = PTHREAD_ONCE_INIT;

// Runs once per build through pthread_once in Reset. The constructor calls Reset, so the tables
// are filled before any object compresses a block.
void InitSha1SSEConstants() {
  for (int i = 0; i < kLanes; ++i) {
    K1[i] = 0x5A827999;
    K2[i] = 0x6ED9EBA1;
    K3[i] = 0x8F1BBCDC;
    K4[i] = 0xCA62C1D6;
    // Reverses the bytes of each 32-bit word: lane 0 gets 3, 2, 1, 0 and lane 1 gets 7, 6, 5, 4.
    // The index uses i % 4 because the 256-bit shuffle picks bytes within each 128-bit half, so
    // lanes 4 to 7 repeat the pattern.
    for (int b = 0; b < 4; ++b) kBigEndianShuffleMask[4 * i + b] = static_cast<uint8_t>(4 * (i % 4) + 3 - b);
  }
}

// Sixteen message vectors of one block: lane i of W[t] holds word t of the
// block at src[i], as stored.
TARVEX_VEC void LoadMessage(const uint8_t* const* src, int64 offset, V* w) {
#if TARVEX_SHA1_LANES == 8
  // An 8 by 8 transpose for each 32-byte half of the block. r[i] starts as eight consecutive words
  // of lane i.
  for (int g = 0; g < 2; ++g) {
    V r[8];
    for (int i = 0; i < 8; ++i) r[i] = VLoadU(src[i] + offset + 32 * g);
    V t[8], u[8];
    for (int h = 0; h < 2; ++h) {
      // The unpacks work within 128-bit halves. For h = 0, u[0] ends up with word 0 of lanes 0 to
      // 3 in its low half and word 4 of the same lanes in its high half.
      t[4 * h + 0] = _mm256_unpacklo_epi32(r[4 * h + 0], r[4 * h + 1]);
      t[4 * h + 1] = _mm256_unpacklo_epi32(r[4 * h + 2], r[4 * h + 3]);
      t[4 * h + 2] = _mm256_unpackhi_epi32(r[4 * h + 0], r[4 * h + 1]);
      t[4 * h + 3] = _mm256_unpackhi_epi32(r[4 * h + 2], r[4 * h + 3]);
      u[4 * h + 0] = _mm256_unpacklo_epi64(t[4 * h + 0], t[4 * h + 1]);
      u[4 * h + 1] = _mm256_unpackhi_epi64(t[4 * h + 0], t[4 * h + 1]);
      u[4 * h + 2] = _mm256_unpacklo_epi64(t[4 * h + 2], t[4 * h + 3]);
      u[4 * h + 3] = _mm256_unpackhi_epi64(t[4 * h + 2], t[4 * h + 3]);
    }
    for (int j = 0; j < 4; ++j) {
      // Joins lanes 0 to 3 with lanes 4 to 7: 0x20 takes both low halves, giving word j, and 0x31
      // takes both high halves, giving word 4 + j.
      w[8 * g + j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x20);
      w[8 * g + 4 + j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x31);
    }
  }
#else
  // A 4 by 4 transpose for each 16 bytes of the block: with g = 1, the four loads hold words 4 to
  // 7 of each lane and the results go to w[4] to w[7].
  for (int g = 0; g < 4; ++g) {
    V r[4];
    for (int i = 0; i < 4; ++i) r[i] = VLoadU(src[i] + offset + 16 * g);
    const V t0 = _mm_unpacklo_epi32(r[0], r[1]);
    const V t1 = _mm_unpacklo_epi32(r[2], r[3]);
    const V t2 = _mm_unpackhi_epi32(r[0], r[1]);
    const V t3 = _mm_unpackhi_epi32(r[2], r[3]);
    w[4 * g + 0] = _mm_unpacklo_epi64(t0, t1);
    w[4 * g + 1] = _mm_unpackhi_epi64(t0, t1);
    w[4 * g + 2] = _mm_unpacklo_epi64(t2, t3);
    w[4 * g + 3] = _mm_unpackhi_epi64(t2, t3);
  }
#endif
}

// The SHA-1 compression function, lane by lane; lanes never mix.
__attribute__((target(TARVEX_SHA1_TARGET))) void sha1_80_rounds(uint32 (*hash)[kLanes], V* w) {
  const V mask = VLoad(kBigEndianShuffleMask);
#pragma GCC unroll 16
  // SHA-1 reads message words as big-endian, while the loads kept memory order. The swap is done
  // in place and the schedule later overwrites w, so w must be loaded afresh for every block.
  for (int t = 0; t < 16; ++t) w[t] = VShuffle(w[t], mask);
  V a = VLoad(hash[0]), b = VLoad(hash[1]), c = VLoad(hash[2]), d = VLoad(hash[3]),
    e = VLoad(hash[4]);
  // The chaining values from before the block are added to the result of the 80 rounds at the end,
  // as SHA-1 requires.
  const V a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;

// Sixteen vectors serve as a ring for the 80 schedule words. Before the write, w[t & 15] still
// holds word t - 16. At t = 16 the new w[0] is w[13] ^ w[8] ^ w[2] ^ w[0], rotated left by 1.
#define TARVEX_SHA1_SCHEDULE(t)                                                    \
  if ((t) >= 16) {                                                                 \
    w[(t)&15] = VRol<1>(VXor(VXor(w[((t)-3) & 15], w[((t)-8) & 15]),               \
                             VXor(w[((t)-14) & 15], w[(t)&15])));                  \
  }
// One round. tmp must be computed before the variables shift, because both f and the sum use the
// old a to e.
#define TARVEX_SHA1_STEP(t, f, k)                                                  \
  {                                                                                \
    TARVEX_SHA1_SCHEDULE(t)                                                        \
    const V tmp = VAdd(VAdd(VRol<5>(a), (f)), VAdd(e, VAdd((k), w[(t)&15])));     \
    e = d;                                                                         \
    d = c;                                                                         \
    c = VRol<30>(b);                                                               \
    b = a;                                                                         \
    a = tmp;                                                                       \
  }
  const V k1 = VLoad(K1), k2 = VLoad(K2), k3 = VLoad(K3), k4 = VLoad(K4);
#pragma GCC unroll 20
  // d ^ (b & (c ^ d)) takes the bits of c where b is 1 and of d where b is 0. Rounds 40 to 59 use
  // the majority of b, c and d, and the other two groups use their parity.
  for (int t = 0; t < 20; ++t) TARVEX_SHA1_STEP(t, VXor(d, VAnd(b, VXor(c, d))), k1)
#pragma GCC unroll 20
  for (int t = 20; t < 40; ++t) TARVEX_SHA1_STEP(t, VXor(VXor(b, c), d), k2)
#pragma GCC unroll 20
  for (int t = 40; t < 60; ++t) TARVEX_SHA1_STEP(t, VOr(VAnd(b, c), VAnd(d, VOr(b, c))), k3)
#pragma GCC unroll 20
  for (int t = 60; t < 80; ++t) TARVEX_SHA1_STEP(t, VXor(VXor(b, c), d), k4)
#undef TARVEX_SHA1_STEP
#undef TARVEX_SHA1_SCHEDULE

  VStore(hash[0], VAdd(a, a0));
  VStore(hash[1], VAdd(b, b0));
  VStore(hash[2], VAdd(c, c0));
  VStore(hash[3], VAdd(d, d0));
  VStore(hash[4], VAdd(e, e0));
}

// Every lane advances by the same number of blocks, so each src[i] must be readable for blocks *
// 64 bytes. With blocks at 0 the hash is left as it is.
__attribute__((target(TARVEX_SHA1_TARGET))) void CompressBlocks(uint32 (*hash)[kLanes],
                                                               const uint8_t* const* src,
                                                               int64 blocks) {
  V w[16];
  for (int64 k = 0; k < blocks; ++k) {
    LoadMessage(src, k * kSizeOfSha1Block, w);
    sha1_80_rounds(hash, w);
  }
}

#undef TARVEX_VEC

// Hashes kLanes streams in lock step where it can and hands uneven remainders to OpenSSL. The
// chaining values live either in internal_hash_ or in the h0 to h4 fields of sha_ctx_, as
// internal_hash_current_ tells. The bit counts, the buffered bytes and num are kept in sha_ctx_ on
// both paths. Between calls num may be 64, a full block waiting, which OpenSSL itself does not
// leave behind.
class Sha1MultiBufSSE : public Sha1 {
 public:
  explicit Sha1MultiBufSSE(uint32 num_streams)
      : openssl_wrapper_(OpenSSLApiWrapper::Singleton()) {
#if TARVEX_SHA1_LANES == 8
    CHECK_EQ(num_streams, static_cast<uint32>(8));
#else
    CHECK_EQ(num_streams, static_cast<uint32>(4));
#endif
    Reset();
  }

  void Accumulate(const std::vector<std::vector<struct iovec>>& input) override {
#if TARVEX_SHA1_LANES == 8
    CHECK_EQ(input.size(), static_cast<uint32>(8));
#else
    CHECK_EQ(input.size(), static_cast<uint32>(4));
#endif
    if (!HasVectorFlags()) {
      // Nothing is copied first. When no vector code has run since Reset, sha_ctx_ already holds
      // the right chaining values, and clearing the flag stops a later fetch from overwriting them
      // with internal_hash_.
      internal_hash_current_ = false;
      int64 iovec_idx[kLanes] = {};
      int64 iovec_offset[kLanes] = {};
      // With all indexes and offsets at zero, this feeds the whole input to the library.
      MaybeAccumulateIOVecsLinearly(input, iovec_idx, iovec_offset);
      return;
    }
    AccumulateIOVecs(input);
  }

  void Accumulate(const char* const* data, const int64_t* len) override {
    if (!HasVectorFlags()) {
      internal_hash_current_ = false;
      for (int ii = 0; ii < kLanes; ++ii) {
        CHECK(openssl_wrapper_->SHA1_Update(&(sha_ctx_[ii]), data[ii], len[ii]));
      }
      return;
    }
    AccumulateArrays(data, len);
  }

  // Sets both copies of the chaining values to the SHA-1 initial state. SHA1_Init also clears num
  // and the bit counts, which drops any buffered bytes.
  void Reset() override {
    pthread_once(&once_var, InitSha1SSEConstants);
    static const uint32 kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int j = 0; j < 5; ++j) {
      for (int ii = 0; ii < kLanes; ++ii) internal_hash_[j][ii] = kInit[j];
    }
    internal_hash_current_ = true;
    for (int ii = 0; ii < kLanes; ++ii) {
      CHECK(openssl_wrapper_->SHA1_Init(&(sha_ctx_[ii])));
    }
  }

  void FetchChecksum(void* ptr) override {
    // SHA1_Final reads h0 to h4 from the context, so they must be brought up to date first.
    if (internal_hash_current_) InternalHashToShaCtx();
    for (int ii = 0; ii < kLanes; ++ii) {
      // SHA1_Final writes its padding byte at data[num], so num must be below 64 when it is
      // called.
      if (sha_ctx_[ii].num == static_cast<unsigned>(kSizeOfSha1Block)) {
        // A full block waits in the buffer: hand it to the library.
        unsigned char block[kSizeOfSha1Block];
        memcpy(block, sha_ctx_[ii].data, kSizeOfSha1Block);
        // These 64 bytes were counted when they were buffered, and SHA1_Update counts them again.
        // Without the subtraction the length in the padding would be 512 bits too large.
        SubtractShaLength(kSizeOfSha1Block, ii);
        sha_ctx_[ii].num = 0;
        CHECK(openssl_wrapper_->SHA1_Update(
            &(sha_ctx_[ii]), block, kSizeOfSha1Block));
      }
      CHECK(openssl_wrapper_->SHA1_Final(
          static_cast<unsigned char *>(ptr) + (20 * ii), &(sha_ctx_[ii])));
    }
    Reset();
  }

  std::vector<std::string> FetchChecksum() override {
    std::string all(20 * kLanes, '\0');
    FetchChecksum(all.data());
    std::vector<std::string> out;
    out.reserve(kLanes);
    for (int ii = 0; ii < kLanes; ++ii) out.push_back(all.substr(20 * ii, 20));
    return out;
  }

  void Testing_PrintSHA1Hash(const uint32* words) const {
    for (int j = 0; j < 5; ++j) printf("%d:%X:", j, words[j]);
    printf("\n");
  }

  void Testing_PrintCTX(int lane, const char* prefix) const {
    const SHA_CTX& c = sha_ctx_[lane];
    // Nl is divided by 8 to show bytes, while Nh is printed as stored.
    printf("%ssha1_Nl (# shifted right 3) :%d, sha1_Nh (#bits) %d, sha1_num :%d, h0:%d, h1:%d, "
           "h2:%d, h3:%d, h4:%d\n",
           prefix, c.Nl / 8, c.Nh, c.num, c.h0, c.h1, c.h2, c.h3, c.h4);
  }

  void Testing_PrintBufferState(int lane, int64 idx, int64 offset) const {
    printf("Idx : %d, Idx into iovec : %d, Offset into iovec: %d", lane, static_cast<int>(idx),
           static_cast<int>(offset));
    Testing_PrintCTX(lane, ", ");
  }

 private:
  // One of the three flags is enough. The result decides on each Accumulate call between the
  // vector path and plain library calls.
  bool HasVectorFlags() const {
    if (MachineInfo::HasCPUFlag(MachineInfo::kSSSE3) || MachineInfo::HasCPUFlag(MachineInfo::kAVX) ||
        MachineInfo::HasCPUFlag(MachineInfo::kAVX2)) {
      return true;
    }
    LOG_EVERY_N(WARNING, 1000) << "SSE Flags not present.";
    return false;
  }

  uint8_t* Buffer(int ii) { return reinterpret_cast<uint8_t*>(sha_ctx_[ii].data); }

  // Lock-step passes while every lane has a segment, then the library for the rest.
  void AccumulateIOVecs(const std::vector<std::vector<struct iovec>>& input) {
    int64 iovec_idx[kLanes] = {};
    int64 iovec_offset[kLanes] = {};
    bool all_have_segments = true;
    // MinLengthToProcess indexes the current segment of every lane, so one lane without segments
    // sends the whole input to the linear path.
    for (int ii = 0; ii < kLanes; ++ii) {
      if (input[ii].empty()) all_have_segments = false;
    }
    while (all_have_segments) {
      const int64 m = MinLengthToProcess(input, iovec_idx, iovec_offset);
      int64 len[kLanes] = {};
      // When m is 0 some lane stands at an empty segment. All len stay 0, nothing is hashed, and
      // AdvanceIOVecOffsets steps past that segment, so the loop still moves on.
      if (m > 0) {
        const char* current_pos[kLanes];
        for (int ii = 0; ii < kLanes; ++ii) {
          const struct iovec& iov = input[ii][iovec_idx[ii]];
          current_pos[ii] = static_cast<const char*>(iov.iov_base) + iovec_offset[ii];
          const int64 left = static_cast<int64>(iov.iov_len) - iovec_offset[ii];
          // Lets a longer lane go past m to the next block end, counting its buffered bytes. With
          // m = 100 and num = 0 this gives 100 + 64 - 36 = 128; if m + num is already a multiple
          // of 64, it adds a whole block. The lane with the shortest segment is held to m by left.
          const int64 extended = m + kSizeOfSha1Block - ((m + sha_ctx_[ii].num) % kSizeOfSha1Block);
          len[ii] = left < extended ? left : extended;
        }
        AccumulateArrays(current_pos, len);
      }
      all_have_segments = AdvanceIOVecOffsets(input, len, iovec_idx, iovec_offset);
    }
    MaybeAccumulateIOVecsLinearly(input, iovec_idx, iovec_offset);
  }

  int64 MinLengthToProcess(const std::vector<std::vector<struct iovec>>& input,
                           const int64* iovec_idx, const int64* iovec_offset) const {
    int64 m = INT64_MAX;
    for (int ii = 0; ii < kLanes; ++ii) {
      const int64 left = static_cast<int64>(input[ii][iovec_idx[ii]].iov_len) - iovec_offset[ii];
      if (left < m) m = left;
    }
    return m;
  }

  // Moves each lane on by what it was given. An offset is reset when its segment ends, so it stays
  // below the length of a non-empty segment. Returns false once a lane has run out, after which
  // its index must not be used to read input.
  bool AdvanceIOVecOffsets(const std::vector<std::vector<struct iovec>>& input, const int64* len,
                           int64* iovec_idx, int64* iovec_offset) const {
    bool all_have_segments = true;
    for (int ii = 0; ii < kLanes; ++ii) {
      iovec_offset[ii] += len[ii];
      if (iovec_offset[ii] >= static_cast<int64>(input[ii][iovec_idx[ii]].iov_len)) {
        ++iovec_idx[ii];
        iovec_offset[ii] = 0;
      }
      if (iovec_idx[ii] >= static_cast<int64>(input[ii].size())) all_have_segments = false;
    }
    return all_have_segments;
  }

  void MaybeAccumulateIOVecsLinearly(const std::vector<std::vector<struct iovec>>& input,
                                     const int64* iovec_idx_in, const int64* iovec_offset_in) {
    // Looks for at least one unread byte before leaving the vector state, so that empty trailing
    // segments do not cost a copy of the hash to the contexts.
    bool any_left = false;
    for (int ii = 0; ii < kLanes && !any_left; ++ii) {
      for (size_t s = iovec_idx_in[ii]; s < input[ii].size(); ++s) {
        // The starting offset applies only to the first segment; later ones are read from their
        // beginning.
        const int64 from = s == static_cast<size_t>(iovec_idx_in[ii]) ? iovec_offset_in[ii] : 0;
        if (static_cast<int64>(input[ii][s].iov_len) > from) {
          any_left = true;
          break;
        }
      }
    }
    if (!any_left) return;
    if (internal_hash_current_) InternalHashToShaCtx();
    for (int ii = 0; ii < kLanes; ++ii) {
      int64 iovec_idx = iovec_idx_in[ii];
      if (iovec_idx >= static_cast<int64>(input[ii].size())) continue;
      const int64 iovec_offset = iovec_offset_in[ii];
      CHECK(openssl_wrapper_->SHA1_Update(
          &(sha_ctx_[ii]), reinterpret_cast<const char*>(input[ii][iovec_idx].iov_base) + iovec_offset, input[ii][iovec_idx].iov_len - iovec_offset));
      for (++iovec_idx; iovec_idx < static_cast<int64>(input[ii].size()); ++iovec_idx) {
        CHECK(openssl_wrapper_->SHA1_Update(
            &(sha_ctx_[ii]), reinterpret_cast<const char*>(input[ii][iovec_idx].iov_base), input[ii][iovec_idx].iov_len));
      }
    }
  }

  // One contiguous piece per lane.
  void AccumulateArrays(const char* const* data, const int64* len) {
    // Three steps in fixed order: fill the buffered blocks, compress the whole blocks that all
    // lanes have, then store or pass on the rest. For empty buffers and lengths of 200 in every
    // lane, common is 192 and 8 bytes per lane are buffered.
    int64 consumed[kLanes] = {};
    CombinePrevAccumulate(data, len, consumed);
    const char* current_pos[kLanes];
    int64 left_over_len[kLanes];
    const int64 common = AccumulateArraysHelper(data, len, consumed, current_pos, left_over_len);
    if (common > 0) {
      SSEAccumulateShaBlocks(common, true, current_pos);
    }
    MaybeAccumulateArraysLinearly(common, current_pos, left_over_len);
  }

  // Tops up buffered partial blocks; compresses them when all lanes are full.
  void CombinePrevAccumulate(const char* const* data, const int64* len, int64* consumed) {
    bool any_buffered = false;
    for (int ii = 0; ii < kLanes; ++ii) {
      if (sha_ctx_[ii].num != 0) any_buffered = true;
    }
    // With every buffer empty, the data can be compressed straight from the caller's memory
    // without copying.
    if (!any_buffered) return;
    bool all_full = true;
    for (int ii = 0; ii < kLanes; ++ii) {
      // Room is 0 for a lane whose full block is already waiting; it takes nothing and keeps its
      // input for later steps.
      const int64 room = kSizeOfSha1Block - static_cast<int64>(sha_ctx_[ii].num);
      const int64 n = room < len[ii] ? room : len[ii];
      if (n > 0) {
        memcpy(Buffer(ii) + sha_ctx_[ii].num, data[ii], n);
        sha_ctx_[ii].num += static_cast<unsigned>(n);
        // Buffered bytes are counted here, which is why compressing the buffers below passes false
        // for update_length.
        AddShaLength(n, ii);
        consumed[ii] = n;
      }
      if (sha_ctx_[ii].num != static_cast<unsigned>(kSizeOfSha1Block)) all_full = false;
    }
    // If some lane is not full, it has used up its input. Its whole-block count in
    // AccumulateArraysHelper is then 0, so no later blocks can overtake the waiting ones in the
    // other lanes.
    if (all_full) {
      const char* buffers[kLanes];
      for (int ii = 0; ii < kLanes; ++ii) buffers[ii] = reinterpret_cast<const char*>(Buffer(ii));
      SSEAccumulateShaBlocks(kSizeOfSha1Block, false, buffers);
    }
  }

  // Returns the byte count of the whole blocks that every lane still has. Lanes with 130, 64 and
  // 300 bytes left have 2, 1 and 4 blocks; the smallest count, 1, gives 64.
  int64 AccumulateArraysHelper(const char* const* data, const int64* len, const int64* consumed,
                               const char** current_pos, int64* left_over_len) const {
    int64 min_blocks = INT64_MAX;
    for (int ii = 0; ii < kLanes; ++ii) {
      current_pos[ii] = data[ii] + consumed[ii];
      left_over_len[ii] = len[ii] - consumed[ii];
      const int64 blocks = left_over_len[ii] / kSizeOfSha1Block;
      if (blocks < min_blocks) min_blocks = blocks;
    }
    return min_blocks * kSizeOfSha1Block;
  }

  void MaybeAccumulateArraysLinearly(int64 common, const char** current_pos,
                                     int64* left_over_len) {
    bool to_library[kLanes];
    bool any_to_library = false;
    for (int ii = 0; ii < kLanes; ++ii) {
      left_over_len[ii] -= common;
      current_pos[ii] += common;
      to_library[ii] = OverflowProcessingHelper(left_over_len[ii], current_pos[ii], ii);
      any_to_library |= to_library[ii];
    }
    if (!any_to_library) return;
    // Must precede the library calls, since SHA1_Update continues from h0 to h4. It copies all
    // lanes, as the flag covers the whole object and not single lanes.
    if (internal_hash_current_) InternalHashToShaCtx();
    for (int ii = 0; ii < kLanes; ++ii) {
      if (!to_library[ii]) continue;
      CHECK(openssl_wrapper_->SHA1_Update(
          &(sha_ctx_[ii]), current_pos[ii], left_over_len[ii]));
    }
  }

  // Buffers a short leftover of lane `ii`; true when the lane needs the library.
  bool OverflowProcessingHelper(int64 len, const char* src, int ii) {
    if (len <= 0) return false;
    // More than 64 bytes do not fit the buffer, and a waiting block must be hashed before newer
    // data. Exactly 64 bytes are kept as a full block, in the hope that the other lanes fill
    // theirs and all can be compressed together.
    if (len > kSizeOfSha1Block || sha_ctx_[ii].num == static_cast<unsigned>(kSizeOfSha1Block)) {
      return true;
    }
    // Writes from the start of the buffer. That is right because a lane with input left here has
    // num at 0 or 64: a partly filled buffer means CombinePrevAccumulate took all its input.
    memcpy(Buffer(ii), src, len);
    sha_ctx_[ii].num = static_cast<unsigned>(len);
    AddShaLength(len, ii);
    return false;
  }

  void SSEAccumulateShaBlocks(int64 len, bool update_length, const char* const* src) {
    CHECK(!(len % kSizeOfSha1Block));
    // Earlier library calls may have moved the chaining values into the contexts; the vector code
    // must start from those.
    if (!internal_hash_current_) ShaCtxToInternalHash();
    const uint8_t* p[kLanes];
    for (int ii = 0; ii < kLanes; ++ii) p[ii] = reinterpret_cast<const uint8_t*>(src[ii]);
    CompressBlocks(internal_hash_, p, len / kSizeOfSha1Block);
    for (int ii = 0; ii < kLanes; ++ii) {
      // Direct input has not been counted yet. Blocks that came from the buffers have, so for them
      // only num is cleared, which marks the buffers empty.
      if (update_length) {
        AddShaLength(len, ii);
      } else {
        sha_ctx_[ii].num = 0;
      }
    }
  }

  void ShaCtxToInternalHash() {
    for (int ii = 0; ii < kLanes; ++ii) {
      internal_hash_[0][ii] = sha_ctx_[ii].h0;
      internal_hash_[1][ii] = sha_ctx_[ii].h1;
      internal_hash_[2][ii] = sha_ctx_[ii].h2;
      internal_hash_[3][ii] = sha_ctx_[ii].h3;
      internal_hash_[4][ii] = sha_ctx_[ii].h4;
    }
    internal_hash_current_ = true;
  }

  // Leaves the data, num and the bit counts alone. A block still waiting in the buffer is
  // therefore hashed by the next SHA1_Update or by FetchChecksum.
  void InternalHashToShaCtx() {
    for (int ii = 0; ii < kLanes; ++ii) {
      sha_ctx_[ii].h0 = internal_hash_[0][ii];
      sha_ctx_[ii].h1 = internal_hash_[1][ii];
      sha_ctx_[ii].h2 = internal_hash_[2][ii];
      sha_ctx_[ii].h3 = internal_hash_[3][ii];
      sha_ctx_[ii].h4 = internal_hash_[4][ii];
    }
    internal_hash_current_ = false;
  }

  // OpenSSL keeps the message length in bits, split into two 32-bit halves. Joining them carries
  // correctly: Nl = 0xFFFFFFF8 plus one byte gives Nl = 0 and Nh one higher.
  void AddShaLength(int64 len, int ii) {
    uint64_t bits = (uint64_t{sha_ctx_[ii].Nh} << 32) | sha_ctx_[ii].Nl;
    bits += static_cast<uint64_t>(len) * 8;
    sha_ctx_[ii].Nl = static_cast<uint32>(bits);
    sha_ctx_[ii].Nh = static_cast<uint32>(bits >> 32);
  }

  void SubtractShaLength(int64 len, int ii) {
    uint64_t bits = (uint64_t{sha_ctx_[ii].Nh} << 32) | sha_ctx_[ii].Nl;
    bits -= static_cast<uint64_t>(len) * 8;
    sha_ctx_[ii].Nl = static_cast<uint32>(bits);
    sha_ctx_[ii].Nh = static_cast<uint32>(bits >> 32);
  }

  SHA_CTX sha_ctx_[kLanes];
  // Row j holds hash word j of all lanes, so one aligned load fetches that word for every stream.
  alignas(32) uint32 internal_hash_[5][kLanes];
  // Set while internal_hash_ holds the chaining values.
  bool internal_hash_current_ = true;
  const OpenSSLApiWrapper* openssl_wrapper_;
};

}  // namespace TARVEX_SHA1_NS
}  // namespace tarvex
