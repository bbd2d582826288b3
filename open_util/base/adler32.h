// Adler-32 (RFC 1950, the value of zlib's adler32) accumulated over pieces.
// Whole 128-byte blocks are summed with SSSE3 where the processor has it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <vector>

namespace tarvex {

class Adler32 {
 public:
  static constexpr int kSSEBlockSize = 128;

  Adler32() { Reset(); }

  void Reset() { value_ = 1; }

  // One call takes a range shorter than 4 GiB.
  void Accumulate(const void* data, int64_t len);
  void Accumulate(const struct iovec* iov, int64_t count);
  void Accumulate(const std::vector<struct iovec>& iovs);

  uint32_t value() const { return value_; }

  // Extends `adler` over `len` bytes; `len` must be a multiple of kSSEBlockSize
  // and the processor must have SSE2 and SSSE3.
  static uint32_t Adler32SSE(uint32_t adler, const void* data, int64_t len);

  // Whether Accumulate uses the vector form on this processor.
  static bool UsesSSE();

 private:
  uint32_t value_;
};

}  // namespace tarvex
