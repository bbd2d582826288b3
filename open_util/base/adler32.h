// Adler-32 (RFC 1950, the value of zlib's adler32) accumulated over pieces.
// Accumulate runs ISA-L's vector isal_adler32; Adler32SSE
// is the SSSE3 form kept for callers that sum whole blocks themselves.
#pragma once

#include <isa-l/igzip_lib.h>
#include <sys/uio.h>

#include <cstdint>
#include <vector>

namespace tarvex {

class Adler32 {
 public:
  static constexpr int kSSEBlockSize = 128;

  Adler32() { Reset(); }

  void Reset() { value_ = 1; }

  // Inline: a short range costs no more than ISA-L's own call. ISA-L picks
  // its widest vector form (AVX2 or AVX-512 where present).
  void Accumulate(const void* data, int64_t len) {
    if (len > 0) {
      value_ = isal_adler32(value_, static_cast<const unsigned char*>(data),
                            static_cast<uint64_t>(len));
    }
  }
  void Accumulate(const struct iovec* iov, int64_t count);
  void Accumulate(const std::vector<struct iovec>& iovs);

  uint32_t value() const { return value_; }

  // Extends `adler` over `len` bytes; `len` must be a multiple of kSSEBlockSize
  // and the processor must have SSE2 and SSSE3.
  static uint32_t Adler32SSE(uint32_t adler, const void* data, int64_t len);

  // Whether the processor has what Adler32SSE needs.
  static bool UsesSSE();

 private:
  uint32_t value_;
};

}  // namespace tarvex
